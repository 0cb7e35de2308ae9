// Time stamps the server replicates: a server game time carried on the client's local clock by the
// difference of the two clocks at the snapshot being applied. 0 means "not set" and stays 0.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;

// `serverTime` on the local clock, for a snapshot taken at server time `snapshotServerTime`.
inline f64 ServerToLocalTime(f32 serverTime, f64 snapshotServerTime, f64 localNow) {
  return serverTime != 0.0f ? static_cast<f64>(serverTime) - snapshotServerTime + localNow : 0.0;
}

// Reads a stamp the server wrote with `BitStreamDelta::WriteFloat` into `out`, on the local clock.
void ReadServerTime(f64& out, BitStreamDelta& stream, f64 snapshotServerTime, f64 localNow);
