// The stealth detector of a part whose definition sets "stealth_detector": every frame it finds the
// nearest hostile stealthed entity within its detection radius (the distance divided by the target's
// detection factor), turns its head towards it, chooses the indicator's band by how close the target
// is, and (authoritative copy) jitters a hint circle near it every 2 s. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"
#include "Game/Entity/GameRpc.h"

class CarPart;
class EntityWorld;

struct StealthDetectionComponent {
  static constexpr f32 kBaseHintRadius = 45.0f;
  static constexpr f64 kHintPeriod = 2.0;

  EngineEntity* entity = nullptr;  // the detector part
  Game::EntityReference target = Game::kNoEntityReference;
  f32 proximity = 0.0f;
  f32 detectionRadius = 0.0f;
  f32 turnSpeed = 0.0f;  // degrees per second; 0 keeps the head still
  f32 yawTarget = 0.0f, yaw = 0.0f, pitchTarget = 0.0f, pitch = 0.0f;
  bool enabled = false;
  f32 hintRadius = kBaseHintRadius;
  Vec3 hintCenter;
  f64 nextHintMove = 0.0;
  // The indicator's band: 0 near (proximity <= 0.2 ... ) as the effect's parameters 0, 1, 2; -1 off.
  i32 indicatorBand = -1;
  EntityHandle indicatorEffect = kNoEntityHandle;  // "work_effect" at the bone "fx", shows the band

  // The radius and hint circle from the part's definition and its qualifier perk's modifiers.
  void SetRadius(f32 radius, f32 radiusModifier, f32 hintModifier);
  // One frame: search, head, indicator and (authoritative) the hint circle.
  void Update(f32 dt, bool authoritative);

  static StealthDetectionComponent* Get(const EngineEntity* part);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using StealthDetectionComponentType = ComponentType<StealthDetectionComponent, ComponentStorageKind::Pooled, 64>;

struct StealthDetectionServices {
  // The target's detection factor (its effective distance is its distance divided by it; 0 or
  // less: the distance itself). Null: 1.
  f32 (*detectionFactor)(const EngineEntity& target) = nullptr;
};
StealthDetectionServices& GetStealthDetectionServices();

// The detectors' pass of the game logic's world systems (after the poles).
class StealthDetectionSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  StealthDetectionSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override;

 private:
  EntityWorld* m_world = nullptr;
};

namespace StealthDetection {
void Register();
// The part's parameters were read: a detector part gets its record and radius.
void OnPartParams(CarPart& part);
void UpdateAll(EntityWorld& world, f32 dt, bool authoritative);
// A detector's mark from a deployed unit at `at` (where a drone ended): every stealth target that is no
// friend of the unit, lies within the detector's radius of `at` and is not radar-hidden is seen, so its
// stealth ends.
void RevealAround(const StealthDetectionComponent& detector, const EngineEntity& unit, const Vec3& at);
}  // namespace StealthDetection
