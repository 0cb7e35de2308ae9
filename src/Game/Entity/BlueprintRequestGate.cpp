/*
 * Spaces out requests by giving each a future that is completed at once or queued for a later
 * Update. Acquire and Update share one burst count and last-request time, so releasing a ticket
 * lengthens the next gap just as a new request does.
 */
#include "Game/Entity/BlueprintRequestGate.h"

#include "Core/Time/Clock.h"

namespace {
BlueprintRequestGate* s_gate = nullptr;
}  // namespace

BlueprintRequestGate::BlueprintRequestGate(Clock clock) : m_clock(clock) {}

BlueprintRequestGate::~BlueprintRequestGate() {
  ReleaseAll();
  if (s_gate == this) s_gate = nullptr;
}

i64 BlueprintRequestGate::Now() const { return m_clock ? m_clock() : GetUnixTimeMs(); }

i64 BlueprintRequestGate::Gap(i32 count) {
  // The shift stops at 4, so a long burst cannot overflow it: count 8 gives 50 << 4 = 800, cut to
  // 600.
  const i32 doublings = count - 4 < 4 ? count - 4 : 4;
  const i64 gap = i64(50) << (doublings > 0 ? doublings : 0);
  return gap < 600 ? gap : 600;
}

ResultFuture BlueprintRequestGate::Acquire() {
  const i64 now = Now();
  if (now - m_lastMs >= kQuietMs) {
    m_count = 0;
    m_lastMs = now;
    return MakeReadyResultFuture(ErrorCode::OK);
  }
  ++m_count;
  m_lastMs = now;
  if (m_count <= kQuickRequests) return MakeReadyResultFuture(ErrorCode::OK);
  // Only the first ticket to wait sets the release time; later ones raise the count without
  // delaying it.
  if (m_queue.Empty()) m_nextMs = now + Gap(m_count);
  return m_queue.EmplaceBack().GetFuture();
}

void BlueprintRequestGate::Update() {
  if (m_queue.Empty()) return;
  const i64 now = Now();
  if (now < m_nextMs) return;
  if (now - m_lastMs > kQuietMs - 1) {
    m_count = 0;
    m_lastMs = now;
  } else {
    ++m_count;
    m_lastMs = now;
    if (m_count > kQuickRequests) m_nextMs = now + Gap(m_count);
  }
  // Taken off the queue before completion, since a continuation may call Acquire and change
  // m_queue.
  ResultPromise ticket = std::move(m_queue[0]);
  m_queue.EraseAt(0);
  ticket.SetOk();
}

void BlueprintRequestGate::ReleaseAll() {
  // Taken out first: a continuation may ask for a new ticket.
  Vector<ResultPromise> queued = std::move(m_queue);
  m_queue = Vector<ResultPromise>();
  m_count = 0;
  m_lastMs = 0;
  m_nextMs = 0;
  for (ResultPromise& ticket : queued) ticket.SetError(ErrorCode::GENERIC);
}

BlueprintRequestGate* BlueprintRequestGate::Get() { return s_gate; }
void BlueprintRequestGate::Set(BlueprintRequestGate* gate) { s_gate = gate; }
