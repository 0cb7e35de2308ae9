// A player's car controller over a real car: the quantised wire form and its clamps on read, the key
// commands' tie-breaks, suicide by holding, the double tap, the gamepad's race layout, the commands
// a client sends and what the server makes of them.
#include "Game/Durnvale/Player/CarController.h"

#include <cmath>
#include <vector>

#include "../Network/FakeNetworkSystem.h"
#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Input/GamepadPads.h"
#include "Game/Durnvale/Player/InputCommands.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Network/GameMessages.h"

namespace Game_Car_CarController_test {
namespace {

using car_test::CarFixture;
using namespace CarControlWire;

TEST(CarControlWire, QuantiserEdges) {
  struct Axis {
    f32 in;
    u8 byte;
    f32 out;
  } axes[] = {{0.0f, 127, 0.0f}, {-1.0f, 0, -1.0f}, {1.0f, 254, 1.0f}, {-3.0f, 0, -1.0f}, {0.5f, 191, 191.0f / 127 - 1}};
  for (const Axis& a : axes) {
    EXPECT_EQ(EncodeAxis(a.in), a.byte) << a.in;
    EXPECT_FLOAT_EQ(DecodeAxis(a.byte), a.out) << a.in;
  }
  // A peer's byte 255 would decode past 1: it reads as 1.
  EXPECT_EQ(DecodeAxis(255), 1.0f);
  EXPECT_EQ(EncodeAngle(-180.0f), 0);
  EXPECT_EQ(EncodeAngle(180.0f), 255);
  EXPECT_FLOAT_EQ(DecodeAngle(255), 180.0f);
  EXPECT_EQ(EncodeUnit(1.0f), 255);
  EXPECT_EQ(EncodePitch(-90.0f), 0);
  EXPECT_EQ(EncodePitch(90.0f), 65535);
  EXPECT_FLOAT_EQ(DecodePitch(65535), 90.0f);
  // The 48-bit vector: zero has the elevation mid code and comes back zero; length 3 takes exponent 2.
  const u64 zero = PackPolarVec(Vec3());
  EXPECT_EQ((zero >> 15) & 0x3FFF, 8191u);
  const Vec3 back = UnpackPolarVec(zero);
  EXPECT_EQ(back.x, 0.0f);
  EXPECT_EQ(back.y, 0.0f);
  EXPECT_EQ(back.z, 0.0f);
  EXPECT_EQ((PackPolarVec(Vec3(0, 0, -3)) >> 43) & 0x1F, 2u);
}

TEST(CarControlWire, TheStateTravelsAndHostileBytesAreClamped) {
  CarController a;
  a.state.axes[0] = 1.0f;
  a.state.axes[1] = -1.0f;
  a.state.axes[2] = 0.25f;
  a.state.cameraYaw = 90.0f;
  a.state.viewPitch = -45.0f;
  a.state.thirdValue = 0.5f;
  a.state.aimOffset = Vec3(3, 1, -4);
  a.state.fireMask = 0x28;
  a.state.horn = true;
  a.state.flags[kControlHandbrake] = true;
  a.state.flags[kControlSniper] = true;
  a.state.helicopterRollMode = true;
  a.state.pitch = 30.0f;
  a.state.mode = 1;
  a.gamepadCarLayout = 3;
  BitStream copy, out;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  a.WriteState(w);
  ASSERT_FALSE(w.failed);
  CarController b;
  BitStream in(out.data, out.BytesUsed());
  in.bitsUsed = out.bitsUsed;
  BitStream copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  ASSERT_TRUE(b.ReadState(r));
  EXPECT_EQ(b.state.axes[0], 1.0f);
  EXPECT_EQ(b.state.axes[1], -1.0f);
  EXPECT_NEAR(b.state.axes[2], 0.25f, 0.01f);
  EXPECT_NEAR(b.state.cameraYaw, 90.0f, 0.8f);
  EXPECT_EQ(b.state.driveCameraYaw, b.state.cameraYaw);
  EXPECT_NEAR(b.state.viewPitch, -45.0f, 0.8f);
  EXPECT_NEAR(b.state.aimOffset.x, 3.0f, 0.01f);
  EXPECT_NEAR(b.state.aimOffset.z, -4.0f, 0.01f);
  EXPECT_EQ(b.state.fireMask, 0x28);
  EXPECT_TRUE(b.state.horn && b.state.flags[kControlHandbrake] && b.state.flags[kControlSniper]);
  EXPECT_TRUE(b.state.helicopterRollMode);
  EXPECT_FALSE(b.state.lookAround);
  EXPECT_NEAR(b.state.pitch, 30.0f, 0.01f);
  EXPECT_EQ(b.state.mode, 1);
  EXPECT_EQ(b.gamepadCarLayout, 3);
  EXPECT_EQ(b.state.aimTarget, kNoEntityHandle);
  EXPECT_EQ(copy2.bitsUsed, copy.bitsUsed);

  // Hostile bytes: every axis 255, a mode of 7, layouts of 200 and an aimed id that names nothing.
  BitStream evil;
  for (u32 i = 0; i < 8; ++i) evil.WriteU8(255);
  evil.Write48(PackPolarVec(Vec3()));
  evil.Write48(PackPolarVec(Vec3()));
  evil.WriteVarUInt32(4000);
  evil.Write48(0);
  evil.WriteU8(0xFF);
  for (u32 i = 0; i < 9; ++i) evil.WriteBool(true);
  evil.WriteU16(65535);
  for (u32 i = 0; i < 6; ++i) evil.WriteBool(false);
  evil.WriteU8(200);
  evil.WriteU8(200);
  evil.WriteVarUInt32(0);
  evil.WriteVarUInt32(0);
  evil.WriteU8(7);
  BitStream copy3;
  BitStreamDelta e(nullptr, &copy3, nullptr, &evil);
  CarController c;
  ASSERT_TRUE(c.ReadState(e));
  for (f32 v : c.state.axes) EXPECT_EQ(v, 1.0f);
  EXPECT_EQ(c.state.thirdValue, 1.0f);
  EXPECT_EQ(c.state.mode, 0);
  EXPECT_EQ(c.gamepadCarLayout, 0);
  EXPECT_EQ(c.gamepadHeliLayout, 0);
  EXPECT_EQ(c.state.aimTarget, kNoEntityHandle);
  // Cut short: refused, nothing of it kept.
  BitStream shortStream;
  shortStream.WriteU8(0);
  BitStream copy4;
  BitStreamDelta s(nullptr, &copy4, nullptr, &shortStream);
  CarController d;
  EXPECT_FALSE(d.ReadState(s));
  EXPECT_EQ(d.state.axes[0], 0.0f);
}

// The commands a fake client network sends, decoded: {slot, command, first payload byte}.
struct Sent161 {
  u32 slot, command, first;
};
std::vector<Sent161> Commands(const FakeNetworkSystem& net) {
  std::vector<Sent161> out;
  for (const auto& m : net.sent) {
    if (!m.toServer || m.bytes.size() < 3 || m.bytes[0] != GameMessages::kPlayerCommand) continue;
    EXPECT_EQ(m.reliability, u32(kNetReliableOrdered));
    out.push_back({m.bytes[1], m.bytes[2], m.bytes.size() > 3 ? m.bytes[3] : 0u});
  }
  return out;
}
u32 CountCommand(const FakeNetworkSystem& net, u32 command) {
  u32 n = 0;
  for (const Sent161& c : Commands(net)) n += c.command == command ? 1 : 0;
  return n;
}

i32 g_localSlot = -1;

class CarControllerDriving : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(m_car, nullptr);
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(m_car, 3));
    CarControllerTable::SetCurrent(&m_table);
    c().carHandle = m_car->Handle();
    g_localSlot = 3;
    InputCommands::SetLocalSlotQuery([] { return g_localSlot; });
    InputCommands::SetCursorShownQuery([] { return m_cursor; });
    InputCommands::RegisterInputCommands();
  }
  void TearDown() override {
    InputCommands::SetLocalSlotQuery(nullptr);
    InputCommands::SetCursorShownQuery(nullptr);
    CarControllerTable::SetCurrent(nullptr);
    CarFixture::TearDown();
  }
  CarController& c() { return m_table.At(3); }
  static void Run(const char* line, u32 source = InputCommands::kSourceKey, bool mouse = false) {
    CmdSystem::ExecuteLine(line, InputCommands::MakeContext(source, mouse));
  }
  void Frame(f64 dt = 0.1) {
    m_now += dt;
    c().Update(m_now, dt, nullptr, 4);
  }

  CarControllerTable m_table;
  Car* m_car = nullptr;
  f64 m_now = 10.0;
  static inline bool m_cursor = false;
};

TEST_F(CarControllerDriving, TheLaterOfTwoOppositeKeysWins) {
  FakeNetworkSystem net(false);
  struct Step {
    const char* line;
    f32 throttle, steer;
  } steps[] = {
      {"+car_forward", 1.0f, 0.0f},  {"+car_reverse", -1.0f, 0.0f}, {"-car_reverse", 1.0f, 0.0f},
      {"+car_right", 1.0f, 1.0f},    {"+car_left", 1.0f, -1.0f},    {"-car_left", 1.0f, 1.0f},
      {"-car_forward", 0.0f, 1.0f},  {"-car_right", 0.0f, 0.0f},
  };
  for (const Step& s : steps) {
    Run(s.line);
    Frame();
    EXPECT_EQ(c().state.axes[0], s.throttle) << s.line;
    EXPECT_EQ(c().state.axes[1], s.steer) << s.line;
  }
  // A mouse-bound press while the cursor is shown does nothing; the same once it is hidden fires.
  m_cursor = true;
  Run("+car_fire 3", InputCommands::kSourceKey, true);
  EXPECT_EQ(c().groupHeld[3], 0);
  m_cursor = false;
  Run("+car_fire 3", InputCommands::kSourceKey, true);
  EXPECT_EQ(c().groupHeld[3], 1);
  EXPECT_EQ(CountCommand(net, kCarCmdFireGroup), 1u);
  // The re-fire after a control-mode change keeps the group held and sends nothing more.
  Run("+car_fire 3", InputCommands::kSourceRefire);
  EXPECT_EQ(CountCommand(net, kCarCmdFireGroup), 1u);
  // Groups 0 and 8 are ignored.
  Run("+car_fire 8");
  Run("+car_fire 0");
  EXPECT_EQ(c().groupHeld[0], 0);
  EXPECT_EQ(CountCommand(net, kCarCmdFireGroup), 1u);
  Run("car_toggleHelicopterRollMode");
  Run("car_toggleHelicopterRollMode");
  EXPECT_FALSE(c().state.helicopterRollMode);
  // No local slot: nothing.
  g_localSlot = -1;
  Run("+car_horn");
  EXPECT_EQ(c().keyBitsB & CarController::KB_HORN, 0);
}

TEST_F(CarControllerDriving, SuicideNeedsAFullSecondAndNeverKillsTheNextCar) {
  FakeNetworkSystem net(false);
  Run("+car_suicide");
  for (u32 i = 0; i < 9; ++i) Frame(0.1);
  Run("-car_suicide");
  Frame(0.1);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 0u);
  Run("+car_suicide");
  for (u32 i = 0; i < 15; ++i) Frame(0.1);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u);
  // A respawn while the key stays down: the new car is spared until the key goes up and down again.
  c().carChanged = true;
  for (u32 i = 0; i < 15; ++i) Frame(0.1);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u);
  Run("-car_suicide");
  Frame(0.1);
  Run("+car_suicide");
  for (u32 i = 0; i < 11; ++i) Frame(0.1);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 2u);
}

TEST_F(CarControllerDriving, TwoTapsWithinTheWindowSendOneDoubleTap) {
  FakeNetworkSystem net(false);
  const auto tap = [&](f64 gap) {
    Run("+car_fire 4");
    Frame(0.05);
    Run("-car_fire 4");
    Frame(gap);
  };
  tap(0.05);
  tap(0.05);
  EXPECT_EQ(CountCommand(net, kCarCmdGroupDoubleTap), 1u);
  tap(0.05);  // a third tap opens a new window
  EXPECT_EQ(CountCommand(net, kCarCmdGroupDoubleTap), 1u);
  Frame(0.5);  // the third tap's window passes
  tap(0.05);
  tap(0.05);
  EXPECT_EQ(CountCommand(net, kCarCmdGroupDoubleTap), 2u);
}

TEST_F(CarControllerDriving, AFakePadDrivesOnTheRaceLayout) {
  FakeNetworkSystem net(false);
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  pad.rt = 0.75f;
  pad.lx = -0.5f;
  c().Update(m_now, 0.016, &pad, 4);
  EXPECT_FLOAT_EQ(c().state.axes[0], 0.75f);
  EXPECT_FLOAT_EQ(c().state.axes[1], -0.25f);  // the default exponent 2
  EXPECT_EQ(c().gamepadCarLayout, 3);
  // Keys win over the sticks.
  Run("+car_reverse");
  c().Update(m_now + 0.016, 0.016, &pad, 4);
  EXPECT_EQ(c().state.axes[0], -1.0f);
  EXPECT_EQ(PadDeadzone(0.2f, 0.2f), 0.0f);
  EXPECT_EQ(PadDeadzone(-1.0f, 0.2f), -1.0f);
  EXPECT_FLOAT_EQ(PadSteerCurve(-0.5f), -0.25f);
}

TEST_F(CarControllerDriving, TheServerRunsCommandsAndRefusesWhatItCannotHold) {
  // A local game: the command runs here at once.
  Run("+car_fire 5");
  EXPECT_NE(c().state.fireMask & (1u << 5), 0u);
  EXPECT_NE(m_car->m_controlState.fireMask & (1u << 5), 0u);
  struct Case {
    std::vector<u8> bytes;
    const char* line;
  } cases[] = {
      {{12}, "control command 12"},
      {{kCarCmdFireGroup, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "weapon group 8 refused"},
  };
  for (const Case& k : cases) {
    const u8 before = c().state.fireMask;
    BitStream s(k.bytes.data(), u32(k.bytes.size()));
    CarControllerCommandHandler(3, s);
    EXPECT_EQ(c().state.fireMask, before) << k.line;
  }
  // The horn sets its bit on the server.
  u8 horn[] = {kCarCmdHorn};
  BitStream h(horn, 1);
  CarControllerCommandHandler(3, h);
  EXPECT_TRUE(c().state.horn);
  // The state goes into the car: throttle 1, kept within range whatever was stored.
  c().state.axes[0] = 1.0f;
  c().state.axes[1] = 7.0f;
  c().ApplyToCar(false, m_now);
  EXPECT_EQ(m_car->m_controlState.axes[0], 1.0f);
  EXPECT_EQ(m_car->m_controlState.axes[1], 1.0f);
}

TEST_F(CarControllerDriving, TheLocalCarUsesTheInputTheServerIsThoughtToSee) {
  // With cl_controllPrediction 2 and no ping the delay is 0.5/16 + 0.5/60 s.
  Run("+car_forward");
  Frame(0.01);  // t = 10.01: throttle 1
  Run("-car_forward");
  Frame(0.01);  // 10.02: 0
  c().ApplyToCar(true, 10.02 + 0.015);
  EXPECT_EQ(m_car->m_controlState.axes[0], 1.0f);  // 10.01 is within 0.0396 s
  c().ApplyToCar(true, 10.02 + 0.03);
  EXPECT_EQ(m_car->m_controlState.axes[0], 0.0f);
}

}  // namespace
}  // namespace Game_Car_CarController_test
