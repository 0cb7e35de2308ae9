// What a level change keeps and drops of the assets levels hold.
//
// - The map loader's two asset groups ("GameLogic/MapLoader"): the current level's requests and a
//   second group beside them. Once the level has settled they may be emptied
//   (`ReleaseLevelAssetRefs`, unless `Game.HoldAssetRefAfterLevelLoad`), so that the managers can let go
//   of what nothing else holds.
// - `preservedLevel` ("PreservedLevel"): leaving a settled hangar level fills it with that level's
//   assets and stores the hangar's key (LevelPreserveKey.h); the next level keeps them when it is the
//   same hangar with the same festivals and variant, and marks them releasable otherwise
//   (`PreserveLevelAssets`, before every load on the client; `Game.PreserveHangarAssets` 0 keeps it
//   empty). A hangar left before it settled stores no key, so the next exit fills the set again.
// - The global precache ("GlobalPrecache"): once per run the assets every level uses are requested up
//   front, and the game start waits for them.
//
// The game logic's shutdown empties all of it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/AssetHolder.h"

struct LevelLoadRequest;
struct PreservedAssetSet;

// One of the map loader's asset groups: the assets it requested and the shared objects it holds.
struct MapLoaderAssets {
  AssetHolder holder{"GameLogic/MapLoader"};
  Vector<SharedAssetPtr> shared;
  void Clear() {
    holder.Clear();
    shared.Clear();
  }
  bool Empty() const { return holder.IsEmpty() && shared.Empty(); }
};

namespace GameLogic {
constexpr u32 kGlobalPrecacheReadyFlags = 133;  // models and particle effects, loaded

// `mapLoaderAssets` (0) and the second group (1).
MapLoaderAssets& MapLoaderAssetGroup(u32 index);
inline MapLoaderAssets& MapLoaderAssetsOf() { return MapLoaderAssetGroup(0); }
// The load's requests: every asset of the set is requested into `mapLoaderAssets`.
void RequestMapLoaderAssets(const PreservedAssetSet& set);

LevelAssetSet& PreservedLevel();
// Updates `preservedLevel` from the level being left (the current request) and marks whether the next
// level may keep it.
void PreserveLevelAssets(const LevelLoadRequest& nextRequest);
// Empties both map loader groups unless `Game.HoldAssetRefAfterLevelLoad` is non-zero.
void ReleaseLevelAssetRefs();

// Requests the assets every level uses and blocks until they are ready, ticking the loading screen.
// Made once: a second call waits on the same object. There is no time-out.
void GlobalPrecache();
// The global precache's holder reports ready for the mask above; false before GlobalPrecache.
bool IsGlobalPrecacheReady();
// The game's shutdown: the global precache object goes.
void DestroyGlobalPrecache();
// The game logic's shutdown: `preservedLevel` and both map loader groups emptied.
void ReleaseAllLevelAssets();
}  // namespace GameLogic
