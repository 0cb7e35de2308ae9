/*
 * Keeps one global list of pending tasks, each pairing a load job with the promise behind the
 * caller's future, and Update, Cancel or Shutdown takes them out. Start has to come first: Add
 * refuses while the watcher is stopped, and Update and Cancel check for it. The direction
 * generator at the end shares no state with the tasks.
 */
#include "Game/Entity/AssetLoaderWatcher.h"

#include <cmath>
#include <memory>

#include "Core/Base/Assert.h"
#include "Core/Text/Random.h"

namespace {
struct Task {
  std::unique_ptr<IAssetLoadJob> loader;
  PromiseWriter<i32> promise;
  i32 value = 0;
  i32 id = 0;
};

bool g_running = false;
Vector<Task> g_tasks;
// Starting at −1 makes the first id 0. Shutdown does not reset it, so ids go on counting after a
// restart.
i32 g_nextId = -1;
AssetLoaderWatcher::JobFactory g_factory = nullptr;

// Moves the last task into the gap, so the list keeps no order and a walking caller must test
// index i again. The size test avoids moving the last task onto itself.
void RemoveAt(u32 i) {
  if (i + 1 != g_tasks.Size()) g_tasks[i] = std::move(g_tasks.Back());
  g_tasks.Truncate(g_tasks.Size() - 1);
}

LehmerRandom g_direction;  // the direction generator's own state
}  // namespace

namespace AssetLoaderWatcher {
void SetJobFactory(JobFactory factory) { g_factory = factory; }
void Start() { g_running = true; }
bool IsRunning() { return g_running; }
u32 PendingCount() { return g_tasks.Size(); }
// Unsigned steps: past the largest id the count goes on from the most negative one.
i32 NextId(i32 previous) { return previous == -2 ? 0 : static_cast<i32>(static_cast<u32>(previous) + 1u); }

Future<i32> Add(const Vector<String>& assets, i32 parameter, i32 value, i32* outId) {
  if (!g_running) {
    if (outId) *outId = -1;
    return MakeFailedFuture<i32>(ErrorCode::OPERATION_CANCELLED);
  }
  g_nextId = NextId(g_nextId);
  Task& task = g_tasks.EmplaceBack();
  task.loader.reset(g_factory ? g_factory("AssetLoaderWatcherTask") : nullptr);
  if (task.loader) task.loader->Start(assets, parameter);
  task.value = value;
  task.id = g_nextId;
  if (outId) *outId = g_nextId;
  return task.promise.GetFuture();
}

void Update() {
  CORE_CHECK(g_running);
  Vector<PromiseWriter<i32>> done;
  for (u32 i = 0; i < g_tasks.Size();) {
    Task& t = g_tasks[i];
    if (!t.loader || t.loader->IsReady(t.value)) {
      done.PushBack(std::move(t.promise));
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  // Completed only after the walk, so anything this sets off that calls Add or Cancel cannot shift
  // tasks under the loop above.
  for (PromiseWriter<i32>& p : done) p.SetValue(0);
}

void Cancel(i32 id) {
  CORE_CHECK(g_running);
  for (u32 i = 0; i < g_tasks.Size(); ++i) {
    if (g_tasks[i].id != id) continue;
    PromiseWriter<i32> p = std::move(g_tasks[i].promise);
    RemoveAt(i);
    p.Cancel();
    return;
  }
}

void Shutdown() {
  // Cleared before the promises are cancelled, so an Add made meanwhile is refused instead of
  // growing the list being walked.
  g_running = false;
  for (Task& t : g_tasks) t.promise.Cancel();
  g_tasks.Clear();
  g_tasks = Vector<Task>();
}
}  // namespace AssetLoaderWatcher

void RandomUnitDirection2D(f32& x, f32& y) {
  const u32 a = g_direction.Next();
  const u32 b = g_direction.Next();
  // The second draw gives x in −1..1 and the first gives y in 0..1: with both at 2147483649 the
  // point is (0, 0.5), which normalises to (0, 1).
  const f64 fx = static_cast<f64>(b - 1u) * (1.0 / 2147483648.0) - 1.0;
  const f64 fy = static_cast<f64>(a - 1u) * (1.0 / 4294967296.0);
  const f32 px = static_cast<f32>(fx), py = static_cast<f32>(fy);
  const f32 sq = px * px + py * py;
  if (sq > 1e-12f) {
    const f32 inv = 1.0f / std::sqrt(sq);
    x = px * inv;
    y = py * inv;
  } else {
    x = y = 0.0f;
  }
}

void SeedRandomDirection(u64 seed) { g_direction.Seed(seed); }

u32 RandomDirectionState() { return g_direction.State(); }
