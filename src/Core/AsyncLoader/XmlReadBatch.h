// A batch of XML file reads: every file is read through the loader, parsed into a fresh document and
// handed to the batch's callback together with the request's target and whether it loaded; Wait
// returns once every request of the batch has completed.
//
// Thread: the callback runs where the completion is delivered (the loader's "FileIO" thread for queued
// requests, the caller's thread for immediate ones); the document lives only during the call. The
// completions of queued requests of one priority arrive in the order of submission. Completions are
// counted with an atomic counter under a one-byte spin lock together with the event signal, so the
// waiter cannot miss the last one. Destroying a batch with requests pending is a broken invariant.
#pragma once
#include <atomic>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Lock.h"
#include "Core/Types/Function.h"

class IAllocator;
class XmlDocument;

namespace Threading {
class Event;
}

class XmlReadBatch final : public AsyncReadHandler {
 public:
  // (document, path, the request's target, success). On failure the document is empty or holds what
  // was read before the parse error.
  using Callback = InplaceFunction<void(XmlDocument& document, StringView path, void* target, bool success)>;

  // With an allocator, the file buffers come from it and go back to it after the callback; without
  // one the loader provides them.
  explicit XmlReadBatch(Callback callback, IAllocator* allocator = nullptr);
  ~XmlReadBatch() override;
  XmlReadBatch(const XmlReadBatch&) = delete;
  XmlReadBatch& operator=(const XmlReadBatch&) = delete;

  // Counts the request and submits it with this batch as its handler. A batch with an allocator owns
  // the buffers: a request that brings its own is a broken invariant.
  void Submit(AsyncReadRequest request, FileAsyncControl** handle = nullptr);
  // A whole-file read of `path` (class 4) whose callback receives `target`.
  void Read(StringView path, void* target = nullptr);
  // Returns when every submitted request has completed; on the main thread a paused loader is resumed
  // for the wait and paused again afterwards.
  void Wait();

  u32 Pending() const { return m_pending.load(std::memory_order_acquire); }

  void* AllocateBuffer(AsyncReadRequest& request, u32 size) override;
  void OnComplete(AsyncReadRequest& request, u32 code) override;

 private:
  Callback m_callback;
  std::atomic<u32> m_pending{0};
  SpinLock m_lock;
  Threading::Event* m_event;
  IAllocator* m_allocator;
};
