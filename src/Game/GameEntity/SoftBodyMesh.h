// The CPU side of a soft body's mesh: decoding the positions and indices read back from a render mesh,
// and welding its triangles into particles, edges and bending pairs.
//
// Welding: a corner within kWeldDistance of a vertex already made is that vertex (the lowest-numbered
// one when several are; a grid of cells of that size finds it without comparing every pair). A
// triangle whose corner differences have a cross product of length at most kDegenerateArea adds
// nothing, nor does one whose corners weld into fewer than three vertices or that is already present.
// An edge joins at most two triangles: a triangle that would be a third on an edge is dropped (it
// cannot bend both ways), and its count is reported. Every edge between two triangles gives a bending
// pair of the two vertices off the edge, unless they are the same or already joined.
//
// Decoding refuses, with an ERROR and nothing written, element ranges past the vertex stride, data
// shorter than the counts claim, indices past the vertices and vertices that are not finite points.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

namespace SoftBodyMesh {

constexpr f32 kWeldDistance = 0.01f;
constexpr f32 kDegenerateArea = 0.001f;

// Vertex element formats of positions: three 32-bit floats, four 32-bit floats, four half floats.
enum PositionFormat : u32 { kFloat3 = 3, kFloat4 = 4, kHalf4 = 16 };
// Index formats: 0 16-bit, 1 32-bit.
enum IndexFormat : u32 { kIndex16 = 0, kIndex32 = 1 };

// `count` positions at `offset` in each `stride`-byte vertex of `data`; w is 1 for the three-component
// formats. `out` must be empty.
bool DecodePositions(const u8* data, u64 size, u32 stride, u32 offset, u32 format, u32 count, Vector<Vec4>& out);
// `count` indices of `format`, widened to 32 bits. `out` must be empty.
bool DecodeIndices(const u8* data, u64 size, u32 format, u32 count, Vector<u32>& out);

struct Triangle {
  u32 v[3];  // ascending
  u32 e[3];  // edges v0-v1, v0-v2, v1-v2
};
struct Edge {
  u32 a, b;  // a < b
  i32 t[2];  // adjacent triangles, -1 when none
};
struct BendPair {
  u32 a, b;  // a < b
};

struct Builder {
  Vector<Vec4> vertices;
  Vector<Triangle> triangles;
  Vector<Edge> edges;
  Vector<BendPair> bends;
  u32 droppedTriangles = 0;  // triangles refused as a third on an edge

  // Welds the triangle list (three indices each) over `positions`, then derives the bending pairs.
  // False (the builder left empty, ERROR) when an index names no position or a position that is not
  // finite.
  bool Build(const Vec4* positions, u32 positionCount, const u32* indices, u32 indexCount);
};

}  // namespace SoftBodyMesh

struct RenderMesh;

// Reads a mesh's positions (as Vec4, w 1 for the three-component formats) and its indices (widened to
// 32 bits) back from the GPU into `positions` and `indices`, both empty on entry. The stream holding
// the position element is found first (false, nothing logged, when none has one); the copies into
// two read-back buffers ("ExtractTriangleMesh/VertexReadBack", "ExtractTriangleMesh/IndexReadBack")
// run on the rendering thread's context and the caller waits for them; both buffers are released in
// every case. Formats the decoders do not know, and ranges the mesh's buffers do not hold, fail with
// an ERROR.
bool ExtractTriangleMesh(const RenderMesh& mesh, Vector<Vec4>& positions, Vector<u32>& indices);
