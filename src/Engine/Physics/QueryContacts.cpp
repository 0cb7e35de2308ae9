/*
 * Collects pairs of touching objects from several threads and later adds the touches to the
 * objects' contact histories. PhysicsWorld::ReportQueryContact filters a pair and records it in
 * the buffer its thread index picks; ApplyQueryContacts then takes out the pairs of one world and
 * leaves the rest waiting. Pairs are read and changed only under their buffer's lock, and no
 * function here holds two of those locks at once.
 */
#include "Engine/Physics/QueryContacts.h"

#include "Core/Base/Lock.h"
#include "Core/Containers/Vector.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

struct QueryContactPair {
  RigidObject* a;
  RigidObject* b;
};

constexpr u32 kQueryContactBuffers = 64;
constexpr u32 kFirstRoom = 256;

// A line of its own per buffer: the threads recording at once never share one.
struct alignas(64) QueryContactBuffer {
  SpinLock lock;
  Vector<QueryContactPair> pairs;
};

QueryContactBuffer* Buffers() {
  static QueryContactBuffer s_buffers[kQueryContactBuffers];
  return s_buffers;
}

void Touch(RigidObject* object) {
  if (!object->IsDestroyed()) object->contactHistory.sample += 1.0f;
}

}  // namespace

namespace Physics {

void RecordQueryContact(RigidObject* a, RigidObject* b, u32 threadIndex) {
  // Indices 64 apart share a buffer (65 lands in 1), which can cost a wait on the lock but loses
  // no record.
  QueryContactBuffer& buffer = Buffers()[threadIndex % kQueryContactBuffers];
  LockGuard<SpinLock> guard(buffer.lock);
  // A thread's first contact takes room for a step's worth at once, not a doubling at every new peak.
  if (buffer.pairs.Capacity() == 0) buffer.pairs.Reserve(kFirstRoom);
  buffer.pairs.PushBack(QueryContactPair{a, b});
}

void KeepRoomForQueryContacts(u32 threads) {
  // Index 0 is left out: its buffer takes room at its first record.
  for (u32 i = 1; i <= threads && i < kQueryContactBuffers; ++i) {
    QueryContactBuffer& buffer = Buffers()[i];
    LockGuard<SpinLock> guard(buffer.lock);
    if (buffer.pairs.Capacity() == 0) buffer.pairs.Reserve(kFirstRoom);
  }
}

void ApplyQueryContacts(const PhysicsWorld* world) {
  for (u32 i = 0; i < kQueryContactBuffers; ++i) {
    QueryContactBuffer& buffer = Buffers()[i];
    LockGuard<SpinLock> guard(buffer.lock);
    // `kept` never passes k, so a write there hits only pairs already read: with worlds A, B, A, B
    // and A applied, the B pairs move to slots 0 and 1 and the last two slots are popped.
    u32 kept = 0;
    for (u32 k = 0; k < buffer.pairs.Size(); ++k) {
      const QueryContactPair p = buffer.pairs[k];
      if (p.a->world != world && p.b->world != world) {
        buffer.pairs[kept++] = p;
        continue;
      }
      Touch(p.a);
      Touch(p.b);
    }
    while (buffer.pairs.Size() > kept) buffer.pairs.PopBack();
  }
}

void DropDestroyedQueryContacts() {
  for (u32 i = 0; i < kQueryContactBuffers; ++i) {
    QueryContactBuffer& buffer = Buffers()[i];
    LockGuard<SpinLock> guard(buffer.lock);
    u32 kept = 0;
    for (u32 k = 0; k < buffer.pairs.Size(); ++k) {
      const QueryContactPair p = buffer.pairs[k];
      if (!p.a->IsDestroyed() && !p.b->IsDestroyed()) buffer.pairs[kept++] = p;
    }
    while (buffer.pairs.Size() > kept) buffer.pairs.PopBack();
  }
}

void ClearQueryContacts() {
  for (u32 i = 0; i < kQueryContactBuffers; ++i) {
    QueryContactBuffer& buffer = Buffers()[i];
    LockGuard<SpinLock> guard(buffer.lock);
    buffer.pairs.Clear();
  }
}

// Locks one buffer at a time, so the sum is exact only while no other thread records.
u32 PendingQueryContacts() {
  u32 n = 0;
  for (u32 i = 0; i < kQueryContactBuffers; ++i) {
    QueryContactBuffer& buffer = Buffers()[i];
    LockGuard<SpinLock> guard(buffer.lock);
    n += buffer.pairs.Size();
  }
  return n;
}

}  // namespace Physics

u32 PhysicsWorld::ReportQueryContact(const btCollisionObject* a, const btCollisionObject* b, u32 threadIndex) const {
  if (!a || !b) return 0;
  RigidObject* ra = static_cast<RigidObject*>(a->getUserPointer());
  RigidObject* rb = static_cast<RigidObject*>(b->getUserPointer());
  if (!ra || !rb) return 0;
  // The listener is asked only if either object carries the flag; when it returns true, the pair
  // is not recorded and the result is 1.
  if (m_listener && ((ra->flags | rb->flags) & kObjectPairFilter) && m_listener->FilterQueryContact(ra, rb, threadIndex))
    return 1;
  Physics::RecordQueryContact(ra, rb, threadIndex);
  return 0;
}

void PhysicsWorld::AdvanceContactHistories() {
  const btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    RigidObject* object = static_cast<RigidObject*>(objects[i]->getUserPointer());
    if (object) object->contactHistory.Advance();
  }
}
