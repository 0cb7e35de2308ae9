// The target lock of a single deployed unit: the candidate under the player's aim (a cone, then a
// cylinder around the aim ray), the press that hands it to the unit after an optional confirmation,
// the checks that drop the target again, and the bots' nearest-target use.
#include <cmath>
#include <limits>

#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/HighlightFade.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityServices.h"

// Finds, commits and drops the target of a single deployed unit. The candidate search keeps a
// reference in lockCandidate, and CommitLock hands that candidate to the turret, drone or bot car.
// From then on the unit itself holds the target, and it is read back through GetUnitTarget.
// ValidateLock takes a lost target away, partly at once and partly after a grace time kept in two
// deadlines, where 0 means not running. Bots choose by distance and then go through the same
// commit. ReadLockConfig must have run first, since searching, checking and committing do nothing
// without manualLock.
CVar Game_CopterResetTargetTimeout2("Game.CopterResetTargetTimeout2", CVAR_FLOAT, "1");
CVar Game_CopterLoSCacheTimeout2("Game.CopterLoSCacheTimeout2", CVAR_FLOAT, "0.5");

namespace {
// Doubles as the rejection value of LockMetric and as the starting best of a search, so a rejected
// point can never win a "less than" comparison.
constexpr f32 kNoMetric = std::numeric_limits<f32>::max();
constexpr f32 kSearchSightAge = 0.5f;
// Game time for which a bot's unit keeps a target that stays visible before a new choice is made.
constexpr f64 kBotLockPeriod = 10.0;
constexpr u32 kUnlockable = 0x02000000u;  // bit 25 of the state flags
constexpr u32 kSightClearBit = 2;         // the only bit a visible target's sight test may report
constexpr f32 kDegToRad = 0.017453292519943295f;

constexpr u8 kActiveFlag = 0x08;

// The entity's four flag bytes as one word (state, scene, set-up, cinematic).
u32 StateFlags(const EngineEntity& e) {
  // State fills bits 0-7, scene 8-15, set-up 16-23 and cinematic 24-31, so kUnlockable (bit 25) is
  // bit 1 of m_cinematicFlags.
  return e.m_stateFlags | (static_cast<u32>(e.m_sceneFlags) << 8) | (static_cast<u32>(e.m_setupFlags) << 16) |
         (static_cast<u32>(e.m_cinematicFlags) << 24);
}

// Removed, dead and untargetable entities are refused in every case; the unlockable bit counts
// when the caller asks for it, which the search for friends does not.
bool Excluded(const EngineEntity& e, bool checkUnlockable) {
  const u32 f = StateFlags(e);
  if (f & (ENTITY_REMOVED | ENTITY_DEAD | kEntityStateNotTargetable)) return true;
  return checkUnlockable && (f & kUnlockable);
}

bool Stealthed(const EngineEntity& e) {
  return e.IsA(BaseEntity::s_class) && static_cast<const BaseEntity&>(e).IsStealthed();
}

// Without the game services every target counts as visible. Otherwise the result bits 0 or 2 mean
// visible, and any other bit, as in 3, means blocked.
bool Visible(const EngineEntity& viewer, const EngineEntity& target, f32 age) {
  GameEntityServices* services = FindGameEntityServices(viewer.World());
  if (!services) return true;
  const u32 bits = services->visibility.CheckVisible(viewer.Handle(), target.Handle(), age, g_FrameTimer.gameTime);
  return (bits & ~kSightClearBit) == 0;
}

// With no detection hook installed, every target counts as detectable.
bool Detectable(const Car& car, const EngineEntity& target) {
  const DeployerServices& s = GetDeployerServices();
  return !s.detectable || s.detectable(car, target);
}

// The offset is in the car's own space, so it is rotated before it is added to the position.
Vec3 CentreOfMass(const Car& car) {
  const Transform& t = car.GetTransform();
  const Vec3 offset(car.m_centreOfMass.x, car.m_centreOfMass.y, car.m_centreOfMass.z);
  return offset.LengthSq() > 0.0f ? t.position + t.rotation.Rotate(offset) : t.position;
}

// World position of the middle of the local bounds; the range check measures between these
// middles, not between target points.
Vec3 Centre(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.LocalBoundsMin() + e.LocalBoundsMax()) * 0.5f);
}

// Points closer than about 1e-6 have no usable direction; the zero vector avoids normalising a
// length near zero.
Vec3 DirectionOrZero(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }

u8 Relationship(const EngineEntity& a, const EngineEntity& b) { return GetEntitiesRelationship(&a, &b); }
}  // namespace

// Runs on the module's own table first and, from InitFromItem, possibly on the car's afterwards.
// Most keys missing in the second table keep the value of the first. The range is read before the
// manual lock test, so modules without manual lock get it too.
void DeployerLogic::ReadLockConfig(const ScriptTable* t) {
  if (!t) return;
  t->GetBool("manual_lock", manualLock);
  t->GetFloat("max_range", maxRange);
  lockRange = maxRange;
  if (!manualLock) return;
  f32 angle = 0.0f;
  t->GetFloat("lock_angle", angle);
  // The key holds the full opening angle in degrees: 60 gives cos(30°), about 0.866. The angle
  // starts at 0 on each read, so a table without the key gives a cosine of 1, a cone with no
  // width.
  lockConeCos = std::cos(angle * 0.5f * kDegToRad);
  t->GetFloat("lock_cylinder_radius", lockCylinderRadius);
  t->GetBool("lock_is_permanent", lockIsPermanent);
  t->GetBool("reset_target_not_in_los", resetTargetNotInLos);
  t->GetBool("reset_target_not_in_scope", resetTargetNotInScope);
  t->GetFloat("lock_target_confirmation_duration", lockConfirmationDuration);
  // Set back to the default before reading, so a time from an earlier table does not carry over.
  lockAnimationTime = 1.0f;
  t->GetFloat("lock_animation_time", lockAnimationTime);
}

// Lower is better and kNoMetric is a rejection. The search, the scope check and the bots share
// this test, so a change to it moves all three.
f32 DeployerLogic::LockMetric(const Vec3& origin, const Vec3& direction, const Vec3& point, f32 coneCos, f32 range,
                              f32 cylinderRadius) {
  // The shared cone target test: its outside is this metric's rejection.
  static_assert(kConeOutside == kNoMetric);
  ConeShape cone;
  cone.minCos = coneCos;
  cone.maxDistance = range;
  cone.sideRadius = cylinderRadius;
  return ScoreConeTarget(origin, point, direction, cone);
}

// Blocks new commits for as long as the unit still has its target; once that target is gone, a
// permanent lock may be given again.
bool DeployerLogic::PermanentLockActive() const {
  return lockIsPermanent && units.Size() > 0 && GetUnitTarget() != nullptr;
}

// The candidate is resolved here because its entity may have gone since the search stored it.
bool DeployerLogic::CanLockNow() const {
  return manualLock && Game::ResolveEntityReference(lockCandidate) && HasSingleUnit() && !PermanentLockActive();
}

// Asks the unit itself, as the deployer keeps no copy of the target. A car answers through the bot
// hook; without that hook, or for other kinds of unit, the result is null.
EngineEntity* DeployerLogic::GetUnitTarget() const {
  EngineEntity* unit = units.Size() > 0 ? GetUnit(0) : nullptr;
  if (!unit) return nullptr;
  if (unit->IsA(Turret::s_class)) return static_cast<Turret*>(unit)->PriorityTarget();
  if (unit->IsA(Quadrocopter::s_class)) return static_cast<Quadrocopter*>(unit)->PrimaryEnemy();
  const DeployerServices& s = GetDeployerServices();
  if (AsCar(unit) && s.botForcedTarget) return s.botForcedTarget(*unit);
  return nullptr;
}

// Both deadlines go back to 0 with the target, so the next one starts with its full grace time.
void DeployerLogic::ClearUnitTarget(EngineEntity& unit) {
  if (unit.IsA(Turret::s_class))
    static_cast<Turret&>(unit).SetPriorityTarget(nullptr);
  else if (unit.IsA(Quadrocopter::s_class))
    static_cast<Quadrocopter&>(unit).SetPrimaryEnemy(nullptr);
  else if (AsCar(&unit) && GetDeployerServices().setBotForcedTarget)
    GetDeployerServices().setBotForcedTarget(unit, nullptr);
  notInLosDeadline = 0.0;
  notInScopeDeadline = 0.0;
}

// While the lock animation runs and the caller respects it, the target just committed is returned
// in place of the candidate under the aim.
EngineEntity* DeployerLogic::GetLockCandidate(bool respectAnimation) const {
  if (!HasSingleUnit()) return nullptr;
  if (respectAnimation && g_FrameTimer.gameTime < lockAnimationEnd) return GetUnitTarget();
  return Game::ResolveEntityReference(lockCandidate);
}

// With respectAnimation a fresh target is not reported until lockAnimationEnd has been reached.
bool DeployerLogic::HasUnitTarget(bool respectAnimation) const {
  return HasSingleUnit() && GetUnitTarget() && (!respectAnimation || g_FrameTimer.gameTime >= lockAnimationEnd);
}

// Rebuilds the candidate from nothing on each call, so one that stops qualifying disappears with
// the next call.
void DeployerLogic::UpdateLockCandidate(bool powered) {
  Car* car = FindCar();
  if (!manualLock || !car || !powered || !HasSingleUnit() || !m_owner) {
    lockCandidate = Game::kNoEntityReference;
    return;
  }
  Vec3 origin = m_owner->GetTransform().position;
  // Default ray, from the module towards the car's centre of mass; it stays in use when no player
  // aim is available.
  Vec3 direction = DirectionOrZero(CentreOfMass(*car) - origin);
  const i32 slot = GetEntityPlayerIndex(car);
  const DeployerServices& s = GetDeployerServices();
  Vec3 aimOrigin, aimDirection;
  if (slot >= 0 && slot < 32 && s.playerAim && s.playerAim(slot, &aimOrigin, &aimDirection)) {
    origin = aimOrigin;
    direction = aimDirection;
  }
  EngineEntity* unit = GetUnit(0);
  EngineEntity* best = nullptr;
  f32 bestMetric = kNoMetric;
  const u8 wanted = static_cast<u8>(supportUnit ? Game::ERelationshipKind::Friend : Game::ERelationshipKind::Enemy);
  // The cheap flag, layer and relationship tests come first and the sight test last, so sight is
  // tested just for an entity that would beat the best so far.
  const auto consider = [&](EngineEntity* e, bool aggroList) {
    if (!e || e == car || e == unit || !e->IsA(BaseEntity::s_class) || Excluded(*e, aggroList)) return;
    if (!(e->m_layerMask & m_owner->m_layerMask) || Stealthed(*e)) return;
    // A support unit does not take cars that a skill deployed.
    if (supportUnit && AsCar(e) && AsCar(e)->IsDeployedBySkill()) return;
    if (Relationship(*m_owner, *e) != wanted) return;
    const f32 metric = LockMetric(origin, direction, e->GetTargetPoint(), lockConeCos, lockRange, lockCylinderRadius);
    // The negated comparison also turns away a metric that is not a number.
    if (!(metric < bestMetric) || !Detectable(*car, *e)) return;
    if (!car->SeesThroughWalls(e) && !Visible(*car, *e, kSearchSightAge)) return;
    best = e;
    bestMetric = metric;
  };
  if (supportUnit) {
    // Friends are looked for among all live entities of the world, enemies just in the owner's
    // aggro list.
    if (EntityWorld* world = m_owner->World()) world->Container().ForEachLive([&](EngineEntity* e) { consider(e, false); });
  } else if (const auto* storage = AggroTargetComponentType::StorageOf(m_owner)) {
    for (u32 i = 0; i < storage->Count(); ++i) consider(storage->EntityAt(i), true);
  }
  lockCandidate = best && !best->IsRemoved() ? Game::MakeEntityReference(best) : Game::kNoEntityReference;
}

// A permanent lock skips all these checks. Flags, layer, stealth, relationship and range drop the
// target at once; sight and scope wait for their deadline.
void DeployerLogic::ValidateLock() {
  if (!manualLock || lockIsPermanent || !HasSingleUnit()) return;
  EngineEntity* unit = GetUnit(0);
  EngineEntity* target = GetUnitTarget();
  if (!unit || !target || !m_owner) return;
  const u8 wanted = static_cast<u8>(supportUnit ? Game::ERelationshipKind::Friend : Game::ERelationshipKind::Enemy);
  bool keep = !Excluded(*target, true) && (target->m_layerMask & m_owner->m_layerMask) && !Stealthed(*target) &&
              Relationship(*m_owner, *target) == wanted;
  // A range of 0 or less means no limit. With max_range 100, a target 90 away on one axis and 50
  // on another gives 8100 + 2500 = 10600, above 10000, and is dropped.
  if (keep && maxRange > 0.0f) keep = (Centre(*m_owner) - Centre(*target)).LengthSq() <= maxRange * maxRange;
  if (!keep) {
    ClearUnitTarget(*unit);
    return;
  }
  Car* car = FindCar();
  const f64 now = g_FrameTimer.gameTime;
  const f64 timeout = Game_CopterResetTargetTimeout2.Float();
  if (resetTargetNotInLos && car) {
    // A target seen only through the wall-hack perk counts as out of sight here.
    const bool lost = car->SeesThroughWalls(target) || !Visible(*car, *target, Game_CopterLoSCacheTimeout2.Float());
    if (!lost) {
      notInLosDeadline = 0.0;
    } else if (notInLosDeadline == 0.0) {
      // The first check without sight starts the wait. With a timeout of 1, sight lost at 20.0
      // drops the target at 21.0, but a glimpse at 20.5 sets the deadline back to 0 and a later
      // loss waits a full 1 again.
      notInLosDeadline = now + timeout;
    } else if (now >= notInLosDeadline) {
      ClearUnitTarget(*unit);
      // Going on would start a scope deadline for a target the unit no longer has.
      return;
    }
  }
  if (resetTargetNotInScope && car) {
    const Vec3 origin = m_owner->GetTransform().position;
    const Vec3 direction = DirectionOrZero(CentreOfMass(*car) - origin);
    if (LockMetric(origin, direction, target->GetTargetPoint(), lockConeCos, lockRange, lockCylinderRadius) < kNoMetric)
      notInScopeDeadline = 0.0;
    else if (notInScopeDeadline == 0.0)
      notInScopeDeadline = now + timeout;
    else if (now >= notInScopeDeadline)
      ClearUnitTarget(*unit);
  }
}

// Returns true just when the unit received a new target. With a confirmation time it has to be
// called repeatedly: with 0.5, the first call at 10.0 sets the end to 10.5, a call at 10.3 still
// returns false, and one at 10.5 commits.
bool DeployerLogic::CommitLock() {
  if (!CanLockNow()) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (lockConfirmationDuration > 0.0f) {
    if (lockConfirmationEnd == 0.0) lockConfirmationEnd = now + lockConfirmationDuration;
    if (now < lockConfirmationEnd) return false;
  }
  EngineEntity* unit = GetUnit(0);
  EngineEntity* candidate = Game::ResolveEntityReference(lockCandidate);
  bool changed = false;
  if (unit && unit->IsA(Turret::s_class)) {
    auto* turret = static_cast<Turret*>(unit);
    // Giving the same target again must not restart the animation or count as another lock.
    if (turret->PriorityTarget() != candidate) {
      turret->SetPriorityTarget(candidate);
      changed = true;
    }
  } else if (unit && unit->IsA(Quadrocopter::s_class)) {
    auto* drone = static_cast<Quadrocopter*>(unit);
    if (drone->PrimaryEnemy() != candidate) {
      drone->SetPrimaryEnemy(candidate);
      if (lockIsPermanent) drone->SetSuicideWithoutTarget(true);
      changed = true;
    }
  } else if (unit && AsCar(unit)) {
    const DeployerServices& s = GetDeployerServices();
    // Without a hook to read the present target, each commit is taken as a change.
    if (s.setBotForcedTarget && (!s.botForcedTarget || s.botForcedTarget(*unit) != candidate)) {
      s.setBotForcedTarget(*unit, candidate);
      changed = true;
    }
  }
  if (changed) {
    notInLosDeadline = 0.0;
    notInScopeDeadline = 0.0;
    lockAnimationEnd = now + lockAnimationTime;
    ModuleEffects::Count(ModuleEffects::Effect::LocksCommitted);
    return true;
  }
  // The unit already had this candidate, so the confirmation is rearmed and the next call starts a
  // new wait.
  lockConfirmationEnd = 0.0;
  return false;
}

// The console variable is looked up once; if it does not exist, thinking counts as switched on.
void DeployerLogic::BotLock() {
  static const CVar* aiThink = CVar::Find(StringView("ai_think"));
  Car* car = FindCar();
  if (!HasSingleUnit() || !manualLock || (aiThink && !aiThink->Bool()) || !m_owner || !car) return;
  if (!(m_owner->m_stateFlags & kActiveFlag) || car->m_script.notifyContact) return;
  EngineEntity* unit = GetUnit(0);
  // A target out of sight is cleared and the search below follows in the same call. A visible one
  // is kept until botLockNext.
  if (EngineEntity* target = GetUnitTarget()) {
    if (!car->SeesThroughWalls(target) && !Visible(*car, *target, kSearchSightAge)) {
      if (unit) ClearUnitTarget(*unit);
    } else if (g_FrameTimer.gameTime < botLockNext) {
      return;
    }
  }
  // For support units this method can clear a target but does not choose one.
  if (supportUnit) return;
  const auto* storage = AggroTargetComponentType::StorageOf(m_owner);
  if (!storage) return;
  const Vec3 origin = m_owner->GetTransform().position;
  const Vec3 aimPoint = m_owner->GetTargetPoint();
  EngineEntity* best = nullptr;
  f32 bestD2 = kNoMetric;
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    if (!e || e == unit || !e->IsA(BaseEntity::s_class) || Excluded(*e, true)) continue;
    if (!(e->m_layerMask & m_owner->m_layerMask) || Stealthed(*e)) continue;
    if (Relationship(*m_owner, *e) != static_cast<u8>(Game::ERelationshipKind::Enemy) || !Detectable(*car, *e)) continue;
    if (!car->SeesThroughWalls(e) && !Visible(*car, *e, kSearchSightAge)) continue;
    const Vec3 point = e->GetTargetPoint();
    // Squared distances are enough to find the nearest, and the order stays the same.
    const f32 d2 = (point - aimPoint).LengthSq();
    if (!(d2 < bestD2)) continue;
    // Only the range limits the bots' lock: the direction is the point's own.
    if (LockMetric(origin, DirectionOrZero(point - origin), point, lockConeCos, lockRange, lockCylinderRadius) == kNoMetric)
      continue;
    best = e;
    bestD2 = d2;
  }
  if (!best) return;
  lockCandidate = Game::MakeEntityReference(best);
  // The period holds back just a unit that has a target. Without one, search and commit repeat on
  // every call, which lets a confirmation time run out.
  CommitLock();
  botLockNext = g_FrameTimer.gameTime + kBotLockPeriod;
}
