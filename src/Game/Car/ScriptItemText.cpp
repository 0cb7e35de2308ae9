// The item text of the inventory functions, read by the server objects' item reference (kept apart
// from the inventory code, whose item record shares that type's name).
#include "Core/Containers/NameTable.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Entity/DamageInfo.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

namespace GameScript {
bool ParseScriptItemText(StringView text, DamageItems::ItemRef& out) {
  out = DamageItems::ItemRef{};
  ItemRef parsed;
  if (!parsed.Parse(text)) return false;
  out.name = NameTable::Intern(parsed.name.View());
  out.qualifier = parsed.qualifier.Empty() ? 0 : NameTable::Intern(parsed.qualifier.View());
  out.value = static_cast<u64>(parsed.time);
  out.flag = parsed.absolute;
  return true;
}

void FormatScriptItemText(const DamageItems::ItemRef& item, String& out) {
  const char* name = item.name ? NameTable::GetText(item.name) : nullptr;
  const char* qualifier = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  ItemRef text;
  text.name = SharedString(name ? name : "");
  if (qualifier) text.qualifier = SharedString(qualifier);
  text.time = static_cast<i64>(item.value);
  text.absolute = item.flag;
  text.ToString(out);
}
}  // namespace GameScript
