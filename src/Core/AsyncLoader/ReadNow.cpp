// The dispatch of requests and the immediate read with its handle.
#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/FilePath.h"

namespace {

alignas(16) u8 g_emptyReadBuffer[16];

// The handle of an immediate read: complete when the request call returns.
struct PhonyControl final : FileAsyncControl {
  FilePath path;
  AsyncReadRequest request;
  std::atomic<u32> status{kAsyncReadDone};

  void Release() override;
  bool IsReady() const override { return true; }
  StringView Path() const override { return path.View(); }
  u32 Status() const override { return status.load(std::memory_order_acquire); }
  void Cancel() override { status.store(kAsyncReadCancelled, std::memory_order_release); }

  void Init(const AsyncReadRequest& r) {
    path.Assign(r.Path());
    request = r;
    // The copied record still points at the caller's path text, which may go away after the call,
    // so it is redirected to the handle's own copy.
    request.path = path.c_str();
    request.pathLength = path.Length();
    status.store(kAsyncReadDone, std::memory_order_relaxed);
    m_extra = r.extra;
    m_refs.store(2, std::memory_order_relaxed);  // the caller's and this read's
  }
};

CriticalSection g_phonyLock{500};
ObjectPool g_phonyPool("Core/PhonyFileAsyncControl", sizeof(PhonyControl));

void PhonyControl::Release() {
  // Counting starts at 2, so the release at the end of ReadNow normally leaves 1 for the caller.
  // Whichever release comes last deletes the handle, and only that one needs the pool lock.
  if (!DropRef()) return;
  LockGuard<CriticalSection> g(g_phonyLock);
  CORE_CHECK(g_phonyPool.LiveCount() > 0);
  g_phonyPool.Delete(this);
}

}  // namespace

namespace AsyncLoader {

void ReadNow(FileHandle& file, const AsyncReadRequest& request, FileAsyncControl** handle) {
  AsyncReadRequest local;
  AsyncReadRequest* r = &local;
  PhonyControl* h = nullptr;
  if (handle) {
    CORE_CHECK(*handle == nullptr);
    {
      LockGuard<CriticalSection> g(g_phonyLock);
      h = g_phonyPool.New<PhonyControl>();
    }
    h->Init(request);
    *handle = h;
    r = &h->request;
  } else {
    local = request;
  }

  u32 code = kAsyncReadFailedToOpen;
  bool loaderOwnsBuffer = false;
  if (file) {
    if (r->size == 0) {
      file.Flush();
      const u64 fileSize = file.Size64();
      // An offset past the end leaves the size at 0, which still completes as done. For a
      // 1000-byte file, offset 200 gives 800 bytes and offset 1200 gives 0.
      if (fileSize >= r->offset) {
        const u64 left = fileSize - r->offset;
        r->size = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(left);
      }
    }
    if (!r->buffer) {
      if (r->handler) r->buffer = r->handler->AllocateBuffer(*r, r->size);
      if (!r->buffer) {
        // The allocation is rounded up to a multiple of 16, so 100 bytes take 112; widening to
        // size_t first keeps a size near 4 GiB from wrapping. An empty read gets the static
        // buffer, so callbacks still receive a non-null pointer.
        r->buffer = r->size ? GlobalHeap::Alloc((size_t(r->size) + 15) & ~size_t(15)) : g_emptyReadBuffer;
        loaderOwnsBuffer = true;
      }
    }
    r->size = r->size ? file.ReadAt(r->buffer, r->offset, r->size) : 0;
    code = kAsyncReadDone;
  } else {
    r->size = 0;
  }
  // The status is stored before the callbacks, so one that looks at the handle finds the final
  // code.
  if (h) h->status.store(code, std::memory_order_release);

  if (r->handler) {
    if (!(r->flags & kAsyncReadNoComplete)) r->handler->OnComplete(*r, code);
    if (!(r->flags & kAsyncReadNoFinished)) r->handler->OnFinished(*r, code);
  }
  // The loader's buffer holds data only during the callbacks.
  if (loaderOwnsBuffer && r->buffer != g_emptyReadBuffer) GlobalHeap::Free(r->buffer);
  // With a handle this record lives on after the call; clearing the pointer keeps it from
  // referring to freed memory.
  if (loaderOwnsBuffer) r->buffer = nullptr;
  if (h) h->Release();
}

void Request(const AsyncReadRequest& request, FileAsyncControl** handle) {
  CORE_CHECK(request.path != nullptr && request.pathLength != 0);
  const bool now = (request.flags & kAsyncReadNow) || !IsStarted() || IsSynchronous();
  // EnqueueIfStarted can still refuse when Stop ran after the IsStarted test. It has then given no
  // handle, so ReadNow finds the caller's pointer null as it requires.
  if (now || !EnqueueIfStarted(request, handle)) {
    FileHandle file;
    // A path the file system would cut names another file: it fails to open instead.
    if (request.pathLength <= kMaxPath) file = FileSystem::OpenFile(request.Path(), 0);
    ReadNow(file, request, handle);
    file.Close();
  }
}

u32 LivePhonyHandleCount() {
  LockGuard<CriticalSection> g(g_phonyLock);
  return static_cast<u32>(g_phonyPool.LiveCount());
}

}  // namespace AsyncLoader
