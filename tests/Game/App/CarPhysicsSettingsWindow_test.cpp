// The steering smoothing panels: fields clamped to their ranges, nothing drawn or changed while a
// panel is closed, and the five kinds of drive each with its own record.
#include "Game/App/CarPhysicsSettingsWindow.h"

#include <gtest/gtest.h>

#include "Engine/UI/ImGui.h"

namespace Game_App_CarPhysicsSettingsWindow_test {
namespace {

// Every test has a ui context of its own, made current in SetUp so that the panels' ImGui calls
// land in it. TearDown clears the current pointer before ui is destroyed with the fixture.
class SteerPanel : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::SetCurrentContext(&ui); }
  void TearDown() override { ImGui::SetCurrentContext(nullptr); }
  // Draws one panel in a whole ImGui frame. Values have to be queued before the call, and the
  // label doubles as the first part of each widget's path, so a test that passes another label
  // must queue under that one.
  void Frame(CarPhysicsSettings::SteerSmoothing& s, const char* label = "Wheels steering") {
    ui.NewFrame();
    DrawSteerSmoothingPanel(s, label);
    ui.EndFrame();
  }
  ImGui::Context ui;
};

TEST_F(SteerPanel, EditsAreClampedToEachFieldsRange) {
  CarPhysicsSettings::SteerSmoothing s;
  // Values beyond a limit land on it, as -5 becomes -1 and 41 becomes 40, while 60.5 lies inside
  // its range and comes through unchanged.
  struct Row {
    const char* field;
    f32 typed;
    f32 CarPhysicsSettings::SteerSmoothing::*value;
    f32 expected;
  } rows[] = {
      {"return speed influence coef", -5.0f, &CarPhysicsSettings::SteerSmoothing::returnSpeedInfluenceCoef, -1.0f},
      {"return speed influence coef", 41.0f, &CarPhysicsSettings::SteerSmoothing::returnSpeedInfluenceCoef, 40.0f},
      {"speed for slowing Ccoef", 0.0f, &CarPhysicsSettings::SteerSmoothing::slowingCoef, 1.0f},
      {"smooth time (s)", 9.0f, &CarPhysicsSettings::SteerSmoothing::smoothingTime, 5.0f},
      {"speed influence threshold (Km/h)", 60.5f, &CarPhysicsSettings::SteerSmoothing::speedInfluenceThreshold, 60.5f},
      {"speed for slowing coef", 300.0f, &CarPhysicsSettings::SteerSmoothing::speedForSlowingCoef, 240.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    ASSERT_TRUE(ui.QueueValue(StringView((std::string("Wheels steering/") + r.field).c_str()), r.typed));
    Frame(s);
    EXPECT_EQ(s.*r.value, r.expected);
  }
  // The mass influence pair sits one path level deeper. Its value stops at 0.9999, just short of
  // one, while the target mass of 12345 is kept as typed.
  ui.QueueValue(StringView("Wheels steering/mass influence (kg)/value"), 2.0f);
  ui.QueueValue(StringView("Wheels steering/mass influence (kg)/target mass"), 12345.0f);
  Frame(s);
  EXPECT_EQ(s.massInfluence.value, 0.9999f);
  EXPECT_EQ(s.massInfluence.targetMass, 12345.0f);
  const ImGui::WidgetRecord* w = ui.Find(StringView("Wheels steering/smooth time (s)"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->tooltip.View(), StringView("a time to change current steer to the target one"));
  EXPECT_EQ(w->format.View(), StringView("%.3f"));
}

TEST_F(SteerPanel, AClosedPanelDrawsAndChangesNothing) {
  CarPhysicsSettings::SteerSmoothing s;
  ui.SetOpen(StringView("Track steering"), false);
  // The value is queued although the panel is closed; smoothingTime must keep its initial 0 rather
  // than become 2.
  ui.QueueValue(StringView("Track steering/smooth time (s)"), 2.0f);
  Frame(s, "Track steering");
  EXPECT_EQ(ui.Widgets().Size(), 1u);  // the closed node itself
  EXPECT_EQ(s.smoothingTime, 0.0f);
}

TEST_F(SteerPanel, TheWindowDrawsOnePanelPerKindOfDrive) {
  CarPhysicsSettings settings;
  // Distinct values show which record each label edits: 1.5 has to arrive in hoverSteering and not
  // in legsSteering, although its label starts with legs.
  ui.QueueValue(StringView("Legs engine steering: hovers, no legs/smooth time (s)"), 1.5f);
  ui.QueueValue(StringView("Propellers steering/smooth time (s)"), 2.5f);
  ui.NewFrame();
  CarPhysicsSettingsWindow::Draw(settings);
  ui.EndFrame();
  EXPECT_EQ(settings.hoverSteering.smoothingTime, 1.5f);
  EXPECT_EQ(settings.propellerSteering.smoothingTime, 2.5f);
  EXPECT_EQ(settings.legsSteering.smoothingTime, 0.0f);
  EXPECT_EQ(settings.wheelSteering.smoothingTime, 0.0f);
}

}  // namespace
}  // namespace Game_App_CarPhysicsSettingsWindow_test
