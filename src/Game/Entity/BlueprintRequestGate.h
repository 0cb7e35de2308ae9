// The rate limiter every blueprint request of the client waits on: a ticket per request. A few
// requests in quick succession pass at once (the first within a second of quiet, then three more);
// after that the tickets leave one per game-logic update at growing intervals of 50, 100, 200, 400
// and then 600 ms, until a second passes without a request.
//
// Times are Unix milliseconds of the process clock, or of the clock a test installs. Main thread only:
// tickets are futures whose continuations run when `Update` completes them.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"

class BlueprintRequestGate {
 public:
  using Clock = i64 (*)();
  static constexpr i64 kQuietMs = 1000;     // a request this long after the last starts a new burst
  static constexpr i32 kQuickRequests = 3;  // passed at once after the first of a burst

  // Null: the process clock.
  explicit BlueprintRequestGate(Clock clock = nullptr);
  // Queued tickets fail as in ReleaseAll.
  ~BlueprintRequestGate();
  BlueprintRequestGate(const BlueprintRequestGate&) = delete;
  BlueprintRequestGate& operator=(const BlueprintRequestGate&) = delete;

  // The ticket: complete (OK) when the request may leave now, otherwise queued.
  ResultFuture Acquire();
  // Once per frame: when tickets wait and their time has come, the oldest is completed (OK).
  void Update();
  // Every queued ticket fails GENERIC in queue order; the counters start again.
  void ReleaseAll();

  u32 Waiting() const { return m_queue.Size(); }
  i64 NextMs() const { return m_nextMs; }

  // The gate of the user blueprint cache; null before it is created.
  static BlueprintRequestGate* Get();
  static void Set(BlueprintRequestGate* gate);

 private:
  i64 Now() const;
  // The gap after the count-th quick request: 50 × 2^min(count − 4, 4) ms, at most 600.
  static i64 Gap(i32 count);

  Clock m_clock;
  i32 m_count = 0;
  i64 m_lastMs = 0;
  i64 m_nextMs = 0;
  Vector<ResultPromise> m_queue;
};
