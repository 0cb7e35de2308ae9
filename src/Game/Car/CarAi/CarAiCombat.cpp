// The bot controller's perception (the enemy memory from sight), target filter and selection, the aim
// and fire model, the weapon update, and the structure and weapon scan of the car.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Projectile/ProjectileLead.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Projectile/BallisticElevation.h"
#include "Game/GameEntity/GameEntityServices.h"

extern CVar ai_difficulty;
extern CVar sv_weaponDynAngle;

CarAiWeaponService& CarAiWeapons() {
  static CarAiWeaponService service;
  return service;
}
CarAiRulesService& CarAiServices() {
  static CarAiRulesService service;
  return service;
}
CarAiFlightService& CarAiFlight() {
  static CarAiFlightService service;
  return service;
}

namespace caraicombat {
constexpr f32 kRadToDeg = 57.295776f;
constexpr u32 kSeenBits = VisibilityConcealed | VisibilityBlockedByAlly;

Vec3 BoxCentreOf(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.m_localBoundsMin + e.m_localBoundsMax) * 0.5f);
}
f32 DiagonalOf(const EngineEntity& e) { return ((e.m_localBoundsMax - e.m_localBoundsMin) * e.GetTransform().scale).Length(); }
bool Hidden(const EngineEntity& e) { return (e.m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) != 0; }
bool Stealthed(const EngineEntity& e) { return e.IsA(BaseEntity::s_class) && static_cast<const BaseEntity&>(e).IsStealthed(); }
bool Enemies(const EngineEntity& a, const EngineEntity& b) {
  return GetEntitiesRelationship(&a, &b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}
// The sight test from viewer to target through the world's visibility cache; no cache: visible.
bool SeenBy(const EngineEntity& viewer, const EngineEntity& target, bool acceptPassThrough) {
  GameEntityServices* services = FindGameEntityServices(viewer.World());
  if (!services) return true;
  const u32 bits = services->visibility.CheckVisible(viewer.Handle(), target.Handle(), 0.5f, g_FrameTimer.gameTime);
  const u32 allowed = kSeenBits | (acceptPassThrough ? static_cast<u32>(VisibilityBlockedBySourceNonFriend) : 0u);
  return (bits & ~allowed) == 0;
}
CarPart* PartOf(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && e->IsA(CarPart::s_class) && !e->IsRemoved() ? static_cast<CarPart*>(e) : nullptr;
}
bool IsWeaponPart(const CarPart& p) {
  const CarAiWeaponService& w = CarAiWeapons();
  if (w.isWeapon) return w.isWeapon(p);
  return CarWeapons().isFiringPart && CarWeapons().isFiringPart(p);
}
bool Usable(const CarPart& p) { return !CarAiWeapons().isUsable || CarAiWeapons().isUsable(p); }
f32 ShotDistanceOf(const CarPart& p) { return CarAiWeapons().shotDistance ? CarAiWeapons().shotDistance(p) : 100.0f; }
f32 Uniform(f32 lo, f32 hi) { return lo + (hi - lo) * SharedRandom::NextFloat(); }
// A random direction on the half circle: x = U[0, 1), y = U[-1, 1), normalised.
void HalfCircle(f32 out[2]) {
  const f32 x = SharedRandom::NextFloat(), y = Uniform(-1.0f, 1.0f);
  const f32 len = std::sqrt(x * x + y * y);
  out[0] = len > 1e-6f ? x / len : 1.0f;
  out[1] = len > 1e-6f ? y / len : 0.0f;
}
// The entity is a human player's: a player slot's entity whose slot no bot plays.
bool IsHumanPlayerEntity(const EngineEntity& e) {
  if (!Gameplay().controllingPlayer) return false;
  const i32 slot = Gameplay().controllingPlayer(&e);
  return slot >= 0 && !(Gameplay().playerIsBot && Gameplay().playerIsBot(slot));
}
bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The radar's own answer: a spy-drone mark shows an entity, an entity with no radar vision of its own is
// shown to everyone, a hidden one to no one.
bool RevealedTo(const EngineEntity& candidate, const EngineEntity* observer) {
  return IsEntityVisibleOnRadar(&candidate, observer);
}

struct PerceiveContext {
  EngineEntity* observer;
  EnemyMemory* memory;
  Vec3 eye;
  f32 seeSq;
  bool acceptPassThrough;
  bool useRadar;
  f64 now;
};
bool PerceiveVisit(EngineEntity* other, void* context) {
  PerceiveContext& x = *static_cast<PerceiveContext*>(context);
  EngineEntity& observer = *x.observer;
  if (!other || other == &observer || other->IsRemoved() || !other->IsA(BaseEntity::s_class)) return true;
  if (Hidden(*other) || (other->m_layerMask & observer.m_layerMask) == 0 || !Enemies(observer, *other) ||
      Stealthed(*other))
    return true;
  if ((BoxCentreOf(*other) - x.eye).LengthSq() < x.seeSq && SeenBy(observer, *other, x.acceptPassThrough)) {
    EnemyMemory::Entry& e = x.memory->FindOrAdd(other);
    e.lastSeen = e.lastSpotted = x.now;
  } else if (x.useRadar) {
    // Shown on the radar (only what carries radar vision can show up there unseen): known, not seen.
    if (RadarVisionComponent::Get(other) && RevealedTo(*other, &observer)) x.memory->FindOrAdd(other).lastSeen = x.now;
  }
  return true;
}

EnemyPriorityMask KindOf(const EngineEntity& e) {
  if (TargetKinds().kindOf) return TargetKinds().kindOf(e);
  return e.IsA(Car::s_class) ? kPriorityCar : 0u;
}

// The nearest valid entity of a list, or (with `middleSq` >= 0) the one whose squared distance is
// closest to it; a valid `current` met on the way wins at once.
struct NearestContext {
  const TargetFilter* filter;
  Vec3 from;
  f32 middleSq = -1.0f;
  EnemyPriorityMask skip = 0;  // projectile kinds left out
  const EngineEntity* current = nullptr;
  EngineEntity* best = nullptr;
  f32 bestValue = FLT_MAX;
};
bool NearestVisit(EngineEntity* e, void* context) {
  NearestContext& x = *static_cast<NearestContext*>(context);
  if (!e || (x.skip && (KindOf(*e) & x.skip))) return true;
  if (!IsValidTarget(*x.filter, e)) return true;
  if (e == x.current) {
    x.best = e;
    return false;
  }
  const f32 d = (BoxCentreOf(*e) - x.from).LengthSq();
  const f32 v = x.middleSq >= 0.0f ? std::fabs(d - x.middleSq) : d;
  if (v < x.bestValue) {
    x.bestValue = v;
    x.best = e;
  }
  return true;
}
}  // namespace caraicombat

using namespace caraicombat;

// ---- perception and targets ----

TargetKindService& TargetKinds() {
  static TargetKindService service;
  return service;
}

EnemyPriorityMask EnemyPriorityOfName(const char* name) {
  if (!name) return 0;
  static constexpr struct {
    const char* name;
    EnemyPriorityMask bits;
  } kNames[] = {{"car", kPriorityCar},
                {"drone", kPriorityDrone},
                {"copter", kPriorityCopter},
                {"cruise_missile", kPriorityCruiseMissile},
                {"homing_missile", kPriorityHomingMissile},
                {"projectile", kPriorityProjectiles},
                {"targetable_turret", kPriorityTargetableTurret},
                {"turret", kPriorityTurrets},
                {"physic_mine", kPriorityPhysicMine},
                {"sticky_bomb", kPriorityStickyBomb},
                {"land_mine", kPriorityLandMine},
                {"saw", kPrioritySaw}};
  for (const auto& n : kNames)
    if (std::strcmp(n.name, name) == 0) return n.bits;
  return 0;
}

EnemyPriorityMask ReadEnemyPriority(const ScriptTable& definition) {
  if (!definition.IsValid()) return 0;
  const char* one = nullptr;
  if (definition.GetFieldType("enemy_priority") == ScriptValueType::String &&
      definition.GetString("enemy_priority", one))
    return EnemyPriorityOfName(one);
  ScriptTable list;
  if (!definition.GetTable("enemy_priority", list)) return 0;
  EnemyPriorityMask mask = 0;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    const char* name = nullptr;
    if (list.GetStringAt(i, name)) mask |= EnemyPriorityOfName(name);
  }
  return mask;
}

void UpdateEnemyMemory(EngineEntity& observer, f32 seeRadius, f32 forgetRadius, bool useRadar, bool acceptPassThrough) {
  // A see radius that is not below the forget radius sees nothing (instead of stopping the program).
  if (!(seeRadius < forgetRadius)) return;
  EnemyMemory* memory = EnemyMemory::Get(&observer);
  if (!memory) return;
  const f64 now = g_FrameTimer.gameTime;
  const Vec3 eye = BoxCentreOf(observer);
  for (EnemyMemory::Entry& e : memory->entries) {
    EngineEntity* enemy = EntityIdTable::Get(e.enemy);
    if (!enemy || Stealthed(*enemy)) continue;
    if ((BoxCentreOf(*enemy) - eye).LengthSq() >= forgetRadius * forgetRadius) continue;
    if (!SeenBy(observer, *enemy, acceptPassThrough)) continue;
    if (Hidden(*enemy) || (enemy->m_layerMask & observer.m_layerMask) == 0) continue;
    e.lastSeen = e.lastSpotted = now;
  }
  PerceiveContext x{&observer, memory, eye, seeRadius * seeRadius, acceptPassThrough, useRadar, now};
  if (Gameplay().forEachCar) Gameplay().forEachCar(observer.World(), &PerceiveVisit, &x);
}

bool IsValidTarget(const TargetFilter& filter, EngineEntity* t) {
  const EngineEntity* owner = filter.owner;
  if (!owner || !t || t->IsRemoved()) return false;
  if (Hidden(*t) || (t->m_layerMask & filter.layerMask) == 0 || Stealthed(*t)) return false;
  if (!Enemies(*owner, *t)) return false;
  if (filter.radarObserver && !RevealedTo(*t, filter.radarObserver)) return false;
  if ((BoxCentreOf(*t) - BoxCentreOf(*owner)).LengthSq() >= filter.rangeSq) return false;
  if (filter.needLineOfSight && !SeenBy(*owner, *t, filter.acceptPassThrough)) return false;
  const CarAiWeaponService& ws = CarAiWeapons();
  if (filter.weapon && ws.ignoresReach && !ws.ignoresReach(*filter.weapon)) {
    // Reach of a ballistic shot: v^4 >= G (2 dy v^2 + G h^2), G the shot's vertical gravity.
    f32 v = 0.0f, factor = 1.0f;
    if (!ws.ballistic || !ws.ballistic(*filter.weapon, &v, &factor) || !(v > 0.0f) || !std::isfinite(factor))
      return false;
    const Vec3 d = BoxCentreOf(*t) - BoxCentreOf(*owner);
    const f32 G = -9.81f * factor, v2 = v * v, h2 = d.x * d.x + d.z * d.z;
    if (!(v2 * v2 >= G * (2.0f * d.y * v2 + G * h2))) return false;
  }
  return true;
}

EngineEntity* FindNearestValid(const TargetFilter& filter, EngineEntity* const* list, u32 count) {
  if (!filter.owner || !list) return nullptr;
  NearestContext x;
  x.filter = &filter;
  x.from = BoxCentreOf(*filter.owner);
  for (u32 i = 0; i < count; ++i) NearestVisit(list[i], &x);
  return x.best;
}

EngineEntity* FindTarget(const TargetQuery& q) {
  EngineEntity* owner = q.owner;
  if (!owner) return nullptr;
  TargetFilter filter;
  filter.owner = owner;
  filter.rangeSq = q.range * q.range;
  filter.radarObserver = q.radarObserver;
  filter.layerMask = q.layerMask;
  filter.needLineOfSight = q.needLineOfSight;
  filter.acceptPassThrough = q.acceptPassThrough;
  filter.weapon = q.weapon;
  const Vec3 me = BoxCentreOf(*owner);
  EngineEntity* cur = EntityIdTable::Get(q.currentTarget);
  const TargetKindService& kinds = TargetKinds();
  // 1. Mines, saws and sticky bombs, in that order.
  if (kinds.forEachOfKind) {
    for (EnemyPriorityMask kind : {kPriorityLandMine, kPrioritySaw, kPriorityStickyBomb}) {
      if (!(q.priorities & kind)) continue;
      NearestContext x;
      x.filter = &filter;
      x.from = me;
      kinds.forEachOfKind(owner->World(), kind, &NearestVisit, &x);
      if (x.best) return x.best;
    }
    // 2. Projectiles: the one nearest the middle of the range; the current one met among them wins.
    if (q.priorities & kPriorityProjectiles) {
      NearestContext x;
      x.filter = &filter;
      x.from = me;
      x.middleSq = filter.rangeSq * 0.25f;
      x.current = cur;
      x.skip = (q.priorities & kPriorityCruiseMissile ? 0u : kPriorityCruiseMissile) |
               (q.priorities & kPriorityHomingMissile ? 0u : kPriorityHomingMissile);
      kinds.forEachOfKind(owner->World(), kPriorityProjectiles, &NearestVisit, &x);
      if (x.best) return x.best;
    }
  }
  // 3-4. A target the weapon holds a lock on stays, even against the script's.
  const bool currentValid = IsValidTarget(filter, cur);
  const CarAiWeaponService& ws = CarAiWeapons();
  if (currentValid && q.weapon && ws.lockingOn && ws.lockingOn(*q.weapon, cur->Handle())) return cur;
  EngineEntity* script = EntityIdTable::Get(q.scriptTarget);
  if (IsValidTarget(filter, script)) return script;
  if (currentValid) return cur;
  // 5. The preferred distance: the middle of the weapon's two range values.
  f32 u = 0.0f;
  if (q.weapon && ws.ignoresReach && !ws.ignoresReach(*q.weapon) && ws.rangeValues) {
    f32 a = 0.0f, b = 0.0f;
    if (ws.rangeValues(*q.weapon, &a, &b) && std::isfinite(a) && std::isfinite(b)) u = (a + b) * 0.5f * ((a + b) * 0.5f);
  }
  // 6. The memory: priority kinds by distance first, then the others by closeness to u.
  EnemyMemory* memory = EnemyMemory::Get(owner);
  if (!memory) return nullptr;
  const f64 now = g_FrameTimer.gameTime;
  EngineEntity* best = nullptr;
  f32 bestValue = filter.rangeSq;
  bool priorityFound = false;
  for (const EnemyMemory::Entry& e : memory->entries) {
    if (q.needLineOfSight && !(now - e.lastSpotted < 0.1)) continue;
    EngineEntity* t = EntityIdTable::Get(e.enemy);
    if (!t || !IsValidTarget(filter, t)) continue;
    const f32 d = (BoxCentreOf(*t) - me).LengthSq();
    const bool priority = q.priorities != 0 && (KindOf(*t) & q.priorities) != 0;
    if (priority) {
      if (!priorityFound || d < bestValue) {
        priorityFound = true;
        bestValue = d;
        best = t;
      }
    } else if (!priorityFound && !q.priorityOnly) {
      const f32 v = std::fabs(d - u);
      if (v < bestValue) {
        bestValue = v;
        best = t;
      }
    }
  }
  return best;
}

bool CarAi::IsPrimaryNotArtillery() const {
  const CarPart* main = PartOf(primaryWeapon);
  return !(main && CarAiWeapons().isArtillery && CarAiWeapons().isArtillery(*main));
}

void CarAi::UpdateEnemyMemory(f32 seeRadius, f32 forgetRadius, bool useRadar, bool acceptPassThrough) {
  if (car) ::UpdateEnemyMemory(*car, seeRadius, forgetRadius, useRadar, acceptPassThrough);
}

bool CarAi::IsValidTarget(EngineEntity* t, f32 rangeSq, bool needLineOfSight, bool acceptPassThrough,
                          const CarPart* weapon) const {
  if (!car) return false;
  TargetFilter filter;
  filter.owner = car;
  filter.rangeSq = rangeSq;
  filter.layerMask = car->m_layerMask;
  filter.needLineOfSight = needLineOfSight;
  filter.acceptPassThrough = acceptPassThrough;
  filter.weapon = weapon;
  return ::IsValidTarget(filter, t);
}

EngineEntity* CarAi::FindTarget(f32 range, EntityHandle current, EntityHandle scriptTarget, bool needLineOfSight,
                                bool acceptPassThrough) {
  if (!car) return nullptr;
  TargetQuery q;
  q.owner = car;
  q.layerMask = car->m_layerMask;
  q.range = range;
  q.currentTarget = current;
  q.scriptTarget = scriptTarget;
  q.needLineOfSight = needLineOfSight;
  q.acceptPassThrough = acceptPassThrough;
  q.weapon = PartOf(primaryWeapon);
  return ::FindTarget(q);
}

// ---- the aim and fire model ----

void MercyAt(const CarAiMercyPoint* points, u32 count, f32 r, f32* hitChance, f32* lag) {
  *hitChance = 1.0f;
  *lag = 0.0f;
  if (!points || count == 0) return;
  u32 i = 0;
  while (i < count && !(points[i].x > r)) ++i;
  if (i == count) {
    *hitChance = points[count - 1].hitChance;
    *lag = points[count - 1].lag;
    return;
  }
  if (i == 0) {
    *hitChance = points[0].hitChance;
    *lag = points[0].lag;
    return;
  }
  const CarAiMercyPoint& a = points[i - 1];
  const CarAiMercyPoint& b = points[i];
  const f32 span = b.x - a.x;
  const f32 k = span > 0.0f ? std::clamp((r - a.x) / span, 0.0f, 1.0f) : 1.0f;
  *hitChance = a.hitChance + (b.hitChance - a.hitChance) * k;
  *lag = a.lag + (b.lag - a.lag) * k;
}


void UpdateAim(AiAimState& s, const WeaponAiSettings& w, const AimInputs& in) {
  const f64 now = in.now;
  const bool precise = (in.flags & 1u) != 0, shortPauses = (in.flags & 2u) != 0;
  // 1. Target change.
  if (!in.hasTarget) {
    s.target = kNoEntityHandle;
    s.aimPoint = Vec4();
    s.firing = 0;
    return;
  }
  if (in.target != s.target && !w.instantAim && !(w.chargeWeapon && in.charging)) {
    s.firing = 0;
    const f32* delay = (s.flags & 0x01) ? w.firstAttackAimDelay : w.aimDelay;
    s.nextToggleTime = now + Uniform(delay[0], delay[1]);
    s.flags &= ~0x01u;
    HalfCircle(s.errorOffset);
    s.missBias = 0.0f;
    s.nextMissRoll = 0.0;
  }
  s.target = in.target;
  const bool hidden = !in.targetVisible;
  // 6. Lead.
  Vec4 predicted = in.basePoint, leadError;
  if (w.projectileSpeed > 0.0f && !w.homing) {
    const f32 v = w.projectileSpeed * in.projectileSpeedMul;
    const f32 t = ProjectileLeadTime(in.basePoint.Xyz(), in.eye.Xyz(), in.targetVelocity.Xyz(), v);
    predicted = in.basePoint + in.targetVelocity * t;
    if (!precise) {
      s.leadError = std::clamp(s.leadError + (SharedRandom::NextFloat() < 0.5f ? -in.dt : in.dt), -0.4f, 0.5f);
      leadError = in.targetVelocity * (t * s.leadError);
    }
  }
  // 7. Ballistics: lift the point by what the falling shot needs.
  s.ballisticOk = 1;
  if (w.ballistic && w.projectileSpeed > 0.0f) {
    Vec3 offset = (predicted - in.eye).Xyz();
    const f32 h = std::sqrt(offset.x * offset.x + offset.z * offset.z);
    if (w.minHorizontalOffset > 0.0f && h > 1e-4f) {
      const f32 k = std::max(h - w.minHorizontalOffset, 0.0f) / h;
      offset.x *= k;
      offset.z *= k;
    }
    bool found = false;
    const f32 lift = BallisticElevation(offset, w.projectileSpeed * in.projectileSpeedMul, w.gravityFactor, &found);
    predicted.y += lift;
    if (!found) s.ballisticOk = 0;
  }
  // 8. The miss decision.
  if (now >= s.nextMissRoll) {
    s.nextMissRoll = now + 0.5 + Uniform(0.0f, 2.5f);
    s.missBias = SharedRandom::NextFloat() > in.hitChance ? 1.0f : 0.0f;
  }
  // 9-10. Turning penalty and error level.
  const f32 w0 = in.angularSpeedDeg;
  f32 p = w0 < 30.0f ? 0.0f : w0 <= 100.0f ? (w0 - 30.0f) / 70.0f : 1.0f;
  if (in.carShooter && w0 > kRadToDeg) p = std::max(p, std::fabs(in.steerInput));
  s.errorLevel += p * in.dt * (precise ? 0.5f : 0.8333333f);
  if (!hidden) s.errorLevel -= in.dt * (precise ? 1.0f : 0.5f);
  s.errorLevel = std::clamp(s.errorLevel, 0.0f, 1.0f);
  const f32 e = std::clamp(s.errorLevel + s.missBias, 0.0f, 1.0f);
  // 11. Error offset.
  f32 dir[2] = {s.errorOffset[0], s.errorOffset[1]};
  const f32 len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
  if (len >= 0.1f || e <= len) {
    dir[0] += Uniform(-0.05f, 0.05f);
    dir[1] += Uniform(-0.05f, 0.05f);
    const f32 l2 = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    if (l2 > 1e-6f) {
      dir[0] /= l2;
      dir[1] /= l2;
    } else {
      HalfCircle(dir);
    }
  } else {
    HalfCircle(dir);
  }
  s.errorOffset[0] = e * dir[0];
  s.errorOffset[1] = e * dir[1];
  // 12. The aim point.
  const f32 size = in.targetDiagonal * (precise ? 0.375f : 0.55f);
  const Vec3 los = (predicted - in.eye).Xyz();
  Vec3 side = Cross(los, Vec3(0, 1, 0)).Normalized();
  const Vec4 aim = predicted + leadError + Vec4(side * (s.errorOffset[0] * size), 0.0f) +
                   Vec4(0.0f, s.errorOffset[1] * 0.55f * size, 0.0f, 0.0f) - in.targetVelocity * in.lag;
  if (!Finite(aim)) {
    // A point that is not finite (a target at the eye, a broken velocity) aims nowhere and fires nothing.
    s.aimPoint = Vec4();
    s.firing = 0;
    return;
  }
  // 13. Aimed.
  const f32 cone = w.homing ? 0.8660254f : precise ? 0.9961947f : 0.9659258f;
  bool aimed;
  const Vec3 toAim = (aim - in.eye).Xyz(), toWeapon = (in.weaponAimPoint - in.eye).Xyz();
  const Vec3 hAim(toAim.x, 0, toAim.z), hWeapon(toWeapon.x, 0, toWeapon.z);
  const bool across = Dot(hAim.Normalized(), hWeapon.Normalized()) > cone;
  if (w.noAimDirectionRequired) {
    aimed = true;
  } else if (w.ignorePitch) {
    aimed = across;
  } else if (!in.weaponNeedsAim) {
    aimed = Dot(toAim.Normalized(), toWeapon.Normalized()) > cone;
  } else {
    // A gun that turns on its mount fires once it has a ballistic answer, points across at the aim and
    // is raised to within 10 degrees below or 5 above it.
    const f32 pitchDiff = (std::atan2(toAim.y, hAim.Length()) - std::atan2(toWeapon.y, hWeapon.Length())) * kRadToDeg;
    aimed = s.ballisticOk && across && pitchDiff >= -10.0f && pitchDiff <= 5.0f;
  }
  // 14. A hidden target pauses the fire.
  if (hidden && in.stopWhenHidden) {
    if (!(w.chargeWeapon && in.charging)) s.firing = 0;
    s.nextToggleTime = now + (shortPauses ? 0.7 : 1.0);
  }
  // 15. The firing cycle.
  if (w.chargeWeapon && w.chargeTime > 0.0f) {
    if (s.firing && in.charge == 0.0f && aimed) {
      s.firing = 0;
      s.nextToggleTime = now + 1.2 + Uniform(0.0f, 0.5f);
    } else if (now >= s.nextToggleTime && !s.firing) {
      s.firing = 1;
      s.nextToggleTime = now + 0.25;
    }
  } else if (w.fireRate < 60.0f) {
    if (!s.firing && !aimed) s.nextToggleTime = std::max(s.nextToggleTime, now + 0.5);
    if (now >= s.nextToggleTime) {
      if (s.firing) {
        s.firing = 0;
        s.nextToggleTime = now + 1.2 + Uniform(0.0f, 0.5f);
      } else {
        s.firing = 1;
        s.flags &= ~0x02u;
        s.nextToggleTime = now + 48.0 / std::max(w.fireRate, 1e-3f);
      }
    }
  } else if (w.heatBasedBursts) {
    if (now >= s.nextToggleTime) {
      if (!s.firing && aimed && in.heatRatio <= s.heatThreshold) {
        s.firing = 1;
        s.flags &= ~0x02u;
        s.heatThreshold = std::clamp(w.maxHeatBurst + Uniform(-w.heatBurstDeviation, w.heatBurstDeviation), 0.0f, 1.0f);
      } else if (s.firing && in.heatRatio >= s.heatThreshold) {
        s.firing = 0;
        s.heatThreshold = Uniform(0.0f, w.minHeatBurst);
      }
    }
  } else if (now >= s.nextToggleTime) {
    if (aimed && (w.burstWhileAimed || !s.firing)) {
      const f32* b = (s.flags & 0x02) ? w.firstAttackBurstTime : w.burstTime;
      f64 t = Uniform(b[0], b[1]);
      s.flags &= ~0x02u;
      if (!w.burstWhileAimed) t += w.extraBurstTime;
      s.firing = 1;
      s.nextToggleTime = now + t;
    } else {
      s.firing = 0;
      s.nextToggleTime = now + Uniform(w.timeBetweenBursts[0], w.timeBetweenBursts[1]) * (shortPauses ? 0.4f : 1.0f);
    }
  }
  s.predictedPoint = predicted;
  s.aimPoint = aim;
}

// ---- weapons ----

f32 CarAi::GetShotDistance() const {
  const CarPart* p = PartOf(primaryWeapon);
  return p ? ShotDistanceOf(*p) : 100.0f;
}

f32 CarAi::GetMinShotDistance() const {
  const CarPart* p = PartOf(primaryWeapon);
  return p && CarAiWeapons().minShotDistance ? CarAiWeapons().minShotDistance(*p) : 0.0f;
}

// A line of sight that only a non-friend near the car crosses still counts; an artillery piece fires
// over cover at whatever the radar shows.
bool CarAi::CanEngage(EngineEntity* target) const {
  if (!car || !target) return false;
  if (SeenBy(*car, *target, true)) return true;
  return !IsPrimaryNotArtillery() && RevealedTo(*target, car);
}

bool CarAi::CanAnyWeaponHitEnemy() const {
  EngineEntity* enemy = EntityIdTable::Get(currentEnemy);
  if (!enemy) return false;
  const CarAiWeaponService& ws = CarAiWeapons();
  // Before the first aim there is no prediction yet: the enemy's own aim point stands in.
  const Vec3 predicted = aimState.predictedPoint == Vec4() ? enemy->GetTargetPoint() : aimState.predictedPoint.Xyz();
  for (u32 i = 0; i < weaponParts.Size(); ++i) {
    const CarPart* p = PartOf(weaponParts[i]);
    if (!p || (ws.dealsDamage && !ws.dealsDamage(*p))) continue;
    // A weapon out of use is judged where it points; the others where the enemy is about to be.
    Vec3 point = predicted;
    Vec3 own;
    if (!Usable(*p) && ws.currentAimPoint && ws.currentAimPoint(*p, &own)) point = own;
    // The car's own parts may stand in the way of that direction.
    if (!ws.firesTowards || ws.firesTowards(*p, point)) return true;
  }
  return false;
}

void CarAi::UpdateWeapons() {
  const f64 now = g_FrameTimer.gameTime;
  const Vec3 pos = car->GetTransform().position;
  const Vec3 fwd = Forward().Xyz();
  auto aimAhead = [&]() {
    control.aimPoint = Vec4(fwd * 100.0f, 0.0f);
    control.wantFire = 0;
  };
  // 1. Script shooting.
  if (scriptShooting) {
    control.aimPoint = scriptAimPoint - Vec4(pos, 0.0f);
    control.wantFire = scriptFireMask;
    for (i32 g = 0; g < 8; ++g)
      if (scriptFireRestart & (1u << g)) {
        car->StartFireGroup(g);
        car->FireGroupParts(g, true);
      }
    scriptFireRestart = 0;
    return;
  }
  CarPart* main = PartOf(primaryWeapon);
  if (!main || !Usable(*main)) {
    aimAhead();
    return;
  }
  if (now < fireStartTime || !aggressive) {
    aimState = AiAimState();
    aimAhead();
    return;
  }
  // 4. Target selection.
  EngineEntity* t = EntityIdTable::Get(aimState.target);
  bool reselect = now >= retargetTime || !t || Hidden(*t) || !Enemies(*car, *t) || (t->m_layerMask & car->m_layerMask) == 0;
  if (!reselect && (behavior == BEHAVIOR_COMPANION || behavior == BEHAVIOR_KAMIKAZE_COMPANION) && Stealthed(*t)) reselect = true;
  if (targetChanged) {
    reselect = true;
    targetChanged = false;
  }
  if (reselect) {
    EntityHandle preferred = kNoEntityHandle;
    if (EntityIdTable::Get(scriptedEnemy))
      preferred = scriptedEnemy;
    else if (EntityIdTable::Get(primaryTarget))
      preferred = primaryTarget;
    else
      preferred = currentEnemy;
    const f32 range = GetShotDistance() * ((goalOffMesh && !(weaponFlags & kWeaponSniper)) ? 2.0f : 1.2f);
    t = FindTarget(range, t ? t->Handle() : kNoEntityHandle, preferred, IsPrimaryNotArtillery(), true);
    retargetTime = now + 1.5 + static_cast<f64>(SharedRandom::NextFloat());
  }
  // 5. Aim model flags.
  u32 flags = 0;
  const i32 d = ai_difficulty.Int();
  const MobDef* mob = MobDefAt(car->m_mobIndex);
  if (behavior == BEHAVIOR_LEVIATHAN || (d >= 1 && !mob))
    flags = 0x03;
  else if (mob)
    flags = (mob->highPrecision ? 0x01u : 0u) | (mob->suppressingFire ? 0x02u : 0u);
  // 6. The aim model.
  WeaponAiSettings settings;
  if (CarAiWeapons().aiSettings) CarAiWeapons().aiSettings(*main, settings);
  if (!settings.ballistic && CarAiWeapons().ballistic) {
    f32 v = 0.0f, factor = 1.0f;
    if (CarAiWeapons().ballistic(*main, &v, &factor) && v > 0.0f && std::isfinite(factor)) {
      settings.ballistic = true;
      settings.projectileSpeed = v;
      settings.gravityFactor = factor;
    }
  }
  AimInputs in;
  in.now = now;
  in.dt = g_FrameTimer.gameDelta;
  in.hasTarget = t != nullptr;
  in.flags = flags;
  in.eye = Vec4(BoxCentreOf(*main), 0.0f);
  // The aimed test compares the aim with where the gun points now, so a gun that has not come round
  // to its target holds its fire.
  in.weaponAimPoint = in.eye + Vec4(main->GetTransform().rotation.Rotate(Vec3(0, 0, -1)) * 100.0f, 0.0f);
  Vec3 pointing;
  if (CarAiWeapons().currentAimPoint && CarAiWeapons().currentAimPoint(*main, &pointing))
    in.weaponAimPoint = Vec4(pointing, 0.0f);
  in.weaponNeedsAim = CarAiWeapons().isDirectional && CarAiWeapons().isDirectional(*main);
  const Vec3 av = car->GetAngularVelocity();
  in.angularSpeedDeg = av.Length() * kRadToDeg;
  in.steerInput = control.steer;
  in.heatRatio = CarAiWeapons().heatRatio ? CarAiWeapons().heatRatio(*main) : 0.0f;
  if (t) {
    in.target = t->Handle();
    in.targetVisible = SeenBy(*car, *t, IsPrimaryNotArtillery());
    Vec3 base = BoxCentreOf(*t);
    if (CarAiWeapons().aimPointFor) {
      Vec3 own;
      if (CarAiWeapons().aimPointFor(*main, *t, &own) && std::isfinite(own.x) && std::isfinite(own.y) &&
          std::isfinite(own.z))
        base = own;
    }
    in.basePoint = Vec4(base, 0.0f);
    in.targetVelocity = Vec4(t->GetLinearVelocity(), 0.0f);
    in.targetDiagonal = DiagonalOf(*t);
    // Mercy towards human players: the rules' curve over the target's health.
    const CarAiMercyPoint* curve = nullptr;
    u32 points = 0;
    if (CarAiServices().accuracyCurve && !IsHumanPlayerEntity(*car) && IsHumanPlayerEntity(*t) &&
        CarAiServices().accuracyCurve(&curve, &points)) {
      const f32 maxHealth = HealthComponent::GetMaxHealth(t);
      const f32 r = maxHealth > 0.0f ? HealthComponent::GetHealth(t) / maxHealth : 1.0f;
      MercyAt(curve, points, std::isfinite(r) ? r : 1.0f, &in.hitChance, &in.lag);
      if (!std::isfinite(in.hitChance) || !std::isfinite(in.lag)) {
        in.hitChance = 1.0f;
        in.lag = 0.0f;
      }
    }
  }
  UpdateAim(aimState, settings, in);
  // 7. Outputs.
  const bool zero = aimState.aimPoint == Vec4();
  control.aimPoint = zero ? Vec4() : aimState.aimPoint - Vec4(pos, 0.0f);
  control.ballisticOk = aimState.ballisticOk;
  control.wantFire = 0;
  // A group outside 0..7 names no fire group: such a weapon never fires (it does not wrap round).
  const u32 mainGroup = WeaponGroupComponent::GetGroup(main);
  u8 added = 0, repress = 0;
  if (aimState.firing && mainGroup < 8) added |= static_cast<u8>(1u << mainGroup);
  if (t) {
    const CarAiWeaponService& ws = CarAiWeapons();
    const Vec3 p = t->GetTargetPoint();
    for (u32 i = 0; i < weaponParts.Size() && added != 0xFF; ++i) {
      CarPart* w = PartOf(weaponParts[i]);
      if (!w || !Usable(*w)) continue;
      const u32 g = WeaponGroupComponent::GetGroup(w);
      if (g > 7) continue;
      // A harpoon is judged by its hook whatever its group; the main weapon's group fires with it.
      bool hookOut = false;
      EntityHandle held = kNoEntityHandle;
      const bool harpoon = ws.harpoonHook && ws.harpoonHook(*w, &hookOut, &held);
      if (!harpoon && (w == main || g == mainGroup)) continue;
      Vec3 origin = BoxCentreOf(*w);
      if (ws.aimOrigin) ws.aimOrigin(*w, &origin);
      const f32 sd = ShotDistanceOf(*w);
      if ((p - origin).LengthSq() >= 1.5f * sd * sd) continue;
      // Where the gun points now; before it has taken an aim, along its mount.
      Vec3 pointing = origin + w->GetTransform().rotation.Rotate(Vec3(0, 0, -1)) * 100.0f;
      if (ws.currentAimPoint) ws.currentAimPoint(*w, &pointing);
      const bool aimed = Dot((pointing - origin).Normalized(), (p - origin).Normalized()) > 0.98f;
      bool fire = aimed;
      if (harpoon && hookOut) {
        // A hook out keeps the harpoon firing (to reel in or let go) unless it holds the target or
        // something the target hangs from.
        fire = true;
        for (const EngineEntity* e = t; e; e = e->Parent())
          if (e->Handle() == held) fire = false;
      }
      if (!fire) continue;
      added |= static_cast<u8>(1u << g);
      // The harpoon shoots, or lets go of what it holds, on a press of its group, not while the group
      // is held: one sharing the group that the main weapon keeps firing took its first shot and
      // never another. Ready to shoot (or holding something else), it has its group let go for this
      // think, and the next one presses it again.
      if (harpoon && (car->m_controlState.fireMask & (1u << g))) {
        f32 left = 0.0f;
        const bool recharging = ws.recharging && ws.recharging(*w, &left);
        if (hookOut ? held != kNoEntityHandle : !recharging) repress |= static_cast<u8>(1u << g);
      }
    }
  }
  const u8 enabled = car->m_script.ai.weaponGroupMask;
  const u8 previous = car->m_controlState.fireMask;
  added = static_cast<u8>(added & ~repress);
  for (i32 g = 0; g < 8; ++g) {
    const u8 bit = static_cast<u8>(1u << g);
    if (!(added & bit)) continue;
    control.wantFire |= bit;
    if ((enabled & bit) && !(previous & bit)) car->StartFireGroup(g);
  }
  control.wantFire &= enabled;
}

// ---- structure and weapon scan ----

bool CarAi::WeaponRefreshNeeded() const {
  const CarPart* main = PartOf(primaryWeapon);
  const CarPart* deployer = PartOf(deployerSkill);
  return (main && !Usable(*main)) || (deployer && !Usable(*deployer));
}

void CarAi::RefreshStructure() {
  if (!car) return;
  const u8 before = weaponFlags;
  weaponFlags = static_cast<u8>(weaponFlags & ~(kWeaponSpear | kWeaponSaw));
  weaponParts.Resize(0);
  skillParts.Resize(0);
  sawParts.Resize(0);
  propellerParts.Resize(0);
  CarAiSteer::DriveCounts n;
  const CarPartActivation* activation = CarPartActivation::Get();
  const CarAiWeaponService& ws = CarAiWeapons();
  for (u32 i = 0; i < car->PartCount(); ++i) {
    CarPart* p = car->PartAt(i);
    if (!p || p->IsRemoved()) continue;
    const CarPartClass cls = activation ? activation->ClassOf(*p) : CarPartClass::Other;
    // The running-gear kind read as the controller's movement classes: wheels and tracks the wheel
    // family, hover jets the hover kind, platforms kind 0, legs and vertical legs legs.
    switch (p->kind) {
      case kWheelHoverPlatform: n.kindZero = true; break;
      case kWheelTrack:
      case kWheelRegular:
      case kWheelSteering: {
        // An auger ("shnek" in its definition) screws along instead of rolling.
        bool auger = false;
        if (p->Def() && p->Def()->scriptTable) p->Def()->scriptTable->GetBool("shnek", auger);
        if (auger)
          ++n.augers;
        else
          ++n.wheels;
        break;
      }
      case kWheelLeg:
      case kWheelVerticalLeg: n.legs = true; break;
      case kWheelWheelingLeg: n.legs = true; break;
      case kWheelPropeller:
        if (cls == CarPartClass::HelicoptersPropeller && propellerParts.Size() < kMaxPropellers) propellerParts.PushBack(p->Handle());
        break;
      case kWheelHover: n.kindNine = true; break;
      default: break;
    }
    if (IsWeaponPart(*p) && weaponParts.Size() < kMaxWeapons) weaponParts.PushBack(p->Handle());
    // A physics skill part (jetpack, dash) is used by its hint as a skill module is.
    if ((cls == CarPartClass::CarSkill || cls == CarPartClass::PhysicsCarSkill) && skillParts.Size() < kMaxSkills)
      skillParts.PushBack(p->Handle());
    // Every saw is listed for its activation; only a flagged one makes the bot a sawing rammer.
    if ((ws.isSaw && ws.isSaw(*p)) || (ws.isFlaggedSaw && ws.isFlaggedSaw(*p))) {
      if (ws.isFlaggedSaw && ws.isFlaggedSaw(*p)) weaponFlags |= kWeaponSaw;
      if (sawParts.Size() < kMaxSaws) sawParts.PushBack(p->Handle());
    }
    if (ws.isSpear && ws.isSpear(*p)) weaponFlags |= kWeaponSpear;
    // The first repair module seen sets when the bot may first repair: its mob's delay from now, or
    // at once for a car without a mob definition.
    if (repairActivationTime == 0.0 && ws.isRepairModule && ws.isRepairModule(*p)) {
      f32 delay = 0.0f;
      const MobDef* mob = MobDefAt(car->m_mobIndex);
      if (mob && mob->table.IsValid() && !mob->table.GetFloat("repair_activation_time", delay)) delay = 0.0f;
      repairActivationTime = g_FrameTimer.gameTime + static_cast<f64>(std::isfinite(delay) ? delay : 0.0f);
    }
  }
  n.propellers = propellerParts.Size();
  if ((before & kWeaponSpear) && !(weaponFlags & kWeaponSpear)) aiFlags |= 0x80;
  if ((before & kWeaponSaw) && !(weaponFlags & kWeaponSaw)) aiFlags2 |= 0x01;
  driveFlags = CarAiSteer::ClassifyDrive(n, driveFlags);
  RefreshWeapons();
  const Vec3 size = car->m_localBoundsMax - car->m_localBoundsMin;
  navMeshType = (size.x > 8.0f || size.z > 12.0f || size.y > 4.8f) ? 1u : 0u;
}

void CarAi::RefreshWeapons() {
  if (!car) return;
  driveFlags = static_cast<u8>(driveFlags & ~(kDriveHasWeapon | kDriveLongRange));
  weaponFlags = static_cast<u8>(weaponFlags & ~(kWeaponDirectional | kWeaponSniper | kWeaponDeployer));
  primaryWeapon = kNoEntityHandle;
  deployerSkill = kNoEntityHandle;
  mainWeaponYaw = 0.0f;
  weaponsDirty = 0;
  const CarAiWeaponService& ws = CarAiWeapons();
  f32 best = 0.0f;
  for (u32 i = 0; i < weaponParts.Size(); ++i) {
    CarPart* p = PartOf(weaponParts[i]);
    if (!p || !Usable(*p)) continue;
    if (!ws.dealsDamage || ws.dealsDamage(*p)) driveFlags |= kDriveHadWeapon | kDriveHasWeapon;
    const f32 sd = ShotDistanceOf(*p);
    if (sd > best) {
      best = sd;
      primaryWeapon = p->Handle();
    }
  }
  if (CarPartActivation* activation = CarPartActivation::Get()) {
    for (u32 i = 0; i < skillParts.Size(); ++i) {
      CarPart* p = PartOf(skillParts[i]);
      if (!p) continue;
      CarSkillKind kind = CarSkillKind::Other;
      bool active = false, fixed = false;
      if (activation->SkillTotals(*p, &kind, &active, &fixed) && kind == CarSkillKind::Deployer && Usable(*p)) {
        weaponFlags |= kWeaponDeployer;
        deployerSkill = p->Handle();
      }
    }
  }
  if (!PartOf(frontSaw)) {
    frontSaw = kNoEntityHandle;
    for (u32 i = 0; i < sawParts.Size(); ++i) {
      CarPart* p = PartOf(sawParts[i]);
      if (!p) continue;
      const Vec3 v = p->GetTransform().position - car->GetTransform().position;
      f32 angle = 0.0f;
      if (v.LengthSq() >= 0.01f) {
        const Vec3 l = car->GetTransform().rotation.InverseRotate(v);
        angle = std::atan2(-l.x, -l.z) * kRadToDeg;
      }
      if (std::fabs(angle) < 45.0f) {
        frontSaw = p->Handle();
        break;
      }
    }
  }
  if (CarPart* main = PartOf(primaryWeapon)) {
    if (best >= 150.0f) driveFlags |= kDriveLongRange;
    if (ws.isDirectional && ws.isDirectional(*main)) weaponFlags |= kWeaponDirectional;
    const bool force = ws.forceSniper && ws.forceSniper(*main);
    const bool no = ws.noSniper && ws.noSniper(*main);
    const bool excluded = ws.sniperExcluded && ws.sniperExcluded(*main);
    if (force || (!no && !excluded && ((driveFlags & kDriveLongRange) || (weaponFlags & kWeaponDirectional))))
      weaponFlags |= kWeaponSniper;
    const Vec3 wf = car->GetTransform().rotation.InverseRotate(main->GetTransform().rotation.Rotate(Vec3(0, 0, -1)));
    mainWeaponYaw = std::atan2(-wf.x, -wf.z) * kRadToDeg;
    weaponsDirty = sv_weaponDynAngle.Int() != 0 && !(weaponFlags & kWeaponDirectional) ? 1 : 0;
  }
  if ((driveFlags & kDriveHasWeapon) || (weaponFlags & (kWeaponDeployer | kWeaponSpear | kWeaponSaw)))
    weaponFlags |= kWeaponArmed;
  else
    weaponFlags = static_cast<u8>(weaponFlags & ~kWeaponArmed);
}
