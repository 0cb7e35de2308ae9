// `BenchmarkLoad`: a steady load of `rate` commands a second on the socket service's loop, for the
// endpoints' benchmark console commands (redis_bench, postgres_bench). The owner's send callable starts
// one command (its serial given) and reports its answer through `Answered`; every second one line
// "<name>: N sent, M answered in S s" is logged and the window's counters start again. A stalled loop
// does not burst afterwards: at most a second's worth is due at once. Rate 0 stops. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Types/Function.h"

namespace Vesnor::async {

class BenchmarkLoad {
 public:
  using SendFn = InplaceFunction<void(u64 serial)>;

  BenchmarkLoad() : m_alive(PromiseRef::Create(this)) {}
  ~BenchmarkLoad() { m_alive.ReleaseOwner(); }
  BenchmarkLoad(const BenchmarkLoad&) = delete;
  BenchmarkLoad& operator=(const BenchmarkLoad&) = delete;

  // name: the report lines' prefix (a constant text).
  void SetRate(f64 rate, const char* name, SendFn send);
  void Answered() { ++m_answered; }
  f64 Rate() const { return m_rate; }
  // Of the current window.
  u64 Sent() const { return m_sent; }
  u64 AnsweredCount() const { return m_answered; }
  // A weak token of this load, for answers that come after it is gone.
  PromiseRef Alive() const { return m_alive.Weak(); }

 private:
  void Tick();

  PromiseRef m_alive;
  SendFn m_send;
  const char* m_name = "";
  f64 m_rate = 0;
  f64 m_credit = 0;  // commands due but not sent yet
  i64 m_windowStart = 0;
  i64 m_lastTick = 0;
  u64 m_serial = 0;
  u64 m_sent = 0;
  u64 m_answered = 0;
  bool m_tickQueued = false;
};

}  // namespace Vesnor::async
