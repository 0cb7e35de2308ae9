// The asynchronous loader: a priority queue of file read requests served by the "FileIO" thread, with
// a "Decompress" thread for compressed archive data, and the request calls built on it.
//
// State: a started flag (set by Start on the main thread, which creates the events
// "AsyncLoader/IORequestEvent" and "AsyncLoader/decompressRequestEvent" and both threads); a state
// word, 1 running or 2 paused (the threads start paused and take nothing while paused); a synchronous
// switch (when set every request is read at once on the calling thread). The state word changes only
// on the main thread (`FileSystem::ResumeWatchers` / `FileSystem::PauseWatchers`).
//
// Requests may be made on any thread. Queued entries ("Core/AsyncLoaderEntry") and their handles
// ("Core/FileAsyncControl") come from named object pools behind one lock. Every queued request is
// counted in the pending counter of its class until its completion has been delivered.
#pragma once
#include "Core/AsyncLoader/AsyncReadRequest.h"
#include "Core/FileSystem/FileHandle.h"

class IAllocator;
struct GraphEvent;

namespace AsyncLoader {
constexpr u32 kStateRunning = 1;
constexpr u32 kStatePaused = 2;
constexpr u32 kPendingClassCount = 32;
constexpr u32 kMaxPendingPerClass = 65533;
constexpr size_t kThreadStackSize = 256 * 1024;

using RequestHandle = FileAsyncControl;

// Main thread: creates the events and the threads, paused. A second call while started does nothing.
void Start();
// Main thread: stops both threads (the request being read completes; compressed data already read is
// decompressed and delivered), then delivers every request still queued as cancelled and runs the
// loader's main-thread completions. The loader may be started again afterwards.
void Stop();
bool IsStarted();
// True on the loader's "FileIO" and "Decompress" threads, where waiting for a read never ends.
bool IsLoaderThread();
u32 StateWord();
void SetSynchronous(bool on);
bool IsSynchronous();

// Queues a copy of the request. Requires a started loader, flag bit 0 clear, a class word below 0xFFFF,
// a class below kPendingClassCount and a non-zero size when a buffer is given. With `handle` (which must
// hold null) the caller receives one reference to the queued handle.
void Enqueue(AsyncReadRequest request, FileAsyncControl** handle = nullptr);
// As Enqueue, but false (nothing queued, no handle given) when the loader is not started, which a
// concurrent Stop may have just made so.
bool EnqueueIfStarted(const AsyncReadRequest& request, FileAsyncControl** handle = nullptr);

// Reads at once (flag bit 0, a loader not started, or the synchronous switch) or queues the request.
// An empty path is a broken invariant.
void Request(const AsyncReadRequest& request, FileAsyncControl** handle = nullptr);

// The immediate read of an open file (an empty handle reads nothing: status 3).
void ReadNow(FileHandle& file, const AsyncReadRequest& request, FileAsyncControl** handle = nullptr);

// Outstanding queued requests of a class.
u32 PendingCount(u32 requestClass);
// Entries and queued handles alive (tests and leak checks).
u32 LiveEntryCount();
u32 LiveHandleCount();
u32 LivePhonyHandleCount();

// {data, size} as the slot handlers write it.
struct ReadSlot {
  void* data = nullptr;
  u64 size = 0;
};
struct FlaggedReadSlot {
  void* data = nullptr;
  u64 size = 0;
  u8 loaded = 0;  // set to 1 by the first successful read
};
struct ReadResult {
  u32 code = 0;
  u32 bytes = 0;
};

// Reads a whole file and blocks until it is there. On success `out` receives {buffer, size}, which the
// caller frees through the same allocator (the default allocator when none is given). On the main
// thread a paused loader is resumed for the wait and paused again afterwards.
bool ReadFileSync(StringView path, ReadSlot* out, IAllocator* allocator = nullptr);

// Whole-file reads that count the task-graph event down by one when they complete (dispatching its
// waiters at zero). The slot receives {buffer, size} ({null, 0} on failure) from `allocator` (default
// when null).
void ReadIntoSlot(StringView path, u16 requestClass, ReadSlot* target, GraphEvent* event,
                  IAllocator* allocator = nullptr);
// Class 3; on success the slot's data and size are set and `loaded` becomes 1; on failure it is left.
void ReadIntoFlaggedSlot(StringView path, FlaggedReadSlot* target, GraphEvent* event);

// The standard handlers (static objects).
AsyncReadHandler* SlotReadHandler();
AsyncReadHandler* FlaggedSlotReadHandler();
// target: ReadSlot; signal: u32 status word going 0 → 1 (failed) or 2 (done); aux: allocator.
AsyncReadHandler* StatusSlotReadHandler();
// The loader allocates; aux: optional u32 counter of successes; signal: optional ReadResult; target:
// a GraphEvent counted down by one and released once.
AsyncReadHandler* CountingReadHandler();
}  // namespace AsyncLoader

// The outstanding-load counters the level loading waits on (the classes the standard builders use).
namespace AssetLoader {
inline u32 PendingSlotLoads() { return AsyncLoader::PendingCount(3); }
inline u32 PendingFileLoads() { return AsyncLoader::PendingCount(4); }
}  // namespace AssetLoader

// Main thread: stops the loader.
inline void StopAsyncLoader() { AsyncLoader::Stop(); }

namespace FileSystem {
// Main thread only (trap elsewhere): when the loader is started and paused, marks it running and
// wakes both threads; otherwise nothing.
void ResumeWatchers();
// Main thread only: when the loader is started, marks it paused.
void PauseWatchers();
}  // namespace FileSystem

// Resumes a paused loader for the scope when made on the main thread, and pauses it again at the end
// when it resumed it and the loader is still started.
class LoaderResumeScope {
 public:
  LoaderResumeScope();
  ~LoaderResumeScope();
  LoaderResumeScope(const LoaderResumeScope&) = delete;
  LoaderResumeScope& operator=(const LoaderResumeScope&) = delete;

 private:
  bool m_resumed = false;
};
