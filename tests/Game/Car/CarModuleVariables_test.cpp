// The car modules' console variables: each is registered once with its type, default text, limits
// and flags, and values past a limit are held to it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "Core/Console/CVar.h"

namespace Game_Car_CarModuleVariables_test {
namespace {

// One expected registration, written as a table line so that a single loop can check every
// variable the same way. The name finds the variable in the registry, and the other fields hold
// what its declaration should have given it. A variable is covered once it has a row here, so
// adding one or changing a declared default, type or flag means editing the table too.
struct Row {
  const char* name;
  CVarType type;
  // Compared as text, character by character, so it must be spelled as in the registration: "0.7"
  // would not match "0.70", though both give the same number.
  const char* defaultText;
  bool limited;
  f64 minimum, maximum;
  // Zero means none of the archive, service-sync and synced flags is set; the test masks out all
  // others, so a row says nothing about them.
  u32 flags;
};

// Shared by both tests. It puts nothing back afterwards, so a test that sets a value has to
// restore it itself.
struct CarModuleVariables : ::testing::Test {
  // gtest builds a new fixture for each test, so this runs before each one and the lookups by name
  // work whichever test runs first or alone.
  void SetUp() override { CVarRegistry::Init(); }
};

// Looks up each row by name and compares the variable's declaration, not its current value, with
// the table. A missing name ends the test at that row, while a wrong type, default or flag is
// reported and the loop goes on, so one run can list several mismatches.
TEST_F(CarModuleVariables, EachIsRegisteredAsDeclared) {
  const Row rows[] = {
      {"car_horn", CVAR_INT, "1", true, 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC},
      {"car_wheelSmokeEffectMaxRateSpeed", CVAR_FLOAT, "60", false, 0, 0, 0},
      {"car_soundWaterStartMinSpeed", CVAR_FLOAT, "10", false, 0, 0, 0},
      {"car_soundStunRadius", CVAR_FLOAT, "3", false, 0, 0, 0},
      {"car_liftingJackRadius", CVAR_FLOAT, "10", false, 0, 0, 0},
      {"car_criticalCollisionSpeed", CVAR_FLOAT, "240", false, 0, 0, 0},
      {"cl_carPhysOptimization", CVAR_INT, "2", false, 0, 0, 0},
      {"car_sniperHighlightColor", CVAR_COLOR, "255 255 255 9", false, 0, 0, 0},
      {"car_wheelSuspHitAccelMin", CVAR_FLOAT, "50", false, 0, 0, 0},
      {"car_wheelSuspHitAccelMax", CVAR_FLOAT, "100", false, 0, 0, 0},
      {"car_trackSuspHitAccelMin", CVAR_FLOAT, "75", false, 0, 0, 0},
      {"car_trackSuspHitAccelMax", CVAR_FLOAT, "250", false, 0, 0, 0},
      {"car_wheelsLoadSoundRange", CVAR_FLOAT, "200", false, 0, 0, 0},
      {"cl_missileAlarmDsit", CVAR_FLOAT, "200", true, 20, 1000, 0},
      {"car_missileAlarmNotification", CVAR_INT, "0", true, 0, 3, CVAR_ARCHIVE | CVAR_SERVICE_SYNC},
      {"car_legRelaxAnim", CVAR_INT, "0", true, 0, 1, 0},
      {"car_legAnimSpeed", CVAR_FLOAT, "10", false, 0, 0, 0},
      {"car_legsMotorVolume", CVAR_FLOAT, "0.7", true, 0, 1, 0},
      {"car_legRpmCoef", CVAR_FLOAT, "0.05", false, 0, 0, 0},
      {"car_motorSoundMode", CVAR_INT, "0", false, 0, 0, 0},
      {"car_hoverSteerCoef", CVAR_FLOAT, "0.5", false, 0, 0, 0},
      {"car_hoverPlatformMaxAngularSpeed", CVAR_FLOAT, "2.5", false, 0, 0, 0},
      {"car_boosterImpulseCoefContact", CVAR_FLOAT, "0.5", true, 0, 1, 0},
      {"car_motorSoundCabinOnly", CVAR_INT, "1", true, 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC},
      {"car_flatCollisionEffectSpeed", CVAR_FLOAT, "40", false, 0, 0, 0},
      {"car_decalsOnlyLocalPlayer", CVAR_INT, "0", true, 0, 1, CVAR_ARCHIVE},
      {"car_enableDetailTexture", CVAR_INT, "0", false, 0, 0, 0},
      {"cam_carTrancparencyRadius", CVAR_FLOAT, "5", false, 0, 0, 0},
      {"car_liftingJackWheelsPercent", CVAR_FLOAT, "0.75", false, 0, 0, 0},
      {"car_liftingJackResetVelocity", CVAR_FLOAT, "13", false, 0, 0, 0},
      {"car_suicideCountdownR", CVAR_FLOAT, "0.834323", true, 0.1, 1, 0},
      {"car_suicideCountdownT", CVAR_FLOAT, "1", true, 0, 10, 0},
      {"car_leviathanPlayerControl", CVAR_INT, "1", true, 0, 1, 0},
      {"car_leviathanLockType", CVAR_INT, "2", true, 0, 2, 0},
      {"car_leviathanFocusTime", CVAR_FLOAT, "1.25", true, 0, FLT_MAX, 0},
      {"car_leviathanFocusDistance", CVAR_FLOAT, "400", true, 0, FLT_MAX, 0},
      {"car_leviathanFocusCylinderRadius", CVAR_FLOAT, "8", true, 0, FLT_MAX, 0},
      {"car_leviathanFocusConeAngle", CVAR_FLOAT, "2", true, 0, 90, 0},
      {"car_leviathanWeaponGroups", CVAR_INT, "0", true, 0, 1, 0},
      {"car_leviathanImmortalCabin", CVAR_INT, "0", true, 0, 1, 0},
      {"car_leviathanLockBehaviour", CVAR_INT, "3", true, 0, 3, 0},
      {"Car.ThresholdSpeed.HeatInc", CVAR_FLOAT, "80", false, 0, 0, 0},
      {"Car.ThresholdSpeed.HeatDec", CVAR_FLOAT, "30", false, 0, 0, 0},
      {"Car.ThresholdSpeed.Cooldown", CVAR_FLOAT, "80", false, 0, 0, 0},
      {"Car.ThresholdSpeed.FixedSpread", CVAR_FLOAT, "60", false, 0, 0, 0},
      {"Car.ThresholdSpeed.SpearDamage", CVAR_FLOAT, "100", false, 0, 0, 0},
      {"Car.ThresholdSpeed.RotationSpeed", CVAR_FLOAT, "80", false, 0, 0, 0},
      {"Car.ThresholdHealth.WeaponCooldown", CVAR_FLOAT, "0.65", true, 0.01, 1, 0},
      {"Car.WheelsPerks.CoefficientPower", CVAR_FLOAT, "1.5", false, 0, 0, 0},
      {"Car.LiftingJack.ReuseTimer", CVAR_FLOAT, "10", true, 0, 100, 0},
      {"Car.HoverSmokeEffect.FadeDistance.Min", CVAR_FLOAT, "90", true, 0, FLT_MAX, 0},
      {"Car.HoverSmokeEffect.FadeDistance.Max", CVAR_FLOAT, "130", true, 0, FLT_MAX, 0},
      {"Car.Aura.EngineModifier.Min", CVAR_FLOAT, "-0.75", false, 0, 0, 0},
      {"Car.WreckDestructibilityRatio", CVAR_FLOAT, "0.3", true, 0, 1, 0},
      {"Car.WreckDestructibilityRatioAfterSuicide", CVAR_FLOAT, "0.6", true, 0, 1, 0},
      {"Car.WreckRemoveTimeout", CVAR_FLOAT, "15", true, 0, FLT_MAX, 0},
      {"Car.WreckFadeOutTime", CVAR_FLOAT, "2", true, 0, FLT_MAX, 0},
      {"Car.WreckMinDeathImpulseMul", CVAR_FLOAT, "0.3", true, 0, FLT_MAX, 0},
      {"Car.WreckMaxDeathImpulseMul", CVAR_FLOAT, "0.6", true, 0, FLT_MAX, 0},
      {"Car.Wheels.SlippageEffectMaxSpeedDiff", CVAR_FLOAT, "70", true, 0, FLT_MAX, 0},
      {"Car.Wheels.SteeringLockMulPerSwivelWheel", CVAR_FLOAT, "-0.5", false, 0, 0, 0},
      {"Car.Wheels.SteeringLockMulRange", CVAR_FLOAT, "3", false, 0, 0, 0},
      {"Car.Wheels.HealthPercent.SpeedLimitAdd", CVAR_FLOAT, "10", true, -FLT_MAX, 120, 0},
      {"Car.TracksSlippageSoundEnable", CVAR_INT, "0", true, 0, 1, 0},
      {"Car.Controller.CamerasYawToSteerSlopeFactor", CVAR_FLOAT, "1.3", true, 0, FLT_MAX, 0},
      {"Car.Controller.CamerasYawToSteerAngleCorrectionCoef", CVAR_FLOAT, "0.13", true, 0, FLT_MAX, 0},
      {"Car.WreckHealthScale", CVAR_FLOAT, "0.5", true, 0, FLT_MAX, 0},
      {"Car.BoostValue.TargetSpeed", CVAR_FLOAT, "240", true, 0, FLT_MAX, 0},
      {"Car.BoostValue.Degree", CVAR_FLOAT, "0.3", true, 0, FLT_MAX, 0},
      {"Car.TrackBoostValue.Degree", CVAR_FLOAT, "3", true, 0, FLT_MAX, 0},
      {"Car.FlightEnginePowerTargetMass", CVAR_FLOAT, "4000", true, 0, FLT_MAX, 0},
      {"Car.AutoDeployQuadrocopter.CheckSpellEnable", CVAR_INT, "1", true, 0, 1, 0},
      {"Car.MoveOnRepair", CVAR_INT, "1", true, 0, 1, 0},
      {"Car.RepairRopeDefName", CVAR_STRING, "Repair_Rope_Dynamic", false, 0, 0, 0},
      {"Car.RepairPhysics", CVAR_INT, "0", true, 0, 1, 0},
      {"Car.RepairRadius", CVAR_FLOAT, "10", true, 0, FLT_MAX, 0},
      {"Client.Correction.Advanced.RotCoef", CVAR_FLOAT, "6", false, 0, 0, 0},
      {"Client.Correction.Advanced.PosCoef", CVAR_FLOAT, "0.6", false, 0, 0, 0},
      {"Client.Correction.Advanced.ConstCoef", CVAR_FLOAT, "0.6", false, 0, 0, 0},
      {"Client.Correction.Advanced.PreciseCoef", CVAR_FLOAT, "3", false, 0, 0, 0},
      {"Client.Correction.Advanced.PreciseDuration", CVAR_FLOAT, "0.3", false, 0, 0, 0},
      {"Client.Correction.Advanced.CollisionSpeedThreshold", CVAR_FLOAT, "1.6", true, 0, 100, 0},
      {"Client.Correction.Advanced.CollisionAngleThreshold", CVAR_FLOAT, "0.7", true, 0, 1, 0},
      {"Car.CombineSoundScaleRatio", CVAR_FLOAT, "5", true, 1, FLT_MAX, CVAR_SYNCED},
  };
  for (const Row& r : rows) {
    const CVar* v = CVar::Find(r.name);
    // The checks below dereference the pointer, so this has to be an ASSERT, which leaves the test
    // on null. The name is streamed because all rows fail on the same source line.
    ASSERT_NE(v, nullptr) << r.name;
    EXPECT_EQ(v->Type(), r.type) << r.name;
    EXPECT_STREQ(v->DefaultText(), r.defaultText) << r.name;
    // The mask keeps just the three flags the table describes, and the match is exact both ways:
    // car_decalsOnlyLocalPlayer expects CVAR_ARCHIVE alone, so it fails if CVAR_SERVICE_SYNC is
    // set as well.
    EXPECT_EQ(v->Flags() & (CVAR_ARCHIVE | CVAR_SERVICE_SYNC | CVAR_SYNCED), r.flags) << r.name;
  }
}

// Sets a value beyond one end of the range and expects to read back that end. For
// cl_missileAlarmDsit, limited to 20..1000 with default 200, "5" must give 20 and "5000" must give
// 1000; a set that was merely refused would leave 200 and fail.
TEST_F(CarModuleVariables, ValuesPastALimitAreHeldToIt) {
  struct Case {
    const char* name;
    const char* set;
    // The limit itself, kept as f32 for integer variables too, so one comparison serves both
    // types; the integer limits used here, 2 and 3, are exact in f32.
    f32 expected;
  } cases[] = {
      {"cl_missileAlarmDsit", "5", 20.0f},          {"cl_missileAlarmDsit", "5000", 1000.0f},
      {"car_suicideCountdownR", "0", 0.1f},         {"car_leviathanFocusConeAngle", "120", 90.0f},
      {"car_missileAlarmNotification", "4", 3.0f},  {"car_leviathanLockBehaviour", "9", 3.0f},
      {"car_leviathanLockType", "3", 2.0f},
  };
  for (const Case& k : cases) {
    // Not const here, unlike in the test above, because SetString changes the variable.
    CVar* v = CVar::Find(k.name);
    ASSERT_NE(v, nullptr) << k.name;
    // An own copy of the text, so the later SetString cannot alter what is to be restored.
    const std::string before = v->GetString();
    v->SetString(k.set);
    // The type picks the matching reader, and the cast gives both branches the type f32. The
    // comparison allows a few units of rounding, which a limit such as 0.1 needs because it has no
    // exact binary form.
    EXPECT_FLOAT_EQ(v->Type() == CVAR_INT ? f32(v->Int()) : v->Float(), k.expected) << k.name << " " << k.set;
    // The variable outlives this loop, so its earlier value goes back before the next case. The
    // EXPECT above does not leave the test, so this also runs after a mismatch.
    v->SetString(before.c_str());
  }
}

}  // namespace
}  // namespace Game_Car_CarModuleVariables_test
