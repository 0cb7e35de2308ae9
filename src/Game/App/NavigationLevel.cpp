/*
 * Supplies the navigation system with what it needs to know of a level and lets the rest of the
 * game ask the mesh in return. One side gathers build input from entities, physics bodies, scene
 * files and the landscape, and keeps track of which obstacles belong to which entity. The other
 * side is a set of small static adapters that forward queries from squads, link markers and
 * modifiers to whatever navigation system exists at the time of the call. Install registers these
 * adapters and Uninstall withdraws them; the console commands build, store and test the ground and
 * flying meshes.
 */
#include "Game/App/NavigationLevel.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Engine/Landscape/LandscapeExtent.h"
#include "Engine/Physics/NavGeometry.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Services/NavLandscapeServices.h"
#include "Game/App/GameLogic.h"
#include "Core/Time/Timer.h"
#include "Game/Control/Camera.h"
#include "Game/WorldEntities/Nav3dDebugDraw.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/EntitiesSquadBehaviorController.h"
#include "Game/GameEntity/EntityPath.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/WaterVolume.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/SoftWalls.h"

namespace {
// Collision groups 0, 1, 2, 3, 8, 10, 16, 21 and 22.
constexpr u32 kTileBodyGroups = 0x61050Fu;

// Turns an entity's scaled local bounds into a box in the world. Bounds of -1 to 3 with scale 2
// become -2 to 6, so the centre lies 2 from the entity's position along its rotated axis and the
// half extent is 4.
OrientedBox EntityBox(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  const Vec3 lo(e.m_localBoundsMin.x * t.scale.x, e.m_localBoundsMin.y * t.scale.y, e.m_localBoundsMin.z * t.scale.z);
  const Vec3 hi(e.m_localBoundsMax.x * t.scale.x, e.m_localBoundsMax.y * t.scale.y, e.m_localBoundsMax.z * t.scale.z);
  OrientedBox box;
  box.centre = t.position + t.rotation.Rotate((lo + hi) * 0.5f);
  // A negative scale swaps lower and upper bound; the absolute value keeps the extents positive.
  box.halfExtents = Vec3(std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y), std::fabs(hi.z - lo.z)) * 0.5f;
  box.rotation = t.rotation;
  return box;
}

// The yaw about the vertical axis of a rotation (y up): the forward axis's heading.
f32 YawOf(const Quat& q) {
  const Vec3 f = q.Rotate(Vec3(1, 0, 0));
  // A turn by a about y takes the x axis to (cos a, 0, -sin a), hence the minus sign. At 90
  // degrees the axis is (0,0,-1), and atan2(1, 0) gives 90 degrees back.
  return std::atan2(-f.z, f.x);
}

// The mesh numbers used here are the same as the navigation system's layer indices. The system is
// looked up on each call, so this object may be registered before the system exists or outlive it.
class GameTileCaches final : public NavTileCaches {
 public:
  bool IsReady(u32 mesh) override {
    NavigationSystem* nav = NavigationSystem::Get();
    return nav && mesh < NavTileCaches::kMeshCount && nav->Layer(static_cast<i32>(mesh)).Built();
  }
  void MarkTiles(u32 mesh, const Aabb& localBounds, const Matrix4& placement) override {
    NavigationSystem* nav = NavigationSystem::Get();
    if (nav && mesh < NavTileCaches::kMeshCount) nav->Layer(static_cast<i32>(mesh)).QueueTilesInBox(localBounds, placement);
  }
};
GameTileCaches s_tileCaches;

// A static obstacle that comes waits for the next tile-cache update to enter both kinds (a gate that
// spawns shut blocked no route until it first opened, and the bots drove into it); one that goes takes
// its obstacles out of both.
u32 s_announcedObstacles = 0;
NavigationHooks MakeHooks() {
  NavigationHooks hooks;
  hooks.staticObstacleAdded = [](EngineEntity* entity) {
    NavigationSystem* nav = NavigationSystem::Get();
    if (!nav || !entity) return;
    nav->QueueObstacle(entity->Handle());
    // Counts announcements, not obstacles present: nothing lowers it when one goes.
    ++s_announcedObstacles;
  };
  hooks.staticObstacleGone = [](EngineEntity* entity) {
    // A null entity is still passed on, as handle 0 with false, so that the receiver can tell it
    // from a real handle.
    if (NavigationSystem* nav = NavigationSystem::Get()) nav->RemoveEntityObstacles(entity ? entity->Handle() : 0, entity != nullptr);
  };
  // A road block that goes leaves its segment blocked only while another block still names it.
  hooks.setRoadBlockShared = [](i32 segment, bool blocked) {
    // A negative segment means that there is no road segment to change, and it must not reach the
    // cast to unsigned.
    if (RoadSystem* roads = RoadSystem::Get(); roads && segment >= 0) roads->SetSegmentBlocked(static_cast<u32>(segment), blocked);
  };
  return hooks;
}
const NavigationHooks s_hooks = MakeHooks();

// The landscape's queries as the navigation mesh reads them. The props' collision reaches the mesh as
// the static bodies the level's props make (the body fold of the collision hash covers them); the
// props keep no list of collision props with their own states yet, so that fold stays empty.
class GameLandscapeServices final : public NavLandscapeServices {
 public:
  const NavTerrain* Terrain() override {
    HeightFieldTerrain field;
    // The query pointer may be unset, so it is tested before the call. A field without heights or
    // without sectors counts as no terrain, and the caller gets null.
    if (!LandscapeQueries::heightField || !LandscapeQueries::heightField(&field) || !field.heights ||
        field.sectorsX == 0 || field.sectorsZ == 0)
      return nullptr;
    m_terrain.sectorsX = static_cast<i32>(field.sectorsX);
    m_terrain.sectorsZ = static_cast<i32>(field.sectorsZ);
    m_terrain.spacing = field.spacing;
    m_terrain.minHeight = field.minHeight;
    m_terrain.maxHeight = field.maxHeight;
    m_terrain.heights = field.heights;
    // The result is this object's own member, so the next call overwrites it.
    return &m_terrain;
  }
  bool LandscapeLoaded() override {
    LandscapeExtent extent;
    return LandscapeQueries::extent && LandscapeQueries::extent(&extent);
  }
  void CollisionProps(Vector<NavHashProp>&) override {}

 private:
  NavTerrain m_terrain;
};
GameLandscapeServices s_landscape;

// What squads ask of the ground mesh, answered by the "Medium" kind's queries. Squad paths mark their
// corners as their own kind of route corner.
class GroundSquadNavigation final : public SquadNavigation {
 public:
  // Points are passed with w = 1, extents and directions with w = 0. The out value is written only
  // on success, here and in the random point query.
  bool FindPlaceForRespawn(const Vec3& point, const Vec3& halfExtents, Vec3& found) override {
    NavigationSystem* nav = NavigationSystem::Get();
    Vec4 out;
    if (!nav || !nav->FindNearestPlace(NAVMESH_MEDIUM, Vec4(point, 1.0f), Vec4(halfExtents, 0.0f), &out, nullptr))
      return false;
    found = Vec3(out.x, out.y, out.z);
    return true;
  }
  bool FindRandomPointAroundCircle(const Vec3& centre, f32 radius, Vec3& found) override {
    NavigationSystem* nav = NavigationSystem::Get();
    Vec4 out;
    if (!nav || !nav->FindRandomPointAround(NAVMESH_MEDIUM, Vec4(centre, 1.0f), radius, out, false)) return false;
    found = Vec3(out.x, out.y, out.z);
    return true;
  }
  // Plans into the reused member route and then appends the converted corners to the caller's list
  // without clearing it. A failed search returns before the loop, so the list stays as it was.
  bool BuildRoute(const Vec3& from, const Vec3& to, Vector<NavPathPoint>& out, const Vec3& heading) override {
    NavigationSystem* nav = NavigationSystem::Get();
    if (!nav) return false;
    m_route.Clear();
    if (!nav->BuildRoute(NAVMESH_MEDIUM, Vec4(from, 1.0f), Vec4(to, 1.0f), m_route, Vec4(heading, 0.0f), false, false))
      return false;
    for (u32 i = 0; i < m_route.Size(); ++i) {
      NavPathPoint p;
      p.position = Vec3(m_route[i].position.x, m_route[i].position.y, m_route[i].position.z);
      // The search's own flags are replaced here; BuildAnyRoute below keeps them.
      p.flags = NavPathPoint::kRouteCorner;
      p.polygon = m_route[i].link;
      out.PushBack(p);
    }
    return true;
  }
  bool IsLineBlocked(const Vec3& from, const Vec3& to) override {
    // With no mesh built there is nothing to test against: the squad steers straight, as it does
    // without navigation.
    NavigationSystem* nav = NavigationSystem::Get();
    if (!nav || !nav->Layer(NAVMESH_MEDIUM).Built()) return false;
    return nav->NavRaycast(NAVMESH_MEDIUM, Vec4(from, 1.0f), Vec4(to, 1.0f), nullptr);
  }
  bool BuildAnyRoute(const Vec3& from, const Vec3& direction, f32 minRadius, f32 minDeadEndLength, f32 targetLength,
                     Vector<NavPathPoint>& out) override {
    NavigationSystem* nav = NavigationSystem::Get();
    if (!nav) return false;
    m_route.Clear();
    // The route starts at a point and follows a direction instead of leading to a target. The
    // conversion is the same as in BuildRoute except for the flags.
    if (!nav->BuildAnyRoute(NAVMESH_MEDIUM, Vec4(from, 1.0f), Vec4(direction, 0.0f), minRadius, minDeadEndLength,
                            targetLength, m_route, 0.0f, nullptr))
      return false;
    for (u32 i = 0; i < m_route.Size(); ++i) {
      NavPathPoint p;
      p.position = Vec3(m_route[i].position.x, m_route[i].position.y, m_route[i].position.z);
      p.flags = m_route[i].flags;
      p.polygon = m_route[i].link;
      out.PushBack(p);
    }
    return true;
  }
  u32 Revision() const override {
    NavigationSystem* nav = NavigationSystem::Get();
    // Without a navigation system the revision is 0, so a caller that compares revisions sees no
    // change while there is none.
    return nav ? nav->Revision(NAVMESH_MEDIUM) : 0;
  }

 private:
  NavRoute m_route;  // reused: the squads plan on the main thread, one at a time
};
GroundSquadNavigation s_squadNavigation;

// What the level's link markers ask of the ground mesh, answered by the "Medium" kind (each query
// answers "not found" while that kind has no mesh).
class GroundLinkQueries final : public NavMesh {
 public:
  bool FindOffMeshConnection(const Vec4& start, const Vec4& end, f32 radius, Vec4& meshStart, Vec4& meshEnd) override {
    NavigationSystem* nav = NavigationSystem::Get();
    // The && chain answers "not found" without a navigation system and leaves the results
    // untouched.
    return nav && nav->FindOffMeshLink(NAVMESH_MEDIUM, start, end, radius, &meshStart, &meshEnd);
  }
  bool FindNearestPoint(const Vec4& point, const Vec3& halfExtents, Vec4& found) override {
    NavigationSystem* nav = NavigationSystem::Get();
    return nav && nav->FindNearestPlace(NAVMESH_MEDIUM, point, Vec4(halfExtents, 0.0f), &found, nullptr);
  }
};
GroundLinkQueries s_linkQueries;

// The developer's two steps that make a level's stored mesh: build it from the level, then write it
// into the level's folder.
ConsoleCommand s_regenerate("AI.NavMesh.Regenerate", [](const CmdArgs&) {
  if (NavigationSystem* nav = NavigationSystem::Get()) {
    // The order matters: obstacles are cut out of the mesh's tiles, so they are entered again
    // after the mesh has been generated.
    nav->Generate();
    nav->RebuildObstacles();
  }
});
ConsoleCommand s_save("AI.NavMesh.Save", [](const CmdArgs&) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav) return;
  // The file lies in a folder named after the current map, so the map name must already be set.
  const FilePath path = FilePath::Join(NavigationLevel::Instance().MapName(), "navmesh.rem");
  nav->Save(path.View());
});
// ---- the flying bots' mesh from the console ----

NavMesh3d* ConsoleNavMesh3d() { return NavMesh3d::Of(GameLogic::MainWorld()); }

// Shared by the build and the load command, so both use the same file.
FilePath StoredNavMesh3dPath() { return FilePath::Join(NavigationLevel::Instance().MapName(), "navmesh.p3d"); }

// The first argument as a float; absent or not a number: 0.
f32 FloatArg(const CmdArgs& args, u32 index) {
  if (args.Count() <= index) return 0.0f;
  char* end = nullptr;
  const f32 v = std::strtof(args.ArgText(index), &end);
  // If the end pointer did not move, no number was read. strtof also accepts "inf" and "nan",
  // which the finite test turns into 0, while "12abc" gives 12.
  return end != args.ArgText(index) && std::isfinite(v) ? v : 0.0f;
}

// The segment from the current camera along its view by `distance`; false without a camera.
bool CameraSegment(f32 distance, Vec3& start, Vec3& end) {
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  start = camera->position;
  // Only the direction of the view counts, not how far away the camera's target is. Without a
  // distance argument FloatArg gives 0, and the segment shrinks to the camera's position.
  const Vec3 d = (camera->target - camera->position).Normalized();
  end = start + d * distance;
  return true;
}

// The ticks are subtracted as integers before the conversion, so a large clock value costs no
// precision. With 0.001 ms a tick, 2,000,000 ticks are 2000 ms or 2 seconds.
f64 SecondsSince(u64 ticks) { return static_cast<f64>(CoreTimer::ReadTicks() - ticks) * CoreTimer::MsPerTick() / 1000.0; }

ConsoleCommand s_build3d("NavMesh3d.BuildNavMeshAndSave", [](const CmdArgs&) {
  // The temporary path lives until the end of the full statement, so its text stays valid
  // throughout the blocking build.
  if (NavMesh3d* mesh = ConsoleNavMesh3d()) mesh->GenerateBlocking(0.0f, false, StoredNavMesh3dPath().c_str());
});
ConsoleCommand s_load3d("NavMesh3d.Load", [](const CmdArgs&) {
  if (NavMesh3d* mesh = ConsoleNavMesh3d()) mesh->Load(StoredNavMesh3dPath().c_str());
});
ConsoleCommand s_generate3d("NavMesh3d.Generate", [](const CmdArgs& args) {
  // Takes its first parameter from the console and passes no path, unlike the build command above.
  if (NavMesh3d* mesh = ConsoleNavMesh3d()) mesh->GenerateBlocking(FloatArg(args, 1), true, nullptr);
});
ConsoleCommand s_testPerformance3d("NavMesh3d.TestPerformance", [](const CmdArgs&) {
  if (const NavMesh3d* mesh = ConsoleNavMesh3d()) mesh->TestPerformance();
});
ConsoleCommand s_raycast3d("NavMesh3d.Raycast", [](const CmdArgs& args) {
  NavMesh3d* mesh = ConsoleNavMesh3d();
  Vec3 start, end;
  if (!mesh || !CameraSegment(FloatArg(args, 1), start, end)) return;
  const u64 began = CoreTimer::ReadTicks();
  const bool blocked = mesh->Raycast(start, end, 0.0f, 0);
  CORE_LOG(LOG_INFO, "Raycast result: %s. Time %.6fs", blocked ? "true" : "false", SecondsSince(began));
});
ConsoleCommand s_findRoute3d("Nav3d.FindRoute", [](const CmdArgs& args) {
  NavMesh3d* mesh = ConsoleNavMesh3d();
  Vec3 start, end;
  if (!mesh || !CameraSegment(FloatArg(args, 1), start, end)) return;
  // The search object is used in a fixed order: Init with the mesh, Start with the ends, Run, read
  // the route, Release. The early return above comes before Init, so nothing has to be released
  // there.
  NavMesh3dSearch search(false);
  search.Init(mesh);
  const u64 began = CoreTimer::ReadTicks();
  search.Start(start, end, 0);
  // The cap of 10000 steps bounds how long the console command can hold up the game.
  search.Run(10000);
  const f64 seconds = SecondsSince(began);
  Vector<u32>& last = LastFoundNav3dRoute();
  // Cleared before the result is known, so after a failed search the debug drawing has no older
  // route to show.
  last.Clear();
  // Still running after the step cap counts as not found.
  if (!search.Searching() && search.Found()) {
    // The route is copied out before Release ends the search that holds it.
    for (u32 p : search.Route()) last.PushBack(p);
    CORE_LOG(LOG_INFO, "Route found in %.6fs", seconds);
  } else {
    CORE_LOG(LOG_INFO, "Route not found, wasted time %.6fs", seconds);
  }
  search.Release();
});
}  // namespace

u32 NavigationLevel::AnnouncedObstacles() { return s_announcedObstacles; }

NavigationLevel& NavigationLevel::Instance() {
  static NavigationLevel level;
  return level;
}

// The landscape, squad and link services are set only where none is registered, so a provider
// installed earlier keeps its place. The tile caches and hooks are set in any case.
void NavigationLevel::Install() {
  // The level source can only be set on an existing navigation system, so the system has to be
  // created before this call.
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->SetLevelSource(&Instance());
  SetNavigationTileCaches(&s_tileCaches);
  NavigationHooks::Install(&s_hooks);
  if (!NavLandscapeServices::Get()) NavLandscapeServices::Install(&s_landscape);
  if (!SquadNavigation::Get()) SquadNavigation::Set(&s_squadNavigation);
  if (!GroundNavMesh()) SetGroundNavMesh(&s_linkQueries);
}

// Withdraws a service only while it is still the one from this file, so another provider is left
// alone. The hooks and the level source are cleared without that test.
void NavigationLevel::Uninstall() {
  if (GroundNavMesh() == &s_linkQueries) SetGroundNavMesh(nullptr);
  if (NavLandscapeServices::Get() == &s_landscape) NavLandscapeServices::Install(nullptr);
  if (SquadNavigation::Get() == &s_squadNavigation) SquadNavigation::Set(nullptr);
  NavigationHooks::Install(nullptr);
  if (NavigationTileCaches() == &s_tileCaches) SetNavigationTileCaches(nullptr);
  if (NavigationSystem* nav = NavigationSystem::Get()) nav->SetLevelSource(nullptr);
}

const NavTerrain* NavigationLevel::Terrain() {
  // Goes through the registered service, not the object in this file, because Install may have
  // left another provider in place.
  NavLandscapeServices* s = NavLandscapeServices::Get();
  return s ? s->Terrain() : nullptr;
}

bool NavigationLevel::LandscapeLoaded() {
  NavLandscapeServices* s = NavLandscapeServices::Get();
  return s && s->LandscapeLoaded();
}

bool NavigationLevel::GroundBound(Aabb& out) { return NavMeshBuildInputs::GroundBuildArea(out); }

void NavigationLevel::CollectAreaVolumes(NavGenerationData& data, bool useWater) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world) return;
  // Clips and area clip volumes of type 1 make ground costly, of type 5 keep spawns off it.
  auto clipArea = [](i32 type) -> u8 { return type == 1 ? NAV_AREA_HIGH_COST : type == 5 ? NAV_AREA_NO_SPAWN : 0; };
  // Water deeper than this is forbidden below it.
  constexpr f32 kWaterDepthLimit = 4096.0f;
  Vector<Vec3> outline;
  // The one outline buffer is refilled for each volume, so its contents hold only until the next
  // call.
  auto takeOutline = [&outline](const Vector<PathPoint>& points) {
    outline.Clear();
    for (const PathPoint& p : points) outline.PushBack(p.world);
  };
  // The level's live entities in the entity table's order (a later volume marks over an earlier one);
  // the first class row an entity is of applies.
  for (u32 index = 0; index < EntityIdTable::SlotCount(); ++index) {
    EngineEntity* e = EntityIdTable::EntityAt(index);
    // The table spans more than this level: free slots, entities of other worlds and entities
    // already removed are passed over.
    if (!e || e->World() != world || e->IsRemoved()) continue;
    if (e->IsA(WaterVolume::s_class)) {
      const WaterVolume* water = static_cast<const WaterVolume*>(e);
      const f32 depth = water->Material().depth;
      // The test for an empty path also protects outline[0] below. A depth that is not finite
      // gives no usable volume.
      if (!useWater || water->Path().Points().Empty() || !std::isfinite(depth)) continue;
      takeOutline(water->Path().Points());
      // The height of the first outline point stands for the whole water surface.
      const f32 surface = outline[0].y;
      // The last two arguments place the volume: its top height and an offset from it. A depth of
      // 100 gives one water volume of 100. A depth of 5000 gives water for the upper 4096 and a
      // forbidden volume of 904 that starts 4096 below the surface.
      data.AddConvexVolume(outline.Data(), outline.Size(), std::min(depth, kWaterDepthLimit), NAV_AREA_WATER, surface,
                           0.0f);
      if (depth > kWaterDepthLimit)
        data.AddConvexVolume(outline.Data(), outline.Size(), depth - kWaterDepthLimit, NAV_AREA_FORBIDDEN, surface,
                             -kWaterDepthLimit);
    } else if (e->IsA(AreaClipVolume::s_class)) {
      const AreaClipVolume* v = static_cast<const AreaClipVolume*>(e);
      const u8 area = clipArea(v->m_clipType);
      // 0 means that this clip type does not concern the mesh; types other than 1 and 5 add
      // nothing.
      if (!area) continue;
      takeOutline(v->TopOutline());
      // No single top height is given here: the constant tells the volume to take it from the
      // outline's points.
      data.AddConvexVolume(outline.Data(), outline.Size(), v->m_height, area, NavGenerationData::kTopFromPoints, 0.0f);
    } else if (e->IsA(Clip::s_class)) {
      const u8 area = clipArea(static_cast<const Clip*>(e)->m_clipType);
      if (area) data.AddBoxVolume(EntityBox(*e), area);
    } else if (e->IsA(ForbiddenArea::s_class)) {
      data.AddBoxVolume(EntityBox(*e), NAV_AREA_FORBIDDEN);
    } else if (e->IsA(SoftWallBox::s_class)) {
      // The box comes from the wall's own region, not from the entity's bounds as for clips and
      // forbidden areas.
      data.AddBoxVolume(static_cast<const SoftWallBox*>(e)->Region(), NAV_AREA_NULL);
    } else if (e->IsA(SoftWallVolume::s_class)) {
      const SoftWallVolume* v = static_cast<const SoftWallVolume*>(e);
      takeOutline(v->Path().Points());
      // The absolute difference keeps the height positive even when top and bottom are swapped.
      data.AddConvexVolume(outline.Data(), outline.Size(), std::fabs(v->TopHeight() - v->BottomHeight()),
                           NAV_AREA_NULL, v->TopHeight(), 0.0f);
    }
  }
}

// Finds the static bodies that touch the tile's box, asks AcceptBodyForTile about each one and
// appends the triangles of those accepted. Without level physics the data stays as it was.
void NavigationLevel::CollectTileBodies(const f32* bmin, const f32* bmax, bool respectModifiers, i32 kind,
                                        NavGenerationData& data) {
  PhysicsWorld* world = GameLogic::LevelPhysics();
  if (!world) return;
  Vector<RigidObject*> bodies;
  world->CollectStaticObjectsInBox(Vec3(bmin[0], bmin[1], bmin[2]), Vec3(bmax[0], bmax[1], bmax[2]), kTileBodyGroups,
                                   bodies);
  Vector<u32> indices;
  Vector<Vec3> vertices;
  Vector<NavTrianglePart> parts;
  for (RigidObject* body : bodies) {
    EngineEntity* owner = static_cast<EngineEntity*>(body->owner);
    // A body may have no owning entity, and an owner may have no modifier; in both cases the
    // acceptance test gets a null mask.
    const NavMeshModifier* modifier = owner ? NavMeshModifierComponentType::Get(owner) : nullptr;
    // The sensor flag is passed inverted: the second argument is true for a body that is not a
    // sensor.
    const bool take = AcceptBodyForTile(body->secondaryFlags, !(body->flags & kObjectSensor),
                                        modifier ? &modifier->meshMask : nullptr, respectModifiers, kind);
    if (!take) continue;
    // The three lists are emptied for each body but live outside the loop, so their memory is used
    // again.
    indices.Clear();
    vertices.Clear();
    parts.Clear();
    u32 largest = 0;
    const btCollisionObject* co = body->CollisionObject();
    if (!co) continue;
    Physics::ObjectToTriangles(indices, vertices, parts, largest, body, co->getCollisionShape());
    // The indices are appended as they were made for this body's emptied lists, without adding the
    // vertices already collected. A reader finds where each part begins by adding up the counts in
    // the spans, so the three lists must grow in the same order.
    for (u32 i : indices) data.convexTriangles.PushBack(i);
    for (const Vec3& v : vertices) data.convexVertices.PushBack(v);
    for (const NavTrianglePart& p : parts) data.convexParts.PushBack(NavTriangleSpan{p.indexCount, p.vertexCount});
  }
}

// Gathers the points from which reachable ground is spread. The points are appended, and a missing
// world still leaves the spots of the scene files.
void NavigationLevel::FindFloodSources(Vector<Vec3>& out) {
  // The generator, then the spawn spots of both scene files as the level stores them.
  EntityWorld* world = GameLogic::MainWorld();
  if (world && world->HasContainer()) {
    // The name must match the entity in the level exactly; a level without it relies on its spawn
    // spots.
    if (EngineEntity* generator = world->Container().FindFirstByName(StringView("NavMesh_Generator")))
      out.PushBack(generator->GetTransform().position);
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!defs) return;
  const ClassDescriptor* spawnSpot = ClassRegistry::FindByName("SpawnSpot");
  for (u32 slot = 0; slot < 2; ++slot) {
    // A scene file that is not loaded gives null and is passed over.
    if (const XmlDocument* doc = GameLogic::SceneDocument(slot)) AppendSceneFloodSources(*doc, *defs, spawnSpot, out);
  }
}

void NavigationLevel::AppendSceneFloodSources(const XmlDocument& doc, const EntityDefTable& defs,
                                              const ClassDescriptor* spawnSpot, Vector<Vec3>& out) {
  // Without the class record no definition can be recognized as a spawn spot.
  if (!spawnSpot) return;
  // Spots that never hold a driving agent.
  static const char* const kSkippedTags[] = {"cargo", "player_presentation", "decoration"};
  const XmlNode container = doc.Child("EntityContainer");
  // A document without the container gives an empty node, and the loop does not run.
  for (XmlNode e = container ? container.FirstChildElement() : XmlNode(); e; e = e.NextSiblingElement()) {
    if (std::strcmp(e.Name(), "Entity") != 0) continue;
    const char* defName = e.GetAttribute("Def");
    const EntityDef* def = defs.Find(NameTable::Intern(StringView(defName ? defName : "")));
    // The class is tested through the definition, so classes derived from the spawn spot count
    // too.
    if (!def || !def->classRecord || !def->classRecord->IsA(*spawnSpot)) continue;
    const char* tag = nullptr;
    // The tag is read from the definition's script table, not from the entity's element. A spot
    // without a tag is not skipped.
    if (def->scriptTable && def->scriptTable->IsValid()) def->scriptTable->GetString("tag", tag);
    bool skipped = false;
    for (const char* t : kSkippedTags) skipped |= tag && std::strcmp(tag, t) == 0;
    if (skipped) continue;
    // A spot without the PosHex attribute keeps this position and is added at the origin.
    Vec3 position(0, 0, 0);
    const XmlAttribute hex = e.Attribute("PosHex");
    if (!hex.IsNull()) {
      u32 bits[3] = {0, 0, 0};
      const u32 read = ParseHexList(hex.Value(), bits, 3);
      f32 v[3];
      // The attribute holds the floats' bit patterns, so the bytes are copied, not converted: the
      // bits 0x3F800000 become 1.0. This keeps the position exact, with no rounding through
      // decimal text.
      std::memcpy(v, bits, sizeof v);
      // Arbitrary bits can also be an infinity or not a number, so all three values are tested. A
      // bad spot is logged and left out, and the loop goes on with the next.
      if (read < 3 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        const char* name = e.GetAttribute("Name");
        CORE_LOG(LOG_ERROR, "FindFloodSources: spawn spot '%s' has no position of three finite numbers ('%s'); skipped.",
                 name ? name : "", hex.Value());
        continue;
      }
      position = Vec3(v[0], v[1], v[2]);
    }
    out.PushBack(position);
  }
}

// Reads the link markers that are registered at the moment of the call and appends ground and air
// links to separate lists.
void NavigationLevel::CollectLinks(Vector<NavTileCacheMeshProcess::GroundLink>& ground, Vector<NavLinkRecord>& air) {
  for (u32 i = 0; i < NavigationHelper::List::Count(); ++i) {
    const NavigationHelper* h = NavigationHelper::List::At(i);
    // The second point is usable only while this flag is set; without it the link would have no
    // end.
    if (!h->m_isPoint2Valid) continue;
    // The record takes the full width: a half width of 1.5 becomes 3.
    ground.PushBack(NavTileCacheMeshProcess::GroundLink{h->StartPoint(), Vec3(h->m_point2.x, h->m_point2.y, h->m_point2.z),
                                                        h->HalfWidth() * 2.0f});
  }
  for (u32 i = 0; i < AirNavigationHelper::List::Count(); ++i) {
    const NavOffMeshConnection c = AirNavigationHelper::List::At(i)->Connection();
    air.PushBack(NavLinkRecord{c.start, c.end, 1.0f, 1});
  }
}

u32 NavigationLevel::LevelContentHash() { return GameLogic::ComputeLevelContentHash(); }

// Condenses the placement of the level's static obstacles into one number, by which a change in
// the collision can be noticed. Only rotation and position of each body go in, not its shape.
// Without physics the hash is made from an empty list of bodies.
u32 NavigationLevel::WorldCollisionHash() {
  Vector<NavHashBody> bodies;
  if (PhysicsWorld* world = GameLogic::LevelPhysics()) {
    Vector<RigidObject*> objects;
    world->CollectStaticObstacles(objects);
    for (RigidObject* o : objects) {
      const btCollisionObject* co = o->CollisionObject();
      if (!co) continue;
      const btTransform& t = co->getWorldTransform();
      const btQuaternion q = t.getRotation();
      NavHashBody b;
      b.rotation = Quat(q.x(), q.y(), q.z(), q.w());
      b.position = Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
      bodies.PushBack(b);
    }
  }
  Vector<NavHashProp> props;
  if (NavLandscapeServices* s = NavLandscapeServices::Get()) s->CollisionProps(props);
  return ComputeWorldCollisionHash(bodies.Data(), bodies.Size(), props.Data(), props.Size());
}

// False means that the entity is gone or is no static obstacle. True with no boxes added means
// that it is an obstacle which blocks nothing at the moment, such as a gate without active boxes.
bool NavigationLevel::ObstacleBoxes(u32 entity, Vector<NavObstacleBox>& out) {
  EngineEntity* e = EntityIdTable::Get(entity);
  if (!e || !StaticObstacleComponentType::Get(e)) return false;
  if (!e->IsA(GateEntity::s_class)) {
    // The bodies marked as obstacles (flag 0x100), each by its shape's own box in its own frame, so
    // that the box is placed once.
    const RigidObjectComponent* rigid = e->GetRigidObject();
    if (!rigid) return true;
    Vector<RigidObject*> bodies;
    // The main body can also be the first of the bone bodies; it is then added by the loop below,
    // so that it does not give two equal boxes.
    if (rigid->mainBody && (rigid->boneBodies.Empty() || rigid->boneBodies[0].body != rigid->mainBody))
      bodies.PushBack(rigid->mainBody);
    for (const RigidObjectComponent::BoneBody& b : rigid->boneBodies) {
      if (b.body) bodies.PushBack(b.body);
    }
    for (RigidObject* body : bodies) {
      const btCollisionObject* co = body->CollisionObject();
      // The shape is tested as well as the object, because the box is read from the shape.
      if (!(body->secondaryFlags & 0x100u) || !co || !co->getCollisionShape()) continue;
      btVector3 lo, hi;
      // The identity transform gives the box in the shape's own frame; the body's position and
      // turn are added separately below.
      co->getCollisionShape()->getAabb(btTransform::getIdentity(), lo, hi);
      const btTransform& t = co->getWorldTransform();
      const btQuaternion q = t.getRotation();
      NavObstacleBox box;
      box.localMin = Vec3(lo.x(), lo.y(), lo.z());
      box.localMax = Vec3(hi.x(), hi.y(), hi.z());
      // Only the turn about the vertical axis is kept, so a tilted body is treated as if it stood
      // upright.
      box.yawRadians = YawOf(Quat(q.x(), q.y(), q.z(), q.w()));
      box.translation = Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
      out.PushBack(box);
    }
    return true;
  }
  const GateEntity* gate = static_cast<const GateEntity*>(e);
  const GateObstacles& obstacles = gate->Obstacles();
  const Transform& t = e->GetTransform();
  for (u32 i = 0; i < obstacles.Boxes().Size(); ++i) {
    // Each bit of the mask switches one box: with Active() = 5, boxes 0 and 2 are taken and box 1
    // is not. The remainder keeps the shift within 32 bits.
    if (!(obstacles.Active() & (1u << (i % 32)))) continue;
    NavObstacleBox box;
    box.localMin = obstacles.Boxes()[i].minimum;
    box.localMax = obstacles.Boxes()[i].maximum;
    // The boxes are given in the gate's own frame, so all of them share the entity's turn and
    // position.
    box.yawRadians = YawOf(t.rotation);
    box.translation = t.position;
    out.PushBack(box);
  }
  return true;
}

// Lists the handles of entities that carry the static obstacle component, read straight from the
// world's component storage instead of by searching the entities.
void NavigationLevel::ObstacleEntities(Vector<u32>& out) {
  EntityWorld* world = GameLogic::MainWorld();
  // An unregistered component type has no valid id, so it must not be used to look up a storage.
  if (!world || StaticObstacleComponent::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage =
      static_cast<const StaticObstacleComponentType::Storage*>(world->Storage(StaticObstacleComponent::s_typeId));
  if (!storage) return;
  for (const StaticObstacleComponent& c : storage->Records()) {
    // A record without an entity has no handle to report.
    if (c.entity) out.PushBack(c.entity->Handle());
  }
}

void NavigationLevel::RecordObstacle(u32 entity, const NavEntityObstacle& obstacle) {
  EngineEntity* e = EntityIdTable::Get(entity);
  StaticObstacleComponent* c = e ? StaticObstacleComponentType::Get(e) : nullptr;
  // Packs the mesh kind into the upper 32 bits and the obstacle's reference into the lower 32:
  // kind 1 with reference 7 becomes 0x100000007. EntityObstacles takes this apart again, so the
  // two must change together. If the entity is gone, nothing is recorded.
  if (c) c->cells.PushBack((static_cast<u64>(static_cast<u32>(obstacle.kind)) << 32) | obstacle.ref);
}

void NavigationLevel::EntityObstacles(u32 entity, Vector<NavEntityObstacle>& out) {
  EngineEntity* e = EntityIdTable::Get(entity);
  StaticObstacleComponent* c = e ? StaticObstacleComponentType::Get(e) : nullptr;
  if (!c) return;
  // The shift brings back the kind, and the cast to u32 cuts off the upper half and leaves the
  // reference.
  for (u64 cell : c->cells) out.PushBack(NavEntityObstacle{static_cast<i32>(cell >> 32), static_cast<u32>(cell)});
  // Reading hands the records over: a second call finds none, so the caller has to deal with each
  // obstacle it was given.
  c->cells.Clear();
}

// Has each modifier in the main world mark the tiles it affects for this kind of mesh. The layer
// itself is not needed, since the modifiers reach it through the kind's number.
void NavigationLevel::QueueModifierTiles(i32 kind, NavMeshLayer&) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || NavMeshModifier::s_typeId == ComponentKind::kUnregistered) return;
  const auto* storage = static_cast<const NavMeshModifierComponentType::Storage*>(world->Storage(NavMeshModifier::s_typeId));
  if (!storage) return;
  // This storage holds pointers to the modifiers, whereas the static obstacles' storage holds the
  // records themselves.
  for (NavMeshModifier* m : storage->Records()) m->InvalidateForMesh(static_cast<u32>(kind));
}
