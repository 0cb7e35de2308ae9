// The sniper mode toggle: a switch waits for the running transition and then happens once, the zoom
// follows the second-zoom flag once per finished transition, a car without a sight never switches but a
// player's request still counts, equal zoom values never re-zoom, a wreck skips everything.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Car_SniperMode_test {
namespace sniper_test {

using car_test::CarFixture;

std::vector<std::string> s_sounds;
u32 s_counted = 0;
EngineEntity* s_player = nullptr;

class CarSniper : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_sounds.clear();
    s_counted = 0;
    SniperModes().playSound = [](Car&, EntityHandle, const char* key) { s_sounds.push_back(key); };
    SniperModes().countActivation = [](i32) { ++s_counted; };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    SniperMode& s = m_car->m_sniperMode;
    s.soundEntity = m_car->Handle();
    s.transitionDuration = 0.5f;
    s.zoomValues[0] = 2.0f;
    s.zoomValues[1] = 4.0f;
  }
  void TearDown() override {
    SniperModes() = SniperModeHooks{};
    CarFixture::TearDown();
  }
  void Frame(f64 dt) {
    g_FrameTimer.gameTime += dt;
    m_car->UpdateSniperMode(static_cast<f32>(dt));
  }
  Car* m_car = nullptr;
};

TEST_F(CarSniper, ASwitchWaitsForTheRunningTransition) {
  SniperMode& s = m_car->m_sniperMode;
  m_car->m_controlState.flags[kControlSniper] = true;
  Frame(0.1);
  EXPECT_TRUE(s.on);
  EXPECT_EQ(s.currentZoom, 2.0f);
  ASSERT_EQ(s_sounds.size(), 1u);
  EXPECT_EQ(s_sounds[0], "sniper_activate_sound");
  // Released at once: the switch back waits for the window.
  m_car->m_controlState.flags[kControlSniper] = false;
  Frame(0.2);
  EXPECT_TRUE(s.on);
  Frame(0.2);
  EXPECT_TRUE(s.on);
  Frame(0.2);  // 0.6 s after the switch
  EXPECT_FALSE(s.on);
  Frame(0.6);
  EXPECT_EQ(s_sounds.size(), 2u) << "once";
  EXPECT_EQ(s_sounds[1], "sniper_deactivate_sound");
}

TEST_F(CarSniper, TheZoomFollowsTheSecondZoomFlag) {
  SniperMode& s = m_car->m_sniperMode;
  m_car->m_controlState.flags[kControlSniper] = true;
  Frame(0.1);
  m_car->m_controlState.flags[kControlSecondZoom] = true;
  Frame(0.1);
  ASSERT_EQ(s_sounds.size(), 2u);
  EXPECT_EQ(s_sounds[1], "sniper_reactivate_sound");
  EXPECT_EQ(s.zoomTarget, 4.0f);
  EXPECT_NEAR(s.zoomStartTime, s.switchTime + 0.5, 1e-9) << "waits for the switch";
  for (int i = 0; i < 20; ++i) Frame(0.1);
  EXPECT_EQ(s.currentZoom, 4.0f);
  EXPECT_EQ(s_sounds.size(), 2u) << "one change per finished transition";
  // Equal zoom values never re-zoom.
  s.zoomValues[1] = s.zoomValues[0] = 4.0f;
  m_car->m_controlState.flags[kControlSecondZoom] = false;
  Frame(0.1);
  EXPECT_EQ(s_sounds.size(), 2u);
}

TEST_F(CarSniper, NoSightNoSwitchButThePlayersRequestCounts) {
  SniperMode& s = m_car->m_sniperMode;
  s.soundEntity = kNoEntityHandle;
  s_player = m_car;
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(m_car, 0));
  m_car->m_controlState.flags[kControlSniper] = true;
  Frame(0.1);
  Frame(0.1);
  EXPECT_FALSE(s.on);
  EXPECT_TRUE(s_sounds.empty());
  EXPECT_EQ(s_counted, 2u);
  Gameplay().playerEntity = nullptr;
  // A wreck skips everything, the mode's own update included.
  s.soundEntity = m_car->Handle();
  s.zoomTarget = 3.0f;
  m_car->m_wreck = true;
  Frame(0.1);
  EXPECT_FALSE(s.on);
  EXPECT_EQ(s.currentZoom, 1.0f);
}

TEST(SniperModeQueries, AimTypesSwitchFramesAndProgress) {
  const struct {
    const char* text;
    i32 value;
  } kinds[] = {{"sight_explosive", 9}, {"SIGHT_EXPLOSIVE", 9}, {"SIGHT ", 18}, {"", 18}, {nullptr, 18},
               {"GravityGun", 17}, {"none", 0}, {"SIGHTX", 18}};
  for (const auto& k : kinds) EXPECT_EQ(ParseUiAimType(k.text), k.value) << (k.text ? k.text : "(null)");
  SniperMode s;
  g_FrameTimer.frameCounter = 40;
  s.SetOn(true);
  EXPECT_FALSE(s.IsOnNow());  // shown from the next frame on
  g_FrameTimer.frameCounter = 41;
  EXPECT_TRUE(s.IsOnNow());
  // On and off within one frame cancel, in that frame and after it.
  s.SetOn(false);
  s.SetOn(true);
  EXPECT_TRUE(s.IsOnNow());
  g_FrameTimer.frameCounter = 42;
  EXPECT_TRUE(s.IsOnNow());
  // 0.05 s into a switch-off of 0.2 s reads 0.75; outside the window the flag decides.
  s.transitionDuration = 0.2f;
  s.SetOn(false);
  s.switchTime = 10.0;
  EXPECT_NEAR(s.SwitchProgress(10.05), 0.75f, 1e-5f);
  EXPECT_EQ(s.SwitchProgress(10.3), 0.0f);
  EXPECT_TRUE(s.InTransition(10.1));
  EXPECT_FALSE(s.CanZoom());
  // The zoom window keeps the mode active after it was switched off.
  s.zoomStartTime = 12.0;
  g_FrameTimer.frameCounter = 43;
  EXPECT_TRUE(s.IsActive(12.1));
  EXPECT_FALSE(s.IsActive(12.3));
}

}  // namespace sniper_test
}  // namespace Game_Car_SniperMode_test
