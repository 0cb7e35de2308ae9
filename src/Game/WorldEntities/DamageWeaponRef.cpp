/*
 * Gives a damage source its log text and carries it over a bit stream. Definitions travel as table
 * indices and are turned back into name ids on reading, so both ends need the same definition
 * table order.
 */
#include "Game/WorldEntities/DamageWeaponRef.h"

#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"

namespace {
const EntityDef* FindDefinition(u32 nameId) {
  const EntityDefTable* table = EntityDefTable::Get();
  // Name id 0 is the empty name and is never looked up.
  if (nameId == 0 || table == nullptr) return nullptr;
  return table->Find(nameId);
}
}  // namespace

const char* DamageWeaponRefGetName(const DamageWeaponRef& ref, StaticString512_t& out) {
  out.Clear();
  if (!ref.item.Empty()) {
    ItemRefServices::Get().ToString(ref.item, out);
  } else if (const EntityDef* def = FindDefinition(ref.sourceName)) {
    out.Assign(def->Name());
  } else {
    out.Assign(StringView(kDamageWeaponRefNone));
  }
  return out.c_str();
}

void DamageWeaponRefWrite(const DamageWeaponRef& ref, BitStream& stream) {
  ItemRefServices::Get().Write(ref.item, stream);
  const EntityDef* def = FindDefinition(ref.sourceName);
  // Keeps the cast to i16 from turning a valid index negative, which the reader would take for no
  // definition.
  static_assert(EntityDefTable::kMaxDefinitions <= 0x7FFF, "definition indices travel as signed 16 bits");
  stream.WriteS16(def ? i16(def->index) : i16(-1));
}

void DamageWeaponRefRead(DamageWeaponRef& ref, BitStream& stream) {
  ItemRefServices::Get().Read(ref.item, stream);
  const i32 index = stream.ReadS16Value();
  // A failed read yields 0, which would name the first definition.
  const bool read = stream.m_lastReadOK;
  const EntityDefTable* table = EntityDefTable::Get();
  const EntityDef* def =
      (read && index >= 0 && table != nullptr && u32(index) < table->Count()) ? table->At(u32(index)) : nullptr;
  // An unusable index clears the name, so no old value survives in a reused record.
  ref.sourceName = def ? def->nameId : 0;
}
