#include "Game/Projectile/BallisticPath.h"

#include <algorithm>
#include <cmath>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/ProjectileParams.h"

namespace ballisticpath {
// What a shell meets on its way: the flight's own groups.
constexpr u32 kPathMask = kFlightMask;

const EngineEntity* RootOf(const EngineEntity* e) {
  while (e && e->Parent()) e = e->Parent();
  return e;
}

class IgnoreTree final : public TraceFilter {
 public:
  explicit IgnoreTree(const EngineEntity* ignore) : m_root(RootOf(ignore)) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    const EngineEntity* e = resolved ? resolved : owner;
    return m_root && e && RootOf(e) == m_root;
  }

 private:
  const EngineEntity* m_root;
};

bool Moved(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}

// When along the shot the hit lies: by the horizontal travel, or the vertical one for a shot
// straight up or down.
f32 HitTime(const Vec3& start, const Vec3& velocity, const Vec3& hit) {
  const f32 dx = hit.x - start.x, dz = hit.z - start.z, dy = hit.y - start.y;
  const f32 h2 = velocity.x * velocity.x + velocity.z * velocity.z;
  if (h2 > 0.0f) return std::sqrt((dx * dx + dz * dz) / h2);
  return velocity.y != 0.0f ? std::sqrt(dy * dy / (velocity.y * velocity.y)) : 0.0f;
}
}  // namespace ballisticpath

bool TraceBallisticPath(const Vec3& start, const Vec3& velocity, f32 gravityMultiplier, f32 maxTime,
                        PhysicsQueryWorld* world, const EngineEntity* ignore, u32 layerMask, BallisticPathHit& out) {
  using namespace ballisticpath;
  out = BallisticPathHit{};
  out.position = out.apex = start;
  out.normal = Vec3(0.0f, 1.0f, 0.0f, 0.0f);
  if (!start.IsValid() || !velocity.IsValid() || !std::isfinite(gravityMultiplier) || !std::isfinite(maxTime) ||
      !(maxTime > 0.0f))
    return false;
  out.time = maxTime;
  IgnoreTree filter(ignore);
  const f32 ay = gravityMultiplier * kBallisticGravity;
  Vec3 previous = start;
  f32 s = 0.0f;
  for (u32 step = 0; step < kMaxBallisticSegments && s < maxTime; ++step) {
    f32 next = maxTime;
    if (ay != 0.0f) {
      const f32 vy = velocity.y + ay * s;
      const f32 f = vy >= 0.0f ? 0.8f : 1.25f;
      next = std::min(std::max(f * s - velocity.y / ay * (1.0f - f), s + 0.1f), maxTime);
    }
    const Vec3 point = start + velocity * next + Vec3(0.0f, 0.5f * ay * next * next, 0.0f, 0.0f);
    if (world && Moved(point, previous)) {
      TraceHit hit;
      Physics::TraceLine(hit, *world, previous, point, &filter, kPathMask, layerMask);
      if (hit.fraction < 1.0f) {
        out.position = hit.point;
        out.normal = hit.normal;
        out.time = HitTime(start, velocity, hit.point);
        if (hit.point.y > out.apex.y) out.apex = hit.point;
        return true;
      }
    }
    if (point.y > out.apex.y) out.apex = point;
    previous = point;
    out.position = point;
    s = next;
  }
  return false;
}

Vec3 PredictImpactPoint(const ProjectileParams& params, const Transform& launch, const Vec3& targetPoint,
                        const EngineEntity* ignore, PhysicsQueryWorld* world, u32 layerMask) {
  using namespace ballisticpath;
  const Vec3 start = launch.position;
  Vec3 direction = launch.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  if (params.projectile_launch_angle > 0.0f) {
    const f32 a = params.projectile_launch_angle * 3.14159265358979f / 180.0f;
    const Vec3 up = launch.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f, 0.0f));
    direction = direction * std::cos(a) + up * std::sin(a);
  }
  const Vec3 velocity = direction * params.projectile_speed;
  const f32 horizon = std::max(params.projectile_ttl, 15.0f);
  const auto horizontal = [&](const Vec3& p) {
    const f32 dx = p.x - start.x, dz = p.z - start.z;
    return std::sqrt(dx * dx + dz * dz);
  };
  const f32 reach = std::max(horizontal(targetPoint), 10.0f);
  if (horizon <= 0.1f) return targetPoint;
  IgnoreTree filter(ignore);
  Vec3 previous = start;
  for (f32 t = 0.1f; t <= horizon; t += 0.1f) {
    const Vec3 point = BallisticPosition(start, velocity, params.projectile_damping, params.gravity_multiplyer, t);
    if (!point.IsValid()) break;
    if (world && Moved(point, previous)) {
      TraceHit hit;
      Physics::TraceLine(hit, *world, previous, point, &filter, kPathMask, layerMask);
      if (hit.fraction < 1.0f) return hit.point;
    }
    previous = point;
    if (horizontal(point) > reach) break;
  }
  return previous;
}
