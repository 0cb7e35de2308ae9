#include "Game/Network/TickDelayEstimator.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
// Ticks are counters that wrap: their sums and differences are taken modulo 2^32, also for the
// values a client sends, which may be anything.
i32 Wrapped(u32 v) { return static_cast<i32>(v); }
}  // namespace

void TickDelayEstimator::Update(i32 r, i32 ack, i32 local) {
  m_lastRemoteTick = r;
  m_lastAckTick = ack;
  const f32 d = f32(Wrapped(u32(r) - u32(local)));
  if (m_offsetAverage == 0.0f) m_offsetAverage = d;
  const f32 e = std::fabs(m_offsetAverage - d);
  m_offsetAverage += (d - m_offsetAverage) * kAverageWeight;
  m_jitter += (e - m_jitter) * (e > m_jitter ? kJitterRise : kJitterFall);
  i32 buffer = i32(std::ceil(2.0f * m_jitter + 0.4f));
  m_bufferTicks = buffer < kMinBuffer ? kMinBuffer : buffer > kMaxBuffer ? kMaxBuffer : buffer;
  const i32 forced = Net_JitterBuffer.Int();
  const i32 target = forced != 0 ? forced : m_bufferTicks;
  const i32 current = Wrapped(u32(m_delta) + u32(r) - u32(local));
  if (current > target || current < 0) {
    m_delta = Wrapped(u32(target / 2) - u32(r) + u32(local));
    CORE_LOG(LOG_DEBUG, "SnapshotManager: Delta changed %d (%+d)", m_delta, current);
  }
  if (ack != -1) {
    // A tick behind the acknowledged one counts as the longest lag.
    const u32 lag = u32(current) - u32(ack) + u32(local);
    m_viewLag = lag > u32(kMaxViewLag) ? kMaxViewLag : i32(lag);
  }
  if (m_count == kHistory) {
    m_first = (m_first + 1) % kHistory;
    --m_count;
  }
  m_history[(m_first + m_count) % kHistory] = {Wrapped(u32(m_delta) + u32(r)), r};
  ++m_count;
}
