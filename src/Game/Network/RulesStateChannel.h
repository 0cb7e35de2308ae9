// The battle rules' replicated state as the snapshots carry it: one record per client in every
// snapshot, delta-coded against the client's acknowledged snapshot like the world systems' records.
// The rules install both ends at start-up; the snapshot manager gives every served client a channel
// for it (owner `SnapshotManager::kRulesOwner`) and calls `write` when it builds that client's
// snapshot and `read` when the client applies one.
//
// `write` gets the receiving client's player slot (32 or more: none); `read` the snapshot's server
// frame time and the local frame time it arrived at, to turn the record's absolute times into local
// ones, and answers false when the record cannot be read (then the snapshot is refused). Either may
// be null (no rules subsystem in the program): the snapshot then carries no record.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;

struct RulesStateChannel {
  void (*write)(u32 clientSlot, BitStreamDelta& out) = nullptr;
  bool (*read)(BitStreamDelta& in, f64 serverTime, f64 localTime) = nullptr;
};
inline RulesStateChannel& RulesState() {
  static RulesStateChannel s_channel;
  return s_channel;
}
