// What a shot leaves behind: the turret's ground (flat or gentle slopes only, the blow effect where
// it cannot stand), a wrong def name logged and skipped, the concealment zone's size held to usable
// scales, the modifier rule, and the physic mine reaching the turret through its slot.
#include "Game/Combat/ShotDeployables.h"

#include <gtest/gtest.h>

#include "Game/Car/CarPerks.h"
#include "Game/Skills/DeployableServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/ConcealmentZone.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/PrecacheKeyReads.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/PhysicMine.h"
#include "Game/Projectile/ProjectileFixture.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/SpreadingArea.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/JumpPad.h"

namespace Game_Combat_ShotDeployables_test {
namespace {

// The verdict rests on the angle between the normal and straight up. The sine and cosine pairs
// build unit normals tilted about z or x, and 29.9 and 35 degrees stand on either side of the
// limit. The normal of length 3 keeps out a test on the raw y value, and a zero or NaN normal has
// no direction, so it must be refused.
TEST(TurretGround, SlopesUpToThirtyDegreesCarryATurret) {
  // Pi divided by 180, turning the degrees of the table into the radians sin and cos take.
  const f32 kDeg = 0.017453292f;
  struct Case {
    Vec3 normal;
    bool accepted;
    const char* what;
  } cases[] = {
      {Vec3(0, 1, 0), true, "flat"},
      {Vec3(std::sin(25 * kDeg), std::cos(25 * kDeg), 0), true, "25 degrees"},
      {Vec3(0, std::cos(29.9f * kDeg), std::sin(29.9f * kDeg)), true, "just under 30 degrees"},
      {Vec3(std::sin(35 * kDeg), std::cos(35 * kDeg), 0), false, "35 degrees"},
      {Vec3(0, 3, 0), true, "a long normal is judged by its direction"},
      {Vec3(0, -1, 0), false, "a ceiling"},
      {Vec3(0, 0, 0), false, "no normal"},
      {Vec3(0, std::numeric_limits<f32>::quiet_NaN(), 0), false, "a NaN normal"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShotDeployables::TurretGroundAccepted(c.normal), c.accepted) << c.what;
}

// A modifier m of zero or more multiplies by 1 + m, and a negative one divides by 1 - m. So 10
// with 1 gives 20, 10 with -1 gives 5 and 10 with -0.5 gives 10 / 1.5. A negative modifier shrinks
// a value without bringing it to zero or turning its sign, and many numbers in the scene tests
// below follow from this rule.
TEST(DeployableModifiers, TheModifierRuleScalesUpAndDivides) {
  struct Case {
    f32 value, modifier, expected;
  } cases[] = {{10, 0, 10}, {10, 1, 20}, {10, -1, 5}, {10, -0.5f, 10 / 1.5f}, {4, 0.25f, 5}};
  for (const Case& c : cases)
    EXPECT_NEAR(ShotDeployables::Modified(c.value, c.modifier), c.expected, 1e-5f) << c.value << " by " << c.modifier;
  EXPECT_EQ(ShotDeployables::Modified(10, std::numeric_limits<f32>::quiet_NaN()), 10.0f) << "a NaN modifier changes nothing";
}

// On an enemy car the enemy time counts and the other ropes' shares add up before the modifier
// rule is used: 2 ropes at -0.5 make -1, and 10 / (1 + 1) is 5. A time of -1 means no limit is
// set. The fallback to the car time is not shortened: 4 stays 4 although two other ropes hold,
// where the rule would give 2.
TEST(RopeHold, OtherHarpoonRopesOnAnEnemyCarShortenTheHold) {
  struct Case {
    f32 carTime, enemyTime;
    bool enemy;
    u32 others;
    f32 diminish, expected;
    const char* what;
  } cases[] = {
      {-1, 10, true, 2, -0.5f, 5.0f, "two other ropes at -0.5 each: 10 / 2"},
      {-1, 10, true, 0, -0.5f, 10.0f, "no other rope"},
      {4, 10, false, 2, -0.5f, 4.0f, "a friend's car takes the car time"},
      {4, -1, true, 2, -0.5f, 4.0f, "without an enemy time the car time"},
      {-1, -1, true, 0, 0.0f, -1.0f, "no limit"},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(ShotDeployables::RopeHoldTime(c.carTime, c.enemyTime, c.enemy, c.others, c.diminish), c.expected)
        << c.what;
}

// Each axis is 2 * radius * the shot's scale on that axis, so radius 3 with scale 1 gives 6. The
// position is taken over unchanged.
TEST(ConcealmentZone, TheZoneIsTwiceItsRadiusTimesTheShotsScaleHeldToUsableSizes) {
  const Vec3 at(1, 2, 3);
  Transform t = ShotDeployables::ConcealmentTransform(at, 3.0f, Vec3(1, 1, 1));
  EXPECT_EQ(t.scale.x, 6.0f);
  EXPECT_EQ(t.scale.z, 6.0f);
  EXPECT_EQ(t.position.y, 2.0f);
  EXPECT_TRUE(t.rotation.IsUnit());
  // Unequal scales show that the axes are worked out apart from each other: 2 * 3 * 0.5 is 3 on x
  // and 2 * 3 * 2 is 12 on y.
  t = ShotDeployables::ConcealmentTransform(at, 3.0f, Vec3(0.5f, 2, 1));
  EXPECT_EQ(t.scale.x, 3.0f);
  EXPECT_EQ(t.scale.y, 12.0f);
  // Sizes a crafted table could ask for stay within the transform's range on every axis.
  for (f32 radius : {1e12f, -5.0f, 0.0f, std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()}) {
    // The y scale of 4 catches a bound put on the size before the shot's scale is applied: 1000000
    // times 4 would leave the range again. The bound has to hold for the finished product.
    t = ShotDeployables::ConcealmentTransform(at, radius, Vec3(1, 4, 1));
    for (f32 axis : {t.scale.x, t.scale.y, t.scale.z}) {
      EXPECT_TRUE(std::isfinite(axis)) << radius;
      // The absolute value is compared, so the test leaves the sign open for the radius of -5.
      // Zero is what must not come out, as the radius 0 could otherwise give.
      EXPECT_GE(std::fabs(axis), 0.000001f) << radius;
      EXPECT_LE(std::fabs(axis), 1000000.0f) << radius;
    }
  }
  // The default radius of 1 gives 2 * 1 * 1 = 2, so a NaN is replaced before the size is worked
  // out and not just held to the lowest usable size.
  t = ShotDeployables::ConcealmentTransform(at, std::numeric_limits<f32>::quiet_NaN(), Vec3(1, 1, 1));
  EXPECT_EQ(t.scale.x, 2.0f) << "a NaN radius counts as the default 1";
}

// Keeps a copy of each effect request in the order they arrive, so a test can count them and read
// the name and velocity after the spawning call has returned.
struct RecordingPresentation final : HitPresentationServices {
  void SpawnEffect(const EffectSpawnRequest& r) override { effects.push_back(r); }
  std::vector<EffectSpawnRequest> effects;
};

// The table gives no classes; SetUp binds each name to one through AddScriptDefs. A wrong name
// therefore comes in two kinds: "plain" exists but belongs to another class than the key wants,
// and "nothing_named_so" does not exist at all. A def added here is of no use to a test until
// SetUp lists it too.
constexpr const char* kDefs = R"(
Def = {
  turret_shell = { turret_def = "turret", turret_work_time = 8, turret_firing_delay = 2 },
  wrong_shell = { turret_def = "plain", jumppad_def = "nothing_named_so" },
  fire_shell = { burning_area_def = "fire_patch", frost_area_def = "plain" },
  bad_fire_shell = { burning_area_def = "plain" },
  fire_patch = { radius = 2, damage = 40, life_time = 2 },
  spread_shell = { burning_area_def = "spread_fire", frost_area_def = "spread_frost" },
  spread_fire = { height = 2, damage = 30, calcination_inc = 4, life_time = 6 },
  spread_frost = { height = 1, damage = 10, life_time = 6 },
  turret = { blow_effect = "turret_blow" },
  plain = {},
  gun = {},
  drone_shell = { quadrocopter_def = "drone", quadrocopter_firing_delay = 3 },
  drone = { laser_designation_duration = 2 },
  stray_drone = { not_a_pet = true },
  stray_shell = { quadrocopter_def = "stray_drone" },
  hiding_shell = { concealment = { def = "zone", radius = 2 } },
  zone = {},
  car = {},
  harpoon_shell = { rope_def = "rope" },
  rope = {},
  anchor = {},
  picky_anchor = { no_attach_rope_to_static = true },
  crate = {},
  slippery = { no_attach_rope = true },
}
)";

// A world with a floor whose top is y = 0 beside a 35-degree slope around x = 50.
class TurretGroundScene : public ProjectileEntityFixture {
 protected:
  // Builds the physics world first, then the ground, then the script defs, and installs the
  // services last. The defs table has to be run before AddScriptDefs can look up names in it.
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Physics::Init();
    // Lets each pair of groups meet, so no test result depends on a collision filter.
    Physics::GroupMasks().Fill([](u32, u32, void*) { return true; }, nullptr);
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    queries.physicsWorld = physics;
    // The world is handed the address of a fixture member, so TearDown clears the pointer before
    // it destroys the world.
    physics->SetUserPointer(&queries);
    // The fixture owns the maker while BaseEntity is given a bare pointer to it. TearDown resets
    // that pointer, or the next test would reach a maker that no longer exists.
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    // Ground is in group 1, which the ground rays look for.
    btBoxShape* floor = new btBoxShape(btVector3(20, 1, 20));
    Physics::SetShapeMaterial(floor, Physics::DefaultMaterial());
    // The box has a half height of 1 around y = -1, which puts its top at 0. A mass of 0 makes the
    // body static.
    bodies.push_back(Physics::CreateRigidObject(physics, Pose{Vec3(0, -1, 0), Quat::Identity()}, Vec3::One(), Pose{},
                                                floor, 1, 1, 0.0f, 0.0f, 0.0f));
    btBoxShape* slope = new btBoxShape(btVector3(10, 1, 10));
    Physics::SetShapeMaterial(slope, Physics::DefaultMaterial());
    // 0.6108652 radians are 35 degrees, turned about z. That is past the 30-degree limit, so a
    // turret has ground here but may not stand on it.
    const Quat tilt = Quat::FromAxisAngle(Vec3(0, 0, 1, 0), 0.6108652f);
    bodies.push_back(Physics::CreateRigidObject(physics, Pose{Vec3(50, 0, 0), tilt}, Vec3::One(), Pose{}, slope, 1, 1,
                                                0.0f, 0.0f, 0.0f));
    ASSERT_EQ(Run(kDefs), "ok");
    Rtti::RegisterClass(&Turret::s_class);
    Rtti::RegisterClass(&JumpPad::s_class);
    // "plain" is bound to Projectile. That lets it serve both as a shot that leaves nothing and as
    // the def of the wrong class for a turret or an area.
    AddScriptDefs(L, defs, {"turret_shell", "wrong_shell", "plain", "fire_shell", "bad_fire_shell", "spread_shell"},
                  &Projectile::s_class);
    Rtti::RegisterClass(&SpreadingArea::s_class);
    Rtti::RegisterClass(&SpreadingFireArea::s_class);
    Rtti::RegisterClass(&SpreadingFrostArea::s_class);
    AddScriptDefs(L, defs, {"spread_fire"}, &SpreadingFireArea::s_class);
    AddScriptDefs(L, defs, {"spread_frost"}, &SpreadingFrostArea::s_class);
    Rtti::RegisterClass(&Rope::s_class);
    AddScriptDefs(L, defs, {"rope"}, &Rope::s_class);
    AddScriptDefs(L, defs, {"harpoon_shell"}, &Projectile::s_class);
    // These are plain entities for the rope tests. They differ only in the keys by which an anchor
    // or a target declines a rope.
    AddScriptDefs(L, defs, {"anchor", "picky_anchor", "crate", "slippery"}, &BaseEntity::s_class);
    Rtti::RegisterClass(&ConcealmentZone::s_class);
    Rtti::RegisterClass(&Car::s_class);
    AddScriptDefs(L, defs, {"zone"}, &ConcealmentZone::s_class);
    AddScriptDefs(L, defs, {"hiding_shell"}, &Projectile::s_class);
    AddScriptDefs(L, defs, {"car"}, &Car::s_class);
    Rtti::RegisterClass(&Quadrocopter::s_class);
    AddScriptDefs(L, defs, {"drone", "stray_drone"}, &Quadrocopter::s_class);
    AddScriptDefs(L, defs, {"drone_shell"}, &Projectile::s_class);
    AddScriptDefs(L, defs, {"stray_shell"}, &Projectile::s_class);
    Rtti::RegisterClass(&Weapon::s_class);
    AddScriptDefs(L, defs, {"gun"}, &Weapon::s_class);
    Rtti::RegisterClass(&DamagingArea::s_class);
    Rtti::RegisterClass(&BurningArea::s_class);
    AddScriptDefs(L, defs, {"fire_patch"}, &BurningArea::s_class);
    AddScriptDefs(L, defs, {"turret"}, &Turret::s_class);
    // From here on effects land in the recorder, which is a member of the fixture, so TearDown
    // must uninstall it before the fixture goes.
    HitPresentationServices::Install(&presentation);
    // Fills the service slots that projectiles and mines call through; the last test reads them
    // directly.
    ShotDeployables::Install();
    // A clock away from zero tells an absolute expiry time from a bare life time: an area living 5
    // seconds must expire at 105, not at 5.
    g_FrameTimer.gameTime = 100.0;
  }
  // Undoes SetUp from the outside in: first the service slots, then the entities, then the
  // fixture's own bodies, and the physics world after them. Destroying the world earlier would
  // leave entities and bodies pointing into it.
  void TearDown() override {
    ShotDeployables::Remove();
    HitPresentationServices::Install(nullptr);
    ProjectileList::Clear();
    // The entities go while the body maker and the physics world still exist, since their bodies
    // belong to that world. Init then brings the entity world up again before the base teardown
    // runs.
    world.Shutdown();
    world.Init(nullptr, nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    physics->SetUserPointer(nullptr);
    for (RigidObject* o : bodies) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
    g_FrameTimer.gameTime = 0.0;
    ScriptEntityFixture::TearDown();
  }
  // Makes a shot of the named def through the entity container, which owns it. The rotation is
  // identity, so the shot heads along -z. The name must be one SetUp bound to Projectile, and
  // callers check the result for null before they use it.
  Projectile* Shot(const char* def, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return AsProjectile(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))),
                                                       Projectile::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr,
                                                       false));
  }
  // Leaves out turrets that are marked removed but still listed, so the count is of those really
  // standing.
  std::vector<Turret*> Turrets() {
    std::vector<Turret*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(Turret::s_class) && !e->IsRemoved()) out.push_back(static_cast<Turret*>(e));
    });
    return out;
  }
  PhysicsWorld* physics = nullptr;
  // The physics world's user pointer refers to this, so it must stay in place as long as the world
  // is in use.
  PhysicsQueryWorld queries;
  std::unique_ptr<WorldBodyMaker> maker;
  // The bodies TearDown destroys. A test that creates a body of its own has to add it here, or it
  // would still be there when the world is destroyed.
  std::vector<RigidObject*> bodies;
  RecordingPresentation presentation;
};

// One scene follows both outcomes. On the floor the turret must carry over what the shot held:
// times, blast, damage bit, dye and weapon. On the slope the same call must place nothing and, if
// asked to place on hit, play the turret's blow effect instead.
TEST_F(TurretGroundScene, ATurretStandsOnFlatGroundWithTheShotsTimesAndNotOnASteepSlope) {
  Projectile* p = Shot("turret_shell", Vec3(0, 1, 0));
  ASSERT_NE(p, nullptr);
  p->params.deploy_work_time_mul = 1.0f;     // 8 s doubled
  p->params.deploy_firing_delay_mul = -1.0f;  // 2 s halved
  p->params.deploy_blast_radius = 5.0f;
  p->params.deploy_blast_damage = 80.0f;
  const EntityDef* dyeDef = defs.Find(NameTable::Intern(StringView("plain")));
  ASSERT_NE(dyeDef, nullptr);
  // The component has to exist before a dye can be set on it, so it is added to the shot first.
  ASSERT_NE(DyeingComponentType::GetOrAdd(p), nullptr);
  DyeingComponentType::Get(p)->SetDye(dyeDef);
  // A non-lethal shot fired by a weapon: the weapon keeps the turret, whose blast stays non-lethal.
  p->params.damage_flags = 0x10000000u;
  Weapon* gun =
      AsWeapon(world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("gun"))), Weapon::s_class, Guid(),
                                              0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(gun, nullptr);
  // The shot knows its weapon by handle. Through it the new turret gets into the weapon's list of
  // deployed things, which is checked further down.
  p->weaponHandle = gun->Handle();
  // The point lies half a metre above the floor, so a turret that ends up at y = 0 was moved down
  // to the ground and not left where the shot struck.
  ASSERT_TRUE(ShotDeployables::SpawnTurret(*p, Vec3(0, 0.5f, 0), Vec3(0, 1, 0), 30.0f, true));
  std::vector<Turret*> placed = Turrets();
  ASSERT_EQ(placed.size(), 1u);
  Turret* t = placed[0];
  EXPECT_NEAR(t->GetTransform().position.y, 0.0f, 1e-3f) << "on the floor's top";
  const Vec3 up = t->GetTransform().rotation.Rotate(Vec3(0, 1, 0, 0));
  EXPECT_NEAR(up.y, 1.0f, 1e-4f);
  const AutoSuicideComponent* timer = AutoSuicideComponentType::Get(t);
  ASSERT_NE(timer, nullptr);
  // The shell's work time of 8 with a modifier of 1 gives 8 * (1 + 1) = 16 seconds until the
  // turret removes itself.
  EXPECT_NEAR(timer->delay, 16.0f, 1e-4f);
  EXPECT_EQ(t->Projectile().blast_radius, 5.0f) << "its death blast is the shot's deploy blast";
  EXPECT_EQ(t->Projectile().blast_damage, 80.0f);
  // Only this bit is masked out and compared, so other flags the turret may have do not matter
  // here.
  EXPECT_EQ(t->Projectile().damage_flags & 0x10000000u, 0x10000000u) << "the non-lethal bit goes with the turret";
  EXPECT_EQ(t->ShotDamageFlags() & 0x10000000u, 0x10000000u) << "and its own shots carry it";
  ASSERT_EQ(gun->DeployedCount(), 1u);
  EXPECT_EQ(gun->DeployedAt(0), t);
  const DyeingComponent* dye = GetDyeingComponent(t);
  ASSERT_NE(dye, nullptr) << "a dyed shell's turret is dyed";
  // The component holds the index of the dye's def, not a pointer to it, so the indices are
  // compared.
  EXPECT_EQ(dye->definition, dyeDef->index);
  EXPECT_TRUE(presentation.effects.empty());

  // Above the 35-degree slope nothing is placed; placed on hit, the turret's blow effect plays
  // where it struck, moving with the shot.
  Projectile* q = Shot("turret_shell", Vec3(50, 5, 0));
  // The up vector is the same one the accepted turret was given, so the refusal comes from the
  // place and not from this argument.
  EXPECT_FALSE(ShotDeployables::SpawnTurret(*q, Vec3(50, 1.2f, 0), Vec3(0, 1, 0), 30.0f, false));
  EXPECT_TRUE(presentation.effects.empty()) << "without the place-on-hit flag no effect";
  EXPECT_FALSE(ShotDeployables::SpawnTurret(*q, Vec3(50, 1.2f, 0), Vec3(0, 1, 0), 30.0f, true));
  ASSERT_EQ(presentation.effects.size(), 1u);
  EXPECT_EQ(presentation.effects[0].effectName, NameTable::Intern(StringView("turret_blow")));
  // The velocity is the direction times the speed: (0, 1, 0) * 30 gives 30 on y.
  EXPECT_NEAR(presentation.effects[0].emitterVelocity.y, 30.0f, 1e-4f);
  // The one turret is still the first one; neither call on the slope added another.
  EXPECT_EQ(Turrets().size(), 1u);
}

// A def of the wrong class and a name without a def end the same way, with a warning that gives
// the shot's def, the key and the bad value. No blow effect plays either, although placing on hit
// is asked for, because there is no turret def to take it from.
TEST_F(TurretGroundScene, WrongDefNamesAreLoggedAndSpawnNothing) {
  LogCapture log;
  Projectile* p = Shot("wrong_shell", Vec3(0, 1, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(ShotDeployables::SpawnTurret(*p, Vec3(0, 0.5f, 0), Vec3(0, 1, 0), 10.0f, true));
  EXPECT_TRUE(log.Has(LOG_WARNING, "wrong_shell: wrong turret_def='plain'"));
  ShotDeployables::SpawnJumpPad(*p, Vec3(0, 0.5f, 0));
  EXPECT_TRUE(log.Has(LOG_WARNING, "wrong_shell: wrong jumppad_def='nothing_named_so'"));
  EXPECT_TRUE(Turrets().empty());
  EXPECT_TRUE(presentation.effects.empty());
}

// Follows the shot's factors into the area. The radius is 2 * (1 + 1) = 4 and the life time 2 + 3
// = 5 seconds, while the damage factor of 2 is handed on as the area's scale.
TEST_F(TurretGroundScene, ABurningShotLeavesItsAreaOnTheGroundWithItsFactors) {
  auto areas = [&] {
    std::vector<DamagingArea*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(DamagingArea::s_class) && !e->IsRemoved()) out.push_back(static_cast<DamagingArea*>(e));
    });
    return out;
  };
  Projectile* p = Shot("fire_shell", Vec3(0, 3, 0));
  ASSERT_NE(p, nullptr);
  p->params.burning_area_factor = 2.0f;
  p->params.burning_area_life_time_add = 3.0f;
  p->params.burning_area_radius_mul = 1.0f;
  // With this off, the last argument of the spawn call decides: true stands for an important hit
  // and holds the area back, false lets it through.
  p->params.spawn_damaging_area_on_important_hit = false;
  ShotDeployables::SpawnBurningArea(*p, Vec3(0, 2, 0), true);
  EXPECT_TRUE(areas().empty()) << "an important hit keeps the area back";
  LogCapture log;
  ShotDeployables::SpawnBurningArea(*p, Vec3(0, 2, 0), false);
  // The same shot names "plain" as its frost area. The warning must come without an area, and the
  // burning area made just before must stay as it is.
  ShotDeployables::SpawnFrostArea(*p, Vec3(0, 2, 0), false);
  EXPECT_TRUE(log.Has(LOG_WARNING, "fire_shell: wrong frost_area_def='plain'"));
  std::vector<DamagingArea*> made = areas();
  ASSERT_EQ(made.size(), 1u);
  DamagingArea* a = made[0];
  EXPECT_NEAR(a->GetTransform().position.y, 0.0f, 1e-3f) << "on the ground below";
  EXPECT_EQ(a->damageScale, 2.0f);
  EXPECT_EQ(a->EffectiveRadius(), 4.0f);
  // The game time of 100 plus 5 seconds gives 105.
  EXPECT_DOUBLE_EQ(a->expiryTime, g_FrameTimer.gameTime + 5.0);
  EXPECT_EQ(a->GetOwnerHandle(), p->GetOwnerHandle());
  // Nothing within 9 m below, or a def of another class: no area.
  ShotDeployables::SpawnBurningArea(*p, Vec3(0, 20, 0), false);
  ShotDeployables::SpawnBurningArea(*Shot("bad_fire_shell", Vec3(0, 3, 0)), Vec3(0, 2, 0), false);
  // A wrong burning area is logged as an error, a wrong frost area above as a warning. LogCapture
  // is asked for the level too, so changing either one fails here.
  EXPECT_TRUE(log.Has(LOG_ERROR, "bad_fire_shell: wrong burning_area_def='plain'"));
  EXPECT_EQ(areas().size(), 1u);
}

// Fire and frost each read their own set of factors from the one shot. Every factor gets a
// different effect on the numbers, so a value taken from the wrong set shows at once; the plain
// burning factor of 9 is there for that reason.
TEST_F(TurretGroundScene, SpreadingAreasTakeTheSpreadingFactorsAndOnlyTheFireTakesColourAndHeat) {
  auto spreading = [&] {
    std::vector<SpreadingArea*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(SpreadingArea::s_class) && !e->IsRemoved()) out.push_back(static_cast<SpreadingArea*>(e));
    });
    return out;
  };
  Projectile* p = Shot("spread_shell", Vec3(0, 3, 0));
  ASSERT_NE(p, nullptr);
  p->areaColourVariant = true;
  p->params.spreading_fire_area_factor = 1.5f;
  p->params.spreading_fire_area_life_time_add = 2.0f;
  p->params.spreading_fire_area_radius_mul = -1.0f;  // halved
  p->params.spreading_frost_area_factor = -3.0f;     // held at 0
  p->params.spreading_frost_area_radius_mul = 1.0f;  // doubled
  p->params.burning_area_factor = 9.0f;              // the plain burning area's, not taken
  p->params.area_calcination_add = 1.0f;
  p->params.burning_area_calcination_inc_mul = 1.0f;  // (4 + 1) doubled
  // Reaches the fire area as its damage multiplier against leviathans.
  p->params.shot_coef = 0.5f;
  ShotDeployables::SpawnBurningArea(*p, Vec3(0, 2, 0), false);
  ShotDeployables::SpawnFrostArea(*p, Vec3(0, 2, 0), false);
  std::vector<SpreadingArea*> made = spreading();
  ASSERT_EQ(made.size(), 2u);
  // Tells the two apart by class, so the test does not depend on the order in which the container
  // lists them.
  SpreadingArea* fire = made[0]->IsA(SpreadingFireArea::s_class) ? made[0] : made[1];
  SpreadingArea* frost = fire == made[0] ? made[1] : made[0];
  ASSERT_TRUE(frost->IsA(SpreadingFrostArea::s_class));
  EXPECT_EQ(fire->damageScale, 1.5f);
  // A modifier of -1 divides: 1 / (1 + 1) is 0.5.
  EXPECT_EQ(fire->radiusScale, 0.5f);
  // The addend comes before the multiplier: (4 + 1) * 2 is 10. The other order would give 4 * 2 +
  // 1 = 9.
  EXPECT_EQ(fire->calcinationIncrement, 10.0f);
  EXPECT_TRUE(fire->colourVariant);
  EXPECT_EQ(fire->leviathanDamageMultiplier, 0.5f);
  // The def's 6 seconds plus the 2 added for spreading fire, counted from now.
  EXPECT_DOUBLE_EQ(fire->expiryTime, g_FrameTimer.gameTime + 8.0);
  EXPECT_EQ(fire->GetOwnerHandle(), p->GetOwnerHandle());
  EXPECT_EQ(frost->damageScale, 0.0f);
  EXPECT_EQ(frost->radiusScale, 2.0f);
  EXPECT_FALSE(frost->colourVariant) << "a frost area takes no colour";
  // If the shot's heat were applied to frost as well, its def's missing value would count as 0 and
  // come out as (0 + 1) * 2 = 2.
  EXPECT_EQ(frost->calcinationIncrement, 0.0f) << "nor heat";
  // The 2 seconds added for fire do not reach the frost area, which keeps the 6 of its def.
  EXPECT_DOUBLE_EQ(frost->expiryTime, g_FrameTimer.gameTime + 6.0);
}

// The shot's own position is the starting point of the search for room. The three cases cover a
// spot that is free at once, one found further up and none at all, where the call returns null and
// leaves no drone behind.
TEST_F(TurretGroundScene, ADroneTakesTheFirstSpotWithRoomAndNoneInALowTunnel) {
  auto drones = [&] {
    std::vector<Quadrocopter*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(Quadrocopter::s_class) && !e->IsRemoved()) out.push_back(static_cast<Quadrocopter*>(e));
    });
    return out;
  };
  // The height y is read only when a drone is placed, so its value in the tunnel case means
  // nothing.
  struct Case {
    Vec3 shot;
    bool placed;
    f32 y;
    const char* what;
  } cases[] = {
      {Vec3(0, 3, 0), true, 3.0f, "open air: the way back meets nothing, the drone is let out at the shot"},
      {Vec3(0, 0.5f, 0), true, 1.0f, "near the floor: drawn back until it rests on it"},
      {Vec3(-10, 2, 0), false, 0.0f, "a low tunnel: no spot has room"},
  };
  // The tunnel's roof, 4 m up over x < -5.
  btBoxShape* roof = new btBoxShape(btVector3(4, 0.5f, 20));
  Physics::SetShapeMaterial(roof, Physics::DefaultMaterial());
  // The roof is centred at 4.5 with a half height of 0.5, so its underside is at 4 and the floor
  // at 0. The room between them must be too low for the drone at each spot tried.
  bodies.push_back(Physics::CreateRigidObject(physics, Pose{Vec3(-10, 4.5f, 0), Quat::Identity()}, Vec3::One(), Pose{},
                                              roof, 1, 1, 0.0f, 0.0f, 0.0f));
  for (const Case& c : cases) {
    // Drones of earlier cases stay in the world, so the count is compared with the one before the
    // call.
    const size_t before = drones().size();
    Projectile* p = Shot("drone_shell", c.shot);
    ASSERT_NE(p, nullptr) << c.what;
    p->params.deploy_laser_designation_duration_mul = 1.0f;  // doubled
    EngineEntity* d = ShotDeployables::SpawnQuadrocopter(*p);
    EXPECT_EQ(d != nullptr, c.placed) << c.what;
    EXPECT_EQ(drones().size(), before + (c.placed ? 1 : 0)) << c.what;
    if (!d) continue;
    EXPECT_NEAR(d->GetTransform().position.y, c.y, 1e-2f) << c.what;
    EXPECT_NEAR(d->GetTransform().position.x, c.shot.x, 1e-3f) << c.what << ": straight above";
    // Forward is -z, and the shot was made without a rotation, so the drone must look along -z
    // too.
    const Vec3 facing = d->GetTransform().rotation.Rotate(Vec3(0, 0, -1, 0));
    EXPECT_NEAR(facing.z, -1.0f, 1e-4f) << c.what << ": along the shot's heading";
    // The def's 2 seconds with a modifier of 1 give 2 * (1 + 1) = 4.
    EXPECT_FLOAT_EQ(static_cast<Quadrocopter*>(d)->LaserDesignationDuration(), 4.0f) << c.what;
  }
  EXPECT_EQ(ShotDeployables::SpawnQuadrocopter(*Shot("plain", Vec3(0, 3, 0))), nullptr) << "no def, no drone";
}

// A drone a car's shot leaves is the car's pet when the car's cabin keeps pets: a stack while it lives,
// none for a "not_a_pet" drone, none for a cabin of another kind.
TEST_F(TurretGroundScene, AShotsDroneIsItsCarsPetUnlessItsDefinitionSaysOtherwise) {
  EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class,
                                                   Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  Car* car = AsCar(e);
  ASSERT_NE(car, nullptr);
  // The car is given the address of this perk, so it is declared outside the loop and outlives
  // each use.
  PerkDef perk;
  struct Case {
    PerkMechanic cabin;
    const char* shell;
    i32 stacks;
  };
  for (const Case& c : {Case{PerkMechanic::DEPLOYER, "drone_shell", 1}, Case{PerkMechanic::DEPLOYER, "stray_shell", 0},
                        Case{PerkMechanic::ELECTRO_RAM, "drone_shell", 0}}) {
    perk = PerkDef{};
    perk.mechanics = c.cabin;
    car->SetCabinPerk(&perk);
    // One car serves all cases, so the stack left by the one before has to be cleared.
    car->perk.stack = 0;
    Projectile* p = Shot(c.shell, Vec3(0, 3, 0));
    ASSERT_NE(p, nullptr);
    p->SetOwner(car->Handle());
    GetDeployableServices().carDeployDamageScale = [](EngineEntity&) { return 1.5f; };
    EngineEntity* drone = ShotDeployables::SpawnQuadrocopter(*p);
    // The slot is global. It is emptied right after the spawn and before the assertion, which
    // would leave the test early and hand the scale to later tests.
    GetDeployableServices().carDeployDamageScale = nullptr;
    ASSERT_NE(drone, nullptr) << c.shell;
    EXPECT_EQ(car->perk.stack, c.stacks) << c.shell;
    EXPECT_FLOAT_EQ(static_cast<Quadrocopter*>(drone)->DamageMultiplier(), 1.5f) << "the car's deploy damage scale";
    drone->Remove();
    // Remove only marks the drone; the sweep takes it out of the container, so the next case
    // starts without it.
    world.Container().SweepPendingDeletes();
  }
}

// What the owner car's deployables give the drone: the shot coefficient on leviathans, the fourth
// multiplier on its shots' speed, the two addends on its shot and aim ranges; a handed-on damage bit
// goes on in its shots.
TEST_F(TurretGroundScene, AShotsDroneTakesItsCarsDeployFactorsAndTheHandedOnDamageBit) {
  EngineEntity* car = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class,
                                                     Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(car, nullptr);
  // Launches one drone from a fresh shot, with or without the car's factors. The drone without
  // them is the baseline, since the drone's def sets no speed or ranges that could be compared
  // with fixed numbers.
  auto launch = [&](bool factors) {
    Projectile* p = Shot("drone_shell", Vec3(0, 3, 0));
    // A fatal assertion returns without a value, which a lambda returning a drone does not allow,
    // so this is only an expectation.
    EXPECT_NE(p, nullptr);
    p->SetOwner(car->Handle());
    p->params.shot_coef = 1.0f;
    if (factors) {
      p->params.damage_flags = 0x10000000u;
      p->params.shot_coef = 2.0f;  // the shot's coefficient, whatever the perk says
      GetDeployableServices().perkMultipliers = [](EngineEntity&, EngineEntity*, f32 out[6]) {
        // The 7 in third place is a decoy: the leviathan multiplier must stay the shot's 2. The
        // fourth entry scales the speed, the fifth and sixth are modifiers for the shot range and
        // the aim range.
        const f32 m[6] = {1.0f, 1.0f, 7.0f, 0.5f, 0.5f, -1.0f};
        for (int i = 0; i < 6; ++i) out[i] = m[i];
        return true;
      };
    }
    auto* drone = static_cast<Quadrocopter*>(ShotDeployables::SpawnQuadrocopter(*p));
    // Emptied before the drone is returned, so the factors touch this launch alone.
    GetDeployableServices().perkMultipliers = nullptr;
    return drone;
  };
  Quadrocopter* plain = launch(false);
  Quadrocopter* boosted = launch(true);
  ASSERT_TRUE(plain && boosted);
  EXPECT_FLOAT_EQ(plain->LeviathanDamageMultiplier(), 1.0f);
  EXPECT_FLOAT_EQ(boosted->LeviathanDamageMultiplier(), 2.0f);
  EXPECT_FLOAT_EQ(plain->ProjectileSpeedMultiplier(), 1.0f);
  EXPECT_FLOAT_EQ(boosted->ProjectileSpeedMultiplier(), 0.5f);
  // A modifier of 0.5 multiplies by 1 + 0.5 = 1.5.
  EXPECT_FLOAT_EQ(boosted->Projectile().max_range, plain->Projectile().max_range * 1.5f) << "shot range +0.5";
  // A modifier of -1 divides by 1 + 1, which leaves half the baseline's range.
  EXPECT_FLOAT_EQ(boosted->Projectile().optimal_range, plain->Projectile().optimal_range * 0.5f) << "aim range -1";
  EXPECT_EQ(plain->DamageFlags() & 0x10000000u, 0u);
  EXPECT_EQ(boosted->DamageFlags() & 0x10000000u, 0x10000000u);
}

// The limit of two is reached by the third zone, which pushes out the first. Nothing is swept in
// this test, so the removed zone can still be asked whether it is removed.
TEST_F(TurretGroundScene, ACarKeepsTwoConcealmentZonesOfItsShotsAndTheOldestGoes) {
  auto zones = [&] {
    std::vector<EngineEntity*> out;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (e->IsA(ConcealmentZone::s_class) && !e->IsRemoved()) out.push_back(e);
    });
    return out;
  };
  EngineEntity* car = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class,
                                                     Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(car, nullptr);
  Projectile* p = Shot("hiding_shell", Vec3(0, 3, 0));
  ASSERT_NE(p, nullptr);
  // The shot has no owner yet, so no car can keep the zone and none is made.
  ShotDeployables::SpawnConcealmentZone(*p, Vec3(0, 1, 0));
  EXPECT_TRUE(zones().empty()) << "only a car's shot hides";
  p->SetOwner(car->Handle());
  std::vector<EngineEntity*> made;
  for (int i = 0; i < 3; ++i) {
    ShotDeployables::SpawnConcealmentZone(*p, Vec3(f32(i), 1, 0));
    std::vector<EngineEntity*> now = zones();
    ASSERT_FALSE(now.empty());
    // Adds the zones not seen before, one round at a time, so the list ends up in order of
    // creation whatever order the container uses.
    for (EngineEntity* z : now)
      if (std::find(made.begin(), made.end(), z) == made.end()) made.push_back(z);
  }
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(zones().size(), 2u) << "two at most";
  EXPECT_TRUE(made[0]->IsRemoved()) << "the oldest goes";
  // The def's radius of 2 gives a width of 2 * 2 = 4 at a shot scale of 1.
  EXPECT_NEAR(made[2]->GetTransform().scale.x, 4.0f, 1e-5f);
}

// A shot's first hit without a concealment table reads no key the precache did not read: an absent
// key's first read makes its string, which the first such shot mid-battle would make.
TEST_F(TurretGroundScene, AShotsConcealmentReadsNoKeyThePrecacheDidNotRead) {
  EngineEntity* car = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("car"))), Car::s_class,
                                                     Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(car, nullptr);
  for (const char* name : {"plain", "hiding_shell"}) {
    const EntityDef* def = defs.Find(NameTable::Intern(StringView(name)));
    ASSERT_NE(def, nullptr) << name;
    // Does the reads of the precache for both shots, so keys missing from their tables are already
    // known when the count is taken.
    PrecacheKeyReads::Run(*def);
  }
  // The shots' own spawn reads are not the zone's.
  Projectile* bare = Shot("plain", Vec3(0, 3, 0));
  Projectile* hiding = Shot("hiding_shell", Vec3(2, 3, 0));
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(hiding, nullptr);
  bare->SetOwner(car->Handle());
  hiding->SetOwner(car->Handle());
  // Taken after both shots exist and before a zone is asked for, so a difference can only come
  // from the zone's own reads.
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  ShotDeployables::SpawnConcealmentZone(*bare, Vec3(0, 1, 0));
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
  ShotDeployables::SpawnConcealmentZone(*hiding, Vec3(2, 1, 0));
  u32 zones = 0;
  // The condition counts as 0 or 1, so the sum is the number of zones still standing.
  world.Container().ForEachLive([&](EngineEntity* e) { zones += e->IsA(ConcealmentZone::s_class) && !e->IsRemoved(); });
  EXPECT_EQ(zones, 1u) << "the shot with a concealment table still leaves its zone";
}

// Nor does a shot's first drone: the shell's absent work time is read by the precache too.
TEST_F(TurretGroundScene, AShotsFirstDroneReadsNoKeyThePrecacheDidNotRead) {
  for (const char* name : {"drone_shell", "drone"}) {
    const EntityDef* def = defs.Find(NameTable::Intern(StringView(name)));
    ASSERT_NE(def, nullptr) << name;
    PrecacheKeyReads::Run(*def);
  }
  PreservedAssetSet set;
  // The drone's class has a precache of its own, which must run as well before the count is taken.
  Quadrocopter::Precache(set, *defs.Find(NameTable::Intern(StringView("drone"))), nullptr);
  Projectile* shot = Shot("drone_shell", Vec3(0, 3, 0));
  ASSERT_NE(shot, nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EngineEntity* drone = ShotDeployables::SpawnQuadrocopter(*shot);
  ASSERT_NE(drone, nullptr);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
}

// Each case makes its own anchor, target and body, so the rope is found by its anchor and cannot
// be mistaken for one from another case. The call's result and the rope found in the world must
// agree.
TEST_F(TurretGroundScene, AHarpoonTiesItsRopeToWhatItHitUnlessTheTargetOrTheAnchorDeclines) {
  auto entity = [&](const char* def, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), BaseEntity::s_class, Guid(), 0,
                                          3, nullptr, t, 0, nullptr, false);
  };
  // Makes a half-metre box body owned by the target. A mass of 0 makes it static, which the picky
  // anchor declines, and a mass of 10 makes it a moving one. The body joins the fixture's list for
  // TearDown.
  auto body = [&](EngineEntity* owner, const Vec3& at, f32 mass) {
    btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    RigidObject* o = Physics::CreateRigidObject(physics, Pose{at, Quat::Identity()}, Vec3::One(), Pose{}, shape, 0, 1,
                                                mass, 0.0f, 0.0f);
    o->owner = owner;
    bodies.push_back(o);
    return o;
  };
  struct Case {
    const char* shot;
    const char* anchor;
    const char* target;
    bool moving, anchorGone, tied;
    const char* what;
  } cases[] = {
      {"harpoon_shell", "anchor", "crate", true, false, true, "a crate"},
      {"harpoon_shell", "anchor", "slippery", true, false, false, "a target that declines ropes"},
      {"plain", "anchor", "crate", true, false, false, "a shot without a rope"},
      {"harpoon_shell", "anchor", "crate", true, true, false, "an anchor that is gone"},
      {"harpoon_shell", "picky_anchor", "crate", false, false, false, "a static body the anchor declines"},
      {"harpoon_shell", "picky_anchor", "crate", true, false, true, "a moving body the picky anchor takes"},
  };
  for (const Case& c : cases) {
    EngineEntity* anchor = entity(c.anchor, Vec3(0, 1, 10));
    EngineEntity* target = entity(c.target, Vec3(0, 1, 0));
    ASSERT_TRUE(anchor && target) << c.what;
    // Filled in by hand instead of by a sweep, so the hit entity, body and point are exactly those
    // of the case.
    SweepHit hit;
    hit.entity = target;
    hit.body = body(target, Vec3(0, 1, 0), c.moving ? 10.0f : 0.0f);
    hit.position = Vec3(0, 1, 0.5f);
    hit.normal = Vec3(0, 0, 1);
    Projectile* p = Shot(c.shot, Vec3(0, 1, 1));
    ASSERT_NE(p, nullptr) << c.what;
    p->harpoonAnchor = anchor->Handle();
    // The anchor goes after its handle was stored, so the shot holds a handle to an entity that is
    // already removed.
    if (c.anchorGone) anchor->Remove();
    EXPECT_EQ(ShotDeployables::SpawnRope(*p, hit, hit.normal, 0), c.tied) << c.what;
    Rope* tied = nullptr;
    world.Container().ForEachLive([&](EngineEntity* e) {
      // Looks at the rope's source as well as its class, so only a rope tied to this case's anchor
      // counts.
      if (Rope* r = AsRope(e); r && !r->IsRemoved() && r->ResolveSource() == anchor) tied = r;
    });
    EXPECT_EQ(tied != nullptr, c.tied) << c.what;
    if (tied) {
      // A target without a network id is held at the hit point.
      EXPECT_NEAR(tied->attachPoint.z, 0.5f, 1e-5f) << c.what;
      EXPECT_FALSE(tied->attachedToWorld) << c.what << ": on the moving body";
      tied->Remove();
    }
  }
}

// A battle client's harpoon shot that hits level geometry of its own (not a replica) ties no rope: the
// rope is a networked entity, which a client may not make (it stopped the client).
TEST_F(TurretGroundScene, ABattleClientsHarpoonShotLeavesNothingBehind) {
  Transform t = Transform::Identity();
  t.position = Vec3(0, 1, 10);
  EngineEntity* anchor = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("anchor"))),
                                                        BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  t.position = Vec3(0, 1, 0);
  EngineEntity* crate = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("crate"))),
                                                       BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
  ASSERT_TRUE(anchor && crate);
  btBoxShape* shape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
  RigidObject* o = Physics::CreateRigidObject(physics, Pose{Vec3(0, 1, 0), Quat::Identity()}, Vec3::One(), Pose{},
                                              shape, 0, 1, 10.0f, 0.0f, 0.0f);
  o->owner = crate;
  bodies.push_back(o);
  // One hit is shared by both rounds, so the client flag is the only thing that differs between
  // them.
  SweepHit hit;
  hit.entity = crate;
  hit.body = o;
  hit.position = Vec3(0, 1, 0.5f);
  hit.normal = Vec3(0, 0, 1);
  auto ropes = [&] {
    u32 n = 0;
    world.Container().ForEachLive([&](EngineEntity* e) {
      if (Rope* r = AsRope(e); r && !r->IsRemoved()) ++n;
    });
    return n;
  };
  // The client round has to come first: the ropes are counted over the whole world, and 0 can only
  // hold while the other round has not tied one.
  for (const bool client : {true, false}) {
    Projectile* p = Shot("harpoon_shell", Vec3(0, 1, 1));
    ASSERT_NE(p, nullptr);
    p->harpoonAnchor = anchor->Handle();
    // The flag is global, so it is set just around the call. The shot is made before it, and it is
    // cleared again before anything is checked.
    EngineFlags::SetBattleClient(client);
    bool tied = false;
    ShotDeployables::SpawnDeployablesOnHit(*p, hit.position, hit.normal, 10.0f, hit, true, &tied);
    EngineFlags::SetBattleClient(false);
    EXPECT_EQ(tied, !client) << (client ? "on a battle client" : "where the game decides");
    EXPECT_EQ(ropes(), client ? 0u : 1u) << (client ? "on a battle client" : "where the game decides");
  }
}

// Calls the turret through the function pointer a mine uses, not by name. A replica must place
// nothing, and the same shot with the flag cleared must place one, so the flag alone makes the
// difference.
TEST_F(TurretGroundScene, AMineReachesTheTurretThroughItsSlotAndAReplicaPlacesNothing) {
  const PhysicMineServices& s = GetPhysicMineServices();
  ASSERT_NE(s.spawnTurret, nullptr);
  ASSERT_NE(s.spawnStickyBomb, nullptr);
  Projectile* p = Shot("turret_shell", Vec3(0, 1, 0));
  ASSERT_NE(p, nullptr);
  p->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_FALSE(s.spawnTurret(*p, Vec3(0, 0.5f, 0), Vec3(0, 1, 0), 5.0f, true));
  EXPECT_TRUE(Turrets().empty());
  p->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_TRUE(s.spawnTurret(*p, Vec3(0, 0.5f, 0), Vec3(0, 1, 0), 5.0f, true));
  EXPECT_EQ(Turrets().size(), 1u);
  // TearDown calls this a second time, so removing twice must do no harm. After it the slots of
  // the mine and of the projectile feedback must both be empty, or they would still lead here.
  ShotDeployables::Remove();
  EXPECT_EQ(GetPhysicMineServices().spawnTurret, nullptr);
  EXPECT_EQ(GetProjectileFeedback().spawnDeployablesOnHit, nullptr);
}

}  // namespace
}  // namespace Game_Combat_ShotDeployables_test
