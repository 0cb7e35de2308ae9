/*
 * Picks the targets of two missile launchers, keeps them in step over the network and hands them
 * to the missiles at launch. The first launcher holds one lock, which Think renews on the
 * authority and a running charge only re-checks; a launched missile gets that target or a tagged
 * part of it. It has two special modes read at spawn: a laser, whose turning angles give a hit
 * point, and a swarm strike, whose salvo is a shuffled list of ground points. The second launcher
 * fills a target list when a burst begins and shares it out by the number of shots left.
 */
#include "Game/Weapons/HomingMissileLauncher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Weapons/ChaoticMissile.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponComponents.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/WeaponTally.h"

extern CVar car_leviathanWeaponGroups;

DURN_RTTI_CLASS_RECYCLED(HomingMissileLauncher, SingleShotWeapon, "HomingMissileLauncher");
DURN_RTTI_CLASS_RECYCLED(MultiTargetHomingMissileLauncher, SingleShotWeapon, "MultiTargetHomingMissileLauncher");

namespace {
// Serves SearchTarget both as a starting score without a limit and as the mark of a target that no
// turn path reaches.
constexpr f32 kFloatMax = 3.4028235e38f;
const Vec3 kUp(0.0f, 1.0f, 0.0f);

// The value starts as the fallback, so a null table, or a key that GetFloat does not write, yields
// the fallback.
f32 Float(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d) d->GetFloat(key, v);
  return v;
}
bool Bool(const ScriptTable* d, const char* key, bool fallback) {
  bool v = fallback;
  if (d) d->GetBool(key, v);
  return v;
}
const ScriptTable* DefTable(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }
// Returns null as soon as one step is lacking: no table, no "projectile" name, or no definition
// table. Callers then keep their default missile values.
const EntityDef* FirstProjectileDef(const EngineEntity& weapon) {
  const ScriptTable* d = DefTable(weapon);
  const char* name = nullptr;
  if (!d || !d->IsTable() || !d->GetString("projectile", name) || !name || !*name || !EntityDefTable::Get())
    return nullptr;
  return EntityDefTable::Get()->Find(NameTable::Intern(name));
}
bool DerivesFrom(const ClassDescriptor* c, const ClassDescriptor* base) {
  for (; c; c = c->parent)
    if (c == base) return true;
  return false;
}
// An entity already marked as removed is stored as no reference, the same as null.
Game::EntityReference RefTo(const EngineEntity* e) {
  return e && !e->IsRemoved() ? Game::MakeEntityReference(e) : Game::kNoEntityReference;
}
// Undoes the id + 1 form: 0 becomes index -1 and 8 becomes 7. From 0x80000000 up the value is
// refused and the whole stream marked failed, so later reads by the caller stop too.
bool ReadRef(BitStreamDelta& s, Game::EntityReference* out) {
  const u32 v = s.ReadVarUInt32();
  if (s.failed || v >= 0x80000000u) {
    s.failed = true;
    return false;
  }
  *out = {0, GameRpcManager::LevelSerial(), static_cast<i32>(v - 1u)};
  return true;
}
// Brings an angle in degrees into -180 to 180: 190 becomes -170 and -190 becomes 170. Both ends
// stay as they are.
f32 Wrap180(f32 a) {
  while (a > 180.0f) a -= 360.0f;
  while (a < -180.0f) a += 360.0f;
  return a;
}
}  // namespace

// Origin and direction are replaced together or not at all. Without a car, a player slot from 0 to
// 31 or a view ray for it, the caller's own ray stands.
void ReplaceByViewRay(const Car* car, Vec3* origin, Vec3* direction) {
  const i32 slot = car ? GetEntityPlayerIndex(car) : -1;
  Vec3 o, d;
  if (slot >= 0 && slot < 32 && CarBehaviour().viewRay && CarBehaviour().viewRay(slot, &o, &d)) *origin = o, *direction = d;
}

// Only logs; the launcher goes on with the projectile it has. A class derived from HomingMissile
// passes, and a weapon without a projectile definition is not reported.
void WarnUnlessHomingProjectile(const EngineEntity& weapon, const char* launcherClass, const char* wanted) {
  const EntityDef* pd = FirstProjectileDef(weapon);
  if (!pd || DerivesFrom(pd->classRecord, &HomingMissile::s_class)) return;
  const StringView wn = weapon.Def() ? weapon.Def()->Name() : StringView(""), pn = pd->Name();
  const char* cn = pd->classRecord && pd->classRecord->Name() ? pd->classRecord->Name() : "";
  CORE_LOG(LOG_WARNING, "'%.*s'. wrong projectile '%.*s' class '%s'. weapon class '%s' desired for %s projectile class",
           static_cast<int>(wn.size()), wn.data(), static_cast<int>(pn.size()), pn.data(), cn, launcherClass, wanted);
}

// ---------------------------------------------------------------------------------------------------
HomingMissileLauncher::HomingMissileLauncher() { SetClass(&s_class); }

void HomingMissileLauncher::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  SingleShotWeapon::Spawn(transform, d, xmlNode);
  // The table holds the full cone in degrees, while the tests use half of it in radians: 30 gives
  // 15 degrees, about 0.262, with a cosine of about 0.966.
  m_lockHalfAngle = Float(d, "lock_angle", 30.0f) * 0.5f * 0.017453292f;
  m_lockCos = std::cos(m_lockHalfAngle);
  m_fireWithoutTarget = Bool(d, "fire_without_target", true);
  // These values belong to the projectile's table, not the weapon's. The AI's search needs them
  // before any missile exists: speed 100 for 5 seconds gives a reach of 500.
  if (const EntityDef* pd = FirstProjectileDef(*this)) {
    WarnUnlessHomingProjectile(*this, "HomingMissileLauncher", "'HomingMissile' or 'ChaoticMissile'");
    const ScriptTable* p = pd->scriptTable;
    m_laserGuidance = Bool(p, "laser_guidance", false);
    m_missileSpeed = std::clamp(Float(p, "projectile_speed", 100.0f), 5.0f, 1000.0f);
    m_missileLife = std::clamp(Float(p, "projectile_ttl", 5.0f), 0.1f, 3600.0f);
    m_missileTurnRadius = std::max(Float(p, "projectile_rot_radius", 100.0f), 0.01f);
    m_missileAimOffsetMul = Float(p, "rnd_aim_offset_mul", 0.0f);
  }
  if (m_laserGuidance) m_laserRotationSpeed = Float(d, "laser_rotation_speed", 1000.0f);
  // An area this launcher already owns is not set up again. The effective sizes start equal to the
  // table's sizes; Think applies the area multiplier later, once a car is known.
  if (Bool(d, "swarm_strike", false) && m_area.owner != this) {
    m_area.swarmStrike = true;
    m_area.owner = this;
    m_area.marginWidth = m_area.effectiveMarginWidth = std::max(Float(d, "targets_margin_width", 1.0f), 0.0f);
    m_area.marginHeight = m_area.effectiveMarginHeight = std::max(Float(d, "targets_margin_height", 1.0f), 0.0f);
    m_area.areaRadius = m_area.effectiveAreaRadius = std::max(Float(d, "target_area_radius", 1.0f), 0.0f);
    m_area.aimOpacity = std::clamp(Float(d, "aim_opacity", 1.0f), 0.0f, 1.0f);
    m_area.aimMinDistance = std::max(Float(d, "aim_min_distance", 0.0f), 0.0f);
    m_area.perShotCount = static_cast<i32>(m_params.pelletCount);
    m_area.burstSize = static_cast<i32>(m_params.burstSize);
    m_area.fixedCount = m_params.fixedCount;
    m_area.points.Reserve(static_cast<u32>(std::max(m_area.SalvoSize(), 1)));
  }
  // A swarm launcher need not reach the aim point with its barrels.
  m_checkReachableAim = m_checkReachableAim && !m_area.swarmStrike;
}

bool HomingMissileLauncher::Qualifies(const EngineEntity* e) const {
  return WeaponTargeting::IsCandidate(e, m_layerMask);
}

void HomingMissileLauncher::SetTarget(EngineEntity* e) { m_target = RefTo(e); }

// Runs from the launcher's bounds centre to the aim target. If the two coincide the direction is
// zero instead of the result of a division by zero. A player's view ray, where there is one,
// overrides both.
void HomingMissileLauncher::GetAimRay(Vec3* origin, Vec3* direction) const {
  *origin = WeaponTargeting::BoundsCentre(*this);
  const Vec3 aim = GetAimTarget();
  const Vec3 d = aim - *origin;
  *direction = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
  ReplaceByViewRay(OwnerCar(), origin, direction);
}

// Decides whether a charge may go on with its target: still a candidate, an enemy, inside the cone
// and the range, and seen. UpdateTarget cancels the charge on the first failure.
bool HomingMissileLauncher::HoldsTarget(EngineEntity& t, const Vec3& origin, const Vec3& direction) const {
  const Car* car = OwnerCar();
  if (!car || !Qualifies(&t) || !WeaponTargeting::AreEnemies(this, &t)) return false;
  const Vec3 centre = WeaponTargeting::BoundsCentre(t);
  const Vec3 to = centre - origin;
  // An AI launcher with a fixed range is not bound to the cone. For the others the cosine must be
  // strictly greater than m_lockCos, and a target exactly at the origin fails since it has no
  // direction.
  if (!(IsAiDriven() && m_params.fixedRange)) {
    const f32 len = to.Length();
    if (!(len > 0.0f) || !(m_lockCos < Dot(direction, to * (1.0f / len)))) return false;
  }
  if (to.LengthSq() > m_params.maxRange * m_params.maxRange) return false;
  return WeaponTargeting::IsSeen(*car, t);
}

// Looks for the enemy with the lowest pair of claim count and score u, the count deciding first.
// Without an orchestrator on the car all counts stay equal, so u alone decides and the starting
// value of "best" is the limit it must beat.
EngineEntity* HomingMissileLauncher::SearchTarget(const Vec3& origin, const Vec3& direction) const {
  const Car* car = OwnerCar();
  if (!car) return nullptr;
  const bool ai = IsAiDriven();
  const GunOrchestratorComponent* orchestra = GunOrchestratorComponentType::Get(car);
  u32 bestCount = 0xFFFFFFFFu;
  // Lower is better for each kind of score, so the player's cosine is negated: with a cone cosine
  // of 0.966 an enemy at 0.98 scores -0.98, which beats the limit of -0.966.
  f32 best = !ai ? -m_lockCos : (m_params.fixedRange ? kFloatMax : m_missileSpeed * m_missileLife);
  EngineEntity* result = nullptr;
  // The bot's own target wins over the whole list; null from there means the normal search goes
  // on.
  if (EngineEntity* own = BotOwnTarget(*car, origin)) return own;
  const f32 range2 = m_params.maxRange * m_params.maxRange;
  for (u32 i = 0, n = WeaponTargeting::Count(*this); i < n; ++i) {
    EngineEntity* e = WeaponTargeting::At(*this, i);
    if (!Qualifies(e) || !WeaponTargeting::IsEnemyOfGroup(RelationshipGroup(), e)) continue;
    const Vec3 c = WeaponTargeting::BoundsCentre(*e);
    const Vec3 to = c - origin;
    const f32 d2 = to.LengthSq();
    if (d2 > range2) continue;
    u32 count = 0xFFFFFFFFu;
    // Spreads a car's guns over its enemies. A granted enemy counts 0; otherwise the claims of
    // other guns on it are added up. With two claims on one enemy and one on another, the second
    // wins even with a worse score.
    if (orchestra) {
      if (orchestra->IsGranted(this, e)) {
        count = 0;
      } else {
        count = 0;
        const u64 mine = Handle(), theirs = e->Handle();
        for (u32 k = 0; k < orchestra->claims.Size(); ++k) {
          const u64 claim = orchestra->claims[k];
          // A claim packs the target's handle in the upper 32 bits and the claiming weapon's in
          // the lower 32. The weapon's own claim is left out, or it would be driven off the target
          // it already has.
          if ((claim >> 32) == theirs && (claim & 0xFFFFFFFFu) != mine) ++count;
        }
      }
    }
    f32 u;
    if (!ai) {
      u = d2 > 0.0f ? -Dot(direction, to * (1.0f / std::sqrt(d2))) : 0.0f;
    } else if (m_params.fixedRange) {
      // Prefers enemies at half the lock range, compared in squares. With a lock range of 100 the
      // ideal is 2500: an enemy at 50 scores 0, at 60 it scores 1100 and at 30 it scores 1600.
      u = std::fabs(d2 - m_params.lockRange * m_params.lockRange * 0.25f);
    } else {
      // Other AI launchers compare the path a missile with this turn radius would fly, so an enemy
      // ahead can beat a nearer one that needs a hard turn.
      u = WeaponTargeting::TurnPathLength(origin, direction, c, m_missileTurnRadius, best);
      if (u >= kFloatMax) continue;
    }
    const bool better = count < bestCount || (count == bestCount && u < best);
    // The sight test comes last so that it runs only for an enemy that would take the lead.
    if (better && WeaponTargeting::IsSeen(*car, *e)) {
      bestCount = count;
      best = u;
      result = e;
    }
  }
  return result;
}

// Returns the bot's chosen target only if this launcher could use it now; each failed test gives
// null and leaves the choice to SearchTarget.
EngineEntity* HomingMissileLauncher::BotOwnTarget(const Car& car, const Vec3& origin) const {
  if (!car.IsBotWithSlot()) return nullptr;
  // With weapon groups under AI control only those groups follow the bot.
  if (car_leviathanWeaponGroups.Int() != 0 && !IsAiDriven()) return nullptr;
  EngineEntity* t = car.GetBotTarget();
  if (!Qualifies(t)) return nullptr;
  const Vec3& p = t->GetTransform().position;
  const f32 d2 = (p - origin).LengthSq();
  // A swarm launcher uses its area's distance band in place of the minimum AI distance.
  if (m_area.swarmStrike ? !m_area.IsWithinDistance(p) : d2 < m_params.aiMinDist * m_params.aiMinDist) return nullptr;
  // The shorter range rules: a maximum of 300 and a lock range of 200 accept targets up to 200.
  const f32 reach = std::min(m_params.maxRange, m_params.lockRange);
  if (d2 > reach * reach) return nullptr;
  if (!WeaponTargeting::IsSeen(car, *t) || !IsPointReachable(p)) return nullptr;
  return t;
}

// Renews, keeps or drops the lock once per authority think. An early return without a change keeps
// the lock; the paths that cannot fire clear it.
void HomingMissileLauncher::UpdateTarget() {
  const bool ai = IsAiDriven();
  // In laser and swarm mode a player aims by hand, so only the AI gets a searched lock.
  if ((m_laserGuidance || m_area.swarmStrike) && !ai) return;
  EngineEntity* t = GetLockedTarget();
  if (!m_laserGuidance) {
    // A burst keeps the target it started with for as long as that target resolves.
    if (IsBursting() && t) return;
    if (IsCoolingDown() || !HasAmmo() || IsOverheated() || IsPartBlocked()) {
      m_target = Game::kNoEntityReference;
      return;
    }
  } else if (IsPartBlocked() ||
             (!Game::ResolveEntityReference(m_lastMissile) && (!HasAmmo() || IsOverheated() || IsCoolingDown()))) {
    m_target = Game::kNoEntityReference;
    return;
  }
  if (!OwnerCar()) return;
  Vec3 origin, direction;
  GetAimRay(&origin, &direction);
  // No search runs during a charge, so the charge cannot slip to another target; it either holds
  // the present one or ends.
  if (m_charging) {
    if (!t || !HoldsTarget(*t, origin, direction)) {
      // The hold failed: the lock goes and the charge is cancelled.
      m_target = Game::kNoEntityReference;
      m_charging = false;
      m_chargeEnd = 0.0;
    }
    return;
  }
  // A search that finds nothing also clears the old lock.
  SetTarget(SearchTarget(origin, direction));
}

// Turns the AI's lock into a fire request and returns the block reasons. It returns 0 as well when
// it did not act, so 0 does not prove that a shot was requested.
u8 HomingMissileLauncher::LockFireStep() {
  // Where this machine does not drive the weapon the AI's aim is reset.
  if (IsAiSuppressed()) {
    ResetAi();
    return 0;
  }
  if (const Car* car = OwnerCar(); car && car->HasBotBrainWeapons()) return 0;
  const u8 reasons = GetFireBlockReasons();
  EngineEntity* t = GetLockedTarget();
  if (reasons == 0 && t) m_fireRequested = true;
  // For a swarm a missing target withdraws the request, even one that was set before this call.
  if (m_area.swarmStrike) {
    if (!t)
      m_fireRequested = false;
    else if (m_area.IsWithinDistance(t->GetTransform().position))
      SetAiAimPoint(t->GetTransform().position);  // a swarm aims at the target only inside its band
  }
  return reasons;
}

// Only a swarm needs its own aiming here: a lock outside the distance band is treated as no
// target, so the AI is not turned toward a point the salvo cannot use.
void HomingMissileLauncher::AiFireStep() {
  if (!m_area.swarmStrike) {
    SingleShotWeapon::AiFireStep();
    return;
  }
  Car* car = OwnerCar();
  if (IsAiSuppressed() || !car) {
    ResetAi();
    return;
  }
  if (car->HasBotBrainWeapons()) return;
  EngineEntity* lock = GetLockedTarget();
  EngineEntity* aim = lock && m_area.IsWithinDistance(lock->GetTransform().position) ? lock : nullptr;
  m_aiTarget = aim ? aim->Handle() : kNoEntityHandle;
  AiAimStep(*car, aim);
}

// The order matters: the AI's request comes before the base step and UpdateTarget after it, so the
// request rests on the lock as it stood before this think's update. The area and laser steps come
// last and see the new lock.
void HomingMissileLauncher::Think() {
  if (!IsReplica() && IsAiDriven() && OwnerCar()) LockFireStep();
  SingleShotWeapon::Think();
  Car* car = OwnerCar();
  if (!IsReplica()) {
    UpdateTarget();
    if (car)
      if (GunOrchestratorComponent* o = GunOrchestratorComponentType::Get(car)) o->Report(this, GetLockedTarget());
  }
  if (m_area.swarmStrike && car) {
    // The area's parameters follow the part's once it sits on a car (again on another, and when the
    // part's parameters are read anew, as after the car's perks are welded on).
    const f32 scale = m_params.areaScale == 0.0f ? 1.0f : m_params.areaScale;
    // The scale compared here already has 0 turned into 1. Comparing the raw parameter with the
    // stored 1 would find a change, and redo the setup, on every think.
    if (car->Handle() != m_areaCar || m_area.perShotCount != static_cast<i32>(m_params.pelletCount) ||
        m_area.burstSize != static_cast<i32>(m_params.burstSize) || m_area.fixedCount != m_params.fixedCount ||
        m_area.areaScale != scale) {
      m_areaCar = car->Handle();
      m_area.perShotCount = static_cast<i32>(m_params.pelletCount);
      m_area.burstSize = static_cast<i32>(m_params.burstSize);
      m_area.fixedCount = m_params.fixedCount;
      m_area.areaScale = scale;
      const WeaponServices& s = GetWeaponServices();
      m_area.aimMaxDistance = s.swarmAimDistance ? s.swarmAimDistance(*car) : m_params.maxRange;
      m_area.UpdateGroupCentre(*car);
      m_area.ApplyAreaMultiplier();
    }
    // The restart flag is set while the launcher is not aiming, so the first trace after a pause
    // starts afresh and the following ones continue from the point before.
    if (m_area.IsAiming()) {
      m_area.aim = m_area.TraceAimPoint(m_area.restartFromAimPoint, *car, AreaAimTarget(*car));
      m_area.restartFromAimPoint = false;
    } else {
      m_area.restartFromAimPoint = true;
    }
  }
  if (m_laserGuidance && Parent()) UpdateLaser();
}

Vec3 HomingMissileLauncher::AreaAimTarget(const Car& car) const {
  if (IsAiDriven())
    if (const EngineEntity* t = GetLockedTarget()) return t->GetTransform().position;
  return car.GetAimPoint(false);
}

// Works in two parts: it first turns the laser toward the aim, then, if a missile is in flight,
// finds the hit point and shows the beam and its end effect. A model without the "fx1" bone gets
// neither.
void HomingMissileLauncher::UpdateLaser() {
  const i32 fx = m_renderModel ? m_renderModel->FindBone(NameTable::Intern("fx1")) : -1;
  if (fx < 0) return;
  const Vec3 origin = BoneWorldMatrix(fx).Axis(3);
  Car* car = OwnerCar();
  if (!car) return;
  const bool unpowered = IsPartBlocked();
  if (!unpowered) {
    Vec3 aim;
    EngineEntity* t = GetLockedTarget();
    if (IsAiDriven() && t) aim = t->GetTransform().position;
    // An aim of exactly zero means none was set, so the car's aim point fills in.
    if (aim.x == 0.0f && aim.y == 0.0f && aim.z == 0.0f) aim = car->GetAimPoint(false);
    // The beam's own direction eases toward the aim (at once for the local player's launcher).
    const Vec4 want(aim - origin, 0.0f);
    const f32 a = Vec3(m_laserDirection.x, m_laserDirection.y, m_laserDirection.z).Length();
    const f32 b = Vec3(want.x, want.y, want.z).Length();
    // Besides the local player's direct aim, this branch keeps a zero length out of the divisions
    // below.
    if (a == 0.0f || IsLocalPlayerCar(car) || !(b > 0.0f)) {
      m_laserDirection = want;
    } else {
      // The length goes half the way to the new one and the direction three tenths. From length 10
      // toward 20 the new length is 15, and a component that should go from 0 to 1 becomes 0.3 *
      // 15 = 4.5.
      const f32 k = (b - a) * 0.5f + a;
      for (i32 i = 0; i < 3; ++i) {
        f32& s = (&m_laserDirection.x)[i];
        s = ((((&want.x)[i] / b) - s / a) * 0.3f + s / a) * k;
      }
    }
    const Vec3 v = aim - origin;
    const bool apart = std::fabs(v.x) >= 0.001f || std::fabs(v.y) >= 0.001f || std::fabs(v.z) >= 0.001f;
    // While the aim is held the angles stay untouched and the laser keeps its direction relative
    // to the launcher.
    const bool held = GetWeaponServices().aimHeld && GetWeaponServices().aimHeld(*car);
    if (!apart)
      m_laserYaw = m_laserPitch = 0.0f;
    else if (!held)
      StepLaserAngles(GetTransform().rotation.InverseRotate(v), g_FrameTimer.gameDelta);
  }
  // Reads the beam as the previous think left it, since it is created or removed only further
  // down.
  SetActivityIfChanged(static_cast<EActivity>(EntityIdTable::Get(m_laserBeam) ? 16 : 1), true);
  EngineEntity* missile = Game::ResolveEntityReference(m_lastMissile);
  // Without a living last missile, power or a world the beam and effect go away, and the hit point
  // is not refreshed.
  if (!missile || (missile->m_stateFlags & ENTITY_DEAD) || unpowered || !World()) {
    RemoveLaserPresentation();
    return;
  }
  UpdateLaserHitPoint(origin);
  if (!IsReplica()) ++WeaponActionTally().laserSteers;
  const Vec4 from(origin, 1.0f), to(m_laserHitPoint, 1.0f);
  BeamEffectEntity* beam = static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(m_laserBeam, BeamEffectEntity::s_class));
  const ScriptTable* d = DefTable(*this);
  const char* name = nullptr;
  // A beam is made only when the stored handle finds none, so one that has disappeared is made
  // again. The definition's class is checked first because the result is cast to BeamEffectEntity.
  if (!beam && d && d->GetString("laser_beam", name) && name && *name && EntityDefTable::Get()) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(name));
    if (def && DerivesFrom(def->classRecord, &BeamEffectEntity::s_class)) {
      beam = static_cast<BeamEffectEntity*>(World()->Container().CreateEntity(
          def, *def->classRecord, Guid(), 0, m_layerMask, nullptr, Transform::Identity(), 0, nullptr, false));
      if (beam) {
        const char* effect = nullptr;
        if (def->scriptTable && def->scriptTable->GetString("effect", effect) && effect && *effect)
          beam->SetEffect(NameTable::Intern(effect));
        beam->m_startEntity = beam->m_endEntity = kNoEntityHandle;
        // Set beyond any game time; RemoveLaserPresentation is what ends the beam.
        beam->m_endTime = 1.0e300;
      }
    }
    m_laserBeam = beam ? beam->Handle() : kNoEntityHandle;
  }
  if (beam) {
    beam->m_startOffset = from;
    beam->m_endOffset = to;
    beam->PushEndpoints();
  }
  Transform at;
  at.position = m_laserHitPoint;
  const Vec3 dir = m_laserHitPoint - origin;
  // A hit point at the muzzle gives no direction, so the rotation stays at its default.
  if (dir.LengthSq() > 0.0f) at.rotation = Quat::FromMatrix(Matrix4::FromDirection(dir.Normalized())).Normalized();
  EffectEntity* effect = EffectEntity::FromHandle(m_laserEffect);
  name = nullptr;
  if (effect) {
    effect->SetTransform(at);
  } else if (d && d->GetString("laser_effect", name) && name && *name) {
    effect = EffectEntity::SpawnWithParams(NameTable::Intern(name), *World(), m_layerMask,
                                           Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), at.rotation, at.position),
                                           Vec4(0.0f, 0.0f, 0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f,
                                           1.0f, 1.0f, 0);
    if (effect) effect->Start(false);
    m_laserEffect = effect ? effect->Handle() : kNoEntityHandle;
  }
}

// Can be called again without effect: the handles are cleared, so a second call finds nothing and
// the next beam starts anew.
void HomingMissileLauncher::RemoveLaserPresentation() {
  if (EngineEntity* beam = EntityIdTable::GetAs(m_laserBeam, BeamEffectEntity::s_class)) beam->Remove();
  if (EffectEntity* effect = EffectEntity::FromHandle(m_laserEffect)) effect->Remove();
  m_laserBeam = m_laserEffect = kNoEntityHandle;
}

void HomingMissileLauncher::OnDestroyed(const DamageInfo& killingDamage) {
  if (m_laserGuidance) RemoveLaserPresentation();
  SingleShotWeapon::OnDestroyed(killingDamage);
}

// Turns the two angles into a world point. Zero yaw and pitch look along -z, so the local point is
// (0, 0, -10000); a yaw of 90 gives about (-10000, 0, 0). StepLaserAngles uses the same signs and
// must change with this.
void HomingMissileLauncher::UpdateLaserHitPoint(const Vec3& origin) {
  const f32 yaw = m_laserYaw * 0.017453292f, pitch = m_laserPitch * 0.017453292f;
  const Vec3 local(-std::sin(yaw) * std::cos(pitch) * 10000.0f, std::sin(pitch) * 10000.0f,
                   -std::cos(yaw) * std::cos(pitch) * 10000.0f);
  const Vec3 far = GetTransform().TransformPoint(local);
  // The far end is stored first and stands when there is no query world or the trace hits nothing.
  m_laserHitPoint = far;
  PhysicsQueryWorld* q = WeaponTargeting::LevelQueries();
  if (!q) return;
  // The beam passes breakables and what the launcher's own shots pass (its car and its parts).
  struct LaserFilter final : TraceFilter {
    const EngineEntity* car;
    bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
      EngineEntity* e = resolved ? resolved : owner;
      if (!e) return false;
      if (e->IsA(Breakable::s_class)) return true;
      // Climbs the parents, so something attached to a part of the car is passed just like the
      // part itself.
      for (const EngineEntity* p = e; p; p = p->Parent())
        if (p == car) return true;
      return false;
    }
  } filter;
  filter.car = OwnerCar();
  TraceHit hit;
  Physics::TraceLineStepped(hit, *q, origin, far, &filter, 0x20000007u, filter.car ? filter.car->m_layerMask : m_layerMask,
                            200.0f);
  if (hit.fraction < 1.0f) m_laserHitPoint = hit.point;
}

// Turns yaw and pitch toward the local direction v by at most speed times dt each. At 1000 degrees
// a second and 0.016 seconds that is 16 degrees. From -170 toward 170 the short way is -20, so the
// step gives -186, wrapped to 174.
void HomingMissileLauncher::StepLaserAngles(const Vec3& v, f32 dt) {
  const f32 c = dt * m_laserRotationSpeed;
  if (std::fabs(v.x) < 0.001f && std::fabs(v.y) < 0.001f && std::fabs(v.z) < 0.001f) {
    m_laserYaw = m_laserPitch = 0.0f;
    return;
  }
  if (!(c > 0.0f)) return;
  const f32 len = v.Length();
  const f32 wantYaw = std::atan2(-v.x, -v.z) * 57.29578f;
  const f32 wantPitch = len > 1e-6f ? std::asin(std::clamp(v.y / len, -1.0f, 1.0f)) * 57.29578f : 0.0f;
  auto step = [c](f32& angle, f32 want) {
    const f32 delta = std::clamp(Wrap180(want - angle), -c, c);
    if (std::fabs(delta) >= 0.001f) angle = Wrap180(angle + delta);
  };
  step(m_laserYaw, wantYaw);
  step(m_laserPitch, wantPitch);
}

// Takes a target named from outside the search. The mark m_targetAssigned lasts for one launch:
// the next OnMissileLaunched passes it to the missile and clears it.
void HomingMissileLauncher::OnTargetCandidate(EngineEntity* e) {
  if (!Qualifies(e)) return;
  SetTarget(e);
  m_targetAssigned = true;
  if (Car* car = OwnerCar())
    if (GunOrchestratorComponent* o = GunOrchestratorComponentType::Get(car)) o->Report(this, e);
}

// Chooses which part of a target car a shot aims at. The shot index selects a list of tags in
// order of preference, and a random part with the most preferred tag present is returned. Without
// a car, a list or a matching part the result is the whole target with a tag mask of 0.
HomingMissileLauncher::PartPick HomingMissileLauncher::PickTargetPart(EngineEntity* target, i32 shotIndex) const {
  PartPick none{target, 0};
  if (!target) return PartPick{};
  Car* car = AsCar(target);
  const ScriptTable* d = DefTable(*this);
  ScriptTable all, tags;
  if (!car || !d || !d->GetTable("target_tags", all) || !all.GetTableAt(shotIndex, tags)) return none;
  // At most 64 tags a shot; the masks of the names in order.
  u64 bits[64];
  u32 n = 0;
  u64 any = 0;
  const char* name = nullptr;
  for (i32 k = 0; n < 64 && tags.GetStringAt(k, name); ++k) {
    const u64 bit = GetWeaponServices().itemTagBit && name ? GetWeaponServices().itemTagBit(name) : 0;
    if (!bit) CORE_LOG(LOG_ERROR, "HomingMissileLauncher: Invalid target tag: `%s`.", name ? name : "");
    // An unknown tag keeps its place with a mask of 0, which matches no part, so the order of the
    // others is unchanged.
    bits[n++] = bit;
    any |= bit;
  }
  if (!any) return none;
  // Starts one past the last tag, so the first match of any rank replaces it.
  u32 bestTag = n;
  EngineEntity* candidates[64];
  u32 count = 0;
  for (u32 i = 0; i < car->PartCount(); ++i) {
    CarPart* p = car->PartAt(i);
    const ItemTagComponent* tc = p && !p->IsRemoved() ? ItemTagComponent::Get(p) : nullptr;
    if (!tc || !(tc->mask & any)) continue;
    for (u32 j = 0; j < n; ++j) {
      if (!(tc->mask & bits[j])) continue;
      // A better tag empties the list: if two parts matched tag 1 and a third matches tag 0, only
      // the third remains. Later parts with tag 1 alone are then ignored.
      if (j < bestTag) {
        count = 0;
        bestTag = j;
      }
      if (j == bestTag && count < 64) candidates[count++] = p;
    }
  }
  if (!count) return none;
  return PartPick{candidates[SharedRandom::NextIndex(count)], bits[bestTag]};
}

// A projectile without a network id is passed on as null, which clears the last missile and the
// assigned mark. After several projectiles the last one is remembered.
void HomingMissileLauncher::OnProjectilesLaunched(const WeaponShotRecord& shot) {
  for (u32 i = 0; i < shot.count; ++i) {
    const i32 id = shot.projectiles[i].networkId;
    EngineEntity* p = id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr;
    OnMissileLaunched(p, shot.shotIndex);
  }
}

void HomingMissileLauncher::OnMissileLaunched(EngineEntity* projectile, i32 shotIndex) {
  ChaoticMissile* chaotic = AsChaoticMissile(projectile);
  HomingMissile* missile = AsHomingMissile(projectile);
  if (chaotic && m_area.swarmStrike && m_area.points.Size() > 0) {
    // Moves on before reading and wraps at the end: with 4 points, 3 is followed by 0. A salvo
    // longer than the list starts over.
    m_area.pointCounter = (m_area.pointCounter + 1) % static_cast<i32>(m_area.points.Size());
    const Vec4& p = m_area.points[static_cast<u32>(m_area.pointCounter)];
    chaotic->SetGroundTarget(Vec3(p.x, p.y, p.z));
    if (!IsReplica()) ++WeaponActionTally().chaoticPaths;
  } else if (missile) {
    EngineEntity* target = GetLockedTarget();
    const PartPick pick = PickTargetPart(target, shotIndex);
    // The missile flies at the picked part, while lockedEntity keeps the handle of the whole
    // target.
    missile->target = RefTo(pick.entity ? pick.entity : target);
    missile->lockedEntity = target ? target->Handle() : kNoEntityHandle;
    if (target && !IsReplica()) ++WeaponActionTally().homingTargets;
    missile->targetTagMask = pick.tagMask;
    missile->lockedLaunch = m_targetAssigned;
    if (m_laserGuidance) {
      missile->targetPoint = m_laserHitPoint;
      if (!IsReplica()) ++WeaponActionTally().laserMissiles;
    }
    if (Car* car = OwnerCar()) {
      const ScriptTable* md = DefTable(*missile);
      const Vec3 up = GetTransform().rotation.Rotate(kUp);
      // The car's velocity at the launcher is added, so a missile leaving a moving car starts with
      // its motion as well as the upward kick.
      missile->launchVelocity = up * Float(md, "launch_vel", 10.0f) + car->GetPointVelocity(GetTransform().position);
      missile->launchEndTime = g_FrameTimer.gameTime + missile->launchTime;
    }
    ScriptTable offsets;
    const ScriptTable* d = DefTable(*this);
    if (d && d->GetTable("rnd_aim_offset", offsets)) {
      f32 r = 0.0f;
      offsets.GetFloatAt(shotIndex, r);
      r = std::max(0.0f, r);
      const f32 m = m_missileAimOffsetMul;
      // Both branches keep the offset from turning negative and meet at a multiplier of 0. With r
      // = 3 a multiplier of 1 gives 6 and one of -1 gives 1.5.
      missile->SetRandomAimOffset(m >= 0.0f ? r * (1.0f + m) : r / (1.0f - m));
    }
  }
  m_targetAssigned = false;
  m_lastMissile = RefTo(projectile);
}

// A swarm needs its ground points before the base burst starts, because each missile takes one at
// launch. The other modes go straight to the base step.
bool HomingMissileLauncher::BeginBurst() {
  if (m_area.swarmStrike) {
    if (!m_area.aim.valid) return false;
    Car* car = OwnerCar();
    if (HasAmmo() && car) {
      // The old points go first, so an aim that has become invalid leaves the list empty and the
      // burst is refused below.
      m_area.points.Clear();
      m_area.aim = m_area.TraceAimPoint(m_area.restartFromAimPoint, *car, AreaAimTarget(*car));
      if (m_area.aim.valid) {
        m_area.GeneratePoints(m_area.aim, m_area.points);
        // Shuffles the points by swapping each with itself or one before it, so the salvo does not
        // land in the order they were generated.
        for (u32 i = 1; i < m_area.points.Size(); ++i) std::swap(m_area.points[i], m_area.points[SharedRandom::NextIndex(i + 1)]);
      }
    }
    if (m_area.points.Size() == 0) return false;
  }
  if (!SingleShotWeapon::BeginBurst()) return false;
  if (m_area.swarmStrike && !IsReplica()) ++WeaponActionTally().swarmSalvos;
  // Remembered for GetChargeTimeModifier, which rewards staying on the same target.
  m_shotTarget = m_target;
  return true;
}

u8 HomingMissileLauncher::GetFireBlockReasons() {
  u8 r = SingleShotWeapon::GetFireBlockReasons();
  // Adds its own bit to the base reasons, so a launcher that requires a lock is blocked for as
  // long as it has none.
  if (!m_fireWithoutTarget && !GetLockedTarget()) r |= 0x40;
  return r;
}

bool HomingMissileLauncher::CanKeepCharging() {
  if (!m_fireWithoutTarget && !GetLockedTarget()) return false;
  return OwnerCar() && HasAmmo() && !IsCoolingDown() && !IsOverheated() && !IsPartBlocked();
}

// The bonus is added, not multiplied: 1.0 with a bonus of 0.2 gives 1.2. It applies only while the
// current lock equals the target of the last burst.
f32 HomingMissileLauncher::GetChargeTimeModifier() const {
  f32 m = SingleShotWeapon::GetChargeTimeModifier();
  if (GetLockedTarget() && WeaponTargeting::SameRef(m_target, m_shotTarget)) m += m_params.sameTargetChargeBonus;
  return m;
}

Vec3 HomingMissileLauncher::GetAimPoint() const {
  if (const EngineEntity* t = GetLockedTarget()) return WeaponTargeting::BoundsCentre(*t);
  return Weapon::GetAimPoint();
}

// A swarm is ready without a lock, a laser launcher without swarm mode is not ready at all, and
// the others need a lock.
bool HomingMissileLauncher::IsReadyToActivate() const {
  return m_area.swarmStrike || (!m_laserGuidance && GetLockedTarget());
}

i32 HomingMissileLauncher::ModeQuery(i32 kind) const {
  if (kind == 0) return m_area.swarmStrike && IsCharging() ? 2 : 0;
  if (kind == 1) return m_area.swarmStrike ? 1 : 0;
  return 0;
}

// Angles are sent only while the car's player is looking around. A negative slot gets none, slots
// from 32 up get them, and a slot from 0 to 31 only if it is the car's own player.
bool HomingMissileLauncher::SendLaserAngles(i32 clientSlot) const {
  const Car* car = OwnerCar();
  if (!car || !GetWeaponServices().lookingAround || !GetWeaponServices().lookingAround(*car)) return false;
  if (clientSlot < 0) return false;
  if (clientSlot >= 32) return true;
  return GetEntityPlayerIndex(car) == clientSlot;
}

void HomingMissileLauncher::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CORE_CHECK(!IsReplica());
  SingleShotWeapon::WriteNetState(context, s);
  s.WriteVarUInt32(WeaponTargeting::WireId(m_target));
  s.WriteVarUInt32(WeaponTargeting::WireId(m_shotTarget));
  s.WriteVarUInt32(WeaponTargeting::WireId(m_lastMissile));
  if (!m_laserGuidance) return;
  const bool angles = SendLaserAngles(context.clientSlot);
  s.WriteU8Sticky(angles ? 1 : 0);
  if (!angles) return;
  f32 yaw = m_laserYaw, pitch = m_laserPitch;
  // The negated form also catches NaN, which fails both comparisons.
  if (!(yaw >= -360.0f && yaw <= 360.0f) || !(pitch >= -90.0f && pitch <= 90.0f)) {
    // Once per definition: every launcher of a bad definition would say the same each snapshot.
    static Vector<const EntityDef*> s_warned;
    bool warned = false;
    for (const EntityDef* d : s_warned) warned |= d == Def();
    if (!warned) {
      const StringView name = Def() ? Def()->Name() : StringView("");
      CORE_LOG(LOG_ERROR, "HomingMissileLauncher '%.*s': laser angles out of range clamped.",
               static_cast<int>(name.size()), name.data());
      s_warned.PushBack(Def());
    }
    // Values outside the range would not fit the 16 bits below; a value that is not finite is sent
    // as 0.
    yaw = std::isfinite(yaw) ? std::clamp(yaw, -360.0f, 360.0f) : 0.0f;
    pitch = std::isfinite(pitch) ? std::clamp(pitch, -90.0f, 90.0f) : 0.0f;
  }
  // Maps -360 to 360 onto 0 to 65535 with rounding. A yaw of 0 is sent as 32768 and read back as
  // about 0.0055, within one step of roughly 0.011.
  s.WriteU16(static_cast<u16>(std::floor((yaw + 360.0f) / 720.0f * 65535.0f + 0.5f)));
  s.WriteU16(static_cast<u16>(std::floor((pitch + 90.0f) / 180.0f * 65535.0f + 0.5f)));
}

// Must read in the order WriteNetState writes. The three references go into locals first, so a
// broken record does not leave only some of them changed. Whether angles may follow depends on
// m_laserGuidance, which comes from the definition and not from the stream.
bool HomingMissileLauncher::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!SingleShotWeapon::ReadNetState(context, s)) return false;
  Game::EntityReference t, st, lm;
  if (!ReadRef(s, &t) || !ReadRef(s, &st) || !ReadRef(s, &lm)) return false;
  m_target = t, m_shotTarget = st, m_lastMissile = lm;
  if (!m_laserGuidance) return true;
  if (s.ReadU8Sticky() == 1) {
    // Both angles are read before either is stored. Without angles in the record the previous ones
    // stay.
    const u16 yaw = s.ReadU16(), pitch = s.ReadU16();
    if (s.failed) return false;
    m_laserYaw = static_cast<f32>(yaw) * 0.010986496f - 360.0f;
    m_laserPitch = static_cast<f32>(pitch) * 0.002746624f - 90.0f;
  }
  return !s.failed;
}

// ---------------------------------------------------------------------------------------------------
MultiTargetHomingMissileLauncher::MultiTargetHomingMissileLauncher() { SetClass(&s_class); }

void MultiTargetHomingMissileLauncher::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  SingleShotWeapon::Spawn(transform, d, xmlNode);
  const f32 r = Float(d, "lock_radius", 100.0f);
  // Kept squared so it can be compared with squared distances: 100 becomes 10000.
  m_lockRadiusSquared = r * r;
  m_targets.Reserve(static_cast<u32>(std::clamp(GetBurstSize(0), 1, 127)));
  WarnUnlessHomingProjectile(*this, "MultiTargetHomingMissileLauncher", "'HomingMissile'");
}

// Fills the list with the first enemies inside the radius, in list order and not by distance, up
// to the burst size. Targets assigned from outside take precedence and are left alone.
void MultiTargetHomingMissileLauncher::CollectTargets() {
  if (m_targetsAssigned || !OwnerCar()) return;
  m_targets.Clear();
  const Vec3 origin = WeaponTargeting::BoundsCentre(*this);
  const u32 limit = static_cast<u32>(std::clamp(GetBurstSize(0), 0, 127));
  for (u32 i = 0, n = WeaponTargeting::Count(*this); i < n && m_targets.Size() < limit; ++i) {
    EngineEntity* e = WeaponTargeting::At(*this, i);
    if (!WeaponTargeting::IsCandidate(e, m_layerMask) || !WeaponTargeting::IsEnemyOfGroup(RelationshipGroup(), e)) continue;
    if ((WeaponTargeting::BoundsCentre(*e) - origin).LengthSq() < m_lockRadiusSquared) m_targets.PushBack(e->Handle());
  }
}

void MultiTargetHomingMissileLauncher::Think() {
  // The AI's shot: an enemy between a tenth of the lock radius and the radius, nothing blocking.
  if (!IsReplica() && IsAiDriven() && OwnerCar()) {
    if (IsAiSuppressed())
      ResetAi();
    else if (GetFireBlockReasons() == 0 && AiWantsShot())
      m_fireRequested = true;
  }
  SingleShotWeapon::Think();
}

// CollectTargets must run before the assigned mark is cleared, or it would replace the assigned
// targets. The mark moves to m_salvoAssigned for this salvo's missiles, and clearing it lets the
// next burst collect anew.
bool MultiTargetHomingMissileLauncher::BeginBurst() {
  if (!SingleShotWeapon::BeginBurst()) return false;
  CollectTargets();
  m_salvoAssigned = m_targetsAssigned;
  m_targetsAssigned = false;
  return true;
}

void MultiTargetHomingMissileLauncher::OnTargetCandidate(EngineEntity* e) {
  if (!WeaponTargeting::IsCandidate(e, m_layerMask)) return;
  // The first assignment after a burst throws out what the last salvo left; the following ones add
  // to the list.
  if (!m_targetsAssigned) m_targets.Clear();
  // A salvo holds at most a burst's worth of assigned targets.
  if (m_targets.Size() >= static_cast<u32>(std::clamp(GetBurstSize(0), 1, 127))) return;
  m_targets.PushBack(e->Handle());
  m_targetsAssigned = true;
}

bool MultiTargetHomingMissileLauncher::AiWantsShot() const {
  if (!OwnerCar()) return false;
  const Vec3 origin = WeaponTargeting::BoundsCentre(*this);
  for (u32 i = 0, n = WeaponTargeting::Count(*this); i < n; ++i) {
    EngineEntity* e = WeaponTargeting::At(*this, i);
    if (!WeaponTargeting::IsCandidate(e, m_layerMask) || !WeaponTargeting::IsEnemyOfGroup(RelationshipGroup(), e)) continue;
    const f32 d2 = (WeaponTargeting::BoundsCentre(*e) - origin).LengthSq();
    // The factor 0.01 on squares is a tenth of the radius: for 100 the squared distance must lie
    // between 100 and 10000, both ends excluded.
    if (0.01f * m_lockRadiusSquared < d2 && d2 < m_lockRadiusSquared) return true;
  }
  return false;
}

void MultiTargetHomingMissileLauncher::OnProjectilesLaunched(const WeaponShotRecord& shot) {
  for (u32 i = 0; i < shot.count; ++i) {
    const i32 id = shot.projectiles[i].networkId;
    OnMissileLaunched(id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr);
  }
}

void MultiTargetHomingMissileLauncher::OnMissileLaunched(EngineEntity* projectile) {
  HomingMissile* missile = AsHomingMissile(projectile);
  if (!missile || m_targets.Size() == 0) return;
  // Shares the targets out by shots left: with 3 targets, 5, 4 and 3 shots left give entries 2, 1
  // and 0, then it repeats. A negative count is raised to 0 before the unsigned cast.
  const u32 k = static_cast<u32>(std::max(ShotsLeft(), 0)) % m_targets.Size();
  // A target that has vanished since it was listed gives the missile no reference; its turn does
  // not pass to another target.
  missile->target = RefTo(EntityIdTable::Get(m_targets[k]));
  missile->lockedLaunch = m_salvoAssigned;
  if (!IsReplica()) ++WeaponActionTally().homingTargets;
}
