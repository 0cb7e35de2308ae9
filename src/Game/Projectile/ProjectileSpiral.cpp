/*
 * Moves a projectile along a spiral computed directly from its launch values and shares that path
 * over the network. Spawn reads the definition's radius, twist and deviations; Launch applies the
 * shot's modifiers to them and fills m_path, which PredictTransform evaluates at the current game
 * time. No point is built on the previous one, so step errors do not add up. Radius, twist and
 * phase come from Launch alone: WriteNetState and ReadNetState carry only launch time, position,
 * velocity and axes, in the same field order.
 */
#include "Game/Projectile/ProjectileSpiral.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/ShotTally.h"

DURN_RTTI_CLASS_RECYCLED(ProjectileSpiral, Projectile, "ProjectileSpiral");

// Defined with its limits among the game module's console variables.
extern CVar Game_Projectile_AutoaimMode;

namespace {
constexpr f32 kPi = 3.14159265358979f;
Vec3 NormalisedOrZero(const Vec3& v) {
  const f32 l = v.Length();
  return l < 1e-6f ? Vec3(0, 0, 0) : v * (1.0f / l);
}
f32 KeyFloat(const ScriptTable* d, const char* key) {
  f32 v = 0.0f;
  if (d && d->IsTable()) d->GetFloat(key, v);
  return std::isfinite(v) ? v : 0.0f;
}
}  // namespace

void SpiralPath::SetDirection(const Vec3& d, f32 speed) {
  launchVelocity = d * speed;
  // v is (1,1,1) x d and so perpendicular to d: d = (0,0,-1) gives v = (-1,1,0), axis1 =
  // (-0.71,-0.71,0) and axis2 = (-0.71,0.71,0). With d parallel to (1,1,1) both axes are zero and
  // the flight is straight.
  const Vec3 v(d.z - d.y, d.x - d.z, d.y - d.x);
  axis1 = NormalisedOrZero(Cross(v, d));
  axis2 = Cross(d, axis1);
}

Vec3 SpiralPath::PositionAt(f32 t) const {
  const f32 u = (twist + twistDeviation) * t + startPhase;
  // The angle doubles as the radius until the maximum: with twist 10, phase 0 and a maximum of 0.5
  // m, the spiral is fully open after 0.05 s.
  const f32 rho = std::min(radius + radiusDeviation, std::max(u, 0.0f));
  return launchPosition + launchVelocity * t + (axis1 * std::sin(u) + axis2 * std::cos(u)) * rho;
}

// The flight keeps its age: wire 100, server time 102 and local time 50 give 48, two seconds ago
// on either clock.
f64 SpiralLaunchTimeFromWire(f32 wire, f64 serverTime, f64 localTime) {
  // A projectile not launched yet stays so: moving 0 onto the local clock would start its spiral.
  return wire == 0.0f ? 0.0 : static_cast<f64>(wire) - serverTime + localTime;
}

Quat SpiralFacing(const Vec3& direction) {
  const Vec3 up(0, 1, 0);
  // Near the vertical, the cross product with up shrinks towards zero and gives no usable x axis.
  const Vec3 ref = std::fabs(std::fabs(Dot(direction, up)) - 1.0f) < 0.01f ? Vec3(1, 0, 0) : up;
  const Vec3 z = direction * -1.0f;
  const Vec3 x = NormalisedOrZero(Cross(ref, z));
  const Vec3 y = Cross(z, x);
  Matrix4 m;
  const Vec3 rows[3] = {x, y, z};
  for (u32 r = 0; r < 3; ++r) m.m[r][0] = rows[r].x, m.m[r][1] = rows[r].y, m.m[r][2] = rows[r].z;
  m.m[3][3] = 1.0f;
  return Quat::FromMatrix(m);
}

Transform SpiralPath::Predict(const Transform& current, const Vec3& forward, f64 now) const {
  Transform out = current;
  Vec3 direction = forward;
  if (launchTime != 0.0) {
    // Launch stores its time rounded to f32; rounding now the same way makes t exactly 0 at the
    // launch's own game time.
    const f32 t = static_cast<f32>(now) - static_cast<f32>(launchTime);
    const Vec3 p = PositionAt(t);
    const Vec3 d = p - current.position;
    // A step under 1 mm on every axis gives no dependable heading, so the given facing stays.
    if (std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f) direction = d.Normalized();
    if (p.IsValid()) out.position = Vec3(p.x, p.y, p.z, 0.0f);
  }
  const Quat q = SpiralFacing(direction);
  if (q.IsUnit()) out.rotation = q;
  return out;
}

void ProjectileSpiral::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Projectile::Spawn(transform, d, xmlNode);
  m_maxRadius = KeyFloat(d, "max_spiral_radius");
  m_twist = KeyFloat(d, "spiral_twisting_speed");
  m_maxRadiusDeviation = KeyFloat(d, "max_spiral_radius_deviation");
  m_twistDeviation = KeyFloat(d, "spiral_twisting_speed_deviation");
  if (d && d->IsTable()) d->GetBool("spiral_pellet_antiphase", m_antiphase);
}

void ProjectileSpiral::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                              i32 burstSize) {
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  m_path.launchPosition = GetTransform().position;
  m_path.launchTime = static_cast<f64>(static_cast<f32>(g_FrameTimer.gameTime));
  m_path.SetDirection(Forward(), params.projectile_speed);
  // The shot's launch values: the random factor (out of range: none) and the pellet among the shot's.
  const f32 s = std::isfinite(shot.randomFactor) ? std::clamp(shot.randomFactor, -1.0f, 1.0f) : 0.0f;
  const u32 pellets = std::max(shot.pelletCount, 1u);
  const u32 pellet = std::min(shot.pelletIndex, pellets - 1u);
  m_path.radius = (1.0f + params.max_spiral_radius_mul) * m_maxRadius;
  m_path.radiusDeviation = (1.0f + params.max_spiral_radius_deviation_mul) * s * m_maxRadiusDeviation;
  m_path.twistDeviation = s * m_twistDeviation;
  m_path.twist = m_twist;
  // Pellet 1 of 4 starts at 1.57 rad, a quarter turn, with its radius already open to 1.57 m or
  // the maximum if that is smaller.
  m_path.startPhase = m_antiphase ? 2.0f * kPi / static_cast<f32>(pellets) * static_cast<f32>(pellet) : 0.0f;
  if (!IsReplica()) ++ShotActionTally().spirals;
}

Transform ProjectileSpiral::PredictTransform(f32) const {
  return m_path.Predict(GetTransform(), Forward(), g_FrameTimer.gameTime);
}

void ProjectileSpiral::RedirectLaunchVelocity(const Vec3& forward) {
  // Only with aim assistance on; the speed stays and the axes are not computed again.
  if (Game_Projectile_AutoaimMode.Int() == 0) return;
  // The speed holds only for a unit forward. PositionAt applies the new velocity to the whole time
  // since launch, so the line turns about launchPosition.
  m_path.launchVelocity = forward * m_path.launchVelocity.Length();
}

void ProjectileSpiral::WriteNetState(const SnapshotContext&, BitStreamDelta& s) {
  const Vec3& p = m_path.launchPosition;
  s.WriteFloat(static_cast<f32>(m_path.launchTime));
  s.WriteDelta64(ShortVec3::Pack(Vec3(p.x, p.y, p.z, 0.0f)));
  s.Write48(ShortVec3ex::Pack(m_path.launchVelocity));
  s.WriteUInt32(PackDirectionSpherical(m_path.axis1));
  s.WriteUInt32(PackDirectionSpherical(m_path.axis2));
}

bool ProjectileSpiral::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const f32 time = s.ReadFloat();
  const Vec3 position = ShortVec3::Unpack(s.Read64());
  const Vec3 velocity = s.ReadShortVec3ex();
  const Vec3 a1 = s.ReadDirectionSpherical(), a2 = s.ReadDirectionSpherical();
  // The values are still in locals here, so a refused state leaves m_path as it was.
  if (s.failed) return false;
  if (!std::isfinite(time) || !position.IsValid() || !velocity.IsValid() || !a1.IsValid() || !a2.IsValid()) {
    CORE_LOG(LOG_WARNING, "ProjectileSpiral: net state with non-finite launch values refused.");
    s.failed = true;
    return false;
  }
  m_path.launchTime = SpiralLaunchTimeFromWire(time, context.serverTime, g_FrameTimer.gameTime);
  m_path.launchPosition = position;
  m_path.launchVelocity = velocity;
  m_path.axis1 = a1;
  m_path.axis2 = a2;
  ++ShotActionTally().spiralNetStates;
  return true;
}
