/*
 * Spawns path entities from an XML fixture and checks their points, their optional area, their
 * debug drawing and their script methods. Each test picks an XML element for the points and a Lua
 * table for the definition, whose path_type decides whether the path encloses an area. Spawn joins
 * the two into an entity at the origin, so expected positions can be read directly as the path's
 * own coordinates. The script system has to exist before the first spawn, because the definition
 * table is made by running a chunk.
 */
#include "Game/GameEntity/PathObject.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_GameEntity_PathObject_test {
namespace {

// Sorts lines by colour, the one thing that tells the path's lines from the area's. Lines of any
// other colour land in `other`, which the tests expect to stay zero.
struct CountingDraw final : DebugDrawView {
  u32 markers = 0;
  u32 pathLines = 0;
  u32 areaLines = 0;
  u32 other = 0;
  void AddLine(const Vec3&, const Vec3&, u32 argb) override {
    if (argb == PathObject::kPointColour)
      ++pathLines;
    else if (argb == AreaShape::kDebugColour)
      ++areaLines;
    else
      ++other;
  }
  void AddMarker(const Vec3&, f32 scale, u32 argb) override {
    EXPECT_EQ(scale, PathObject::kPointRadius);
    EXPECT_EQ(argb, PathObject::kPointColour);
    ++markers;
  }
};

class PathObjectTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&PathObject::s_class);
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "paths.xml"));
  }
  void TearDown() override {
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
  }
  // Runs the definition as a Lua assignment to a global and takes the resulting table from the
  // stack. The table and def members are overwritten by each call, also when a test spawns a
  // second path.
  PathObject* Spawn(const char* element, const char* definition) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("PathDef = ") + definition).c_str(),
                                                    StringView("path"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PathDef");
    table = ScriptTable::FromStack(L);
    // Takes off the value pushed by lua_getglobal, so the stack is as deep as before.
    lua_pop(L, 1);
    def = MakeDef(PathObject::s_class, "path_def");
    // Set after MakeDef, whose result replaces the whole definition.
    def.scriptTable = &table;
    XmlNode node = gameentitytest::FixtureElement(doc, element);
    Transform t;
    t.position = Vec3(0, 0, 0);
    // The seed is raised first, so each path spawned in a test gets a GUID of its own.
    EngineEntity* e = world.Container().CreateEntity(&def, PathObject::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(element), 3, &node, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(PathObject::s_class));
    return static_cast<PathObject*>(e);
  }
  XmlDocument doc;
  u8 seed = 0;
  ScriptTable table;
  EntityDef def;
};

TEST_F(PathObjectTest, AreaPathFollowsItsEntity) {
  PathObject* square = Spawn("square_area", "{ path_type = 'AREA' }");
  ASSERT_NE(square->Path().Area(), nullptr);
  EXPECT_NEAR(square->Path().AreaSize(), 100.0f, 1e-3f);
  Transform moved = square->GetTransform();
  moved.position = Vec3(50, 0, 50);
  ASSERT_TRUE(square->SetTransform(moved));
  // With the entity moved by 50 in x and z, the world point (55, 0, 55) is the local (5, 0, 5),
  // inside the square. The same local numbers taken as a world point now lie outside.
  EXPECT_TRUE(square->Path().AreaContains(Vec3(55, 0, 55)));
  EXPECT_FALSE(square->Path().AreaContains(Vec3(5, 0, 5)));
  // The local bounds ignore the move: they end at 10.5, not at 60.5.
  EXPECT_EQ(square->m_localBoundsMax, Vec3(10.5f, 0.5f, 10.5f));
  XmlDocument out;
  XmlNode saved = out.CreateRoot("Entity");
  square->Save(&saved, true);
  // The points are saved in the entity's own frame, so the text equals the loaded one although the
  // entity has moved.
  EXPECT_STREQ(saved.GetAttribute("Points"), gameentitytest::FixtureElement(doc, "square_area").GetAttribute("Points"));
}

TEST_F(PathObjectTest, PlainPathAndCorruptPoints) {
  // A path_type other than an area gives a path with points and no area. The area tests spell
  // theirs both 'AREA' and 'area', so case does not matter.
  PathObject* bend = Spawn("bend", "{ path_type = 'road' }");
  EXPECT_EQ(bend->Path().Area(), nullptr);
  EXPECT_EQ(bend->Path().Count(), 3u);
  TestLog log;
  PathObject* broken = Spawn("short_by_one", "{}");
  // Corrupt data is reported with both errors below, yet the path ends up with one point instead
  // of none.
  EXPECT_EQ(broken->Path().Count(), 1u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'short_by_one' data corruption."));
  EXPECT_EQ(log.Count(LOG_ERROR, "'short_by_one' has no points."), 1);
}

TEST_F(PathObjectTest, DrawingClosesTheLineOfAnAreaAndAddsItsTriangles) {
  // An open path: a marker per point and the line through them.
  CountingDraw open;
  Spawn("bend", "{}")->Draw(open);
  // Three points make two segments, since an open path has no line back to its start.
  EXPECT_EQ(open.markers, 3u);
  EXPECT_EQ(open.pathLines, 2u);
  EXPECT_EQ(open.areaLines + open.other, 0u);
  // An area: the line closes back to the first point, and the area adds its outline and the edges of
  // its two triangles.
  CountingDraw area;
  PathObject* square = Spawn("square_area", "{ path_type = 'area' }");
  // The line count below relies on exactly two triangles. A null area would crash here, so the
  // path_type above must produce one.
  ASSERT_EQ(square->Path().Area()->Triangles().Size(), 2u);
  square->Draw(area);
  EXPECT_EQ(area.markers, 4u);
  EXPECT_EQ(area.pathLines, 4u);
  // Four outline edges and three for each triangle make ten; the diagonal shared by both triangles
  // is drawn twice.
  EXPECT_EQ(area.areaLines, 4u + 2u * 3u);
  EXPECT_EQ(area.other, 0u);
}

// Level scripts reach the path and area queries by name; a point past the last answers the origin.
TEST_F(PathObjectTest, ScriptMethodsAnswerThePathAndAreaQueries) {
  PathObject* bend = Spawn("bend", "{}");
  PathObject* square = Spawn("square_area", "{ path_type = 'area' }");
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = ScriptSystem::GetState();
  sys->PushObject(bend);
  lua_setglobal(L, "bend");
  sys->PushObject(square);
  lua_setglobal(L, "square");
  // The probe sits 3 above the path's first leg. Its nearest point is 5 units along a path of 20,
  // hence the expected 0.25; the height does not count.
  ScriptValueAccess::PushVec3(L, Vec3(5, 3, 0));
  lua_setglobal(L, "probe");
  ScriptValueAccess::PushVec3(L, Vec3(5, 0, 5));
  lua_setglobal(L, "inside");
  ScriptValueAccess::PushVec3(L, Vec3(15, 0, 5));
  lua_setglobal(L, "outside");
  // One chunk stores every answer in a global, and the helpers below read them back by name. Way
  // points count from 0 here: index 1 is the bend at (10, 0, 0), which is also the halfway point.
  ASSERT_TRUE(sys->RunScriptChunk(
      "num = bend:GetNum() length = bend:GetFullLength() along = bend:GetPointAlong(0.5) "
      "dist = bend:GetPointDistAlong(probe) lastDir = bend:GetWayPointDir(2) past = bend:GetWayPoint(7) "
      "first = bend:GetWayPoint(1) size = square:AreaGetSize() isIn = square:AreaIsPointInside(inside) "
      "isOut = square:AreaIsPointInside(outside) noArea = bend:AreaGetSize() random = square:AreaGetRandomPoint()",
      StringView("test"), false));
  auto number = [&](const char* name) {
    lua_getglobal(L, name);
    const double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  };
  auto flag = [&](const char* name) {
    lua_getglobal(L, name);
    const bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
  };
  auto vector = [&](const char* name) {
    lua_getglobal(L, name);
    // Starts at a value no check expects, so a failed read cannot pass for the origin that the way
    // point past the end must give.
    Vec3 v(-1, -1, -1);
    EXPECT_TRUE(ScriptValueAccess::ReadVec3(L, -1, v)) << name;
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(number("num"), 3);
  EXPECT_FLOAT_EQ(number("length"), 20.0f);
  EXPECT_EQ(vector("along"), Vec3(10, 0, 0));
  EXPECT_FLOAT_EQ(number("dist"), 0.25f);
  // Index 2 is the last point and no leg leaves it, so the answer is the direction of the leg that
  // arrives there.
  EXPECT_EQ(vector("lastDir"), Vec3(0, 0, 1));
  EXPECT_EQ(vector("past"), Vec3(0, 0, 0));
  EXPECT_EQ(vector("first"), Vec3(10, 0, 0));
  EXPECT_NEAR(number("size"), 100.0, 1e-3);
  EXPECT_TRUE(flag("isIn"));
  EXPECT_FALSE(flag("isOut"));
  EXPECT_EQ(number("noArea"), 0);
  // The point differs from run to run, so the test asks only that it lies inside the area.
  EXPECT_TRUE(square->Path().AreaContains(vector("random")));
}

}  // namespace
}  // namespace Game_GameEntity_PathObject_test
