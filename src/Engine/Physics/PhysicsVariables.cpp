/*
 * Defines the console variables that tune the physics step, the vehicle solver and the sound
 * obstruction probes, and creates the module's object pools and converted constants. All of it is
 * set up during static initialisation, before main, and other files reach it through the
 * declarations in PhysicsVariables.h. The variables are independent objects: a default is given as
 * text, mostly followed by a lowest and a highest value, and no code here reacts to a change. The
 * pools sit behind accessor functions, so a static initialiser elsewhere can use one before this
 * file's own initialisers have run.
 */
#include "Engine/Physics/PhysicsVariables.h"

#include <cfloat>
#include <cstdlib>

// Physics and vehicle-solver tuning. Most are read by the vehicle physics; the visualisation switches,
// "Car.Physics.SuspensionAccelForMaxReaction", "Car.Hover.JetRadius" and "car_legsWaggleFreq" have no
// reader yet.
CVar Physics_Multithreaded("Physics.Multithreaded", "1", 0, 1);
// PhysicsWorld::Step copies this into the solver's iteration count without a check of its own, so
// the range given here is the only limit in sight. More iterations bring the constraints closer to
// their solution but cost time in every sub-step.
CVar Physics_SolverIterations("Physics.SolverIterations", "15", 10, 1000);
// Switches one bit of the solver mode. Step sets or clears it before the sub-steps, so the other
// mode bits keep their values.
CVar Physics_SolverRandomOrder("Physics.SolverRandomOrder", "1", 0, 1);
// The five visualisation switches have no declaration in PhysicsVariables.h; code in another file
// needs one before it can use them.
CVar Physics_BulletPhysics_VisualizeBroadphase("Physics.BulletPhysics.VisualizeBroadphase", "0", 0, 1);
CVar Physics_BulletPhysics_VisualizeOverlapped("Physics.BulletPhysics.VisualizeOverlapped", "0", 0, 1);
CVar Physics_BulletPhysics_VisualizeSoftBody("Physics.BulletPhysics.VisualizeSoftBody", "0", 0, 1);
CVar Physics_BulletPhysics_VisualizeControllers("Physics.BulletPhysics.VisualizeControllers", "0", 0, 1);
CVar Physics_BulletPhysics_VisualizeControllersOverlapped("Physics.BulletPhysics.VisualizeControllersOverlapped", "0",
                                                          0, 1);
// The lowest value of 1 puts zero and negative masses outside the range.
CVar car_frictionNormalMass("car_frictionNormalMass", "2500", 1.0f, 50000.0f);
CVar car_turnCenterSelection("car_turnCenterSelection", "1", 0, 1);
// A range from -FLT_MAX to FLT_MAX admits any finite float. A reader of such a variable gets no
// promise about its sign and must cope with zero or negative values itself.
CVar car_flyAngularDamping("car_flyAngularDamping", "0.05", -FLT_MAX, FLT_MAX);
CVar Car_Physics_Tracks_TimeToMaxSteer("Car.Physics.Tracks.TimeToMaxSteer", "3", -FLT_MAX, FLT_MAX);
// The range starts above zero here, and likewise for the minimum turn radius below, so neither can
// be set to zero within its range.
CVar Car_Physics_Tracks_EnginePowerReferenceForSteering("Car.Physics.Tracks.EnginePowerReferenceForSteering", "200",
                                                        0.1f, FLT_MAX);
CVar Car_Physics_Tracks_MinTurnRadius("Car.Physics.Tracks.MinTurnRadius", "8", 0.2f, FLT_MAX);
CVar Car_Physics_Wheels_SmoothingTimeMulPerSwivelWheel("Car.Physics.Wheels.SmoothingTimeMulPerSwivelWheel", "0.25",
                                                       -FLT_MAX, FLT_MAX);
CVar Car_Physics_Wheels_SmoothingTimeMaxMul("Car.Physics.Wheels.SmoothingTimeMaxMul", "0.7", -FLT_MAX, FLT_MAX);
CVar Car_Physics_ReverseWheelInfluence("Car.Physics.ReverseWheelInfluence", "200", -FLT_MAX, FLT_MAX);
CVar Car_Physics_Tracks_EnableReverseWheelInfluence("Car.Physics.Tracks.EnableReverseWheelInfluence", "0", 0, 1);
CVar Car_Physics_MeasureAcceleration("Car.Physics.MeasureAcceleration", "-1", -FLT_MAX, FLT_MAX);
CVar Car_Physics_MeasureAccelerationFrom("Car.Physics.MeasureAccelerationFrom", "0", 0.0f, 130.0f);
CVar Car_Physics_ShneksDirMovementStep("Car.Physics.ShneksDirMovementStep", "0.025", 0.0f, 1.0f);
CVar Car_Physics_Hovers_XZAccelLimiter("Car.Physics.Hovers.XZAccelLimiter", "0.9", -FLT_MAX, FLT_MAX);
CVar Car_Physics_Hovers_RotAccelLimiter("Car.Physics.Hovers.RotAccelLimiter", "6000", -FLT_MAX, FLT_MAX);
CVar Car_Physics_HoverPlatforms_XZAccelLimiter("Car.Physics.HoverPlatforms.XZAccelLimiter", "0.6", -FLT_MAX, FLT_MAX);
CVar Car_Physics_HoverPlatforms_RotAccelLimiter("Car.Physics.HoverPlatforms.RotAccelLimiter", "550", -FLT_MAX, FLT_MAX);
CVar Physics_Propeller_TensorCompensationMaxDistance("Physics.Propeller.TensorCompensationMaxDistance", "5", 0.0f,
                                                     FLT_MAX);
CVar Physics_Propeller_StableFloorValue("Physics.Propeller.StableFloorValue", "0.3", 0.0f, 1.0f);
CVar Physics_TracksTurnCenterLerpCoef("Physics.TracksTurnCenterLerpCoef", "1", 0.0f, 1.0f);
CVar Physics_Tracks_EnableCorrectSweepDirections("Physics.Tracks.EnableCorrectSweepDirections", "0", 0, 1);
CVar Car_Physics_SmoothControl_Time("Car.Physics.SmoothControl.Time", "0.2", 0.0f, 5.0f);
CVar car_maxAngularSpeed("car_maxAngularSpeed", "34", 0.0f, FLT_MAX);
// Both ends stop short of 0 and 1, so a ratio inside the range is always a true fraction.
CVar Car_Physics_LegsEngine_GearRatio("Car.Physics.LegsEngine.GearRatio", "0.05", 0.001f, 0.999f);
CVar Car_Physics_SuspensionAccelForMaxReaction("Car.Physics.SuspensionAccelForMaxReaction", "25", -FLT_MAX, FLT_MAX);
CVar Car_Physics_SimplifiedPacejkaSideFriction("Car.Physics.SimplifiedPacejkaSideFriction", "1", 0, 1);
CVar Car_Physics_HandbrakeRear("Car.Physics.HandbrakeRear", "1", 0, 1);
CVar Car_Physics_CriticalBuoyancySpeed("Car.Physics.CriticalBuoyancySpeed", "70", -FLT_MAX, FLT_MAX);
CVar Car_Physics_BaseFrictionBuoyancy("Car.Physics.BaseFrictionBuoyancy", "-1", -FLT_MAX, FLT_MAX);
CVar Car_Physics_Track_MaxReaction("Car.Physics.Track.MaxReaction", "30", -FLT_MAX, FLT_MAX);
CVar Physics_Track_WeightDistribution("Physics.Track.WeightDistribution", "1", 0, 1);
CVar Physics_Track_ExperimentalLogic("Physics.Track.ExperimentalLogic", "1", 0, 1);
CVar Physics_Track_SideFrictionAngularAxisScale("Physics.Track.SideFrictionAngularAxisScale", "1", -FLT_MAX, FLT_MAX);
// Separate from Car.Physics.SimplifiedPacejkaSideFriction in spite of the similar name: that one
// starts on and this one off, and setting one does not touch the other.
CVar Physics_Track_SimplifiedPacejkaSideFriction("Physics.Track.SimplifiedPacejkaSideFriction", "0", 0, 1);
CVar Physics_Track_ExperimentalSuspension("Physics.Track.ExperimentalSuspension", "1", 0, 1);
CVar Car_Hover_Damping("Car.Hover.Damping", "130", -FLT_MAX, FLT_MAX);
CVar Car_Hover_StabilizationHeight("Car.Hover.StabilizationHeight", "10", -FLT_MAX, FLT_MAX);
// This and the next variable form a pair, 2.5 and 3.8 by default. They are set one at a time and
// their ranges do not refer to each other, so whoever changes one has to keep the minimum below
// the maximum. The same goes for the stabilisation and braking speed pairs below.
CVar Car_Hover_StabilizationZoneSideLengthMin("Car.Hover.StabilizationZoneSideLengthMin", "2.5", -FLT_MAX, FLT_MAX);
CVar Car_Hover_StabilizationZoneSideLengthMax("Car.Hover.StabilizationZoneSideLengthMax", "3.8", -FLT_MAX, FLT_MAX);
CVar Car_Hover_StabilizationMin("Car.Hover.StabilizationMin", "-0.5", -FLT_MAX, FLT_MAX);
CVar Car_Hover_StabilizationMax("Car.Hover.StabilizationMax", "2.5", -FLT_MAX, FLT_MAX);
CVar Car_Hover_FlyStabilization("Car.Hover.FlyStabilization", "1", -FLT_MAX, FLT_MAX);
CVar Car_Hover_JetRadius("Car.Hover.JetRadius", "0.3", -FLT_MAX, FLT_MAX);
CVar Car_Hover_MinBrakingSpeed("Car.Hover.MinBrakingSpeed", "20", -FLT_MAX, FLT_MAX);
CVar Car_Hover_MaxBrakingSpeed("Car.Hover.MaxBrakingSpeed", "50", -FLT_MAX, FLT_MAX);
CVar Car_Hover_EnableForceOnSlopeDependence("Car.Hover.EnableForceOnSlopeDependence", "0", 0, 1);
CVar Car_HoverPlatform_MaxSpeedForStability("Car.HoverPlatform.MaxSpeedForStability", "35", -FLT_MAX, FLT_MAX);
CVar car_legsWaggleFreq("car_legsWaggleFreq", "0.35", -FLT_MAX, FLT_MAX);
CVar car_legsWaggleAmplitude("car_legsWaggleAmplitude", "0.03", -FLT_MAX, FLT_MAX);
CVar Physics_Propeller_TailPropellerCrashYawTorqueMul("Physics.Propeller.TailPropellerCrashYawTorqueMul", "0.5", 0.0f,
                                                      FLT_MAX);
CVar Physics_Propeller_PosOffsetDeadZone("Physics.Propeller.PosOffsetDeadZone", "2.5", 0.0f, FLT_MAX);
CVar Physics_Propeller_PosOffsetMul("Physics.Propeller.PosOffsetMul", "0.12", 0.0f, FLT_MAX);
CVar Physics_Propeller_BrakingSpeedCoef("Physics.Propeller.BrakingSpeedCoef", "0.75", 0.0f, 1.0f);
// The next four variables belong together: two masses and a rotation coefficient for each. By
// default 5000 goes with 4 and 20000 with 1, so the coefficient falls as the mass rises. Moving
// one mass without its coefficient changes that relation.
CVar Physics_Propeller_ControlLossMinMass("Physics.Propeller.ControlLossMinMass", "5000", 0.0f, FLT_MAX);
CVar Physics_Propeller_ControlLossMaxMass("Physics.Propeller.ControlLossMaxMass", "20000", 0.0f, FLT_MAX);
CVar Physics_Propeller_ControlLossMinMassRotCoef("Physics.Propeller.ControlLossMinMassRotCoef", "4", 0.0f, FLT_MAX);
CVar Physics_Propeller_ControlLossMaxMassRotCoef("Physics.Propeller.ControlLossMaxMassRotCoef", "1", 0.0f, FLT_MAX);
CVar Physics_Propeller_ControlLossFallTime("Physics.Propeller.ControlLossFallTime", "2.5", 0.1f, 10.0f);
CVar Physics_Propeller_ControlLossUpForcePow("Physics.Propeller.ControlLossUpForcePow", "1", 0.1f, FLT_MAX);
CVar Physics_Propeller_ControlLossMinUpForceCoef("Physics.Propeller.ControlLossMinUpForceCoef", "0.5", 0.0f, 1.0f);
CVar Physics_Propeller_SideForceClampCoef("Physics.Propeller.SideForceClampCoef", "0.6", 0.0f, 1.0f);
// This form names the type and puts the default text last. It carries no range, unlike the
// definitions above.
CVar Game_VisualizeTraceLines("Game.VisualizeTraceLines", CVAR_INT, "0");
// Registered for the landscape's tools; the tiles do not read it.
CVar LandscapeCollision_DebugDraw("LandscapeCollision.DebugDraw", CVAR_INT, "0");
// The sound obstruction probes' switches and limits. The "Sound." ones belong to the sound system's
// table; they live here until it has one.
CVar s_obstructionSystem("s_obstructionSystem", CVAR_INT, "1");
CVar s_dbgObstruction("s_dbgObstruction", CVAR_INT, "0");
// Distinct from s_obstructionSystem, which starts at 1 while this one starts at 0; changing either
// leaves the other alone.
CVar Sound_EnableObstruction("Sound.EnableObstruction", CVAR_INT, "0");
// The type has to be spelled out because the text "100" alone would not show that this is a float.
// With no range given, a reader must be ready for zero or negative values.
CVar Sound_ObstructionCastDistance("Sound.ObstructionCastDistance", CVAR_FLOAT, "100");
CVar Sound_HackDistanceScale("Sound.HackDistanceScale", CVAR_FLOAT, "1");
CVar Sound_DebugObstruction("Sound.DebugObstruction", CVAR_INT, "0");
CVar Sound_ObstructionUpdateInterval("Sound.ObstructionUpdateInterval", CVAR_FLOAT, "0.2");

namespace Physics {
namespace {
// Function-local statics: constructed on first use from any static initialiser, torn down (with the
// leak report) at exit.
template <int N>
ObjectPool& StartupPool(const char* name, u64 size, u64 block, u64 alignment = 16) {
  // Each value of N makes its own function and so its own static pool. N must therefore be unique:
  // a second accessor using StartupPool<2> would get the car pool back, with its 2560-byte
  // objects, and its own name and sizes would be ignored. The language makes the first
  // construction safe against concurrent calls.
  static ObjectPool pool(name, size, block, 0xFFFF, alignment, nullptr);
  return pool;
}
// Text to float as the solver's constants are written: leading blanks, sign, digits, fraction and
// exponent; anything else gives 0.
f32 ConstantFromText(const char* text) {
  // strtof leaves end at the start when it finds no number, which is how "abc" becomes 0. It stops
  // at the first character that does not fit, so "0.25" gives 0.25 and "2500x" would give 2500.
  // The decimal point follows the C locale, normally still the default one during static
  // initialisation.
  char* end = nullptr;
  const f32 v = std::strtof(text, &end);
  return end == text ? 0.0f : v;
}
}  // namespace

// The size is a plain byte count, not a sizeof, so it does not follow a change in the layout of
// what is stored; the number has to be revisited by hand.
ObjectPool& MaterialPool() { return StartupPool<1>("Physics/Material", 56, 16384); }
// On cache lines: neighbouring cars pre-update on different workers, and a line shared at their
// edges would move between the cores every step.
ObjectPool& CarPool() { return StartupPool<2>("Physics/Car", 2560, 131072, 64); }
// Uses the default alignment of 16; 208 is 13 times 16, so neighbouring objects need no padding
// between them.
ObjectPool& SpaceShipPool() { return StartupPool<3>("Physics/SpaceShip", 208, 65536); }
ObjectPool& RopePool() { return StartupPool<4>("Physics/Rope", 80, 32768); }

// A const at namespace scope is normally private to its file. The extern declaration in the
// included header is what makes this one visible to others.
const Vec3 kDown(0.0f, -1.0f, 0.0f);
// Readers address these by position, so the order is part of the contract: index 2 is 2500 and
// index 7 is 0.85. The values come from function calls at start-up and are zero until then, so a
// static initialiser in another file must not rely on them. The array is not const and can be
// written at run time.
f32 g_vehicleConstants[9] = {
    ConstantFromText("0.2"), ConstantFromText("0.5"),  ConstantFromText("2500"),
    ConstantFromText("0.8"), ConstantFromText("0.25"), ConstantFromText("0.25"),
    ConstantFromText("1"),   ConstantFromText("0.85"), ConstantFromText("0.5"),
};

namespace {
// The pools exist from static initialisation on, as the other start-up pools of the program do.
[[maybe_unused]] const bool s_poolsRegistered = (MaterialPool(), CarPool(), SpaceShipPool(), RopePool(), true);
}  // namespace
}  // namespace Physics
