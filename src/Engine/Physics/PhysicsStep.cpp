/*
 * Turns frame time into fixed sub-steps of the physics world and spreads the loops around them
 * over the task graph. Step adds the frame's time to an accumulator; each sub-step taken from it
 * runs the pre-step hooks, the library's step, the pose snapshot, then contact gathering and
 * reporting. The time left over becomes the factor with which Interpolate blends the last two
 * snapshots into render poses. The snapshot, character and interpolation loops go through
 * ParallelLoop, which picks the scheduler or the calling thread, so a loop body may write only
 * data that belongs to its own indices.
 */
#include "Engine/Physics/PhysicsStep.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Physics/PhysicsDebugDraw.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/QueryContacts.h"
#include "Engine/Physics/VehicleWorldEntry.h"

// ---- scheduler ----

namespace {

struct ForJob final : ParallelForTask {
  ForJob(u32 first, u32 count, u32 minimum, const btIParallelForBody& b)
      : ParallelForTask(count, minimum, 0, "PhysicsTaskScheduler"), begin(first), body(b) {}
  void RunRange(u64 range, u32) override {
    // Task ranges count from 0, so the loop's first index is added back: with first = 10, the
    // range 0 to 2 becomes forLoop(10, 12).
    body.forLoop(static_cast<int>(begin + RangeBegin(range)), static_cast<int>(begin + RangeEnd(range)));
  }
  u32 begin;
  const btIParallelForBody& body;
};

// Each range's sum lands in its own slot; the caller adds them in range order, so the total does not
// depend on which worker ran what.
struct SumJob final : ParallelForTask {
  SumJob(u32 first, u32 count, u32 minimum, const btIParallelSumBody& b, btScalar* slots)
      : ParallelForTask(count, minimum, 0, "PhysicsTaskScheduler"), begin(first), body(b), sums(slots) {}
  void RunRange(u64 range, u32) override {
    // Ranges do not overlap, so their begins differ and no two workers write the same slot.
    sums[RangeBegin(range)] =
        body.sumLoop(static_cast<int>(begin + RangeBegin(range)), static_cast<int>(begin + RangeEnd(range)));
  }
  u32 begin;
  const btIParallelSumBody& body;
  // Borrowed from parallelSum, one slot per loop index; it must stay allocated until the job has
  // been waited for.
  btScalar* sums;
};

// Borrowed pointer to the application's variable, which must outlive its use here; while it is
// null, deterministic mode is off.
const CVar* s_deterministic = nullptr;

}  // namespace

PhysicsTaskScheduler::PhysicsTaskScheduler(TaskGraph* graph)
    : btITaskScheduler("PhysicsTaskScheduler"), m_graph(graph) {}

int PhysicsTaskScheduler::getNumThreads() const {
  return m_graph ? static_cast<int>(std::max<u32>(m_graph->WorkerCount(), 1)) : 1;
}

void PhysicsTaskScheduler::parallelFor(int first, int end, int grainSize, const btIParallelForBody& body) {
  // Also keeps a reversed range from wrapping to a huge unsigned length below.
  if (end <= first) return;
  const u32 length = static_cast<u32>(end - first);
  if (!m_graph) {
    body.forLoop(first, end);
    return;
  }
  CORE_CHECK(!m_busy);  // one job at a time: loops never nest
  m_busy = true;
  // The minimum passed on is 1 or 2: a grain of 64 becomes 2, while 0 or a negative grain becomes
  // 1.
  ForJob job(static_cast<u32>(first), length, static_cast<u32>(std::min(std::max(grainSize, 1), 2)), body);
  // A fork hands each thread the same share of every loop of one length: the step's loops over the
  // characters and the characters' own steps keep each character's lines on one core.
  TaskGraph::ForkJoin(m_graph, &job);
  m_busy = false;
}

btScalar PhysicsTaskScheduler::parallelSum(int first, int end, int grainSize, const btIParallelSumBody& body) {
  if (end <= first) return 0;
  const u32 length = static_cast<u32>(end - first);
  if (!m_graph) return body.sumLoop(first, end);
  CORE_CHECK(!m_busy);
  m_busy = true;
  btScalar* sums = static_cast<btScalar*>(btAlignedAlloc(sizeof(btScalar) * length, 16));
  // A range writes only the slot of its first index. With six elements in ranges of two, slots 0,
  // 2 and 4 get sums and slots 1, 3 and 5 must already be zero for the total to be right.
  std::fill(sums, sums + length, btScalar(0));
  SumJob job(static_cast<u32>(first), length, static_cast<u32>(std::min(std::max(grainSize, 1), 2)), body, sums);
  TaskGraph::Submit(m_graph, &job);
  // The job lives on this stack frame and the workers write into sums, so both have to stay until
  // the wait returns.
  TaskGraph::Wait(m_graph, &job, 0);
  btScalar total = 0;
  for (u32 i = 0; i < length; ++i) total += sums[i];
  btAlignedFree(sums);
  m_busy = false;
  return total;
}

namespace Physics {

u32 SchedulerThreads() {
  PhysicsTaskScheduler* s = TaskScheduler();
  return s ? static_cast<u32>(s->getNumThreads()) : 1;
}

bool ParallelLoopsEnabled() { return Physics_Multithreaded.value.i != 0 && SchedulerThreads() > 1; }

// A thread count of 0 is taken as 1. For 4 threads, n = 1000 gives 251 and n = 100 gives 64, since
// 100 / 4 + 1 is only 26.
u32 LoopGrainSize(u32 n, u32 threads) { return std::max<u32>(64, n / std::max<u32>(threads, 1) + 1); }

void ParallelLoop(u32 n, const btIParallelForBody& body) {
  if (n == 0) return;
  if (ParallelLoopsEnabled()) {
    TaskScheduler()->parallelFor(0, static_cast<int>(n), static_cast<int>(LoopGrainSize(n, SchedulerThreads())), body);
  } else {
    body.forLoop(0, static_cast<int>(n));
  }
}

void SetDeterministicModeVariable(const CVar* variable) { s_deterministic = variable; }
bool DeterministicMode() { return s_deterministic && s_deterministic->value.i != 0; }

}  // namespace Physics

// ---- the step ----

namespace {

// The three arrays run in parallel: index i is the same object in each. An iteration touches only
// its own index, so ranges can run on different threads.
struct SnapshotBody final : btIParallelForBody {
  RigidObject* const* objects;
  Pose* previous;
  Pose* current;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) {
      // The old pose has to move to previous before current is overwritten, or both would hold the
      // new pose.
      previous[i] = current[i];
      const btTransform& t = objects[i]->motionState.world;
      const btVector3& o = t.getOrigin();
      current[i].position = Vec3(o.x(), o.y(), o.z());
      // Normalised here because Interpolate later feeds these rotations to Slerp, which expects
      // unit quaternions.
      current[i].rotation = Physics::QuatFromBasis(t.getBasis()).Normalized();
    }
  }
};

struct CharacterSyncBody final : btIParallelForBody {
  RigidObject* const* characters;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) {
      RigidObject* c = characters[i];
      // A character with a ghost object takes its frame from the ghost; one without keeps the
      // motion state it has.
      if (c->ghost) c->motionState.setWorldTransform(c->ghost->getWorldTransform());
    }
  }
};

}  // namespace

// Characters are synchronised first because the snapshot reads motion states; in the other order a
// character's snapshot would miss the ghost's latest move. ParallelLoop returns only when its loop
// is done, which keeps the two passes apart.
void PhysicsWorld::SnapshotAndSync() {
  CharacterSyncBody sync;
  sync.characters = m_characters.Data();
  Physics::ParallelLoop(m_characters.Size(), sync);
  SnapshotBody snapshot;
  snapshot.objects = m_interpolated.Data();
  snapshot.previous = m_previous.Data();
  snapshot.current = m_current.Data();
  Physics::ParallelLoop(m_interpolated.Size(), snapshot);
}

namespace {
struct InterpolateBody final : btIParallelForBody {
  RigidObject* const* objects;
  const Pose* previous;
  const Pose* current;
  f32 factor;
  void forLoop(int first, int end) const override {
    for (int i = first; i < end; ++i) {
      RigidObject* o = objects[i];
      const Pose& a = previous[i];
      const Pose& b = current[i];
      // Factor 0 gives the previous pose and 1 the current one: from 10 to 12 with factor 0.25 the
      // result is 10.5.
      o->renderPosition = a.position + (b.position - a.position) * factor;
      o->renderRotation = Quat::Slerp(a.rotation, b.rotation, factor);
    }
  }
};
}  // namespace

void PhysicsWorld::Interpolate(f32 factor) {
  // On the threads that took the snapshot: the render pose shares its lines with the body's frame.
  InterpolateBody body;
  body.objects = m_interpolated.Data();
  body.previous = m_previous.Data();
  body.current = m_current.Data();
  body.factor = factor;
  Physics::ParallelLoop(m_interpolated.Size(), body);
}

// With a fixed step of 0.02, for example, an empty accumulator and a frame of 0.05 s give two
// sub-steps, leave 0.01 and interpolate with factor 0.5. A frame too short for a sub-step still
// interpolates, so motion stays smooth between steps.
void PhysicsWorld::Step(f32 seconds) {
  // The debug batches hold one frame's drawing: without a reader they would only grow.
  m_debugDrawer->Clear();
  KeepRoomForCompoundPairs();
  KeepRoomForBodies();
  KeepRoomForJoints();
  const bool deterministic = Physics::DeterministicMode();
  m_accumulator += seconds;
  u32 subSteps = 0;
  // Deterministic mode enters even when too little time has built up, since it owes one sub-step
  // per call.
  if (m_accumulator >= m_fixedStep || deterministic) {
    btContactSolverInfo& solver = m_dynamics->getSolverInfo();
    solver.m_erp2 = m_contactErrorReduction;
    solver.m_numIterations = Physics_SolverIterations.value.i;
    if (Physics_SolverRandomOrder.value.i != 0) {
      solver.m_solverMode |= SOLVER_RANDMIZE_ORDER;
    } else {
      solver.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
    }
    if (deterministic) {
      // One sub-step per call; the step it stands for leaves the accumulator (never below zero).
      subSteps = 1;
      m_accumulator = m_accumulator > m_fixedStep ? m_accumulator - m_fixedStep : 0.0f;
    } else {
      while (m_accumulator >= m_fixedStep && subSteps < kMaxSubSteps) {
        m_accumulator -= m_fixedStep;
        ++subSteps;
      }
      if (m_accumulator >= m_fixedStep) {
        // A stalled frame: catching up would only stall the next one too. The fraction of a step stays.
        const f32 behind = m_accumulator;
        // Keeps only the part below one step: 0.05 behind with a step of 0.02 leaves 0.01.
        m_accumulator = std::fmod(m_accumulator, m_fixedStep);
        // Written as a negated range test so that NaN, which fmod returns for an infinite
        // accumulator, also resets to 0.
        if (!(m_accumulator >= 0.0f && m_accumulator < m_fixedStep)) m_accumulator = 0.0f;
        CORE_LOG(LOG_WARNING, "PhysicsWorld::Step: %.3f s behind after %u sub-steps; the rest is dropped",
                 static_cast<double>(behind), kMaxSubSteps);
      }
    }
    for (u32 s = 0; s < subSteps; ++s) {
      // Raised before the hooks, so everything called within one sub-step sees the same number.
      ++m_subStepCounter;
      std::fill(m_slotBits.begin(), m_slotBits.end(), u8(0));
      if (m_listener) m_listener->OnPreStep(64, m_subStepCounter);
      for (VehicleWorldEntry* v : m_vehicles) v->PreStep(m_subStepCounter);
      // The touches the pre-step's probes found (serially, whatever thread found them).
      Physics::ApplyQueryContacts(this);
      // Time passed equals the library's fixed step and at most one step is allowed, so each call
      // advances one step and the library's own time accumulator plays no part.
      m_dynamics->stepSimulation(m_fixedStep, 1, m_fixedStep);
      // Taken in every sub-step, so after several of them previous and current are still just one
      // fixed step apart, as the interpolation factor assumes.
      SnapshotAndSync();
      if (m_listener) m_listener->OnPostStep(m_subStepCounter);
      GatherContacts();
      // Counted before ClearOutput empties the lists; after several sub-steps the numbers are
      // those of the last one.
      m_stats.sensorRecords = m_contacts.sensors.Size();
      m_stats.pairRecords = m_contacts.pairs.Size();
      if (m_listener) {
        // The listener gets pointers into lists that are cleared right after this call, so it must
        // copy what it wants to keep.
        m_listener->OnContacts(m_contacts.sensors.Data(), m_contacts.sensors.Size(), m_contacts.pairs.Data(),
                               m_contacts.pairs.Size(), m_contacts.points.Data(), m_contacts.points.Size(),
                               m_subStepCounter);
      }
      m_contacts.ClearOutput();
      AdvanceContactHistories();
      if (m_listener)
        for (VehicleWorldEntry* v : m_vehicles) v->PostStep(m_subStepCounter);
    }
  }
  // Without a sub-step no contacts were gathered, and the counts of an earlier frame must not
  // linger in the statistics.
  if (subSteps == 0) m_stats.sensorRecords = m_stats.pairRecords = 0;
  UpdateStats(subSteps);
  // The accumulator is below one step here, so the factor stays in [0, 1).
  m_interpolation = deterministic ? 0.0f : m_accumulator / m_fixedStep;
  Interpolate(m_interpolation);
  for (VehicleWorldEntry* v : m_vehicles) v->Interpolate(m_interpolation);
  for (PhysicsInterpolationListener* l : m_interpolationListeners) l->OnInterpolate(m_interpolation);
}
