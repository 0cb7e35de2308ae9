/*
 * Checks how entity definitions written in a Lua script become the game logic's sorted records and
 * the entries of the installed definition table. The fixture writes the script text into a
 * temporary data folder, and a load or reload then reads it, so text put down later has no effect
 * on a test until it loads again. Tests that look at whole definitions install a table of their
 * own before the load and put the earlier one back afterwards, because that pointer is shared by
 * the program. The name rule is tested apart from this, with no script or folder.
 */
#include "Game/App/EntityDefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/CoreStartup.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Entity/BaseEntity.h"
#include "LevelTestSupport.h"

namespace Game_App_EntityDefs_test {
namespace {
class DefsTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    // A fatal failure here makes gtest skip the test body but still run TearDown.
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override {
    // The caches are reached without an object and so outlive the fixture. They are released while
    // the script system that filled them still exists, and the next test starts without them.
    GameLogic::ReleaseDefCaches();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // The path is fixed, so a second call in the same test replaces the whole script.
  void Defs(const std::string& text) { m_dir.Put("data/gamedata/def/main.lua", text); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    // The records are read in their stored order and not sorted here, which lets a comparison with
    // the result check the order too.
    for (const EntityDefRecord& r : GameLogic::EntityDefRecords())
      out.emplace_back(NameTable::GetText(r.nameId), NameTable::GetLength(r.nameId));
    return out;
  }
};

TEST_F(DefsTest, EntriesAreCheckedSortedAndGetTheirClass) {
  // Of the eight entries five survive: Number is no table, '1bad' is no valid name and 7 is no
  // string key. Lost and Wrong stay although their classes cannot be used. The order goes by
  // character code, so capitals come first and alpha comes last.
  Defs(
      "Def = { Zeta = {}, alpha = { class = 'EngineEntity' }, Number = 5, ['1bad'] = {}, [7] = {},\n"
      "        Lost = { class = 'NoSuchClass' }, Wrong = { class = 'RttiBase' }, B_2 = {} }\n"
      "DvCharacterSettings = {}\n");
  LogLines log;
  ASSERT_TRUE(GameLogic::LoadEntityDefs());
  EXPECT_EQ(Names(), (std::vector<std::string>{"B_2", "Lost", "Wrong", "Zeta", "alpha"}));
  // Zeta and B_2 name no class, and Lost and Wrong name an unusable one; all four fall back to the
  // class that alpha asks for.
  for (const EntityDefRecord& r : GameLogic::EntityDefRecords()) EXPECT_EQ(r.classRecord, &EngineEntity::s_class);
  // Exactly three errors also means that Number and the key 7 are dropped without one.
  ASSERT_EQ(log.Errors().size(), 3u) << "the bad name, the unknown class and the non-entity class";
  bool badName = false, unknown = false, kind = false;
  // Lua walks a table in no fixed order, so each message is searched for among all the errors
  // instead of being expected at an index.
  for (const std::string& e : log.Errors()) {
    badName |= e.find("'1bad'") != std::string::npos;
    unknown |= e == "Class 'NoSuchClass' for entityDef 'Lost' does not exist!";
    kind |= e == "Object of class 'RttiBase' for entityDef 'Wrong' is not kind of EngineEntity";
  }
  EXPECT_TRUE(badName);
  EXPECT_TRUE(unknown);
  EXPECT_TRUE(kind);
}

TEST_F(DefsTest, TheHashFollowsTheNamesNotTheirOrder) {
  Defs("Def = { A = {}, B = {}, C = {} }\n");
  ASSERT_TRUE(GameLogic::LoadEntityDefs());
  const u64 first = GameLogic::EntityDefsHash();
  Defs("Def = { C = {}, A = {}, B = {} }\n");
  ASSERT_TRUE(GameLogic::ReloadEntityDefs());
  EXPECT_EQ(GameLogic::EntityDefsHash(), first);
  // Only one name differs from the first script, C against D, and the count stays three, so the
  // hash has to depend on the names themselves.
  Defs("Def = { A = {}, B = {}, D = {} }\n");
  ASSERT_TRUE(GameLogic::ReloadEntityDefs());
  EXPECT_NE(GameLogic::EntityDefsHash(), first);
}

TEST_F(DefsTest, AMissingScriptOrTableFails) {
  EXPECT_FALSE(GameLogic::LoadEntityDefs()) << "no script";
  Defs("NotDef = {}\n");
  // The log is captured only from here on, which keeps whatever the first failing load wrote out
  // of the count below.
  LogLines log;
  EXPECT_FALSE(GameLogic::LoadEntityDefs());
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_EQ(log.Errors()[0], "GameLogic: Failed to find entity defs table.");
}

// The replication rule of every loaded definition, through the definition load into the installed table.
TEST_F(DefsTest, EachDefinitionGetsItsNetworkSyncMode) {
  Defs(
      "Def = {\n"
      "  Plain = {},\n"
      "  CarOn = { class = 'Car' },\n"
      "  CarOff = { class = 'Car', network_sync = false },\n"
      "  CarText = { class = 'Car', network_sync = 'no' },\n"
      "  Fx = { class = 'EffectEntity' },\n"
      "  FxOn = { class = 'EffectEntity', network_sync = true },\n"
      "  LocalOn = { class = 'EngineEntity', network_sync = true },\n"
      "  Aura = { class = 'SpellAuraEntity' },\n"
      "  Crate = { class = 'BaseEntity', physics = { solid_type = 2, dynamic = true } },\n"
      "  Wall = { class = 'BaseEntity', physics = { solid_type = 2, static = true } },\n"
      "  Lift = { class = 'BaseEntity', model = 'models/lift.mdl', physics = { kinematic = true } },\n"
      "  Ghost = { class = 'BaseEntity', physics = { dynamic = true } },\n"
      "  Hollow = { class = 'BaseEntity', model = 'models/x.mdl', physics = { solid_type = 0, dynamic = true } },\n"
      "}\n");
  // The replicated classes the cases name, as the game logic's start-up registers them.
  Rtti::RegisterClass(&Car::s_class);
  Rtti::RegisterClass(&SpellAuraEntity::s_class);
  // The table is a local object, so the pointer installed before it has to be back in place when
  // the test ends.
  EntityDefTable table;
  EntityDefTable* before = EntityDefTable::Get();
  EntityDefTable::Install(&table);
  ASSERT_TRUE(GameLogic::LoadEntityDefs());
  // Mode 0 is local, 1 replicates and 2 marks a class that is local whatever its table says.
  // CarText's 'no' is not a boolean, so the class decides. Lift has no solid_type but a model,
  // which makes it solid; Ghost has neither, and Hollow's explicit 0 outweighs its model.
  const struct {
    const char* def;
    u8 mode;
  } cases[] = {
      {"Plain", 0},  {"CarOn", 1}, {"CarOff", 0}, {"CarText", 1}, {"Fx", 2},    {"FxOn", 2},   {"LocalOn", 1},
      {"Aura", 1},   {"Crate", 1}, {"Wall", 0},   {"Lift", 1},    {"Ghost", 0}, {"Hollow", 0},
  };
  for (const auto& c : cases) {
    const EntityDef* def = table.Find(NameTable::Intern(StringView(c.def)));
    ASSERT_NE(def, nullptr) << c.def;
    EXPECT_EQ(def->networkKind, c.mode) << c.def;
  }
  EntityDefTable::Install(before);
}

// The mode decides replication: in a networked world only entities of a synchronised definition get a
// network id when they are made.
TEST_F(DefsTest, OnlyEntitiesOfASynchronisedDefinitionGetANetworkId) {
  Defs(
      "Def = {\n"
      "  Crate = { class = 'BaseEntity', physics = { solid_type = 2, dynamic = true } },\n"
      "  Wall = { class = 'BaseEntity', physics = { solid_type = 2, static = true } },\n"
      "  Marked = { class = 'BaseEntity', network_sync = true },\n"
      "  Muted = { class = 'BaseEntity', network_sync = false, physics = { solid_type = 2, dynamic = true } },\n"
      "}\n");
  Rtti::RegisterClass(&BaseEntity::s_class);
  EntityDefTable table;
  EntityDefTable* before = EntityDefTable::Get();
  EntityDefTable::Install(&table);
  ASSERT_TRUE(GameLogic::LoadEntityDefs());
  EntityWorld world;
  world.Init(nullptr, nullptr);
  // The address of a plain int is enough to make the world count as networked; the test needs no
  // working network system.
  int network = 0;
  world.SetNetworkSystem(&network);
  const struct {
    const char* def;
    bool replicated;
  } cases[] = {{"Crate", true}, {"Wall", false}, {"Marked", true}, {"Muted", false}};
  for (const auto& c : cases) {
    const EntityDef* def = table.Find(NameTable::Intern(StringView(c.def)));
    ASSERT_NE(def, nullptr) << c.def;
    // No physics is created, so the id can follow only from the definition's mode and not from a
    // body the entity owns.
    EngineEntity* e = world.Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    ASSERT_NE(e, nullptr) << c.def;
    EXPECT_EQ(e->NetworkId() != kNoNetworkId, c.replicated) << c.def;
    e->Remove();
  }
  // The removed entities are swept out before the world shuts down and before the table holding
  // their definitions is replaced.
  world.Container().SweepPendingDeletes();
  world.Shutdown();
  EntityDefTable::Install(before);
}

TEST(DefNames, Check) {
  // A name starts with a letter and goes on with letters, digits or underscores. A leading
  // underscore or digit, a hyphen, a blank and the empty name are refused.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {{"a", true},   {"Car_01", true}, {"", false},   {"1car", false},
               {"_x", false}, {"a-b", false},   {"a b", false}};
  for (const auto& c : cases) EXPECT_EQ(CheckDefName(StringView(c.name), "EntityDef"), c.ok) << c.name;
  // The length limit is inclusive: 64 characters pass and 65 fail. The temporary string lives
  // until the end of the full expression, so the view into it stays valid during the call.
  EXPECT_TRUE(CheckDefName(StringView(std::string(64, 'a').c_str()), "EntityDef"));
  EXPECT_FALSE(CheckDefName(StringView(std::string(65, 'a').c_str()), "EntityDef"));
}
}  // namespace
}  // namespace Game_App_EntityDefs_test
