/*
 * Checks how the bounds of a map are chosen, measured and named, from entities in a world and from
 * a map's XML text. The active bound is state shared through MapBound's static functions: it can
 * be set, reset to the largest, or filled in by a query that finds none active, so the order of
 * creation and calls decides the results. The fixture makes bounds whose size is their scale, and
 * the tests then question them through those functions, the console hooks or a recording draw. The
 * XML test needs no entities and passes its filter as a plain function.
 */
#include "Game/GameEntity/MapBounds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Quat.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "RecordingDraw.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_GameEntity_MapBounds_test {
namespace {

// Registers the base class before the class derived from it, and keeps one definition that the
// bounds of a test share. The definition is a member, so it stays valid for the length of the
// test.
class MapBoundsTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&MapBound::s_class);
    def = MakeDef(MapBound::s_class, "map_bound_def");
  }
  // The local box runs from -0.5 to 0.5 on each axis, so the scale is the full size of the bound:
  // (10, 1, 10) reaches 5 units from its position along x and z.
  MapBound* Make(const Vec3& scale, Guid guid = Guid(), const Vec3& position = Vec3()) {
    Transform t;
    t.position = position;
    t.scale = scale;
    EngineEntity* e =
        world.Container().CreateEntity(&def, MapBound::s_class, guid, 0, 3, nullptr, t, 0, nullptr, false);
    // ASSERT cannot be used in a function that returns a value, so a wrong class is reported here
    // and the cast still follows.
    EXPECT_TRUE(e && e->IsA(MapBound::s_class));
    return static_cast<MapBound*>(e);
  }
  EntityDef def;
};

TEST_F(MapBoundsTest, DefaultBoundIsTheLargestAndTheFirstAmongEquals) {
  MapBound* a = Make(Vec3(10, 1, 10));
  MapBound* b = Make(Vec3(10, 1, 10));
  EXPECT_EQ(a->m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION, 0);
  EXPECT_EQ(a->m_localBoundsMax, Vec3(0.5f, 0.5f, 0.5f));
  MapBound::ResetActiveToDefault();
  EXPECT_EQ(MapBound::Active(), a);
  MapBound* c = Make(Vec3(10, 2, 10));
  // Loading the pictures also chooses the default bound anew, so the larger c replaces a without
  // an explicit reset.
  MapBound::LoadHudMaps("harbour");
  EXPECT_EQ(MapBound::Active(), c);
  MapBound::SetActive(b);
  EXPECT_EQ(MapBound::Active(), b);
  // An entity that is not a bound changes nothing.
  MapBound::SetActive(Create("plain"));
  EXPECT_EQ(MapBound::Active(), b);
}

TEST_F(MapBoundsTest, PicturesAreNamedByGuidInLowerCaseOrExplicitly) {
  Guid guid;
  // The bytes run from 0xA0 to 0xAF, so each has a letter among its hex digits and a path left in
  // upper case would be noticed.
  for (u32 i = 0; i < 16; ++i) guid.bytes[i] = static_cast<u8>(0xA0 + i);
  MapBound* byGuid = Make(Vec3(1, 1, 1), guid);
  MapBound* named = Make(Vec3(2, 2, 2));
  // An explicit name takes the place of the whole "hudmap_" and GUID part of the path.
  named->m_hudmapName.Assign("desert_big");
  MapBound::LoadHudMaps("desert");
  const GuidText text = Guid::ToString(guid);
  std::string expected = "levels/maps/desert/hudmaps/hudmap_";
  for (char ch : std::string(text.c_str())) expected += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string(byGuid->HudMapPath().Data()), expected);
  EXPECT_EQ(std::string(named->HudMapPath().Data()), "levels/maps/desert/hudmaps/desert_big");
}

TEST_F(MapBoundsTest, NamesThatLeaveTheMapFolderAreRefused) {
  MapBound* b = Make(Vec3(1, 1, 1));
  b->m_hudmapName.Assign("../../../config/secret");
  TestLog log;
  MapBound::LoadHudMaps("desert");
  EXPECT_TRUE(b->HudMapPath().Empty());
  EXPECT_TRUE(log.Has(LOG_ERROR, "leaves the map folder"));
  // With an acceptable picture name, the next error can come only from the map name.
  b->m_hudmapName.Assign("fine");
  MapBound::LoadHudMaps("../desert");
  EXPECT_TRUE(log.Has(LOG_ERROR, "map name '../desert' leaves the map folders"));
  EXPECT_TRUE(IsRelativePathPart("sub/map"));
  // Two dots are refused only when they make up a whole path segment; inside a longer name they
  // are ordinary characters. An absolute path and an empty text are refused too.
  EXPECT_TRUE(IsRelativePathPart("map..old"));
  EXPECT_FALSE(IsRelativePathPart("a/../b"));
  EXPECT_FALSE(IsRelativePathPart("/abs"));
  EXPECT_FALSE(IsRelativePathPart(".."));
  EXPECT_FALSE(IsRelativePathPart(""));
}

TEST_F(MapBoundsTest, MinimapBoxAndInverseTransform) {
  Matrix4 inverse;
  Aabb box;
  // Without a bound the result is false, yet both outputs are filled: an identity transform and a
  // cube reaching 1024 units each way. Callers can use them regardless.
  EXPECT_FALSE(MapBound::GetMapBounds(inverse, box, nullptr));
  EXPECT_EQ(box.min, Vec3(-1024, -1024, -1024));
  EXPECT_EQ(box.max, Vec3(1024, 1024, 1024));
  EXPECT_EQ(inverse.Row(3), Vec4(0, 0, 0, 1));
  // Counts 4 and 2 with size 2 give a box 128 by 64 units (16 x count x size), centred on the
  // origin; the heights -10 and 50 are taken as they are.
  const Aabb land = MapBoundLandscapeBox(4, 2, 2.0f, -10.0f, 50.0f);
  // The landscape box replaces the fixed cube, but it is still not a bound, so the result stays
  // false.
  EXPECT_FALSE(MapBound::GetMapBounds(inverse, box, &land));
  EXPECT_EQ(box.min, Vec3(-64, -10, -32));
  EXPECT_EQ(box.max, Vec3(64, 50, 32));

  // Half the scale is (100, 5, 50). Around (5, 0, 7) this gives -95 to 105 along x, -5 to 5 along
  // y and -43 to 57 along z.
  MapBound* b = Make(Vec3(200, 10, 100), Guid(), Vec3(5, 0, 7));
  Transform t = b->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  b->SetTransform(t);
  ASSERT_TRUE(MapBound::GetMapBounds(inverse, box, &land));
  EXPECT_EQ(MapBound::Active(), b);
  // The box ignores the rotation; the inverse takes the position back to the origin.
  EXPECT_EQ(box.min, Vec3(-95, -5, -43));
  EXPECT_EQ(box.max, Vec3(105, 5, 57));
  const Vec4 p = Vec4(5, 0, 7, 1);
  // The product written out for a row vector: the translation sits in row 3, so it is added last.
  // The rotation leaves small rounding errors, hence the tolerance below.
  const f32 x = p.x * inverse.Row(0).x + p.y * inverse.Row(1).x + p.z * inverse.Row(2).x + inverse.Row(3).x;
  const f32 z = p.x * inverse.Row(0).z + p.y * inverse.Row(1).z + p.z * inverse.Row(2).z + inverse.Row(3).z;
  EXPECT_NEAR(x, 0.0f, 1e-4f);
  EXPECT_NEAR(z, 0.0f, 1e-4f);
}

// The playable area: everywhere without bounds; with them, the active bound's box (the default one when
// none is active) through its position, rotation and scale, faces included; a point that is no number
// lies outside.
TEST_F(MapBoundsTest, ThePlayableAreaIsTheActiveBoundsTurnedBox) {
  EXPECT_TRUE(MapBound::InPlayableArea(Vec3(5000, -5000, 0)));
  // Made first but smaller, so it must not become the default; it is activated by hand at the end.
  MapBound* small = Make(Vec3(2, 2, 2));
  // Half sizes are 10, 5 and 2. The quarter turn about y puts the 10 along z and the 2 along x, so
  // z = 9.9 is inside and 10.1 outside, while x may reach only from 98 to 102.
  MapBound* b = Make(Vec3(20, 10, 4), Guid(), Vec3(100, 0, 0));
  Transform t = b->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);  // its long side runs along z
  b->SetTransform(t);
  struct Row {
    Vec3 p;
    bool inside;
  } rows[] = {
      {Vec3(100, 0, 0), true},     {Vec3(100, 0, 9.9f), true},  {Vec3(100, 0, 10.1f), false},
      {Vec3(101.9f, 0, 0), true},  {Vec3(102.1f, 0, 0), false}, {Vec3(100, 5.1f, 0), false},
      {Vec3(100, -4.9f, -9.9f), true},
      {Vec3(100, std::numeric_limits<f32>::quiet_NaN(), 0), false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(MapBound::InPlayableArea(r.p), r.inside) << r.p.x << " " << r.p.y << " " << r.p.z;
  EXPECT_EQ(MapBound::Active(), b) << "the largest bound became active";
  MapBound::SetActive(small);
  // The small bound reaches 1 unit from the origin. The centre of the other bound, inside a moment
  // ago, now lies outside: only the active bound counts.
  EXPECT_TRUE(MapBound::InPlayableArea(Vec3(0.9f, 0.9f, -0.9f)));
  EXPECT_FALSE(MapBound::InPlayableArea(Vec3(100, 0, 0)));
}

TEST_F(MapBoundsTest, RemovingTheActiveBoundClearsIt) {
  MapBound* a = Make(Vec3(1, 1, 1));
  MapBound* b = Make(Vec3(3, 3, 3));
  MapBound::ResetActiveToDefault();
  ASSERT_EQ(MapBound::Active(), b);
  b->Remove();
  // Remove leaves the deletion to this sweep; the active bound and the count are checked after it.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(MapBound::Active(), nullptr);
  EXPECT_EQ(MapBound::Count(), 1u);
  Matrix4 inverse;
  Aabb box;
  // With none active, the query takes the default among the bounds that are left and makes it
  // active.
  EXPECT_TRUE(MapBound::GetMapBounds(inverse, box, nullptr));
  EXPECT_EQ(MapBound::Active(), a);
}

TEST_F(MapBoundsTest, ConsoleHooksFindBoundsByNameOrHandle) {
  Make(Vec3(1, 1, 1));
  MapBound* big = Make(Vec3(4, 4, 4));
  big->m_name = entitytest::Name("north_bound");
  GameModuleConsoleHooks hooks;
  FillMapBoundConsoleHooks(hooks);
  EXPECT_EQ(hooks.mapBoundCount(), 2u);
  // The extent is the squared length of the scale, 4*4 + 4*4 + 4*4 = 48, and not the volume, which
  // would be 64.
  EXPECT_EQ(hooks.mapBoundExtent(1), 48.0f);
  EXPECT_EQ(hooks.findMapBound("north_bound"), 1);
  // Besides a name, the search takes a handle written as a decimal number.
  EXPECT_EQ(hooks.findMapBound(std::to_string(big->m_handle).c_str()), 1);
  EXPECT_EQ(hooks.findMapBound("nowhere"), -1);
  EXPECT_EQ(hooks.activeMapBound(), -1);
  hooks.setActiveMapBound(1);
  EXPECT_EQ(MapBound::Active(), big);
  EXPECT_EQ(hooks.activeMapBound(), 1);
  // With two bounds the valid indexes are 0 and 1; any other index leaves the active bound as it
  // was.
  hooks.setActiveMapBound(7);
  EXPECT_EQ(MapBound::Active(), big);
}

// Accepts only a list that is exactly "battle"; a longer list that contains the word does not
// match.
bool AcceptsBattle(const XmlNode& child, const void*) {
  return std::strcmp(child.GetAttribute("GameplaysList"), "battle") == 0;
}
bool AcceptsNothing(const XmlNode&, const void*) { return false; }

TEST(MapBoundsFile, PictureChoiceTable) {
  const std::string text = gameentitytest::ReadFixture("mapbounds.xml");
  ASSERT_FALSE(text.empty());
  String path;
  // Accepted children replace the earlier choice only when they beat the best value.
  ASSERT_TRUE(ChooseMapHudPicture("harbour", text.data(), text.size(), AcceptsBattle, nullptr, path));
  EXPECT_STREQ(path.Data(), "levels/maps/harbour/hudmaps/hudmap_abcdef01-2345-6789-abcd-ef0123456789");
  // Without any accepted child (or any filter) the largest child wins, its GUID cut to 36 characters.
  for (MapBoundFilter f : {static_cast<MapBoundFilter>(AcceptsNothing), static_cast<MapBoundFilter>(nullptr)}) {
    ASSERT_TRUE(ChooseMapHudPicture("harbour", text.data(), text.size(), f, nullptr, path));
    EXPECT_STREQ(path.Data(), "levels/maps/harbour/hudmaps/hudmap_0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");
  }
  // Only the first two children: the second is accepted, but 0 never beats the first's 100.
  const std::string two =
      "<MapBounds><a scaleLength='100' guid='X'/><b scaleLength='0' hudmap_name='y' "
      "GameplaysList='battle'/></MapBounds>";
  // The GUID is put into the path in lower case, so 'X' ends up as "hudmap_x".
  ASSERT_TRUE(ChooseMapHudPicture("m", two.data(), two.size(), AcceptsBattle, nullptr, path));
  EXPECT_STREQ(path.Data(), "levels/maps/m/hudmaps/hudmap_x");
  struct Bad {
    const char* map;
    std::string xml;
  };
  // In order: no scale length above zero, a wrong root element, a child with neither name nor
  // GUID, a picture name and then a map name that leave their folder, and text that does not
  // parse.
  const Bad bad[] = {{"m", "<MapBounds><a scaleLength='-1' guid='X'/><b scaleLength='0' guid='Y'/></MapBounds>"},
                     {"m", "<Other><a scaleLength='3' guid='X'/></Other>"},
                     {"m", "<MapBounds><a scaleLength='3'/></MapBounds>"},
                     {"m", "<MapBounds><a scaleLength='3' hudmap_name='../../x'/></MapBounds>"},
                     {"../m", "<MapBounds><a scaleLength='3' guid='X'/></MapBounds>"},
                     {"m", "<MapBounds"}};
  for (const Bad& b : bad) {
    TestLog log;
    EXPECT_FALSE(ChooseMapHudPicture(b.map, b.xml.data(), b.xml.size(), nullptr, nullptr, path)) << b.xml;
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("Failed to load ui map texture for '") + b.map + "'."));
    // The path still held the last successful choice, so finding it empty shows that a failure
    // clears the output.
    EXPECT_TRUE(path.Empty());
  }
}

// The debug arrows stand in the bound's box space: scaled and placed with the bound.
TEST_F(MapBoundsTest, DebugArrowsMarkTheFarSideAndTheVerticalAxis) {
  // Half sizes are 1, 2 and 3. Both arrows start at the middle of the top face, (10, 2, 0): one
  // runs to its edge at z = 3, the other straight down to the bottom face at y = -2.
  MapBound* bound = Make(Vec3(2, 4, 6), Guid(), Vec3(10, 0, 0));
  gameentitytest::RecordingDraw draw;
  bound->Draw(draw);
  ASSERT_EQ(draw.arrows.size(), 2u);
  EXPECT_EQ(draw.arrows[0].from, Vec3(10, 2, 0));
  EXPECT_EQ(draw.arrows[0].to, Vec3(10, 2, 3));
  EXPECT_EQ(draw.arrows[1].to, Vec3(10, -2, 0));
  EXPECT_EQ(draw.arrows[1].argb, MapBound::kDebugColour);
}

}  // namespace
}  // namespace Game_GameEntity_MapBounds_test
