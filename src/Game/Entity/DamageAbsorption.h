// The car parts whose perk absorbs a share of the damage the whole car takes. The car fills the list
// from its parts; the damage road asks for the average share of the absorbers that still work.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Entity/ComponentStorages.h"

struct AbsorptionShare {
  u32 count = 0;
  f32 share = 0.0f;
};

struct DamageAbsorptionComponent {
  static constexpr u32 kAbsorbingPerkKind = 116;

  EngineEntity* entity = nullptr;
  InlineVector<EntityHandle, 4> absorbers;

  static DamageAbsorptionComponent* Get(const EngineEntity* entity);
  static DamageAbsorptionComponent* GetOrAdd(EngineEntity* entity);
  AbsorptionShare GetAbsorption() const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DamageAbsorptionComponentType = ComponentType<DamageAbsorptionComponent, ComponentStorageKind::Inline, 64>;
