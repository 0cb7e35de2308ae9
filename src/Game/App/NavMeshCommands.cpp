// The ground navigation mesh's developer commands ("AI.NavMesh."): two-click paths, distances and
// rays, a random point, test obstacles, the draw mask and the phase timers, on the mesh the debug view
// has selected ("Medium" while none is). A click is the cursor pick of the road commands; an invalid
// click does nothing. Each command does nothing without the navigation owner. "AI.NavMesh.Regenerate"
// and "AI.NavMesh.Save" are the level's (NavigationLevel.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Time/Timer.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavMeshDebug.h"
#include "Game/App/RoadCommands.h"

namespace {
constexpr f32 kDefaultRandomRadius = 8.0f;

// Base 0 lets the prefix choose the notation: "0x10" is 16, "010" is 8 and "10" is 10. A missing
// argument or one that does not start with a number gives 0.
u32 UIntArg(const CmdArgs& args, u32 index) {
  if (index >= args.Count()) return 0;
  return static_cast<u32>(std::strtoul(args.ArgText(index), nullptr, 0));
}

// The two-click protocol: the first valid click is stored, the second runs `run` from it on the
// command mesh and forgets it.
template <typename Run>
void TwoClicks(Run run) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav) return;
  const CursorPick pick = CommandPick();
  if (!pick.Valid()) return;
  NavMeshDebugState& d = NavMeshDebug();
  const Vec4 click(pick.point, 1.0f);
  // The start point is shared by the two-click commands, so one command may store it and another
  // finish the pair. The command of the second click decides what runs, with its own arguments;
  // those given with the first click are dropped.
  if (!d.HasStart()) {
    d.startPoint = click;
    return;
  }
  const i32 kind = d.CommandKind();
  // The mesh kind is read at the second click, so a mesh chosen between the clicks counts. The
  // range is tested before the kind is used as a layer index.
  if (kind >= 0 && kind < NAVMESH_TYPE_COUNT && nav->Layer(kind).Built()) {
    run(*nav, static_cast<ENavMeshType>(kind), Vec4(d.startPoint.Xyz(), 1.0f), click);
    ++DeveloperPicks().navResults;
  }
  // The start is forgotten even when the mesh was not built, so the next valid click begins a new
  // pair.
  d.startPoint = Vec4();
}

void BuildPath(bool allowLinks) {
  TwoClicks([allowLinks](NavigationSystem& nav, ENavMeshType kind, const Vec4& a, const Vec4& b) {
    NavMeshDebugState& d = NavMeshDebug();
    // The old path goes before the new one is built, so a failed search does not leave the
    // previous route on display.
    d.path.Clear();
    nav.BuildRoute(kind, a, b, d.path, Vec4(), false, allowLinks);
  });
}

ConsoleCommand s_drawMask("AI.NavMesh.DrawMask", [](const CmdArgs& args) {
  NavMeshDebugState& d = NavMeshDebug();
  // Argument 0 is the command's own name, so it is not counted. The test for an empty list keeps
  // the unsigned subtraction from wrapping.
  const u32 given = args.Count() > 0 ? args.Count() - 1 : 0;
  if (given == 0) {
    d.drawMask = 0;
    return;
  }
  // 0 selects no mesh, 1 "Medium" and 2 "Large"; a larger number, such as 7, ends up as 2.
  d.debugMesh = std::min(UIntArg(args, 1), 2u);
  if (given == 1) {
    d.drawMask = NavMeshDebugState::kDefaultMask;
    return;
  }
  u32 mask = 0;
  // The remaining arguments are bit numbers, not masks: "1 0 4" selects mesh 1 and gives 1 | 16 =
  // 17. The remainder by 32 keeps the shift within the width of the mask.
  for (u32 i = 2; i < args.Count(); ++i) mask |= 1u << (UIntArg(args, i) % 32);
  d.drawMask = mask;
});
ConsoleCommand s_buildPath("AI.NavMesh.BuildPath", [](const CmdArgs&) { BuildPath(false); });
ConsoleCommand s_buildAirPath("AI.NavMesh.BuildAirPath", [](const CmdArgs&) { BuildPath(true); });
ConsoleCommand s_buildAnyPath("AI.NavMesh.BuildAnyPath", [](const CmdArgs&) {
  TwoClicks([](NavigationSystem& nav, ENavMeshType kind, const Vec4& a, const Vec4& b) {
    Vec3 dir = b.Xyz() - a.Xyz();
    // Two clicks on nearly the same point (closer than about 1e-6) give no direction, and
    // normalizing would divide by almost zero; the search then gets a zero vector.
    dir = dir.LengthSq() <= 1e-12f ? Vec3() : dir.Normalized();
    NavMeshDebugState& d = NavMeshDebug();
    d.path.Clear();
    nav.BuildAnyRoute(kind, a, Vec4(dir, 0.0f), 64.0f, 128.0f, 1024.0f, d.path, 0.0f, nullptr);
  });
});
ConsoleCommand s_distance("AI.NavMesh.Distance", [](const CmdArgs& args) {
  const i32 options = args.Count() > 1 ? static_cast<i32>(std::strtol(args.ArgText(1), nullptr, 10)) : 0;
  TwoClicks([options](NavigationSystem& nav, ENavMeshType kind, const Vec4& a, const Vec4& b) {
    f32 distance = 0.0f;
    // A negative distance counts as a failure even when the query itself reports success.
    if (nav.GetDistance(kind, a, b, distance, options) && distance >= 0.0f)
      CORE_LOG(LOG_INFO, "%.2f", distance);
    else
      CORE_LOG(LOG_ERROR, "Failed.");
  });
});
ConsoleCommand s_raycast("AI.NavMesh.Raycast", [](const CmdArgs&) {
  TwoClicks([](NavigationSystem& nav, ENavMeshType kind, const Vec4& a, const Vec4& b) {
    // The clock is read right around the query, so the logging is not part of the measured time.
    const f64 began = ClockMilliseconds();
    const bool blocked = nav.NavRaycast(kind, a, b, nullptr);
    const f64 ms = ClockMilliseconds() - began;
    CORE_LOG(LOG_INFO, "NavMesh::CmdNavMeshRaycast: %s in %fms.", blocked ? "Hit" : "Reached", ms);
  });
});
ConsoleCommand s_randomPoint("AI.NavMesh.RandomPoint", [](const CmdArgs& args) {
  NavMeshDebugState& d = NavMeshDebug();
  // The start is dropped before any check, so even an invalid click clears it. On success the
  // random point takes its place and serves as the first click of the next two-click command.
  d.startPoint = Vec4();
  NavigationSystem* nav = NavigationSystem::Get();
  const CursorPick pick = CommandPick();
  if (!nav || !pick.Valid()) return;
  const i32 kind = d.CommandKind();
  if (kind < 0 || kind >= NAVMESH_TYPE_COUNT || !nav->Layer(kind).Built()) return;
  f32 radius = kDefaultRandomRadius;
  // Count() includes the command's name, so 2 means exactly one argument; with more arguments the
  // default radius stays.
  if (args.Count() == 2) {
    const f32 r = std::strtof(args.ArgText(1), nullptr);
    // A console value is outside input: a radius that is not a finite positive number keeps the default.
    if (std::isfinite(r) && r > 0.0f) radius = r;
  }
  Vec4 point;
  if (nav->FindRandomPointAround(static_cast<ENavMeshType>(kind), Vec4(pick.point, 1.0f), radius, point, false)) {
    d.startPoint = point;
    ++DeveloperPicks().navResults;
  } else
    CORE_LOG(LOG_ERROR, "NavMesh::CmdNavMeshFindRandomPoint: Failed to find point on navmesh.");
});
ConsoleCommand s_addObstacle("AI.NavMesh.AddObstacle", [](const CmdArgs&) {
  NavigationSystem* nav = NavigationSystem::Get();
  const CursorPick pick = CommandPick();
  if (!nav || !pick.Valid()) return;
  // The obstacle is placed 0.3 below the picked point, on the vertical axis.
  nav->AddTestObstacle(pick.point - Vec3(0.0f, 0.3f, 0.0f));
  ++DeveloperPicks().navResults;
});
ConsoleCommand s_clearObstacles("AI.NavMesh.ClearObstacles", [](const CmdArgs&) {
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->RemoveAllObstacles();
});
ConsoleCommand s_reloadObstacles("AI.NavMesh.ReloadObstacles", [](const CmdArgs&) {
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->RebuildObstacles();
});
ConsoleCommand s_showTimers("AI.NavMesh.ShowGenerationTimers", [](const CmdArgs&) {
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->LogGenerationTimers();
});
ConsoleCommand s_dumpTimers("AI.NavMesh.DumpAllTimers", [](const CmdArgs&) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav) return;
  NavBuildContext& context = nav->Context();
  // The factor 1000 turns seconds into the printed milliseconds: 0.25 is shown as 250.
  for (i32 label = 0; label < NAV_TIMER_COUNT; ++label)
    context.log(RC_LOG_PROGRESS, "Timer[%s]: %fms", NavTimerLabelName(label), context.Accumulated(label) * 1000.0);
});
}  // namespace
