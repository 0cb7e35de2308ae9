#include "Game/Network/NetworkSystem.h"

namespace {
NetworkSystem* s_network = nullptr;
}  // namespace

NetworkSystem* NetworkSystem::Get() { return s_network; }
void NetworkSystem::Set(NetworkSystem* network) { s_network = network; }
bool NetworkSystem::IsServerActive() { return s_network && s_network->IsActive() && s_network->IsServer(); }

void RunningStats::Add(f32 value) {
  if (count == 0) {
    minimum = maximum = value;
  } else {
    if (value < minimum) minimum = value;
    if (value > maximum) maximum = value;
    const f32 rise = value - last;
    if (count == 1 || rise > largestRise) largestRise = rise;
  }
  ++count;
  const f64 delta = value - mean;
  mean += delta / count;
  m2 += delta * (value - mean);
  last = value;
}
