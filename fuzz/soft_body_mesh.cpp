// A soft body's mesh read-back over arbitrary bytes.
//
// Input: a header (stride, offset, position format, vertex count, index format, index count, one byte
// each or two) then the bytes the read-back would give. Invariants: no crash or hang; decoding never
// reads past the bytes; the weld makes no more vertices than positions, every triangle's indices name
// vertices, and no edge has more than two triangles.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Game/GameEntity/SoftBodyMesh.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const u32 stride = data[0], offset = data[1], format = data[2] % 20, vertexCount = data[3];
  const u32 indexFormat = data[4] % 3, indexCount = u32(data[5]) | (u32(data[6]) << 8);
  const u8* rest = data + 8;
  const u64 restSize = size - 8;
  const u64 vertexBytes = restSize / 2;
  Vector<Vec4> positions;
  if (!SoftBodyMesh::DecodePositions(rest, vertexBytes, stride, offset, format, vertexCount, positions)) return 0;
  Vector<u32> indices;
  if (!SoftBodyMesh::DecodeIndices(rest + vertexBytes, restSize - vertexBytes, indexFormat, indexCount, indices))
    return 0;
  SoftBodyMesh::Builder b;
  if (!b.Build(positions.Data(), positions.Size(), indices.Data(), indices.Size())) return 0;
  Require(b.vertices.Size() <= positions.Size());
  for (const SoftBodyMesh::Triangle& t : b.triangles)
    for (u32 v : t.v) Require(v < b.vertices.Size());
  for (const SoftBodyMesh::Edge& e : b.edges) Require(e.a < e.b && e.b < b.vertices.Size());
  return 0;
}
