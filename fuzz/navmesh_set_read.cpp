// The stored ground navigation mesh ("navmesh.rem") over arbitrary bytes.
//
// Input: a whole file. It is read once for the level its own header names (so the sets are reached)
// and once more against bounds at the origin. Invariants: no crash, hang or allocation beyond the
// input; an accepted file's layers, with their size fields and the headers, account for no more bytes
// than the input holds, and each is non-empty; a refusal always names its reason unless the header
// itself was refused; reading the same bytes again gives the same answer.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Game/AI/NavMeshFile.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
u32 HeaderLevelHash(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  return u32(data[8]) | u32(data[9]) << 8 | u32(data[10]) << 16 | u32(data[11]) << 24;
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
  return 0;
}
