// A view's debug drawing holds one frame's lines, spheres and texts, and keeps running totals over
// the frames.
#include "Engine/Renderer/ViewDebugDraw.h"

#include <gtest/gtest.h>

#include <string>

namespace Engine_Renderer_ViewDebugDraw_test {
namespace {

TEST(ViewDebugDraw, AFrameHoldsWhatWasDrawnAndTheTotalsOutliveIt) {
  ViewDebugDraw view;
  view.SetScreen(1280.0f, 720.0f, 16.0f);
  view.BeginFrame();
  view.AddLine(Vec3(0, 0, 0), Vec3(1, 0, 0), 0xff00ff00u);
  view.AddWireSphere(Vec3(0, 2, 0), 1.0f, 0xffff0000u);  // three great circles of 16 segments
  view.AddText(Vec3(0, 1, 0), 1, 0xffffffffu, "1:Car");
  view.AddScreenText(10.0f, 20.0f, 0xffffffffu, "HP");
  view.AddScreenPanel(0.0f, 0.0f, 5.0f, 5.0f, 1.0f, 0x44d3d3d3u);
  view.AddScreenLine(0.0f, 0.0f, 4.0f, 4.0f, 0xffffffffu);

  // Each segment takes two vertices. The one line and the sphere's 3 * 16 = 48 segments make 49
  // segments, so 98 vertices.
  ASSERT_EQ(view.LineVertices().Size(), 2u * (1 + 48));
  EXPECT_EQ(view.LineVertices()[1].at.x, 1.0f);
  EXPECT_EQ(view.LineVertices()[0].argb, 0xff00ff00u);
  EXPECT_EQ(view.Spheres(), 1u);
  ASSERT_EQ(view.Texts().Size(), 2u);
  // World texts and screen texts share one list in the order they were added, and `screen` tells
  // them apart. For a screen text, `at` holds the position passed in, here y = 20.
  EXPECT_FALSE(view.Texts()[0].screen);
  EXPECT_EQ(view.Texts()[0].line, 1);
  EXPECT_EQ(std::string(view.Texts()[0].text.c_str()), "1:Car");
  EXPECT_TRUE(view.Texts()[1].screen);
  EXPECT_EQ(view.Texts()[1].at.y, 20.0f);
  EXPECT_EQ(view.ScreenLineVertices().Size(), 2u);
  EXPECT_EQ(view.ScreenWidth(), 1280.0f);

  view.BeginFrame();  // a frame that draws nothing is not counted
  EXPECT_EQ(view.LineVertices().Size(), 0u);
  EXPECT_EQ(view.Texts().Size(), 0u);
  EXPECT_EQ(view.Spheres(), 0u);
  view.BeginFrame();
  view.AddLine(Vec3(0, 0, 0), Vec3(0, 1, 0), 0xffffffffu);
  // The totals are read while the last frame is still open, and its line is already in them. Three
  // BeginFrame calls give two frames because the empty one does not count. The sphere adds its 48
  // segments to `lines` as well as one to `spheres`.
  const ViewDebugDraw::Totals& t = view.Total();
  EXPECT_EQ(t.frames, 2u);
  EXPECT_EQ(t.lines, 1u + 48u + 1u);
  EXPECT_EQ(t.spheres, 1u);
  EXPECT_EQ(t.texts, 2u);
  EXPECT_EQ(t.panels, 1u);
  EXPECT_EQ(t.screenLines, 1u);
}

// A null text adds no entry and does not make the frame count as one that drew something.
TEST(ViewDebugDraw, ANullTextIsNotKept) {
  ViewDebugDraw view;
  view.AddText(Vec3(0, 0, 0), 0, 0xffffffffu, nullptr);
  view.AddScreenText(0.0f, 0.0f, 0xffffffffu, nullptr);
  EXPECT_EQ(view.Texts().Size(), 0u);
  EXPECT_EQ(view.Total().frames, 0u);
}

}  // namespace
}  // namespace Engine_Renderer_ViewDebugDraw_test
