/*
 * Runs one frame of sending and measuring, on state kept in a single function-local static. A
 * server updates its snapshots and then adds to the statistics of its connected clients; a
 * connected client may send its control state and then gathers samples that go out in batches. A
 * replay skips the control state but can still gather samples. Without an active network system a
 * frame changes nothing.
 */
#include "Game/App/NetworkTraffic.h"

#include "Core/Base/Assert.h"
#include "Core/Containers/Vector.h"
#include "Game/App/GameLogic.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

namespace {
struct Traffic {
  f64 lastControlSend = -1.0e30;  // none yet: the first frame sends
  RunningStats stats[NetworkSystem::kSlots][1 + NetworkSystem::kClientValues];
  Vector<f32> samples;
  u32 warmup = GameLogic::kSampleWarmupFrames;
  f64 lastSampleSend = 0.0;
  bool sampleClockStarted = false;
};

Traffic& T() {
  static Traffic t;
  return t;
}

void SendControlState(NetworkSystem& net, f64 now) {
  Traffic& t = T();
  const i32 rate = Net_Snapshot_ClUpdateRate.Int();
  // At a rate of 20 a send needs more than 0.05 s since the last one; exactly 0.05 s still waits.
  // The zero test also keeps the division valid.
  if (rate != 0 && now - t.lastControlSend <= 1.0 / rate) return;
  net.SendControlState();
  t.lastControlSend = now;
}

void KeepClientStats(const NetworkSystem& net) {
  for (u32 slot = 0; slot < NetworkSystem::kSlots; ++slot) {
    if (!net.IsClientConnected(slot)) continue;
    RunningStats* s = T().stats[slot];
    s[0].Add(net.ClientPing(slot));
    for (u32 v = 0; v < NetworkSystem::kClientValues; ++v) s[1 + v].Add(net.ClientValue(slot, v));
  }
}

void CollectSamples(NetworkSystem& net, f64 now) {
  Traffic& t = T();
  // Starting the clock at the first call makes the first batch wait a full interval, whatever
  // value real time has by then.
  if (!t.sampleClockStarted) {
    t.lastSampleSend = now;
    t.sampleClockStarted = true;
  }
  if (!net.ClientSampleActive()) {
    t.warmup = GameLogic::kSampleWarmupFrames;
  } else if (t.warmup > 0) {
    --t.warmup;
  } else {
    t.samples.PushBack(net.ClientSample());
  }
  if (now - t.lastSampleSend < GameLogic::kSampleSendInterval) return;
  // The clock moves on even with nothing to send, so a sample taken after an idle stretch waits
  // for the next interval.
  t.lastSampleSend = now;
  if (t.samples.Empty()) return;
  net.SendClientSamples(t.samples);
  t.samples.Clear();
}
}  // namespace

void GameLogic::UpdateNetworkTraffic(f64 realTime) {
  NetworkSystem* net = GNetworkSystem;
  if (!net || !net->IsActive()) return;
  const bool server = net->IsServer();
  if (IsClient() && !IsReplay() && !server && net->IsConnected()) SendControlState(*net, realTime);
  if (server) {
    // The snapshots of the frame: builds for the clients due, their notices and time-outs.
    if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->SV_Update();
    KeepClientStats(*net);
  }
  else if (net->IsConnected())
    CollectSamples(*net, realTime);
}

const RunningStats& GameLogic::ClientStats(u32 slot, u32 which) {
  CORE_CHECK(slot < NetworkSystem::kSlots && which <= NetworkSystem::kClientValues);
  return T().stats[slot][which];
}

u32 GameLogic::PendingClientSamples() { return T().samples.Size(); }

void GameLogic::ResetNetworkTraffic() { T() = Traffic{}; }
