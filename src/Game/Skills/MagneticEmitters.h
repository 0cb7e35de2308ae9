// Magnets: a `MagneticEmitterComponent` on an emitting entity (the gravity gun) pulls the entities that
// carry a `MagneticTargetComponent` toward its hold point while its weapon sets it pulling, catches one
// that comes within the trap radius and holds it for the trapped time, and pushes everything in its
// field on demand. The field is a cone from the emitter point along the emitter axis (half-angle
// "angle", reaching the cylinder radius at the cone depth) and a cylinder of "radius" and "hight"
// beyond it. `MagneticEntitySystem` runs traps, fields and pulls once a frame.
//
// Remote calls (message 164): "CreateTrap" and "DestroyTrap" (emitter and target as compact network
// ids), "ForcePushMagneticTargets" (emitter, strength as the float's 32 bits); each runs here first, then
// goes to every client from a networked server. Bodies, joints and the one-row pull constraint are the
// physics wrapper's (`MagneticServices`). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"

class ScriptTable;

// min(radius / tan(angle), height); the angle in radians.
f32 MagneticConeDepth(f32 radius, f32 angle, f32 height);
// The pull at distance S from the hold point: max(0, min + (max - min) x clamp((height - S) / height)).
f32 MagneticPullImpulse(f32 s, f32 height, f32 minPull, f32 maxPull);
// The push at distance L from the emitter with strength x.
f32 MagneticPushImpulse(f32 l, f32 height, f32 minPush, f32 maxPush, f32 x);

struct MagneticEmitterComponent {
  EngineEntity* entity = nullptr;
  f32 height = 0.0f;
  f32 radius = 0.0f;
  f32 angle = 1.5707964f;  // radians
  f32 coneDepth = 0.0f;
  f32 minPush = 0.0f, maxPush = 0.0f;
  f32 minPull = 0.0f, maxPull = 0.0f;
  f32 minPushTrapped = 0.0f, maxPushTrapped = 0.0f;
  f32 trapMass = 0.0f;
  f32 trapRadius = 0.0f;
  f32 trappedTime = 0.0f;
  i32 emitterBone = 0;
  bool pulling = false;
  Game::EntityReference trapped = {0, 0, -1};
  f64 trapEnd = 0.0;
  EntityHandle trappedHandle = kNoEntityHandle;
  bool holding = false;  // the hold body and joint exist

  // Adds the record when the definition has "magnetic_emitter_settings" and reads it; null otherwise.
  static MagneticEmitterComponent* InitFromDef(const ScriptTable& def, EngineEntity* entity);
  Vec3 EmitterPoint() const;
  Vec3 Axis() const;
  // The emitter point + axis x (half the target's box diagonal + 0.1).
  Vec3 HoldPoint(const EngineEntity& target) const;
  // Whether the target is in the field: the cone while its centre lies within the cone depth, the
  // cylinder beyond; its shape touching that field shape, or without the contact test its centre in it.
  // `contact`, when given, receives where a push acts: the contact point on the field's side, or the
  // target's centre when that point lies nearer the centre than the contact's depth (or without a test).
  bool FieldHolds(const EngineEntity& target, Vec3* contact = nullptr) const;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using MagneticEmitterComponentType = ComponentType<MagneticEmitterComponent, ComponentStorageKind::Pooled, 32>;

struct MagneticPull {
  EntityHandle emitter = kNoEntityHandle;
  f32 impulse = 0.0f;  // per step at most
  f32 distance = 0.0f;
  Vec3 direction;
};

struct MagneticTargetComponent {
  // Pages of 32 KB (the memory statistics group pools by page size).
  static constexpr u64 kPoolPageBytes = 32 * 1024;

  EngineEntity* entity = nullptr;
  Game::EntityReference heldBy = Game::kNoEntityReference;
  InlineVector<Game::EntityReference, 8> emitters;  // sorted by network id
  InlineVector<MagneticPull, 8> pulls;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using MagneticTargetComponentType = ComponentType<MagneticTargetComponent, ComponentStorageKind::Pooled, 32>;

struct QueryShape;

// What magnets ask of the physics wrapper (each optional; the answer without it beside it).
struct MagneticServices {
  bool (*hasBody)(EngineEntity& target) = nullptr;  // none: every target has one
  // Whether the target's collision shape touches the field shape (none: its centre lies in the field);
  // `contact`, when given, receives the push point (see `FieldHolds`).
  bool (*fieldTouches)(EngineEntity& target, const QueryShape& field, Vec3* contact) = nullptr;
  // A clear line from the emitter point to the point (mask 0x20000007; emitter, target and projectile
  // shields ignored) (none: clear).
  bool (*lineClear)(EngineEntity& emitter, EngineEntity& target, const Vec3& from, const Vec3& to) = nullptr;
  // The hold: a kinematic sphere at the hold point joined to the target; moved each frame; released.
  void (*makeHold)(MagneticEmitterComponent& emitter, EngineEntity& target, f32 mass) = nullptr;
  void (*moveHold)(MagneticEmitterComponent& emitter, const Vec3& point) = nullptr;
  void (*releaseHold)(MagneticEmitterComponent& emitter) = nullptr;
  // The pull constraint set, updated or removed (impulse < 0).
  void (*setPull)(EngineEntity& target, const MagneticPull& pull) = nullptr;
  void (*applyImpulse)(EngineEntity& target, const Vec3& impulse, const Vec3& point) = nullptr;
  // The car that owns the entity (none: no car).
  EngineEntity* (*ownerCar)(EngineEntity& entity) = nullptr;
};
MagneticServices& GetMagneticServices();

namespace Magnets {
MagneticEmitterComponent* GetEmitter(const EngineEntity* e);
MagneticTargetComponent* GetTarget(const EngineEntity* e);
// Authoritative emitters only: sends "ForcePushMagneticTargets".
void ForcePush(EngineEntity* emitter, f32 strength);
void ReleaseHold(MagneticEmitterComponent& emitter);
void OnCreateTrap(const Game::EntityReference& emitter, const Game::EntityReference& target);
void OnDestroyTrap(const Game::EntityReference& emitter, const Game::EntityReference& target);
void OnForcePush(const Game::EntityReference& emitter, f32 strength);
// The frame: traps, emitter lists and pulls of one world.
void Update(EntityWorld& world);
// The program's physics answers where none is installed: a target's main body, the trace (mask
// 0x20000007, the emitter, the target and projectile shields passed), the impulse on a moving body,
// the owner car, the field's contact test against the target's main body, the one-row pull constraint per target and emitter (gone with the target's body), and
// the hold: a kinematic sphere of radius 0.1 ball-jointed to the caught body (mass: the trap mass, else
// the caught body's), moved to the hold point each frame; on release the body takes its velocity.
void InstallPhysicsAnswers();
// Component kinds, the world system and the call handlers.
void Register();
}  // namespace Magnets

class MagneticEntitySystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  MagneticEntitySystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override;

 private:
  EntityWorld* m_world = nullptr;
};
