// A player's car controller over a real car: the quantised wire form and its clamps on read, the key
// commands' tie-breaks, suicide by holding, the double tap, the gamepad's race layout, the commands
// a client sends and what the server makes of them.
#include "Game/Control/CarController.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <lua.hpp>

#include "../Network/FakeNetworkSystem.h"
#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Control/ControlContext.h"
#include "Game/Control/InputCommands.h"
#include "Game/Control/GameplayCarEditorActions.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Control/CarControlFrame.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GamepadLayouts.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/UiGameRpc.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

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
  // Past the ends a value takes the end's code (an infinite one converted as is was undefined), and one
  // that is no number takes the code of 0.
  const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
  struct Off {
    const char* what;
    u32 axis, angle, unit, pitch;
    f32 in;
  } offs[] = {{"+inf", 254, 255, 255, 65535, inf}, {"-inf", 0, 0, 0, 0, -inf}, {"1e30", 254, 255, 255, 65535, 1e30f},
              {"NaN", 127, 128, 0, 32768, nan}};
  for (const Off& o : offs) {
    EXPECT_EQ(EncodeAxis(o.in), o.axis) << o.what;
    EXPECT_EQ(EncodeAngle(o.in), o.angle) << o.what;
    EXPECT_EQ(EncodeUnit(o.in), o.unit) << o.what;
    EXPECT_EQ(EncodePitch(o.in), o.pitch) << o.what;
  }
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

// The far ends of the vector codes: the aim offsets come back finite at 2^31 m at most, and the aimed
// entity's point within what its own 48-bit form packs again (the car passes it on to the clients).
TEST(CarControlWire, TheVectorCodesFarEndsReadFiniteAndRepackable) {
  BitStream far;
  for (u32 i = 0; i < 8; ++i) far.WriteU8(0);
  const u64 longest = (u64(31) << 43) | (u64(0x3FFF) << 29) | 0x7FFFu;
  far.Write48(longest);
  far.Write48(longest);
  far.WriteVarUInt32(0);
  far.Write48(0xFFFFFFFFFFFFull);
  far.WriteU8(0);
  for (u32 i = 0; i < 9; ++i) far.WriteBool(false);
  far.WriteU16(0);
  for (u32 i = 0; i < 6; ++i) far.WriteBool(false);
  far.WriteU8(0);
  far.WriteU8(0);
  far.WriteVarUInt32(0);
  far.WriteVarUInt32(0);
  far.WriteU8(0);
  BitStream copy;
  BitStreamDelta d(nullptr, &copy, nullptr, &far);
  CarController c;
  ASSERT_TRUE(c.ReadState(d));
  for (const Vec3& v : {c.state.aimOffset, c.state.secondVector}) {
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_LE(v.Length(), 2147483648.0f * 1.001f);
  }
  const Vec3 p = c.state.aimTargetOffset;
  EXPECT_LE(p.Length(), 32767.5f);
  EXPECT_GT(p.Length(), 32000.0f) << "shortened, not dropped";
  const Vec3 again = ShortVec3ex::Unpack(ShortVec3ex::Pack(p));
  EXPECT_NEAR(again.Length(), p.Length(), 8.0f);
  for (f32 v : c.state.axes) EXPECT_EQ(v, -1.0f);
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

TEST_F(CarControllerDriving, InBattleEditingTurnsFireGroupsOneAndTwoIntoTheEditorsActions) {
  FakeNetworkSystem net(false);
  static int primary, secondary;
  primary = secondary = 0;
  GameplayCarEditor().primary = [] { ++primary; };
  GameplayCarEditor().secondary = [] { ++secondary; };
  c().state.mode = 1;
  Run("+car_fire");  // no group: the primary action
  Run("+car_fire 2");
  Run("+car_fire 3");  // other groups fire as while driving
  EXPECT_EQ(primary, 1);
  EXPECT_EQ(secondary, 1);
  EXPECT_EQ(c().groupHeld[1], 0);
  EXPECT_EQ(c().groupHeld[2], 0);
  EXPECT_EQ(c().groupHeld[3], 1);
  EXPECT_EQ(CountCommand(net, kCarCmdFireGroup), 1u);
  // The cursor guard is the driver's: the editor's clicks with the cursor shown reach it.
  m_cursor = true;
  Run("+car_fire 1", InputCommands::kSourceKey, true);
  EXPECT_EQ(primary, 2);
  // The release of groups 1 and 2 in the editor leaves the held bytes alone.
  c().groupHeld[1] = 1;
  Run("-car_fire 1");
  EXPECT_EQ(c().groupHeld[1], 1);
  GameplayCarEditor() = GameplayCarEditorActions{};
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

// A car asked to blow up at once takes the press alone: one frame sends the suicide, once; a car that
// does not accept a suicide still sends nothing, however it was asked.
TEST_F(CarControllerDriving, ACarAskedToBlowUpAtOnceSuicidesOnThePressAlone) {
  FakeNetworkSystem net(false);
  m_car->m_ai.suicideControl.now = true;
  Run("+car_suicide");
  Frame(0.01);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u);
  for (u32 i = 0; i < 20; ++i) Frame(0.1);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u) << "held on, the countdown stays run out";
  Run("-car_suicide");
  Frame(0.01);
  EXPECT_EQ(c().suicideCountdown, CarController::kSuicideHold);
  // Without the request the hold is needed again.
  m_car->m_ai.suicideControl.now = false;
  Run("+car_suicide");
  Frame(0.01);
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u);
  Run("-car_suicide");
  Frame(0.01);
  // Refused by the car: nothing.
  m_car->m_ai.suicideControl.now = true;
  const auto accepts = CarControlServices().acceptsSuicide;
  CarControlServices().acceptsSuicide = [](const Car&) { return false; };
  Run("+car_suicide");
  for (u32 i = 0; i < 20; ++i) Frame(0.1);
  CarControlServices().acceptsSuicide = accepts;
  EXPECT_EQ(CountCommand(net, kCarCmdSuicide), 1u);
  Run("-car_suicide");
  Frame(0.01);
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

// While the car camera's switch transition runs the pad's buttons count as up: a button held through
// it acts once the transition is over.
TEST_F(CarControllerDriving, ThePadsButtonsWaitForTheCameraTransition) {
  FakeNetworkSystem net(false);
  static bool transition = true;
  CarControlServices().cameraTransitionRunning = [] { return transition; };
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  c().Update(m_now, 0.016, &pad, 4);  // the context's first frame, nothing held
  pad.buttons = 1u << 4;              // A: "Use" on the race layout
  for (u32 i = 1; i <= 3; ++i) {
    c().Update(m_now + 0.016 * i, 0.016, &pad, 4);
    EXPECT_FALSE(c().state.use) << i;
  }
  EXPECT_EQ(CountCommand(net, kCarCmdLiftingJack), 0u);
  transition = false;
  c().Update(m_now + 0.1, 0.016, &pad, 4);
  EXPECT_TRUE(c().state.use);
  EXPECT_EQ(CountCommand(net, kCarCmdLiftingJack), 1u);
  c().Update(m_now + 0.116, 0.016, &pad, 4);
  EXPECT_EQ(CountCommand(net, kCarCmdLiftingJack), 1u) << "held, not pressed again";
  CarControlServices().cameraTransitionRunning = nullptr;
  transition = true;
}


// The button bits of an action on car layout `layout` (1-based), 0 when it is on no button.
u32 ButtonOf(u32 layout, GamepadAction action) {
  for (u32 slot = 0; slot < 18; ++slot)
    if (GamepadLayouts::EffectiveAction(u32(GamepadControlMode::CarController), layout - 1, slot) == i32(action))
      return 1u << slot;
  return 0;
}

TEST_F(CarControllerDriving, TheCameraRelativeLayoutDrivesWhereTheStickPointsAndATapLooksBack) {
  FakeNetworkSystem net(false);
  static u32 s_lookBacks = 0;
  static u32 s_mapRefreshes = 0;
  s_lookBacks = s_mapRefreshes = 0;
  CarControllerServices& services = CarControlServices();
  services.mainViewDirection = [](Vec3& out) {
    out = Vec3(0, -0.5f, -2);  // looking down the world's -Z
    return true;
  };
  services.requestLookBack = [](u32) { ++s_lookBacks; };
  services.refreshMap = [] { ++s_mapRefreshes; };
  // The big-map switch the program registers.
  CVar* registered = CVar::Find("gameui_hudBigMap");
  ASSERT_NE(registered, nullptr);
  CVar& bigMap = *registered;
  bigMap.SetInt(1);
  CVar::Find("car_gamepadLayout")->SetString("2");
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  // Entering the car context puts the big map back to its smallest form.
  c().Update(m_now, 0.016, &pad, 4);
  EXPECT_EQ(bigMap.Int(), 0);
  EXPECT_EQ(s_mapRefreshes, 1u);
  c().Update(m_now + 0.016, 0.016, &pad, 4);
  EXPECT_EQ(s_mapRefreshes, 1u);
  struct Case {
    f32 x, y, amount, yaw;
  } cases[] = {
      {0.0f, 1.0f, 1.0f, 0.0f},     // ahead of the camera
      {1.0f, 0.0f, 1.0f, 90.0f},    // the stick's x turns toward up x view, here world -X
      {0.0f, -0.55f, 0.5f, 180.0f}, // back toward the camera, half out of the dead zone
      {0.05f, 0.05f, 0.0f, 0.0f},   // inside the dead zone: nothing
  };
  for (const Case& k : cases) {
    pad.lx = k.x;
    pad.ly = k.y;
    m_now += 0.016;
    c().Update(m_now, 0.016, &pad, 4);
    EXPECT_NEAR(c().state.axes[4], k.amount, 1e-5f) << k.x << " " << k.y;
    EXPECT_NEAR(std::fabs(c().state.driveCameraYaw), std::fabs(k.yaw), 1e-3f) << k.x << " " << k.y;
    if (k.yaw == 90.0f) {
      EXPECT_NEAR(c().state.driveCameraYaw, 90.0f, 1e-3f);
    }
  }
  // Reverse vision: a tap under 0.3 s asks for the look-back, a hold strafes and asks nothing.
  const u32 reverse = ButtonOf(2, GamepadAction::ReverseVision);
  ASSERT_NE(reverse, 0u);
  pad.lx = pad.ly = 0.0f;
  pad.buttons = reverse;
  c().Update(m_now += 0.016, 0.016, &pad, 4);
  EXPECT_EQ(c().state.axes[2], 1.0f);
  pad.buttons = 0;
  c().Update(m_now += 0.1, 0.1, &pad, 4);
  EXPECT_EQ(s_lookBacks, 1u);
  pad.buttons = reverse;
  c().Update(m_now += 0.016, 0.016, &pad, 4);
  pad.buttons = 0;
  c().Update(m_now += 0.5, 0.5, &pad, 4);
  EXPECT_EQ(s_lookBacks, 1u);
  services.mainViewDirection = nullptr;
  services.requestLookBack = nullptr;
  services.refreshMap = nullptr;
  CVar::Find("car_gamepadLayout")->SetString("3");
}

TEST_F(CarControllerDriving, TheRulesRemapThePadsGroupsAndTheQuickMessageWheelHoldsTheStick) {
  FakeNetworkSystem net(false);
  static const u8 kMap[6] = {2, 0, 1, 3, 4, 5};  // the pad's primary fire fires group 3
  static bool s_wheel = false;
  static std::vector<bool> s_wheelCalls;
  s_wheel = false;
  s_wheelCalls.clear();
  CarControllerServices& services = CarControlServices();
  services.gamepadWeaponGroups = [](const u8** entries) {
    *entries = kMap;
    return 6u;
  };
  services.quickMsgWheel = [](bool open) {
    s_wheelCalls.push_back(open);
    s_wheel = open;
  };
  services.quickMsgWheelOpen = [] { return s_wheel; };
  CVar::Find("car_gamepadLayout")->SetString("1");
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  c().Update(m_now, 0.016, &pad, 4);  // the context's first frame has no presses
  const u32 fire = ButtonOf(1, GamepadAction::PrimaryFire);
  const u32 wheel = ButtonOf(1, GamepadAction::QuickMsgWndHold);
  ASSERT_NE(fire, 0u);
  ASSERT_NE(wheel, 0u);
  pad.buttons = fire;
  c().Update(m_now += 0.016, 0.016, &pad, 4);
  EXPECT_NE(c().state.fireMask & (1u << 3), 0u);
  EXPECT_EQ(c().state.fireMask & (1u << 1), 0u);
  std::vector<u32> fired;
  for (const Sent161& k : Commands(net))
    if (k.command == kCarCmdFireGroup) fired.push_back(k.first);
  EXPECT_EQ(fired, std::vector<u32>{3u});
  // The wheel's button opens it; while it is open and for a moment after it closes, the left stick
  // does not drive.
  pad.buttons = wheel;
  pad.ly = pad.lyRaw = 1.0f;
  c().Update(m_now += 0.016, 0.016, &pad, 4);
  EXPECT_EQ(s_wheelCalls, std::vector<bool>{true});
  EXPECT_EQ(c().state.axes[0], 0.0f);
  pad.buttons = 0;
  c().Update(m_now += 0.016, 0.016, &pad, 4);
  EXPECT_EQ(s_wheelCalls, (std::vector<bool>{true, false}));
  EXPECT_EQ(c().state.axes[0], 0.0f);
  c().Update(m_now += 0.2, 0.2, &pad, 4);
  EXPECT_EQ(c().state.axes[0], 0.0f);
  c().Update(m_now += 0.15, 0.15, &pad, 4);
  EXPECT_FLOAT_EQ(c().state.axes[0], 1.0f);
  services.gamepadWeaponGroups = nullptr;
  services.quickMsgWheel = nullptr;
  services.quickMsgWheelOpen = nullptr;
  CVar::Find("car_gamepadLayout")->SetString("3");
}

// A wheel that never opened holds nothing: the left stick drives from the program's first frames on.
TEST_F(CarControllerDriving, TheLeftStickDrivesFromTheFirstFramesWhenTheWheelNeverOpened) {
  FakeNetworkSystem net(false);
  CarControlServices().quickMsgWheelOpen = [] { return false; };
  CVar::Find("car_gamepadLayout")->SetString("1");
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  pad.ly = pad.lyRaw = 1.0f;
  c().Update(0.05, 0.016, &pad, 4);
  c().Update(0.066, 0.016, &pad, 4);
  EXPECT_FLOAT_EQ(c().state.axes[0], 1.0f);
  CarControlServices().quickMsgWheelOpen = nullptr;
  CVar::Find("car_gamepadLayout")->SetString("3");
}

// The aimed entity's point is kept against the centre of its box (where the server's car looks for
// it again), and the relation to it is the groups' kind.
TEST_F(CarControllerDriving, TheAimedPointIsKeptAgainstTheTargetsBoxCentre) {
  Car* target = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(target, nullptr);
  RelationshipTable relations;
  RelationshipTable::Install(&relations);
  ASSERT_TRUE(m_car->SetRelationshipGroup(1));
  ASSERT_TRUE(target->SetRelationshipGroup(2));
  ASSERT_TRUE(relations.SetRelationship(1, 2, u8(Game::ERelationshipKind::Enemy)));
  target->m_localBoundsMin = Vec3(-1, 0, -2);  // a box standing on the car's origin
  target->m_localBoundsMax = Vec3(1, 2, 2);
  static EntityHandle s_target = kNoEntityHandle;
  static Vec3 s_ray;
  s_target = target->Handle();
  const Vec3 centre =
      target->GetTransform().TransformPoint((target->LocalBoundsMin() + target->LocalBoundsMax()) * 0.5f);
  s_ray = centre + Vec3(0.5f, 1.0f, 0.0f);
  ASSERT_GT((centre - target->GetTransform().position).LengthSq(), 1e-4f);  // the box sits off the origin
  CarControlServices().cameraAim = [](u32, CarCameraAim& out) {
    out.active = out.mainView = true;
    out.aimPoint = out.aimTracedPoint = out.aimRayPoint = s_ray;
    out.position = Vec3(0, 5, 10);
    out.target = s_ray;
    out.viewDirection = Vec3(0, 0, -1);
    out.aimEntity = s_target;
    return true;
  };
  Frame();
  EXPECT_EQ(c().state.aimTarget, target->Handle());
  EXPECT_NEAR(c().state.aimTargetOffset.x, 0.5f, 1e-4f);
  EXPECT_NEAR(c().state.aimTargetOffset.y, 1.0f, 1e-4f);
  EXPECT_NEAR(c().state.aimTargetOffset.z, 0.0f, 1e-4f);
  EXPECT_EQ(c().aimRelationship, u8(Game::ERelationshipKind::Enemy));
  CarControlServices().cameraAim = nullptr;
  Frame();
  EXPECT_EQ(c().aimRelationship, 1);  // nothing aimed: neutral
  RelationshipTable::Install(nullptr);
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

// A pad on the platform's first XInput slot with its right trigger fully down.
struct TriggerPad final : GamepadPads {
  PlayStationPad ActivePlayStationPad() const override { return PlayStationPad{}; }
  void SendPlayStationVibration(u8, u8) override {}
  void XInputSetVibration(u32, u16, u16) override {}
  bool XInputRead(u32 index, XInputPadData& out) override {
    out = XInputPadData{};
    out.rightTrigger = 255;
    return index == 0;
  }
};

// The game logic's own frame in a local game: the local player's car follows the polled pad only while
// the input layer's published context is a driving one (menus, overlays and the observer's camera keep
// the pad off the car; the keys are the bindings' matter).
class LocalCarControl : public CarFixture {};

TEST_F(LocalCarControl, TheFramesPadDrivesTheLocalCarOnlyInADrivingContext) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  GameLogic::SetClientLocalPlayerSlot(3);
  PlayerControl::SV_SetPlayerControlledEntity(3, car);
  ASSERT_EQ(GameLogic::LocalPlayerEntity(), car);
  TriggerPad pads;
  GamepadPads::Install(&pads);
  Gamepads& input = Gamepads::Get();
  input.Reset();
  input.CheckXInputPads(0.0);
  input.PollGamepads(0.01);
  ASSERT_EQ(input.State().rt, 1.0f);
  const struct {
    u32 context;
    f32 throttle;
  } cases[] = {{CONTROL_CONTEXT_CAR, 1.0f},     {CONTROL_CONTEXT_OVERLAY, 0.0f}, {CONTROL_CONTEXT_OBSERVER, 0.0f},
               {CONTROL_CONTEXT_SCRIPTED, 0.0f}, {CONTROL_CONTEXT_CAR, 1.0f}};
  for (const auto& k : cases) {
    ControlContext::SetCurrent(k.context);
    Frames(2, false);
    EXPECT_EQ(car->m_controlState.axes[0], k.throttle) << "context " << k.context;
  }
  ControlContext::SetCurrent(CONTROL_CONTEXT_FREE_CAMERA);
  input.Reset();
  GamepadPads::Install(nullptr);
  PlayerControl::SV_SetPlayerControlledEntity(3, nullptr);
  GameLogic::SetClientLocalPlayerSlot(-1);
}

}  // namespace

// ---- over loopback: a battle server and a client, each with its own controllers and transport ----

// A named call each way (164): the client's ping reaches the server with the sender's number, the
// server's pong goes back to that client only.
u32 g_pingFrom = 99, g_pingValue = 0, g_pongValue = 0;
void OnPong(const RpcCall& call) { g_pongValue = call.u32s[0]; }
void OnPing(const RpcCall& call);
RpcHandlerCell g_pingCell{&OnPing};
RpcHandlerCell g_pongCell{&OnPong};
GameRpcRegistration g_ping("TestControlPing", RpcSide::ToServer, "U", nullptr, &g_pingCell);
GameRpcRegistration g_pong("TestControlPong", RpcSide::ToClient, "U", nullptr, &g_pongCell);
void OnPing(const RpcCall& call) {
  g_pingFrom = u32(call.clientNum);
  g_pingValue = call.u32s[0];
  BitStream pong;
  pong.WriteU8(NamedCallSend::kMessageId);
  pong.WriteUInt32(g_pong.node.hash);
  pong.WriteUInt32(call.u32s[0] + 1);
  NamedCallSend::ToClients(pong, u32(call.clientNum), true);
}

// A UI-game call (165) with one value.
struct EchoArgs {
  u32 value = 0;
  void Write(BitStream& s) const { s.WriteUInt32(value); }
  bool Read(BitStream& s) {
    value = s.ReadUInt32Value();
    return s.m_lastReadOK;
  }
};
u32 g_echoPlayer = 99, g_echoValue = 0;
const UiGameRpcMethod<EchoArgs> g_echo("SV_TestControlEcho", [](u32 player, const EchoArgs& a) {
  g_echoPlayer = player;
  g_echoValue = a.value;
});

struct End;
void Enter(End& e);

struct End : NetworkGameLink {
  BattleNetworkSystem net;
  CarControllerTable table;
  ControlTransport transport;
  std::vector<u32> ready;
  i32 local = -1;
  End() { net.SetGameLink(this); }
  u32 LevelSerial() const override { return 7; }
  const char* BuildText() const override { return "2.36.10.344899"; }
  u64 GameDataHash() const override { return 0x1122334455667788ull; }
  void WriteLevel(BitStream& s) override { s.WriteCString("levels/arena", 12); }
  bool IsPlayerSlotFree(u32) const override { return true; }
  void OnClientReady(u32 c, const ClientReadyInfo&, bool) override { ready.push_back(c); }
  void OnClientRemoved(u32, u32) override {}
  void OnServerMessage(u32 c, BitStream& s) override {
    Enter(*this);
    GameMessages::SV_OnMsg(c, s);
  }
  void OnAssignedNumber(u32 c) override { local = i32(c); }
  bool LoadLevel(BitStream&, u32) override { return true; }
  void OnClientMessage(BitStream& s) override {
    Enter(*this);
    GameMessages::CL_OnMsg(s);
  }
  void OnClosed(bool, u32) override {}
};

void Key(const char* line) { CmdSystem::ExecuteLine(line, InputCommands::MakeContext(InputCommands::kSourceKey, false)); }

// The process's globals name this end's world.
void Enter(End& e) {
  GNetworkSystem = &e.net;
  CarControllerTable::SetCurrent(&e.table);
  ControlTransport::SetCurrent(&e.transport);
  CarControlFrame::SetLocalSlot(e.local);
  g_localSlot = e.local;
}

class CarControllerLoopback : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    CVar::Find("net_autoGamePort")->SetString("1");
    CVar::Find("net_gamePort")->SetString("36400");
    CVar::Find("sv_maxClients")->SetString("32");
    ControlTransport::InstallHandlers();
    InputCommands::SetLocalSlotQuery([] { return g_localSlot; });
    InputCommands::SetCursorShownQuery([] { return false; });
    for (End* e : {&server, &client}) {
      Enter(*e);
      CarControlFrame::InstallPayload();
    }
    UiGameRpc::Start();
  }
  void TearDown() override {
    client.net.Disconnect();
    server.net.Disconnect();
    GNetworkSystem = nullptr;
    ControlTransport::RemoveHandlers();
    ControlTransport::SetCurrent(nullptr);
    CarControllerTable::SetCurrent(nullptr);
    CarControlFrame::SetLocalSlot(-1);
    InputCommands::SetLocalSlotQuery(nullptr);
    InputCommands::SetCursorShownQuery(nullptr);
    PlayerControl::Reset();
    CVar::Find("net_autoGamePort")->SetString("0");
    CarFixture::TearDown();
  }
  bool Pump(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      for (End* e : {&server, &client}) {
        Enter(*e);
        e->net.Step(0.016f);
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // One client frame: its controller reads keys and pad, its control state goes out.
  void ClientFrame(const GamepadState* pad) {
    m_now += 0.02;
    Enter(client);
    CarControlFrame::Update(false, true, m_now, 0.02, pad, 4);
    client.net.SendControlState();
  }
  void ServerFrame() {
    Enter(server);
    CarControlFrame::Update(true, false, m_now, 0.02, nullptr, 8);
  }

  // The client joins as slot 1 and is ready; the server's initial state is sent.
  void Join() {
    Enter(server);
    ASSERT_TRUE(server.net.OpenServer(LAN_LOCATOR, nullptr));
    const u8 token[32] = {};
    Enter(client);
    ASSERT_TRUE(client.net.CL_Connect("127.0.0.1", server.net.ServerPort(), LAN_LOCATOR, token, 0, false));
    ASSERT_TRUE(Pump([&] { return client.net.Session(0).state == SessionState::LEVEL_LOADING; }));
    client.net.CL_SendReady();
    ASSERT_TRUE(Pump([&] { return !server.ready.empty(); }));
    ASSERT_EQ(client.local, 1);
  }

  End server, client;
  f64 m_now = 50.0;
};

TEST_F(CarControllerLoopback, KeysAndAPadDriveTheClientsCarOnTheServer) {
  Enter(server);
  ASSERT_TRUE(server.net.OpenServer(LAN_LOCATOR, nullptr));
  const u8 token[32] = {};
  Enter(client);
  ASSERT_TRUE(client.net.CL_Connect("127.0.0.1", server.net.ServerPort(), LAN_LOCATOR, token, 0, false));
  // Before the server's initial message no control state is made or sent.
  ASSERT_FALSE(client.net.CL_HasInitMessage());
  client.net.SendControlState();
  EXPECT_EQ(client.transport.StateCount(0, 0), 0u);
  ASSERT_TRUE(Pump([&] { return client.net.Session(0).state == SessionState::LEVEL_LOADING; }));
  client.net.CL_SendReady();
  ASSERT_TRUE(Pump([&] { return !server.ready.empty(); }));
  ASSERT_EQ(client.local, 1);  // the host keeps slot 0
  // The snapshots' first build tells the client its initial state went (no snapshots here).
  {
    Enter(server);
    BitStream notice;
    notice.WriteU8(u8(NetMsg::INITIAL_STATE_SENT));
    ASSERT_TRUE(server.net.SendToClient(1, notice, 0, kNetReliableOrdered));
  }
  ASSERT_TRUE(Pump([&] { return client.net.CL_HasInitMessage(); }));
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  PlayerControl::SetPlayerControlledEntity(1, Game::MakeEntityReference(car));
  ASSERT_EQ(PlayerControl::GetPlayerEntity(1), car);
  ASSERT_EQ(GetEntityPlayerIndex(car), 1);
  CarController& mine = server.table.At(1);

  // Keys: forward and right.
  Enter(client);
  Key("+car_forward");
  Key("+car_right");
  ClientFrame(nullptr);
  ASSERT_TRUE(Pump([&] { return mine.state.axes[0] == 1.0f && mine.state.axes[1] == 1.0f; }));
  ServerFrame();
  EXPECT_EQ(car->m_controlState.axes[0], 1.0f);
  EXPECT_EQ(car->m_controlState.axes[1], 1.0f);
  EXPECT_FALSE(server.transport.UsesGamepad(1));
  // Acknowledged and idle: nothing more leaves the client.
  ASSERT_TRUE(Pump([&] { return client.transport.AckedNumber(0, 0) != 0; }));
  const u32 newest = client.transport.NewestNumber(0, 0);
  ClientFrame(nullptr);
  EXPECT_EQ(client.transport.NewestNumber(0, 0), newest);

  // The fake pad: the keys go up, the right trigger at half and the stick left.
  Enter(client);
  Key("-car_forward");
  Key("-car_right");
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  pad.rt = 0.5f;
  pad.lx = -1.0f;
  ClientFrame(&pad);
  const f32 half = DecodeAxis(EncodeAxis(0.5f));
  ASSERT_TRUE(Pump([&] { return mine.state.axes[0] == half && mine.state.axes[1] == -1.0f; }));
  EXPECT_TRUE(server.transport.UsesGamepad(1));
  ServerFrame();
  EXPECT_EQ(car->m_controlState.axes[0], half);

  // A command (161): group 3 fires on the server.
  Enter(client);
  Key("+car_fire 3");
  ASSERT_TRUE(Pump([&] { return (mine.state.fireMask & (1u << 3)) != 0; }));
  // A command for another player's slot is refused.
  Enter(client);
  BitStream cheat;
  cheat.WriteU8(GameMessages::kPlayerCommand);
  cheat.WriteU8(2);
  cheat.WriteU8(kCarCmdHorn);
  ASSERT_TRUE(client.net.SendToServer(cheat, 0, kNetReliableOrdered));

  // A named call each way (164).
  BitStream ping;
  ping.WriteU8(NamedCallSend::kMessageId);
  ping.WriteUInt32(g_ping.node.hash);
  ping.WriteUInt32(41);
  ASSERT_TRUE(client.net.SendToServer(ping, 0, kNetReliableOrdered));
  ASSERT_TRUE(Pump([&] { return g_pongValue == 42; }));
  EXPECT_EQ(g_pingFrom, 1u);
  EXPECT_FALSE(server.table.At(2).state.horn);

  // A UI-game call (165): the handler runs for the sender and the future completes with OK; an
  // unknown call fails with INVALID_FUNCTION.
  Enter(client);
  const u32 firstId = UiGameRpc::NextRequestId();
  UiGameRpc::ResponseFuture echo = g_echo.Call(EchoArgs{77});
  BitStream unknown;
  UiGameRpc::BeginRequest(unknown, 0x1234u);
  UiGameRpc::ResponseFuture bad = UiGameRpc::SendRequest(unknown);
  EXPECT_EQ(UiGameRpc::NextRequestId(), firstId + 2);
  ASSERT_TRUE(Pump([&] { return echo.IsReady() && bad.IsReady(); }));
  EXPECT_EQ(echo.Code(), ErrorCode::OK);
  EXPECT_EQ(bad.Code(), ErrorCode::INVALID_FUNCTION);
  EXPECT_EQ(g_echoPlayer, 1u);
  EXPECT_EQ(g_echoValue, 77u);
  EXPECT_EQ(UiGameRpc::PendingCount(), 0u);

  // A script's call of a client's function (137): sent by the server, run by the client.
  if (!ScriptSystem::Get()) {
    ASSERT_TRUE(ScriptSystem::Create());
  }
  lua_State* L = ScriptSystem::GetState();
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("probed = 0\nfunction Probe(a, b) probed = a + b end\n", "t", false));
  const int top = lua_gettop(L);
  lua_pushnumber(L, 2);
  lua_pushnumber(L, 3);
  Enter(client);
  EXPECT_FALSE(client.net.SV_SendLuaRpc(1, "Probe", L, top + 1, top + 2));  // a client sends none
  Enter(server);
  EXPECT_TRUE(server.net.SV_SendLuaRpc(1, "Probe", L, top + 1, top + 2));
  lua_settop(L, top);
  ASSERT_TRUE(Pump([&] {
    lua_getglobal(L, "probed");
    const bool done = lua_tonumber(L, -1) == 5.0;
    lua_pop(L, 1);
    return done;
  }));
}

// A client asks for a car of its design over the transport (186); the server spawns it through the car
// spawning and announces it (177) with the slot's design, which the client binds to the slot. A request
// for another player's slot, and one while the slot's car lives, spawn nothing.
u32 g_announcedSlot = 99;
TEST_F(CarControllerLoopback, AClientsCarRequestSpawnsItsCarAndTheClientIsTold) {
  CarSpawnMessages::Install();
  CarSpawnMessages::SetCarSpawnedEvent([](u32 slot) { g_announcedSlot = slot; });
  Join();
  ASSERT_NE(CarSpawning::Get(), nullptr);
  // The server's world replicates: its car gets a network id, which the announcement carries (the one
  // process's client then finds the car under it, as the snapshots would have made it).
  GameLogic::MainWorld()->SetNetworkSystem(&server.net);
  for (u32 slot : {1u, 2u}) PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
  CarDesign design;
  Dict& chassis = design.data.GetOrAdd(SharedStringKey("Chassis")).MakeArray().Append().MakeDict();
  chassis.SetString(SharedStringKey("def"), "TestCar");
  chassis.GetOrAdd(SharedStringKey("Part")).MakeArray().Append().MakeDict().SetString(SharedStringKey("def"), "TestCabin");
  design.data.SetString(SharedStringKey("name"), "loopback_design");
  Transform at = Transform::Identity();
  at.position = Vec3(4, 0.3f, 0);

  Enter(client);
  EXPECT_TRUE(CarSpawnMessages::CL_SendCarDesignSpawnRequest(2, design, at));  // not its slot
  ASSERT_TRUE(CarSpawnMessages::CL_SendCarDesignSpawnRequest(1, design, at));
  ASSERT_TRUE(Pump([&] { return g_announcedSlot == 1u; }));
  Car* car = AsCar(PlayerControl::GetPlayerEntity(1));
  ASSERT_NE(car, nullptr);
  EXPECT_TRUE(car->Def() && car->Def()->Name() == StringView("TestCar"));
  EXPECT_LT((car->GetTransform().position - at.position).Length(), 1.0f);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
  EXPECT_NE(car->NetworkId(), EntityList::kNone);
  EXPECT_EQ(PlayerTable::At(1).entityNetId, car->NetworkId());
  // The design came back with the announcement into the slot's record.
  const DictArray* got = PlayerTable::At(1).design.data.FindArray(SharedStringKey("Chassis"));
  ASSERT_TRUE(got && got->Size() == 1 && (*got)[0].AsDict());
  EXPECT_STREQ((*got)[0].AsDict()->GetString(SharedStringKey("def"), ""), "TestCar");

  // Asked again while it lives: the same car stays.
  g_announcedSlot = 99;
  Enter(client);
  ASSERT_TRUE(CarSpawnMessages::CL_SendCarDesignSpawnRequest(1, design, at));
  // A named call behind it on the same ordered channel: its answer means the request was handled.
  g_pongValue = 0;
  BitStream ping;
  ping.WriteU8(NamedCallSend::kMessageId);
  ping.WriteUInt32(g_ping.node.hash);
  ping.WriteUInt32(100);
  ASSERT_TRUE(client.net.SendToServer(ping, 0, kNetReliableOrdered));
  ASSERT_TRUE(Pump([&] { return g_pongValue == 101; }));
  EXPECT_EQ(g_announcedSlot, 99u);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(1), car);
  GameLogic::MainWorld()->SetNetworkSystem(nullptr);
}

}  // namespace Game_Car_CarController_test
