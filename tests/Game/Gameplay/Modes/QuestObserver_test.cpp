// Quests in a battle: which pass the battle check (a row a result), the design check, progress by
// event, capture and battle end with the bonus factor, and what the results report.
#include "Game/Gameplay/Rules/QuestObserver.h"

#include <gtest/gtest.h>
#include "Game/Entity/DamageInfo.h"

#include <limits>

#include <string>

#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/QuestDefs.h"
#include "Game/Entity/AssistTracking.h"
#include "../../Entity/DamageFixture.h"

namespace Game_Gameplay_Modes_QuestObserver_test {
namespace {

QuestBattleInfo g_battle;
QuestPlayerInfo g_player;
QuestDesign g_design;
QuestBattleInfo Battle() { return g_battle; }
QuestPlayerInfo Player(u32) { return g_player; }
bool Design(u32, QuestDesign* out) {
  *out = g_design;
  return true;
}

// The item table: item n has rarity n / 100, subtype (n / 10) % 10 and tag bit n % 10.
bool Item(const DamageItems::ItemRef& item, QuestItemInfo* out) {
  if (item.Empty() || item.name >= 1000) return false;
  out->rarity = static_cast<i32>(item.name / 100);
  out->subtype = (item.name / 10) % 10;
  out->tags = 1ull << (item.name % 10);
  return true;
}
DamageItems::ItemRef Weapon(u32 name) {
  DamageItems::ItemRef r;
  r.name = name;
  return r;
}

QuestDef Def(const char* name, i32 type) {
  QuestDef d;
  d.name = SharedString(name);
  d.type = type;
  d.gameModes = 1u << Rules::MODE_TEAM_PVP | 1u << Rules::MODE_PVE;
  return d;
}

QuestList NamesList(std::initializer_list<const char*> names, u32 kind = 0) {
  QuestList l;
  for (const char* n : names) l.entries.push_back(QuestListEntry{SharedString(n), 0, false, 0});
  for (u32 k = kind + 1; k <= kQuestSlotKinds; ++k) l.offsets[k] = static_cast<u32>(l.entries.size());
  return l;
}

class Quests : public testing::Test {
 protected:
  void SetUp() override {
    QuestDefs::Clear();
    g_battle = QuestBattleInfo{};
    g_battle.rulesExist = true;
    g_battle.gameMode = Rules::MODE_TEAM_PVP;
    g_player = QuestPlayerInfo{};
    g_player.name = SharedString("pilot");
    g_player.mission.present = true;
    g_design = QuestDesign{};
    QuestObserver::Hooks() = QuestObserver::Services{&Battle, &Player, &Design, &Item};
  }
  void TearDown() override {
    for (u32 s = 0; s < QuestObserver::kSlots; ++s) QuestObserver::ClearPlayer(s);
    QuestObserver::Hooks() = QuestObserver::Services{};
    QuestDefs::Clear();
  }
  // A list of one entry per name, all of kind `kind`.
  static QuestList List(std::initializer_list<const char*> names, u32 kind = 0) { return NamesList(names, kind); }
  static i32 Value(const std::vector<QuestResult>& results, const char* name) {
    for (const QuestResult& r : results)
      if (r.name.Equals(StringView(name))) return r.value;
    return -1;
  }
};

TEST_F(Quests, TheBattleCheckGivesTheFirstFailingCondition) {
  struct Case {
    const char* what;
    void (*setup)(QuestDef&, QuestBattleInfo&, QuestPlayerInfo&);
    u32 kind;
    i32 result;
  };
  const Case cases[] = {
      {"all pass", [](QuestDef&, QuestBattleInfo&, QuestPlayerInfo&) {}, 0, QUEST_OK},
      {"module", [](QuestDef&, QuestBattleInfo& b, QuestPlayerInfo&) { b.gameModule = 2; }, 0,
       QUEST_SPECIFIC_GAME_MODULE},
      {"mode", [](QuestDef&, QuestBattleInfo& b, QuestPlayerInfo&) { b.gameMode = Rules::MODE_RACE; }, 0,
       QUEST_GAMEMODE},
      {"party", [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo&) { d.requireParty = true; }, 0, QUEST_PARTY},
      {"bot list", [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo&) { d.botlist = SharedString("hard"); }, 0,
       QUEST_BOTLIST},
      // A PvP mode ignores the difficulty; a PvE one does not.
      {"difficulty in pvp", [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo&) { d.minDifficulty = 3; }, 0,
       QUEST_OK},
      {"difficulty in pve",
       [](QuestDef& d, QuestBattleInfo& b, QuestPlayerInfo&) {
         d.minDifficulty = 3;
         b.gameMode = Rules::MODE_PVE;
       },
       0, QUEST_DIFFICULTY},
      {"brawl", [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo&) { d.onlyBrawl = true; }, 0, QUEST_ONLY_BRAWL},
      {"brawl mission",
       [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo& p) {
         d.onlyBrawl = true;
         p.mission.type = SharedString("custom_brawl");
       },
       0, QUEST_OK},
      {"weekly", [](QuestDef&, QuestBattleInfo&, QuestPlayerInfo& p) { p.mission.disableSeasonal = true; }, 5,
       QUEST_MISSION_DISABLED_WEEKLY},
      {"weekly flag on a daily", [](QuestDef&, QuestBattleInfo&, QuestPlayerInfo& p) { p.mission.disableSeasonal = true; },
       4, QUEST_OK},
      {"daily without mission", [](QuestDef&, QuestBattleInfo&, QuestPlayerInfo& p) { p.mission.present = false; }, 4,
       QUEST_MISSION_DISABLED_DAILY},
      {"tutorial", [](QuestDef&, QuestBattleInfo&, QuestPlayerInfo& p) { p.mission.disableTutorial = true; }, 2,
       QUEST_MISSION_DISABLED_TUTORIAL},
      {"mission",
       [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo& p) {
         d.requireMission = {SharedString("m1")};
         p.mission.name = SharedString("m2");
       },
       0, QUEST_SPECIFIC_MISSION},
      {"ranked rating",
       [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo& p) {
         d.rankedEvent = SharedString("cup");
         d.rankedEventMinRating = 10;
         p.rankedEvent = SharedString("cup");
         p.rankedRating = 9;
       },
       0, QUEST_RANKED_EVENT},
      {"faction",
       [](QuestDef& d, QuestBattleInfo&, QuestPlayerInfo& p) {
         d.type = QUEST_GET_FACTION_EXP;
         d.factionToTrack = SharedString("north");
         p.faction = SharedString("south");
       },
       0, QUEST_NO_FACTION},
      // The first failing test wins: a wrong mode before a missing party.
      {"order",
       [](QuestDef& d, QuestBattleInfo& b, QuestPlayerInfo&) {
         d.requireParty = true;
         b.gameMode = Rules::MODE_RACE;
       },
       0, QUEST_GAMEMODE},
  };
  for (const Case& c : cases) {
    QuestDef d = Def("q", QUEST_WIN);
    QuestBattleInfo b = g_battle;
    QuestPlayerInfo p = g_player;
    c.setup(d, b, p);
    EXPECT_STREQ(QuestCheckResultName(QuestObserver::CheckBattle(d, b, p, c.kind)), QuestCheckResultName(c.result))
        << c.what;
  }
}

TEST_F(Quests, InitKeepsRecordsForEveryEntryAndActivatesThoseThatPass) {
  QuestDefs::Add(Def("win", QUEST_WIN));
  QuestDefs::Add(Def("weekly_win", QUEST_WIN));
  g_player.mission.disableSeasonal = true;
  QuestList main = List({"win", "", "unknown"});
  QuestList weekly = List({"weekly_win"}, 5);
  weekly.offsets[0] = weekly.offsets[1] = weekly.offsets[2] = weekly.offsets[3] = weekly.offsets[4] = 0;
  QuestObserver::InitPlayer(3, 1, main, nullptr, &weekly);
  ASSERT_EQ(QuestObserver::ActiveRecords(3).size(), 1u);
  EXPECT_TRUE(QuestObserver::ActiveRecords(3)[0]->name.Equals(StringView("win")));
  // Broken offsets from the back end are refused, not followed.
  QuestList broken = List({"win"});
  broken.offsets[1] = 7;
  QuestObserver::InitPlayer(4, 0, broken, nullptr, nullptr);
  EXPECT_TRUE(QuestObserver::ActiveRecords(4).empty());
  // A custom game or a battle without a game mode observes nothing.
  g_battle.customGame = true;
  QuestObserver::InitPlayer(5, 0, main, nullptr, nullptr);
  EXPECT_TRUE(QuestObserver::ActiveRecords(5).empty());
}

TEST_F(Quests, TheDesignCheck) {
  QuestDef d = Def("q", QUEST_KILL_PLAYER);
  d.equippedSubtypes = {5};
  d.unequippedSubtypes = {6};
  d.bonusSubtypes = {7};
  struct Case {
    std::vector<QuestDesignItem> items;
    i32 result;
  };
  const Case cases[] = {
      {{{5, true, 0}}, 1},
      {{{5, true, 0}, {7, true, 0}}, 9},
      {{{5, true, 0}, {6, true, 0}}, 4},
      {{{8, true, 0}}, 2},
      {{{5, false, 0}}, 2},  // an item without a subtype shows none
  };
  for (const Case& c : cases) {
    QuestDesign design;
    design.items = c.items;
    EXPECT_EQ(QuestObserver::CheckDesign(d, design), c.result);
  }
  QuestDef plain = Def("p", QUEST_KILL_PLAYER);
  plain.playerBlueprintTypes = 1 << 2;
  QuestDesign helicopter;
  helicopter.blueprintType = 2;
  EXPECT_EQ(QuestObserver::CheckDesign(plain, helicopter), 1);
  helicopter.blueprintType = 0;
  EXPECT_EQ(QuestObserver::CheckDesign(plain, helicopter), 16);
}

TEST_F(Quests, ProgressByEventCaptureAndBattleEndWithTheBonusFactor) {
  QuestDef bomb = Def("bomb", QUEST_USE_BOMB);
  bomb.bonusSubtypes = {7};
  bomb.bonusSubtypeProgressMul = 0.5f;  // factor 1.5: each event adds 1
  QuestDefs::Add(bomb);
  QuestDefs::Add(Def("cap", QUEST_POINT_CAPTURE));
  QuestDefs::Add(Def("caps", QUEST_MULTY_POINT_CAPTURE));
  QuestDef win = Def("win", QUEST_WIN);
  win.bonusSubtypes = {7};
  win.bonusSubtypeProgressMul = 2.0f;  // factor 3
  QuestDefs::Add(win);
  QuestDefs::Add(Def("attend", QUEST_GAME_ATTEND));
  QuestObserver::InitPlayer(1, 0, List({"bomb", "cap", "caps", "win", "attend"}), nullptr, nullptr);
  g_design.items = {{7, true, 0}};
  QuestObserver::CheckCarDesign(1);
  for (int i = 0; i < 3; ++i) {
    QuestObserver::OnEvent(QUEST_USE_BOMB, 1);
    QuestObserver::OnPointCapture(1);
  }
  QuestObserver::OnEvent(QUEST_USE_BOMB, 40);  // past the slots: ignored
  QuestObserver::OnBattleFinished(1, true, true, QuestBattleStats{});
  const std::vector<QuestResult> counted = QuestObserver::GetResults(1, 0, true);
  EXPECT_EQ(Value(counted, "bomb"), 3);
  EXPECT_EQ(Value(counted, "cap"), 1);   // set, not added
  EXPECT_EQ(Value(counted, "caps"), 3);
  EXPECT_EQ(Value(counted, "win"), 3);
  EXPECT_EQ(Value(counted, "attend"), 1);
  // Not counted: only the attendance keeps its value.
  const std::vector<QuestResult> uncounted = QuestObserver::GetResults(1, 0, false);
  EXPECT_EQ(Value(uncounted, "win"), 0);
  EXPECT_EQ(Value(uncounted, "attend"), 1);
}

// Damage dealt adds its amount to the damage quests; the mob-damage quest only for a victim with a
// definition; other kinds and slots past the table hear nothing.
TEST_F(Quests, DamageFeedsTheDamageQuests) {
  QuestDefs::Add(Def("dmg", QUEST_DAMAGE_DONE));
  QuestDefs::Add(Def("mobdmg", QUEST_DAMAGE_DONE_MOB));
  QuestDefs::Add(Def("bomb", QUEST_USE_BOMB));
  QuestObserver::InitPlayer(1, 0, List({"dmg", "mobdmg", "bomb"}), nullptr, nullptr);
  QuestObserver::CheckCarDesign(1);
  const DamageItems::ItemRef item = Weapon(123);
  QuestObserver::OnDamage(1, nullptr, DamageItems::ItemRef{}, 50.0f, true);  // no known weapon: no progress
  QuestObserver::OnDamage(1, nullptr, item, 12.5f, true);
  QuestObserver::OnDamage(1, nullptr, item, 30.0f, false);
  QuestObserver::OnDamage(40, nullptr, item, 100.0f, true);
  QuestObserver::OnDamage(1, nullptr, item, std::numeric_limits<f32>::quiet_NaN(), true);
  const std::vector<QuestResult> counted = QuestObserver::GetResults(1, 0, true);
  EXPECT_EQ(Value(counted, "dmg"), 42);
  EXPECT_EQ(Value(counted, "mobdmg"), 12);
  EXPECT_EQ(Value(counted, "bomb"), 0);
}

TEST_F(Quests, ScriptAndExplorationEventsWithTheBonusFactor) {
  QuestDef script = Def("script", QUEST_SCRIPT_EVENT);
  script.scriptEvent = SharedString("opened_gate");
  script.bonusSubtypes = {7};
  script.bonusSubtypeProgressMul = 0.5f;  // factor 1.5
  QuestDefs::Add(script);
  QuestDef explore = Def("explore", QUEST_EXPLORATION_EVENT);
  explore.bonusSubtypes = {7};
  explore.bonusSubtypeProgressMul = 0.5f;
  QuestDefs::Add(explore);
  QuestDef other = Def("other", QUEST_SCRIPT_EVENT);
  other.scriptEvent = SharedString("Opened_gate");
  QuestDefs::Add(other);
  QuestObserver::InitPlayer(2, 0, List({"script", "explore", "other"}), nullptr, nullptr);
  g_design.items = {{7, true, 0}};
  QuestObserver::CheckCarDesign(2);
  QuestObserver::OnScriptEvent(2, SharedString("opened_gate"), 2);
  QuestObserver::OnEvent(QUEST_EXPLORATION_EVENT, 2);
  QuestObserver::OnScriptEvent(40, SharedString("opened_gate"), 2);  // past the slots: ignored
  const std::vector<QuestResult> counted = QuestObserver::GetResults(2, 0, true);
  EXPECT_EQ(Value(counted, "script"), 3) << "1.5 x 2";
  EXPECT_EQ(Value(counted, "explore"), 1) << "1.5 truncated";
  EXPECT_EQ(Value(counted, "other"), 0) << "event names are exact";

  // Events without end hold the progress at the top of its range, one past it (1.5 x 2^31 - 1) too.
  QuestObserver::OnScriptEvent(2, SharedString("opened_gate"), 1000000000);
  QuestObserver::OnScriptEvent(2, SharedString("opened_gate"), 1000000000);
  EXPECT_EQ(Value(QuestObserver::GetResults(2, 0, true), "script"), 2147483647);
  QuestObserver::OnScriptEvent(2, SharedString("opened_gate"), 2147483647);
  QuestObserver::OnEvent(QUEST_EXPLORATION_EVENT, 2);
  EXPECT_EQ(Value(QuestObserver::GetResults(2, 0, true), "script"), 2147483647);
}

TEST_F(Quests, AWinIsNotReportedAfterASpawnWithAnUnallowedSubtype) {
  QuestDef win = Def("win", QUEST_WIN);
  win.unequippedSubtypes = {6};
  QuestDefs::Add(win);
  QuestObserver::InitPlayer(2, 0, List({"win"}), nullptr, nullptr);
  g_design.items = {{1, true, 0}};
  QuestObserver::CheckCarDesign(2);
  QuestObserver::OnBattleFinished(2, true, true, QuestBattleStats{});
  EXPECT_EQ(Value(QuestObserver::GetResults(2, 0, true), "win"), 1);
  g_design.items = {{6, true, 0}};
  QuestObserver::CheckCarDesign(2);  // a later spawn
  EXPECT_EQ(Value(QuestObserver::GetResults(2, 0, true), "win"), 0);  // the stored value, not the progress
}

TEST_F(Quests, TheRulesCapturesReachTheObserver) {
  QuestDefs::Add(Def("caps", QUEST_MULTY_POINT_CAPTURE));
  QuestObserver::InitPlayer(3, 0, List({"caps"}), nullptr, nullptr);
  QuestObserver::CheckCarDesign(3);
  const Rules::RulesServices saved = Rules::RulesExternal();
  QuestObserver::Install();
  {
    GameplayRules_Kep rules;
    const i32 capturers[] = {3, 40};  // a slot past the table is skipped
    Rules::CapturedPoint point;
    point.entityId = 9;
    rules.OnDominationPointCaptured(point, capturers, 2);
    rules.OnDominationPointCaptured(point, capturers, 1);
  }
  Rules::RulesExternal() = saved;
  QuestObserver::OnBattleFinished(3, true, false, QuestBattleStats{});
  EXPECT_EQ(Value(QuestObserver::GetResults(3, 0, true), "caps"), 2);
}

// A weapon passes a record's filters when it is known, rare enough, of a listed subtype and shares a
// tag; its factor is the bonus one for a bonus subtype.
TEST_F(Quests, WeaponFiltersAndTheItemFactor) {
  struct Case {
    i32 usedRarity;
    std::vector<u32> usedSubtypes;
    u64 usedTags;
    u32 weapon;
    bool matches;
  };
  const Case cases[] = {
      {0, {}, 0, 0, false},       // no item
      {0, {}, 0, 1500, false},    // not in the item table
      {0, {}, 0, 101, true},      // no filters
      {2, {}, 0, 123, false},     // rarity 1 below 2
      {2, {}, 0, 223, true},      // rarity 2
      {0, {3, 4}, 0, 123, false}, // subtype 2 not listed
      {0, {3, 2}, 0, 123, true},  //
      {0, {}, 1u << 4, 123, false},
      {0, {}, 1u << 3 | 1u << 4, 123, true},
  };
  for (const Case& c : cases) {
    QuestDef d = Def("kill", QUEST_KILL_PLAYER);
    d.usedRarity = c.usedRarity;
    d.usedSubtypes = c.usedSubtypes;
    d.usedTags = c.usedTags;
    QuestProgressRecord r;
    r.def = &d;
    r.usedRarity = d.usedRarity;
    EXPECT_EQ(QuestObserver::ItemMatches(r, Weapon(c.weapon)), c.matches) << c.weapon << " rarity " << c.usedRarity;
  }
  QuestDef d = Def("kill", QUEST_KILL_PLAYER);
  d.bonusSubtypes = {5};
  QuestProgressRecord r;
  r.def = &d;
  d.bonusSubtypeProgressMul = 0.5f;
  EXPECT_FLOAT_EQ(QuestObserver::ItemProgressFactor(r, Weapon(150)), 1.5f);
  EXPECT_FLOAT_EQ(QuestObserver::ItemProgressFactor(r, Weapon(140)), 1.0f) << "not a bonus subtype";
  d.bonusSubtypeProgressMul = -1.0f;
  EXPECT_FLOAT_EQ(QuestObserver::ItemProgressFactor(r, Weapon(150)), 0.5f);
}

// Kills: the attacker's first recent matching weapon hit adds its item factor (at least 1); old hits,
// nested cars, mobs of another rarity, blueprint types outside the masks give nothing.
TEST_F(Quests, KillsCountByTheVictimAndARecentMatchingWeaponHit) {
  QuestDef players = Def("players", QUEST_KILL_PLAYER);
  players.usedRarity = 1;
  players.bonusSubtypes = {5};
  players.bonusSubtypeProgressMul = 1.0f;  // factor 2 for subtype 5
  QuestDefs::Add(players);
  QuestDef mobs = Def("mobs", QUEST_KILL_MOB);
  mobs.mobRarity = 2;
  QuestDefs::Add(mobs);
  QuestDef anyMob = Def("anymob", QUEST_KILL_MOB);
  QuestDefs::Add(anyMob);
  QuestDef scouts = Def("scouts", QUEST_KILL_PLAYER);
  scouts.playerBlueprintTypes = 1 << 2;  // the attacker must drive type 2
  scouts.targetBlueprintTypes = 1 << 4;  // against type 4
  QuestDefs::Add(scouts);
  QuestDefs::Add(Def("attend", QUEST_GAME_ATTEND));
  QuestObserver::InitPlayer(4, 0, List({"players", "mobs", "anymob", "scouts", "attend"}), nullptr, nullptr);
  g_design.blueprintType = 2;  // every quest suits the design
  QuestObserver::CheckCarDesign(4);

  const QuestKillHit hits[] = {{Weapon(1), 95.0}, {Weapon(151), 90.0}, {Weapon(140), 99.0}};
  QuestKillAttacker attacker{4, 1u << 1, hits, 3};
  QuestKill kill;
  kill.victimIsPlayerCar = true;
  kill.victimBlueprintType = 4;
  kill.attackers = &attacker;
  kill.attackerCount = 1;
  kill.now = 100.0;
  auto progress = [](const char* name) {
    for (const QuestProgressRecord* r : QuestObserver::ActiveRecords(4))
      if (r->name.Equals(StringView(name))) return r->progress;
    return -1;
  };
  QuestObserver::OnKill(kill);  // item 1 has rarity 0; item 151 (bonus subtype 5) is the first to match
  EXPECT_EQ(progress("players"), 2);
  EXPECT_EQ(progress("scouts"), 0) << "the attacker drove type 1";
  EXPECT_EQ(progress("attend"), 0) << "not a kill quest";
  attacker.blueprintTypes |= 1u << 2;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("scouts"), 1);
  EXPECT_EQ(progress("players"), 4);
  kill.victimBlueprintType = 3;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("scouts"), 1) << "the victim's type is outside the target mask";
  EXPECT_EQ(progress("players"), 6);
  // Past 15 s only item 140 is recent, and it is a plain weapon.
  kill.now = 110.0;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("players"), 7);
  kill.now = 120.0;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("players"), 7) << "every hit is older than 15 s";
  kill.noAgeLimit = true;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("players"), 9);
  kill.victimNested = true;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("players"), 9) << "a nested car is no player's kill";
  // Mobs by rarity.
  kill = QuestKill{};
  kill.victimIsMob = true;
  kill.victimMobRarity = 1;
  kill.attackers = &attacker;
  kill.attackerCount = 1;
  kill.now = 100.0;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("mobs"), 0);
  EXPECT_EQ(progress("anymob"), 1);
  kill.victimMobRarity = 2;
  QuestObserver::OnKill(kill);
  EXPECT_EQ(progress("mobs"), 1);
  EXPECT_EQ(progress("anymob"), 2);
}

// Knocked-off parts: all of them without killed filters, else those of a killed subtype and tag; the
// per-battle quest counts in the secondary value and settles at the end against its sub value.
TEST_F(Quests, DetachedPartsCountByTheKilledFiltersAndTheWeapon) {
  QuestDefs::Add(Def("all", QUEST_DETACH_PARTS));
  QuestDef guns = Def("guns", QUEST_DETACH_PARTS);
  guns.killedSubtypes = {3};
  guns.killedTags = 1u << 1;
  guns.bonusSubtypes = {5};
  guns.bonusSubtypeProgressMul = 0.5f;
  QuestDefs::Add(guns);
  QuestDef perBattle = Def("perbattle", QUEST_DETACH_PARTS_PER_BATTLE);
  perBattle.subValue = 3;
  QuestDefs::Add(perBattle);
  QuestDef heavies = Def("heavies", QUEST_DETACH_PARTS);
  heavies.targetBlueprintTypes = 1 << 6;
  QuestDefs::Add(heavies);
  QuestObserver::InitPlayer(5, 0, List({"all", "guns", "perbattle", "heavies"}), nullptr, nullptr);
  QuestObserver::CheckCarDesign(5);
  const QuestDetachedPart parts[] = {{3, true, 1u << 1}, {3, true, 1u << 2}, {4, true, 1u << 1}, {3, true, 1u << 1}, {0, false, 0}};
  QuestObserver::OnPartsDetached(5, 2, Weapon(0), parts, 5);  // no weapon: nothing
  QuestObserver::OnPartsDetached(5, 2, Weapon(150), parts, 5);
  QuestObserver::OnPartsDetached(40, 2, Weapon(150), parts, 5);  // past the slots
  const std::vector<QuestProgressRecord*>& records = QuestObserver::ActiveRecords(5);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]->progress, 5);
  EXPECT_EQ(records[1]->progress, 3) << "two parts pass both filters, times 1.5";
  EXPECT_EQ(records[2]->progress, 0);
  EXPECT_EQ(records[2]->secondary, 5);
  EXPECT_EQ(records[3]->progress, 0) << "the victim's type 2 is not wanted";
  QuestObserver::OnPartsDetached(5, 6, Weapon(101), parts, 1);
  EXPECT_EQ(records[3]->progress, 1);
  QuestObserver::OnBattleFinished(5, true, false, QuestBattleStats{});
  EXPECT_EQ(records[2]->progress, 1);
  EXPECT_EQ(records[2]->secondary, 0);
}

// A player's quest lists in their Dict form: what reads back, and the hostile forms that are refused
// whole (the player then observes no quest of that list, and loses nothing else).
TEST_F(Quests, QuestListsReadBackAndHostileFormsAreRefused) {
  QuestList sent = List({"a", "b"}, 4);
  sent.entries[1].progress = 12;
  sent.entries[1].rewarded = true;
  sent.entries[1].second = 1ll << 40;
  Dict dict;
  QuestObserver::WriteQuestList(sent, dict, "main");
  QuestObserver::WriteQuestList(List({"c"}), dict, "further");
  dict.SetInt(SharedStringKey("furtherSet"), 1);
  QuestObserver::QuestLists read;
  ASSERT_TRUE(QuestObserver::ReadQuestLists(dict, read));
  ASSERT_EQ(read.main.entries.size(), 2u);
  EXPECT_TRUE(read.main.entries[1].name.Equals(StringView("b")));
  EXPECT_EQ(read.main.entries[1].progress, 12);
  EXPECT_TRUE(read.main.entries[1].rewarded);
  EXPECT_EQ(read.main.entries[1].second, 1ll << 40);
  for (u32 k = 0; k <= kQuestSlotKinds; ++k) EXPECT_EQ(read.main.offsets[k], sent.offsets[k]) << k;
  EXPECT_FALSE(read.hasSecondMain);
  EXPECT_TRUE(read.hasFurther);
  EXPECT_EQ(read.further.entries.size(), 1u);
  EXPECT_EQ(read.furtherSet, 1u);

  struct Case {
    const char* what;
    void (*spoil)(Dict& list);
  } cases[] = {
      {"not an object", [](Dict& d) { d.SetInt(SharedStringKey("main"), 3); }},
      {"more entries than a list holds",
       [](Dict& d) {
         QuestList big;
         for (u32 i = 0; i <= QuestObserver::kMaxQuestEntries; ++i) big.entries.push_back(QuestListEntry{SharedString("a"), 0, false, 0});
         for (u32 k = 1; k <= kQuestSlotKinds; ++k) big.offsets[k] = QuestObserver::kMaxQuestEntries + 1;
         QuestObserver::WriteQuestList(big, d, "main");
       }},
      {"an offset short", [](Dict& d) { d.FindDict(SharedStringKey("main"))->FindArray(SharedStringKey("offsets"))->RemoveAt(0); }},
      {"offsets falling",
       [](Dict& d) { (*d.FindDict(SharedStringKey("main"))->FindArray(SharedStringKey("offsets")))[6].SetInt(1); }},
      {"an offset past the entries",
       [](Dict& d) { (*d.FindDict(SharedStringKey("main"))->FindArray(SharedStringKey("offsets")))[13].SetInt(9); }},
      {"an offset of another kind",
       [](Dict& d) { (*d.FindDict(SharedStringKey("main"))->FindArray(SharedStringKey("offsets")))[13].SetString("2"); }},
  };
  for (const Case& c : cases) {
    Dict hostile;
    QuestObserver::WriteQuestList(sent, hostile, "main");
    QuestObserver::WriteQuestList(List({"c"}), hostile, "further");
    c.spoil(hostile);
    QuestObserver::QuestLists out;
    EXPECT_FALSE(QuestObserver::ReadQuestLists(hostile, out)) << c.what;
    EXPECT_TRUE(out.main.entries.empty()) << c.what;
    for (u32 k = 0; k <= kQuestSlotKinds; ++k) EXPECT_EQ(out.main.offsets[k], 0u) << c.what;
    EXPECT_EQ(out.further.entries.size(), 1u) << c.what << ": the other list stays";
  }
}

// The program's road: the rules' kill and detach handling reach the observer once it is installed; the
// kill is read from the victim's damage history with the attacker's weapon item.
// The rules with their battle parameters open to the test.
struct OpenRules : GameplayRules_Kep {
  using GameplayRules_Kep::MutableMapParams;
};

class QuestRoad : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    QuestDefs::Clear();
    PlayerTable::Clear();
    saved = Rules::RulesExternal();
    Rules::RulesExternal() = Rules::RulesServices{};
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    g_battle = QuestBattleInfo{};
    g_battle.rulesExist = true;
    g_battle.gameMode = Rules::MODE_TEAM_PVP;
    g_player = QuestPlayerInfo{};
    g_player.mission.present = true;
    g_design = QuestDesign{};
    QuestObserver::Hooks() = QuestObserver::Services{&Battle, &Player, &Design, nullptr};
    Rules::RulesExternal().itemRarityAndSubtype = [](u32 item, i32* rarity, i32* subtype) {
      if (item != 77) return false;
      *rarity = 1;
      *subtype = 2;
      return true;
    };
    QuestObserver::Install();  // the item lookup goes through the rules' item table
    Gameplay().isCar = [](const EngineEntity*) { return true; };
    rules = new OpenRules();
    rules->gameplayType = Rules::MODE_TEAM_DEATHMATCH;
    rules->assistNoTimeLimit = false;
  }
  void TearDown() override {
    delete rules;
    for (u32 s = 0; s < QuestObserver::kSlots; ++s) QuestObserver::ClearPlayer(s);
    QuestObserver::Hooks() = QuestObserver::Services{};
    Rules::RulesExternal() = saved;
    PlayerTable::Clear();
    QuestDefs::Clear();
    DamageFixture::TearDown();
  }
  BaseEntity* PlayerCar(u32 slot, i32 team) {
    BaseEntity* car = Fighter("car", team, 1000.0f);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = car->Handle();
    return car;
  }
  Rules::RulesServices saved;
  GameplayRules_Kep* rules = nullptr;
};

TEST_F(QuestRoad, KillsAndDetachedPartsOfTheRulesReachTheQuests) {
  QuestDef kills = Def("kills", QUEST_KILL_PLAYER);
  kills.usedSubtypes = {2};
  QuestDefs::Add(kills);
  QuestDefs::Add(Def("parts", QUEST_DETACH_PARTS));
  QuestObserver::InitPlayer(0, 0, NamesList({"kills", "parts"}), nullptr, nullptr);
  QuestObserver::CheckCarDesign(0);
  BaseEntity* enemy = PlayerCar(1, 2);
  BaseEntity* mate = PlayerCar(2, 1);
  BaseEntity* me = PlayerCar(0, 1);
  DamageItems::ItemRef gun;
  gun.name = 77;
  DamageInfo hit(me, me, 10.0f, DMG_DIRECT);
  hit.source.item = gun;  // the shot's weapon
  Rules::DetachedPart parts[2];
  rules->SV_OnPartDetached(enemy, hit, nullptr, parts, 2);
  rules->SV_OnPartDetached(mate, hit, nullptr, parts, 2);  // a friend's parts
  const std::vector<QuestProgressRecord*>& records = QuestObserver::ActiveRecords(0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]->progress, 2);
  // The kill: my hit with the gun is in the victim's history; a teammate's history gives nothing.
  AssistTrackingComponentType::GetOrAdd(enemy)->OnDamage(hit, 10.0f, true);
  AssistTrackingComponentType::GetOrAdd(mate)->OnDamage(hit, 10.0f, true);
  ASSERT_NE(Rules::RulesExternal().questKill, nullptr);
  Rules::RulesExternal().questKill(enemy);
  Rules::RulesExternal().questKill(mate);
  EXPECT_EQ(records[0]->progress, 1);
  g_FrameTimer.gameTime += 16.0;
  Rules::RulesExternal().questKill(enemy);
  EXPECT_EQ(records[0]->progress, 1) << "the hit is older than 15 s";
}

// Every score gain of the rules reaches the score quests: an active score quest counts it, a score
// hunter adds it to its battle's value (settled at the end), each by its factor; a refused gain counts
// nothing.
TEST_F(QuestRoad, ScoreGainsCountForTheScoreQuests) {
  QuestDefs::Add(Def("score", QUEST_GET_SCORE));
  QuestDef hunter = Def("hunter", QUEST_SCORE_HUNTER);
  hunter.subValue = 30;
  QuestDefs::Add(hunter);
  QuestObserver::InitPlayer(0, 0, NamesList({"score", "hunter"}), nullptr, nullptr);
  PlayerCar(0, 1);
  const std::vector<QuestProgressRecord*>& records = QuestObserver::ActiveRecords(0);
  ASSERT_EQ(records.size(), 2u);
  rules->AddScore(0, 25, Rules::SCORE_KILL);
  rules->AddScore(0, 10, Rules::SCORE_POINT_CAPTURE);
  rules->AddScore(0, 0, Rules::SCORE_KILL);
  EXPECT_EQ(records[0]->progress, 35);
  EXPECT_EQ(records[1]->secondary, 35);
  EXPECT_EQ(records[1]->progress, 0);
  QuestObserver::OnBattleFinished(0, true, true, QuestBattleStats{});
  EXPECT_EQ(records[1]->progress, 1);
}

// Installed alone, the observer reads the battle from the rules and the player from his slot; a slot
// without a car has no design to check.
TEST_F(QuestRoad, TheProgramsBattleAndPlayerComeFromTheRulesAndTheSlot) {
  QuestObserver::Hooks() = QuestObserver::Services{};
  QuestObserver::Install();
  ASSERT_NE(QuestObserver::Hooks().battle, nullptr);
  rules->gameplayType = Rules::MODE_TEAM_PVP;
  rules->customGameKind = 1;
  QuestBattleInfo battle = QuestObserver::Hooks().battle();
  EXPECT_TRUE(battle.rulesExist);
  EXPECT_EQ(battle.gameMode, Rules::MODE_TEAM_PVP);
  EXPECT_TRUE(battle.customGame);
  rules->customGameKind = 2;  // a custom brawl is no custom game here
  EXPECT_FALSE(QuestObserver::Hooks().battle().customGame);
  EXPECT_EQ(battle.difficulty, 0);
  EXPECT_TRUE(battle.botlist.Empty());
  // The difficulty and the bot list come with the battle's parameters.
  static_cast<OpenRules*>(rules)->MutableMapParams().SetInt(SharedStringKey("difficulty"), 3);
  static_cast<OpenRules*>(rules)->MutableMapParams().SetString(SharedStringKey("botlist"), "raiders");
  battle = QuestObserver::Hooks().battle();
  EXPECT_EQ(battle.difficulty, 3);
  EXPECT_TRUE(battle.botlist.Equals(StringView("raiders")));
  PlayerCar(3, 1);
  PlayerTable::At(3).name = "pilot";
  PlayerTable::At(3).uid = 77;
  PlayerTable::At(3).partyId = 5;
  const QuestPlayerInfo player = QuestObserver::Hooks().player(3);
  EXPECT_TRUE(player.name.Equals(StringView("pilot")));
  EXPECT_EQ(player.userId, 77u);
  EXPECT_TRUE(player.inParty);
  QuestDesign design;
  EXPECT_FALSE(QuestObserver::Hooks().design(3, &design)) << "the slot's entity is no car";
  EXPECT_FALSE(QuestObserver::Hooks().design(40, &design));
}

// A LAN client's profile brings his quest lists; entering the game under the battle rules starts them
// counting. A bot's slot observes nothing, whatever its record holds.
TEST_F(QuestRoad, AJoiningPlayersQuestsStartCountingWhenHeEnters) {
  QuestDefs::Add(Def("complete", QUEST_GAME_COMPLETE));
  QuestDefs::Add(Def("win", QUEST_WIN));
  Dict profile;
  Dict quests;
  QuestObserver::WriteQuestList(NamesList({"complete", "win"}), quests, "main");
  profile.SetObject(SharedStringKey("quests"), quests);
  PlayerManager::ReadProfile(4, profile);
  PlayerManager::ReadProfile(9, profile);
  PlayerTable::At(9).bot = true;
  const PlayerManager::PlayerEvents events = PlayerManager::Events();
  InstallBattleRulesHooks();
  ASSERT_NE(PlayerManager::Events().entered, nullptr);
  PlayerManager::Events().entered(4);
  PlayerManager::Events().entered(9);
  ASSERT_EQ(QuestObserver::ActiveRecords(4).size(), 2u);
  EXPECT_TRUE(QuestObserver::ActiveRecords(9).empty());
  QuestObserver::OnBattleFinished(4, true, false, QuestBattleStats{});
  EXPECT_EQ(QuestObserver::ActiveRecords(4)[0]->progress, 1);
  // The next holder of a slot brings his own profile: none, no quests.
  PlayerManager::ReadProfile(4, Dict());
  PlayerManager::Events().entered(4);
  EXPECT_TRUE(QuestObserver::ActiveRecords(4).empty());
  RemoveBattleRulesHooks();
  PlayerManager::Events() = events;
}

// The battle reward statistics carry the base game's quest progress: counted when the player took part
// enough, else zero but for attendance.
TEST_F(QuestRoad, TheRewardStatisticsCarryTheQuestProgress) {
  QuestDefs::Add(Def("complete", QUEST_GAME_COMPLETE));
  QuestObserver::InitPlayer(2, 0, NamesList({"complete", ""}), nullptr, nullptr);
  QuestObserver::CheckCarDesign(2);
  QuestObserver::OnBattleFinished(2, true, false, QuestBattleStats{});
  ASSERT_NE(Rules::RulesExternal().questResults, nullptr);
  Dict counted, uncounted;
  Rules::RulesExternal().questResults(2, 0, true, &counted);
  Rules::RulesExternal().questResults(2, 0, false, &uncounted);
  EXPECT_EQ(counted.Count(), 1u) << "a nameless entry reports nothing";
  EXPECT_EQ(counted.GetInt(SharedStringKey("complete"), -1), 1);
  EXPECT_EQ(uncounted.GetInt(SharedStringKey("complete"), -1), 0);
  Rules::BattleRewardStats stats;
  rules->CalcClanPvpRating(stats, 2, 11);  // the battle's end; this player never took part enough
  ASSERT_EQ(stats.questProgress.size(), 1u);
  EXPECT_EQ(stats.questProgress[0].gameModule, 0);
  Dict request;
  stats.ToDict(request);
  const DictArray* lists = request.FindArray(SharedStringKey("questProgress"));
  ASSERT_NE(lists, nullptr);
  ASSERT_EQ(lists->Count(), 1u);
  const Dict* quests = (*lists)[0].AsDict()->FindDict(SharedStringKey("quests"));
  ASSERT_NE(quests, nullptr);
  EXPECT_EQ(quests->GetInt(SharedStringKey("complete"), -1), 0);
}

// A released slot's quest records go with the player.
TEST_F(QuestRoad, AReleasedSlotForgetsItsQuests) {
  QuestDefs::Add(Def("attend", QUEST_GAME_ATTEND));
  QuestObserver::InitPlayer(6, 0, NamesList({"attend"}), nullptr, nullptr);
  ASSERT_EQ(QuestObserver::ActiveRecords(6).size(), 1u);
  const PlayerManager::PlayerEvents events = PlayerManager::Events();
  InstallBattleRulesHooks();
  ASSERT_NE(PlayerManager::Events().released, nullptr);
  PlayerManager::Events().released(6);
  RemoveBattleRulesHooks();
  PlayerManager::Events() = events;
  EXPECT_TRUE(QuestObserver::ActiveRecords(6).empty());
  EXPECT_TRUE(QuestObserver::GetResults(6, 0, true).empty());
}

}  // namespace
}  // namespace Game_Gameplay_Modes_QuestObserver_test
