// The standard completion handlers of file reads: a counted batch with an event, the blocking
// whole-file read's handler, and an allocator that reads into a growable byte buffer. The task-graph
// handlers are reached through AsyncLoader.h.
//
// Thread: completions may arrive on any loader thread; the batch counts them with an atomic counter
// under a one-byte spin lock together with the event signal, so a waiter cannot miss the last one.
// Destroying a batch or a wait handler with requests pending is a broken invariant.
#pragma once
#include <atomic>
#include <vector>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Lock.h"
#include "Core/Memory/Allocator.h"

namespace Threading {
class Event;
}

// A counted batch: every request submitted through it counts one; the event is set when the last has
// completed. target (optional): an AsyncLoader::ReadSlot receiving {buffer, size} on success, the
// buffer then the caller's (free it through the batch's allocator); aux (optional): a byte set to 1 on
// success, 0 on failure.
class AsyncReadBatch final : public AsyncReadHandler {
 public:
  explicit AsyncReadBatch(IAllocator* allocator = nullptr);
  ~AsyncReadBatch() override;

  // Counts the request and submits it with this batch as its handler.
  void Submit(AsyncReadRequest request, FileAsyncControl** handle = nullptr);
  // A whole-file read of `path` (class 4).
  void Read(StringView path, AsyncLoader::ReadSlot* target, u8* loaded = nullptr);
  // Returns when every submitted request has completed (resuming a paused loader on the main thread).
  void Wait();

  u32 Pending() const { return m_pending.load(std::memory_order_acquire); }
  bool Failed() const { return m_failed.load(std::memory_order_acquire) != 0; }
  IAllocator* Allocator() const { return m_allocator; }

  void* AllocateBuffer(AsyncReadRequest& request, u32 size) override;
  void OnComplete(AsyncReadRequest& request, u32 code) override;

 private:
  std::atomic<u32> m_pending{0};
  std::atomic<u8> m_failed{0};
  SpinLock m_lock;
  Threading::Event* m_event;
  IAllocator* m_allocator;
};

// The handler of AsyncLoader::ReadFileSync, in the caller's frame: one buffer from its allocator and
// an event set by the completion.
class AsyncReadWait final : public AsyncReadHandler {
 public:
  explicit AsyncReadWait(IAllocator* allocator);
  ~AsyncReadWait() override;

  void* AllocateBuffer(AsyncReadRequest& request, u32 size) override;
  void OnComplete(AsyncReadRequest& request, u32 code) override;
  void Wait();

  u32 status = 0;
  void* buffer = nullptr;
  u32 bufferSize = 0;  // bytes allocated
  u32 bytes = 0;       // bytes read

 private:
  IAllocator* m_allocator;
  Threading::Event* m_event;
  std::atomic<bool> m_done{false};
  SpinLock m_lock;
};

// An allocator bound to a byte vector: Allocate(n) makes the vector exactly n bytes and returns its
// data; Free does nothing (the vector keeps the bytes).
class VectorReadAllocator final : public IAllocator {
 public:
  explicit VectorReadAllocator(std::vector<u8>& bytes) : m_bytes(bytes) {}
  void* Allocate(size_t size, size_t alignment) override;
  void Free(void*, size_t, size_t) override {}

 private:
  std::vector<u8>& m_bytes;
};
