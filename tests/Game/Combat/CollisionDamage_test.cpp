// Ram damage: the parameter sets as read (bad divisors and non-numbers refused), the impact cylinders
// held to their maxima, the damage of a side with and without an attacking car, and the safe forms for
// immovable bodies and damage that is not finite.
#include "Game/Combat/CollisionDamage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "../../Core/FileSystem/TempDir.h"
#include "../Projectile/ProjectileFixture.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Physics/PhysicsEvents.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HighExplosiveBlast.h"

namespace Game_Combat_CollisionDamage_test {
namespace {

const char* const kDefs = R"(Def = {
  wall = { collision_dmg_to_cars_coef = 2 },
  shot = { },
  ram = { collision_dmg_to_cars_coef = 3 },
  loose = { collision_dmg_to_cars_coef = 0 },
})";

class CollisionDamageTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"wall", "loose"}, &BaseEntity::s_class);
    AddScriptDefs(L, defs, {"shot", "ram"}, &Projectile::s_class);
    wall = Spawn("wall");
    loose = Spawn("loose");
    car = Spawn("loose");
  }
  void TearDown() override {
    CollisionDamageHooks() = CollisionDamageHookTable();
    RamDamage::Forget();
    RamDamage::PenetrationReduction() = 0.0f;
    ScriptEntityFixture::TearDown();
  }
  EngineEntity* Spawn(const char* def) {
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), BaseEntity::s_class, Guid(), 0,
                                          3, nullptr, Transform::Identity(), 0, nullptr, false);
  }
  EngineEntity* wall = nullptr;
  EngineEntity* loose = nullptr;
  EngineEntity* car = nullptr;
};

TEST_F(CollisionDamageTest, BadDivisorsAndNonNumbersAreRefusedAtLoad) {
  LogCapture log(LOG_ERROR);
  ScriptTable data = Table(R"({ damage_penetration_reduction = 0.25, RamDamageParams = {
    car = { ram_damage_coef = 0, ram_damage_normalized_mass = -5, ram_damage_max_height = 0/0,
            ram_damage_max_radius = 3, ram_damage_speed_power = 2, ram_damage_min_damage = 1/0 },
    projectile = { ram_damage_coef = 40 } } })");
  RamDamage::Load(data);
  const RamDamageParams& p = RamDamage::Car();
  EXPECT_EQ(p.coef, 0.0f) << "a divisor of 0";
  EXPECT_EQ(p.normalizedMass, 0.0f) << "a negative divisor";
  EXPECT_EQ(p.maxHeight, 0.0f) << "not a number";
  EXPECT_EQ(p.minDamage, 0.0f) << "infinite";
  EXPECT_EQ(p.maxRadius, 3.0f);
  EXPECT_EQ(p.speedPower, 2.0f);
  EXPECT_EQ(RamDamage::Projectile().coef, 40.0f);
  EXPECT_EQ(RamDamage::PenetrationReduction(), 0.25f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "RamDamageParams.car: ram_damage_normalized_mass = -5 refused"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "RamDamageParams.car: no ram_damage_coef above 0"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "RamDamageParams.projectile: no ram_damage_coef"));
  data.Release();
}

// Every load starts the sets from 0: a key dropped from the data does not keep the last load's value,
// and a missing set or table is said and deals nothing.
TEST_F(CollisionDamageTest, EachLoadReadsTheSetsAfresh) {
  struct Case {
    const char* what;
    const char* data;
    bool loaded;
    f32 carCoef, carSpeedPower, projectileCoef;
    const char* error;
  };
  const Case cases[] = {
      {"both sets", "{ RamDamageParams = { car = { ram_damage_coef = 9, ram_damage_speed_power = 2 }, "
                    "projectile = { ram_damage_coef = 4 } } }", true, 9.0f, 2.0f, 4.0f, nullptr},
      {"a key dropped: 0, not the last value", "{ RamDamageParams = { car = { ram_damage_coef = 9 }, "
                    "projectile = { ram_damage_coef = 4 } } }", true, 9.0f, 0.0f, 4.0f, nullptr},
      {"no projectile set", "{ RamDamageParams = { car = { ram_damage_coef = 9, ram_damage_speed_power = 2 } } }",
       true, 9.0f, 2.0f, 0.0f, "Cannot acquire table 'KepGameData.RamDamageParams[\"projectile\"]'"},
      {"no table", "{ }", false, 0.0f, 0.0f, 0.0f,
       "Cannot acquire global script table 'KepGameData.RamDamageParams'"},
  };
  // Every case loads over the values of a full first load.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptTable first = Table(R"({ RamDamageParams = { car = { ram_damage_coef = 5, ram_damage_speed_power = 3 },
        projectile = { ram_damage_coef = 6 } } })");
    RamDamage::Load(first);
    first.Release();
    LogCapture log(LOG_ERROR);
    ScriptTable data = Table(c.data);
    RamDamage::Load(data);
    data.Release();
    EXPECT_EQ(RamDamage::Loaded(), c.loaded);
    EXPECT_EQ(RamDamage::Car().coef, c.carCoef);
    EXPECT_EQ(RamDamage::Car().speedPower, c.carSpeedPower);
    EXPECT_EQ(RamDamage::Projectile().coef, c.projectileCoef);
    if (c.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error));
    }
    else EXPECT_TRUE(log.lines.empty()) << log.lines.front().second;
  }
}

TEST_F(CollisionDamageTest, CylindersNeverPassTheirMaximaAndImmovableBodiesStayFinite) {
  RamDamageParams p;
  p.maxHeight = 2.0f;
  p.minHeight = 0.5f;
  p.speedHeight = 1.0f;
  p.speedDegree = 1.0f;
  p.maxRadius = 3.0f;
  p.normalizedMass = 1000.0f;
  p.massRadius = 1.0f;
  p.massDegree = 0.5f;
  p.massOffset = 0.5f;
  EXPECT_FLOAT_EQ(RamImpactHeight(p, 60.0f), 1.0f);
  EXPECT_FLOAT_EQ(RamImpactHeight(p, 1000.0f), 2.0f);
  EXPECT_FLOAT_EQ(RamImpactRadius(p, 1000.0f), 1.5f);
  EXPECT_FLOAT_EQ(RamImpactRadius(p, FLT_MAX), 3.0f);
  p.massPower = 3.0f;  // FLT_MAX^3 would be infinite; the cap keeps it a number
  p.speedPower = 1.0f;
  p.coef = 1e18f;
  const f32 d = ComputeCollisionDamage(10.0f, FLT_MAX, car, wall, car, p);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_FLOAT_EQ(d, 10.0f * 1e18f / 1e18f + 1.0f);
}

TEST_F(CollisionDamageTest, DamageWithoutAnAttackingCarNeedsTheInflictorsCoefficient) {
  RamDamageParams p;  // every field 1: base = speed x mass + 1
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, wall, car, nullptr, p), 2.0f * 31.0f);
  EXPECT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, car, nullptr, p), 0.0f) << "a loose part with coefficient 0";
  EXPECT_EQ(ComputeCollisionDamage(10.0f, 3.0f, nullptr, car, nullptr, p), 0.0f);
  // The attacking car's modifier: m = -1 halves, m = 0.5 adds half; the component bonus and multiplier join.
  CollisionDamageHooks().collisionModifier = [](EngineEntity*) { return -1.0f; };
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, wall, car, p), 15.5f);
  CollisionDamageHooks().collisionModifier = [](EngineEntity*) { return 0.5f; };
  CollisionDamageHooks().componentBonus = [](EngineEntity*) { return 1.0f; };
  CollisionDamageHooks().carDamageMultiplier = [](EngineEntity*) { return 2.0f; };
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, wall, car, p), 1.5f * 2.0f * 2.0f * 31.0f);
  EXPECT_EQ(ComputeCollisionDamage(std::numeric_limits<f32>::quiet_NaN(), 3.0f, wall, car, car, p), 0.0f)
      << "a damage that is not finite is none";
}

// Once the sets are read, each definition's precache reads the inflictor's coefficient key, so that a
// kind's first ram mid-battle reads no key for the first time (an absent one would make its string).
TEST_F(CollisionDamageTest, AfterThePrecacheARamReadsNoKeyForTheFirstTime) {
  RamDamage::Load(
      Table("{ RamDamageParams = { car = { ram_damage_coef = 1 }, projectile = { ram_damage_coef = 1 } } }"));
  EngineEntity* shot = Spawn("shot");  // a kind without the key
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  PrecacheHandlerTable::Precache(set, *shot->Def(), nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent key";
  RamDamageParams p;
  EXPECT_EQ(ComputeCollisionDamage(10.0f, 3.0f, shot, car, nullptr, p), 0.0f) << "no coefficient, no attacking car";
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, wall, car, nullptr, p), 2.0f * 31.0f);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
}

TEST_F(CollisionDamageTest, AShotsSidesTakeTheProjectileSetAndTheFasterOfBeforeAndAfter) {
  const EntityDef* def = defs.Find(NameTable::Intern(StringView("shot")));
  EngineEntity* shot = world.Container().CreateEntity(def, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                      Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(shot, nullptr);
  RamDamage::Projectile().maxHeight = 100.0f;
  CollisionContact contact;
  contact.bodies[0] = {shot->Handle(), Vec3(0, 0, -100), Vec3(0, 0, -20), Vec3(0, 1, 0)};
  contact.bodies[1] = {wall->Handle(), Vec3(), Vec3(), Vec3(0, 1, -1)};
  const CollisionSides s = ComputeCollisionSides(contact, 0, 1);
  ASSERT_TRUE(s.valid);
  EXPECT_TRUE(s.isProjectileCollision);
  EXPECT_EQ(s.params, &RamDamage::Projectile());
  EXPECT_FLOAT_EQ(s.a.speed, 360.0f);
  EXPECT_FLOAT_EQ(s.a.attackDirection.z, -1.0f);
  EXPECT_FLOAT_EQ(s.b.attackDirection.z, 1.0f);
  EXPECT_FLOAT_EQ(s.a.height, 360.0f / 120.0f + 1.0f) << "every field 1 but the maximum";
  EXPECT_EQ(s.a.height, s.b.height);
  EXPECT_EQ(s.b.attackerHandle, wall->Handle());
  // Neither a car nor a shot first: no sides, and nothing is dealt.
  contact.bodies[0].entity = loose->Handle();
  EXPECT_FALSE(ComputeCollisionSides(contact, 0, 1).valid);
  ResolveCollisionDamage(contact, 0, 1);
}

// A contact as the handlers hear it: each side's velocity before is its velocity now plus its share
// (by inverse mass) of the solver's closing-speed change, along its own normal.
TEST_F(CollisionDamageTest, AContactsVelocitiesBeforeAreRebuiltFromTheSolversChange) {
  struct Case {
    const char* what;
    f32 massA, massB, closing;
    f32 shareA, shareB;
  };
  const Case cases[] = {
      {"a light body takes the larger share", 1000.0f, 3000.0f, 8.0f, 6.0f, 2.0f},
      {"against an immovable body all of it", 1000.0f, FLT_MAX, 8.0f, 8.0f, 0.0f},
      {"two immovable bodies: none", FLT_MAX, FLT_MAX, 8.0f, 0.0f, 0.0f},
      {"a change that is not a number: none", 1000.0f, 1000.0f, std::numeric_limits<f32>::quiet_NaN(), 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportedObject a, b;
    a.mass = c.massA;
    b.mass = c.massB;
    ContactEvent event{};
    event.state = ContactRecord::BEGIN;
    event.first = car->Handle();
    event.second = wall->Handle();
    event.data.sides[0] = ContactSide{&a, nullptr, Vec3(1, 2, 3), Vec3(0, 0, 1), 0};
    event.data.sides[1] = ContactSide{&b, nullptr, Vec3(1, 2, 4), Vec3(0, 0, -1), 0};
    event.data.closingSpeed = c.closing;
    const CollisionContact contact = ContactOfEvent(event);
    EXPECT_EQ(contact.bodies[0].entity, car->Handle());
    EXPECT_EQ(contact.bodies[1].entity, wall->Handle());
    EXPECT_FLOAT_EQ(contact.bodies[0].position.z, 3.0f);
    EXPECT_FLOAT_EQ(contact.bodies[1].position.z, 4.0f);
    EXPECT_FLOAT_EQ(contact.bodies[0].velocityBefore.z, c.shareA);
    EXPECT_FLOAT_EQ(contact.bodies[1].velocityBefore.z, -c.shareB);
    EXPECT_FLOAT_EQ(contact.bodies[0].velocityAfter.z, 0.0f) << "bodiless entities stand still now";
  }
}

// The road a car's or a mine's contact handler takes: the shared contact damage of the level's blast
// services reaches ram damage, which deals nothing until the game constants have been read.
TEST_F(CollisionDamageTest, ContactDamageOfTheLevelDealsRamDamageOnceTheSetsAreRead) {
  const EntityDef* def = defs.Find(NameTable::Intern(StringView("ram")));
  auto* shot = static_cast<::Projectile*>(world.Container().CreateEntity(def, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                                         Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(shot, nullptr);
  shot->params.collision_damage_factor = 1.0f;
  wall->m_setupFlags |= kEntityDamageable;
  HealthComponent* health = HealthComponentType::GetOrAdd(wall);
  health->resists.health = health->resists.maxHealth = 1000.0f;

  InstallHighExplosiveBlasts();
  SetContactDamageHandler(&ResolveContactDamage);
  ReportedObject a, b;
  a.mass = 2.0f;
  ContactEvent event{};
  event.state = ContactRecord::BEGIN;
  event.first = shot->Handle();
  event.second = wall->Handle();
  event.data.sides[0] = ContactSide{&a, nullptr, Vec3(0, 0, 0), Vec3(0, 0, -1), 0};
  event.data.sides[1] = ContactSide{&b, nullptr, Vec3(0, 0, -0.1f), Vec3(0, 0, 1), 0};
  event.data.closingSpeed = 10.0f;

  Projectile::DoContactDamage(event, 0, 0);
  EXPECT_EQ(HealthComponent::GetHealth(wall), 1000.0f) << "no sets read: no damage from the starting values";

  ScriptTable data = Table(R"({ RamDamageParams = { car = { ram_damage_coef = 1 }, projectile = {
      ram_damage_min_damage = 7, ram_damage_coef = 100, ram_damage_max_height = 5, ram_damage_speed_power = 1,
      ram_damage_mass_power = 1 } } })");
  RamDamage::Load(data);
  data.Release();
  ASSERT_TRUE(RamDamage::Loaded());
  Projectile::DoContactDamage(event, 0, 0);
  // A shot without a body weighs nothing here: the minimum damage, times the shot's coefficient.
  EXPECT_FLOAT_EQ(1000.0f - HealthComponent::GetHealth(wall), 3.0f * 7.0f);
  const f32 before = HealthComponent::GetHealth(wall);
  event.state = ContactRecord::END;
  Projectile::DoContactDamage(event, 0, 0);
  EXPECT_EQ(HealthComponent::GetHealth(wall), before) << "an end deals nothing";

  // A set loaded without its divisor deals nothing, and says so once at its load, not at every contact.
  ScriptTable broken = Table(R"({ RamDamageParams = { car = { ram_damage_coef = 1 }, projectile = {
      ram_damage_min_damage = 7 } } })");
  RamDamage::Load(broken);
  broken.Release();
  event.state = ContactRecord::BEGIN;
  {
    LogCapture log(LOG_ERROR | LOG_WARNING);
    Projectile::DoContactDamage(event, 0, 0);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front().second;
  }
  EXPECT_EQ(HealthComponent::GetHealth(wall), before);

  SetContactDamageHandler(nullptr);
  RemoveHighExplosiveBlasts();
}

}  // namespace
}  // namespace Game_Combat_CollisionDamage_test
