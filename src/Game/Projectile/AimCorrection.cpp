#include "Game/Projectile/AimCorrection.h"

#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/Projectile.h"

// Defined with the other game console variables (their limits and flags with them).
extern CVar Game_Projectile_AutoaimMode;
extern CVar Game_Projectile_GlobalAutoaimCorrection;

namespace aimcorrection {
constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr u32 kPendingRemoval = 1u << 4 | 1u << 5;

Vec3 Unit(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }
// The length of v's part perpendicular to the unit axis f.
f32 Sideways(const Vec3& v, const Vec3& f) { return (v - f * Dot(v, f)).Length(); }
}  // namespace aimcorrection

AimCorrectionServices& GetAimCorrectionServices() {
  static AimCorrectionServices services;
  return services;
}

void ApplyAimCorrection(Projectile& p, EngineEntity* visibilityOrigin, const Vec3& launcherVelocity) {
  using namespace aimcorrection;
  const ProjectileParams& k = p.params;
  if (Game_Projectile_AutoaimMode.Int() == 0) return;
  if (k.aim_correction_standing == 0.0f && k.aim_correction_moving == 0.0f) return;
  const AimCorrectionServices& s = GetAimCorrectionServices();
  EngineEntity* owner = EntityIdTable::Get(p.GetOwnerHandle());
  Game::EntityReference ref;
  Vec3 aimPoint;
  if (!owner || !s.ownerAim || !s.ownerAim(*owner, &ref, &aimPoint)) return;
  // Kind 1 by handle; kind 0 only in the level that stored it.
  if (ref.index == -1 || ref.kind > 1) return;
  EngineEntity* target = Game::ResolveEntityReference(ref);
  if (!target || target->IsRemoved() || (target->m_stateFlags & kPendingRemoval)) return;
  if (!s.correctedTarget || !s.correctedTarget(*target)) return;
  if ((target->m_layerMask & p.m_layerMask) == 0) return;
  if (GetEntitiesRelationship(&p, target) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return;
  if (visibilityOrigin)
    if (GameEntityServices* services = FindGameEntityServices(p.World()))
      if (services->visibility.CheckVisible(visibilityOrigin->Handle(), target->Handle(), 0.5f, g_FrameTimer.gameTime) &
          0xF1u)
        return;

  const Vec3 P = p.GetTransform().position;
  const Vec3 f = p.Forward();
  const Vec3 n = Unit(aimPoint - P);
  if (Dot(f, n) < k.aim_correction_max_angular_dev) return;

  // The miss: where the shot passes the target at closest approach, the damped arrival and the
  // ballistic fall included.
  const Vec3 V = f * k.projectile_speed;
  const Vec3 T = target->GetTransform().position;
  const Vec3 W = target->GetLinearVelocity();
  const Vec3 r = T - P;
  const f32 d = r.Length();
  const Vec3 R = V - W;
  const f32 rl = R.Length();
  if (rl < kEpsilon) return;
  const Vec3 e = R * (1.0f / rl);
  const f32 along = Dot(r, e);
  const f32 t = along / rl;
  const Vec3 c0 = e * along - r;
  Vec3 c = c0;
  f32 arrival = t;
  const f32 damping = k.projectile_damping;
  if (damping > kEpsilon) {
    if (c0.Length() < kEpsilon) return;
    arrival = t * (damping * t) / std::log(damping * t + 1.0f);
    c = c0 + W * (arrival - t);
  }
  if (k.is_ballistic)
    c.y -= BallisticDrop(k.projectile_speed, damping, k.gravity_multiplyer, k.projectile_launch_angle, d);

  if (!(arrival > kEpsilon) || !(d > kEpsilon)) return;
  const f32 x = std::clamp(std::max(Sideways(launcherVelocity, f), Sideways(W, f)) * 3.6f / 130.0f, 0.0f, 1.0f);
  const f32 strength = (k.aim_correction_standing + x * (k.aim_correction_moving - k.aim_correction_standing)) *
                       Game_Projectile_GlobalAutoaimCorrection.Float();
  if (strength == 0.0f) return;
  const Vec3 m = c.LengthSq() > 1e-12f ? c.Normalized() : Vec3();
  const Vec3 u = Unit(aimPoint - T);
  const f32 a = 2.0f * c.Length() / (std::max(Dot(m, u) + 1.0f, 0.0f) * strength * d);
  if (!std::isfinite(a) || a >= 1.0f) return;

  Transform turned = p.GetTransform();
  const Quat look = Quat::FromMatrix(Matrix4::FromDirection(n)).Normalized();
  turned.rotation = Quat::Slerp(turned.rotation, look, 1.0f - a).Normalized();
  p.SetTransform(turned);
  p.RedirectLaunchVelocity(p.Forward());
}
