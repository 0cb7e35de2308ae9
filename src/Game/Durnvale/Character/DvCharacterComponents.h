// Small components and lookups of the on-foot character: the shooting record its weapons keep on it,
// the HUD marker record, and the hit shape index of a collision object.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkerComponent.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;
struct CollisionObject;

// What the character's weapons record when they fire.
struct DvCharacterShootingComponent {
  EngineEntity* entity = nullptr;  // the owner
  EntityHandle lastWeapon = kNoEntityHandle;
  f32 spreadScale = 1.0f;
  f64 lastShotTime = 0.0;  // game time of the last shot, 0 none
  i32 lastSlot = -1;
  // What the character's behaviour aims at: the target, the delay before the first shot at a newly
  // noticed one, the part of it aimed at, how settled the aim is (0..1) and the game time from which
  // it may fire.
  EntityHandle target = kNoEntityHandle;
  f32 reactionTime = 1.0f;
  EntityHandle aimEntity = kNoEntityHandle;
  f32 aimWeight = 0.0f;
  f64 readyTime = 0.0;

  // A new target starts the reaction time; the aim part is the target itself (characters and other
  // entities have no separate parts to aim at yet).
  void Refresh(f64 now);
  void SetTarget(EntityHandle handle, f64 now);
  // Where to aim for the point P: P itself (no aim offset yet).
  Vec3 AimPoint(const Vec3& point) const { return point; }

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using DvCharacterShootingComponentType = ComponentType<DvCharacterShootingComponent, ComponentStorageKind::Pooled, 64>;

// The index of `object` among the entity's hit shapes; -1 when it has none of them, or either is null.
i32 FindHitCollisionIndex(const EngineEntity* entity, const CollisionObject* object);

// Registers the character's component kinds (before the worlds are made, with the character classes);
// a second call changes nothing.
void RegisterDvCharacterComponents();
