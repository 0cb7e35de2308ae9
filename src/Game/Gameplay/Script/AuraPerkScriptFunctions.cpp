// The script functions that list an entity's auras (those applied to it and those it holds), find one
// by its spell's name, set the perk stack or value of a car or car part, and ask whether an entity was
// deployed by a car. An object that is not a `BaseEntity` counts as none: empty lists, nil, false.
// The perk setters do nothing on a network client.
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/WorldEntities/Services/CarPerks.h"
#include "Game/Entity/AuraHolder.h"

namespace {
enum class AuraList { kApplied, kHeld };

const Vector<EntityHandle>* AurasOf(const ScriptArgs& a, AuraList which) {
  auto* entity = static_cast<EngineEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  const AuraHolderComponent* holder = entity ? AuraHolderComponent::Get(entity) : nullptr;
  if (!holder) return nullptr;
  return which == AuraList::kApplied ? &holder->auras : &holder->spellList;
}

i32 ListAuras(ScriptArgs& a, AuraList which) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  lua_State* L = a.L;
  lua_createtable(L, 0, 0);
  const Vector<EntityHandle>* list = AurasOf(a, which);
  if (!list) return 0;
  int n = 0;
  for (EntityHandle h : *list) {
    AuraEntity* aura = EntityIdTable::GetAs<AuraEntity>(h);
    if (!aura || aura->IsRemoved()) continue;  // gone since it was listed
    a.PushObject(aura);
    lua_rawseti(L, -2, ++n);
  }
  return 0;
}

// Byte for byte, case kept; an aura without a spell has the empty name.
i32 FindAura(ScriptArgs& a, AuraList which) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Object, &status) ||
      !a.CheckArg(1, ScriptValueType::String, &status))
    return status;
  size_t length = 0;
  const char* name = lua_tolstring(a.L, 2, &length);
  const Vector<EntityHandle>* list = AurasOf(a, which);
  if (list) {
    for (EntityHandle h : *list) {
      AuraEntity* aura = EntityIdTable::GetAs<AuraEntity>(h);
      if (!aura || aura->IsRemoved()) continue;
      const u32 spellLength = aura->m_spellId ? NameTable::GetLength(aura->m_spellId) : 0;
      if (spellLength != length || (length && std::memcmp(NameTable::GetText(aura->m_spellId), name, length) != 0))
        continue;
      a.PushObject(aura);
      return 0;
    }
  }
  a.PushNil();
  return 0;
}

bool ReadPerkArgs(ScriptArgs& a, i32* status) {
  return a.CheckCount(2, status) && a.CheckArg(0, ScriptValueType::Object, status) &&
         a.CheckArg(1, ScriptValueType::Number, status);
}
}  // namespace

namespace GameScript {

i32 GetAppliedAuras(ScriptArgs& a) { return ListAuras(a, AuraList::kApplied); }
i32 GetHoldAuras(ScriptArgs& a) { return ListAuras(a, AuraList::kHeld); }
i32 GetAppliedAuraBySpellName(ScriptArgs& a) { return FindAura(a, AuraList::kApplied); }
i32 GetHoldAuraBySpellName(ScriptArgs& a) { return FindAura(a, AuraList::kHeld); }

i32 SV_SetPerkStack(ScriptArgs& a) {
  i32 status = 0;
  if (!ReadPerkArgs(a, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  auto* entity = static_cast<EngineEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  const i64 stack = a.GetInt(1);
  CarPerks* perks = CarPerks::Get();
  // A stack beyond 32 bits holds at its end.
  if (entity && perks)
    perks->SetPerkStack(*entity, stack > INT32_MAX ? INT32_MAX : (stack < INT32_MIN ? INT32_MIN : static_cast<i32>(stack)));
  return 0;
}

i32 SV_SetPerkValue(ScriptArgs& a) {
  i32 status = 0;
  if (!ReadPerkArgs(a, &status)) return status;
  if (GameLogic::IsClient()) return 0;
  auto* entity = static_cast<EngineEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  CarPerks* perks = CarPerks::Get();
  if (entity && perks) perks->SetPerkValue(*entity, a.GetFloat(1));
  return 0;
}

i32 IsDeployedEntity(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Object, &status)) return status;
  const auto* entity = static_cast<const EngineEntity*>(a.TryGetObject(0, BaseEntity::s_class));
  const CarPerks* perks = CarPerks::Get();
  a.PushBool(entity && perks && perks->IsDeployed(*entity));
  return 0;
}

}  // namespace GameScript
