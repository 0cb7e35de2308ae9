/*
 * Keeps waiting requests in arrival order in a circular array, moving them in and out, so neither
 * Push nor Pop copies a promise.
 */
#include "Persistence/VesnoRedis/RedisRequestRing.h"

void RedisRequestRing::Grow() {
  const u32 old = Capacity();
  Vector<RedisPendingRequest> bigger;
  bigger.Resize(old == 0 ? kFirstCapacity : old * kGrowth);
  u32 n = 0;
  // Without storage head equals tail, so the loop ends before "% old" could divide by zero.
  for (u32 i = m_head; i != m_tail; i = (i + 1) % old) bigger[n++] = std::move(m_entries[i]);
  m_entries = std::move(bigger);
  m_head = 0;
  m_tail = n;
}

void RedisRequestRing::Push(RedisPendingRequest&& request) {
  if (Capacity() == 0 || (m_tail + 1) % Capacity() == m_head) Grow();
  m_entries[m_tail] = std::move(request);
  m_tail = (m_tail + 1) % Capacity();
}

bool RedisRequestRing::Pop(RedisPendingRequest& out) {
  if (Empty()) return false;
  out = std::move(m_entries[m_head]);
  m_head = (m_head + 1) % Capacity();
  return true;
}
