/*
 * Reads one replicated time stamp and shifts it onto the local clock.
 */
#include "Game/Entity/ServerTimes.h"

#include "Core/Utils/BitStream/BitStreamDelta.h"

void ReadServerTime(f64& out, BitStreamDelta& stream, f64 snapshotServerTime, f64 localNow) {
  out = ServerToLocalTime(stream.ReadFloat(), snapshotServerTime, localNow);
}
