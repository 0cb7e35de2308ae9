// File read requests: the request record every background read goes through, the handler interface
// its completion is delivered to, and the reference-counted handle of a request (`FileAsyncControl`).
//
// Ownership: the caller fills a request; the loader and the handle keep copies, so the caller's record
// and path may go away once the request call returns. Handlers are static objects or live as long as
// their requests. A handle is released by every holder of a reference; the last release returns it to
// its pool.
//
// Thread: callbacks run on the loader's "FileIO" thread (or "Decompress" for compressed archive data)
// for queued requests, on the calling thread for immediate ones, and on the main thread from the
// main-thread work pump for queued requests with kAsyncReadOnMainThread.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class AsyncReadHandler;

// Result codes and statuses of a request.
enum AsyncReadStatus : u32 {
  kAsyncReadDone = 0,
  kAsyncReadFailedToOpen = 3,  // no data, size 0
  kAsyncReadCancelled = 4,     // cancelled before the loader took it: no data, size 0
};

enum AsyncReadFlags : u32 {
  kAsyncReadNow = 0x1,           // read at once on the calling thread
  kAsyncReadNoComplete = 0x2,    // do not call OnComplete
  kAsyncReadNoFinished = 0x4,    // do not call OnFinished
  kAsyncReadOnMainThread = 0x8,  // queued requests: deliver the callbacks on the main thread (pump)
};

constexpr u16 kAsyncNoLoaderWord = 0xFFFF;

struct AsyncReadRequest {
  const char* path = nullptr;  // resolved by the virtual file system; must not be empty
  u32 pathLength = 0;
  u64 reserved = 0;
  void* buffer = nullptr;  // destination; null lets the handler or the loader provide one
  u64 offset = 0;          // first byte to read
  u32 size = 0;            // bytes to read, 0 = to the end of the file; afterwards the bytes read
  AsyncReadHandler* handler = nullptr;
  // Read by the loader's queue: [0] priority (lower is served first; 0xFFFF = none, served last),
  // [1] order among requests of one priority (lower first). Equal words keep the order of submission.
  u16 loaderWords[2] = {kAsyncNoLoaderWord, kAsyncNoLoaderWord};
  u32 flags = 0;
  u16 requestClass = 0;    // index of the loader's pending counter for this kind of request
  u16 classWord = 0;       // must stay below 0xFFFF
  void* target = nullptr;  // handler fields
  void* aux = nullptr;
  void* signal = nullptr;
  void* extra = nullptr;  // also kept in the handle

  StringView Path() const { return StringView(path, pathLength); }
  void SetPath(StringView p) {
    path = p.ptr;
    pathLength = p.len;
  }
};

class AsyncReadHandler {
 public:
  virtual ~AsyncReadHandler() = default;
  // A buffer for `size` bytes, or null to let the loader allocate one (freed after the callbacks).
  virtual void* AllocateBuffer(AsyncReadRequest& request, u32 size) {
    (void)request;
    (void)size;
    return nullptr;
  }
  // code: kAsyncReadDone (request.buffer / request.size hold the data), kAsyncReadFailedToOpen or
  // kAsyncReadCancelled.
  virtual void OnComplete(AsyncReadRequest& request, u32 code) {
    (void)request;
    (void)code;
  }
  virtual void OnFinished(AsyncReadRequest& request, u32 status) {
    (void)request;
    (void)status;
  }
};

// The handle of a request. Every reference is given back with Release.
class FileAsyncControl {
 public:
  virtual ~FileAsyncControl() = default;
  // Drops one reference; the last one returns the handle to its pool.
  virtual void Release() = 0;
  // True once the completion was delivered (or the request was cancelled and delivered as such).
  virtual bool IsReady() const = 0;
  virtual StringView Path() const = 0;
  // kAsyncReadDone, kAsyncReadFailedToOpen or kAsyncReadCancelled; meaningful once ready.
  virtual u32 Status() const = 0;
  virtual void Reserved() {}
  // A request still waiting in the queue completes at once with kAsyncReadCancelled; one the loader
  // has already taken completes as usual. On a completed request only the status becomes 4.
  virtual void Cancel() = 0;
  // Moves a queued request in the queue (loader word 0); no effect once it was taken.
  virtual void SetPriority(u16 priority) { (void)priority; }
  virtual void Reserved2() {}

  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  u32 RefCount() const { return m_refs.load(std::memory_order_relaxed); }
  // The request's extra field.
  void* Extra() const { return m_extra; }

 protected:
  // Drops one reference; true when it was the last.
  bool DropRef() { return m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
  std::atomic<u32> m_refs{0};
  void* m_extra = nullptr;
};
