// The generation state of the 3-D navigation mesh: the chunked arrays the octree subdivision appends
// to (chunks never move, so a large level's earlier entries stay put), the tree nodes, the octree step
// that turns one cell into a node and maybe a sector, the count of helper points the sector list is
// reserved for, the build request and the job that runs the linking on a worker.
#pragma once
#include <atomic>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Threading/GraphEventHolder.h"
#include "Core/Threading/WorkerPool.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Game/GameEntity/NavSectorGeometry.h"

// Entries in chunks of 32,768; appending to a full chunk first adds a new chunk.
template <class T>
class NavChunkedArray {
 public:
  static constexpr u32 kChunkEntries = 0x8000;

  NavChunkedArray() = default;
  NavChunkedArray(const NavChunkedArray&) = delete;
  NavChunkedArray& operator=(const NavChunkedArray&) = delete;
  ~NavChunkedArray() { Free(); }

  u32 Count() const { return m_count; }
  u32 ChunkCount() const { return m_chunks.Size(); }
  T& Append(const T& value) {
    if (m_count == m_chunks.Size() * kChunkEntries) m_chunks.PushBack(new T[kChunkEntries]);
    T& slot = m_chunks[m_count / kChunkEntries][m_count % kChunkEntries];
    slot = value;
    ++m_count;
    return slot;
  }
  T& operator[](u32 i) {
    CORE_CHECK(i < m_count);
    return m_chunks[i / kChunkEntries][i % kChunkEntries];
  }
  const T& operator[](u32 i) const {
    CORE_CHECK(i < m_count);
    return m_chunks[i / kChunkEntries][i % kChunkEntries];
  }
  // Appends every entry to `out`, in order.
  void CopyTo(Vector<T>& out) const {
    out.Reserve(out.Size() + m_count);
    for (u32 i = 0; i < m_count; ++i) out.PushBack((*this)[i]);
  }
  void Free() {
    for (u32 c = 0; c < m_chunks.Size(); ++c) delete[] m_chunks[c];
    m_chunks.Free();
    m_count = 0;
  }

 private:
  Vector<T*> m_chunks;
  u32 m_count = 0;
};

// Own index, parent (-1 for the root), sector (-1 none), eight children (0 none: node 0 is the root
// and never a child). Child number bit 4 is the upper half in x, 1 in y, 2 in z.
struct NavTreeNode {
  i32 self = 0;
  i32 parent = -1;
  i32 sector = -1;
  i32 children[8] = {};
};

// Bodies whose flags carry this bit never keep sectors out of a cell.
constexpr u32 kNavIgnoredBodyFlag = 0x80;

// The physics overlap filter of the cell step: skips the bodies marked with kNavIgnoredBodyFlag.
class NavCellBodyFilter final : public QueryIgnoreFilter {
 public:
  bool Ignore(void* object) override;
};

// Collision mask of the cell step's physics overlap query.
constexpr u32 kNavCellCollisionMask = 0x40E;

// The subdivision's output: the tree, the sectors it made and, per sector, the node holding it (-1
// for a point sector).
struct NavGeneration {
  NavChunkedArray<NavSector> sectors;
  NavChunkedArray<NavTreeNode> nodes;
  NavChunkedArray<i32> sectorNodes;

  void Free() {
    sectors.Free();
    nodes.Free();
    sectorNodes.Free();
  }
};

// One octree cell: appends its node (child `childNumber` of `parent`, -1 for the root) whatever the
// outcome and writes its index to `outNode`; makes a sector when the cell becomes one. Returns true
// when the cell is finished, false when it must be subdivided. A cell whose coordinates do not fit
// the packed sector is dropped (the cube was sized to fit, so this only follows a mis-sized cube).
bool NavAddCell(const NavCube& cube, const NavCellSettings& settings, const NavCellQueries& queries,
                NavGeneration& generation, const Vec3& centre, f32 halfSize, i32 parent, u8 childNumber, i32& outNode);

// The centre of child `childNumber` of the cell at `centre` whose children have half size `childHalf`.
Vec3 NavChildCentre(const Vec3& centre, f32 childHalf, u8 childNumber);

// The points of all helper paths (null paths skipped): the sector list reserves this many beyond the
// generation's sectors, for point sectors.
i32 NavCountHelperPoints(const NavHelperInput& input);

enum class NavBuildState : u32 { Idle = 0, Start = 1, Subdividing = 2, Linking = 3, WaitingForJob = 4, Finishing = 5 };

struct NavPendingCell {
  Vec3 centre;
  f32 childHalfSize = 0.0f;
  i32 node = -1;
  u8 nextChild = 0;
};

struct NavBuildRequest {
  static constexpr u32 kOutputPathCapacity = 260;

  NavBuildState state = NavBuildState::Idle;
  f32 requestedHalfSize = 0.0f;
  bool useDefaultCube = false;
  bool blocking = false;
  char outputPath[kOutputPathCapacity] = {};
  u32 outputPathLength = 0;
  i64 startTime = 0;
  Vector<NavPendingCell> pending;
  u32 pendingNext = 0;  // the front of the queue: cells before it are finished

  // Back to idle with nothing requested; the pending cells' storage is released.
  void Reset();
  // False (ERROR, the path left as it was) for a path that does not fit.
  bool SetOutputPath(const char* path);
};

// Runs the subdivision of a request in state Start or Subdividing: the root cell first, then the
// children 0-7 of each queued cell in queue order, a child that must be subdivided joining the queue.
// Stops after `maxCalls` cell steps (0: no limit). Returns true, with the state set to Linking, when
// no cell is left.
bool NavSubdivide(const NavCube& cube, const NavCellSettings& settings, const NavCellQueries& queries,
                  NavGeneration& generation, NavBuildRequest& request, u32 maxCalls);

// The background part of a non-blocking build: runs the stored work on worker queue 0. The owner
// keeps a handle to wait for it; setting the cancel flag asks the work to stop early (the work polls
// `Cancelled`). Destroying the job waits for a running one. With no worker pool serving queue 0 the
// work runs inline in `Start`.
class NavBuildJob final : public WorkerJob {
 public:
  using Work = void (*)(NavBuildJob& job, void* context);

  NavBuildJob() = default;
  NavBuildJob(const NavBuildJob&) = delete;
  NavBuildJob& operator=(const NavBuildJob&) = delete;
  ~NavBuildJob() override;

  // Runs the stored work when there is one.
  void Run() override;

  // Stores the work and queues the job; a job still running is cancelled and waited for first.
  void Start(Work work, void* context);
  // Sets the cancel flag and waits for a running job.
  void Cancel();
  // Waits for a running job (nothing when none).
  void Wait();
  bool Running() const;
  bool Cancelled() const { return m_cancel.load(std::memory_order_acquire) != 0; }

 private:
  void Clear();

  GraphEventHolder m_handle;
  std::atomic<u8> m_cancel{0};
  Work m_work = nullptr;
  void* m_context = nullptr;
};
