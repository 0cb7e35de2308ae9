/*
 * Steers a guided missile and looks after its target. On the authoritative copy, Think first
 * refreshes the target through UpdateTarget and RetargetLocked, which share IsValidTarget as their
 * test. PredictTransform then turns that target, or the laser point, into targetPoint, and
 * SteerStep bends the path toward it. Spawn has to run before Launch, because Launch derives the
 * manoeuvre rate from a coefficient Spawn reads. Copies of a server's missile pick no target
 * themselves: ReadNetState gives them target, rates and times in the order WriteNetState sends
 * them.
 */
#include "Game/Projectile/HomingMissile.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/ProjectileComponents.h"

DURN_RTTI_CLASS_RECYCLED(HomingMissile, Projectile, "HomingMissile");

namespace homingmissile {
constexpr f32 kFloatMax = 3.4028235e38f;

// A definition number held to [lo, hi]; what is no number takes the default.
f32 Key(const ScriptTable* def, const char* key, f32 fallback, f32 lo, f32 hi) {
  // The value is set back to the default after a failed read or a NaN, and the default passes
  // through the clamp as well. An infinity is not replaced but ends at the nearer bound.
  f32 v = fallback;
  if (!def || !def->GetFloat(key, v) || std::isnan(v)) v = fallback;
  return std::clamp(v, lo, hi);
}
bool Flag(const ScriptTable* def, const char* key) {
  bool v = false;
  if (def) def->GetBool(key, v);
  return v;
}
Vec3 BoxCentre(const EngineEntity& e) { return e.GetCenter(); }
bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
f64 LocalTime(f32 wire, const SnapshotContext& c) {
  // A wire time of 0 means no time is set and stays 0 instead of being shifted. Otherwise the
  // distance to the server's clock is kept: wire 105 at server time 100 is 5 s ahead, so with a
  // local clock of 40 it becomes 45.
  return wire != 0.0f ? static_cast<f64>(wire) - c.serverTime + g_FrameTimer.gameTime : 0.0;
}
}  // namespace homingmissile

HomingMissileServices& GetHomingMissileServices() {
  static HomingMissileServices services;
  return services;
}

HomingMissile::HomingMissile() {
  SetClass(&s_class);
  HomingMissileRegistry::s_list.PushBack(this);
}

HomingMissile::~HomingMissile() {
  Vector<HomingMissile*>& list = HomingMissileRegistry::s_list;
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == this) {
      // The last entry fills the gap, so removal needs no shifting but changes the order; an index
      // into the registry does not stay valid across a missile's destruction.
      list[i] = list[list.Size() - 1];
      list.PopBack();
      break;
    }
}

HomingMissile* AsHomingMissile(EngineEntity* entity) {
  return entity && entity->IsA(HomingMissile::s_class) ? static_cast<HomingMissile*>(entity) : nullptr;
}

// Angular speed on a circle: 100 m/s on a 5 m radius gives 20 rad/s. Both ends are handled before
// the division, so radius 0 gives a finite maximum rather than an infinity, which the later
// interpolation and limit could not work with.
f32 HomingMissile::RateFor(f32 speed, f32 radius) {
  using homingmissile::kFloatMax;
  if (radius == 0.0f) return kFloatMax;
  if (radius >= kFloatMax) return 0.0f;
  return speed / radius;
}

void HomingMissile::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace homingmissile;
  Projectile::Spawn(transform, defTable, xmlNode);
  // A provisional rate from the definition's radius; Launch replaces it with one from the
  // launcher's speed and radius.
  turnRate = RateFor(params.projectile_speed, Key(defTable, "rot_radius", 5.0f, 0.0f, kFloatMax));
  const ScriptTable* own = Def() ? Def()->scriptTable : nullptr;
  launchTime = Key(own, "launch_time", 0.0f, -kFloatMax, kFloatMax);
  // The key is the full cone angle in degrees, and the factor is pi/360, which halves it and
  // converts to radians. A 90 degree cone gives cos(45 degrees), about 0.707, and a candidate's
  // direction must have a larger dot product with the forward axis.
  guideCosHalfAngle = std::cos(Key(defTable, "guide_angle", 0.0f, 0.0f, 179.0f) * 0.008726647f);
  guideDistance = Key(defTable, "guide_distance", 0.0f, 0.0f, 5000.0f);
  advancedRandomTargeting = Flag(defTable, "advanced_random_targeting");
  // Laser guidance wins when both flags are set; with neither, the missile keeps to the target its
  // launcher gave it.
  if (Flag(defTable, "laser_guidance"))
    guidanceMode = kLaser;
  else
    guidanceMode = Flag(defTable, "search_targets") ? kSearch : kLauncherTarget;
  maneuverRotRadiusCoef = Key(defTable, "maneuver_rot_radius_coef", 0.0f, 0.0f, 1.0f);
  maneuverStartTime = Key(defTable, "maneuver_start_time", 0.0f, 0.0f, kFloatMax);
  maneuverDuration = Key(defTable, "maneuver_duration", 0.0f, 0.0f, kFloatMax);
}

void HomingMissile::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot,
                           i32 burstSize) {
  using namespace homingmissile;
  Projectile::Launch(launcher, shot, laterShot, burstSize);
  const f32 speed = launcher.projectile_speed, radius = launcher.projectile_rot_radius;
  turnRate = RateFor(speed, radius);
  // A coefficient of 0.5 halves the radius and so doubles the rate. A coefficient of 0 would give
  // the unlimited rate here, but SteerStep treats it as no manoeuvre and does not use this value.
  maneuverTurnRate = RateFor(speed, maneuverRotRadiusCoef * radius);
  lifeTime = launcher.projectile_ttl;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const f32 r = Key(def, "rnd_aim_offset", 0.0f, 0.0f, kFloatMax);
  const f32 m = launcher.rnd_aim_offset_mul;
  // The multiplier grows or shrinks the offset without changing its sign: with r = 2, a multiplier
  // of 1 gives 4, 0 gives 2 and -1 gives 1. The divisor is above 1 for every negative multiplier,
  // so it cannot reach zero.
  SetRandomAimOffset(m >= 0.0f ? r * (m + 1.0f) : r / (1.0f - m));
}

void HomingMissile::SetRandomAimOffset(f32 r) {
  if (!(r > 0.0f)) {
    aimOffset = Vec3();
    return;
  }
  // The draws come from the shared random sequence, so their number and order (length, z, y, x)
  // are part of the result. Reordering them changes this offset, and adding or dropping one shifts
  // whatever is drawn afterwards.
  const f32 length = SharedRandom::NextFloat() * r;
  const f32 z = SharedRandom::NextSigned(), y = SharedRandom::NextSigned(), x = SharedRandom::NextSigned();
  const Vec3 d(x, y, z);
  aimOffset = d.LengthSq() > 1e-12f ? d.Normalized() * length : Vec3();
}

// Although const, this updates the mutable targetPoint. If the owner, the laser point or the
// target is gone, the last point stays, and the missile goes on toward it until SteerStep drops it
// at close range. In laser mode a set target has no influence.
Transform HomingMissile::PredictTransform(f32 dt) const {
  if (guidanceMode == kLaser) {
    const HomingMissileServices& s = GetHomingMissileServices();
    Vec3 point;
    if (EngineEntity* owner = EntityIdTable::Get(m_ownerHandle))
      if (s.laserPoint && s.laserPoint(*owner, &point) && point.IsValid()) targetPoint = point;
  } else if (EngineEntity* t = Target()) {
    targetPoint = t->GetTargetPoint() + aimOffset;
  }
  return SteerStep(GetTransform().position, Forward(), dt);
}

Transform HomingMissile::SteerStep(const Vec3& p, const Vec3& forward, f32 dt) const {
  using namespace homingmissile;
  const f64 now = g_FrameTimer.gameTime;
  Vec3 f = forward;
  if (!IsZero(targetPoint) && (targetPoint - p).LengthSq() < 1.0f) targetPoint = Vec3();
  if (!IsZero(targetPoint)) {
    const Vec3 to = targetPoint - p;
    const Vec3 g = to.LengthSq() > 1e-12f ? to.Normalized() : Vec3();
    f32 rate = turnRate;
    if (maneuverRotRadiusCoef != 0.0f) {
      // Time flown is the life time less what remains: 10 s of life with 8 s left gives 2 s. With
      // start 1 and duration 2 the blend is then 0.5, so rates of 2 and 4 rad/s give 3.
      const f32 elapsed = lifeTime - static_cast<f32>(std::max(expiryTime - now, 0.0));
      // A manoeuvre without duration switches at its start.
      const f32 k = maneuverDuration > 0.0f ? std::clamp((elapsed - maneuverStartTime) / maneuverDuration, 0.0f, 1.0f)
                                            : (elapsed >= maneuverStartTime ? 1.0f : 0.0f);
      rate = turnRate + k * (maneuverTurnRate - turnRate);
    }
    const Vec3 axis = Cross(f, g);
    if (axis.LengthSq() > 1e-12f) {
      const f32 limit = rate * dt;
      // Both vectors are unit length, so the cross product's length is the sine of the angle
      // between them. Past 90 degrees the arcsine shrinks again: a point 150 degrees off yields a
      // 30 degree turn. The limit then caps it, for example at 0.2 rad for 4 rad/s over 0.05 s.
      const f32 theta = std::clamp(std::asin(std::clamp(axis.Length(), -1.0f, 1.0f)), -limit, limit);
      f = Quat::FromAxisAngle(axis.Normalized(), theta).Rotate(f);
      f = f.LengthSq() > 1e-12f ? f.Normalized() : forward;
    }
  }
  Vec3 v = f * params.projectile_speed;
  if (launchTime > 0.0f && now < launchEndTime) {
    // The weight falls from 1 to 0 over the launch phase: with a launch time of 0.5 s and 0.1 s
    // left, a fifth of the velocity is still the launch velocity. The blend changes the movement,
    // while the rotation below follows the steered axis.
    const f32 w = static_cast<f32>((launchEndTime - now) / launchTime);
    v = v + (launchVelocity - v) * w;
  }
  Transform out = GetTransform();
  out.position = p + v * dt;
  // Unit by construction; a forward axis from broken data keeps the old orientation.
  if (std::fabs(f.LengthSq() - 1.0f) <= 0.02f && f.IsValid()) out.rotation = LookAlongDirection(f, 0.99f);
  return out;
}

bool HomingMissile::IsValidTarget(EngineEntity* e) const {
  if (!e) return false;
  if (e->m_stateFlags & (1u << 4 | 1u << 5)) return false;
  if (e->m_stateFlags & kEntityStateNotTargetable) return false;
  if ((e->m_layerMask & m_layerMask) == 0) return false;
  const HomingMissileServices& s = GetHomingMissileServices();
  if (e->IsA(BaseEntity::s_class) && s.untargetable && s.untargetable(*e)) return false;
  // A locked launch skips the class and enemy tests, which lets it keep to car parts whatever
  // their class or relationship. The state, layer and untargetable tests above still apply to it.
  if (lockedLaunch) return true;
  if (!e->IsA(BaseEntity::s_class)) return false;
  return GetEntitiesRelationship(this, e) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}

void HomingMissile::SetTarget(EngineEntity* e) {
  target = e && !e->IsRemoved() ? Game::MakeEntityReference(e) : Game::kNoEntityReference;
}

void HomingMissile::UpdateTarget() {
  // A live locked entity or a live target of a locked launch suppresses the cone search, so a
  // nearer enemy cannot pull the missile off its lock.
  const bool held = lockedLaunch && (EntityIdTable::Get(lockedEntity) != nullptr || Target() != nullptr);
  if (guidanceMode == kSearch && !held) {
    const Vec3 origin = homingmissile::BoxCentre(*this);
    const Vec3 forward = Forward();
    EngineEntity* best = nullptr;
    f32 bestDist2 = guideDistance * guideDistance;
    GameEntityServices* services = FindGameEntityServices(World());
    const auto* storage = AggroTargetComponentType::StorageOf(this);
    for (u32 i = 0, n = storage ? storage->Count() : 0; i < n; ++i) {
      EngineEntity* e = storage->EntityAt(i);
      if (!e || e == this || !e->IsA(BaseEntity::s_class) || !IsValidTarget(e)) continue;
      const Vec3 to = homingmissile::BoxCentre(*e) - origin;
      const f32 d2 = to.LengthSq();
      // The best squared distance starts at the guide range and shrinks with each accepted
      // candidate. With a range of 50 it starts at 2500; a candidate at 30 m lowers it to 900, and
      // one at 40 m is then refused. The visibility check comes last, so that it is asked just for
      // candidates that passed distance and cone.
      if (!(d2 < bestDist2)) continue;
      const f32 c = Dot(forward, to.LengthSq() > 1e-12f ? to.Normalized() : Vec3());
      if (!(c > guideCosHalfAngle)) continue;
      if (services && (services->visibility.CheckVisible(Handle(), e->Handle(), 0.5f, g_FrameTimer.gameTime) & 0xF1u))
        continue;
      best = e;
      bestDist2 = d2;
    }
    if (best) {
      SetTarget(best);
      return;
    }
  }
  // Reached when the search found nothing or did not run. A target that has left the cone is kept
  // here as long as it remains valid.
  RetargetLocked();
}

void HomingMissile::RetargetLocked() {
  if (IsValidTarget(Target())) return;
  target = Game::kNoEntityReference;
  const HomingMissileServices& s = GetHomingMissileServices();
  EngineEntity* car = EntityIdTable::Get(lockedEntity);
  if (!car || !s.isCar || !s.isCar(*car)) return;
  EngineEntity* collected[64];
  u32 count = 0;
  const u32 parts = s.partCount ? s.partCount(*car) : 0;
  for (u32 i = 0; i < parts; ++i) {
    EngineEntity* part = s.partAt ? s.partAt(*car, i) : nullptr;
    if (!part) continue;
    const ItemTagComponent* tags = ItemTagComponent::Get(part);
    if (!tags || (tags->mask & targetTagMask) == 0 || !IsValidTarget(part)) continue;
    if (advancedRandomTargeting) {
      // Matching parts past the 64th are left out of the random pick, which keeps the stack array
      // in bounds.
      if (count < 64) collected[count++] = part;
      continue;
    }
    SetTarget(part);
    // Each matching part replaces the one before, and a coin toss decides whether to stop. With
    // three matching parts the chances are 1/2, 1/4 and 1/4; if no toss stops the walk, the last
    // part stays chosen.
    if (SharedRandom::NextFloat() < 0.5f) break;
  }
  if (count > 0) {
    SetTarget(collected[SharedRandom::NextIndex(count)]);
    advancedRandomTargeting = false;  // the random pick among all parts happens once
  }
  if (!Target()) {
    if (IsValidTarget(car))
      SetTarget(car);
    else
      lockedEntity = kNoEntityHandle;
  }
}

void HomingMissile::Think() {
  if (!IsReplica() && !IsRemoved() && g_FrameTimer.gameDelta != 0.0f) UpdateTarget();
  Projectile::Think();
}

void HomingMissile::Remove() {
  if (GameEntityServices* services = FindGameEntityServices(World())) services->visibility.Purge(Handle());
  Projectile::Remove();
}

bool HomingMissile::FindNearestHomingOn(EngineEntity* entity, f32* distance) {
  if (!entity) return false;
  const HomingMissileServices& s = GetHomingMissileServices();
  bool found = false;
  f32 best = homingmissile::kFloatMax;
  const Vec3 at = entity->GetTransform().position;
  for (u32 i = 0; i < HomingMissileRegistry::Count(); ++i) {
    HomingMissile* m = HomingMissileRegistry::At(i);
    EngineEntity* t = m->Target();
    if (!t) continue;
    // A missile aimed at a part counts for the car that owns it, but the distance is measured to
    // the position of the entity asked about, not to the part.
    if (t != entity && !(s.carOfPart && s.carOfPart(*t) == entity)) continue;
    found = true;
    best = std::min(best, Distance(at, m->GetTransform().position));
  }
  if (distance) *distance = best;
  return found;
}

void HomingMissile::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Projectile::WriteNetState(context, s);
  s.WriteFloat(turnRate);
  const EngineEntity* e = Target();
  // The id travels plus one so that 0 can stand for no target, which is also sent for a target
  // that has no network id.
  s.WriteVarUInt32(e && e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1 : 0);
  s.WriteDelta64(ShortVec3::Pack(Vec3(aimOffset.x, aimOffset.y, aimOffset.z, 0.0f)));
  s.WriteDelta64(ShortVec3::Pack(Vec3(targetPoint.x, targetPoint.y, targetPoint.z, 0.0f)));
  s.WriteFloat(static_cast<f32>(launchEndTime));
  s.Write48(ShortVec3ex::Pack(Vec3(launchVelocity.x, launchVelocity.y, launchVelocity.z, 0.0f)));
  s.WriteFloat(maneuverTurnRate);
  s.WriteFloat(lifeTime);
  s.WriteFloat(static_cast<f32>(expiryTime));
}

bool HomingMissile::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  ProjectileNetRecord r;
  // The base record goes into a local instead of straight into the missile, so nothing has been
  // changed yet if one of the values below is refused.
  if (!ReadProjectileNetRecord(s, r)) return false;
  const f32 turn = s.ReadFloat();
  const u32 id = s.ReadVarUInt32();
  const Vec3 offset = ShortVec3::Unpack(s.Read64());
  const Vec3 point = ShortVec3::Unpack(s.Read64());
  const f32 launchEnd = s.ReadFloat();
  const Vec3 velocity = ShortVec3ex::Unpack(s.Read48());
  const f32 maneuver = s.ReadFloat(), life = s.ReadFloat(), end = s.ReadFloat();
  if (s.failed) return false;
  if (!std::isfinite(turn) || !std::isfinite(launchEnd) || !std::isfinite(maneuver) || !std::isfinite(life) ||
      !std::isfinite(end) || id >= 0x80000000u || !offset.IsValid() || !point.IsValid() || !velocity.IsValid()) {
    CORE_LOG(LOG_WARNING, "HomingMissile: net state with a non-finite value or a bad id refused.");
    s.failed = true;
    return false;
  }
  SetTransform(r.transform);
  placed = true;
  params.projectile_speed = r.speed;
  turnRate = turn;
  // The reference is built from the network id and the current level serial; Target() resolves it
  // at each use. The id bound checked above keeps id - 1 within a signed 32-bit value.
  target = id != 0 ? Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(id - 1u)}
                   : Game::kNoEntityReference;
  aimOffset = offset;
  targetPoint = point;
  launchEndTime = homingmissile::LocalTime(launchEnd, context);
  launchVelocity = velocity;
  maneuverTurnRate = maneuver;
  lifeTime = life;
  expiryTime = homingmissile::LocalTime(end, context);
  return true;
}
