// The two per-scene records of mesh drawing: the transforms buffer uploader, which hands out ranges
// of bone-transform slots in the scene's transforms buffer, and the instance data manager, which
// hands out one instance record slot per drawn mesh instance. Both are sized once by the scene's
// creator; the GPU buffers behind them are the render device layer's.
//
// Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class TransformsBufferUploader {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  explicit TransformsBufferUploader(u32 capacity);

  // The first slot of `count` free consecutive slots (the lowest such range), kNone when no range
  // that long is free or count is 0.
  u32 Allocate(u32 count);
  // Returns a range handed out by Allocate; a range that is not wholly in use is a broken invariant.
  void Free(u32 first, u32 count);
  u32 Capacity() const { return m_capacity; }
  u32 Used() const { return m_used; }

 private:
  struct Range {
    u32 first;
    u32 count;
  };
  u32 m_capacity;
  u32 m_used = 0;
  // Free ranges by first slot, never adjacent (they are merged).
  Vector<Range> m_free;
};

class InstancesDataManager {
 public:
  static constexpr u32 kNone = 0xFFFFFFFFu;
  explicit InstancesDataManager(u32 capacity) : m_capacity(capacity) {}

  // A free instance slot (the most recently freed first), kNone when all are taken.
  u32 Allocate();
  // A slot that is not in use is a broken invariant.
  void Free(u32 index);
  u32 Capacity() const { return m_capacity; }
  u32 Used() const { return m_next - m_free.Size(); }

 private:
  u32 m_capacity;
  u32 m_next = 0;  // slots below it have been handed out at least once
  Vector<u32> m_free;
  Vector<u8> m_inUse;
};
