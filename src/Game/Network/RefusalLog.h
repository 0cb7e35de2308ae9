// What the server refuses of a client, logged without letting a hostile client flood the log: per
// client and kind of refusal the first one of a second is logged as it happens, and the rest of
// that second are counted and written as one summary line when the second is over ("server: client
// %u: %u more refusals of %s in the last second"). Main thread only.
#pragma once
#include "Core/Base/Types.h"

namespace RefusalLog {

enum Kind : u8 {
  kStaleControl,   // a control state older than one the server holds (a replay)
  kBadControl,     // a control state whose numbers cannot be taken
  kForeignSlot,    // a command naming another player's slot
  kUnknownCall,    // a remote call the server does not know
  kControlRate,    // control states beyond what a client sends in a second
  kKinds
};
constexpr u32 kClients = 32;

// True when this refusal is to be logged now (the first of its client and kind this second); false
// when it is only counted. A client number out of range is always logged.
bool Take(u32 client, Kind kind, u64 nowMs);
bool Take(u32 client, Kind kind);
// Writes the summary lines of the seconds that are over; the network system calls it every frame.
void Flush(u64 nowMs);
void Flush();
// Refusals counted and not logged yet (for a client and kind).
u32 Pending(u32 client, Kind kind);
const char* KindName(Kind kind);
void Reset();

}  // namespace RefusalLog
