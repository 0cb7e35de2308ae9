// What the running level gives the ground navigation mesh: the flood sources of the scene files and the
// area volumes of its entities.
#include "Game/App/NavigationLevel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/GameEntity/WaterVolume.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Engine/Entity/EntityDef.h"
#include "LevelTestSupport.h"

extern "C" {
#include <lua.h>
}

namespace Game_App_NavigationLevel_test {
namespace navlevel_test {
class FloodSpot : public EngineEntity {
 public:
  static ClassDescriptor s_class;
};
class FloodSpotChild : public FloodSpot {
 public:
  static ClassDescriptor s_class;
};
}  // namespace navlevel_test
DURN_RTTI_CLASS(navlevel_test::FloodSpot, EngineEntity);
DURN_RTTI_CLASS(navlevel_test::FloodSpotChild, navlevel_test::FloodSpot);

namespace navlevel_test {
ScriptTable Table(const char* fields) {
  const std::string chunk = std::string("NavLevelDef = { ") + fields + " }";
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("def"), true)) << chunk;
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "NavLevelDef");
  ScriptTable table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  return table;
}
}  // namespace navlevel_test

// The spawn spots of a scene file seed the mesh at their stored positions, derived classes too; other
// classes, unknown definitions, spots that never hold an agent and positions that are not three finite
// numbers do not (the last with an ERROR naming the spot).
TEST(NavigationLevel, TheSceneFilesSpawnSpotsAreTheFloodSources) {
  using navlevel_test::FloodSpot;
  using navlevel_test::FloodSpotChild;
  ASSERT_TRUE(ScriptSystem::Create());
  Rtti::RegisterClass(&FloodSpot::s_class);
  Rtti::RegisterClass(&FloodSpotChild::s_class);
  const struct {
    const char* name;
    const ClassDescriptor* cls;
    const char* fields;
  } defs[] = {
      {"spot_mob", &FloodSpot::s_class, "tag = 'mob'"},
      {"spot_plain", &FloodSpot::s_class, ""},
      {"spot_child", &FloodSpotChild::s_class, "tag = 'player_start'"},
      {"spot_cargo", &FloodSpot::s_class, "tag = 'cargo'"},
      {"spot_show", &FloodSpot::s_class, "tag = 'player_presentation'"},
      {"spot_decor", &FloodSpotChild::s_class, "tag = 'decoration'"},
      {"not_a_spot", &EngineEntity::s_class, "tag = 'mob'"},
  };
  EntityDefEntry entries[std::size(defs)];
  for (size_t i = 0; i < std::size(defs); ++i) {
    entries[i].nameId = NameTable::Intern(StringView(defs[i].name));
    entries[i].classRecord = defs[i].cls;
    entries[i].table = navlevel_test::Table(defs[i].fields);
  }
  EntityDefTable table;
  table.AddDefinitions(entries, static_cast<u32>(std::size(entries)));
  // 1.0 = 3F800000, 2.0 = 40000000, -3.5 = C0600000, NaN = 7FC00000.
  const char* kScene =
      "<Other><Entity Def=\"spot_mob\" PosHex=\"0 0 0\"/></Other>"
      "<EntityContainer>"
      "<Entity Def=\"spot_mob\" Name=\"a\" PosHex=\"3F800000 40000000 C0600000\"/>"
      "<Entity Def=\"spot_plain\" Name=\"no position\"/>"
      "<Entity Def=\"spot_child\" Name=\"b\" PosHex=\"40000000 3F800000 3F800000\"/>"
      "<Entity Def=\"spot_cargo\" PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity Def=\"spot_show\" PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity Def=\"spot_decor\" PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity Def=\"not_a_spot\" PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity Def=\"missing\" PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity PosHex=\"3F800000 3F800000 3F800000\"/>"
      "<Entity Def=\"spot_mob\" Name=\"short\" PosHex=\"3F800000 40000000\"/>"
      "<Entity Def=\"spot_mob\" Name=\"nan\" PosHex=\"7FC00000 0 0\"/>"
      "<Item Def=\"spot_mob\" PosHex=\"40000000 40000000 40000000\"/>"
      "</EntityContainer>"
      "<EntityContainer><Entity Def=\"spot_mob\" PosHex=\"40000000 40000000 40000000\"/></EntityContainer>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(kScene, std::strlen(kScene)));
  LogLines log;
  Vector<Vec3> sources;
  sources.PushBack(Vec3(9, 9, 9));  // what is there stays
  NavigationLevel::AppendSceneFloodSources(doc, table, &FloodSpot::s_class, sources);
  ASSERT_EQ(sources.Size(), 4u);
  EXPECT_EQ(sources[0], Vec3(9, 9, 9));
  EXPECT_EQ(sources[1], Vec3(1.0f, 2.0f, -3.5f));
  EXPECT_EQ(sources[2], Vec3(0, 0, 0)) << "no PosHex: the origin";
  EXPECT_EQ(sources[3], Vec3(2.0f, 1.0f, 1.0f)) << "a derived class";
  EXPECT_TRUE(log.Has("spawn spot 'short'", LOG_ERROR));
  EXPECT_TRUE(log.Has("spawn spot 'nan'", LOG_ERROR));

  Vector<Vec3> none;
  NavigationLevel::AppendSceneFloodSources(doc, table, nullptr, none);
  EXPECT_TRUE(none.Empty()) << "a program without spawn spots";
  ScriptSystem::Shutdown();
}

// Water marks its depth below the surface (forbidden past 4096) only when the water setting is on; a
// soft-wall volume blocks its prism from its top height down to its bottom height.
class NavigationLevelVolumes : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    Put("scripts/ai/main.lua", "");
    Put("gamedata/def/main.lua", "Def = {}\n");
  }
  void TearDown() override {
    GameLogic::Shutdown();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
    RegisterEngineModule();
  }
};

TEST_F(NavigationLevelVolumes, WaterAndSoftWallVolumesMarkTheirAreas) {
  for (ClassDescriptor* cd : {&BaseEntity::s_class, &PathObject::s_class, &WaterVolume::s_class,
                              &TriggerVolume::s_class, &SoftWallVolume::s_class})
    Rtti::RegisterClass(cd);
  ASSERT_TRUE(GameLogic::Init());
  EntityContainer& container = GameLogic::MainWorld()->Container();
  // A square of 100 m at y = 3 (x y z and two unset widths per point).
  const char* kSquare =
      "PointsCount=\"4\" Points=\"0 40400000 0 bf800000 bf800000 42c80000 40400000 0 bf800000 bf800000 "
      "42c80000 40400000 42c80000 bf800000 bf800000 0 40400000 42c80000 bf800000 bf800000\"";
  // Depths 10 (41200000) and 5000 (459C4000); the soft wall reaches 2 above and 4 below the outline.
  const std::string text = std::string("<Scene>") + "<Entity water_material_version=\"2\" depth_hex=\"41200000\" " +
                           kSquare + "/><Entity water_material_version=\"2\" depth_hex=\"459C4000\" " + kSquare +
                           "/><Entity " + kSquare + "/></Scene>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
  ScriptTable empty = navlevel_test::Table("");
  EntityDef waterDef, wallDef;
  waterDef.classRecord = &WaterVolume::s_class;
  waterDef.nameId = NameTable::Intern(StringView("nav_water"));
  waterDef.scriptTable = &empty;
  wallDef.classRecord = &SoftWallVolume::s_class;
  wallDef.nameId = NameTable::Intern(StringView("nav_soft_wall"));
  wallDef.scriptTable = &empty;
  XmlNode node = doc.DocumentElement().FirstChildElement();
  u8 guid = 0;
  auto make = [&](EntityDef& def, const ClassDescriptor& cls) {
    Guid g;
    g.bytes[15] = ++guid;
    EngineEntity* e = container.CreateEntity(&def, cls, g, NameTable::Intern(StringView("volume")), 3, &node,
                                             Transform::Identity(), 0, nullptr, false);
    node = node.NextSiblingElement();
    EXPECT_TRUE(e && e->IsA(cls));
    return e;
  };
  make(waterDef, WaterVolume::s_class);
  make(waterDef, WaterVolume::s_class);
  SoftWallVolume* wall = static_cast<SoftWallVolume*>(make(wallDef, SoftWallVolume::s_class));
  ASSERT_NE(wall, nullptr);
  // The level loader hands a trigger its heights after the spawn.
  ASSERT_TRUE(wall->SetAttribute(StringView("surface"), StringView("2")));
  ASSERT_TRUE(wall->SetAttribute(StringView("bottom"), StringView("4")));

  NavGenerationData off;
  NavigationLevel::Instance().CollectAreaVolumes(off, false);
  ASSERT_EQ(off.VolumeCount(), 1u) << "without the water setting only the soft wall";
  EXPECT_EQ(off.volumeAreas[0], NAV_AREA_NULL);
  EXPECT_FLOAT_EQ(off.volumeVertices[1], wall->TopHeight());
  EXPECT_FLOAT_EQ(off.volumeHeights[0], std::fabs(wall->TopHeight() - wall->BottomHeight()));
  EXPECT_GT(off.volumeHeights[0], 0.0f);

  NavGenerationData on;
  NavigationLevel::Instance().CollectAreaVolumes(on, true);
  ASSERT_EQ(on.VolumeCount(), 4u);
  const struct {
    u8 area;
    f32 top;
    f32 height;
  } rows[] = {{NAV_AREA_WATER, 3.0f, 10.0f}, {NAV_AREA_WATER, 3.0f, 4096.0f}, {NAV_AREA_FORBIDDEN, 3.0f - 4096.0f, 904.0f}};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(on.volumeAreas[i], rows[i].area);
    EXPECT_EQ(on.volumeCounts[i], 4);
    EXPECT_FLOAT_EQ(on.volumeVertices[i * 12 + 1], rows[i].top);
    EXPECT_FLOAT_EQ(on.volumeHeights[i], rows[i].height);
  }
  EXPECT_EQ(on.volumeAreas[3], NAV_AREA_NULL) << "in the entities' order";
}
}  // namespace Game_App_NavigationLevel_test

namespace Game_App_NavigationLevel_test {
// The level's link markers reach the ground mesh through the navigation level: installed with it (a
// service someone else installed first stays), gone with it; without a navigation system every answer
// is "not found".
TEST(NavigationLevel, LinkMarkersAskTheGroundMeshThroughTheLevel) {
  ASSERT_EQ(GroundNavMesh(), nullptr);
  NavigationLevel::Install();
  NavMesh* mesh = GroundNavMesh();
  ASSERT_NE(mesh, nullptr);
  Vec4 a, b;
  EXPECT_FALSE(mesh->FindOffMeshConnection(Vec4(0, 0, 0, 1), Vec4(5, 0, 0, 1), 2.0f, a, b));
  EXPECT_FALSE(mesh->FindNearestPoint(Vec4(0, 0, 0, 1), Vec3(5, 5, 5), a));
  NavigationLevel::Uninstall();
  EXPECT_EQ(GroundNavMesh(), nullptr);
}
}  // namespace Game_App_NavigationLevel_test
