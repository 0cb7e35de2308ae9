/*
 * Makes rigid objects and joints for Bullet, ties them together and takes them apart in two
 * phases. Creation fills a pooled record, builds the Bullet body or adopts the constraint, and
 * puts it into a world once its sides are ready. Destroying only flags and queues a record; the
 * manager's flush later frees joints first, then objects, with registered deletion lists run
 * before, between and after them. Objects and joints point at each other through the objects'
 * joint arrays and the constraint's two bodies, so freeing either side has to unlink the other.
 * The collision group and dominance tables are plain bit words, one per group.
 */
#include "Engine/Physics/PhysicsObject.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObjectManager.h"
#include "Engine/Physics/VehicleWorldEntry.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/QueryContacts.h"

static_assert(sizeof(btScalar) == 4, "the physics library must be the single-precision build");

btTransform ToBullet(const Pose& pose) {
  return btTransform(btQuaternion(pose.rotation.x, pose.rotation.y, pose.rotation.z, pose.rotation.w),
                     btVector3(pose.position.x, pose.position.y, pose.position.z));
}

Quat Physics::QuatFromBasis(const btMatrix3x3& basis) {
  btQuaternion q;
  basis.getRotation(q);
  return Quat(q.x(), q.y(), q.z(), q.w());
}

Pose FromBullet(const btTransform& t) {
  const btVector3& o = t.getOrigin();
  return Pose{Vec3(o.x(), o.y(), o.z()), Physics::QuatFromBasis(t.getBasis())};
}

// ---- tables ----

void CollisionGroupMasks::SetPair(u32 i, u32 j, bool collide) {
  // Both words are written so that the table stays symmetric: for i = 1 and j = 3, bit 3 of word 1
  // and bit 1 of word 3 change together. With i equal to j the same bit is simply written twice.
  CORE_CHECK(i < kCollisionGroupCount && j < kCollisionGroupCount);
  if (collide) {
    words[i] |= 1u << j;
    words[j] |= 1u << i;
  } else {
    words[i] &= ~(1u << j);
    words[j] &= ~(1u << i);
  }
}

void CollisionGroupMasks::Fill(bool (*collide)(u32 i, u32 j, void* user), void* user) {
  // Starting j at i asks the callback once per unordered pair, a group with itself included;
  // SetPair mirrors the answer.
  for (u32 i = 0; i < kCollisionGroupCount; ++i)
    for (u32 j = i; j < kCollisionGroupCount; ++j) SetPair(i, j, collide(i, j, user));
}

void DominanceTable::SetDefaults() {
  // Word i gets bits 0 to i, so word 2 is 7: a body takes velocity changes from groups up to its
  // own number, and lower groups dominate higher ones. Group 31 is written out because shifting a
  // 32-bit value by 32 is undefined.
  for (u32 i = 0; i < kDominanceGroupCount; ++i) words[i] = i == 31 ? 0xFFFFFFFFu : (1u << (i + 1)) - 1u;
}

// Applied to the defaults, words 0, 1 and 2 go from 1, 3, 7 to 5, 7, 4. Group 2 then dominates
// groups 0 and 1, and group 0 still dominates group 1. Bits for groups 3 and up are left as they
// were.
void DominanceTable::ApplyGameRules() {
  words[0] = (words[0] & ~2u) | 4u;
  words[1] |= 1u | 4u;
  words[2] &= ~(1u | 2u);
}

// ---- records ----

btCollisionObject* RigidObject::CollisionObject() const {
  // The result can be null while a record has none of the three, so callers test it. The cast of
  // the soft body does not adjust the pointer and relies on the collision object being at its
  // start.
  if (body) return body;
  if (softBody) return reinterpret_cast<btCollisionObject*>(softBody);
  return ghost;
}

// The index of the lowest set bit: 8 gives group 3. Zero is tested first because the builtin is
// undefined for it.
u32 RigidObject::Group() const { return groupBit ? static_cast<u32>(__builtin_ctz(groupBit)) : 0; }

namespace {

bool Scaled(const Vec3& s) {
  // The tolerance is per axis: 1.00005 still counts as unscaled, and one axis beyond it is enough
  // to count as scaled.
  return std::fabs(s.x - 1.0f) >= 0.0001f || std::fabs(s.y - 1.0f) >= 0.0001f || std::fabs(s.z - 1.0f) >= 0.0001f;
}

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Appends to an object's joint array, which doubles from 1 (the library's allocator).
void AppendJoint(RigidObject* object, Joint* joint) {
  if (object->jointCount == object->jointCapacity) {
    const u32 capacity = object->jointCapacity ? object->jointCapacity * 2 : 1;
    // The array must come from Bullet's allocator because FlushObjects returns it with
    // btAlignedFree. Capacity goes 1, 2, 4, 8.
    Joint** joints = static_cast<Joint**>(btAlignedAlloc(sizeof(Joint*) * capacity, 16));
    if (object->jointCount) std::memcpy(joints, object->joints, sizeof(Joint*) * object->jointCount);
    btAlignedFree(object->joints);
    object->joints = joints;
    object->jointCapacity = capacity;
  }
  object->joints[object->jointCount++] = joint;
}

RigidObject* ObjectOf(btRigidBody& body) {
  // Bullet's shared fixed body stands for a joint side attached to nothing, and no record owns it;
  // callers read null as that side.
  if (&body == &btTypedConstraint::getFixedBody()) return nullptr;
  return static_cast<RigidObject*>(body.getUserPointer());
}

// The world an object counts in for its joints.
bool CountingWorld(const RigidObject* object, PhysicsWorld*& out) {
  out = nullptr;
  // A fixed side does not hold the joint back: it counts, but names no world.
  if (!object) return true;
  const btCollisionObject* co = object->CollisionObject();
  // A destroyed object, or one whose simulation is disabled, keeps its joints out of the world, as
  // does one that is in no world yet.
  if (object->IsDestroyed() || (co && co->getActivationState() == DISABLE_SIMULATION)) return false;
  out = object->world;
  return out != nullptr;
}

void DeleteShape(btCollisionShape* shape) {
  if (!shape) return;
  if (shape->isCompound()) {
    btCompoundShape* compound = static_cast<btCompoundShape*>(shape);
    // Children go from last to first, so removing one never shifts an index still to be visited.
    // Each is detached before it is deleted, and nested compounds recurse. Nothing here counts
    // references, so a shape may belong to one object only.
    for (int i = compound->getNumChildShapes() - 1; i >= 0; --i) {
      btCollisionShape* child = compound->getChildShape(i);
      compound->removeChildShapeByIndex(i);
      DeleteShape(child);
    }
  }
  delete shape;  // a hull's points go with it
}

}  // namespace

PhysicsWorld* Joint::FindWorld() const {
  RigidObject* a = ObjectOf(constraint->getRigidBodyA());
  RigidObject* b = ObjectOf(constraint->getRigidBodyB());
  PhysicsWorld* wa = nullptr;
  PhysicsWorld* wb = nullptr;
  // Both sides have to count before the joint has a world. If one is fixed the other's world is
  // used, and a joint between two fixed sides gets null.
  if (!CountingWorld(a, wa) || !CountingWorld(b, wb)) return nullptr;
  return wa ? wa : wb;
}

void Joint::Destroy() {
  // The flag makes a second call harmless; queueing a joint twice would free its pool slot twice.
  if (flags & kObjectDestroyed) return;
  flags |= kObjectDestroyed;
  Physics::Manager().QueueJoint(this);
}

void RigidObject::AddJointsToWorld() {
  for (u32 i = 0; i < jointCount; ++i) {
    Joint* joint = joints[i];
    // A joint whose other side does not count yet is passed over, and a call made later for that
    // side can add it.
    if (joint->world || (joint->flags & kObjectDestroyed)) continue;
    if (PhysicsWorld* w = joint->FindWorld()) w->AddJoint(joint);
  }
}

void RigidObject::RemoveJointsFromWorld() {
  for (u32 i = 0; i < jointCount; ++i) {
    Joint* joint = joints[i];
    if (!joint->world) continue;
    // Only the world membership ends here. The joint stays in the objects' arrays with its
    // constraint, so AddJointsToWorld can put it back.
    joint->world->Dynamics()->removeConstraint(joint->constraint);
    joint->world = nullptr;
  }
}

void RigidObject::SetCollisionGroup(u32 group) {
  CORE_CHECK(group < kCollisionGroupCount);
  // Setting the current group again returns before the mask is read, so it does not pick up later
  // changes to the table.
  if (groupBit == (1u << group)) return;
  groupBit = 1u << group;
  collisionMask = Physics::GroupMasks().words[group];
  btCollisionObject* co = CollisionObject();
  if (!world || !co || !co->getBroadphaseHandle()) return;
  btDynamicsWorld* dynamics = world->Dynamics();
  // Cached pairs were accepted under the old group. They are dropped and the proxy is made anew,
  // so that overlaps are found and filtered again.
  dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(co->getBroadphaseHandle(),
                                                                            dynamics->getDispatcher());
  dynamics->refreshBroadphaseProxy(co);
}

void RigidObject::AddDestroyCallback(void (*callback)(void* user), void* user) {
  // Once the callbacks have started, their list has been taken out of the map, so a late
  // registration is ignored.
  if (flags & (kObjectDestroyed | kObjectCallbacksRunning)) return;
  Physics::Manager().AddCallback(this, callback, user);
  flags |= kObjectHasDestroyCallbacks;
}

void RigidObject::Destroy() {
  if (flags & (kObjectDestroyed | kObjectCallbacksRunning)) return;
  ObjectManager& manager = Physics::Manager();
  if (flags & kObjectHasDestroyCallbacks) {
    flags &= ~kObjectHasDestroyCallbacks;
    // Callbacks run while the object is still in its world and not yet marked destroyed. This flag
    // turns a Destroy call made from inside one into a no-op.
    flags |= kObjectCallbacksRunning;
    manager.RunCallbacks(this);
    flags &= ~kObjectCallbacksRunning;
  }
  if (ghost) manager.RemoveController(this);
  if (world) world->RemoveObject(this);
  flags |= kObjectDestroyed;
  manager.QueueObject(this);
}

// ---- object manager ----

void ObjectManager::Init() {
  m_jointPool.Init("Physics/Joint", sizeof(Joint), 16384, 0xFFFF, 16, nullptr);
  m_objectPool.Init("Physics/RigidObject", sizeof(RigidObject), 131072, 0xFFFF, 16, nullptr);
  CORE_CHECK(m_jointPool.BlockSize() >= 2 * m_jointPool.SlotSize());
  CORE_CHECK(m_objectPool.BlockSize() >= 2 * m_objectPool.SlotSize());
  m_joints.Reserve(128);
  m_objects.Reserve(128);
  // Lists registered before this point are initialised here; Register does it for those that
  // arrive once the manager has started.
  for (Vector<PendingDeleteList*>& lists : m_lists)
    for (PendingDeleteList* list : lists) list->Init();
}

void ObjectManager::Shutdown() {
  m_characters.Free();
  for (PendingDeleteList* list : m_lists[0]) list->Shutdown();
  for (PendingDeleteList* list : m_lists[1]) list->Shutdown();
  FlushJoints();
  FlushObjects();
  FlushJoints();  // the joints that lost a side with their objects
  for (PendingDeleteList* list : m_lists[2]) list->Shutdown();
  m_joints.Free();
  m_objects.Free();
  m_jointPool.ReleaseAll(true);
  m_objectPool.ReleaseAll(true);
  m_callbacks.Free();
  for (Vector<PendingDeleteList*>& lists : m_lists) lists.Free();
}

void ObjectManager::AddCallback(RigidObject* object, void (*callback)(void*), void* user) {
  m_callbacks[object].PushBack(DestroyCallback{callback, user});
}

void ObjectManager::RunCallbacks(RigidObject* object) {
  Vector<DestroyCallback>* found = m_callbacks.FindValue(object);
  if (!found) return;
  // Taken out first: a callback may register on other objects, which moves the map's entries.
  Vector<DestroyCallback> pending = static_cast<Vector<DestroyCallback>&&>(*found);
  m_callbacks.Erase(object);
  // They run in the order of registration. The map is keyed by address, so with the entry already
  // erased, a new object in the same slot cannot inherit them.
  for (const DestroyCallback& c : pending) c.callback(c.user);
}

void ObjectManager::AddCharacter(RigidObject* object) {
  CORE_CHECK(object->controller != nullptr);
  const auto [entry, added] = m_characters.FindOrInsert(object);
  CORE_CHECK(added);
  entry->value = object->controller;
}

void ObjectManager::RemoveController(RigidObject* object) { m_characters.Erase(object); }

RigidObject* ObjectManager::NewObject() {
  RigidObject* object = m_objectPool.New<RigidObject>();
  return object;
}

void ObjectManager::KeepRoomForObjects(u32 spare) {
  // Taken together (chained through their own first word), then given back: the free list holds them.
  void* taken = nullptr;
  // All slots are taken before any is returned; freeing each at once could hand out the same slot
  // again and add no room. The slots are raw memory with no object built in them, hence Free and
  // not Delete below.
  for (u32 i = 0; i < spare; ++i) {
    void* slot = m_objectPool.Allocate();
    *static_cast<void**>(slot) = taken;
    taken = slot;
  }
  while (taken) {
    // The link is read before the slot is freed, since its memory then belongs to the pool again.
    void* next = *static_cast<void**>(taken);
    m_objectPool.Free(taken);
    taken = next;
  }
}

Joint* ObjectManager::NewJoint() { return m_jointPool.New<Joint>(); }

void ObjectManager::FlushJoints() {
  for (Joint* joint : m_joints) {
    btTypedConstraint* c = joint->constraint;
    if (joint->world) joint->world->Dynamics()->removeConstraint(c);
    // The constraint is null for a joint queued by FlushObjects, which has already unlinked it;
    // only the slot is left to free.
    if (c) {
      for (btRigidBody* body : {&c->getRigidBodyA(), &c->getRigidBodyB()}) {
        if (RigidObject* o = ObjectOf(*body)) {
          body->removeConstraintRef(c);
          for (u32 i = 0; i < o->jointCount; ++i) {
            if (o->joints[i] != joint) continue;
            // The last entry fills the gap, so the order of joints is not kept: removing A from A,
            // B, C leaves C, B.
            o->joints[i] = o->joints[--o->jointCount];
            break;
          }
        }
      }
      delete c;
    }
    m_jointPool.Delete(joint);
  }
  m_joints.Clear();
}

void ObjectManager::FlushObjects() {
  for (RigidObject* object : m_objects) {
    // The packaged library keeps a constraint's bodies as references, so a joint cannot be re-pointed to
    // the fixed body: a joint that outlives one side loses its constraint with it and is queued itself.
    while (object->jointCount) {
      Joint* joint = object->joints[--object->jointCount];
      btTypedConstraint* c = joint->constraint;
      if (!c) continue;
      for (btRigidBody* body : {&c->getRigidBodyA(), &c->getRigidBodyB()}) {
        // Bullet expects a rigid body to have no constraint references left when it is deleted, so
        // both bodies let go first.
        body->removeConstraintRef(c);
        RigidObject* other = ObjectOf(*body);
        if (!other || other == object) continue;
        for (u32 i = 0; i < other->jointCount; ++i) {
          if (other->joints[i] != joint) continue;
          other->joints[i] = other->joints[--other->jointCount];
          break;
        }
      }
      // Unlike FlushJoints, this does not call removeConstraint: the constraint must have left its
      // world before its object gets here.
      delete c;
      joint->constraint = nullptr;
      joint->world = nullptr;
      // A joint already flagged has been queued by its own Destroy, and a second entry would free
      // it twice. One queued here keeps its record until the next FlushJoints, so its holders can
      // still read the flag.
      if (!(joint->flags & kObjectDestroyed)) {
        joint->flags |= kObjectDestroyed;
        m_joints.PushBack(joint);
      }
    }
    if (object->body) {
      DeleteShape(object->body->getCollisionShape());
    } else if (object->ghost) {
      DeleteShape(object->ghost->getCollisionShape());
    }
    delete object->controller;
    delete object->softBody;  // its own collision shape goes with it
    delete object->body;
    delete object->ghost;
    btAlignedFree(object->joints);
    m_objectPool.Delete(object);
  }
  m_objects.Clear();
}

void ObjectManager::Flush() {
  for (PendingDeleteList* list : m_lists[0]) list->Flush();
  if (!m_joints.Empty()) FlushJoints();
  for (PendingDeleteList* list : m_lists[1]) list->Flush();
  if (!m_objects.Empty()) {
    // Vehicles, characters and query contacts must let go of the queued objects while the records
    // exist; afterwards a kept pointer would lead to a freed slot.
    for (VehicleWorldEntry* v : m_vehicles) v->DropDestroyedReferences();
    for (const auto& c : m_characters) c.value->DropDestroyedReferences();
    Physics::DropDestroyedQueryContacts();
    FlushObjects();
  }
  for (PendingDeleteList* list : m_lists[2]) list->Flush();
}

void ObjectManager::RemoveVehicle(VehicleWorldEntry* vehicle) {
  for (u32 i = 0; i < m_vehicles.Size(); ++i) {
    if (m_vehicles[i] != vehicle) continue;
    m_vehicles.EraseAt(i);
    return;
  }
  CORE_TRAP();
}

void ObjectManager::Register(PendingDeleteList* list, Physics::FlushStage stage) {
  m_lists[static_cast<u32>(stage)].PushBack(list);
  if (m_started) list->Init();
}

void ObjectManager::Unregister(PendingDeleteList* list) {
  // The list does not say which stage it was registered under, so all are searched. What it still
  // holds is flushed before it shuts down, and an unknown list is ignored.
  for (Vector<PendingDeleteList*>& lists : m_lists) {
    for (u32 i = 0; i < lists.Size(); ++i) {
      if (lists[i] != list) continue;
      list->Flush();
      list->Shutdown();
      lists.EraseAt(i);
      return;
    }
  }
}

// ---- creation ----

namespace Physics {

RigidObject* AllocRigidObject(const Pose& transform, const Pose& offset, u32 group, u32 layerMask) {
  CORE_CHECK(group < kCollisionGroupCount);
  RigidObject* object = Manager().NewObject();
  object->motionState.offset = ToBullet(offset);
  object->motionState.world = ToBullet(transform);
  object->renderPosition = transform.position;
  object->renderRotation = transform.rotation;
  object->groupBit = 1u << group;
  // The mask is a copy of the table's word at this moment; later edits to the table do not reach
  // the object.
  object->collisionMask = GroupMasks().words[group];
  object->layerMask = layerMask;
  return object;
}

RigidObject* CreateRigidObject(PhysicsWorld* world, const Pose& transform, const Vec3& scale, const Pose& offset,
                               btCollisionShape* shape, u32 group, u32 layerMask, f32 mass, f32 linearDamping,
                               f32 angularDamping) {
  // The object takes the shape over: FlushObjects deletes it, so the caller must neither free it
  // nor give it to another object.
  CORE_CHECK(shape != nullptr);
  RigidObject* object = AllocRigidObject(transform, offset, group, layerMask);
  if (Scaled(scale)) {
    btVector3& origin = object->motionState.offset.getOrigin();
    // The offset has to grow with the shape: a centre offset of (0, 1, 0) under a scale of 2
    // becomes (0, 2, 0). Scaling the shape comes before the inertia below, which is computed from
    // the scaled size.
    origin *= btVector3(scale.x, scale.y, scale.z);
    shape->setLocalScaling(btVector3(scale.x, scale.y, scale.z));
    object->scale = Vec3(scale.x, scale.y, scale.z);
  }
  btVector3 inertia(0, 0, 0);
  // A mass of zero or less makes a static body, which keeps zero inertia and ignores the damping
  // arguments. Bullet reads the starting pose from the motion state, so that must be filled in
  // already, and it must not move while the body lives.
  btRigidBody::btRigidBodyConstructionInfo info(mass > 0.0f ? mass : 0.0f, &object->motionState, shape, inertia);
  if (mass > 0.0f) {
    info.m_linearDamping = Clamp01(linearDamping);
    info.m_angularDamping = Clamp01(angularDamping);
    shape->calculateLocalInertia(mass, info.m_localInertia);
  }
  // Material values are copied into the body once; changing a material later does not alter bodies
  // already made.
  const CombinedMaterial m = CombineShapeMaterials(shape);
  info.m_friction = m.friction;
  info.m_restitution = m.restitution;
  info.m_rollingFriction = m.rollingFriction;
  btRigidBody* body = new btRigidBody(info);
  // ObjectOf finds the record through this pointer; without it joints would treat the body as a
  // fixed side.
  body->setUserPointer(object);
  body->setUserIndex3(0);  // dominance group 0
  object->body = body;
  if (!body->isStaticObject()) object->flags |= kObjectMoving;
  if (body->isKinematicObject()) object->flags |= kObjectKinematic;
  if (world) world->AddObject(object);
  return object;
}

Joint* CreateJoint(btTypedConstraint* constraint) {
  CORE_CHECK(constraint != nullptr);
  Joint* joint = Manager().NewJoint();
  joint->constraint = constraint;
  RigidObject* a = ObjectOf(constraint->getRigidBodyA());
  RigidObject* b = ObjectOf(constraint->getRigidBodyB());
  if (a) AppendJoint(a, joint);
  // A constraint with the same object on both sides is listed once, matching the removal loops,
  // which take out one entry per object.
  if (b && b != a) AppendJoint(b, joint);
  // If a side is not in a world yet, the joint stays out until AddJointsToWorld is called. Either
  // way the joint now owns the constraint, which the flush deletes.
  if (PhysicsWorld* w = joint->FindWorld()) w->AddJoint(joint);
  return joint;
}

// Pointers to records destroyed before this call must not be used after it.
void FlushDeletions() { Manager().Flush(); }
void RegisterDeletionList(PendingDeleteList* list, FlushStage stage) { Manager().Register(list, stage); }
void UnregisterDeletionList(PendingDeleteList* list) { Manager().Unregister(list); }
u64 LiveRigidObjects() { return Manager().LiveObjects(); }
void KeepRoomForRigidObjects(u32 spare) { Manager().KeepRoomForObjects(spare); }
u64 LiveJoints() { return Manager().LiveJoints(); }

}  // namespace Physics
