/*
 * Hands out events from a process-wide pool and implements waiting on them with a mutex, a
 * condition variable and a flag. An event moves between a free list for its reset kind and the
 * live list, both guarded by the pool's spin lock. Signalling and waiting take only the event's
 * own mutex, so they do not contend with the pool.
 */
#include "Core/Threading/ThreadEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"

namespace Threading {

struct NativeEvent {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  bool manual = false;
};

namespace {
struct EventPool {
  SpinLock lock;
  // Linked through nextLive, which an event can reuse because it is never on a free list and the
  // live list at once.
  Event* freeList[2] = {nullptr, nullptr};  // by reset kind: [0] auto, [1] manual
  Event* live = nullptr;
  u32 liveCount = 0;
  u32 nextId = 1;
};
EventPool g_pool;
}  // namespace

Event* Event::Acquire(u32 flags, const char* name) {
  const u32 kind = flags & kManualReset;
  Event* event = nullptr;
  {
    // The lock is dropped before the heap call below; a popped event is on neither list, so only
    // this thread can reach it.
    LockGuard<SpinLock> guard(g_pool.lock);
    event = g_pool.freeList[kind];
    if (event) g_pool.freeList[kind] = event->nextLive;
  }
  if (!event) {
    // One block holds both objects, the Event first and its NativeEvent right behind it.
    void* mem = GlobalHeap::Alloc(sizeof(Event) + sizeof(NativeEvent), alignof(NativeEvent));
    event = new (mem) Event();
    event->handle = new (static_cast<u8*>(mem) + sizeof(Event)) NativeEvent();
    event->handle->manual = kind != 0;
    event->flags = kind | kNativeCreated;
    event->valid = true;
  }
  if (!event->valid || !event->handle) {
    CORE_LOG(LOG_ERROR, "CreateEventA() failed: %x", 0u);
    CORE_TRAP();
  }
  event->name = name;
  LockGuard<SpinLock> guard(g_pool.lock);
  event->flags |= kInUse;
  // A reused event gets a new id with each Acquire.
  event->id = g_pool.nextId++;
  event->prevLive = nullptr;
  event->nextLive = g_pool.live;
  if (g_pool.live) g_pool.live->prevLive = event;
  g_pool.live = event;
  ++g_pool.liveCount;
  return event;
}

void Event::Release(Event* event) {
  if (!event) return;
  CORE_CHECK((event->flags & (kNativeCreated | kInUse)) == (kNativeCreated | kInUse));
  // Clears a leftover signal, so the next Acquire gets the event unsignalled.
  Reset(event);
  LockGuard<SpinLock> guard(g_pool.lock);
  if (event->prevLive)
    event->prevLive->nextLive = event->nextLive;
  else
    g_pool.live = event->nextLive;
  if (event->nextLive) event->nextLive->prevLive = event->prevLive;
  --g_pool.liveCount;
  // The reset kind and kNativeCreated stay set; a second Release without an Acquire fails the
  // check above.
  event->flags &= ~kInUse;
  event->name = nullptr;
  event->prevLive = nullptr;
  const u32 kind = event->flags & kManualReset;
  event->nextLive = g_pool.freeList[kind];
  g_pool.freeList[kind] = event;
}

void Event::Signal(Event* event) {
  CORE_CHECK(event && (event->flags & kInUse));
  NativeEvent* n = event->handle;
  // Notified under the lock: a woken waiter may release the event the moment the lock is free.
  std::lock_guard<std::mutex> guard(n->mutex);
  // The flag outlasts the notification, so a later Wait returns at once; two signals before an
  // auto-reset wait let only one through.
  n->signalled = true;
  if (n->manual)
    n->cv.notify_all();
  else
    n->cv.notify_one();
}

void Event::Reset(Event* event) {
  CORE_CHECK(event && event->handle);
  std::lock_guard<std::mutex> guard(event->handle->mutex);
  event->handle->signalled = false;
}

void Event::Wait(Event* event) {
  CORE_CHECK(event && (event->flags & kInUse));
  NativeEvent* n = event->handle;
  std::unique_lock<std::mutex> lock(n->mutex);
  n->cv.wait(lock, [n] { return n->signalled; });
  // Cleared under the mutex, before another waiter can see it.
  if (!n->manual) n->signalled = false;
}

bool Event::WaitFor(Event* event, u32 timeoutMs) {
  CORE_CHECK(event && (event->flags & kInUse));
  NativeEvent* n = event->handle;
  std::unique_lock<std::mutex> lock(n->mutex);
  // A timeout of 0 tests the flag without sleeping, yet still consumes an auto-reset signal.
  if (!n->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [n] { return n->signalled; })) return false;
  if (!n->manual) n->signalled = false;
  return true;
}

bool Event::IsSignalled(const Event* event) {
  CORE_CHECK(event && event->handle);
  std::lock_guard<std::mutex> guard(event->handle->mutex);
  return event->handle->signalled;
}

u32 Event::LiveCount() {
  LockGuard<SpinLock> guard(g_pool.lock);
  return g_pool.liveCount;
}

}  // namespace Threading
