/*
 * Grows an octree over a cube of space and gathers the sectors of its finished cells. NavSubdivide
 * works through the request's queue of cells, passing each child to NavAddCell, and can stop after
 * a budget of steps because its place is kept in the request. NavBuildJob hands a stored function
 * to the task graph; its handle lets the owner wait, and its atomic flag lets the work see that it
 * should stop.
 */
#include "Game/GameEntity/NavMeshBuild.h"

#include <string.h>

#include "Core/Base/Log.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Physics/PhysicsObject.h"

bool NavCellBodyFilter::Ignore(void* object) {
  return (static_cast<const RigidObject*>(object)->flags & kNavIgnoredBodyFlag) != 0;
}

bool NavAddCell(const NavCube& cube, const NavCellSettings& settings, const NavCellQueries& queries,
                NavGeneration& generation, const Vec3& centre, f32 halfSize, i32 parent, u8 childNumber, i32& outNode) {
  CORE_CHECK(childNumber < 8);
  const i32 index = static_cast<i32>(generation.nodes.Count());
  NavTreeNode& node = generation.nodes.Append(NavTreeNode{index, parent, -1, {}});
  outNode = index;
  // Linked before the cell is classified, so a cell that yields no sector still stands in the tree
  // as a leaf with sector -1. The check on childNumber guards this write.
  if (parent != -1) generation.nodes[static_cast<u32>(parent)].children[childNumber] = index;
  NavSector sector;
  switch (NavClassifyCell(cube, settings, centre, halfSize, queries, sector)) {
    case NavCellResult::Done: return true;
    case NavCellResult::Subdivide: return false;
    case NavCellResult::Sector: break;
  }
  // Chunks never move, so the node reference is still good after the appends above.
  node.sector = static_cast<i32>(generation.sectors.Count());
  generation.sectors.Append(sector);
  // Appended in step with `sectors`: entry i names the node that holds sector i.
  generation.sectorNodes.Append(index);
  return true;
}

Vec3 NavChildCentre(const Vec3& centre, f32 childHalf, u8 childNumber) {
  // For a centre at the origin and childHalf 8, child 5 (4 + 1) lies at (8, 8, -8).
  return Vec3(centre.x + ((childNumber & 4) ? childHalf : -childHalf),
              centre.y + ((childNumber & 1) ? childHalf : -childHalf),
              centre.z + ((childNumber & 2) ? childHalf : -childHalf));
}

i32 NavCountHelperPoints(const NavHelperInput& input) {
  u64 total = 0;
  for (u32 p = 0; p < input.pathCount; ++p) {
    if (input.paths[p]) total += input.paths[p]->Size();
  }
  // Paths' point counts are checked when they load; a sum beyond i32 is a broken invariant.
  CORE_CHECK(total <= 0x7FFFFFFFu);
  return static_cast<i32>(total);
}

bool NavSubdivide(const NavCube& cube, const NavCellSettings& settings, const NavCellQueries& queries,
                  NavGeneration& generation, NavBuildRequest& request, u32 maxCalls) {
  CORE_CHECK(request.state == NavBuildState::Start || request.state == NavBuildState::Subdividing);
  u32 calls = 0;
  // With maxCalls 5 on a fresh request whose root needs children, one call handles the root and
  // children 0-3; the next call resumes at child 4.
  auto budgetLeft = [&] { return maxCalls == 0 || calls < maxCalls; };
  if (request.state == NavBuildState::Start) {
    i32 root = -1;
    ++calls;
    if (!NavAddCell(cube, settings, queries, generation, Vec3(), cube.rootHalfSize, -1, 0, root))
      request.pending.PushBack(NavPendingCell{Vec3(), cube.rootHalfSize * 0.5f, root, 0});
    request.state = NavBuildState::Subdividing;
  }
  while (request.pendingNext < request.pending.Size() && budgetLeft()) {
    // A copy: queuing a child may move the queue's storage.
    NavPendingCell cell = request.pending[request.pendingNext];
    while (cell.nextChild < 8 && budgetLeft()) {
      const u8 n = cell.nextChild++;
      const Vec3 at = NavChildCentre(cell.centre, cell.childHalfSize, n);
      i32 child = -1;
      ++calls;
      if (!NavAddCell(cube, settings, queries, generation, at, cell.childHalfSize, cell.node, n, child))
        request.pending.PushBack(NavPendingCell{at, cell.childHalfSize * 0.5f, child, 0});
    }
    // The copy's progress must be written back, or a resumed call would add the same children
    // again.
    request.pending[request.pendingNext] = cell;
    if (cell.nextChild == 8) ++request.pendingNext;
  }
  if (request.pendingNext < request.pending.Size()) return false;
  request.pending.Free();
  request.pendingNext = 0;
  request.state = NavBuildState::Linking;
  return true;
}

void NavBuildRequest::Reset() {
  state = NavBuildState::Idle;
  requestedHalfSize = 0.0f;
  useDefaultCube = false;
  blocking = false;
  outputPath[0] = '\0';
  outputPathLength = 0;
  startTime = 0;
  pending.Free();
  pendingNext = 0;
}

bool NavBuildRequest::SetOutputPath(const char* path) {
  const size_t length = strlen(path);
  // The terminator needs a byte too, so the longest path that fits has 259 characters.
  if (length >= kOutputPathCapacity) {
    CORE_LOG(LOG_ERROR, "NavMesh3d: output path of %zu characters is longer than %u: \"%.40s...\"", length,
             kOutputPathCapacity - 1, path);
    return false;
  }
  memcpy(outputPath, path, length + 1);
  outputPathLength = static_cast<u32>(length);
  return true;
}

// Running work holds a reference to this job, so it must end before the members go.
NavBuildJob::~NavBuildJob() { Cancel(); }

void NavBuildJob::Run() {
  if (m_work) m_work(*this, m_context);
}

void NavBuildJob::Start(Work work, void* context) {
  Cancel();
  // Lowered only after Cancel has waited: sooner, and the old work could miss its stop request;
  // not at all, and the new work would start out cancelled.
  m_cancel.store(0, std::memory_order_release);
  m_work = work;
  m_context = context;
  m_handle = GraphEventHolder::Create(0);
  GraphEvent::AddRef(m_handle.Get());  // the submission's
  // Comes last, since a worker may call Run at once and reads the work and context stored above.
  TaskGraph::Submit(this, m_handle.Get());
}

void NavBuildJob::Cancel() {
  if (!m_handle) return;
  // Stays raised after the wait, until the next Start.
  m_cancel.store(1, std::memory_order_release);
  Wait();
}

void NavBuildJob::Wait() {
  if (!m_handle) return;
  m_handle.Wait();
  Clear();
}

bool NavBuildJob::Running() const { return m_handle && !m_handle->IsSignalled(); }

// Called only once the wait is over, because Run reads these fields.
void NavBuildJob::Clear() {
  m_handle.Reset();
  m_work = nullptr;
  m_context = nullptr;
}
