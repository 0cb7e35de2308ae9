// The battle server's record of each player slot's client performance: the frame times the client
// reports twice a second ("ReportFrameStats") and the level loading time it reports once per level
// ("ReportLoadingTime"). Both are named calls from a client to the server (game message 164, never run
// where they are made); the battle result report reads the records when a battle ends.
//
// Wire form after {u8 164, u32 hash of the name}:
//   ReportLoadingTime  f32 seconds
//   ReportFrameStats   VarUInt32 count, then count × f32 frame times in seconds
// A client is not trusted: a count the message's bits cannot hold refuses the whole report, and a time
// that is not finite or lies outside 0..kMaxFrameSeconds (loading: 0..kMaxLoadingSeconds) is dropped
// with a warning, so the histogram grows only by real millisecond values.
//
// The records exist for the whole process (32 slots); `ResetSlot` when a client leaves, `ResetAll`
// at a level reset and when the server closes. Main thread only.
#pragma once
#include <cfloat>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct FrameTimeStats {
  struct Bin {
    u32 key = 0;    // the frame time in whole milliseconds (truncated)
    u32 count = 0;
  };
  f32 mean = 0.0f;     // seconds, running mean
  f32 min = FLT_MAX;   // seconds
  f32 max = 0.0f;      // seconds
  i32 count = 0;
  Vector<Bin> bins;    // sorted by key
  u32 sumMs = 0;       // the sum of every sample's key
};

namespace PlayerNetStats {
constexpr u32 kSlots = 32;
constexpr f32 kMaxFrameSeconds = 60.0f;
constexpr f32 kMaxLoadingSeconds = 3600.0f;
// A reporting slot's histogram keeps room for a bin per millisecond below this, made at its first
// report: a client's frame times spread into new bins all battle long. Longer frames still get bins.
constexpr u32 kBinRoomMs = 1000;

// The server's handlers (the slot is the sender's).
void OnReportFrameStats(u32 slot, const f32* times, u32 count);
void OnReportLoadingTime(u32 slot, f32 seconds);

const FrameTimeStats& FrameTimes(u32 slot);
f32 LoadingTime(u32 slot);  // seconds; 0: not reported

void ResetSlot(u32 slot);
void ResetAll();
}  // namespace PlayerNetStats
