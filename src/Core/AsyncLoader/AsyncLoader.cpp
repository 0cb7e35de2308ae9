// The loader's queue and its two threads.
#include "Core/AsyncLoader/AsyncLoader.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/Archive.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Threading/ThreadRecord.h"

namespace {

// Gives 16 for 1 and for 16, and 32 for 17. The sum is made in size_t, so a 32-bit size near its
// maximum does not wrap on a 64-bit target.
inline size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }

// Stands in as the buffer of an empty read, so that handlers get a non-null pointer. Deliver knows
// it by address and does not free it.
alignas(16) u8 g_emptyBuffer[16];

struct QueuedControl;

// One queued request. Also the main-thread job that delivers its completion.
struct Entry final : MainThreadJob {
  // Its path points into the handle's own copy, so it is valid only while the handle lives.
  AsyncReadRequest request;
  // The entry owns one reference to the handle, which Deliver drops as its last step.
  QueuedControl* handle = nullptr;
  FileHandle file;  // kept open from the read to the decompression
  VfsReadDescription description;
  u8* stored = nullptr;  // compressed bytes read for the Decompress thread
  Entry* nextDecompress = nullptr;
  u64 sequence = 0;
  u16 priority = kAsyncNoLoaderWord;
  u16 order = kAsyncNoLoaderWord;
  u32 code = kAsyncReadDone;
  // True exactly while the entry is in the heap; read and changed under the queue lock. Once it is
  // false, Cancel and SetPriority can no longer reach the entry.
  bool queued = false;
  bool loaderOwnsBuffer = false;
  bool pathTooLong = false;

  void Run() override;
};

struct QueuedControl final : FileAsyncControl {
  FilePath path;
  // Starts as "done", so the value tells something about the read only after `ready` is true.
  std::atomic<u32> status{kAsyncReadDone};
  std::atomic<bool> ready{false};
  Entry* entry = nullptr;  // while queued (under the queue lock)

  void Release() override;
  bool IsReady() const override { return ready.load(std::memory_order_acquire); }
  StringView Path() const override { return path.View(); }
  u32 Status() const override { return status.load(std::memory_order_acquire); }
  void Cancel() override;
  void SetPriority(u16 priority) override;

  void Init(StringView p, void* extra, u32 refs) {
    path.Assign(p);
    path.ToForwardSlashes();
    m_extra = extra;
    m_refs.store(refs, std::memory_order_relaxed);
  }
};

// Pools and their lock (the pools themselves are not thread-safe).
SpinLock g_poolLock;
ObjectPool g_entryPool("Core/AsyncLoaderEntry", sizeof(Entry));
ObjectPool g_handlePool("Core/FileAsyncControl", sizeof(QueuedControl));

// Queue order: priority word, then order word, then submission.
struct ServedLater {
  // The standard heap functions keep the greatest element in front, so the comparison is turned
  // round: lower words are served first. Priority 1 goes before priority 2 whatever their order
  // words, and the unique sequence settles full ties.
  bool operator()(const Entry* a, const Entry* b) const {
    if (a->priority != b->priority) return a->priority > b->priority;
    if (a->order != b->order) return a->order > b->order;
    return a->sequence > b->sequence;
  }
};

struct LoaderState {
  std::atomic<bool> started{false};
  std::atomic<u32> state{AsyncLoader::kStatePaused};
  std::atomic<u8> synchronous{0};
  // Two stop flags, because the FileIO thread has to end first: it is the one that feeds the
  // Decompress thread.
  std::atomic<bool> stopIo{false};
  std::atomic<bool> stopDecompress{false};
  Threading::Event* ioEvent = nullptr;
  Threading::Event* decompressEvent = nullptr;
  ThreadHandle ioThread{};
  ThreadHandle decompressThread{};

  CriticalSection queueLock{500};
  std::vector<Entry*> heap;  // min-heap by ServedLater
  u64 nextSequence = 0;

  SpinLock decompressLock;
  Entry* decompressHead = nullptr;
  Entry* decompressTail = nullptr;

  // Raised when a request is queued and lowered at the end of its delivery, so reads in progress
  // and completions waiting for the main thread are included.
  std::atomic<u32> pending[AsyncLoader::kPendingClassCount] = {};
};

LoaderState& L() {
  static LoaderState s;
  return s;
}

bool Paused() { return L().state.load(std::memory_order_acquire) == AsyncLoader::kStatePaused; }

void FreeEntry(Entry* e) {
  LockGuard<SpinLock> g(g_poolLock);
  g_entryPool.Delete(e);
}

// Runs the callbacks, frees what the loader owns, marks the handle and drops the loader's reference.
void Deliver(Entry* e) {
  AsyncReadRequest& r = e->request;
  const u32 code = e->code;
  // A failed or cancelled request reports size 0 to its callbacks, whatever was asked for.
  if (code != kAsyncReadDone) r.size = 0;
  if (r.handler) {
    if (!(r.flags & kAsyncReadNoComplete)) r.handler->OnComplete(r, code);
    if (!(r.flags & kAsyncReadNoFinished)) r.handler->OnFinished(r, code);
  }
  // A buffer the loader made ends here, so a handler has to use or copy the data inside its
  // callbacks.
  if (e->loaderOwnsBuffer && r.buffer != g_emptyBuffer) GlobalHeap::Free(r.buffer);
  // Still set after a short archived read; Decompress frees it itself and clears the pointer.
  GlobalHeap::Free(e->stored);
  e->file.Close();
  // The handle and class are taken out first, because freeing the entry also ends `r`, which
  // refers into it.
  QueuedControl* h = e->handle;
  const u32 cls = r.requestClass;
  FreeEntry(e);
  // The status goes in before the ready flag, so a thread that sees IsReady return true also sees
  // the final status.
  h->status.store(code, std::memory_order_release);
  h->ready.store(true, std::memory_order_release);
  L().pending[cls].fetch_sub(1, std::memory_order_acq_rel);
  // Comes last, since it may delete the handle when the caller kept no reference.
  h->Release();
}

void Entry::Run() { Deliver(this); }

// Delivers on this thread, or posts the delivery to the main thread when the request asks for it.
void Finish(Entry* e, u32 code, u32 mainQueue) {
  // Stored in the entry because Run takes no arguments. After Finish the caller must leave the
  // entry alone: it may already be freed here or on the main thread.
  e->code = code;
  if (e->request.flags & kAsyncReadOnMainThread) {
    MainThreadWork::Post(mainQueue, e);
  } else {
    Deliver(e);
  }
}

// Takes the entry out of the heap (queue lock held).
void RemoveQueued(Entry* e) {
  // A heap gives up only its front element cheaply. To remove another one, it is searched for,
  // overwritten with the last element, and the whole heap is rebuilt, so the cost grows with the
  // queue's length.
  std::vector<Entry*>& heap = L().heap;
  auto it = std::find(heap.begin(), heap.end(), e);
  CORE_CHECK(it != heap.end());
  *it = heap.back();
  heap.pop_back();
  std::make_heap(heap.begin(), heap.end(), ServedLater());
  e->queued = false;
  e->handle->entry = nullptr;
}

// Takes the next entry, or null when the queue is empty. Clearing the handle's link under the same
// lock decides the race with Cancel: whichever gets the lock first owns the entry.
Entry* PopNext() {
  LoaderState& s = L();
  LockGuard<CriticalSection> g(s.queueLock);
  if (s.heap.empty()) return nullptr;
  std::pop_heap(s.heap.begin(), s.heap.end(), ServedLater());
  Entry* e = s.heap.back();
  s.heap.pop_back();
  e->queued = false;
  e->handle->entry = nullptr;
  return e;
}

void QueuedControl::Release() {
  // Only the last reference goes on to the pool.
  if (!DropRef()) return;
  LockGuard<SpinLock> g(g_poolLock);
  g_handlePool.Delete(this);
}

void QueuedControl::Cancel() {
  Entry* e = nullptr;
  {
    LockGuard<CriticalSection> g(L().queueLock);
    if (entry && entry->queued) {
      e = entry;
      RemoveQueued(e);
    }
  }
  if (e) {
    // Done outside the queue lock, because Finish may run the handler's callbacks right here on
    // the cancelling thread. With the entry out of the heap, no other thread can take it.
    Finish(e, kAsyncReadCancelled, MainThreadWork::kLoaderCompletions);
  } else if (IsReady()) {
    // After delivery, only the status word changes. Between the two cases, while the request is
    // being read, decompressed or waiting for delivery, Cancel does nothing.
    status.store(kAsyncReadCancelled, std::memory_order_release);
  }
}

void QueuedControl::SetPriority(u16 priority) {
  LockGuard<CriticalSection> g(L().queueLock);
  if (!entry || !entry->queued) return;
  entry->priority = priority;
  // Keeps the request that the handler sees in step with the entry's own word, which is the one
  // the heap compares.
  entry->request.loaderWords[0] = priority;
  // The entry may have to move either way and its position is not known, so the heap is rebuilt.
  std::make_heap(L().heap.begin(), L().heap.end(), ServedLater());
}

// Puts the buffer in place: the request's, the handler's, or one of the loader's own.
void ProvideBuffer(Entry* e, u32 size) {
  AsyncReadRequest& r = e->request;
  if (r.buffer) return;
  // The handler may answer null, and the loader then allocates: 112 bytes for a size of 100. Only
  // that last case sets the ownership flag, so Deliver leaves the other buffers to their owners.
  if (r.handler) r.buffer = r.handler->AllocateBuffer(r, size);
  if (!r.buffer) {
    r.buffer = size ? GlobalHeap::Alloc(RoundUp16(size)) : g_emptyBuffer;
    e->loaderOwnsBuffer = true;
  }
}

// Counts nesting in the current thread's record, so it must end on the thread that began it.
struct CriticalIoScope {
  ThreadRecord* record = GetCurrentThreadRecord();
  CriticalIoScope() { ++record->criticalIoDepth; }
  ~CriticalIoScope() { --record->criticalIoDepth; }
};

void PushDecompress(Entry* e) {
  LoaderState& s = L();
  {
    LockGuard<SpinLock> g(s.decompressLock);
    e->nextDecompress = nullptr;
    if (s.decompressTail)
      s.decompressTail->nextDecompress = e;
    else
      s.decompressHead = e;
    s.decompressTail = e;
  }
  // Signalled after the lock is released, so the woken thread does not meet it still held.
  Threading::Event::Signal(s.decompressEvent);
}

Entry* PopDecompress() {
  LoaderState& s = L();
  LockGuard<SpinLock> g(s.decompressLock);
  Entry* e = s.decompressHead;
  if (!e) return nullptr;
  s.decompressHead = e->nextDecompress;
  // The tail must not keep pointing at the entry taken out, or the next push would link onto it
  // and leave the head null.
  if (!s.decompressHead) s.decompressTail = nullptr;
  return e;
}

// Set on the loader's own threads: a blocking wait for a read there would wait on itself.
thread_local bool t_loaderThread = false;

// The FileIO thread's work on one entry.
void Process(Entry* e) {
  AsyncReadRequest& r = e->request;
  if (e->pathTooLong) {
    Finish(e, kAsyncReadFailedToOpen, MainThreadWork::kLoaderCompletions);
    return;
  }
  FileHandle file = FileSystem::OpenFile(r.Path(), 0);
  if (!file) {
    Finish(e, kAsyncReadFailedToOpen, MainThreadWork::kLoaderCompletions);
    return;
  }
  // Stays in force until Process returns, so it also covers callbacks that Finish runs on this
  // thread.
  CriticalIoScope io;
  // Size 0 asks for everything from the offset on: a 1000-byte file at offset 200 gives 800. An
  // offset past the end gives 0, and more than 32 bits can hold is cut to 0xFFFFFFFF.
  if (r.size == 0) {
    const u64 fileSize = file.Size64();
    const u64 left = fileSize >= r.offset ? fileSize - r.offset : 0;
    r.size = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(left);
  }
  VfsReadDescription& d = e->description;
  file.File()->MakeReadRequest(VfsReadRange{r.offset, r.size, nullptr}, &d);
  ProvideBuffer(e, r.size);
  if (!d.compressed) {
    // The size becomes what was really read. A short plain read still ends with the done code, so
    // handlers have to look at the size.
    r.size = d.readBytes ? d.source->ReadAt(d.readOffset, r.buffer, static_cast<u32>(d.readBytes)) : 0;
    Finish(e, kAsyncReadDone, MainThreadWork::kLoaderCompletions);
    return;
  }
  e->stored = static_cast<u8*>(GlobalHeap::Alloc(RoundUp16(d.readBytes)));
  const u32 got = d.source->ReadAt(d.readOffset, e->stored, static_cast<u32>(d.readBytes));
  if (got != d.readBytes) {
    CORE_LOG(LOG_ERROR, "AsyncLoader: short read of the archived file '%s'", e->handle->path.c_str());
    r.size = 0;
    Finish(e, kAsyncReadDone, MainThreadWork::kLoaderCompletions);
    return;
  }
  // Decompress works through this file object, so the handle moves into the entry instead of
  // closing when this function returns.
  e->file = std::move(file);
  // From here on the Decompress thread may own and even free the entry.
  PushDecompress(e);
}

void IoThreadMain(void*) {
  t_loaderThread = true;
  LoaderState& s = L();
  for (;;) {
    Threading::Event::Wait(s.ioEvent);
    // Works the queue down after each wake-up. Stop and pause are looked at between entries, so a
    // read once begun is finished, and a stop leaves the remaining entries in the heap.
    for (;;) {
      if (s.stopIo.load(std::memory_order_acquire)) return;
      if (Paused()) break;
      Entry* e = PopNext();
      if (!e) break;
      Process(e);
    }
  }
}

// Kept by the Decompress thread across its jobs: one context, and a scratch buffer that grows to
// the largest need so far. The old contents are not carried over when it grows.
struct DecompressScratch {
  ZSTD_DCtx* context = nullptr;
  u8* scratch = nullptr;
  u32 capacity = 0;
  ~DecompressScratch() {
    if (context) ZSTD_freeDCtx(context);
    GlobalHeap::Free(scratch);
  }
};

void Decompress(Entry* e, DecompressScratch& ds) {
  auto* file = dynamic_cast<ArchiveFile*>(e->file.File());
  CORE_CHECK(file != nullptr);  // only archive files describe compressed reads
  if (!ds.context) ds.context = CreateZstdDecompressionContext();
  const u32 need = file->ScratchCapacity();
  if (need > ds.capacity) {
    GlobalHeap::Free(ds.scratch);
    ds.scratch = static_cast<u8*>(GlobalHeap::Alloc(RoundUp16(need)));
    ds.capacity = need;
  }
  ArchiveFile::DecompressJob job;
  job.description = &e->description;
  job.context = ds.context;
  job.stored = e->stored;
  job.destination = static_cast<u8*>(e->request.buffer);
  job.scratch = ds.scratch;
  job.scratchCapacity = ds.capacity;
  // Until now the size was the requested range; callbacks see what decompression returns.
  e->request.size = file->DecompressRequest(job);
  GlobalHeap::Free(e->stored);
  e->stored = nullptr;
  Finish(e, kAsyncReadDone, MainThreadWork::kDecompressionResults);
}

void DecompressThreadMain(void*) {
  t_loaderThread = true;
  LoaderState& s = L();
  DecompressScratch ds;
  for (;;) {
    Threading::Event::Wait(s.decompressEvent);
    for (;;) {
      // Read before the list is tried. Stop sets this flag only after the FileIO thread has ended,
      // so an empty list seen afterwards stays empty and the thread can leave. Stopping also
      // overrides a pause, so entries already read are still decompressed.
      const bool stopping = s.stopDecompress.load(std::memory_order_acquire);
      if (!stopping && Paused()) break;
      Entry* e = PopDecompress();
      if (!e) {
        if (stopping) return;
        break;
      }
      Decompress(e, ds);
    }
  }
}

}  // namespace

namespace AsyncLoader {

void Start() {
  CORE_CHECK(IsMainThread());
  LoaderState& s = L();
  if (s.started.load()) return;
  // Cleared so that the loader can be started again after a Stop.
  s.stopIo = false;
  s.stopDecompress = false;
  // The loader starts paused: requests are queued, but none is read before ResumeWatchers.
  s.state.store(kStatePaused, std::memory_order_release);
  s.ioEvent = Threading::Event::Acquire(0, "AsyncLoader/IORequestEvent");
  s.decompressEvent = Threading::Event::Acquire(0, "AsyncLoader/decompressRequestEvent");
  s.ioThread = CreateNamedThread(kThreadStackSize, kThreadPriorityNormal, IoThreadMain, nullptr, "FileIO");
  s.decompressThread =
      CreateNamedThread(kThreadStackSize, kThreadPriorityNormal, DecompressThreadMain, nullptr, "Decompress");
  s.started.store(true, std::memory_order_release);
}

void Stop() {
  CORE_CHECK(IsMainThread());
  LoaderState& s = L();
  if (!s.started.load()) return;
  {
    LockGuard<CriticalSection> g(s.queueLock);
    s.started.store(false, std::memory_order_release);  // requests from now on are read at once
  }
  s.stopIo.store(true, std::memory_order_release);
  Threading::Event::Signal(s.ioEvent);
  // The FileIO thread is joined before the Decompress thread is told to stop, because it can still
  // push one last entry.
  WaitForThread(s.ioThread);
  s.stopDecompress.store(true, std::memory_order_release);
  Threading::Event::Signal(s.decompressEvent);
  WaitForThread(s.decompressThread);
  // Both threads have ended, and enqueuing signals only while the started flag is set, so neither
  // event has a user left.
  Threading::Event::Release(s.ioEvent);
  Threading::Event::Release(s.decompressEvent);
  s.ioEvent = nullptr;
  s.decompressEvent = nullptr;
  s.state.store(kStatePaused, std::memory_order_release);

  // What is still queued is delivered as cancelled, here on the main thread.
  for (;;) {
    Entry* e = PopNext();
    if (!e) break;
    e->code = kAsyncReadCancelled;
    // Delivered directly, because this already is the main thread and there is no need to post.
    Deliver(e);
  }
  // Runs the completions that were posted before the threads ended, so none is left waiting for a
  // later drain.
  MainThreadWork::Drain(MainThreadWork::kLoaderCompletions);
  MainThreadWork::Drain(MainThreadWork::kDecompressionResults);
}

bool IsStarted() { return L().started.load(std::memory_order_acquire); }
bool IsLoaderThread() { return t_loaderThread; }
u32 StateWord() { return L().state.load(std::memory_order_acquire); }
void SetSynchronous(bool on) { L().synchronous.store(on ? 1 : 0, std::memory_order_release); }
bool IsSynchronous() { return L().synchronous.load(std::memory_order_acquire) != 0; }

// For callers that know the loader is running; a stopped loader fails the check.
void Enqueue(AsyncReadRequest request, FileAsyncControl** handle) { CORE_CHECK(EnqueueIfStarted(request, handle)); }

bool EnqueueIfStarted(const AsyncReadRequest& request, FileAsyncControl** handle) {
  LoaderState& s = L();
  CORE_CHECK(!(request.flags & kAsyncReadNow));
  CORE_CHECK(request.classWord < 0xFFFF);
  CORE_CHECK(request.requestClass < kPendingClassCount);
  // A size of 0 means the rest of the file, whose length a caller's own buffer could not be
  // matched to.
  CORE_CHECK(request.buffer == nullptr || request.size != 0);
  CORE_CHECK(request.path != nullptr && request.pathLength != 0);
  CORE_CHECK(handle == nullptr || *handle == nullptr);

  Entry* e;
  QueuedControl* h;
  {
    LockGuard<SpinLock> g(g_poolLock);
    e = g_entryPool.New<Entry>();
    h = g_handlePool.New<QueuedControl>();
  }
  // One reference is the loader's; the second exists only when the caller asked for the handle and
  // has to release it.
  h->Init(request.Path(), request.extra, handle ? 2 : 1);
  e->pathTooLong = request.pathLength > kMaxPath;
  e->request = request;
  // Switched from the caller's string to the handle's copy, so the caller's need not outlive this
  // call.
  e->request.path = h->path.c_str();
  e->request.pathLength = h->path.Length();
  e->handle = h;
  e->priority = request.loaderWords[0];
  e->order = request.loaderWords[1];

  {
    // Under the queue lock: Stop clears the started flag under it, so nothing is queued after its
    // final sweep, and the events stay valid while they are signalled here.
    LockGuard<CriticalSection> g(s.queueLock);
    if (s.started.load(std::memory_order_acquire)) {
      const u32 pendingNow = s.pending[request.requestClass].fetch_add(1, std::memory_order_acq_rel) + 1;
      CORE_CHECK(pendingNow <= kMaxPendingPerClass);
      // Written while the lock still keeps the FileIO thread from taking the entry, so callbacks
      // run after the caller's pointer is set.
      if (handle) *handle = h;
      e->sequence = s.nextSequence++;
      e->queued = true;
      h->entry = e;
      s.heap.push_back(e);
      std::push_heap(s.heap.begin(), s.heap.end(), ServedLater());
      // While paused no signal is needed: ResumeWatchers wakes both threads.
      if (!Paused()) Threading::Event::Signal(s.ioEvent);
      return true;
    }
  }
  // The loader is not running. Nothing else has seen the two objects, so they go straight back to
  // the pools; no callback runs and `*handle` stays null.
  LockGuard<SpinLock> g(g_poolLock);
  g_handlePool.Delete(h);
  g_entryPool.Delete(e);
  return false;
}

u32 PendingCount(u32 requestClass) {
  CORE_CHECK(requestClass < kPendingClassCount);
  return L().pending[requestClass].load(std::memory_order_acquire);
}

u32 LiveEntryCount() {
  LockGuard<SpinLock> g(g_poolLock);
  return static_cast<u32>(g_entryPool.LiveCount());
}

u32 LiveHandleCount() {
  LockGuard<SpinLock> g(g_poolLock);
  return static_cast<u32>(g_handlePool.LiveCount());
}

}  // namespace AsyncLoader

namespace FileSystem {

void ResumeWatchers() {
  CORE_CHECK(IsMainThread());
  LoaderState& s = L();
  if (!s.started.load(std::memory_order_acquire) || s.state.load() != AsyncLoader::kStatePaused) return;
  // Set before the signals, since a woken thread checks the state and would go back to waiting if
  // it still read paused.
  s.state.store(AsyncLoader::kStateRunning, std::memory_order_release);
  Threading::Event::Signal(s.ioEvent);
  Threading::Event::Signal(s.decompressEvent);
}

void PauseWatchers() {
  CORE_CHECK(IsMainThread());
  LoaderState& s = L();
  // Does not wait for the threads: an entry in hand is still finished.
  if (s.started.load(std::memory_order_acquire)) s.state.store(AsyncLoader::kStatePaused, std::memory_order_release);
}

}  // namespace FileSystem

LoaderResumeScope::LoaderResumeScope() {
  if (!IsMainThread() || !AsyncLoader::IsStarted() || AsyncLoader::StateWord() != AsyncLoader::kStatePaused) return;
  FileSystem::ResumeWatchers();
  // Remembered so that only the scope that resumed the loader pauses it again. A nested scope
  // finds it running and changes nothing.
  m_resumed = true;
}

LoaderResumeScope::~LoaderResumeScope() {
  // The loader may have been stopped inside the scope, and then there is nothing to pause.
  if (m_resumed && AsyncLoader::IsStarted()) FileSystem::PauseWatchers();
}
