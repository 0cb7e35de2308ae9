/*
 * Carries out the steps that surround loading a level's scene files. Three of them fill the
 * caller's collector with assets to keep, and the others build static collision, hash and activate
 * the loaded entities, and prepare roads and navigation. Long waits tick the active loading
 * callback so the screen keeps moving. The stored entity hash is the one value kept here;
 * everything else lives in the systems being called. Missing definitions or navigation files are
 * logged, and the load goes on.
 */
#include "Game/App/MapLoaderSteps.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>

#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/FilePath.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/EnvironmentPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/NavigationLevel.h"
#include "Game/App/RoadCommands.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/LoadingScreen.h"
#include "Game/App/StaticCollision.h"
#include "Game/App/WorldSystems.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/OverrideEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/WorldEntities/NavMesh3d.h"

namespace {
// A snapshot, not a live value: entities that move, spawn or vanish after StoreLevelEntityHash do
// not change it. It is 0 before the first store and after ResetMapLoaderSteps.
u64 s_levelEntityHash = 0;

// Without a loading screen nothing else runs the loads that finish on the main thread.
void TickWhileWaiting() {
  TickLoadingCallback();
  if (!ActiveLoadingCallback()) RunMainThreadWork(0.0001);
}

// An empty name means the preset has no such effect, so no key is made for it.
void AddKeyOf(const FilePath& name, PreservedAssetSet& collector) {
  if (!name.Empty()) collector.AddKey(NameTable::Intern(name.View()));
}
}  // namespace

f32 GameLogic::LevelSoundDistanceScale(const LevelLoadRequest& request) {
  const f32 scale = request.extra.GetFloat("hack_sounds_distance_scale", 1.0f);
  // Rejects NaN and both infinities only; zero and negative scales are finite and are returned
  // unchanged.
  if (std::isfinite(scale)) return scale;
  CORE_LOG(LOG_WARNING, "Level '%s': hack_sounds_distance_scale %g is not a finite number; 1 is used",
           request.mapPath.c_str(), static_cast<double>(scale));
  return 1.0f;
}

// The order matters: SelectActive decides from festivals, gameplay definition and environment
// preset which overrides apply, and PrecacheActive then collects what that selection needs.
void GameLogic::ApplyFestivalOverrides(const LevelLoadRequest& request, PreservedAssetSet& collector) {
  LevelStartParams params;
  for (u32 f : request.festivals) params.festivals.PushBack(f);
  params.gameplayDef = request.gameplay.Empty() ? 0 : NameTable::Intern(request.gameplay.View());
  params.environmentPresetId = static_cast<u32>(request.envSettingPreset);
  OverrideEffectsDef::SelectActive(params);
  OverrideEffectsDef::PrecacheActive(collector);
}

void GameLogic::RunLevelPrecacheEvent(PreservedAssetSet& collector) {
  // The collector is on the stack just for the length of the event call, so script handlers that
  // precache reach this set. Push and Pop must stay paired, or later precaching would land in a
  // collector whose owner may have gone.
  PrecacheContextStack::Push(&collector);
  if (GameEvents* events = GameEvents::Get()) events->CallEvent("OnPrecache", ScriptTable());
  PrecacheContextStack::Pop();
}

// The preset's area effects are its two names that a level loads beside the scene's own assets.
void GameLogic::AddEnvironmentPresetKeys(i32 envSettingPreset, PreservedAssetSet& collector) {
  // -1 stands for "no preset" and is tested before the cast, which would turn it into 4294967295.
  if (envSettingPreset == -1) return;
  const EnvironmentPreset* preset = EnvironmentPresets::Get(static_cast<u32>(envSettingPreset));
  if (!preset) return;
  AddKeyOf(preset->values.areaEffect, collector);
  AddKeyOf(preset->values.areaScreenEffect, collector);
}

// Null has two meanings here: the container already had a designated entity, which is not an error
// and is not logged, or the spawn failed, which is.
EngineEntity* GameLogic::SpawnSceneCollisionEntity(EntityContainer& container) {
  if (container.Designated()) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView("SceneCollisionEntity"))) : nullptr;
  EngineEntity* entity = nullptr;
  // A definition without a class record cannot be created from, so it ends in the same logged
  // failure as a missing definition.
  if (def && def->classRecord)
    entity = container.CreateEntity(def, EngineEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0,
                                    nullptr, false);
  if (!entity) {
    CORE_LOG(LOG_ERROR, "Failed to spawn entity 'SceneCollisionEntity' for level!");
    return nullptr;
  }
  container.SetDesignated(entity);
  return entity;
}

// Props and landscape must both be ready before AddProps, which reads the loaded props to make
// their physics objects. A null scene skips all of that but still gets its collision entity.
void GameLogic::WaitForStaticCollision(Scene* scene, EntityContainer& container) {
  if (scene) {
    while (!scene->Props().IsReady() || !scene->LandscapeDone()) TickWhileWaiting();
    // A load straight after another (no reset between) would otherwise give the props' objects twice.
    StaticObjectTable& table = StaticObjectTable::Level();
    table.Release();
    StaticObjectTable::Worlds worlds;
    worlds.bodies = BaseEntity::BodyMaker();
    worlds.hits = GameEntities() ? GameEntities()->hitWorld : nullptr;
    worlds.materials = GameMaterials();
    // The tick function is handed over so the loading screen can keep moving while a large number
    // of props is processed.
    table.AddProps(scene->Props(), worlds, &TickLoadingCallback);
  }
  SpawnSceneCollisionEntity(container);
}

void GameLogic::ReleaseStaticCollision() { StaticObjectTable::Level().Release(); }

// Entities are fed in list order into one running hash, so the same entities in another order give
// another result. Two processes can compare values only if their lists, positions, network ids and
// definition names all agree.
u64 GameLogic::ComputeLevelEntityHash() {
  XXH3_state_t* state = XXH3_createState();
  CORE_CHECK(state != nullptr);
  XXH3_64bits_reset(state);
  for (u32 i = 0; i < EntityList::Count(); ++i) {
    const EngineEntity* e = EntityList::GetByDenseIndex(i);
    // Only entities flagged as level entities and having a definition count; the definition check
    // also protects the name lookup below.
    if (!e || !e->m_levelFlag || !e->Def()) continue;
    const Vec3& p = e->GetTransform().position;
    const f32 block[4] = {p.x, p.y, p.z, 0.0f};
    // Layout: bytes 0-15 hold the four floats, bytes 16-19 the network id.
    u8 bytes[20];
    for (u32 k = 0; k < 4; ++k) {
      u32 bits;
      std::memcpy(&bits, &block[k], 4);
      // Shifting writes the low byte first on any host, so the hash does not depend on its byte
      // order. For x = 1.0 the bits are 0x3F800000 and the bytes 00 00 80 3F.
      for (u32 b = 0; b < 4; ++b) bytes[k * 4 + b] = static_cast<u8>(bits >> (8 * b));
    }
    const u32 id = e->NetworkId();
    for (u32 b = 0; b < 4; ++b) bytes[16 + b] = static_cast<u8>(id >> (8 * b));
    XXH3_64bits_update(state, bytes, sizeof bytes);
    const char* name = NameTable::GetText(e->Def()->nameId);
    // The name is hashed without its terminating zero.
    XXH3_64bits_update(state, name, std::strlen(name));
  }
  const u64 hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

void GameLogic::StoreLevelEntityHash() { s_levelEntityHash = ComputeLevelEntityHash(); }
u64 GameLogic::LevelEntityHash() { return s_levelEntityHash; }

void GameLogic::ActivateLevelEntities(EntityContainer& container) {
  // By index: an entity told may spawn or remove others; those spawned now are told too.
  for (u32 i = 0; i < container.SetBitCount(); ++i) {
    // The index runs over the container's slots, so free slots and entities already marked for
    // deletion have to be passed over.
    if (!container.IsAlive(i) || container.IsPendingDelete(i)) continue;
    EngineEntity* e = EntityIdTable::EntityAt(i);
    if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->OnLevelLoaded();
  }
  // Everything above also runs on clients and in replays; the mode set-up below belongs to the
  // side that runs the game.
  if (NoLevelContent() || IsClient() || IsReplay()) return;
  if (GameplayRules* rules = CurrentGameplayRules()) rules->SetupMode();
  // The main menu leaves the active state untouched. A hangar passes false, other levels pass
  // true.
  if (!IsMainMenu()) SetGameEntitiesActive(!IsHangarLevel(CurrentRequest()));
}

void GameLogic::ResetMapLoaderSteps() {
  ResetGameEntitiesActive();
  s_levelEntityHash = 0;
}

void GameLogic::LoadLevelNavigation(StringView mapFolder, EntityWorld& world) {
  // The level's roads, with their blocks, make the road network.
  if (RoadSystem* roads = RoadSystem::Get()) LoadLevelRoads(*roads, world);
  if (NavigationSystem* navigation = NavigationSystem::Get()) {
    const FilePath ground = FilePath::Join(mapFolder, "navmesh.rem");
    // The folder is set before the file is checked, so it is known even when the ground mesh is
    // missing or refused.
    NavigationLevel::Instance().SetLevelFolder(mapFolder);
    if (!FileSystem::Exists(ground.View()) || !navigation->Load(ground.View()))
      CORE_LOG(LOG_ERROR, "Failed to load navmesh.");
  }
  NavMesh3d* mesh = NavMesh3d::Of(&world);
  if (!mesh) return;
  const FilePath path = FilePath::Join(mapFolder, "navmesh.p3d");
  // Kept for the end of the function, where it separates a refused file, which is logged, from an
  // absent one, which is normal and stays silent.
  const bool exists = FileSystem::Exists(path.View());
  // A stored mesh belongs to the scene files it was built from; it also records the static collision
  // it was made over.
  mesh->SetLevelHashes(NavigationLevel::Instance().WorldCollisionHash(), ComputeLevelContentHash());
  if (exists && mesh->Load(path.c_str())) return;
  // None usable: made in memory now, in one blocking call (a level without a flying bound gets none),
  // the loading screen ticked between its batches.
  mesh->Clear();
  // Set only around the blocking build and then cleared, so later work on this mesh does not tick
  // a loading screen.
  mesh->SetKeepAlive(&TickLoadingCallback);
  mesh->GenerateBlocking(0.0f, false, nullptr);
  mesh->SetKeepAlive(nullptr);
  if (exists) CORE_LOG(LOG_ERROR, "Failed to load 3d navmesh.");
}
