// The client's control state of a moving car written against the state the server acknowledged,
// beside the peer: the same state written whole (the form without a base, as a plain full-state
// writer sends it), in the same run. Counters: "bits" per state and "vs_full" (delta bits over full
// bits); the goal is at most 0.5 for a moving car and nothing at all for an idle one (the transport
// sends no message when the state equals its base: "idle_messages").
#include <benchmark/benchmark.h>

#include <cmath>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Control/CarController.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/NetworkSystem.h"

namespace controlbench {

// A car driving a curve: throttle held, steering and aim turning a little every frame.
void Drive(CarController& c, u32 frame) {
  const f32 t = f32(frame) * 0.016f;
  c.state.axes[0] = 1.0f;
  c.state.axes[1] = std::sin(t) * 0.5f;
  c.state.aimOffset = Vec3(std::sin(t) * 40.0f, 2.0f, -std::cos(t) * 40.0f);
  c.state.secondVector = c.state.aimOffset;
  c.state.cameraYaw = std::fmod(t * 20.0f, 360.0f) - 180.0f;
  c.state.pitch = 5.0f;
}

u32 WriteOnce(const CarController& c, BitStream* base, BitStream& copy, BitStream& out) {
  copy.bitsUsed = copy.readOffset = 0;
  out.bitsUsed = out.readOffset = 0;
  if (base) base->readOffset = 0;
  BitStreamDelta d(base, &copy, &out, nullptr);
  c.WriteState(d);
  return out.bitsUsed;
}

void BM_ControlStateMovingDelta(benchmark::State& state) {
  CarController c;
  BitStream base, copy, out;
  Drive(c, 0);
  WriteOnce(c, nullptr, base, out);
  u32 frame = 1;
  u64 bits = 0, n = 0;
  for (auto _ : state) {
    Drive(c, frame++);
    bits += WriteOnce(c, &base, copy, out);
    base.Swap(copy);
    ++n;
    benchmark::DoNotOptimize(out.data);
  }
  CarController whole;
  Drive(whole, frame);
  BitStream c2, o2;
  const u32 full = WriteOnce(whole, nullptr, c2, o2);
  state.counters["bits"] = f64(bits) / f64(n);
  state.counters["vs_full"] = f64(bits) / f64(n) / f64(full);
}
BENCHMARK(BM_ControlStateMovingDelta);

void BM_ControlStateFull(benchmark::State& state) {
  CarController c;
  BitStream copy, out;
  u32 frame = 0;
  u64 bits = 0, n = 0;
  for (auto _ : state) {
    Drive(c, frame++);
    bits += WriteOnce(c, nullptr, copy, out);
    ++n;
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["bits"] = f64(bits) / f64(n);
}
BENCHMARK(BM_ControlStateFull);

// The transport of an idle client whose base is acknowledged: no message at all.
class CountingNet final : public NetworkSystem {
 public:
  bool IsActive() const override { return true; }
  bool IsServer() const override { return false; }
  bool IsConnected() const override { return true; }
  bool SendToClient(u32, const BitStream&, u32, u32) override { return true; }
  bool Broadcast(u32, const BitStream&, u32, u32, bool) override { return true; }
  bool SendToServer(const BitStream&, u32, u32) override {
    ++sent;
    return true;
  }
  bool IsClientConnected(u32) const override { return false; }
  f32 ClientPing(u32) const override { return 0.0f; }
  f32 ClientValue(u32, u32) const override { return 0.0f; }
  void SendControlState() override {}
  void SendClientSamples(const Vector<f32>&) override {}
  bool ClientSampleActive() const override { return false; }
  f32 ClientSample() const override { return 0.0f; }
  void ClearPendingObjects() override {}
  u32 sent = 0;
};

CarController g_idle;
void BM_ControlStateIdleTransport(benchmark::State& state) {
  CountingNet net;
  ControlTransport t;
  ControlTransport::Payload p;
  p.write = [](BitStreamDelta& d) { g_idle.WriteState(d); };
  t.SetPayload(p);
  Drive(g_idle, 3);
  t.CL_SendControl(net, 0.0);
  BitStream ack;
  ack.WriteVarUInt32(1);
  t.CL_OnControlsAck(net, ack, 0);
  const u32 before = net.sent;
  for (auto _ : state) benchmark::DoNotOptimize(t.CL_SendControl(net, 1.0));
  state.counters["idle_messages"] = f64(net.sent - before);
}
BENCHMARK(BM_ControlStateIdleTransport);

}  // namespace controlbench

BENCHMARK_MAIN();
