// A render model's ray test reads the positions its meshes' buffers hold and keeps the nearest hit.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Renderer/RenderModel.h"
#include "Rend/GpuBuffer.h"
#include "Rend/VertexLayout.h"

namespace Engine_Renderer_RenderModelRayTest_test {
namespace {
template <typename T>
void Append(GpuBuffer& buffer, const T& value) {
  const u32 at = buffer.bytes.Size();
  buffer.bytes.Resize(at + sizeof(T));
  std::memcpy(buffer.bytes.Data() + at, &value, sizeof(T));
}

// A square of side 2 in the plane z = `z`, its vertices {u, v, x, y, z} (a texture pair before the
// position in the one stream), drawn as two triangles of 16-bit indices.
struct Square {
  GpuBuffer vertices, indices;
  RenderMesh mesh;
  explicit Square(f32 z) {
    const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      Append(vertices, 0.5f);
      Append(vertices, 0.5f);
      Append(vertices, c[0]);
      Append(vertices, c[1]);
      Append(vertices, z);
    }
    for (u16 i : {0, 1, 2, 0, 2, 3}) Append(indices, i);
    mesh.elements.PushBack(RenderMeshElement{0, VERTEX_SEMANTIC_TEXCOORD, VERTEX_FORMAT_FLOAT2, 8});
    mesh.elements.PushBack(RenderMeshElement{0, VERTEX_SEMANTIC_POSITION, VERTEX_FORMAT_FLOAT3, 12});
    mesh.streamMask = 1;
    mesh.strides[0] = 20;
    mesh.streams[0] = &vertices;
    mesh.vertexCount = 4;
    mesh.indexFormat = 0;
    mesh.indexCount = 6;
    mesh.indices = &indices;
  }
};

TEST(RenderModelRayTest, TheNearestTriangleAlongTheRayWithinTheDistanceIsHit) {
  Square far(0.0f), near(2.0f);
  RenderModel model;
  model.meshes.PushBack(far.mesh);
  model.meshes.PushBack(near.mesh);
  const struct {
    const char* what;
    Vec3 origin, direction;
    f32 maxDistance;
    bool hit;
    Vec3 point;
  } cases[] = {
      {"the near square first", {0.25f, 0.5f, 5.0f}, {0, 0, -1}, 100.0f, true, {0.25f, 0.5f, 2.0f}},
      {"from between the squares, the far one", {-0.5f, 0.0f, 1.0f}, {0, 0, -1}, 100.0f, true, {-0.5f, 0.0f, 0.0f}},
      {"from behind, the back face counts", {0.0f, 0.0f, -3.0f}, {0, 0, 1}, 100.0f, true, {0.0f, 0.0f, 0.0f}},
      {"beside the squares", {1.5f, 0.0f, 5.0f}, {0, 0, -1}, 100.0f, false, {}},
      {"beyond the distance", {0.0f, 0.0f, 5.0f}, {0, 0, -1}, 2.5f, false, {}},
      {"pointing away", {0.0f, 0.0f, 5.0f}, {0, 0, 1}, 100.0f, false, {}},
  };
  for (const auto& c : cases) {
    Vec3 at(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(model.RayTest(c.origin, c.direction, c.maxDistance, &at), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_NEAR(at.x, c.point.x, 1e-5f) << c.what;
    EXPECT_NEAR(at.y, c.point.y, 1e-5f) << c.what;
    EXPECT_NEAR(at.z, c.point.z, 1e-5f) << c.what;
  }
}

// What the buffers cannot back is never read: such a mesh is skipped and the others still count.
TEST(RenderModelRayTest, AMeshItsBuffersCannotBackIsSkipped) {
  const struct {
    const char* what;
    void (*spoil)(Square&);
  } cases[] = {
      {"an index past the vertices", [](Square& s) { s.indices.bytes[2] = 9; }},
      {"an index buffer shorter than its count", [](Square& s) { s.mesh.indexCount = 9; }},
      {"a vertex buffer shorter than its count", [](Square& s) { s.mesh.vertexCount = 5; }},
      {"no vertex stream", [](Square& s) { s.mesh.streams[0] = nullptr; }},
      {"positions of two floats", [](Square& s) { s.mesh.elements[1].format = VERTEX_FORMAT_FLOAT2; }},
      {"no position", [](Square& s) { s.mesh.elements.PopBack(); }},
      {"not a triangle list", [](Square& s) { s.mesh.primitiveType = 5; }},
  };
  for (const auto& c : cases) {
    Square spoilt(2.0f), good(0.0f);
    c.spoil(spoilt);
    RenderModel model;
    model.meshes.PushBack(spoilt.mesh);
    EXPECT_FALSE(model.RayTest(Vec3(0.0f, 0.0f, 5.0f), Vec3(0, 0, -1), 100.0f, nullptr)) << c.what;
    model.meshes.PushBack(good.mesh);
    Vec3 at;
    EXPECT_TRUE(model.RayTest(Vec3(0.0f, 0.0f, 5.0f), Vec3(0, 0, -1), 100.0f, &at)) << c.what;
    EXPECT_NEAR(at.z, 0.0f, 1e-5f) << c.what;
  }
  // Without an index buffer the vertices are taken three by three.
  Square plain(1.0f);
  plain.mesh.indices = nullptr;
  plain.mesh.vertexCount = 3;
  RenderModel model;
  model.meshes.PushBack(plain.mesh);
  EXPECT_TRUE(model.RayTest(Vec3(0.5f, -0.5f, 5.0f), Vec3(0, 0, -1), 100.0f, nullptr));
  EXPECT_FALSE(model.RayTest(Vec3(-0.5f, 0.5f, 5.0f), Vec3(0, 0, -1), 100.0f, nullptr)) << "the fourth corner's half";
}
}  // namespace
}  // namespace Engine_Renderer_RenderModelRayTest_test
