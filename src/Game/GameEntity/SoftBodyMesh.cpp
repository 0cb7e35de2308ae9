/*
 * Turns a render mesh on the GPU into the welded particles, edges and bending pairs of a soft
 * body. ExtractTriangleMesh finds the position stream, has the rendering thread copy vertices and
 * indices into read-back buffers, and passes the mapped bytes to the two decoders. Builder::Build
 * is a separate step on the CPU: it checks the whole input, welds triangle by triangle through a
 * hash grid, and derives the bending pairs last, once the edges are complete. The build's maps
 * refer to vertices, edges and triangles by index, so entries must not be reordered while it runs.
 */
#include "Game/GameEntity/SoftBodyMesh.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Renderer/RenderModel.h"
#include "Rend/GpuBuffer.h"
#include "Rend/RenderDevice.h"
#include "Rend/VertexLayout.h"

namespace SoftBodyMesh {

namespace {

// A size of 0 marks an unsupported format, which DecodePositions refuses.
u32 PositionSize(u32 format) {
  switch (format) {
    case kFloat3: return 12;
    case kFloat4: return 16;
    case kHalf4: return 8;
    default: return 0;
  }
}

// Cells of the weld distance: a vertex within it of a point lies in the point's cell or a neighbour.
struct WeldGrid {
  // Packed cell key to the numbers of the vertices in that cell.
  std::unordered_map<u64, std::vector<u32>> cells;
  // Positions are finite (Build refuses others); far ones share the outermost cells.
  static i64 Cell(f32 v) {
    // Rounding down gives 0.025 cell 2 and -0.005 cell -1; a plain cast would put -0.005 in cell
    // 0.
    const f64 c = std::floor(f64(v) / kWeldDistance);
    constexpr f64 kLimit = f64(1 << 20);
    // The clamp comes before the cast because converting a floating-point value outside the range
    // of i64 is undefined. It takes effect about 10486 units from the origin.
    return i64(c < -kLimit ? -kLimit : c > kLimit ? kLimit : c);
  }
  static u64 Key(i64 x, i64 y, i64 z) {
    // Three 21-bit fields, so -1 is stored as 0x1FFFFF. Cells 1048576 and -1048576 share their low
    // 21 bits and so a key; that costs extra comparisons but no wrong weld, because Find measures
    // the real distance.
    return (u64(x & 0x1FFFFF) << 42) | (u64(y & 0x1FFFFF) << 21) | u64(z & 0x1FFFFF);
  }
  void Add(const Vec4& p, u32 index) { cells[Key(Cell(p.x), Cell(p.y), Cell(p.z))].push_back(index); }
  // The lowest-numbered vertex within the weld distance, or -1.
  i64 Find(const Vector<Vec4>& vertices, const Vec4& p) const {
    const i64 cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
    i64 best = -1;
    for (i64 dx = -1; dx <= 1; ++dx)
      for (i64 dy = -1; dy <= 1; ++dy)
        for (i64 dz = -1; dz <= 1; ++dz) {
          const auto it = cells.find(Key(cx + dx, cy + dy, cz + dz));
          if (it == cells.end()) continue;
          for (u32 i : it->second) {
            // Cells are visited in spatial order, not by vertex number, so the search goes on
            // after a hit and skips numbers that cannot lower `best`. The cast is valid because
            // `best` is not negative here.
            if (best >= 0 && i >= u64(best)) continue;
            const Vec4& v = vertices[i];
            const f32 x = v.x - p.x, y = v.y - p.y, z = v.z - p.z;
            if (x * x + y * y + z * z <= kWeldDistance * kWeldDistance) best = i;
          }
        }
    return best;
  }
};

// |(p1 - p0) x (p2 - p0)| in double precision: far corners overflow single precision, and a triangle
// whose product would be infinite minus infinite must not pass for a large one.
f64 TwiceArea(const Vec4& p0, const Vec4& p1, const Vec4& p2) {
  // Widening the first operand makes the subtraction itself run in double. The result is twice the
  // triangle's area: legs of 0.03 and 0.03 at a right angle give 0.0009 and are dropped by Build,
  // 0.04 and 0.03 give 0.0012 and are kept.
  const f64 ax = f64(p1.x) - p0.x, ay = f64(p1.y) - p0.y, az = f64(p1.z) - p0.z;
  const f64 bx = f64(p2.x) - p0.x, by = f64(p2.y) - p0.y, bz = f64(p2.z) - p0.z;
  const f64 cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  return std::sqrt(cx * cx + cy * cy + cz * cz);
}

// The key depends on the order, so callers pass the lower number first; otherwise one edge would
// have two keys.
u64 PairKey(u32 a, u32 b) { return (u64(a) << 32) | b; }

// Hash and equality read `v` alone and need it sorted. The edge fields are still unset when Build
// looks a triangle up or inserts it, so they must stay out of both.
struct TripleHash {
  size_t operator()(const Triangle& t) const {
    return std::hash<u64>()(PairKey(t.v[0], t.v[1]) * 1000003u ^ t.v[2]);
  }
};
struct TripleEq {
  bool operator()(const Triangle& a, const Triangle& b) const {
    return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2];
  }
};

// Three exchanges suffice: 3,2,1 becomes 2,3,1, then 2,1,3, then 1,2,3.
void Sort3(u32 (&v)[3]) {
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  if (v[1] > v[2]) std::swap(v[1], v[2]);
  if (v[0] > v[1]) std::swap(v[0], v[1]);
}

}  // namespace

bool DecodePositions(const u8* data, u64 size, u32 stride, u32 offset, u32 format, u32 count, Vector<Vec4>& out) {
  CORE_CHECK(out.Empty());
  const u32 element = PositionSize(format);
  if (element == 0) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: Unsupported VertexStream format [%d].", static_cast<int>(format));
    return false;
  }
  // The checks are made in 64 bits so that large counts cannot wrap, and before the first write so
  // that `out` stays empty on failure. With stride 32 and offset 24, a half4 ends at 32 and fits,
  // while a float3 ends at 36 and is refused. A null pointer passes when the count is 0.
  if (u64(offset) + element > stride || u64(stride) * count > size || (count && !data)) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: position element (offset %u, %u bytes) does not fit vertices of %u "
             "bytes x %u in %llu bytes.", offset, element, stride, count, static_cast<unsigned long long>(size));
    return false;
  }
  out.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    const u8* p = data + u64(i) * stride + offset;
    Vec4 v(0.0f, 0.0f, 0.0f, 1.0f);
    if (format == kHalf4) {
      u16 h[3];
      // The bytes are copied out because an element need not be aligned for its type. The fourth
      // half is not read.
      std::memcpy(h, p, sizeof h);
      v = Vec4(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), 1.0f);
    } else {
      // A float3 copies 12 bytes and leaves the preset w of 1; a float4 replaces it with the
      // stored one.
      f32 f[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      std::memcpy(f, p, element);
      v = Vec4(f[0], f[1], f[2], f[3]);
    }
    out.PushBack(v);
  }
  return true;
}

bool DecodeIndices(const u8* data, u64 size, u32 format, u32 count, Vector<u32>& out) {
  CORE_CHECK(out.Empty());
  if (format != kIndex16 && format != kIndex32) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: Unsupported IndexBuffer format [%d].", static_cast<int>(format));
    return false;
  }
  const u32 width = format == kIndex16 ? 2 : 4;
  // As for positions, the whole range is checked before anything is written: three 16-bit indices
  // need 6 bytes.
  if (u64(width) * count > size || (count && !data)) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: %u indices do not fit in %llu bytes.", count,
             static_cast<unsigned long long>(size));
    return false;
  }
  out.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    if (width == 2) {
      u16 v;
      std::memcpy(&v, data + u64(i) * 2, 2);
      out.PushBack(v);
    } else {
      u32 v;
      std::memcpy(&v, data + u64(i) * 4, 4);
      out.PushBack(v);
    }
  }
  return true;
}

// Vertices are numbered in the order in which kept triangles first use them, so positions that no
// kept triangle uses make no particle. `positions` must not point into `vertices`, which is
// cleared at once. One or two indices left over at the end are checked but form no triangle.
bool Builder::Build(const Vec4* positions, u32 positionCount, const u32* indices, u32 indexCount) {
  vertices.Clear();
  triangles.Clear();
  edges.Clear();
  bends.Clear();
  droppedTriangles = 0;
  for (u32 i = 0; i < indexCount; ++i)
    if (indices[i] >= positionCount) {
      CORE_LOG(LOG_ERROR, "SoftBodyEntity: index %u names vertex %u of %u; the mesh is refused.", i, indices[i],
               positionCount);
      return false;
    }
  // This pass reads positions through the indices and so has to follow the range check. A
  // non-finite position that no index names does not refuse the mesh.
  for (u32 i = 0; i < indexCount; ++i) {
    const Vec4& p = positions[indices[i]];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      CORE_LOG(LOG_ERROR, "SoftBodyEntity: vertex %u is not a finite point; the mesh is refused.", indices[i]);
      return false;
    }
  }
  // Room for a mesh whose corners all stand apart (no rehash while building).
  WeldGrid grid;
  grid.cells.reserve(indexCount);
  std::unordered_map<u64, u32> edgeIndex;
  edgeIndex.reserve(indexCount);
  std::unordered_map<Triangle, u32, TripleHash, TripleEq> triangleIndex;
  triangleIndex.reserve(indexCount / 3);
  vertices.Reserve(indexCount);
  triangles.Reserve(indexCount / 3);
  edges.Reserve(indexCount);
  for (u32 t = 0; t + 3 <= indexCount; t += 3) {
    const Vec4& p0 = positions[indices[t]];
    const Vec4& p1 = positions[indices[t + 1]];
    const Vec4& p2 = positions[indices[t + 2]];
    // The negated comparison also drops a NaN.
    if (!(TwiceArea(p0, p1, p2) > kDegenerateArea)) continue;
    // The three lookups precede any insertion, so two new corners of one triangle are not welded
    // to each other, however close. Since -1 means not found, two equal results count as a weld
    // only when they are not negative.
    i64 found[3] = {grid.Find(vertices, p0), grid.Find(vertices, p1), grid.Find(vertices, p2)};
    // Corners that weld into one vertex leave no triangle.
    if ((found[0] >= 0 && (found[0] == found[1] || found[0] == found[2])) || (found[1] >= 0 && found[1] == found[2]))
      continue;
    // A third triangle on an edge of two existing vertices is refused before anything is added.
    bool third = false;
    for (int a = 0; a < 3 && !third; ++a)
      for (int b = a + 1; b < 3 && !third; ++b) {
        // A corner still to be created has no edges yet, so its pairs cannot be full.
        if (found[a] < 0 || found[b] < 0) continue;
        const u32 lo = u32(found[a] < found[b] ? found[a] : found[b]), hi = u32(found[a] < found[b] ? found[b] : found[a]);
        const auto e = edgeIndex.find(PairKey(lo, hi));
        // Slots fill in order, so a used second slot means the edge already has two triangles.
        if (e != edgeIndex.end() && edges[e->second].t[1] >= 0) third = true;
      }
    const bool existed = found[0] >= 0 && found[1] >= 0 && found[2] >= 0;
    Triangle tri;
    // The 0 is a placeholder for a missing corner; it is replaced by the new vertex's number
    // before the triple is sorted or stored.
    for (int k = 0; k < 3; ++k) tri.v[k] = found[k] >= 0 ? u32(found[k]) : 0;
    if (existed) {
      Sort3(tri.v);
      // The duplicate test comes before the `third` test, so a repeated triangle on full edges is
      // skipped without being counted as dropped.
      if (triangleIndex.count(tri)) continue;
    }
    if (third) {
      ++droppedTriangles;
      continue;
    }
    const Vec4* corners[3] = {&p0, &p1, &p2};
    for (int k = 0; k < 3; ++k)
      if (found[k] < 0) {
        // The size before the push is the new vertex's number, so the grid entry and the push must
        // stay in this order.
        tri.v[k] = vertices.Size();
        grid.Add(*corners[k], vertices.Size());
        vertices.PushBack(*corners[k]);
      }
    // Sorting puts the lower number first in the pairs below, as PairKey needs. The triangle's
    // original winding is lost.
    Sort3(tri.v);
    const u32 index = triangles.Size();
    // The emplace inside the check does real work: the duplicate test of later triangles looks for
    // this entry.
    CORE_CHECK(triangleIndex.emplace(tri, index).second);  // a triangle with a new vertex is new
    const u32 pairs[3][2] = {{tri.v[0], tri.v[1]}, {tri.v[0], tri.v[2]}, {tri.v[1], tri.v[2]}};
    for (int k = 0; k < 3; ++k) {
      // The edge's would-be number is offered; when the key exists, the old number is kept and no
      // edge is added.
      auto [it, added] = edgeIndex.emplace(PairKey(pairs[k][0], pairs[k][1]), edges.Size());
      if (added) edges.PushBack(Edge{pairs[k][0], pairs[k][1], {-1, -1}});
      Edge& e = edges[it->second];
      // The `third` test has already ensured that a slot is free.
      e.t[e.t[0] < 0 ? 0 : 1] = i32(index);
      tri.e[k] = it->second;
    }
    triangles.PushBack(tri);
  }
  if (droppedTriangles)
    CORE_LOG(LOG_ERROR, "SoftBodyEntity: %u triangles would be a third on an edge; they are left out.",
             droppedTriangles);
  std::unordered_map<u64, bool> bent;
  bent.reserve(edges.Size());
  // A quad given as 0,1,2 and 0,2,3 has one shared edge, 0-2; the vertices off it are 1 and 3,
  // which become its bending pair.
  for (const Edge& e : edges) {
    if (e.t[1] < 0) continue;
    u32 off[2];
    for (int s = 0; s < 2; ++s) {
      const Triangle& t = triangles[u32(e.t[s])];
      off[s] = t.v[0] != e.a && t.v[0] != e.b ? t.v[0] : t.v[1] != e.a && t.v[1] != e.b ? t.v[1] : t.v[2];
    }
    if (off[0] == off[1]) continue;
    const u32 lo = off[0] < off[1] ? off[0] : off[1], hi = off[0] < off[1] ? off[1] : off[0];
    // The edge test runs first, so `bent` records just pairs without a link. A closed tetrahedron
    // gets no bending pairs, because the two vertices off any edge are joined by the opposite
    // edge.
    if (edgeIndex.count(PairKey(lo, hi)) || !bent.emplace(PairKey(lo, hi), true).second) continue;
    bends.PushBack(BendPair{lo, hi});
  }
  return true;
}

}  // namespace SoftBodyMesh

// ---- [SECTION] read-back

namespace {

// Lives on the caller's stack while the rendering thread uses it, which is why the call that hands
// it over must wait. `copied` carries the result back.
struct MeshReadBack {
  const RenderMesh* mesh = nullptr;
  u32 stream = 0;
  GpuBuffer* vertices = nullptr;
  GpuBuffer* indices = nullptr;
  u64 vertexBytes = 0;
  u64 indexBytes = 0;
  bool copied = false;
};

// On the rendering thread's context: both ranges into the read-back buffers, then wait for the GPU.
void CopyMeshRanges(void* user, u64) {
  MeshReadBack& r = *static_cast<MeshReadBack*>(user);
  GpuBuffer& vb = *r.mesh->streams[r.stream];
  GpuBuffer& ib = *r.mesh->indices;
  // The states found here are restored after the copies, so later users meet the buffers as they
  // left them.
  const u32 vbState = vb.state, ibState = ib.state;
  GpuCommands::Transition(vb, GPU_STATE_COPY_SOURCE);
  GpuCommands::Transition(ib, GPU_STATE_COPY_SOURCE);
  r.copied = GpuCommands::CopyBufferRegion(*r.vertices, 0, vb, 0, r.vertexBytes) &&
             GpuCommands::CopyBufferRegion(*r.indices, 0, ib, 0, r.indexBytes);
  GpuCommands::Transition(vb, vbState);
  GpuCommands::Transition(ib, ibState);
  // Waiting also after a failed copy lets the recorded transitions finish; the caller maps the
  // buffers as soon as this returns.
  GpuCommands::SubmitAndWait();
}

}  // namespace

bool ExtractTriangleMesh(const RenderMesh& mesh, Vector<Vec4>& positions, Vector<u32>& indices) {
  CORE_CHECK(positions.Empty() && indices.Empty());
  // 1. The stream holding the position element, its format and its offset in the vertex.
  u32 stream = RenderMesh::kMaxStreams, format = 0, offset = 0;
  // The lowest used stream with a position element wins. The offset is the sum of the sizes listed
  // before it in the same stream: elements of 12 and 8 bytes put it at 20.
  for (u32 s = 0; s < RenderMesh::kMaxStreams && stream == RenderMesh::kMaxStreams; ++s) {
    if ((mesh.streamMask & (1u << s)) == 0) continue;
    u32 at = 0, listed = 0;
    for (const RenderMeshElement& e : mesh.elements) {
      if (e.stream != s) continue;
      if (++listed > RenderMesh::kMaxElementsPerStream) break;
      if (e.usage == VERTEX_SEMANTIC_POSITION) {
        stream = s;
        format = e.format;
        offset = at;
        break;
      }
      at += e.size;
    }
  }
  if (stream == RenderMesh::kMaxStreams) return false;
  if (!mesh.streams[stream] || !mesh.indices) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: the mesh has no buffer for stream %u or its indices.", stream);
    return false;
  }
  MeshReadBack r;
  r.mesh = &mesh;
  r.stream = stream;
  r.vertexBytes = u64(mesh.strides[stream]) * mesh.vertexCount;
  // 2, 3. The two read-back buffers.
  if (mesh.indexFormat != SoftBodyMesh::kIndex16 && mesh.indexFormat != SoftBodyMesh::kIndex32) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: Unsupported IndexBuffer format [%d].", static_cast<int>(mesh.indexFormat));
    return false;
  }
  // The index format was checked before any buffer exists, so that early return has nothing to
  // release.
  r.indexBytes = u64(mesh.indexFormat == SoftBodyMesh::kIndex16 ? 2 : 4) * mesh.indexCount;
  r.vertices = GpuCommands::CreateReadBackBuffer("ExtractTriangleMesh/VertexReadBack", r.vertexBytes);
  r.indices = GpuCommands::CreateReadBackBuffer("ExtractTriangleMesh/IndexReadBack", r.indexBytes);
  // From here on failures clear `ok` instead of returning, so that control reaches the releases
  // below.
  bool ok = r.vertices && r.indices;
  // 4. The copies belong to the rendering thread: queued there, and waited for.
  if (ok) RunOnRenderThreadSync(&CopyMeshRanges, &r, 0);
  if (ok && !r.copied) {
    CORE_LOG(LOG_ERROR, "ExtractTriangleMesh: %u vertices of %u bytes or %u indices lie past the mesh's buffers.",
             mesh.vertexCount, mesh.strides[stream], mesh.indexCount);
    ok = false;
  }
  // 5, 6. The positions and the indices, widened; nothing is kept of a mesh that does not decode.
  if (ok) {
    // A null mapping needs no test here: the decoder refuses it unless the count is 0.
    const u8* v = GpuCommands::Map(*r.vertices);
    ok = SoftBodyMesh::DecodePositions(v, r.vertexBytes, mesh.strides[stream], offset, format, mesh.vertexCount,
                                       positions);
    GpuCommands::Unmap(*r.vertices);
  }
  if (ok) {
    const u8* i = GpuCommands::Map(*r.indices);
    ok = SoftBodyMesh::DecodeIndices(i, r.indexBytes, mesh.indexFormat, mesh.indexCount, indices);
    GpuCommands::Unmap(*r.indices);
  }
  GpuCommands::ReleaseBuffer(r.vertices);
  GpuCommands::ReleaseBuffer(r.indices);
  if (!ok) {
    // Positions may have decoded before the indices failed, so both are emptied.
    positions.Clear();
    indices.Clear();
  }
  return ok;
}
