// The turret's think pass: the acting gate, target choice, aim, the shot cadence and the launch of
// each shot, the shot notification, rope damage ticks, the ropes' haptics and the harpoon path checks.
//
// [SECTION] think
// [SECTION] target choice
// [SECTION] cadence and shots
// [SECTION] ropes

#include <algorithm>
#include <cmath>

#include "Game/Skills/ModuleEffects.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Projectile/DamageHighlight.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarWelds.h"
#include "Game/Skills/Rope.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Modules/Turret.h"

#include "Engine/Entity/EffectEntity.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/VisibilityCache.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/WeaponTally.h"

namespace {
// Runs a turret from its per-frame pass to the projectile leaving the muzzle. Think settles
// whether the turret may act, ChooseTarget fills the current target, ComputeAim turns that into an
// aim point and a wish to fire, the aim controller turns toward the point, and RunCadence spends
// the wish on Fire. The steps pass data through members such as m_currentTarget, m_aim and
// m_ropes, so their order matters. A replica skips target choice and cadence and fires when a shot
// notification arrives. Calls into the AI, ropes and projectiles go through the TurretServices
// table, whose rope entries and default launch are defined at the end.
constexpr f32 kAirstrikeRateCoef = 0.003141593f;
constexpr f32 kMinAirstrikeRate = 1.0f, kMaxAirstrikeRate = 600.0f;
constexpr f32 kAirstrikeHeightMargin = 15.0f;
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
constexpr f32 kDefaultLevelTop = 4096.0f;
constexpr f32 kAirShootAimDistance = 100.0f;

bool AiThinks() {
  // The lookup runs once, on the first call, and the pointer is kept. A variable that was not
  // found counts as switched on.
  static const CVar* cvar = CVar::Find(StringView("ai_think"));
  return !cvar || cvar->Int() != 0;
}

// Null counts as dying, so callers can pass the result of a failed lookup straight in.
bool Dying(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }

bool Targetable(const EngineEntity* e) {
  return !Dying(e) && !(e->m_stateFlags & kEntityStateNotTargetable) &&
         !(e->m_cinematicFlags & kEntityExcludedFromEnemyMemory);
}

bool Stealthed(const EngineEntity* e) {
  // The type test must come first: the cast is valid just for a BaseEntity. Other entities count
  // as not stealthed.
  return e->IsA(BaseEntity::s_class) && static_cast<const BaseEntity*>(e)->IsStealthed();
}

bool IsEnemy(const EngineEntity* a, const EngineEntity* b) {
  return GetEntitiesRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy);
}

Vec3 CentreOf(const EngineEntity* e) {
  const Transform& t = e->GetTransform();
  // The bounds are local, so their middle is scaled, then rotated, then moved to the entity's
  // position. For an entity whose origin lies at its feet this gives the middle of its body.
  return t.position + t.rotation.Rotate((e->m_localBoundsMin + e->m_localBoundsMax) * 0.5f * t.scale);
}

// A frame whose forward (local -z) is `forward`; up is built against the world up, or the world x when
// the direction is within 0.01 of vertical.
Quat FrameFacing(const Vec3& forward) {
  // The reference must not be parallel to the direction, or the cross product has no length to
  // normalise. The airstrike's straight-down direction (0, -1, 0) takes the world x branch and
  // gets right = (0, 0, 1) and up = (1, 0, 0).
  const Vec3 reference = std::fabs(forward.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
  const Vec3 right = Cross(forward, reference).Normalized();
  const Vec3 up = Cross(right, forward).Normalized();
  Matrix4 m = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 0, 0));
  m.SetAxis(0, right, 0.0f);
  m.SetAxis(1, up, 0.0f);
  m.SetAxis(2, forward * -1.0f, 0.0f);
  return Quat::FromMatrix(m);
}

}  // namespace

// [SECTION] think

Vec3 UnitSpreadDirection(const Vec3& axis, f32 degrees) {
  // Written as a negated comparison so that a NaN spread also returns the axis. This path takes no
  // number from the shared generator, while a real spread takes two.
  if (!(degrees > 0.0f)) return axis;
  const f32 cosMax = std::cos(std::min(degrees, 180.0f) * 0.017453292f);
  // Drawing the cosine evenly, not the angle, spreads the directions evenly over the cap's area.
  // With 60 degrees cosMax is 0.5, so a draw of 0.5 gives c = 0.75 and s = 0.66. The spread is the
  // angle from the axis to the rim, not the full opening.
  const f32 c = 1.0f - SharedRandom::NextFloat() * (1.0f - cosMax);
  const f32 s = std::sqrt(std::max(0.0f, 1.0f - c * c));
  const f32 phi = SharedRandom::NextFloat() * 6.2831853f;
  const Quat frame = FrameFacing(axis);
  // The z component is negative because forward is local -z in the frames FrameFacing builds.
  const Vec3 local(s * std::cos(phi), s * std::sin(phi), -c);
  return frame.Rotate(local).Normalized();
}

bool Turret::CanAct() const {
  const TurretServices& s = GetTurretServices();
  if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return false;
  if (!AiThinks() || !(m_stateFlags & kEntityStateAiThink)) return false;
  // Ammunition of -1 passes this test because it means unlimited; exactly 0 stops the turret.
  if (g_FrameTimer.gameTime < m_activeFrom || m_ammo == 0) return false;
  if (AuraHolderComponent::HasAura(AuraHolderComponent::Get(this), kAuraNoActing)) return false;
  // An installed rule replaces the battle-state test below completely instead of adding to it.
  if (s.rulesLetAct) return s.rulesLetAct();
  // With rules of a game mode, units act only while the battle runs.
  const GameplayHooks& g = Gameplay();
  // Without a rules hook, or with a gameplay kind of 0 or less, there is no battle state to wait
  // for and the turret may act.
  if (!g.rulesGameplayKind || g.rulesGameplayKind() <= 0) return true;
  return g.rulesBattleState && g.rulesBattleState() == 5;
}

void Turret::Think() {
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  const TurretServices& s = GetTurretServices();
  // Also what ends a firing animation: Fire starts one, and once it has finished this puts the
  // model back to idle.
  if (m_renderModel && (CurrentActivity() == kActivityNone || IsActivityFinished())) StartActivity(kActivityIdle, true);
  const bool server = !IsReplica();
  if (server) {
    // Must run before CanAct below, which refuses to act under such an aura. Clearing it first
    // means a turret with a live shield does not lose the frame.
    if (m_shield.IsShieldAlive())
      if (AuraHolderComponent* auras = AuraHolderComponent::Get(this)) auras->RemoveAurasOfKind(kAuraNoActing);
    // An owner that no longer resolves counts as dead, since Dying accepts null. A turret that had
    // no owner in the first place is kept out by the handle test. After Remove the pass ends at
    // once, so none of the later steps run on a removed entity.
    if (s.deployablesDieWithOwner && s.deployablesDieWithOwner() && !(m_stateFlags & ENTITY_DEAD) &&
        m_ownerHandle != kNoEntityHandle && Dying(m_owner.IsSet() ? m_owner.Resolve() : EntityIdTable::Get(m_ownerHandle))) {
      Remove();
      return;
    }
  }
  // Taken once and reused for the target, the cadence and the shield, so those steps agree within
  // the frame. ComputeAim does not look at it.
  const bool acting = CanAct();
  if (server) {
    // The memory forgets the dead, the untargetable and friends every frame, acting or not.
    if (EnemyMemory* memory = EnemyMemory::Get(this)) memory->Prune();
    // Cast on the turret itself on the first frame it may act, then cleared so it is not cast
    // again.
    if (acting && m_spell) {
      SpellCastRequest cast;
      cast.spell = m_spell;
      cast.castingEntity = this;
      cast.targetEntity = this;
      cast.caster = Handle();
      cast.position = GetTransform().position;
      CastSpell(cast);
      m_spell = nullptr;
    }
    // Called even when the turret may not act: with false it drops the current target and resets
    // the air-shooting countdown.
    ChooseTarget(acting);
    ApplyRopeScales(now);
  }
  // Runs on replicas too, so that their gun turns toward its aim point between snapshots.
  ComputeAim();
  const Vec3 origin = BoxCentre();
  // Turning comes after the aim point is set and before the cadence, so a shot fired in this frame
  // leaves along the angles reached in this frame, not toward the aim point itself.
  m_aimController.Turn(GetTransform(), origin, m_aim.aimPoint, m_weapon.rotSpeed, dt);
  if (server) {
    // This is the wish to fire, not a shot, so it stays on while the cooldown runs. The looping
    // sound and the airstrike visuals depend on that. A replica does not compute it here.
    m_shooting = m_aim.wantFire;
    if (acting) RunCadence(dt);
    // m_shieldStarted takes the result of CreateShield, so a failed attempt is tried again on a
    // later acting frame and a successful one is not repeated.
    if (acting && !m_shieldStarted && m_shield.CanCreateShield()) {
      m_shieldStarted = m_shield.CreateShield(*this);
    }
  }
  // With a grain sound the firing noise is one loop on channel 0 that follows m_shooting. Fire
  // leaves out its single-shot sound in that case, because it would use the same channel.
  if (m_hasShotGrainSound) {
    if (m_shooting && !IsSoundEventPlaying(0))
      PlayDefSound(0, "shot_grain_sound");
    else if (!m_shooting)
      StopChannelSounds(0);
  }
  // The flag is read again here because RunCadence may have destroyed the turret with its last
  // round earlier in this pass.
  if (!(m_stateFlags & ENTITY_DEAD)) AnimatedEntity::Think();
  RunHarpoonHaptics();
  UpdateUnitPerkEffect(m_workEffect, EntityIdTable::Get(GetOwnerHandle()), m_manualLock);
  UpdateAirstrikeVisuals();
  // Its hits' heat or cold shows on its model (the look's colour; its noise texture is the sensor's).
  DamageHighlight::Update(DamageHighlight::Context{dt, now, nullptr, {nullptr, nullptr}}, *this);
  // Once in its life: the team outline, now that the placer has given its player index and group.
  if (!m_firstThinkDone && !IsRemoved())
    if (OutlineComponent* outline = OutlineComponentType::Get(this)) outline->Refresh();
  m_firstThinkDone = true;
}

// [SECTION] target choice

void Turret::ChooseTarget(bool acting) {
  EngineEntity* target = nullptr;
  if (acting) {
    // Air shooting skips the memory scan and the merge with the owner's memory: ChooseAirTarget
    // looks through the aggro records directly.
    if (m_airShooting) {
      target = ChooseAirTarget();
    } else {
      // A harpoon picks from the same memory as an ordinary gun: its own sight first, then what its
      // owner knows; without that update it only ever knew what others wrote into it.
      const TurretServices& s = GetTurretServices();
      const f32 range = m_weapon.optimalRange;
      // The forget radius is wider than the sight radius, so a target moving around the edge is
      // not dropped and found again. With an optimal range of 100 the turret notices within 85 and
      // forgets beyond 130.
      if (s.scanMemory) s.scanMemory(*this, 0.85f * range, 1.3f * range);
      if (EnemyMemory* memory = EnemyMemory::Get(this))
        if (EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle())) memory->AbsorbFrom(owner);
      if (m_isHarpoon) {
        // Stale ropes have to go first: ChooseHarpoonTarget passes over whatever a listed rope
        // still holds.
        PruneRopes();
        target = ChooseHarpoonTarget();
      } else if (s.chooseTarget) {
        target = s.chooseTarget(*this, m_layerMask, range, CurrentTarget(), m_priorityTarget.Resolve());
      }
    }
  }
  if (target) {
    // Compared with the old handle before it is overwritten, so the sound marks a change of
    // target. An airstrike turret is left out because its work sound uses channel 4.
    if (target->Handle() != m_currentTarget && !IsRemoved() && !IsSoundEventPlaying(4) && !(m_airstrikeRadius > 0.0f))
      PlayDefSound(4, "aim_complete");
    m_currentTarget = target->Handle();
    // Zero means no countdown is running. With an air-shoot time of 2 s, a target found at 10.0
    // sets 12.0. Switching to another target at 11.0 keeps 12.0, but one frame without a target
    // resets it and the wait starts over.
    if (m_airShooting && m_airShootDeadline == 0.0) m_airShootDeadline = g_FrameTimer.gameTime + m_airShootTime;
  } else {
    m_currentTarget = kNoEntityHandle;
    m_airShootDeadline = 0.0;
  }
}

EngineEntity* Turret::ChooseAirTarget() const {
  const TurretServices& s = GetTurretServices();
  const f32 rangeSq = m_airShootEnemyDistance * m_airShootEnemyDistance;
  const Vec3 centre = BoxCentre();
  // The sight test stands last because it can be the costly one; the cheap flag, team and distance
  // tests reject most candidates before it. The cast is needed because the service takes a turret
  // that is not const.
  const auto valid = [&](EngineEntity* e) {
    return e && e != this && Targetable(e) && (e->m_layerMask & m_layerMask) && e->IsA(BaseEntity::s_class) &&
           IsEnemy(this, e) && !Stealthed(e) && (CentreOf(e) - centre).LengthSq() < rangeSq &&
           (!s.visible || s.visible(const_cast<Turret&>(*this), *e));
  };
  // The priority target wins if it passes the same tests. Otherwise the first valid entity in
  // storage order is taken, not the nearest.
  if (EngineEntity* p = m_priorityTarget.Resolve(); valid(p)) return p;
  if (const auto* storage = AggroTargetComponentType::StorageOf(this))
    for (u32 i = 0; i < storage->Count(); ++i)
      if (EngineEntity* e = storage->EntityAt(i); valid(e)) return e;
  return nullptr;
}

void Turret::PruneRopes() {
  const TurretServices& s = GetTurretServices();
  // The index moves on only when an entry is kept: EraseSwap puts the last entry into the freed
  // slot, and that one still has to be examined.
  for (u32 i = 0; i < m_ropes.Size();) {
    EngineEntity* rope = m_ropes[i].Resolve();
    bool drop = !rope;
    // A limit of 0 means no cap. With a limit of 2 and three live ropes, the third is detached. If
    // the first of three has already gone, the last one moves into its slot and both survivors
    // stay.
    if (rope && m_maxRopes && i >= m_maxRopes) {
      if (s.detachRope) s.detachRope(*rope);
      drop = true;
    } else if (rope) {
      EngineEntity* hooked = s.ropeHooked ? s.ropeHooked(*rope) : nullptr;
      // The hooked car is the hooked entity or the car of a hooked part; its final blast ends the rope.
      const Car* car = AsCar(hooked);
      if (!car)
        if (CarPart* part = AsCarPart(hooked)) car = part->FindParentCar();
      // A rope that holds nothing is dropped from the list without a detach call; one that holds
      // something dead or wrecked is detached first.
      if (!hooked || Dying(hooked) || (car && car->m_wreck)) {
        if (hooked && s.detachRope) s.detachRope(*rope);
        drop = true;
      }
    }
    if (drop)
      m_ropes.EraseSwap(i);
    else
      ++i;
  }
  // Kept as a flag beside the list because RunHarpoonHaptics tests it before walking the ropes.
  m_ropesAttached = !m_ropes.Empty();
}

EngineEntity* Turret::ChooseHarpoonTarget() {
  const TurretServices& s = GetTurretServices();
  const Vec3 centre = BoxCentre();
  const f32 range = m_weapon.optimalRange;
  const auto hooked = [&](const EngineEntity* e) {
    for (const TurretEntityRef& r : m_ropes)
      if (EngineEntity* rope = r.Resolve(); rope && s.ropeHooked && s.ropeHooked(*rope) == e) return true;
    return false;
  };
  const auto seen = [&](EngineEntity* e) { return !s.visible || s.visible(*this, *e); };
  EngineEntity* current = CurrentTarget();
  // Staying with a target that still qualifies avoids switching each time another comes nearer. It
  // is given up here when its last path check was blocked, while a target not yet checked gets the
  // benefit of the doubt.
  if (current && Targetable(current) && (current->m_layerMask & m_layerMask) && !Stealthed(current) &&
      IsEnemy(this, current) && !hooked(current) && (CentreOf(current) - centre).LengthSq() < range * range &&
      seen(current)) {
    const TurretPathCheck* record = nullptr;
    for (const TurretPathCheck& c : m_pathChecks)
      if (c.target == current->Handle()) record = &c;
    if (!record || record->clear) return current;
  }
  const EnemyMemory* memory = EnemyMemory::Get(this);
  if (!memory) return nullptr;
  EngineEntity* best = nullptr;
  bool bestClear = true;  // "clear" of the record of the best so far: no best yet counts as clear
  f64 bestTime = 0.0;
  f32 bestDistSq = range * range;
  const f64 now = g_FrameTimer.gameTime;
  for (const EnemyMemory::Entry& entry : memory->entries) {
    // Only enemies seen within the last 0.1 s are considered; older memories are not worth a rope.
    if (entry.lastSeen <= now - 0.1) continue;
    EngineEntity* e = EntityIdTable::Get(entry.enemy);
    if (!e || Dying(e) || !(IsCarEntity(e) || EntityIsQuadrocopter(e))) continue;
    if (m_noRopeToLeviathans && IsCarEntity(e) && s.isLeviathan && s.isLeviathan(*e)) continue;
    if (hooked(e) || !seen(e)) continue;
    // An enemy without a path record counts as clear and checked at time 0, so it is tried before
    // those known to be blocked.
    bool clear = true;
    f64 time = 0.0;
    for (const TurretPathCheck& c : m_pathChecks)
      if (c.target == e->Handle()) {
        clear = c.clear;
        time = c.lastCheck;
      }
    const f32 d2 = (CentreOf(e) - centre).LengthSq();
    bool take = false;
    // Suppose the range is 100 and A, at 50 and blocked at time 12.0, is the best so far. B, at 80
    // with no record, replaces it because clear beats blocked. Had C come instead, blocked at
    // 11.0, it would also replace A, because its check is older. Since a check renews the time,
    // blocked targets take turns. Otherwise the nearer one wins.
    if (clear && !bestClear)
      take = true;
    else if (!clear && time < bestTime)
      take = true;
    else if (d2 < bestDistSq)
      take = true;
    if (!take) continue;
    best = e;
    bestClear = clear;
    bestTime = time;
    bestDistSq = d2;
  }
  return best;
}

bool Turret::CheckHarpoonPath(EngineEntity& target) {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  // One timer serves the whole turret, not one per target. A false answer can therefore mean that
  // no check was due, and the stored records stay as they are.
  if (now < m_nextPathCheck) return false;
  m_nextPathCheck = now + kPathCheckPeriod;
  TurretPathCheck* record = nullptr;
  for (TurretPathCheck& c : m_pathChecks)
    if (c.target == target.Handle()) record = &c;
  if (!record) {
    if (m_pathChecks.Size() < kMaxPathChecks) {
      record = &m_pathChecks.PushBack(TurretPathCheck{});
    } else {
      // With all 16 slots in use, the record with the oldest check is overwritten.
      record = &m_pathChecks[0];
      for (TurretPathCheck& c : m_pathChecks)
        if (c.lastCheck < record->lastCheck) record = &c;
    }
  }
  record->target = target.Handle();
  record->lastCheck = now;
  const TurretServices& s = GetTurretServices();
  // Traced from the first muzzle whichever barrel fires next. Without a trace service the path
  // counts as clear.
  record->clear = !s.traceLineClear || s.traceLineClear(*this, MuzzlePoint(0), target.GetTransform().position, kPathMask);
  return record->clear;
}

void Turret::ComputeAim() {
  const TurretServices& s = GetTurretServices();
  // Cleared first, so the early returns below leave the gun silent unless they set it. The aim
  // point is not cleared and keeps its last value.
  m_aim.wantFire = false;
  // Script control overrides the other modes, the rope cap and the path check included.
  if (m_scriptControl) {
    m_aim.wantFire = m_scriptWantFire;
    m_aim.aimPoint = m_scriptAimPoint;
    return;
  }
  if (m_airShooting) {
    const u32 bone = m_barrelCount > 1 ? 1u : 0u;
    const Matrix4 muzzle = m_renderModel ? BoneWorldMatrix(m_fireBones[bone]) : GetTransform().ToMatrix();
    // The point lies 100 units along the muzzle's present forward axis, which is -z, so the gun
    // holds its direction instead of tracking the enemy. With several barrels the second one's
    // bone is used.
    m_aim.aimPoint = muzzle.Translation() + muzzle.Axis(2).Normalized() * -kAirShootAimDistance;
    m_aim.wantFire = m_airShootDeadline != 0.0 && g_FrameTimer.gameTime >= m_airShootDeadline;
    return;
  }
  // At the rope cap the harpoon stops firing and keeps its last aim point.
  if (m_maxRopes && m_ropes.Size() >= m_maxRopes) return;
  EngineEntity* target = CurrentTarget();
  if (m_airstrikeRadius > 0.0f) {
    // An airstrike needs no target: it wants to fire from its start time on. The aim point is left
    // alone because its shots do not leave along the barrel.
    m_aim.wantFire = g_FrameTimer.gameTime >= m_activeFrom;
    if (DebugWeapons())
      DebugDrawQueue::ForScene(GetScene())
          .Add(DebugDrawQueue::Sphere(GetTransform().position, m_airstrikeRadius, 0x40ff8000u), g_FrameTimer.gameTime);
    return;
  }
  if (!target) {
    // The aim model starts over with its reaction time on the next target.
    m_aiAim.target = kNoEntityHandle;
    m_aiAim.firing = 0;
    return;
  }
  // Between path checks the path counts as blocked: a harpoon fires only on a check that finds it clear.
  if (!IsReplica() && m_isHarpoon && !CheckHarpoonPath(*target)) return;
  // The eye is moved from the box centre one step along the current aim direction, so the solver
  // works from a point ahead of the centre. A harpoon reaches this line on the server only in a
  // frame whose path check came out clear.
  const Vec3 origin = BoxCentre() + m_aimController.Direction(GetTransform());
  if (s.solveAim) {
    s.solveAim(*this, *target, origin, &m_aim);
  } else {
    m_aim.aimPoint = CentreOf(target);
    m_aim.wantFire = true;
  }
}

// [SECTION] cadence and shots

f32 Turret::CadenceRate() const {
  const f32 rate = m_weapon.fireRate;
  // The rate grows with the covered area. At 60 shots a minute a radius of 10 gives about 18.8 and
  // a radius of 50 about 471, while a radius of 100 would give about 1885 and is held to 600.
  if (m_airstrikeRadius > 0.0f)
    return std::clamp(m_airstrikeRadius * m_airstrikeRadius * rate * kAirstrikeRateCoef, kMinAirstrikeRate,
                      kMaxAirstrikeRate);
  return rate;
}

void Turret::RunCadence(f32 dt) {
  m_shotCooldown -= dt;
  if (m_shotCooldown <= 0.0f && m_aim.wantFire) {
    const f32 rate = CadenceRate();
    // Adding the interval, not assigning it, carries the overshoot. With 0.01 s left and a frame
    // of 0.03 s the cooldown is -0.02; at 600 shots a minute 0.1 is added, leaving 0.08. A rate of
    // 0 or less gives a shot a minute and avoids the division.
    m_shotCooldown += rate > 0.0f ? 60.0f / rate : 60.0f;
    Fire(-1, m_currentBarrel, nullptr);
    // Relies on m_barrelCount being at least 1; a turret without fire bones must still count one
    // barrel.
    m_currentBarrel = (m_currentBarrel + 1) % m_barrelCount;
    // Unlimited ammunition (-1) passes by untouched. The count drops after Fire, so the last round
    // has been launched before the turret destroys itself, without its kill blast.
    if (m_ammo > 0) {
      if (--m_ammo == 0) Suicide(true);
    } else if (m_ammo == 0) {
      Suicide(true);
    }
    if (RadarVisionComponent* radar = RadarVisionComponent::Get(this)) radar->lastShotTime = g_FrameTimer.gameTime;
  }
  // A gun that waits does not save up time, and an interval shorter than the frame does not build
  // a backlog: what is left below zero is dropped.
  if (m_shotCooldown < 0.0f) m_shotCooldown = 0.0f;
  // Since Think calls RunCadence just for an acting turret, rope damage pauses with the gun.
  TickRopeDamage();
}

f32 Turret::ShotDamageMultiplier() const {
  f32 bonus = 0.0f;
  EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
  if (owner && IsCarEntity(owner)) {
    // An installed service takes precedence over the car's own bonus. An owner that is not a car,
    // or no owner, gives none. A scale of 1.5 with a bonus of 0.2 yields 1.8.
    if (GetTurretServices().ownerDamageBonus)
      bonus = GetTurretServices().ownerDamageBonus(const_cast<Turret&>(*this), *owner);
    else if (const Car* car = AsCar(owner))
      bonus = car->GetKindDamageBonus(this, 1, m_manualLock);
  }
  return m_weaponDamageScale * (1.0f + bonus);
}

namespace {
// A positive launch pitch turns the frame about its own right axis, its forward axis rising.
Transform PitchedUp(Transform frame, f32 degrees) {
  // Zero, negative and non-finite angles leave the frame unchanged. Multiplying on the right
  // applies the pitch in the frame's own axes, wherever it points.
  if (degrees > 0.0f && std::isfinite(degrees))
    frame.rotation = (frame.rotation * Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), degrees * 0.017453292f)).Normalized();
  return frame;
}
}  // namespace

Transform Turret::LaunchFrame(u32 barrel) const {
  Transform frame;
  if (m_airstrikeRadius > 0.0f) {
    // The distance is drawn first, the bearing second; swapping them changes where a given random
    // sequence puts its shots.
    const u32 first = SharedRandom::Step(), second = SharedRandom::Step();
    // The draw becomes a fraction of the radius and the bearing runs from -180 to 180 degrees.
    // With a radius of 40, a middle draw for both gives d = 20 and bearing 0, so the shot falls at
    // z + 20. Distance is even along the radius, so shots fall denser near the middle.
    const f32 d = static_cast<f32>(static_cast<f64>(first - 1u) * m_airstrikeRadius / 4294967296.0);
    const f32 bearing = static_cast<f32>(static_cast<f64>(second - 1u) * 360.0 / 4294967296.0 - 180.0);
    const f32 b = bearing * 0.017453292f;
    const TurretServices& s = GetTurretServices();
    // Shots start above the level's top so that nothing in the level is above them: 4096 + 15 =
    // 4111 without a service.
    const f32 top = (s.levelTop ? s.levelTop(World()) : kDefaultLevelTop) + kAirstrikeHeightMargin;
    const Vec3& p = GetTransform().position;
    frame.position = Vec3(p.x + d * std::sin(b), top, p.z + d * std::cos(b));
    frame.rotation = FrameFacing(Vec3(0.0f, -1.0f, 0.0f));
    if (DebugWeapons())
      DebugDrawQueue::ForScene(GetScene()).Add(DebugDrawQueue::Sphere(frame.position, 1.0f, 0xffff8000u), g_FrameTimer.gameTime);
    // In this downward frame up is world +x, so a launch angle tips the falling shot toward +x.
    return PitchedUp(frame, m_projectile.projectile_launch_angle);
  }
  const Vec3 axis = m_aimController.Direction(GetTransform());
  // The spread is applied around the turret's present angles, so a gun still turning shoots where
  // it points.
  Vec3 dir = UnitSpreadDirection(axis, m_weapon.spreadStat);
  CORE_CHECK(std::fabs(dir.Length() - 1.0f) <= 0.01f);
  frame.rotation = FrameFacing(dir);
  frame.position = MuzzlePoint(barrel);
  return PitchedUp(frame, m_projectile.projectile_launch_angle);
}

bool Turret::MuzzleVisualsShown() const { return !IsRemoved() && MainCameraWithin(GetTransform().position, 100.0f); }

void Turret::Fire(i32 projectileId, u32 barrel, const Transform* frame) {
  // Also protects the per-barrel arrays read below, which are indexed by this value.
  if (barrel >= m_barrelCount) return;
  CORE_CHECK(IsReplica() ? frame != nullptr : projectileId == -1);
  if (!m_projectileDef) return;
  // A replica shows the shot from the server's barrel.
  if (IsReplica()) m_currentBarrel = barrel;
  // A replica must use the given frame: drawing its own spread would send the shot elsewhere than
  // on the server.
  const Transform launch = frame ? *frame : LaunchFrame(barrel);
  const TurretServices& s = GetTurretServices();
  const i32 id = s.launch ? s.launch(*this, *m_projectileDef, launch, projectileId) : -1;
  // A failed launch is not counted, yet the effects, sound and notification below still follow.
  if (!IsReplica() && s.launch && id != TurretServices::kLaunchFailed) {
    ModuleEffects::Count(ModuleEffects::Effect::TurretShots);
    if (m_scriptControl) ++WeaponActionTally().scriptTurretShots;
  }
  if (MuzzleVisualsShown()) {
    if (EffectEntity* fx = EffectEntity::FromHandle(m_shotEffects[barrel])) fx->Restart(false);
    CreateEffectFromDefKey("multiple_shot_effect", true, m_fireBones[barrel]);
  }
  if (!m_hasShotGrainSound) PlayDefSound(0, "shot_once_sound");
  if (m_renderModel) {
    // Barrels 0 to 3 map to activities 43 to 46; a model without the barrel's own sequence falls
    // back to activity 16.
    const EActivity barrelActivity = static_cast<EActivity>(43 + barrel);
    if (HasSequenceForActivity(barrelActivity))
      StartActivity(barrelActivity, false);
    else if (HasSequenceForActivity(16))
      StartActivity(16, false);
  }
  // Sent by the authority alone, and only when the turret has a network id to address it by. The
  // fields must be written in the order OnEntityNotification reads them.
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    // The failure code has no meaning to the receiver, so it travels as -1, the same as a
    // projectile without a network id.
    payload.WriteCompactIndex(id == TurretServices::kLaunchFailed ? -1 : id);
    payload.WriteU8(static_cast<u8>(barrel));
    payload.Write64(ShortVec3::Pack(launch.position));
    payload.WriteUInt32(PackQuaternion32(launch.rotation));
    payload.WriteFloat(launch.scale.x);
    payload.WriteFloat(launch.scale.y);
    payload.WriteFloat(launch.scale.z);
    SendNotification(kNotifyShot, &payload);
  }
}

void Turret::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != kNotifyShot) return;
  payload.m_allReadOk = true;
  // The sum is 217 bits: 17 counted for the id, 8 for the barrel, 64 for the position, 32 for the
  // rotation and 96 for the three scale floats. Testing it first avoids reading fields out of a
  // short payload.
  if (payload.BitsLeftToRead() < 17 + 8 + 64 + 32 + 96) {
    CORE_LOG(LOG_ERROR, "Turret: a shot notification ended early; no shot.");
    return;
  }
  const i32 id = payload.ReadCompactIndex();
  const u32 barrel = payload.ReadU8Value();
  Transform t;
  t.position = ShortVec3::Unpack(payload.Read64Value());
  t.rotation = UnpackQuaternion32(payload.ReadUInt32Value());
  t.scale.x = payload.ReadFloat();
  t.scale.y = payload.ReadFloat();
  t.scale.z = payload.ReadFloat();
  // The length test counts a fixed 17 bits for the id, so the reads themselves are checked once
  // more.
  if (!payload.m_allReadOk) {
    CORE_LOG(LOG_ERROR, "Turret: a shot notification ended early; no shot.");
    return;
  }
  if (!std::isfinite(t.scale.x) || !std::isfinite(t.scale.y) || !std::isfinite(t.scale.z) ||
      !std::isfinite(t.position.x) || !std::isfinite(t.rotation.w)) {
    CORE_LOG(LOG_ERROR, "Turret: a shot notification with a non-finite frame; no shot.");
    return;
  }
  // Fire would drop such a barrel silently; testing here puts the mismatch in the log.
  if (barrel >= m_barrelCount) {
    CORE_LOG(LOG_ERROR, "Turret: shot from barrel %u of a turret with %u barrels; no shot.", barrel, m_barrelCount);
    return;
  }
  if (!IsReplica()) return;
  Fire(id, barrel, &t);
}

void Turret::Suicide(bool noKillBlast) {
  CORE_CHECK(!IsReplica());
  // A turret already dead or removed is left alone, so its death does not run twice.
  if (m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) return;
  HealthComponent* health = HealthComponentType::Get(this);
  // With noKillBlast the flags become 0xA01 | 0x20000 = 0x20A01.
  const u32 flags = kSuicideFlags | (noKillBlast ? kNoKillBlastFlag : 0u);
  if (!health) {
    // Nothing to take the damage: the death is run directly.
    DamageInfo d(this, this, 0.0f, flags);
    OnKilled(d);
    return;
  }
  // The damage equals the health left now, and the turret is both source and attacker, so the
  // death goes through the normal damage path.
  DamageInfo d(this, this, health->Health(), flags);
  d.position = BoxCentre();
  health->ApplyDamage(d);
}

void Turret::ForceAimToPoint(const Vec3& point, f32 w) {
  // A w other than 0 is refused as well, and a NaN w fails the same comparison. Control still
  // passes to the script, which then aims at the point set before.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z) || w != 0.0f) {
    CORE_LOG(LOG_FATAL, "Turret::Ai_ForceAimToPoint() point is nan. %f %f %f %f", point.x, point.y, point.z, w);
    // A point that is not a point is refused: the last one stays.
    m_scriptControl = true;
    return;
  }
  const Vec3& p = GetTransform().position;
  // Logged but still accepted. All three axes must lie within 0.001 for the points to count as
  // equal.
  if (std::fabs(point.x - p.x) < 0.001f && std::fabs(point.y - p.y) < 0.001f && std::fabs(point.z - p.z) < 0.001f)
    CORE_LOG(LOG_ERROR, "Turret::Ai_ForceAimToPoint() point equal to self position");
  m_scriptControl = true;
  m_scriptAimPoint = point;
  if (!IsReplica()) ++WeaponActionTally().scriptAims;
}

// [SECTION] ropes

void Turret::RunHarpoonHaptics() {
  if (!m_ropesAttached || m_ropeDamage == 0.0f || m_damagedHaptic == 0) return;
  HitPresentationServices& present = HitPresentationServices::Get();
  // Only where a local player plays (never on a dedicated server), and while haptics are on.
  EngineEntity* me = present.LocalPlayerEntity();
  if (!me || !present.RumbleEnabled()) return;
  const TurretServices& s = GetTurretServices();
  for (const TurretEntityRef& r : m_ropes) {
    EngineEntity* rope = r.Resolve();
    EngineEntity* hooked = rope && s.ropeHooked ? s.ropeHooked(*rope) : nullptr;
    if (!hooked) continue;
    // The game entity the rope holds: the top of the hooked entity's chain of game entities.
    EngineEntity* top = hooked;
    while (top->Parent() && top->Parent()->IsA(BaseEntity::s_class)) top = top->Parent();
    bool mine = false;
    // The search starts at the top entity itself and climbs, so it matches when the player's
    // entity is that one or stands above it.
    for (EngineEntity* e = top; e && !mine; e = e->Parent()) mine = e == me;
    if (!mine) continue;
    HapticRequest h;
    h.kind = 3;
    h.layer = m_layerMask;
    h.position = top->GetTransform().position;
    h.entity = top;
    h.soundName = m_damagedHaptic;
    present.Haptic(h);
  }
}

void Turret::TickRopeDamage() {
  if (m_ropes.Empty() || !(m_ropeDamage > 0.0f)) return;
  const f64 now = g_FrameTimer.gameTime;
  // The time starts at 0, so the first rope hurts on the first acting frame after it hooks
  // something.
  if (now < m_nextRopeTick) return;
  const TurretServices& s = GetTurretServices();
  EngineEntity* owner = EntityIdTable::Get(GetOwnerHandle());
  for (const TurretEntityRef& r : m_ropes) {
    EngineEntity* rope = r.Resolve();
    EngineEntity* hooked = rope && s.ropeHooked ? s.ropeHooked(*rope) : nullptr;
    if (!hooked || Dying(hooked)) continue;
    // Without a service, or when it finds no part, the hooked entity itself takes the damage.
    EngineEntity* target = s.ropeDamageTarget ? s.ropeDamageTarget(*hooked) : hooked;
    if (!target) target = hooked;
    f32 amount = m_ropeDamage * ShotDamageMultiplier();
    if (IsCarEntity(hooked) && s.isLeviathan && s.isLeviathan(*hooked))
      amount *= m_leviathanDamageMul * m_weapon.leviathanDamageCoef;
    // The shooter is the owner, or the turret itself without one.
    DamageInfo d(this, owner ? owner : this, amount, m_shotDamageFlags | kRopeDamageFlags);
    d.position = CentreOf(target);
    HealthComponent::ApplyDamageToEntity(target, d);
    // The first tick counts from now, later ones from the time they were due. With one rope and an
    // interval of 1 s, a tick due at 10.0 but run at 10.02 sets 11.0, so late frames do not add
    // up.
    m_nextRopeTick = (m_nextRopeTick != 0.0 ? m_nextRopeTick : now) + m_ropeDamageInterval;
    if (m_ropeSpell) {
      SpellCastRequest cast;
      cast.spell = m_ropeSpell;
      cast.castingEntity = this;
      cast.targetEntity = target;
      cast.caster = owner ? owner->Handle() : Handle();
      cast.position = d.position;
      CastSpell(cast);
    }
  }
}

void Turret::ApplyRopeScales(f64 now) {
  // Two scales of 1 would change nothing, so the applied flag stays off as well.
  if ((m_ropeBreakScale == 1.0f && m_ropeDelayedBreakScale == 1.0f) || now < m_ropeScaleStart) return;
  m_ropeScalesApplied = true;
  const TurretServices& s = GetTurretServices();
  for (TurretEntityRef& r : m_ropes) {
    // Marks are kept per rope, so one hooked after the start time is scaled on a later frame while
    // earlier ones are not scaled twice. A rope that does not resolve yet stays unmarked and is
    // tried again.
    if (r.scaled) continue;
    EngineEntity* rope = r.Resolve();
    if (!rope) continue;
    if (s.scaleRopeLimits) s.scaleRopeLimits(*rope, m_ropeBreakScale, m_ropeDelayedBreakScale);
    r.scaled = true;
  }
}

// [SECTION] the default launch

i32 SpawnUnitProjectile(EngineEntity& shooter, EntityHandle owner, const EntityDef& projectileDef, const Transform& frame,
                        i32 projectileId, const ProjectileParams& block, const ShotModifiers& shot, i32 burstSize,
                        EngineEntity** spawned) {
  // Cleared before the first failure return, so the caller does not read a stale pointer.
  if (spawned) *spawned = nullptr;
  EntityWorld* world = shooter.World();
  if (!world || !world->HasContainer() || !projectileDef.classRecord) return TurretServices::kLaunchFailed;
  // The 0 is a placeholder: the id is handed to CreateEntity only when projectileId is not
  // negative, and otherwise a null pointer is passed.
  const u32 networkId = projectileId >= 0 ? static_cast<u32>(projectileId) : 0u;
  EngineEntity* e = world->Container().CreateEntity(&projectileDef, *projectileDef.classRecord, Guid{}, 0,
                                                    shooter.m_layerMask, nullptr, frame, 0,
                                                    projectileId >= 0 ? &networkId : nullptr, false);
  if (!e) return TurretServices::kLaunchFailed;
  // A definition may spawn something that is no projectile; it is created and reported but not
  // launched.
  if (e->IsA(Projectile::s_class)) {
    Projectile* p = static_cast<Projectile*>(e);
    // The owner is set before Launch so that it is already known when the shot starts. On a
    // replica this code leaves it unset.
    if (!shooter.IsReplica()) p->SetOwner(owner != kNoEntityHandle ? owner : shooter.Handle());
    p->Launch(block, shot, false, burstSize);
    // The unit is the launcher its shots hang from, as a gun is for its own: a harpoon's rope ties to it.
    p->harpoonAnchor = shooter.Handle();
  }
  if (spawned) *spawned = e;
  return e->NetworkId() == kNoNetworkId ? -1 : static_cast<i32>(e->NetworkId());
}

ShotModifiers TurretShotModifiers(const Turret& turret) {
  ShotModifiers shot;
  shot.flags = turret.ShotDamageFlags();
  shot.damageFactor = turret.ShotDamageMultiplier();
  shot.blastDamageFactor = shot.damageFactor;
  const f32 leviathan = turret.LeviathanDamageMultiplier() * turret.Weapon().leviathanDamageCoef;
  // A non-finite product falls back to 1 and a negative one to 0. A turret factor of 2 with a
  // weapon coefficient of 1.5 gives 3.
  shot.shotCoefFactor = std::isfinite(leviathan) ? std::max(leviathan, 0.0f) : 1.0f;
  return shot;
}

i32 SpawnTurretProjectile(Turret& turret, const EntityDef& projectileDef, const Transform& frame, i32 projectileId) {
  const ShotModifiers shot = TurretShotModifiers(turret);
  EngineEntity* spawned = nullptr;
  const i32 id = SpawnUnitProjectile(turret, turret.GetOwnerHandle(), projectileDef, frame, projectileId,
                                     turret.Projectile(), shot, static_cast<i32>(turret.Weapon().burstSize), &spawned);
  // A homing missile of a turret homes on the turret's priority target.
  if (HomingMissile* missile = AsHomingMissile(spawned))
    if (EngineEntity* priority = turret.PriorityTarget()) {
      // The lock is given after the launch because the missile does not exist before it. Without a
      // priority target the missile keeps what its own launch set up.
      missile->SetTarget(priority);
      missile->lockedLaunch = true;
    }
  return id;
}

namespace {
// How old a shared sight answer the turret takes.
constexpr f32 kTurretSightAge = 0.5f;
}  // namespace

bool TurretCachedSight(Turret& turret, EngineEntity& target) {
  // ComputeAim can still reach this on a replica through the aim model, which then treats the
  // target as hidden.
  if (turret.IsReplica()) return false;
  // The world's shared sight answers, up to half a second old: a target stays seen between its traces
  // (the aim pauses its fire for a second at every unseen frame), and the line runs between the two
  // entities' sight points, not down to the target's origin on the ground. Concealment alone does not
  // hide it.
  GameEntityServices* services = FindGameEntityServices(turret.World());
  if (!services) return false;
  const u32 bits = services->visibility.CheckVisible(turret.Handle(), target.Handle(), kTurretSightAge, g_FrameTimer.gameTime);
  // The concealment bit is masked out before the test, so a result with just that bit counts as
  // seen, and one with another bit set does not.
  return (bits & ~static_cast<u32>(VisibilityConcealed)) == 0;
}

// [SECTION] the harpoon's default services

namespace {
Rope* RopeOf(EngineEntity& e) { return AsRope(&e); }

EngineEntity* RopeHooked(EngineEntity& rope) {
  Rope* r = RopeOf(rope);
  return r ? r->ResolveTarget() : nullptr;
}

void DetachTurretRope(EngineEntity& rope) {
  if (Rope* r = RopeOf(rope)) r->Detach(false, false);
}

void ScaleTurretRopeLimits(EngineEntity& rope, f32 breakScale, f32 delayedBreakScale) {
  Rope* r = RopeOf(rope);
  // The mark sits on the rope as well as on the turret's reference, so a rope listed again under a
  // new reference is not multiplied a second time.
  if (!r || r->limitsScaled) return;
  r->limitForBreak *= breakScale;
  r->limitForBreakDelay *= delayedBreakScale;
  r->limitsScaled = true;
}

bool IsLeviathanCar(EngineEntity& car) {
  const Car* c = AsCar(&car);
  return c && c->m_carClass == 1;
}

bool PartStands(const EngineEntity* e) { return e && !(e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)); }

// Of a hooked part and the parts welded to it, the one with the most health: first among those that
// pass no damage on, then among all.
EngineEntity* RopeTickTarget(EngineEntity& hooked) {
  // A hooked entity that is no car part has no weld group to search and takes the damage itself.
  if (!AsCarPart(&hooked)) return &hooked;
  const WeldGraphComponent* weld = WeldGraphComponentType::StorageOf(&hooked) ? WeldGraphComponentType::Get(&hooked) : nullptr;
  EngineEntity* best[2] = {nullptr, nullptr};
  // Starting below zero lets a standing part with 0 health still be chosen.
  f32 bestHealth[2] = {-1.0f, -1.0f};
  const auto consider = [&](EngineEntity* e) {
    if (!PartStands(e)) return;
    const HealthComponent* h = HealthComponentType::Get(e);
    if (!h) return;
    const bool passesOn = h->resists.damageTransmission > 0.0f;
    // A part that passes damage on competes only in the second group, the others in both. If the
    // hooked part passes damage on and has 500 health, and two neighbours that do not have 80 and
    // 120, the one with 120 is taken. On a tie the part considered first stays: the hooked one,
    // then parents, then children.
    for (u32 pass = passesOn ? 1u : 0u; pass < 2; ++pass)
      if (h->Health() > bestHealth[pass]) {
        bestHealth[pass] = h->Health();
        best[pass] = e;
      }
  };
  consider(&hooked);
  if (weld) {
    for (EntityHandle p : weld->parents) consider(EntityIdTable::Get(p));
    for (EntityHandle c : weld->children) consider(EntityIdTable::Get(c));
  }
  if (best[0]) return best[0];
  return best[1] ? best[1] : &hooked;
}

class HarpoonPathFilter final : public TraceFilter {
 public:
  explicit HarpoonPathFilter(const EngineEntity& turret) : m_turret(&turret) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // Skips hits on the turret and what belongs to its tree, since the line starts at its own
    // muzzle and would otherwise be blocked by it.
    return WeaponTargeting::InEntityTree(resolved ? resolved : owner, m_turret);
  }

 private:
  const EngineEntity* m_turret;
};

bool HarpoonPathClear(Turret& turret, const Vec3& from, const Vec3& to, u32 mask) {
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  // With no query world there is nothing to trace against, so the path counts as clear and the
  // harpoon may fire.
  if (!queries) return true;
  HarpoonPathFilter filter(turret);
  return !Physics::TraceLineAny(*queries, from, to, &filter, mask, turret.m_layerMask);
}
}  // namespace

WeaponAiSettings UnitShotAimSettings(const ProjectileParams& p, f32 fireRate) {
  WeaponAiSettings settings;
  settings.fireRate = fireRate;
  // Speed 0 stands for an instant hit, so a tracer gets no lead; a negative speed is treated the
  // same way.
  settings.projectileSpeed = p.is_tracer ? 0.0f : std::max(p.projectile_speed, 0.0f);
  settings.homing = p.is_homing;
  settings.ballistic = p.is_ballistic;
  settings.gravityFactor = p.gravity_multiplyer;
  return settings;
}

bool TurretAimModel(Turret& turret, EngineEntity& target, const Vec3& origin, TurretAimResult* out) {
  WeaponAiSettings settings = UnitShotAimSettings(turret.Projectile(), turret.Weapon().fireRate);
  const Vec3 base = target.GetTargetPoint();
  AimInputs in;
  in.now = g_FrameTimer.gameTime;
  in.dt = g_FrameTimer.gameDelta;
  in.hasTarget = true;
  in.target = target.Handle();
  const TurretServices& s = GetTurretServices();
  in.targetVisible = !s.visible || s.visible(turret, target);
  in.eye = Vec4(origin, 0.0f);
  in.basePoint = Vec4(base, 0.0f);
  in.targetVelocity = Vec4(target.GetLinearVelocity(), 0.0f);
  in.targetDiagonal = std::max(((target.m_localBoundsMax - target.m_localBoundsMin) * target.GetTransform().scale).Length(), 0.0f);
  // Shows the model where the gun points now, at the target's distance: for a target 40 units
  // away, a point 40 units ahead. The two points can then be compared directly. The distance is at
  // least 1, so a target on top of the turret still gives a usable direction.
  in.weaponAimPoint = Vec4(origin + turret.Aim().Direction(turret.GetTransform()) * std::max((base - origin).Length(), 1.0f), 0.0f);
  in.weaponNeedsAim = false;  // the test is the turret's direction in 3-D
  in.carShooter = false;
  in.flags = turret.HighPrecision() ? 0x01u : 0u;
  AiAimState& state = turret.AiAim();
  // The state lives in the turret between frames and carries the reaction time and the bursts;
  // ComputeAim resets its target and firing fields when there is no target.
  UpdateAim(state, settings, in);
  const Vec3 aim = state.aimPoint.Xyz();
  out->wantFire = state.firing != 0;
  // A zero point means the model has no aim yet, so the previous aim point is kept, while wantFire
  // is written in either case.
  if (state.aimPoint != Vec4()) out->aimPoint = aim;
  return out->wantFire;
}

void InstallTurretRopeServices() {
  TurretServices& s = GetTurretServices();
  // Fills empty entries only, so a service installed earlier keeps its place and a second call
  // changes nothing.
  if (!s.ropeHooked) s.ropeHooked = &RopeHooked;
  if (!s.detachRope) s.detachRope = &DetachTurretRope;
  if (!s.scaleRopeLimits) s.scaleRopeLimits = &ScaleTurretRopeLimits;
  if (!s.isLeviathan) s.isLeviathan = &IsLeviathanCar;
  if (!s.ropeDamageTarget) s.ropeDamageTarget = &RopeTickTarget;
  if (!s.traceLineClear) s.traceLineClear = &HarpoonPathClear;
}
