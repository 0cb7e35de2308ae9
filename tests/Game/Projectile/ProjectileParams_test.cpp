/*
 * Checks the parameter block of a shot by itself, without scripts or an entity world. Values reach
 * a projectile in two ways: ApplyShotModifiers changes a block in place, while LaunchParams fills
 * the projectile's block from the launcher's block and the shot's modifiers. The helpers Shot and
 * Launcher feed both ways, so the tests can show where the two treat the same field differently.
 * The remaining tests cover the built-in defaults, the summing rule for modifiers, the shrapnel
 * limit and the reading of damage type and flame effect texts.
 */
#include "Game/Projectile/ProjectileParams.h"

#include <gtest/gtest.h>

#include "Core/Reflection/TypeRegistry.h"

namespace Game_Projectile_ProjectileParams_test {
namespace {

// These are the values before any definition is read, and they differ from what an empty
// definition gives. The speed is 200 here and 100 there, the rotation radius 5 against 100, and
// gravity 0 against 1.
TEST(ProjectileParams, AFreshBlockHoldsTheBlockDefaults) {
  const ProjectileParams p;
  // The stored deviation is 0.9961 itself, not the cosine of 5 degrees (0.99619).
  EXPECT_EQ(p.aim_correction_max_angular_dev, 0.9961f);
  EXPECT_EQ(p.projectile_speed, 200.0f);
  EXPECT_EQ(p.projectile_max_speed, 200.0f);
  EXPECT_EQ(p.projectile_min_speed, 5.0f);
  EXPECT_EQ(p.penetration_depth, 2.0f);
  EXPECT_EQ(p.tracer_penetration_depth, 2.0f);
  EXPECT_EQ(p.projectile_rot_radius, 5.0f);
  EXPECT_EQ(p.gravity_multiplyer, 0.0f);
  EXPECT_EQ(p.damage_type_direct, DamageTypes::kDirect);
  EXPECT_EQ(p.damage_type_blast, DamageTypes::kBlast);
  EXPECT_EQ(p.deploy_blast_damage_type, DamageTypes::kBlast);
  EXPECT_EQ(p.blast_shrapnel_count, 10u);
  EXPECT_EQ(p.projectile_rope_turret_damage_rate, 60.0f);
  EXPECT_EQ(p.saw_entity_ttl, 3.0f);
  EXPECT_TRUE(p.spawn_damaging_area_on_important_hit);
  EXPECT_EQ(p.shot_coef, 1.0f);
  EXPECT_EQ(p.burning_area_factor, 1.0f);
}

// The accumulator adds its second value to the first and then applies the summed share. A positive
// share multiplies by 1 + s, a negative one divides by 1 + |s|. So -0.5 turns 30 into 30 / 1.5 =
// 20, not 15, and a negative share never brings a positive value down to zero.
TEST(ProjectileParams, ModifiersCombineBySumming) {
  EXPECT_FLOAT_EQ((ModifierAccumulator{10.0f, 0.0f, 0.2f}.Result()), 12.0f);
  EXPECT_FLOAT_EQ((ModifierAccumulator{10.0f, 2.0f, -0.2f}.Result()), 10.0f);  // 12 / 1.2
  EXPECT_FLOAT_EQ(ApplyModifier(30.0f, -0.5f), 20.0f);
  EXPECT_FLOAT_EQ(ApplyModifier(30.0f, 0.0f), 30.0f);
}

// No two factors are equal, so where the launcher's value is 1 the result shows which factor was
// used. Keep them distinct when adding one.
ShotModifiers Shot() {
  ShotModifiers m;
  m.flags = 0x100;
  m.speedFactor = 1.5f;
  m.rangeFactor = 2.0f;
  m.damageFactor = 3.0f;
  m.blastDamageFactor = 5.0f;
  m.blastRadiusFactor = 4.0f;
  m.deployBlastRadiusFactor = 6.0f;
  m.blastImpulseFactor = 7.0f;
  m.cumulativeRadiusFactor = 8.0f;
  m.cumulativeDepthFactor = 9.0f;
  m.hitImpulseFactor = 10.0f;
  m.shotCoefFactor = 0.5f;
  m.calcinationAdd = 0.25f;
  m.penetrationDepth = 0.75f;
  m.shotFlag = 3;
  return m;
}

ProjectileParams Launcher() {
  ProjectileParams s;
  // This bit differs from the shot's 0x100, which makes merging (0x101) and replacing (0x100) tell
  // apart.
  s.damage_flags = 0x1;
  s.damage = 10.0f;
  s.blast_damage = 20.0f;
  s.blast_radius = 2.0f;
  s.deploy_blast_radius = 1.0f;
  s.blast_impulse = 1.0f;
  s.hit_impulse = 1.0f;
  s.first_hit_impulse = 1.0f;
  s.cumulative_blast_radius = 1.0f;
  s.cumulative_blast_depth = 1.0f;
  s.min_damage = 4.0f;
  s.deploy_max_range = 50.0f;
  s.deploy_optimal_range = 25.0f;
  s.calcination_inc = 1.0f;
  return s;
}

TEST(ProjectileParams, AShotScalesItsFieldsAndLeavesMinimaDeployRangesAndFirstHitImpulse) {
  ProjectileParams p = Launcher();
  p.ApplyShotModifiers(Shot());
  EXPECT_EQ(p.damage, 30.0f);
  EXPECT_EQ(p.blast_damage, 60.0f) << "both damages follow the damage factor here";
  EXPECT_EQ(p.blast_radius, 8.0f);
  EXPECT_EQ(p.deploy_blast_radius, 6.0f);
  EXPECT_EQ(p.blast_impulse, 7.0f);
  EXPECT_EQ(p.hit_impulse, 10.0f);
  EXPECT_EQ(p.cumulative_blast_radius, 8.0f);
  EXPECT_EQ(p.cumulative_blast_depth, 9.0f);
  // Launcher leaves the ranges at the block's default of 1000, and the range factor doubles them.
  EXPECT_EQ(p.max_range, 2000.0f);
  EXPECT_EQ(p.optimal_range, 2000.0f);
  EXPECT_EQ(p.blast_max_range, 2000.0f);
  EXPECT_EQ(p.shot_coef, 0.5f);
  // The three kinds of change meet here: calcination is added (1 + 0.25), the shot coefficient
  // above is multiplied, and the penetration depth below is replaced. Scaling the default depth of
  // 2 would give 1.5.
  EXPECT_EQ(p.calcination_inc, 1.25f);
  EXPECT_EQ(p.penetration_depth, 0.75f);
  EXPECT_EQ(p.shot_flag, 3);
  EXPECT_EQ(p.damage_flags, 0x101u);
  EXPECT_EQ(p.first_hit_impulse, 1.0f);
  EXPECT_EQ(p.min_damage, 4.0f);
  EXPECT_EQ(p.deploy_max_range, 50.0f);
  EXPECT_EQ(p.deploy_optimal_range, 25.0f);
  EXPECT_EQ(p.projectile_speed, 200.0f) << "the speed is the launch's";
}

TEST(ProjectileParams, ALaunchTakesTheShotsFlagsScalesAndKeepsTheProjectilesOwnFields) {
  const ProjectileParams s = Launcher();
  ProjectileParams p;
  // The launcher holds 4 and 2 for these two fields, so the checks below show that the
  // projectile's own values survive the launch.
  p.min_damage = 1.0f;
  p.penetration_depth = 3.0f;
  ShotModifiers m = Shot();
  // The values do not land in order: the first two become the penetration limit and the piercing
  // reduction, the next two fill the timing slots 1 and 2, and launchValue5 goes to slot 0.
  m.launchValues[0] = 0.5f;
  m.launchValues[1] = 0.1f;
  m.launchValues[2] = 3.0f;
  m.launchValues[3] = 4.0f;
  m.launchValue5 = 5.0f;
  LaunchParams(p, s, m, false, 1);
  EXPECT_EQ(p.damage_flags, 0x100u) << "the shot's flags replace the launcher's";
  EXPECT_EQ(p.projectile_speed, 300.0f);
  EXPECT_EQ(p.blast_damage, 100.0f) << "the launch uses the blast damage factor";
  // Unlike ApplyShotModifiers, a launch scales the first hit's impulse too, by the hit impulse
  // factor: 1 x 10.
  EXPECT_EQ(p.first_hit_impulse, 10.0f);
  EXPECT_EQ(p.min_damage, 1.0f);
  EXPECT_EQ(p.penetration_depth, 3.0f);
  EXPECT_EQ(p.penetration_limit_add, 0.5f);
  EXPECT_EQ(p.piercing_reduce_mul, 0.1f);
  EXPECT_EQ(p.shot_timing_values[0], 5.0f);
  EXPECT_EQ(p.shot_timing_values[1], 3.0f);
  EXPECT_EQ(p.shot_timing_values[2], 4.0f);
  EXPECT_EQ(p.shot_blast_radius_mul, 3.0f);  // 0 + 4 - 1
  EXPECT_EQ(p.deploy_max_range, 50.0f);
  EXPECT_EQ(p.periodic_damage_scale, 3.0f);
  EXPECT_EQ(p.collision_damage_factor, 1.0f);
}

TEST(ProjectileParams, BurstCalcinationGoesToTheFirstShotOfALongEnoughBurst) {
  struct Case {
    f32 blastCalcination;
    bool laterShot;
    i32 burstSize;
    f32 expected;
  };
  // The bonus of 7 needs the first shot and a burst of at least 3; a later shot or a burst of 2
  // gets 0. A launcher's own value of 2 is passed on even to a later shot of a burst of 1.
  for (const Case& c : {Case{0.0f, false, 3, 7.0f}, Case{0.0f, true, 3, 0.0f}, Case{0.0f, false, 2, 0.0f},
                        Case{2.0f, true, 1, 2.0f}}) {
    ProjectileParams s;
    s.blast_calcination_inc = c.blastCalcination;
    s.burst_first_blast_calcination_inc = 7.0f;
    s.burst_first_blast_calcination_inc_min_burst_size = 3;
    ProjectileParams p;
    LaunchParams(p, s, ShotModifiers(), c.laterShot, c.burstSize);
    EXPECT_EQ(p.blast_calcination_inc, c.expected) << c.blastCalcination << " " << c.laterShot << " " << c.burstSize;
  }
}

TEST(ProjectileParams, ASecondLaunchAddsTheAreaRadiusSumsAgain) {
  ProjectileParams s;
  s.burning_area_radius_mul = 0.25f;
  s.frost_area_radius_mul = 0.5f;
  s.burning_area_damage_mul = 1.0f;
  ShotModifiers m;
  m.areaRadiusAdd = 0.25f;
  m.burningAreaFactor = 2.0f;
  ProjectileParams p;
  LaunchParams(p, s, m, false, 1);
  // The shot's area radius of 0.25 joins the burning area alone: 0.25 + 0.25 = 0.5, while frost
  // keeps the launcher's 0.5. The factor is (1 + 1) x 2 = 4. A second launch into the same block
  // adds 0.5 to both radii again.
  EXPECT_EQ(p.burning_area_radius_mul, 0.5f);
  EXPECT_EQ(p.frost_area_radius_mul, 0.5f);
  EXPECT_EQ(p.burning_area_factor, 4.0f);
  LaunchParams(p, s, m, false, 1);
  EXPECT_EQ(p.burning_area_radius_mul, 1.0f);
  EXPECT_EQ(p.frost_area_radius_mul, 1.0f);
  EXPECT_EQ(p.burning_area_factor, 4.0f) << "factors are set, not summed";
}

TEST(ProjectileParams, ShrapnelCountsAreHeldTo256) {
  EXPECT_EQ(ClampShrapnelCount(0, "t"), 0u);
  EXPECT_EQ(ClampShrapnelCount(256, "t"), 256u);
  EXPECT_EQ(ClampShrapnelCount(257, "t"), 256u);
  // The name may be null even when the count is cut. The largest u32 is also what -1 becomes when
  // it is made unsigned.
  EXPECT_EQ(ClampShrapnelCount(0xFFFFFFFFu, nullptr), 256u);
}

TEST(ProjectileParams, DamageTypeAndFlameEffectTexts) {
  struct Case {
    const char* text;
    DamageType value;
  };
  // Each known type is a bit of its own. Case does not matter, but the whole word must match, so
  // "blasts" gives 0.
  for (const Case& c : {Case{"generic", 1}, Case{"Direct", 2}, Case{"BLAST", 4}, Case{"collision", 8},
                        Case{"flame", 16}, Case{"energy", 32}, Case{"frost", 64}, Case{"saw", 128}, Case{"", 0},
                        Case{"blasts", 0}, Case{"fire", 0}})
    EXPECT_EQ(ParseDamageType(StringView(c.text)), c.value) << c.text;
  // Flame effects are looked up in a registered enum, which exists only once the pending types are
  // declared. Names joined by '|' combine their bits, 1 and 2 to 3, and an unknown name gives 0.
  TypeRegistry::DeclarePending();
  ASSERT_NE(GetFlameEffectTypeEnum(), nullptr);
  EXPECT_EQ(ParseFlameEffectType(StringView("flame")), 1);
  EXPECT_EQ(ParseFlameEffectType(StringView("frost")), 2);
  EXPECT_EQ(ParseFlameEffectType(StringView("flame|frost")), 3);
  EXPECT_EQ(ParseFlameEffectType(StringView("")), 0);
  EXPECT_EQ(ParseFlameEffectType(StringView("lava")), 0);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileParams_test
