/*
 * Checks the free functions behind the clip entities without a world: the clip type's collision
 * group, the plan for a body, the stored material name, the hulls of an area and the debug
 * colours. Functions that can refuse return false, and PlanClipBody also logs an error when a
 * value lies outside its table. Area hulls take two steps: AreaShape splits the outline into
 * convex pieces, then BuildAreaClipHulls gives each piece a height.
 */
#include "Game/GameEntity/ClipVolumes.h"

#include <gtest/gtest.h>

#include "Core/Text/String.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/AreaShape.h"

namespace Game_GameEntity_ClipVolumes_test {
namespace {

TEST(ClipVolumes, ClipTypeTable) {
  // The index is the clip type, and -1 means no group. Type 7 has no group either, yet it counts
  // as known when the second argument of IsKnownClipType is true.
  const i32 groups[] = {11, -1, 10, 1, 12, -1, 13, -1};
  for (i32 type = 0; type < 8; ++type) EXPECT_EQ(ClipTypeToGroup(type), groups[type]) << type;
  EXPECT_EQ(ClipTypeToGroup(-1), -1);
  EXPECT_EQ(ClipTypeToGroup(99), -1);
  EXPECT_TRUE(IsKnownClipType(7, true));
  EXPECT_FALSE(IsKnownClipType(7, false));
  EXPECT_FALSE(IsKnownClipType(8, true));
}

TEST(ClipVolumes, BodyPlans) {
  TestLog log;
  ClipBodyPlan plan;
  // Types 1 and 5 make no body and say nothing; 0 makes one in group 11.
  EXPECT_FALSE(PlanClipBody("c", kClipBox, 1, Vec3(1, 1, 1), false, plan));
  EXPECT_FALSE(PlanClipBody("c", kClipBox, 5, Vec3(1, 1, 1), false, plan));
  EXPECT_EQ(log.Count(), 0u);
  ASSERT_TRUE(PlanClipBody("c", kClipBox, 0, Vec3(2, 3, 4), false, plan));
  EXPECT_EQ(plan.group, 11);
  EXPECT_EQ(plan.scale, Vec3(2, 3, 4));
  // With the flag set, the scale becomes uniform: the largest absolute component of (2, -3, 1) is
  // 3, so all three become 3 and the sign is lost.
  ASSERT_TRUE(PlanClipBody("c", kClipCylinder, 3, Vec3(2, -3, 1), true, plan));
  EXPECT_EQ(plan.scale, Vec3(3, 3, 3));
  EXPECT_EQ(plan.group, 1);
  EXPECT_EQ(ClipLocalBounds(kClipCylinder).max, Vec3(0.5f, 1, 0.5f));
  EXPECT_EQ(ClipLocalBounds(kClipSphere).max, Vec3(0.5f, 0.5f, 0.5f));
}

TEST(ClipVolumes, ValuesOutsideTheTablesAreReported) {
  struct Case {
    i32 geometry, type;
    Vec3 scale;
    const char* error;
  };
  // Each row has a single bad value, so the expected message can come from that value alone.
  const Case cases[] = {
      {kClipBox, 7, Vec3(1, 1, 1), "clip_type 7 is not one of 0..6"},
      {kClipBox, -2, Vec3(1, 1, 1), "clip_type -2 is not one of 0..6"},
      {3, 0, Vec3(1, 1, 1), "clip_geometry 3 is not one of 0..2"},
      {kClipBox, 0, Vec3(0, 1, 1), "scale (0, 1, 1) has a zero or non-finite component"},
      {kClipSphere, 2, Vec3(1, INFINITY, 1), "scale (1, inf, 1) has a zero or non-finite component"},
  };
  for (const Case& c : cases) {
    TestLog log;
    ClipBodyPlan plan;
    EXPECT_FALSE(PlanClipBody("wall", c.geometry, c.type, c.scale, false, plan));
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("Clip 'wall': ") + c.error)) << c.error;
  }
}

TEST(ClipVolumes, DefaultMaterialIsStoredEmpty) {
  String stored;
  StoreClipMaterialName("Default", stored);
  EXPECT_TRUE(stored.Empty());
  EXPECT_STREQ(ClipMaterialLookupName(stored), "Default");
  StoreClipMaterialName("Metal", stored);
  EXPECT_STREQ(ClipMaterialLookupName(stored), "Metal");
  // The comparison is case-sensitive: "default" is kept as an ordinary name, and only "Default" is
  // stored empty.
  StoreClipMaterialName("default", stored);
  EXPECT_STREQ(stored.Data(), "default");
}

TEST(ClipVolumes, LShapedVolumeGetsOneHullPerPiece) {
  // One corner lies at height 3 and the others at 2, to show how an uneven outline gets a flat
  // top.
  const Vec4 l[] = {{0, 2, 0, 0}, {20, 2, 0, 0}, {20, 3, 10, 0}, {10, 2, 10, 0}, {10, 2, 20, 0}, {0, 2, 20, 0}};
  AreaShape shape;
  shape.Build(l, 6, "L");
  const Vector<Vector<Vec4>> pieces = shape.ConvexPartition("L");
  ASSERT_EQ(pieces.Size(), 3u);
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(BuildAreaClipHulls(pieces, 0.0f, hulls));
  EXPECT_FALSE(BuildAreaClipHulls(pieces, std::nanf(""), hulls));
  ASSERT_TRUE(BuildAreaClipHulls(pieces, 0.001f, hulls));
  ASSERT_EQ(hulls.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    ASSERT_EQ(hulls[i].Size(), pieces[i].Size() * 2);
    EXPECT_EQ(hulls[i][0].y, 2.0f);
    // The top is the highest corner of the whole outline plus the height, 3 + 0.001, in each
    // piece. Added to a corner's own height of 2 it would be 2.001.
    EXPECT_EQ(hulls[i][1].y, 3.001f);
  }
  EXPECT_FALSE(BuildAreaClipHulls(Vector<Vector<Vec4>>(), 5.0f, hulls));
}

TEST(ClipVolumes, DebugColours) {
  EXPECT_EQ(AreaClipDebugColour(0), 0xffc00078u);
  EXPECT_EQ(AreaClipDebugColour(4), 0xff99d9eau);
  EXPECT_EQ(AreaClipDebugColour(3), 0xffc85620u);
  EXPECT_EQ(AreaClipDebugColour(7), 0xffc85620u);
}

}  // namespace
}  // namespace Game_GameEntity_ClipVolumes_test
