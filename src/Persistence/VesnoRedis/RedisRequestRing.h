// The ring of Redis requests that wait for a free connection.
//
// A request holds its argument array (moved in from the caller), the performance-counter ticks when it
// was queued (for the queue-wait histogram) and the promise whose future the caller holds. The ring is
// empty when head equals tail and full when one more entry would make them equal, so it holds at most
// capacity - 1 requests; pushing into a full ring (or one without storage) grows it to 32 entries
// first, then four times the capacity, with the waiting requests moved in order to the start. Bursts
// therefore reallocate rarely. Dropping the ring drops the promises: their futures fail with
// PROMISE_BROKEN. A channel keeps its commands in flight in one too (sent, arguments dropped, the
// promise of each reply in the order the replies come). One owner thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"

struct RedisPendingRequest {
  DictArray arguments;
  i64 enqueueTicks = 0;
  DictValuePromise promise;
};

class RedisRequestRing {
 public:
  static constexpr u32 kFirstCapacity = 32;
  static constexpr u32 kGrowth = 4;

  bool Empty() const { return m_head == m_tail; }
  u32 Length() const { return m_tail >= m_head ? m_tail - m_head : m_tail + Capacity() - m_head; }
  u32 Capacity() const { return m_entries.Size(); }

  // Appends at the tail, growing first when full.
  void Push(RedisPendingRequest&& request);
  // Takes the oldest request; false when empty.
  bool Pop(RedisPendingRequest& out);
  // The oldest request, null when empty.
  RedisPendingRequest* Front() { return Empty() ? nullptr : &m_entries[m_head]; }

 private:
  void Grow();

  Vector<RedisPendingRequest> m_entries;
  u32 m_head = 0;
  u32 m_tail = 0;
};
