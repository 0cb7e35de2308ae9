/*
 * Draws the state of the ground navigation meshes for developers, as text on the screen and as
 * lines and boxes in the world. The entry point runs the window first, then the overlay and the
 * selected mesh, so a box ticked in the window takes effect in the same frame. The window, the
 * console commands and the drawing meet in one shared debug state, whose mask holds one bit per
 * layer. Each layer tests its own bit and the data it needs, so a mesh that is missing or only
 * partly built simply shows less.
 */
#include "Game/App/NavMeshDebugDraw.h"

#include <DetourNavMesh.h>
#include <Recast.h>

#include <cmath>
#include <cstdio>

#include "Core/Math/Transform.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/AI/Navigation/NavMeshDebug.h"
#include "Game/App/ScreenshotWindowState.h"

namespace {
// The lifts raise lines above the surface they describe, so that they do not coincide with the
// ground; the path lies higher than the polygon edges and stays readable over them.
constexpr f32 kPolyLift = 0.3f;
constexpr f32 kPathLift = 0.6f;
constexpr u32 kWhite = 0xFFFFFFFFu;
// The two obstacle colours are the legend's with the top byte 0x7F in place of 0xFF. A change here
// needs the same change in kLegend.
constexpr u32 kProcessedObstacle = 0x7FFF00FFu;
constexpr u32 kProcessingObstacle = 0x7FB22222u;
constexpr u32 kOffMeshLink = 0xFF4169E1u;
constexpr u32 kOffMeshPoly = 0xFFFF0000u;
constexpr u32 kTileCacheCell = 0xAAFFFFFFu;

struct LegendLine {
  const char* text;
  u32 colour;
};
// The last four entries repeat the drawing constants above, and the text does not follow by itself
// when one of them changes.
constexpr LegendLine kLegend[] = {
    {"  - Default", 0xFF00FF00u},          {"  - High-Cost Area", 0xFF000000u}, {"  - Forbidden Area", 0xFFDC143Cu},
    {"  - No-Spawn Area", 0xFF4B0082u},    {"  - Obstacle", 0xFFFF00FFu},       {"  - Processing obstacle", 0xFFB22222u},
    {"  - Off-mesh Link", 0xFF4169E1u},    {"  - Off-mesh Poly", 0xFFFF0000u},
};

// The bit is a position in drawMask, not a mask: 7 stands for 1 << 7 = 128. The positions have to
// agree with the NAV_DRAW_ masks that the drawing tests.
struct Toggle {
  u32 bit;
  const char* label;
};
constexpr Toggle kRunTime[] = {{0, "Reachable meshes"}, {1, "Unreachable meshes"}, {2, "Obstacles"}, {3, "Off-mesh links"},
                               {4, "Path"},             {5, "Path directions"},    {6, "Path costs"}, {7, "Tile cache"},
                               {8, "Mesh tile bounds"}, {9, "Cache tile bounds"}};

void Check(DevWindowUi& ui, u32 bit, const char* label) {
  NavMeshDebugState& d = NavMeshDebug();
  bool on = (d.drawMask >> bit) & 1u;
  // The mask is written only when the box was clicked, and only this one bit changes; with mask 5,
  // switching bit 2 off leaves 1.
  if (ui.Checkbox(label, &on)) d.drawMask = on ? (d.drawMask | (1u << bit)) : (d.drawMask & ~(1u << bit));
}

// The overlay dereferences both the mesh and the cache, so a layer with only one of them is left
// out of its statistics.
bool Present(const NavMeshLayer& layer) { return layer.NavMesh() && layer.Cache(); }

// Three arrows from the `from` side to the `to` side: the centre line and two beside it at ±0.9 of the
// link's radius across its horizontal direction.
void LinkArrows(DebugDrawView& view, const Vec3& from, const Vec3& to, f32 radius) {
  // Swapping x and z and negating one turns the horizontal direction by a quarter. From (0,0,0) to
  // (3,0,4) this gives (-4,0,3), normalized (-0.8,0,0.6), and with radius 2 an offset of
  // (-1.44,0,1.08). A vertical link has no horizontal direction, so its three arrows fall
  // together.
  Vec3 across(-(to.z - from.z), 0.0f, to.x - from.x);
  across = across.LengthSq() > 1e-12f ? across.Normalized() * (0.9f * radius) : Vec3();
  view.AddArrow(from, to, kOffMeshLink);
  view.AddArrow(from + across, to + across, kOffMeshLink);
  view.AddArrow(from - across, to - across, kOffMeshLink);
}

// The off-mesh links every tile gets: a marker at the start and the arrows toward the end; a two-way
// link also a marker at its end and the arrows back.
void DrawOffMeshLinks(const NavTileCacheMeshProcess& process, DebugDrawView& view) {
  const Vec3 lift(0.0f, kPathLift + 0.1f, 0.0f);
  const f32* ends = process.Endpoints();
  for (u32 i = 0; i < process.Count(); ++i) {
    // Each link takes six floats, start and then end, so link 2 begins at index 12.
    const Vec3 s = Vec3(ends[i * 6], ends[i * 6 + 1], ends[i * 6 + 2]) + lift;
    const Vec3 e = Vec3(ends[i * 6 + 3], ends[i * 6 + 4], ends[i * 6 + 5]) + lift;
    const f32 radius = process.Radii()[i];
    view.AddMarker(s, 0.5f, kOffMeshLink);
    LinkArrows(view, s, e, radius);
    if (process.Directions()[i] != 0) {
      view.AddMarker(e, 0.5f, kOffMeshLink);
      LinkArrows(view, e, s, radius);
    }
  }
}

// Every cell with ground of the tile-cache layers at the camera's tile, one cell by one height step,
// shrunk to 0.8.
void DrawTileCacheCells(const NavTileCache& cache, const Vec3& camera, DebugDrawView& view) {
  const f32 at[3] = {camera.x, camera.y, camera.z};
  i32 tx = 0, tz = 0;
  // A camera position without a tile in the cache draws nothing.
  if (!cache.TileAt(at, &tx, &tz)) return;
  NavLayerRef refs[NavTileCache::kMaxLayersPerTile];
  const i32 n = cache.LayersAt(tx, tz, refs, NavTileCache::kMaxLayersPerTile);
  static Vector<u8> heights;  // kept: the pass runs every frame
  const f32 cs = cache.Params().cs, ch = cache.Params().ch;
  const Vec3 size = Vec3(cs, ch, cs) * 0.8f;
  for (i32 i = 0; i < n; ++i) {
    // The one buffer is filled anew for each layer; a layer whose heights cannot be read is
    // skipped.
    if (!cache.LayerHeights(refs[i], heights)) continue;
    const dtTileCacheLayerHeader& h = *cache.LayerByRef(refs[i])->header;
    for (i32 z = 0; z < h.height; ++z)
      for (i32 x = 0; x < h.width; ++x) {
        // Cells are stored row by row along x: in a layer 48 wide, cell x = 5, z = 2 is at 5 + 2 *
        // 48 = 101.
        const u8 y = heights[static_cast<u32>(x + z * h.width)];
        // 0xFF marks a cell without ground, so it is not a height.
        if (y == 0xFF) continue;
        // The half step moves from the cell's corner to its centre: with cs = 0.5, cell x = 2 is
        // centred 1.25 from the layer's minimum.
        const Vec3 centre(h.bmin[0] + (static_cast<f32>(x) + 0.5f) * cs, h.bmin[1] + (static_cast<f32>(y) + 0.5f) * ch,
                          h.bmin[2] + (static_cast<f32>(z) + 0.5f) * cs);
        view.AddBox(centre, size, kTileCacheCell);
      }
  }
}

// The generation input's triangles of the mesh tile under the camera, as outlines: drawn only where
// the mesh has a tile.
void DrawLandscapeTriangles(const NavMeshLayer& layer, NavGenerationData& data, const dtNavMesh& mesh,
                            const Vec3& camera, DebugDrawView& view) {
  const f32 at[3] = {camera.x, camera.y, camera.z};
  int tx = 0, tz = 0;
  mesh.calcTileLoc(at, &tx, &tz);
  const dtMeshTile* tiles[NavMeshLayer::kMaxLayers];
  if (mesh.getTilesAt(tx, tz, tiles, NavMeshLayer::kMaxLayers) <= 0) return;
  static Vector<f32> vertices;  // kept: the pass runs every frame
  static Vector<i32> triangles;
  if (!layer.CollectTileTriangles(data, tx, tz, vertices, triangles)) return;
  const u32 nv = vertices.Size() / 3;
  // Testing t + 2 keeps an incomplete last triple from being read.
  for (u32 t = 0; t + 2 < triangles.Size(); t += 3) {
    Vec3 corner[3];
    bool inside = true;
    for (u32 k = 0; k < 3; ++k) {
      const i32 v = triangles[t + k];
      // The sign is tested before the cast to unsigned, and the break comes before the vertex is
      // read. One bad index drops the whole triangle.
      inside &= v >= 0 && static_cast<u32>(v) < nv;
      if (!inside) break;
      const u32 i = static_cast<u32>(v) * 3;
      corner[k] = Vec3(vertices[i], vertices[i + 1], vertices[i + 2]);
    }
    if (!inside) continue;
    // The remainder joins the last corner to the first, which closes the outline.
    for (u32 k = 0; k < 3; ++k) view.AddLine(corner[k], corner[(k + 1) % 3], kWhite);
  }
}
}  // namespace

void DrawNavMeshWindow(DevWindowUi& ui) {
  NavMeshDebugState& d = NavMeshDebug();
  bool open = true;
  if (ui.Begin("Navmesh", &open)) {
    static const char* const kMeshes[] = {"None", "Medium", "Large"};
    // -1 shows no entry as selected when the stored number is outside the list.
    i32 current = d.debugMesh <= 2 ? static_cast<i32>(d.debugMesh) : -1;
    if (ui.Combo("Mesh", &current, kMeshes, 3, 100.0f) && current >= 0 && current <= 2) {
      d.debugMesh = static_cast<u32>(current);
      // A mesh chosen with nothing to draw gets the default layers.
      if (current != 0 && d.drawMask == 0) d.drawMask = NavMeshDebugState::kDefaultMask;
    }
    if (ui.Button("Reset mask")) d.drawMask = NavMeshDebugState::kDefaultMask;
    ui.Separator();
    ui.Text("Run-time:");
    for (const Toggle& t : kRunTime) Check(ui, t.bit, t.label);
    ui.Separator();
    ui.Text("Generation data:");
    Check(ui, 10, "Landscape triangles");
    ui.Tooltip("Available only after generation.");
    Check(ui, 12, "Convex volumes");
    ui.Tooltip("Available only after generation.");
    ui.Separator();
    Check(ui, 13, "Info");
  }
  // End belongs to Begin even when Begin returned false, so it stands outside the block.
  ui.End();
}

// The cursor y moves down before each new line, so sections for layers that are not present take
// no room and the later ones move up. The one text buffer is refilled for each line.
void DrawNavMeshOverlay(NavigationSystem& nav, DebugDrawView& view) {
  const f32 h = view.LineHeight();
  f32 y = h + 10.0f;
  char text[128];
  view.AddScreenText(10.0f, y, kWhite, "Color scheme:");
  for (const LegendLine& l : kLegend) {
    y += h;
    view.AddScreenText(10.0f, y, l.colour, l.text);
  }
  y += 3.0f * h;
  view.AddScreenText(10.0f, y, kWhite, "Layer stats:");
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    const NavMeshLayer& layer = nav.Layer(kind);
    if (!Present(layer)) continue;
    const NavTileCache& cache = *layer.Cache();
    i32 cacheUsed = 0;
    for (u32 i = 0; i < cache.SlotCount(); ++i)
      if (cache.Slot(i).header && cache.Slot(i).dataSize > 0) ++cacheUsed;
    const i32 cacheCapacity = static_cast<i32>(cache.SlotCount());
    const dtNavMesh& mesh = *layer.NavMesh();
    i32 meshUsed = 0;
    for (i32 i = 0; i < mesh.getMaxTiles(); ++i) {
      const dtMeshTile* t = mesh.getTile(i);
      if (t && t->header && t->dataSize > 0) ++meshUsed;
    }
    const i32 meshCapacity = mesh.getMaxTiles();
    y += h;
    std::snprintf(text, sizeof(text), "  %s used/capacity/overhead:", NavMeshKindName(kind));
    view.AddScreenText(10.0f, y, kWhite, text);
    y += h;
    // The overhead is the number of unused slots times 8 bytes, cut to whole KB: 1000 of 4096
    // slots used gives 3096 * 8 / 1024 = 24.
    std::snprintf(text, sizeof(text), "    Cache: %d/%d/%dKB", cacheUsed, cacheCapacity, (cacheCapacity - cacheUsed) * 8 / 1024);
    view.AddScreenText(10.0f, y, kWhite, text);
    y += h;
    // The same sum with 104 bytes for each unused tile: 1000 of 4096 used gives 3096 * 104 / 1024
    // = 314.
    std::snprintf(text, sizeof(text), "    Mesh : %d/%d/%dKB", meshUsed, meshCapacity, (meshCapacity - meshUsed) * 104 / 1024);
    view.AddScreenText(10.0f, y, kWhite, text);
  }
  y += 2.0f * h;
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    const NavMeshLayer& layer = nav.Layer(kind);
    if (!Present(layer)) continue;
    i32 obstacles = 0;
    for (u32 i = 0; i < layer.Cache()->ObstacleSlotCount(); ++i) {
      // Slots are visited by index and turned into a reference first; one that resolves to nothing
      // or is empty is not counted.
      const NavObstacle* o = layer.Cache()->ObstacleByRef(layer.Cache()->ObstacleRefOf(i));
      if (o && o->state != NAV_OBSTACLE_EMPTY) ++obstacles;
    }
    y += h;
    std::snprintf(text, sizeof(text), "  Obstacles [%s]: %d", NavMeshKindName(kind), obstacles);
    view.AddScreenText(10.0f, y, kWhite, text);
  }
  y += 2.0f * h;
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    const NavMeshLayer& layer = nav.Layer(kind);
    if (!Present(layer)) continue;
    y += h;
    std::snprintf(text, sizeof(text), "Revision [%s]: %d", NavMeshKindName(kind), static_cast<int>(layer.Revision()));
    view.AddScreenText(10.0f, y, kWhite, text);
  }
}

// The layers are independent blocks, and the order of the calls is the order of drawing. The two
// layers around the camera need its position and are left out without one, while the other layers
// do not depend on it.
void DrawNavMeshLayer(NavigationSystem& nav, i32 kind, DebugDrawView& view, const Vec3* camera) {
  const NavMeshLayer& layer = nav.Layer(kind);
  const u32 mask = NavMeshDebug().drawMask;
  const Vec3 lift(0.0f, kPolyLift, 0.0f);
  const dtNavMesh* mesh = layer.NavMesh();
  const bool reachableOn = (mask & NAV_DRAW_REACHABLE) != 0, unreachableOn = (mask & NAV_DRAW_UNREACHABLE) != 0;
  if (mesh && (reachableOn || unreachableOn)) {
    for (i32 ti = 0; ti < mesh->getMaxTiles(); ++ti) {
      const dtMeshTile* tile = mesh->getTile(ti);
      // The mesh keeps a fixed array of tile slots, and a slot without a header holds no tile.
      if (!tile || !tile->header) continue;
      for (i32 pi = 0; pi < tile->header->polyCount; ++pi) {
        const dtPoly& p = tile->polys[pi];
        if (p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) {
          // A link's polygon is its two ends, drawn with the reachable layer.
          if (reachableOn && p.vertCount >= 2) {
            // Vertices are packed as three floats each, so a polygon's vertex index is multiplied
            // by 3.
            const f32* a = &tile->verts[p.verts[0] * 3];
            const f32* b = &tile->verts[p.verts[1] * 3];
            view.AddLine(Vec3(a[0], a[1], a[2]) + lift, Vec3(b[0], b[1], b[2]) + lift, kOffMeshPoly);
          }
          // Link polygons end here whether they were drawn or not; the edge loop below is for
          // ground polygons.
          continue;
        }
        if (p.getType() != DT_POLYTYPE_GROUND) continue;
        const bool reachable = (p.flags & NAV_POLY_REACHABLE) != 0;
        // A polygon is drawn when the layer for its own mark is on, so switching on both layers
        // shows every ground polygon.
        if (!((reachableOn && reachable) || (unreachableOn && !reachable))) continue;
        const u32 colour = NavPolyDebugColour(p.flags, reachableOn, unreachableOn);
        // The remainder closes the outline on the first vertex. An edge shared by two drawn
        // polygons is drawn once for each of them.
        for (i32 k = 0; k < p.vertCount; ++k) {
          const f32* a = &tile->verts[p.verts[k] * 3];
          const f32* b = &tile->verts[p.verts[(k + 1) % p.vertCount] * 3];
          view.AddLine(Vec3(a[0], a[1], a[2]) + lift, Vec3(b[0], b[1], b[2]) + lift, colour);
        }
      }
    }
  }
  if ((mask & NAV_DRAW_OBSTACLES) && layer.Cache()) {
    const NavTileCache& cache = *layer.Cache();
    for (u32 i = 0; i < cache.ObstacleSlotCount(); ++i) {
      const NavObstacle* o = cache.ObstacleByRef(cache.ObstacleRefOf(i));
      if (!o || o->state == NAV_OBSTACLE_EMPTY) continue;
      // Any state other than processed or empty, such as waiting to be added or removed, appears
      // in the processing colour.
      const u32 colour = o->state == NAV_OBSTACLE_PROCESSED ? kProcessedObstacle : kProcessingObstacle;
      f32 lo[3], hi[3];
      o->Bounds(lo, hi);
      const Vec3 mn(lo[0], lo[1], lo[2]), mx(hi[0], hi[1], hi[2]);
      if (o->type == NAV_OBSTACLE_CYLINDER) {
        // The centre comes from the bounds, while the radius and half the height come from the
        // obstacle itself; a cylinder needs no rotation.
        view.AddOrientedCylinder(Matrix4::Identity(), (mn + mx) * 0.5f, o->radius, 0.5f * o->height, colour);
      } else if (o->type == NAV_OBSTACLE_ORIENTED_BOX) {
        // As placed, before it was widened by the agent's radius.
        Transform t;
        t.position = Vec3(o->centre[0], o->centre[1], o->centre[2]);
        // Detour's rotAux holds cos(h) * sin(-h) and cos(h)^2 - 0.5 for the half angle h. Adding
        // 0.5 and dividing leaves tan(-h), and -2 times its arctangent is the full yaw. For 90
        // degrees the pair is -0.5 and 0: the quotient is -1, the arctangent -45 degrees and the
        // result 90.
        t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), -2.0f * std::atan(o->rotAux[0] / (o->rotAux[1] + 0.5f)));
        const f32 r = layer.AgentRadius();
        // Only the horizontal half extents lose the agent's radius; the height is kept. The lower
        // limit of zero keeps a small box from turning inside out: 0.5 with a radius of 0.6
        // becomes 0.
        const Vec3 half(std::fmax(o->half[0] - r, 0.0f), o->half[1], std::fmax(o->half[2] - r, 0.0f));
        view.AddOrientedBox(t.ToMatrix(), half * -1.0f, half, colour);
      } else {
        // This call takes the full size, unlike the half extents of the oriented box above.
        view.AddBox((mn + mx) * 0.5f, mx - mn, colour);
      }
    }
  }
  // The links come from the navigation system, not from the layer, so the same ones appear for
  // each selected mesh.
  if (mask & NAV_DRAW_OFF_MESH_LINKS) DrawOffMeshLinks(nav.MeshProcess(), view);
  if (mask & NAV_DRAW_PATH) {
    const NavMeshDebugState& d = NavMeshDebug();
    const Vec3 up(0.0f, kPathLift, 0.0f);
    for (u32 i = 0; i < d.path.Size(); ++i) {
      const Vec3 p = d.path[i].position.Xyz() + up;
      // The last point has no successor and gets only its sphere.
      if (i + 1 < d.path.Size()) view.AddLine(p, d.path[i + 1].position.Xyz() + up, 0xFF0000FFu);
      view.AddWireSphere(p, 0.4f, 0x7FFF0000u);
    }
    if (d.HasStart()) view.AddWireSphere(d.startPoint.Xyz(), 0.4f, 0x7FFF0000u);
  }
  if ((mask & NAV_DRAW_TILE_CACHE) && layer.Cache() && camera) DrawTileCacheCells(*layer.Cache(), *camera, view);
  if ((mask & NAV_DRAW_LANDSCAPE_TRIANGLES) && mesh && layer.Cache() && camera && nav.GenerationData())
    DrawLandscapeTriangles(layer, *nav.GenerationData(), *mesh, *camera, view);
  if ((mask & NAV_DRAW_CACHE_TILE_BOUNDS) && layer.Cache() && layer.Config()) {
    const NavTileCache& cache = *layer.Cache();
    const f32 cs = layer.Config()->cs;
    for (u32 i = 0; i < cache.SlotCount(); ++i) {
      const dtTileCacheLayerHeader* h = cache.Slot(i).header;
      if (!h) continue;
      f32 lo[3], hi[3];
      NavTileCache::UsedBounds(*h, cs, lo, hi);
      const Vec3 mn(lo[0], lo[1], lo[2]), mx(hi[0], hi[1], hi[2]);
      // Drawn slightly smaller than the tile so that neighbouring boxes do not share their edges;
      // the mesh tiles below use 0.95, which keeps the two kinds of box apart.
      view.AddBox((mn + mx) * 0.5f, (mx - mn) * 0.97f, 0xFF000000u);
    }
  }
  if ((mask & NAV_DRAW_CONVEX_VOLUMES) && nav.GenerationData()) DrawNavMeshGenerationData(*nav.GenerationData(), view);
  if ((mask & NAV_DRAW_MESH_TILE_BOUNDS) && mesh) {
    for (i32 ti = 0; ti < mesh->getMaxTiles(); ++ti) {
      const dtMeshTile* tile = mesh->getTile(ti);
      if (!tile || !tile->header) continue;
      const Vec3 mn(tile->header->bmin[0], tile->header->bmin[1], tile->header->bmin[2]);
      const Vec3 mx(tile->header->bmax[0], tile->header->bmax[1], tile->header->bmax[2]);
      view.AddBox((mn + mx) * 0.5f, (mx - mn) * 0.95f, kWhite);
    }
  }
}

void DrawNavMeshGenerationData(const NavGenerationData& data, DebugDrawView& view) {
  // Each volume's outline closed on its first vertex.
  u32 first = 0;
  // The vertices of all volumes lie in one list, and first counts the vertices of the volumes
  // already passed. With counts 4 and 5, the second volume starts at float 4 * 3 = 12 and needs (4
  // + 5) * 3 = 27 floats.
  for (u32 v = 0; v < data.volumeCounts.Size(); ++v) {
    const i32 n = data.volumeCounts[v];
    // A bad count ends the whole loop, not just this volume, because the start of each later
    // volume depends on the counts before it.
    if (n <= 0 || (first + static_cast<u32>(n)) * 3 > data.volumeVertices.Size()) break;
    for (i32 k = 0; k < n; ++k) {
      const f32* a = &data.volumeVertices[(first + static_cast<u32>(k)) * 3];
      const f32* b = &data.volumeVertices[(first + static_cast<u32>((k + 1) % n)) * 3];
      view.AddLine(Vec3(a[0], a[1], a[2]), Vec3(b[0], b[1], b[2]), 0xFF32F6F4u);
    }
    first += static_cast<u32>(n);
  }
}

void DrawNavMeshDebug(DebugDrawView& view, DevWindowUi* windows, const Vec3* camera) {
  NavigationSystem* nav = NavigationSystem::Get();
  if (!nav) return;
  if (windows) DrawNavMeshWindow(*windows);
  const NavMeshDebugState& d = NavMeshDebug();
  if (d.drawMask & NAV_DRAW_INFO) DrawNavMeshOverlay(*nav, view);
  // debugMesh is one above the layer index, since 0 means no mesh: 1 draws layer 0 and 2 draws
  // layer 1. The overlay above does not depend on this choice.
  if (d.debugMesh >= 1 && d.debugMesh <= 2) DrawNavMeshLayer(*nav, static_cast<i32>(d.debugMesh) - 1, view, camera);
}
