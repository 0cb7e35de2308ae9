// One zstd decompression context per worker thread, made on first use by that thread: streaming
// tasks decompress without locks and without making a context per task. The owner sizes the slots
// once (one per worker index) before any task runs, and they live as long as the owner.
//
// A thread that no worker pool started (the main thread, a loader thread) gets a context of its own,
// kept for that thread until it ends, instead of a worker's slot. A failed creation leaves the slot
// null; the next call on that thread tries again.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct ZSTD_DCtx_s;

class DecompressContextSlots {
 public:
  explicit DecompressContextSlots(u32 workerCount);
  ~DecompressContextSlots();
  DecompressContextSlots(const DecompressContextSlots&) = delete;
  DecompressContextSlots& operator=(const DecompressContextSlots&) = delete;

  // The calling thread's slot, holding its context (null when creation failed). A worker index at or
  // past the slot count is a broken invariant.
  ZSTD_DCtx_s*& GetForThread();
  u32 SlotCount() const { return m_slots.Size(); }

 private:
  Vector<ZSTD_DCtx_s*> m_slots;
};
