/*
 * Drives Gamepads against a fake pads layer, so each case chooses what the slots hold and what
 * time it is. A test fills a slot, calls PollGamepads with a made-up time in seconds, then checks
 * the published State, the button events or the vibration commands the fake recorded. The layer is
 * installed globally and must be in place before input reads a slot. A plugged XInput slot is
 * found by CheckXInputPads or by a later timed repoll, so most tests call CheckXInputPads(0.0)
 * first, while PlayStation slots are picked up by the poll itself.
 */
#include "Engine/Input/Gamepads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Engine/Input/FakeGamepadPads.h"

namespace Engine_Input_Gamepads_test {
namespace {

// Copies the fields out of each event as it arrives, so a test can check them after the poll has
// returned.
struct KeyEvents final : IEventListener {
  struct Key {
    u32 type;
    u16 code;
    bool down;
    bool repeat;
    f64 at;
  };
  std::vector<Key> keys;
  // Set by the test before a poll and stamped on every key recorded during it; a test that leaves
  // it alone gets 0 in each key's time.
  f64 now = 0.0;
  void OnEvent(const Event& e) override {
    keys.push_back({e.Type(), e.GetU16(EventField::kCode), e.GetU8(EventField::kGamepadDown) != 0,
                    e.GetU8(EventField::kGamepadRepeat) != 0, now});
  }
};

class GamepadPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    GamepadPads::Install(&pads);
    EventDispatcher::Instance().Subscribe(&events, EVENT_GAMEPAD_DOWN);
    EventDispatcher::Instance().Subscribe(&events, EVENT_GAMEPAD_UP);
  }
  // Runs before the members are destroyed, so neither the dispatcher nor the pads layer is left
  // pointing at them.
  void TearDown() override {
    EventDispatcher::Instance().Unsubscribe(&events);
    GamepadPads::Install(nullptr);
  }
  FakeGamepadPads pads;
  KeyEvents events;
  Gamepads input;
};

TEST(GamepadMapping, TriggersAndSticksPassTheirDeadZones) {
  FakeGamepadPads pads;
  GamepadPads::Install(&pads);
  pads.xPlugged[0] = true;
  Gamepads input;
  input.CheckXInputPads(0.0);
  // The dead zone is subtracted and the rest is scaled to the full range: a trigger of 128 gives
  // (128 - 30) / (255 - 30) = 98/225. A stick's negative side is one step longer, so it divides by
  // 32768 - 7849 where the positive side uses 32767 - 7849, and both ends reach exactly 1 in size.
  // The right stick has its own, wider dead zone of 8689.
  const struct {
    u8 lt, rt;
    i16 lx, ly, rx;
    f32 wantLt, wantRt, wantLx, wantLy, wantRx;
    u32 triggerBits;
    const char* why;
  } cases[] = {
      {29, 255, 7849, 32767, 8689, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1u << PAD_RT, "floor, full, both dead-zone edges"},
      {128, 127, -32768, -7849, -32768, 98.0f / 225.0f, 97.0f / 225.0f, -1.0f, 0.0f, -1.0f, 1u << PAD_LT,
       "128 sets the trigger's button, 127 does not"},
      {30, 0, 7850, -7850, 8690, 0.0f, 0.0f, 1.0f / (32767 - 7849), -1.0f / (32768 - 7849), 1.0f / (32767 - 8689), 0,
       "just past the dead zones"},
  };
  for (const auto& c : cases) {
    // Starts each row from a pad at rest, so the buttons compared below can come from the triggers
    // alone.
    pads.x[0] = XInputPadData{};
    pads.x[0].leftTrigger = c.lt;
    pads.x[0].rightTrigger = c.rt;
    pads.x[0].lx = c.lx;
    pads.x[0].ly = c.ly;
    pads.x[0].rx = c.rx;
    GamepadState s;
    ASSERT_TRUE(input.ReadXInputPad(0, s));
    EXPECT_EQ(s.provider, GamepadState::PROVIDER_XINPUT) << c.why;
    EXPECT_FLOAT_EQ(s.lt, c.wantLt) << c.why;
    EXPECT_FLOAT_EQ(s.rt, c.wantRt) << c.why;
    EXPECT_FLOAT_EQ(s.lx, c.wantLx) << c.why;
    EXPECT_FLOAT_EQ(s.ly, c.wantLy) << c.why;
    EXPECT_FLOAT_EQ(s.rx, c.wantRx) << c.why;
    EXPECT_EQ(s.buttons, c.triggerBits) << c.why;
    // The second row is the one that matters here: -32768 divided by 32767 would fall just below
    // -1.
    EXPECT_GE(s.lxRaw, -1.0f) << "raw values stay within -1..1: " << c.why;
  }
  pads.x[0] = XInputPadData{};
  // The whole word is compared, so a button that lands on a wrong bit or sets a second one fails
  // too.
  pads.x[0].buttons = XInputPadData::BUTTON_A | XInputPadData::START | XInputPadData::RIGHT_THUMB;
  GamepadState s;
  ASSERT_TRUE(input.ReadXInputPad(0, s));
  EXPECT_EQ(s.buttons, (1u << PAD_A) | (1u << PAD_START) | (1u << PAD_RS));
  EXPECT_FALSE(input.ReadXInputPad(1, s)) << "an unplugged slot reads nothing";
  // The fake is a local of this test, without the fixture's TearDown, so it is uninstalled before
  // it goes out of scope.
  GamepadPads::Install(nullptr);
}

// PlayStation sticks are bytes around 127 with a dead zone of 26, y pointing down; the raw values have
// no dead zone.
TEST_F(GamepadPoll, PlayStationSticksButtonsAndTriggersInTheCommonForm) {
  pads.psPlugged[1] = true;
  // Byte 154 is 27 above the centre; less the dead zone of 26 that leaves 1 of 128 - 26 = 102
  // steps, hence 1/102. Below the centre there are only 127 steps, yet byte 0 must still reach
  // exactly -1. The raw value divides by 128 above the centre and by 127 below it.
  const struct {
    u8 byte;
    f32 x, y, xRaw;
  } sticks[] = {
      {127, 0.0f, 0.0f, 0.0f},           {101, 0.0f, 0.0f, -26.0f / 127.0f},
      {153, 0.0f, 0.0f, 26.0f / 128.0f}, {154, 1.0f / 102.0f, -1.0f / 102.0f, 27.0f / 128.0f},
      {255, 1.0f, -1.0f, 1.0f},          {0, -1.0f, 1.0f, -1.0f},
  };
  for (const auto& c : sticks) {
    pads.ps[1] = PlayStationPadData{};
    pads.ps[1].lx = pads.ps[1].ly = c.byte;
    pads.ps[1].buttons = PlayStationPadData::CROSS;  // input, so the pad becomes the active one
    input.PollGamepads(0.01);
    ASSERT_FALSE(input.ActiveIsXInput());
    EXPECT_FLOAT_EQ(input.State().lx, c.x) << int(c.byte);
    EXPECT_FLOAT_EQ(input.State().ly, c.y) << "y inverted, " << int(c.byte);
    EXPECT_FLOAT_EQ(input.State().lxRaw, c.xRaw) << int(c.byte);
  }
  pads.ps[1] = PlayStationPadData{};
  // L2 and the full left trigger both end in the single PAD_LT bit.
  pads.ps[1].buttons = PlayStationPadData::CROSS | PlayStationPadData::TOUCHPAD | PlayStationPadData::L2;
  pads.ps[1].leftTrigger = 255;
  input.PollGamepads(0.02);
  EXPECT_EQ(input.State().provider, GamepadState::PROVIDER_PLAYSTATION);
  EXPECT_EQ(input.State().buttons, (1u << PAD_A) | (1u << PAD_TOUCHPAD) | (1u << PAD_LT));
  EXPECT_FLOAT_EQ(input.State().lt, 1.0f);
}

TEST_F(GamepadPoll, ThePadThatGivesInputBecomesActiveInTheSameFrameAndTheOldOneStopsVibrating) {
  pads.xPlugged[0] = pads.xPlugged[1] = true;
  input.CheckXInputPads(0.0);
  // Well past the dead zone of 7849, so it counts as input and makes slot 0 active.
  pads.x[0].lx = 20000;
  input.PollGamepads(0.01);
  ASSERT_TRUE(input.ActiveIsXInput());
  EXPECT_EQ(input.ActiveXInputIndex(), 0u);
  EXPECT_GT(input.State().lx, 0.0f);
  pads.x[0].lx = 0;
  pads.x[1].buttons = XInputPadData::BUTTON_A;
  // Drops earlier commands, so the comparison below sees just what the takeover sends: one zero
  // command to the old pad and nothing to the new one.
  pads.sent.clear();
  input.PollGamepads(0.02);
  EXPECT_EQ(input.ActiveXInputIndex(), 1u);
  EXPECT_EQ(input.State().buttons, 1u << PAD_A) << "published in the frame it took over";
  EXPECT_EQ(pads.sent, (std::vector<std::string>{"x0 0 0"}));
  // A pad without input leaves the active one alone.
  pads.x[1].buttons = 0;
  input.PollGamepads(0.03);
  EXPECT_EQ(input.ActiveXInputIndex(), 1u);
  // A PlayStation pad that gives input takes over from the XInput one.
  pads.psPlugged[2] = true;
  pads.ps[2].ry = 0;  // pushed all the way up
  pads.sent.clear();
  input.PollGamepads(0.04);
  EXPECT_FALSE(input.ActiveIsXInput());
  EXPECT_EQ(input.ActivePlayStationSlot(), 2u);
  EXPECT_EQ(input.State().provider, GamepadState::PROVIDER_PLAYSTATION);
  EXPECT_EQ(pads.sent, (std::vector<std::string>{"x1 0 0"}));
  EXPECT_TRUE(input.IsGamepadActive());
}

TEST_F(GamepadPoll, AHeldButtonPressesOnceThenRepeatsFromHalfASecond) {
  pads.xPlugged[0] = true;
  input.CheckXInputPads(0.0);
  pads.x[0].buttons = XInputPadData::BUTTON_B;
  const f64 frame = 1.0 / 60.0;
  f64 t = 0.0;
  // Time advances by whole frames, so an event can only fall on a frame; the bounds below allow
  // for one frame of delay.
  for (; t < 1.0; t += frame) {
    events.now = t;
    input.PollGamepads(t);
  }
  ASSERT_FALSE(events.keys.empty());
  EXPECT_EQ(events.keys[0].type, static_cast<u32>(EVENT_GAMEPAD_DOWN));
  EXPECT_EQ(events.keys[0].code, 288 + PAD_B);
  EXPECT_TRUE(events.keys[0].down);
  EXPECT_FALSE(events.keys[0].repeat);
  f64 previous = events.keys[0].at;
  for (size_t i = 1; i < events.keys.size(); ++i) {
    const KeyEvents::Key& k = events.keys[i];
    EXPECT_TRUE(k.repeat && k.down) << "only repeats after the press";
    EXPECT_GE(k.at, 0.5 - 1e-9) << "none before half a second";
    // The first repeat is measured from the press by the half-second check, so gaps are compared
    // from the second repeat on.
    if (i > 1) {
      EXPECT_LE(k.at - previous, 0.033 + frame + 1e-9) << "a repeat in each frame 0.033 s after the last";
    }
    previous = k.at;
  }
  // From 0.5 s to 1 s at 60 frames a second, one repeat every other frame (33 ms is two frames).
  EXPECT_GE(events.keys.size(), 14u);
  EXPECT_TRUE(input.ButtonDown(PAD_B));
  pads.x[0].buttons = 0;
  events.keys.clear();
  // The loop has left t at the first frame time it did not poll, so the release comes one frame
  // after the last poll.
  input.PollGamepads(t);
  ASSERT_EQ(events.keys.size(), 1u);
  EXPECT_EQ(events.keys[0].type, static_cast<u32>(EVENT_GAMEPAD_UP));
  EXPECT_FALSE(events.keys[0].down);
  EXPECT_FALSE(input.ButtonDown(PAD_B));
}

TEST_F(GamepadPoll, UnpluggedSlotsAreReadAtADoublingIntervalUntilTheWindowIsActivatedAgain) {
  input.CheckXInputPads(0.0);
  const f64 step = 0.01;
  f64 t = 0.0;
  u32 repolls = 0;
  f64 lastRepoll = 0.0;
  // The fake counts a read even when the slot is unplugged, so a changed count marks the poll that
  // looked again. Five repolls that each double the interval end at 3.2 s, which is 0.1 s doubled
  // five times.
  while (repolls < 5) {
    t += step;
    const u32 before = pads.xReads[2];
    input.PollGamepads(t);
    if (pads.xReads[2] != before) {
      ++repolls;
      lastRepoll = t;
    }
  }
  EXPECT_DOUBLE_EQ(input.RepollInterval(), 3.2);
  pads.xPlugged[2] = true;
  pads.x[2].buttons = XInputPadData::BUTTON_X;
  input.PollGamepads(lastRepoll + 3.1);
  EXPECT_FALSE(input.XInputConnected(2)) << "not before the 3.2 s interval";
  // The small extra keeps rounding in the sum from landing just short of the interval.
  input.PollGamepads(lastRepoll + 3.2 + 1e-6);
  EXPECT_TRUE(input.XInputConnected(2));
  EXPECT_EQ(input.ActiveXInputIndex(), 2u);

  // A second Gamepads on the same fake starts with its own repoll timing. Slot 1 is plugged in
  // after its first check, and 0.05 s is too early for a repoll, so only ReleaseAll can find it.
  Gamepads other;
  other.CheckXInputPads(0.0);
  pads.xPlugged[1] = true;
  other.PollGamepads(0.05);
  EXPECT_FALSE(other.XInputConnected(1));
  other.ReleaseAll(0.06);
  EXPECT_TRUE(other.XInputConnected(1)) << "activation looks at every slot at once";
  EXPECT_DOUBLE_EQ(other.RepollInterval(), Gamepads::kFirstRepollInterval);
}

TEST_F(GamepadPoll, TheStorePlatformsTypeSwapsStartAndBackForItsTypesTwoToFour) {
  pads.xPlugged[0] = true;
  input.CheckXInputPads(0.0);
  pads.x[0].buttons = XInputPadData::START;
  static u32 s_type = 0;
  input.PollGamepads(0.01);
  EXPECT_EQ(input.State().gamepadType, 0u) << "no provider installed";
  // The lambda captures nothing and reads the type from a static, so the loop below can change the
  // answer between polls.
  input.SetTypeProvider([](void*, u32) { return s_type; }, nullptr);
  const struct {
    u32 type;
    u32 buttons;
  } cases[] = {
      {1, 1u << PAD_START}, {2, 1u << PAD_BACK}, {3, 1u << PAD_BACK}, {4, 1u << PAD_BACK}, {5, 1u << PAD_START}};
  // START stays held and the pad stays plugged in throughout, so a type remembered from an earlier
  // poll would fail the next row.
  for (const auto& c : cases) {
    s_type = c.type;
    input.PollGamepads(0.02);
    EXPECT_EQ(input.State().gamepadType, c.type);
    EXPECT_EQ(input.State().buttons, c.buttons) << "type " << c.type;
  }
  // A PlayStation pad's buttons are its own, whatever the XInput type.
  pads.x[0].buttons = 0;
  pads.psPlugged[0] = true;
  pads.ps[0].deviceType = PlayStationPadData::kHapticDeviceType;
  pads.ps[0].buttons = PlayStationPadData::OPTIONS;
  s_type = 2;
  input.PollGamepads(0.03);
  EXPECT_EQ(input.State().provider, GamepadState::PROVIDER_PLAYSTATION_HAPTIC);
  EXPECT_EQ(input.State().buttons, 1u << PAD_OPTIONS);
  EXPECT_EQ(input.State().gamepadType, 0u);
}

TEST_F(GamepadPoll, TheSoundSystemHearsWhenExactlyOneHapticPadComesOrGoes) {
  static std::vector<bool> s_heard;
  // The static outlives the test, so a repeated run in the same process would otherwise start with
  // old entries.
  s_heard.clear();
  input.SetHapticsListener([](void*, bool on) { s_heard.push_back(on); }, nullptr);
  // The haptic pads per frame number 0, 1, 1, 2, 1, 0. The listener is called when "exactly one"
  // changes, not when the count does, so six frames give four calls and the first frame gives
  // none.
  const struct {
    bool plugged[3];
    u32 types[3];
  } frames[] = {
      {{true, false, false}, {1, 0, 0}},   // a pad without haptics
      {{true, true, false}, {1, 2, 0}},    // one with: on
      {{true, true, false}, {1, 2, 0}},    // no change
      {{true, true, true}, {1, 2, 2}},     // a second one: off
      {{false, false, true}, {0, 0, 2}},   // back to one: on
      {{false, false, false}, {0, 0, 0}},  // gone: off
  };
  f64 t = 0.0;
  for (const auto& f : frames) {
    for (u32 i = 0; i < 3; ++i) {
      pads.psPlugged[i] = f.plugged[i];
      pads.ps[i].deviceType = f.types[i];
    }
    input.PollGamepads(t += 0.01);
  }
  EXPECT_EQ(s_heard, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(input.OneHapticPad());
}

TEST_F(GamepadPoll, TheInUseFlagFollowsTheLastInputDevice) {
  pads.xPlugged[0] = true;
  input.CheckXInputPads(0.0);
  input.PollGamepads(0.01);
  EXPECT_FALSE(input.InUse()) << "a connected pad without input is not in use";
  // Beyond the right stick's dead zone, so it counts as input; the left stick stays at rest, which
  // keeps forward at exactly 0.
  pads.x[0].ry = -30000;
  input.PollGamepads(0.02);
  EXPECT_TRUE(input.InUse());
  const PadFrameValues v = input.FrameValues();
  EXPECT_LT(v.lookY, 0.0f);
  EXPECT_EQ(v.forward, 0.0f);
  input.NoteKeyboardOrMouseInput();
  EXPECT_FALSE(input.InUse());
  // The stick is still pushed, so the next poll claims the flag back from the keyboard or mouse.
  input.PollGamepads(0.03);
  EXPECT_TRUE(input.InUse());
  // The fake keeps the pushed stick in its data but the read now fails, so the state has to be
  // cleared rather than left at the last reading.
  pads.xPlugged[0] = false;
  input.PollGamepads(0.04);
  EXPECT_FALSE(input.InUse()) << "an unplugged active pad";
  EXPECT_FALSE(input.State().HasInput()) << "the published state stays cleared";
}

}  // namespace
}  // namespace Engine_Input_Gamepads_test
