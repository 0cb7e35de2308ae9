/*
 * Reads the per-standing lists of a part definition and either applies the entry at one index or
 * registers every named skin for precaching. Skin and effects are looked up independently, so a
 * definition may hold one list without the other. Both paths intern the skin name the same way, so
 * the id applied is the id precached.
 */
#include "Game/CarParts/Garage/RankedEventSkins.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/ChildEntities.h"

u32 RankedEventSkinComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind RankedEventSkinComponent::s_kind = RankedEventSkinComponentType::Describe("RankedEventSkinComponent");

namespace {
void SpawnChildEffects(EngineEntity& part, const ScriptTable& list) {
  // The spawner needs a BaseEntity as parent, so a part of another class, or one outside a world,
  // gets no effects.
  BaseEntity* parent = part.IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(&part) : nullptr;
  if (!parent || !part.World()) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable entry;
    if (list.GetTableAt(i, entry)) ChildSpawner::SpawnEffectEntry(*parent, entry);
  }
}
}  // namespace

void ApplyRankedEventSkin(EngineEntity& part, const ScriptTable& definition, i32 index) {
  if (index < 0 || !definition.IsValid()) return;
  ScriptTable skins;
  const char* skin = nullptr;
  if (definition.GetTable("ranked_event_skins", skins) && index < skins.Length() && skins.GetStringAt(index, skin) &&
      skin && *skin) {
    const u32 name = NameTable::Intern(StringView(skin));
    part.SetSkin(name);
    // The model already wears the skin here; the component only records it, and a failed add
    // leaves the skin on.
    if (RankedEventSkinComponent* c = RankedEventSkinComponentType::GetOrAdd(&part)) c->skin = name;
  }
  // Nothing here takes away the effects of an earlier call, unlike the skin, which is overwritten.
  ScriptTable effects, list;
  if (definition.GetTable("ranked_event_child_effects", effects) && index < effects.Length() &&
      effects.GetTableAt(index, list))
    SpawnChildEffects(part, list);
}

void PrecacheRankedEventSkins(PreservedAssetSet& set, const EntityDef& definition) {
  const ScriptTable* table = definition.scriptTable;
  ScriptTable skins;
  if (!table || !table->IsValid() || !table->GetTable("ranked_event_skins", skins)) return;
  const i32 n = skins.Length();
  // All indices are registered, because the definition alone does not tell which standing will be
  // applied.
  for (i32 i = 0; i < n; ++i) {
    const char* skin = nullptr;
    if (skins.GetStringAt(i, skin) && skin && *skin)
      set.AddModelSkin(definition.model, NameTable::Intern(StringView(skin)));
  }
}
