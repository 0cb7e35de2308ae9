// Writes stored ground-mesh files for tests and the fuzz target's seeds: the header, then a set per
// kind with the parameters the kind's configuration gives (or those a test changes) and its layers.
#pragma once
#include <cstring>
#include <vector>

#include "Game/AI/Navigation/NavMeshFile.h"

namespace groundmeshtest {

struct SetSpec {
  NavTileCacheParamsRecord cache;
  std::vector<std::vector<u8>> tiles;
  i32 tileCount = -1;  // -1: the number of tiles
};

// The parameters generation writes for a kind over bounds starting at `origin`.
inline NavTileCacheParamsRecord CacheParamsOf(ENavMeshType type, const Vec3& origin = Vec3(0, 0, 0)) {
  const NavBuildTemplate& t = NavBuildTemplateOf(type);
  NavTileCacheParamsRecord c;
  c.origin = origin;
  c.cellSize = t.cellSize;
  c.cellHeight = t.cellHeight;
  c.width = c.height = t.tileSize;
  c.walkableHeight = static_cast<f32>(t.walkableHeight) * t.cellHeight;
  c.walkableRadius = static_cast<f32>(t.walkableRadius) * t.cellSize;
  c.walkableClimb = static_cast<f32>(t.walkableClimb) * t.cellHeight;
  c.maxSimplificationError = t.maxSimplificationError;
  c.maxTiles = 3;
  c.maxObstacles = 256;
  return c;
}

inline void Put32(std::vector<u8>& out, u32 v) {
  for (u32 b = 0; b < 4; ++b) out.push_back(static_cast<u8>(v >> (8 * b)));
}
inline void PutF(std::vector<u8>& out, f32 f) {
  u32 bits;
  std::memcpy(&bits, &f, 4);
  Put32(out, bits);
}
inline void PutVec(std::vector<u8>& out, const Vec3& v) {
  PutF(out, v.x);
  PutF(out, v.y);
  PutF(out, v.z);
}

inline void PutSet(std::vector<u8>& out, const SetSpec& set) {
  Put32(out, static_cast<u32>(set.tileCount >= 0 ? set.tileCount : static_cast<i32>(set.tiles.size())));
  PutVec(out, set.cache.origin);  // the navigation mesh's parameters
  PutF(out, 32.0f);
  PutF(out, 32.0f);
  Put32(out, static_cast<u32>(set.cache.maxTiles));
  Put32(out, 64);
  const NavTileCacheParamsRecord& c = set.cache;
  PutVec(out, c.origin);
  PutF(out, c.cellSize);
  PutF(out, c.cellHeight);
  Put32(out, static_cast<u32>(c.width));
  Put32(out, static_cast<u32>(c.height));
  PutF(out, c.walkableHeight);
  PutF(out, c.walkableRadius);
  PutF(out, c.walkableClimb);
  PutF(out, c.maxSimplificationError);
  Put32(out, static_cast<u32>(c.maxTiles));
  Put32(out, static_cast<u32>(c.maxObstacles));
  for (const std::vector<u8>& tile : set.tiles) {
    Put32(out, static_cast<u32>(tile.size()));
    out.insert(out.end(), tile.begin(), tile.end());
  }
}

inline std::vector<u8> Header(u32 levelHash, u32 magic = NavMeshSetFile::kMagic, i32 version = NavMeshSetFile::kVersion,
                              u32 collisionHash = 0) {
  std::vector<u8> out;
  Put32(out, magic);
  Put32(out, static_cast<u32>(version));
  Put32(out, levelHash);
  Put32(out, collisionHash);
  return out;
}

// A whole file of both kinds, each with the given layers.
inline std::vector<u8> File(u32 levelHash, const std::vector<std::vector<u8>>& mediumTiles,
                            const std::vector<std::vector<u8>>& largeTiles, const Vec3& origin = Vec3(0, 0, 0)) {
  std::vector<u8> out = Header(levelHash);
  PutSet(out, SetSpec{CacheParamsOf(NAVMESH_MEDIUM, origin), mediumTiles});
  PutSet(out, SetSpec{CacheParamsOf(NAVMESH_LARGE, origin), largeTiles});
  return out;
}

}  // namespace groundmeshtest
