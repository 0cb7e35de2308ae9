// The queue's wire cone: spokes from its apex to a rim of its base radius around its base centre, in
// the entry's colour; a cone of no length draws nothing.
#include "Engine/Renderer/DebugDrawQueue.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Renderer/DebugDrawView.h"

namespace Engine_Renderer_DebugDrawQueue_test {
namespace {
// Stands in for the real view and keeps the lines in the order drawn, so their ends and colours
// can be measured.
struct Lines : DebugDrawView {
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> lines;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
};

TEST(DebugDrawQueue, AConeIsSpokesFromItsApexToARimOfItsRadius) {
  // The two axes run along -z and +y, so a rim built for one fixed direction would fail a case.
  // Their lengths, 10 and 5, differ from the radii, 4 and 2, so the apex cannot pass for a rim
  // point.
  const struct {
    Vec3 apex, base;
    f32 radius;
  } cases[] = {{Vec3(1, 2, 3), Vec3(1, 2, -7), 4.0f}, {Vec3(0, 0, 0), Vec3(0, 5, 0), 2.0f}};
  for (const auto& c : cases) {
    DebugDrawQueue queue;
    ASSERT_TRUE(queue.Add(DebugDrawQueue::Cone(c.apex, c.base, c.radius, 0x40ffffffu), 0.0));
    Lines view;
    queue.Drain(view, 0.0);
    ASSERT_FALSE(view.lines.empty());
    u32 spokes = 0;
    for (const Lines::Line& l : view.lines) {
      EXPECT_EQ(l.argb, 0x40ffffffu);
      EXPECT_NEAR((l.to - c.base).Length(), c.radius, 1e-4f) << "every line ends on the rim";
      EXPECT_NEAR(Dot(l.to - c.base, c.base - c.apex), 0.0f, 1e-3f) << "the rim lies in the base plane";
      // A line that starts at the apex is a spoke; any other must start on the rim, as its end was
      // already shown to do.
      if ((l.from - c.apex).Length() < 1e-6f) ++spokes;
      else EXPECT_NEAR((l.from - c.base).Length(), c.radius, 1e-4f) << "a rim segment";
    }
    EXPECT_GT(spokes, 0u);
    EXPECT_LT(spokes, view.lines.size()) << "and the rim between them";
    EXPECT_EQ(queue.Size(), 0u) << "drawn once";
  }
  DebugDrawQueue queue;
  // The radius and colour are valid, so only the coinciding apex and base can be what keeps the
  // cone from being drawn.
  queue.Add(DebugDrawQueue::Cone(Vec3(1, 1, 1), Vec3(1, 1, 1), 3.0f, 0xffffffffu), 0.0);
  Lines view;
  queue.Drain(view, 0.0);
  EXPECT_TRUE(view.lines.empty()) << "no length, no direction: nothing to draw";
}

}  // namespace
}  // namespace Engine_Renderer_DebugDrawQueue_test
