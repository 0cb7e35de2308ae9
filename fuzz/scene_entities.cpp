// A map's scene file over arbitrary bytes, read by the scene entity loader from a mounted folder.
//
// Input: byte 0 picks the level's content (bit 0: a preload box, bit 1: a networked level, bit 2:
// the hangar element gives the box), the rest is "scene.mxml". Invariants: no crash or hang; every
// listed entry is an "Entity" element of a known definition, listed once; with no box nothing waits;
// the deferred phase creates every deferred entry in at most ceil(n / 16) creating updates and ends Done.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"

using fuzz::Require;

namespace {
std::string g_folder;

struct Level {
  EntityWorld world;
  EntityDefTable defs;
  Level() {
    ClassRegistry::Reset();
    EntitySystem::Init();
    EntityDefEntry entries[2];
    entries[0].classRecord = entries[1].classRecord = &EngineEntity::s_class;
    entries[0].nameId = NameTable::Intern(StringView("A"));
    entries[1].nameId = NameTable::Intern(StringView("B"));
    defs.AddDefinitions(entries, 2);
    world.Init(nullptr, nullptr);
  }
};

void RemoveFolder() {
  unlink((g_folder + "/levels/maps/f/scene.mxml").c_str());
  for (const char* d : {"/levels/maps/f", "/levels/maps", "/levels", ""}) rmdir((g_folder + d).c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  char tmpl[] = "/tmp/scene-entities-XXXXXX";
  if (const char* made = mkdtemp(tmpl)) g_folder = made;
  for (const char* d : {"/levels", "/levels/maps", "/levels/maps/f"}) mkdir((g_folder + d).c_str(), 0700);
  atexit(&RemoveFolder);
  FileSystem::Mount(StringView(g_folder.c_str()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static Level* level = new Level();
  FILE* f = std::fopen((g_folder + "/levels/maps/f/scene.mxml").c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  ScenePreloadBox box;
  box.minimum = Vec3(-100, -100, -100);
  box.maximum = Vec3(100, 100, 100);
  box.set = true;
  SceneLevelParams params;
  params.networked = data[0] & 2;
  PreservedAssetSet assets;
  SceneEntitiesLoader loader;
  loader.Load(StringView("levels/maps/f"), &level->defs, assets, params, (data[0] & 1) ? &box : nullptr, data[0] & 4);
  const size_t deferred = loader.DeferredEntries().size();
  if (!(data[0] & 5)) Require(deferred == 0);
  const std::vector<SceneEntityEntry>* lists[] = {&loader.ImmediateEntries(), &loader.DeferredEntries()};
  for (const auto* list : lists)
    for (const SceneEntityEntry& e : *list) Require(e.def && std::strcmp(e.element.Name(), "Entity") == 0);

  EntityContainer& c = level->world.Container();
  for (const SceneEntityEntry& e : loader.ImmediateEntries()) c.ReadEntityFromXml(e.element, e.def, nullptr);
  loader.FinishImmediate();
  u32 updates = 0;
  while (!loader.IsDone()) {
    loader.Update(&c, nullptr);
    Require(++updates <= 2 + (deferred + 15) / 16);
  }
  Require(loader.State() == SceneLoadState::Done && loader.DeferredEntries().empty());
  ResetAllEntities();
  SweepPendingDeletes();
  return 0;
}
