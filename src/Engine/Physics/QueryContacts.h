// The touching pairs that queries outside the step report (PhysicsWorld::ReportQueryContact), kept in
// one buffer per query thread index so the running gear's workers record without contention, and
// folded serially into both objects' contact histories: each record adds 1 to the current sample of
// each object's `ContactHistory`, so the history's mean counts query touches per step.
//
// Records name objects that are valid memory until the frame frees them: the object manager drops
// the records of destroyed objects before it frees any (DropDestroyedQueryContacts).
#pragma once
#include "Core/Base/Types.h"

class PhysicsWorld;
struct RigidObject;

namespace Physics {
// Any thread; `threadIndex` picks the buffer (1 to 63, Physics::QueryThreadIndex).
void RecordQueryContact(RigidObject* a, RigidObject* b, u32 threadIndex);
// The first room (a step's worth) of the buffers of query indices 1 to `threads` now, so that a
// thread's first touch in a battle takes no heap block; buffers with room keep it.
void KeepRoomForQueryContacts(u32 threads);
// Main thread, no query running: every record with an object in `world` goes into the objects'
// contact histories (an object being destroyed takes none) and leaves its buffer.
void ApplyQueryContacts(const PhysicsWorld* world);
// Main thread: forgets every record that names a destroyed object.
void DropDestroyedQueryContacts();
// Main thread: forgets every record (the module's shutdown).
void ClearQueryContacts();
// Records waiting, over every buffer.
u32 PendingQueryContacts();
}  // namespace Physics
