/*
 * Completion handlers turn the loader's callback into something a caller can wait on or test. A
 * request goes out through AsyncLoader::Request, the handler may supply memory in AllocateBuffer,
 * and OnComplete writes the results before it counts down or signals, since a waiter may use them
 * at once. The batch and the blocking wait keep their state in the handler object, which must
 * outlive its requests. The task-graph handlers are static objects without state and work only
 * from the fields of the request.
 */
#include "Core/AsyncLoader/ReadHandlers.h"

#include "Core/Base/Assert.h"
#include "Core/Threading/GraphEvent.h"
#include "Core/Threading/ThreadEvent.h"

// ---------------------------------------------------------------------------------------------
// AsyncReadBatch

AsyncReadBatch::AsyncReadBatch(IAllocator* allocator)
    : m_event(Threading::Event::Acquire(0, "AsyncReadBatch")), m_allocator(AllocatorOrDefault(allocator)) {}

AsyncReadBatch::~AsyncReadBatch() {
  CORE_CHECK(m_pending.load(std::memory_order_acquire) == 0);
  // Under the lock: the last completer may still be inside its signal.
  LockGuard<SpinLock> g(m_lock);
  Threading::Event::Release(m_event);
}

void AsyncReadBatch::Submit(AsyncReadRequest request, FileAsyncControl** handle) {
  request.handler = this;
  // The count goes up before the request is made, because an immediate read completes inside
  // Request. Counting afterwards would let OnComplete subtract from 0, wrap the counter and skip
  // the signal.
  m_pending.fetch_add(1, std::memory_order_acq_rel);
  AsyncLoader::Request(request, handle);
}

void AsyncReadBatch::Read(StringView path, AsyncLoader::ReadSlot* target, u8* loaded) {
  AsyncReadRequest r;
  r.SetPath(path);
  r.target = target;
  r.aux = loaded;
  r.requestClass = 4;
  // Once OnComplete has dropped the count a waiter may destroy the batch, so OnFinished must not
  // be called on it afterwards.
  r.flags = kAsyncReadNoFinished;
  Submit(r);
}

void AsyncReadBatch::Wait() {
  if (m_pending.load(std::memory_order_acquire) == 0) return;
  LoaderResumeScope resume;
  // Auto-reset event: a stale signal from an earlier round only costs one more check.
  while (m_pending.load(std::memory_order_acquire) != 0) Threading::Event::Wait(m_event);
}

void* AsyncReadBatch::AllocateBuffer(AsyncReadRequest& request, u32 size) {
  // Without a target nobody would take the buffer over, so null makes the loader use a temporary
  // one of its own.
  return request.target ? m_allocator->Allocate(size, 16) : nullptr;
}

void AsyncReadBatch::OnComplete(AsyncReadRequest& request, u32 code) {
  const bool ok = code == kAsyncReadDone;
  if (ok && request.target) {
    auto* slot = static_cast<AsyncLoader::ReadSlot*>(request.target);
    slot->data = request.buffer;
    slot->size = request.size;
  }
  if (request.aux) *static_cast<u8*>(request.aux) = ok ? 1 : 0;
  if (!ok) m_failed.exchange(1, std::memory_order_acq_rel);
  LockGuard<SpinLock> g(m_lock);
  // The slot and the byte are written before this decrement, so a waiter that reads 0 sees them.
  // With three reads pending, fetch_sub returns 3, 2 and 1, and only the completion that gets 1
  // signals.
  if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Threading::Event::Signal(m_event);
}

// ---------------------------------------------------------------------------------------------
// AsyncReadWait and ReadFileSync

AsyncReadWait::AsyncReadWait(IAllocator* allocator)
    : m_allocator(AllocatorOrDefault(allocator)), m_event(Threading::Event::Acquire(0, "AsyncReadWait")) {}

AsyncReadWait::~AsyncReadWait() {
  // A request still on its way would complete into a dead frame.
  CORE_CHECK(m_done.load(std::memory_order_acquire));
  // Under the lock: the completer may still be inside its signal.
  LockGuard<SpinLock> g(m_lock);
  Threading::Event::Release(m_event);
}

void* AsyncReadWait::AllocateBuffer(AsyncReadRequest&, u32 size) {
  CORE_CHECK(m_allocator != nullptr && buffer == nullptr);
  buffer = m_allocator->Allocate(size, 16);
  bufferSize = size;
  return buffer;
}

void AsyncReadWait::OnComplete(AsyncReadRequest& request, u32 code) {
  // These plain fields are published by the release store of m_done, so they have to be written
  // first. Holding the lock over store and signal keeps the destructor, which takes the same lock,
  // from releasing the event in between.
  status = code;
  bytes = request.size;
  LockGuard<SpinLock> g(m_lock);
  m_done.store(true, std::memory_order_release);
  Threading::Event::Signal(m_event);
}

void AsyncReadWait::Wait() {
  while (!m_done.load(std::memory_order_acquire)) Threading::Event::Wait(m_event);
}

void* VectorReadAllocator::Allocate(size_t size, size_t) {
  // Resizing can move the bytes, so a pointer from an earlier call must not be used after the next
  // one.
  m_bytes.resize(size);
  return m_bytes.data();
}

namespace AsyncLoader {

bool ReadFileSync(StringView path, ReadSlot* out, IAllocator* allocator) {
  CORE_CHECK(path.ptr != nullptr && path.len != 0);
  LoaderResumeScope resume;
  AsyncReadWait wait(allocator);
  AsyncReadRequest r;
  r.SetPath(path);
  r.handler = &wait;
  r.loaderWords[0] = kAsyncNoLoaderWord;
  r.loaderWords[1] = kAsyncNoLoaderWord;
  r.flags = kAsyncReadNoFinished;
  r.requestClass = 4;
  Request(r, nullptr);
  wait.Wait();
  if (wait.status != kAsyncReadDone) {
    // A failed request may already have been given a buffer; it is freed with the allocated size,
    // which can differ from the bytes read.
    if (wait.buffer) AllocatorOrDefault(allocator)->Free(wait.buffer, wait.bufferSize, 16);
    return false;
  }
  out->data = wait.buffer;
  out->size = wait.bytes;
  return true;
}

}  // namespace AsyncLoader

// ---------------------------------------------------------------------------------------------
// Task-graph handlers

namespace {

void CountDown(GraphEvent* event) { GraphEvent::AddPending(event, -1); }

// The slot handlers read into memory of the allocator the request carries in `aux`.
class AuxAllocatorReadHandler : public AsyncReadHandler {
 public:
  void* AllocateBuffer(AsyncReadRequest& r, u32 size) override {
    CORE_CHECK(r.aux != nullptr);
    return static_cast<IAllocator*>(r.aux)->Allocate(size, 16);
  }
};

class SlotReadHandlerImpl final : public AuxAllocatorReadHandler {
 public:
  void OnComplete(AsyncReadRequest& r, u32 code) override {
    CORE_CHECK(r.target != nullptr && r.signal != nullptr);
    const bool ok = code == kAsyncReadDone;
    auto* slot = static_cast<AsyncLoader::ReadSlot*>(r.target);
    // A failed read overwrites the slot with {null, 0}. The count-down comes last because it can
    // release waiters that read the slot.
    slot->data = ok ? r.buffer : nullptr;
    slot->size = ok ? r.size : 0;
    if (r.extra) *static_cast<u8*>(r.extra) = ok ? 1 : 0;
    CountDown(static_cast<GraphEvent*>(r.signal));
  }
};

class FlaggedSlotReadHandlerImpl final : public AuxAllocatorReadHandler {
 public:
  void OnComplete(AsyncReadRequest& r, u32 code) override {
    CORE_CHECK(r.target != nullptr && r.signal != nullptr);
    if (code == kAsyncReadDone) {
      auto* slot = static_cast<AsyncLoader::FlaggedReadSlot*>(r.target);
      slot->data = r.buffer;
      slot->size = r.size;
      if (slot->loaded == 0) slot->loaded = 1;
    }
    // Failure counts down as well, or this read would hold the event's waiters back for good.
    CountDown(static_cast<GraphEvent*>(r.signal));
  }
};

class StatusSlotReadHandlerImpl final : public AuxAllocatorReadHandler {
 public:
  void OnComplete(AsyncReadRequest& r, u32 code) override {
    CORE_CHECK(r.target != nullptr && r.signal != nullptr);
    const bool ok = code == kAsyncReadDone;
    auto* slot = static_cast<AsyncLoader::ReadSlot*>(r.target);
    slot->data = ok ? r.buffer : nullptr;
    slot->size = ok ? r.size : 0;
    auto* status = static_cast<std::atomic<u32>*>(r.signal);
    u32 expected = 0;
    // The word must still be 0, so every request needs its own fresh one and a second completion
    // trips the check. The exchange also publishes the slot to a reader that acquires the 1 or 2.
    CORE_CHECK(status->compare_exchange_strong(expected, ok ? 2u : 1u, std::memory_order_acq_rel));
  }
};

// AllocateBuffer is not overridden, so a request without a buffer reads into loader memory that is
// gone after the callbacks: what remains is the success count, the code and the size.
class CountingReadHandlerImpl final : public AsyncReadHandler {
 public:
  void OnComplete(AsyncReadRequest& r, u32 code) override {
    if (code == kAsyncReadDone && r.aux) static_cast<std::atomic<u32>*>(r.aux)->fetch_add(1, std::memory_order_acq_rel);
    if (r.signal) {
      auto* result = static_cast<AsyncLoader::ReadResult*>(r.signal);
      result->code = code;
      result->bytes = r.size;
    }
    if (r.target) {
      auto* event = static_cast<GraphEvent*>(r.target);
      CountDown(event);
      // The reference is given back only after the count-down has finished with the event.
      GraphEvent::Release(event, 1);
    }
  }
};

SlotReadHandlerImpl g_slotReadHandler;
FlaggedSlotReadHandlerImpl g_flaggedSlotReadHandler;
StatusSlotReadHandlerImpl g_statusSlotReadHandler;
CountingReadHandlerImpl g_countingReadHandler;

}  // namespace

namespace AsyncLoader {

AsyncReadHandler* SlotReadHandler() { return &g_slotReadHandler; }
AsyncReadHandler* FlaggedSlotReadHandler() { return &g_flaggedSlotReadHandler; }
AsyncReadHandler* StatusSlotReadHandler() { return &g_statusSlotReadHandler; }
AsyncReadHandler* CountingReadHandler() { return &g_countingReadHandler; }

void ReadIntoSlot(StringView path, u16 requestClass, ReadSlot* target, GraphEvent* event, IAllocator* allocator) {
  AsyncReadRequest r;
  r.SetPath(path);
  r.handler = &g_slotReadHandler;
  r.requestClass = requestClass;
  r.flags = kAsyncReadNoFinished;
  r.loaderWords[0] = kAsyncNoLoaderWord;
  r.aux = AllocatorOrDefault(allocator);
  r.target = target;
  r.signal = event;
  Request(r, nullptr);
}

void ReadIntoFlaggedSlot(StringView path, FlaggedReadSlot* target, GraphEvent* event) {
  AsyncReadRequest r;
  r.SetPath(path);
  r.handler = &g_flaggedSlotReadHandler;
  r.requestClass = 3;
  r.flags = kAsyncReadNoFinished;
  r.loaderWords[0] = kAsyncNoLoaderWord;
  // There is no allocator parameter here, so the buffer left in the slot belongs to the default
  // allocator.
  r.aux = DefaultAllocator::Get();
  r.target = target;
  r.signal = event;
  Request(r, nullptr);
}

}  // namespace AsyncLoader
