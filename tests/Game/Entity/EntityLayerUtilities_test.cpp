// The landscape ray cast on a small code-built grid, the first-person switch through its states on a
// fake clock, and the wrapped cell placement with a cell size that changes between calls.
#include "Game/Entity/EntityLayerUtilities.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Game_Entity_EntityLayerUtilities_test {
namespace {
constexpr f32 kNoHit = 3.4028235e38f;

TEST(RaycastLandscape, HitsTheNearestTriangleOrNothing) {
  LandscapeGrid flat;
  flat.Build(2, 2, 1.0f, [](f32, f32) { return 0.0f; });  // 32 × 32 units around the origin
  LandscapeGrid hill;
  hill.Build(2, 2, 1.0f, [](f32 x, f32) { return x > 4.0f ? 5.0f : 0.0f; });
  struct Case {
    const LandscapeGrid* grid;
    Vec3 origin, direction;
    f32 length, distance;
    const char* what;
  } cases[] = {
      {&flat, Vec3(3.3f, 10, -7.1f), Vec3(0, -1, 0), 100, 10, "straight down"},
      {&flat, Vec3(3.3f, 10, -7.1f), Vec3(0, 1, 0), 100, kNoHit, "above, pointing up"},
      {&flat, Vec3(3.3f, 10, -7.1f), Vec3(0, -1, 0), 5, kNoHit, "too short"},
      {&flat, Vec3(-15, 1, 0), Vec3(0.6f, -0.8f, 0), 10, 1.25f, "slanted"},
      {&flat, Vec3(-20, 5, 0), Vec3(0.6f, -0.8f, 0), 10, kNoHit, "slanted, landing outside the grid"},
      {&hill, Vec3(0, 1, 0.5f), Vec3(1, 0, 0), 20, 4.0f / 1.0f + 0.2f, "into the side of the step"},
      {nullptr, Vec3(0, 1, 0), Vec3(0, -1, 0), 10, kNoHit, "no landscape"},
  };
  for (const Case& c : cases) {
    const f32 d = RaycastLandscape(c.grid, c.origin, c.direction, c.length);
    if (c.distance == kNoHit) {
      EXPECT_EQ(d, kNoHit) << c.what;
    } else {
      EXPECT_NEAR(d, c.distance, 0.25f) << c.what;
    }
  }
}

TEST(FirstPersonSwitch, ConfirmsTiltsBlendsAndTurnsBack) {
  FirstPersonSwitchState s;
  const f32 kTilted = 0.5f, kUpright = 0.95f;
  FirstPersonSwitch(s, 1.0, kTilted, 0, 1.0f);
  EXPECT_EQ(s.state, 1);
  FirstPersonSwitch(s, 1.1, kUpright, 0, 1.0f);  // back upright before 0.2 s
  FirstPersonSwitch(s, 1.25, kUpright, 0, 1.0f);
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.mode, 0);
  FirstPersonSwitch(s, 2.0, kTilted, 1, 1.0f);  // touching the ground: not tilted
  EXPECT_EQ(s.state, 0);

  FirstPersonSwitch(s, 3.0, kTilted, 0, 1.0f);
  FirstPersonSwitch(s, 3.2, kTilted, 0, 1.0f);
  EXPECT_EQ(s.state, 3);                         // blending towards mode 1, ends at 4.2
  FirstPersonSwitch(s, 3.6, kUpright, 0, 1.0f);  // rights itself after 0.4 s
  EXPECT_EQ(s.state, 5);
  EXPECT_NEAR(s.transitionEnd, 4.0, 1e-9);  // as long back as it ran
  FirstPersonSwitch(s, 4.0, kUpright, 0, 1.0f);
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.mode, 0);  // the old mode stays

  FirstPersonSwitch(s, 5.0, kTilted, 0, 1.0f);
  FirstPersonSwitch(s, 5.2, kTilted, 0, 1.0f);
  FirstPersonSwitch(s, 6.2, kTilted, 0, 1.0f);
  EXPECT_EQ(s.mode, 1);
  EXPECT_EQ(s.state, 0);
}

TEST(WrapPositionToCell, WrapsOntoTheGridWithTheCellSizeOfEachCall) {
  CellGridContext c;
  EXPECT_EQ(WrapPositionToCell(c, Vec3(1, 2, 3), 1.0f), Vec3());
  c.anchors.PushBack(Vec3(0, 0, 0));
  c.anchors.PushBack(Vec3(0, 0, 0));
  c.mode = 14;
  EXPECT_EQ(WrapPositionToCell(c, Vec3(1.3f, 0, 0), 1.0f), Vec3(1.3f, 0, 0));
  c.mode = 0;
  const Vec3 a = WrapPositionToCell(c, Vec3(1.3f, 0, 0), 1.0f);
  EXPECT_NEAR(a.x, 1.0f, 1e-5f);  // nearer to the grid line through 1 than to 1.5
  const Vec3 b = WrapPositionToCell(c, Vec3(1.3f, 0, 0), 4.0f);
  EXPECT_NEAR(std::fmod(b.x, 2.0f), 0.0f, 1e-5f);  // the new cell size's half is used, not the first one's
  c.anchors[1] = Vec3(1, 0, 0);                    // origin moved by half a cell
  const Vec3 d = WrapPositionToCell(c, Vec3(0.6f, 0, 0), 1.0f);
  EXPECT_NEAR(d.x, 0.5f, 1e-4f);  // the grid lines now lie at 0.5 + n
}
}  // namespace
}  // namespace Game_Entity_EntityLayerUtilities_test
