// The water container: an instance's packed mesh, transform buffer and bounds, growth when full, the
// dense moves of a removal, and the instance operations' order.
#include "Engine/Renderer/WaterContainer.h"

#include <gtest/gtest.h>

#include <vector>

namespace Engine_Renderer_WaterContainer_test {
namespace {

// A square of four vertices and two triangles at height `level`, `size` wide, from (x0, 0).
struct Square {
  Square(f32 x0, f32 level, f32 size) {
    vertices = {Vec4(x0, level, 0, 0), Vec4(x0 + size, level, 0, 0), Vec4(x0, level, size, 0),
                Vec4(x0 + size, level, size, 0)};
    indices = {1, 2, 0, 2, 1, 3};
    mesh.waterLevel = level;
    mesh.extentMin[0] = x0;
    mesh.extentMin[1] = 0;
    mesh.extentMax[0] = x0 + size;
    mesh.extentMax[1] = size;
    mesh.vertices = vertices.data();
    mesh.triangles = indices.data();
    mesh.vertexCount = 4;
    mesh.triangleCount = 2;
  }
  std::vector<Vec4> vertices;
  std::vector<u16> indices;
  WaterMeshDesc mesh;
};

// What a water volume does for a new instance.
SceneItemHandle AddInstance(WaterContainer& water, const Square& square, u32 flags, u32 blendType) {
  const SceneItemHandle h = WaterRenderer::AddWater(water);
  WaterInstanceDesc& desc = water.DescriptionAt(water.Resolve(h));
  EXPECT_EQ(desc.itemParam, WaterInstanceDesc::kUnsetItemParam) << "a fresh slot";
  desc.itemFlags = flags;
  desc.itemParam = 2;
  desc.mesh = square.mesh;
  desc.materialInfo.legacy.blendType = static_cast<i32>(blendType);
  desc.transform[12] = 7.0f;
  WaterRenderer::SetMesh(water, h, desc.mesh);
  WaterRenderer::SetTransform(water, h, desc.transform);
  WaterRenderer::SetMaterial(water, h, desc.materialInfo);
  WaterRenderer::SetInstanceRecord(water, h, desc);
  return h;
}

TEST(WaterContainer, AnInstanceHoldsItsPackedMeshTransformAndBounds) {
  WaterContainer water;
  Square pond(10.0f, 3.0f, 20.0f);
  const SceneItemHandle h = AddInstance(water, pond, 3, 4);
  const WaterInstanceRecord& r = water.Record(h);
  ASSERT_TRUE(r.hasMesh);
  EXPECT_EQ(r.meshVertexCount, 4u);
  EXPECT_EQ(r.meshIndexCount, 6u);
  ASSERT_EQ(r.vertexBuffer.Size(), 12u) << "three floats per vertex";
  EXPECT_EQ(r.vertexBuffer[3], 30.0f);
  EXPECT_EQ(r.vertexBuffer[4], 3.0f);
  EXPECT_EQ(r.indexBuffer[5], 3u);
  EXPECT_EQ(r.waterLevel, 3.0f);
  EXPECT_TRUE(r.hasTransformBuffer);
  EXPECT_NE(r.transformView, 0u);
  EXPECT_EQ(r.transformBuffer[12], 7.0f);
  EXPECT_EQ(r.blendType, 4u);
  EXPECT_EQ(water.Description(h).mesh.vertices, nullptr) << "no pointer into the caller's arrays is kept";
  const u32 d = water.Resolve(h);
  EXPECT_EQ(water.UserFlags(d), 3u);
  EXPECT_EQ(water.FadeGroupAt(d), 2u);
  EXPECT_EQ(water.BoundsMin(d).y, 2.75f);
  EXPECT_EQ(water.BoundsMax(d).y, 3.25f);
  EXPECT_EQ(water.BoundsMax(d).x, 30.0f);

  // A rebuild without vertices keeps no mesh but leaves the old buffers until the next build.
  WaterMeshDesc empty;
  WaterRenderer::SetMesh(water, h, empty);
  EXPECT_FALSE(water.Record(h).hasMesh);
  EXPECT_EQ(water.Record(h).vertexBuffer.Size(), 12u);
  EXPECT_DEATH(WaterRenderer::SetTransform(water, h, water.Description(h).transform), "");
  WaterMaterialInfo material;
  material.legacy.animationType = 2;
  water.UpdateMaterial(h, material);
  EXPECT_EQ(water.Record(h).animationType, 2u);
  EXPECT_EQ(water.Description(h).materialInfo.legacy.animationType, 2);
  water.RemoveItem(h);
  water.RunRemovals();
  EXPECT_DEATH(water.UpdateMaterial(h, material), "");
}

// A full container grows by 512 items and the add goes through; removing the first of three moves the
// third's description and record into its place.
TEST(WaterContainer, GrowthAndDenseMoves) {
  WaterContainer water;
  Square a(0, 1, 10), b(100, 2, 10), c(200, 3, 10);
  std::vector<SceneItemHandle> handles;
  for (u32 i = 0; i < SceneContainer::kGrowSlots; ++i) handles.push_back(WaterRenderer::AddWater(water));
  EXPECT_EQ(water.Capacity(), SceneContainer::kGrowSlots);
  const SceneItemHandle extra = AddInstance(water, a, 1, 0);
  EXPECT_EQ(water.Capacity(), 2 * SceneContainer::kGrowSlots);
  EXPECT_TRUE(water.Record(extra).hasMesh);
  for (SceneItemHandle h : handles) water.RemoveItem(h);
  water.RemoveItem(extra);
  water.RunRemovals();
  ASSERT_EQ(water.Count(), 0u);

  const SceneItemHandle first = AddInstance(water, a, 1, 0);
  const SceneItemHandle second = AddInstance(water, b, 2, 0);
  const SceneItemHandle third = AddInstance(water, c, 4, 0);
  (void)second;
  water.RemoveItem(first);
  water.RunRemovals();
  ASSERT_EQ(water.Resolve(third), 0u);
  EXPECT_EQ(water.Description(third).itemFlags, 4u);
  EXPECT_EQ(water.Record(third).waterLevel, 3.0f);
  EXPECT_EQ(water.Record(third).vertexBuffer[0], 200.0f);
  EXPECT_EQ(water.UserFlags(0), 4u);
}

}  // namespace
}  // namespace Engine_Renderer_WaterContainer_test
