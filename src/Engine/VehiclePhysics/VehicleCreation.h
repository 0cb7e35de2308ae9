// A car's physics in one call: CreateVehiclePhysics builds the compound body, the rigid object that
// carries it, the vehicle solver around it, joins the solver to the world as a constraint on the body
// and registers it among the live vehicles. Removed vehicles wait in the pool's pending list until the
// physics module's frame maintenance destroys them.
//
// Main thread, outside a world step.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"
#include "Engine/Physics/PhysicsObject.h"

class IVehiclePhysics;
class VehiclePhysics;
class CollisionModel;
struct Material;

struct VehicleCreateParams {
  Pose pose;                              // the car's world pose
  btVector3 centreOfMassOffset{0, 0, 0};  // stored in the vehicle as it stands
  const CollisionModel* collisionModel = nullptr;
  bool skipModelShapes = true;  // the car adds its shapes later
  u32 collisionGroup = 16;
  u32 filterWord = 1;  // the body's layer mask, the running gear's second probe mask
  f32 mass = 1000.0f;  // kg
  const Material* material = nullptr;
};

// The build frame: the compound and the body's centre of mass start 1 m up and 1 m along +z of the car.
inline constexpr f32 kVehicleBuildFrameY = 1.0f;
inline constexpr f32 kVehicleBuildFrameZ = 1.0f;
// Linear damping of the body, and in anchor mode.
inline constexpr f32 kVehicleLinearDamping = 0.2f;
inline constexpr f32 kVehicleAnchorDamping = 0.7f;
// The car's gravity, m/s² (times the vehicle's gravityScale).
inline constexpr f32 kVehicleGravity = 20.0f;

// Null when shapes were asked for and none was built (nothing is left behind then).
IVehiclePhysics* CreateVehiclePhysics(PhysicsWorld* world, const VehicleCreateParams& params);

// Every live vehicle (created and not yet removed), with a hash index over the pointers.
class VehicleRegistry {
 public:
  static VehicleRegistry& Get();
  void Add(VehiclePhysics* vehicle);
  // Nothing when the vehicle is not there.
  void Remove(VehiclePhysics* vehicle);
  bool Contains(const VehiclePhysics* vehicle) const { return Find(vehicle) != HashIndex::kNone; }
  u32 Find(const VehiclePhysics* vehicle) const;
  u32 Size() const { return m_vehicles.Size(); }
  VehiclePhysics* At(u32 i) const { return m_vehicles[i]; }
  static u32 KeyOf(const VehiclePhysics* vehicle);

 private:
  Vector<VehiclePhysics*> m_vehicles;
  HashIndex m_index{256};
};

namespace VehiclePool {
// Appends a removed vehicle; it is destroyed at the next flush.
void QueueRelease(VehiclePhysics* vehicle);
// Destroys every queued vehicle and gives its memory back to "Physics/Car".
void FlushPendingReleases();
bool PendingEmpty();
u32 PendingCount();
}  // namespace VehiclePool
