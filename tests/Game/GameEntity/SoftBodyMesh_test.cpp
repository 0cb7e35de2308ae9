// A soft body's mesh: read-back decoding and the weld into particles, edges and bending pairs.
#include "Game/GameEntity/SoftBodyMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"

namespace Game_GameEntity_SoftBodyMesh_test {
namespace {

using namespace SoftBodyMesh;

// The field order matters: Weld and every row of the weld table fill this struct by position, as
// vertices, edges, bends, triangles, dropped.
struct Counts {
  u32 vertices, edges, bends, triangles, dropped;
};
// Runs a fresh Builder and reports the sizes of its lists even when Build refuses the mesh, so a
// caller can check that a refused mesh left no vertices behind. The result of Build itself is
// passed out only when ok is given.
Counts Weld(const std::vector<Vec4>& p, const std::vector<u32>& idx, bool* ok = nullptr) {
  Builder b;
  const bool built = b.Build(p.data(), u32(p.size()), idx.data(), u32(idx.size()));
  if (ok) *ok = built;
  return {b.vertices.Size(), b.edges.Size(), b.bends.Size(), b.triangles.Size(), b.droppedTriangles};
}

TEST(SoftBodyMesh, WeldTable) {
  const Vec4 a(0, 0, 0, 1), b(1, 0, 0, 1), c(0, 1, 0, 1), d(1, 1, 0, 1);
  const Vec4 b2(1.005f, 0, 0, 1), c2(0, 1.005f, 0, 1);  // within 0.01 of b and c
  const Vec4 far(1.02f, 0, 0, 1);                       // not within it
  struct Case {
    const char* what;
    std::vector<Vec4> positions;
    std::vector<u32> indices;
    Counts expect;
  };
  // In the first row six corners weld to four particles. The two triangles have 3 + 3 edges, one
  // of them shared, which leaves 5 and makes one bending pair. In the second row far is 0.02 from
  // b and keeps its own particle, so the triangles meet only at c: 5 vertices, 6 edges, no pair.
  // The reversed triangle 2, 1, 0 counts as a repeat of 0, 1, 2. The left-out third triangle must
  // add neither its extra corner nor its edges.
  const Case cases[] = {
      {"two triangles sharing an edge 0.005 apart", {a, b, c, b2, d, c2}, {0, 1, 2, 3, 4, 5}, {4, 5, 1, 2, 0}},
      {"the same corners further apart stay apart", {a, b, c, far, d, c2}, {0, 1, 2, 3, 4, 5}, {5, 6, 0, 2, 0}},
      {"collinear corners add nothing", {a, b, Vec4(2, 0, 0, 1)}, {0, 1, 2}, {0, 0, 0, 0, 0}},
      {"a repeated triangle is added once", {a, b, c}, {0, 1, 2, 2, 1, 0}, {3, 3, 0, 1, 0}},
      {"a third triangle on an edge is left out",
       {a, b, c, d, Vec4(0.5f, 0, 1, 1)},
       {0, 1, 2, 1, 3, 2, 1, 2, 4},
       {4, 5, 1, 2, 1}},
      {"a trailing partial triangle is ignored", {a, b, c}, {0, 1, 2, 0}, {3, 3, 0, 1, 0}},
      // In single precision this corner's cross product is infinity minus infinity.
      {"a corner repeated far out adds nothing",
       {Vec4(-2.2e34f, 1, 0, 1), Vec4(-1.5e23f, 1e12f, -1.7e38f, 1)},
       {0, 1, 1},
       {0, 0, 0, 0, 0}},
  };
  for (const Case& c0 : cases) {
    // The log is made anew for each row, so its error count belongs to that row alone.
    TestLog log;
    const Counts got = Weld(c0.positions, c0.indices);
    EXPECT_EQ(got.vertices, c0.expect.vertices) << c0.what;
    EXPECT_EQ(got.edges, c0.expect.edges) << c0.what;
    EXPECT_EQ(got.bends, c0.expect.bends) << c0.what;
    EXPECT_EQ(got.triangles, c0.expect.triangles) << c0.what;
    EXPECT_EQ(got.dropped, c0.expect.dropped) << c0.what;
    // The expected count is one message when anything was dropped, not the number of dropped
    // triangles.
    EXPECT_EQ(log.Count(LOG_ERROR, "a third on an edge"), c0.expect.dropped ? 1 : 0) << c0.what;
  }
}

TEST(SoftBodyMesh, AnIndexPastTheVerticesRefusesTheMesh) {
  TestLog log;
  // Starts as true so that the check below proves Weld wrote the refusal.
  bool ok = true;
  // With three vertices the valid indices are 0 to 2, so 3 is the first one out of range.
  const Counts got = Weld({Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 1), Vec4(0, 1, 0, 1)}, {0, 1, 3}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(got.vertices, 0u);
  EXPECT_EQ(log.Count(LOG_ERROR, "names vertex 3 of 3"), 1);
  // A NaN compares false with every number, so a plain distance or range comparison would not
  // single it out.
  const Counts nan = Weld({Vec4(0, 0, 0, 1), Vec4(std::nanf(""), 0, 0, 1), Vec4(0, 1, 0, 1)}, {0, 1, 2}, &ok);
  EXPECT_FALSE(ok) << "a position that is not a number";
  EXPECT_EQ(nan.vertices, 0u);
  // Far but finite corners still weld and triangulate.
  const Counts far = Weld({Vec4(1e30f, 0, 0, 1), Vec4(-1e30f, 1e30f, 0, 1), Vec4(0, -1e30f, 0, 1)}, {0, 1, 2}, &ok);
  // Squaring 1e30 gives 1e60, past the largest single-precision value of about 3.4e38, so the
  // builder must not take an overflowing length for a bad corner.
  EXPECT_TRUE(ok);
  EXPECT_EQ(far.vertices, 3u);
}

TEST(SoftBodyMesh, PositionsAndIndicesDecode) {
  // float3 positions at offset 4 of 20-byte vertices: w becomes 1.
  std::vector<u8> vertices(40, 0);
  // Vertex 0 has its position at byte 4 and vertex 1 at 20 + 4 = 24, which is where the two copies
  // below put them.
  const f32 first[3] = {1.0f, 2.0f, 3.0f}, second[3] = {-1.0f, 0.5f, 8.0f};
  std::memcpy(vertices.data() + 4, first, 12);
  std::memcpy(vertices.data() + 24, second, 12);
  Vector<Vec4> out;
  ASSERT_TRUE(DecodePositions(vertices.data(), vertices.size(), 20, 4, kFloat3, 2, out));
  ASSERT_EQ(out.Size(), 2u);
  EXPECT_EQ(out[1].z, 8.0f);
  EXPECT_EQ(out[0].w, 1.0f);
  EXPECT_EQ(out[1].w, 1.0f);
  // Half floats: 1.0 is 0x3C00, -2.0 is 0xC000.
  const u16 halves[4] = {0x3C00, 0xC000, 0x0000, 0x1234};
  Vector<Vec4> h;
  ASSERT_TRUE(DecodePositions(reinterpret_cast<const u8*>(halves), 8, 8, 0, kHalf4, 1, h));
  EXPECT_EQ(h[0].x, 1.0f);
  EXPECT_EQ(h[0].y, -2.0f);
  // The fourth half is 0x1234, which is not 1.0, so this shows that the stored fourth component is
  // ignored.
  EXPECT_EQ(h[0].w, 1.0f);
  const u16 small[3] = {7, 0, 65535};
  Vector<u32> idx;
  ASSERT_TRUE(DecodeIndices(reinterpret_cast<const u8*>(small), 6, kIndex16, 3, idx));
  // 65535 has the top bit of a 16-bit index set; widening it with a sign would give 4294967295
  // instead.
  EXPECT_EQ(idx[2], 65535u);

  struct Bad {
    const char* what;
    u64 size;
    u32 stride, offset, format, count;
    const char* message;
  };
  // In the first row offset 4 plus 12 bytes of position ends at 16, past the stride of 12. In the
  // second the last position ends at 20 + 4 + 12 = 36, past the 30 bytes given.
  const Bad bad[] = {
      {"element past the stride", 40, 12, 4, kFloat3, 2, "does not fit"},
      {"fewer bytes than vertices", 30, 20, 4, kFloat3, 2, "does not fit"},
      {"unknown format", 40, 20, 0, 7, 2, "Unsupported VertexStream format [7]."},
  };
  for (const Bad& c : bad) {
    TestLog log;
    Vector<Vec4> none;
    EXPECT_FALSE(DecodePositions(vertices.data(), c.size, c.stride, c.offset, c.format, c.count, none)) << c.what;
    // A refused decode must leave the output empty, so a caller never sees half a mesh.
    EXPECT_TRUE(none.Empty()) << c.what;
    EXPECT_EQ(log.Count(LOG_ERROR, c.message), 1) << c.what;
  }
  TestLog log;
  Vector<u32> none;
  EXPECT_FALSE(DecodeIndices(reinterpret_cast<const u8*>(small), 6, 2, 3, none));
  EXPECT_EQ(log.Count(LOG_ERROR, "Unsupported IndexBuffer format [2]."), 1);
  EXPECT_FALSE(DecodeIndices(reinterpret_cast<const u8*>(small), 6, kIndex32, 2, none)) << "8 bytes claimed in 6";
}

}  // namespace
}  // namespace Game_GameEntity_SoftBodyMesh_test
