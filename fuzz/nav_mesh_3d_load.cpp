// The saved 3-D navigation mesh over arbitrary bytes.
//
// Input: the bytes of a saved mesh, loaded for the level of the seeds (a cube of half size 48 and one
// helper path). Invariants: no crash, hang or unchecked allocation; a refused file leaves the mesh
// held (the first seed's) as it was; a loaded mesh is ready, its portals name its sectors and each
// sector's portals leave it; saving it and loading the saved bytes gives the same bytes again; lookups
// and a bounded route search stay inside the mesh.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/ConsoleRun/CmdRunner.h"
#include "FuzzSupport.h"
#include "Game/WorldEntities/NavMeshLevels.h"

using fuzz::Require;

namespace {
navtest::BoxLevel g_level;
NavMesh3d* g_held = nullptr;
Vector<u8> g_heldBytes;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  navtest::FuzzLevel(g_level, false);
  // A mesh that every refused input must leave alone.
  navtest::BoxLevel built;
  navtest::FuzzLevel(built, true);
  NavMesh3d source;
  source.SetLevel(&built);
  source.GenerateBlocking(0, false, nullptr);
  Require(source.SaveToBytes(g_heldBytes));
  g_held = new NavMesh3d();
  g_held->SetLevel(&g_level);
  Require(g_held->LoadFromBytes(g_heldBytes.Data(), g_heldBytes.Size(), "seed"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_held->LoadFromBytes(data, size, "fuzz")) {
    Vector<u8> now;
    Require(g_held->SaveToBytes(now));
    Require(now.Size() == g_heldBytes.Size() && std::memcmp(now.Data(), g_heldBytes.Data(), now.Size()) == 0);
    return 0;
  }
  NavMesh3d& mesh = *g_held;
  Require(mesh.IsReady());
  const u32 sectors = mesh.Sectors().Size();
  for (u32 s = 0; s < sectors; ++s) {
    u32 count = 0;
    const NavPortal* run = mesh.SectorPortals(s, count);
    for (u32 i = 0; i < count; ++i) Require(run[i].From() == s && run[i].To() < sectors);
  }
  const Vec3 probes[] = {Vec3(0, 0, 0), Vec3(30, 30, 30), Vec3(-47, 20, 5), Vec3(500, -500, 0)};
  for (const Vec3& p : probes) {
    const i32 s = mesh.WorldToSector(p);
    Require(s >= -1 && s < static_cast<i32>(sectors));
  }
  NavMesh3dSearch search;
  search.Init(&mesh);
  search.Start(probes[1], probes[2], 0);
  search.Run(20000);
  for (u32 p : search.Route()) Require(p < mesh.Portals().Size());

  Vector<u8> saved, again;
  Require(mesh.SaveToBytes(saved));
  Require(mesh.LoadFromBytes(saved.Data(), saved.Size(), "resaved"));
  Require(mesh.SaveToBytes(again));
  Require(again.Size() == saved.Size() && std::memcmp(again.Data(), saved.Data(), saved.Size()) == 0);
  // Back to the held mesh for the next input.
  Require(mesh.LoadFromBytes(g_heldBytes.Data(), g_heldBytes.Size(), "seed"));
  return 0;
}
