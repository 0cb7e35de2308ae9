// The sonic blaster: holding fire charges it for "charging_time"; a completed charge fires one blast
// (entity notification 8 to clients) at every entity in the cone in front of the muzzle
// ("sonic_blast_angle" half-angle, "max_range" long): direct damage for a clear line, damage and impulse
// times "penetrating_reduction_coef" for a blocked one, breakables up to "breakable_damage_level"
// smashed. Releasing before the charge completes cancels it. The blast impulse scales with the car's
// universal rating through "blast_impulse_coef". Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Modules/SonicEmitter.h"
#include "Game/Weapons/Weapon.h"

// The blast's multiplier for universal rating `R` over "blast_impulse_coef": the sonic emitter's rule
// (the nearest keys below and at-or-above it, interpolated), except that a nearest lower key of 0
// gives 1.
f32 SonicImpulseCoefficient(const ImpulseCoefEntry* entries, u32 count, i32 R);
// Whether a target's bounding sphere (centre offset `m` from the origin, radius `h`) can be in the cone
// along unit `direction` with half-angle `angle` and length `length`.
bool SonicConeReaches(const Vec3& m, f32 h, const Vec3& direction, f32 angle, f32 length);

class SonicBlaster : public Weapon {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kBlastNotification = 8;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  f32 GetRemainingChargeFraction() const override;
  bool IsCharging() const;
  bool CanCharge();
  // The charge and fire step of one think (authority).
  void UpdateCharge();
  // The blast: the cone's targets are pushed (every side) and damaged (authority), and the shot effects
  // play (every side).
  void Fire();
  // One target's share: the push along the line from the muzzle and the damage, both reduced when the
  // line's first hit is something else; a breakable up to the level takes the blast instead
  // (authority). The damage goes to the target's hits on that line, piercing from one to the next as
  // a shot's direct damage does.
  void BlastTarget(EngineEntity& target, Car& car, const Vec3& origin, const Vec3& direction, bool authority);
  // The blast impulse from the car's rating.
  void UpdateBlastImpulse(i32 universalRating);
  // Each parameter recomputation: "blast_impulse", times the rating factor once the weapon sits on a
  // car (at spawn it has none yet) and is not a client's copy.
  void ReadFamilyParams() override;

  f64 ChargeEnd() const { return m_chargeEnd; }
  f32 BlastAngle() const { return m_blastAngle; }
  f32 BlastImpulse() const { return m_blastImpulse; }
  u32 BlastsFired() const { return m_blasts; }

 private:
  f32 m_blastAngle = 0.7853982f;  // radians
  f32 m_piercingDepth = 2.0f, m_penetratingReduction = 1.0f;
  f32 m_baseImpulse = 0.0f, m_blastImpulse = 0.0f, m_chargingTime = 0.0f;
  i32 m_breakableLevel = 2;
  f64 m_chargeEnd = 0.0;
  u32 m_blasts = 0;
  ImpulseCoefEntry m_coefficients[SonicEmitter::kMaxCoefEntries];
  u32 m_coefficientCount = 0;
  f32 m_transmission = 1.0f;      // "transmission_coef", 0..1
  u32 m_shotId = 0;
};

SonicBlaster* AsSonicBlaster(EngineEntity* entity);
