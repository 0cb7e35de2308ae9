// The tables handed to scripts: a car description of nobody, a sub-table built twice, relations seen
// from group 1 without a local player, and the gameplay record and win reason.
#include "Game/Gameplay/Script/ScriptInfoTables.h"

#include <gtest/gtest.h>

#include <string>

#include "../../Entity/ScriptDefs.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Gameplay_Script_ScriptInfoTables_test {
namespace {

// Fills script tables through ScriptInfoTables and reads the fields back. Each Fill call writes a
// named sub-table of the fixture's event table, and the tests fetch that sub-table again with
// GetTable. Text and Flag turn a field into a plain value, so a missing string differs from an
// empty one. The fixture installs its own relationship table and clears the gameplay hooks, both
// shared by the process, so its TearDown has to undo them.
std::string Text(const ScriptTable& t, const char* key) {
  const char* v = nullptr;
  return t.GetString(key, v) && v ? v : "<none>";
}
bool Flag(const ScriptTable& t, const char* key) {
  // Starts as true, so a false answer can only have come from the table.
  bool v = true;
  EXPECT_TRUE(t.GetBool(key, v)) << key;
  return v;
}

class ScriptInfoTablesTest : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    // The hooks outlive a test; they are cleared here and again in TearDown.
    Gameplay() = GameplayHooks{};
    // Only groups 2 and 3 get a relation to group 1. Group 4 is left out on purpose of the cases
    // below and reads as neutral.
    table.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    table.SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&table);
    ASSERT_TRUE(ScriptInfoTables::NewTable(event));
    plainDef.classRecord = &BaseEntity::s_class;
    plainDef.nameId = NameTable::Intern(StringView("plain"));
  }
  void TearDown() override {
    event.Release();
    // The installed pointer is to a member of this fixture, so it must be withdrawn before the
    // fixture is destroyed.
    RelationshipTable::Install(nullptr);
    Gameplay() = GameplayHooks{};
    ScriptEntityFixture::TearDown();
  }
  RelationshipTable table;
  ScriptTable event;
  EntityDef plainDef;
};

TEST_F(ScriptInfoTablesTest, NobodysCarTableAndASubTableBuiltTwice) {
  // A null entity still gets a full table: an empty class, zero kills and flags that are present
  // but false.
  ScriptInfoTables::FillCarInfoTable(event, "target", nullptr);
  ScriptTable first;
  ASSERT_TRUE(event.GetTable("target", first));
  EXPECT_EQ(Text(first, "class"), "");
  // Starts at -1, so the 0 below must have been written by the table.
  f32 kills = -1.0f;
  EXPECT_TRUE(first.GetFloat("kills", kills));
  EXPECT_EQ(kills, 0.0f);
  for (const char* key :
       {"needsLiftingJackHelp", "hasActivePropellers", "isWalker", "isWalkerMode", "hasJetPack", "isInTheAir"})
    EXPECT_FALSE(Flag(first, key)) << key;
  EXPECT_EQ(Text(first, "blueprintType"), ScriptInfoTables::BlueprintTypeName(3));

  // A second build reuses the table and overwrites its fields.
  first.SetString("extra", "kept");
  Transform t = Transform::Identity();
  EngineEntity* e = world.Container().CreateEntity(&plainDef, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr,
                                                   false);
  ASSERT_NE(e, nullptr);
  ScriptInfoTables::FillCarInfoTable(event, "target", e);
  // Read through a fresh handle: "extra" proves it is the same table, while the class went from ""
  // to "BaseEntity".
  ScriptTable second;
  ASSERT_TRUE(event.GetTable("target", second));
  EXPECT_EQ(Text(second, "extra"), "kept");
  EXPECT_EQ(Text(second, "class"), "BaseEntity");
}

TEST_F(ScriptInfoTablesTest, WithoutALocalPlayerRelationsAreSeenFromGroupOne) {
  Transform t = Transform::Identity();
  auto* e = static_cast<BaseEntity*>(
      world.Container().CreateEntity(&plainDef, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
  ASSERT_NE(e, nullptr);
  // The attacker text follows the flag alone: group 4 is neutral, yet with the flag false it reads
  // "friend".
  struct Case {
    i32 group;
    bool attacker;
    const char* relation;
    const char* attackerText;
  } cases[] = {{2, true, "enemy", "enemy"}, {3, false, "friend", "friend"}, {4, false, "neutral", "friend"}};
  for (const Case& c : cases) {
    e->SetRelationshipGroup(c.group);
    ScriptInfoTables::FillRelationTable(event, *e, c.attacker);
    ScriptTable base;
    ASSERT_TRUE(event.GetTable("base", base));
    EXPECT_EQ(Text(base, "relation"), c.relation) << c.group;
    EXPECT_EQ(Text(base, "attacker"), c.attackerText) << c.group;
  }
  EXPECT_EQ(ScriptInfoTables::RelationshipKindName(7), nullptr);
}

TEST_F(ScriptInfoTablesTest, TheGameplayRecordSetsOnlyWhatItHas) {
  // An empty description still creates the sub-table, only without fields.
  ScriptInfoTables::FillGameplayTable(event, ScriptInfoTables::GameplayDescription{});
  ScriptTable g;
  ASSERT_TRUE(event.GetTable("gameplay", g));
  EXPECT_TRUE(g.IsEmpty());
  ScriptInfoTables::GameplayDescription d;
  d.gameMode = 5;
  d.mission = "m1";
  ScriptInfoTables::FillGameplayTable(event, d);
  ScriptInfoTables::FillWinReasonTable(event, 0);
  // g was fetched before the second fill and sees the new fields, as the fill reuses the existing
  // table.
  EXPECT_EQ(Text(g, "gameMode"), "Pve_Leviathan");
  EXPECT_EQ(Text(g, "mission"), "m1");
  EXPECT_EQ(Text(g, "def"), "<none>");
  EXPECT_EQ(Text(g, "winReason"), "NONE");
  // A reason without a name removes the field, so the earlier "NONE" does not linger.
  ScriptInfoTables::FillWinReasonTable(event, 9999);
  EXPECT_TRUE(g.IsNil("winReason"));
}

}  // namespace
}  // namespace Game_Gameplay_Script_ScriptInfoTables_test
