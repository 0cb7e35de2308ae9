// The game module's constants after start-up, the decimal reader they go through, the hexagon
// directions, and the default custom HUD markers with the requests that find none.
#include "Game/Entity/GameModuleConstants.h"

#include <gtest/gtest.h>

#include "Core/FileSystem/TempDir.h"

namespace Game_Entity_GameModuleConstants_test {
namespace {
using namespace GameModuleConstants;

// Checks the finished constants and then the readers on their own, so a wrong constant can be told
// apart from a wrong reader.
TEST(GameModuleConstants, DecimalTextsBecomeTheirValues) {
  const Values& v = Get();
  EXPECT_FLOAT_EQ(v.doublePressWindowFirstInputs, 0.2f);
  EXPECT_FLOAT_EQ(v.doublePressWindowOtherInputs, 0.35f);
  EXPECT_FLOAT_EQ(v.doublePressWindowMaskedInputs, 0.6f);
  EXPECT_FLOAT_EQ(v.snapshotDeltaSmoothing, 0.2f);
  EXPECT_FLOAT_EQ(v.snapshotJitterRise, 0.3f);
  EXPECT_FLOAT_EQ(v.snapshotJitterFall, 0.01f);
  EXPECT_FLOAT_EQ(v.partialStealthLevel, 0.85f);
  EXPECT_FLOAT_EQ(v.flyingCeilingMargin, 20.0f);
  EXPECT_EQ(v.snapshotLogLevel, 1);
  EXPECT_EQ(v.snapshotUnackedWarning, 32);
  EXPECT_EQ(v.gameEventsLogLevel, 1);
  // The reader takes digits, an optional point and more digits, and stops at the first other
  // character: 1.5x9 gives 1.5. Either side of the point may be missing, and no digits at all give
  // 0.
  struct Case {
    const char* text;
    f32 value;
  } cases[] = {{"12.5", 12.5f}, {"7", 7.0f}, {".25", 0.25f}, {"3.", 3.0f}, {"1.5x9", 1.5f}, {"", 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseDecimalFloat(StringView(c.text)), c.value) << c.text;
  // The whole-number reader stops at the point, so 32.9 is cut to 32 and not rounded to 33.
  EXPECT_EQ(ParseDecimalInt(StringView("32.9")), 32);
}

TEST(GameModuleConstants, HexagonDirectionsComeInOppositeUnitPairs) {
  // Steps by two because opposite directions are neighbours in the array. If a pair adds up to
  // zero and its first vector has length 1, the second has length 1 too, so it needs no check.
  for (u32 i = 0; i < 6; i += 2) {
    const Vec3 sum = kHexagonDirections[i] + kHexagonDirections[i + 1];
    EXPECT_NEAR(sum.Length(), 0.0f, 1e-6f) << i;
    EXPECT_NEAR(kHexagonDirections[i].Length(), 1.0f, 1e-6f) << i;
    EXPECT_EQ(kHexagonDirections[i].y, 0.0f);
  }
  EXPECT_EQ(kUnitScale, Vec3(1, 1, 1));
  EXPECT_FLOAT_EQ(kFadeParameters[3].w, 7.071f);
  EXPECT_FLOAT_EQ(kFadeParameters[5].w, 2.1f);
  EXPECT_EQ(kFadeParameters[6], Vec4(0, 0, 0, 0));
  EXPECT_STREQ(kCarDesignAutotestFolder, "gamedata/car_design/autotest/");
  EXPECT_NE(DefaultNameId(), OnNameId());
}

TEST(GameModuleConstants, DefaultHudMarkersMatchTheirMasks) {
  // Relationship 2 is the enemy, so a defence marker finds a car at relationship 0 but not at 2.
  struct Case {
    i32 marker, target, kind, relationship;
    const char* found;  // null: none, with the error
  } cases[] = {
      {2, 0, 2, 3, "Movement"},        {2, 1, 0, 2, "MovementCar"},
      {2, 1, 1, 2, nullptr},  // a movement marker on a non-car entity
      {3, 1, 1, 1, "AttentionObj"},    {0, 1, 0, 2, "AttackCar"},
      {0, 1, 1, 0, nullptr},                                   // friends are not attacked
      {1, 1, 0, 0, "DefenceCar"},      {1, 1, 0, 2, nullptr},  // a defence marker on an enemy car
      {1, 0, 2, 2, "DefenceLocation"},
  };
  for (const Case& c : cases) {
    // A new capture for each row keeps an error from an earlier row from satisfying this one.
    LogCapture log;
    const char* name = DefaultCustomHudMarker(c.marker, c.target, c.kind, c.relationship);
    if (c.found) {
      EXPECT_STREQ(name, c.found);
    } else {
      EXPECT_EQ(name, nullptr) << c.marker << "/" << c.target;
      EXPECT_TRUE(log.Has(LOG_ERROR, "cannot find def for specified parameters"));
    }
  }
}
}  // namespace
}  // namespace Game_Entity_GameModuleConstants_test
