#include "Net/BenchmarkLoad.h"

#include "Core/Base/Log.h"
#include "Core/Time/Timer.h"
#include "Net/AsyncService.h"

namespace Vesnor::async {

namespace {
constexpr i64 kTickMs = 10;
i64 NowMs() { return static_cast<i64>(ClockMilliseconds()); }
}  // namespace

void BenchmarkLoad::SetRate(f64 rate, const char* name, SendFn send) {
  CORE_LOG(LOG_INFO, "%s: SetBanchmarkRate %.1f", name, rate);
  m_rate = rate > 0 ? rate : 0;
  m_name = name;
  m_send = std::move(send);
  m_sent = m_answered = 0;
  m_windowStart = m_lastTick = NowMs();
  m_credit = 0;
  if (m_rate > 0 && !m_tickQueued) Tick();
}

void BenchmarkLoad::Tick() {
  m_tickQueued = false;
  if (m_rate <= 0) return;
  const i64 now = NowMs();
  m_credit += m_rate * static_cast<f64>(now - m_lastTick) / 1000.0;
  m_lastTick = now;
  if (m_credit > m_rate) m_credit = m_rate;
  while (m_credit >= 1 && m_rate > 0) {
    m_credit -= 1;
    ++m_sent;
    m_send(m_serial++);
  }
  if (now - m_windowStart >= 1000) {
    CORE_LOG(LOG_INFO, "%s: %llu sent, %llu answered in %.1f s", m_name, static_cast<unsigned long long>(m_sent),
             static_cast<unsigned long long>(m_answered), static_cast<f64>(now - m_windowStart) / 1000.0);
    m_sent = m_answered = 0;
    m_windowStart = now;
  }
  m_tickQueued = true;
  AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (alive.IsAlive()) static_cast<BenchmarkLoad*>(alive.Owner())->Tick();
      },
      kTickMs);
}

}  // namespace Vesnor::async
