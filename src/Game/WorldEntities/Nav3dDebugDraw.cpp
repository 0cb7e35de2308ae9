/*
 * Draws portal routes, the search tree and route lengths as debug lines and screen text, reading
 * but not changing the manager and its search. DrawNav3dDebug chooses by the three console
 * variables what is drawn and hands each route to DrawRoute. Route entries and tree keys are
 * portal indices into one mesh, so they pass through PortalPoint, which refuses an index the mesh
 * does not have.
 */
#include "Game/WorldEntities/Nav3dDebugDraw.h"

#include <cmath>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/WorldEntities/Nav3dManager.h"

CVar Nav3d_RouteDebug("Nav3d.RouteDebug", CVAR_INT, "0");      // 2: the sector boxes too
CVar Nav3d_AStarDebug("Nav3d.AStarDebug", CVAR_INT, "0");  // 1: the settled search tree, 2 or more: every reached portal
CVar Nav3d_ShowRoute("Nav3d.ShowRoute", "0", 0, 1);

namespace nav3ddebug_detail {

// Where the total length goes: left of and above the lower right corner, clear of the other texts.
constexpr f32 kTotalTextInset = 200.0f;

void DrawSectorBox(const NavMesh3d& mesh, u32 sector, DebugDrawView& draw) {
  const Aabb box = mesh.GetSectorBox(sector);
  draw.AddBox(box.Centre(), box.max - box.min, kNav3dSectorColor);
}

// The index is signed and wide, so a predecessor of -1 and a full u32 both arrive unchanged. On
// false, out is left as it was.
bool PortalPoint(const NavMesh3d& mesh, i64 portal, Vec3& out) {
  if (portal < 0 || portal >= static_cast<i64>(mesh.Portals().Size())) return false;
  out = mesh.GetPortalPoint(mesh.Portals()[static_cast<u32>(portal)]);
  return true;
}

}  // namespace nav3ddebug_detail

using namespace nav3ddebug_detail;

Vector<u32>& LastFoundNav3dRoute() {
  static Vector<u32> route;
  return route;
}

f32 DrawRoute(const u32* route, u32 count, const NavMesh3d& mesh, DebugDrawView& draw) {
  const bool boxes = Nav3d_RouteDebug.Int() > 1;
  f32 total = 0.0f;
  // Starting at 1 pairs each portal with the one before it: a route of four portals gives three
  // lines, and a route of one or none gives no line and a total of 0.
  for (u32 i = 1; i < count; ++i) {
    Vec3 a, b;
    // A route kept from an older mesh may name portals this one does not hold.
    if (!PortalPoint(mesh, route[i - 1], a) || !PortalPoint(mesh, route[i], b)) break;
    if (boxes) {
      const NavPortal& p = mesh.Portals()[route[i - 1]];
      DrawSectorBox(mesh, p.From(), draw);
      DrawSectorBox(mesh, p.To(), draw);
    }
    draw.AddLine(a, b, kNav3dRouteColor);
    total += (b - a).Length();
  }
  char text[48];
  snprintf(text, sizeof text, "Total length: %.3f", static_cast<f64>(total));
  draw.AddScreenText(draw.ScreenWidth() - kTotalTextInset, draw.ScreenHeight() - kTotalTextInset, kNav3dRouteColor,
                     text);
  return total;
}

void DrawSearchTree(const NavMesh3dSearch& search, DebugDrawView& draw) {
  const i32 mode = Nav3d_AStarDebug.Int();
  const NavMesh3d* mesh = search.Mesh();
  if (mode <= 0 || !mesh) return;
  // A predecessor of -1 marks a portal that leaves the source sector. It has nothing to be joined
  // to, so it gets no line.
  auto line = [&](u32 portal, i32 predecessor) {
    Vec3 from, to;
    if (predecessor < 0 || !PortalPoint(*mesh, predecessor, from) || !PortalPoint(*mesh, portal, to)) return;
    draw.AddLine(from, to, kNav3dRouteColor);
  };
  if (mode == 1) {
    // The settled table holds the predecessor itself as its value, while the reached table holds a
    // node with predecessor and cost.
    for (const auto& e : search.SettledPortals()) line(e.key, e.value);
  } else {
    for (const auto& e : search.ReachedPortals()) line(e.key, e.value.predecessor);
  }
}

void DrawNav3dDebug(const EntityWorld* world, DebugDrawView& draw) {
  const Nav3dManager* manager = Nav3dManager::Of(world);
  if (!manager) return;
  const NavMesh3dSearch& search = manager->Search();
  if (Nav3d_RouteDebug.Int() > 0 && search.Mesh()) {
    DrawRoute(search.Route().Data(), search.Route().Size(), *search.Mesh(), draw);
    // This route is kept outside the manager and may outlive the mesh it was found on. DrawRoute
    // stops at the first portal index out of range.
    const Vector<u32>& last = LastFoundNav3dRoute();
    if (!last.Empty()) DrawRoute(last.Data(), last.Size(), *search.Mesh(), draw);
  }
  if (Nav3d_AStarDebug.Int() > 0) DrawSearchTree(search, draw);
  if (Nav3d_ShowRoute.Int() != 0 && manager->Mesh()) {
    for (u32 i = 0; i < manager->ComponentSlots(); ++i) {
      const Nav3dComponent& c = manager->ComponentAt(i);
      if (!c.portalRoute.Empty()) DrawRoute(c.portalRoute.Data(), c.portalRoute.Size(), *manager->Mesh(), draw);
    }
  }
}
