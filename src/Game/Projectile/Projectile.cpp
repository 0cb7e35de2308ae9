/*
 * Flies a shot from spawn to its end: Spawn reads the definition, Launch overlays the weapon's
 * numbers, and Think then moves it once a frame. On the authority FlightStep sweeps the path to
 * the predicted position, and the hits it finds draw on a damage pool that shrinks from part to
 * part until OnTerminalHit sets off the blast. Fuse, age and range end the flight through Detonate
 * instead. A replica runs no hits or blasts; it extrapolates between received states. Both endings
 * finish in Remove, which reports a miss while the weapon handle is still set, so the order in
 * which handles are cleared matters.
 */
#include "Game/Projectile/Projectile.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/LightEntities.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/LaunchEffects.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Projectile/Tracer.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/ProjectileShieldFlight.h"
#include "Game/Projectile/ProjectileSmallOps.h"
#include "Game/Projectile/ProximityFuse.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

DURN_RTTI_CLASS_RECYCLED(Projectile, AnimatedEntity, "Projectile");

// Copied into the parameters at Spawn, so a change does not reach shots already in flight.
CVar Game_Projectile_TracerPenetrationDepth("Game.Projectile.TracerPenetrationDepth", "3", 0.0f, 4.0f);

namespace projectile {
ProjectileWorldHooks s_worldHooks;
// Counts the Detonate calls now inside their blast. A blast can destroy another projectile, whose
// death listener calls Detonate again on the same stack, so the count measures how deep that chain
// has gone.
u32 s_detonationDepth = 0;

constexpr u32 kWorkSoundChannel = 4;
constexpr u32 kWhizSoundChannel = 20;

// A key's number within [lo, hi]; a missing key and a value that is not a number (NaN included) give
// the default.
f32 ClampedKey(const ScriptTable& def, const char* key, f32 fallback, f32 lo, f32 hi) {
  f32 v = fallback;
  // The fallback goes through the clamp below as well, so a default outside the range would be
  // moved to its nearer end.
  if (!def.GetFloat(key, v) || !std::isfinite(v)) v = fallback;
  return v < lo ? lo : (v > hi ? hi : v);
}
bool BoolKey(const ScriptTable& def, const char* key) {
  bool v = false;
  return def.GetBool(key, v) && v;
}
bool HasText(const ScriptTable& def, const char* key) {
  const char* text = nullptr;
  return def.GetString(key, text) && text && *text;
}
// Decides whether the shot reports to its weapon at all: with direct, blast and deploy damage all
// zero, neither a hit nor a miss is reported. A negative damage counts as damage here.
bool HasAnyDamage(const ProjectileParams& p) {
  return p.damage != 0.0f || p.blast_damage != 0.0f || p.deploy_blast_damage != 0.0f;
}
// The top of the parent chain: a part's car, or the entity itself.
const EngineEntity* RootOf(const EngineEntity* e) {
  while (e && e->Parent()) e = e->Parent();
  return e;
}
// A first target that counts for the weapon: it (or its car) takes damage, is not going and is no
// friend of the weapon.
bool IsValidFirstTarget(const EngineEntity* target, const EngineEntity* weapon) {
  // RootOf accepts null and returns null, so it may run before the null test. The damageable flag
  // may sit on either the part or its car; one of them is enough.
  const EngineEntity* root = RootOf(target);
  if (!target || !root || target->IsRemoved() || root->IsRemoved()) return false;
  if (((target->m_setupFlags | root->m_setupFlags) & kEntityDamageable) == 0) return false;
  return !IsFriendlyTo(target, weapon);
}
// The definition names a further projectile ("projectile_def"), whose own shot reports.
bool HasChildDef(const EngineEntity& e) {
  const ScriptTable* def = e.Def() ? e.Def()->scriptTable : nullptr;
  return def && HasText(*def, "projectile_def");
}
bool ConsoleModifiers() {
  const CVar* cvar = CVar::Find(StringView("car_applyConsoleModifiers"));
  return cvar && cvar->Int() != 0;
}
}  // namespace projectile

ProjectileWorldHooks& ProjectileWorld() { return projectile::s_worldHooks; }

ProjectileFeedback& GetProjectileFeedback() {
  static ProjectileFeedback feedback;
  return feedback;
}

u32 DetonationDepth::Current() { return projectile::s_detonationDepth; }

void ProjectileList::Remove(const Projectile* p) {
  // Fills the gap with the last entry, so the list keeps no order, and a loop that removes while
  // walking forward must look at the same index again. A projectile that is not listed is no
  // error: Remove and the destructor both call this, as do projectiles that were never added.
  for (u32 i = 0; i < s_list.Size(); ++i) {
    if (s_list[i] != p) continue;
    s_list[i] = s_list.Back();
    s_list.PopBack();
    return;
  }
}

Projectile* AsProjectile(EngineEntity* entity) {
  return entity && entity->IsA(Projectile::s_class) ? static_cast<Projectile*>(entity) : nullptr;
}

Projectile::Projectile() {
  SetClass(&s_class);
  ownerContactIgnore.projectile = this;
}

Projectile::~Projectile() { ProjectileList::Remove(this); }

// Touches just this object's own fields, since Precache also runs it on a projectile that was
// never spawned. A key that needs the world, the transform or the physics belongs in Spawn.
void Projectile::ReadSpawnKeys(const ScriptTable& def) {
  using namespace projectile;
  params.projectile_speed = ClampedKey(def, "speed", kDefaultSpeed, kMinSpeed, kMaxSpeed);
  params.projectile_ttl = ClampedKey(def, "time_to_live", kDefaultTimeToLive, kMinTimeToLive, kMaxTimeToLive);
  params.damage = ClampedKey(def, "damage", 1.0f, -3.402823466e38f, 3.402823466e38f);
  // An absent key keeps the level the object already has instead of falling back to a fixed
  // default.
  u32 level = breakableDamageLevel;
  if (def.GetUInt("breakable_damage_level", level)) breakableDamageLevel = level;
  blastPosAfterDeadParts = BoolKey(def, "blast_pos_after_dead_parts");
  projectileRadius = ClampedKey(def, "projectile_radius", 0.4f, -3.402823466e38f, 3.402823466e38f);
  // Has to follow the ordinary radius, which it replaces. It is checked for being finite but is
  // not clamped.
  f32 console = 0.0f;
  if (ConsoleModifiers() && def.GetFloat("console_projectile_radius", console) && std::isfinite(console))
    projectileRadius = console;
  projectileRadiusGrowth = ClampedKey(def, "proj_radius_inc_speed", 0.0f, 0.0f, 3.402823466e38f);
  projectileRadiusMax = ClampedKey(def, "projectile_radius_max", 0.0f, 0.0f, 3.402823466e38f);
  sweepRadius = ClampedKey(def, "sweep_radius", 0.0f, 0.0f, kMaxSweepRadius);
  const char* sweepDef = nullptr;
  sweepDefName = def.GetString("sweep_def", sweepDef) && sweepDef && *sweepDef ? NameTable::Intern(StringView(sweepDef)) : 0;
  // Without a whiz_sound text the radius is zero, whatever whiz_sound_radius says.
  whizSoundRadius = HasText(def, "whiz_sound") ? ClampedKey(def, "whiz_sound_radius", 7.0f, 0.0f, 3.402823466e38f) : 0.0f;
  delayedStopEffectTime = ClampedKey(def, "delayed_stop_effect_time", 0.0f, -3.402823466e38f, 3.402823466e38f);
  collideWithGeysers = BoolKey(def, "collide_with_geysers");
  delayedEffectsStart = BoolKey(def, "delayed_effects_start");
  needMidpointWorkSound = BoolKey(def, "need_midpoint_work_sound");
  needPredictiveRayCast = BoolKey(def, "need_predictive_ray_cast");
  predictiveRayCastTime = ClampedKey(def, "predictive_ray_cast_time", 0.0f, 0.0f, 3.402823466e38f);
  hasBlastImpactEffect = BoolKey(def, "has_blast_impact_effect");
  hitCollisionRadius = ClampedKey(def, "hit_collision_radius", 0.0f, -3.402823466e38f, 3.402823466e38f);
}

// The base spawn comes first because the steps after it use the transform, the flags and the world
// it sets up. ReadSpawnKeys must run before the expiry time is worked out, as that uses the time
// to live it reads. Launch later replaces the expiry, the speed and other parameters with the
// weapon's own.
void Projectile::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // A projectile with health can be shot down: when its health runs out the listener calls
  // OnDestroyedByDamage, which detonates it where it is.
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->InitFromDef();
    health->diedListeners.Add(Handle(), &Projectile::OnDestroyedByDamage);
  }
  const f64 now = g_FrameTimer.gameTime;
  ownerContactIgnore.active = true;
  ownerContactIgnore.endTime = now + kOwnerContactSeconds;
  if (defTable) ReadSpawnKeys(*defTable);
  // Without a launcher a projectile flies at most this far.
  params.optimal_range = kRangeWithoutLauncher;
  params.max_range = kRangeWithoutLauncher;
  params.tracer_penetration_depth = Game_Projectile_TracerPenetrationDepth.Float();
  // A time to live of 5 s spawned at game time 100 gives 105. It holds for a projectile that is
  // never launched, since Launch counts anew.
  expiryTime = now + params.projectile_ttl;
  peakHeight = GetTransform().position.y;
  distanceTravelled = 0.0f;
  // Lists just the projectiles that can take damage, the same ones InitPhysics gives a body.
  if (m_setupFlags & kEntityDamageable) ProjectileList::Add(this);
  if (defTable) CreatePointLight(*defTable);
  if (ItemTagComponentType::StorageOf(this)) ItemTagComponent::Add(this);
  if (HasSequenceForActivity(kActivityOpen)) StartActivity(kActivityOpen, false);
  SetThinkEnabled(true);
  if (!needMidpointWorkSound) PlayDefSound(projectile::kWorkSoundChannel, "work_sound");
}

namespace {
// What the shell's light reads of its definition; the precache reads it too, since an absent key's
// first read makes its string (a client's first shell of a kind mid-battle would make it).
struct PointLightKeys {
  const char* def = nullptr;
  Vec3 offset{0.0f, 0.0f, 0.0f, 0.0f};
  bool hasOffset = false;
};

PointLightKeys ReadPointLightKeys(const ScriptTable& def) {
  PointLightKeys keys;
  // An empty text is turned into null, so callers need to test the pointer alone.
  if (!def.GetString("point_light_def", keys.def) || !keys.def || !*keys.def) {
    keys.def = nullptr;
    return keys;
  }
  keys.hasOffset = def.GetVec3("point_light_offset", keys.offset) && keys.offset.IsValid();
  return keys;
}
}  // namespace

namespace {
constexpr const char* kPrecacheDefKeys[] = {"burning_area_def", "frost_area_def", "jumppad_def", "physic_mine_def",
                                           "quadrocopter_def", "rope_def",       "saw_def",     "sticky_bomb_def",
                                           "turret_def",       "projectile_def"};
// Definitions that name each other (a projectile_def of itself) would recurse without end.
u32 s_precacheDepth = 0;  // main thread only
// PrecacheTable skips a definition that names itself directly, but a ring such as A naming B and B
// naming A comes back through the handlers. The cap ends it: tables at depth 0 to 7 follow their
// named definitions, and one at depth 8 collects just its own effects and impact types.
constexpr u32 kMaxPrecacheDepth = 8;
}  // namespace

void Projectile::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Runs the base class's handler first. The comparison with this function prevents endless
  // recursion should the table hand back this same handler for the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!def.scriptTable || !def.scriptTable->IsValid()) return;
  PrecacheTable(set, *def.scriptTable, &def);
  // The spawn's own keys, read once now on a shell of the definition that is never spawned: a key's
  // first read makes its string, which a kind's first shell mid-battle (a replica's) would make.
  if (RttiBase* made = s_class.Create()) {
    // The probe is destroyed right after the read. Its destructor looks it up in the projectile
    // list and finds nothing, which does no harm.
    auto* probe = static_cast<Projectile*>(made);
    probe->m_def = &def;
    probe->ReadSpawnKeys(*def.scriptTable);
    Rtti::Destroy(made);
  }
  ReadPointLightKeys(*def.scriptTable);
}

void Projectile::PrecacheTable(PreservedAssetSet& set, const ScriptTable& table, const EntityDef* self) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const char* name = nullptr;
  if (defs && s_precacheDepth < kMaxPrecacheDepth) {
    ++s_precacheDepth;
    for (const char* key : kPrecacheDefKeys) {
      if (!table.GetString(key, name) || !name || !*name) continue;
      const EntityDef* named = defs->Find(NameTable::Intern(StringView(name)));
      // The named definition is precached through its own class's handler, so a mine, a turret or
      // a further projectile collects what its kind needs. For a further projectile that leads
      // back into this method one level deeper.
      if (named && named != self) PrecacheHandlerTable::Precache(set, *named, nullptr);
    }
    --s_precacheDepth;
  }
  CollectShotEffects(set, table);
  for (const char* key : {"impact_type", "blast_impact_type"})
    if (table.GetString(key, name) && name && *name) set.AddKey(NameTable::Intern(StringView(name)));
}

void Projectile::InitPhysics() {
  // Gives a body to damageable projectiles only, so that other shots and blasts can hit them; the
  // flight itself works by sweeps and needs none. The mainBody test makes a second call harmless.
  if ((m_setupFlags & kEntityDamageable) == 0 || !BaseEntity::BodyMaker() || GetRigidObject()->mainBody) return;
  SolidSize size = SolidFromBounds(SolidKind::Sphere, m_localBoundsMin, m_localBoundsMax);
  // A positive hit_collision_radius replaces the radius taken from the model's bounds, which lets
  // a small shell be easier to hit. The test after it also turns away a radius that is not a
  // number.
  if (hitCollisionRadius > 0.0f) size.radius = hitCollisionRadius;
  if (!(size.radius > 0.0f)) return;
  SolidDesc desc;
  desc.mass = Def() ? Def()->mass : desc.mass;
  const GameMaterialTable* materials = Physics::GameMaterials();
  if (materials) {
    desc.material = materials->FindMaterial(NameTable::Intern(StringView("Metal_Car")));
    if (desc.material < 0) desc.material = materials->DefaultMaterialIndex();
  }
  // It follows the flight (the projectile places itself each frame).
  CreatePrimitiveBody(SolidKind::Sphere, size, desc, ENTITY_PHYSICS_KINEMATIC, PhysicsBodyMaker::kMakerCollisionGroup);
}

// Purely visual, so each missing piece (quality setting, world, key, light definition) ends it
// quietly without a light, and the flight does not depend on the result.
void Projectile::CreatePointLight(const ScriptTable& def) {
  const CVar* quality = CVar::Find(StringView("Client.LightsQuality"));
  if (!quality || quality->Int() <= 0 || !m_world) return;
  const PointLightKeys keys = ReadPointLightKeys(def);
  if (!keys.def) return;
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* lightDef = defs ? defs->Find(NameTable::Intern(StringView(keys.def))) : nullptr;
  if (!lightDef) return;
  EngineEntity* light = m_world->Container().CreateEntity(lightDef, LightEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                          GetTransform(), 0, nullptr, false);
  if (!light || light->IsRemoved()) return;
  light->SetHidden(true);
  // The offset is in the projectile's own frame and is turned by its rotation before it is added.
  // The light is placed, freed from any parent it was created with, and then attached to the
  // projectile.
  if (keys.hasOffset) light->SetPos(GetTransform().position + GetTransform().rotation.Rotate(keys.offset));
  if (EngineEntity* parent = light->Parent()) parent->DetachChild(light);
  AttachChild(light, 0);
  pointLight = light->Handle();
}

void Projectile::SetOwner(EntityHandle owner) {
  // An authoritative projectile must keep an owner, since damage, credit and friend tests go by
  // that handle. A replica may be set to none.
  if (owner == kNoEntityHandle && !IsReplica()) {
    CORE_LOG(LOG_ERROR, "Projectile: an authoritative projectile needs an owner; kept the old one.");
    return;
  }
  m_ownerHandle = owner;
}

// The nose is the local negative z axis. Flight, launch and sweeps depend on this convention.
Vec3 Projectile::Forward() const { return GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f)); }

Transform Projectile::PredictTransform(f32 dt) const {
  Transform t = GetTransform();
  // A straight line along the nose with no gravity and no turning: speed 200 over 0.05 s moves it
  // 10 units. Only the position changes; nothing is written back, so Think can test the path
  // before taking it.
  t.position = t.position + Forward() * (params.projectile_speed * dt);
  return t;
}

// Call it after Spawn and after the owner is set, because the last part reads the owner's
// velocity. LaunchParams fills the parameters first; the fields copied below belong to the single
// shot and not to the weapon.
void Projectile::Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) {
  LaunchParams(params, launcher, shot, laterShot, burstSize);
  launcherFeedbackFlag = shot.shotFlag;
  weaponHandle = shot.weaponHandle;
  areaColourVariant = shot.areaColourVariant != 0;
  trailFollowsVelocity = shot.trailFollowsVelocity != 0;
  flameEffectType = shot.flameEffectType;
  distanceOverrideEntity = shot.distanceOverrideEntity;
  distanceOverride = shot.distanceOverride;
  feedbackFlag = shot.feedbackFlag;
  // The life starts again at launch, so time spent between Spawn and Launch is not counted.
  expiryTime = g_FrameTimer.gameTime + launcher.projectile_ttl;
  proximityFuse.sweepAhead = launcher.projectile_detonation_sweep_check;
  proximityFuse.radius = launcher.projectile_detonation_radius;

  // The owner's motion at the muzzle carries into the shot.
  if (!launcher.projectile_apply_launch_speed) return;
  EngineEntity* owner = EntityIdTable::GetAs<BaseEntity>(m_ownerHandle);
  if (!owner) return;
  const Transform& t = GetTransform();
  const Vec3 forward = Forward();
  // Keeps the nose's direction from before the owner's velocity bends it; further down the
  // rotation is replaced.
  if (trailFollowsVelocity) launchDirection = forward;
  // Adds the two velocities, then splits the sum into a speed and a facing. A shot of speed 100
  // from a car sliding sideways at 20 leaves at about 102, turned some 11 degrees toward the
  // slide.
  const Vec3 v = forward * params.projectile_speed + owner->GetPointVelocity(t.position);
  const f32 speed = v.Length();
  // Two velocities that cancel out, or a broken one, leave the shot with its plain speed and
  // facing, and the division below never meets a zero.
  if (!std::isfinite(speed) || !(speed > 0.0f)) return;
  params.projectile_speed = speed;
  const Vec3 f = v * (1.0f / speed);
  // Look along f, the old up axis as the reference.
  Transform turned = t;
  turned.rotation = ShotLookRotation(f, t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f, 0.0f)));
  SetTransform(turned);
}

// With radius 0.4, growth 2 and maximum 1, the radius is 0.8 after 0.2 s and 1 from 0.3 s on. A
// radius already at or above the maximum does not grow, so a definition with growth but no
// projectile_radius_max keeps its usual radius.
f32 Projectile::SweepRadiusAt(f32 elapsed) const {
  f32 r = projectileRadius;
  if (projectileRadiusGrowth != 0.0f && r < projectileRadiusMax)
    r = std::min(r + projectileRadiusGrowth * elapsed, projectileRadiusMax);
  return r;
}

bool Projectile::IsRecentHit(const EngineEntity* e) const {
  if (!e) return false;
  for (EntityHandle h : recentHits)
    if (h != kNoEntityHandle && h == e->Handle()) return true;
  return false;
}

// Tests the way from the current position to the predicted one without moving the projectile;
// Think does that afterwards. The order is direct hits, then the wide sweep if nothing was met,
// then the fuse, then age, range, deploy distance and the look ahead. Each stage first checks that
// an earlier one has not removed the shot.
void Projectile::FlightStep(const Transform& predicted) {
  const Vec3 stepStart = GetTransform().position;
  const Vec3 displacement = predicted.position - stepStart;
  const f32 stepLength = displacement.Length();
  const f64 now = g_FrameTimer.gameTime;
  // Time flown, taken from what is left: a life of 5 s that expires at 105 gives 2 at time 102.
  // Past the expiry the remainder is held at zero, so the result does not exceed the full life.
  const f32 elapsed = params.projectile_ttl - static_cast<f32>(std::max(expiryTime - now, 0.0));
  const Vec3 forwardAxis = predicted.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  // A shot that can itself take damage meets geysers even without the collide_with_geysers key.
  const bool wideMask = (m_setupFlags & kEntityDamageable) != 0 || collideWithGeysers;
  const u32 mask = wideMask ? kFlightMaskWithGeysers : kFlightMask;
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  // Without a physics world the sweeps are skipped, yet distance, expiry and range below still
  // run, so the shot does end.
  const PhysicsWorld* physics = bodies ? bodies->World() : nullptr;

  bool anyHits = false;
  if (stepLength > 0.001f && physics) {
    ProjectileTraceFilter filter(this, EntityIdTable::Get(m_ownerHandle),
                                 ownerContactIgnore.active ? EntityIdTable::Get(ownerContactIgnore.ignored) : nullptr);
    const Vec3 direction = displacement * (1.0f / stepLength);
    const f32 radius = SweepRadiusAt(elapsed);
    f32 segments[kMaxSweepSegments];
    u32 segmentCount = 1;
    segments[0] = stepLength;
    // A zero radius is a line query and stays in one piece; a thick sweep is cut into segments,
    // each handled completely before the next begins. Hits in an early segment can thus end the
    // shot before the later ones are queried.
    if (radius != 0.0f) segmentCount = SplitSweepSegments(stepLength, segments, kMaxSweepSegments);
    SweepHitList list;
    f32 segmentStart = 0.0f;
    EngineEntity* owner = EntityIdTable::Get(m_ownerHandle);
    EngineEntity* weapon = EntityIdTable::Get(weaponHandle);
    for (u32 s = 0; s < segmentCount && !IsRemoved(); ++s) {
      if (shieldMode && radius != 0.0f) {
        // A shield flight stops only on what its stop filter lets through; else it pays the parts it
        // overlaps out of its shield.
        const Vec3 from = stepStart + direction * segmentStart;
        ShieldStopFilter stop(*this, owner, shieldExplodeOnDirectHit);
        CollectSweepHits(physics, radius, from, direction * segments[s], kFlightMask, m_layerMask, &stop, list);
        anyHits = anyHits || list.count != 0;
        if (list.count != 0) {
          // The first target is judged once per shot and then kept, since MakeBlastParams passes
          // the verdict on to the blast later.
          if (weapon && !damagePoolStarted && projectile::HasAnyDamage(params)) {
            if (!firstTargetDecided) {
              firstTargetValid = projectile::IsValidFirstTarget(list.hits[0].entity, weapon);
              firstTargetDecided = true;
            }
            const ProjectileFeedback& feedback = GetProjectileFeedback();
            if (feedback.weaponHit)
              feedback.weaponHit(*weapon, list.hits[0].entity, this, distanceTravelled, launcherFeedbackFlag,
                                 distanceOverrideEntity, distanceOverride, feedbackFlag);
          }
          // The weapon's report above may already have removed the shot, hence the second look.
          if (!IsRemoved()) {
            OnTerminalHit(list.hits[0], stepLength, direction);
            Remove();
          }
          break;
        }
        ApplyShieldOverlapDamage(owner, from, direction * segments[s], weapon);
        segmentStart += segments[s];
        continue;
      }
      CollectSweepHits(physics, radius, stepStart + direction * segmentStart, direction * segments[s], mask,
                       m_layerMask, &filter, list);
      EngineEntity* lastDamaged = nullptr;
      for (u32 i = 0; i < list.count && !IsRemoved(); ++i) {
        const SweepHit& hit = list.hits[i];
        if (!ScreenSweepHit(hit, direction)) continue;
        // A hit's distance counts from its own segment, while the range and damage rules need it
        // from the start of the step: a hit 1.5 into a segment that begins at 8 lies at 9.5.
        ProcessSweepHit(hit, segmentStart + hit.distance, stepLength, forwardAxis, &lastDamaged);
      }
      // Counts hits that were screened out too, so a shot still leaving the part it was spawned in
      // does not start the wide sweep below.
      anyHits = anyHits || list.count != 0;
      if (IsRemoved()) {
        // What the segment's hits leave behind: a sticky bomb, a saw or the stuck shot.
        if (list.count && ProjectileEvents().stickOnHit)
          ProjectileEvents().stickOnHit(*this, m_layerMask & 3u, list.hits, list.count,
                                        stepStart + direction * segmentStart, direction,
                                        EntityIdTable::Get(m_ownerHandle), lastDamaged, GetTransform());
        break;
      }
      segmentStart += segments[s];
    }
  }
  if (!anyHits && !IsRemoved() && sweepRadius > 0.0f && sweepDefName != 0 && physics)
    ProximitySweep(physics, stepStart, displacement, stepLength, forwardAxis);

  if (!IsRemoved() && proximityFuse.radius > 0.0f) {
    Vec3 at, normal;
    if (CheckProximityFuse(proximityFuse, *this, m_ownerHandle, displacement, physics, &at, &normal, true)) {
      // The step is added before detonating because ComputeBlastValues reads the distance flown
      // for its radius growth and falloff.
      distanceTravelled += stepLength;
      Detonate(at, normal, true, true);
      return;
    }
  }
  // Must come after the hits: they add their own distance to the way flown before this step, so
  // adding it earlier would count the step twice.
  distanceTravelled += stepLength;
  if (IsRemoved() || m_detonated) return;
  // A shot that runs out of life or range still explodes, at the end of the step, as an
  // unimportant hit. The child release and the look ahead below are therefore not reached in that
  // step.
  if (now >= expiryTime || distanceTravelled > params.max_range) {
    Detonate(predicted.position, forwardAxis, false, false);
  } else if (params.projectile_deploy_range != 0.0f && distanceTravelled > params.projectile_deploy_range) {
    // Flown its deploy distance: the shot releases its child there, tells the clients and goes.
    if (Projectile* child = EmitLaunchProjectileEffect(*this, predicted.position, forwardAxis, kNoNetworkId)) {
      // Clients are told under the child's network id, so the child has to exist first. If none
      // could be made, the shot flies on and tries again on its next step.
      SendEmitLaunchProjectileEffect(*this, predicted.position, forwardAxis, child->NetworkId());
      Remove();
    }
  } else if (needPredictiveRayCast && physics) {
    // A drone carrier lets its drone out ahead of what it is about to meet.
    const f32 reach = params.projectile_speed * predictiveRayCastTime;
    ProjectileTraceFilter filter(this, EntityIdTable::Get(m_ownerHandle),
                                 ownerContactIgnore.active ? EntityIdTable::Get(ownerContactIgnore.ignored) : nullptr);
    // The flight's own line query: cars ahead are met through their parts' hit boxes.
    SweepHitList ahead;
    // The reach is the way covered in predictive_ray_cast_time: speed 50 for 0.2 s looks 10 units
    // ahead. A zero or broken reach leaves the list empty and the carrier flying.
    if (reach > 0.0f && std::isfinite(reach))
      CollectSweepHits(physics, 0.0f, stepStart, forwardAxis * reach, mask, m_layerMask, &filter, ahead);
    if (ahead.count > 0) {
      if (const ProjectileFeedback& feedback = GetProjectileFeedback(); feedback.spawnQuadrocopter)
        feedback.spawnQuadrocopter(*this);
      Remove();
    }
  }
}

// Runs at the shot's first counted hit and fixes the damage the whole shot can spend, with `x` the
// distance flown to that hit. It does not set damagePoolStarted; ProcessSweepHit does so at its
// end, because the code in between tells the first hit by it.
void Projectile::BeginDamagePool(const SweepHit& hit, f32 x) {
  EngineEntity* weapon = EntityIdTable::Get(weaponHandle);
  if (weapon && projectile::HasAnyDamage(params)) {
    if (!firstTargetDecided) {
      firstTargetValid = projectile::IsValidFirstTarget(hit.entity, weapon);
      firstTargetDecided = true;
    }
    const ProjectileFeedback& feedback = GetProjectileFeedback();
    if (feedback.weaponHit)
      feedback.weaponHit(*weapon, hit.entity, this, x, launcherFeedbackFlag, distanceOverrideEntity, distanceOverride,
                         feedbackFlag);
  }
  f32 a = WeaponDamageScale() * params.damage;
  if (const ProjectileFeedback& feedback = GetProjectileFeedback(); weapon && hit.entity && feedback.weaponVictimTagScale) {
    const f32 tagged = a * feedback.weaponVictimTagScale(*weapon, *hit.entity, false);
    // A broken factor from the hook is dropped and the damage before it kept, as one NaN would
    // spoil each later subtraction from the pool.
    if (std::isfinite(tagged)) a = tagged;
  }
  // Damage grows in a straight line with the distance to the first hit and then stays level: with
  // damage_max_mul 0.5 over 100 units, a hit at 40 gives 1.2 times and one at 100 or beyond 1.5
  // times.
  if (params.param_change_fly_dist > 0.0f)
    a *= 1.0f + params.damage_max_mul * std::min(x / params.param_change_fly_dist, 1.0f);
  // A leviathan, or a part of one, takes the shot's coefficient of the whole pool. The weapon's own
  // perk kinds (11, 37) come in through its damage scale.
  if (hit.entity && GetDamagingAreaServices().isLeviathan && GetDamagingAreaServices().isLeviathan(*hit.entity))
    a *= params.shot_coef;
  if (!GetProjectileFeedback().IsShield(hit.entity)) CastHitSpells(hit.entity, hit.position);
  // These fields have to be set before the friend test below returns, since a friendly first hit
  // spends the pool like another.
  damagePool = a;
  firstHitDistance = x;
  damagePoolDecay = params.initial_piercing_reduce_coef;
  firstHitPosition = hit.position;
  // The pool as it was at the start. Range falloff, decay, carry and the stopping threshold are
  // all fractions of this value and not of what is left.
  damagePoolBase = a;
  // A friend (unless it takes friendly fire) starts the pool but feeds no heat.
  if (hit.entity && !HasFriendlyFire(hit.entity) && IsFriendlyTo(this, hit.entity)) return;
  f32 heat = params.calcination_inc;
  if (const ProjectileFeedback& feedback = GetProjectileFeedback(); weapon && feedback.weaponBurstPerkHeat) {
    const f32 bonus = feedback.weaponBurstPerkHeat(*weapon);
    if (std::isfinite(bonus)) heat += bonus;
  }
  ApplyHitToPerkState(hit.entity, heat);
}

// Gives 1 when there is no hook, no weapon or no finite answer, so callers can multiply without
// checks.
f32 Projectile::WeaponDamageScale() const {
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  EngineEntity* weapon = feedback.weaponDamageScale ? EntityIdTable::Get(weaponHandle) : nullptr;
  const f32 scale = weapon ? feedback.weaponDamageScale(*weapon) : 1.0f;
  return std::isfinite(scale) ? scale : 1.0f;
}

void Projectile::ApplyHitToPerkState(EngineEntity* target, f32 amount) {
  ::ApplyHitToPerkState(m_ownerHandle, target, amount);
}

void ApplyHitToPerkState(EntityHandle owner, EngineEntity* target, f32 amount) {
  if (!target || amount == 0.0f) return;
  const CalcinationComponent* heat = CalcinationComponentType::Get(target);
  const f64 now = g_FrameTimer.gameTime;
  // The level must be read before ApplyCalcination raises it, since the perk report compares the
  // two. A target that had no heat component before this call gets the heat but no perk report.
  const f32 before = heat ? heat->Level(now) : 0.0f;
  if (!ApplyCalcination(owner, target, amount)) return;
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  if (heat && feedback.calcinationPerkHit) feedback.calcinationPerkHit(owner, *target, before, heat->Level(now));
}

void Projectile::CastHitSpells(EngineEntity* target, const Vec3& position) {
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  // Spells are cast by the authority alone. The target may be null: Detonate casts them at a
  // point.
  if (IsReplica() || !feedback.castHitSpell) return;
  for (const SpellDef* spell : params.hit_spells)
    if (spell) feedback.castHitSpell(*this, m_ownerHandle, *spell, target, position, params.spell_strength);
}

// Answers whether the hit counts. A false answer makes the shot go on as if nothing had been
// there, although a breakable may have been smashed on the way.
bool Projectile::ScreenSweepHit(const SweepHit& hit, const Vec3& direction) {
  // A shot spawned inside a part leaves it before it can hit it.
  if (hit.startInside && distanceTravelled <= 0.0f && hit.entity) startInsideEntity = hit.entity->Handle();
  // Needs both the remembered entity and a sweep that begins inside it. Once the shot has left the
  // part, meeting it again from outside is an ordinary hit.
  if (hit.entity && hit.startInside && hit.entity->Handle() == startInsideEntity) return false;
  if (hit.entity && hit.entity->IsA(Breakable::s_class) &&
      DamageBreakable(static_cast<Breakable*>(hit.entity), hit, direction))
    return false;
  return !IsRecentHit(hit.entity);
}

bool Projectile::DamageBreakable(Breakable* breakable, const SweepHit& hit, const Vec3& direction) {
  if (!breakable) return true;
  // It breaks when the shot's level reaches its resistance: level 2 breaks a resistance of 2 but
  // not of 3. A shot without positive damage can still break one that does not block projectiles.
  if (breakableDamageLevel >= breakable->m_resistanceLevel &&
      (params.damage > 0.0f || !breakable->m_blockProjectiles) && !breakable->IsDestroyed() && !IsReplica()) {
    HitEvent e;
    e.defIndex = Def() ? Def()->index : 0;
    e.playerIndex = GetEntityPlayerIndex(this);
    e.relationshipGroup = static_cast<u32>(RelationshipGroup());
    e.surfaceIndex = -1;
    e.perk = specialHit;
    e.flameEffectType = flameEffectType;
    HitGeometry g;
    g.position = hit.position;
    g.normal = hit.normal;
    g.direction = direction;
    ImpactBreakable(*breakable, m_layerMask, e, g, params.impulse_to_breakable, true);
  }
  // Whether the shot goes on depends on the blocking flag alone. A blocking breakable stops the
  // shot even when this hit has just smashed it.
  return !breakable->m_blockProjectiles;
}

// The event is taken by value because the hit entity is filled in here. The effect is presented
// before Destroy, while the breakable is still whole; with `breaks` false only the effect is
// shown.
void ImpactBreakable(Breakable& breakable, u32 layer, HitEvent e, const HitGeometry& g, f32 impulse, bool breaks) {
  if (ProjectileEvents().presentImpact) {
    e.hitEntity = &breakable;
    ProjectileEvents().presentImpact(layer & 3u, e, g);
  }
  if (!breaks) return;
  BreakableHit blow;
  blow.kind = BreakableHitKind::Impact;
  blow.position = g.position;
  // A direction of almost no length becomes the zero vector, since normalising it would divide by
  // about zero.
  blow.direction = g.direction.LengthSq() > 1e-12f ? g.direction.Normalized() : Vec3();
  blow.impulse = impulse;
  const BreakableNetwork* net = Breakable::NetworkOf(breakable.World());
  breakable.Destroy(net ? net->LocalSlot() : -1, blow);
}

void Projectile::NotifyPassThroughHit(const SweepHit& hit, const Vec3& direction) {
  // Counted before the hook is looked up, so the number is right even where no impact is
  // presented.
  ++passThroughHits;
  if (!ProjectileEvents().presentImpact) return;
  HitEvent e;
  FillHitEvent(e);
  // The impact of a part flown through names only the part, the shooter and the shot's look.
  e.waveSkippedEntity = nullptr;
  e.characterImpulse = 0.0f;
  e.characterReaction = 0;
  e.hitEntity = hit.entity;
  e.surfaceIndex = -1;
  e.skipRumble = hit.entity && IsFriendlyTo(this, hit.entity);
  e.notifyTarget = params.perfect_shot_sentence;
  HitGeometry g;
  g.position = hit.position;
  g.normal = hit.normal;
  g.direction = direction;
  g.impulse = params.first_hit_impulse;
  ProjectileEvents().presentImpact(m_layerMask & 3u, e, g);
}

// Passes only entities of the sweep's definition.
class SweepDefFilter final : public FlightTraceFilter {
 public:
  explicit SweepDefFilter(u32 name) : m_name(name) {}
  bool IgnoreEntity(EngineEntity* entity) override {
    // Compares interned name ids, so it needs no text comparison. An entity without a definition
    // is ignored as well.
    return !entity || !entity->Def() || entity->Def()->nameId != m_name;
  }

 private:
  u32 m_name;
};

// A wider second chance for shots that met nothing on their own line, looking for entities of the
// definition named by sweep_def. A hit found here is handled like a direct one, damage pool and
// sticky bomb included.
void Projectile::ProximitySweep(const PhysicsWorld* physics, const Vec3& stepStart, const Vec3& displacement,
                                f32 stepLength, const Vec3& forwardAxis) {
  SweepDefFilter filter(sweepDefName);
  SweepHitList list;
  CollectSweepHits(physics, sweepRadius, stepStart, displacement, kFlightMask, m_layerMask, &filter, list);
  const Vec3 direction = stepLength > 0.0f ? displacement * (1.0f / stepLength) : Vec3();
  // Looks at the first hit alone; if that one is turned down, the ones behind it are not tried.
  for (u32 i = 0; i < list.count && i < 1; ++i) {
    const SweepHit& hit = list.hits[i];
    if (!ScreenSweepHit(hit, direction) || !hit.entity || hit.entity->IsReplica() || hit.distance > stepLength ||
        !(distanceTravelled + hit.distance < params.max_range))
      continue;
    EngineEntity* lastDamaged = nullptr;
    ProcessSweepHit(hit, hit.distance, stepLength, forwardAxis, &lastDamaged);
    if (IsRemoved() && ProjectileEvents().stickOnHit)
      ProjectileEvents().stickOnHit(*this, m_layerMask & 3u, &hit, 1, stepStart, direction,
                                    EntityIdTable::Get(m_ownerHandle), lastDamaged, GetTransform());
  }
}

// Runs each authoritative step, so missiles that come within the trap radius later are caught too.
// Distances are measured from the position before this step's move.
void Projectile::DecoyMissiles() {
  const f32 radius = params.homing_missile_trap_radius;
  if (!(radius > 0.0f) || IsRemoved() || (m_stateFlags & ENTITY_DEAD)) return;
  const Vec3 at = GetTransform().position;
  for (u32 i = 0; i < HomingMissileRegistry::Count(); ++i) {
    HomingMissile* m = HomingMissileRegistry::At(i);
    if (!m || m == this || m->IsRemoved() || Distance(m->GetTransform().position, at) > radius) continue;
    // Missiles going, untargetable or on other layers are left alone; the rest turn only when hostile.
    if ((m->m_stateFlags & (ENTITY_DEAD | kEntityStateNotTargetable)) || (m->m_layerMask & m_layerMask) == 0) continue;
    if (GetEntitiesRelationship(m, this) != static_cast<u8>(Game::ERelationshipKind::Enemy)) continue;
    // A missile already on a decoy stays on it.
    if (Projectile* decoy = AsProjectile(m->Target()); decoy && decoy->params.homing_missile_trap_radius > 0.0f)
      continue;
    // The old lock is dropped together with the old target, so the missile's whole targeting state
    // points at the decoy.
    m->SetTarget(this);
    m->lockedEntity = kNoEntityHandle;
    m->targetTagMask = 0;
    m->lockedLaunch = true;
  }
}

// Takes the pool that the damaged part left over and rewrites it by the shot's kind. Piercing
// shots follow the decay rule even when they are shaped too, purely shaped ones may pass plates
// free of charge, and the rest may carry over what a destroyed part did not use. The last test
// then overrides all of these with zero for what must stop the shot.
void Projectile::AdjustDamagePool(const SweepHit& hit, f32 hitDistanceOfHit, const Vec3& forwardAxisOfHit,
                                  f32* poolLeft) {
  const f32 ab = params.penetration_limit_add + params.penetration_limit_coef;
  const bool decay = (params.damage_flags & DMG_PIERCING) != 0;
  const bool shaped = (params.damage_flags & DMG_DIRECT_PIERCING) != 0;
  // An ordinary shot keeps what the part left and skips the stop test too, as its limit of at most
  // 1 is applied by the threshold in ProcessSweepHit.
  if (!decay && !shaped && ab <= 1.0f) return;
  if (shaped && !decay) {
    // The jet ends the penetration depth behind the first hit: plates before the one it ends in take
    // nothing out of the pool.
    const Vec3 jetEnd = firstHitPosition + forwardAxisOfHit * params.tracer_penetration_depth;
    // Starts as true so that a hit on anything but a box, or without a body, counts as the place
    // where the jet ends and pays for its damage.
    bool inside = true;
    if (const btCollisionObject* co = hit.body ? hit.body->CollisionObject() : nullptr) {
      btTransform frame = co->getWorldTransform();
      const btCollisionShape* shape = co->getCollisionShape();
      if (shape && shape->isCompound()) {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        // In a compound body the box has its own offset and turn; without adding them the jet's
        // end would be tested against a box standing at the body's origin.
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
          if (compound->getChildShape(i) == hit.shape) frame = frame * compound->getChildTransform(i);
      }
      if (hit.shape && hit.shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        const btVector3 half = static_cast<const btBoxShape*>(hit.shape)->getHalfExtentsWithMargin();
        const btVector3 local = frame.invXform(btVector3(jetEnd.x, jetEnd.y, jetEnd.z));
        inside = std::fabs(local.x()) <= half.x() && std::fabs(local.y()) <= half.y() && std::fabs(local.z()) <= half.z();
      }
    }
    // Depth behind the first hit: first hit at 50, 49 flown before this step and a hit 3 into it
    // gives 2. With a penetration depth of 3 and the jet's end outside this box, the plate is
    // passed and the pool restored in full.
    const f32 depthSoFar = distanceTravelled - firstHitDistance + hitDistanceOfHit;
    if (!inside && (!damagePoolStarted || depthSoFar < params.tracer_penetration_depth)) *poolLeft = damagePool;
  }
  if (decay) {
    const f32 k = params.piercing_reduce_mul, rate = params.piercing_reduce_add_modifier;
    // A positive multiplier strengthens the loss and a negative one weakens it without ever
    // changing its sign: 0.5 gives 1.5 times the rate, -0.5 gives the rate divided by 1.5, and 0
    // the rate itself.
    const f32 factor = k >= 0.0f ? (k + 1.0f) * rate : rate / (1.0f - k);
    // The coefficient falls by the share of the base the part took. With base 100, coefficient 1,
    // factor 0.5 and a part that took 40, it drops to 0.8, and the pool becomes 80 instead of 60.
    if (damagePoolBase != 0.0f) damagePoolDecay -= (damagePool - *poolLeft) * factor / damagePoolBase;
    // Cuts off a tiny remainder, so that a decaying shot ends instead of passing through parts
    // with next to no damage.
    if (damagePoolDecay <= 0.01f) damagePoolDecay = 0.0f;
    *poolLeft = damagePoolDecay * damagePoolBase;
  } else if (ab > 1.0f && *poolLeft < damagePool) {
    // Over-penetration: a part destroyed by the shot lets a carry of the base through.
    const HealthComponent* health = hit.entity ? HealthComponentType::Get(hit.entity) : nullptr;
    // Holds only for a part this hit brought to zero health; a part that survives keeps the plain
    // remainder.
    if (health && *poolLeft >= 0.0f && HealthComponent::GetHealth(hit.entity) <= 0.0f) {
      const f32 consumed = damagePool - *poolLeft;
      // With base 100 and a limit of 1.5, a first part that uses up 30 leaves a carry of 120, of
      // which the pool may show 100. If the next part then uses 80, the carry is 40 and the shot
      // goes on with 40 instead of 20.
      damagePoolCarry = !damagePoolStarted ? std::max(ab, 1.0f) * damagePoolBase - consumed
                                           : std::max(damagePoolCarry - consumed, 0.0f);
      *poolLeft = std::min(damagePoolBase, damagePoolCarry);
    }
  }
  // A shield or a car's own body stops the pool, and so does what takes no damage unless it is a car's
  // part: a jet or a decaying pool goes on through a part that cannot be hurt.
  if (!hit.entity || GetProjectileFeedback().IsShield(hit.entity) || IsCarEntity(hit.entity) ||
      ((hit.entity->m_setupFlags & kEntityDamageable) == 0 && !IsCarPartEntity(hit.entity)))
    *poolLeft = 0.0f;
}

// Spends the damage pool on one part and decides whether the shot passes it. `distance` counts
// from the start of the step. Callers must check IsRemoved afterwards, because a stopped shot has
// already run OnTerminalHit and Remove when this returns.
void Projectile::ProcessSweepHit(const SweepHit& hit, f32 distance, f32 stepLength, const Vec3& forwardAxis,
                                 EngineEntity** lastDamaged) {
  EngineEntity* target = hit.entity;
  if (!target || target->IsReplica() || distance > stepLength || params.max_range <= distance + distanceTravelled)
    return;
  const f32 x = distance + distanceTravelled;
  if (!damagePoolStarted) BeginDamagePool(hit, x);
  // The weapon's hit report may stop the shot (a perk's finishing blow).
  if (IsRemoved()) return;
  // The range factor at this hit. The pool is charged with the change since the previous hit, so
  // falloff is not taken twice from a shot that passes through several parts.
  const f32 f = ShotRangeFactor(params.perk, x, params.optimal_range, params.max_range);
  PartDamageRequest request;
  request.source = this;
  request.attackerHandle = m_ownerHandle;
  request.weaponHandle = weaponHandle;
  request.direction = forwardAxis;
  // If the factor was 0.9 at the last hit and is 0.8 now, a pool of 40 with base 100 loses 10 and
  // offers this part 30.
  request.amount = damagePool - (damagePoolFalloff - f) * damagePoolBase;
  damagePoolFalloff = f;
  request.damageFlags = static_cast<u32>(params.damage_type_direct) | params.damage_flags;
  request.damageMultiplier = damageMultiplier;
  request.shotTag = shotTag;
  request.launcherFlag = params.shot_flag != 0;
  request.shapeHit = hit.shape;
  request.distance = x;
  request.penetrationDepth = params.tracer_penetration_depth;
  bool exhausted = true;
  f32 left = request.ApplyToHit(hit, &exhausted, lastDamaged);
  // A ring of the latest parts hit, read by IsRecentHit so that neither a later segment nor the
  // next step damages the same part again. Once it is full the oldest entry is overwritten.
  recentHits[recentHitIndex] = target->Handle();
  recentHitIndex = (recentHitIndex + 1) % kRecentHits;
  AdjustDamagePool(hit, distance, forwardAxis, &left);
  // An exhausted request ends the pool whatever AdjustDamagePool worked out.
  damagePool = exhausted ? 0.0f : left;
  // The share of the base that must remain for the shot to go on. Limits that add up to 0.4 give a
  // threshold of 60 on a base of 100; a sum of 0 stops the shot at its first part, and 1 or more
  // lets it fly until the pool is empty.
  const f32 threshold =
      std::clamp(1.0f - (params.penetration_limit_add + params.penetration_limit_coef), 0.0f, 1.0f) * damagePoolBase;
  if (!damagePoolStarted && damagePool > threshold) NotifyPassThroughHit(hit, forwardAxis);
  if (threshold >= damagePool) {
    // OnTerminalHit must come before Remove, since it needs the projectile's handles and position
    // and clears the weapon handle that Remove would take for a miss.
    OnTerminalHit(hit, distance, forwardAxis);
    Remove();
    return;
  }
  // Set last on purpose: until here a false value means that this is the first hit, which
  // AdjustDamagePool and the pass-through notice rely on.
  damagePoolStarted = true;
}

// Moves the client's copy between received states by the same straight prediction as the
// authority, without damage or detonation. Expiry and range are not tested here either.
void Projectile::ThinkReplica(f32 dt) {
  const f64 now = g_FrameTimer.gameTime;
  if (hiddenUntil != 0.0) {
    // While hidden at a wall the copy stands still. It is shown again and flies on when the time
    // is up, or sooner when ReadNetState brings a new state.
    if (now < hiddenUntil) return;
    hiddenUntil = 0.0;
    SetHidden(false);
  }
  Transform next = PredictTransform(dt);
  if (next.position.y > peakHeight) peakHeight = next.position.y;
  OwnerContactIgnoreOps::Update(ownerContactIgnore);
  const Vec3 from = GetTransform().position;
  Vec3 hit;
  if (m_world && projectile::s_worldHooks.replicaWallRay &&
      projectile::s_worldHooks.replicaWallRay(*m_world, from, next.position, &hit)) {
    // Stops the copy at the wall and hides it, which covers the time until the server's word on
    // the hit arrives. The distance below is measured to this shortened end.
    next.position = hit;
    SetHidden(true);
    hiddenUntil = now + kReplicaHideSeconds;
  }
  const f32 flownBefore = distanceTravelled;
  distanceTravelled += Distance(from, next.position);
  SetTransform(next);
  PresentFlight(from, next.position, flownBefore);
}

void Projectile::Think() {
  // A model with an IDLE loops it once nothing else (an opening started at spawn) still plays.
  if (HasSequenceForActivity(kActivityIdle) && CurrentActivity() != kActivityIdle &&
      (CurrentActivity() == kActivityNone || IsActivityFinished()))
    StartActivity(kActivityIdle, true);
  AnimatedEntity::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  // A zero step means that game time stands still, and the base class's think may have removed the
  // entity.
  if (dt == 0.0f || IsRemoved()) return;
  // Skips the movement of a single think and clears itself.
  if (skipThink) {
    skipThink = false;
    return;
  }
  if (IsReplica()) {
    ThinkReplica(dt);
    return;
  }
  const Transform next = PredictTransform(dt);
  if (next.position.y > peakHeight) peakHeight = next.position.y;
  OwnerContactIgnoreOps::Update(ownerContactIgnore);
  const Vec3 from = GetTransform().position;
  // Kept from before FlightStep, which adds the step, because PresentFlight needs both ends of
  // this step's way.
  const f32 flownBefore = distanceTravelled;
  FlightStep(next);
  DecoyMissiles();
  // The trail, light and whiz of the last step still run for a shot that ended in it.
  if (!IsRemoved()) SetTransform(next);
  PresentFlight(from, next.position, flownBefore);
}

// Works out the blast without changing the projectile. `x` is the distance to the point of impact;
// OnTerminalHit and Detonate share this, and `terminalHit` tells them apart. A radius or damage of
// zero means no blast damage to both callers.
Projectile::BlastValues Projectile::ComputeBlastValues(f32 x, bool terminalHit, bool missedTarget,
                                                      bool weakDetonation) const {
  BlastValues v;
  v.radius = params.blast_type == 2 ? params.cumulative_blast_radius : params.blast_radius;
  const f32 d = distanceTravelled;
  // Grows in whole steps: with 0.5 per 50 units, a flight of 120 adds two steps, or 1. A radius of
  // zero is left at zero, so distance cannot create a blast the definition lacks.
  if (v.radius != 0.0f && d > 0.0f && params.blast_radius_inc_distance > 0.0f)
    v.radius += std::floor(d / params.blast_radius_inc_distance) * params.blast_radius_inc;
  v.damage = params.blast_damage;
  // A terminal hit's blast takes the weapon's perk scale, the slow-shot perk's growth with the time
  // flown and the blast's range factor.
  if (terminalHit) {
    f32 slow = 1.0f;
    if (ShotPerkRecord perk; ReadShotPerk(params.perk, &perk) && perk.kind == kShotPerkTakeItSlow) {
      const f64 left = std::max(expiryTime - g_FrameTimer.gameTime, 0.0);
      // With a perk value of 0.2, a shot that flew for 3 s gets 1.6 times the blast damage.
      const f32 flown = params.projectile_ttl - static_cast<f32>(left);
      slow = 1.0f + flown * perk.value;
      if (!std::isfinite(slow)) slow = 1.0f;
    }
    v.damage *= WeaponDamageScale() * slow *
                ShotRangeFactor(params.perk, x, params.blast_optimal_range, params.blast_max_range);
  }
  v.impulse = params.blast_impulse;
  // One perk with two conditions: at a terminal hit it needs its flag and a target that did not
  // count, and in Detonate it needs an unimportant hit or the fuse.
  if (ShotPerkRecord perk; ReadShotPerk(params.perk, &perk) && perk.kind == kShotPerkVoidBlast &&
                           (terminalHit ? perk.flag && missedTarget : weakDetonation)) {
    const f32 damage = v.damage * perk.value, radius = v.radius * perk.second;
    // A definition's wild value leaves the blast as it was.
    if (std::isfinite(damage) && std::isfinite(radius)) {
      v.damage = damage;
      v.radius = radius;
      v.voidBlast = true;
    }
  }
  // A held blast loses radius and damage but keeps its impulse. The multipliers below leave the
  // zeros as they are.
  if (BurstPerkHoldsBlast(params.perk, EntityIdTable::Get(weaponHandle))) v.radius = v.damage = 0.0f;
  if (params.param_change_fly_dist > 0.0f) {
    const f32 k = std::min(x / params.param_change_fly_dist, 1.0f);
    v.radius *= 1.0f + k * params.blast_radius_max_mul;
    v.damage *= 1.0f + k * params.blast_damage_max_mul;
    v.impulse *= 1.0f + k * params.blast_impulse_max_mul;
  }
  return v;
}

BlastDamageParams Projectile::MakeBlastParams(const Vec3& position, const Vec3& direction, const BlastValues& v,
                                              f32 x) const {
  // The cast is needed because the blast wants a source it may change, while this method is const.
  BlastDamageParams blast(const_cast<Projectile*>(this), position, v.radius, v.damage,
                          params.blast_impulse_to_breakable);
  blast.type = params.blast_type;
  blast.direction = direction;
  blast.shrapnelCount = ClampShrapnelCount(params.blast_shrapnel_count, "Projectile");
  blast.originOffset = params.blast_origin_offset;
  blast.falloffDistance = params.blast_coef_falloff_distance;
  blast.coefAtMaxDist = params.blast_coef_at_max_dist;
  blast.ownerVulnerability = params.blast_owner_vulnerability;
  blast.calcinationIncrement = params.blast_calcination_inc;
  blast.creditedSource = m_ownerHandle;
  // With no_damage_owner the owner is left out of this field, while the credited source above
  // still names the shooter, so credit for the blast stays.
  blast.owner = params.no_damage_owner ? kNoEntityHandle : m_ownerHandle;
  blast.weaponHandle = weaponHandle;
  blast.shotTag = shotTag;
  blast.damageType = static_cast<u32>(params.damage_type_blast) | params.damage_flags;
  blast.damageScale = damageMultiplier;
  blast.ignoreDistanceCoef = params.ignore_blast_dist_coef || v.voidBlast;
  blast.shotDistance = x;
  blast.perkFlagA = params.shot_flag != 0;
  blast.perkFlagB = firstTargetValid;
  blast.shrapnelDistance = params.blast_shrapnel_dist;
  blast.shrapnelDistanceCoef = params.blast_shrapnel_dist_coef;
  blast.cumulativeRadius = params.cumulative_blast_radius;
  blast.cumulativeDepth = params.cumulative_blast_depth;
  blast.cumulativeInitialReduceCoef = params.cumulative_blast_initial_reduce_coef;
  blast.cumulativeReduceAddModifier = params.cumulative_blast_reduce_add_modifier;
  return blast;
}

// Ends the flight without a direct hit: by fuse, age, range or being shot down. The blast happens
// once per projectile, but each call that gets past the depth check leaves the projectile removed.
void Projectile::Detonate(const Vec3& position, const Vec3& normal, bool importantHit, bool proximity) {
  if (IsReplica()) return;
  // A chain of blasts setting each other off ends at a fixed depth.
  if (projectile::s_detonationDepth > DetonationDepth::kMaxDepth) {
    CORE_LOG(LOG_WARNING, "Projectile: nested detonation deeper than %u dropped.", DetonationDepth::kMaxDepth);
    // Returns before the mark and before Remove, so a projectile dropped here stays in the world
    // and can still go off later.
    return;
  }
  if (!m_detonated) {
    ++projectile::s_detonationDepth;
    // Set before the blast, since that blast may damage this very projectile. The nested call then
    // finds the mark and goes straight to the removal.
    m_detonated = true;
    const BlastValues v = ComputeBlastValues(distanceTravelled, false, false, !importantHit || proximity);
    if (v.voidBlast || HasOwnerBurningArea()) specialHit = true;
    PresentDetonationBlast(position, normal, v);
    if (v.radius > 0.0f && v.damage > 0.0f) DoBlastDamage(MakeBlastParams(position, normal, v, distanceTravelled));
    // The count covers the blast alone, so it must drop before the spells, deployables and pellets
    // that follow.
    --projectile::s_detonationDepth;
    CastHitSpells(nullptr, position);
    const ProjectileFeedback& feedback = GetProjectileFeedback();
    if (feedback.spawnDetonationDeployables) feedback.spawnDetonationDeployables(*this, position, normal, importantHit);
    FirePellets(position, normal);
  }
  if (!IsRemoved()) Remove();
}

bool Projectile::HasOwnerBurningArea() const {
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  const EngineEntity* owner = feedback.ownerFirePerk ? EntityIdTable::Get(m_ownerHandle) : nullptr;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  // Asks for all of it together: a live owner with the fire perk, a shot launched with a colour
  // variant and a definition that names a burning area.
  return owner && areaColourVariant && def && projectile::HasText(*def, "burning_area_def") &&
         feedback.ownerFirePerk(*owner);
}

// The end of a shot that struck something, `hitDistance` being counted from the start of the step.
// It leaves the removal to the caller, and a second call after the blast does nothing.
void Projectile::OnTerminalHit(const SweepHit& hit, f32 hitDistance, const Vec3& direction) {
  if (IsReplica() || m_detonated) return;
  const f32 x = distanceTravelled + hitDistance;
  const bool important = projectile::IsValidFirstTarget(hit.entity, this);
  const BlastValues v = ComputeBlastValues(x, true, !important, false);
  if (v.voidBlast || HasOwnerBurningArea()) specialHit = true;
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  if (feedback.IsShield(hit.entity) && feedback.shieldHit) feedback.shieldHit(*hit.entity, hit.position);
  // Decorations do not absorb a blast: it goes off at the first part behind them, and the decorations
  // it passed are left out of it.
  Vec3 at = hit.position;
  // The entities passed are written into this stack array and lent to the blast as its ignore
  // list, which is used only while this method runs.
  EngineEntity* decor[64];
  u32 decorCount = 0;
  if ((params.damage_flags & DMG_DIRECT_PIERCING) == 0 && !blastPosAfterDeadParts && feedback.passThroughDecorParts &&
      v.radius > 0.0f && v.damage > 0.0f)
    at = feedback.passThroughDecorParts(DecorPassShot{this, m_ownerHandle, weaponHandle, shotTag}, hit.position,
                                        direction, v.radius, v.damage, static_cast<u32>(params.damage_type_blast),
                                        hit.entity, decor, 64, &decorCount);
  HitGeometry centre;
  centre.position = at;
  centre.normal = hit.normal;
  centre.radius = v.radius;
  centre.impulse = v.impulse;
  const f32 speed = params.projectile_speed;
  bool ropeAttached = false;
  bool turret = false;
  const f32 dropBeforeBlast = params.deploy_distance_before_explosion;
  const bool hitDamageable = hit.entity && ((projectile::RootOf(hit.entity)->m_setupFlags | hit.entity->m_setupFlags) &
                                            kEntityDamageable) != 0;
  // Shared by both orders below. It marks the shot as detonated before the damage is dealt, for
  // the same reason as in Detonate.
  auto blast = [&] {
    m_detonated = true;
    if (v.radius > 0.0f && v.damage > 0.0f) {
      BlastDamageParams b = MakeBlastParams(at, direction, v, x);
      b.ignoreList = decorCount ? decor : nullptr;
      b.ignoreCount = decorCount;
      DoBlastDamage(b);
    }
    FireFixedBlasts(at, direction, EntityIdTable::Get(m_ownerHandle));
  };
  // The load is released first only if the shell has fallen less than this distance from its
  // highest point: with 5 set, a peak of 12 and an impact at 9, it fell 3 and may place its
  // turret. A hit on something damageable rules the turret out and leads to the blast.
  if (dropBeforeBlast != 0.0f) {
    // A shell that drops its load first: a turret placed on the ground takes the blast's place.
    if (dropBeforeBlast > peakHeight - at.y && !hitDamageable && feedback.spawnDeployablesOnHit)
      turret = feedback.spawnDeployablesOnHit(*this, at, hit.normal, speed, hit, important, &ropeAttached);
    if (turret) {
      specialHit = true;
      centre.impulse = 0.0f;
      EmitHitEffects(hit, direction, centre);
    } else {
      specialHit = false;
      EmitHitEffects(hit, direction, centre);
      blast();
    }
  } else {
    // The usual order: effects, then damage, then the deployables, which are thus placed after the
    // blast and not hurt by it.
    EmitHitEffects(hit, direction, centre);
    blast();
    if (feedback.spawnDeployablesOnHit)
      feedback.spawnDeployablesOnHit(*this, at, hit.normal, speed, hit, important, &ropeAttached);
  }
  // A placed turret reports itself to the weapon; any other hit ends the shot the weapon waits for.
  if (!turret && feedback.weaponProjectileHit)
    if (EngineEntity* weapon = EntityIdTable::Get(weaponHandle)) feedback.weaponProjectileHit(*weapon);
  // Clearing the handle tells the following Remove that this shot hit; otherwise a shot stopped by
  // its first part would also be reported as a miss.
  weaponHandle = kNoEntityHandle;
  if (hit.entity && feedback.reportHitToRules)
    feedback.reportHitToRules(*hit.entity, m_ownerHandle, GetEntityPlayerIndex(this), ropeAttached);
}

void Projectile::ReleaseTrail() {
  EffectEntity* fx = EffectEntity::FromHandle(trailEffect);
  // The handle is cleared before anything else, so a second call finds nothing to release.
  trailEffect = kNoEntityHandle;
  if (!fx || fx->Parent() != this) return;
  // The trail outlives the projectile: it stays where it is and fades over its delay, or stops
  // emitting at once.
  DetachChild(fx);
  // A zero or negative delay stops the effect now. A positive one needs the component's storage; a
  // trail whose entity lacks it is just left detached.
  if (delayedStopEffectTime <= 0.0f) {
    fx->StopAndKill(0.0f);
  } else if (DelayedStopAndKillComponentType::StorageOf(fx)) {
    DelayedStopAndKillComponent* fade = DelayedStopAndKillComponent::Add(fx);
    fade->duration = fade->remaining = delayedStopEffectTime;
    fade->done = false;
  }
  fx->SetUserParam(2, 0.0f);
}

void Projectile::Remove() {
  // Makes repeated calls harmless, which matters because hits, hooks and blasts may all remove the
  // shot within one step.
  if (IsRemoved()) return;
  // A shot that never started its pool (and releases no further projectile) missed.
  EngineEntity* weapon = IsReplica() ? nullptr : EntityIdTable::Get(weaponHandle);
  // Has to stand above the clearing of the handle. A definition with a further projectile stays
  // silent here, as its child reports for the shot.
  if (weapon && projectile::HasAnyDamage(params) && !damagePoolStarted && !projectile::HasChildDef(*this)) {
    const ProjectileFeedback& feedback = GetProjectileFeedback();
    if (feedback.weaponMiss) feedback.weaponMiss(*weapon, launcherFeedbackFlag, this);
  }
  weaponHandle = kNoEntityHandle;
  // The shield goes with the projectile.
  if (EngineEntity* shield = EntityIdTable::Get(shieldEntity); shield && !shield->IsRemoved()) shield->Remove();
  shieldEntity = kNoEntityHandle;
  shieldMode = false;
  ReleaseTrail();
  ReleaseBeams();
  // Leaves the list right away instead of waiting for the destructor, so walks over the list no
  // longer meet a removed projectile.
  ProjectileList::Remove(this);
  StopChannelSounds(projectile::kWorkSoundChannel);
  StopChannelSounds(projectile::kWhizSoundChannel);
  AnimatedEntity::Remove();
}

void Projectile::OnDestroyedByDamage(EngineEntity* listener, EngineEntity* /*damaged*/, const DamageInfo& request,
                                     f32 /*damage*/) {
  Projectile* self = AsProjectile(listener);
  if (!self || self->IsRemoved()) return;
  // Reported while the projectile is still whole, because Detonate below removes it.
  if (const ProjectileFeedback& feedback = GetProjectileFeedback(); feedback.shotDown) feedback.shotDown(*self, request);
  self->Detonate(self->GetTransform().position, self->Forward(), false, false);
}

// The order and widths must match ReadProjectileNetRecord exactly: 64 bits of position as a delta,
// 32 of rotation, then the speed. Life and distance flown are not sent.
void Projectile::WriteNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  const Transform& t = GetTransform();
  s.WriteDelta64(ShortVec3::Pack(Vec3(t.position.x, t.position.y, t.position.z, 0.0f)));
  s.WriteUInt32(PackQuaternion32(t.rotation));
  s.WriteFloat(params.projectile_speed);
}

// Reads all three fields before judging any, and writes to `out` only once everything has passed,
// so a refused record leaves the caller's data as it was.
bool ReadProjectileNetRecord(BitStreamDelta& s, ProjectileNetRecord& out) {
  const u64 position = s.Read64();
  const u32 rotation = s.ReadUInt32();
  const f32 speed = s.ReadFloat();
  if (s.failed) return false;
  // A crafted rotation word can decode far from unit length, and a speed may be NaN: refused here
  // rather than trapping in the placement or the flight.
  const Vec3 p = ShortVec3::Unpack(position);
  const Quat q = UnpackQuaternion32(rotation);
  if (!p.IsValid() || !q.IsUnit() || !std::isfinite(speed)) {
    CORE_LOG(LOG_WARNING, "Projectile: net state with a broken placement or speed refused.");
    // Marking the stream as failed matters as much as the return value, since it tells other
    // readers of the same stream not to trust it.
    s.failed = true;
    return false;
  }
  out.transform.Set(p, q, Vec3(1.0f, 1.0f, 1.0f, 0.0f));
  out.speed = speed;
  return true;
}

bool Projectile::ReadNetState(const SnapshotContext& /*context*/, BitStreamDelta& s) {
  ProjectileNetRecord r;
  if (!ReadProjectileNetRecord(s, r)) return false;
  SetTransform(r.transform);
  placed = true;
  params.projectile_speed = r.speed;
  // A fresh state ends the wait at a wall early, as the server has just shown that the shot is
  // still flying.
  if (hiddenUntil != 0.0) {
    hiddenUntil = 0.0;
    SetHidden(false);
  }
  return true;
}
