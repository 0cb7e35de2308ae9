// What the running level gives the ground navigation mesh: the flood sources of the scene files.
#include "Game/App/NavigationLevel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "LevelTestSupport.h"

extern "C" {
#include <lua.h>
}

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
