// The stored ground navigation mesh ("navmesh.rem") over arbitrary bytes.
//
// Input: a whole file. It is read once for the level its own header names (so the sets are reached)
// and once more against bounds at the origin; every layer of an accepted file then goes into a tile
// cache of a 4 x 4 tile grid and, when taken, is built into a navigation tile. Invariants: no crash,
// hang or allocation beyond the input; an accepted file's layers, with their size fields and the
// headers, account for no more bytes than the input holds, and each is non-empty; a refusal always
// names its reason unless the header itself was refused; reading the same bytes again gives the same
// answer; a layer the cache takes has its header's tile inside the grid.
#include <cstddef>
#include <cstdint>

#include <DetourNavMesh.h>

#include <cstring>

#include "FuzzSupport.h"
#include "Game/AI/Navigation/NavMeshFile.h"
#include "Game/AI/Navigation/NavBuildContext.h"
#include "Game/AI/Navigation/NavTileCache.h"
#include "Game/AI/Navigation/NavTileCacheAdapters.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 HeaderLevelHash(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  return u32(data[8]) | u32(data[9]) << 8 | u32(data[10]) << 16 | u32(data[11]) << 24;
}

// The layers through the tile cache and the tile build, as a load does.
void BuildLayers(const NavMeshSetFile& file) {
  static NavBuildContext context;
  static NavTileCacheAllocator allocator;
  static NavTileCacheCompressor compressor;
  static NavTileCacheMeshProcess process(&context);
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    dtTileCacheParams params;
    std::memset(&params, 0, sizeof params);
    params.cs = 0.5f;
    params.ch = 0.2f;
    params.width = params.height = 64;
    params.walkableHeight = kind == 0 ? 4.8f : 6.4f;
    params.walkableRadius = kind == 0 ? 4.0f : 6.0f;
    params.walkableClimb = 1.0f;
    params.maxSimplificationError = 1.3f;
    params.maxTiles = 48;
    params.maxObstacles = 16;
    NavTileCache cache;
    Require(dtStatusSucceed(cache.Init(params, 4, 4, &allocator, &compressor, &process)));
    dtNavMesh* mesh = dtAllocNavMesh();
    dtNavMeshParams meshParams;
    std::memset(&meshParams, 0, sizeof meshParams);
    meshParams.tileWidth = meshParams.tileHeight = 32.0f;
    meshParams.maxTiles = 48;
    meshParams.maxPolys = 64;
    Require(dtStatusSucceed(mesh->init(&meshParams)));
    for (const Vector<u8>& tile : file.layers[kind].tiles) {
      u8* copy = static_cast<u8*>(NavAlloc(tile.Size(), 0));
      std::memcpy(copy, tile.Data(), tile.Size());
      NavLayerRef ref = 0;
      if (dtStatusFailed(cache.AddLayer(copy, static_cast<i32>(tile.Size()), true, &ref))) {
        NavFree(copy);
        continue;
      }
      const NavCompressedLayer* layer = cache.LayerByRef(ref);
      Require(layer && layer->header->tx >= 0 && layer->header->tx < 4 && layer->header->ty >= 0 &&
              layer->header->ty < 4 && layer->header->tlayer < NavTileCache::kMaxLayersPerTile);
      cache.BuildNavMeshTile(ref, mesh, nullptr, nullptr);
    }
    dtFreeNavMesh(mesh);
  }
}

bool ReadOnce(const uint8_t* data, size_t size, const Vec3* bounds, String& error) {
  NavMeshSetFile file;
  NavMeshFileCheck check;
  check.levelHash = HeaderLevelHash(data, size);
  check.boundsMin = bounds;
  const bool ok = ReadNavMeshSetFile(data, size, check, file, error);
  if (ok) {
    u64 used = NavMeshSetFile::kHeaderSize;
    for (const NavMeshSetLayer& layer : file.layers) {
      used += NavMeshSetFile::kSetHeaderSize;
      for (const Vector<u8>& tile : layer.tiles) {
        Require(tile.Size() > 0);
        used += 4 + tile.Size();
      }
    }
    Require(used <= size);
    Require(error.Empty());
  } else if (size >= NavMeshSetFile::kHeaderSize && file.levelHash == check.levelHash && error.Empty()) {
    // Silent only for another format or version.
    const u32 magic = u32(data[0]) | u32(data[1]) << 8 | u32(data[2]) << 16 | u32(data[3]) << 24;
    const u32 version = u32(data[4]) | u32(data[5]) << 8 | u32(data[6]) << 16 | u32(data[7]) << 24;
    Require(magic != NavMeshSetFile::kMagic || static_cast<i32>(version) != NavMeshSetFile::kVersion);
  }
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  String first, again;
  const bool ok = ReadOnce(data, size, nullptr, first);
  Require(ReadOnce(data, size, nullptr, again) == ok);
  Require(first == again);
  const Vec3 origin(0.0f, 0.0f, 0.0f);
  String bounded;
  ReadOnce(data, size, &origin, bounded);
  if (ok) {
    NavMeshSetFile file;
    NavMeshFileCheck check;
    check.levelHash = HeaderLevelHash(data, size);
    String error;
    Require(ReadNavMeshSetFile(data, size, check, file, error));
    BuildLayers(file);
  }
  return 0;
}
