/*
 * Evaluates the damped flight model forwards, as a position at a given time, and solves it for the
 * aim lift over a distance, the launch elevation towards a point and the lead on a moving target.
 * BallisticLaunchState holds the launch values: Write and Read carry them through a stream, and
 * PredictTransform computes a placement from them directly, without integrating the flight step by
 * step. The elevation search takes candidate tangents from TanRoots and ranks them with ReachAt.
 * The lead uses hooks kept in one shared struct, with fallbacks while they are unset.
 */
#include "Game/Projectile/Ballistics.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/BallisticPath.h"
#include "Game/Projectile/ProjectileParams.h"

namespace ballistics {
constexpr f32 kG = 9.81f;
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;
constexpr f32 kFloatMax = 3.4028235e38f;

// Rows X = normalise(up x (-f)), Y = (-f) x X, Z = -f; world x as up when f is within `nearUp` of it.
Quat LookAlong(const Vec3& f, f32 nearUp) {
  Vec3 up(0.0f, 1.0f, 0.0f, 0.0f);
  // The cross product with up shrinks to nothing as f nears vertical, so the reference axis is
  // swapped before that; a nearUp of 0.99 swaps it within about 8 degrees. The dot product is a
  // cosine only for a unit f.
  if (std::fabs(Dot(f, up)) > nearUp) up = Vec3(1.0f, 0.0f, 0.0f, 0.0f);
  const Vec3 z = f * -1.0f;
  Vec3 x = Cross(up, z);
  x = x.LengthSq() > 1e-12f ? x.Normalized() : Vec3();
  const Vec3 y = Cross(z, x);
  const Matrix4 m(Vec4(x.x, x.y, x.z, 0.0f), Vec4(y.x, y.y, y.z, 0.0f), Vec4(z.x, z.y, z.z, 0.0f),
                  Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  return Quat::FromMatrix(m).Normalized();
}

bool Moved(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}

// The two tan roots for the squared speed `v2`; false without a real root.
bool TanRoots(f32 v2, f32 a, f32 x, f32 y, f32 m, f32* high, f32* low) {
  const f32 disc = v2 * v2 - a * (a * x * x + v2 * 2.0f * y / m);
  // The negated test also turns away a NaN discriminant, which a plain disc < 0 would let through
  // to the square root.
  if (!(disc >= 0.0f)) return false;
  // For a level target with m = 1, v2 = 400, a = 9.81 and x = 20 give r of about 348.6, so the
  // tangents are about 3.82 and 0.26, elevations near 75 and 15 degrees.
  const f32 r = std::sqrt(disc);
  *high = (v2 + r) / (a * x);
  *low = (v2 - r) / (a * x);
  return std::isfinite(*high) && std::isfinite(*low);
}

// Horizontal reach when the shot of speed v at elevation e (radians) passes the height y on its way
// down (the later root of y = v sin(e) t - a t^2 / 2).
f32 ReachAt(f32 v, f32 e, f32 a, f32 y) {
  const f32 vs = v * std::sin(e);
  const f32 disc = vs * vs - 2.0f * a * y;
  // A shot that cannot rise to y gets the largest float, so it loses to a finite reach when
  // candidates are compared.
  if (!(disc >= 0.0f)) return kFloatMax;
  const f32 t = (vs + std::sqrt(disc)) / a;
  return v * std::cos(e) * t;
}
}  // namespace ballistics

Quat LookAlongDirection(const Vec3& f, f32 nearUp) { return ballistics::LookAlong(f, nearUp); }

f32 BallisticDrop(f32 speed, f32 damping, f32 gravityMultiplier, f32 launchAngleDegrees, f32 distance) {
  if (gravityMultiplier == 0.0f) return 0.0f;
  const f32 a = launchAngleDegrees * ballistics::kDegToRad;
  // Solving distance = cos(a) * speed * t / (damping * t + 1) for t gives t = distance / d.
  // Damping therefore caps the reach: a level shot at speed 40 with damping 0.5 stays short of 80
  // m, where d falls to 0.
  const f32 d = std::cos(a) * speed - damping * distance;
  if (!(d > 0.0f)) return -1000.0f;
  const f32 t = distance / d;
  const f32 h = std::sin(a) * speed * t / (damping * t + 1.0f) + 0.5f * -ballistics::kG * gravityMultiplier * t * t;
  if (!std::isfinite(h)) return -1000.0f;
  // h is the shot's height at that distance, so its sign is flipped to give the lift: speed 100,
  // no damping, angle 0, gravity multiplier 1 and distance 100 give t = 1, h = -4.905 and a lift
  // of 4.905.
  return -std::clamp(h, -1000.0f, 1000.0f);
}

f32 ProjectileParams::BallisticDrop(f32 distance, f32 speedMultiplier) const {
  if (!is_ballistic) return 0.0f;
  return ::BallisticDrop(projectile_speed * speedMultiplier, projectile_damping, gravity_multiplyer,
                         projectile_launch_angle, distance);
}

Vec3 BallisticPosition(const Vec3& p, const Vec3& u, f32 k, f32 m, f32 t) {
  // With k = 0.5 and t = 2, tau is 1, so the launch velocity has carried the shot half as far as
  // it would undamped. For a positive k, tau stays below 1 / k however long the flight.
  const f32 tau = k != 0.0f ? t / (k * t + 1.0f) : t;
  return p + u * tau + Vec3(0.0f, 0.5f * m * -ballistics::kG * t * t, 0.0f, 0.0f);
}

Transform BallisticLaunchState::PredictTransform(const Transform& current, f64 now) const {
  using namespace ballistics;
  Vec3 f = current.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  Transform out = current;
  if (launchTime == 0.0) {
    out.rotation = LookAlong(f, 0.99f);
    return out;
  }
  const f32 t = static_cast<f32>(now - launchTime);
  const Vec3 q = BallisticPosition(launchPosition, launchVelocity, damping, gravityMultiplier, t);
  // A path that leaves the finite numbers (a state far past its life) keeps the last placement.
  if (!q.IsValid()) return out;
  // The facing follows the chord from the current placement to the new one, not the velocity. When
  // the shot moved less than a millimetre on each axis, the old forward axis is kept.
  if (Moved(q, current.position)) {
    const Vec3 d = q - current.position;
    f = d.Length() < 1e-6f ? Vec3() : d.Normalized();
  }
  out.rotation = LookAlong(f, 0.99f);
  out.position = q;
  return out;
}

void BallisticLaunchState::Write(BitStreamDelta& s) const {
  const Vec3 p(launchPosition.x, launchPosition.y, launchPosition.z, 0.0f);
  const Vec3 v(launchVelocity.x, launchVelocity.y, launchVelocity.z, 0.0f);
  s.WriteDelta64(ShortVec3::Pack(p));
  s.WriteDelta64(ShortVec3ex::Pack(v));
  const f32 k = std::clamp(damping, 0.0f, 1.0f);  // the flight keeps it in range; a byte cannot hold more
  // Adding 0.5 before the truncation rounds to the nearest step: a damping of 0.5 becomes 128 and
  // is read back as about 0.502.
  s.WriteU8(static_cast<u8>(k * 255.0f + 0.5f));
  s.WriteFloat(static_cast<f32>(launchTime));
  s.WriteFloat(gravityMultiplier);
}

bool BallisticLaunchState::Read(BitStreamDelta& s, const SnapshotContext& context, f64 localNow) {
  // These reads must keep the order of Write. They go into locals so that the members change only
  // after both checks below have passed.
  const u64 position = s.Read64();
  const u64 velocity = s.Read64();
  const u8 k = s.ReadU8();
  const f32 time = s.ReadFloat();
  const f32 gravity = s.ReadFloat();
  if (s.failed) return false;
  const Vec3 p = ShortVec3::Unpack(position);
  const Vec3 v = ShortVec3ex::Unpack(velocity);
  if (!p.IsValid() || !v.IsValid() || !std::isfinite(time) || !std::isfinite(gravity)) {
    CORE_LOG(LOG_WARNING, "Ballistic projectile: net state with a broken launch state refused.");
    s.failed = true;
    return false;
  }
  launchPosition = p;
  launchVelocity = v;
  damping = static_cast<f32>(k) / 255.0f;
  // The age of the shot is what survives the change of clock: launched at 98 in a snapshot of
  // server time 100, it gets launch time 48 when localNow is 50, still 2 s into its flight.
  launchTime = time != 0.0f ? static_cast<f64>(time) - context.serverTime + localNow : 0.0;
  gravityMultiplier = gravity;
  return true;
}

f32 BallisticAimSettings::SpeedFactorAt(f32 elevationDegrees) const {
  if (angleRange <= 0.0f) return 1.0f;
  // With angleRange 45 and edgeFactor 0.5, an elevation of 22.5 gives k = 0.5 and a factor of
  // 0.75; beyond the range the factor stays at edgeFactor.
  const f32 k = std::min(std::fabs(elevationDegrees - 45.0f) / angleRange, 1.0f);
  return 1.0f + (edgeFactor - 1.0f) * k;
}

f32 SolveBallisticElevation(const BallisticAimSettings& aim, const ProjectileParams& params, const PitchLimits* limits,
                            const Vec3& offset, f32 speedMultiplier, bool* reachable) {
  using namespace ballistics;
  *reachable = true;
  if (!params.is_ballistic) return 0.0f;
  const f32 x = std::sqrt(offset.x * offset.x + offset.z * offset.z);
  // TanRoots divides by x, so a point straight above or below is answered here, with 0 and
  // reachable left true.
  if (x == 0.0f || !std::isfinite(x)) return 0.0f;
  const f32 y = offset.y;
  const f32 m = params.gravity_multiplyer;
  const f32 a = kG * m;
  // No fall: aim straight at the point.
  if (!(m > 0.0f) || !std::isfinite(a)) return std::isfinite(y) ? y : 0.0f;
  const f32 tanMin = limits ? std::tan(limits->minDegrees * kDegToRad) : 0.0f;
  const f32 tanMax = limits ? std::tan(limits->maxDegrees * kDegToRad) : 0.0f;
  const auto inside = [&](f32 t) { return t >= tanMin && t <= tanMax; };

  if (aim.angleRange == 0.0f) {
    const f32 v = params.projectile_speed * speedMultiplier;
    f32 high = 0.0f, low = 0.0f;
    if (!TanRoots(v * v, a, x, y, m, &high, &low)) {
      *reachable = false;
      return 0.0f;
    }
    f32 pick = aim.preferHighArc ? high : low;
    const f32 other = aim.preferHighArc ? low : high;
    // The limits only choose between the two roots here; if neither lies inside, the preferred one
    // is returned although it is outside them.
    if (limits && !inside(pick) && inside(other)) pick = other;
    return pick * x;
  }

  // The launch speed depends on the elevation: refine the speed in a tree of root pairs, each child
  // taking the speed at its parent's high or low elevation.
  constexpr u32 kLevels = 7, kNodes = 127;
  struct Node {
    f32 speed2 = 0.0f, high = 0.0f, low = 0.0f;
    bool roots = false;
  };
  // The tree is stored as a heap: node i has its children at 2i + 1 and 2i + 2, and level L starts
  // at 2^L - 1, so level 3 is nodes 7 to 14 and seven levels need 127.
  Node nodes[kNodes];
  const f32 base = params.projectile_speed;
  nodes[0].speed2 = base * base;
  const auto speedAt = [&](f32 tanRoot) {
    const f32 s = base * aim.SpeedFactorAt(std::atan(tanRoot) / kDegToRad);
    return s * s;
  };
  u32 lastLevel = 0;
  for (u32 level = 0; level < kLevels; ++level) {
    lastLevel = level;
    const u32 first = (1u << level) - 1u, end = (1u << (level + 1)) - 1u;
    bool passed = false;
    for (u32 i = first; i < end; ++i) {
      Node& n = nodes[i];
      // Speed 0 marks a slot that no parent filled.
      if (n.speed2 == 0.0f) continue;
      n.roots = TanRoots(n.speed2, a, x, y, m, &n.high, &n.low);
      if (!n.roots) continue;  // its children keep speed 0
      // Node 0 and its two children pass without a comparison; from level 2 on, a node that
      // repeats its parent's speed and roots has settled and gets no children.
      bool pass = i <= 2;
      if (!pass) {
        const Node& parent = nodes[(i - 1) / 2];
        pass = n.speed2 != parent.speed2 || n.high != parent.high || n.low != parent.low;
      }
      if (!pass || level + 1 >= kLevels) {
        passed = passed || pass;
        continue;
      }
      passed = true;
      nodes[2 * i + 1].speed2 = speedAt(n.high);
      nodes[2 * i + 2].speed2 = speedAt(n.low);
    }
    if (!passed) break;
  }

  bool haveWithin = false, haveAny = false;
  f32 withinTan = 0.0f, withinReach = 0.0f, bestTan = 0.0f, bestReach = 0.0f, bestError = kFloatMax;
  // Both roots of one speed reach the target by construction; their reaches differ only by rounding.
  const auto sameReach = [](f32 r1, f32 r2) {
    // The tolerance is a thousandth of the larger reach, but at least 1 mm: 0.5 m at 500 m.
    return std::fabs(r1 - r2) <= 1e-3f * std::max({std::fabs(r1), std::fabs(r2), 1.0f});
  };
  const auto tieBreak = [&](f32 a1, f32 a2) { return aim.preferHighArc ? std::max(a1, a2) : std::min(a1, a2); };
  const auto consider = [&](f32 speed2, f32 tanRoot) {
    f32 e = std::atan(tanRoot) / kDegToRad;
    f32 error = 0.0f;
    if (limits) {
      // The error is how many degrees the limits cut off: with a maximum of 60, a root at 75 is
      // judged at 60 with error 15. Without limits it stays 0.
      const f32 c = std::clamp(e, limits->minDegrees, limits->maxDegrees);
      error = std::fabs(c - e);
      e = c;
    }
    const f32 t = std::tan(e * kDegToRad);
    const f32 reach = ReachAt(std::sqrt(speed2), e * kDegToRad, a, y);
    if (limits && error == 0.0f) {
      // Among candidates inside the limits the shortest reach wins, and the arc preference decides
      // only between equal reaches.
      if (haveWithin && sameReach(reach, withinReach)) {
        withinTan = tieBreak(withinTan, t);
      } else if (!haveWithin || reach < withinReach) {
        haveWithin = true;
        withinTan = t;
        withinReach = reach;
      }
    }
    if (!haveAny || error < bestError) {
      haveAny = true;
      bestError = error;
      bestTan = t;
      bestReach = reach;
    } else if (error == bestError && sameReach(reach, bestReach)) {
      bestTan = tieBreak(bestTan, t);
    }
  };
  const u32 first = (1u << lastLevel) - 1u, end = (1u << (lastLevel + 1)) - 1u;
  for (u32 i = first; i < end; ++i)
    if (nodes[i].speed2 != 0.0f && nodes[i].roots) {
      consider(nodes[i].speed2, nodes[i].high);
      consider(nodes[i].speed2, nodes[i].low);
    }
  // The roots for the unscaled projectile speed compete as well, and are the only candidates when
  // no node of the last level has roots.
  if (nodes[0].roots) {
    consider(nodes[0].speed2, nodes[0].high);
    consider(nodes[0].speed2, nodes[0].low);
  }
  if (haveWithin) return withinTan * x;
  // Here no candidate lay inside the limits, or there were none to keep; the least clamped one is
  // returned and reachable stays true.
  if (haveAny) return bestTan * x;
  *reachable = false;
  return 0.0f;
}

LeadAimServices& GetLeadAimServices() {
  static LeadAimServices services;
  return services;
}

bool ComputeLeadAimPoint(Vec3* out, EngineEntity* shooter, EngineEntity* target, const ProjectileParams& params,
                         EngineEntity* weapon) {
  if (!shooter || !target) return false;
  // Without the services the visibility test is skipped and the target counts as visible.
  if (GameEntityServices* services = FindGameEntityServices(shooter->World())) {
    const u32 bits = services->visibility.CheckVisible(shooter->Handle(), target->Handle(), 0.5f, g_FrameTimer.gameTime);
    if (bits & 0xF9u) return false;
  }
  const LeadAimServices& hooks = GetLeadAimServices();
  const Vec3 o = hooks.aimOrigin ? hooks.aimOrigin(*shooter) : shooter->GetCenter();
  const Vec3 a = target->GetTargetPoint();
  const f32 d = Distance(o, a);
  f32 speed = params.projectile_speed;
  if (weapon && hooks.launchSpeedFactor) speed *= hooks.launchSpeedFactor(*weapon, shooter);
  Vec3 aim = a;
  if (!params.is_tracer && !params.is_homing && speed > 0.0f) {
    const Vec3 u = target->GetLinearVelocity();
    const f32 t1 = Distance(o, a) / speed;
    // The flight time is refined once: a target 100 m away receding at 10 against a shot at 100
    // gives t1 = 1, then t2 = 1.1, and so a point 111 m away.
    const f32 t2 = Distance(o, a + u * t1) / speed;
    aim = a + u * t2;
  }
  if (params.is_ballistic)
    aim.y += BallisticDrop(speed, params.projectile_damping, params.gravity_multiplyer, params.projectile_launch_angle, d);
  if (!aim.IsValid()) return false;
  *out = aim;
  return true;
}
