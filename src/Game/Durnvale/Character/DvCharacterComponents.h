// Small components and lookups of the on-foot character: the shooting record its weapons keep on it,
// the HUD marker record, and the hit shape index of a collision object.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Objectives/CustomHudMarkerComponent.h"
#include "Game/Entity/ComponentStorages.h"

class EngineEntity;
class DebugDrawView;
struct CollisionObject;

// What the character's weapons record when they fire.
struct DvCharacterShootingComponent {
  EngineEntity* entity = nullptr;  // the owner
  EntityHandle lastWeapon = kNoEntityHandle;
  f32 spreadScale = 1.0f;
  f64 lastShotTime = 0.0;  // game time of the last shot, 0 none
  i32 lastSlot = -1;
  // How an AI character aims at what its behaviour names: the target (none: kNoEntityHandle) and the
  // delay before the first shot at it, the part of it aimed at, and the human-like aim error, which
  // grows with poor sight, own and target motion and distance and wanders smoothly between frames.
  EntityHandle target = kNoEntityHandle;
  f32 reactionTime = 1.0f;  // s
  EntityHandle targetPart = kNoEntityHandle;
  f32 seenTime = 0.0f;  // s of clear sight, 0 .. the weapon's visible time
  f32 errorX = 0.0f, errorY = 0.0f;
  EntityHandle trackedTarget = kNoEntityHandle;
  Vec3 smoothedTargetVelocity;
  f64 readyTime = 0.0;  // game time from which the behaviour may fire at the tracked target

  // The terms of the last aim (what the debug drawing shows).
  struct AimTerms {
    f32 totalX = 0.0f, totalY = 0.0f;
    f32 visibility = 0.0f, ownMotion = 0.0f;
    f32 targetX = 0.0f, targetY = 0.0f;
    f32 change = 0.0f, distance = 0.0f;
    Vec3 point, result;
    bool valid = false;
  } lastAim;

  void SetTarget(EntityHandle handle, f32 reactionDelay) {
    target = handle;
    reactionTime = reactionDelay;
  }
  // The entity to aim at: a random one of the target car and its parts whose item tags share a bit with
  // the current weapon's target tags (stored as the target part); the target itself otherwise.
  EngineEntity* SelectTargetPart();
  // The point to aim at for the undisturbed point P, the error state advanced by the frame's step.
  Vec3 ComputeAimPoint(const Vec3& point);
  // The same with the time step given (0: the error holds still).
  Vec3 ComputeAimPoint(const Vec3& point, f32 dt, f64 now);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
// How fast an aimed-at entity moves: a character's measured velocity, another entity's body's.
Vec3 AimTargetVelocity(EngineEntity& target);

// Its removal from a networked authoritative character asks for the character's sync.
using DvCharacterShootingComponentType =
    ComponentType<DvCharacterShootingComponent, ComponentStorageKind::Pooled, 64, false, true, false>;
// Above 0 the AI characters' routes are drawn; at 2 their aim too.
extern CVar DvCharacter_Ai_Draw;
// With DvCharacter.Ai.Draw at 2: the last aim's lines from the owner's eye (to the point, to the aim)
// and its terms as texts above the owner.
void DrawShootingDebug(const DvCharacterShootingComponent& shooting, const EngineEntity& owner, DebugDrawView& view);

// The index of `object` among the entity's hit shapes; -1 when it has none of them, or either is null.
i32 FindHitCollisionIndex(const EngineEntity* entity, const CollisionObject* object);

// Registers the character's component kinds (before the worlds are made, with the character classes);
// a second call changes nothing.
void RegisterDvCharacterComponents();
