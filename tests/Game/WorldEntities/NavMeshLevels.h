// Small levels of boxes for the 3-D navigation mesh's tests and fuzz target: solid and door boxes,
// helper paths and flood sources, with the level bound optional.
#pragma once
#include <vector>

#include "Game/WorldEntities/NavMesh3d.h"

namespace navtest {

inline bool Overlaps(const Aabb& a, const Aabb& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y && a.min.z < b.max.z &&
         b.min.z < a.max.z;
}

inline Aabb Box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) { return Aabb{Vec3(x0, y0, z0), Vec3(x1, y1, z1)}; }

// A level of solid and door boxes, helper paths and flood sources, built in the test.
struct BoxLevel final : NavMeshLevel {
  bool hasBound = false;
  Aabb bound;
  std::vector<Aabb> solids, doors;
  std::vector<std::vector<Vec3>> paths;
  std::vector<Vec3> sources;

  bool Bound(Aabb& out) override {
    out = bound;
    return hasBound;
  }
  bool Excluded(const Aabb& box) override {
    for (const Aabb& s : solids)
      if (Overlaps(box, s)) return true;
    return false;
  }
  bool Door(const Aabb& box) override {
    for (const Aabb& d : doors)
      if (Overlaps(box, d)) return true;
    return false;
  }
  void HelperPaths(Vector<Vector<Vec3>>& out) override {
    for (const auto& p : paths) {
      Vector<Vec3>& path = out.EmplaceBack();
      for (const Vec3& q : p) path.PushBack(q);
    }
  }
  void FloodSources(Vector<Vec3>& out) override {
    for (const Vec3& s : sources) out.PushBack(s);
  }

  // A closed hollow box: six walls between the outer and the inner box.
  void Shell(f32 outerLo, f32 outerHi, f32 innerLo, f32 innerHi) {
    const f32 a = outerLo, b = outerHi, c = innerLo, d = innerHi;
    solids.push_back(Box(a, a, a, c, b, b));
    solids.push_back(Box(d, a, a, b, b, b));
    solids.push_back(Box(a, a, a, b, c, b));
    solids.push_back(Box(a, d, a, b, b, b));
    solids.push_back(Box(a, a, a, b, b, c));
    solids.push_back(Box(a, a, d, b, b, b));
  }
  // A wall across x = 0 with a hole where y and z are both above 48.
  void WallWithHole() {
    solids.push_back(Box(-1, -96, -96, 1, 40, 96));
    solids.push_back(Box(-1, 40, -96, 1, 96, 40));
  }
};

// The level of the fuzz target's saved meshes: a bound that rounds to a cube of half size 48, one
// helper path, and (for building the seeds) a few solids, a door and a flood source.
inline void FuzzLevel(BoxLevel& level, bool withContent) {
  level.hasBound = true;
  level.bound = Box(-40, -40, -40, 40, 40, 40);
  level.paths.push_back({Vec3(30, 30, 30), Vec3(30, 0, 30), Vec3(-30, 0, 30)});
  if (!withContent) return;
  level.solids.push_back(Box(-1, -40, -40, 1, 10, 40));
  level.solids.push_back(Box(-40, -40, -40, 40, -30, 40));
  level.doors.push_back(Box(10, 10, 10, 11, 11, 11));
  level.sources.push_back(Vec3(-20, 0, -20));
}

}  // namespace navtest
