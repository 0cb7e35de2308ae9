// The sniper mode toggle: a switch waits for the running transition and then happens once, the zoom
// follows the second-zoom flag once per finished transition, a car without a sight never switches but a
// player's request still counts, equal zoom values never re-zoom, a wreck skips everything.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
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
    s.source = m_car->Handle();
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
    ++g_FrameTimer.frameCounter;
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
  // The zoom waits for the switch's window (0.5 s) to end.
  for (int i = 0; i < 4; ++i) Frame(0.1);
  EXPECT_EQ(s_sounds.size(), 1u);
  for (int i = 0; i < 3 && s_sounds.size() < 2; ++i) Frame(0.1);
  ASSERT_EQ(s_sounds.size(), 2u);
  EXPECT_EQ(s_sounds[1], "sniper_reactivate_sound");
  EXPECT_EQ(s.zoomTarget, 4.0f);
  EXPECT_GE(s.zoomStartTime, s.switchTime + 0.5);
  EXPECT_EQ(s.zoomStartTime, g_FrameTimer.gameTime);
  // Halfway through its own window the zoom is halfway.
  Frame(0.25);
  EXPECT_NEAR(s.currentZoom, 3.0f, 1e-4f);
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
  s.source = kNoEntityHandle;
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
  s.source = m_car->Handle();
  s.zoomTarget = 3.0f;
  m_car->m_wreck = true;
  Frame(0.1);
  EXPECT_FALSE(s.on);
  EXPECT_EQ(s.currentZoom, 2.0f);
}

TEST_F(CarSniper, ThePartsRefreshTakesTheScopePartOrElseTheCar) {
  SniperMode& s = m_car->m_sniperMode;
  s.source = kNoEntityHandle;
  m_car->RefreshParts(true);
  EXPECT_EQ(s.source, m_car->Handle());
  EXPECT_TRUE(s.sourceIsCar);
  // Without an item definition the values stand.
  EXPECT_EQ(s.zoomValues[1], 4.0f);
  EXPECT_FALSE(s.highlighting);
  EngineEntity* scope = Make("TestScope", At(Vec3(0, 1.5f, 0)), nullptr);
  ASSERT_NE(scope, nullptr);
  DamageItems::ItemRef item;
  item.name = NameTable::Intern("TestScopeItem");
  SetEntityKepItem(scope, item);
  ASSERT_TRUE(m_car->AddPart(scope));
  m_car->RefreshParts(true);
  EXPECT_EQ(s.source, scope->Handle());
  EXPECT_FALSE(s.sourceIsCar);
  // The item's levels 6 and 4 come back in order; the zoom starts at the first.
  EXPECT_EQ(s.zoomValues[0], 4.0f);
  EXPECT_EQ(s.zoomValues[1], 6.0f);
  EXPECT_EQ(s.currentZoom, 4.0f);
  EXPECT_EQ(s.zoomTarget, 4.0f);
  EXPECT_TRUE(s.highlighting);
  EXPECT_TRUE(s.viewFromBone) << "a part source looks from its place unless it says otherwise";
  EXPECT_EQ(s.aimType, 9);
  EXPECT_EQ(s.spreadMul, 0.5f);
  EXPECT_EQ(s.remapTexture, NameTable::Intern("scope_remap"));
  // The same source again changes nothing, not even a zoom under way.
  s.currentZoom = 5.0f;
  m_car->RefreshParts(false);
  EXPECT_EQ(s.currentZoom, 5.0f);
  // The scope gone, the car is the source again.
  scope->Remove();
  m_car->RefreshParts(false);
  EXPECT_EQ(s.source, m_car->Handle());
}

bool s_watched = false;

TEST_F(CarSniper, AWatchedScopeHighlightsTheOtherCarsUntilForcedOff) {
  Car* other = MakeCar(Vec3(20, 0.3f, 0));
  Car* keeper = MakeCar(Vec3(-20, 0.3f, 0));
  ASSERT_TRUE(other && keeper);
  keeper->m_carFlags |= 0x200u;  // keeps its highlight flag as it is
  SniperModeHooks& hooks = SniperModes();
  s_watched = false;
  hooks.watched = [](const Car&) { return s_watched; };
  hooks.viewedIsLocal = [] { return true; };
  SniperMode& s = m_car->m_sniperMode;
  s.highlighting = true;
  s.SetOn(true);
  ++g_FrameTimer.frameCounter;
  ASSERT_TRUE(s.IsOnNow());
  // Not watched here: nothing is painted.
  s.Update(*m_car);
  EXPECT_FALSE(other->m_sniperHighlight);
  s_watched = true;
  s.Update(*m_car);
  EXPECT_TRUE(s.highlightActive);
  EXPECT_TRUE(other->m_sniperHighlight);
  EXPECT_FALSE(keeper->m_sniperHighlight);
  EXPECT_FALSE(m_car->m_sniperHighlight) << "never the car itself";
  // A part source is only switched off by force; the highlight goes either way.
  s.sourceIsCar = false;
  s.ForceOff(*m_car, false);
  EXPECT_TRUE(s.on);
  EXPECT_FALSE(other->m_sniperHighlight);
  s.Update(*m_car);
  EXPECT_TRUE(other->m_sniperHighlight);
  s.ForceOff(*m_car, true);
  EXPECT_FALSE(s.on);
  EXPECT_FALSE(other->m_sniperHighlight);
  // The car's death takes the mode down with it.
  s.SetOn(true);
  m_car->MakeWreck(false);
  EXPECT_FALSE(s.on);
}

Vec3 s_eye;
EngineEntity* s_insideOf = nullptr;
i32 s_inside = -1;

// A watched scope part tells whether the main camera lies in its box grown by 1.5 x the near distance;
// the car as its own source, or no main camera, tells nothing.
TEST_F(CarSniper, AWatchedScopePartHearsWhetherTheCameraIsInsideIt) {
  EngineEntity* scope = Make("TestScope", At(Vec3(0, 1.5f, 0)), nullptr);
  ASSERT_NE(scope, nullptr);
  ASSERT_TRUE(m_car->AddPart(scope));
  SniperModeHooks& hooks = SniperModes();
  hooks.watched = [](const Car&) { return true; };
  hooks.mainCamera = [](Vec3& position, f32& nearDistance) {
    position = s_eye;
    nearDistance = 0.1f;
    return true;
  };
  hooks.setCameraInside = [](EngineEntity& part, bool inside) {
    s_insideOf = &part;
    s_inside = inside ? 1 : 0;
  };
  SniperMode& s = m_car->m_sniperMode;
  s.source = scope->Handle();
  const Transform& t = scope->GetTransform();
  ASSERT_EQ(t.scale.x, 1.0f);  // the margin below is in the part's own units
  const Vec3 lo = scope->LocalBoundsMin(), hi = scope->LocalBoundsMax(), m = (lo + hi) * 0.5f;
  struct Case {
    Vec3 eye;
    i32 inside;
  } cases[] = {
      {m, 1},                                      // in the box
      {Vec3(m.x, m.y, hi.z + 0.1f), 1},            // 0.1 out, within r = 0.15
      {Vec3(m.x, m.y, hi.z + 0.2f), 0},            // 0.2 out
      {Vec3(hi.x + 0.1f, m.y, hi.z + 0.1f), 1},    // 0.14 out across a corner
      {Vec3(hi.x + 0.11f, m.y, hi.z + 0.11f), 0},  // 0.156 out
  };
  for (const Case& c : cases) {
    s_eye = t.position + t.rotation.Rotate(c.eye);
    s_insideOf = nullptr;
    s_inside = -1;
    s.Update(*m_car);
    EXPECT_EQ(s_insideOf, scope);
    EXPECT_EQ(s_inside, c.inside) << c.eye.x << " " << c.eye.y << " " << c.eye.z;
  }
  hooks.mainCamera = nullptr;
  s_insideOf = nullptr;
  s.Update(*m_car);
  EXPECT_EQ(s_insideOf, nullptr) << "no main camera";
  hooks.mainCamera = [](Vec3& position, f32& nearDistance) {
    position = s_eye;
    nearDistance = 0.1f;
    return true;
  };
  s.source = m_car->Handle();
  s.Update(*m_car);
  EXPECT_EQ(s_insideOf, nullptr) << "the car as its own source";
}

TEST_F(CarSniper, AnActiveScopeChangesTheTopSpeedByItsMultiplier) {
  SniperMode& s = m_car->m_sniperMode;
  m_car->m_driveModifierInputs.perkMaxSpeed = 0.25f;
  struct Case {
    f32 mul;
    bool on;
    f32 expected;
  };
  const Case cases[] = {{-1.0f, true, 1.0f / 1.75f}, {0.5f, true, 1.75f}, {0.5f, false, 1.25f}};
  for (const Case& c : cases) {
    s.engineMaxSpeedMul = c.mul;
    if (s.on != c.on) s.SetOn(c.on);
    ++g_FrameTimer.frameCounter;  // the switch shows from the next frame
    EXPECT_NEAR(m_car->ComputeDriveModifiers().speedMultiplier, c.expected, 1e-5f) << c.mul << " " << c.on;
  }
}

TEST(SniperModeQueries, ZoomLevelsUnderTheModifierAndTheZoomWindow) {
  const struct {
    f32 value, modifier, level;
  } levels[] = {{2, -1, 1}, {5, -1, 2.5f}, {2, 0.5f, 3}, {5, 0.5f, 7.5f}, {200, 0, 100}, {0.5f, 0, 1}, {4, 0, 4}};
  for (const auto& l : levels) EXPECT_EQ(SniperZoomLevel(l.value, l.modifier), l.level) << l.value << " " << l.modifier;
  SniperMode s;
  EXPECT_EQ(s.transitionDuration, 0.2f);
  s.zoomValues[0] = 2.0f;
  s.zoomValues[1] = 4.0f;
  s.currentZoom = 2.0f;
  s.zoomTarget = 4.0f;
  s.zoomStartTime = 10.0;
  s.UpdateZoom(9.9);
  EXPECT_EQ(s.currentZoom, 2.0f) << "before the window";
  s.UpdateZoom(10.1);
  EXPECT_NEAR(s.currentZoom, 3.0f, 1e-5f);
  s.UpdateZoom(10.25);
  EXPECT_EQ(s.currentZoom, 4.0f);
  // And back down.
  s.zoomTarget = 2.0f;
  s.zoomStartTime = 20.0;
  s.UpdateZoom(20.05);
  EXPECT_NEAR(s.currentZoom, 3.5f, 1e-5f);
  s.UpdateZoom(20.3);
  EXPECT_EQ(s.currentZoom, 2.0f);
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
