// The navigation-mesh script functions: places on the ground meshes (one per agent size, "Medium" 0
// and "Large" 1) for respawns, cargo and searches, path distances and arc samples, and the flying
// agents' three-dimensional mesh of the main world. None is restricted to a role. Without the
// navigation system, a built mesh of the asked size or a usable 3D mesh they give nothing (the arc
// function its empty table).
#include <cfloat>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/AI/Navigation/NavMeshFile.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavMeshLayer.h"
#include "Game/AI/Navigation/NavMeshQueries.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/GameEntity/NavMeshBuild.h"
#include "Game/WorldEntities/NavMesh3d.h"

namespace {
const Vec3 kPlaceExtents(50.0f, 50000.0f, 50.0f);
const Vec3 kSearchExtents(50.0f, 1000.0f, 50.0f);
constexpr f32 kArcRadius = 10.0f;
constexpr f32 kArcAngleDegrees = 360.0f;
constexpr const char* kPosMissing = "Not enough arguments: expected parameter 'pos' of type 'Vec3'.";

u32 s_lastDistanceFrame = 0xFFFFFFFFu;

// The mesh type of the argument at `at`: absent gives Medium, an unknown text is logged and gives
// Medium. A number reads as its decimal text (on a copy: the argument stays a number).
i32 MeshType(const ScriptArgs& a, i32 at, const char* function) {
  if (!a.Has(at)) return NAVMESH_MEDIUM;
  lua_State* L = a.L;
  lua_pushvalue(L, at + 1);
  const char* text = lua_tostring(L, -1);
  i32 type = -1;
  if (text && std::strcmp(text, NavMeshTypeText(NAVMESH_MEDIUM)) == 0) type = NAVMESH_MEDIUM;
  if (text && std::strcmp(text, NavMeshTypeText(NAVMESH_LARGE)) == 0) type = NAVMESH_LARGE;
  if (type < 0)
    CORE_LOG(LOG_ERROR, "'%s': Invalid NavMeshType '%s' specified in '%d' argument. Using default.", function,
             text ? text : "", at);
  lua_pop(L, 1);
  return type < 0 ? NAVMESH_MEDIUM : type;
}

// The built mesh of that type, or null.
const NavMeshLayer* Mesh(i32 type) {
  NavigationSystem* navigation = NavigationSystem::Get();
  if (!navigation) return nullptr;
  const NavMeshLayer& layer = navigation->Layer(type);
  return layer.Built() ? &layer : nullptr;
}

i32 FindPlace(ScriptArgs& a, const char* function, NavMeshQueries::AreaFilter::Kind kind) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status)) return status;
  const Vec3 pos = a.GetVec3(0);
  const NavMeshLayer* mesh = Mesh(MeshType(a, 1, function));
  if (!mesh) return 0;
  NavMeshQueries::AreaFilter filter;
  filter.kind = kind;
  Vec3 found;
  if (NavMeshQueries::FindNearestPoint(*mesh->NavMesh(), *mesh->Query(), pos, kPlaceExtents, filter, found))
    a.PushVec3(found);
  return 0;
}

// The OR of the flags of a table's string elements; `fallback` when the field is not a table.
u32 AreaFlagsField(const ScriptTable& params, const char* key, u32 fallback) {
  ScriptTable list;
  if (!params.GetTable(key, list)) return fallback;
  u32 flags = 0;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {  // 0-based reads of Lua's 1..n
    const char* name = nullptr;
    if (list.GetStringAt(i, name)) flags |= NavMeshQueries::AreaFlagByName(name);
  }
  return flags;
}

NavMesh3d* FlyingMesh() {
  EntityWorld* world = GameLogic::MainWorld();
  return world ? world->FindSystem<NavMesh3d>() : nullptr;
}
}  // namespace

namespace GameScript {

i32 NavMesh_GetAvailableNavMeshes(ScriptArgs& a) {
  String names(StringView(NavMeshTypeText(NAVMESH_MEDIUM)));
  for (i32 type = 1; type < NAVMESH_TYPE_COUNT; ++type) {
    names.PushBack(';');
    names.Append(StringView(NavMeshTypeText(type)));
  }
  a.PushString(names.View());
  return 0;
}

i32 NavMesh_FindPlaceForRespawn(ScriptArgs& a) {
  return FindPlace(a, "NavMesh_FindPlaceForRespawn", NavMeshQueries::AreaFilter::kAny);
}

i32 NavMesh_FindPlaceToDropCargo(ScriptArgs& a) {
  return FindPlace(a, "NavMesh_FindPlaceToDropCargo", NavMeshQueries::AreaFilter::kNoSpawnArea);
}

i32 NavMesh_GetDistance(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status))
    return status;
  const Vec3 from = a.GetVec3(0), to = a.GetVec3(1);
  if (s_lastDistanceFrame == FrameCounter)
    CORE_LOG(LOG_WARNING,
             "Performance warning: `NavMesh_GetDistance` shouldn't be called multiple times in one frame.");
  s_lastDistanceFrame = FrameCounter;
  const i32 type = MeshType(a, 2, "NavMesh_GetDistance");
  i32 options = 0;
  if (a.Has(2) && lua_type(a.L, 3) == LUA_TNUMBER && !a.GetInt32(2, &options, &status)) return status;
  const NavMeshLayer* mesh = Mesh(type);
  if (!mesh) return 0;
  f32 distance = 0.0f;
  if (NavMeshQueries::GetDistance(*mesh->Query(), from, to, options, distance)) a.PushNumber(distance);
  return 0;
}

i32 NavMesh_FindNearestPoint(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Table, &status)) return status;
  const i32 type = MeshType(a, 1, "NavMesh_FindNearestPoint");
  // Every raising read is done: the table handle has a destructor.
  const ScriptTable params = a.GetTable(0);
  Vec3 pos;
  if (!params.GetVec3("pos", pos)) return a.Fail("%s", kPosMissing);
  Vec3 extents = kSearchExtents;
  params.GetVec3("extents", extents);
  NavMeshQueries::AreaFilter filter;
  filter.kind = NavMeshQueries::AreaFilter::kIncludeExclude;
  filter.include = AreaFlagsField(params, "includeArea", NavMeshQueries::kAllAreaFlags);
  filter.exclude = AreaFlagsField(params, "excludeArea", 0);
  const NavMeshLayer* mesh = Mesh(type);
  if (!mesh) return 0;
  Vec3 found;
  if (NavMeshQueries::FindNearestPoint(*mesh->NavMesh(), *mesh->Query(), pos, extents, filter, found))
    a.PushVec3(found);
  return 0;
}

i32 NavMesh_FindTilesCentersOnArc(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Table, &status)) return status;
  const i32 type = MeshType(a, 1, "NavMesh_FindTilesCentersOnArc");
  Vector<Vec3> centres;
  {
    const ScriptTable params = a.GetTable(0);
    Vec3 pos;
    if (!params.GetVec3("pos", pos)) return a.Fail("%s", kPosMissing);
    Vec3 dir(0.0f, 0.0f, 1.0f);
    params.GetVec3("dir", dir);
    f32 radius = kArcRadius, angle = kArcAngleDegrees;
    params.GetFloat("radius", radius);
    params.GetFloat("angle", angle);
    if (const NavMeshLayer* mesh = Mesh(type))
      NavMeshQueries::FindTilesCentersOnArc(*mesh->NavMesh(), pos, dir, radius, angle, centres);
  }
  lua_State* L = a.L;
  lua_createtable(L, static_cast<int>(centres.Size()), 0);
  for (u32 i = 0; i < centres.Size(); ++i) {
    a.PushVec3(centres[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 0;
}

i32 NavMesh3d_IsPosOnNavMesh(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status)) return status;
  const Vec3 pos = a.GetVec3(0);
  const NavMesh3d* mesh = FlyingMesh();
  if (!mesh || !mesh->IsReady()) return 0;
  a.PushBool(mesh->IsPointInside(pos));
  return 0;
}

i32 NavMesh3d_FindNearestPoint(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status) ||
      !a.CheckOptionalArg(1, ScriptValueType::Number, &status))
    return status;
  const Vec3 pos = a.GetVec3(0);
  f32 maxDistance = a.Has(1) ? a.GetFloat(1) : FLT_MAX;
  if (maxDistance != maxDistance) maxDistance = FLT_MAX;  // NaN: no limit rather than no answer
  const NavMesh3d* mesh = FlyingMesh();
  if (!mesh || !mesh->IsReady()) return 0;
  Vec3 found;
  if (mesh->FindClosestPoint(pos, maxDistance, found)) a.PushVec3(found);
  return 0;
}

i32 NavMesh3d_IsBuildRunning(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  const NavMesh3d* mesh = FlyingMesh();
  if (!mesh) return 0;
  a.PushBool(mesh->State() != NavBuildState::Idle);
  return 0;
}

}  // namespace GameScript
