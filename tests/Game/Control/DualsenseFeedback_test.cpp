// The DualSense haptics over a recording sound backend and pad: the actuator balance by direction,
// one-shot levels with the threshold, the cap and the adaptation fade, continuous rumbles with their
// time-out, filter, permanent mode and category volume, nothing without the pad, the rumble system's
// frame requests, and the debug window's tables, filters and close button.
#include "Game/Control/DualsenseFeedback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Sound/RumbleInstanceList.h"
#include "Engine/UI/ImGui.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RumbleSystem.h"

namespace Game_Control_DualsenseFeedback_test {
namespace {

class RecordingHaptics final : public HapticsSoundBackend {
 public:
  struct Channel {
    u32 path = 0;
    bool loop = false;
    bool playing = true;
    f32 matrix[16] = {};
    f32 pitch = 1.0f;
    u32 mixes = 0;
  };
  bool Running() const override { return running; }
  void* StartSound(u32 path, bool loop) override {
    channels.push_back(new Channel{path, loop});
    return channels.back();
  }
  void SetMixMatrix(void* c, const f32* m, u32 outputs, u32 inputs) override {
    EXPECT_EQ(outputs, 4u);
    EXPECT_EQ(inputs, 4u);
    auto* ch = static_cast<Channel*>(c);
    for (u32 i = 0; i < 16; ++i) ch->matrix[i] = m[i];
    ++ch->mixes;
  }
  void SetPitch(void* c, f32 pitch) override { static_cast<Channel*>(c)->pitch = pitch; }
  void Stop(void* c) override { static_cast<Channel*>(c)->playing = false; }
  bool IsPlaying(void* c) const override { return static_cast<Channel*>(c)->playing; }
  ~RecordingHaptics() {
    for (Channel* c : channels) delete c;
  }
  f32 Left(u32 i) const { return channels[i]->matrix[2 * 4 + 0]; }
  f32 Right(u32 i) const { return channels[i]->matrix[3 * 4 + 1]; }
  bool running = true;
  std::vector<Channel*> channels;
};

class DualSensePad final : public GamepadPads {
 public:
  PlayStationPad ActivePlayStationPad() const override { return pad; }
  void SendPlayStationVibration(u8, u8) override {}
  void XInputSetVibration(u32, u16, u16) override {}
  PlayStationPad pad{true, true, 1, 2};
};

class HapticsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the variables take their defaults
    RumbleInstanceList::Get().Clear();
    RumbleInstanceList::Get().SetBackend(&sound);
    GamepadPads::Install(&pad);
    defs = DualsenseFeedbackDefs::Get();
    DualsenseFeedbackDefs& d = DualsenseFeedbackDefs::Get();
    d = DualsenseFeedbackDefs{};
    d.events[DS_CAR_ON_HIT] = {7, 3.0f, 0.0f, 0.0f, false, DS_CATEGORY_HITS};
    d.events[DS_CAR_ON_LANDING] = {8, 1.0f, 1.0f, 0.5f, true, DS_CATEGORY_MOVEMENT};
    d.rumbles[DS_RUMBLE_WHEELS_MOVING] = {9, 1.0f, 2.0f, 0.0f, true, DS_CATEGORY_MOVEMENT};
    d.rumbles[DS_RUMBLE_SCRATCHING] = {10, 0.5f, 0.0f, 0.3f, false, DS_CATEGORY_COLLISIONS};
    player.enabled = true;
  }
  void TearDown() override {
    player.Reset();
    RumbleInstanceList::Get().Clear();
    RumbleInstanceList::Get().SetBackend(nullptr);
    GamepadPads::Install(nullptr);
    DualsenseFeedbackDefs::Get() = defs;
    for (CVar* v : {&Feedback_Dualsense_MovementPermanent, &Feedback_Dualsense_Debug, &Sound_Dualsense_RumblesEnable})
      v->SetString(v->DefaultText());
    Feedback_Dualsense_HitsVolume.SetFloat(1.0f);
    Sound_Dualsense_MovementRumblesVolume.SetFloat(1.0f);
  }
  static DualsenseEventRequest Event(u32 type, Vec3 direction, f32 strength = 1.0f) {
    DualsenseEventRequest r;
    r.type = type;
    r.position = direction;
    r.strength = strength;
    return r;
  }
  RecordingHaptics sound;
  DualSensePad pad;
  DualsenseFeedbackPlayer player;
  DualsenseFeedbackDefs defs;
};

TEST_F(HapticsTest, TheDirectionBalancesTheActuators) {
  struct Case {
    Vec3 direction;
    f32 left, right;
  } cases[] = {
      {Vec3(0, 0, -5), 0.5f, 0.5f},  // ahead
      {Vec3(0, 0, 5), 0.5f, 0.5f},   // behind
      {Vec3(5, 0, 0), 0.0f, 1.0f},   // 90 degrees to one side
      {Vec3(-5, 0, 0), 1.0f, 0.0f},  // and to the other
      {Vec3(1, 0, -1), 0.25f, 0.75f},
      {Vec3(0, 0, 0), 0.5f, 0.5f},  // no direction
  };
  for (const Case& c : cases) {
    const DualsenseBalance b = DualsenseBalanceOf(c.direction, nullptr);
    EXPECT_NEAR(b.left, c.left, 1e-5f) << c.direction.x << " " << c.direction.z;
    EXPECT_NEAR(b.right, c.right, 1e-5f) << c.direction.x << " " << c.direction.z;
  }
}

TEST_F(HapticsTest, OneShotLevelsThresholdCapAndAdaptation) {
  // forceMult 3, strength 1, straight ahead: min(0.5 × 3, 2) = 1.5 on both actuators.
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(0, 0, -1)), 10.0);
  ASSERT_EQ(sound.channels.size(), 1u);
  EXPECT_EQ(sound.channels[0]->path, 7u);
  EXPECT_FALSE(sound.channels[0]->loop);
  EXPECT_FLOAT_EQ(sound.Left(0), 1.5f);
  EXPECT_FLOAT_EQ(sound.channels[0]->matrix[2 * 4 + 2], 1.5f);  // inputs 0 and 2 feed the left actuator
  EXPECT_FLOAT_EQ(sound.Right(0), 1.5f);
  EXPECT_FLOAT_EQ(sound.channels[0]->matrix[0], 0.0f);
  // Strength 5/3 makes it 5 × 0.5: capped at 2. A weight of 0.05 is dropped for a one-shot.
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(0, 0, -1), 5.0f / 3.0f), 10.0);
  EXPECT_FLOAT_EQ(sound.Left(1), 2.0f);
  const f32 h = (0.5f - 0.05f) * 3.14159265f;  // right weight 0.95, left 0.05
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(std::sin(h), 0, -std::cos(h))), 10.0);
  EXPECT_FLOAT_EQ(sound.Left(2), 0.0f);
  EXPECT_NEAR(sound.Right(2), 2.0f, 1e-5f);
  // The category volume scales the levels; 0 silences the event.
  Feedback_Dualsense_HitsVolume.SetFloat(0.5f);
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(0, 0, -1)), 10.0);
  EXPECT_FLOAT_EQ(sound.Left(3), 0.75f);
  Feedback_Dualsense_HitsVolume.SetFloat(0.0f);
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(0, 0, -1)), 10.0);
  EXPECT_EQ(sound.channels.size(), 4u);

  // adaptationTime 1, continuousTime 0.5: 0, 0.25 and 0.5 s fade 1, 0.75, 0.5; 1.2 s starts afresh.
  const size_t base = sound.channels.size();
  const struct {
    f64 at;
    f32 factor;
  } burst[] = {{0.0, 1.0f}, {0.25, 0.75f}, {0.5, 0.5f}, {1.2, 1.0f}};
  for (const auto& e : burst) {
    const size_t before = sound.channels.size();
    player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 100.0 + e.at);
    ASSERT_EQ(sound.channels.size(), before + 1) << e.at;
    EXPECT_NEAR(sound.Left(static_cast<u32>(before)), 0.5f * e.factor, 1e-5f) << e.at;
  }
  // A repeat within the window once the fade has run out plays nothing.
  player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 101.6);
  player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 102.0);
  player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 102.3);
  EXPECT_EQ(sound.channels.size(), base + 6) << "101.6 plays at 0.6, 102.0 at 0.2, 102.3 not at all";
  // Permanent mode skips the fade for a definition that allows it.
  Feedback_Dualsense_MovementPermanent.SetInt(1);
  player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 102.4);
  EXPECT_NEAR(sound.Left(static_cast<u32>(sound.channels.size() - 1)), 0.5f, 1e-5f);
  // A cleared filter bit or another playback channel silences the type.
  const size_t n = sound.channels.size();
  player.eventFilter &= ~(1u << DS_CAR_ON_LANDING);
  player.PlayEvent(Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1)), 103.0);
  player.eventFilter = 0xFFFFFFFFu;
  DualsenseEventRequest cinematic = Event(DS_CAR_ON_LANDING, Vec3(0, 0, -1));
  cinematic.channelMask = 2;
  player.PlayEvent(cinematic, 103.0);
  EXPECT_EQ(sound.channels.size(), n);
}

TEST_F(HapticsTest, ContinuousRumblesLiveWhileRefreshed) {
  DualsenseRumbleRequest r;
  r.position = Vec3(0, 0, -1);
  r.pitch = 1.25f;
  // "scratching": continuousTime 0.3, no adaptation; weights are not thresholded.
  player.PlayRumble(r, DS_RUMBLE_SCRATCHING, 1.0);
  ASSERT_EQ(sound.channels.size(), 1u);
  EXPECT_TRUE(sound.channels[0]->loop);
  player.Update(1.1);
  EXPECT_FLOAT_EQ(sound.Left(0), 0.25f);
  EXPECT_FLOAT_EQ(sound.channels[0]->pitch, 1.25f);
  EXPECT_FLOAT_EQ(player.slots[DS_RUMBLE_SCRATCHING].adaptation, 1.0f);
  player.PlayRumble(r, DS_RUMBLE_SCRATCHING, 1.2);  // a refresh keeps the same sound
  EXPECT_EQ(sound.channels.size(), 1u);
  player.Update(1.49);
  EXPECT_TRUE(sound.channels[0]->playing);
  player.Update(1.51);  // (0.3 held as a float lies just above 0.3)
  EXPECT_FALSE(sound.channels[0]->playing) << "0.3 s after the last refresh";
  EXPECT_EQ(player.slots[DS_RUMBLE_SCRATCHING].instance, -1);

  // "wheelsMoving": adaptation 2 s fades the levels, then the slot keeps its last levels...
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 10.0);
  ASSERT_EQ(sound.channels.size(), 2u);
  player.Update(10.05);  // 0.1 s default life
  EXPECT_NEAR(sound.Left(1), 0.5f * (1.95f / 2.0f), 1e-5f);
  for (f64 t = 10.1; t < 12.5; t += 0.05) {
    player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, t);
    player.Update(t + 0.01);
  }
  EXPECT_TRUE(sound.channels[1]->playing);
  EXPECT_EQ(player.slots[DS_RUMBLE_WHEELS_MOVING].adaptation, 0.0f);
  EXPECT_LT(sound.Left(1), 0.02f) << "faded, and kept faded";
  // ...unless it is permanent: then full levels while refreshed.
  player.StopRumble(DS_RUMBLE_WHEELS_MOVING);
  EXPECT_FALSE(sound.channels[1]->playing);
  Feedback_Dualsense_MovementPermanent.SetInt(1);
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 20.0);
  player.Update(20.05);
  EXPECT_FLOAT_EQ(sound.Left(2), 0.5f);
  // A cleared filter bit stops it within a frame.
  player.rumbleFilter &= ~(1u << DS_RUMBLE_WHEELS_MOVING);
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 20.06);
  player.Update(20.07);
  EXPECT_FALSE(sound.channels[2]->playing);
  player.rumbleFilter = 0xFFFFFFFFu;
  // A zero category volume starts nothing.
  Sound_Dualsense_MovementRumblesVolume.SetFloat(0.0f);
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 21.0);
  EXPECT_EQ(sound.channels.size(), 3u);
}

TEST_F(HapticsTest, NothingStartsWithoutTheHapticPad) {
  struct Case {
    GamepadPads::PlayStationPad pad;
    bool running;
    i32 enable;
  } cases[] = {
      {{true, true, 1, 1}, true, 1},   // not in advanced vibration mode
      {{false, true, 1, 2}, true, 1},  // no handle
      {{true, false, 1, 2}, true, 1},  // not connected
      {{true, true, 1, 2}, false, 1},  // the haptics sound system is down
      {{true, true, 1, 2}, true, 0},   // switched off
  };
  DualsenseRumbleRequest r;
  for (const Case& c : cases) {
    pad.pad = c.pad;
    sound.running = c.running;
    Sound_Dualsense_RumblesEnable.SetInt(c.enable);
    player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(0, 0, -1)), 1.0);
    player.PlayRumble(r, DS_RUMBLE_SCRATCHING, 1.0);
    EXPECT_EQ(player.slots[DS_RUMBLE_SCRATCHING].instance, -1);
  }
  EXPECT_TRUE(sound.channels.empty());
}

TEST_F(HapticsTest, TheRumbleSystemsFrameReachesThePad) {
  RumbleSystem frame;
  RumbleSystem::Request hit;
  hit.strength = 1.0f;
  hit.position = Vec3(0, 0, -1);
  hit.layer = 1;
  frame.PostFeedback(DS_CAR_ON_HIT, hit);
  frame.PostEvent(RUMBLE_LANDING, 1.0f);  // a motor event: not the pad's haptics
  frame.UpdateContinuous(CONTINUOUS_SCRATCHING, hit);
  PlayRumbleSystemFrame(frame, player, 1.0);
  ASSERT_EQ(sound.channels.size(), 2u);
  EXPECT_EQ(sound.channels[0]->path, 7u);
  EXPECT_EQ(sound.channels[1]->path, 10u);
  frame.EndFrame();
  // A caller's stop ends the rumble at once, before its time-out.
  frame.StopContinuous(CONTINUOUS_SCRATCHING);
  PlayRumbleSystemFrame(frame, player, 1.05);
  EXPECT_FALSE(sound.channels[1]->playing);
}

TEST_F(HapticsTest, TheDebugWindowShowsFiltersAndCloses) {
  ImGui::Context* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  Feedback_Dualsense_Debug.SetInt(1);
  DualsenseRumbleRequest r;
  r.position = Vec3(0, 0, -1);
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 1.0);
  for (u32 i = 0; i < 11; ++i) player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(1, 0, 0)), 1.0);
  ui->NewFrame();
  player.Update(1.01);
  const ImGui::WidgetRecord* events = ui->Find("Dualsense feedback (events)/Last events/table_events");
  ASSERT_NE(events, nullptr);
  EXPECT_TRUE(static_cast<int>(events->min) & ImGuiTableFlags_ScrollY) << "11 records scroll";
  EXPECT_EQ(events->value[2], 230.0f);
  EXPECT_NE(ui->Find("Dualsense feedback (events)/Last events/table_events/{1.000, 0.000}"), nullptr);
  EXPECT_EQ(ui->Find("Dualsense feedback (events)/Events filter/wheelsMoving"), nullptr) << "closed by default";
  ui->EndFrame();

  // Unticking "wheelsMoving" stops its rumble within the frame; its row then shows "f".
  ui->SetOpen("Dualsense feedback (events)/Events filter", true);
  ui->QueueValue("Dualsense feedback (events)/Events filter/wheelsMoving", 0.0f);
  ui->NewFrame();
  player.PlayRumble(r, DS_RUMBLE_WHEELS_MOVING, 1.02);
  player.Update(1.03);
  ui->EndFrame();
  EXPECT_EQ(player.rumbleFilter & (1u << DS_RUMBLE_WHEELS_MOVING), 0u);
  ui->NewFrame();
  player.Update(1.04);
  EXPECT_EQ(player.slots[DS_RUMBLE_WHEELS_MOVING].instance, -1);
  const ImGui::WidgetRecord* table = ui->Find("Dualsense feedback (events)/Continuous rumbles/continuous_rumbles");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->value[0], 6.0f);
  ui->EndFrame();

  // Ten records grow with their rows; the close button switches the window and the recording off.
  player.lastEvents.Clear();
  DualsenseEventRecord kept;
  kept.expiry = 100.0;
  for (u32 i = 0; i < 10; ++i) player.lastEvents.PushBack(kept);
  ui->QueueClick("Dualsense feedback (events)");
  ui->NewFrame();
  player.Update(1.05);
  events = ui->Find("Dualsense feedback (events)/Last events/table_events");
  ASSERT_NE(events, nullptr);
  EXPECT_FALSE(static_cast<int>(events->min) & ImGuiTableFlags_ScrollY);
  EXPECT_EQ(events->value[2], 0.0f);
  ui->EndFrame();
  EXPECT_EQ(Feedback_Dualsense_Debug.Int(), 0);
  player.PlayEvent(Event(DS_CAR_ON_HIT, Vec3(1, 0, 0)), 2.0);
  EXPECT_EQ(player.lastEvents.Size(), 10u) << "no recording once closed";
  ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(ui);
}

}  // namespace
}  // namespace Game_Control_DualsenseFeedback_test
