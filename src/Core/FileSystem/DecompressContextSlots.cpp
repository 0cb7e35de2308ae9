/*
 * Gives each thread a zstd context made on demand, from a slot per worker or from thread-local
 * storage, so callers share no context and need no lock.
 */
#include "Core/FileSystem/DecompressContextSlots.h"

#include <zstd.h>

#include "Core/Base/Assert.h"
#include "Core/FileSystem/Archive.h"
#include "Core/Threading/WorkerPool.h"

namespace {
// The context of a thread outside the worker pools, freed when the thread ends.
struct OwnThreadContext {
  ZSTD_DCtx_s* context = nullptr;
  ~OwnThreadContext() {
    if (context) ZSTD_freeDCtx(context);
  }
};
thread_local OwnThreadContext t_ownContext;
}  // namespace

DecompressContextSlots::DecompressContextSlots(u32 workerCount) { m_slots.Resize(workerCount, nullptr); }

DecompressContextSlots::~DecompressContextSlots() {
  for (ZSTD_DCtx_s* c : m_slots)
    if (c) ZSTD_freeDCtx(c);
}

ZSTD_DCtx_s*& DecompressContextSlots::GetForThread() {
  const u32 index = WorkerThreadIndex;
  // With at least one slot, a worker index past the end binds to slot 0, so the reference is valid
  // until the check below reports the index.
  ZSTD_DCtx_s*& slot =
      index == kNoWorkerThreadIndex ? t_ownContext.context : m_slots[index < m_slots.Size() ? index : 0];
  CORE_CHECK(index == kNoWorkerThreadIndex || index < m_slots.Size());
  if (!slot) slot = CreateZstdDecompressionContext();
  return slot;
}
