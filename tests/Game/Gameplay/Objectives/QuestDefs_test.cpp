/*
 * Loads quest definitions from small Lua chunks and checks the parsed records, the type-name
 * conversions and the data checks. The fixture runs a chunk that sets the global Quest table, then
 * hands the script globals to LoadDefs along with two fake lookups for subtypes and tags. Tests
 * read the result back through Find and Count. The definitions are reached through static calls
 * and so outlive a fixture object, which is why teardown clears them. Faulty records stay in the
 * table, and CheckData reports them in a separate pass.
 */
#include "Game/Gameplay/Objectives/QuestDefs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Game_Gameplay_Objectives_QuestDefs_test {
namespace {
// Knows just two names, so any other name, such as "Wheel", takes the not-found path. The -1
// returned here shows up as 0 in a loaded subtype list.
i32 Subtype(StringView name) {
  if (name == StringView("MachineGun")) return 3;
  if (name == StringView("Cabin")) return 5;
  return -1;
}
u64 TagBit(StringView name) {
  if (name == StringView("fire")) return 1u << 0;
  if (name == StringView("heavy")) return 1u << 1;
  return 1u << 2;  // the invalid-tag bit
}

class QuestDefsTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on to use a missing
  // script system.
  void SetUp() override { ASSERT_TRUE(ScriptSystem::Create()); }
  void TearDown() override {
    QuestDefs::Clear();
    ScriptSystem::Shutdown();
  }
  // An ASSERT in a helper leaves only the helper: if the chunk fails to run, LoadDefs is skipped
  // but the calling test carries on. Script globals last from one Load to the next within a test.
  void Load(const char* lua) {
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(lua, StringView("quests"), true));
    QuestDefs::Lookups lookups;
    lookups.subtypeIndex = &Subtype;
    lookups.tagBit = &TagBit;
    QuestDefs::LoadDefs(ScriptSystem::Get()->Globals(), lookups);
  }
  // A missing name is a non-fatal failure, and the static empty record gives the caller something
  // valid to refer to, so the remaining expectations still run. Use the reference before the next
  // Load, which replaces the table.
  static const QuestDef& Def(const char* name) {
    const QuestDef* d = QuestDefs::Find(SharedString(StringView(name)));
    EXPECT_NE(d, nullptr) << name;
    static const QuestDef none;
    return d ? *d : none;
  }
};

// The records differ in which keys they leave out, so defaults are tested beside parsed values.
// List keys appear both as a single string and as a table, and both forms must end up as a list.
TEST_F(QuestDefsTest, ReadsTheKeysTheObserverUses) {
  Load(R"(Quest = {
    kills = { type = "KILL_PLAYER", value = 3, gamemodes = "Assault; ;TeamDeathmatch;;Nonsense", used_subtype = "MachineGun",
              killed_subtype = { "Cabin", "Wheel" }, killed_tags = { "fire", "heavy" }, used_rarity = "EPIC",
              min_difficulty = "2", require_party = true, botlist = "hard", require_mission = "m1",
              game_modules = "classic|extraction", game_modules_exclude = "extraction",
              player_blueprint_types = { "Car", "Helicopter" }, target_blueprint_types = { "Leviathan", "Boat", "Car" },
              flags = { only_brawl = true }, bonus_subtype_progress_mul = 0.5, faction_to_track = "Traders" },
    event = { type = "SCRIPT_EVENT", value = 2, gamemodes = "all_pve", script_event = "raider_down",
              require_mission = { "a", "b" }, game_modules_exclude = "durnvale", used_rarity = "SHINY" },
    place = { type = "PRIZE_PLACE", value = 1, gamemodes = "all_pvp", sub_value = 0 },
    plain = { type = "GAME_COMPLETE", value = 1, gamemodes = "Race" },
    [7] = { type = "WIN", value = 1, gamemodes = "Race" },
    skipped = 5,
  })");
  // Five of the six entries count: kills, event, place, plain and the one with the numeric key 7.
  // The entry skipped is a number rather than a table and makes no record.
  EXPECT_EQ(QuestDefs::Count(), 5u);
  const QuestDef& k = Def("kills");
  EXPECT_EQ(k.type, 5);
  EXPECT_EQ(k.value, 3);
  // An unknown mode name sets bit 0, which the checks report.
  EXPECT_EQ(k.gameModes, (1u << 1) | (1u << 18) | 1u);
  EXPECT_EQ(k.usedSubtypes, (std::vector<u32>{3}));
  // "Cabin" maps to 5. "Wheel" is unknown and keeps its place in the list as 0 instead of being
  // dropped, which lets a later check see it.
  EXPECT_EQ(k.killedSubtypes, (std::vector<u32>{5, 0}));
  // The tag bits are joined: fire is 1 and heavy is 2, giving 3. An unknown tag would have added
  // 4.
  EXPECT_EQ(k.killedTags, 3u);
  EXPECT_EQ(k.usedRarity, 4);
  // The script gives the difficulty as the string "2", and the reader turns it into a number.
  EXPECT_EQ(k.minDifficulty, 2);
  EXPECT_TRUE(k.requireParty);
  EXPECT_TRUE(k.onlyBrawl);
  EXPECT_EQ(k.botlist, SharedString(StringView("hard")));
  ASSERT_EQ(k.requireMission.size(), 1u);
  EXPECT_EQ(k.gameModules, 2u);  // include classic and extraction, extraction excluded
  EXPECT_EQ(k.playerBlueprintTypes, 5);
  EXPECT_EQ(k.targetBlueprintTypes, 7);  // an unknown name stands for all three
  EXPECT_FLOAT_EQ(k.bonusSubtypeProgressMul, 0.5f);
  EXPECT_EQ(k.factionToTrack, SharedString(StringView("Traders")));
  EXPECT_EQ(k.subValue, 1);

  const QuestDef& e = Def("event");
  EXPECT_EQ(e.type, 14);
  // The group name expands to bits 4, 5, 7, 12 and 13. It shares no bit with the all_pvp mask
  // below, and neither mask has bit 0, the mark of an unknown name.
  EXPECT_EQ(e.gameModes, 0x30B0u);
  EXPECT_EQ(e.scriptEvent, SharedString(StringView("raider_down")));
  EXPECT_EQ(e.requireMission.size(), 2u);
  EXPECT_EQ(e.gameModules, 6u);  // only an exclusion: every module but the excluded one
  // An unknown rarity name is stored as 7, while an absent key gives -1, as mobRarity shows. The
  // two must stay distinct so that only a wrong name is reported.
  EXPECT_EQ(e.usedRarity, 7);
  EXPECT_EQ(e.mobRarity, -1);
  EXPECT_EQ(e.playerBlueprintTypes, 7);

  EXPECT_EQ(Def("place").gameModes, 0xFFCE0Eu);
  EXPECT_EQ(Def("place").subValue, 1);  // the placing types keep at least 1
  EXPECT_EQ(Def("plain").subValue, 4);
  // With neither module key present the mask is 1, unlike an exclusion alone, which starts from
  // every module.
  EXPECT_EQ(Def("plain").gameModules, 1u);
  // A numeric script key is stored under its decimal text, so it is found as "7".
  EXPECT_EQ(Def("7").type, 0);
  EXPECT_EQ(QuestDefs::Find(SharedString(StringView("skipped"))), nullptr);
}

// Valid types run from 0 to 51, and 52 stands for an unknown name. Matching is case-sensitive, so
// "win" gives 52. The way back is tested only below 52, because 52 itself turns into an empty
// string.
TEST_F(QuestDefsTest, TypeNamesBothWays) {
  const struct {
    const char* name;
    i32 type;
  } cases[] = {{"WIN", 0}, {"GET_FACTION_EXP", 20}, {"UNIVERSAL_RATING", 21}, {"GET_COLLECTABLE", 51}, {"win", 52}, {"", 52}};
  for (const auto& c : cases) {
    EXPECT_EQ(QuestDefs::TypeFromString(StringView(c.name)), c.type) << c.name;
    if (c.type < 52) {
      EXPECT_STREQ(QuestDefs::TypeToString(c.type), c.name);
    }
  }
  EXPECT_STREQ(QuestDefs::TypeToString(52), "");
  EXPECT_STREQ(QuestDefs::TypeToString(-1), "");
}

TEST_F(QuestDefsTest, ALoadReplacesTheTableAndNoTableLeavesItEmpty) {
  Load(R"(Quest = { a = { type = "WIN", value = 1, gamemodes = "Race" } })");
  ASSERT_EQ(QuestDefs::Count(), 1u);
  // The global from the first Load is still set, so it has to be removed explicitly to test a load
  // without a table.
  Load("Quest = nil");
  EXPECT_EQ(QuestDefs::Count(), 0u);
  EXPECT_EQ(QuestDefs::Find(SharedString(StringView("a"))), nullptr);
}

// Each bad record isolates one kind of fault, except untyped and subtypes, which have two each.
// With one fault in each of the other five, the total is 2 + 2 + 5 = 9.
TEST_F(QuestDefsTest, TheChecksNameEveryFaultAndKeepTheRecords) {
  Load(R"(Quest = {
    good = { type = "KILL_MOB", value = 2, gamemodes = "Pve" },
    untyped = { type = "FLY", value = 1, gamemodes = "Pve" },
    novalue = { type = "WIN", gamemodes = "Race" },
    nomodes = { type = "WIN", value = 1 },
    badmode = { type = "WIN", value = 1, gamemodes = "Race;Sailing" },
    offline = { type = "CRAFT", value = 1, gamemodes = "Race" },
    subtypes = { type = "KILL_MOB", value = 1, gamemodes = "Pve", used_subtype = { "Nothing" }, bonus_subtype = "Cabin" },
    rarity = { type = "WIN", value = 1, gamemodes = "Race", used_rarity = "SHINY" },
  })");
  TestLog log;
  EXPECT_EQ(QuestDefs::CheckData(), 9u);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'untyped'. Unknown quest type."), 1);
  // An unknown type is no battle type: its game modes are a fault of their own.
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'untyped'. Invalid gamemodes for type ''."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'novalue'. Invalid max value."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'nomodes'. Empty gamemodes for type 'WIN'."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'badmode'. Invalid gamemodes."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'offline'. Invalid gamemodes for type 'CRAFT'."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'subtypes'. Invalid subtype."), 1);
  // This record has both used_subtype and bonus_subtype, which may not be combined. That is
  // separate from the unknown name "Nothing", so the record is reported twice.
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'subtypes'. has incompatible lists defined with 'bonus_subtype'."), 1);
  EXPECT_EQ(log.Count(LOG_ERROR, "QuestDef: 'rarity'. Invalid used_rarity."), 1);
  // The check only reports: the seven faulty records remain beside the good one.
  EXPECT_EQ(QuestDefs::Count(), 8u);
}
}  // namespace
}  // namespace Game_Gameplay_Objectives_QuestDefs_test
