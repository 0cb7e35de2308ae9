// Reading a battle's gameplay definition and launch parameters: defaults and clamps, the checked
// lists, the designs drawn by the level seed, the per-mode keys, custom-game overrides and the
// relationship groups.
#include <gtest/gtest.h>

#include "Core/Time/FrameTimer.h"
#include "Game/Network/FakeNetworkSystem.h"

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/RelationshipTable.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_GameplayDefinition_test {
namespace {
using namespace Rules;

// Every file name the stub reader is asked for, in order, including the ones it refuses. It is a
// function-local static so the stub, which captures nothing, can reach it. SetUp empties it, and
// the bot design test empties it again between its cases.
std::vector<std::string>& DesignReads() {
  static std::vector<std::string> reads;
  return reads;
}

// Puts the process-wide pieces a battle's rules read into a known state: console, script system,
// hook tables, services and relationship table. Tests then change the single service they are
// about. TearDown puts the same globals back, so nothing set here reaches the next test.
class GameplayDefinition : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    EnsureGameConsole();
    ASSERT_TRUE(ScriptSystem::Create());
    // The hook table goes back to a default-constructed one before the install calls, so hooks
    // left by another test cannot take part.
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    // The table is a member of the fixture, which lets a test query directly what the rules wrote.
    // TearDown installs null again before the member is destroyed.
    RelationshipTable::Install(&m_relations);
    DesignReads().clear();
    RulesExternal() = RulesServices();
    // Design files: any name but "bad…" reads as a record naming its file.
    RulesExternal().readDesignFile = [](const char* file, Dict* design) {
      // Noted before the name is judged, so a refused file still counts as asked for.
      DesignReads().push_back(file);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test:
      // "bad2" and "bad_u" fail, a name with "bad" further in would read.
      if (std::string(file).rfind("bad", 0) == 0) return false;
      design->SetString("file", file);
      return true;
    };
  }
  void TearDown() override {
    // The rules go first, while the hooks, services, relationship table and script system they
    // were created with are still in place.
    DestroyGameplayRules();
    RulesExternal() = RulesServices();
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
    DataFolderTest::TearDown();
  }
  // The gameplay "T" of the given entry text (an Assault unless it says), made as the level load makes it.
  GameplayRules_Kep& Parse(const std::string& entry, const Dict& params = Dict(), u32 seed = 77) {
    // The mode is added only when the text nowhere contains "gamemode". It is put in front with
    // its own comma, so "num_bots = 4" becomes T = {gamemode = 'Assault', num_bots = 4} and an
    // empty text still makes a valid table.
    const std::string mode = entry.find("gamemode") == std::string::npos ? "gamemode = 'Assault', " : "";
    // Running the chunk assigns the global GameplayDef anew, so an entry from an earlier Parse in
    // the same test is gone. The tests finish reading one result, or copy what they need, before
    // they call Parse again.
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(("GameplayDef = { T = {" + mode + entry + "} }").c_str(),
                                                    StringView("defs"), true));
    LevelLoadRequest request = LevelRequest("levels/maps/m", "T");
    // The default of 77 is fixed so that tests not concerned with the draw still see the same one
    // on each run.
    request.gameplayRandomSeed = seed;
    request.extra = params;
    EXPECT_TRUE(CreateGameplayRules(StringView("m"), request));
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    EXPECT_NE(rules, nullptr);
    return *rules;
  }
  // Turns a design list back into file names, through the "file" value the stub reader stored in
  // each record. Order is kept, so a comparison checks the order dealt as well as the choice. A
  // design without that value shows as "?".
  static std::vector<std::string> Files(const std::vector<TeamDesign>& list) {
    std::vector<std::string> out;
    for (const TeamDesign& d : list) out.push_back(d.design.GetString("file", "?"));
    return out;
  }
  RelationshipTable m_relations;
};

TEST_F(GameplayDefinition, AnEntryWithOnlyItsModeTakesEveryDefault) {
  // Capturing starts before the parse, so the last check of the test covers whatever the reading
  // itself reports.
  LogLines log;
  GameplayRules_Kep& rules = Parse("gamemode = 'Assault'");
  EXPECT_EQ(rules.gameplayType, MODE_ASSAULT);
  EXPECT_FALSE(rules.gameplayTypeFlag);
  EXPECT_EQ(rules.countdownDuration, 30.0f);
  EXPECT_EQ(rules.roundCountdownDuration, -1.0f);
  EXPECT_EQ(rules.pickCarDuration, 10.0f);
  EXPECT_EQ(rules.respawnTime, 10.0f);
  EXPECT_EQ(rules.noAlivePlayersFinishDelay, 15.0f);
  EXPECT_EQ(rules.moveCheckTime, 15.0f);
  EXPECT_EQ(rules.gameDurationAfterInstallation, 100.0f);
  EXPECT_EQ(rules.timeBetweenFinishAndDebrief, 1.0f);
  EXPECT_EQ(rules.aiHelpOverturnedLogicSpotRadius, 30.0f);
  EXPECT_TRUE(rules.tiebreakerDeathAreaEnabled);
  EXPECT_EQ(rules.tiebreakerDeathAreaDuration, 60.0f);
  EXPECT_EQ(rules.tiebreakerDuration, -1.0f);
  EXPECT_STREQ(NameTable::GetText(rules.tiebreakerDeathAreaDef), "Gameplay_RoundSuddenDeathArea");
  EXPECT_EQ(rules.farAllyOutlineMinDist, 0.0f);
  EXPECT_STREQ(rules.pveBattlePlaylist.c_str(), "PveBattleTheme");
  EXPECT_EQ(rules.customGameKind, 0);
  EXPECT_EQ(rules.blueprintPool, 9);
  EXPECT_TRUE(rules.swapGamepadWeaponGroups.empty());
  EXPECT_EQ(rules.playerDefRef[0], 0u);
  EXPECT_EQ(rules.pickedDesignIndex[31], -1);
  EXPECT_FALSE(rules.hasMotionBlurIntensityOverride);
  // The battle's parameters gained an empty custom-game object, read with its defaults.
  EXPECT_NE(rules.GameplayParams().FindDict("customGameParams"), nullptr);
  EXPECT_TRUE(rules.customGameParams.botsAiThink);
  EXPECT_EQ(rules.customGameParams.brawl.designSelectionMode, 4);
  EXPECT_TRUE(log.Errors().empty());
}

// Each row sets one key or one table and lists all four results, so a value leaking into a
// neighbouring field shows too. A collision speed of 600 is cut to 480, and negative speeds and
// distances become 0. The text '3' is taken as the number 3, and a car_params that is not a table
// counts as absent. 0/0 gives NaN, which compares false with everything and could slip through a
// plain clamp; those rows expect the fallback of 0.
TEST_F(GameplayDefinition, ClampsAndTheirFallbacks) {
  const struct {
    const char* entry;
    i32 picks;
    f32 collision, booster, farAlly;
  } cases[] = {
      {"num_cars_to_pick = -3", 0, 0, 0, 0},
      {"num_cars_to_pick = 9", 5, 0, 0, 0},
      {"num_cars_to_pick = '3'", 3, 0, 0, 0},
      {"car_params = { critical_collision_speed = 600, target_booster_speed = -5 }", 0, 480, 0, 0},
      {"car_params = { critical_collision_speed = 0/0, target_booster_speed = 200 }", 0, 0, 200, 0},
      {"car_params = 600", 0, 0, 0, 0},
      {"far_ally_outline_min_dist = -4", 0, 0, 0, 0},
      {"far_ally_outline_min_dist = 0/0", 0, 0, 0, 0},
      {"far_ally_outline_min_dist = 12.5", 0, 0, 0, 12.5f},
  };
  for (const auto& c : cases) {
    GameplayRules_Kep& rules = Parse(std::string("gamemode = 'Assault', ") + c.entry);
    EXPECT_EQ(rules.numCarsToPick, c.picks) << c.entry;
    EXPECT_EQ(rules.criticalCollisionSpeed, c.collision) << c.entry;
    EXPECT_EQ(rules.targetBoosterSpeed, c.booster) << c.entry;
    EXPECT_EQ(rules.farAllyOutlineMinDist, c.farAlly) << c.entry;
  }
  // The override is held between 0.1 and 1: 3 comes out as 1 and 0.01 as 0.1. NaN is not clamped
  // to either end but treated as no override, which is why the flag is checked there and not the
  // value.
  GameplayRules_Kep& blur = Parse("motion_blur_intensity_override = 3");
  EXPECT_TRUE(blur.hasMotionBlurIntensityOverride);
  EXPECT_EQ(blur.motionBlurIntensityOverride, 1.0f);
  EXPECT_EQ(Parse("motion_blur_intensity_override = 0.01").motionBlurIntensityOverride, 0.1f);
  EXPECT_FALSE(Parse("motion_blur_intensity_override = 0/0").hasMotionBlurIntensityOverride);
}

// The script counts weapon groups from 1 and the rules from 0, so {2,1,3,4,6,5} is stored as
// {1,0,2,3,5,4}. One bad element empties the whole list instead of being dropped, because a
// partial list would no longer map all six groups.
TEST_F(GameplayDefinition, GamepadWeaponGroupsAreCheckedWhole) {
  const struct {
    const char* list;
    std::vector<u8> groups;
    const char* error;
  } cases[] = {
      {"{2,1,3,4,6,5}", {1, 0, 2, 3, 5, 4}, nullptr},
      {"{1,1,2,3,4,5}", {}, "should not contain dublicates"},
      {"{1,2,3,4,5}", {}, "should have 6 elements"},
      {"{1,2,3,4,5,7}", {}, "should contain only unsigned integers from 1 to 6"},
      {"{1,2,3,4,5,'x'}", {}, "should contain only unsigned integers from 1 to 6"},
      {"{0,1,2,3,4,5}", {}, "should contain only unsigned integers from 1 to 6"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row, so the count of one error belongs to that row alone.
    LogLines log;
    GameplayRules_Kep& rules = Parse(std::string("swap_gamepad_weapongroups = ") + c.list);
    EXPECT_EQ(rules.swapGamepadWeaponGroups, c.groups) << c.list;
    if (c.error) {
      // An ASSERT, since the next two checks index the first error. Exactly one is expected: a
      // rejected list is reported once.
      ASSERT_EQ(log.Errors().size(), 1u) << c.list;
      EXPECT_NE(log.Errors()[0].find(c.error), std::string::npos) << log.Errors()[0];
      EXPECT_NE(log.Errors()[0].find("Error in GameplayDef"), std::string::npos);
    } else {
      EXPECT_TRUE(log.Errors().empty()) << c.list;
    }
  }
}

// Team 1 has a single sub-list, so only the pick of designs within it is random. Team 2 has
// sub-lists of one, two and three files with different letters, so the names show which was drawn.
// The text ends in a comma so that a test can append another key.
constexpr const char* kDesignSets =
    "gamemode = 'Assault', num_cars_to_pick = 2,\n"
    "vip_player_design = { {'v1'} },\n"
    "player_design = { {'a1','a2','a3','a4','a5','a6','a7','a8','a9','a10','a11','a12','a13','a14','a15'} },\n"
    "player_design_team2 = { {'b1'}, {'c1','c2'}, {'d1','d2','d3'} },\n";

TEST_F(GameplayDefinition, DesignsAreDrawnByTheLevelSeedAlike) {
  GameplayRules_Kep& rules = Parse(kDesignSets, Dict(), 5);
  EXPECT_EQ(Files(rules.team1VipDesigns), (std::vector<std::string>{"v1"}));
  // Room for 12 with the VIP: 11 of the 15, the seed's draw, in its order.
  EXPECT_EQ(Files(rules.team1Designs), (std::vector<std::string>{"a8", "a2", "a15", "a1", "a13", "a6", "a14", "a11",
                                                                 "a3", "a12", "a5"}));
  // Seed 5 draws the third of team 2's sub-lists. With three designs it fits whole and keeps its
  // written order, unlike the fifteen of team 1.
  EXPECT_EQ(Files(rules.team2Designs), (std::vector<std::string>{"d1", "d2", "d3"}));
  EXPECT_EQ(rules.blueprintStatsRoom, 24u);
  // A copy of the names, because the next Parse builds other rules.
  const std::vector<std::string> first = Files(rules.team1Designs);
  // Another peer with the same seed (the high bits do not count) deals the same designs.
  EXPECT_EQ(Files(Parse(kDesignSets, Dict(), 5 + 0x8000).team1Designs), first);
  // Synchronised sub-lists: team 2 takes team 1's set.
  GameplayRules_Kep& synced = Parse(std::string(kDesignSets) + "sync_player_design_sub_list = true", Dict(), 5);
  // What is shared is the position of the sub-list, not the designs. Team 1 can only have drawn
  // its first, so team 2 gets its own first, {'b1'}, where seed 5 alone gave it the third.
  EXPECT_EQ(Files(synced.team2Designs), (std::vector<std::string>{"b1"}));
}

// One unreadable file must not cost the rest of its list: 'x1' and 'x3' stay in order around the
// missing 'bad2', and the flag set keeps 'u1' without 'bad_u'. The two places word their errors
// differently, "Failed to read" for player designs and "Failed to load" for flag sets, so each
// text is checked by itself.
TEST_F(GameplayDefinition, UnreadableDesignsAreLeftOutWithAnError) {
  LogLines log;
  GameplayRules_Kep& rules = Parse(
      "gamemode = 'FieldBattle', player_design = { {'x1','bad2','x3'} },\n"
      "player_design_flags = { { name = 'gold', add_cars_to_pick = true, unlock_blueprints = {'u1','bad_u'},\n"
      "                          lock_blueprints = {'l1'} } }");
  EXPECT_EQ(Files(rules.team1Designs), (std::vector<std::string>{"x1", "x3"}));
  EXPECT_TRUE(log.Has("Failed to read design 'bad2' from GameplayDef", LOG_ERROR));
  ASSERT_EQ(rules.designFlagSets.size(), 1u);
  EXPECT_STREQ(rules.designFlagSets[0].name.c_str(), "gold");
  EXPECT_TRUE(rules.designFlagSets[0].addCarsToPick);
  ASSERT_EQ(rules.designFlagSets[0].unlockDesigns.size(), 1u);
  EXPECT_STREQ(rules.designFlagSets[0].unlockDesigns[0].file.c_str(), "u1");
  ASSERT_EQ(rules.designFlagSets[0].lockBlueprints.size(), 1u);
  EXPECT_TRUE(log.Has("Failed to load design 'bad_u' from GameplayDef", LOG_ERROR));
  // FieldBattle limits blueprint owners to 3 unless told.
  EXPECT_EQ(rules.maxBlueprintOwners, 3);
}

TEST_F(GameplayDefinition, WithoutItsEntryNoDesignIsRead) {
  // Written out here because Parse defines "T" and expects battle rules to come of it. The
  // GameplayDef table exists but lacks the gameplay asked for, and creation still succeeds.
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk("GameplayDef = {}", StringView("defs"), true));
  ASSERT_TRUE(CreateGameplayRules(StringView("m"), LevelRequest("levels/maps/m", "Missing")));
  // No entry, no battle-rules class: the base rules; nothing asked of the design files.
  EXPECT_EQ(GameplayRules_Kep::Current(), nullptr);
  EXPECT_TRUE(DesignReads().empty());
}

TEST_F(GameplayDefinition, RoundsAreBoundedAndCustomGamesOverride) {
  // outrun_num_rounds counts only once it exceeds what the wins ask for: with 2 wins, 3 rounds
  // still reserve 4, while 7 rounds raise the reserve to 7.
  EXPECT_EQ(Parse("num_wins = 2, outrun_num_rounds = 3").roundStatsReserve, 4u);
  EXPECT_EQ(Parse("num_wins = 2, outrun_num_rounds = 7").roundStatsReserve, 7u);
  // Negative or huge asks reserve what a battle can use.
  EXPECT_EQ(Parse("num_wins = -1").roundStatsReserve, 0u);
  EXPECT_EQ(Parse("num_wins = 1000000000").roundStatsReserve, 64u);

  Dict custom;
  // Both flags are set on purpose, to see which one decides the kind.
  custom.SetBool("custom_game", true);
  custom.SetBool("custom_brawl", true);
  Dict& brawl = custom.GetOrAddDict("customGameParams").GetOrAddDict("brawl");
  brawl.SetInt("numRound", 3);
  // Zero laps and zero reduction time are real settings. They must replace the entry's 5 laps and
  // 30 seconds, so the presence of the key has to decide, not whether its value is non-zero.
  brawl.GetOrAddDict("race").SetInt("laps", 0);
  brawl.GetOrAddDict("race").SetFloat("reductionTime", 0.0f);
  brawl.GetOrAddDict("respawn").SetBool("isAvailable", true);
  brawl.GetOrAddDict("respawn").SetFloat("time", 4.0f);
  // The death area's values arrive in the storm fields: duration 90 in stormDuration, startTime 20
  // in stormDelay and damage 3 in stormSpeed.
  brawl.GetOrAddDict("deathArea").SetFloat("duration", 90.0f);
  brawl.GetOrAddDict("deathArea").SetFloat("startTime", 20.0f);
  brawl.GetOrAddDict("deathArea").SetFloat("damage", 3.0f);
  GameplayRules_Kep& rules =
      Parse("gamemode = 'Race', num_wins = 1, laps = 5, race_max_duration_after_finish = 30", custom);
  EXPECT_EQ(rules.customGameKind, 1);  // a custom game wins over a brawl
  // The lobby's numRound of 3 replaces the entry's num_wins of 1.
  EXPECT_EQ(rules.roundsToWin, 3);
  EXPECT_EQ(rules.laps, 0u);
  EXPECT_EQ(rules.raceMaxDurationAfterFinish, 0.0f);
  EXPECT_EQ(rules.respawnTime, 4.0f);
  EXPECT_EQ(rules.stormDuration, 90.0f);
  EXPECT_EQ(rules.stormDelay, 20.0f);
  EXPECT_EQ(rules.stormSpeed, 3.0f);
  EXPECT_TRUE(rules.distributionByPlace);
}

// The hard limit is one and a half times the target, 100 giving 150. Setting the target through
// SetOriginTeamScore has to keep the two in step.
TEST_F(GameplayDefinition, TargetScoreAndItsHardLimit) {
  GameplayRules_Kep& rules = Parse("gamemode = 'TeamDeathmatch', origin_team_score = 100, max_number_overtimes = 2");
  EXPECT_EQ(rules.teamTargetScore, 100u);
  EXPECT_EQ(rules.teamScoreHardLimit, 150u);
  EXPECT_EQ(rules.maxNumberOvertimes, 2);
  LogLines log;
  // One and a half times 3000000000 is 4500000000, more than 32 unsigned bits can hold. The value
  // is refused with an error and 50 is used instead, with its limit of 75.
  rules.SetOriginTeamScore(3000000000u);
  EXPECT_EQ(rules.teamTargetScore, 50u);
  EXPECT_EQ(rules.teamScoreHardLimit, 75u);
  EXPECT_TRUE(log.Has("origin_team_score has set value more than possiblle. Changed to 50.", LOG_ERROR));
  // Another mode does not read it.
  EXPECT_EQ(Parse("gamemode = 'Assault', origin_team_score = 100").teamTargetScore, 0u);
}

// The variable holds gameplay names separated by semicolons, and Parse creates the gameplay "T".
// "TT;A" contains the letter but not the name, so a plain substring search would fail that row.
// The empty items in ";T;" do no harm.
TEST_F(GameplayDefinition, AutoSuicideMobGameplaysMatchWholeNames) {
  CVar* list = CVar::Find("sv_autoSuicideMobGameplays");
  ASSERT_NE(list, nullptr);
  const struct {
    const char* value;
    bool marked;
  } cases[] = {{"A;T", true}, {"T", true}, {"TT;A", false}, {"", false}, {"A;B", false}, {";T;", true}};
  for (const auto& c : cases) {
    // Set before Parse, since the mark is expected on the rules as soon as they are created.
    list->SetString(c.value);
    EXPECT_EQ(Parse("").autoSuicideMobs, c.marked) << c.value;
  }
  // Console variables outlive the fixture, so the list is emptied for the tests that follow.
  list->SetString("");
}

// Group 0 is neutral even to itself, and a group is a friend to itself. Friendly players turn 1
// against 2 from enemies into friends, yet 33 stays an enemy of 4 with the same setting. 64 is
// checked as the far end of the groups.
TEST_F(GameplayDefinition, RelationshipGroupsOfTheBattle) {
  using Kind = Game::ERelationshipKind;
  const struct {
    bool friendly;
    i32 a, b;
    Kind kind;
  } cases[] = {
      {false, 0, 0, Kind::Neutral}, {false, 0, 5, Kind::Neutral}, {false, 3, 3, Kind::Friend},
      {false, 1, 2, Kind::Enemy},   {true, 1, 2, Kind::Friend},   {true, 33, 4, Kind::Enemy},
      {true, 33, 33, Kind::Friend}, {true, 64, 0, Kind::Neutral}, {false, 64, 63, Kind::Enemy},
  };
  for (const auto& c : cases) {
    // The test does not reset the table between rows, so each Parse has to replace what the
    // previous one wrote. Groups 1 and 2, for example, go from enemies to friends when the setting
    // changes.
    Parse(std::string("gamemode = 'Assault', friendly_players = ") + (c.friendly ? "true" : "false"));
    EXPECT_EQ(m_relations.GetRelationship(c.a, c.b), static_cast<u8>(c.kind)) << c.a << " " << c.b;
  }
  // The hangar visit leaves them to the car editor.
  static i32 editorSetups = 0;
  RulesExternal().setupEditorRelationships = [] { ++editorSetups; };
  // Clears the groups written by the loop above. Otherwise the neutral answer for 1 and 1 below
  // could not show that the hangar visit wrote nothing of its own.
  m_relations.Reset();
  Parse("gamemode = 'Hangar_Visit', friendly_players = true");
  EXPECT_EQ(editorSetups, 1);
  EXPECT_EQ(m_relations.GetRelationship(1, 1), static_cast<u8>(Kind::Neutral));
  // In the program the garage's own groups answer.
  RulesExternal().setupEditorRelationships = nullptr;
  InstallBattleRulesHooks();
  m_relations.Reset();
  Parse("gamemode = 'Hangar_Visit', friendly_players = true");
  // Group 4 is the uneven one: friend to 2, enemy to 1 and 3, neutral to 5. Group 6 has no part in
  // the garage and is neutral even to itself. friendly_players is on here, yet 1 and 2 stay
  // enemies, so that setting does not reach these groups.
  const struct {
    i32 a, b;
    Kind kind;
  } garage[] = {
      {1, 1, Kind::Friend}, {5, 5, Kind::Friend},  {1, 2, Kind::Enemy},   {2, 3, Kind::Enemy},   {1, 4, Kind::Enemy},
      {3, 4, Kind::Enemy},  {5, 1, Kind::Enemy},   {5, 2, Kind::Enemy},   {5, 3, Kind::Enemy},   {2, 4, Kind::Friend},
      {4, 5, Kind::Neutral}, {33, 1, Kind::Enemy}, {5, 33, Kind::Enemy},  {6, 6, Kind::Neutral}, {1, 6, Kind::Neutral},
  };
  for (const auto& c : garage)
    EXPECT_EQ(m_relations.GetRelationship(c.a, c.b), static_cast<u8>(c.kind)) << c.a << " " << c.b;
  // The rules are destroyed while the hooks they were created under are still installed.
  DestroyGameplayRules();
  RemoveBattleRulesHooks();
}

TEST_F(GameplayDefinition, ParametersAndServicesOfTheBattle) {
  // Knows a single queue tag. A true isRankedEventQueue takes two answers: this one naming the
  // event "spring" and the next stub confirming that the event exists.
  RulesExternal().findQueueDef = [](const char* tag, Rules::QueueDefInfo* out) {
    if (std::string(tag) != "ranked_q") return false;
    out->isClanPvp = true;
    out->blueprintPool = 2;
    out->rankedEvent = "spring";
    return true;
  };
  RulesExternal().rankedEventExists = [](const char* name) { return std::string(name) == "spring"; };
  // The id is written even for a name it does not know. The check with 'light' at the end
  // therefore proves that the returned bool decides, not a non-zero id.
  RulesExternal().findGameplayModifier = [](const char* name, u32* id) {
    *id = 41;
    return std::string(name) == "heavy";
  };
  RulesExternal().findGameplayOverride = [](const char* gameplay, GameplayOverride* out) {
    // 0 is a real countdown here, not a mark for "no override", and must replace the entry's 12.
    out->countdownDuration = 0.0f;
    out->pickCarDuration = 25.0f;
    return std::string(gameplay) == "T";
  };
  static bool brawlUi = false;
  RulesExternal().setBrawlInterface = [](bool on) { brawlUi = on; };
  Dict params;
  params.SetString("queueTag", "ranked_q");
  Dict& team = params.GetOrAddDict("team_manager_config");
  DictArray& players = team.GetOrAddArray("players");
  Dict& p1 = players.Append().MakeDict();
  // Larger than 32 bits can hold, so an id narrowed anywhere on the way would not compare equal.
  p1.SetInt64("uid", 9000000000ll);
  p1.SetString("nickName", "ann");
  p1.SetInt("team", 2);
  Dict& p2 = players.Append().MakeDict();
  p2.SetInt("team", 70);
  Dict& bot = team.GetOrAddArray("bots").Append().MakeDict();
  bot.SetInt("team", 1);
  LogLines log;
  GameplayRules_Kep& rules =
      Parse("gamemode = 'Conquer', gameplay_modifier = 'heavy', ui_brawl = true, countdown_duration = 12, "
            "bot_behavior_override = 'sniper'",
            params);
  EXPECT_TRUE(rules.isClanPvp);
  EXPECT_TRUE(rules.isRankedEventQueue);
  EXPECT_EQ(rules.blueprintPool, 2);
  EXPECT_FALSE(rules.assistNoTimeLimit);
  // The modifier applies to the whole battle, so its id is expected in all the player slots, not
  // just those in use.
  for (u32 ref : rules.playerDefRef) EXPECT_EQ(ref, 41u);
  EXPECT_TRUE(brawlUi);
  // The override's countdown of 0 replaces both.
  EXPECT_EQ(rules.countdownDuration, 0.0f);
  EXPECT_EQ(rules.roundCountdownDuration, 0.0f);
  EXPECT_EQ(rules.pickCarDuration, 25.0f);
  EXPECT_EQ(rules.botBehaviorOverride, BOT_SNIPER);
  // The player with the impossible team 70 is kept in the list; only the team is set to 0.
  ASSERT_EQ(rules.teamManagerPlayers.size(), 2u);
  EXPECT_EQ(rules.teamManagerPlayers[0].uid, 9000000000ll);
  EXPECT_STREQ(rules.teamManagerPlayers[0].nickName.c_str(), "ann");
  EXPECT_EQ(rules.teamManagerPlayers[0].team, 2);
  // A team the battle cannot have is no team.
  EXPECT_EQ(rules.teamManagerPlayers[1].team, 0);
  EXPECT_TRUE(log.Has("team 70 of team_manager_config.players is not a team", LOG_ERROR));
  ASSERT_EQ(rules.teamManagerBots.size(), 1u);
  EXPECT_EQ(rules.teamManagerBots[0].botId, 0);  // no "botId": the default
  EXPECT_EQ(rules.teamManagerBots[0].team, 1);
  // An unknown modifier sets none.
  EXPECT_EQ(Parse("gameplay_modifier = 'light'").playerDefRef[7], 0u);
}
}  // namespace

namespace {
TEST_F(GameplayDefinition, ScoringRatingMobAndBotKeys) {
  // With the key absent the clan rating has its own defaults of 1, 60 and 1200. The second parse
  // gives an empty table instead, and then missing members read as 0, so absent and empty are
  // different cases.
  GameplayRules_Kep& plain = Parse("");
  EXPECT_EQ(plain.shieldDamageAbsorptionValue, 100.0f);
  EXPECT_EQ(plain.scoreCoeffByRatingMin, 0.3f);
  EXPECT_EQ(plain.scoreCoeffByRatingMax, 3.0f);
  EXPECT_EQ(plain.maxMobCars, 16);
  EXPECT_STREQ(plain.mobHudTaskTitle.c_str(), "MOB_TASK_TITLE");
  EXPECT_EQ(plain.clanPvpRating.victory, 1.0f);
  EXPECT_EQ(plain.clanPvpRating.minGameDuration, 60.0f);
  EXPECT_EQ(plain.clanPvpRating.maxGameDuration, 1200.0f);

  GameplayRules_Kep& rules = Parse(
      "score_reward_part_detach = 20, score_reward_kill = 50, shield_damage_absorption_value = -5,\n"
      "score_for_wave = {10, 'x', 30}, clan_pvp_rating_settings = {},\n"
      "bot_fire_rules = { {player_hp_perc = 0.8, hit_chance = 0.2}, {player_hp_perc = 0.3, hit_chance = 0.9} },\n"
      "mob_def = 'Wolf', mob_max_count = 4");
  // Only score_reward_part_detach is given, and its 20 also serves for important parts.
  EXPECT_EQ(rules.scoreRewardImportantPartDetach, 20);
  EXPECT_EQ(rules.scoreRewardKill, 50);
  // The value has a floor of 0.01, which both -5 here and the exact 0 further down end on.
  EXPECT_EQ(rules.shieldDamageAbsorptionValue, 0.01f);
  // The text 'x' becomes 0 and keeps its place, so the third wave still finds its 30.
  EXPECT_EQ(rules.scoreForWave, (std::vector<i32>{10, 0, 30}));
  EXPECT_EQ(rules.clanPvpRating.victory, 0.0f);
  EXPECT_EQ(rules.clanPvpRating.maxGameDuration, 0.0f);
  ASSERT_EQ(rules.botFireRules.size(), 2u);
  // The entry lists the 0.8 health rule first. After sorting, the 0.3 rule with its hit chance of
  // 0.9 leads.
  EXPECT_EQ(rules.botFireRules[0].hitChance, 0.9f);  // lowest health first
  EXPECT_STREQ(rules.mobDef.c_str(), "Wolf");
  EXPECT_EQ(rules.mobMaxCount, 4);
  EXPECT_EQ(Parse("shield_damage_absorption_value = 0").shieldDamageAbsorptionValue, 0.01f);

  // A custom game's rewards stand, 0 where it leaves them out.
  Dict custom;
  custom.SetBool("custom_game", true);
  custom.GetOrAddDict("customGameParams").GetOrAddDict("brawl").GetOrAddDict("score").SetInt("rewardPartDetach", 7);
  GameplayRules_Kep& lobby = Parse("score_reward_kill = 50, score_reward_part_detach = 20", custom);
  // The entry's 50 is not used as a fallback once a custom game supplies the scores. Nor is the
  // lobby's 7 for part detach passed on to important parts, unlike in a plain definition.
  EXPECT_EQ(lobby.scoreRewardKill, 0);
  EXPECT_EQ(lobby.scoreRewardPartDetach, 7);
  EXPECT_EQ(lobby.scoreRewardImportantPartDetach, 0);
}
// The back end's overrides of a gameplay come from the live "gameplay_override_settings" storage in the
// running program: they replace the definition's countdowns, pick time, helicopter detach coefficient
// and clan rating settings for that gameplay only.
TEST_F(GameplayDefinition, TheLiveOverridesOfTheGameplayReplaceItsDefinition) {
  // The storages are process-wide, so whatever exists is dropped first. They must be registered
  // and created before the container can be looked up by its key.
  DataStorage::Reset();
  RegisterDataStorages();
  DataStorage::CreateAll();
  auto* container = static_cast<GameplayOverrideSettingsContainer*>(
      DataStorage::FindByKey("gameplay_override_settings")->instance);
  ASSERT_NE(container, nullptr);
  GameplayOverrideSettings& t = container->settings.EmplaceBack();
  t.gameplayName = SharedString("T");
  t.countdownDuration = 0.0f;
  t.pickCarDuration = 25.0f;
  // The helicopter coefficient and the rating settings each come with a flag saying that they are
  // set. The two durations above have none.
  t.hasScoreCoeffPartDetachHelicopter = true;
  t.scoreCoeffPartDetachHelicopter = 0.25f;
  t.hasClanPvpRatingSettings = true;
  t.clanPvpRatingSettings.killsCoef = 9;
  t.clanPvpRatingSettings.detachCoef = 4;
  t.clanPvpRatingSettings.maxGameDurationSec = 900.0f;
  t.captureTime.PushBack(30.0f);
  t.captureTime.PushBack(20.0f);
  // Nothing is written through t after this point, as growing a list can move its elements.
  GameplayOverrideSettings& other = container->settings.EmplaceBack();
  other.gameplayName = SharedString("Other");
  other.countdownDuration = 5.0f;
  InstallBattleRulesHooks();
  // The capture times the mode set-up applies: the record's list; none without a record.
  ASSERT_NE(RulesExternal().overrideCaptureTimes, nullptr);
  std::vector<f32> times;
  EXPECT_TRUE(RulesExternal().overrideCaptureTimes("T", &times));
  EXPECT_EQ(times, (std::vector<f32>{30.0f, 20.0f}));
  // The same vector is passed again while it still holds 30 and 20. "Other" has a record without
  // capture times, so the call returns true and has to empty the list.
  EXPECT_TRUE(RulesExternal().overrideCaptureTimes("Other", &times));
  EXPECT_TRUE(times.empty());
  EXPECT_FALSE(RulesExternal().overrideCaptureTimes("NoSuchGameplay", &times));
  const char* entry =
      "countdown_duration = 12, round_countdown_duration = 8, pick_car_duration = 14, "
      "score_coeff_part_detach_helicopter = 0.5, clan_pvp_rating_settings = {kills_coef = 2}";
  // With its record, then (the record gone) without one: a gameplay keeps its definition.
  const struct {
    f32 countdown, roundCountdown, pick, helicopterDetach;
    i32 kills, detach;
    f32 maxDuration;
  } cases[] = {{0.0f, 0.0f, 25.0f, 0.25f, 9, 4, 900.0f}, {12.0f, 8.0f, 14.0f, 0.5f, 2, 0, 0.0f}};
  for (const auto& c : cases) {
    const GameplayRules_Kep& rules = Parse(entry);
    EXPECT_EQ(rules.countdownDuration, c.countdown);
    EXPECT_EQ(rules.roundCountdownDuration, c.roundCountdown);
    EXPECT_EQ(rules.pickCarDuration, c.pick);
    EXPECT_EQ(rules.scoreCoeffPartDetachHelicopter, c.helicopterDetach);
    EXPECT_EQ(rules.clanPvpRating.kills, c.kills);
    EXPECT_EQ(rules.clanPvpRating.detach, c.detach);
    EXPECT_EQ(rules.clanPvpRating.maxGameDuration, c.maxDuration);
    // Removes the record of "T" after the first pass. "Other" then stands first during the second
    // pass, and its countdown of 5 must not be picked up by "T". The last erase leaves the list
    // empty.
    container->settings.EraseAt(0);
  }
  DestroyGameplayRules();
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().findGameplayOverride, nullptr);
  EXPECT_EQ(RulesExternal().overrideCaptureTimes, nullptr);
  DataStorage::Reset();
}

// A Dronepocalypse draws one element of "leviathans" by the level seed, after the design picks (here
// none), as every peer does; the element's texts are the bosses' definitions, anything else is skipped.
TEST_F(GameplayDefinition, OneLeviathanElementIsDrawnByTheLevelSeed) {
  const char* entry = "gamemode = 'Dronepocalypse', leviathans = { {'boss_a', true, 'boss_b'}, {'boss_c'}, 'loose' }";
  // What each element should yield: the bare true inside the first is skipped, and 'loose' is not
  // a table, so drawing it gives no boss at all.
  const std::vector<std::vector<std::string>> elements = {{"boss_a", "boss_b"}, {"boss_c"}, {}};
  std::vector<bool> drawn(3, false);
  // Seed 1 is the only one here that draws the third element and seed 6 the only one that draws
  // the second. Without either of them the final check on drawn fails. 40000 does not fit in 15
  // bits and tests the masking.
  for (u32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 40000u}) {
    // The expected draw is worked out here independently of the rules. For seed 1 the state
    // becomes 2745024, its upper half is 41, and 41 % 3 is 2, the third element. Seed 40000 is
    // first masked to 7232 and ends on element 0. The product may exceed 32 bits; unsigned
    // arithmetic wraps, which the sequence relies on.
    u32 state = seed & 0x7FFFu;
    state = state * 214013u + 2531011u;
    const u32 index = ((state >> 16) & 0x7FFFu) % 3u;
    drawn[index] = true;
    GameplayRules_Kep& rules = Parse(entry, Dict(), seed);
    std::vector<std::string> names;
    for (const String& n : rules.leviathanNames) names.emplace_back(n.c_str());
    EXPECT_EQ(names, elements[index]) << "seed " << seed;
  }
  EXPECT_TRUE(drawn[0] && drawn[1] && drawn[2]) << "the seeds reach every element";
  // An empty list leaves nothing to draw from, and must give no names instead of dividing by its
  // size of zero.
  EXPECT_TRUE(Parse("gamemode = 'Dronepocalypse', leviathans = {}").leviathanNames.empty());
}
// A start countdown of three valid steps (an invalid name skipped with its error): the cars freeze,
// the events come 1, 2 and 3 s on, and the cars are released at 3.5 s.
TEST_F(GameplayDefinition, TheStartCountdownHoldsTheCarsUntilItHasRun) {
  static std::vector<bool> freezes;
  // The list is static, so it would keep the entries of an earlier run if the test were repeated
  // in one process.
  freezes.clear();
  RulesExternal().setCarsFrozen = [](bool frozen) { freezes.push_back(frozen); };
  LogLines log;
  GameplayRules_Kep& rules = Parse(
      "race_countdown = { {event='Count3', delay=1}, {event='Count2', delay=1}, {event='9bad'}, {event='Go', delay=1} }");
  // The test moves the global frame clock by hand, so the whole timer is saved here and put back
  // at the end.
  const FrameTimer saved = g_FrameTimer;
  g_FrameTimer.realTime = 10.0;
  FakeNetworkSystem net;
  net.active = true;
  // The battle's activation starts the countdown.
  rules.SetState(BATTLE_ACTIVE, 0);
  // A step of zero length: the freeze has to come at once, before time has moved on.
  rules.Update(0.0f);
  EXPECT_EQ(freezes, std::vector<bool>{true});
  EXPECT_TRUE(log.Has("GameplayRules_Kep::StartRaceCountdown: `race_countdown[3].event` is not valid def name.", LOG_ERROR));
  std::vector<f64> releasedAt;
  // Forty steps of 0.1 s reach 4 s, past the expected release. The clock is computed from the
  // start each time, so rounding errors do not add up.
  for (int step = 1; step <= 40; ++step) {
    g_FrameTimer.realTime = 10.0 + step * 0.1;
    rules.Update(0.1f);
    // Keeps the time of the first step by which a second freeze call has arrived. The size check
    // after the loop shows that no third one followed.
    if (freezes.size() == 2 && releasedAt.empty()) releasedAt.push_back(g_FrameTimer.realTime - 10.0);
  }
  ASSERT_EQ(freezes.size(), 2u);
  EXPECT_FALSE(freezes[1]);
  u32 events = 0;
  // Counts only messages that begin with the two bytes of a gameplay event, 166 and 5, since the
  // battle may send others. The length is tested first so that a one-byte message is not read past
  // its end.
  for (const FakeNetworkSystem::Sent& sent : net.sent) events += sent.bytes.size() > 1 && sent.bytes[0] == 166 && sent.bytes[1] == 5;
  EXPECT_EQ(events, 3u) << "the three valid steps";
  ASSERT_EQ(releasedAt.size(), 1u);
  // The release is noticed at the first step at or after it, up to 0.1 s late; the rest of the
  // tolerance is for rounding.
  EXPECT_NEAR(releasedAt[0], 3.5, 0.11);
  g_FrameTimer = saved;
}

// A mode may name its bots' design table ("bot_design"); without the key, or with an empty name, the
// bots drive the default table.
TEST_F(GameplayDefinition, AModesBotDesignTableReplacesTheDefaultOne) {
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "DesignPreset_BotDefault = { 'default.xml' } OwnBots = { 'own_a.xml', 'own_b.xml' }", StringView("defs"), true));
  struct Case {
    const char* entry;
    std::vector<std::string> reads;
  } cases[] = {
      {"bot_design = 'OwnBots'", {"own_a.xml", "own_b.xml"}},
      {"bot_design = ''", {"default.xml"}},
      {"num_bots = 4", {"default.xml"}},
  };
  for (const Case& c : cases) {
    GameplayRules_Kep& rules = Parse(c.entry);
    // Cleared after Parse, so only the files read by LoadBotDesigns are compared.
    DesignReads().clear();
    rules.LoadBotDesigns();
    EXPECT_EQ(DesignReads(), c.reads) << c.entry;
    EXPECT_EQ(rules.botDesignPool.size(), c.reads.size()) << c.entry;
    DestroyGameplayRules();
  }
  // A table that is not there is the error it always was, and no bot design comes in.
  LogLines log;
  GameplayRules_Kep& rules = Parse("bot_design = 'Missing'");
  DesignReads().clear();
  rules.LoadBotDesigns();
  // A table that is named but missing does not fall back to the default one, although
  // 'default.xml' is still defined and an empty name would use it.
  EXPECT_TRUE(DesignReads().empty());
  EXPECT_TRUE(log.Has("Cannot find global scrptTable 'Missing' for bot spawn (or it's empty)", LOG_ERROR));
}

}  // namespace
}  // namespace Game_Gameplay_Rules_GameplayDefinition_test
