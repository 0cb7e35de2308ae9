// What one drain of the receive queue handled: packets, bytes and milliseconds per message id (ids
// above 204 are counted under 204) and, on a server, packets per sender (32: a sender with no
// session). Logged only when the drain took too long, to show which traffic and which client made it
// slow. Main thread.
#pragma once
#include "Core/Base/Types.h"

struct DispatchTally {
  static constexpr u32 kIds = 205;
  static constexpr u32 kSenders = 33;
  static constexpr u32 kUnknownSender = 32;
  // Ids listed at most in a slow drain's report.
  static constexpr u32 kReportedIds = 16;

  u32 packets[kIds];
  u32 bytes[kIds];
  f64 ms[kIds];
  u32 senders[kSenders];

  DispatchTally() { Clear(); }
  void Clear();
  void Add(u8 id, u32 packetBytes, f64 milliseconds);
  // A client number of 32 or more counts as unknown.
  void AddSender(u32 clientNum);
  // The WARNING lines of a slow drain: the totals, then the ids by packet count (most first, the
  // lower id first among equals, at most kReportedIds), then on a server each sender with packets.
  void LogSlow(u32 processed, u32 totalBytes, bool server) const;
};
