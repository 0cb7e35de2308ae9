#include "Game/Projectile/HomingMissile.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"

DURN_RTTI_CLASS_NAMED(HomingMissile, Projectile, "HomingMissile");

namespace {
constexpr f32 kFloatMax = 3.4028235e38f;
}  // namespace

HomingMissile::HomingMissile() { SetClass(&s_class); }

HomingMissile* AsHomingMissile(EngineEntity* entity) {
  return entity && entity->IsA(HomingMissile::s_class) ? static_cast<HomingMissile*>(entity) : nullptr;
}

f32 HomingMissile::RateFor(f32 speed, f32 radius) {
  if (radius == 0.0f) return kFloatMax;
  if (radius == kFloatMax) return 0.0f;
  return speed / radius;
}

void HomingMissile::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  Projectile::Spawn(transform, defTable, xmlNode);
}

void HomingMissile::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                           i32 burstSize) {
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  const f32 radius = launcher.projectile_rot_radius;
  turnRate = RateFor(params.projectile_speed, radius);
  manoeuvreTurnRate = RateFor(params.projectile_speed, radius == kFloatMax ? radius : kManoeuvreRadiusCoef * radius);
  lifeTime = launcher.projectile_ttl;
}

void HomingMissile::SetRandomAimOffset(f32 radius) {
  const f32 x = SharedRandom::NextSigned(), y = SharedRandom::NextSigned(), z = SharedRandom::NextSigned();
  const f32 length = SharedRandom::NextFloat() * std::max(radius, 0.0f);
  const Vec3 d(x, y, z);
  randomAimOffset = d.LengthSq() > 1e-12f ? d.Normalized() * length : Vec3();
}

Transform HomingMissile::Steer(f32 dt) const {
  Transform t = GetTransform();
  const Vec3 forward = Forward();
  EngineEntity* e = Target();
  if (e) {
    const Vec3 to = e->GetTransform().position + randomAimOffset - t.position;
    const f32 rate = g_FrameTimer.gameTime < guidanceStartTime ? manoeuvreTurnRate : turnRate;
    if (to.LengthSq() > 1e-8f) {
      const Vec3 want = to.Normalized();
      const f32 c = std::clamp(Dot(forward, want), -1.0f, 1.0f);
      const f32 angle = std::acos(c);
      const Vec3 axis = Cross(forward, want);
      if (angle > 1e-6f && axis.LengthSq() > 1e-12f) {
        const f32 step = std::min(angle, rate * dt);
        t.rotation = (Quat::FromAxisAngle(axis.Normalized(), step) * t.rotation).Normalized();
      }
    }
  }
  t.position = t.position + t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)) * (params.projectile_speed * dt);
  return t;
}

Transform HomingMissile::PredictTransform(f32 dt) const { return Steer(dt); }
