// `PlasmaLaser`: a scripted map hazard, an animated turret that a mission script orders to sweep a
// path ("TraversePath"): it turns its head from its resting aim to the start of the path, charges,
// sweeps the path back and forth for the ordered number of passes and powers down. The server runs it
// on the script's orders; clients rebuild the same motion from the replicated order (start time,
// resting aim, path, passes) and run it on their own clock. The beam itself (its trace, damage and
// effects) runs every working frame on both sides: a trace finds where it stops, a looping beam
// effect is stretched between its ends, a muzzle flash lights its start, an impact effect marks the
// surface it stops on, a listener near it hears the whiz, and on the server whatever lies in a thin
// cylinder around it dies.
//
// Main thread only.
#pragma once
#include <memory>

#include "Core/Math/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/AnimatedEntity.h"

class PathObject;
struct EntityDef;
struct PreservedAssetSet;
struct DamageInfo;

// The light at the beam's start while the laser works, read from the definition its "muzzleflash"
// names (colour, radius, flicker period and pattern, power, offset; errors logged by the reader).
class PlasmaLaserFlash {
 public:
  virtual ~PlasmaLaserFlash() = default;  // the light goes with it
  virtual f32 Radius() const = 0;
  // On looping (true) or off with its light removed (false).
  virtual void SetActive(bool on) = 0;
  virtual void Update(u32 layerMask, const Vec3& position) = 0;
};

// Where the beam stopped on a surface, for its impact effect.
struct PlasmaLaserImpact {
  u32 layer = 1;
  i32 surfaceIndex = -1;
  Vec3 position, normal, direction;
  u32 impactType = 0;  // name id
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  EngineEntity* hitEntity = nullptr;
};

// What the beam shows beyond its own effect entity, filled by the layers that keep the lights and the
// impact effects; unset parts show nothing.
struct PlasmaLaserPresentation {
  std::unique_ptr<PlasmaLaserFlash> (*makeFlash)(EngineEntity& laser, const char* muzzleflashDef) = nullptr;
  void (*spawnImpact)(const PlasmaLaserImpact& impact) = nullptr;
};

class alignas(16) PlasmaLaser : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  enum State : i32 { kDisabled = 0, kRotating = 1, kCharging = 2, kWorking = 3, kDisabling = 4 };
  static constexpr i32 kSoundChannel = 4;
  static constexpr u32 kBeamTraceMask = 0x20008007u;
  static constexpr u32 kBeamQueryMask = 0x20000003u;
  static constexpr u32 kKillFlags = 0x201u;

  PlasmaLaser();
  ~PlasmaLaser() override;

  static void InstallPresentation(const PlasmaLaserPresentation& presentation) { s_presentation = presentation; }
  static const PlasmaLaserPresentation& Presentation() { return s_presentation; }

  // The animated entity's spawn, the definition's keys, its health (its death ends it), IDLE looped;
  // then disabled and not thinking until an order comes.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The animation, then the step of the state (nothing with a frame time of 0 or once removed).
  void Think() override;
  void Remove() override;
  // The base's, then the looping beam effect.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // The server's order; false (logged) on a replica, for a removed laser or without a path. A new order
  // restarts from Rotating.
  bool TraversePath(PathObject* path, i32 passes);
  // Back to Disabled at once (a replica's call is refused with an ERROR).
  bool Disable();
  // "Disabled" … "Disabling"; "" (ERROR) on a replica or for a state outside the table.
  const char* CurrentStateName() const;
  // The HUD calls: refused with an ERROR on a replica; nothing without a HUD component.
  bool SetHudTypeDef(StringView name);
  bool SetHudVisibility(StringView visibility);
  bool SetDamageable(bool damageable);
  // The HUD type's name (null without a HUD component).
  const char* HudTypeDefName() const;

  // The base entity's record, then the group, the order and the health and HUD components. A client
  // takes a new order from its start (Resync); the order it already runs leaves the sweep alone.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // A replica's motion from the order: where the sweep is by now.
  void Resync();

  State GetState() const { return static_cast<State>(m_state); }
  i32 Direction() const { return m_direction; }
  i32 Passes() const { return m_passes; }
  i32 PassesDone() const { return m_passesDone; }
  f32 Distance() const { return m_distance; }
  f32 TurnedAngle() const { return m_turnedAngle; }
  f64 StartTime() const { return m_startTime; }
  const Vec3& RestingAim() const { return m_restingAim; }
  const Vec3& BeamEnd() const { return m_beamEnd; }
  // The aim in the laser's frame, in degrees (the animation's aim angles).
  f32 AimPitch() const { return m_aimPitch; }
  f32 AimYaw() const { return m_aimYaw; }
  PathObject* Path() const;
  f32 MoveSpeed() const { return m_moveSpeed; }
  f32 RotateSpeed() const { return m_rotateSpeed; }
  f32 ChargeDuration() const { return m_chargeDuration; }
  f32 DeactivateDuration() const { return m_deactivateDuration; }

 private:
  void Reset();
  void StopPhases();
  void StartWorking();
  void StartDisabling();
  void RotateStep(f32 dt);
  void WorkStep(f32 dt);

 public:
  // One beam frame toward `target`: the trace, the whiz, the beam effect, and on the server the kill.
  void FireBeam(const Vec3& target);
  void UpdateWhizSound();
  void DamageBeam();
  // True drops the candidate: the laser itself, what is going away, friends without friendly damage,
  // and what cannot be damaged (a car part counts as its car).
  bool BeamFilter(EngineEntity* candidate) const;
  // The beam effect and the whiz cue go.
  void EndBeam();
  EntityHandle BeamEffect() const { return m_beamEffect; }
  i32 WhizCue() const { return m_whizCue; }
  PlasmaLaserFlash* MuzzleFlash() const { return m_muzzleFlash.get(); }

 private:
  // The total turn from the resting aim to the path's first point, seen from the eye.
  f32 TotalAngle(const PathObject& path, Vec3* toStart) const;
  void AimAt(const Vec3& direction);
  Vec3 BonePosition(i32 bone) const;
  static void OnDeath(EngineEntity* laser, EngineEntity* victim, const DamageInfo& request, f32 damage);

  static inline PlasmaLaserPresentation s_presentation;
  std::unique_ptr<PlasmaLaserFlash> m_muzzleFlash;
  i32 m_state = kDisabled;
  i32 m_direction = 0;
  i32 m_fireBone = 0, m_eyeBone = 0;
  f32 m_moveSpeed = 1.0f, m_rotateSpeed = 1.0f;
  f32 m_beamRadius = 0.1f, m_beamRange = 0.1f;
  u32 m_impactType = 0;  // name id
  f32 m_chargeDuration = 1.3f, m_deactivateDuration = 1.1f;
  u32 m_whizSound = 0;  // name id
  f32 m_whizRadius = 0.0f;
  Vec3 m_beamStart, m_beamEnd;
  EntityHandle m_beamEffect = kNoEntityHandle;
  i32 m_whizCue = -1;
  Game::EntityReference m_path = Game::kNoEntityReference;
  i32 m_passes = 0, m_passesDone = 0;
  f32 m_distance = 0.0f, m_turnedAngle = 0.0f;
  f64 m_stateEndTime = 0.0;
  f64 m_startTime = 0.0;
  Vec3 m_restingAim;
  f32 m_aimPitch = 0.0f, m_aimYaw = 0.0f;
};
