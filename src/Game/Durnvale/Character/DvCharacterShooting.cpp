// The AI character's aim: which part of a target car it aims at, and the aim error that makes its
// shots human. The error box (X, Y) is the sum of weighted terms for poor sight, own motion, the
// target's motion and its changes, and distance; the error itself drifts towards the box corner of its
// own quadrant with a little jitter, so it wanders instead of jumping from frame to frame.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"

// Turns a wanted aim point into a displaced one, using state that the component keeps between
// calls. SelectTargetPart can narrow a car target to one tagged part, while ComputeAimPoint bends
// the point it is handed. Each ComputeAimPoint call that has a usable target moves the sight time,
// the smoothed target velocity and the error on by its dt, so a second call in one frame would age
// them twice. The terms and both points stay in lastAim, which DrawShootingDebug reads.
CVar DvCharacter_AccuracyMaxStep("DvCharacter.AccuracyMaxStep", CVAR_FLOAT, "10");
CVar DvCharacter_AccuracyRandomDeviation("DvCharacter.AccuracyRandomDeviation", CVAR_FLOAT, "0.04");
CVar DvCharacter_Ai_Draw("DvCharacter.Ai.Draw", CVAR_INT, "0");

namespace {
constexpr f32 kIsotropic = 0.7071068f;  // an isotropic term has this length on each axis
constexpr u32 kSightObstructions = 0xF1u;
constexpr f32 kSightAnswerAge = 0.5f;

// U(a, b) of one draw of the shared generator.
f32 Uniform(f32 a, f32 b) {
  // A 32-bit draw divided by 2^32 lies in [0, 1): with a = -0.04 and b = 0.04, a draw of
  // 3221225472 gives 0.02.
  return static_cast<f32>(static_cast<f64>(a) + static_cast<f64>(SharedRandom::NextRaw()) *
                                                    (static_cast<f64>(b) - static_cast<f64>(a)) / 4294967296.0);
}
f32 Sign(f32 v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
// a / b, 0 for a weight table whose divisor is not positive (a definition's mistake, not a NaN aim).
f32 Over(f32 a, f32 b) { return b > 0.0f ? a / b : 0.0f; }

// One shared bit is enough. A null entity, an entity without the tag component and an empty mask
// all fail to match.
bool Matches(EngineEntity* e, u64 tags) {
  const ItemTagComponent* t = e ? ItemTagComponent::Get(e) : nullptr;
  return t && (t->mask & tags) != 0;
}

DvCharacterWeapon* CurrentWeapon(EngineEntity* owner) {
  DvCharacter* c = AsCharacter(owner);
  return c ? c->WeaponAt(c->m_activeWeapon) : nullptr;
}

Vec3 EyeOf(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  return t.position + t.rotation.Rotate(Vec3(0.0f, e.m_localBoundsMax.y * t.scale.y, 0.0f));
}

bool Seen(EngineEntity& owner, EngineEntity& target, f64 now) {
  GameEntityServices* services = FindGameEntityServices(owner.World());
  if (!services) return true;  // no sight tests in this world
  return (services->visibility.CheckVisible(owner.Handle(), target.Handle(), kSightAnswerAge, now) &
          kSightObstructions) == 0;
}
}  // namespace

Vec3 AimTargetVelocity(EngineEntity& target) {
  if (DvCharacter* c = AsCharacter(&target)) return c->m_measuredVelocity;
  return target.GetLinearVelocity();  // the active body's, else the parent's, else zero
}

// Candidates are counted first and then walked again to the drawn index, so one random draw serves
// the whole choice. With three matches and a draw of 7, pick is 1 and the second match wins.
// targetPart is written only on that path; the other returns give the target itself and leave
// targetPart as it was.
EngineEntity* DvCharacterShootingComponent::SelectTargetPart() {
  EngineEntity* t = EntityIdTable::Get(target);
  DvCharacterWeapon* weapon = CurrentWeapon(entity);
  const HomingMissileServices& cars = GetHomingMissileServices();
  if (!t || !weapon || !cars.isCar || !cars.isCar(*t)) return t;
  const u64 tags = weapon->m_aiSettings.targetTags;
  const u32 parts = cars.partCount ? cars.partCount(*t) : 0;
  // The candidates in their order: the car, then its parts in list order.
  auto candidate = [&](u32 i) -> EngineEntity* {
    EngineEntity* e = i == 0 ? t : cars.partAt(*t, i - 1);
    return Matches(e, tags) ? e : nullptr;
  };
  u32 count = 0;
  for (u32 i = 0; i <= parts; ++i)
    if (candidate(i)) ++count;
  if (count == 0) return t;
  u32 pick = SharedRandom::NextRaw() % count;
  for (u32 i = 0; i <= parts; ++i) {
    EngineEntity* e = candidate(i);
    if (!e) continue;
    if (pick-- == 0) {
      targetPart = e->Handle();
      return e;
    }
  }
  return t;
}

Vec3 DvCharacterShootingComponent::ComputeAimPoint(const Vec3& point) {
  return ComputeAimPoint(point, Physics::FrameTimeStep(g_FrameTimer.gameDelta, false), g_FrameTimer.gameTime);
}

Vec3 DvCharacterShootingComponent::ComputeAimPoint(const Vec3& p, f32 dt, f64 now) {
  EngineEntity* t = EntityIdTable::Get(target);
  DvCharacter* owner = AsCharacter(entity);
  DvCharacterWeapon* weapon = CurrentWeapon(entity);
  // The point comes back unchanged here, and lastAim keeps the terms of the previous call.
  if (!t || t->IsRemoved() || !owner || !weapon) return p;
  const DvCharacterWeaponAiSettings& ai = weapon->m_aiSettings;
  const bool seen = Seen(*owner, *t, now);
  // A new target starts with no sight time, whatever the sight test said, so its visibility term
  // is at full size. errorX and errorY carry over from the old target.
  if (target != trackedTarget) {
    trackedTarget = target;
    smoothedTargetVelocity = Vec3();
    seenTime = 0.0f;
    readyTime = now + static_cast<f64>(reactionTime);
  } else {
    seenTime = seen ? std::min(seenTime + dt, ai.visibleTime) : std::max(seenTime - dt, 0.0f);
  }

  const Transform& own = owner->GetTransform();
  AimTerms& a = lastAim;
  // With 0.5 s of sight, a visibleTime of 2 and a visibleDeaccuracy of 0.4 this is 0.75 * 0.7071 *
  // 0.4, about 0.212.
  a.visibility = (1.0f - Over(seenTime, ai.visibleTime)) * kIsotropic * ai.visibleDeaccuracy;
  a.ownMotion = Over(std::min(owner->m_measuredVelocity.Length(), ai.maxLinearVelocity) * kIsotropic *
                         ai.linearVelocityDeaccuracy,
                     ai.maxLinearVelocity);
  Vec3 v = AimTargetVelocity(*t);
  const f32 speed = v.Length();
  // The cut keeps the direction. The change term and the crossing factor below use this limited
  // velocity too.
  if (speed > ai.maxTargetVelocity) v = v * Over(std::max(ai.maxTargetVelocity, 0.0f), speed);
  // r and u span the plane across the line from the point to the eye, so motion straight along
  // that line adds nothing to targetX or targetY.
  const Vec3 d = (EyeOf(*owner) - p).Normalized();
  const Vec3 r = Cross(own.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)), d).Normalized();
  const Vec3 u = Cross(d, r);
  a.targetX = Over(std::fabs(Dot(v, r)) * ai.targetVelocityDeaccuracy, ai.maxTargetVelocity);
  a.targetY = Over(std::fabs(Dot(v, u)) * ai.targetVelocityDeaccuracy, ai.maxTargetVelocity);
  const Vec3 change = v - smoothedTargetVelocity;
  const f32 l = change.Length();
  if (l > 0.0f) smoothedTargetVelocity = smoothedTargetVelocity + change * std::min(ai.targetVelocityChangeRate * dt / l, l);
  a.change = Over(l, ai.targetVelocityChangeRate) * kIsotropic * ai.targetVelocityChangeDeaccuracy;
  // The inner max keeps the bounds in order, which std::clamp requires. The clamped distance also
  // scales the final offset, so a point nearer than minDistance is displaced as if it were at
  // minDistance.
  const f32 dist = std::clamp((p - own.position).Length(), ai.minDistance, std::max(ai.minDistance, ai.maxDistance));
  a.distance = Over((dist - ai.minDistance) * ai.distanceDeaccuracy, ai.maxDistance - ai.minDistance);

  f32 x = a.visibility + a.ownMotion + a.targetX + a.change + a.distance * kIsotropic;
  f32 y = a.visibility + a.ownMotion + a.targetY + a.change + a.distance * kIsotropic;
  const f32 length = std::sqrt(x * x + y * y);
  // Scaling both axes keeps the box's proportions: 0.9 and 1.2 have length 1.5 and become 0.6 and
  // 0.8.
  if (length > 1.0f) {
    x /= length;
    y /= length;
  }
  a.totalX = x;
  a.totalY = y;

  if (dt > 0.0f && (std::fabs(errorX - x) >= 0.001f || std::fabs(errorY - y) >= 0.001f)) {
    // An error this close to zero has no settled quadrant, so a random point in the box picks one.
    // Y is drawn before X here and in the jitter below; swapping them would give other values from
    // the same generator state.
    if (errorX * errorX + errorY * errorY < 0.02f * 0.02f) {
      errorY = Uniform(-1.0f, 1.0f) * y;
      errorX = Uniform(-1.0f, 1.0f) * x;
    } else {
      const f32 dx = Sign(errorX) * x - errorX, dy = Sign(errorY) * y - errorY;
      const f32 len = std::sqrt(dx * dx + dy * dy);
      if (len > 0.0f) {
        // dx and dy are not unit length, so the move is min(rate * dt, len * len) long. At a rate
        // of 10 and a dt of 0.016, a gap of 0.5 closes by 0.16 and a gap of 0.2 by 0.04.
        const f32 step = std::min(DvCharacter_AccuracyMaxStep.Float() * dt / len, len);
        errorX += dx * step;
        errorY += dy * step;
      }
      const f32 j = DvCharacter_AccuracyRandomDeviation.Float();
      errorY += Uniform(-j, j) * dt;
      errorX += Uniform(-j, j) * dt;
    }
  }

  Vec3 result = p;
  const Vec3 along = p - own.position;
  if (std::fabs(along.x) >= 0.001f || std::fabs(along.y) >= 0.001f || std::fabs(along.z) >= 0.001f) {
    const Vec3 e = along.Normalized();
    const Vec3 up(0.0f, 1.0f, 0.0f);
    // Straight up or down there is no horizontal perpendicular, so the sideways offset drops out.
    const Vec3 side = e.x * e.x + e.z * e.z > 1e-12f ? Vec3(e.z, 0.0f, -e.x).Normalized() : Vec3();
    const Vec3 across = Cross(up, v);
    // The sideways error grows with how squarely the target crosses the line of fire; one that is
    // nearly still or moves along the line gets none. The sign follows the motion: with a positive
    // xDeviation, a positive errorX puts the shot behind the target and a negative one ahead of
    // it.
    const f32 crossing = across.LengthSq() >= 0.01f ? Dot(across.Normalized(), e) : 0.0f;
    // The atan gives an angle, and angle times distance the offset: xDeviation 0.02, errorX 0.5, a
    // distance of 50 and a crossing of 1 shift the point by about 0.5.
    result = p + side * (std::atan(ai.xDeviation * errorX) * dist * crossing) +
             up * (std::atan(ai.yDeviation * errorY) * dist);
  }
  a.point = p;
  a.result = result;
  a.valid = true;
  return result;
}

void DrawShootingDebug(const DvCharacterShootingComponent& s, const EngineEntity& owner, DebugDrawView& view) {
  if (DvCharacter_Ai_Draw.Int() != 2 || !s.lastAim.valid) return;
  const DvCharacterShootingComponent::AimTerms& a = s.lastAim;
  const Vec3 eye = EyeOf(owner);
  view.AddLine(eye, a.point, 0xFFFF0000u);
  view.AddLine(eye, a.result, 0xFF00FF00u);
  const Transform& t = owner.GetTransform();
  Vec3 at = t.position + t.rotation.Rotate(Vec3(0.0f, 2.0f, 0.0f));
  char line[96];
  // Each call lowers the shared position, so the order of the calls below is the order of the
  // lines from top to bottom.
  auto text = [&](const char* s) {
    view.AddText(at, 0, 0xFFFFFFFFu, s);
    at.y -= 1.5f;
  };
  std::snprintf(line, sizeof line, "Total deaccuracy: %.3f %.3f", a.totalX, a.totalY);
  text(line);
  std::snprintf(line, sizeof line, "Visibility: %.3f", a.visibility);
  text(line);
  std::snprintf(line, sizeof line, "Linear velocity: %.3f", a.ownMotion);
  text(line);
  std::snprintf(line, sizeof line, "Target velocity: %.3f %.3f", a.targetX, a.targetY);
  text(line);
  std::snprintf(line, sizeof line, "Target velocity change: %.3f %.3f", a.change, a.change);
  text(line);
  std::snprintf(line, sizeof line, "Distance: %.3f", a.distance);
  text(line);
}
