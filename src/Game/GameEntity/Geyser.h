// `Geyser`: a map hazard that cycles reload -> charge -> work. While it works, a sphere swept up its
// column every 0.1 s of physics time finds the first body above it; each physics step pushes that body
// up with an impulse that fades with height and with the distance from the axis, caps its spin and
// turns spin into sideways drift. Drones, turrets and skill-deployed cars caught in the column are
// destroyed on the next think. The authority drives the phases by its clock; the phase, the lifted
// entity and the contact travel in the net state, and effects, the work sound and pad feedback follow
// them on every side.
//
// Main thread only (the physics step runs on it too, from the level's step listener).
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

class EffectEntity;
struct EntityDef;
struct PreservedAssetSet;
class EntityWorld;
struct RigidObject;

// What the column gives a body it found: `lift` 1 at the geyser, 0 at the top; `radialFalloff` 1 on
// the axis, 0 at the column's radius and past it.
struct GeyserContact {
  f32 lift = 0.0f;
  f32 radialFalloff = 0.0f;
};
GeyserContact GeyserContactAt(const Vec3& hitPoint, const Vec3& geyserPosition, const Vec3& up, f32 radius,
                              f32 height);

class alignas(16) Geyser : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  enum Phase : u8 { kReload = 0, kCharge = 1, kWork = 2 };
  static constexpr i32 kSoundChannel = 4;
  static constexpr f32 kQueryInterval = 0.1f;  // seconds of physics time between column sweeps
  static constexpr u32 kSweepMask = 65803u;
  static constexpr u32 kDestroyFlags = 513u;
  static constexpr i32 kCollisionGroup = 14;
  // The continuous pad feedback of a body the column lifts (the feedback table's index).
  static constexpr u32 kLiftingUpFeedback = 3;

  Geyser();
  ~Geyser() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base precache, then the charge and work effects.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // A static capsule of the visibility radius and the height standing on the geyser; it takes part in
  // contacts only while the geyser works. The geyser joins the physics-step list.
  void InitPhysics() override;
  void ReleasePhysics() override;
  void Think() override;
  void Remove() override;
  // With "Game.DrawGeysers": the column (cyan), the visibility radius (white) and the line to the
  // last body found (red).
  void DebugInfo(void* view) override;
  // One physics step of `dt` seconds: the column sweep (every 0.1 s) and the lift of what it found.
  // The geyser with its column is listed for the pre-physics pass, which runs it.
  void OnPhysicsStep(f32 dt);
  void OnPrePhysicsUpdate(f32 dt, u32, u32) override { OnPhysicsStep(dt); }

  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  Phase CurrentPhase() const { return static_cast<Phase>(m_phase); }
  f64 PhaseEndTime() const { return m_phaseEndTime; }
  f32 Lift() const { return m_lift; }
  f32 RadialFalloff() const { return m_radialFalloff; }
  const Game::EntityReference& LiftedEntity() const { return m_lifted; }
  u32 PendingDestroyCount() const { return m_damageList.Size(); }
  bool BodyTakesContacts() const;

  f32 m_delay = 0.0f;  // "delay": extra seconds before the first phase change

  // Definition values (clamped at spawn).
  f32 m_force = 0.0f;
  f32 m_velocity = 0.0f;  // target upward speed, m/s
  f32 m_radius = 0.0f;    // of the lifting column, metres
  f32 m_visibilityRadius = 0.0f;
  f32 m_height = 16.0f;
  f32 m_angularVelocityLimit = 7.0f;  // rad/s
  f32 m_paddleCoef = 1000.0f;
  f32 m_forceToNormalRatio = 0.05f;
  f32 m_phaseTimes[3] = {0.0f, 0.0f, 0.0f};  // reload, charge, work; seconds
  u32 m_workSound = 0;                        // name id

 private:
  void StartPhases();
  void AdvancePhases();
  void SetBodyContacts(bool on);
  void DestroyCaughtObjects();
  void RunPhaseEffects(bool changed);
  void UpdateWorkContact();
  bool EnsureWorkSound(f32 phaseValue);
  void SweepColumn();
  void LiftBody();
  bool IsDeployedObject(const EngineEntity& entity) const;
  EffectEntity* Effect(EntityHandle handle) const;
  static void StartEffect(EffectEntity* effect);
  static void StopEffect(EffectEntity* effect);

  EntityHandle m_chargeEffect = kNoEntityHandle;
  EntityHandle m_workEffect = kNoEntityHandle;
  EntityHandle m_contactEffect = kNoEntityHandle;
  u8 m_phase = kReload;
  bool m_phaseChanged = false;
  f64 m_phaseEndTime = 0.0;  // game time; 0: not started
  f32 m_queryAccumulator = 0.0f;
  InlineVector<u32, 1> m_damageList;  // handles of deployed objects to destroy
  Game::EntityReference m_lifted = Game::kNoEntityReference;
  Vec3 m_contactOffset;  // in the lifted body's frame
  Vec3 m_contactNormal;
  f32 m_lift = 0.0f;
  f32 m_radialFalloff = 0.0f;
  Vec3 m_lastHit;
};
