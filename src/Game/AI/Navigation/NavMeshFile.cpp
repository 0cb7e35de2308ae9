/*
 * Parses a stored mesh set from memory, front to back. The file header is checked first; then, for
 * each kind, a set header is decoded and compared with that kind's build template, and its tile
 * records are copied out as they stand. One cursor runs through every step, so the kinds have to
 * be read in table order. The first failure ends the parse and leaves in the output what was read
 * up to there.
 */
#include "Game/AI/Navigation/NavMeshFile.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/ByteCursor.h"
#include "Core/Base/LittleEndian.h"

namespace {
// Medium and Large, in ENavMeshType order.
constexpr NavBuildTemplate kTemplates[NAVMESH_TYPE_COUNT] = {
    {64, 0.5f, 0.2f, 24, 5, 8, 1.3f},
    {64, 0.5f, 0.2f, 32, 5, 12, 1.3f},
};
constexpr f32 kOriginTolerance = 0.001f;

i32 I32At(const u8* p) { return static_cast<i32>(LittleEndian::Load32(p)); }
f32 F32At(const u8* p) { return LittleEndian::LoadF32(p); }
Vec3 Vec3At(const u8* p) { return Vec3(F32At(p), F32At(p + 4), F32At(p + 8)); }

// Fields are picked by byte offset instead of copying a struct, so padding and byte order of the
// host do not matter. The last one starts at 80 and ends the 84-byte header.
void ParseSetHeader(const u8* h, NavMeshSetLayer& layer, i32& tileCount) {
  tileCount = I32At(h);
  NavMeshParamsRecord& m = layer.mesh;
  m.origin = Vec3At(h + 4);
  m.tileWidth = F32At(h + 16);
  m.tileHeight = F32At(h + 20);
  m.maxTiles = I32At(h + 24);
  m.maxPolys = I32At(h + 28);
  NavTileCacheParamsRecord& c = layer.cache;
  c.origin = Vec3At(h + 32);
  c.cellSize = F32At(h + 44);
  c.cellHeight = F32At(h + 48);
  c.width = I32At(h + 52);
  c.height = I32At(h + 56);
  c.walkableHeight = F32At(h + 60);
  c.walkableRadius = F32At(h + 64);
  c.walkableClimb = F32At(h + 68);
  c.maxSimplificationError = F32At(h + 72);
  c.maxTiles = I32At(h + 76);
  c.maxObstacles = I32At(h + 80);
}

// The parameters as the kind's configuration gives them, computed as the writer computed them.
bool MatchesTemplate(const NavTileCacheParamsRecord& c, const NavBuildTemplate& t, const Vec3* boundsMin) {
  // Exact comparison works only while both sides form the same single-precision products. For
  // Medium the stored radius must be 8 * 0.5 = 4 and the height 24 * 0.2f, about 4.8.
  if (c.cellSize != t.cellSize || c.cellHeight != t.cellHeight || c.width != t.tileSize ||
      c.walkableHeight != static_cast<f32>(t.walkableHeight) * t.cellHeight ||
      c.walkableRadius != static_cast<f32>(t.walkableRadius) * t.cellSize ||
      c.walkableClimb != static_cast<f32>(t.walkableClimb) * t.cellHeight ||
      c.maxSimplificationError != t.maxSimplificationError)
    return false;
  if (!boundsMin) return true;
  // Written as "below the tolerance": a NaN origin matches nothing.
  return std::fabs(c.origin.x - boundsMin->x) < kOriginTolerance &&
         std::fabs(c.origin.y - boundsMin->y) < kOriginTolerance &&
         std::fabs(c.origin.z - boundsMin->z) < kOriginTolerance;
}

bool ReadLayer(ByteCursor& reader, const NavBuildTemplate& t, const Vec3* boundsMin, NavMeshSetLayer& layer,
               String& error) {
  u8 header[NavMeshSetFile::kSetHeaderSize];
  if (!reader.Take(header, sizeof header)) {
    error = "Load: Failed to load TileCacheSetHeader";
    return false;
  }
  i32 tileCount = 0;
  ParseSetHeader(header, layer, tileCount);
  if (!MatchesTemplate(layer.cache, t, boundsMin)) {
    error = "Load: Mismatched data.";
    return false;
  }
  // Records are taken one at a time as they are found: the count alone never sizes anything.
  for (i32 i = 0; i < tileCount; ++i) {
    u8 sizeBytes[4];
    if (!reader.Take(sizeBytes, 4)) {
      error.Format("Load: Failed to read tile size: `%d`", i);
      return false;
    }
    const i32 dataSize = I32At(sizeBytes);
    // Zero and negative sizes stop here, which also keeps the unsigned casts below exact.
    if (dataSize <= 0) {
      error.Format("Load: Invalid tile header: `%d`.", i);
      return false;
    }
    // A record the file cuts short is refused whole, like one with nothing left.
    if (static_cast<u64>(dataSize) > reader.Remaining()) {
      error.Format("Load: Failed to read tile data: `%d`", i);
      return false;
    }
    layer.tiles.PushBack(Vector<u8>());
    Vector<u8>& tile = layer.tiles.Back();
    tile.Resize(static_cast<u32>(dataSize));
    reader.Take(tile.Data(), static_cast<u64>(dataSize));
  }
  return true;
}
}  // namespace

const char* NavMeshTypeText(i32 type) {
  switch (type) {
    case NAVMESH_MEDIUM: return "Medium";
    case NAVMESH_LARGE: return "Large";
    default: return "INVALID";
  }
}

const NavBuildTemplate& NavBuildTemplateOf(ENavMeshType type) {
  CORE_CHECK(type >= 0 && type < NAVMESH_TYPE_COUNT);
  return kTemplates[type];
}

bool ReadNavMeshSetFile(const u8* data, u64 size, const NavMeshFileCheck& check, NavMeshSetFile& out, String& error) {
  error.Clear();
  ByteCursor reader{data, size};
  u8 header[NavMeshSetFile::kHeaderSize];
  if (!reader.Take(header, sizeof header)) {
    error = "Load:  Failed to load TileCacheHeader";
    return false;
  }
  // Both hashes are handed out before the check, so they can be read even when the header is
  // refused. Only the level hash decides here; comparing the collision hash is left to the caller.
  out.levelHash = LittleEndian::Load32(header + 8);
  out.collisionHash = LittleEndian::Load32(header + 12);
  if (LittleEndian::Load32(header) != NavMeshSetFile::kMagic || I32At(header + 4) != NavMeshSetFile::kVersion ||
      out.levelHash != check.levelHash)
    return false;
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    NavMeshSetLayer& layer = out.layers[kind];
    // A reused output loses its old tiles kind by kind. After a failure the later kinds still hold
    // what they held before, so the layers count only when the result is true.
    layer.tiles.Clear();
    if (!ReadLayer(reader, kTemplates[kind], check.boundsMin, layer, error)) return false;
  }
  return true;
}
