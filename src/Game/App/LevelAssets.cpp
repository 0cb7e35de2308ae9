/*
 * Holds the asset references that outlive single calls during level changes: two map loader
 * groups, the preserved set and the run-wide precache. A load's requests go into group 0. On
 * leaving a level, PreserveLevelAssets must run while the current request still describes that
 * level; it copies what the level holds into the preserved set and decides whether the next level
 * may keep it. The groups can then be emptied without dropping what that set holds. The precache
 * lives in its own object with its own creation and destruction.
 */
#include "Game/App/LevelAssets.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/LevelPreserveKey.h"
#include "Game/App/LoadingScreen.h"
#include "Game/App/WorldSystems.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Entity/LevelPrecache.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace {
struct LevelAssets {
  MapLoaderAssets groups[2];
  LevelAssetSet preserved{"PreservedLevel"};
};

// Built on first use, so there is no dependence on the order in which static objects are
// constructed.
LevelAssets& A() {
  static LevelAssets a;
  return a;
}

// The assets every level uses, requested once per run.
struct GlobalPrecacheObject {
  AssetHolder holder{"GlobalPrecache"};

  // Without a definition table the set stays empty and nothing is requested.
  void Fill(PreservedAssetSet& set) const {
    if (const EntityDefTable* defs = EntityDefTable::Get())
      PrecacheCommonGameAssets(set, *defs, GameLogic::GameMaterials());
  }
  bool IsReady() const { return holder.IsReady(GameLogic::kGlobalPrecacheReadyFlags); }
};
std::unique_ptr<GlobalPrecacheObject> s_globalPrecache;

void AddEnvironmentTexture(LevelAssetSet& set, const EnvTexture& t) {
  // An entry counts only with both a texture and a path, because the set identifies textures by
  // interned name. The frame counter is passed along as the time of the addition.
  if (t.texture && !t.path.Empty()) set.AddTexture(NameTable::Intern(t.path.View()), g_FrameTimer.frameCounter);
}

// The sky's maps and every light probe's.
void AddEnvironment(LevelAssetSet& set, const EnvSettings& env) {
  AddEnvironmentTexture(set, env.SkyProbe().irradiance);
  AddEnvironmentTexture(set, env.SkyProbe().reflection);
  for (const LightProbe& probe : env.LightProbes()) {
    AddEnvironmentTexture(set, probe.diffuseMap);
    AddEnvironmentTexture(set, probe.specularMap);
  }
}

// What the level being left holds: the map loader's requests, the props of its scene, its environment
// maps and the definitions' models, each {model, material index} once.
void FillPreserved(LevelAssetSet& set) {
  MapLoaderAssets& current = A().groups[0];
  for (RenderModel* model : current.holder.Models()) set.Add(model, 0);
  for (const AssetHolder::HeldTexture& t : current.holder.Textures()) set.AddTexture(t.name, g_FrameTimer.frameCounter);
  // Shared objects that have not finished loading are left out.
  for (const SharedAssetPtr& shared : current.shared)
    if (shared->IsLoaded()) set.AddShared(shared);
  if (Scene* scene = GameLogic::MainScene()) {
    for (RenderModel* model : scene->Props().HeldModels()) set.Add(model, 0);
    AddEnvironment(set, scene->Environment());
  }
  ModelManager* manager = ModelManager::Get();
  const EntityDefTable* defs = EntityDefTable::Get();
  // Without a model manager or definitions the set simply keeps what was gathered so far.
  if (!manager || !defs) return;
  for (u32 i = 0; i < defs->Count(); ++i) {
    const EntityDef* def = defs->At(i);
    if (!def || !def->model) continue;
    // The set takes its own reference; this one only finds the model.
    if (RenderModel* model = manager->GetModel(def->model, false)) {
      set.Add(model, 0);
      manager->Release(model);
    }
  }
}
}  // namespace

MapLoaderAssets& GameLogic::MapLoaderAssetGroup(u32 index) {
  CORE_CHECK(index < 2);
  return A().groups[index];
}

void GameLogic::RequestMapLoaderAssets(const PreservedAssetSet& set) { A().groups[0].holder.Add(set, 2, 2, 0); }

LevelAssetSet& GameLogic::PreservedLevel() { return A().preserved; }

// Example: leaving a settled hangar for a battle fills the set, stores the hangar's key and marks
// the set releasable. Leaving the battle gives no valid key, so the set is not refilled; if the
// same hangar comes next, its key matches and the set is kept again.
void GameLogic::PreserveLevelAssets(const LevelLoadRequest& nextRequest) {
  LevelAssetSet& set = A().preserved;
  if (Game_PreserveHangarAssets.Int() == 0) {
    set.Clear();
    return;
  }
  const LevelPreserveKey leaving = ComputeLevelPreserveKey(CurrentRequest());
  // Refills only for a level with a valid key that the set does not already hold, so leaving the
  // same hangar again costs nothing.
  if (leaving.valid && (!set.HasKey() || leaving.hash != set.Key())) {
    // Emptied first, or the assets of the earlier level would stay mixed in with the new ones.
    set.Clear();
    FillPreserved(set);
    // Before the level settled its assets are not all there yet: no key, so the next exit fills again.
    if (LevelSettled()) set.SetKey(leaving.hash);
  }
  const LevelPreserveKey next = ComputeLevelPreserveKey(nextRequest);
  const bool keep = next.valid && set.HasKey() && next.hash == set.Key();
  set.SetReleasable(!keep);
}

void GameLogic::ReleaseLevelAssetRefs() {
  if (Game_HoldAssetRefAfterLevelLoad.Int() != 0) return;
  for (MapLoaderAssets& group : A().groups) group.Clear();
}

// The local set only lists what to request; the object's holder carries the requests on after the
// block ends.
void GameLogic::GlobalPrecache() {
  if (!s_globalPrecache) {
    s_globalPrecache = std::make_unique<GlobalPrecacheObject>();
    PreservedAssetSet set;
    s_globalPrecache->Fill(set);
    s_globalPrecache->holder.Add(set, 2, 2, 0);
  }
  // Polls about once per millisecond, ticking the loading callback between checks so that the
  // loading screen goes on during the wait.
  while (!IsGlobalPrecacheReady()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TickLoadingCallback();
  }
}

bool GameLogic::IsGlobalPrecacheReady() { return s_globalPrecache && s_globalPrecache->IsReady(); }

// After this the precache reports not ready, and another GlobalPrecache call would request
// everything anew.
void GameLogic::DestroyGlobalPrecache() { s_globalPrecache.reset(); }

// Unlike ReleaseLevelAssetRefs this ignores the hold setting. The global precache is not touched
// here.
void GameLogic::ReleaseAllLevelAssets() {
  LevelAssets& a = A();
  a.preserved.Clear();
  for (MapLoaderAssets& group : a.groups) group.Clear();
}
