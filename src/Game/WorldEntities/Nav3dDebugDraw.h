// The developer views of the flying bots' 3D routes: a portal route as lines between its portal points
// (with the sector boxes along it at `Nav3d.RouteDebug` 2) and its total length on screen, a search's
// tree of portals, and the world pass that draws, for the world's `Nav3dManager`, the last route of its
// search and of `Nav3d.FindRoute` (`Nav3d.RouteDebug`), its search tree (`Nav3d.AStarDebug` 1: settled
// portals, 2 or more: every reached one) and every component's route (`Nav3d.ShowRoute`).
//
// Main thread only; nothing is kept between frames but the last found route.
#pragma once
#include "Core/Containers/Vector.h"

class CVar;
class DebugDrawView;
class EntityWorld;
class NavMesh3d;
class NavMesh3dSearch;

extern CVar Nav3d_RouteDebug;
extern CVar Nav3d_AStarDebug;
extern CVar Nav3d_ShowRoute;

constexpr u32 kNav3dRouteColor = 0xFFFFFFFFu;
constexpr u32 kNav3dSectorColor = 0xFFD61919u;

// The route the last `Nav3d.FindRoute` found (finish portal first; empty after a failed search).
Vector<u32>& LastFoundNav3dRoute();

// Lines between the portal points of route[i - 1] and route[i], the boxes of route[i - 1]'s two
// sectors before each with `Nav3d.RouteDebug` above 1, then "Total length: %.3f" as screen text.
// Portals the mesh does not hold end the drawing. The total is returned.
f32 DrawRoute(const u32* route, u32 count, const NavMesh3d& mesh, DebugDrawView& draw);
// The tree of the search's portals by `Nav3d.AStarDebug`: a line from each portal's predecessor to it.
void DrawSearchTree(const NavMesh3dSearch& search, DebugDrawView& draw);
// The world's part of the debug pass (nothing without a manager).
void DrawNav3dDebug(const EntityWorld* world, DebugDrawView& draw);
