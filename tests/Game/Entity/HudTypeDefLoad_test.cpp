// The HUD type table from the script table "HudTypeDef": every key's default and fallback, the enum
// errors, the name check, and the index that finds two names of one hash bucket by interned name.
#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/HudComponent.h"

namespace Game_Entity_HudTypeDefLoad_test {
namespace {

// The table under test is a member, so each test starts with its own, and the script system lives
// from SetUp to TearDown. Tests go through Load and then look types up by name with Def, or with
// table.Find where a missing type is the expected result.
class HudTypeDefLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    table.Clear();
    ScriptSystem::Shutdown();
  }
  // Returns the number of types LoadAll accepted. BuildIndex has to follow every load, because
  // Find answers null until an index exists. Running a second chunk in one test replaces the
  // global and loads the same table again.
  u32 Load(const char* lua) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(lua, StringView("test"), true));
    ScriptTable types;
    // Nothing stops here when the global is no table: the nil case of the last test passes through
    // this line and expects a count of 0.
    ScriptSystem::Get()->Globals().GetTable("HudTypeDef", types);
    const u32 n = table.LoadAll(types);
    table.BuildIndex();
    return n;
  }
  // A missing name fails the test but still yields a default definition, so the checks that follow
  // can run without reading through a null pointer.
  const HudTypeDef& Def(const char* name) {
    const HudTypeDef* d = table.Find(SharedString(name));
    EXPECT_NE(d, nullptr) << name;
    static HudTypeDef none;
    return d ? *d : none;
  }
  // Id 0 stands for no name and gives the empty text without asking the name table.
  static std::string Text(u32 id) { return id ? NameTable::GetText(id) : ""; }
  HudTypeDefTable table;
};

TEST_F(HudTypeDefLoad, DefaultsAndTheKeysThatFallBack) {
  TestLog log;
  // Five keys go in and three count: `1st` fails the name check and `notatable` holds a number
  // instead of a table.
  EXPECT_EQ(Load("HudTypeDef = {"
                 " plain = {},"
                 " green = { hud_type = 'mob', hud_color = 0xFF00FF00, hud_color_enemy = 5, hud_ico = 'ico_g',"
                 "   map_visibility_ally = 'sight', hud_visibility_ally = 'sight', map_visibility = 'radius',"
                 "   progress_type = 'hpp', primary_task = 0, marker_on_top = false, color_use = 7,"
                 "   hud_map_ico_list = { 'a', 3, 'c' }, mob_rank = 'boss', team = '2', min_pos_delta = '1.5',"
                 "   ui_name = 42, hud_template = 8 },"
                 " odd = { hud_type = 'Car', color_scheme = 'teams' },"
                 " ['1st'] = {}, notatable = 5,"
                 "}"),
            3u);
  const HudTypeDef& plain = Def("plain");
  EXPECT_EQ(plain.hudType, HUD_UNKNOWN) << "no hud_type is 9, not default";
  EXPECT_EQ(plain.hudColor, 0xFFFFFFFFu);
  EXPECT_EQ(plain.hudColorAlly, 0xFFFFFFFFu);
  EXPECT_EQ(plain.colorUse, 0xFFFFFFFFu);
  // The flag tells a missing color_use from one that is written out with the same value as the
  // default, 0xFFFFFFFF.
  EXPECT_FALSE(plain.colorUseGiven);
  EXPECT_EQ(plain.visibility[0], HUD_VIS_RADAR_COMPONENT);
  EXPECT_EQ(plain.visibility[5], HUD_VIS_RADAR_COMPONENT);
  EXPECT_TRUE(plain.primaryTask);
  EXPECT_TRUE(plain.markerOnTop);
  EXPECT_EQ(plain.minPosDelta, 3.0f);
  EXPECT_EQ(plain.team, -1);

  const HudTypeDef& g = Def("green");
  EXPECT_EQ(g.hudType, HUD_MOB);
  EXPECT_EQ(g.hudColor, 0xFF00FF00u);
  EXPECT_EQ(g.hudColorAlly, 0xFF00FF00u) << "the ally colour takes the plain colour";
  EXPECT_EQ(g.hudColorEnemy, 5u);
  // Slots 0 to 2 belong to the hud keys and 3 to 5 to the map keys, with the ally variant second
  // in each group, so slot 1 is hud_visibility_ally and slot 4 is map_visibility_ally.
  EXPECT_EQ(g.visibility[1], HUD_VIS_SIGHT);
  EXPECT_EQ(g.visibility[3], HUD_VIS_RADIUS);
  EXPECT_EQ(g.visibility[4], HUD_VIS_RADIUS) << "the map keys refuse 'sight' and keep the map visibility";
  // The unknown 'hpp' ends as no progress type; the error it logs is checked further down.
  EXPECT_EQ(g.progressType, HUD_PROGRESS_NONE);
  EXPECT_TRUE(g.primaryTask) << "a number is no boolean";
  EXPECT_FALSE(g.markerOnTop);
  EXPECT_TRUE(g.colorUseGiven);
  EXPECT_EQ(Text(g.hudIco), "ico_g");
  // The number in the middle keeps its place in the list, so 'c' stays at index 2 instead of
  // moving up.
  ASSERT_EQ(g.hudMapIcoList.Size(), 3u);
  EXPECT_EQ(Text(g.hudMapIcoList[1]), "") << "a non-string element is the empty name";
  EXPECT_EQ(Text(g.hudMapIcoList[2]), "c");
  EXPECT_EQ(g.mobRank, HUD_MOB_RANK_BOSS);
  EXPECT_EQ(g.team, 2) << "numeric strings count as numbers";
  EXPECT_EQ(g.minPosDelta, 1.5f);
  EXPECT_STREQ(g.uiName.c_str(), "42") << "a number counts as a text";
  EXPECT_EQ(Text(g.hudTemplate), "8");

  EXPECT_EQ(Def("odd").hudType, HUD_UNKNOWN) << "names are case-sensitive";
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unknown progress_type : 'hpp'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unknown color_scheme : 'teams'."));
  EXPECT_EQ(Def("odd").colorScheme, HUD_COLOR_SCHEME_DEFAULT);
  EXPECT_EQ(table.Find(SharedString("1st")), nullptr) << "the name check refuses a leading digit";
}

TEST_F(HudTypeDefLoad, TheIndexSortsByHashAndFindsBucketNeighbours) {
  // Find two names whose hashes share a bucket.
  std::string first = "t0", second;
  // The mask takes the low bits of the hash, which names a bucket only while kBuckets is a power
  // of two.
  const u32 bucket = SharedString(first.c_str()).Hash() & (HudTypeDefTable::kBuckets - 1);
  // Tries t1, t2 and so on until one lands in the bucket of t0, so the pair stays valid if the
  // hash function or the bucket count changes.
  for (u32 i = 1; second.empty(); ++i) {
    const std::string n = "t" + std::to_string(i);
    if ((SharedString(n.c_str()).Hash() & (HudTypeDefTable::kBuckets - 1)) == bucket) second = n;
  }
  const std::string lua = "HudTypeDef = { " + first + " = { hud_ico = 'one' }, " + second +
                          " = { hud_ico = 'two' }, other = {} }";
  ASSERT_EQ(Load(lua.c_str()), 3u);
  EXPECT_EQ(Text(Def(first.c_str()).hudIco), "one");
  EXPECT_EQ(Text(Def(second.c_str()).hudIco), "two");
  EXPECT_EQ(table.Find(SharedString("missing")), nullptr);
  // Neighbours may have equal hashes, hence less-or-equal. Each definition also stores its own
  // position after sorting, which must match the slot it is read from.
  for (u32 i = 1; i < table.Count(); ++i) {
    EXPECT_LE(table.At(static_cast<i32>(i - 1))->key.Hash(), table.At(static_cast<i32>(i))->key.Hash());
    EXPECT_EQ(table.At(static_cast<i32>(i))->index, static_cast<i16>(i));
  }
  table.Clear();
  EXPECT_EQ(table.Find(SharedString(first.c_str())), nullptr) << "nothing is found before an index";
}

TEST_F(HudTypeDefLoad, AtMost4095TypesTheSurplusRefused) {
  TestLog log;
  // 4100 types against a limit of 4095 leave 5 refused. Which five is not checked, since Lua gives
  // no order for walking a table's string keys.
  EXPECT_EQ(Load("HudTypeDef = {} for i = 1, 4100 do HudTypeDef['h' .. i] = {} end"), 4095u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "HudTypeDef: 5 types past the first 4095 were refused"));
  // Exactly 4095 still fit, and the types of the load before do not count against the limit.
  EXPECT_EQ(Load("HudTypeDef = {} for i = 1, 4095 do HudTypeDef['h' .. i] = {} end"), 4095u);
  EXPECT_NE(table.Find(SharedString("h4095")), nullptr);
  EXPECT_EQ(Load("HudTypeDef = nil"), 0u) << "no table: nothing loaded";
}

}  // namespace
}  // namespace Game_Entity_HudTypeDefLoad_test
