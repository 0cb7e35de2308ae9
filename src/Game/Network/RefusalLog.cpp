/*
 * Limits refusal messages to one per client and kind in a second, and counts the rest. Take tells
 * the caller whether to log: true opens a window, false adds to its count. The count is logged
 * when a later Take or Flush finds the window over, so Flush has to be called regularly for counts
 * to appear once refusals stop.
 */
#include "Game/Network/RefusalLog.h"

#include <chrono>

#include "Core/Base/Log.h"

namespace RefusalLog {
namespace {
struct Window {
  u64 startMs = 0;
  u32 suppressed = 0;
  bool open = false;
};
Window g_windows[kClients][kKinds];

u64 NowMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set, which the unsigned differences
  // below rely on.
  return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Close(u32 client, Kind kind, Window& w) {
  if (w.suppressed)
    CORE_LOG(LOG_WARNING, "server: client %u: %u more refusals of %s in the last second", client, w.suppressed,
             KindName(kind));
  w = Window();
}
}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case kStaleControl: return "stale control states";
    case kBadControl: return "unreadable control states";
    case kForeignSlot: return "commands for another player";
    case kUnknownCall: return "unknown remote calls";
    case kControlRate: return "control states above the rate";
    default: return "messages";
  }
}

bool Take(u32 client, Kind kind, u64 nowMs) {
  // There is no window for an index outside the table, so such a refusal is not limited.
  if (client >= kClients || kind >= kKinds) return true;
  Window& w = g_windows[client][kind];
  // Refusals at 5000, 5400 and 5999 ms return true, false, false; one at 6000 reports 2
  // suppressed, opens a new window and returns true.
  if (w.open && nowMs - w.startMs < 1000) {
    ++w.suppressed;
    return false;
  }
  if (w.open) Close(client, kind, w);
  w.open = true;
  w.startMs = nowMs;
  return true;
}

bool Take(u32 client, Kind kind) { return Take(client, kind, NowMs()); }

void Flush(u64 nowMs) {
  for (u32 c = 0; c < kClients; ++c)
    for (u32 k = 0; k < kKinds; ++k) {
      Window& w = g_windows[c][k];
      if (w.open && nowMs - w.startMs >= 1000) Close(c, Kind(k), w);
    }
}

void Flush() { Flush(NowMs()); }

u32 Pending(u32 client, Kind kind) {
  return client < kClients && kind < kKinds ? g_windows[client][kind].suppressed : 0;
}

void Reset() {
  // Counts not yet reported are dropped without a log line.
  for (auto& row : g_windows)
    for (Window& w : row) w = Window();
}

}  // namespace RefusalLog
