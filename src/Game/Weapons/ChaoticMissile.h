// `ChaoticMissile`: a homing missile that flies to a ground point along a curved, jittering path: a
// cubic Bezier that leaves along the launch direction, rises to an apex over the middle of the route
// and comes down on the point, wobbled sideways and vertically by one-dimensional simplex noise. Start
// position and direction, point, speed, coefficients and the launch number fix the whole path, so the
// server and every client fly the same one from a few replicated values. With a homing target it flies
// as a homing missile; with neither path nor target, straight. Main thread only.
#pragma once
#include "Game/Projectile/HomingMissile.h"

class ChaoticMissile;

// The path of one chaotic missile.
struct ChaoticTrajectory {
  ChaoticMissile* missile = nullptr;
  f32 phaseLateral = 0.0f, phaseVertical = 0.0f;  // noise phases in [-1000, 1000)
  f32 length = 0.0f;                              // metres; 0 = no path
  Vec3 P0, P1, P2, P3;

  // Control points, the length (with the phases held before), then the phases from the launch number.
  static void Init(ChaoticMissile* missile, u32 launchNumber);
  void BuildControlPoints();
  f32 MeasureLength() const;
  // The placement at curve parameter u; the orientation faces from `previousPosition`.
  Transform Evaluate(f32 u, const Vec3& previousPosition) const;
  // Position only (what the length sums).
  Vec3 EvaluatePosition(f32 u) const;
  // The wobble envelope w at u: zero at both ends, full strength once the route is long enough.
  f32 Envelope(f32 u) const;
  // The route's share of the full wobble, clamp((|P3 - P0| x coefficient)^3, 0, 1), and its sideways axis.
  f32 RouteStrength() const;
  Vec3 RouteSide() const;
  Vec3 PositionAt(f32 u, const Vec3& side, f32 strength) const;
};

// The two noise phases a launch number gives (0 seeds as 1); the shared generator is not touched.
void ChaoticPhases(u32 launchNumber, f32* lateral, f32* vertical);
// One-dimensional simplex noise over the classic 256-entry permutation.
f32 SimplexNoise1D(f32 x);

class ChaoticMissile : public HomingMissile {
 public:
  static ClassDescriptor s_class;
  ChaoticMissile();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  Transform PredictTransform(f32 dt) const override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The launcher's ground point: the path starts here and now.
  void SetGroundTarget(const Vec3& point) override;
  bool TakesGroundTarget() const override { return true; }
  // The shot's random seed (a fresh shared step per pellet), set by the shot road.
  void SetLaunchNumber(u32 n) { launchNumber = n; }

  u32 launchNumber = 0;
  f64 startTime = 0.0;
  Vec3 startPosition, startForward, groundTarget;
  f32 apexSpeedCoef = 0.05f, apexDistanceCoef = 0.2f, apexAngleCoef = 0.2f;
  f32 guideDistanceCoef = 0.1f, guideAngleCoef = 6.0f;
  f32 noiseAmplitude = 30.0f, noiseDensity = 5.0f, noiseDistanceCoef = 0.005f;
  f32 rndAimOffset = 0.0f;  // the missile definition's radius
  ChaoticTrajectory trajectory;
};

ChaoticMissile* AsChaoticMissile(EngineEntity* entity);
