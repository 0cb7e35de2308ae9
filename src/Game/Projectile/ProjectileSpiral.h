// A projectile whose flight is an analytic spiral: straight on at its launch velocity while it circles
// that line, the radius opening one metre per radian turned up to its maximum; the pellets of one shot
// can start evenly around the circle. The path depends only on the launch values and the time since
// launch, so the server and every client compute the same point; it replaces the base projectile's
// net state with those values. Main thread only.
#pragma once
#include "Core/Math/Transform.h"
#include "Game/Projectile/Projectile.h"

// The path and its launch values.
struct SpiralPath {
  f32 radius = 0.0f, radiusDeviation = 0.0f;  // R and Rd (metres)
  f32 twist = 0.0f, twistDeviation = 0.0f;    // ω and ωd (radians per second)
  f32 startPhase = 0.0f;                      // φ0
  f64 launchTime = 0.0;                       // 0: not launched
  Vec3 launchPosition, launchVelocity, axis1, axis2;

  // The axes perpendicular to the unit launch direction `d`.
  void SetDirection(const Vec3& d, f32 speed);
  // The point `t` seconds after launch.
  Vec3 PositionAt(f32 t) const;
  // Where the projectile at `current` (facing `forward`) moves at game time `now`, facing its way.
  Transform Predict(const Transform& current, const Vec3& forward, f64 now) const;
};
// A received launch time on the local clock; 0 (not launched) stays 0.
f64 SpiralLaunchTimeFromWire(f32 wire, f64 serverTime, f64 localTime);
// The rotation facing along the unit `direction` (the engine's forward is -Z), upright where it can be.
Quat SpiralFacing(const Vec3& direction);

class ProjectileSpiral : public Projectile {
 public:
  static ClassDescriptor s_class;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  Transform PredictTransform(f32 dt) const override;
  void RedirectLaunchVelocity(const Vec3& forward) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  const SpiralPath& Path() const { return m_path; }

 private:
  SpiralPath m_path;
  f32 m_maxRadius = 0.0f, m_maxRadiusDeviation = 0.0f, m_twist = 0.0f, m_twistDeviation = 0.0f;
  bool m_antiphase = false;
};
