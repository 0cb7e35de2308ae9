// The stored ground navigation mesh of a level ("navmesh.rem"): a 16-byte header (magic "TEST",
// version 34, the level content hash and the world collision hash it was made for), then one set per
// mesh kind, "Medium" first: an 84-byte set header with the kind's navigation-mesh and tile-cache
// parameters, and its compressed tile-cache layers, each a positive 32-bit size and that many bytes.
// Numbers are little-endian, floats IEEE single precision.
//
// `ReadNavMeshSetFile` parses a whole file held in memory; every read takes at most the bytes that
// remain, and nothing is sized from a count the file claims. The stored tile-cache parameters must be
// those the kind's build configuration gives (exact float comparisons, as the writer computed them),
// and, when the caller knows the level's navigation bounds, the stored origin within 0.001 of their
// minimum. A failure names what failed in the file's own error texts; a header that is not this
// format, this version or this level's fails without one.
//
// Plain data and functions; no thread rules of their own.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

enum ENavMeshType : i32 { NAVMESH_MEDIUM = 0, NAVMESH_LARGE = 1, NAVMESH_TYPE_COUNT = 2 };
const char* NavMeshTypeText(i32 type);  // "Medium", "Large", "INVALID"

// The build configuration of one kind, as far as the stored file is checked against it.
struct NavBuildTemplate {
  i32 tileSize;                // cells
  f32 cellSize;                // world units
  f32 cellHeight;              // world units
  i32 walkableHeight;          // cell heights
  i32 walkableClimb;           // cell heights
  i32 walkableRadius;          // cells
  f32 maxSimplificationError;  // cells
};
const NavBuildTemplate& NavBuildTemplateOf(ENavMeshType type);

struct NavMeshParamsRecord {
  Vec3 origin;
  f32 tileWidth = 0.0f;
  f32 tileHeight = 0.0f;
  i32 maxTiles = 0;
  i32 maxPolys = 0;
};

struct NavTileCacheParamsRecord {
  Vec3 origin;
  f32 cellSize = 0.0f;
  f32 cellHeight = 0.0f;
  i32 width = 0;
  i32 height = 0;
  f32 walkableHeight = 0.0f;  // world units
  f32 walkableRadius = 0.0f;  // world units
  f32 walkableClimb = 0.0f;   // world units
  f32 maxSimplificationError = 0.0f;
  i32 maxTiles = 0;
  i32 maxObstacles = 0;
};

struct NavMeshSetLayer {
  NavMeshParamsRecord mesh;
  NavTileCacheParamsRecord cache;
  Vector<Vector<u8>> tiles;  // each compressed layer exactly as stored
};

struct NavMeshSetFile {
  static constexpr u32 kMagic = 0x54534554u;  // "TEST" on disk
  static constexpr i32 kVersion = 34;
  static constexpr u32 kHeaderSize = 16;
  static constexpr u32 kSetHeaderSize = 84;

  u32 levelHash = 0;
  u32 collisionHash = 0;
  NavMeshSetLayer layers[NAVMESH_TYPE_COUNT];
};

struct NavMeshFileCheck {
  u32 levelHash = 0;
  const Vec3* boundsMin = nullptr;  // null: the stored origins are not compared
};

// False with `error` set to the failure's text (empty for a header of another format, version or
// level); `out` is filled as far as the read got.
bool ReadNavMeshSetFile(const u8* data, u64 size, const NavMeshFileCheck& check, NavMeshSetFile& out, String& error);
