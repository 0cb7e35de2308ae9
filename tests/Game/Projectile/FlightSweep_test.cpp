// The hit sweep of a projectile's flight over a real physics world: how a step is cut into segments,
// the range falloff, a shell passing parts out of its damage pool until a wall stops it, a shot that
// starts inside a part, and the ring that keeps one part from being hit again at once.
#include "Game/Projectile/FlightSweep.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

namespace Game_Projectile_FlightSweep_test {
// Stands for the car layer's part class, which the projectiles know only by its registered name.
class PlateCarPart : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(PlateCarPart, BaseEntity, "CarPart");

namespace {

TEST(FlightSweep, LongStepsAreCutIntoFiveMetreSegments) {
  struct Case {
    f32 length;
    std::vector<f32> segments;
  };
  const Case cases[] = {{12.0f, {5.0f, 5.0f, 2.0f}}, {11.4f, {5.0f, 6.4f}}, {6.5f, {6.5f}}, {6.6f, {5.0f, 1.6f}},
                        {0.5f, {0.5f}},               {0.0f, {}}};
  for (const Case& c : cases) {
    f32 out[kMaxSweepSegments];
    const u32 n = SplitSweepSegments(c.length, out, kMaxSweepSegments);
    ASSERT_EQ(n, c.segments.size()) << c.length;
    for (u32 i = 0; i < n; ++i) EXPECT_NEAR(out[i], c.segments[i], 1e-5f) << c.length << " segment " << i;
  }
  f32 two[2];
  ASSERT_EQ(SplitSweepSegments(20.0f, two, 2), 2u) << "the last segment takes what is left beyond the capacity";
  EXPECT_FLOAT_EQ(two[1], 15.0f);
}

TEST(FlightSweep, RangeFalloffFallsToThreeTenthsThenDropsToZero) {
  struct Case {
    f32 x, nearRange, farRange, expected;
  };
  const Case cases[] = {{0.0f, 100.0f, 300.0f, 1.0f},   {100.0f, 100.0f, 300.0f, 1.0f}, {200.0f, 100.0f, 300.0f, 0.65f},
                        {299.99f, 100.0f, 300.0f, 0.3f}, {300.0f, 100.0f, 300.0f, 0.0f}, {50.0f, 300.0f, 300.0f, 1.0f},
                        {50.0f, 400.0f, 300.0f, 1.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(ComputeRangeFalloff(c.x, c.nearRange, c.farRange), c.expected, 1e-4f) << c.x;
}

struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

class SweepScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    shotDef.classRecord = &Projectile::s_class;
    shotDef.nameId = NameTable::Intern(StringView("sweep_shell"));
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the shots' group 1 is an enemy of the parts' group 2
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    ProjectileList::Clear();
    PhysicsWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // A damageable box of `health` (a wall when 0: it takes no damage).
  EngineEntity* Part(const char* name, const Vec3& at, const Vec3& half, f32 health) {
    EngineEntity* e = Entity(name, at);
    const ShapeDesc d = Box(half);
    Body(e, at, &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(2);
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  Projectile* Shell(const Vec3& at, f32 radius) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr, t, 0,
                                                     nullptr, false);
    Projectile* p = AsProjectile(e);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    owner = Entity("owner", Vec3(0, 50, 0));
    p->SetOwner(owner->Handle());
    p->SetRelationshipGroup(1);
    p->params.damage = 100.0f;
    p->params.projectile_speed = 200.0f;
    p->params.optimal_range = p->params.max_range = 1000.0f;
    p->params.blast_radius = 3.0f;
    p->params.blast_damage = 40.0f;
    p->projectileRadius = radius;
    p->expiryTime = g_FrameTimer.gameTime + 5.0;
    return p;
  }
  void Frame(Projectile* p, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    p->Think();
  }
  EntityDef shotDef;
  std::unique_ptr<WorldBodyMaker> maker;
  RecordingBlasts blasts;
  RelationshipTable table;
  EngineEntity* owner = nullptr;
};

// What the weapon and the shields heard from the shots.
struct Heard {
  struct Hit {
    EngineEntity* weapon;
    EngineEntity* target;
    f32 distance;
    u8 flag;
  };
  std::vector<Hit> hits;
  std::vector<u8> misses;
  std::vector<Vec3> shieldHits;
  EngineEntity* shield = nullptr;
};
Heard g_heard;

class ReportScene : public SweepScene {
 protected:
  void SetUp() override {
    SweepScene::SetUp();
    g_heard = Heard{};
    ProjectileFeedback& f = GetProjectileFeedback();
    f.weaponHit = [](EngineEntity& w, EngineEntity* target, EngineEntity*, f32 distance, u8 flag, EntityHandle, f32,
                     i32) { g_heard.hits.push_back({&w, target, distance, flag}); };
    f.weaponMiss = [](EngineEntity&, u8 flag, EngineEntity*) { g_heard.misses.push_back(flag); };
    f.isShield = [](const EngineEntity& e) { return &e == g_heard.shield; };
    f.shieldHit = [](EngineEntity&, const Vec3& at) { g_heard.shieldHits.push_back(at); };
    gun = Entity("gun", Vec3(0, 50, 0));
    static_cast<BaseEntity*>(gun)->SetRelationshipGroup(1);
  }
  void TearDown() override {
    GetProjectileFeedback() = ProjectileFeedback{};
    SweepScene::TearDown();
  }
  Projectile* ArmedShell(const Vec3& at) {
    Projectile* p = Shell(at, 0.0f);
    if (p) {
      p->weaponHandle = gun->Handle();
      p->launcherFeedbackFlag = 3;
    }
    return p;
  }
  EngineEntity* gun = nullptr;
};

TEST_F(ReportScene, TheWeaponHearsTheFirstHitOnceAndTheBlastCarriesWhetherItCounted) {
  Part("a", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 10.0f);
  Part("b", Vec3(0, 0, -40), Vec3(1, 1, 0.5f), 10.0f);
  Part("wall", Vec3(0, 0, -60), Vec3(4, 4, 0.5f), 0.0f);
  Projectile* p = ArmedShell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  p->params.penetration_limit_add = 0.5f;  // passes both parts, then the wall stops it
  for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
  ASSERT_EQ(g_heard.hits.size(), 1u) << "the pool's first part only";
  EXPECT_EQ(g_heard.hits[0].weapon, gun);
  EXPECT_NEAR(g_heard.hits[0].distance, 19.5f, 0.05f);
  EXPECT_EQ(g_heard.hits[0].flag, 3);
  EXPECT_TRUE(g_heard.misses.empty()) << "a shot that hit reports no miss";
  EXPECT_TRUE(p->firstTargetValid) << "an enemy part that takes damage";
  ASSERT_FALSE(blasts.blasts.empty());
  EXPECT_TRUE(blasts.blasts.back().perkFlagB);
  // A shot that hits a friend: the weapon hears it, but it does not count.
  table.SetRelationship(1, 3, 0);
  EngineEntity* pal = Part("pal", Vec3(10, 0, -20), Vec3(1, 1, 0.5f), 10.0f);
  static_cast<BaseEntity*>(pal)->SetRelationshipGroup(3);
  Projectile* q = ArmedShell(Vec3(10, 0, 0));
  ASSERT_NE(q, nullptr);
  for (u32 i = 0; i < 10 && !q->IsRemoved(); ++i) Frame(q, 0.1f);
  ASSERT_EQ(g_heard.hits.size(), 2u);
  EXPECT_EQ(g_heard.hits[1].target, pal);
  EXPECT_FALSE(q->firstTargetValid);
}

TEST_F(ReportScene, TheWeaponsPerkScalesTheHitAndTheTerminalBlastButNotADetonation) {
  GetProjectileFeedback().weaponDamageScale = [](EngineEntity&) { return 2.0f; };
  EngineEntity* part = Part("scaled", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  Projectile* p = ArmedShell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  p->params.blast_optimal_range = p->params.blast_max_range = 1000.0f;
  for (u32 i = 0; i < 5 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
  EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(part) - HealthComponent::GetHealth(part), 200.0f);
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_FLOAT_EQ(blasts.blasts[0].damage, 80.0f);
  Projectile* q = ArmedShell(Vec3(30, 0, 0));
  ASSERT_NE(q, nullptr);
  q->Detonate(Vec3(30, 0, -5), Vec3(0, 0, -1), false, false);
  ASSERT_EQ(blasts.blasts.size(), 2u);
  EXPECT_FLOAT_EQ(blasts.blasts[1].damage, 40.0f) << "a detonation takes no hit-only factor";
}

TEST_F(ReportScene, AShotThatEndsUnusedIsAMissUnlessItCarriesNoDamage) {
  struct Case {
    f32 damage, blastDamage;
    bool weapon;
    size_t misses;
    const char* why;
  };
  const Case cases[] = {{100.0f, 40.0f, true, 1, "expired with damage"},
                        {0.0f, 40.0f, true, 1, "a blast damage is damage too"},
                        {0.0f, 0.0f, true, 0, "a shot without any damage"},
                        {100.0f, 40.0f, false, 0, "no weapon to tell"}};
  for (const Case& c : cases) {
    g_heard.misses.clear();
    Projectile* p = ArmedShell(Vec3(0, 0, 0));
    ASSERT_NE(p, nullptr);
    p->params.damage = c.damage;
    p->params.blast_damage = c.blastDamage;
    if (!c.weapon) p->weaponHandle = kNoEntityHandle;
    p->expiryTime = g_FrameTimer.gameTime + 0.05;
    for (u32 i = 0; i < 5 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
    ASSERT_TRUE(p->IsRemoved()) << c.why;
    EXPECT_EQ(g_heard.misses.size(), c.misses) << c.why;
    if (!g_heard.misses.empty()) {
      EXPECT_EQ(g_heard.misses[0], 3) << "the launcher's flag";
    }
  }
}

TEST_F(ReportScene, AShieldStopsAPiercingPoolAndShowsTheHit) {
  EngineEntity* dome = Part("dome", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 1000.0f);
  EngineEntity* behind = Part("behind", Vec3(0, 0, -40), Vec3(1, 1, 0.5f), 10.0f);
  g_heard.shield = dome;
  Projectile* p = ArmedShell(Vec3(0, 0, 0));
  ASSERT_NE(p, nullptr);
  // Over-penetration would carry the shot on; a shield takes the whole pool.
  p->params.damage = 10.0f;
  p->params.penetration_limit_coef = 1.5f;
  for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
  ASSERT_TRUE(p->IsRemoved());
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(behind), 10.0f);
  ASSERT_EQ(g_heard.shieldHits.size(), 1u);
  EXPECT_NEAR(g_heard.shieldHits[0].z, -19.5f, 0.05f);
}

TEST_F(SweepScene, AShellPassesPartsOutOfItsPoolUntilAWallStopsIt) {
  // A sphere sweep and, for radius 0, a ray, each down its own lane.
  for (f32 radius : {0.2f, 0.0f}) {
    const f32 x = radius > 0.0f ? 0.0f : 20.0f;
    EngineEntity* parts[] = {Part("a", Vec3(x, 0, -20), Vec3(1, 1, 0.5f), 10.0f),
                             Part("b", Vec3(x, 0, -40), Vec3(1, 1, 0.5f), 10.0f),
                             Part("c", Vec3(x, 0, -60), Vec3(1, 1, 0.5f), 10.0f)};
    Part("wall", Vec3(x, 0, -80), Vec3(4, 4, 0.5f), 0.0f);
    blasts.blasts.clear();
    Projectile* p = Shell(Vec3(x, 0, 0), radius);
    ASSERT_NE(p, nullptr);
    // Stops once at most half of the pool is left: 100 → 90 → 80 → 70 passes all three parts.
    p->params.penetration_limit_add = 0.5f;
    for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
    ASSERT_TRUE(p->IsRemoved()) << radius;
    for (EngineEntity* e : parts) EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 0.0f) << radius;
    EXPECT_EQ(p->passThroughHits, 1u) << "only the first part counts as passed before the pool starts";
    ASSERT_EQ(blasts.blasts.size(), 1u) << radius;
    EXPECT_NEAR(blasts.blasts[0].position.z, -79.5f, 0.05f) << "the blast is where the wall stopped it";
    EXPECT_FLOAT_EQ(p->damagePool, 0.0f);
  }
}

// A friend's part stops a shell unhurt unless it carries the friendly-fire flag (the rules' friendly
// fire), which lets the shell's pool damage it, less the friendly-fire resistance.
TEST_F(SweepScene, AFriendsPartTakesTheShellOnlyWithItsFriendlyFireFlag) {
  table.SetRelationship(1, 1, 0);
  for (const bool flagged : {false, true}) {
    const f32 x = flagged ? 20.0f : 0.0f;
    EngineEntity* part = Part("friend", Vec3(x, 0, -20), Vec3(1, 1, 0.5f), 100.0f);
    static_cast<BaseEntity*>(part)->SetRelationshipGroup(1);
    if (flagged) part->m_setupFlags |= kEntityFriendlyFireResist;
    Projectile* p = Shell(Vec3(x, 0, 0), 0.0f);
    ASSERT_NE(p, nullptr);
    static_cast<BaseEntity*>(owner)->SetRelationshipGroup(1);
    p->params.damage = 50.0f;
    for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
    ASSERT_TRUE(p->IsRemoved()) << flagged;
    if (flagged) {
      EXPECT_LT(HealthComponent::GetHealth(part), 100.0f);
      EXPECT_GT(HealthComponent::GetHealth(part), 50.0f) << "the friendly-fire resistance takes its share";
    } else {
      EXPECT_FLOAT_EQ(HealthComponent::GetHealth(part), 100.0f);
    }
  }
}

TEST_F(SweepScene, ALowThresholdStopsTheShellInTheFirstPart) {
  EngineEntity* a = Part("a", Vec3(0, 0, -20), Vec3(1, 1, 0.5f), 10.0f);
  EngineEntity* b = Part("b", Vec3(0, 0, -40), Vec3(1, 1, 0.5f), 10.0f);
  Projectile* p = Shell(Vec3(0, 0, 0), 0.2f);
  ASSERT_NE(p, nullptr);
  for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
  ASSERT_TRUE(p->IsRemoved());
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(a), 0.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(b), 10.0f) << "A + B = 0: any loss stops the shot";
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_NEAR(blasts.blasts[0].position.z, -19.5f, 0.05f) << "at the part's face";
}

TEST_F(SweepScene, AShotBornInsideAPartLeavesItUnhurtAndTheRingKeepsAPartFromASecondHit) {
  EngineEntity* inside = Part("inside", Vec3(0, 0, 0), Vec3(1, 1, 1), 50.0f);
  // Long enough that the next step starts inside it again.
  EngineEntity* longPart = Part("long", Vec3(0, 0, -30), Vec3(1, 1, 12), 60.0f);
  Projectile* p = Shell(Vec3(0, 0, 0), 0.2f);
  ASSERT_NE(p, nullptr);
  p->params.penetration_limit_add = 1.0f;  // only an exhausted pool stops it
  Frame(p, 0.1f);                          // 0 → -20: out of the first part, into the long one
  EXPECT_EQ(p->startInsideEntity, inside->Handle());
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(inside), 50.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(longPart), 0.0f) << "entered once";
  EXPECT_FLOAT_EQ(p->damagePool, 40.0f);
  ASSERT_FALSE(p->IsRemoved());
  Frame(p, 0.1f);  // -20 → -40: starts inside the long part, which is in the recent ring
  EXPECT_EQ(p->recentHitIndex, 1u) << "no second hit on the long part";
  EXPECT_FLOAT_EQ(p->damagePool, 40.0f);
  EXPECT_TRUE(blasts.blasts.empty());
}

TEST_F(SweepScene, RadiusGrowsToItsMaximumOnlyWhenOneIsSet) {
  Projectile* p = Shell(Vec3(0, 0, 0), 0.5f);
  ASSERT_NE(p, nullptr);
  p->projectileRadiusGrowth = 1.0f;
  EXPECT_FLOAT_EQ(p->SweepRadiusAt(3.0f), 0.5f) << "maximum 0: no growth";
  p->projectileRadiusMax = 2.0f;
  EXPECT_FLOAT_EQ(p->SweepRadiusAt(1.0f), 1.5f);
  EXPECT_FLOAT_EQ(p->SweepRadiusAt(3.0f), 2.0f);
}

TEST_F(SweepScene, PenetrationHitsFollowADamageableDirectHitOnly) {
  EngineEntity* first = Part("first", Vec3(0, 0, -1), Vec3(1, 1, 0.5f), 10.0f);
  EngineEntity* second = Part("second", Vec3(0, 0, -2.5f), Vec3(1, 1, 0.5f), 10.0f);
  Part("far", Vec3(0, 0, -9), Vec3(1, 1, 0.5f), 10.0f);  // beyond the 3 m depth
  EngineEntity* wall = Part("wall", Vec3(10, 0, -1), Vec3(1, 1, 0.5f), 0.0f);
  SweepHit direct;
  direct.entity = first;
  direct.position = Vec3(0, 0, -0.5f);
  PenetrationHitList list;
  ProjectileTraceFilter filter(nullptr, nullptr, nullptr);
  CollectPenetrationHits(list, physics, direct, Vec3(0, 0, -1), 3, &filter);
  ASSERT_EQ(list.count, 2u) << "the direct hit, then the part behind it once; the first part is not listed twice";
  EXPECT_EQ(list.hits[0].entity, first);
  EXPECT_EQ(list.hits[1].entity, second);
  direct.entity = wall;
  direct.position = Vec3(10, 0, -0.5f);
  CollectPenetrationHits(list, physics, direct, Vec3(0, 0, -1), 3, &filter);
  EXPECT_EQ(list.count, 1u) << "nothing passes what takes no damage";
}

TEST_F(SweepScene, TheLevelsOwnGeometryStopsAShell) {
  // The level's bodies have no owner of their own: they answer as the scene collision entity.
  EngineEntity* scene = Entity("scene");
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  queries.sceneCollisionEntity = scene;
  physics->SetUserPointer(&queries);
  const ShapeDesc d = Box(Vec3(4, 4, 0.5f));
  RigidObject* ground = Body(nullptr, Vec3(0, 0, -10), &d, 1);
  ASSERT_NE(ground, nullptr);
  ground->secondaryFlags |= kSecondarySceneOwner;
  Projectile* p = Shell(Vec3(0, 0, 0), 0.2f);
  ASSERT_NE(p, nullptr);
  Frame(p, 0.1f);
  physics->SetUserPointer(nullptr);
  EXPECT_TRUE(p->IsRemoved());
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_NEAR(blasts.blasts[0].position.z, -9.5f, 0.05f);
}


// Cars' parts are hit boxes of the level's hit-collision world, not bodies: the flight finds them
// through the mask's hit-world bit and damages the part, naming the box in the damage record (a
// character's body part is found by it); the shot passes its own owner's hit boxes.
std::vector<const CollisionObject*> g_struckBoxes;
TEST_F(SweepScene, AShellHitsAPartsHitBoxAndPassesItsOwnersBoxes) {
  GameplayHooks& hooks = Gameplay();
  const auto savedClassStep = hooks.damageTargetClass;
  g_struckBoxes.clear();
  hooks.damageTargetClass = [](EngineEntity*, const DamageInfo& request, DamageInfo&, DamageTargetState&) {
    g_struckBoxes.push_back(request.hitObject);
  };
  HitCollisionWorld* boxes = HitObjects::CreateWorld();
  ASSERT_NE(boxes, nullptr);
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  queries.hitWorld = boxes;
  physics->SetUserPointer(&queries);
  Projectile* p = Shell(Vec3(0, 0, 0), 0.0f);
  ASSERT_NE(p, nullptr);
  EngineEntity* part = Entity("boxed_part", Vec3(0, 0, -12));
  static_cast<BaseEntity*>(part)->SetRelationshipGroup(2);
  part->m_setupFlags |= kEntityDamageable;
  HealthComponent* h = HealthComponentType::GetOrAdd(part);
  h->resists.maxHealth = h->resists.health = 500.0f;
  CollisionObject* own = Physics::CreateHitBox(boxes, Vec3(1, 1, 1), Pose{Vec3(0, 0, -4), Quat::Identity()},
                                               Vec3::One(), Pose{}, 3, nullptr);
  CollisionObject* theirs = Physics::CreateHitBox(boxes, Vec3(1, 1, 1), Pose{Vec3(0, 0, -12), Quat::Identity()},
                                                  Vec3::One(), Pose{}, 3, nullptr);
  ASSERT_TRUE(own && theirs);
  HitObjects::SetOwner(own, owner);
  HitObjects::SetOwner(theirs, part);
  for (int i = 0; i < 3 && !p->IsRemoved(); ++i) Frame(p, 0.05f);
  EXPECT_TRUE(p->IsRemoved()) << "the shell ended on the part's box";
  EXPECT_FLOAT_EQ(h->resists.health, 400.0f) << "the part took the shell's damage";
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_NEAR(blasts.blasts[0].position.z, -11.0f, 0.05f) << "at the part's box, not the owner's";
  ASSERT_FALSE(g_struckBoxes.empty());
  EXPECT_EQ(g_struckBoxes[0], theirs) << "the shell's damage names the box it struck";
  hooks.damageTargetClass = savedClassStep;
  physics->SetUserPointer(nullptr);
  HitObjects::Destroy(own);
  HitObjects::Destroy(theirs);
  HitObjects::DestroyWorld(boxes);
}

// The pool's special rules, each shell through the same two plates (a thin one that absorbs 10, a
// thick one 2.5 m behind it): a shaped charge whose jet ends 3 m behind the first hit takes nothing out
// of its pool at the first plate; a decaying pool loses twice the consumed share of its base; over-penetration
// (A + B = 1.5) carries 1.5 x base less what the destroyed first plate consumed.
TEST_F(SweepScene, ShapedChargesDecayAndOverPenetrationShapeThePool) {
  struct Case {
    u32 flags;
    f32 limitAdd, limitCoef;
    f32 backTakes;  // what the thick plate takes
  } cases[] = {
      {0u, 1.0f, 0.0f, 90.0f},                 // plain: the thin plate's 10 are gone
      {DMG_DIRECT_PIERCING, 1.0f, 0.0f, 100.0f},  // shaped: the jet ends in the thick plate
      {DMG_PIERCING, 1.0f, 0.0f, 80.0f},       // decay with k = 0, rate 2: 1 - 2 x 10/100 of the base
      {0u, 1.0f, 0.5f, 100.0f},                // over-penetration: min(base, 150 - 10)
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    EngineEntity* thin = Part("thin", Vec3(x, 0, -25.1f), Vec3(1, 1, 0.1f), 10.0f);
    EngineEntity* thick = Part("thick", Vec3(x, 0, -28.0f), Vec3(1, 1, 1.0f), 1000.0f);
    Projectile* p = Shell(Vec3(x, 0, 0), 0.0f);
    ASSERT_NE(p, nullptr);
    p->params.damage_flags = c.flags;
    p->params.penetration_limit_add = c.limitAdd;
    p->params.penetration_limit_coef = c.limitCoef;
    p->params.tracer_penetration_depth = 3.0f;
    p->params.initial_piercing_reduce_coef = 1.0f;
    p->params.piercing_reduce_mul = 0.0f;
    p->params.piercing_reduce_add_modifier = 2.0f;
    for (u32 i = 0; i < 3 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
    EXPECT_FLOAT_EQ(HealthComponent::GetHealth(thin), 0.0f) << c.flags;
    EXPECT_NEAR(HealthComponent::GetMaxHealth(thick) - HealthComponent::GetHealth(thick), c.backTakes, 0.01f)
        << "flags " << c.flags << " A+B " << c.limitAdd + c.limitCoef;
    x += 10.0f;
  }
}

// A car's part that cannot be hurt (its mode makes it undamageable) does not stop a shaped charge: the
// jet goes on to the plate it ends in. What takes no damage and is no car part still stops it.
TEST_F(SweepScene, AShapedChargeGoesOnThroughACarPartThatCannotBeHurt) {
  Rtti::RegisterClass(&PlateCarPart::s_class);
  EntityDef plateDef;
  plateDef.classRecord = &PlateCarPart::s_class;
  for (const bool carPart : {true, false}) {
    const f32 x = carPart ? 0.0f : 10.0f;
    EngineEntity* thin = nullptr;
    if (carPart) {
      Transform t = Transform::Identity();
      t.position = Vec3(x, 0, -25.1f);
      thin = world.Container().CreateEntity(&plateDef, PlateCarPart::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr,
                                            false);
      ASSERT_NE(thin, nullptr);
      const ShapeDesc d = Box(Vec3(1, 1, 0.1f));
      Body(thin, t.position, &d, 1);
      static_cast<BaseEntity*>(thin)->SetRelationshipGroup(2);
    } else {
      thin = Part("wall", Vec3(x, 0, -25.1f), Vec3(1, 1, 0.1f), 0.0f);
    }
    HealthComponent* h = HealthComponentType::GetOrAdd(thin);
    h->resists.maxHealth = h->resists.health = 10.0f;
    EngineEntity* thick = Part("thick", Vec3(x, 0, -28.0f), Vec3(1, 1, 1.0f), 1000.0f);
    Projectile* p = Shell(Vec3(x, 0, 0), 0.0f);
    ASSERT_NE(p, nullptr);
    p->params.damage_flags = DMG_DIRECT_PIERCING;
    p->params.penetration_limit_add = 1.0f;
    p->params.tracer_penetration_depth = 3.0f;
    for (u32 i = 0; i < 3 && !p->IsRemoved(); ++i) Frame(p, 0.1f);
    EXPECT_NEAR(HealthComponent::GetMaxHealth(thick) - HealthComponent::GetHealth(thick), carPart ? 100.0f : 0.0f,
                0.01f)
        << (carPart ? "through the car's part" : "stopped by the wall");
  }
}

// A hit box flagged as a weak point marks the shell's damage, which the part's weak-point factor
// then scales.
TEST_F(SweepScene, AWeakPointBoxMarksTheDamage) {
  HitCollisionWorld* boxes = HitObjects::CreateWorld();
  ASSERT_NE(boxes, nullptr);
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  queries.hitWorld = boxes;
  physics->SetUserPointer(&queries);
  HealthComponent* health[2] = {};
  CollisionObject* box[2] = {};
  for (u32 i = 0; i < 2; ++i) {
    const f32 x = 10.0f * static_cast<f32>(i);
    EngineEntity* part = Entity("boxed_part", Vec3(x, 0, -12));
    static_cast<BaseEntity*>(part)->SetRelationshipGroup(2);
    part->m_setupFlags |= kEntityDamageable;
    health[i] = HealthComponentType::GetOrAdd(part);
    health[i]->resists.maxHealth = health[i]->resists.health = 500.0f;
    health[i]->resists.weakPointCoef = 2.0f;
    box[i] = Physics::CreateHitBox(boxes, Vec3(1, 1, 1), Pose{Vec3(x, 0, -12), Quat::Identity()}, Vec3::One(), Pose{},
                                   3, nullptr);
    ASSERT_NE(box[i], nullptr);
    HitObjects::SetOwner(box[i], part);
    Projectile* p = Shell(Vec3(x, 0, 0), 0.0f);
    ASSERT_NE(p, nullptr);
    if (i == 1) box[i]->m_flags |= 0x1000u;
    for (int f = 0; f < 3 && !p->IsRemoved(); ++f) Frame(p, 0.05f);
  }
  EXPECT_FLOAT_EQ(health[0]->resists.health, 400.0f);
  EXPECT_FLOAT_EQ(health[1]->resists.health, 300.0f) << "the weak point doubles the hit";
  physics->SetUserPointer(nullptr);
  for (CollisionObject* o : box) HitObjects::Destroy(o);
  HitObjects::DestroyWorld(boxes);
}

}  // namespace
}  // namespace Game_Projectile_FlightSweep_test
