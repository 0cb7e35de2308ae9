// The scene's occluder container (kind "Occluders"): polygons that hide what lies behind them. Every
// item's world-space vertices (16 bytes each) and 16-bit indices sit in contiguous CPU arrays that
// the occlusion pass reads; removal compacts them at once. Each change of an item's geometry is
// uploaded behind a completion fence; until the render device layer exists the upload writes nothing
// on the GPU side and signals its fence at once, and items hold no GPU allocation (all ones).
//
// The level's "occluders.xml" becomes one quad item per occluder (two for double-sided ones).
// Game thread only.
#pragma once
#include <atomic>

#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/SceneContainer.h"

struct OccluderGeometry {
  u32 userFlags = 0;
  u32 lodClass = 0;
  const Vec4* vertices = nullptr;
  u32 vertexCount = 0;
  const u16* indices = nullptr;
  u32 indexCount = 0;
  Vec4 localMin;
  Vec4 localMax;
  Vec4 transform[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
};

// Completion of one upload: counted, signalled once the copy is done.
struct OccluderUploadFence {
  std::atomic<u32> refs{1};
  std::atomic<bool> done{false};
  void Release() {
    if (refs.fetch_sub(1) == 1) delete this;
  }
};

struct OccluderItem {
  u32 vertexOffset = ~0u;  // bytes
  u32 scratchOffset = ~0u;
  u32 indexOffset = ~0u;
  u32 vertexCount = 0;
  u32 indexCount = 0;
  u64 gpuVertices = ~0ull;  // page, 24-bit offset, 8-bit shift; all ones for none
  u64 gpuIndices = ~0ull;
  OccluderUploadFence* uploadFence = nullptr;
};

class OccluderContainer : public SceneContainer {
 public:
  explicit OccluderContainer(const u32* lockWord = nullptr);
  ~OccluderContainer() override;

  // Reserves room for a freshly allocated item and sets its geometry; the item is enabled.
  void AddGeometry(SceneItemHandle handle, const OccluderGeometry& geometry);
  // New vertices, indices and transform (the counts must be the reserved ones and not zero).
  void SetGeometry(SceneItemHandle handle, const OccluderGeometry& geometry);

  const OccluderItem& Item(SceneItemHandle handle) const { return m_records[Resolve(handle)]; }
  const OccluderItem& RecordAt(u32 dense) const { return m_records[dense]; }
  // The world-space vertices of an item, and its indices.
  const Vec4* WorldVertices(SceneItemHandle handle) const;
  const u16* Indices(SceneItemHandle handle) const;
  u32 VertexBytes() const { return m_vertices.Size(); }
  u32 IndexBytes() const { return m_indices.Size(); }
  u32 ScratchBytes() const { return m_scratch.Size(); }
  bool IsUploading(SceneItemHandle handle) const { return m_uploading.Test(Resolve(handle)); }

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  static void WaitFor(OccluderItem& item);
  // Appends `bytes` to the array (capacity in steps of 4096 bytes); the offset of the new bytes.
  static u32 Append(Vector<u8>& array, u32 bytes);
  void Upload(u32 dense);

  Vector<OccluderItem> m_records;
  Vector<u8> m_vertices;
  Vector<u8> m_scratch;
  Vector<u8> m_indices;
  HierBitSet m_uploading;
};

// The occluders of a level file's document into the container: one quad per "Occluder" element with
// exactly four corners ("Point" elements with "local_hex"); an occluder with more or fewer, or a
// corner without three numbers, is skipped with an ERROR naming `source`. The number of items added.
u32 ReadOccluders(const char* source, const XmlDocument& document, OccluderContainer& container);
// Reads the file at `path` (nothing when it is missing or not XML).
u32 LoadOccluders(const char* path, OccluderContainer& container);
