// The battle network traffic of the game-logic update's end, on the installed network system:
// - a connected client (not a replay) sends its control state every frame while
//   `Net.Snapshot.ClUpdateRate` is 0, otherwise once more than 1/rate s of real time has passed since
//   the last send;
// - a server keeps running statistics of every connected client's ping and its two further values;
//   a connected client collects one sample a frame while its sample source is active (after the first
//   9 frames of activity; the count of those starts again while the source is inactive) and sends what
//   it collected every 0.5 s of real time.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct RunningStats;

namespace GameLogic {
constexpr u32 kSampleWarmupFrames = 9;
constexpr f64 kSampleSendInterval = 0.5;  // seconds of real time

// One frame of it; `realTime` in seconds.
void UpdateNetworkTraffic(f64 realTime);
// The server's statistics of the slot's client: `which` 0 is the ping, 1 and 2 the further values.
const RunningStats& ClientStats(u32 slot, u32 which);
// The samples collected and not sent yet.
u32 PendingClientSamples();
// Every statistic, the samples and the send times start again (a new level; tests).
void ResetNetworkTraffic();
}  // namespace GameLogic
