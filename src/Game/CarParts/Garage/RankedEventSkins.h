// Ranked-event skins of parts: a part definition may name one skin of its model per standing in a
// ranked event ("ranked_event_skins", element i for index i) and child effects per standing
// ("ranked_event_child_effects", a list of effect tables per index: "effect" with the attachment keys
// "joint", "offset" and a rotation). Garage, test drive and previews apply the part's standing: the
// skin goes onto its model and is kept in the part's `RankedEventSkinComponent` (one per part: a second
// application replaces its skin); the effects are made children of the part, not kept.
//
// Index -1 (no standing) does nothing; missing keys, indices past the arrays and elements of the wrong
// kind do nothing either, silently. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;
class ScriptTable;
struct EntityDef;
struct PreservedAssetSet;

struct RankedEventSkinComponent {
  EngineEntity* entity = nullptr;
  u32 skin = 0;  // interned skin name; 0 when made without one

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using RankedEventSkinComponentType = ComponentType<RankedEventSkinComponent, ComponentStorageKind::Pooled, 32>;

void ApplyRankedEventSkin(EngineEntity& part, const ScriptTable& definition, i32 index);
// Every non-empty skin of the definition, with its model, into the set.
void PrecacheRankedEventSkins(PreservedAssetSet& set, const EntityDef& definition);
