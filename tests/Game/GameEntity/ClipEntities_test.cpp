/*
 * Creates clip and area clip volume entities in a test world, changes them through text attributes
 * as a level file would, and checks the collision and debug lines that follow. An attribute sets
 * the entity's state; Plan or BuildHulls then reads that state and either fills its output or
 * returns false. For drawing, a recording view collects the lines, and DrawnShape reduces them to
 * their colours and outer box for comparison. The area volumes take their outlines from paths.xml,
 * which SetUp loads before any test runs.
 */
#include "Game/GameEntity/ClipEntities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "RecordingDraw.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_GameEntity_ClipEntities_test {
namespace {

// The colours of the lines drawn, in order without repeats, and the box that holds their ends.
struct DrawnShape {
  std::vector<u32> colours;
  // The box starts inside out, so the first point replaces both corners. Without any line it stays
  // that way, which is why the test checks that lines exist before it builds one.
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  explicit DrawnShape(const gameentitytest::RecordingDraw& draw) {
    for (const auto& line : draw.lines) {
      // Only neighbouring repeats are merged: red, red, blue, red gives three entries. A list of
      // one colour therefore means that every line had it.
      if (colours.empty() || colours.back() != line.argb) colours.push_back(line.argb);
      for (const Vec3& p : {line.from, line.to}) {
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
    }
  }
};

void ExpectNear(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

class ClipEntitiesTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &PathObject::s_class, &Clip::s_class, &AreaClipVolume::s_class})
      Rtti::RegisterClass(cd);
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "paths.xml"));
  }
  // All entities of a test are made from the one def member, which each call fills again for T.
  // The growing seed gives each its own GUID. The check is not fatal because gtest allows fatal
  // ones only in functions that return void.
  template <class T>
  T* Make(const char* name, const XmlNode* node, const Transform& t = Transform()) {
    def = MakeDef(T::s_class, "clip_def");
    EngineEntity* e = world.Container().CreateEntity(&def, T::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(name), 3, node, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(T::s_class));
    return static_cast<T*>(e);
  }
  XmlDocument doc;
  EntityDef def;
  u8 seed = 0;
};

TEST_F(ClipEntitiesTest, ClipTypeDecidesTheBody) {
  Transform t;
  t.scale = Vec3(2, 3, 4);
  Clip* clip = Make<Clip>("wall", nullptr, t);
  ClipBodyPlan plan;
  ASSERT_TRUE(clip->Plan(plan));
  EXPECT_EQ(plan.group, 1);  // type 3 after construction
  EXPECT_TRUE(clip->SetAttribute("clip_type", "1"));
  EXPECT_FALSE(clip->Plan(plan));
  EXPECT_TRUE(clip->SetAttribute("clip_type", "0"));
  ASSERT_TRUE(clip->Plan(plan));
  EXPECT_EQ(plan.group, 11);
  EXPECT_EQ(plan.scale, Vec3(2, 3, 4));
  // One rebuild for each of the two clip_type changes; the calls to Plan add none.
  EXPECT_EQ(clip->m_physicsRebuilds, 2u);
  // The same geometry again rebuilds nothing; a cylinder changes the bounds and the body.
  EXPECT_TRUE(clip->SetAttribute("clip_geometry", "0"));
  EXPECT_EQ(clip->m_physicsRebuilds, 2u);
  EXPECT_TRUE(clip->SetAttribute("clip_geometry", "2"));
  EXPECT_EQ(clip->m_physicsRebuilds, 3u);
  EXPECT_EQ(clip->m_localBoundsMax, Vec3(0.5f, 1, 0.5f));
  // The default material is stored as an empty name, and MaterialName turns it back into
  // "Default".
  EXPECT_TRUE(clip->SetAttribute("mat_name", "Default"));
  EXPECT_TRUE(clip->m_matName.Empty());
  EXPECT_STREQ(clip->MaterialName(), "Default");
  TestLog log;
  // Setting the attribute succeeds even for an unknown type; the value is refused and reported
  // only when a body is planned.
  EXPECT_TRUE(clip->SetAttribute("clip_type", "9"));
  EXPECT_FALSE(clip->Plan(plan));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Clip 'wall': clip_type 9 is not one of 0..6"));
}

TEST_F(ClipEntitiesTest, LShapedVolumeGetsOneHullPerPiece) {
  const XmlNode node = gameentitytest::FixtureElement(doc, "l_shape");
  AreaClipVolume* volume = Make<AreaClipVolume>("l_shape", &node);
  ASSERT_NE(volume->Path().Area(), nullptr);
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(volume->BuildHulls(hulls));  // height 0
  // Any height above zero is enough for hulls, however thin.
  EXPECT_TRUE(volume->SetAttribute("height", "0.001"));
  ASSERT_TRUE(volume->BuildHulls(hulls));
  EXPECT_EQ(hulls.Size(), 3u);
  EXPECT_TRUE(volume->SetAttribute("height", "5"));
  EXPECT_FLOAT_EQ(volume->m_localBoundsMax.y, 5.0f);
  EXPECT_EQ(volume->TopOutline().Size(), 6u);
  EXPECT_EQ(volume->TopOutline()[2].world, Vec3(20, 5, 10));
  // The volume spells this attribute clipType, while Clip uses clip_type.
  EXPECT_TRUE(volume->SetAttribute("clipType", "1"));
  EXPECT_FALSE(volume->BuildHulls(hulls));
  EXPECT_TRUE(volume->SetAttribute("clipType", "4"));
  EXPECT_EQ(volume->Group(), 12);
  ASSERT_TRUE(volume->BuildHulls(hulls));
  // Hull points come in pairs, bottom then top, so index 1 is the top of the first corner.
  EXPECT_EQ(hulls[0][1].y, 5.0f);
}

// A clip draws its own shape, stretched by its scale and placed at its position, in the colour of its
// clip type; a geometry outside the table draws nothing.
TEST_F(ClipEntitiesTest, DebugShapeFollowsGeometryScaleAndType) {
  struct Case {
    const char* geometry;
    const char* type;
    u32 paletteEntry;
    Vec3 lo, hi;  // of the drawn lines, the clip at (10, 0, 0) scaled (2, 4, 6)
  };
  // The box and the sphere reach 0.5 from their middle. Scaled by (2, 4, 6) that is (1, 2, 3), and
  // around (10, 0, 0) it gives 9 to 11, -2 to 2 and -3 to 3. The cylinder reaches 1 in y, so 4
  // after scaling. Type 9 is outside the table and is still drawn, in palette entry 14.
  const Case cases[] = {
      {"0", "0", 4, Vec3(9, -2, -3), Vec3(11, 2, 3)},  {"1", "3", 3, Vec3(9, -2, -3), Vec3(11, 2, 3)},
      {"2", "6", 15, Vec3(9, -4, -3), Vec3(11, 4, 3)}, {"0", "4", 9, Vec3(9, -2, -3), Vec3(11, 2, 3)},
      {"0", "9", 14, Vec3(9, -2, -3), Vec3(11, 2, 3)},
  };
  Transform t;
  t.position = Vec3(10, 0, 0);
  t.scale = Vec3(2, 4, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("geometry ") + c.geometry + " type " + c.type);
    Clip* clip = Make<Clip>("clip", nullptr, t);
    TestLog log;
    clip->SetAttribute("clip_type", c.type);
    clip->SetAttribute("clip_geometry", c.geometry);
    gameentitytest::RecordingDraw draw;
    clip->Draw(draw);
    ASSERT_FALSE(draw.lines.empty());
    const DrawnShape shape(draw);
    EXPECT_EQ(shape.colours, std::vector<u32>{DebugDrawView::PaletteColour(c.paletteEntry)});
    ExpectNear(shape.lo, c.lo);
    ExpectNear(shape.hi, c.hi);
  }
  Clip* odd = Make<Clip>("odd", nullptr, t);
  TestLog log;
  odd->SetAttribute("clip_geometry", "5");
  gameentitytest::RecordingDraw none;
  odd->Draw(none);
  EXPECT_TRUE(none.lines.empty());
  // The seven clip types have seven distinct colours.
  std::vector<u32> seen;
  for (i32 type = 0; type < 7; ++type) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ClipDebugColour(type)), 0) << type;
    seen.push_back(ClipDebugColour(type));
  }
}

TEST_F(ClipEntitiesTest, DegenerateAreaMakesNoCollision) {
  const XmlNode node = gameentitytest::FixtureElement(doc, "bend");
  AreaClipVolume* open = Make<AreaClipVolume>("bend", &node);
  EXPECT_TRUE(open->SetAttribute("height", "3"));
  Vector<Vector<Vec3>> hulls;
  // Three points in an L are a valid triangle; with one point the area stays unknown.
  EXPECT_TRUE(open->BuildHulls(hulls));
  AreaClipVolume* none = Make<AreaClipVolume>("no_points", nullptr);
  // The height is set here as well, so the refusal comes from the missing points and not from a
  // height of 0.
  EXPECT_TRUE(none->SetAttribute("height", "3"));
  EXPECT_FALSE(none->BuildHulls(hulls));
}

}  // namespace
}  // namespace Game_GameEntity_ClipEntities_test
