// A small level for the ground navigation mesh, in code: a gently hilly terrain of 128 x 128 m
// centred on the origin, a wall across x = 0 with a 24 m gap in the middle, a raised island no agent
// can climb, a forbidden box, a costly and a blocked (soft-wall) volume, one flood source on the west
// side and obstacle entities the tests give boxes. Static bodies are boxes handed over as triangles,
// as the physics layer hands them over.
#pragma once
#include <cmath>
#include <map>
#include <vector>

#include "Game/AI/Navigation/NavLevelSource.h"
#include "Game/AI/Navigation/NavMeshLayer.h"

namespace navtest {

struct Box {
  Vec3 min;
  Vec3 max;
};

class NavTestLevel : public NavLevelSource {
 public:
  static constexpr i32 kSectors = 8;
  static constexpr f32 kSpacing = 1.0f;

  NavTestLevel() {
    const i32 n = 16 * kSectors + 1;
    heights.resize(static_cast<size_t>(n * n));
    const f32 x0 = -0.5f * 16 * kSectors * kSpacing;
    for (i32 r = 0; r < n; ++r) {
      for (i32 c = 0; c < n; ++c) {
        const f32 x = x0 + c * kSpacing, z = x0 + r * kSpacing;
        heights[static_cast<size_t>(r * n + c)] = 0.8f * std::sin(x * 0.06f) * std::cos(z * 0.05f);
      }
    }
    terrain.sectorsX = terrain.sectorsZ = kSectors;
    terrain.spacing = kSpacing;
    terrain.minHeight = -0.8f;
    terrain.maxHeight = 0.8f;
    terrain.heights = heights.data();
    bodies = {
        {Vec3(-1, -2, -64), Vec3(1, 12, -12)},  // the wall's two halves; the gap is |z| < 12
        {Vec3(-1, -2, 12), Vec3(1, 12, 64)},
        {Vec3(30, -2, 30), Vec3(50, 14, 50)},  // the island
    };
    floodSources = {Vec3(-40, 0, 40)};
  }

  // Points used by the tests.
  static Vec3 West() { return Vec3(-40, 0, 40); }
  static Vec3 East() { return Vec3(40, 0, -40); }
  static Vec3 IslandTop() { return Vec3(40, 14, 40); }
  static Vec3 InForbidden() { return Vec3(-40, 0, -40); }
  static Vec3 InCostly() { return Vec3(-40, 0, 0); }
  static Vec3 InSoftWall() { return Vec3(40, 0, 10); }

  const NavTerrain* Terrain() override { return withTerrain ? &terrain : nullptr; }
  bool LandscapeLoaded() override { return landscape; }
  bool GroundBound(Aabb& out) override {
    if (!bound) return false;
    out = *bound;
    return true;
  }
  void CollectAreaVolumes(NavGenerationData& data, bool) override {
    OrientedBox forbidden{Vec3(-40, 0, -40), Vec3(6, 5, 6), Quat()};
    data.AddBoxVolume(forbidden, NAV_AREA_FORBIDDEN);
    OrientedBox costly{Vec3(-40, 0, 0), Vec3(6, 5, 6), Quat()};
    data.AddBoxVolume(costly, NAV_AREA_HIGH_COST);
    const Vec3 wall[4] = {Vec3(36, 3, 6), Vec3(36, 3, 14), Vec3(44, 3, 14), Vec3(44, 3, 6)};
    data.AddConvexVolume(wall, 4, 6.0f, NAV_AREA_NULL, 3.0f, 0.0f);
  }
  void CollectTileBodies(const f32* bmin, const f32* bmax, bool, i32, NavGenerationData& data) override {
    ++tileBodyQueries;
    for (const Box& b : bodies) {
      if (b.min.x > bmax[0] || b.max.x < bmin[0] || b.min.z > bmax[2] || b.max.z < bmin[2]) continue;
      AppendBox(b, data);
    }
  }
  void FindFloodSources(Vector<Vec3>& out) override {
    for (const Vec3& v : floodSources) out.PushBack(v);
  }
  void CollectLinks(Vector<NavTileCacheMeshProcess::GroundLink>& ground, Vector<NavLinkRecord>&) override {
    for (const NavTileCacheMeshProcess::GroundLink& g : groundLinks) ground.PushBack(g);
  }
  u32 LevelContentHash() override { return levelHash; }
  u32 WorldCollisionHash() override { return collisionHash; }
  StringView MapName() override { return StringView("nav_test_level"); }

  bool ObstacleBoxes(u32 entity, Vector<NavObstacleBox>& out) override {
    auto it = obstacleBoxes.find(entity);
    if (it == obstacleBoxes.end()) return false;
    for (const NavObstacleBox& b : it->second) out.PushBack(b);
    return true;
  }
  void ObstacleEntities(Vector<u32>& out) override {
    for (const auto& e : obstacleBoxes) out.PushBack(e.first);
  }
  void RecordObstacle(u32 entity, const NavEntityObstacle& o) override { records[entity].push_back(o); }
  void EntityObstacles(u32 entity, Vector<NavEntityObstacle>& out) override {
    for (const NavEntityObstacle& o : records[entity]) out.PushBack(o);
    records[entity].clear();
  }
  void QueueModifierTiles(i32, NavMeshLayer& layer) override {
    for (const Box& b : modifiers) layer.QueueTilesInBox(Aabb{b.min, b.max}, Matrix4::Identity());
  }

  static void AppendBox(const Box& b, NavGenerationData& data) {
    const u32 first = data.convexVertices.Size();
    for (u32 i = 0; i < 8; ++i)
      data.convexVertices.PushBack(Vec3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z));
    // Two triangles per face, each turned to face outwards.
    static constexpr u32 kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const Vec3 centre = (b.min + b.max) * 0.5f;
    for (const auto& f : kFaces) {
      const u32 tris[2][3] = {{f[0], f[1], f[2]}, {f[0], f[2], f[3]}};
      for (const auto& t : tris) {
        const Vec3 a = data.convexVertices[first + t[0]], p = data.convexVertices[first + t[1]],
                   q = data.convexVertices[first + t[2]];
        const Vec3 e0 = p - a, e1 = q - a;
        const Vec3 n(e0.y * e1.z - e0.z * e1.y, e0.z * e1.x - e0.x * e1.z, e0.x * e1.y - e0.y * e1.x);
        const Vec3 out = (a + p + q) * (1.0f / 3.0f) - centre;
        const bool outward = n.x * out.x + n.y * out.y + n.z * out.z > 0.0f;
        data.convexTriangles.PushBack(t[0]);
        data.convexTriangles.PushBack(outward ? t[1] : t[2]);
        data.convexTriangles.PushBack(outward ? t[2] : t[1]);
      }
    }
    data.convexParts.PushBack(NavTriangleSpan{36, 8});
  }

  std::vector<f32> heights;
  NavTerrain terrain;
  bool withTerrain = true;
  bool landscape = false;
  const Aabb* bound = nullptr;
  std::vector<Box> bodies;
  std::vector<Box> modifiers;
  std::vector<Vec3> floodSources;
  std::vector<NavTileCacheMeshProcess::GroundLink> groundLinks;  // none unless a test adds them
  std::map<u32, std::vector<NavObstacleBox>> obstacleBoxes;
  std::map<u32, std::vector<NavEntityObstacle>> records;
  u32 levelHash = 0x1E7E1A5Eu;
  u32 collisionHash = 0xC0111DEu;
  u32 tileBodyQueries = 0;
};

}  // namespace navtest
