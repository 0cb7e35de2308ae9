/*
 * Holds the process's network pointer, the wait for a level's first state, the send policy of
 * named calls and the running statistics of a value. The wait and the sends work only through the
 * NetworkSystem interface.
 */
#include "Game/Network/NetworkSystem.h"

#include <chrono>
#include <thread>

#include "Core/Time/Timer.h"

NetworkSystem* GNetworkSystem = nullptr;

void StepUntilSynchronised(NetworkSystem& net, void (*tick)()) {
  f64 last = ClockMilliseconds();
  while (net.IsActive() && !net.IsSynchronised()) {
    if (tick) tick();
    const f64 now = ClockMilliseconds();
    net.Step(static_cast<f32>((now - last) * 0.001));
    last = now;
    // Asked again after the step, so that a wait which has just ended does not sleep once more.
    if (net.IsActive() && !net.IsSynchronised()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace NamedCallSend {
bool ServerSends() { return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer(); }

bool ToClients(const BitStream& message, u32 player, bool reliable) {
  if (!ServerSends()) return false;
  const u32 reliability = reliable ? kNetReliableOrdered : kNetUnreliableSequenced;
  // Player 7 gets the message alone; 32 and above go to the broadcast.
  if (player < kNetNoClient) return GNetworkSystem->SendToClient(player, message, 0, reliability);
  return GNetworkSystem->Broadcast(kNetNoClient, message, 0, reliability, false);
}
}  // namespace NamedCallSend

void RunningStats::Add(f32 value) {
  if (count == 0) {
    minimum = maximum = value;
  } else {
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
    const f32 rise = value - last;
    // The first rise is taken even when negative, or the initial 0 would hide it: 10 then 7 gives
    // -3.
    if (count == 1 || rise > largestRise) largestRise = rise;
  }
  ++count;
  const f64 delta = value - mean;
  mean += delta / count;
  // One factor uses the old mean, the other the new: after 2 and 4, delta is 2, the mean 3 and m2
  // 2 * 1 = 2, a variance of 1.
  m2 += delta * (value - mean);
  last = value;
}
