/*
 * Keeps each water item's description and render record in arrays indexed by dense slot, and fills
 * them from what a water volume hands over. WaterRenderer's functions lead from a handle to that
 * slot; the container then packs the mesh, copies the transform and publishes the bounds. The
 * hooks at the end keep both arrays and both bit sets in step as slots are released, grown,
 * swapped or cleared. A swap can change an item's dense index, so the handle is what to hold
 * between operations.
 */
#include "Engine/Renderer/WaterContainer.h"

#include <cstring>

#include "Core/Base/Assert.h"

namespace {
// Views are numbered for the process; 0 stays "none".
u32 s_nextView = 0;

// The casts do what std::move does, so a type with move operations is moved through the temporary
// and not copied.
template <class T>
void SwapValues(T& a, T& b) {
  T t = static_cast<T&&>(a);
  a = static_cast<T&&>(b);
  b = static_cast<T&&>(t);
}

void SwapBits(HierBitSet& set, u32 a, u32 b) {
  // Both bits are read before either is written; otherwise the first Assign would destroy the
  // value the second one needs.
  const bool x = set.Test(a), y = set.Test(b);
  set.Assign(a, y);
  set.Assign(b, x);
}
}  // namespace

WaterContainer::WaterContainer(const u32* lockWord) : SceneContainer(SCENE_KIND_WATER, lockWord) {}

void WaterContainer::CreateTransformBuffer(u32 dense, const f32 transform[16]) {
  WaterInstanceRecord& r = m_records[dense];
  CORE_CHECK(!r.hasTransformBuffer);
  std::memcpy(r.transformBuffer, transform, sizeof r.transformBuffer);
  r.hasTransformBuffer = true;
  // The counter can wrap: after 0xFFFFFFFF the first increment gives 0, which means "no view", so
  // a second one moves on to 1.
  if (++s_nextView == 0) ++s_nextView;
  r.transformView = s_nextView;
}

void WaterContainer::BuildGeometry(u32 dense, const WaterMeshDesc& mesh) {
  WaterInstanceRecord& r = m_records[dense];
  if (mesh.vertexCount == 0 || !mesh.vertices) {
    r.hasMesh = false;
    return;
  }
  r.vertexBuffer.Clear();
  r.vertexBuffer.Reserve(mesh.vertexCount * 3);
  for (u32 i = 0; i < mesh.vertexCount; ++i) {
    r.vertexBuffer.PushBack(mesh.vertices[i].x);
    r.vertexBuffer.PushBack(mesh.vertices[i].y);
    r.vertexBuffer.PushBack(mesh.vertices[i].z);
  }
  r.indexBuffer.Clear();
  // A mesh with vertices but no triangles still counts as built, with an index count of 0.
  if (mesh.triangles)
    for (u32 i = 0; i < mesh.triangleCount * 3; ++i) r.indexBuffer.PushBack(mesh.triangles[i]);
  r.meshVertexCount = mesh.vertexCount;
  r.meshIndexCount = r.indexBuffer.Size();
  r.hasMesh = true;
  r.waterLevel = mesh.waterLevel;
}

void WaterContainer::UpdateBounds(u32 dense, const WaterInstanceDesc& desc) {
  const SceneItemHandle handle = HandleAt(dense);
  SetUserFlags(handle, desc.itemFlags);
  // 5 leaves the item's value unset.
  if (desc.itemParam < FADE_GROUP_INVALID) SetFadeGroup(handle, desc.itemParam);
  const WaterMeshDesc& m = desc.mesh;
  // The second extent component is z, so it goes into the third coordinate. The margin gives the
  // flat surface a box with some height: a water level of 10 yields a box from 9.75 to 10.25.
  SetBounds(dense, Vec3(m.extentMin[0], m.waterLevel - 0.25f, m.extentMin[1]),
            Vec3(m.extentMax[0], m.waterLevel + 0.25f, m.extentMax[1]));
}

void WaterContainer::UpdateMaterial(SceneItemHandle handle, const WaterMaterialInfo& material) {
  CORE_CHECK(IsValidHandle(handle));
  const u32 dense = Resolve(handle);
  // The description is updated along with the record here, whereas RefreshMaterial alone changes
  // only the record's two keys.
  m_descriptions[dense].materialInfo = material;
  RefreshMaterial(dense, material);
}

void WaterContainer::RefreshMaterial(u32 dense, const WaterMaterialInfo& material) {
  WaterInstanceRecord& r = m_records[dense];
  r.blendType = static_cast<u32>(material.legacy.blendType);
  r.animationType = static_cast<u32>(material.legacy.animationType);
}

void WaterContainer::OnRelease(u32 dense) {
  // The fresh record also clears hasTransformBuffer; without that, the next item to get this slot
  // would fail the check in CreateTransformBuffer.
  m_records[dense] = WaterInstanceRecord();
  m_animatedBump.Clear(dense);
  m_texturesPending.Clear(dense);
}

void WaterContainer::OnResize(u32 capacity) {
  GrowSceneArray(m_descriptions, capacity, WaterInstanceDesc());
  GrowSceneArray(m_records, capacity, WaterInstanceRecord());
  m_animatedBump.Resize(capacity);
  m_texturesPending.Resize(capacity);
}

// The same dense index addresses all four containers, so they must be swapped together, or an item
// would end up with another item's mesh or bits.
void WaterContainer::OnSwap(u32 a, u32 b) {
  SwapValues(m_descriptions[a], m_descriptions[b]);
  SwapValues(m_records[a], m_records[b]);
  SwapBits(m_animatedBump, a, b);
  SwapBits(m_texturesPending, a, b);
}

void WaterContainer::OnCleared() {
  m_descriptions.Clear();
  m_records.Clear();
  m_animatedBump.Reset();
  m_texturesPending.Reset();
}

// ---- the renderer's instance operations ----

SceneItemHandle WaterRenderer::AddWater(WaterContainer& water) {
  SceneItemHandle h = water.Allocate();
  if (h == kNoSceneItem) {
    water.Grow();
    h = water.Allocate();
  }
  CORE_CHECK(h != kNoSceneItem);
  return h;
}

void WaterRenderer::SetMesh(WaterContainer& water, SceneItemHandle handle, const WaterMeshDesc& mesh) {
  const u32 dense = water.Resolve(handle);
  // The build has to come before the pointers are cleared: `mesh` may be the very mesh held in the
  // item's description.
  water.BuildGeometry(dense, mesh);
  // The arrays are the caller's and go when it returns: the description keeps no pointer to them.
  WaterMeshDesc& kept = water.DescriptionAt(dense).mesh;
  kept.triangles = nullptr;
  kept.vertices = nullptr;
}

void WaterRenderer::SetTransform(WaterContainer& water, SceneItemHandle handle, const f32 transform[16]) {
  water.CreateTransformBuffer(water.Resolve(handle), transform);
}

void WaterRenderer::SetMaterial(WaterContainer& water, SceneItemHandle handle, const WaterMaterialInfo& material) {
  water.RefreshMaterial(water.Resolve(handle), material);
}

void WaterRenderer::SetInstanceRecord(WaterContainer& water, SceneItemHandle handle, const WaterInstanceDesc& desc) {
  water.UpdateBounds(water.Resolve(handle), desc);
}

void WaterRenderer::UpdateMaterial(WaterContainer& water, SceneItemHandle handle, const WaterMaterialInfo& material) {
  water.UpdateMaterial(handle, material);
}
