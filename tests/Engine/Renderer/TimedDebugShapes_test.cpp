// Debug shapes with a lifetime: drawn every frame until their time is over, whatever their kind.
#include "Engine/Renderer/TimedDebugShapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Engine_Renderer_TimedDebugShapes_test {
namespace {
struct Lines : DebugDrawView {
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Line> lines;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
};

u32 Frame(TimedDebugShapes& store, f64 now) {
  store.Advance(now);
  Lines view;
  store.Replay(view);
  return static_cast<u32>(view.lines.size());
}
}  // namespace

TEST(TimedDebugShapes, ShapesLastTheirTimeAndNoLonger) {
  TimedDebugShapes store;
  store.Advance(10.0);
  TimedDebugShapes::Writer twoSeconds(store, 2.0f);
  twoSeconds.AddArrow(Vec3(0, 0, 0), Vec3(1, 0, 0), 0xFFFF0000u);
  const u32 arrow = store.Size();
  EXPECT_GT(arrow, 1u) << "an arrow is its shaft and head";
  store.AddLine(Vec3(0, 0, 0), Vec3(0, 1, 0), 0xFF00FF00u, 0.5f);
  // Lines of no lifetime, or of a lifetime that is not a number, show in the frame they were made in.
  for (f32 once : {0.0f, -1.0f, std::nanf(""), INFINITY}) store.AddLine(Vec3(), Vec3(0, 0, 1), 0xFFFFFFFFu, once);
  Lines now;
  store.Replay(now);
  EXPECT_EQ(now.lines.size(), arrow + 5);
  EXPECT_EQ(now.lines.back().argb, 0xFFFFFFFFu);
  EXPECT_EQ(Frame(store, 10.1), arrow + 1);
  EXPECT_EQ(Frame(store, 10.6), arrow) << "the half-second line is gone";
  EXPECT_EQ(Frame(store, 11.9), arrow);
  EXPECT_EQ(Frame(store, 12.0), 0u) << "two seconds are over";
  // A clock that starts again (a new level) does not keep the old clock's lines for its whole lead.
  store.Advance(500.0);
  twoSeconds.AddLine(Vec3(), Vec3(1, 0, 0), 1);
  EXPECT_EQ(Frame(store, 0.5), 0u);
}

TEST(TimedDebugShapes, AStoreNobodyAdvancesStopsGrowing) {
  TimedDebugShapes store;
  TimedDebugShapes::Writer forever(store, 1e9f);
  for (u32 i = 0; i < TimedDebugShapes::kMaxLines + 10; ++i) forever.AddLine(Vec3(), Vec3(1, 1, 1), 1);
  EXPECT_EQ(store.Size(), TimedDebugShapes::kMaxLines);
  store.Clear();
  EXPECT_EQ(Frame(store, 0.0), 0u);
}
// Texts are kept as lines are: drawn where and for as long as they were asked, cut when too long.
TEST(TimedDebugShapes, TextsLastTheirTimeAtTheirPoint) {
  struct Texts : DebugDrawView {
    std::vector<std::string> texts;
    std::vector<Vec3> at;
    void AddLine(const Vec3&, const Vec3&, u32) override {}
    void AddText(const Vec3& where, i32, u32, const char* text) override {
      texts.emplace_back(text);
      at.push_back(where);
    }
  };
  TimedDebugShapes store;
  store.Advance(5.0);
  TimedDebugShapes::Writer oneSecond(store, 1.0f);
  oneSecond.AddText(Vec3(1, 2, 3), 0, 0xFFFFFFFFu, "Damage/Radius: 5.00/2.00");
  store.AddText(Vec3(), 0, 1, std::string(200, 'x').c_str(), 0.0f);
  store.AddText(Vec3(), 0, 1, nullptr, 1.0f);
  Texts first;
  store.Replay(first);
  ASSERT_EQ(first.texts.size(), 2u);
  EXPECT_EQ(first.texts[0], "Damage/Radius: 5.00/2.00");
  EXPECT_EQ(first.at[0].y, 2.0f);
  EXPECT_EQ(first.texts[1].size(), TimedDebugShapes::kTextBytes);
  store.Advance(5.5);
  Texts later;
  store.Replay(later);
  ASSERT_EQ(later.texts.size(), 1u) << "the text of no lifetime was drawn once";
  store.Advance(6.0);
  Texts over;
  store.Replay(over);
  EXPECT_TRUE(over.texts.empty());
}
}  // namespace Engine_Renderer_TimedDebugShapes_test
