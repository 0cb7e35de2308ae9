#include "Game/GameEntity/CollisionGroups.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Physics/PhysicsObject.h"

namespace Game_GameEntity_CollisionGroups_test {
namespace {

std::set<u32> Partners(u32 group) {
  std::set<u32> out;
  for (u32 other = 0; other < kCollisionGroupCount; ++other)
    if (CollisionGroupsCollide(group, other)) out.insert(other);
  return out;
}

TEST(CollisionGroups, PartnersOfTheNamedGroups) {
  struct Case {
    u32 group;
    std::set<u32> partners;
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 18, 19, 21, 22, 23, 24, 25}},
      {1, {0, 5, 6, 7, 8, 9, 16, 18, 19, 21, 22, 24, 25}},
      {4, {0, 8, 9, 16, 18, 21, 22, 23}},
      {10, {8, 9, 16, 23}},
      {11, {16, 18}},
      {12, {}},
      {13, {}},
      {14, {}},
      {17, {}},
      {20, {}},
      {22, {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 18, 19, 21}},
      {24, {0, 1, 2, 3, 7, 8, 9, 15, 16, 18, 19, 23, 24}},
  };
  for (const Case& c : cases) EXPECT_EQ(Partners(c.group), c.partners) << "group " << c.group;
  EXPECT_TRUE(CollisionGroupsCollide(19, 8));
  EXPECT_TRUE(CollisionGroupsCollide(8, 19));
  EXPECT_TRUE(CollisionGroupsCollide(16, 19));
}

// Every row of the table: the groups at or above its own that it collides with.
TEST(CollisionGroups, EveryRowFromItsOwnGroupUp) {
  const std::vector<std::set<u32>> rows = {
      {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 18, 19, 21, 22, 23, 24, 25},
      {5, 6, 7, 8, 9, 16, 18, 19, 21, 22, 24, 25},
      {5, 6, 7, 8, 9, 16, 18, 19, 21, 22, 24, 25},
      {5, 6, 7, 8, 9, 16, 18, 19, 21, 22, 24, 25},
      {8, 9, 16, 18, 21, 22, 23},
      {15},
      {6, 7, 15},
      {7, 8, 9, 15, 16, 21, 22, 23, 24},
      {8, 10, 15, 16, 18, 19, 21, 22, 23, 24, 25},
      {10, 21, 22, 23, 24, 25},
      {16, 23},
      {16, 18},
      {},
      {},
      {},
      {16, 18, 21, 22, 23, 24},
      {16, 18, 19, 21, 22, 23, 24, 25},
      {},
      {18, 21, 22, 23, 24},
      {21, 22, 23, 24},
      {},
      {22},
      {},
      {24, 25},
      {24},
      {25},
  };
  ASSERT_EQ(rows.size(), kCollisionGroupCount);
  for (u32 g = 0; g < kCollisionGroupCount; ++g) {
    std::set<u32> up;
    for (u32 h = g; h < kCollisionGroupCount; ++h)
      if (CollisionGroupsCollide(g, h)) up.insert(h);
    EXPECT_EQ(up, rows[g]) << "group " << g;
  }
}

// All 26 x 26 pairs land in the masks symmetrically and as the rows say, over whatever was there.
TEST(CollisionGroups, MasksHoldEveryPairBothWays) {
  CollisionGroupMasks masks;
  for (u32& w : masks.words) w = 0xFFFFFFFFu;
  LoadCollisionGroupMasks(masks);
  for (u32 i = 0; i < kCollisionGroupCount; ++i) {
    for (u32 j = 0; j < kCollisionGroupCount; ++j) {
      EXPECT_EQ(((masks.words[i] >> j) & 1u) != 0, CollisionGroupsCollide(i, j)) << i << "," << j;
      EXPECT_EQ((masks.words[i] >> j) & 1u, (masks.words[j] >> i) & 1u) << i << "," << j;
    }
  }
  // Row words as the physics layer holds them after the load (bits below the diagonal mirrored in).
  EXPECT_EQ(masks.words[12] & 0x03FFFFFFu, 0u);
  EXPECT_EQ(masks.words[25] & 0x03FFFFFFu, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 8) | (1u << 9) |
                                               (1u << 16) | (1u << 23) | (1u << 25));
}

TEST(CollisionGroupsDeathTest, GroupOutsideTheTableTraps) { EXPECT_DEATH(CollisionGroupsCollide(26, 0), ""); }

}  // namespace
}  // namespace Game_GameEntity_CollisionGroups_test
