// The battle rules' replicated state as the snapshots carry it: one record per client in every
// snapshot, delta-coded against the client's acknowledged snapshot like the world systems' records.
// The rules install both ends at start-up; building and reading the snapshots (the snapshot manager's
// battle side) calls them. Until it does, the record only travels in the rules' own tests.
//
// `write` gets the receiving client's player slot (32 or more: none); `read` the snapshot's server
// frame time and the local frame time it arrived at, to turn the record's absolute times into local
// ones. Either may be null (no rules subsystem in the program): the snapshot then carries no record.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;

struct RulesStateChannel {
  void (*write)(u32 clientSlot, BitStreamDelta& out) = nullptr;
  void (*read)(BitStreamDelta& in, f64 serverTime, f64 localTime) = nullptr;
};
inline RulesStateChannel& RulesState() {
  static RulesStateChannel s_channel;
  return s_channel;
}
