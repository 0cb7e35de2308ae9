// The spline entity over its spline: open and closed by keys and segments, its bounds following every
// edit of the spline, and its debug drawing of keys and fifths of each segment in world space.
#include <gtest/gtest.h>

#include <vector>

#include "AnimatedFixture.h"
#include "KeySpline.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineShape.h"

namespace Game_GameEntity_SplineEntity_test {
namespace spline_entity_test {

using Keys = gameentitytest::KeySpline;

// Keeps the boxes in the order they are drawn, which the drawing test relies on to tell keys from
// the points between them. Lines are ignored.
struct Boxes final : DebugDrawView {
  struct Box {
    Vec3 centre, size;
    u32 argb;
  };
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  void AddBox(const Vec3& centre, const Vec3& size, u32 argb) override { boxes.push_back({centre, size, argb}); }
  std::vector<Box> boxes;
};

class SplineEntityTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    // The entity gets its spline from this factory, which must be in place before Make; it is also
    // what makes the casts from Spline() to Keys valid. The setting is static, so TearDown takes
    // it out again.
    SplineShape::InstallFactory([]() -> SplineShape* { return new Keys(); });
    def.classRecord = &SplineEntity::s_class;
  }
  void TearDown() override {
    SplineShape::InstallFactory(nullptr);
    GameWorldFixture::TearDown();
  }
  SplineEntity* Make() {
    XmlDocument doc;
    const char text[] = "<e/>";
    // The size leaves out the terminating zero, so the parser is given exactly the four characters
    // of the element.
    EXPECT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
    XmlNode node = doc.DocumentElement();
    return GameWorldFixture::Make<SplineEntity>(world, def, "path", &node);
  }
  EntityDef def;
};

TEST_F(SplineEntityTest, ASplineIsClosedWhenItHasAsManySegmentsAsKeys) {
  struct Row {
    u32 keys, segments;
    // Equal counts alone are not enough: no keys and no segments is still open, while a single key
    // with one segment is closed.
    bool closed;
  } rows[] = {{0, 0, false}, {3, 2, false}, {3, 3, true}, {1, 1, true}, {1, 0, false}};
  Keys spline;
  for (const Row& r : rows) {
    spline.keys.assign(r.keys, Vec3());
    spline.segments = r.segments;
    EXPECT_EQ(spline.IsClosed(), r.closed) << r.keys << " keys, " << r.segments << " segments";
  }
}

TEST_F(SplineEntityTest, EditingTheSplineMovesTheEntitysBounds) {
  SplineEntity* e = Make();
  ASSERT_NE(e, nullptr);
  auto* keys = static_cast<Keys*>(e->Spline());
  ASSERT_NE(keys, nullptr);
  // The second argument is the segment count. The bounds are taken per axis, so the smallest
  // corner (0, 0, -2) mixes values from both keys and is not itself a key.
  keys->Edit({Vec3(0, 0, 0), Vec3(4, 1, -2)}, 1);
  EXPECT_EQ(e->m_localBoundsMin, Vec3(0, 0, -2));
  EXPECT_EQ(e->m_localBoundsMax, Vec3(4, 1, 0));
  keys->Edit({Vec3(-3, 0, 0), Vec3(4, 1, -2), Vec3(0, 5, 9)}, 2);
  EXPECT_EQ(e->m_localBoundsMin, Vec3(-3, 0, -2));
  EXPECT_EQ(e->m_localBoundsMax, Vec3(4, 5, 9));
}

TEST_F(SplineEntityTest, DebugDrawingMarksKeysWhiteAndFifthsGreyInWorldSpace) {
  SplineEntity* e = Make();
  ASSERT_NE(e, nullptr);
  auto* keys = static_cast<Keys*>(e->Spline());
  Transform at = Transform::Identity();
  // A local point p lands at 10 + 2p in x. The keys lie at 0 and 5, so a fifth of the segment is 1
  // locally and 2 in the world: box 3 is at 10 + 2 * 3 = 16 and the last key at 10 + 2 * 5 = 20.
  at.position = Vec3(10, 0, 0);
  at.scale = Vec3(2, 2, 2);
  ASSERT_TRUE(e->SetTransform(at));
  struct Row {
    u32 segments;
    size_t boxes;
  } rows[] = {{1, 5}, {2, 10}};  // open: one segment; closed: the closing one too
  for (const Row& r : rows) {
    keys->Edit({Vec3(0, 0, 0), Vec3(5, 0, 0)}, r.segments);
    Boxes view;
    e->DrawSpline(view);
    ASSERT_EQ(view.boxes.size(), r.boxes);
    for (size_t i = 0; i < view.boxes.size(); ++i) {
      // Each segment gives five boxes, its starting key and the four inner fifths, so every index
      // divisible by 5 is a key. The end of an open spline gets no box, which is why two keys and
      // one segment make 5.
      EXPECT_EQ(view.boxes[i].argb, i % 5 == 0 ? 0xFFFFFFFFu : 0xFFAAAAAAu) << i;
      // The box size stays the same although the entity is scaled by 2; only the centres are
      // transformed.
      EXPECT_EQ(view.boxes[i].size, Vec3(0.05f, 0.05f, 0.05f));
    }
    EXPECT_EQ(view.boxes[0].centre, Vec3(10, 0, 0)) << "the first key, placed";
    EXPECT_EQ(view.boxes[3].centre, Vec3(16, 0, 0)) << "three fifths along, scaled by 2";
    if (r.segments == 2) {
      EXPECT_EQ(view.boxes[5].centre, Vec3(20, 0, 0)) << "the closing segment starts at the last key";
    }
  }
}

}  // namespace spline_entity_test
}  // namespace Game_GameEntity_SplineEntity_test
