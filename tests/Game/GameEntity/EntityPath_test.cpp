/*
 * Checks paths read from xml or built point by point: the fallback for bad data, queries along the
 * path, saving, and the area it encloses. Points added by hand are followed by UpdatePoints before
 * the path is queried, while ReadFromXml leaves a path ready for use. World points and the area
 * follow SetTransform, but lengths stay local. The area exists once CreateArea has run, whereas
 * the outline test works from the points alone.
 */
#include "Game/GameEntity/EntityPath.h"

#include <gtest/gtest.h>

#include "Core/Math/Quat.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/PathOutline.h"

namespace Game_GameEntity_EntityPath_test {
namespace {

using gameentitytest::FixtureElement;
using gameentitytest::LoadFixture;

class EntityPathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadFixture(doc, "paths.xml")); }
  // A missing element is reported with EXPECT because gtest's ASSERT macros cannot be used in a
  // function that returns a value. The name passed on is the one the log messages quote.
  EntityPath Read(const char* name) {
    EntityPath path;
    XmlNode element = FixtureElement(doc, name);
    EXPECT_FALSE(element.IsNull()) << name;
    path.ReadFromXml(element, name);
    return path;
  }
  XmlDocument doc;
};

void ExpectNear(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// A refused list still yields one usable point, so the path is not empty after a failed read. Both
// errors are logged: first the corruption, then the lack of points.
TEST_F(EntityPathTest, CorruptPointListsLeaveOnePointAtTheOrigin) {
  // Each of these is refused before anything the count claims is reserved.
  for (const char* name : {"short_by_one", "negative_count", "huge_count", "not_a_number"}) {
    SCOPED_TRACE(name);
    TestLog log;
    EntityPath path = Read(name);
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("'") + name + "' data corruption."));
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("'") + name + "' has no points."));
    ASSERT_EQ(path.Count(), 1u);
    EXPECT_EQ(path.WayPoint(0), Vec3());
    EXPECT_EQ(path.Points()[0].extentA, -1.0f);
  }
  TestLog log;
  // Takes the same fallback to one point, but logs just the second error.
  EXPECT_EQ(Read("no_points").Count(), 1u);
  EXPECT_FALSE(log.Has(LOG_ERROR, "data corruption"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "'no_points' has no points."));
}

TEST_F(EntityPathTest, QueriesOnTheBend) {
  EntityPath path = Read("bend");
  ASSERT_EQ(path.Count(), 3u);
  EXPECT_FLOAT_EQ(path.FullLength(), 20.0f);
  ExpectNear(path.PointAlong(0.5f), Vec3(10, 0, 0));
  // 0.75 of 20 is 15: 10 to the corner and 5 beyond it.
  ExpectNear(path.PointAlong(0.75f), Vec3(10, 0, 5));
  // The nearest spot on the path is (5, 0, 0), which is 5 of 20 along.
  EXPECT_FLOAT_EQ(path.PointDistAlong(Vec3(5, 3, 0)), 0.25f);
  ExpectNear(path.WayPointDir(0), Vec3(1, 0, 0));
  // No segment leaves the last point, so it takes the direction of the one that reaches it.
  ExpectNear(path.WayPointDir(2), Vec3(0, 0, 1));
  // An index past the end gives the origin, which a caller cannot tell from a real point there.
  EXPECT_EQ(path.WayPoint(7), Vec3());
  // The corner is about 4.1 away, the end about 6.1 and the start about 9.8.
  EXPECT_EQ(path.NearestWayPoint(Vec3(9, 0, 4)), 1u);
  // Extents grow the local bounds: 3 + 0.5 around the last point.
  EXPECT_FLOAT_EQ(path.LocalBounds().max.z, 13.5f);
  EXPECT_FLOAT_EQ(path.LocalBounds().min.x, -0.5f);
}

TEST_F(EntityPathTest, FractionsOutsideTheRangeAreLoggedAndClamped) {
  EntityPath path = Read("bend");
  TestLog log;
  ExpectNear(path.PointAlong(-0.5f), Vec3(0, 0, 0));
  ExpectNear(path.PointAlong(1.5f), Vec3(10, 0, 10));
  // A value that is not a number counts as out of range too, and lands on the start.
  ExpectNear(path.PointAlong(std::nanf("")), Vec3(0, 0, 0));
  EXPECT_EQ(log.Count(LOG_ERROR, "percent must be in range [0.0f, 1.0f], and got"), 3);
}

TEST(EntityPath, ShortAndEmptyPaths) {
  EntityPath one;
  one.AddPoint(Vec3(1, 2, 3));
  one.UpdatePoints();
  // One point has no segment to take a direction from, so a fixed one is returned.
  EXPECT_EQ(one.WayPointDir(0), Vec3(0, 0, -1));
  EXPECT_EQ(one.PointDistAlong(Vec3(5, 5, 5)), 0.0f);
  // Two equal points give a path of length zero; direction and fraction come out as zero instead
  // of a division by zero.
  EntityPath coincident;
  coincident.AddPoint(Vec3(1, 0, 0));
  coincident.AddPoint(Vec3(1, 0, 0));
  coincident.UpdatePoints();
  EXPECT_EQ(coincident.WayPointDir(0), Vec3());
  EXPECT_EQ(coincident.PointDistAlong(Vec3()), 0.0f);
  EXPECT_EQ(coincident.PointAlong(0.5f), Vec3(1, 0, 0));
  // Zero is also the answer for an empty path, so it does not prove that a point exists.
  EXPECT_EQ(EntityPath().NearestWayPoint(Vec3()), 0u);
}

TEST_F(EntityPathTest, SaveGivesBackTheSameBitsWithoutATrailingBlank) {
  const std::string stored = FixtureElement(doc, "square_area").GetAttribute("Points");
  EntityPath path = Read("square_area");
  XmlDocument out;
  XmlNode element = out.CreateRoot("Entity");
  path.SaveToXml(element);
  // Compared as text, so the numbers must be formatted just as they were stored.
  EXPECT_EQ(std::string(element.GetAttribute("Points")), stored);
  EXPECT_EQ(element.GetUIntAttribute("PointsCount", 0), 4u);
  EntityPath again;
  again.ReadFromXml(element, "again");
  ASSERT_EQ(again.Count(), 4u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(again.Points()[i].local, path.Points()[i].local);
}

TEST_F(EntityPathTest, AreaFollowsTheTransform) {
  EntityPath path = Read("square_area");
  path.CreateArea("square_area");
  ASSERT_NE(path.Area(), nullptr);
  EXPECT_NEAR(path.AreaSize(), 100.0f, 1e-3f);
  EXPECT_TRUE(path.AreaContains(Vec3(5, 0, 5)));
  Transform moved;
  moved.position = Vec3(100, 2, 0);
  // Doubling x and z makes the 10 by 10 square 20 by 20, so its size goes from 100 to 400.
  moved.scale = Vec3(2, 1, 2);
  path.SetTransform(moved);
  EXPECT_FALSE(path.AreaContains(Vec3(5, 0, 5)));
  // The area now spans 100 to 120 in x and 0 to 20 in z; the query's height differs from the
  // path's by 2 and does not matter.
  EXPECT_TRUE(path.AreaContains(Vec3(115, 0, 15)));
  EXPECT_NEAR(path.AreaSize(), 400.0f, 1e-2f);
  // The local corner (10, 0, 10) is scaled to (20, 0, 20) and then moved by (100, 2, 0).
  ExpectNear(path.WayPoint(2), Vec3(120, 2, 20));
  // Lengths stay those of the local points.
  EXPECT_FLOAT_EQ(path.FullLength(), 30.0f);
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(path.AreaContains(path.AreaRandomPoint()));
  // Without CreateArea the area queries give neutral answers: zero, false and the origin.
  EntityPath plain = Read("bend");
  EXPECT_EQ(plain.AreaSize(), 0.0f);
  EXPECT_FALSE(plain.AreaContains(Vec3()));
  EXPECT_EQ(plain.AreaRandomPoint(), Vec3());
}

// The outline test reads the path's world points as they stand: a concave L holds its arms, not the
// notch, follows the transform, and a path of two points holds nothing.
TEST(PathOutline, AConcaveOutlineHoldsItsArmsNotItsNotch) {
  EntityPath path;
  // A 20 by 20 square lacking the quarter where x and z both exceed 10.
  for (const Vec3& p : {Vec3(0, 0, 0), Vec3(20, 0, 0), Vec3(20, 0, 10), Vec3(10, 0, 10), Vec3(10, 0, 20), Vec3(0, 0, 20)})
    path.AddPoint(p);
  path.UpdatePoints();
  ASSERT_EQ(path.Count(), 6u);
  // The first row asks at height 7 and is still inside: the test works in x and z.
  const struct {
    Vec3 q;
    bool inside;
  } rows[] = {{Vec3(5, 7, 5), true},   {Vec3(15, 0, 5), true},  {Vec3(5, 0, 15), true},
              {Vec3(15, 0, 15), false}, {Vec3(25, 0, 5), false}, {Vec3(-1, 0, 5), false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.q.x << ", " << r.q.z);
    EXPECT_EQ(PathOutlineContains(path, r.q), r.inside);
  }
  Transform moved;
  moved.position = Vec3(100, 0, 0);
  path.SetTransform(moved);
  EXPECT_FALSE(PathOutlineContains(path, Vec3(5, 0, 5)));
  EXPECT_TRUE(PathOutlineContains(path, Vec3(105, 0, 5)));
  EntityPath segment;
  segment.AddPoint(Vec3(0, 0, 0));
  segment.AddPoint(Vec3(10, 0, 10));
  segment.UpdatePoints();
  // The point lies right on the segment, yet two points enclose nothing.
  EXPECT_FALSE(PathOutlineContains(segment, Vec3(5, 0, 5)));
}

}  // namespace
}  // namespace Game_GameEntity_EntityPath_test
