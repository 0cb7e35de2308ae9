#include "Engine/Physics/PhysicsWorld.h"

#include "Engine/Physics/PhysicsObjectManager.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsDebugDraw.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsStep.h"

// ---- pair rule ----

namespace {
bool StaticOrKinematic(const btCollisionObject* o) {
  return (o->getCollisionFlags() & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) != 0;
}
bool Static(const btCollisionObject* o) { return (o->getCollisionFlags() & btCollisionObject::CF_STATIC_OBJECT) != 0; }
}  // namespace

bool PhysicsObjectsPair(const btCollisionObject* a, const btCollisionObject* b) {
  const RigidObject* ra = static_cast<const RigidObject*>(a->getUserPointer());
  const RigidObject* rb = static_cast<const RigidObject*>(b->getUserPointer());
  CORE_DEBUG_CHECK(ra != nullptr && rb != nullptr);
  if (StaticOrKinematic(a) && StaticOrKinematic(b)) return false;
  if (Static(a) && (rb->flags & kObjectNoStaticCollision)) return false;
  if (Static(b) && (ra->flags & kObjectNoStaticCollision)) return false;
  if ((ra->flags | rb->flags) & kObjectCollidesWithNothing) return false;
  if ((ra->layerMask & rb->layerMask) == 0) return false;
  if ((rb->collisionMask & ra->groupBit) == 0 || (ra->collisionMask & rb->groupBit) == 0) return false;
  return a->checkCollideWith(b) && b->checkCollideWith(a);
}

bool PhysicsPairFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
  return PhysicsObjectsPair(static_cast<const btCollisionObject*>(a->m_clientObject),
                            static_cast<const btCollisionObject*>(b->m_clientObject));
}

void PhysicsDynamicsWorld::rayTest(const btVector3& from, const btVector3& to, RayResultCallback& callback) const {
  // The query layer's callbacks learn the child and frame of each hit.
  QueryRayCallback* query = dynamic_cast<QueryRayCallback*>(&callback);
  Physics::WalkRay(this, from, to, callback, query ? &query->context : nullptr);
}

void PhysicsDynamicsWorld::RemoveCharacterAction(PhysicsAction* action) {
  for (u32 i = 0; i < m_characterActions.Size(); ++i) {
    if (m_characterActions[i] != action) continue;
    m_characterActions.EraseAt(i);  // order kept: the phase runs the characters in the order they came
    return;
  }
}

namespace {
// The island a joint belongs to: its first body's, or its second's when the first is in none (static).
int JointIsland(const btTypedConstraint* joint) {
  const int a = joint->getRigidBodyA().getIslandTag();
  return a >= 0 ? a : joint->getRigidBodyB().getIslandTag();
}
struct ByIsland {
  bool operator()(const btTypedConstraint* lhs, const btTypedConstraint* rhs) const {
    return JointIsland(lhs) < JointIsland(rhs);
  }
};
}  // namespace

void PhysicsDynamicsWorld::solveConstraints(btContactSolverInfo& info) {
  m_sortedConstraints.resize(m_constraints.size());
  for (int i = 0; i < m_constraints.size(); ++i) m_sortedConstraints[i] = m_constraints[i];
  // The library's own sort (not a stable one): the same joints come out in the same order as before.
  m_sortedConstraints.quickSort(ByIsland());
  m_batches.info = &info;
  m_batches.solver = m_constraintSolver;
  m_batches.dispatcher = getDispatcher();
  m_batches.drawer = getDebugDrawer();
  m_batches.sorted = m_sortedConstraints.size() ? &m_sortedConstraints[0] : nullptr;
  m_batches.sortedCount = m_sortedConstraints.size();
  m_batches.bodies.resize(0);
  m_batches.manifolds.resize(0);
  m_batches.constraints.resize(0);
  m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
  m_islandManager->buildAndProcessIslands(getDispatcher(), this, &m_batches);
  m_batches.Flush();
  m_constraintSolver->allSolved(info, getDebugDrawer());
}

void PhysicsDynamicsWorld::IslandBatches::processIsland(btCollisionObject** islandBodies, int bodyCount,
                                                        btPersistentManifold** islandManifolds, int manifoldCount,
                                                        int islandId) {
  if (islandId < 0) {
    // Islands not split: everything at once, with every joint.
    solver->solveGroup(islandBodies, bodyCount, islandManifolds, manifoldCount, sorted, sortedCount, *info, drawer,
                       dispatcher);
    return;
  }
  // The island's joints: a run of the sorted list.
  int first = 0;
  while (first < sortedCount && JointIsland(sorted[first]) != islandId) ++first;
  int count = 0;
  for (int i = first; i < sortedCount; ++i) count += JointIsland(sorted[i]) == islandId ? 1 : 0;
  btTypedConstraint** joints = first < sortedCount ? sorted + first : nullptr;
  if (info->m_minimumSolverBatchSize <= 1) {
    solver->solveGroup(islandBodies, bodyCount, islandManifolds, manifoldCount, joints, count, *info, drawer,
                       dispatcher);
    return;
  }
  for (int i = 0; i < bodyCount; ++i) bodies.push_back(islandBodies[i]);
  for (int i = 0; i < manifoldCount; ++i) manifolds.push_back(islandManifolds[i]);
  for (int i = 0; i < count; ++i) constraints.push_back(joints[i]);
  if (constraints.size() + manifolds.size() > info->m_minimumSolverBatchSize) Flush();
}

void PhysicsDynamicsWorld::IslandBatches::Flush() {
  solver->solveGroup(bodies.size() ? &bodies[0] : nullptr, bodies.size(),
                     manifolds.size() ? &manifolds[0] : nullptr, manifolds.size(),
                     constraints.size() ? &constraints[0] : nullptr, constraints.size(), *info, drawer, dispatcher);
  bodies.resize(0);
  manifolds.resize(0);
  constraints.resize(0);
}

void PhysicsDynamicsWorld::internalSingleStepSimulation(btScalar dt) {
  btSoftRigidDynamicsWorld::internalSingleStepSimulation(dt);
  RunCharacterPhase(dt);
}

namespace {
struct ActionUpdateBody final : btIParallelForBody {
  PhysicsAction* const* actions;
  btCollisionWorld* world;
  f32 dt;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) actions[i]->updateAction(world, dt);
  }
};
struct ActionRecoverBody final : btIParallelForBody {
  PhysicsAction* const* actions;
  btCollisionWorld* world;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) actions[i]->RecoverStep(world);
  }
};
struct ActionApplyBody final : btIParallelForBody {
  PhysicsAction* const* actions;
  btCollisionWorld* world;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) actions[i]->ApplyTransform(world);
  }
};
}  // namespace

void PhysicsDynamicsWorld::RunCharacterPhase(f32 dt) {
  const u32 n = m_characterActions.Size();
  if (n == 0) return;
  ActionUpdateBody update;
  update.actions = m_characterActions.Data();
  update.world = this;
  update.dt = dt;
  Physics::ParallelLoop(n, update);
  ActionApplyBody apply;
  apply.actions = m_characterActions.Data();
  apply.world = this;
  Physics::ParallelLoop(n, apply);
  // Each pass either ends a character's recovery or counts against its pass limit, so this ends.
  for (;;) {
    for (PhysicsAction* a : m_characterActions) a->RefreshBroadphase(this, false);
    m_recovering.Clear();
    for (PhysicsAction* a : m_characterActions) {
      if (a->NeedsRecovery()) m_recovering.PushBack(a);
    }
    if (m_recovering.Empty()) break;
    ActionRecoverBody recover;
    recover.actions = m_recovering.Data();
    recover.world = this;
    Physics::ParallelLoop(m_recovering.Size(), recover);
    apply.actions = m_recovering.Data();
    Physics::ParallelLoop(m_recovering.Size(), apply);
  }
}

// Pairs of an object with the pair-filter mark go to the step listener first.
static void PhysicsNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                const btDispatcherInfo& info) {
  const btCollisionObject* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const btCollisionObject* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  RigidObject* ra = static_cast<RigidObject*>(a->getUserPointer());
  RigidObject* rb = static_cast<RigidObject*>(b->getUserPointer());
  if (ra && rb && ((ra->flags | rb->flags) & kObjectPairFilter)) {
    PhysicsWorld* world = ra->world ? ra->world : rb->world;
    PhysicsStepListener* listener = world ? world->Listener() : nullptr;
    if (listener && listener->FilterPair(ra, rb)) return;
  }
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// ---- creation ----

PhysicsWorld* CreateWorldRecord(const PhysicsWorldDesc& desc, PhysicsStepListener* listener) {
  CORE_CHECK(desc.fixedStep > 0.0f && desc.contactErrorReduction > 0.0f);
  PhysicsWorld* w = new PhysicsWorld();
  w->m_fixedStep = desc.fixedStep;
  w->m_gravity = desc.gravity;
  w->m_contactErrorReduction = desc.contactErrorReduction;
  w->m_gravityVector = btVector3(0, -desc.gravity, 0);
  w->m_listener = listener;

  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 4096;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
  info.m_customCollisionAlgorithmMaxElementSize = 0;
  info.m_useEpaPenetrationAlgorithm = 1;
  w->m_configuration = new btSoftBodyRigidBodyCollisionConfiguration(info);
  w->m_pairCache = new btHashedOverlappingPairCache();
  w->m_broadphase = new btDbvtBroadphase(w->m_pairCache);
  // One solver: the library's own loops run on one thread in this build.
  w->m_solver = new PhysicsDominanceSolver();
  w->m_ghostCallback = new btGhostPairCallback();
  w->m_dispatcher = new PhysicsDispatcher(w->m_configuration);
  w->m_dispatcher->setNearCallback(&PhysicsNearCallback);
  w->m_dynamics = new PhysicsDynamicsWorld(w->m_dispatcher, w->m_broadphase, w->m_solver, w->m_configuration);
  w->m_dynamics->setGravity(w->m_gravityVector);
  w->m_dynamics->getWorldInfo().m_gravity = w->m_gravityVector;
  static_cast<btOverlappingPairCache*>(w->m_pairCache)->setInternalGhostPairCallback(w->m_ghostCallback);
  w->m_pairCache->setOverlapFilterCallback(&w->m_pairFilter);
  w->m_debugDrawer = new PhysicsWorldDebugDrawer();
  w->m_dynamics->setDebugDrawer(w->m_debugDrawer);
  w->m_contacts.ReserveDefaults();
  w->m_interpolated.Reserve(1024);
  w->m_kinematic.Reserve(1024);
  w->m_previous.Reserve(1024);
  w->m_current.Reserve(1024);
  w->m_slotBits.Reserve(1024);
  w->m_softBodies.Reserve(256);
  w->m_characters.Reserve(256);
  w->m_vehicles.Reserve(256);
  w->m_interpolationListeners.Reserve(256);
  return w;
}

void DestroyWorldRecord(PhysicsWorld* w) {
  CORE_CHECK(w->m_interpolated.Empty() && w->m_vehicles.Empty());
  delete w->m_dynamics;
  delete w->m_dispatcher;
  delete w->m_configuration;
  delete w->m_broadphase;
  delete w->m_pairCache;
  delete w->m_solver;
  delete w->m_ghostCallback;
  delete w->m_debugDrawer;
  w->m_contacts.Release();
  delete w;
}

namespace Physics {
PhysicsWorld* CreateWorld(const PhysicsWorldDesc& desc, PhysicsStepListener* listener) {
  return CreateWorldRecord(desc, listener);
}
void DestroyWorld(PhysicsWorld* world) {
  // The frame would step it after it is gone.
  CORE_CHECK(!IsFrameWorld(world));
  if (world) DestroyWorldRecord(world);
}
}  // namespace Physics

// ---- objects ----

void PhysicsWorld::AddVehicle(VehicleWorldEntry* vehicle) {
  CORE_CHECK(vehicle != nullptr);
  for (VehicleWorldEntry* v : m_vehicles) CORE_CHECK(v != vehicle);
  m_vehicles.PushBack(vehicle);
  Physics::Manager().AddVehicle(vehicle);
}

void PhysicsWorld::RemoveVehicle(VehicleWorldEntry* vehicle) {
  for (u32 i = 0; i < m_vehicles.Size(); ++i) {
    if (m_vehicles[i] != vehicle) continue;
    m_vehicles.EraseAt(i);
    Physics::Manager().RemoveVehicle(vehicle);
    return;
  }
  CORE_TRAP();
}

namespace {

bool IsCompound(const btCollisionObject* object) {
  const btCollisionShape* shape = object->getCollisionShape();
  return shape && shape->isCompound();
}
}  // namespace

void PhysicsWorld::KeepRoomForCompoundPairs() {
  if (m_compoundBodies == 0 && m_compoundBodiesMost <= m_compoundPairRoom) return;
  // The children are counted at every step, not as a body is added: a car's parts join its shape
  // after that, and a pair's child tables are as large as its children make them.
  u32 children = 0;
  const btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    if (!IsCompound(objects[i])) continue;
    const int n = static_cast<const btCompoundShape*>(objects[i]->getCollisionShape())->getNumChildShapes();
    children = std::max(children, static_cast<u32>(n));
  }
  if (m_compoundBodiesMost <= m_compoundPairRoom && children <= m_compoundChildrenRoom) return;
  // Room for twice the count, as a list's capacity grows: bodies that come and go (a car's wreck
  // stays a while beside the car that respawned) pass the count again and again, and each new room
  // is a burst of heap calls, so it comes seldom and mostly as the level fills.
  const u32 room = std::max(m_compoundPairRoom, 2 * m_compoundBodiesMost);
  const auto pairsOf = [](u32 bodies, u32 kids) {
    return Physics::PairRoom{bodies * (kTouchingPerBody / 2), bodies * kTouchingPerBody, kids};
  };
  const u32 kids = std::max(children, m_compoundChildrenRoom);
  Physics::ReservePairRecords(pairsOf(room, kids), pairsOf(m_compoundPairRoom, m_compoundChildrenRoom));
  m_compoundPairRoom = room;
  m_compoundChildrenRoom = kids;
}

void PhysicsWorld::KeepRoomForBodies() {
  // Room for a burst on top of the most: the bodies that may join within one frame, before the next
  // step could make room for them; and at least what the game expects.
  const u32 need = m_bodiesMost + m_burstBodies;
  const bool passed = need > m_bodyRoom;
  if (!passed && m_bodiesExpected <= m_bodyRoom) return;
  // Twice the count, for the reason the pairs' room doubles (the burst counted in, so that new room
  // comes no more often than without it), and at least the expected count: the body's record, its
  // broadphase entry, and the entry's tree leaf with the inner node the leaf brings. (Shapes are kept
  // by their size as bodies go; their kinds come and go too unevenly for a room of their own.)
  const u32 room = std::max(passed ? 2 * need : m_bodyRoom, m_bodiesExpected);
  const u32 more = room - m_bodyRoom;
  Physics::ReserveRecords(sizeof(btRigidBody), more);
  Physics::ReserveRecords(sizeof(btDbvtProxy), more);
  Physics::ReserveRecords(sizeof(btDbvtNode), 2 * more);
  // The step's own arrays, sized by the library to each new high: the world's lists of objects, the
  // islands' union of every object, and the solver's rows of the touching pairs those bodies bring.
  btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  const int objectRoom = objects.size() + static_cast<int>(room - m_bodies);
  objects.reserve(objectRoom);
  m_dynamics->getNonStaticRigidBodies().reserve(static_cast<int>(room));
  btUnionFind& islands = m_dynamics->getSimulationIslandManager()->getUnionFind();
  // Each step resets it to the object count before use, and a smaller count keeps the capacity.
  if (islands.getNumElements() < objectRoom) islands.allocate(objectRoom);
  static_cast<PhysicsDominanceSolver*>(m_solver)->KeepRoomFor(static_cast<int>(room),
                                                              static_cast<int>(room * kTouchingPerBody / 2));
  m_dynamics->KeepRoomForBatches(static_cast<int>(room), static_cast<int>(room * kTouchingPerBody / 2));
  static_cast<PhysicsDispatcher*>(m_dispatcher)->KeepRoomForManifolds(static_cast<int>(room * kTouchingPerBody / 2));
  // Their object records (the pool grows by blocks of a few hundred), and the interpolation slots of
  // the moving ones (every body at the most), beside the characters' and soft bodies' slots there now.
  const u32 slots = room + m_characters.Size() + m_softBodies.Size();
  m_interpolated.Reserve(slots);
  m_kinematic.Reserve(slots);
  m_previous.Reserve(slots);
  m_current.Reserve(slots);
  m_slotBits.Reserve(slots);
  Physics::KeepRoomForRigidObjects(room - m_bodies);
  // The broadphase walks its trees with a stack of node pairs, made at a tree's first walk and doubled
  // when deeper: room for what twice the bodies' leaves may push.
  for (btDbvt& tree : m_broadphase->m_sets)
    if (tree.m_stkStack.capacity() < static_cast<int>(2 * room))
      tree.m_stkStack.reserve(static_cast<int>(std::max(2 * room, 128u)));
  // And a new entry's walk of the trees, a leaf and an inner node for each body of the room: last, so
  // that the arrays above, which share its sizes, keep their blocks apart from its.
  Physics::ReserveTreeWalks(2 * room, 2 * m_bodyRoom);
  // The islands' manager gathers the awake islands' bodies and touching pairs in lists of its own,
  // which double at each new high of them: their room itself, so that no other record of their sizes
  // can have taken a kept block first.
  Physics::KeepRoomForIslands(*m_dynamics->getSimulationIslandManager(), static_cast<int>(room),
                              static_cast<int>(room * kTouchingPerBody / 2));
  // And a kept block for each size such lists of the step double through, for the rest of them: the
  // broadphase's pair table grows so at a new high of overlapping pairs.
  Physics::ReserveListDoublings(1, room, m_bodyRoom);
  Physics::ReserveListDoublings(1, room * kTouchingPerBody / 2, m_bodyRoom * kTouchingPerBody / 2);
  // Each body the room adds may bring a joint (a wreck's modules hang on its hull, one joint each); a
  // world that holds none has no such kind of body, and its first joints come as before.
  if (Joints() > 0) m_jointsForBodyRoom = std::max(m_jointsForBodyRoom, Joints() + (room - std::min(room, m_bodies)));
  m_bodyRoom = room;
}

void PhysicsWorld::KeepRoomForBurst(u32 bodies) {
  if (bodies <= m_burstBodies) return;
  const u32 more = bodies - m_burstBodies;
  m_burstBodies = bodies;
  // Their broadphase entries and the shapes of their own (one primitive each, of whichever kind) share
  // their size classes with the pairs' records, which a crowded world's contacts may have taken: the
  // burst gets blocks of its own there. The bodies' records come with the room the next step makes.
  Physics::ReserveRecords(sizeof(btDbvtProxy), more);
  Physics::ReserveRecords(sizeof(btDbvtNode), 2 * more);
  for (size_t bytes : {sizeof(btBoxShape), sizeof(btSphereShape), sizeof(btCapsuleShape), sizeof(btCylinderShape),
                       sizeof(btConeShape)})
    Physics::ReserveRecords(bytes, more);
}

void PhysicsWorld::KeepRoomForJoints() {
  const u32 joints = Joints();
  const bool passed = joints > m_jointRoom;
  const u32 bound = std::max(m_jointsExpected, m_jointsForBodyRoom);
  if (!passed && bound <= m_jointRoom) return;
  m_jointRoom = std::max(passed ? 2 * joints : m_jointRoom, bound);
  m_dynamics->KeepRoomForJoints(static_cast<int>(m_jointRoom));
  static_cast<PhysicsDominanceSolver*>(m_solver)->KeepRoomForJoints(static_cast<int>(m_jointRoom));
}

void PhysicsWorld::AddObject(RigidObject* object) {
  CORE_CHECK(object->world == nullptr && !object->IsDestroyed());
  object->world = this;
  if (object->body) {
    if (IsCompound(object->body) && ++m_compoundBodies > m_compoundBodiesMost) m_compoundBodiesMost = m_compoundBodies;
    if (++m_bodies > m_bodiesMost) m_bodiesMost = m_bodies;
    m_dynamics->addRigidBody(object->body);
    if (!object->body->isStaticObject()) RegisterInterpolated(object);
  } else if (object->ghost) {
    btPairCachingGhostObject* ghost = static_cast<btPairCachingGhostObject*>(object->ghost);
    ghost->getOverlappingPairCache()->setOverlapFilterCallback(&m_pairFilter);
    m_characters.PushBack(object);
    m_dynamics->addCollisionObject(ghost, btBroadphaseProxy::CharacterFilter,
                                   btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    if (object->controller) m_dynamics->AddCharacterAction(object->controller);
    RegisterInterpolated(object);
  } else if (object->softBody) {
    // The world's pair rule decides the soft body's pairs, as for every other object.
    m_dynamics->addSoftBody(object->softBody);
    m_softBodies.PushBack(object);
  }
  if (object->jointCount) object->AddJointsToWorld();
}

void PhysicsWorld::RemoveObject(RigidObject* object) {
  CORE_CHECK(object->world == this);
  if (object->body) {
    if (IsCompound(object->body) && m_compoundBodies > 0) --m_compoundBodies;
    if (m_bodies > 0) --m_bodies;
    m_dynamics->removeRigidBody(object->body);
    if (object->interpolationSlot >= 0) UnregisterInterpolated(object);
  } else if (object->ghost) {
    btPairCachingGhostObject* ghost = static_cast<btPairCachingGhostObject*>(object->ghost);
    ghost->getOverlappingPairCache()->setOverlapFilterCallback(nullptr);
    if (object->interpolationSlot >= 0) UnregisterInterpolated(object);
    if (object->controller) m_dynamics->RemoveCharacterAction(object->controller);
    m_dynamics->removeCollisionObject(ghost);
    for (u32 i = 0; i < m_characters.Size(); ++i) {
      if (m_characters[i] != object) continue;
      m_characters.EraseSwap(i);
      break;
    }
  } else if (object->softBody) {
    m_dynamics->removeSoftBody(object->softBody);
    for (u32 i = 0; i < m_softBodies.Size(); ++i) {
      if (m_softBodies[i] != object) continue;
      m_softBodies.EraseSwap(i);
      break;
    }
  }
  object->world = nullptr;
  if (object->jointCount) object->RemoveJointsFromWorld();
}

void PhysicsWorld::RegisterInterpolated(RigidObject* object) {
  CORE_CHECK(object->interpolationSlot < 0);
  const u32 slot = m_interpolated.Size();
  object->interpolationSlot = static_cast<i32>(slot);
  m_interpolated.PushBack(object);
  KinematicRecord record;
  m_kinematic.PushBack(record);
  const Pose render{object->renderPosition, object->renderRotation};
  m_previous.PushBack(render);
  m_current.PushBack(render);
  m_slotBits.PushBack(0);
}

void PhysicsWorld::UnregisterInterpolated(RigidObject* object) {
  const i32 a = object->interpolationSlot;
  CORE_CHECK(a >= 0 && static_cast<u32>(a) < m_interpolated.Size() && m_interpolated[a] == object);
  const u32 b = m_interpolated.Size() - 1;
  if (static_cast<u32>(a) != b) {
    RigidObject* last = m_interpolated[b];
    m_interpolated[a] = last;
    last->interpolationSlot = a;
    m_kinematic[a] = m_kinematic[b];
    m_previous[a] = m_previous[b];
    m_current[a] = m_current[b];
    m_slotBits[a] = m_slotBits[b];
  }
  object->interpolationSlot = -1;
  m_interpolated.PopBack();
  m_kinematic.PopBack();
  m_previous.PopBack();
  m_current.PopBack();
  m_slotBits.PopBack();
}

void PhysicsWorld::AddJoint(Joint* joint) {
  joint->world = this;
  btTypedConstraint* c = joint->constraint;
  m_dynamics->addConstraint(c, true);
  btBroadphaseProxy* pa = c->getRigidBodyA().getBroadphaseHandle();
  btBroadphaseProxy* pb = c->getRigidBodyB().getBroadphaseHandle();
  if (!pa || !pb) return;
  // No stale contact between the now linked bodies survives.
  btOverlappingPairCache* cache = m_broadphase->getOverlappingPairCache();
  if (btBroadphasePair* pair = cache->findPair(pa, pb)) cache->cleanOverlappingPair(*pair, m_dispatcher);
}

void PhysicsWorld::RemoveInterpolationListener(PhysicsInterpolationListener* listener) {
  for (u32 i = 0; i < m_interpolationListeners.Size(); ++i) {
    if (m_interpolationListeners[i] != listener) continue;
    m_interpolationListeners.EraseSwap(i);
    return;
  }
}

namespace {
// The objects whose bounds reach into the thin slab just below the body's bounds: the candidates that
// may hold it up. Sensors and objects without a contact response hold nothing up.
struct SupportCandidates final : btBroadphaseAabbCallback {
  const btCollisionObject* self = nullptr;
  btAlignedObjectArray<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (other == self) return true;
    const auto* object = static_cast<const RigidObject*>(other->getUserPointer());
    if (!object || (object->flags & kObjectSensor) ||
        (other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) || !PhysicsObjectsPair(self, other))
      return true;
    found.push_back(other);
    return true;
  }
};
// Whether a contact between the body and one candidate pushes the body against gravity: the normal
// from the other towards the body leans up by at least 45 degrees. A wall beside it does not.
struct SupportContact final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* self = nullptr;
  btVector3 up{0, 1, 0};
  bool holds = false;
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // The normal lies on B and points at A.
    const btVector3 towardsBody = a->getCollisionObject() == self ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
    if (towardsBody.dot(up) >= kSupportCos) holds = true;
    return 0;
  }
  static constexpr btScalar kSupportCos = 0.70710677f;
};
constexpr btScalar kSupportGap = 0.05f;  // metres below the body's lowest point
}  // namespace

u32 PhysicsWorld::LetBodiesSleep() {
  u32 asked = 0;
  const btVector3 g = m_dynamics->getGravity();
  const btVector3 up = g.length2() > 1e-12f ? -g.normalized() : btVector3(0, 1, 0);
  btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    btRigidBody* body = btRigidBody::upcast(objects[i]);
    if (!body || body->isStaticOrKinematicObject()) continue;
    const int state = body->getActivationState();
    if (state == DISABLE_DEACTIVATION || state == DISABLE_SIMULATION || !body->getUserPointer()) continue;
    btVector3 low, high;
    body->getCollisionShape()->getAabb(body->getWorldTransform(), low, high);
    SupportCandidates candidates;
    candidates.self = body;
    const btVector3 slabLow(low.x(), low.y() - kSupportGap, low.z());
    const btVector3 slabHigh(high.x(), low.y() + kSupportGap, high.z());
    m_broadphase->aabbTest(slabLow, slabHigh, candidates);
    SupportContact contact;
    contact.self = body;
    contact.up = up;
    contact.m_closestDistanceThreshold = kSupportGap;
    for (int c = 0; c < candidates.found.size() && !contact.holds; ++c)
      m_dynamics->contactPairTest(body, const_cast<btCollisionObject*>(candidates.found[c]), contact);
    if (!contact.holds) continue;
    body->setActivationState(WANTS_DEACTIVATION);
    ++asked;
  }
  return asked;
}
