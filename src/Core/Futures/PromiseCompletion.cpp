/*
 * Producers link nodes through their own next field into one global list, and the main thread
 * detaches that list whole under the lock, then applies it unlocked in posting order.
 */
#include "Core/Futures/PromiseCompletion.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Futures/PromiseState.h"

namespace {

struct Queue {
  PromiseCompletionNode* head = nullptr;
  PromiseCompletionNode* tail = nullptr;
  u32 count = 0;
  SpinLock lock;
};
// Constant-initialised: usable from any static initialiser and from threads that outlive main's
// statics by a moment.
constinit Queue g_queue;

}  // namespace

namespace PromiseCompletion {

void Post(PromiseCompletionNode* node) {
  CORE_CHECK(node != nullptr && node->apply != nullptr);
  node->next = nullptr;
  LockGuard<SpinLock> guard(g_queue.lock);
  // Head and tail are null together, so a null tail means an empty list.
  if (g_queue.tail)
    g_queue.tail->next = node;
  else
    g_queue.head = node;
  g_queue.tail = node;
  ++g_queue.count;
}

u32 Run() {
  FuturesDetail::CheckPromiseThread();
  PromiseCompletionNode* batch;
  {
    // The lock covers the detach alone, so a continuation run by apply can call Post; its node
    // starts a fresh list.
    LockGuard<SpinLock> guard(g_queue.lock);
    batch = g_queue.head;
    g_queue.head = g_queue.tail = nullptr;
    g_queue.count = 0;
  }
  u32 n = 0;
  while (batch) {
    PromiseCompletionNode* next = batch->next;
    batch->apply(batch);  // frees the node
    batch = next;
    ++n;
  }
  return n;
}

bool HasWork() {
  LockGuard<SpinLock> guard(g_queue.lock);
  return g_queue.head != nullptr;
}

u32 PendingCount() {
  LockGuard<SpinLock> guard(g_queue.lock);
  return g_queue.count;
}

}  // namespace PromiseCompletion
