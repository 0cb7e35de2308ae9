/*
 * Turns the dispatcher's contact manifolds into flat record lists and counts what the world holds.
 * GatherContacts splits the manifolds into chunks, GatherBody fills a separate slice of the
 * scratch arrays for each chunk, and a serial pass then appends the slices to the output lists.
 * Because that pass appends, ClearOutput has to run before a fresh set is gathered. UpdateStats is
 * independent of this path and does nothing while the statistics switch is off.
 */
#include "Engine/Physics/ContactReports.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <atomic>

#include "Engine/Physics/PhysicsStep.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {
// Atomic so that one thread may switch it while another reads it. Relaxed order is enough, since
// no other data is published through it.
std::atomic<bool> s_statsEnabled{false};

ContactHead HeadOf(const btManifoldPoint& p) {
  ContactHead h;
  h.appliedImpulse = p.m_appliedImpulse;
  h.combinedFriction = p.m_combinedFriction;
  h.combinedRestitution = p.m_combinedRestitution;
  h.lifeTime = p.m_lifeTime;
  return h;
}

Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// The state one side of a pair contributes: its slot's kinematic record, else its world transform.
void SideState(PhysicsWorld* world, const RigidObject* o, Vec3& position, Quat& rotation, Vec3& extra0, Vec3& extra1) {
  // A slot number indexes the records of one world, so it is used only if the object belongs to
  // this one. A negative slot means the object has none.
  if (o->interpolationSlot >= 0 && o->world == world) {
    const KinematicRecord& r = world->SlotRecord(static_cast<u32>(o->interpolationSlot));
    position = r.position;
    rotation = r.rotation;
    extra0 = r.extra0;
    extra1 = r.extra1;
    return;
  }
  const btTransform& t = o->motionState.world;
  position = V(t.getOrigin());
  rotation = Physics::QuatFromBasis(t.getBasis()).Normalized();
  extra0 = Vec3();
  extra1 = Vec3();
}

// An object without a body reads the shared fixed body, so callers need no null case.
Vec3 Velocity(const RigidObject* o) {
  const btRigidBody* body = o->body ? o->body : &btTypedConstraint::getFixedBody();
  return V(body->getLinearVelocity());
}

// Chunks may run on several threads without locks, because each writes only its own scratch slice
// and its own entry in the count arrays. Those arrays must have their full size before the loop
// starts.
struct GatherBody final : btIParallelForBody {
  PhysicsWorld* world;
  btPersistentManifold* const* manifolds;
  u32 count;
  u32 chunkSize;
  ContactBuffers* buffers;

  void forLoop(int firstChunk, int endChunk) const override {
    for (int c = firstChunk; c < endChunk; ++c) GatherChunk(static_cast<u32>(c));
  }

  void GatherChunk(u32 chunk) const {
    // With 100 manifolds in chunks of 64, chunk 1 covers manifolds 64 to 99 and its points start
    // at slot 256.
    const u32 first = chunk * chunkSize;
    const u32 end = std::min(first + chunkSize, count);
    SensorContact* sensors = buffers->sensorScratch.Data() + first;
    PairContact* pairs = buffers->pairScratch.Data() + first;
    PointContact* points = buffers->pointScratch.Data() + 4 * first;
    u32 ns = 0, np = 0, npt = 0;
    for (u32 m = first; m < end; ++m) {
      const btPersistentManifold* manifold = manifolds[m];
      RigidObject* a = static_cast<RigidObject*>(manifold->getBody0()->getUserPointer());
      RigidObject* b = static_cast<RigidObject*>(manifold->getBody1()->getUserPointer());
      const int contacts = manifold->getNumContacts();
      // Bullet keeps manifolds for pairs whose bounds overlap while the shapes are apart; these
      // have no contacts and give no record. The test must come before contact point 0 is read.
      if (!a || !b || a->IsDestroyed() || b->IsDestroyed() || contacts <= 0) continue;
      const ContactHead head = HeadOf(manifold->getContactPoint(0));
      // One sensor among the two is enough, and the pair then gets neither a pair record nor
      // points.
      if ((a->flags | b->flags) & kObjectSensor) {
        SensorContact& s = sensors[ns++];
        s.head = head;
        s.a = a;
        s.b = b;
        continue;
      }
      PairContact& p = pairs[np++];
      p.head = head;
      p.a = a;
      p.b = b;
      SideState(world, a, p.positionA, p.rotationA, p.extraA0, p.extraA1);
      SideState(world, b, p.positionB, p.rotationB, p.extraB0, p.extraB1);
      p.velocityA = p.velocityA2 = Velocity(a);
      p.velocityB = p.velocityB2 = Velocity(b);
      // The index counts from the start of this chunk's slice; GatherContacts shifts it to its
      // place in the final list.
      p.firstPoint = npt;
      // The scratch array has four point slots per manifold, so the clamp keeps a chunk from
      // writing into the next one's slice.
      const int used = std::min(contacts, 4);
      for (int k = 0; k < used; ++k) {
        const btManifoldPoint& mp = manifold->getContactPoint(k);
        PointContact& pt = points[npt++];
        pt.positionOnB = V(mp.m_positionWorldOnB);
        pt.normalOnB = V(mp.m_normalWorldOnB);
        pt.partA = mp.m_partId0;
        pt.indexA = mp.m_index0;
        pt.partB = mp.m_partId1;
        pt.indexB = mp.m_index1;
        pt.appliedImpulse = mp.m_appliedImpulse;
        pt.distance = mp.getDistance();
      }
      // The range is half open: endPoint is one past the pair's last point.
      p.endPoint = npt;
    }
    // Written even when zero, because the merge reads the counts of each chunk and an entry could
    // hold a value from an earlier gather.
    buffers->sensorCounts[chunk] = ns;
    buffers->pairCounts[chunk] = np;
    buffers->pointCounts[chunk] = npt;
  }
};

}  // namespace

void ContactBuffers::ReserveDefaults() {
  sensors.Reserve(256);
  pairs.Reserve(256);
  points.Reserve(1024);
  sensorScratch.Reserve(256);
  pairScratch.Reserve(256);
  pointScratch.Reserve(1024);
  sensorCounts.Reserve(32);
  pairCounts.Reserve(32);
  pointCounts.Reserve(32);
}

void ContactBuffers::Release() {
  sensors.Free();
  pairs.Free();
  points.Free();
  sensorScratch.Free();
  sensorCounts.Free();
  pairScratch.Free();
  pointScratch.Free();
  pairCounts.Free();
  pointCounts.Free();
}

// Leaves the scratch and count arrays alone, as GatherContacts resizes them itself.
void ContactBuffers::ClearOutput() {
  sensors.Clear();
  pairs.Clear();
  points.Clear();
}

namespace Physics {
u32 ContactChunkSize(u32 manifolds, u32 threads) { return LoopGrainSize(manifolds, threads); }
void SetStatsEnabled(bool enabled) { s_statsEnabled.store(enabled, std::memory_order_relaxed); }
bool StatsEnabled() { return s_statsEnabled.load(std::memory_order_relaxed); }
}  // namespace Physics

void PhysicsWorld::GatherContacts() {
  const u32 n = static_cast<u32>(m_dispatcher->getNumManifolds());
  btPersistentManifold** manifolds = m_dispatcher->getInternalManifoldPointer();
  // With no manifolds the output lists keep whatever they held.
  if (n == 0 || !manifolds) return;
  const u32 threads = Physics::SchedulerThreads();
  const u32 chunkSize = Physics::ContactChunkSize(n, threads);
  // Rounds up so the last partial chunk is included: 100 manifolds in chunks of 64 give 163 / 64 =
  // 2 chunks.
  const u32 chunks = (n + chunkSize - 1) / chunkSize;
  m_contacts.sensorCounts.Resize(chunks);
  m_contacts.pairCounts.Resize(chunks);
  m_contacts.pointCounts.Resize(chunks);
  // Sized for the worst case, in which all manifolds are sensors or all are pairs with four
  // points, so no worker has to grow an array.
  m_contacts.sensorScratch.Resize(n);
  m_contacts.pairScratch.Resize(n);
  m_contacts.pointScratch.Resize(4 * n);

  GatherBody body;
  body.world = this;
  body.manifolds = manifolds;
  body.count = n;
  body.chunkSize = chunkSize;
  body.buffers = &m_contacts;
  if (Physics::ParallelLoopsEnabled()) {
    // The grain is 1 because an index already stands for a whole chunk. The serial branch runs the
    // same body over the same chunks and gives the same lists.
    Physics::TaskScheduler()->parallelFor(0, static_cast<int>(chunks), 1, body);
  } else {
    body.forLoop(0, static_cast<int>(chunks));
  }

  u32 totalSensors = 0, totalPairs = 0, totalPoints = 0;
  for (u32 c = 0; c < chunks; ++c) {
    totalSensors += m_contacts.sensorCounts[c];
    totalPairs += m_contacts.pairCounts[c];
    totalPoints += m_contacts.pointCounts[c];
  }
  if (totalSensors + totalPairs + totalPoints == 0) return;
  m_contacts.sensors.Reserve(m_contacts.sensors.Size() + totalSensors);
  m_contacts.pairs.Reserve(m_contacts.pairs.Size() + totalPairs);
  m_contacts.points.Reserve(m_contacts.points.Size() + totalPoints);
  for (u32 c = 0; c < chunks; ++c) {
    const u32 first = c * chunkSize;
    for (u32 i = 0; i < m_contacts.sensorCounts[c]; ++i)
      m_contacts.sensors.PushBack(m_contacts.sensorScratch[first + i]);
    // Taken before this chunk's points are appended. With a base of 10, a pair whose slice range
    // is 4 to 7 ends up with 14 to 17.
    const u32 pointBase = m_contacts.points.Size();
    for (u32 i = 0; i < m_contacts.pairCounts[c]; ++i) {
      PairContact p = m_contacts.pairScratch[first + i];
      p.firstPoint += pointBase;
      p.endPoint += pointBase;
      m_contacts.pairs.PushBack(p);
    }
    for (u32 i = 0; i < m_contacts.pointCounts[c]; ++i)
      m_contacts.points.PushBack(m_contacts.pointScratch[4 * first + i]);
  }
}

namespace {
// Counts only the direct children of a compound; any other shape, or none, counts as one.
u32 ShapeCount(const btCollisionShape* shape) {
  if (shape && shape->isCompound())
    return static_cast<u32>(static_cast<const btCompoundShape*>(shape)->getNumChildShapes());
  return 1;
}
}  // namespace

void PhysicsWorld::UpdateStats(u32 subSteps) {
  if (!Physics::StatsEnabled()) return;
  PhysicsStats s;
  s.subSteps = subSteps;
  const btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  u32 movingBodies = 0;
  for (int i = 0; i < objects.size(); ++i) {
    const btCollisionObject* o = objects[i];
    const u32 shapes = ShapeCount(o->getCollisionShape());
    s.shapes += shapes;
    if (!o->isStaticOrKinematicObject()) s.dynamicShapes += shapes;
    const btRigidBody* body = btRigidBody::upcast(o);
    // Static bodies and objects that are not rigid bodies stop here and are later counted as
    // non-moving.
    if (!body || body->isStaticObject()) continue;
    ++movingBodies;
    if (body->isKinematicObject()) {
      ++s.kinematicBodies;
    } else {
      ++s.dynamicBodies;
    }
    const int state = body->getActivationState();
    // A body that merely wants to deactivate still counts as awake.
    if (state != ISLAND_SLEEPING && state != DISABLE_SIMULATION) ++s.awakeBodies;
  }
  s.nonMovingObjects = static_cast<u32>(objects.size()) - movingBodies;
  s.overlappingPairs = static_cast<u32>(m_pairCache->getNumOverlappingPairs());
  // These two are not computed here, so they are carried over; otherwise the assignment below
  // would reset them to zero.
  s.sensorRecords = m_stats.sensorRecords;
  s.pairRecords = m_stats.pairRecords;
  m_stats = s;
}
