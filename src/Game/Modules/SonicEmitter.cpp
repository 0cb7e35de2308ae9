/*
 * Drives an area weapon mounted on a car, from its parameters to damage, push and network state.
 * On the authoritative copy Think measures the openness map, runs the reload and arms a fire time;
 * when that time comes, Fire hands the targets one by one to BlastTarget, which finds the closest
 * point, traces the line of fire, deals the damage and ends in ApplySonicImpulse. Client copies
 * replay pushes and the blast effect from notifications and take reload and fire time from the net
 * state. Questions to physics, cars and projectiles go through one process-wide table of function
 * pointers, whose default answers stand at the end and must be installed before a blast can find
 * targets.
 */
#include "Game/Modules/SonicEmitter.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/LevelContentDeclarations.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/IcosphereDirections.h"
#include "Engine/Physics/MultiHitRays.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Modules/Turret.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(SonicEmitter, CarPart, "SonicEmitter");

namespace {
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}

// The openness budget shared by every emitter of the process, renewed each frame.
struct OpennessBudget {
  // Starts at a value the frame counter does not hold early on, so the first emitter to measure
  // opens a new budget.
  u32 frame = ~0u;
  u32 used = 0;
};
OpennessBudget g_budget;


const char* NameOf(const EngineEntity& e) { return e.Def() ? e.Def()->Name().ptr : "?"; }
}  // namespace

// Walks from the target up its parents and stops at the first entity with a live main body, so a
// part without a body of its own passes the push to what carries it. If that first body cannot
// move, the push ends there and does not travel further up.
void PushFirstBody(EngineEntity& target, const Vec3& impulse, const Vec3& point) {
  // An invalid vector given to the solver would spread through the body's velocity, so it is
  // dropped before any body is touched.
  if (!impulse.IsValid() || !point.IsValid()) return;
  for (EngineEntity* e = &target; e; e = e->Parent()) {
    const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(e);
    RigidObject* o = r && r->mainBody && !r->mainBody->IsDestroyed() ? r->mainBody : nullptr;
    if (!o) continue;
    // Only a body that moves under impulses takes it; a static or kinematic one holds.
    if (!o->body || (o->flags & kObjectKinematic) || o->body->isStaticOrKinematicObject() || o->body->getInvMass() == 0.0f)
      return;
    const btVector3 at(point.x, point.y, point.z);
    // Bullet takes the point of application relative to the centre of mass, not in world space;
    // the offset is what turns an off-centre push into spin as well.
    o->body->applyImpulse(btVector3(impulse.x, impulse.y, impulse.z), at - o->body->getCenterOfMassPosition());
    if (btCollisionObject* co = o->CollisionObject()) {
      // A sleeping body would keep its new velocity without moving, so it is woken and its sleep
      // timer restarted. The two DISABLE states are left as they are, since they were set on
      // purpose for that body.
      const int state = co->getActivationState();
      if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) co->setActivationState(ACTIVE_TAG);
      co->setDeactivationTime(0.0f);
    }
    return;
  }
}

// One table for the whole process, built on the first call, so code that runs during static
// initialisation can already fill it.
SonicEmitterServices& GetSonicEmitterServices() {
  static SonicEmitterServices s_services;
  return s_services;
}

SonicEmitter* AsSonicEmitter(EngineEntity* entity) {
  return entity && entity->IsA(SonicEmitter::s_class) ? static_cast<SonicEmitter*>(entity) : nullptr;
}

// Picks the nearest key strictly below the rating and the nearest at or above it in one pass, so
// the pairs need no order; of equal keys the first wins. With 1000 -> 1.0 and 2000 -> 2.0, a
// rating of 1500 gives 1.0 + 500 / 1000 * 1.0 = 1.5, and 3000 has only a lower key and gives 2.0,
// so values are held beyond the ends and not extrapolated. An empty table gives 1.
f32 SonicImpulseCoef(const ImpulseCoefEntry* entries, u32 count, f32 rating) {
  const ImpulseCoefEntry* lower = nullptr;
  const ImpulseCoefEntry* upper = nullptr;
  for (u32 i = 0; i < count; ++i) {
    const ImpulseCoefEntry& e = entries[i];
    const f32 k = static_cast<f32>(e.key);
    if (k < rating) {
      if (!lower || e.key > lower->key) lower = &e;
    } else if (!upper || e.key < upper->key) {
      upper = &e;
    }
  }
  if (lower && lower->key <= 0) lower = nullptr;
  if (upper && upper->key <= 0) upper = nullptr;
  if (lower && upper) {
    const f32 l = static_cast<f32>(lower->key), u = static_cast<f32>(upper->key);
    return u > l ? lower->value + (rating - l) / (u - l) * (upper->value - lower->value) : lower->value;
  }
  if (lower) return lower->value;
  if (upper) return upper->value;
  return 1.0f;
}

// Reads pairs in the table's own order and stops at `max`, so further pairs are dropped without a
// message. Entries whose key cannot be had as a string are skipped and take no slot.
u32 ReadImpulseCoefTable(const ScriptTable* def, const char* ownerName, ImpulseCoefEntry* out, u32 max) {
  u32 n = 0;
  ScriptTable table;
  if (!def || !def->GetTable("blast_impulse_coef", table)) return 0;
  ScriptTableIterator it(table);
  for (bool more = it.Begin(); more && n < max; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !key) continue;
    ImpulseCoefEntry e;
    // Text that does not start with a number becomes key 0, which SonicImpulseCoef later leaves
    // out. A negative key is logged but still stored, and is left out there in the same way.
    e.key = std::atoi(key);
    if (e.key < 0) CORE_LOG(LOG_ERROR, "negative universal rating in %s.blast_impulse_coef", ownerName);
    i64 whole = 0;
    const char* text = nullptr;
    if (it.GetValueString(text) && text) {
      char* end = nullptr;
      const f32 v = std::strtof(text, &end);
      // The text counts only if at least one character was parsed and the result is finite; "abc"
      // or "inf" gives 1. An entry that is neither string nor integer keeps the struct's default,
      // also 1.
      e.value = end != text && std::isfinite(v) ? v : 1.0f;
    } else if (it.GetValueInt(whole)) {
      e.value = static_cast<f32>(whole);
    }
    out[n++] = e;
  }
  return n;
}

SonicEmitter::SonicEmitter() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
}

// The order matters at the end: the rating pairs must be in m_coef before ReadParams, which scales
// the push with them.
void SonicEmitter::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  bool secondary = false;
  if (defTable) {
    defTable->GetBool("secondary_weapon", secondary);
    defTable->GetFloat("piercing_depth", m_piercingDepth);
    defTable->GetFloat("penetrating_reduction_coef", m_penetrationReduction);
  }
  if (WeaponGroupComponentType::StorageOf(this)) WeaponGroupComponentType::GetOrAdd(this)->SetGroup(secondary ? 2 : 1);
  m_fireBone = 0;
  if (m_renderModel) {
    const i32 bone = m_renderModel->FindBone(NameTable::Intern("fire_01"));
    // Index 0 is the fallback as well as a possible search result, so only a positive index
    // replaces it; a model without "fire_01" fires from bone 0.
    if (bone > 0) m_fireBone = bone;
  }
  // The table is read once; its keys are whole ratings.
  ImpulseCoefEntry read[kMaxCoefEntries];
  const u32 n = ReadImpulseCoefTable(defTable, NameOf(*this), read, kMaxCoefEntries);
  m_coef.Clear();
  for (u32 i = 0; i < n; ++i) m_coef.PushBack(read[i]);
  ReadParams();
}

// Recomputes everything from the definition and not from the previous values, so repeated calls do
// not stack the rating factor or the modifiers. It also restarts the openness map, because a
// change of design can change what surrounds the muzzle.
void SonicEmitter::ReadParams() {
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  if (d) m_weapon.Build(d, GetEntityKepItem(this), NameOf(*this));
  f32 base = 0.0f, minimum = 0.0f, highSpeed = 0.0f, impulse = 0.0f, windUp = 0.0f;
  if (d) {
    // The wind-up is the weapon block's charging time.
    d->GetFloat("charging_time", windUp);
    d->GetFloat("shooting_cooldown", base);
    d->GetFloat("min_shooting_cooldown", minimum);
    d->GetFloat("self_shooting_cooldown_mul_high_speed", highSpeed);
    d->GetFloat("blast_impulse", impulse);
  }
  ShotCooldownSources sources;
  // Both fields start from the same number, but only shootingCooldown goes through the battle
  // modifiers below; defShootingCooldown keeps the definition's figure.
  sources.defShootingCooldown = base;
  sources.shootingCooldown = base;
  Car* car = FindParentCar();
  // The battle's gameplay modifiers of "shooting_cooldown" for the car's first three movement classes.
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  if (car && !car->m_modifiers.Empty() && car->GetMovementType() < 3 && CarItems().itemDefinition) {
    CarModifierTarget target;
    target.movementType = car->GetMovementType();
    if (CarItems().itemDefinition(item, &target.itemDef, &target.itemSubtype))
      car->m_modifiers.Apply(sources.shootingCooldown, StringView("shooting_cooldown"), target);
  }
  sources.minCooldown = minimum;
  sources.highSpeedFactor = highSpeed;
  // The perks that apply to the emitter's item: the one its definition names and its qualifier.
  const CarSkillServices& skills = GetCarSkillServices();
  // Stays 0 when the item is empty or no lookup is installed, and a perk name of 0 is passed over
  // in the loop.
  u32 definitionPerk = 0;
  if (!item.Empty() && skills.itemDefinitionPerk) skills.itemDefinitionPerk(item.name, &definitionPerk);
  for (u32 perkName : {definitionPerk, item.Empty() ? 0u : item.qualifier}) {
    f32 v = 0.0f;
    if (perkName != 0 && skills.perkFloat && skills.perkFloat(perkName, "shooting_cooldown_mul", &v) && std::isfinite(v))
      sources.perkOffsetSum += v;
    // Cleared between the two lookups so that the first perk value cannot leak into the second
    // sum.
    v = 0.0f;
    if (perkName != 0 && skills.perkFloat && skills.perkFloat(perkName, "perk_cooldown_mul", &v) && std::isfinite(v))
      sources.perkStackBonus += v;
  }
  m_reload.Compute(sources);
  m_blastImpulse = std::isfinite(impulse) ? impulse : 0.0f;
  // A negative or non-finite charging time becomes 0, which lets Think arm and fire in the same
  // think.
  m_windUp = std::isfinite(windUp) ? std::max(windUp, 0.0f) : 0.0f;
  f32 transmission = 1.0f;
  if (d) d->GetFloat("transmission_coef", transmission);
  // Kept within 0..1, so 1.7 becomes 1 and -0.2 becomes 0; a non-finite value counts as full
  // transmission.
  m_transmission = std::isfinite(transmission) ? std::clamp(transmission, 0.0f, 1.0f) : 1.0f;
  // Index and open count must be reset together: Openness divides the count by all 642 directions,
  // and a count left from the old map would be added to the new one.
  m_opennessIndex = 0;
  m_openCount = 0;
  // The rating factor goes on last, on the finished base impulse. A client's copy keeps the plain
  // base, since the strength of a push reaches it inside the notification.
  f32 rating = 0.0f;
  if (car && !IsReplica() && GetSonicEmitterServices().universalRating &&
      GetSonicEmitterServices().universalRating(*car, &rating))
    m_blastImpulse *= SonicImpulseCoef(m_coef.begin(), m_coef.Size(), rating);
}

Vec3 SonicEmitter::Muzzle() const { return BoneWorldMatrix(m_fireBone).Translation(); }

// The unarmed value 0 lies behind any running game time, so this is true only between arming and
// the blast.
bool SonicEmitter::IsTensionHeld() const { return g_FrameTimer.gameTime < m_fireTime; }

// Works through the direction list in slices and remembers its place, so one map may take many
// frames. Openness counts only what is measured so far over all 642: after 100 directions, all
// open, it is 100 / 642, about 0.16, so a blast fired early is weaker than one with the full map.
void SonicEmitter::MeasureOpenness(Car& car) {
  if (m_opennessIndex >= kIcosphereDirectionCount) return;
  // The first emitter to measure in a new frame renews the budget for all; those after it find
  // what is left.
  if (g_budget.frame != g_FrameTimer.frameCounter) {
    g_budget.frame = g_FrameTimer.frameCounter;
    g_budget.used = 0;
  }
  // Negative settings are raised to 0 before the cast, as they would otherwise turn into huge
  // unsigned limits.
  const u32 total = static_cast<u32>(std::max(Weapon_SonicEmitter_OpennessMapTraceLimitTotal.Int(), 0));
  const u32 local = static_cast<u32>(std::max(Weapon_SonicEmitter_OpennessMapTraceLimitLocal.Int(), 0));
  // The smallest of three limits: what is left of the shared budget, the emitter's own limit and
  // the directions still to do. With a total of 100, 70 used and a local limit of 50, 30 segments
  // are traced. A limit of 0 halts the map where it is.
  const u32 n = std::min({total > g_budget.used ? total - g_budget.used : 0u, local,
                          kIcosphereDirectionCount - m_opennessIndex});
  if (n == 0) return;
  // The segments meet the car's bodies: until the car has them the map waits.
  const RigidObjectComponent* bodies = FindEngineComponent<RigidObjectComponent>(&car);
  if (!bodies || !bodies->HasBodies()) return;
  const Transform& t = car.GetTransform();
  const f32 length = ((car.m_localBoundsMax - car.m_localBoundsMin) * t.scale).Length();
  const Vec3 m = Muzzle();
  const Vec4* dirs = IcosphereDirections642();
  const SonicEmitterServices& s = GetSonicEmitterServices();
  DebugDrawQueue* debug =
      Weapon_SonicEmitter_ShowOpennessMapTraces.Int() != 0 ? &DebugDrawQueue::ForScene(car.GetScene()) : nullptr;
  for (u32 i = 0; i < n; ++i) {
    const Vec4& d = dirs[m_opennessIndex + i];
    const Vec3 to = m + Vec3(d.x, d.y, d.z) * length;
    // Without an installed test each direction counts as open, so the full map then gives an
    // openness of 1.
    const bool touches = s.touchesOwnCar && s.touchesOwnCar(car, *this, m, to);
    if (!touches) ++m_openCount;
    if (debug) debug->Add(DebugDrawQueue::Line(m, to, touches ? 0x40ff0000u : 0x4000ff00u), g_FrameTimer.gameTime);
  }
  // Advanced only after the loop, because the loop adds its own counter to the old index.
  m_opennessIndex += n;
  g_budget.used += n;
}

// Gathers afresh on each call what the reload needs, so speed, damage and the power switch act on
// a reload already under way.
ShotCooldownCar SonicReloadCar(const Car& car, const CarPart& part) {
  ShotCooldownCar c;
  c.hasCar = true;
  c.ownerSwitchedOff = part.IsSwitchedOff();
  // The reload blends toward its time at speed with the car's speed share of the threshold.
  const f32 speed = car.GetSpeedKmh() / 3.6f;
  c.speed = std::isfinite(speed) ? speed : 0.0f;
  c.thresholdSpeed = car.GetThresholdSpeedCooldown(false);
  // A worn car reloads faster: its weapons-health coefficient over the missing share of durability.
  c.lowDurabilityCoef = car.Params().weaponsHealthCooldownMul;
  if (const HealthComponent* health = HealthComponentType::Get(&car)) {
    c.fullDurability = health->MaxHealth();
    // A maximum health of 0 would divide by zero, so it counts as full durability and brings no
    // low-durability boost.
    c.durabilityShare = health->MaxHealth() > 0.0f ? health->Health() / health->MaxHealth() : 1.0f;
  }
  return c;
}

// A part without a perk definition yields the default perk record.
ShotCooldownPerk SonicReloadPerk(const CarPart& part) {
  ShotCooldownPerk p;
  if (!part.perk.def) return p;
  p.kind = static_cast<i32>(part.perk.def->mechanics);
  p.first = part.perk.value;
  p.stacks = part.perk.stack;
  return p;
}

// Returns false only for a null `out`; otherwise the sum is complete, with the car's own item
// counted before the parts.
bool CarUniversalRating(const Car& car, f32* out) {
  // The rating of the car's design as it stands: its chassis item and every part item (an entity
  // without an item is its own definition's item, as the design spawn makes them).
  if (!out) return false;
  const auto itemOf = [](const EngineEntity& e) -> u32 {
    const DamageItems::ItemRef& item = GetEntityKepItem(&e);
    return !item.Empty() ? item.name : e.Def() ? e.Def()->nameId : 0u;
  };
  // Summed in 64 bits and clamped to the 32-bit range at the end, so a long part list cannot wrap
  // round to a negative rating.
  i64 sum = CarDesignRatings::ItemUniversalRating(itemOf(car));
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (const CarPart* part = car.PartAt(i)) sum += CarDesignRatings::ItemUniversalRating(itemOf(*part));
  *out = static_cast<f32>(std::clamp<i64>(sum, INT32_MIN, INT32_MAX));
  return true;
}

// The map and the reload advance each frame on the authoritative copy whether or not fire is held;
// only the steps after them depend on the trigger. The sequence is reload done, fire held, fire
// time armed, fire time reached, blast, new reload.
void SonicEmitter::Think() {
  CarPart::Think();
  Car* car = FindParentCar();
  if (IsReplica() || !car) return;
  MeasureOpenness(*car);
  ShotCooldownPerk ownPerk = SonicReloadPerk(*this);
  m_reload.Tick(g_FrameTimer.gameDelta, SonicReloadCar(*car, *this), ownPerk);
  // A part its power switched off neither arms nor fires.
  if (m_reload.fraction > 0.0f || (m_stateFlags & ENTITY_DEAD) || IsSwitchedOff()) return;
  // Held while the car holds the fire input of the emitter's group (the player's key, a bot's wish to
  // fire), or while it is held directly.
  if (!m_fireHeld && !car->IsGroupFiring(static_cast<i32>(WeaponGroupComponent::GetGroup(this)))) {
    // Letting go disarms, so a wind-up is not saved up: the next press starts it from the
    // beginning.
    m_fireTime = 0.0;
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  // 0 means not armed, so the time is set once per press and not pushed back each frame. At time
  // 100 with a wind-up of 1.5 it becomes 101.5, and the first think at or after that fires.
  if (m_fireTime == 0.0) m_fireTime = now + m_windUp;
  if (m_fireTime > now) return;
  // Disarmed before the blast, so that holding fire through the reload arms a full new wind-up
  // afterwards.
  m_fireTime = 0.0;
  Fire();
  // A fraction of 1 is a reload just begun; Think does not arm again until Tick has brought it
  // down to 0.
  m_reload.fraction = 1.0f;
  // The offset gathered so far becomes the bonus of the reload now starting, then is cleared so
  // that it is not used for a second one. The copy must come before the clearing.
  m_reload.bonus = m_reload.rateOffset;
  m_reload.rateOffset = 0.0f;
}

// The shot id must be registered before the targets are visited, since BlastTarget stamps it on
// each damage request. The pushes are sent from within that visit, so clients are sent them ahead
// of the blast notification.
void SonicEmitter::Fire() {
  if (!FindParentCar()) return;
  const SonicEmitterServices& s = GetSonicEmitterServices();
  // One shot id for the whole blast: it counts once in the shooter's hits, however many it damages.
  m_shotId = WeaponShotTracker::RegisterShot(this, 1.0f);
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene()).Add(DebugDrawQueue::Sphere(Muzzle(), m_weapon.maxRange, 0x40ffffffu),
                                             g_FrameTimer.gameTime);
  if (s.forEachTarget)
    s.forEachTarget(*this, [](SonicEmitter& e, EngineEntity& target) { e.BlastTarget(target); });
  PlayBlastEffect();
  if (!IsReplica()) {
    SendNotification(kNotifyBlast);
    ModuleEffects::Count(ModuleEffects::Effect::SonicBlasts);
  }
}

bool SonicEmitter::PlayBlastEffect() {
  EffectEntity* fx = SpawnEffectFromDefKeyAt("sonic_blast_effect", Muzzle(), Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  if (!fx) return false;
  // It goes once played (at once when the effect cannot load).
  fx->SetKillAfterPlay(true, 0.0f);
  return true;
}

// Static, as it works from the definition alone, before there is an emitter. An absent or empty
// effect name adds nothing.
void SonicEmitter::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class)) base(set, def, element);
  const char* name = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("sonic_blast_effect", name) && name &&
      *name)
    set.AddEffect(NameTable::Intern(StringView(name)));
}

// Tests run from cheap to dear: relationship, a rough distance, the closest point on the shape,
// then the trace. Each may end the call, and damage and push come only after all of them.
void SonicEmitter::BlastTarget(EngineEntity& target) {
  Car* car = FindParentCar();
  if (!car || target.IsRemoved() || !target.IsA(BaseEntity::s_class)) return;
  if (GetEntitiesRelationship(car, &target) != static_cast<u8>(Game::ERelationshipKind::Enemy)) return;
  const Vec3 m = Muzzle();
  const f32 radius = m_weapon.maxRange;
  const Transform& tt = target.GetTransform();
  // Half the box diagonal plus the blast radius: a target with a 6 m diagonal and a radius of 20 m
  // is dropped beyond 23 m, before any shape query is made.
  const f32 rough = 0.5f * ((target.m_localBoundsMax - target.m_localBoundsMin) * tt.scale).Length() + radius;
  if ((tt.position - m).Length() > rough) return;
  const SonicEmitterServices& s = GetSonicEmitterServices();
  Vec3 closest = tt.position;
  if (s.closestPoint) {
    if (!s.closestPoint(target, m, radius, &closest)) return;
  } else if ((tt.position - m).Length() > radius) {
    return;
  }
  Vec3 w = closest - m;
  // A muzzle practically on the closest point has no direction; normalising would divide by almost
  // zero, so the direction becomes zero and the line shrinks to a point.
  w = w.Length() < 1e-6f ? Vec3(0.0f, 0.0f, 0.0f) : w.Normalized();
  SonicLineOfFire line;
  if (s.lineOfFire) {
    // The line runs the full radius and not just to the closest point, so that parts lying behind
    // the first hit are also collected for piercing.
    s.lineOfFire(*this, target, m, m + w * radius, &line);
  } else {
    line.count = 1;
    line.hits[0].entity = &target;
    line.hits[0].position = closest;
    line.hits[0].distance = (closest - m).Length();
  }
  if (DebugWeapons())
    DebugDrawQueue::ForScene(GetScene())
        .Add(DebugDrawQueue::Line(m, closest, line.occluded ? 0x80ff0000u : 0x8000ff00u), g_FrameTimer.gameTime);
  // Nothing of the target on the line of fire: neither damage nor push.
  if (line.count == 0) return;
  const f32 o = Openness();
  // Openness scales damage and push alike, and a blocked line reduces both again. With openness
  // 0.5, damage 100 and a reduction of 0.4, a clear line deals 50 and a blocked one 20.
  f32 damage = o * m_weapon.damage;
  f32 impulse = o * m_blastImpulse;
  if (line.occluded) {
    damage *= m_penetrationReduction;
    impulse *= m_penetrationReduction;
  }
  SonicDamageRequest request;
  request.source = this;
  request.attacker = car;
  request.shotId = m_shotId;
  request.hits = &line;
  request.damage = damage;
  request.damageType = m_weapon.directDamageType;
  request.transmission = m_transmission;
  request.piercingDepth = m_piercingDepth;
  request.direction = w;
  if (s.penetratingDamage) {
    s.penetratingDamage(request);
  } else if (damage > 0.0f) {
    // Without the penetrating service no hit weakens the next: each kept hit takes the same
    // amount, with the transmission as its scale.
    for (u32 i = 0; i < line.count; ++i) {
      DamageInfo d(this, car, damage, m_weapon.directDamageType);
      d.position = line.hits[i].position;
      d.direction = w;
      d.shotId = m_shotId;
      d.scale = m_transmission;
      HealthComponent::ApplyDamageToEntity(line.hits[i].entity, d);
    }
  }
  // Comes after the damage and does not depend on it, so an emitter with no damage still pushes.
  // The push acts at the closest point, not at the first hit of the trace.
  ApplySonicImpulse(impulse, target, w, closest);
}

// Runs on both sides: the authoritative copy pushes and sends, and a client enters again from the
// notification and pushes its own copy of the target.
void SonicEmitter::ApplySonicImpulse(f32 strength, EngineEntity& target, const Vec3& direction, const Vec3& point) {
  // A strength that is not a number is refused with the negative ones.
  if (!(strength >= 0.0f) || !std::isfinite(strength)) return;
  const SonicEmitterServices& s = GetSonicEmitterServices();
  f32 q = s.impulseResistance ? s.impulseResistance(target) : 1.0f;
  // A drone's own scale replaces the car resistance factor; the two are not multiplied.
  if (Quadrocopter* drone = AsQuadrocopter(&target)) q = drone->ImpulseScale();
  if (s.applyImpulse) s.applyImpulse(target, direction * (q * strength), point);
  // Only the authoritative copy sends, so a replayed push is not sent on. Both emitter and target
  // need a network id, or a client could not find them.
  if (!IsReplica() && NetworkId() != kNoNetworkId && target.NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteCompactIndex(static_cast<i32>(target.NetworkId()));
    payload.WriteUInt32(PackDirectionSpherical(direction));
    payload.Write64(ShortVec3::Pack(point));
    // The strength goes out without the resistance factor, because the receiver applies the factor
    // itself; sending the scaled value would count it twice.
    payload.WriteFloat(strength);
    SendNotification(kNotifyPush, &payload);
  }
}

// The reads must follow the order of the writes in ApplySonicImpulse: id, direction, point,
// strength.
void SonicEmitter::OnEntityNotification(u32 number, BitStream& payload) {
  if (number == kNotifyBlast) {
    PlayBlastEffect();
    return;
  }
  if (number != kNotifyPush) {
    CarPart::OnEntityNotification(number, payload);
    return;
  }
  // Raised before reading so that the check further down speaks only for this payload's reads.
  payload.m_allReadOk = true;
  // The least a push can hold: 17 bits counted for the id and 128 for direction, point and
  // strength, 145 in all.
  if (payload.BitsLeftToRead() < 17 + 32 + 64 + 32) {
    CORE_LOG(LOG_ERROR, "SonicEmitter: a push notification ended early.");
    return;
  }
  const i32 id = payload.ReadCompactIndex();
  const Vec3 direction = UnpackDirectionSpherical(payload.ReadUInt32Value());
  const Vec3 point = ShortVec3::Unpack(payload.Read64Value());
  const f32 strength = payload.ReadFloat();
  if (!payload.m_allReadOk || id < 0) return;
  EngineEntity* target = EntityList::GetByNetworkId(static_cast<u32>(id));
  // The target may already be gone on this machine; the push is then dropped. A bad strength needs
  // no test here, as ApplySonicImpulse refuses it.
  if (!target || target->IsRemoved() || !target->IsA(BaseEntity::s_class)) return;
  ApplySonicImpulse(strength, *target, direction, point);
}

// Field order and the channel test must match ReadNetState exactly, or all that follows in the
// stream is read from the wrong place.
void SonicEmitter::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  if (context.channel != 0) return;
  // Only the client whose watched entity is this part's car gets the reload.
  Car* car = FindParentCar();
  // The slot range is tested before the slot is used to ask for the player's entity.
  const bool watched = car && context.clientSlot >= 0 && context.clientSlot < 32 && Gameplay().playerEntity &&
                       Gameplay().playerEntity(context.clientSlot) == car;
  stream.WriteU8Sticky(watched ? 1 : 0);
  if (!watched) return;
  m_reload.Write(stream);
  stream.WriteFloat(static_cast<f32>(m_fireTime));
}

// Reads into locals and stores them only once all reads have succeeded, so a broken stream leaves
// the reload and fire time as they were. A client that is not watching keeps its old values too.
bool SonicEmitter::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  const u8 follows = stream.ReadU8Sticky();
  if (stream.failed) return false;
  // The writer sends only 0 or 1; anything else means the stream is out of step, so it is marked
  // failed for the later readers as well.
  if (follows > 1) {
    stream.failed = true;
    return false;
  }
  if (!follows) return true;
  ShootingCooldown reload = m_reload;
  if (!reload.Read(stream)) return false;
  const f32 fireTime = stream.ReadFloat();
  if (stream.failed || !std::isfinite(fireTime)) return false;
  m_reload = reload;
  // Moves the time from the server's clock to the local one by keeping the time left: fire at
  // 501.5 with the server at 500 and 80 here gives 81.5. A 0 is passed through untouched, since
  // shifting it would turn "not armed" into a real time.
  m_fireTime = fireTime != 0.0f ? static_cast<f64>(fireTime) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  return true;
}

// [SECTION] the program's answers

namespace {
bool Dying(const EngineEntity& e) { return (e.m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }

// A segment touches the own car when it meets the car or a part of it other than the emitter.
class OwnCarOnly final : public TraceFilter {
 public:
  OwnCarOnly(const Car& car, const SonicEmitter& emitter) : m_car(&car), m_emitter(&emitter) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    const EngineEntity* e = resolved ? resolved : owner;
    // The emitter is left out because the segments start at its muzzle, and its own shape could
    // close directions that the car leaves open.
    return !e || e == m_emitter || !WeaponTargeting::InEntityTree(e, m_car);
  }

 private:
  const Car* m_car;
  const SonicEmitter* m_emitter;
};

bool SegmentTouchesOwnCar(Car& car, const SonicEmitter& emitter, const Vec3& from, const Vec3& to) {
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return false;
  OwnCarOnly filter(car, emitter);
  // One hit is enough for the answer, so the trace need not collect or sort any.
  return Physics::TraceLineAny(*queries, from, to, &filter, ~0u, car.m_layerMask);
}

// The line of fire passes the emitter's own car; what it meets first blocks unless it is of the
// target's family.
class PastOwnCar final : public TraceFilter {
 public:
  explicit PastOwnCar(const Car* car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    const EngineEntity* e = resolved ? resolved : owner;
    return m_car && e && WeaponTargeting::InEntityTree(e, m_car);
  }

 private:
  const Car* m_car;
};

// Every hit of the line of fire past the own car, nearest first: blocked when the first is outside
// the target's family; the hits on the family are kept.
void TraceLineOfFire(SonicEmitter& emitter, EngineEntity& target, const Vec3& from, const Vec3& to,
                     SonicLineOfFire* out) {
  *out = SonicLineOfFire{};
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  if (!queries) return;
  PastOwnCar filter(emitter.FindParentCar());
  static Vector<TraceHit> s_hits;  // main thread only; kept to spare the blast an allocation
  Physics::TraceLineAll(s_hits, *queries, from, to, &filter, 0x20008007u, emitter.m_layerMask, 1);
  for (u32 i = 0; i < s_hits.Size(); ++i) {
    const TraceHit& h = s_hits[i];
    if (!h.owner) continue;
    // Tested both ways up the tree, so a hit on a part of the target counts, and so does a hit on
    // something the target itself is attached to.
    const bool family = WeaponTargeting::InEntityTree(h.owner, &target) || WeaponTargeting::InEntityTree(&target, h.owner);
    if (i == 0 && !family) out->occluded = true;
    // Hits on the family are kept even behind a blocker, which is why a blocked target takes
    // reduced damage and not none. Hits beyond the array's 32 are dropped.
    if (!family || out->count == SonicLineOfFire::kMaxHits) continue;
    SonicBlastHit& k = out->hits[out->count++];
    k.entity = h.owner;
    k.body = h.body;
    k.shape = h.shape;
    k.position = h.point;
    k.distance = h.distance;
    k.objectFlags = h.objectFlags;
  }
}

// The projectiles' penetrating damage along the kept hits: the first takes the damage, each passes on
// what it lets through, no deeper than the piercing depth behind the first.
void PenetratingDamageAlongHits(const SonicDamageRequest& request) {
  // Written as a negated comparison so that a damage that is not a number is turned away together
  // with zero and negative ones.
  if (!request.hits || request.hits->count == 0 || !(request.damage > 0.0f)) return;
  SweepHit hits[SonicLineOfFire::kMaxHits];
  const u32 n = request.hits->count;
  for (u32 i = 0; i < n; ++i) {
    const SonicBlastHit& k = request.hits->hits[i];
    hits[i].entity = k.entity;
    // The records travel as untyped pointers; these casts must name the types that TraceLineOfFire
    // stored.
    hits[i].body = static_cast<const RigidObject*>(k.body);
    hits[i].shape = static_cast<const btCollisionShape*>(k.shape);
    hits[i].position = k.position;
    hits[i].distance = k.distance;
    hits[i].objectFlags = k.objectFlags;
  }
  PartDamageRequest damage;
  damage.source = request.source;
  damage.attackerHandle = request.attacker ? request.attacker->Handle() : kNoEntityHandle;
  damage.direction = request.direction;
  damage.amount = request.damage;
  damage.damageFlags = request.damageType;
  damage.damageMultiplier = request.transmission;
  damage.shotTag = static_cast<i32>(request.shotId);
  // A depth of 0 would mean the console's reach; the emitter's own depth of 0 reaches no farther.
  damage.penetrationDepth = request.piercingDepth > 0.0f ? request.piercingDepth : 1e-6f;
  damage.ApplyAlongHits(hits, n, nullptr);
}

// The blast sphere against the target's own body: the nearest point of its shape when they touch.
// A target without a body of its own is met at its position.
bool BlastSphereClosestPoint(EngineEntity& target, const Vec3& centre, f32 radius, Vec3* out) {
  const RigidObjectComponent* r = FindEngineComponent<RigidObjectComponent>(&target);
  const RigidObject* o = r && r->mainBody && !r->mainBody->IsDestroyed() ? r->mainBody : nullptr;
  const btCollisionObject* co = o ? o->CollisionObject() : nullptr;
  if (!co || !co->getCollisionShape()) {
    if ((target.GetTransform().position - centre).Length() > radius) return false;
    *out = target.GetTransform().position;
    return true;
  }
  // The object frame the body's placement is measured from: its world transform less the body offset.
  const Pose pose = FromBullet(co->getWorldTransform() * o->motionState.offset.inverse());
  QueryHit hit;
  if (!RigidObject::ClosestContact(hit, QueryShape::Sphere(centre, radius), o, pose) || hit.fraction > 0.0f)
    return false;
  *out = hit.position;
  return true;
}

// The factor multiplies the push, so 0.5 halves it and 0 cancels it; a target that belongs to no
// car gets 1.
f32 CarImpulseResistance(EngineEntity& target) {
  const Car* car = GetOwnerCar(&target);
  return car ? car->Params().hitImpulseResistance : 1.0f;
}

// The blast's targets: every car of the world, then its turrets and its drones.
void ForEachBlastTarget(SonicEmitter& emitter, void (*visit)(SonicEmitter& emitter, EngineEntity& target)) {
  const EntityWorld* world = emitter.World();
  // The car visitor takes a plain function pointer, so its lambda cannot capture; the emitter and
  // the callback reach it through this record, which lives on the stack for the length of the
  // call.
  struct Context {
    SonicEmitter* emitter;
    void (*visit)(SonicEmitter&, EngineEntity&);
  } context{&emitter, visit};
  if (Gameplay().forEachCar)
    Gameplay().forEachCar(
        world,
        [](EngineEntity* car, void* c) {
          auto* ctx = static_cast<Context*>(c);
          if (car && !Dying(*car)) ctx->visit(*ctx->emitter, *car);
          return true;
        },
        &context);
  for (u32 i = 0; i < Turret::CountIn(world); ++i)
    if (Turret* t = Turret::AtIn(world, i); t && !Dying(*t)) visit(emitter, *t);
  for (u32 i = 0; i < Quadrocopter::CountIn(world); ++i)
    if (Quadrocopter* d = Quadrocopter::AtIn(world, i); d && !Dying(*d)) visit(emitter, *d);
}
}  // namespace

// Fills only empty slots, so a replacement set earlier stays and a second call changes nothing.
// The rating slot must be filled before an emitter's ReadParams runs, or its push goes without the
// rating factor until the parameters are read again.
void InstallSonicEmitterServices() {
  SonicEmitterServices& s = GetSonicEmitterServices();
  if (!s.applyImpulse) s.applyImpulse = &PushFirstBody;
  if (!s.touchesOwnCar) s.touchesOwnCar = &SegmentTouchesOwnCar;
  if (!s.lineOfFire) s.lineOfFire = &TraceLineOfFire;
  if (!s.penetratingDamage) s.penetratingDamage = &PenetratingDamageAlongHits;
  if (!s.closestPoint) s.closestPoint = &BlastSphereClosestPoint;
  if (!s.impulseResistance) s.impulseResistance = &CarImpulseResistance;
  if (!s.forEachTarget) s.forEachTarget = &ForEachBlastTarget;
  if (!s.universalRating) s.universalRating = &CarUniversalRating;
}
