/*
 * Builds a car's compound shape and rigid body, constructs the solver in pool memory and enters it
 * in the world and the registry, then takes the solver back through a pending list. Creation runs
 * from shapes to body to solver, since the solver is constructed around a finished body.
 * Destruction is split in two: queueing a vehicle keeps its memory intact, and the flush later
 * runs the destructor and frees the pool slot. The pending list and the registry are process-wide
 * objects built on first use.
 */
#include "Engine/VehiclePhysics/VehicleCreation.h"

#include <btBulletDynamicsCommon.h>

#include <new>

#include "Core/Base/Assert.h"
#include "Core/Containers/Hash.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"

// CreateVehiclePhysicsImpl constructs the vehicle in raw pool memory, so a type that outgrows the
// element has to stop the build here instead of overrunning its slot.
static_assert(sizeof(VehiclePhysics) <= 2560, "a vehicle fits the \"Physics/Car\" pool's element");
static_assert(alignof(VehiclePhysics) <= 64, "the pool aligns to 64");

// ---- the pool's pending list ----

namespace {

// Flushed by the frame's maintenance between the joints and the objects: a removed vehicle still
// names its body, which may be freed in the same flush.
class PendingVehicles final : public PendingDeleteList {
 public:
  void Init() override { m_pending.Reserve(128); }
  // Clearing the flag after the last flush lets a later vehicle register the list again.
  void Shutdown() override {
    Flush();
    m_registered = false;
  }
  // The vehicles were made by placement new, so the destructor is called by hand before the slot
  // goes back to the pool; `delete` would be wrong here.
  void Flush() override {
    ObjectPool& pool = Physics::CarPool();
    for (VehiclePhysics* v : m_pending) {
      v->~VehiclePhysics();
      pool.Free(v);
    }
    m_pending.Clear();
  }
  bool IsEmpty() const override { return m_pending.Empty(); }

  void Push(VehiclePhysics* v) {
    EnsureRegistered();
    m_pending.PushBack(v);
  }
  void EnsureRegistered() {
    if (m_registered) return;
    m_registered = true;
    Physics::RegisterDeletionList(this, Physics::FlushStage::kAfterJoints);
  }
  u32 Count() const { return m_pending.Size(); }

 private:
  Vector<VehiclePhysics*> m_pending;
  bool m_registered = false;
};

PendingVehicles& Pending() {
  static PendingVehicles list;
  return list;
}

// The compound of the model's shapes, placed relative to the build frame; null when shapes were
// asked for and none was built.
btCompoundShape* BuildCompound(const VehicleCreateParams& params, const btTransform& buildFrame) {
  // `true` asks for the box tree over the children; 0 is just the initial room for them.
  btCompoundShape* compound = new btCompoundShape(true, 0);
  // An empty compound is a valid result here. Null is kept for the failure case below, on which
  // the caller gives up.
  if (params.skipModelShapes || !params.collisionModel) return compound;
  // Shapes are recorded in the car's frame. With the build frame at (0, 1, 1), a shape at the
  // car's origin becomes a child at (0, -1, -1).
  const btTransform toFrame = buildFrame.inverse();
  const CollisionModel& model = *params.collisionModel;
  for (u32 i = 0; i < model.ShapeCount(); ++i) {
    const CollisionShapeRecord& record = model.Shape(i);
    ShapeDesc desc;
    ShapeDesc::FromRecord(&desc, record, params.material, nullptr, 0);
    btCollisionShape* shape = Physics::CreateShape(desc);
    // A shape that cannot be built is left out and the remaining ones still count.
    if (!shape) continue;
    const Pose recordPose{record.m_position, record.m_rotation};
    compound->addChildShape(toFrame * ToBullet(recordPose), shape);
  }
  if (compound->getNumChildShapes() == 0) {
    Physics::ReleaseShape(compound);
    return nullptr;
  }
  return compound;
}

}  // namespace

namespace VehiclePool {
void QueueRelease(VehiclePhysics* vehicle) { Pending().Push(vehicle); }
void FlushPendingReleases() { Pending().Flush(); }
bool PendingEmpty() { return Pending().IsEmpty(); }
u32 PendingCount() { return Pending().Count(); }
}  // namespace VehiclePool

// ---- registry ----

VehicleRegistry& VehicleRegistry::Get() {
  static VehicleRegistry registry;
  return registry;
}

u32 VehicleRegistry::KeyOf(const VehiclePhysics* vehicle) {
  // The hash is cut to 32 bits, so two vehicles may share a key; Find therefore compares the
  // pointers along the chain.
  return static_cast<u32>(MurmurFinalize64(reinterpret_cast<u64>(vehicle)));
}

u32 VehicleRegistry::Find(const VehiclePhysics* vehicle) const {
  for (u32 i = m_index.First(KeyOf(vehicle)); i != HashIndex::kNone; i = m_index.Next(i))
    if (m_vehicles[i] == vehicle) return i;
  return HashIndex::kNone;
}

void VehicleRegistry::Add(VehiclePhysics* vehicle) {
  // The size before the push is the slot the vehicle is about to take, so this line must come
  // first.
  m_index.Add(KeyOf(vehicle), m_vehicles.Size());
  m_vehicles.PushBack(vehicle);
}

// Fills the gap with the last vehicle to keep the array dense. Removing slot 1 of 4 moves the
// vehicle in slot 3 to slot 1 and re-keys its index entry from 3 to 1. Slot numbers therefore do
// not survive a removal.
void VehicleRegistry::Remove(VehiclePhysics* vehicle) {
  const u32 at = Find(vehicle);
  if (at == HashIndex::kNone) return;
  m_index.Remove(KeyOf(vehicle), at);
  const u32 last = m_vehicles.Size() - 1;
  if (at != last) {
    VehiclePhysics* moved = m_vehicles[last];
    m_vehicles[at] = moved;
    m_index.Remove(KeyOf(moved), last);
    m_index.Add(KeyOf(moved), at);
  }
  m_vehicles.PopBack();
}

// ---- creation ----

IVehiclePhysics* CreateVehiclePhysicsImpl(PhysicsWorld* world, RigidObject* object) {
  // The pending list joins the flush (and takes its room) with the first vehicle rather than at the
  // first one's removal, which comes in the midst of a battle.
  Pending().EnsureRegistered();
  void* memory = Physics::CarPool().Allocate();
  CORE_CHECK(memory != nullptr);
  VehiclePhysics* vehicle = new (memory) VehiclePhysics(world, object);
  // `false` leaves collisions between the constraint's linked bodies enabled.
  world->Dynamics()->addConstraint(vehicle, false);
  world->AddVehicle(vehicle);
  VehicleRegistry::Get().Add(vehicle);
  return vehicle;
}

IVehiclePhysics* CreateVehiclePhysics(PhysicsWorld* world, const VehicleCreateParams& params) {
  CORE_CHECK(world != nullptr && world->Dynamics() != nullptr);
  btTransform buildFrame = btTransform::getIdentity();
  buildFrame.setOrigin(btVector3(0.0f, kVehicleBuildFrameY, kVehicleBuildFrameZ));
  btCompoundShape* compound = BuildCompound(params, buildFrame);
  if (!compound) return nullptr;
  const int children = compound->getNumChildShapes();
  Quat rotation = Physics::QuatFromBasis(buildFrame.getBasis());
  rotation = rotation.Normalized();
  const Pose centreOfMassFrame{Vec3(0.0f, kVehicleBuildFrameY, kVehicleBuildFrameZ), rotation};
  RigidObject* object =
      Physics::CreateRigidObject(world, params.pose, Vec3::One(), centreOfMassFrame, compound, params.collisionGroup,
                                 params.filterWord, params.mass, kVehicleLinearDamping, kVehicleLinearDamping);
  CORE_CHECK(object != nullptr && object->body != nullptr);
  btRigidBody* body = object->body;
  const int state = body->getActivationState();
  // A sleeping body would stop the solver's rows from being solved, so the car is kept awake. A
  // body whose simulation is disabled stays that way.
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) body->forceActivationState(DISABLE_DEACTIVATION);
  // The car falls with its own gravity, not the world's (the library's setter keeps force = g × mass).
  body->setGravity(btVector3(0.0f, -kVehicleGravity, 0.0f));
  object->flags |= kObjectVehicleBody;

  IVehiclePhysics* vehicle = CreateVehiclePhysicsImpl(world, object);
  // The mass is split evenly: 1000 kg over 4 children gives 250 kg apiece. An empty compound
  // leaves the list empty, which also avoids a division by zero.
  if (children > 0) {
    vehicle->partMasses.Reserve(static_cast<u32>(children));
    for (int i = 0; i < children; ++i) {
      VehiclePartMass part;
      part.massShare = params.mass / static_cast<f32>(children);
      part.childShape = compound->getChildShape(i);
      vehicle->partMasses.PushBack(part);
    }
  }
  vehicle->centreOfMassShift = params.centreOfMassOffset;
  return vehicle;
}
