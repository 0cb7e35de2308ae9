/*
 * Writes a component storage dump to the log at INFO: a header, one line per slot and a footer
 * with totals, where the caller supplies all numbers and the order, as nothing is kept between
 * calls.
 */
#include "Core/Base/Log.h"
#include "Engine/Entity/EntityComponents.h"

namespace ComponentStorageDump {

void Header(const char* typeName, u32 typeId) {
  LogPrint("", 0, LOG_INFO, "*************************** Dumping %s (id:%d) ********************************", typeName,
           static_cast<int>(typeId));
}

void Footer(const char* typeName, u32 count, u32 pageCount) {
  LogPrint("", 0, LOG_INFO, "********** End dumping %s. total components %d. pageCount %d. ***********", typeName,
           static_cast<int>(count), static_cast<int>(pageCount));
}

void Slot(u32 slot, const EngineEntity* entity) {
  // The buffer must live until LogPrint returns, since the description may point into it.
  StaticString512_t text;
  LogPrint("", 0, LOG_INFO, "Slot %d; entity %s;", static_cast<int>(slot), entity ? entity->Describe(text) : "<gone>");
}

void PlacedSlot(u32 slot, const void* address, i64 delta, const EngineEntity* entity) {
  StaticString512_t text;
  LogPrint("", 0, LOG_INFO, "Slot %d; addr 0x%p; deltaAddr %d; entity %s;", static_cast<int>(slot), address,
           static_cast<int>(delta), entity ? entity->Describe(text) : "<gone>");
}

const char* TypeName(u32 typeId) {
  // Unknown ids and unnamed kinds give an empty string, never null, so the result can go straight
  // to a %s.
  if (typeId >= ComponentKinds::Count()) return "";
  const ComponentKind* kind = ComponentKinds::At(typeId);
  return kind->name ? kind->name : "";
}

}  // namespace ComponentStorageDump
