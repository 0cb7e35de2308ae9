/*
 * Turns a shot's hit or detonation into what it leaves in the world: drones, turrets, jump pads,
 * fire and frost areas, concealment zones and harpoon ropes. Install hooks these functions into
 * the projectile, mine, area and deployable service tables, and Remove takes them out. A spawner
 * reads a definition name from the shot's script table, checks its class where one is required,
 * finds a place by physics query, creates the entity, then hands on the shot's parameters. Replica
 * shots are turned away first. Drones, turrets and pads share CommonSetUp; drones and turrets also
 * share ComputeDeployableMultipliers.
 */
#include "Game/Combat/ShotDeployables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Combat/StickingShots.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Projectile/LaunchEffects.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Skills/Rope.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Skills/DeployableServices.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Modules/Turret.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Combat/ProjectileEvents.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/ConcealmentZone.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/SpreadingArea.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponTally.h"
#include "Game/WorldEntities/JumpPad.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/KepItemComponent.h"

namespace ShotDeployables {
namespace shotdeployables {
// Measured from the hit point: SpawnJumpPad starts its ray 0.1 higher and adds the same 0.1 to the
// depth, so the reach below the hit stays 9.
constexpr f32 kJumpPadProbeDepth = 9.0f;
constexpr f32 kConcealmentProbeDepth = 1000.0f;
constexpr f32 kMinAxisScale = 0.000001f;
constexpr f32 kMaxAxisScale = 1000000.0f;
// Until models tell their bounds, a deployable is taken as a body of this radius.
constexpr f32 kDefaultModelRadius = 1.0f;
// CommonSetUp tests this bit in the shot's damage flags and passes on this bit alone, so the
// shot's other damage flags do not leak into what a drone or turret fires.
constexpr u32 kHandedOnDamageFlag = 0x10000000u;

// Null when the definition is missing or its script data is not a table. Text, Number and
// ReadConcealmentKeys accept that null, so callers pass the result on unchecked.
const ScriptTable* DefTable(const EngineEntity& e) {
  const EntityDef* d = e.Def();
  return d && d->scriptTable && d->scriptTable->IsTable() ? d->scriptTable : nullptr;
}
// Gives an empty string in place of null, because the result goes straight into a %s of the log.
const char* DefName(const EngineEntity& e) {
  const EntityDef* d = e.Def();
  const char* n = d ? NameTable::GetText(d->nameId) : nullptr;
  return n ? n : "";
}
// Absent table, absent key and null value all come back as an empty string, never null, so callers
// test the first character and not the pointer.
const char* Text(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v ? v : "";
}
// The fallback also replaces NaN and infinity, so times and distances read from script are finite
// as long as the fallback is.
f32 Number(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// The game layer a shot's effects and sounds go to: the cinematic one for a shot seen only there.
u32 GameLayerOf(const Projectile& p) {
  // Looks at the low two bits only: a mask of 2 gives Cinematic, while 1 or 3 gives Dynamic, since
  // a shot also present in the first layer counts as dynamic.
  return (p.m_layerMask & 3u) == 2u ? static_cast<u32>(GameLayer::Cinematic) : static_cast<u32>(GameLayer::Dynamic);
}
// An empty name is refused before it is interned, so an unset script key leads to null here rather
// than to a table search.
const EntityDef* FindDef(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && name && *name ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}
// Climbs the parent chain and compares names, so a class derived from the wanted one passes as
// well. A null record gives false.
bool ClassIs(const ClassDescriptor* c, const char* name) {
  for (; c; c = c->parent)
    if (c->Name() && std::strcmp(c->Name(), name) == 0) return true;
  return false;
}
// True when the definition's class is, or derives from, either name. A null definition is false,
// which lets callers pass FindDef's result unchecked.
bool DefOf(const EntityDef* def, const char* a, const char* b = nullptr) {
  return def && (ClassIs(def->classRecord, a) || (b && ClassIs(def->classRecord, b)));
}
// A definition without a class record is created as the fallback. Spawners that go through DefOf
// have already refused such a definition, so there the fallback is a second guard;
// SpawnQuadrocopter has no such test and depends on it.
const ClassDescriptor* ClassOf(const EntityDef& def, const ClassDescriptor& fallback) {
  return def.classRecord ? def.classRecord : &fallback;
}

// Rays of the deployables leave the shot and its owner out.
class IgnoreShot final : public TraceFilter {
 public:
  // Both pointers are only compared, never owned. The owner may be null, as when its handle no
  // longer resolves, and then no entity matches it.
  IgnoreShot(const EngineEntity* shot, const EngineEntity* owner) : m_shot(shot), m_owner(owner) {}
  bool ShouldSkip(EngineEntity* o, EngineEntity* r, u32) override {
    // The second entity decides when it is given, the first one otherwise. Entities already marked
    // removed are passed through too, so nothing is set down on something about to vanish.
    const EngineEntity* e = r ? r : o;
    return e && (e == m_shot || e == m_owner || e->IsRemoved());
  }

 private:
  const EngineEntity* m_shot;
  const EngineEntity* m_owner;
};

// Casts straight down along world y on the shot's own layers. True needs both a hit short of the
// full depth and a usable normal, because callers build a rotation from that normal. On false,
// `out` must not be read as ground.
bool Down(Projectile& p, const Vec3& from, f32 depth, u32 mask, TraceHit& out) {
  PhysicsQueryWorld* world = ShotQueryWorld();
  if (!world) return false;
  IgnoreShot filter(&p, EntityIdTable::Get(p.GetOwnerHandle()));
  Physics::TraceLine(out, *world, from, from - Vec3(0.0f, depth, 0.0f), &filter, mask, p.m_layerMask);
  return out.fraction < 1.0f && out.normal.IsValid();
}

// Vectors shorter than about 1e-6 come back as zero instead of being divided by almost nothing.
// Callers rely on that zero to notice a missing direction.
Vec3 Unit(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }

// Up along the ground's normal (straight up when it degenerates), a side axis perpendicular to it.
Quat FromGroundNormal(const Vec3& normal) {
  Vec3 up = Unit(normal);
  if (up.LengthSq() == 0.0f) up = Vec3(0.0f, 1.0f, 0.0f);
  // The helper axis must not run along `up`, or the cross product would collapse. X serves until
  // up.x reaches 0.9, then Z takes over. On flat ground up is (0,1,0), which gives z = (0,0,1) and
  // x = (1,0,0), so the result is no rotation at all.
  const Vec3 ref = std::fabs(up.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
  const Vec3 z = Unit(Cross(ref, up));
  const Vec3 x = Cross(up, z);
  return Quat::FromRows(x, up, z).Normalized();
}

// Single point of creation for drones, turrets, pads and concealment zones. A bad position or
// rotation is refused before the container sees it, and the new entity takes the shot's layer
// mask. An entity already removed by the time creation returns is reported as null, so callers
// need just one test.
EngineEntity* Create(Projectile& p, const EntityDef& def, const ClassDescriptor& cls, const Transform& at) {
  EntityWorld* world = p.World();
  if (!world || !at.position.IsValid() || !at.rotation.IsUnit()) return nullptr;
  EngineEntity* e = world->Container().CreateEntity(&def, cls, Guid(), 0, p.m_layerMask, nullptr, at, 0, nullptr,
                                                    false);
  return e && !e->IsRemoved() ? e : nullptr;
}

// The radius a deployable of `def` takes: the mean half extent of its model's bounds, the default
// radius without a model.
f32 ModelRadius(const EntityDef& def) {
  // The table is checked here again because DefTable takes an entity, and at this point only the
  // definition of the future entity exists.
  const ScriptTable* t = def.scriptTable && def.scriptTable->IsTable() ? def.scriptTable : nullptr;
  const char* name = nullptr;
  ModelManager* models = ModelManager::Get();
  if (!t || !t->GetString("model", name) || !name || !*name || !models) return kDefaultModelRadius;
  RenderModel* model = models->GetModel(NameTable::Intern(name), true);
  if (!model) return kDefaultModelRadius;
  // The extents are copied out before the model is released, since the reference taken by GetModel
  // ends there. Bounds of 4 by 2 by 3 give halves of 2, 1 and 1.5, hence a radius of 1.5. A mean
  // that is zero, negative or not finite falls back to the default.
  const Vec3 half = (model->boundsMax - model->boundsMin) * 0.5f;
  models->Release(model);
  const f32 mean = (half.x + half.y + half.z) / 3.0f;
  return std::isfinite(mean) && mean > 0.0f ? mean : kDefaultModelRadius;
}

bool DebugWeapons() {
  // The variable is looked up on the first call and the pointer kept, while its value is read anew
  // on each call, so switching it takes effect at once.
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  return debugWeapons && debugWeapons->Int() != 0;
}

// What every deployable takes from its shot: damage source, relationship group, player index, a
// work time and a firing delay (each when above 0), and the owner car's list.
void CommonSetUp(Projectile& p, EngineEntity& e, f32 workTime, f32 firingDelay) {
  // Each step first asks whether the entity has the class or component concerned, so one routine
  // serves drones, turrets and pads, and a definition that lacks a component simply skips that
  // step.
  const ProjectileParams& a = p.params;
  // A spreading area keeps its owner as a handle, so this works even when the owner entity no
  // longer resolves.
  if (e.IsA(SpreadingArea::s_class)) static_cast<SpreadingArea&>(e).SetOwner(p.GetOwnerHandle());
  if (DamageSourceComponentType::StorageOf(&e))
    DamageSourceComponent::SetDamageSource(&e, DamageSourceComponent::GetDamageSource(&p));
  if (e.IsA(BaseEntity::s_class)) static_cast<BaseEntity&>(e).SetRelationshipGroup(p.RelationshipGroup());
  PlayerIndexComponent::SetPlayerIndex(&e, GetEntityPlayerIndex(&p));
  // Callers pass -1 for a missing work time, which leaves the timer unstarted. The test is made on
  // the raw time, before the shot's multiplier is applied.
  if (workTime > 0.0f && AutoSuicideComponentType::StorageOf(&e))
    if (AutoSuicideComponent* timer = AutoSuicideComponentType::GetOrAdd(&e))
      timer->Start(Modified(workTime, a.deploy_work_time_mul), {});
  if (firingDelay > 0.0f) {
    // The delay becomes an absolute game time, so the turret or drone compares clocks and needs no
    // countdown of its own.
    const f64 from = g_FrameTimer.gameTime + Modified(firingDelay, a.deploy_firing_delay_mul);
    if (e.IsA(Turret::s_class)) static_cast<Turret&>(e).SetActiveFrom(from);
    if (e.IsA(Quadrocopter::s_class)) static_cast<Quadrocopter&>(e).SetFiringAllowedFrom(from);
  }
  // The shot's handed-on damage bit goes on in what the deployable fires.
  if (a.damage_flags & kHandedOnDamageFlag) {
    if (e.IsA(Quadrocopter::s_class)) {
      auto& drone = static_cast<Quadrocopter&>(e);
      drone.SetDamageFlags(drone.DamageFlags() | kHandedOnDamageFlag);
    }
    if (e.IsA(Turret::s_class)) static_cast<Turret&>(e).AddShotDamageFlags(kHandedOnDamageFlag);
  }
  // Registration comes last, when source, group and timers are already set, and only for an owner
  // that is a car. RegisterWithCar below keeps concealment zones only, so for drones, turrets and
  // pads the call changes nothing there.
  EngineEntity* owner = EntityIdTable::Get(p.GetOwnerHandle());
  const DeployableServices& s = GetDeployableServices();
  if (owner && AsCar(owner) && s.registerWithCar) s.registerWithCar(*owner, e);
}

// The first ground a turret of radius r stands on below `from`.
bool ProbeTurretGround(Projectile& p, const Vec3& from, f32 r, TraceHit& ground) {
  // Two tests must pass: ground below that is flat enough, then free space for the body above it.
  // `ground` is filled by the ray even when the result is false, so the caller must go by the
  // return value before using it.
  const bool debug = DebugWeapons();
  const ProjectileFeedback& f = GetProjectileFeedback();
  const bool down = Down(p, from, kTurretProbeDepth, kGroundMask, ground);
  if (debug && f.debugTimedLine)
    f.debugTimedLine(from, down ? ground.point : from - Vec3(0.0f, kTurretProbeDepth, 0.0f), down ? 0xFF00FF00u : 0xFFFF0000u,
                     0.0f);
  if (!down || !TurretGroundAccepted(ground.normal)) return false;
  PhysicsWorld* physics = ShotPhysicsWorld();
  ProjectileTraceFilter ignore(&p, EntityIdTable::Get(p.GetOwnerHandle()), nullptr);
  // The body sphere rests on the ground point, but the overlap uses nine tenths of its radius so
  // that the ground itself does not count as an obstacle. With r = 1 the centre is 1 above the
  // surface and the sphere reaches 0.9, leaving a gap of 0.1. Without a physics world the place
  // counts as free.
  const Vec3 centre = ground.point + Unit(ground.normal) * r;
  const bool free = !(physics && PhysicsWorld::OverlapSphereAny(physics, 0.9f * r, centre, kTurretSpaceMask, p.m_layerMask,
                                                               &ignore));
  if (debug && f.debugTimedSphere) f.debugTimedSphere(centre, 0.9f * r, free ? 0xFF00FF00u : 0xFFFF0000u, 0.0f);
  return free;
}

// Shown where a turret could not be placed. The effect comes from the turret's definition, not the
// shot's, and a definition without one stays silent.
void PlayBlowEffect(Projectile& p, const EntityDef& turretDef, const Vec3& at, const Vec3& velocity) {
  const char* effect = Text(turretDef.scriptTable && turretDef.scriptTable->IsTable() ? turretDef.scriptTable : nullptr,
                            "blow_effect");
  if (!*effect) return;
  EffectSpawnRequest r;
  r.layer = GameLayerOf(p);
  r.effectName = NameTable::Intern(StringView(effect));
  r.position = at;
  r.emitterVelocity = velocity;
  HitPresentationServices::Get().SpawnEffect(r);
}

// The physic mine's slots: its turret where it landed, the sticky bomb on what it rolled into.
bool MineTurret(EngineEntity& mine, const Vec3& point, const Vec3& direction, f32 speed, bool force) {
  // Fits SpawnTurret to the mine service's signature. The travel direction is handed over as the
  // normal, and a mine that is not a projectile yields false.
  Projectile* p = AsProjectile(&mine);
  return p && SpawnTurret(*p, point, direction, speed, force);
}
bool MineStickyBomb(EngineEntity& mine, const char* defName, EngineEntity& target, const Vec3& point,
                    const Vec3& normal) {
  Projectile* p = AsProjectile(&mine);
  if (!p) return false;
  // The mine has no sweep result of its own at this point, so one is built from the contact. Only
  // entity, position and normal are filled in; the other fields keep their defaults. The hit
  // carries the normal reversed, while the separate argument passes it as given.
  SweepHit hit;
  hit.entity = &target;
  hit.position = point;
  hit.normal = normal * -1.0f;
  return StickingShots::PlaceStickyBomb(*p, defName, hit, normal);
}
// The areas' view of cars: a part's car, and a leviathan (car class 1) or a part of one.
bool IsCarPart(EngineEntity& e) { return AsCarPart(&e) != nullptr; }
// Null both for something that is not a part and for a part that has no car.
EngineEntity* CarOfPart(EngineEntity& e) {
  CarPart* part = AsCarPart(&e);
  return part ? part->FindParentCar() : nullptr;
}
bool IsLeviathan(EngineEntity& e) {
  // A part is judged by its car. A loose part and anything else without a car are false.
  Car* car = AsCar(&e);
  if (!car)
    if (EngineEntity* parent = CarOfPart(e)) car = AsCar(parent);
  return car && car->m_carClass == 1;
}
}  // namespace shotdeployables

using namespace shotdeployables;

// A modifier that is not finite leaves the value as it was, so a broken parameter cannot spread
// into times, damage or distances.
f32 Modified(f32 value, f32 modifier) { return std::isfinite(modifier) ? value * ModifierFactor(modifier) : value; }

// The normal need not have unit length: its y is divided by the length before the comparison.
// Zero-length and non-finite normals are refused before that division.
bool TurretGroundAccepted(const Vec3& normal) {
  const f32 length = normal.Length();
  return std::isfinite(length) && length > 1e-6f && normal.y / length >= kTurretMinGroundNormalY;
}

// Scales a zone so that it spans twice the radius on each axis, times the shot's scale. A radius
// of 3 with scale (1, 1, 2) gives (6, 6, 12). A radius that is not finite becomes 1.
Transform ConcealmentTransform(const Vec3& position, f32 radius, const Vec3& projectileScale) {
  if (!std::isfinite(radius)) radius = 1.0f;
  // The radius is held where every axis of 2 * radius * scale stays a usable size, instead of
  // leaving an out-of-range scale to the transform's checks.
  f32 lo = 0.0f, hi = 0.5f * kMaxAxisScale;
  const f32 axes[3] = {std::fabs(projectileScale.x), std::fabs(projectileScale.y), std::fabs(projectileScale.z)};
  for (f32 s : axes) {
    // Zero and non-finite axes say nothing about the radius and are left out of the limits. A
    // scale of 1 allows radii from 0.0000005 to 500000; a scale of 10 lowers both bounds tenfold.
    if (!(s > 0.0f) || !std::isfinite(s)) continue;
    lo = std::max(lo, kMinAxisScale / (2.0f * s));
    hi = std::min(hi, kMaxAxisScale / (2.0f * s));
  }
  // Axes of very different size can ask for limits that exclude each other. An axis of 0.00000001
  // needs at least 50, one of 100000000 allows at most 0.005. std::clamp requires ordered bounds,
  // so the radius then stays and the loop below repairs the axes.
  if (lo <= hi) radius = std::clamp(radius, lo, hi);
  Transform t = Transform::Identity();
  t.position = position;
  const f32 d = 2.0f * radius;
  t.scale = Vec3(d * projectileScale.x, d * projectileScale.y, d * projectileScale.z);
  // Axes still out of range take the plain diameter. The comparisons are written negated so that
  // NaN, which fails any comparison, is caught as well.
  for (f32* axis : {&t.scale.x, &t.scale.y, &t.scale.z})
    if (!(std::fabs(*axis) >= kMinAxisScale) || !(std::fabs(*axis) <= kMaxAxisScale)) *axis = d;
  return t;
}

// Builds the factors in a fixed order: car perks, the launching part's modifier, the car's damage
// scale, then the car's two addends. The perk step assigns the whole struct, so it has to run
// first or it would wipe out the others. A null projectile leaves the defaults.
void ComputeDeployableMultipliers(DeployableMultipliers& out, const Projectile* projectile,
                                  const ProjectileParams& launch) {
  out = DeployableMultipliers{};
  if (!projectile) return;
  const DeployableServices& s = GetDeployableServices();
  EngineEntity* owner = EntityIdTable::Get(projectile->GetOwnerHandle());
  EngineEntity* part = EntityIdTable::Get(projectile->weaponHandle);
  const bool car = owner && AsCar(owner);
  if (car && s.perkMultipliers) {
    // Starts from neutral values, 1 for the four factors and 0 for the two addends, so entries the
    // service leaves alone do nothing. When the service returns false the array is dropped.
    f32 m[6] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    if (s.perkMultipliers(*owner, part, m)) out = {m[0], m[1], m[2], m[3], m[4], m[5]};
  }
  if (part && s.partDeployDamageModifier) {
    const f32 m = s.partDeployDamageModifier(*part);
    // Zero stands for no modifier and is skipped. Applied after the perks, it scales the damage
    // they have already set.
    if (m != 0.0f) out.damage = Modified(out.damage, m);
  }
  if (car) {
    if (s.carDeployDamageScale) out.damage *= s.carDeployDamageScale(*owner);
    if (s.carDeployAddends) {
      f32 a = 0.0f, b = 0.0f;
      s.carDeployAddends(*owner, a, b);
      out.addA += a;
      out.addB += b;
    }
  }
  // Set at the end, from the launch parameters, because the perk assignment above resets this
  // field. It is filled whether or not the shot has a car for an owner.
  out.shotCoef = launch.shot_coef;
}

// A drone's room: a sphere of its radius overlapping nothing but other drones.
class IgnoreDrones final : public QueryIgnoreFilter {
 public:
  // The query hands over a physics body, so the entity is reached through its owner. Bodies
  // without an owner are not ignored and do block the place.
  bool Ignore(void* object) override {
    const auto* body = static_cast<const RigidObject*>(object);
    const auto* e = body ? static_cast<const EngineEntity*>(body->owner) : nullptr;
    return e && e->IsA(Quadrocopter::s_class);
  }
};

// Without a physics world there is no room, the opposite of the turret's space test.
// SpawnQuadrocopter relies on it: once a free spot is found, the world needed by the sweep exists.
bool DroneRoom(const Vec3& centre, f32 r, u32 layers) {
  PhysicsWorld* physics = ShotPhysicsWorld();
  IgnoreDrones ignore;
  return physics && !PhysicsWorld::OverlapSphereAny(physics, r, centre, kDroneSpaceMask, layers, &ignore);
}

// Looks for a free spot around the shot, slides the drone back towards the shot, creates it and
// then passes on the owner's bonuses. Returns null when the shot names no known definition, no
// spot is free or creation fails.
EngineEntity* SpawnQuadrocopter(Projectile& p) {
  if (p.IsReplica()) return nullptr;
  const EntityDef* def = FindDef(Text(DefTable(p), "quadrocopter_def"));
  if (!def) return nullptr;
  const Vec3 up(0.0f, 1.0f, 0.0f);
  const Vec3 forward = p.Forward();
  // The heading is flattened to the ground plane. For a shot flying straight up or down it is
  // zero, `side` is zero too, and each candidate below becomes plain up.
  const Vec3 heading = Unit(Vec3(forward.x, 0.0f, forward.z));
  const Vec3 side = Cross(up, heading);
  const f32 r = ModelRadius(*def);
  const Vec3 origin = p.GetTransform().position;
  // Tried in this order: straight up, then tilted by 45 degrees forward, back and to both sides.
  // The first with room wins, so a drone in the open appears right above the shot.
  const Vec3 candidates[5] = {up, Unit(up + heading), Unit(up - heading), Unit(up + side), Unit(up - side)};
  const Vec3* free = nullptr;
  for (const Vec3& c : candidates)
    if (c.LengthSq() > 0.0f && DroneRoom(origin + c * kDroneOffset, r, p.m_layerMask)) {
      free = &c;
      break;
    }
  if (!free) return nullptr;
  // Back from the free spot towards the shot: the drone stays where the way back first meets something.
  Vec3 at = origin;
  // The sweep starts at the free spot and runs the whole offset back to the shot. A hit at
  // fraction 0.25 leaves the drone at three quarters of the offset; with no hit it ends up at the
  // shot itself. Other drones are ignored here as in the room test, so several may overlap.
  const QueryShape sphere = QueryShape::Sphere(origin + *free * kDroneOffset, r);
  QueryHit met;
  IgnoreDrones ignore;
  if (PhysicsWorld::SweepClosest(&met, ShotPhysicsWorld(), sphere, *free * -kDroneOffset, kDroneSpaceMask,
                                 p.m_layerMask, &ignore))
    at = origin + *free * ((1.0f - met.fraction) * kDroneOffset);
  Transform place = Transform::Identity();
  place.position = at;
  if (heading.LengthSq() > 0.0f) {
    // The third row points against the flight direction, and up stays vertical however steeply the
    // shot flew. Without a heading the rotation stays identity, as a zero row would not make a
    // rotation.
    const Vec3 z = heading * -1.0f;
    place.rotation = Quat::FromRows(Cross(up, z), up, z).Normalized();
  }
  place.scale = p.GetTransform().scale;
  EngineEntity* e = Create(p, *def, *ClassOf(*def, Quadrocopter::s_class), place);
  if (!e) return nullptr;
  // The definition's class is not checked before creation, so an entity of another class still
  // gets placed. It then skips the drone's own settings but goes through the health and common
  // steps.
  if (e->IsA(Quadrocopter::s_class)) {
    auto* drone = static_cast<Quadrocopter*>(e);
    drone->SetOwner(EntityIdTable::Get(p.GetOwnerHandle()));
    drone->ScaleLaserDesignation(ModifierFactor(p.params.deploy_laser_designation_duration_mul));
  }
  DeployableMultipliers m;
  ComputeDeployableMultipliers(m, &p, p.params);
  // The owner's deploy bonuses reach the drone's guns.
  if (e->IsA(Quadrocopter::s_class)) {
    auto* drone = static_cast<Quadrocopter*>(e);
    // Values that are negative or NaN become 0, so a bad bonus cannot turn damage or projectile
    // speed negative.
    drone->SetDamageMultiplier(m.damage > 0.0f ? m.damage : 0.0f);
    drone->SetLeviathanDamageMultiplier(m.shotCoef);
    drone->SetProjectileSpeedMultiplier(m.fourth > 0.0f ? m.fourth : 0.0f);
    // The two addends are the drone's shot and aim range modifiers.
    drone->ApplyShotRangeModifier(m.addA);
    drone->ApplyAimRangeModifier(m.addB);
  }
  if (HealthComponentType::StorageOf(e) && HealthComponentType::Get(e) && m.health != 1.0f) {
    // More health keeps the share the drone has.
    const f32 share = HealthComponent::GetHealthFraction(e);
    HealthComponent::SetMaxHealth(e, HealthComponent::GetMaxHealth(e) * m.health);
    HealthComponent::SetHealth(e, HealthComponent::GetMaxHealth(e) * share);
  }
  const ScriptTable* own = DefTable(p);
  CommonSetUp(p, *e, Number(own, "quadrocopter_work_time", -1.0f), Number(own, "quadrocopter_firing_delay", -1.0f));
  // The owner car keeps the drone as a pet when its cabin does (not for a "not_a_pet" drone).
  if (Car* car = AsCar(EntityIdTable::Get(p.GetOwnerHandle()))) OnPetSpawned(*car, *e);
  return e;
}

// Puts the shot's turret on the ground near the hit and returns true only if it was created.
// `placeOnHit` decides whether a refused place shows the blow effect. An unset name fails quietly,
// while a name that is unknown or of the wrong class is logged.
bool SpawnTurret(Projectile& p, const Vec3& position, const Vec3& normal, f32 speed, bool placeOnHit) {
  if (p.IsReplica()) return false;
  const char* name = Text(DefTable(p), "turret_def");
  if (!*name) return false;
  const EntityDef* def = FindDef(name);
  if (!DefOf(def, "Turret", "SpreadingArea")) {
    CORE_LOG(LOG_WARNING, "%s: wrong turret_def='%s'", DefName(p), name);
    return false;
  }
  const f32 r = ModelRadius(*def);
  TraceHit ground;
  // The first ray starts 0.1 above the hit so that it does not begin inside the surface. If that
  // fails, a second one starts a step back against `normal`, which runs along the shot's travel
  // here: after hitting a wall, the ground in front of it is tried.
  bool found = ProbeTurretGround(p, position + Vec3(0.0f, 0.1f, 0.0f), r, ground);
  if (!found) found = ProbeTurretGround(p, position - normal, r, ground);
  // Ground that belongs to something damageable is refused, so a turret is not set on a car or
  // another target. That is decided after both probes, and such a hit on the first probe does not
  // lead to the second.
  const bool onDamageable = found && ground.owner && (ground.owner->m_setupFlags & kEntityDamageable) != 0;
  if (!found || onDamageable) {
    // The effect appears at the ground point when damageable ground was found, else at the hit. A
    // probe may have written a point before it failed, which is why `found` is asked first.
    if (placeOnHit) PlayBlowEffect(p, *def, found ? ground.point : position, normal * speed);
    return false;
  }
  Transform at = Transform::Identity();
  at.position = ground.point;
  at.rotation = FromGroundNormal(ground.normal);
  at.scale = p.GetTransform().scale;
  // The accepted class may also be a spreading area. Such an entity skips the turret block below
  // but still gets the common setup, the dye, the sound and its entry with the weapon.
  EngineEntity* e = Create(p, *def, *ClassOf(*def, Turret::s_class), at);
  if (!e) return false;
  const ProjectileParams& a = p.params;
  const ScriptTable* own = DefTable(p);
  if (e->IsA(Turret::s_class)) {
    auto* turret = static_cast<Turret*>(e);
    turret->SetOwner(EntityIdTable::Get(p.GetOwnerHandle()));
    turret->SetDeployBlast(a);
    turret->ApplyDeployModifiers(a.suicide_after_harpoon_mul, a.deploy_air_shoot_enemy_distance_mul,
                                 a.deploy_air_shoot_time_mul);
    // The rate turns into an interval of 60 / rate, so 120 gives 0.5. A rate that is zero,
    // negative or not finite would give a useless interval, so the rope damage is then switched
    // off with an interval of 1.
    const f32 rate = a.projectile_rope_turret_damage_rate;
    if (rate > 0.0f && std::isfinite(rate))
      turret->SetRopeDamage(a.projectile_rope_turret_damage, 60.0f / rate);
    else
      turret->SetRopeDamage(0.0f, 1.0f);
    turret->SetAirstrikeRadius(std::max(a.deploy_airstrike_radius, 0.0f));
    DeployableMultipliers m;
    // Computed from the launch parameters once the turret exists. Only the leviathan factor is
    // held at 0 or above here; health and weapon damage are passed as computed.
    ComputeDeployableMultipliers(m, &p, a);
    turret->SetHealthScale(m.health);
    turret->SetWeaponDamageScale(m.damage);
    turret->SetLeviathanDamageMultiplier(m.shotCoef > 0.0f ? m.shotCoef : 0.0f);
    // The two addends are its range modifiers, as a deployer's turret takes them.
    turret->ApplyMaxRangeMultiplier(m.addA);
    turret->ApplyOptimalRangeMultiplier(m.addB);
  }
  // Kept in a variable because it is used twice. The suicide timer and the weapon's entry apply
  // the same multiplier to it, so both expect the same end. Without a time, the raw -1 goes to the
  // weapon unmodified.
  const f32 workTime = Number(own, "turret_work_time", -1.0f);
  CommonSetUp(p, *e, workTime, Number(own, "turret_firing_delay", 0.0f));
  // A dyed shell places a turret of its colour.
  CopyDye(p, *e);
  if (const EntityDef* shotDef = p.Def()) PlayDeploySound(GameLayerOf(p), shotDef->index, ground.point);
  // The launching weapon keeps the turret among what it deployed and hears when it is destroyed.
  if (Weapon* weapon = AsWeapon(EntityIdTable::Get(p.weaponHandle)))
    weapon->AddDeployedEntity(e, workTime > 0.0f ? Modified(workTime, a.deploy_work_time_mul) : workTime);
  ++WeaponActionTally().shotTurrets;
  return true;
}

// Sets the pad on the ground below the hit. Unlike a turret it has no slope limit, no space test
// and no second probe; without ground in reach nothing is placed and nothing logged.
void SpawnJumpPad(Projectile& p, const Vec3& position) {
  if (p.IsReplica()) return;
  const char* name = Text(DefTable(p), "jumppad_def");
  if (!*name) return;
  const EntityDef* def = FindDef(name);
  if (!DefOf(def, "JumpPad")) {
    CORE_LOG(LOG_WARNING, "%s: wrong jumppad_def='%s'", DefName(p), name);
    return;
  }
  TraceHit ground;
  // Starting slightly above the hit keeps the ray from beginning inside the ground that was
  // struck.
  if (!Down(p, position + Vec3(0.0f, 0.1f, 0.0f), kJumpPadProbeDepth + 0.1f, kGroundMask, ground)) return;
  Transform at = Transform::Identity();
  at.position = ground.point;
  at.rotation = FromGroundNormal(ground.normal);
  at.scale = p.GetTransform().scale;
  EngineEntity* e = Create(p, *def, *ClassOf(*def, JumpPad::s_class), at);
  if (!e) return;
  // Pads have no firing delay, so 0 skips that step. A missing work time leaves the pad without a
  // suicide timer.
  CommonSetUp(p, *e, Number(DefTable(p), "jumppad_work_time", -1.0f), 0.0f);
}

// A shot's "concealment" table: the zone's definition name and radius (null without the table).
struct ConcealmentKeys {
  const char* def = nullptr;
  f32 radius = 1.0f;
};
ConcealmentKeys ReadConcealmentKeys(const ScriptTable* own) {
  ConcealmentKeys keys;
  ScriptTable table;
  if (!own || !own->GetTable("concealment", table) || !table.IsTable()) return keys;
  // With a table but no name this becomes an empty string, not null. SpawnConcealmentZone stays
  // quiet on null, while the empty name fails the class check and is logged.
  keys.def = Text(&table, "def");
  keys.radius = Number(&table, "radius", 1.0f);
  return keys;
}
// The precache reads every key these deployables read of a definition first: an absent key's first
// read makes its string, which the first shot that leaves (or lacks) a zone, a drone, a turret, a pad,
// an area or a rope mid-battle would make.
void PrecacheDeployableKeys(const EntityDef& def) {
  const ScriptTable* t = def.scriptTable && def.scriptTable->IsTable() ? def.scriptTable : nullptr;
  if (!t) return;
  ReadConcealmentKeys(t);
  // The values read here are thrown away; the reading itself is the purpose. A key that a spawner
  // in this file starts to read has to be added to these lists, or its first use falls into a
  // battle again. The concealment keys need no list, since the spawner's own reader is called for
  // them.
  for (const char* key : {"quadrocopter_def", "turret_def", "jumppad_def", "frost_area_def", "rope_def"}) Text(t, key);
  for (const char* key : {"quadrocopter_work_time", "quadrocopter_firing_delay", "turret_work_time",
                          "turret_firing_delay", "jumppad_work_time", "rope_attach_depth", "attached_rope_to_car_time",
                          "attached_rope_to_enemy_car_time", "attached_time_diminish_by_other_active"})
    Number(t, key, 0.0f);
  bool flag = false;
  for (const char* key : {"no_attach_rope", "no_attach_rope_to_leviathans"}) t->GetBool(key, flag);
}

// Leaves a zone centred on the hit point rather than on the ground. The owner must still resolve
// to a car, otherwise no zone is made.
void SpawnConcealmentZone(Projectile& p, const Vec3& position) {
  if (p.IsReplica()) return;
  const ConcealmentKeys keys = ReadConcealmentKeys(DefTable(p));
  if (!keys.def) return;
  const EntityDef* def = FindDef(keys.def);
  if (!DefOf(def, "ConcealmentZone")) {
    CORE_LOG(LOG_WARNING, "SpawnConcealmentZone: Invalid def name.");
    return;
  }
  EngineEntity* owner = EntityIdTable::Get(p.GetOwnerHandle());
  if (!owner || !AsCar(owner)) return;
  const f32 radius = keys.radius;
  const Transform at = ConcealmentTransform(position, radius, p.GetTransform().scale);
  EngineEntity* e = Create(p, *def, *ClassOf(*def, ConcealmentZone::s_class), at);
  if (!e) return;
  const DeployableServices& s = GetDeployableServices();
  // The zone does not go through CommonSetUp, so it is registered here. It gets no work timer,
  // relationship group or player index from the shot.
  if (s.registerWithCar) s.registerWithCar(*owner, *e);
  TraceHit ground;
  if (e->IsA(ConcealmentZone::s_class) &&
      Down(p, position + Vec3(0.0f, radius, 0.0f), kConcealmentProbeDepth, kGroundMask, ground)) {
    auto* zone = static_cast<ConcealmentZone*>(e);
    // The probe started one radius above the hit, at the top of an unscaled zone, so a hit
    // slightly below the surface still finds the ground. Ground at height 12 with an offset of -2
    // gives a lowest height of 10. If no ground is found the zone keeps the value it was created
    // with.
    zone->m_minHeight = ground.point.y + zone->m_descentOffset;
  }
}

// What the shot makes of the area it left: damage and leviathan factors, a longer life, a wider
// radius, more heat and the item tags it singles out. Frost areas take no colour, heat or flag.
template <class Area>
void ConfigureArea(Projectile& p, Area& area, bool burning, f32 factor, f32 lifeTimeAdd, f32 radiusMul) {
  // A template because both area classes offer the same member names, while this code reaches them
  // through no common type. Damage factors are held at 0 or above, and the radius and tag
  // multipliers go through ModifierFactor.
  const ProjectileParams& a = p.params;
  area.damageScale = std::max(factor, 0.0f);
  area.leviathanDamageMultiplier = std::max(a.shot_coef, 0.0f);
  area.ExtendLifeTime(lifeTimeAdd);
  area.radiusScale = ModifierFactor(radiusMul);
  if (burning) {
    area.colourVariant = p.areaColourVariant;
    // The flat addition comes first, so the multiplier scales the area's own increment and the
    // shot's addition together.
    area.calcinationIncrement =
        Modified(area.calcinationIncrement + a.area_calcination_add, a.burning_area_calcination_inc_mul);
    area.spawnerFlag = a.area_shot_flag != 0;
  }
  area.itemTagMask = a.target_item_tags;
  area.taggedDamageMultiplier = ModifierFactor(a.target_item_damage_mul);
  area.taggedCalcinationMultiplier = ModifierFactor(a.target_item_calcination_mul);
}

// Picks the parameter set by area class and by fire or frost. A null area is accepted, so the
// spawners pass on the creation result without a test; an area of neither class keeps its
// defaults.
void ConfigureSpawnedArea(Projectile& p, BaseEntity* area, bool burning) {
  const ProjectileParams& a = p.params;
  if (!area) return;
  if (area->IsA(SpreadingArea::s_class)) {
    auto& spreading = *static_cast<SpreadingArea*>(area);
    if (burning)
      ConfigureArea(p, spreading, true, a.spreading_fire_area_factor, a.spreading_fire_area_life_time_add,
                    a.spreading_fire_area_radius_mul);
    else
      ConfigureArea(p, spreading, false, a.spreading_frost_area_factor, a.spreading_frost_area_life_time_add,
                    a.spreading_frost_area_radius_mul);
  } else if (area->IsA(DamagingArea::s_class)) {
    auto& plain = *static_cast<DamagingArea*>(area);
    if (burning)
      ConfigureArea(p, plain, true, a.burning_area_factor, a.burning_area_life_time_add, a.burning_area_radius_mul);
    else
      ConfigureArea(p, plain, false, a.frost_area_factor, a.frost_area_life_time_add, a.frost_area_radius_mul);
  }
}

void SpawnBurningArea(Projectile& p, const Vec3& position, bool importantHit) {
  // On an important hit an area appears only if the shot's parameters allow it. Other hits do not
  // look at that parameter.
  if (p.IsReplica() || (importantHit && !p.params.spawn_damaging_area_on_important_hit)) return;
  ConfigureSpawnedArea(p, SpawnBurningAreaFromDef(position, p, p.GetOwnerHandle()), true);
}

void SpawnFrostArea(Projectile& p, const Vec3& position, bool importantHit) {
  if (p.IsReplica() || (importantHit && !p.params.spawn_damaging_area_on_important_hit)) return;
  // Frost names its area in the shot's own table and has it checked here, whereas the burning area
  // is resolved by SpawnBurningAreaFromDef. Both end in ConfigureSpawnedArea.
  const char* name = Text(DefTable(p), "frost_area_def");
  if (!*name) return;
  const EntityDef* def = FindDef(name);
  if (!DefOf(def, "FrostArea", "SpreadingFrostArea")) {
    CORE_LOG(LOG_WARNING, "%s: wrong frost_area_def='%s'", DefName(p), name);
    return;
  }
  ConfigureSpawnedArea(p, SpawnAreaOnGround(*def, position, p, p.GetOwnerHandle()), false);
}

namespace shotdeployables {
// True only when the key exists and holds true. A null entity, no table and an absent key all read
// as false, so an unset refusal flag permits the rope.
bool Flag(const EngineEntity* e, const char* key) {
  const ScriptTable* t = e ? DefTable(*e) : nullptr;
  bool v = false;
  return t && t->GetBool(key, v) && v;
}
// Checks the entity and its whole chain of parents, so a gun on a destroyed car counts as gone
// even if the gun itself is not marked. Null gives false, which is why callers test for null
// separately.
bool Gone(const EngineEntity* e) {
  for (; e; e = e->Parent())
    if ((e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0) return true;
  return false;
}
Car* TargetCar(EngineEntity* e) {
  if (Car* car = AsCar(e)) return car;
  CarPart* part = AsCarPart(e);
  return part ? AsCar(part->FindParentCar()) : nullptr;
}
// Entities without a relationship group, and a missing table, count as not friends. SpawnRope then
// handles them like neutral or hostile targets.
bool Friends(const EngineEntity* e, i32 group) {
  const RelationshipTable* table = RelationshipTable::Get();
  return e && e->IsA(BaseEntity::s_class) && table &&
         table->AreGroupsFriends(static_cast<const BaseEntity*>(e)->RelationshipGroup(), group);
}
// The body a rope holds on to: the hit's own, else the entity's or its nearest parent's.
const RigidObject* RopeBody(const SweepHit& hit) {
  if (hit.body) return hit.body;
  // The nearest entity up the chain with a main body wins. A component without a main body does
  // not end the search.
  for (EngineEntity* e = hit.entity; e; e = e->Parent())
    if (RigidObjectComponent* c = e->GetRigidObject(); c && c->mainBody) return c->mainBody;
  return nullptr;
}
// The harpoon ropes of other guns that hold on to the car.
u32 OtherHarpoonRopesOn(const Car& car, const EntityWorld* world) {
  // Goes through all ropes of the world and compares cars by address, so a rope on one of the
  // car's parts counts for the car. Ropes whose source is not a harpoon gun are left out, as are
  // ropes with an end that no longer resolves.
  u32 n = 0;
  for (u32 i = 0, count = Rope::Count(world); i < count; ++i) {
    Rope* r = Rope::At(world, static_cast<i32>(i));
    EngineEntity* from = r ? r->ResolveSource() : nullptr;
    EngineEntity* to = r ? r->ResolveTarget() : nullptr;
    if (r && !r->IsRemoved() && from && from->IsA(HarpoonGun::s_class) && to && TargetCar(to) == &car) ++n;
  }
  return n;
}
}  // namespace shotdeployables

// The enemy time applies only to an enemy and only when set; -1 and NaN fall back to the ordinary
// car time. Two other ropes at -0.2 each hand Modified a modifier of -0.4. A result of 0 or below
// means no time limit in SpawnRope.
f32 RopeHoldTime(f32 carTime, f32 enemyCarTime, bool enemy, u32 otherRopes, f32 diminishPerRope) {
  if (!(enemyCarTime > 0.0f) || !enemy) return carTime;
  // Each other harpoon rope on the car shortens the hold.
  return otherRopes > 0 ? Modified(enemyCarTime, static_cast<f32>(otherRopes) * diminishPerRope) : enemyCarTime;
}

// Runs through the refusals first and creates the rope entity only when none is left, so a refused
// hit leaves no loose rope behind. True means that the rope was attached.
bool SpawnRope(Projectile& p, const SweepHit& directHit, const Vec3& normal, i32 group) {
  if (p.IsReplica()) return false;
  // A working copy, since the deep bite below may move the hit to a later part. The original is
  // still needed as the zero point for the depth.
  SweepHit hit = directHit;
  if (!hit.entity || hit.entity->IsRemoved() || Flag(hit.entity, "no_attach_rope")) return false;
  // The anchor is the other end of the rope. It must still exist, with none of its parents dead or
  // removed, because several of its flags are read below.
  EngineEntity* anchor = EntityIdTable::Get(p.harpoonAnchor);
  if (!anchor || Gone(anchor)) return false;
  const char* ropeDef = Text(DefTable(p), "rope_def");
  if (!*ropeDef) return false;
  // Null when the target is neither a car nor a part with a car. The car refusals, the deep bite
  // and the hold time are then skipped.
  Car* car = TargetCar(hit.entity);
  if (car) {
    // The car's perk that refuses ropes waits for the hero perk state.
    if ((car->m_carClass == 1 && Flag(anchor, "no_attach_rope_to_leviathans")) || Flag(car, "no_attach_rope") ||
        AuraHolderComponent::HasAura(AuraHolderComponent::Get(car), kRopeRefusingAura))
      return false;
    // Nor while the car's immunity perk is up.
    if (car->perk.def && car->perk.def->mechanics == PerkMechanic::IMMUNITY && car->perk.stack == 2) return false;
  }
  // A rope that bites deep holds on to the last part of the car it passes within its depth.
  f32 depth = Number(DefTable(*anchor), "rope_attach_depth", 0.0f);
  // The anchor item's perk may lengthen or shorten the bite.
  if (const CarSkillServices& skills = GetCarSkillServices(); skills.itemDefinitionPerk && skills.perkFloat) {
    // An empty item, an unknown perk and a perk id of 0 all leave the depth as the anchor's
    // definition gave it.
    const DamageItems::ItemRef& item = GetEntityKepItem(anchor);
    u32 perk = 0;
    f32 mul = 0.0f;
    if (!item.Empty() && skills.itemDefinitionPerk(item.name, &perk) && perk &&
        skills.perkFloat(perk, "rope_attach_depth_mul", &mul))
      depth = Modified(depth, mul);
  }
  if (depth > 0.0f && car)
    if (const PhysicsWorld* physics = ShotPhysicsWorld()) {
      PenetrationHitList passed;
      ProjectileTraceFilter filter(&p, EntityIdTable::Get(p.GetOwnerHandle()), nullptr);
      CollectPenetrationHits(passed, physics, directHit, p.Forward(), p.m_layerMask, &filter);
      // Starts at the second entry, taking the first as the direct hit. With the direct hit at 10
      // and a depth of 2, parts of the car at 11 and 11.5 are accepted in turn and one at 13 ends
      // the walk, so the rope holds at 11.5. Anything not of this car ends it too, even with more
      // of the car behind.
      for (u32 i = 1; i < passed.count; ++i) {
        const SweepHit& next = passed.hits[i];
        if (!next.entity || next.entity->IsRemoved() || next.distance - directHit.distance > depth ||
            TargetCar(next.entity) != car)
          break;
        hit = next;
      }
    }
  EngineEntity* attach = hit.entity;
  // An entity with this flag is treated as no friend, so neither the ally refusal nor the
  // shared-layer test applies to it.
  const bool overridden = attach->IsA(BaseEntity::s_class) && (attach->m_setupFlags & kEntityFriendlyFireResist) != 0;
  if (overridden || !Friends(attach, group)) {
    // A mine that is not friendly is set off by the harpoon instead of being roped. The result is
    // false, as no rope exists.
    if (attach->IsA(LandMine::s_class)) {
      static_cast<LandMine*>(attach)->DetonateNow();
      return false;
    }
  } else if ((attach->m_layerMask & p.m_layerMask) == 0 || Flag(anchor, "no_attach_rope_to_allies")) {
    // Flagged players of the player table are refused once the rules flag them.
    return false;
  }
  // Tested on the final hit, after the deep bite may have changed it; the direct hit alone would
  // say nothing about the part that really holds the rope.
  if (!CanStickToHit(hit)) return false;
  const EngineEntity* worldRoot = HitPresentationServices::Get().WorldRoot();
  if (attach == worldRoot && Flag(anchor, "no_attach_rope_to_ground")) return false;
  const RigidObject* body = RopeBody(hit);
  // For such anchors the target needs a body that moves and is not kinematic. No body at all
  // counts as static.
  if (Flag(anchor, "no_attach_rope_to_static") &&
      (!body || (body->flags & kObjectMoving) == 0 || (body->flags & kObjectKinematic) != 0))
    return false;
  EntityWorld* world = p.World();
  // Counted before the new rope is created, so that it does not shorten its own hold.
  const u32 otherRopes = car ? OtherHarpoonRopesOn(*car, world) : 0;
  Rope* rope = world ? AsRope(SpawnRopeEntity(ropeDef, *world, p.RelationshipGroup(), hit.position)) : nullptr;
  if (!rope) return false;
  RopeHit r;
  r.entity = attach;
  r.body = const_cast<RigidObject*>(body);
  // Taken from the body the sweep itself hit. When the body was found through the entity or its
  // parents the flags stay 0.
  r.flags = hit.body ? hit.body->flags : 0;
  r.point = hit.position;
  r.normal = normal;
  const EntityDef* shotDef = p.Def();
  rope->Attach(*anchor, r, p.Forward(), shotDef ? static_cast<i32>(shotDef->index) : -1, p.params.rope_coil_speed_mul);
  // The gun and the turret hear of the rope after Attach, when both its ends are already set.
  if (anchor->IsA(HarpoonGun::s_class)) static_cast<HarpoonGun*>(anchor)->AttachRope(rope);
  if (Turret* turret = AsTurret(anchor)) turret->OnRopeAttached(*rope);
  if (car) {
    const ScriptTable* own = DefTable(p);
    // Both times come from the shot's definition, not the anchor's. With neither set the result is
    // -1 and the rope gets no deadline from here.
    const f32 time = RopeHoldTime(Number(own, "attached_rope_to_car_time", -1.0f),
                                  Number(own, "attached_rope_to_enemy_car_time", -1.0f), !IsFriendlyTo(&p, car),
                                  otherRopes, Number(own, "attached_time_diminish_by_other_active", 0.0f));
    if (time > 0.0f) {
      rope->ttlDuration = time;
      rope->ttlDeadline = g_FrameTimer.gameTime + time;
    }
  }
  return true;
}

bool SpawnDeployablesOnHit(Projectile& p, const Vec3& position, const Vec3& normal, f32 speed, const SweepHit& hit,
                           bool importantHit, bool* ropeAttached) {
  // Cleared before the early return, so the caller never reads a stale value.
  if (ropeAttached) *ropeAttached = false;
  // A battle client's own shots only show the server's: what they leave behind (networked entities
  // all) comes from the server, and a client may make no networked entity of its own.
  if (p.IsReplica() || EngineFlags::IsBattleClient()) return false;
  // The deployables do not depend on each other: a shot may leave several at once, and the failure
  // of one does not stop the next. The returned value speaks for the turret alone, the rope
  // reports through `ropeAttached`, and the rest go unreported.
  SpawnQuadrocopter(p);
  const bool turret = SpawnTurret(p, position, normal, speed, true);
  SpawnJumpPad(p, position);
  // x & (0 - x) isolates the lowest set bit. A group of 0xC000 gives 0x4000 and matches, while
  // 0x6000 gives 0x2000 and does not. On a match the areas and the zone are left out, but the
  // drone, turret, pad and rope are still tried.
  const bool geyser = hit.body && (hit.body->groupBit & (0u - hit.body->groupBit)) == 0x4000u;
  if (!geyser) {
    // The start point is drawn back by 0.2 against the normal, so the area is not begun inside the
    // surface that was struck.
    SpawnBurningArea(p, position - normal * 0.2f, importantHit);
    SpawnFrostArea(p, position - normal * 0.2f, importantHit);
    SpawnConcealmentZone(p, position);
  }
  const bool rope = SpawnRope(p, hit, normal, p.RelationshipGroup());
  if (ropeAttached) *ropeAttached = rope;
  return turret;
}

// For a detonation instead of a hit: there is no struck entity to hold a rope, and neither a drone
// nor a turret is placed. The areas still obey the rule for important hits.
void SpawnDetonationDeployables(Projectile& p, const Vec3& position, const Vec3& normal, bool importantHit) {
  if (p.IsReplica()) return;
  SpawnBurningArea(p, position - normal * 0.2f, importantHit);
  SpawnFrostArea(p, position - normal * 0.2f, importantHit);
  SpawnConcealmentZone(p, position);
  SpawnJumpPad(p, position);
}

// The areas' ground effects are the shared work-effect spots, facing the ground.
static u32 AddWorkSpot(EngineEntity& area, const Vec3& position, const Vec3& normal, f32 mergeRadius, i32 kind,
                       bool colourVariant, f32 size) {
  // Without the effects object the caller receives the no-spot id. The spot is filed under the
  // area's handle, which ShowsWorkSpot later compares.
  AreaWorkEffects* spots = AreaWorkEffects::Get();
  return spots ? spots->Add(area.Handle(), position, FromGroundNormal(normal), mergeRadius, kind, colourVariant, size)
               : AreaTicks::kNoWorkSpot;
}

static void RemoveWorkSpot(u32 id) {
  if (AreaWorkEffects* spots = AreaWorkEffects::Get()) spots->Remove(id);
}

// Searches only the spots that are visible now, so an area whose spots are all hidden gives false.
static bool ShowsWorkSpot(const EngineEntity& area) {
  const AreaWorkEffects* spots = AreaWorkEffects::Get();
  if (!spots) return false;
  for (const AreaWorkEffects::AreaWorkSpot& v : spots->Visible())
    if (v.owner == area.Handle()) return true;
  return false;
}

// An area's spell on a target it ticks; an unknown name casts nothing.
static void CastAreaSpell(u32 spellName, EngineEntity& area, EntityHandle caster, EngineEntity& target,
                          const Vec3& aimPoint) {
  const char* name = NameTable::GetText(spellName);
  const SpellDef* spell = name ? SpellDefTable::Get().FindByName(StringView(name)) : nullptr;
  // Replica areas cast nothing. The area itself is the casting entity, while `caster` names the
  // one it acts for, and the spell is aimed at the given point.
  if (!spell || area.IsReplica()) return;
  SpellCastRequest cast;
  cast.spell = spell;
  cast.castingEntity = &area;
  cast.targetEntity = &target;
  cast.caster = caster;
  cast.position = aimPoint;
  CastSpell(cast);
}

// The owner car keeps the concealment zones its shots leave (two at most, the oldest goes); its drones
// and turrets wait for the car's own list of deployables.
static void RegisterWithCar(EngineEntity& car, EngineEntity& deployable) {
  // Handing in another kind of deployable is allowed and does nothing, so CommonSetUp can register
  // whatever it sets up.
  Car* owner = AsCar(&car);
  if (owner && deployable.IsA(ConcealmentZone::s_class)) owner->AddConcealmentZone(&deployable);
}

// Fills plain function pointers in shared service tables, replacing what was there. Until this has
// run, code that checks these slots finds them empty and the shots leave nothing through them.
void Install() {
  GetDeployableServices().registerWithCar = &RegisterWithCar;
  ProjectileFeedback& f = GetProjectileFeedback();
  f.spawnDeployablesOnHit = &SpawnDeployablesOnHit;
  f.spawnDetonationDeployables = &SpawnDetonationDeployables;
  f.spawnQuadrocopter = [](Projectile& p) { SpawnQuadrocopter(p); };
  PhysicMineServices& mine = GetPhysicMineServices();
  mine.spawnTurret = &MineTurret;
  mine.spawnStickyBomb = &MineStickyBomb;
  DamagingAreaServices& areas = GetDamagingAreaServices();
  areas.isCarPart = &IsCarPart;
  areas.carOfPart = &CarOfPart;
  areas.isLeviathan = &IsLeviathan;
  areas.addWorkSpot = &AddWorkSpot;
  areas.removeWorkSpot = &RemoveWorkSpot;
  areas.showsWorkSpot = &ShowsWorkSpot;
  areas.castSpell = &CastAreaSpell;
  PrecacheKeyReads::Add(&PrecacheDeployableKeys);
}

void Remove() {
  // A slot is cleared only while it still holds this file's function, so a later owner of the slot
  // is not unhooked.
  if (GetDeployableServices().registerWithCar == &RegisterWithCar) GetDeployableServices().registerWithCar = nullptr;
  ProjectileFeedback& f = GetProjectileFeedback();
  if (f.spawnDeployablesOnHit == &SpawnDeployablesOnHit) f.spawnDeployablesOnHit = nullptr;
  if (f.spawnDetonationDeployables == &SpawnDetonationDeployables) f.spawnDetonationDeployables = nullptr;
  // Cleared without a comparison, because Install stored an unnamed lambda that cannot be named
  // again here.
  f.spawnQuadrocopter = nullptr;
  PhysicMineServices& mine = GetPhysicMineServices();
  if (mine.spawnTurret == &MineTurret) mine.spawnTurret = nullptr;
  if (mine.spawnStickyBomb == &MineStickyBomb) mine.spawnStickyBomb = nullptr;
  // One slot stands for the whole table: if it is still ours, all the area services return to
  // their defaults together.
  if (GetDamagingAreaServices().carOfPart == &CarOfPart) GetDamagingAreaServices() = DamagingAreaServices{};
  PrecacheKeyReads::Remove(&PrecacheDeployableKeys);
}
}  // namespace ShotDeployables
