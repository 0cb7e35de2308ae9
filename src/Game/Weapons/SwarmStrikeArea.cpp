/*
 * Turns one aimed ground point into a staggered grid of impact points for a salvo. TraceAimPoint
 * finds the point and its validity, and GeneratePoints spreads that result using the effective
 * spacing and radius, so ApplyAreaMultiplier has to run before it for upgrades to count.
 * UpdateGroupCentre supplies the pivot from which the allowed aiming distance is measured. The
 * stored direction carries the aim from one call to the next while the car holds it.
 */
#include "Game/Weapons/SwarmStrikeArea.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/WeaponTargeting.h"

namespace {
const Vec3 kUp(0.0f, 1.0f, 0.0f);
// The level's static groups and the vehicle clips the maps' floors are (kVehicleClipGroupBit).
constexpr u32 kAimQuery = 14u | kVehicleClipGroupBit, kGroundQuery = 0x20008006u | kVehicleClipGroupBit;

class SkipCar final : public TraceFilter {
 public:
  explicit SkipCar(const EngineEntity* car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // Climbing the parents also skips whatever is attached to the car, however deep.
    for (const EngineEntity* e = resolved ? resolved : owner; e; e = e->Parent())
      if (e == m_car) return true;
    return false;
  }

 private:
  const EngineEntity* m_car;
};
bool Trace(const Vec3& from, const Vec3& to, TraceFilter* filter, u32 mask, u32 layers, TraceHit* hit) {
  PhysicsQueryWorld* q = WeaponTargeting::LevelQueries();
  if (!q) return false;
  Physics::TraceLineStepped(*hit, *q, from, to, filter, mask, layers, 200.0f);
  return hit->fraction < 1.0f;
}
// A vector too short to normalise becomes zero, which callers test as having no direction.
Vec3 Unit(const Vec3& v) { return v.LengthSq() > 1e-20f ? v.Normalized() : Vec3(); }
}  // namespace

bool SwarmStrikeArea::IsAiming() const {
  const SingleShotWeapon* w =
      owner && owner->IsA(SingleShotWeapon::s_class) ? static_cast<const SingleShotWeapon*>(owner) : nullptr;
  return w && w->IsCharging();
}

bool SwarmStrikeArea::IsWithinDistance(const Vec3& point) const {
  const Car* car = owner ? GetOwnerCar(owner) : nullptr;
  Vec3 pivot = groupCentre;
  // groupCentre is in the car's frame, so it is turned and moved into the world here; without a
  // car it is used as it stands.
  if (car) pivot = car->GetTransform().position + car->GetTransform().rotation.Rotate(groupCentre);
  const f32 d2 = (point - pivot).LengthSq();
  return d2 >= aimMinDistance * aimMinDistance && d2 <= aimMaxDistance * aimMaxDistance;
}

SwarmAimResult SwarmStrikeArea::TraceAimPoint(bool restart, const Car& car, const Vec3& aimTarget) {
  SwarmAimResult r;
  if (!owner) return r;
  SkipCar filter(&car);
  const Vec3 centre = WeaponTargeting::BoundsCentre(*owner);
  const Quat rot = owner->GetTransform().rotation;
  TraceHit hit;
  bool found = false;
  const bool held = GetWeaponServices().aimHeld && GetWeaponServices().aimHeld(car);
  if (restart || !held) {
    found = Trace(aimTarget + kUp * 6.0f, aimTarget - kUp * 50.0f, &filter, kAimQuery, car.m_layerMask, &hit);
    // Stored in the owner's frame, so a held aim swings with the weapon. A miss stores zero, and
    // held calls then find nothing until a restart or a release traces afresh.
    storedDirection = found ? rot.InverseRotate(Unit(hit.point - centre)) : Vec3();
  } else if (storedDirection.LengthSq() > 0.0f) {
    found = Trace(centre, centre + rot.Rotate(storedDirection) * 1000.0f, &filter, kAimQuery, car.m_layerMask, &hit);
  }
  if (!found) return r;
  Vec3 c = hit.point;
  const Vec3 n = hit.normal;
  // Below 0.85 the surface leans more than about 32 degrees. Stepping back 0.1 m towards the
  // weapon starts the downward trace in front of the wall instead of inside it; without ground
  // within 50 m the wall point stays.
  if (Dot(n, kUp) < 0.85f) {
    const Vec3 e = Unit(c - centre);
    TraceHit down;
    const Vec3 from = c - e * 0.1f;
    if (Trace(from, from - kUp * 50.0f, nullptr, kAimQuery, car.m_layerMask, &down)) c = down.point;
  }
  // A point out of range still returns its position, direction and normal, whereas a miss returns
  // the empty result.
  r.valid = IsWithinDistance(c);
  r.point = c;
  r.direction = Unit(c - centre);
  r.normal = n;
  return r;
}

void SwarmStrikeArea::GeneratePoints(const SwarmAimResult& a, Vector<Vec4>& list) const {
  if (a.normal.LengthSq() == 0.0f || a.direction.LengthSq() == 0.0f) return;
  const i32 k = std::max(SalvoSize(), 0);
  i32 g = static_cast<i32>(std::sqrt(static_cast<f64>(k)));
  // Rounds the side up so the grid holds the whole salvo: 8 missiles give a side of 3 and 9 cells.
  if (g * g < k) ++g;
  const f32 heading = std::atan2(-a.direction.x, -a.direction.z);
  const Quat down = Quat::FromMatrix(Matrix4::FromDirection(kUp)).Normalized();
  // A quaternion takes half the angle, so this is a turn about the vertical by the heading plus 90
  // degrees.
  const Quat turn(0.0f, std::sin(heading * 0.5f + 0.7853982f), 0.0f, std::cos(heading * 0.5f + 0.7853982f));
  const Quat frame = (turn * down).Normalized();
  const u32 layers = owner ? owner->m_layerMask : 0xFFFFFFFFu;
  // A salvo of up to 8 x 127 missiles would trace a thousand cells: at most 64 a shot.
  u32 traces = 0;
  for (i32 i = 0; i < g && traces < kMaxTraces; ++i)
    for (i32 j = 0; j < g && traces < kMaxTraces; ++j, ++traces) {
      // Shifts alternate rows by half a cell. With a side of 3, rows 0 and 2 have x at -1.25,
      // -0.25 and 0.75, and row 1 at -0.75, 0.25 and 1.25, all times the width.
      const f32 s = (j % 2) == (g % 2) ? 0.5f : 0.0f;
      const f32 x = (static_cast<f32>(i) - ((static_cast<f32>(g) - 0.5f) * 0.5f - s)) * effectiveMarginWidth;
      const f32 y = (static_cast<f32>(j) - (static_cast<f32>(g) - 1.0f) * 0.5f) * effectiveMarginHeight;
      const Vec3 L = a.point + frame.Rotate(Vec3(x, y, 0.0f));
      TraceHit hit;
      // Where no ground is hit the end of the trace stands in, some 94 m off, which the radius
      // test drops for a radius such as 5 m.
      const Vec3 O = Trace(L + a.normal * 6.0f, L - a.normal * 94.0f, nullptr, kGroundQuery, layers, &hit)
                         ? hit.point
                         : L - a.normal * 94.0f;
      if ((O - a.point).LengthSq() <= effectiveAreaRadius * effectiveAreaRadius) list.PushBack(Vec4(O, 0.0f));
    }
}

void SwarmStrikeArea::UpdateGroupCentre(const Car& car) {
  Vec3 sum;
  u32 n = 0;
  const Transform& t = car.GetTransform();
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* p = car.PartAt(i);
    if (!p || p->IsRemoved() || (p->m_stateFlags & ENTITY_DEAD) || !p->IsFunctional() || !p->IsA(Weapon::s_class))
      continue;
    if (owner && p->Def() != owner->Def()) continue;
    sum = sum + t.rotation.InverseRotate(WeaponTargeting::BoundsCentre(*p) - t.position);
    ++n;
  }
  // With no matching weapon left the previous centre is kept, which also avoids dividing by zero.
  if (n) groupCentre = sum * (1.0f / static_cast<f32>(n));
}

void SwarmStrikeArea::ApplyAreaMultiplier() {
  const ScriptTable* tables[2] = {nullptr, nullptr};
  if (!owner || !ItemUpgradeTables(*owner, tables)) return;
  f32 m = 0.0f;
  for (const ScriptTable* t : tables) {
    f32 v = 0.0f;
    // Bonuses add up before scaling: 0.2 and 0.1 give 0.3.
    if (t && t->GetFloat("swarm_target_area_mul", v) && std::isfinite(v)) m += v;
  }
  ApplyAreaMultiplier(m);
}

void SwarmStrikeArea::ApplyAreaMultiplier(f32 m) {
  // A negative sum divides, so the scale stays above zero for a positive areaScale: 0.5 gives 1.5
  // times, -1 gives half. Starting from the definition values keeps repeated calls from
  // compounding.
  const f32 s = m >= 0.0f ? (1.0f + m) * areaScale : areaScale / (1.0f - m);
  effectiveMarginWidth = marginWidth * s;
  effectiveMarginHeight = marginHeight * s;
  effectiveAreaRadius = areaRadius * s;
}
