// The scene's water container (kind "Water") and the water renderer's instance operations.
//
// Every water volume of a level is one item. For each item the container keeps a copy of its
// description (`WaterInstanceDesc`: flags, scene-item parameter, material, surface mesh, transform)
// and its render record (`WaterInstanceRecord`): the mesh packed as the GPU buffers take it (three
// floats per vertex, three 16-bit indices per triangle), the 64-byte transform buffer with its view,
// the material's pipeline keys, the bump animation time and the water level. Until the render device
// layer exists the buffers are kept as CPU arrays and a view is a process-wide number (0: none).
//
// Items are dense like every scene container's: removal is deferred to the removal pass, which moves
// the last item into the hole together with its description, record and set bits. Game thread only.
#pragma once
#include <cfloat>

#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/SceneContainer.h"
#include "Engine/Renderer/WaterMaterialInfo.h"

// The surface mesh as the water volume hands it over; the arrays stay the caller's.
struct WaterMeshDesc {
  f32 waterLevel = 0.0f;  // the surface's height
  f32 width = 0.0f;       // written by the water volume, not read here
  f32 depth = 0.0f;
  f32 extentMin[2] = {FLT_MAX, FLT_MAX};  // x, z
  f32 extentMax[2] = {-FLT_MAX, -FLT_MAX};
  const u16* triangles = nullptr;  // three indices per triangle
  const Vec4* vertices = nullptr;  // x, y, z used
  u32 triangleCount = 0;
  u32 vertexCount = 0;
};

// One item's description, copied by value into the container.
struct WaterInstanceDesc {
  static constexpr u32 kUnsetItemParam = 5;
  u32 itemFlags = 0;
  u32 itemParam = kUnsetItemParam;
  WaterMaterialInfo materialInfo;
  WaterMeshDesc mesh;
  f32 transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct WaterInstanceRecord {
  bool hasMesh = false;
  Vector<f32> vertexBuffer;  // "Scene/Water/Instance/VertexBuffer": x, y, z per vertex
  Vector<u16> indexBuffer;   // "Scene/Water/Instance/IndexBuffer"
  u32 meshVertexCount = 0;
  u32 meshIndexCount = 0;
  bool hasTransformBuffer = false;
  f32 transformBuffer[16] = {};  // "Scene/WaterTransform"
  u32 transformView = 0;         // the transform buffer's view (0: none)
  u32 blendType = 0;             // the legacy material's pipeline keys
  u32 animationType = 0;
  f32 bumpAnimationTime = 0.0f;
  f32 waterLevel = 0.0f;
};

class WaterContainer : public SceneContainer {
 public:
  explicit WaterContainer(const u32* lockWord = nullptr);

  // The new item's transform buffer and view (a second one for an item is a broken invariant).
  void CreateTransformBuffer(u32 dense, const f32 transform[16]);
  // Rebuilds the item's mesh from the description; without vertices the item keeps no mesh (its
  // old buffers stay until the next build).
  void BuildGeometry(u32 dense, const WaterMeshDesc& mesh);
  // Flags, scene-item parameter and the box (the extent, 0.25 above and below the water level).
  void UpdateBounds(u32 dense, const WaterInstanceDesc& desc);
  // A live item of this container takes the material (any other handle is a broken invariant).
  void UpdateMaterial(SceneItemHandle handle, const WaterMaterialInfo& material);
  void RefreshMaterial(u32 dense, const WaterMaterialInfo& material);

  WaterInstanceDesc& DescriptionAt(u32 dense) { return m_descriptions[dense]; }
  const WaterInstanceDesc& Description(SceneItemHandle handle) const { return m_descriptions[Resolve(handle)]; }
  const WaterInstanceRecord& Record(SceneItemHandle handle) const { return m_records[Resolve(handle)]; }
  const HierBitSet& AnimatedBump() const { return m_animatedBump; }
  const HierBitSet& TexturesPending() const { return m_texturesPending; }

  // The landscape's width and depth (0 and 0 without a landscape), and the world offset the layered
  // material carries.
  void SetLandscapeExtent(f32 width, f32 depth) {
    m_landscapeExtent[0] = width;
    m_landscapeExtent[1] = depth;
  }
  const f32* LandscapeExtent() const { return m_landscapeExtent; }
  f32 worldOffset[2] = {0.0f, 0.0f};

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  Vector<WaterInstanceDesc> m_descriptions;
  Vector<WaterInstanceRecord> m_records;
  HierBitSet m_animatedBump;
  HierBitSet m_texturesPending;
  f32 m_landscapeExtent[2] = {0.0f, 0.0f};
};

// The water renderer's operations on the container's instances, in the order a water volume calls
// them: AddWater, then (the description written) SetMesh, SetTransform, SetMaterial and
// SetInstanceRecord; a later rebuild runs SetMesh and SetInstanceRecord.
class WaterRenderer {
 public:
  // A new item; the container grows once when full (a second failure is a broken invariant).
  static SceneItemHandle AddWater(WaterContainer& water);
  static void SetMesh(WaterContainer& water, SceneItemHandle handle, const WaterMeshDesc& mesh);
  static void SetTransform(WaterContainer& water, SceneItemHandle handle, const f32 transform[16]);
  static void SetMaterial(WaterContainer& water, SceneItemHandle handle, const WaterMaterialInfo& material);
  // A material edit: the item's description and record take the material.
  static void UpdateMaterial(WaterContainer& water, SceneItemHandle handle, const WaterMaterialInfo& material);
  // Publishes the item's description (flags, parameter, bounds) to the scene.
  static void SetInstanceRecord(WaterContainer& water, SceneItemHandle handle, const WaterInstanceDesc& desc);
};
