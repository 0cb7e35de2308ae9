// Shield projectiles: the relationship mask of their definition, the set-up from the definition with
// the shield maker, the shares of the pool and the accept rule, and the flight over a real physics
// world: the test spacing along the path, the part limit of one test, the pool paid by the shield, what
// stops the flight and what it flies through.
#include "Game/Projectile/ProjectileShieldFlight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_ProjectileShieldFlight_test {
namespace {

// Keeps the parameters of each damage blast and drops the impulses, so a test can count
// detonations and read where they happened without anything being hurt or pushed.
struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

// The share is the smaller of damage and pool, not below 0, times (1 - separation / radius) raised
// to the coefficient. A coefficient of 0 therefore switches the falloff off, and so does a radius
// of 0, which also avoids the division.
TEST(ShieldFlightRules, APartsShareIsTheDamageUpToThePoolScaledByItsSeparation) {
  struct Case {
    f32 damage, pool, coefficient, radius, separation, expected;
  };
  const Case cases[] = {
      {30.0f, 50.0f, 0.0f, 2.0f, 0.0f, 30.0f},   // the whole damage while the pool holds it
      {30.0f, 20.0f, 0.0f, 2.0f, 0.0f, 20.0f},   // what is left of the pool
      {-5.0f, 50.0f, 0.0f, 2.0f, 0.0f, 0.0f},    // no negative damage
      {40.0f, 100.0f, 2.0f, 2.0f, 1.0f, 10.0f},  // (1 - 1/2)^2 of it
      {40.0f, 100.0f, 1.0f, 2.0f, 2.0f, 0.0f},   // at the sphere's edge nothing
      {40.0f, 100.0f, 1.0f, 0.0f, 1.0f, 40.0f},  // no falloff without a radius
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ShieldPartShare(c.damage, c.pool, c.coefficient, c.radius, c.separation), c.expected, 1e-4f)
        << c.damage << " " << c.pool << " " << c.coefficient << " " << c.separation;
  // Both results match the volume of the box between the two corners over the squared reach, where
  // the reach is the radius plus the separation. Here 2 x 2 x 2 / (2 - 1)^2 = 8; in the next check
  // 1 - 1 = 0 is raised to 0.01, which keeps the division finite.
  EXPECT_FLOAT_EQ(ShieldPartSortKey(Vec3(0, 0, 0), Vec3(2, 2, 2), 2.0f, -1.0f), 8.0f);
  EXPECT_FLOAT_EQ(ShieldPartSortKey(Vec3(0, 0, 0), Vec3(1, 1, 1), 1.0f, -1.0f), 1.0f / (0.01f * 0.01f))
      << "a reach of at most 0.01 counts as 0.01";
}

TEST(ShieldFlightRules, TheAcceptRuleTakesPartsAndFriendsButOnlyShieldsItDoesNotLieWhollyInside) {
  // The two addresses are compared and never followed. The rule gets what it needs from the
  // candidate's own fields, so no live entity is required.
  EngineEntity* a = reinterpret_cast<EngineEntity*>(0x1000);
  EngineEntity* b = reinterpret_cast<EngineEntity*>(0x2000);
  EngineEntity* const accepted[] = {a};
  const Vec3 point(0, 0, 0), forward(0, 0, -1);
  struct Case {
    const char* what;
    ShieldOverlapCandidate c;
    bool expected;
  };
  // The shields made here belong to b, which is not in the accepted list, so their answers never
  // come from the check for entities already taken.
  auto shield = [&](Vec3 centre, f32 radius, bool own, bool deals) {
    ShieldOverlapCandidate c;
    c.entity = b;
    c.isShield = true;
    c.ownShield = own;
    c.dealsDamage = deals;
    c.centre = centre;
    c.effectiveRadius = radius;
    return c;
  };
  ShieldOverlapCandidate again;
  again.entity = a;
  ShieldOverlapCandidate part;
  part.entity = b;
  // With radius 10 this shield holds the whole sphere (1 + 1.5 is less than 10), yet it is
  // accepted: friendship is enough by itself.
  ShieldOverlapCandidate friendlyShield = shield(Vec3(0, 0, -1), 10.0f, false, false);
  friendlyShield.isFriend = true;
  // The sphere has radius 1.5, sits at the origin and flies along -z. Behind it, at distance 1, a
  // shield must reach 1 + 1.5 = 2.5 to hold the sphere whole. Radius 2 falls short, so the sphere
  // pokes out and the shield is accepted; radius 5 holds it and the shield is refused. A shield
  // ahead is taken if it deals damage, and its own shield is refused even though it does.
  const Case cases[] = {
      {"a part already taken", again, false},
      {"a part", part, true},
      {"a friend's shield", friendlyShield, true},
      {"its own shield", shield(Vec3(0, 0, 1), 1.0f, true, true), false},
      {"a damaging shield ahead", shield(Vec3(0, 0, -1), 1.0f, false, true), true},
      {"a shield ahead", shield(Vec3(0, 0, -1), 1.0f, false, false), false},
      {"a shield behind that the sphere pokes out of", shield(Vec3(0, 0, 1), 2.0f, false, false), true},
      {"a shield behind that holds the sphere whole", shield(Vec3(0, 0, 1), 5.0f, false, false), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ShieldOverlapAccept(c.c, accepted, 1, point, forward, 1.5f), c.expected) << c.what;
}

// ---- the set-up from the definition ----

const char* const kDefs = R"(
Def = {
  plain = {},
  enemy = { shield_def = "s", shield_explode_on_direct_hit = "Enemy" },
  pair = { shield_def = "s", shield_explode_on_direct_hit = { "Enemy", "Neutral" } },
  foe = { shield_def = "s", shield_explode_on_direct_hit = "Foe" },
  blank = { shield_def = "s", shield_explode_on_direct_hit = { "" } },
  keyed = { shield_def = "s", shield_use_sphere_contact_query = true, shield_deal_damage_to_nearby = true,
            shield_distance_damage_coef = 2, min_distance_between_overlaps = -4, max_part_damaged = 3,
            distance_between_overlaps = 5 },
  nearbyOff = { shield_def = "s", shield_deal_damage_to_nearby = true, shield_distance_damage_coef = 2,
                distance_between_overlaps = -1 },
}
)";

// What the shield maker needs and leaves behind. The maker is a lambda without captures, so it
// cannot see the fixture and works through the one global below; made is its result, and health is
// the pool given to the next shield.
struct Maker {
  EntityWorld* world = nullptr;
  EntityDef def;
  EngineEntity* made = nullptr;
  f32 health = 50.0f;
};
Maker g_maker;

class ShieldSetUp : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"plain", "enemy", "pair", "foe", "blank", "keyed", "nearbyOff"}, &Projectile::s_class);
    // The reset also clears made, which a test later reads as proof that no shield was created.
    g_maker = Maker{};
    g_maker.world = &world;
    g_maker.def.classRecord = &BaseEntity::s_class;
    BlastServices::Set(&blasts);
    g_FrameTimer.gameTime = 100.0;
  }
  // The maker hook uses the world through g_maker, and the blast service is a member of this
  // fixture. Both are unhooked before the base tears the world down.
  void TearDown() override {
    GetProjectileFeedback() = ProjectileFeedback{};
    BlastServices::Set(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  // The shield maker: a plain entity with health, radius 2 at scale 1.5.
  static void InstallMaker() {
    // Radius and scale are written only once the entity exists. Their product, 2 x 1.5 = 3, comes
    // back below as the test spacing of a definition that gives no positive distance.
    GetProjectileFeedback().activateShield = [](Projectile&, EntityHandle* shield, f32* radius, f32* scale) {
      EngineEntity* e = g_maker.world->Container().CreateEntity(&g_maker.def, BaseEntity::s_class, Guid(), 0, 3,
                                                               nullptr, Transform::Identity(), 0, nullptr, false);
      if (!e) return false;
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      // Maximum and current health are set together so the shield starts with a full pool, which
      // is what its hits are later paid from.
      h->resists.maxHealth = h->resists.health = g_maker.health;
      g_maker.made = e;
      *shield = e->Handle();
      *radius = 2.0f;
      *scale = 1.5f;
      return true;
    };
  }
  // Creating the projectile and giving it a shield are separate steps: a test calls InitShield
  // itself and can fill params before that. The result should be checked for null before use.
  Projectile* Make(const char* name) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(name)));
    EngineEntity* e = world.Container().CreateEntity(d, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    return AsProjectile(e);
  }
  RecordingBlasts blasts;
};

TEST_F(ShieldSetUp, TheRelationshipMaskOfTheDefinition) {
  struct Case {
    const char* def;
    u32 mask;
  };
  // Each relationship sets a bit: Neutral gives 2, Enemy 4, and a list merges its entries to 6. A
  // name that is not known, such as "Foe", gives 8 instead of 0, so it stays distinct from a
  // definition without the key.
  const Case cases[] = {{"plain", 0u}, {"enemy", 4u}, {"pair", 6u}, {"foe", 8u}, {"blank", 8u}};
  for (const Case& c : cases) {
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(c.def)));
    ASSERT_TRUE(d && d->scriptTable) << c.def;
    // The call reads the mask from the script table and needs no projectile; no shield maker is
    // installed in this test.
    EXPECT_EQ(Projectile::SpawnShield(*d->scriptTable), c.mask) << c.def;
  }
}

TEST_F(ShieldSetUp, AnActiveShieldReadsTheKeysAndWithoutOneTheFlightStaysOrdinary) {
  // This must come before InstallMaker. The definition names a shield, so the missing maker is the
  // one reason for shieldMode to stay off.
  Projectile* unmade = Make("keyed");
  ASSERT_NE(unmade, nullptr);
  unmade->InitShield();
  EXPECT_FALSE(unmade->shieldMode) << "no shield maker";
  InstallMaker();
  Projectile* none = Make("plain");
  ASSERT_NE(none, nullptr);
  none->InitShield();
  EXPECT_FALSE(none->shieldMode) << "no \"shield_def\"";
  EXPECT_EQ(g_maker.made, nullptr);

  Projectile* p = Make("keyed");
  ASSERT_NE(p, nullptr);
  p->InitShield();
  ASSERT_TRUE(p->shieldMode);
  EXPECT_EQ(p->ActiveShield(), g_maker.made);
  EXPECT_TRUE(p->shieldUseSphereContactQuery);
  EXPECT_TRUE(p->shieldDealDamageToNearby);
  EXPECT_FLOAT_EQ(p->shieldDistanceDamageCoef, 2.0f);
  EXPECT_FLOAT_EQ(p->minDistanceBetweenOverlaps, 0.0f) << "a negative minimum becomes 0";
  EXPECT_EQ(p->maxPartDamaged, 3u);
  EXPECT_FLOAT_EQ(p->distanceBetweenOverlaps, 5.0f);
  EXPECT_FLOAT_EQ(p->distanceToNextOverlap, 5.0f);
  // Another run of the maker would store a new entity in made, so an unchanged pointer shows that
  // the second InitShield did not call it.
  EngineEntity* first = g_maker.made;
  p->InitShield();
  EXPECT_EQ(g_maker.made, first) << "an active shield is not made again";

  // This definition asks for nearby damage with a coefficient of 2 but leaves the sphere contact
  // query out, so both keys are ignored. Its spacing of -1 falls back to 2 x 1.5 = 3, and the part
  // limit it does not give becomes 10.
  Projectile* q = Make("nearbyOff");
  ASSERT_NE(q, nullptr);
  q->InitShield();
  ASSERT_TRUE(q->shieldMode);
  EXPECT_FALSE(q->shieldDealDamageToNearby) << "read only with the contact query";
  EXPECT_FLOAT_EQ(q->shieldDistanceDamageCoef, 0.0f);
  EXPECT_EQ(q->maxPartDamaged, 10u);
  EXPECT_FLOAT_EQ(q->distanceBetweenOverlaps, 3.0f) << "no positive distance: the sphere's radius x scale";
}

TEST_F(ShieldSetUp, TheProjectileDetonatesWhenItsShieldRunsOutAndTakesTheShieldAlong) {
  InstallMaker();
  Projectile* p = Make("enemy");
  ASSERT_NE(p, nullptr);
  p->params.blast_radius = 3.0f;
  p->params.blast_damage = 10.0f;
  p->InitShield();
  ASSERT_TRUE(p->shieldMode);
  EngineEntity* shield = g_maker.made;
  // The pool is 50: this hit leaves 30, and the 40 that follow empty it.
  DamageInfo hit(p, nullptr, 20.0f, DMG_GENERIC);
  HealthComponentType::Get(shield)->ApplyDamage(hit);
  EXPECT_FALSE(p->IsDetonated()) << "health left";
  DamageInfo rest(p, nullptr, 40.0f, DMG_GENERIC);
  HealthComponentType::Get(shield)->ApplyDamage(rest);
  EXPECT_TRUE(p->IsDetonated());
  // One blast in all, even though both the projectile and its shield are removed.
  EXPECT_EQ(blasts.blasts.size(), 1u);
  EXPECT_TRUE(p->IsRemoved());
  EXPECT_TRUE(shield->IsRemoved()) << "the shield goes with the projectile";
}

// ---- the flight over a physics world ----

class ShieldFlightScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    shotDef.classRecord = &Projectile::s_class;
    shotDef.nameId = NameTable::Intern(StringView("shield_shell"));
    // BaseEntity keeps this maker as a static pointer and the maker works on the fixture's physics
    // world, so TearDown takes the pointer back before that world goes.
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    // The table is a member that is installed for the whole process, so a test can change
    // relationships on it directly after set-up.
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the shot's group 1 is an enemy of the parts' group 2
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // The blast service, the relationship table and the body maker all belong to this fixture and
  // are uninstalled before the base destroys the world. The clock goes back to 0 so the next test
  // does not start at a moved time.
  void TearDown() override {
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    ProjectileList::Clear();
    PhysicsWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  EngineEntity* Part(const char* name, const Vec3& at, const Vec3& half, f32 health, i32 group = 2) {
    EngineEntity* e = Entity(name, at);
    const ShapeDesc d = Box(half);
    Body(e, at, &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    // Zero health makes a piece of plain geometry: a body that is neither damageable nor given a
    // health component. The default group 2 makes a part an enemy of the shot.
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  // Counts from full health, so it relies on Part having set the maximum and the current health to
  // the same value.
  static f32 Taken(const EngineEntity* e) { return HealthComponent::GetMaxHealth(e) - HealthComponent::GetHealth(e); }
  // A shield shell at `at` flying along -z with a shield of `pool` health and a sphere of radius 1.
  Projectile* Shell(const Vec3& at, f32 damage, f32 pool) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    Projectile* p = AsProjectile(e);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    // The owner stands 50 m above the path, out of reach of the sphere of radius 1. Each call to
    // Shell makes a new owner and a new shield, and the two members then refer to the latest shot.
    owner = Entity("owner", Vec3(0, 50, 0));
    p->SetOwner(owner->Handle());
    p->SetRelationshipGroup(1);
    p->params.damage = damage;
    p->params.projectile_speed = 200.0f;
    p->params.optimal_range = p->params.max_range = 1000.0f;
    p->params.blast_radius = 3.0f;
    p->params.blast_damage = 40.0f;
    p->projectileRadius = 0.4f;
    // Five seconds is far beyond the few hundredths that a test flies, so no shot here ends
    // because its time is up.
    p->expiryTime = g_FrameTimer.gameTime + 5.0;
    shield = Entity("shield", at);
    shield->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(shield);
    h->resists.maxHealth = h->resists.health = pool;
    // The shield is put together by hand instead of through InitShield, so the fields that set-up
    // would fill are set here. Anything not listed, such as the explosion mask or the minimum
    // spacing, is set by the tests that depend on it.
    p->shieldMode = true;
    p->shieldEntity = shield->Handle();
    p->shieldRadius = 1.0f;
    p->shieldScale = 1.0f;
    // Both distances start equal, just as InitShield leaves them, and the first test then falls
    // right at the start of the flight.
    p->distanceBetweenOverlaps = p->distanceToNextOverlap = 3.0f;
    return p;
  }
  // The clock and the frame length must move before Think runs, because the step follows from
  // them: 200 m/s x 0.01 s = 2 m.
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
  EngineEntity* shield = nullptr;
};

// The beam's top lies at -1.2 + 0.5 = -0.7, inside the sphere of radius 1 but clear of the
// projectile's own radius of 0.4. Along z it runs from 10 to -50, so it lies under every point the
// five steps reach.
TEST_F(ShieldFlightScene, TestsFallEveryDistanceBetweenOverlapsAcrossSegments) {
  // One long part under the whole path: each test damages it once.
  EngineEntity* beam = Part("beam", Vec3(0, -1.2f, -20), Vec3(1, 0.5f, 30), 1000.0f);
  Projectile* p = Shell(Vec3(0, 0, 0), 1.0f, 500.0f);
  ASSERT_NE(p, nullptr);
  // Steps of 2 m with tests 3 m apart: at 0, 3, 6 and 9 m, in the first, second, third and fifth steps.
  const f32 expected[] = {1.0f, 2.0f, 3.0f, 3.0f, 4.0f};
  // The fourth step covers 6 to 8 m and holds no test, so the damage stays at 3. The distance left
  // over from one step has to carry into the next, or the test at 9 m would fall elsewhere.
  for (u32 i = 0; i < 5; ++i) {
    Frame(p, 0.01f);
    ASSERT_FALSE(p->IsRemoved()) << "step " << i;
    EXPECT_NEAR(Taken(beam), expected[i], 1e-4f) << "after step " << i;
  }
  EXPECT_NEAR(HealthComponent::GetHealth(shield), 496.0f, 1e-4f) << "the shield paid for every test";
}

TEST_F(ShieldFlightScene, OneTestDamagesAtMostTheDefinitionsCountOfParts) {
  std::vector<EngineEntity*> parts;
  // The twelve centres run from x = -0.55 to 0.55, all within the sphere of radius 1, so the limit
  // and not the distance decides how many are hurt.
  for (i32 i = 0; i < 12; ++i)
    parts.push_back(Part("p", Vec3(-0.55f + 0.1f * static_cast<f32>(i), 0, -0.5f), Vec3(0.04f, 0.2f, 0.2f), 100.0f));
  Projectile* p = Shell(Vec3(0, 0, 0), 5.0f, 1000.0f);
  ASSERT_NE(p, nullptr);
  p->maxPartDamaged = 10;
  // Runs a single test directly, without a flight around it, so the count below cannot come from
  // several tests added together.
  p->ApplyShieldOverlapDamage(owner, Vec3(0, 0, 0), Vec3(0, 0, -1), nullptr);
  u32 damaged = 0;
  for (EngineEntity* e : parts) damaged += Taken(e) > 0.0f ? 1u : 0u;
  EXPECT_EQ(damaged, 10u);
  // Ten parts at 5 each cost 50 of the pool's 1000; the two parts left out cost nothing.
  EXPECT_NEAR(HealthComponent::GetHealth(shield), 950.0f, 1e-3f);
}

TEST_F(ShieldFlightScene, ThePoolRunsOutPartByPartAndFriendsCostItWithoutDamage) {
  // Relationship 0 makes group 3 a friend of the shot, as 2 makes group 2 an enemy. The bits of
  // the explosion mask follow the same numbers: 1 << 0 for a friend and 1 << 2 for an enemy.
  table.SetRelationship(1, 3, 0);
  struct Case {
    const char* what;
    i32 secondGroup;
    f32 first, second, shieldLeft;
  };
  // The pool of 50 pays 30 for the first part and has 20 left for the second. In the friend's row
  // the first two numbers are not compared, since the enemy may be paid first or second; the pool
  // ends at 0 either way.
  const Case cases[] = {
      {"two enemies: 30, then the 20 left", 2, 30.0f, 20.0f, 0.0f},
      {"an enemy and a friend: the friend takes nothing but costs its share", 3, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // The parts of the first case stay in the world, so the second case is moved 20 m aside, out
    // of their reach.
    const f32 x = c.secondGroup == 2 ? 0.0f : 20.0f;
    EngineEntity* a = Part("a", Vec3(x, 0, -0.2f), Vec3(0.3f, 0.3f, 0.3f), 100.0f);
    EngineEntity* b = Part("b", Vec3(x, 0, -0.21f), Vec3(0.2f, 0.2f, 0.2f), 100.0f, c.secondGroup);
    Projectile* p = Shell(Vec3(x, 0, 0), 30.0f, 50.0f);
    ASSERT_NE(p, nullptr);
    p->ApplyShieldOverlapDamage(owner, Vec3(x, 0, 0), Vec3(0, 0, -1), nullptr);
    // The query's order decides which one pays first: the larger share goes first.
    const f32 ta = Taken(a), tb = Taken(b);
    if (c.secondGroup == 2) {
      // Comparing the larger and the smaller damage keeps the check independent of which part was
      // paid first.
      EXPECT_NEAR(std::max(ta, tb), c.first, 1e-4f) << c.what;
      EXPECT_NEAR(std::min(ta, tb), c.second, 1e-4f) << c.what;
    } else {
      EXPECT_TRUE(ta == 30.0f || ta == 20.0f) << c.what << ": " << ta;
      EXPECT_EQ(tb, 0.0f) << c.what;
    }
    // The friend loses no health, but its share is still taken from the pool. Without that, 20 or
    // 30 would be left here.
    EXPECT_NEAR(HealthComponent::GetHealth(shield), c.shieldLeft, 1e-4f) << c.what;
  }
}

TEST_F(ShieldFlightScene, GeometryAndMaskedTargetsStopTheFlightWhileEnemiesAreFlownThrough) {
  struct Case {
    const char* what;
    u32 mask;
    f32 wallHealth;  // 0: geometry
    bool stopped;
  };
  // Ten steps of 2 m would carry a shot 20 m, well past the block at 10 m, so a shot that is not
  // removed has really flown through it. Mask 4 is the enemy bit and 1 the friend bit; the wall
  // without health stops the shot even with mask 0.
  const Case cases[] = {
      {"a wall stops it", 0u, 0.0f, true},
      {"an enemy part is flown through", 0u, 100.0f, false},
      {"an enemy part stops a shot that explodes on enemies", 4u, 100.0f, true},
      {"a friend mask does not stop it at an enemy", 1u, 100.0f, false},
  };
  f32 x = 0.0f;
  for (const Case& c : cases) {
    // Each case flies in its own lane 20 m from the last, because the earlier blocks are still
    // standing.
    x += 20.0f;
    Part("block", Vec3(x, 0, -10), Vec3(1, 1, 0.5f), c.wallHealth);
    Projectile* p = Shell(Vec3(x, 0, 0), 5.0f, 1000.0f);
    ASSERT_NE(p, nullptr);
    p->shieldExplodeOnDirectHit = c.mask;
    // The recorded blasts pile up over the cases, so the count from before the flight tells
    // whether this shot added one.
    const size_t before = blasts.blasts.size();
    for (u32 i = 0; i < 10 && !p->IsRemoved(); ++i) Frame(p, 0.01f);
    EXPECT_EQ(p->IsRemoved(), c.stopped) << c.what;
    EXPECT_EQ(blasts.blasts.size() > before, c.stopped) << c.what;
    if (c.stopped) {
      ASSERT_GT(blasts.blasts.size(), before);
      // The block's near face is at -10 + 0.5 = -9.5. The tolerance of 0.6 leaves room for the
      // projectile's radius of 0.4, which lets it touch the face before its centre gets there.
      EXPECT_NEAR(blasts.blasts.back().position.z, -9.5f, 0.6f) << c.what << ": the blast at the block";
    }
  }
}

TEST_F(ShieldFlightScene, AHitEnemySlowsAPiercingShotAndBringsItsTestsCloser) {
  Part("target", Vec3(0, 0, -0.5f), Vec3(0.5f, 0.5f, 0.5f), 100.0f);
  Projectile* p = Shell(Vec3(0, 0, 0), 5.0f, 1000.0f);
  ASSERT_NE(p, nullptr);
  // This share is applied as a plain factor of 1 - 0.5, not by the dividing rule of the other
  // modifiers: 200 becomes 100, where dividing by 1.5 would give about 133. The test spacing
  // shrinks by the same factor, from 3 to 1.5, and is then raised to the minimum of 2.
  p->params.piercing_projectile_speed_mul = -0.5f;
  p->params.piercing_projectile_min_speed = 60.0f;
  p->minDistanceBetweenOverlaps = 2.0f;
  p->ApplyShieldOverlapDamage(owner, Vec3(0, 0, 0), Vec3(0, 0, -1), nullptr);
  EXPECT_FLOAT_EQ(p->params.projectile_speed, 100.0f);
  EXPECT_FLOAT_EQ(p->distanceBetweenOverlaps, 2.0f) << "1.5 m held at the minimum";
  // The same target counts again in a second test and slows the shot once more: 100 x 0.5 = 50,
  // which is raised to the minimum of 60.
  p->ApplyShieldOverlapDamage(owner, Vec3(0, 0, 0), Vec3(0, 0, -2), nullptr);
  EXPECT_FLOAT_EQ(p->params.projectile_speed, 60.0f) << "not below the minimum speed";
}

}  // namespace
}  // namespace Game_Projectile_ProjectileShieldFlight_test
