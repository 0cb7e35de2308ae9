// The dye applied to an entity: the dye definition (an entity definition whose "dye" key names the
// dye) and that dye's text. The car designs attach it to the entities they colour; scripts and the
// designs read and set it. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;
struct EntityDef;

struct DyeingComponent {
  static constexpr u32 kNoDefinition = 0xFFFFFFFFu;

  EngineEntity* entity = nullptr;
  u32 definition = kNoDefinition;  // index in the entity definition table
  String dye;                      // the definition's "dye" text; empty without one

  // The applied definition's name; empty when none is applied.
  StringView GetDyeName() const;
  // Applies the definition (null removes the dye); its "dye" key gives the dye.
  void SetDye(const EntityDef* def);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DyeingComponentType = ComponentType<DyeingComponent, ComponentStorageKind::Pooled, 64>;

// Dye definitions as the precache sees them: a dye is applied from its definition, so precaching a
// dye precaches what that definition's class needs; an unknown name precaches nothing.
struct PreservedAssetSet;
struct DyeDef {
  static void Precache(PreservedAssetSet& collector, StringView definitionName);
};

// Gives `to` the dye of `from`: nothing when `from` wears none or `to` cannot carry one; an index
// outside the definition table gives `to` no dye.
void CopyDye(const EngineEntity& from, EngineEntity& to);

// The entity's dyeing, or null.
inline DyeingComponent* GetDyeingComponent(const EngineEntity* entity) {
  return entity ? DyeingComponentType::Get(entity) : nullptr;
}
