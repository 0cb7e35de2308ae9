// The asset loader watcher lets windows wait for a set of assets without blocking: `Add` hands back a
// future and an id, `Update` (once a frame from the game-logic update) completes the future of every
// task whose assets are ready with OK and drops the task, `Cancel` fails one task's future with
// OPERATION_CANCELLED, and `Shutdown` fails every pending one the same way. `Add` while the watcher
// is not running gives a future that has already failed with OPERATION_CANCELLED (no task is made).
// Ids count up and wrap from −2 to 0, so −1 is never an id.
//
// The loading itself is an asset loading job of the asset system, made through the installed job
// factory; without one a task's assets count as ready at the next update.
//
// Also here: the random unit direction in the plane that the AI draws for target selection.
//
// Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"

class IAssetLoadJob {
 public:
  virtual ~IAssetLoadJob() = default;
  virtual void Start(const Vector<String>& assets, i32 parameter) = 0;
  virtual bool IsReady(i32 value) const = 0;
};

namespace AssetLoaderWatcher {
using JobFactory = IAssetLoadJob* (*)(const char* name);  // the job is deleted by the watcher
void SetJobFactory(JobFactory factory);

void Start();
bool IsRunning();
// The future completes with OK once the assets are ready.
Future<i32> Add(const Vector<String>& assets, i32 parameter, i32 value, i32* outId);
void Update();
void Cancel(i32 id);
void Shutdown();
u32 PendingCount();
// The id after `previous`: one more, and 0 after −2.
i32 NextId(i32 previous);
}  // namespace AssetLoaderWatcher

// Two steps of the direction generator's own Lehmer state; a unit vector with y ≥ 0, or (0, 0).
void RandomUnitDirection2D(f32& x, f32& y);
// The generator's state, held within [1, 4294967290]: the seed modulo 4294967291, 0 taken as 1.
void SeedRandomDirection(u64 seed);
u32 RandomDirectionState();
