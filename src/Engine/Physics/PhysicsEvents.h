// What the physics world reports to its event listener after each simulation step, and the listener
// interface (eight operations in slot order). A reported collision object leads to its owner record,
// which carries the owning entity's handle; every object has a surface id. (Its own name: the hit
// world's objects are `CollisionObject`, and one program holds both.)
//
// Reports are read during the listener call only; the step runs on the game thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct PhysicsObjectOwner {
  u32 entityHandle = 0xFFFFFFFFu;
};

struct ReportedObject {
  const PhysicsObjectOwner* owner = nullptr;
  u32 surfaceId = 0;
  // Taken when the step is reported, so that a listener reading them later in the frame needs no body:
  // the body's collision flag word (`RigidObject::secondaryFlags`) and its mass (the largest float for a
  // body that does not move).
  u32 collisionFlags = 0;
  f32 mass = 3.4028235e38f;
};

struct OverlapPairReport {
  const ReportedObject* a;
  const ReportedObject* b;
};

struct ContactPointReport {
  Vec3 position;  // on the manifold's second object
  Vec3 normal;    // from the first object towards the second
  f32 distance;   // negative while penetrating
};

struct ContactManifoldReport {
  const ReportedObject* a;
  const ReportedObject* b;
  u32 firstPoint;  // into the report's point array
  u32 pointCount;
  // The approach along the normal that the step's solver took out of the pair (m/s; 0: not known). The
  // bodies' velocities after the step no longer show an impact: this is what it was.
  f32 closingSpeed = 0.0f;
};

struct PhysicsStepReport {
  const OverlapPairReport* pairs = nullptr;
  u32 pairCount = 0;
  const ContactManifoldReport* manifolds = nullptr;
  u32 manifoldCount = 0;
  const ContactPointReport* points = nullptr;
  u32 pointCount = 0;
  u32 step = 0;
};

// Slots 1, 2, 4, 5, 6 and 7 are the world's other notifications, which wrappers pass on unchanged.
class PhysicsEventListener {
 public:
  virtual ~PhysicsEventListener() = default;                     // 0
  virtual void Notify1(void* data) {}                            // 1
  virtual void Notify2(void* data) {}                            // 2
  virtual void OnStepReport(const PhysicsStepReport& report) {}  // 3
  virtual u32 Query4(void* data) { return 0; }                   // 4
  virtual void Notify5(void* data) {}                            // 5
  virtual void Notify6(void* data) {}                            // 6
  virtual f32 Query7(void* data) { return 3.4028235e38f; }       // 7
};
