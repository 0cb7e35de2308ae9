// The projectiles' hit sweep beside raw Bullet on the same scene: 32 cars of 40 box parts in a
// 200 m field, and 1,000 shells each sweeping one frame of flight (200 m/s for 1/30 s, a 0.3 m
// sphere) with every hit collected and sorted. Ours: CollectSweepHits (the object filter, the
// shot's trace filter, temporary memory, the sorted fixed list). Peer: btCollisionWorld's
// convexSweepTest with an all-hits callback into a fixed array, sorted the same way.
// The hit event message (world hit, 1,000 events) beside a plain BitStream of the same fields.
// A launcher block computed from a weapon definition with a weapon perk, a cabin and three other
// items (ProjectileParams::Compute) beside the bare reads of the same definition keys.
// A high-explosive blast (radius 5 m, 10 rays at most) at 200 points among the same kind of cars,
// whose parts are entities with health, beside the raw queries it issues: the library's contactTest
// with a sphere and an all-hits rayTest toward each body met. A 64-ray shrapnel blast at the same
// points beside 64 raw all-hits rayTests each (the peer's spiral differs from ours, but meets as
// much: 3,393 against 3,377 body hits a frame along our rays).
// Goals (ratio ours / peer, medians of five, one run): the high-explosive blast within 1.25x of its
// raw queries, the shrapnel blast within 1.2x of its raw rays.
// Measured 2027-01-04 (release, load average 26 on 15 cores, two runs): blast 10.74 / 10.67 ms against
// 8.91 / 8.64 ms (1.20x / 1.24x, met; 1.23x before, unchanged code); shrapnel 4.84 / 4.76 ms against
// 4.24 / 4.22 ms (1.14x / 1.13x, met; 1.29x in the same kind of run before). The shrapnel blast turned its frame for each of its rays and took an
// arcsine, two cosines and two sines for each: a tenth of its time. It now turns the frame once a
// blast and keeps the spiral's points for the last ray count (the same bits as before). The rest
// over the peer is the damage itself: the target filter, the preview and the health's update.
// Read the figures as same-run ratios.
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/ItemModifierDefs.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HighExplosiveBlast.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr u32 kCars = 32, kParts = 40, kShells = 1000;
constexpr f32 kStep = 200.0f / 30.0f, kRadius = 0.3f;

struct Shot {
  Vec3 from, displacement;
};

struct Scene {
  PhysicsWorld* world = nullptr;
  std::vector<Shot> shots;
  Scene() {
    physics_bench::StartPhysics();
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    u32 seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<f32>(seed >> 8) / 16777216.0f;
    };
    for (u32 c = 0; c < kCars; ++c) {
      const f32 cx = next() * 200.0f - 100.0f, cz = next() * 200.0f - 100.0f;
      for (u32 p = 0; p < kParts; ++p) {
        btBoxShape* box = new btBoxShape(btVector3(0.3f, 0.3f, 0.3f));
        Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
        const Vec3 at(cx + static_cast<f32>(p % 5) * 0.6f, 1.0f + static_cast<f32>(p / 20) * 0.6f,
                      cz + static_cast<f32>((p / 5) % 4) * 0.6f);
        Physics::CreateRigidObject(world, physics_bench::At(at.x, at.y, at.z), Vec3::One(), Pose{}, box, 0, 1, 0.0f,
                                   0.0f, 0.0f);
      }
    }
    // Shells aimed at the cars from a few metres away, so that most sweeps meet parts.
    for (u32 i = 0; i < kShells; ++i) {
      const f32 angle = next() * 6.2831853f;
      const f32 cx = next() * 200.0f - 100.0f, cz = next() * 200.0f - 100.0f;
      const Vec3 dir(std::cos(angle), 0.0f, std::sin(angle), 0.0f);
      shots.push_back({Vec3(cx, 1.3f, cz), dir * kStep});
    }
    Physics::EndFrame();
  }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void BM_FlightSweep_Ours(benchmark::State& state) {
  Scene& s = TheScene();
  SweepHitList list;
  ProjectileTraceFilter filter(nullptr, nullptr, nullptr);
  u64 hits = 0;
  for (auto _ : state) {
    for (const Shot& shot : s.shots) {
      CollectSweepHits(s.world, kRadius, shot.from, shot.displacement, kFlightMask, 1, &filter, list);
      hits += list.count;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

struct RawAllHits final : btCollisionWorld::ConvexResultCallback {
  struct Hit {
    const btCollisionObject* object;
    f32 fraction;
  };
  Hit hits[kMaxSweepHits];
  u32 count = 0;
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
    if (count < kMaxSweepHits) hits[count++] = {r.m_hitCollisionObject, r.m_hitFraction};
    return m_closestHitFraction;
  }
};

void BM_FlightSweep_RawBullet(benchmark::State& state) {
  Scene& s = TheScene();
  btSphereShape sphere(kRadius);
  btCollisionWorld* world = s.world->Dynamics();
  u64 hits = 0;
  for (auto _ : state) {
    for (const Shot& shot : s.shots) {
      RawAllHits cb;
      btTransform from, to;
      from.setIdentity();
      to.setIdentity();
      from.setOrigin(btVector3(shot.from.x, shot.from.y, shot.from.z));
      const Vec3 end = shot.from + shot.displacement;
      to.setOrigin(btVector3(end.x, end.y, end.z));
      world->convexSweepTest(&sphere, from, to, cb);
      std::sort(cb.hits, cb.hits + cb.count,
                [](const RawAllHits::Hit& a, const RawAllHits::Hit& b) { return a.fraction < b.fraction; });
      hits += cb.count;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_FlightSweep_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FlightSweep_RawBullet)->Unit(benchmark::kMicrosecond);

// ---- blasts among cars whose parts take damage ----

constexpr u32 kBlasts = 200;
constexpr f32 kBlastRadius = 5.0f;

struct BlastArena {
  PhysicsWorld* world = nullptr;
  EntityWorld entities;
  EntityDef def;
  RelationshipTable relations;
  BaseEntity* source = nullptr;
  std::vector<Vec3> points;
  BlastArena() {
    physics_bench::StartPhysics();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    entities.Init(nullptr, nullptr);
    RelationshipTable::Install(&relations);
    relations.SetRelationship(1, 2, 2);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("bench_part"));
    world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    source = Make(1, Vec3());
    u32 seed = 777;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<f32>(seed >> 8) / 16777216.0f;
    };
    for (u32 c = 0; c < kCars; ++c) {
      const f32 cx = next() * 200.0f - 100.0f, cz = next() * 200.0f - 100.0f;
      for (u32 p = 0; p < kParts; ++p) {
        const Vec3 at(cx + static_cast<f32>(p % 5) * 0.6f, 1.0f + static_cast<f32>(p / 20) * 0.6f,
                      cz + static_cast<f32>((p / 5) % 4) * 0.6f);
        BaseEntity* part = Make(2, at);
        part->m_setupFlags |= kEntityDamageable;
        HealthComponent* h = HealthComponentType::GetOrAdd(part);
        h->resists.health = h->resists.maxHealth = 1e30f;
        btBoxShape* box = new btBoxShape(btVector3(0.3f, 0.3f, 0.3f));
        Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
        RigidObject* o = Physics::CreateRigidObject(world, physics_bench::At(at.x, at.y, at.z), Vec3::One(), Pose{},
                                                    box, 0, 1, 0.0f, 0.0f, 0.0f);
        o->owner = part;
      }
      // Each blast goes off a metre or two beside a car.
      points.push_back(Vec3(cx + 1.2f + next() * 2.0f, 1.5f, cz - 1.0f - next() * 1.5f));
    }
    while (points.size() < kBlasts) points.push_back(points[points.size() % kCars] + Vec3(0.3f, 0.0f, 0.2f));
    Physics::EndFrame();
  }
  BaseEntity* Make(i32 group, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    BaseEntity* e = static_cast<BaseEntity*>(
        entities.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 1, nullptr, t, 0, nullptr, false));
    e->SetRelationshipGroup(group);
    return e;
  }
  BlastDamageParams Blast(const Vec3& at, i32 type, u32 rays) const {
    BlastDamageParams p(source, at, kBlastRadius, 100.0f, 0.0f);
    p.type = type;
    p.shrapnelCount = rays;
    p.ignoreDistanceCoef = true;
    return p;
  }
};

BlastArena& TheArena() {
  static BlastArena a;
  return a;
}

void BM_HighExplosiveBlast_Ours(benchmark::State& state) {
  BlastArena& a = TheArena();
  u64 parts = 0;
  for (auto _ : state)
    for (const Vec3& at : a.points) parts += DoHighExplosiveBlastDamage(a.world, a.Blast(at, 0, 10));
  benchmark::DoNotOptimize(parts);
  state.counters["parts/frame"] = static_cast<double>(parts) / static_cast<double>(state.iterations());
}

struct RawOverlap final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* objects[kMaxSweepHits];
  u32 count = 0;
  btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper* other, int, int) override {
    const btCollisionObject* o = other->getCollisionObject();
    for (u32 i = 0; i < count; ++i)
      if (objects[i] == o) return 0.0f;
    if (count < kMaxSweepHits) objects[count++] = o;
    return 0.0f;
  }
};

// The queries of one high-explosive blast with nothing around them: the sphere overlap, then an
// all-hits ray toward each body met while fewer than `rays` rays exist.
u64 RawBlastQueries(btCollisionWorld* world, const Vec3& at, u32 rays) {
  btSphereShape sphere(kBlastRadius);
  btCollisionObject query;
  query.setCollisionShape(&sphere);
  btTransform t;
  t.setIdentity();
  t.setOrigin(btVector3(at.x, at.y, at.z));
  query.setWorldTransform(t);
  RawOverlap overlap;
  world->contactTest(&query, overlap);
  u64 hits = 0;
  const btVector3 centre(at.x, at.y, at.z);
  for (u32 i = 0; i < overlap.count && i < rays; ++i) {
    const btVector3 d = (overlap.objects[i]->getWorldTransform().getOrigin() - centre).normalized();
    btCollisionWorld::AllHitsRayResultCallback cb(centre, centre + d * kBlastRadius);
    world->rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
    hits += static_cast<u64>(cb.m_collisionObjects.size());
  }
  return hits;
}

void BM_HighExplosiveBlast_RawQueries(benchmark::State& state) {
  BlastArena& a = TheArena();
  btCollisionWorld* world = a.world->Dynamics();
  u64 hits = 0;
  for (auto _ : state)
    for (const Vec3& at : a.points) hits += RawBlastQueries(world, at, 10);
  benchmark::DoNotOptimize(hits);
}

void BM_ShrapnelBlast64_Ours(benchmark::State& state) {
  BlastArena& a = TheArena();
  u64 parts = 0;
  for (auto _ : state)
    for (const Vec3& at : a.points) parts += DoShrapnelBlastDamage(a.world, a.Blast(at, 1, 64));
  benchmark::DoNotOptimize(parts);
}

// 64 all-hits rays spread over the sphere from each point.
void BM_ShrapnelBlast64_RawRayTest(benchmark::State& state) {
  BlastArena& a = TheArena();
  btCollisionWorld* world = a.world->Dynamics();
  u64 hits = 0;
  for (auto _ : state)
    for (const Vec3& at : a.points) {
      const btVector3 centre(at.x, at.y, at.z);
      for (u32 i = 0; i < 64; ++i) {
        const f32 z = 1.0f - (2.0f * static_cast<f32>(i) + 1.0f) / 64.0f;
        const f32 r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        const f32 phi = static_cast<f32>(i) * 3.883222f;
        const btVector3 d(r * std::cos(phi), z, r * std::sin(phi));
        btCollisionWorld::AllHitsRayResultCallback cb(centre, centre + d * kBlastRadius);
        world->rayTest(cb.m_rayFromWorld, cb.m_rayToWorld, cb);
        hits += static_cast<u64>(cb.m_collisionObjects.size());
      }
    }
  benchmark::DoNotOptimize(hits);
}

BENCHMARK(BM_HighExplosiveBlast_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HighExplosiveBlast_RawQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShrapnelBlast64_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShrapnelBlast64_RawRayTest)->Unit(benchmark::kMicrosecond);

constexpr u32 kEvents = 1000;

struct EventInput {
  HitEvent event;
  HitGeometry hit, blast;
};
const std::vector<EventInput>& Events() {
  static const std::vector<EventInput> events = [] {
    std::vector<EventInput> v(kEvents);
    for (u32 i = 0; i < kEvents; ++i) {
      EventInput& e = v[i];
      e.event.defIndex = i % 300;
      e.event.playerIndex = static_cast<i32>(i % 32);
      e.event.relationshipGroup = i % 8;
      e.event.surfaceIndex = static_cast<i32>(i % 12);
      const f32 x = f32(i) * 0.37f - 150.0f;
      e.hit = {Vec3(x, 2.0f, -x * 0.5f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.6f, 0.0f, -0.8f), 0.0f, 40.0f};
      e.blast = e.hit;
      e.blast.position.y += f32(i % 2);
      e.blast.radius = 4.0f;
    }
    return v;
  }();
  return events;
}

void BM_HitEventMessage_Ours(benchmark::State& state) {
  const std::vector<EventInput>& events = Events();
  u64 bits = 0;
  for (auto _ : state) {
    for (const EventInput& e : events) {
      BitStream m;
      HitEventMessage::WriteHit(m, e.event, e.hit, e.blast, false, false);
      bits += m.bitsUsed;
    }
  }
  benchmark::DoNotOptimize(bits);
}

// The same fields in the same order with the stream's own writers and nothing else.
void BM_HitEventMessage_PlainBitStream(benchmark::State& state) {
  const std::vector<EventInput>& events = Events();
  u64 bits = 0;
  for (auto _ : state) {
    for (const EventInput& e : events) {
      BitStream m;
      m.WriteU8(180);
      m.WriteU16(u16(e.event.defIndex));
      m.WriteFloat(e.blast.impulse);
      m.WriteU8(u8(e.event.relationshipGroup));
      m.WriteCompactIndex(-1);
      m.WriteBool(false);
      m.WriteFloat(e.hit.impulse);
      m.WriteU8(u8(e.event.playerIndex));
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteVarUInt32(u32(e.event.surfaceIndex));
      m.WriteBool(false);
      m.WriteU8(0);
      m.WriteCompactIndex(-1);
      m.WriteCompactIndex(-1);
      m.WriteBool(false);
      m.WriteBool(false);
      m.WriteCompactIndex(-1);
      m.WriteBool(false);
      m.Write64(ShortVec3::Pack(e.hit.position));
      const Vec3 d = e.blast.position - e.hit.position;
      const bool off = std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f;
      m.WriteBool(off);
      if (off) m.Write64(ShortVec3::Pack(e.blast.position));
      m.WriteBool(true);
      m.WriteFloat(e.blast.radius);
      m.WriteUInt32(PackDirectionSpherical(e.hit.normal));
      m.WriteUInt32(PackDirectionSpherical(e.hit.direction));
      bits += m.bitsUsed;
    }
  }
  benchmark::DoNotOptimize(bits);
}

BENCHMARK(BM_HitEventMessage_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitEventMessage_PlainBitStream)->Unit(benchmark::kMicrosecond);

}  // namespace
namespace {
// A weapon definition of a few dozen keys, as the game data holds one.
const char* const kWeaponDef =
    "W = { projectile_speed = 180, projectile_ttl = 4, damage = 120, min_damage = 20, blast_damage = 80,"
    " blast_radius = 3, blast_impulse = 5000, hit_impulse = 800, max_range = 600, optimal_range = 300,"
    " gravity_multiplyer = 1, projectile_damping = 0, calcination_inc = 3, damage_type_direct = 'direct',"
    " damage_type_blast = 'blast', same_weapon_damage_mul = -0.1, penetration_depth = 1,"
    " aim_correction_standing = 0.2, aim_correction_moving = 0.6, blast_shrapnel_count = 16 }";

struct ComputeScene {
  ScriptTable def;
  PerkParams perk;
  KepItemDef weapon, cabin, items[3];
  CabinDefComponent cabinComponent;
  ComputeScene() {
    ScriptSystem::Create();
    lua_State* L = ScriptSystem::Get()->State();
    ScriptSystem::Get()->RunScriptChunk(kWeaponDef, "=bench", false);
    lua_getglobal(L, "W");
    def = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    perk.damage_mul = 0.1f;
    perk.projectile_speed_mul = 0.05f;
    weapon.perk = NameTable::Intern(StringView("bench_perk"));
    cabinComponent.tagged_damage_mul = 0.2f;
    cabin.cabin = &cabinComponent;
    ItemModifierDefs::Get().findPerk = [](u32) -> const PerkParams* { return &Scene().perk; };
  }
  static ComputeScene& Scene() {
    static ComputeScene s;
    return s;
  }
};

void BM_ProjectileParamsCompute_Ours(benchmark::State& state) {
  ComputeScene& s = ComputeScene::Scene();
  EquippedItem weapon, cabin, others[3];
  weapon.item.name = "bench_gun";
  weapon.def = &s.weapon;
  cabin.item.name = "bench_cabin";
  cabin.def = &s.cabin;
  for (u32 i = 0; i < 3; ++i) {
    others[i].item.name = "bench_item";
    others[i].def = &s.items[i];
  }
  ProjectileParams block;
  for (auto _ : state) {
    ProjectileParams::Compute(block, &s.def, weapon, cabin, others, 3, nullptr, GameplayModifier{}, "bench");
    benchmark::DoNotOptimize(block.damage);
  }
}

// The peer: every key the computation reads, read once as a number into a plain array, nothing
// combined or checked.
void BM_ProjectileParamsCompute_BareReads(benchmark::State& state) {
  ComputeScene& s = ComputeScene::Scene();
  // The keys the computation reads, each read once.
  static const char* const kKeys[] = {
      "projectile_min_speed",
      "projectile_max_speed",
      "projectile_speed",
      "projectile_ttl",
      "min_damage",
      "min_hit_impulse",
      "min_blast_damage",
      "min_blast_impulse",
      "damage",
      "blast_damage",
      "blast_radius",
      "blast_radius_inc",
      "blast_radius_inc_distance",
      "blast_owner_vulnerability",
      "blast_shrapnel_dist",
      "blast_shrapnel_dist_coef",
      "cumulative_blast_radius",
      "cumulative_blast_depth",
      "cumulative_blast_initial_reduce_coef",
      "cumulative_blast_reduce_add_modifier",
      "hit_impulse",
      "first_hit_impulse",
      "blast_impulse",
      "calcination_inc",
      "blast_calcination_inc",
      "max_range",
      "deploy_optimal_range",
      "deploy_max_range",
      "penetration_depth",
      "damage_penetration_reduction_piercing",
      "param_change_fly_dist",
      "damage_max_mul",
      "blast_damage_max_mul",
      "blast_impulse_max_mul",
      "blast_radius_max_mul",
      "target_item_damage_mul",
      "target_item_calcination_mul",
      "deploy_damage",
      "deploy_blast_radius",
      "deploy_cumulative_blast_radius",
      "deploy_cumulative_blast_depth",
      "deploy_blast_damage",
      "deploy_blast_impulse",
      "deploy_distance_before_explosion",
      "deploy_blast_shrapnel_dist",
      "deploy_blast_shrapnel_dist_coef",
      "deploy_cumulative_blast_initial_reduce_coef",
      "deploy_cumulative_blast_reduce_add_modifier",
      "deploy_penetration_limit_coef",
      "deploy_airstrike_radius",
      "transmission_coef",
      "projectile_rope_turret_damage",
      "projectile_rope_turret_damage_rate",
      "projectile_rot_radius",
      "projectile_angular_speed",
      "projectile_damping",
      "gravity_multiplyer",
      "projectile_launch_angle",
      "projectile_deploy_range",
      "burst_first_blast_calcination_inc",
      "projectile_detonation_radius",
      "piercing_projectile_speed_mul",
      "piercing_projectile_min_speed",
      "projectile_phase2_time",
      "piercing_reduce_add_modifier",
      "initial_piercing_reduce_coef",
      "penetration_limit_coef",
      "homing_missile_trap_radius",
      "saw_entity_ttl",
      "aim_correction_standing",
      "aim_correction_moving",
      "no_damage_owner",
      "blast_impulse_ignore_owner",
      "blast_impulse_ignore_relation",
      "direct_piercing",
      "spawn_damaging_area_on_important_hit",
      "projectile_apply_launch_speed",
      "projectile_apply_dye",
      "projectile_detonation_sweep_check",
      "projectile_random_speed",
      "perfect_shot_sentence",
      "has_fixed_blast_spread",
      "ignore_blast_dist_coef",
      "blast_origin_offset",
      "deploy_blast_origin_offset",
      "blast_coef_falloff_distance",
      "deploy_blast_coef_falloff_distance",
      "blast_coef_at_max_dist",
      "deploy_blast_coef_at_max_dist",
      "blast_impulse_to_breakable",
      "impulse_to_breakable",
      "optimal_range",
      "blast_optimal_range",
      "hit_impulse_to_character",
      "blast_impulse_to_character",
      "aim_correction_max_angular_dev",
      "blast_shrapnel_count",
      "deploy_blast_shrapnel_count",
      "impulse_to_character_level",
      "blast_impulse_to_character_level",
      "blast_count",
      "deploy_blast_damage_type",
      "flame_effect_type",
      "target_item_tags",
      "projectile",
      "console_damage_coef",
      "console_blast_damage_coef",
      "item_tags",
      "same_item_tags",
      "same_weapon_damage_mul",
      "same_weapon_hit_impulse_mul",
      "fixed_barrel",
      "max_yaw",
      "min_yaw"};
  f32 values[sizeof(kKeys) / sizeof(kKeys[0])];
  for (auto _ : state) {
    for (u32 i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i) {
      values[i] = 0.0f;
      s.def.GetFloat(kKeys[i], values[i]);
    }
    benchmark::DoNotOptimize(values);
  }
}

}  // namespace

BENCHMARK(BM_ProjectileParamsCompute_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectileParamsCompute_BareReads)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
