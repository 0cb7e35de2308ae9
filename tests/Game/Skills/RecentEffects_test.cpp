#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Game/Skills/RecentEffects.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_Skills_RecentEffects_test {
namespace {

class RecentEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecentEffects::Get().Clear();
    cl_nearBlastDistance.ResetToDefault();
  }
  void TearDown() override { RecentEffects::Get().Clear(); }
  RecentEffects& r = RecentEffects::Get();
};

// Ground effects (kinds 1 and 2) count as near within 5 m; kind 0 within the blast distance's square
// root (2 m at the default 4); other values and other kinds never match.
TEST_F(RecentEffectsTest, NearnessByKindAndValue) {
  r.AddRecent(1, Vec3(0, 0, 0), -1, 10.0);
  r.AddRecent(0, Vec3(0, 0, 0), 7, 10.0);
  struct Case {
    u32 kind;
    Vec3 at;
    i32 value;
    bool near;
  } cases[] = {
      {1, Vec3(4.9f, 0, 0), -1, true},  {1, Vec3(5.1f, 0, 0), -1, false}, {2, Vec3(1, 0, 0), -1, false},
      {1, Vec3(1, 0, 0), 3, false},     {0, Vec3(1.9f, 0, 0), 7, true},   {0, Vec3(2.1f, 0, 0), 7, false},
      {0, Vec3(0, 0, 0), -1, false},    {3, Vec3(0, 0, 0), -1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(r.IsNearRecent(c.kind, c.at, c.value), c.near) << c.kind << " " << c.at.x << " " << c.value;
  r.AddRecent(5, Vec3(0, 0, 0), -1, 10.0);
  EXPECT_EQ(r.Count(0) + r.Count(1) + r.Count(2), 2u);
}

TEST_F(RecentEffectsTest, EntriesLiveThreeTenthsOfASecond) {
  r.AddRecent(2, Vec3(1, 2, 3), -1, 100.0);
  r.Update(100.29);
  EXPECT_TRUE(r.IsNearRecent(2, Vec3(1, 2, 3), -1));
  r.Update(100.3);
  EXPECT_FALSE(r.IsNearRecent(2, Vec3(1, 2, 3), -1));
  EXPECT_EQ(r.Count(2), 0u);
}

// The purge fills holes with the last entry: the survivors are all still found, whatever their order.
TEST_F(RecentEffectsTest, PurgeKeepsLiveEntriesPastTheInlineStore) {
  for (int i = 0; i < 6; ++i) r.AddRecent(1, Vec3(20.0f * i, 0, 0), -1, i % 2 ? 1.0 : 0.5);
  r.Update(0.8);
  EXPECT_EQ(r.Count(1), 3u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r.IsNearRecent(1, Vec3(20.0f * i, 0, 0), -1), i % 2 == 1) << i;
}

}  // namespace
}  // namespace Game_Skills_RecentEffects_test
