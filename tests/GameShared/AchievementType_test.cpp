// Achievement type names: the exact lookup both ways.
#include "GameShared/AchievementType.h"

#include <gtest/gtest.h>

#include <string>

namespace GameShared_AchievementType_test {
namespace achievementtype_test {

TEST(AchievementType, NamesAreExactInLengthAndCase) {
  struct Case {
    std::string text;
    u32 type;
  } cases[] = {
      {"PVE_ALL", 0},
      {"PVP_KILLS", 20},
      {"LVL_PARAGON_TRADERS", 30},
      {"MISSION_REWARD_GERMAN_MONEY2", 40},
      {"CRAFT_TOKEN_ZONE1", 50},
      {"QUEST_ANY", 60},
      {"NEWYEAR_BOSS_KILL", 67},
      {"CRAFT_RARE_CONSOLE", 70},
      {"QUEST_ANY_CONSOLE", 73},
      {"CRAFT_LEGENDARY_CONSOLE", 80},
      {"pvp_kills", ACHIEVEMENT_TYPE_COUNT},
      {"PVP_KILLS ", ACHIEVEMENT_TYPE_COUNT},
      {"PVP_KILL", ACHIEVEMENT_TYPE_COUNT},  // a prefix of a name is no name
      {"", ACHIEVEMENT_TYPE_COUNT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AchievementType_FromString(StringView(c.text.data(), static_cast<u32>(c.text.size()))), c.type)
        << c.text;
  // The text need not end at the view's end.
  const char* longer = "PVE_SIEGEX";
  EXPECT_EQ(AchievementType_FromString(StringView(longer, 9)), 3u);
  // Every name reads back to its own value.
  for (u32 t = 0; t < ACHIEVEMENT_TYPE_COUNT; ++t)
    EXPECT_EQ(AchievementType_FromString(StringView(AchievementType_ToString(t))), t);
  EXPECT_EQ(AchievementType_ToString(ACHIEVEMENT_TYPE_COUNT), nullptr);
}

}  // namespace achievementtype_test
}  // namespace GameShared_AchievementType_test
