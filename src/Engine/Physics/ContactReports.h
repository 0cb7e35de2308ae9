// The contact records a world hands its step listener after every sub-step, and its statistics.
//
// Sensor records (an overlap with a sensor object), pair records (two solid objects touching, with
// their state) and point records (the pair's contact points) are gathered from the dispatcher's
// manifolds in parallel chunks and compacted in chunk order, so the lists follow the manifold order
// whatever the thread count. The head of each record holds named values of the manifold's first
// contact point.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct RigidObject;

// Values of a contact point the listener reads beside the geometry.
struct ContactHead {
  f32 appliedImpulse = 0.0f;
  f32 combinedFriction = 0.0f;
  f32 combinedRestitution = 0.0f;
  i32 lifeTime = 0;
};

struct alignas(16) SensorContact {
  ContactHead head;
  RigidObject* a = nullptr;
  RigidObject* b = nullptr;
};

// Position, rotation and two further vectors of one side of a pair.
struct alignas(16) KinematicRecord {
  Vec3 position;
  Quat rotation;
  Vec3 extra0;
  Vec3 extra1;
};

struct alignas(16) PairContact {
  ContactHead head;
  RigidObject* a = nullptr;
  RigidObject* b = nullptr;
  Vec3 positionA;
  Quat rotationA;
  Vec3 positionB;
  Quat rotationB;
  Vec3 extraA0, extraB0, extraA1, extraB1;
  Vec3 velocityA, velocityB, velocityA2, velocityB2;
  u32 firstPoint = 0;
  u32 endPoint = 0;
};

struct alignas(16) PointContact {
  Vec3 positionOnB;
  Vec3 normalOnB;
  i32 partA = 0, indexA = 0, partB = 0, indexB = 0;
  f32 appliedImpulse = 0.0f;
  f32 distance = 0.0f;  // negative when penetrating
};

struct ContactBuffers {
  Vector<SensorContact> sensors;
  Vector<PairContact> pairs;
  Vector<PointContact> points;
  Vector<SensorContact> sensorScratch;
  Vector<u32> sensorCounts;
  Vector<PairContact> pairScratch;
  Vector<PointContact> pointScratch;
  Vector<u32> pairCounts;
  Vector<u32> pointCounts;

  void ReserveDefaults();
  void Release();
  void ClearOutput();
};

struct PhysicsStats {
  u32 subSteps = 0;
  u32 nonMovingObjects = 0;
  u32 kinematicBodies = 0;
  u32 dynamicBodies = 0;
  u32 awakeBodies = 0;
  u32 shapes = 0;
  u32 dynamicShapes = 0;
  u32 overlappingPairs = 0;
  u32 sensorRecords = 0;
  u32 pairRecords = 0;
};

namespace Physics {
// Manifolds per gather chunk: max(64, n / threads + 1).
u32 ContactChunkSize(u32 manifolds, u32 threads);
// Whether statistics are filled after each step (the application's statistics switch).
void SetStatsEnabled(bool enabled);
bool StatsEnabled();
}  // namespace Physics
