// What a hostile client sends for its player's control, read by the server: control states (157)
// against the states the server holds, ticks (159) and control commands (161), and the UI-game
// requests (165).
//
// Input: a sequence of messages, each a length byte n and n bytes; the first byte of each message
// picks what reads it (0: 157, 1: 159, 2: 161, 3: 165) and the rest is the message after its id. The
// sender is client 1. After every message the sender's controller holds a state in range: axes in
// [-1, 1], angles in [-180, 180], the pitch in [-90, 90], every vector finite, a mode of 0 or 1; the
// transport's history never holds more than its cap, and no read passes the end of its message.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Control/CarControlFrame.h"
#include "Game/Control/CarController.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/UiGameRpc.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Check(const CarController& c) {
  const CarControlState& s = c.state;
  for (f32 a : s.axes) Require(a >= -1.0f && a <= 1.0f);
  Require(s.cameraYaw >= -180.0f && s.cameraYaw <= 180.0f && s.viewPitch >= -180.0f && s.viewPitch <= 180.0f);
  Require(s.thirdValue >= 0.0f && s.thirdValue <= 1.0f && s.pitch >= -90.0f && s.pitch <= 90.0f);
  Require(Finite(s.aimOffset) && Finite(s.secondVector) && Finite(s.aimTargetOffset));
  Require(s.mode == 0 || s.mode == 1);
  Require(c.gamepadCarLayout >= 0 && c.gamepadCarLayout <= 4 && c.gamepadHeliLayout >= 0 && c.gamepadHeliLayout <= 3);
}

struct World {
  FakeNetworkSystem net{true};
  ControlTransport transport;
  World() {
    net.clients[1] = true;
    ControlTransport::SetCurrent(&transport);
    CarControlFrame::InstallPayload();
    UiGameRpc::Start();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static World world;
  world.transport.ResetAll();
  world.net.sent.clear();
  world.net.disconnects.clear();
  world.net.clients[1] = true;
  CarController::ForSlot(1).Reset();
  size_t at = 0;
  while (at < size) {
    const size_t n = input[at++];
    if (n == 0 || at + n > size) break;
    const uint8_t kind = input[at] & 3;
    BitStream s(input + at + 1, u32(n - 1));
    at += n;
    if (kind == 0) world.transport.SV_ReadClientControl(world.net, 1, s, 1.0);
    if (kind == 1) world.transport.SV_ReadClientTick(world.net, 1, s, 1.0, 100);
    if (kind == 2) PlayerCommandHandler(1, s);  // the slot's character when it walks, else its car
    if (kind == 3) UiGameRpc::SV_OnRequest(1, s);
    Require(s.readOffset <= s.bitsUsed);
    Check(CarController::ForSlot(1));
    Require(world.transport.StateCount(1, 0) <= ControlTransport::kMaxStates);
  }
  return 0;
}
