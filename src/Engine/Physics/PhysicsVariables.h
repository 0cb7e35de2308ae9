// The physics module's console variables and the named pools registered at start-up. Readers take the
// value each time they run (the world step at its start), so a change applies at the next use.
#pragma once
#include "Core/Console/CVar.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/ObjectPool.h"

extern CVar Physics_Multithreaded;
extern CVar Physics_SolverIterations;
extern CVar Physics_SolverRandomOrder;
extern CVar Game_VisualizeTraceLines;
extern CVar LandscapeCollision_DebugDraw;
extern CVar s_obstructionSystem;
extern CVar s_dbgObstruction;
extern CVar Sound_EnableObstruction;
extern CVar Sound_ObstructionCastDistance;
extern CVar Sound_HackDistanceScale;
extern CVar Sound_DebugObstruction;
extern CVar Sound_ObstructionUpdateInterval;
extern CVar car_maxAngularSpeed;
extern CVar car_frictionNormalMass;
extern CVar Car_Physics_SmoothControl_Time;
extern CVar Car_Physics_MeasureAcceleration;
// Read by the vehicle solver (Engine/VehiclePhysics).
extern CVar car_turnCenterSelection;
extern CVar car_flyAngularDamping;
extern CVar Car_Physics_Wheels_SmoothingTimeMulPerSwivelWheel;
extern CVar Car_Physics_Wheels_SmoothingTimeMaxMul;
extern CVar Car_Physics_ReverseWheelInfluence;
extern CVar Car_Physics_Tracks_EnableReverseWheelInfluence;
extern CVar Car_Physics_MeasureAccelerationFrom;
extern CVar Car_Physics_ShneksDirMovementStep;
extern CVar Physics_Track_ExperimentalLogic;
extern CVar Car_Physics_LegsEngine_GearRatio;
extern CVar Car_Physics_SimplifiedPacejkaSideFriction;
extern CVar Car_Physics_HandbrakeRear;
extern CVar Car_Physics_CriticalBuoyancySpeed;
extern CVar Car_Physics_BaseFrictionBuoyancy;
// Read by the tracks of the vehicle solver.
extern CVar Car_Physics_Track_MaxReaction;
extern CVar Physics_Track_WeightDistribution;
extern CVar Physics_Track_SideFrictionAngularAxisScale;
extern CVar Physics_Track_SimplifiedPacejkaSideFriction;
extern CVar Physics_Track_ExperimentalSuspension;
extern CVar Physics_TracksTurnCenterLerpCoef;
extern CVar Physics_Tracks_EnableCorrectSweepDirections;
extern CVar Car_Physics_Tracks_TimeToMaxSteer;
extern CVar Car_Physics_Tracks_EnginePowerReferenceForSteering;
extern CVar Car_Physics_Tracks_MinTurnRadius;
// Read by the propellers of the vehicle solver.
extern CVar Physics_Propeller_TensorCompensationMaxDistance;
extern CVar Physics_Propeller_StableFloorValue;
extern CVar Physics_Propeller_TailPropellerCrashYawTorqueMul;
extern CVar Physics_Propeller_PosOffsetDeadZone;
extern CVar Physics_Propeller_PosOffsetMul;
extern CVar Physics_Propeller_BrakingSpeedCoef;
extern CVar Physics_Propeller_ControlLossMinMass;
extern CVar Physics_Propeller_ControlLossMaxMass;
extern CVar Physics_Propeller_ControlLossMinMassRotCoef;
extern CVar Physics_Propeller_ControlLossMaxMassRotCoef;
extern CVar Physics_Propeller_ControlLossFallTime;
extern CVar Physics_Propeller_ControlLossUpForcePow;
extern CVar Physics_Propeller_ControlLossMinUpForceCoef;
extern CVar Physics_Propeller_SideForceClampCoef;
extern CVar car_legsWaggleAmplitude;
// Read by the hovers of the vehicle solver.
extern CVar Car_Hover_Damping;
extern CVar Car_Hover_StabilizationHeight;
extern CVar Car_Hover_StabilizationZoneSideLengthMin;
extern CVar Car_Hover_StabilizationZoneSideLengthMax;
extern CVar Car_Hover_StabilizationMin;
extern CVar Car_Hover_StabilizationMax;
extern CVar Car_Hover_FlyStabilization;
extern CVar Car_Hover_MinBrakingSpeed;
extern CVar Car_Hover_MaxBrakingSpeed;
extern CVar Car_Hover_EnableForceOnSlopeDependence;
extern CVar Car_HoverPlatform_MaxSpeedForStability;
extern CVar Car_Physics_Hovers_XZAccelLimiter;
extern CVar Car_Physics_Hovers_RotAccelLimiter;
extern CVar Car_Physics_HoverPlatforms_XZAccelLimiter;
extern CVar Car_Physics_HoverPlatforms_RotAccelLimiter;

namespace Physics {
// The start-up pools of materials, vehicle solver objects, velocity motors and ropes (the hit world
// keeps its "Physics/CollisionObject" pool itself).
ObjectPool& MaterialPool();
ObjectPool& CarPool();
ObjectPool& SpaceShipPool();
ObjectPool& RopePool();
// The downward unit vector (0, -1, 0).
extern const Vec3 kDown;
// The vehicle solver's nine constants, converted from their texts at start-up.
extern f32 g_vehicleConstants[9];
}  // namespace Physics
