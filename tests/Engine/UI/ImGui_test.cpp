/*
 * Drives the widget calls without a screen: a test queues input on a context under a widget's
 * path, makes the calls between NewFrame and EndFrame, and then looks at its own variables and at
 * the records the context kept. A widget takes the input queued for it during its call, fits it to
 * its range, list or buffer, and reports through its return value whether something changed. Input
 * therefore has to be queued before the call that takes it, and records are found by their full
 * path after the frame. The calls reach the context through the current-context pointer, which the
 * fixture sets.
 */
#include "Engine/UI/ImGui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Core/Utils/Misc/TestLog.h"

namespace Engine_UI_ImGui_test {
namespace {

// Each test gets a new context, so queued input, closed nodes and switches do not pass from one
// test to the next. The pointer is cleared before the context is destroyed.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override { ImGui::SetCurrentContext(&ui); }
  void TearDown() override { ImGui::SetCurrentContext(nullptr); }
  ImGui::Context ui;
};

TEST_F(Widgets, NestedWidgetsAreRecordedWithPathRangeAndFormat) {
  float f = 2.0f;
  int n = 3;
  ui.NewFrame();
  ASSERT_TRUE(ImGui::TreeNode("Outer"));
  ASSERT_TRUE(ImGui::TreeNode("Inner"));
  EXPECT_FALSE(ImGui::DragFloat("Speed", &f, 0.1f, -1.0f, 5.0f, "%.1f"));
  ImGui::TreePop();
  EXPECT_FALSE(ImGui::DragInt("Count", &n, 1.0f, 0, 9));
  ImGui::TreePop();
  ui.EndFrame();

  // The path joins the labels of the open nodes with '/', and the depth counts those nodes: 2 for
  // Speed, and 1 for Count, which is drawn after Inner was popped.
  const ImGui::WidgetRecord* speed = ui.Find("Outer/Inner/Speed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->kind, ImGui::WidgetKind::DragFloat);
  EXPECT_EQ(speed->depth, 2u);
  EXPECT_EQ(speed->label, "Speed");
  EXPECT_EQ(speed->value[0], 2.0f);
  EXPECT_EQ(speed->min, -1.0f);
  EXPECT_EQ(speed->max, 5.0f);
  EXPECT_EQ(speed->format, "%.1f");
  const ImGui::WidgetRecord* count = ui.Find("Outer/Count");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->depth, 1u);
  // DragInt was given no format, so the record shows the default.
  EXPECT_EQ(count->format, "%d");
  // A path is matched from the outermost node; its tail alone finds nothing.
  EXPECT_EQ(ui.Find("Inner/Speed"), nullptr);
}

TEST_F(Widgets, QueuedEditsAreClampedToTheRangeAndReportTheChange) {
  struct Case {
    float start, edit, lo, hi, want;
    bool changed;
  };
  const Case cases[] = {
      {1.0f, 3.0f, 0.0f, 10.0f, 3.0f, true},      // inside
      {1.0f, 99.0f, 0.0f, 10.0f, 10.0f, true},    // above
      {1.0f, -5.0f, 0.0f, 10.0f, 0.0f, true},     // below
      {10.0f, 12.0f, 0.0f, 10.0f, 10.0f, false},  // clamped to what it held
      {1.0f, 1e6f, 0.0f, 0.0f, 1e6f, true},       // no range
  };
  for (const Case& c : cases) {
    float v = c.start;
    ASSERT_TRUE(ui.QueueValue("Value", c.edit));
    ui.NewFrame();
    // The result compares the clamped value with the held one: 12 becomes 10, the field already
    // holds 10, and so it reports no change. Equal limits, as in the last row, mean no range and
    // let 1e6 through.
    EXPECT_EQ(ImGui::DragFloat("Value", &v, 1.0f, c.lo, c.hi), c.changed) << c.edit;
    ui.EndFrame();
    EXPECT_EQ(v, c.want) << c.edit;
    EXPECT_EQ(ui.Find("Value")->value[0], c.want);
  }
  // An integer field rounds and clamps; an edit does not last beyond its frame.
  int n = 5;
  // 7.6 is rounded to 8, which lies within 1 to 32.
  ui.QueueValue("N", 7.6f);
  ui.NewFrame();
  EXPECT_TRUE(ImGui::DragInt("N", &n, 1.0f, 1, 32));
  ui.EndFrame();
  EXPECT_EQ(n, 8);
  // Far more than an int can hold; it has to be limited before the conversion and ends at 32.
  ui.QueueValue("N", 1e12f);
  ui.NewFrame();
  ImGui::DragInt("N", &n, 1.0f, 1, 32);
  ui.EndFrame();
  EXPECT_EQ(n, 32);
  ui.NewFrame();
  // Nothing is queued for this frame, so the value stays at 32 and no change is reported.
  EXPECT_FALSE(ImGui::DragInt("N", &n, 1.0f, 1, 32));
  ui.EndFrame();
  // Without a range an edit beyond what an int holds stops at its end.
  ui.QueueValue("N", -1e12f);
  ui.NewFrame();
  ImGui::DragInt("N", &n);
  ui.EndFrame();
  EXPECT_EQ(n, INT32_MIN);
}

TEST_F(Widgets, ColoursAndButtons) {
  float rgb[3] = {0.1f, 0.2f, 0.3f};
  // Each channel is limited to 0 to 1 by itself: 0.5 stays, 2.0 becomes 1 and -1.0 becomes 0.
  ASSERT_TRUE(ui.QueueColour("Color", 0.5f, 2.0f, -1.0f));
  ui.QueueClick("Go");
  ui.NewFrame();
  EXPECT_TRUE(ImGui::ColorEdit3("Color", rgb));
  // Drawn before the clicked button and not pressed: a click belongs to the label it was queued
  // for, not to the next button.
  EXPECT_FALSE(ImGui::Button("Stay"));
  EXPECT_TRUE(ImGui::Button("Go"));
  ui.EndFrame();
  EXPECT_EQ(rgb[0], 0.5f);
  EXPECT_EQ(rgb[1], 1.0f);
  EXPECT_EQ(rgb[2], 0.0f);
  ui.NewFrame();
  EXPECT_FALSE(ImGui::Button("Go")) << "a click presses once";
  ui.EndFrame();
}

TEST_F(Widgets, ATextFieldTakesTypedTextCutToItsBufferAndReportsEnterWhenAsked) {
  // Eight bytes hold seven characters and the terminator, so "a_longer_name" is cut to "a_longe".
  char name[8] = "old";
  char plain[8] = "same";
  ui.QueueText("Name", "a_longer_name", false);
  ui.QueueText("Plain", "same", false);
  ui.NewFrame();
  // With this flag the result tells only whether Enter was pressed. The typed text is in the
  // buffer already, as the check after the frame shows. Without the flag the result tells whether
  // the text changed.
  EXPECT_FALSE(ImGui::InputText("Name", name, sizeof name, ImGuiInputTextFlags_EnterReturnsTrue))
      << "typed, not confirmed";
  EXPECT_FALSE(ImGui::InputText("Plain", plain, sizeof plain)) << "the same text is no change";
  ui.EndFrame();
  EXPECT_STREQ(name, "a_longe") << "cut to the buffer, terminated";
  EXPECT_EQ(std::string(ui.Find("Name")->text.c_str()), "a_longe");

  // The last argument adds the Enter.
  ui.QueueText("Name", "mine", true);
  ui.QueueText("Plain", "other", false);
  ui.NewFrame();
  EXPECT_TRUE(ImGui::InputText("Name", name, sizeof name, ImGuiInputTextFlags_EnterReturnsTrue));
  EXPECT_TRUE(ImGui::InputText("Plain", plain, sizeof plain));
  ui.EndFrame();
  EXPECT_STREQ(name, "mine");
  EXPECT_STREQ(plain, "other");
  ui.NewFrame();
  EXPECT_FALSE(ImGui::InputText("Name", name, sizeof name, ImGuiInputTextFlags_EnterReturnsTrue))
      << "Enter confirms once";
  ui.EndFrame();
}

TEST_F(Widgets, BadOrUnclaimedInputIsRefusedWithAMessageAndChangesNothing) {
  TestLog log;
  float v = 1.0f;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_FALSE(ui.QueueValue("Value", std::nanf("")));
  EXPECT_FALSE(ui.QueueColour("Color", 0.0f, INFINITY, 0.0f));
  // NaN and infinity are refused when they are queued, with one error each, before a widget could
  // see them.
  EXPECT_EQ(log.Count(LOG_ERROR, "not"), 2);
  // Both inputs are accepted here, as no widget is known yet. The float field does not take a
  // click and nothing draws "Missing", so both are left over and warned about with the path and,
  // for the click, its kind.
  ui.QueueClick("Value");          // a click on a float field
  ui.QueueValue("Missing", 3.0f);  // no such widget
  ui.NewFrame();
  EXPECT_FALSE(ImGui::DragFloat("Value", &v, 1.0f, 0.0f, 10.0f));
  EXPECT_FALSE(ImGui::ColorEdit3("Color", rgb));
  ui.EndFrame();
  EXPECT_EQ(v, 1.0f);
  EXPECT_TRUE(log.Has(LOG_WARNING, "'Missing'"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "'Value' (button)"));
}

TEST_F(Widgets, AClosedNodeHidesWhatItHolds) {
  float v = 0.0f;
  ui.SetOpen("Node", false);
  ui.NewFrame();
  // TreePop belongs only to a TreeNode that returned true; a closed node opens no level to pop.
  if (ImGui::TreeNode("Node")) {
    ImGui::DragFloat("Inside", &v);
    ImGui::TreePop();
  }
  ui.EndFrame();
  // The closed node itself is still recorded, only its contents are not.
  ASSERT_NE(ui.Find("Node"), nullptr);
  EXPECT_FALSE(ui.Find("Node")->changed);
  EXPECT_EQ(ui.Find("Node/Inside"), nullptr);
  ui.SetOpen("Node", true);
  ui.NewFrame();
  ASSERT_TRUE(ImGui::TreeNode("Node"));
  ImGui::TreePop();
  ui.EndFrame();
}

// A combo's pick is rounded and kept within its list; an empty list keeps what it held.
TEST_F(Widgets, AComboPicksWithinItsList) {
  const char* const items[] = {"None", "Medium", "Large"};
  struct Case {
    int start;
    float edit;
    int count, want;
    bool changed;
  };
  // 1.6 rounds to 2, 7 stops at the last index 2 and -3 at 0. In the last row the list is empty,
  // so no index is valid and the held 5 stays as it is.
  const Case cases[] = {
      {0, 1.0f, 3, 1, true}, {0, 1.6f, 3, 2, true}, {0, 7.0f, 3, 2, true},
      {2, -3.0f, 3, 0, true}, {1, 1.0f, 3, 1, false}, {5, 1.0f, 0, 5, false},
  };
  for (const Case& c : cases) {
    int current = c.start;
    ASSERT_TRUE(ui.QueueValue("Mesh", c.edit));
    ui.NewFrame();
    const bool changed = ImGui::Combo("Mesh", &current, c.count > 0 ? items : nullptr, c.count);
    ui.EndFrame();
    EXPECT_EQ(current, c.want) << c.edit;
    EXPECT_EQ(changed, c.changed) << c.edit;
    const ImGui::WidgetRecord* combo = ui.Find("Mesh");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->value[0], static_cast<float>(c.want));
    // The item is looked up only for a list with entries; with none, the held index 5 would point
    // outside the array.
    EXPECT_EQ(combo->format, c.count > 0 ? items[c.want] : "") << "the shown item";
  }
}

// A histogram keeps its bars and its overlay; without a scale of its own it spans its bars.
TEST_F(Widgets, AHistogramKeepsItsBarsAndScale) {
  const float bars[4] = {2.0f, 0.0f, 5.0f, 1.0f};
  ui.NewFrame();
  ImGui::PlotHistogram("Fitted", bars, 4, "bytes");
  // Given limits are kept as they are, 0 to 10, although the highest bar is 5. The plot before it
  // has none and takes 0 to 5 from its bars.
  ImGui::PlotHistogram("Scaled", bars, 4, nullptr, 0.0f, 10.0f);
  // No bars and a null pointer are allowed and give the range 0 to 0.
  ImGui::PlotHistogram("Empty", nullptr, 0);
  ui.EndFrame();
  struct Case {
    const char* path;
    u32 bars;
    float min, max;
    const char* overlay;
  } cases[] = {{"Fitted", 4, 0.0f, 5.0f, "bytes"}, {"Scaled", 4, 0.0f, 10.0f, ""}, {"Empty", 0, 0.0f, 0.0f, ""}};
  for (const Case& k : cases) {
    const ImGui::WidgetRecord* w = ui.Find(k.path);
    ASSERT_NE(w, nullptr) << k.path;
    EXPECT_EQ(w->kind, ImGui::WidgetKind::Histogram);
    ASSERT_EQ(w->plot.Size(), k.bars) << k.path;
    for (u32 i = 0; i < k.bars; ++i) EXPECT_EQ(w->plot[i], bars[i]);
    // The value slot of a histogram carries the number of its bars.
    EXPECT_EQ(w->value[0], float(k.bars));
    EXPECT_EQ(w->min, k.min) << k.path;
    EXPECT_EQ(w->max, k.max) << k.path;
    EXPECT_EQ(w->format, k.overlay) << k.path;
  }
}

// A name that was never set reads as off, and setting one name leaves the others alone.
TEST_F(Widgets, SwitchesAreOffUntilSet) {
  EXPECT_FALSE(ui.Switch("Panel"));
  ui.SetSwitch("Panel", true);
  EXPECT_TRUE(ui.Switch("Panel"));
  EXPECT_FALSE(ui.Switch("Other"));
  ui.SetSwitch("Panel", false);
  EXPECT_FALSE(ui.Switch("Panel"));
}

}  // namespace
}  // namespace Engine_UI_ImGui_test
