// Ram damage: the parameter sets as read (bad divisors and non-numbers refused), the impact cylinders
// held to their maxima, the damage of a side with and without an attacking car, and the safe forms for
// immovable bodies and damage that is not finite.
#include "Game/Durnvale/Projectiles/CollisionDamage.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "../../Projectile/ProjectileFixture.h"
#include "Engine/Entity/EntityContainer.h"

namespace Game_Durnvale_Projectiles_CollisionDamage_test {
namespace {

// Only wall has a coefficient above zero. The 2 doubles its damage when no car attacks, and the 0
// of loose cancels it.
const char* const kDefs = R"(Def = {
  wall = { collision_dmg_to_cars_coef = 2 },
  shot = { },
  loose = { collision_dmg_to_cars_coef = 0 },
})";

// Gives each test three spawned entities to collide. The one named car is an ordinary BaseEntity
// made from the loose definition, so it acts as an attacking car only where a test passes it as
// that argument.
class CollisionDamageTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    ASSERT_EQ(Run(kDefs), "ok");
    // The class given here decides how a contact is judged: shot is registered as a Projectile and
    // counts as a projectile collision, while the two BaseEntity definitions do not.
    AddScriptDefs(L, defs, {"wall", "loose"}, &BaseEntity::s_class);
    AddScriptDefs(L, defs, {"shot"}, &Projectile::s_class);
    wall = Spawn("wall");
    loose = Spawn("loose");
    car = Spawn("loose");
  }
  void TearDown() override {
    // The hooks and ram parameters are reached through static accessors and outlive the fixture,
    // so values set by one test would change the damage expected in the next.
    CollisionDamageHooks() = CollisionDamageHookTable();
    RamDamage::Car() = RamDamageParams();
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
  // The script's 0/0 gives not-a-number and 1/0 gives infinity. Each refused field must keep its
  // default of 1, while valid neighbours in the same table are still taken.
  ScriptTable data = Table(R"({ damage_penetration_reduction = 0.25, RamDamageParams = {
    car = { ram_damage_coef = 0, ram_damage_normalized_mass = -5, ram_damage_max_height = 0/0,
            ram_damage_max_radius = 3, ram_damage_speed_power = 2, ram_damage_min_damage = 1/0 },
    projectile = { ram_damage_coef = 40 } } })");
  RamDamage::Load(data);
  const RamDamageParams& p = RamDamage::Car();
  EXPECT_EQ(p.coef, 1.0f) << "a divisor of 0";
  EXPECT_EQ(p.normalizedMass, 1.0f) << "a negative divisor";
  EXPECT_EQ(p.maxHeight, 1.0f) << "not a number";
  EXPECT_EQ(p.minDamage, 1.0f) << "infinite";
  EXPECT_EQ(p.maxRadius, 3.0f);
  EXPECT_EQ(p.speedPower, 2.0f);
  EXPECT_EQ(RamDamage::Projectile().coef, 40.0f);
  EXPECT_EQ(RamDamage::PenetrationReduction(), 0.25f);
  data.Release();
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
  // Height is speed / 120 plus the minimum: 60 / 120 + 0.5 = 1. At speed 1000 the sum would be
  // about 8.8, so the maximum of 2 applies.
  EXPECT_FLOAT_EQ(RamImpactHeight(p, 60.0f), 1.0f);
  EXPECT_FLOAT_EQ(RamImpactHeight(p, 1000.0f), 2.0f);
  // Radius is the mass ratio raised to massDegree plus the offset: (1000 / 1000)^0.5 + 0.5 = 1.5.
  // FLT_MAX goes far beyond the maximum of 3 and is held there.
  EXPECT_FLOAT_EQ(RamImpactRadius(p, 1000.0f), 1.5f);
  EXPECT_FLOAT_EQ(RamImpactRadius(p, FLT_MAX), 3.0f);
  p.massPower = 3.0f;  // FLT_MAX^3 would be infinite; the cap keeps it a number
  p.speedPower = 1.0f;
  p.coef = 1e18f;
  // coef divides the damage, so a mass term held to 1e18 cancels against it and leaves 10 * 1 + 1
  // = 11.
  const f32 d = ComputeCollisionDamage(10.0f, FLT_MAX, car, wall, car, p);
  EXPECT_TRUE(std::isfinite(d));
  EXPECT_FLOAT_EQ(d, 10.0f * 1e18f / 1e18f + 1.0f);
}

TEST_F(CollisionDamageTest, DamageWithoutAnAttackingCarNeedsTheInflictorsCoefficient) {
  RamDamageParams p;  // every field 1: base = speed x mass + 1
  // The base is 10 * 3 + 1 = 31, doubled by the wall's coefficient to 62. With no attacking car, a
  // missing inflictor has no coefficient to offer and deals nothing.
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, wall, car, nullptr, p), 2.0f * 31.0f);
  EXPECT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, car, nullptr, p), 0.0f) << "a loose part with coefficient 0";
  EXPECT_EQ(ComputeCollisionDamage(10.0f, 3.0f, nullptr, car, nullptr, p), 0.0f);
  // The attacking car's modifier: m = -1 halves, m = 0.5 adds half; the component bonus and multiplier join.
  CollisionDamageHooks().collisionModifier = [](EngineEntity*) { return -1.0f; };
  // The inflictor is loose, whose coefficient is 0, yet damage is dealt: with an attacking car the
  // car's modifier is used instead, here 31 / 2 = 15.5.
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, wall, car, p), 15.5f);
  CollisionDamageHooks().collisionModifier = [](EngineEntity*) { return 0.5f; };
  CollisionDamageHooks().componentBonus = [](EngineEntity*) { return 1.0f; };
  CollisionDamageHooks().carDamageMultiplier = [](EngineEntity*) { return 2.0f; };
  // Modifier 1.5, component bonus 1 + 1 = 2 and multiplier 2 combine to 6, so the base of 31
  // becomes 186.
  EXPECT_FLOAT_EQ(ComputeCollisionDamage(10.0f, 3.0f, loose, wall, car, p), 1.5f * 2.0f * 2.0f * 31.0f);
  EXPECT_EQ(ComputeCollisionDamage(std::numeric_limits<f32>::quiet_NaN(), 3.0f, wall, car, car, p), 0.0f)
      << "a damage that is not finite is none";
}

TEST_F(CollisionDamageTest, AShotsSidesTakeTheProjectileSetAndTheFasterOfBeforeAndAfter) {
  const EntityDef* def = defs.Find(NameTable::Intern(StringView("shot")));
  EngineEntity* shot = world.Container().CreateEntity(def, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                      Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(shot, nullptr);
  // The default maximum of 1 would cap the height expected below, 360 / 120 + 1 = 4.
  RamDamage::Projectile().maxHeight = 100.0f;
  CollisionContact contact;
  // The shot moves at 100 before the hit and 20 after it. The faster value counts, and the factor
  // 3.6 turns it into 360; the slower one would give 72.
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
  // Nothing is checked after this call; it has to return normally for a contact that has no valid
  // sides.
  ResolveCollisionDamage(contact, 0, 1);
}

}  // namespace
}  // namespace Game_Durnvale_Projectiles_CollisionDamage_test
