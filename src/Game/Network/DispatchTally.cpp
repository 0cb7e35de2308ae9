/*
 * Counts packets, bytes and milliseconds per message id and packets per sender, and logs the
 * busiest ids with their share of the total.
 */
#include "Game/Network/DispatchTally.h"

#include <cstring>

#include "Core/Base/Log.h"

void DispatchTally::Clear() {
  std::memset(packets, 0, sizeof(packets));
  std::memset(bytes, 0, sizeof(bytes));
  for (f64& m : ms) m = 0.0;
  std::memset(senders, 0, sizeof(senders));
}

void DispatchTally::Add(u8 id, u32 packetBytes, f64 milliseconds) {
  // An id beyond the table is counted in its last slot.
  const u32 slot = id < kIds ? id : kIds - 1;
  ++packets[slot];
  bytes[slot] += packetBytes;
  ms[slot] += milliseconds;
}

// Numbers from kUnknownSender upwards share that one slot.
void DispatchTally::AddSender(u32 clientNum) { ++senders[clientNum < kUnknownSender ? clientNum : kUnknownSender]; }

void DispatchTally::LogSlow(u32 processed, u32 totalBytes, bool server) const {
  CORE_LOG(LOG_WARNING, "NetworkSystem: slow DispatchEvents (packetsProcessed %u, bytes %u).", processed,
           totalBytes);
  u64 allPackets = 0, allBytes = 0;
  for (u32 i = 0; i < kIds; ++i) allPackets += packets[i], allBytes += bytes[i];
  // A selection of the busiest ids: the list is short, so a pass per place is enough.
  bool listed[kIds] = {};
  for (u32 place = 0; place < kReportedIds; ++place) {
    u32 best = kIds;
    // The strict comparison gives a tie to the lower id: packet counts 5, 9, 9 for ids 0, 1, 2 are
    // listed as 1, 2, 0.
    for (u32 i = 0; i < kIds; ++i)
      if (!listed[i] && packets[i] != 0 && (best == kIds || packets[i] > packets[best])) best = i;
    // Fewer ids had packets than there are places.
    if (best == kIds) break;
    listed[best] = true;
    const f64 packetShare = allPackets ? f64(packets[best]) * 100.0 / f64(allPackets) : 0.0;
    const f64 byteShare = allBytes ? f64(bytes[best]) * 100.0 / f64(allBytes) : 0.0;
    CORE_LOG(LOG_WARNING, "NetworkSystem: command #%03u, %u packets (%0.2f%%), %u bytes (%0.2f%%), %0.3lf ms.", best,
             packets[best], packetShare, bytes[best], byteShare, ms[best]);
  }
  // The sender counts are reported on a server only.
  if (!server) return;
  for (u32 c = 0; c < kSenders; ++c)
    if (senders[c] != 0) CORE_LOG(LOG_WARNING, "NetworkSystem: client %02u, %u packets.", c, senders[c]);
}
