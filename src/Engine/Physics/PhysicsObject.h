// Physics records: `RigidObject` (one collision object of the physics library and what the game keeps
// beside it), `Joint` (one constraint between two objects' bodies), the object manager that pools and
// frees them late, and the module-wide tables (collision-group masks, dominance table).
//
// Records are freed late: `Destroy` marks kDestroyed and queues the record; `Physics::EndFrame` frees
// the queues once per frame, so a destroyed record stays valid memory until then. Everything here runs
// on the main thread, outside a world step.
#pragma once
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Physics/ContactHistory.h"

class btCollisionObject;
class btCollisionShape;
class btRigidBody;
class btSoftBody;
class btTypedConstraint;
class PhysicsWorld;
class CharacterController;
struct Joint;
struct QueryHit;
struct QueryShape;
class QueryHitVisitor;

enum RigidObjectFlags : u32 {
  kObjectMoving = 0x1,
  kObjectKinematic = 0x2,
  kObjectSensor = 0x4,
  kObjectSoftWallMode = 0x8,
  kObjectCollidesWithNothing = 0x10,
  kObjectNoStaticCollision = 0x20,
  kObjectFrozen = 0x40,  // out of the simulation until released (SetFrozen)
  kObjectPairFilter = 0x100,
  kObjectHasDestroyCallbacks = 0x200,
  kObjectCallbacksRunning = 0x400,
  kObjectShip = 0x2000,
  kObjectShipMotor = 0x4000,
  kObjectDestroyed = 0x80000000u,
};

// secondaryFlags of the pieces a destruction throws: every piece, and the passive ones besides.
constexpr u32 kSecondaryPassiveDebris = 0x200;
constexpr u32 kSecondaryThrownPiece = 0x20000;

constexpr u32 kCollisionGroupCount = 26;
constexpr u32 kDominanceGroupCount = 32;
// Bit 29 of a query's collision mask sends it to the hit-collision world; it never names a group here.
constexpr u32 kHitWorldMaskBit = 0x20000000u;
constexpr u32 kCharacterGroup = 18;
constexpr u32 kPlaneGroup = 2;

// Position and rotation of an object frame.
struct Pose {
  Vec3 position;
  Quat rotation;
};

btTransform ToBullet(const Pose& pose);
Pose FromBullet(const btTransform& t);
namespace Physics {
// The rotation of a basis as a unit quaternion, as the physics library computes it.
Quat QuatFromBasis(const btMatrix3x3& basis);
}  // namespace Physics

// The body follows the object frame through a fixed offset: Bullet reads world × offset and a new body
// transform T becomes the world transform T × offset⁻¹.
struct ObjectMotionState final : btMotionState {
  btTransform offset = btTransform::getIdentity();
  btTransform world = btTransform::getIdentity();
  void getWorldTransform(btTransform& out) const override { out = world * offset; }
  void setWorldTransform(const btTransform& body) override { world = body * offset.inverse(); }
};

struct alignas(16) RigidObject {
  btRigidBody* body = nullptr;
  btSoftBody* softBody = nullptr;
  btCollisionObject* ghost = nullptr;
  CharacterController* controller = nullptr;
  ObjectMotionState motionState;
  Vec3 renderPosition;
  Quat renderRotation;
  Vec3 scale = Vec3::One();
  i32 interpolationSlot = -1;
  u32 flags = 0;
  u32 groupBit = 0;
  u32 collisionMask = 0;
  u32 layerMask = 0;
  u32 secondaryFlags = 0;
  u8 debris = 0;  // 1: a piece of debris, which contact sounds and effects may pass over
  i32 activationBeforeFreeze = 0;  // the body's activation state when it was frozen
  PhysicsWorld* world = nullptr;
  void* owner = nullptr;  // the owning entity, set by its physics component
  void* extra = nullptr;
  u32 jointCount = 0;
  u32 jointCapacity = 0;
  Joint** joints = nullptr;
  // Contact averages the world advances once per sub-step; the queries' touches count as its samples.
  ContactHistory contactHistory;

  // The first present collision object: body, soft body, ghost.
  btCollisionObject* CollisionObject() const;
  bool IsDestroyed() const { return (flags & kObjectDestroyed) != 0; }
  // The group number of groupBit.
  u32 Group() const;

  // Runs the destroy callbacks, leaves the world and queues the object; nothing when already destroyed
  // or while its callbacks run.
  void Destroy();
  // `callback(user)` runs once when the object is destroyed, in registration order; ignored on a
  // destroyed object or while its callbacks run.
  void AddDestroyCallback(void (*callback)(void* user), void* user);
  void AddJointsToWorld();
  void RemoveJointsFromWorld();
  // A new group replaces the group bit and mask; in a world the pairs are rebuilt at once.
  void SetCollisionGroup(u32 group);

  // Tests of a shape against `target` standing at `pose` (ObjectTests.cpp): the nearest contact, and
  // every contact point (visitor called at once). Any thread; no filter applies.
  static bool ClosestContact(QueryHit& hitOut, const QueryShape& shape, const RigidObject* target, const Pose& pose);
  static void CollectContacts(const QueryShape& shape, const RigidObject* target, const Pose& pose,
                              QueryHitVisitor& visitor);

  // Placement (ObjectPlacement.cpp). A pose or scale counts as changed from 0.0001 per component; a
  // change moves the physics object, resets its interpolation and refreshes its broadphase bounds.
  void SetPose(const Pose& pose);
  // Only with a body: the offset, the shape's scaling and a moving body's inertia follow. True when
  // the scale changed; the caller refreshes the bounds. A scale that is not finite or near 0 is
  // refused with an ERROR.
  bool SetScale(const Vec3& newScale);
  void SetPoseAndScale(const Pose& pose, const Vec3& newScale);
  // The next step reads the pose through the motion state; returns the body's previous activation state.
  int MoveKinematic(const Pose& pose);
  // A moving object or a character: render pose untouched; with `resetCurrent` the slot's current pose
  // becomes the pose and the render pose glides there over the next step.
  void SetPhysicsPose(const Pose& pose, bool resetCurrent);
  Pose GetOffsetPose() const;
  // Refreshes the physics object's interpolation transform and its bounds in the world's broadphase.
  void RefreshPlacement();

  // Dynamics (RigidDynamics.cpp): only a moving, non-kinematic body takes forces; kind 0 force,
  // 1 impulse, 2 velocity change (others do nothing). A vector or point that is not finite is refused
  // with an ERROR.
  void ApplyCentralForce(const Vec3& vector, u32 kind);
  void ApplyForceAtPoint(const Vec3& vector, const Vec3& worldPoint, u32 kind);
  // Vector and point in the object's axes, the point relative to the centre of mass.
  void ApplyLocalForceAtLocalPoint(const Vec3& vector, const Vec3& point, u32 kind);
  // Clamped to [0, 1]; a value that is not a number becomes 0.
  void SetLinearDamping(f32 value);
  void SetAngularDamping(f32 value);
  // The largest finite float for anything but a moving body.
  f32 GetMass() const;
  // mass > 0 (traps otherwise); `localInertia` null: the shape's inertia for that mass.
  void SetMass(f32 mass, const Vec3* localInertia);
  // The diagonal inertia in the object's axes; zero for anything but a moving body.
  Vec3 GetLocalInertia() const;
  void Sleep();
  void WakeUp();
  // A moving body leaves the simulation where it stands (the world neither integrates nor wakes it)
  // and stops; released, it takes back the activation state it had and is awake. Nothing for other
  // objects or when it already is so.
  void SetFrozen(bool frozen);
  bool IsFrozen() const { return (flags & kObjectFrozen) != 0; }
  // 0.8 s on the deactivation timer: a body at rest sleeps that much sooner.
  void PresetDeactivationTimer();
};

struct Joint {
  PhysicsWorld* world = nullptr;
  btTypedConstraint* constraint = nullptr;
  u32 flags = 0;

  // The world both objects count in: an object counts while it is not destroyed and its simulation
  // is not disabled; none when an object exists without a counting world.
  PhysicsWorld* FindWorld() const;
  // The object on that side; null for the library's fixed body (Constraints.cpp).
  RigidObject* GetObjectA() const;
  RigidObject* GetObjectB() const;
  // Queues the joint (once).
  void Destroy();
};

// A queue of records freed once per frame.
class PendingDeleteList {
 public:
  virtual ~PendingDeleteList() = default;
  virtual void Init() = 0;
  virtual void Shutdown() = 0;
  virtual void Flush() = 0;
  virtual bool IsEmpty() const = 0;
};

// The tables the module keeps for the game.
struct CollisionGroupMasks {
  u32 words[kCollisionGroupCount] = {};
  // Sets or clears bit j of word i and bit i of word j together.
  void SetPair(u32 i, u32 j, bool collide);
  // Fills every pair i <= j from the rule.
  void Fill(bool (*collide)(u32 i, u32 j, void* user), void* user);
};
struct DominanceTable {
  u32 words[kDominanceGroupCount] = {};
  // Word i = 2^(i+1) - 1: a body of group i is pushed by groups 0..i.
  void SetDefaults();
  // The game's changes to words 0-2 (5, 7, 4).
  void ApplyGameRules();
  // A body of group `self` takes its share of a contact with a body of group `other`.
  bool Pushes(u32 self, u32 other) const { return (words[self & 31] >> (other & 31)) & 1; }
};

namespace Physics {
CollisionGroupMasks& GroupMasks();
DominanceTable& Dominance();

// A record with no physics-library object yet: the common first step of every creator.
RigidObject* AllocRigidObject(const Pose& transform, const Pose& offset, u32 group, u32 layerMask);
// An ordinary body over `shape`, which the object takes over. `world` may be null.
RigidObject* CreateRigidObject(PhysicsWorld* world, const Pose& transform, const Vec3& scale, const Pose& offset,
                               btCollisionShape* shape, u32 group, u32 layerMask, f32 mass, f32 linearDamping,
                               f32 angularDamping);
// Wraps a constraint built between two objects' bodies (or one body and the library's fixed body).
Joint* CreateJoint(btTypedConstraint* constraint);

// Frees every queued joint and object (and the registered lists) — once per frame, main thread.
void FlushDeletions();
// Where a further queue is flushed in the frame's maintenance: before the records (the hit-collision
// records), between the joints and the objects (the vehicle physics' lists), or last (the collision
// models, which the freed objects' shapes may still name until then).
enum class FlushStage : u32 { kBeforeRecords = 0, kAfterJoints = 1, kLast = 2 };
// Main thread, after Init; the list is initialised at once and shut down by Shutdown.
void RegisterDeletionList(PendingDeleteList* list, FlushStage stage);
// For an owner that ends before the module: flushes the list one last time, shuts it down and drops it.
void UnregisterDeletionList(PendingDeleteList* list);
// Records alive now (tests and leak reports).
u64 LiveRigidObjects();
// At least `spare` object records beyond the live ones are kept, so that as many new objects take none
// from the heap.
void KeepRoomForRigidObjects(u32 spare);
u64 LiveJoints();
}  // namespace Physics
