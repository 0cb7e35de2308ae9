// The part perks' per-frame mechanics on a fake clock: ELECTRO's charge by distance and its limit, the
// stationary threshold in km/h, the patient shooter's steps, the burst state machine, the escape wheels'
// run-down, the spot absorption refill, the wheel-count ramp, the chainsaw speed cap and the cone test.
#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"

namespace Game_Car_CarPartPerkMechanics_test {
namespace partmechanics_test {

class CarPartPerkMechanics : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    m_savedTimer = g_FrameTimer;
  }
  void TearDown() override {
    g_FrameTimer = m_savedTimer;
    CarFixture::TearDown();
  }
  // Runs one think of `part` at `now` with frame time `dt`.
  void Step(CarPart& part, f64 now, f32 dt) {
    g_FrameTimer.gameTime = now;
    g_FrameTimer.gameDelta = dt;
    m_mods = CarPerkModifiers{};
    part.UpdatePerk(m_mods);
  }
  Car* m_car = nullptr;
  CarPerkModifiers m_mods;
  decltype(g_FrameTimer) m_savedTimer{};
};

TEST_F(CarPartPerkMechanics, NoPerkOrNoneChangesNothing) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  part->perk.stack = 2;
  Step(*part, 10.0, 0.5f);
  PerkDef none;
  part->perk.def = &none;
  Step(*part, 11.0, 0.5f);
  EXPECT_EQ(part->perk.stack, 2);
  EXPECT_EQ(m_mods.energyRiderCount, 0);
  EXPECT_FLOAT_EQ(m_mods.wheelProtection, 0.0f);
}

TEST_F(CarPartPerkMechanics, ElectroChargesByDistanceUpToTheLimit) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::ELECTRO;
  d.max_stack = 3;
  d.perk_param = 2.0f;
  part->perk.def = &d;
  m_car->m_speedForPerks = 0.0f;
  for (int i = 0; i < 10; ++i) Step(*part, i, 1.0f);
  EXPECT_EQ(part->perk.stack, 0);  // standing still never charges
  m_car->m_speedForPerks = 1.0f;
  const i32 expected[] = {0, 1, 1, 2, 2, 3, 3, 3};
  for (int i = 0; i < 8; ++i) {
    Step(*part, 20.0 + i, 1.0f);
    EXPECT_EQ(part->perk.stack, expected[i]) << "second " << i + 1;
  }
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);  // stays 0 at the limit
}

TEST_F(CarPartPerkMechanics, PatientShooterAndBurstStates) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::PATIENT_SHOOTER;
  d.perk_param = 0.4f;
  d.perk_max_value = 1.0f;
  d.perk_time = 1.0f;
  part->perk.def = &d;
  Step(*part, 5.0, 0.1f);  // timer 0: set, no progress
  EXPECT_DOUBLE_EQ(part->m_perkTimer, 6.0);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);
  Step(*part, 6.0, 0.1f);
  Step(*part, 7.0, 0.1f);
  Step(*part, 8.0, 0.1f);  // 0.4, 0.8, then capped at 1
  EXPECT_FLOAT_EQ(part->m_perkProgress, 1.0f);

  PerkDef b;
  b.mechanics = PerkMechanic::BURST_SPECIAL_PROJECTILE_TYPE;
  b.max_stack = 2;
  part->perk.def = &b;
  part->m_perkProgress = 0.0f;
  part->perk.stack = 2;
  part->m_perkActive = false;
  Step(*part, 9.0, 0.1f);  // a plain part: not charged and no burst ammunition -> the machine runs
  EXPECT_TRUE(part->m_perkActive);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 1.0f);  // armed
  part->m_perkProgress = 0.0f;                   // cleared from outside once fired
  Step(*part, 9.1, 0.1f);
  EXPECT_FALSE(part->m_perkActive);
  EXPECT_EQ(part->perk.stack, 0);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 2.0f);  // spent
}

TEST_F(CarPartPerkMechanics, EscapeWheelsRunDownAndSpotAbsorptionRefill) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef e;
  e.mechanics = PerkMechanic::ESCAPE_WHEELS;
  e.perk_time = 1.0f;
  e.perk_duration = 2.0f;
  e.perk_param = 0.5f;
  e.perk_max_value = 3.0f;
  part->perk.def = &e;
  part->perk.value = 1.0f;  // triggered from outside with two stacks
  part->perk.stack = 2;
  Step(*part, 10.0, 0.1f);
  EXPECT_FLOAT_EQ(part->perk.value, 2.0f);
  EXPECT_FLOAT_EQ(m_mods.escapeBonus, 1.0f);
  EXPECT_FLOAT_EQ(m_mods.escapeBonus2, 6.0f);
  Step(*part, 11.0, 0.1f);  // one stack off, next step 3 s later
  EXPECT_EQ(part->perk.stack, 1);
  EXPECT_DOUBLE_EQ(part->m_perkTimer, 14.0);
  Step(*part, 14.0, 0.1f);
  EXPECT_EQ(part->perk.stack, 0);
  EXPECT_FLOAT_EQ(part->perk.value, 0.0f);
  EXPECT_FLOAT_EQ(m_mods.escapeBonus, 0.0f);

  PerkDef a;
  a.mechanics = PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION;
  a.max_stack = 1;
  a.perk_max_value = 100.0f;
  a.perk_protection = 0.3f;
  a.perk_time = 2.0f;
  part->perk.def = &a;
  part->perk.value = 50.0f;
  part->perk.stack = 1;
  part->m_perkTimer = 0.0;
  Step(*part, 20.0, 0.1f);
  EXPECT_FLOAT_EQ(part->perk.value, 80.0f);
  EXPECT_DOUBLE_EQ(part->m_perkTimer, 22.0);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.5f);  // the ratio before the refill
  Step(*part, 21.0, 0.1f);                        // not yet
  EXPECT_FLOAT_EQ(part->perk.value, 80.0f);
  Step(*part, 22.0, 0.1f);  // full (clamped): stacks cleared
  EXPECT_FLOAT_EQ(part->perk.value, 100.0f);
  EXPECT_EQ(part->perk.stack, 0);
  PerkDef zero = a;
  zero.perk_max_value = 0.0f;
  part->perk.def = &zero;
  Step(*part, 30.0, 0.1f);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);  // no NaN from a zero reserve
}

TEST_F(CarPartPerkMechanics, WheelProtectionByMovementPartCount) {
  ASSERT_NE(m_car, nullptr);
  ASSERT_GE(m_car->PartCount(), 2u);
  CarPart* part = m_car->PartAt(0);
  PerkDef d;
  d.mechanics = PerkMechanic::WHEEL_PROTECTION;
  d.perk_param = 2.0f;
  d.perk_param2 = 4.0f;
  d.perk_max_score = 0.5f;
  d.perk_score = 0.1f;
  part->perk.def = &d;
  // Movement parts are counted by kind; the test sets the kinds of the car's own parts, then adds.
  const u32 have = m_car->PartCount();
  struct Case {
    u32 movers;
    f32 protection;
  } cases[] = {{0, 0.0f}, {2, 0.5f}, {3, 0.3f}, {4, 0.1f}, {5, 0.0f}};
  for (const Case& c : cases) {
    if (c.movers > have) continue;
    for (u32 i = 0; i < have; ++i) m_car->PartAt(i)->kind = i < c.movers ? kWheelRegular : kWheelNone;
    Step(*part, 1.0, 0.1f);
    EXPECT_NEAR(m_mods.wheelProtection, c.protection, 1e-6f) << c.movers << " movement parts";
  }
}

TEST_F(CarPartPerkMechanics, HeatStacksChargeWhileHotAndDecayAfter) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::HEAT_DEC_PER_STACK;
  d.max_stack = 2;
  d.perk_param = 0.25f;
  d.perk_param2 = 2.0f;
  d.perk_duration = 1.0f;
  d.perk_time = 2.0f;
  part->perk.def = &d;
  auto hot = [&](f64 now, bool heat) {
    g_FrameTimer.gameTime = now;
    g_FrameTimer.gameDelta = 1.0f;
    m_mods = CarPerkModifiers{};
    m_mods.heatCondition = heat ? 1 : 0;
    part->UpdatePerk(m_mods);
  };
  const i32 stacks[] = {0, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    hot(i, true);
    EXPECT_EQ(part->perk.stack, stacks[i]) << "second " << i + 1;
  }
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);
  EXPECT_FLOAT_EQ(m_mods.heatDecrease, 0.5f);
  hot(5.0, false);  // the hold (perk_duration) runs out at 5: a stack becomes progress
  EXPECT_EQ(part->perk.stack, 1);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 1.0f);
  hot(6.0, false);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.5f);
  d.perk_param2 = 0.0f;  // a zero charge time: nothing gained, no NaN
  part->perk.stack = 0;
  part->m_perkProgress = 0.0f;
  hot(10.0, true);
  EXPECT_EQ(part->perk.stack, 0);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);
}

TEST_F(CarPartPerkMechanics, ConeTest) {
  const Vec3 fwd(0, 0, -1);
  struct Case {
    Vec3 d;
    f32 range, elevation, cone;
    bool pass;
  } cases[] = {
      {Vec3(0, 0, 0), 10, 0, 80, true},    // zero offset: dot 0 passes while cos(cone) >= 0
      {Vec3(0, 0, 0), 10, 0, 100, false},  // cos(100 deg) < 0
      {Vec3(0, 0, 5), 10, 0, 90, true},    // behind: dot -1
      {Vec3(0, 0, -5), 10, 0, 90, false},  // ahead: dot 1 > cos 90
      {Vec3(0, 0, 11), 10, 0, 180, false}, // out of range
      {Vec3(0, 9, 1), 10, 60, 90, false},  // too high: |y| > 10 sin 30
      {Vec3(0, 4, 1), 10, 60, 90, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PerkConeTest(c.d, fwd, c.range, c.elevation, c.cone), c.pass)
        << c.d.x << "," << c.d.y << "," << c.d.z << " cone " << c.cone;
}


// HIT_AND_RUN on a fake clock: a hit builds a stack, the hold window takes a further hit, the hold
// runs out into the cool-down, and an old hit never counts twice.
TEST_F(CarPartPerkMechanics, HitAndRunBuildsHoldsAndCoolsDown) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::HIT_AND_RUN;
  d.max_stack = 3;
  d.perk_time = 2.0f;       // hold window
  d.perk_duration = 3.0f;   // build time after a hit
  d.perk_max_value = 5.0f;  // cool-down
  d.perk_param = 0.1f;
  part->perk.def = &d;
  struct Row {
    f64 now, hit;
    i32 stacks;
    f32 value, bonus;
  } rows[] = {{1, 1, 1, 0, 0.1f}, {2, 1, 1, 0, 0.1f}, {4, 1, 1, 1, 0.1f}, {5, 5, 2, 0, 0.2f},
              {8, 5, 2, 1, 0.2f},  {10, 5, 0, 0, 0.0f}, {12, 12, 0, 0, 0.0f}, {16, 16, 1, 0, 0.1f}};
  for (const Row& r : rows) {
    m_car->m_damage.lastHitTime = r.hit;
    Step(*part, r.now, 0.1f);
    EXPECT_EQ(part->perk.stack, r.stacks) << "at " << r.now;
    EXPECT_FLOAT_EQ(part->perk.value, r.value) << "at " << r.now;
    EXPECT_FLOAT_EQ(m_mods.hitAndRunBonus, r.bonus) << "at " << r.now;
  }
}

// CAST_SPELL_WHEN_MOVE casts once while moving, drops the spell when the car stops, and a part that
// is switched off never casts.
u32 g_casts = 0, g_removed = 0;
bool g_alive = false;
TEST_F(CarPartPerkMechanics, CastSpellWhenMoving) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::CAST_SPELL_WHEN_MOVE;
  d.max_stack = 0;      // the plain km/h threshold
  d.perk_param = -1.0f;  // any speed moves
  d.spell = 7;
  part->perk.def = &d;
  g_casts = g_removed = 0;
  g_alive = false;
  CarPartPerkMechanicServices& s = ::CarPartPerkMechanics();
  s.castSpell = [](CarPart&, Car&, u32 spell) {
    ++g_casts;
    g_alive = true;
    return spell == 7 ? 42u : 0u;
  };
  s.spellAlive = [](u32 handle) { return g_alive && handle == 42u; };
  s.removeSpell = [](CarPart&, u32 handle) {
    if (handle == 42u) ++g_removed, g_alive = false;
  };
  Step(*part, 1.0, 0.1f);
  Step(*part, 1.1, 0.1f);
  EXPECT_EQ(g_casts, 1u);
  EXPECT_EQ(part->m_perkSpellEntity, 42u);
  EXPECT_TRUE(part->m_perkActive);
  d.perk_param = 1e9f;  // standing
  Step(*part, 1.2, 0.1f);
  EXPECT_EQ(g_removed, 1u);
  EXPECT_EQ(part->m_perkSpellEntity, 0u);
  EXPECT_FALSE(part->m_perkActive);
  d.max_stack = 2;  // neither threshold: never moving
  d.perk_param = -1.0f;
  Step(*part, 1.3, 0.1f);
  EXPECT_EQ(g_casts, 1u);
  ::CarPartPerkMechanics() = CarPartPerkMechanicServices{};
}

// The battle's tally of the field perks: a part counts as carried at its first think and as acted once,
// when its perk first holds (here the ward cast as the car moves); a perk of another kind is not counted,
// and a new battle counts the same part again.
TEST_F(CarPartPerkMechanics, TheTallyCountsEachFieldPerkPartOnce) {
  ASSERT_NE(m_car, nullptr);
  CarPartsTally::Reset();
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::FieldPerk);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::CAST_SPELL_WHEN_MOVE;
  d.max_stack = 0;
  d.perk_param = 1e9f;  // standing: no ward yet
  d.spell = 7;
  part->perk.def = &d;
  g_alive = false;
  CarPartPerkMechanicServices& s = ::CarPartPerkMechanics();
  s.castSpell = [](CarPart&, Car&, u32) {
    g_alive = true;
    return 42u;
  };
  s.spellAlive = [](u32 handle) { return g_alive && handle == 42u; };
  s.removeSpell = [](CarPart&, u32) { g_alive = false; };
  Step(*part, 1.0, 0.1f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 0u);
  d.perk_param = -1.0f;  // moving
  Step(*part, 1.1, 0.1f);
  Step(*part, 1.2, 0.1f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  PerkDef other;
  other.mechanics = PerkMechanic::ELECTRO;
  CarPart* second = m_car->PartAt(2);
  ASSERT_NE(second, nullptr);
  second->perk.def = &other;
  second->perk.stack = 1;
  Step(*second, 1.3, 0.1f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  CarPartsTally::Reset();
  Step(*part, 1.4, 0.1f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::FieldPerk), "fieldPerk");
  ::CarPartPerkMechanics() = CarPartPerkMechanicServices{};
  CarPartsTally::Reset();
}

// The part's speed multiplier is the car's threshold-speed factor, with the hero's bonus only for a part
// the hero's restrictions let it act on: at 36 km/h a 20 km/h threshold is passed at factor 1 and not at 2.
TEST_F(CarPartPerkMechanics, TheSpeedMultiplierFollowsTheCarsThresholdModifiers) {
  ASSERT_NE(m_car, nullptr);
  InitPhysics(m_car);  // a body to move
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::CAST_SPELL_WHEN_MOVE;
  d.max_stack = 1;  // the threshold times the speed multiplier
  d.perk_param = 20.0f;
  d.spell = 7;
  part->perk.def = &d;
  CarPartPerkMechanicServices& s = ::CarPartPerkMechanics();
  s.castSpell = [](CarPart&, Car&, u32) { return 42u; };
  s.spellAlive = [](u32) { return true; };
  s.removeSpell = [](CarPart& p, u32) { p.m_perkSpellEntity = 0; };
  struct Case {
    f32 modifier, hero;
    bool heroApplies, moving;
  } cases[] = {{0.0f, 0.0f, false, true},  {1.0f, 0.0f, false, false}, {0.0f, 1.0f, false, true},
               {0.0f, 1.0f, true, false},  {-1.0f, 0.0f, false, true}};
  for (const Case& c : cases) {
    m_car->m_thresholdSpeedModifier = c.modifier;
    m_car->m_heroThresholdSpeedModifier = c.hero;
    part->m_useThresholdSpeedMul = c.heroApplies;
    part->m_perkSpellEntity = 0;
    m_car->SetLinearVelocity(Vec3(0, 0, 10));  // 36 km/h
    Step(*part, 1.0, 0.1f);
    EXPECT_EQ(part->m_perkActive, c.moving) << c.modifier << " " << c.hero << " " << c.heroApplies;
  }
  ::CarPartPerkMechanics() = CarPartPerkMechanicServices{};
}

// BRAKE_TO_SPEED_UP against the car's own answers: a drop in km/h since the last frame counts when it
// exceeds "perk_param" times the car's top speed; a landing or a freeze holds it off for
// "perk_duration" instead.
TEST_F(CarPartPerkMechanics, BrakingBoostsAgainstTheCarsTopSpeed) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::BRAKE_TO_SPEED_UP;
  d.perk_param = 0.5f;
  d.perk_param2 = 0.3f;
  d.perk_time = 2.0f;
  d.perk_duration = 4.0f;
  part->perk.def = &d;
  struct Case {
    const char* what;
    f32 previousKmh;
    bool airborne, frozen;
    bool boost;
    f64 timer2;
  } cases[] = {{"a drop past half the top speed", 60.0f, false, false, true, 0.0},
               {"a drop under it", 40.0f, false, false, false, 0.0},
               {"landing", 60.0f, true, false, false, 14.0},
               {"frozen", 60.0f, false, true, false, 14.0}};
  for (const Case& c : cases) {
    m_car->m_params.maxSpeed = 100.0f;
    m_car->m_airborne = c.airborne;
    m_car->m_frozen = c.frozen;
    part->perk.stack = 0;
    part->perk.value = c.previousKmh;  // the car stands now: the whole speed is the drop
    part->m_perkTimer = part->m_perkTimer2 = 0.0;
    Step(*part, 10.0, 0.1f);
    EXPECT_EQ(part->perk.stack, c.boost ? 1 : 0) << c.what;
    EXPECT_FLOAT_EQ(m_mods.brakeBoost, c.boost ? 0.3f : 0.0f) << c.what;
    EXPECT_DOUBLE_EQ(part->m_perkTimer, c.boost ? 12.0 : 0.0) << c.what;
    EXPECT_DOUBLE_EQ(part->m_perkTimer2, c.timer2) << c.what;
    EXPECT_FLOAT_EQ(part->perk.value, 0.0f) << c.what;
  }
}

// HEALTH_RESTORE_FROM_WRECK with no wreck near decays its progress by dt / "perk_duration", not below 0,
// and a zero duration leaves it (never a division by 0).
TEST_F(CarPartPerkMechanics, WreckRestoreDecaysWithoutWrecks) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::HEALTH_RESTORE_FROM_WRECK;
  d.perk_duration = 2.0f;
  d.perk_range = 50.0f;
  d.perk_param = 0.5f;
  part->perk.def = &d;
  part->m_perkProgress = 0.5f;
  Step(*part, 1.0, 0.5f);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.25f);
  EXPECT_EQ(part->perk.stack, 0);
  Step(*part, 2.0, 1.0f);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);
  d.perk_duration = 0.0f;
  part->m_perkProgress = 0.3f;
  Step(*part, 3.0, 1.0f);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.3f);
}


// DYNAMO_COOLER charges by distance and, on reaching "perk_max_value", pulls the skills' cool-downs
// forward by "perk_param" and starts again.
f32 g_shortened = 0.0f;
u32 g_shortenCalls = 0;
TEST_F(CarPartPerkMechanics, DynamoCoolerShortensSkillCooldowns) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::DYNAMO_COOLER;
  d.perk_max_value = 3.0f;
  d.perk_param = 0.25f;
  part->perk.def = &d;
  g_shortenCalls = 0;
  ::CarPartPerkMechanics().shortenSkillCooldowns = [](Car&, f32 fraction) {
    g_shortened = fraction;
    ++g_shortenCalls;
  };
  m_car->m_speedForPerks = 1.0f;
  for (int i = 0; i < 7; ++i) Step(*part, i, 1.0f);
  EXPECT_EQ(g_shortenCalls, 2u);
  EXPECT_FLOAT_EQ(g_shortened, 0.25f);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 1.0f);
  ::CarPartPerkMechanics() = CarPartPerkMechanicServices{};
}

}  // namespace partmechanics_test
}  // namespace Game_Car_CarPartPerkMechanics_test
