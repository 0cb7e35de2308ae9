// The simulated world of a level: one dynamics world of the physics library and what the game keeps
// beside it (moving objects with their interpolation slots, contact buffers, statistics, the step
// listener). Objects enter and leave through AddObject / RemoveObject; `Step` advances it in fixed
// sub-steps and interpolates the render transforms.
//
// Main thread, outside a step, except the queries (PhysicsQueries.h), which may run on any thread while
// no step runs.
#pragma once
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <algorithm>

#include "Core/Containers/Vector.h"
#include "Engine/Physics/ContactReports.h"
#include "Engine/Physics/PhysicsObject.h"

class btSoftBodyRigidBodyCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btHashedOverlappingPairCache;
class btSequentialImpulseConstraintSolver;
class btGhostPairCallback;
class PhysicsWorldDebugDrawer;
class PhysicsAction;
class VehicleWorldEntry;
struct QueryShape;
struct QueryHit;
class QueryIgnoreFilter;
class QueryHitVisitor;
class QueryPairVisitor;

struct PhysicsWorldDesc {
  f32 fixedStep = 1.0f / 30.0f;
  f32 gravity = 9.8f;
  f32 contactErrorReduction = 0.8f;
};

// The game's side of a world's step. Records passed to OnContacts are valid during the call only.
class PhysicsStepListener {
 public:
  virtual void OnPreStep(u32 count, u32 subStep) = 0;
  virtual void OnPostStep(u32 subStep) = 0;
  virtual void OnContacts(const SensorContact* sensors, u32 sensorCount, const PairContact* pairs, u32 pairCount,
                          const PointContact* points, u32 pointCount, u32 subStep) = 0;
  // A pair in which an object with kObjectPairFilter takes part, before the world's narrowphase: true
  // claims the pair and the world skips its own contact work for it this step.
  virtual bool FilterPair(RigidObject* a, RigidObject* b) {
    (void)a;
    (void)b;
    return false;
  }
  // A contact that a query outside the step found (the running gear's probes) between two objects of
  // which one has kObjectPairFilter: true drops it. Any thread: `threadIndex` (1 to 63) tells the
  // calling thread's slot for what the listener keeps per thread.
  virtual bool FilterQueryContact(RigidObject* a, RigidObject* b, u32 threadIndex) {
    (void)a;
    (void)b;
    (void)threadIndex;
    return false;
  }

 protected:
  ~PhysicsStepListener() = default;
};

// Told the interpolation factor after every step.
class PhysicsInterpolationListener {
 public:
  virtual void OnInterpolate(f32 factor) = 0;

 protected:
  ~PhysicsInterpolationListener() = default;
};

// Which broadphase pairs exist (the world's pair rule).
struct PhysicsPairFilter final : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};
// The same rule over two collision objects that carry RigidObjects.
bool PhysicsObjectsPair(const btCollisionObject* a, const btCollisionObject* b);

// The dynamics world: rays through it are answered by the query layer, which walks the broadphase with
// per-thread stacks and hands rays against the program's terrain shape to that shape.
// Its actions (the characters) are not the library's: each sub-step ends with the character phase
// (CharacterController.h) in place of the library's per-action update.
// It holds soft bodies too; without any, their part of the step walks empty lists. The dominance
// table does not reach soft-body contacts: the library solves those in its own soft-body solver.
class PhysicsDynamicsWorld final : public btSoftRigidDynamicsWorld {
 public:
  using btSoftRigidDynamicsWorld::btSoftRigidDynamicsWorld;
  void rayTest(const btVector3& from, const btVector3& to, RayResultCallback& callback) const override;
  void AddCharacterAction(PhysicsAction* action) { m_characterActions.PushBack(action); }
  void RemoveCharacterAction(PhysicsAction* action);
  u32 CharacterActionCount() const { return m_characterActions.Size(); }
  // The step's sorted copy of the joints, and the island batches' list of them, keep room for this many.
  void KeepRoomForJoints(int joints) {
    m_sortedConstraints.reserve(joints);
    m_batches.constraints.reserve(joints);
  }
  // The island batches' lists of bodies and of touching pairs keep room for this many.
  void KeepRoomForBatches(int bodies, int manifolds) {
    m_batches.bodies.reserve(bodies);
    m_batches.manifolds.reserve(manifolds);
  }
  // The library's solve of the step's joints and contacts, island by island, with the islands batched
  // as the library batches them (up to the solver info's minimum batch size of joints and touching
  // pairs a group); its lists are the world's own, so that they keep the room given above.
  void solveConstraints(btContactSolverInfo& info) override;

 protected:
  void internalSingleStepSimulation(btScalar dt) override;

 private:
  // Islands gathered into groups for the solver (the islands' manager calls it once per island).
  struct IslandBatches final : btSimulationIslandManager::IslandCallback {
    btContactSolverInfo* info = nullptr;
    btConstraintSolver* solver = nullptr;
    btDispatcher* dispatcher = nullptr;
    btIDebugDraw* drawer = nullptr;
    btTypedConstraint** sorted = nullptr;  // the step's joints sorted by island
    int sortedCount = 0;
    btAlignedObjectArray<btCollisionObject*> bodies;
    btAlignedObjectArray<btPersistentManifold*> manifolds;
    btAlignedObjectArray<btTypedConstraint*> constraints;
    void processIsland(btCollisionObject** islandBodies, int bodyCount, btPersistentManifold** islandManifolds,
                       int manifoldCount, int islandId) override;
    // Solves what is gathered and empties the lists (their room stays).
    void Flush();
  };
  void RunCharacterPhase(f32 dt);
  IslandBatches m_batches;
  Vector<PhysicsAction*> m_characterActions;
  Vector<PhysicsAction*> m_recovering;
};

// The world's dispatcher: its list of the touching pairs' manifolds keeps the room it is given.
class PhysicsDispatcher final : public btCollisionDispatcher {
 public:
  using btCollisionDispatcher::btCollisionDispatcher;
  void KeepRoomForManifolds(int manifolds) { m_manifoldsPtr.reserve(manifolds); }
};

class PhysicsWorld {
 public:
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  void AddObject(RigidObject* object);
  void RemoveObject(RigidObject* object);

  // The vehicle physics' entries: each runs after every sub-step (with a listener) and interpolates
  // after the step. Adding one twice or removing one not in the list is a broken invariant.
  void AddVehicle(VehicleWorldEntry* vehicle);
  void RemoveVehicle(VehicleWorldEntry* vehicle);
  u32 VehicleCount() const { return m_vehicles.Size(); }
  void RegisterInterpolated(RigidObject* object);
  void UnregisterInterpolated(RigidObject* object);
  void AddJoint(Joint* joint);
  // Appends the static objects that count as navigation obstacles, in the world's order
  // (NavGeometry.h).
  void CollectStaticObstacles(Vector<RigidObject*>& out) const;
  // Appends the static, non-sensor objects of the groups in `groupMask` whose bounds overlap the box,
  // whatever their secondary flags, in the world's order (NavGeometry.h).
  void CollectStaticObjectsInBox(const Vec3& boxMin, const Vec3& boxMax, u32 groupMask,
                                 Vector<RigidObject*>& out) const;
  // A level's start: every moving body that may sleep and stands on something is asked to (the
  // library's state 3, "wants deactivation"), so what rests at load sleeps from the first step. It
  // stands on something when a contact within 5 cm pushes it against gravity (a normal within 45
  // degrees of up); a body touched only at its sides, or with nothing below, is left awake: asked to
  // sleep it would hang in the air until touched. Bodies kept awake or out of the simulation (states 4 and 5) and static or
  // kinematic ones are left too. Returns how many were asked.
  u32 LetBodiesSleep();

  // Advances by `seconds` in fixed sub-steps (at most kMaxSubSteps per call). Main thread.
  void Step(f32 seconds);
  // Before a step: when the world holds more compound bodies than its room was made for, the hooks'
  // kept blocks get room for the records of the pairs of twice as many touching at once
  // (BulletHooks.h), so that a new high of touching pairs later takes nothing from the heap; and when
  // a compound body has more children than that room was sized for (a car's parts join its shape
  // after the body joins the world), the records a pair's children size get room at the new size.
  // Step calls it.
  void KeepRoomForCompoundPairs();
  // Before a step too: when the world holds more rigid bodies than its room was made for, the kept
  // blocks get room for the records of twice as many, so that a later new high of bodies (drones
  // launched mid-battle) makes them and their broadphase entries without the heap. The step's own
  // arrays keep room with them: the lists of objects, the islands' union and the solver's contact rows
  // for the pairs such a count of bodies touches in, and the moving bodies' interpolation slots. The
  // room holds at least the most plus the burst below. Step calls it.
  void KeepRoomForBodies();
  // Bodies that may join in one frame on top of the most the world had (a death's wreck copies): from
  // the next step on, the room holds them too, and their broadphase entries and primitive shapes get
  // kept blocks of their own now. Never lowers an earlier burst.
  void KeepRoomForBurst(u32 bodies);
  // The game's bound of the rigid bodies the world will hold at once (its level's, the cars' and the
  // drones' the launchers bound): the next step makes the room for at least that many, so
  // that reaching it mid-battle takes nothing from the heap. Only raises the count; past it the room
  // doubles as before. Main thread, outside a step.
  void ExpectBodies(u32 bodies) { m_bodiesExpected = std::max(m_bodiesExpected, bodies); }
  u32 ExpectedBodies() const { return m_bodiesExpected; }
  // The rigid bodies in the world now.
  u32 Bodies() const { return m_bodies; }
  // And when it holds more joints than the solver's room for their rows was made for: room for twice
  // as many, and at least the expected count and the count the bodies' room brings (in a world with
  // joints, each body that room adds past the bodies now may come with a joint of its own: a wreck
  // keeps its modules on its hull, one joint each). Step calls it.
  void KeepRoomForJoints();
  // The game's bound of the joints the world will hold at once (its level's and the drones' motors):
  // as ExpectBodies, for the joints' room.
  void ExpectJoints(u32 joints) { m_jointsExpected = std::max(m_jointsExpected, joints); }
  u32 ExpectedJoints() const { return m_jointsExpected; }
  // The joints in the world now, and the count the step keeps room for.
  u32 Joints() const { return static_cast<u32>(m_dynamics->getNumConstraints()); }
  u32 JointRoom() const { return m_jointRoom; }
  // Filled after each sub-step by Step; public for the tests of the gathering.
  void GatherContacts();
  void UpdateStats(u32 subSteps);

  // Queries (PhysicsQueries.cpp): any thread, while no step runs and nothing changes the world.
  static bool RayTestAny(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask,
                         QueryIgnoreFilter* ignore);
  // `hitOut` may be null; written only on a hit.
  static RigidObject* RayTestClosest(QueryHit* hitOut, const PhysicsWorld* world, const Vec3& from, const Vec3& to,
                                     u32 collisionMask, u32 layerMask, QueryIgnoreFilter* ignore);
  // Every hit in the library's report order; the visitor runs after the traversal.
  static void RayTestAll(const PhysicsWorld* world, const Vec3& from, const Vec3& to, u32 collisionMask, u32 layerMask,
                         QueryIgnoreFilter* ignore, QueryHitVisitor& visitor);
  static bool SweepAny(const PhysicsWorld* world, const QueryShape& shape, const Vec3& displacement, u32 collisionMask,
                       u32 layerMask, QueryIgnoreFilter* ignore);
  static RigidObject* SweepClosest(QueryHit* hitOut, const PhysicsWorld* world, const QueryShape& shape,
                                   const Vec3& displacement, u32 collisionMask, u32 layerMask,
                                   QueryIgnoreFilter* ignore);
  static void SweepAll(const PhysicsWorld* world, const QueryShape& shape, const Vec3& displacement, u32 collisionMask,
                       u32 layerMask, QueryIgnoreFilter* ignore, QueryHitVisitor& visitor);

  // Overlap and contact queries (OverlapQueries.cpp), same threads as the ray queries. The sphere and
  // box forms compare bounding boxes only; the shape forms run the narrow phase. Visitors run after
  // the search, once per entry, in the order collected.
  static bool OverlapSphereAny(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask,
                               u32 layerMask, QueryIgnoreFilter* ignore);
  static bool OverlapBoxAny(const PhysicsWorld* world, const Vec3& boxMin, const Vec3& boxMax, u32 collisionMask,
                            u32 layerMask, QueryIgnoreFilter* ignore);
  static void CollectSpherePairs(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask,
                                 u32 layerMask, QueryIgnoreFilter* ignore, QueryPairVisitor& visitor);
  // Makes the calling thread's room for the overlap queries' lists and their temporary memory, which
  // its first query makes otherwise (a level's start calls it, so that a battle's first blast does not).
  static void KeepQueryRoom();
  static void CollectBoxPairs(const PhysicsWorld* world, const Vec3& boxMin, const Vec3& boxMax, u32 collisionMask,
                              u32 layerMask, QueryIgnoreFilter* ignore, QueryPairVisitor& visitor);
  // True at the first object the shape touches by at least its minPenetration.
  static bool OverlapShapeAny(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                              QueryIgnoreFilter* ignore);
  static void CollectShapePairs(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                                QueryIgnoreFilter* ignore, QueryPairVisitor& visitor);
  // One QueryHit per contact point: the other object, its shape and material, the normal from it
  // towards the shape, the point on its surface and the signed distance in `fraction`.
  static void CollectContacts(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                              QueryIgnoreFilter* ignore, QueryHitVisitor& visitor);

  // The pair filter of every query outside the step (any thread, as the queries): 1 when the step
  // listener drops the contact (asked only when an object has kObjectPairFilter), else 0 after
  // recording the touching pair for both objects. The records are kept per thread and folded into
  // both objects' contact histories by the next sub-step (Physics/QueryContacts.h).
  u32 ReportQueryContact(const btCollisionObject* a, const btCollisionObject* b, u32 threadIndex) const;

  void AddInterpolationListener(PhysicsInterpolationListener* listener) { m_interpolationListeners.PushBack(listener); }
  void RemoveInterpolationListener(PhysicsInterpolationListener* listener);

  static constexpr u32 kMaxSubSteps = 8;
  // A body meets about this many others at once at the most (a ring of them round it on the ground and
  // a few on top): each compound body the room is made for brings room for half as many pairs of
  // compound bodies, as each pair has two, and for as many pairs with plain bodies.
  static constexpr u32 kTouchingPerBody = 8;
  // The count of rigid bodies the step keeps room for (KeepRoomForBodies), and the touching pairs such
  // a count brings: what the listeners of the step's contacts size their own records by.
  u32 BodyRoom() const { return m_bodyRoom; }
  u32 TouchingPairRoom() const { return m_bodyRoom * kTouchingPerBody / 2; }

  PhysicsDynamicsWorld* Dynamics() const { return m_dynamics; }
  btCollisionDispatcher* Dispatcher() const { return m_dispatcher; }
  btDbvtBroadphase* Broadphase() const { return m_broadphase; }
  f32 FixedStep() const { return m_fixedStep; }
  u32 SubStepCounter() const { return m_subStepCounter; }
  f32 Accumulator() const { return m_accumulator; }
  f32 InterpolationFactor() const { return m_interpolation; }
  const btVector3& Gravity() const { return m_gravityVector; }
  f32 ContactErrorReduction() const { return m_contactErrorReduction; }
  const PhysicsStats& Stats() const { return m_stats; }
  const ContactBuffers& Contacts() const { return m_contacts; }
  // The dynamics world's debug drawer; each step starts by clearing it.
  PhysicsWorldDebugDrawer* DebugDrawer() const { return m_debugDrawer; }
  PhysicsStepListener* Listener() const { return m_listener; }
  // The objects that hold soft bodies, in the order they came (a removal moves the last into its place).
  RigidObject* const* SoftBodyObjects() const { return m_softBodies.Data(); }
  u32 SoftBodyCount() const { return m_softBodies.Size(); }
  void* UserPointer() const { return m_user; }
  void SetUserPointer(void* user) { m_user = user; }

  u32 SlotCount() const { return m_interpolated.Size(); }
  RigidObject* SlotObject(u32 slot) const { return m_interpolated[slot]; }
  KinematicRecord& SlotRecord(u32 slot) { return m_kinematic[slot]; }
  const Pose& PreviousTransform(u32 slot) const { return m_previous[slot]; }
  const Pose& CurrentTransform(u32 slot) const { return m_current[slot]; }
  // A jump of the object: the render pose does not glide from the old place (ObjectPlacement.cpp).
  void SetSlotPoses(u32 slot, const Pose& pose, bool previousToo) {
    m_current[slot] = pose;
    if (previousToo) m_previous[slot] = pose;
  }
  bool SlotBit(u32 slot) const { return m_slotBits[slot] != 0; }
  void SetSlotBit(u32 slot, bool on) { m_slotBits[slot] = on ? 1 : 0; }

 private:
  friend PhysicsWorld* CreateWorldRecord(const PhysicsWorldDesc& desc, PhysicsStepListener* listener);
  friend void DestroyWorldRecord(PhysicsWorld* world);
  PhysicsWorld() = default;
  ~PhysicsWorld() = default;
  void SnapshotAndSync();
  void Interpolate(f32 factor);
  // Each object's contact history takes its step (once per sub-step).
  void AdvanceContactHistories();

  PhysicsDynamicsWorld* m_dynamics = nullptr;
  btSoftBodyRigidBodyCollisionConfiguration* m_configuration = nullptr;
  btHashedOverlappingPairCache* m_pairCache = nullptr;
  btDbvtBroadphase* m_broadphase = nullptr;
  btCollisionDispatcher* m_dispatcher = nullptr;
  btSequentialImpulseConstraintSolver* m_solver = nullptr;
  btGhostPairCallback* m_ghostCallback = nullptr;
  PhysicsPairFilter m_pairFilter;
  PhysicsStepListener* m_listener = nullptr;
  f32 m_fixedStep = 0.0f;
  u32 m_subStepCounter = 0;
  f32 m_accumulator = 0.0f;
  f32 m_interpolation = 0.0f;
  void* m_user = nullptr;
  btVector3 m_gravityVector{0, 0, 0};
  f32 m_gravity = 0.0f;
  f32 m_contactErrorReduction = 0.0f;
  PhysicsStats m_stats;
  PhysicsWorldDebugDrawer* m_debugDrawer = nullptr;
  ContactBuffers m_contacts;
  Vector<RigidObject*> m_interpolated;
  Vector<KinematicRecord> m_kinematic;
  Vector<Pose> m_previous;
  Vector<Pose> m_current;
  Vector<u8> m_slotBits;  // one byte per slot: worker ranges never share a word
  Vector<RigidObject*> m_softBodies;
  // Rigid bodies of a compound shape in the world now, the most it has had, and the count the room for
  // their touching pairs' records was made for, with the most children of one such body it was sized
  // for (KeepRoomForCompoundPairs).
  u32 m_compoundBodies = 0;
  u32 m_compoundBodiesMost = 0;
  u32 m_compoundPairRoom = 0;
  u32 m_compoundChildrenRoom = 0;
  // Rigid bodies in the world now, the most it has had, and the count of bodies kept room for.
  u32 m_bodies = 0;
  u32 m_bodiesMost = 0;
  u32 m_bodyRoom = 0;
  u32 m_burstBodies = 0;
  // The count the game expects at once (ExpectBodies); the room is made for at least it.
  u32 m_bodiesExpected = 0;
  // The count of joints the solver keeps room for, the game's bound, and the bound the bodies' room
  // brings (KeepRoomForBodies).
  u32 m_jointRoom = 0;
  u32 m_jointsExpected = 0;
  u32 m_jointsForBodyRoom = 0;
  Vector<RigidObject*> m_characters;
  Vector<VehicleWorldEntry*> m_vehicles;
  Vector<PhysicsInterpolationListener*> m_interpolationListeners;
};

namespace Physics {
// Traps unless the fixed step and the contact error reduction are above 0.
PhysicsWorld* CreateWorld(const PhysicsWorldDesc& desc, PhysicsStepListener* listener);
// Every object must have left the world before.
void DestroyWorld(PhysicsWorld* world);
}  // namespace Physics
