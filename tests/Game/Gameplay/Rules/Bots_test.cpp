// Bots: how many fill the battle, mirrored designs over two teams, the rating window around the
// players, the preselection drawn by the level seed, the fixed rotation and the picks by range.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_Bots_test {
namespace bots_test {
using namespace Rules;

class Bots : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
  }
  void TearDown() override {
    PlayerManager::Hooks().teamLayout = nullptr;
    CVar::Find("sv_forceNumBots")->SetString("-1");
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  static void Human(u32 slot, i32 ur, u64 party = 0) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.designUr = ur;
    r.partyId = party;
    r.uid = 1000 + slot;
  }
  static void Pool(GameplayRules_Kep& rules, std::initializer_list<std::pair<const char*, i32>> designs, i32 type = 0) {
    for (const auto& [name, ur] : designs) {
      BotDesignEntry e;
      e.design.SetString("name", name);
      e.file = name;
      e.ur = ur;
      e.blueprintType = type;
      rules.botDesignPool.push_back(std::move(e));
    }
    rules.m_botDesignsLoaded = true;
  }
  static u32 BotCount() {
    u32 n = 0;
    for (u32 slot = 0; slot < 32; ++slot)
      n += PlayerTable::At(slot).state != PlayerTable::PLAYER_EMPTY && PlayerTable::At(slot).bot;
    return n;
  }
};

TEST_F(Bots, TheFillTopsUpToTheDesiredParticipantsAfterTheTeamManagersBots) {
  CVar::Find("sv_forceNumBots")->SetString("16");
  for (u32 slot = 0; slot < 5; ++slot) Human(slot, 5000);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;  // no teams: no mirroring
  rules.teamManagerBots = {{7, 0}, {8, 0}};
  Pool(rules, {{"a", 5000}});
  rules.SelectBotDesigns(16);
  rules.AddBotPlayers();
  EXPECT_EQ(BotCount(), 2u + 9u);
  // Bots fill from slot 31 down; the team manager's first.
  EXPECT_EQ(PlayerTable::At(31).botId, 7);
  EXPECT_EQ(PlayerTable::At(30).botId, 8);
  EXPECT_TRUE(PlayerTable::At(21).bot);
  EXPECT_EQ(PlayerTable::At(20).state, static_cast<u32>(PlayerTable::PLAYER_EMPTY));
  EXPECT_STREQ(rules.botCarDesign[25].GetString("name", ""), "a");
  EXPECT_EQ(PlayerTable::At(25).designUr, 5000);

  // Fewer desired than humans: none, never negative.
  PlayerTable::Clear();
  for (u32 slot = 0; slot < 5; ++slot) Human(slot, 5000);
  CVar::Find("sv_forceNumBots")->SetString("3");
  rules.teamManagerBots.clear();
  rules.AddBotPlayers();
  EXPECT_EQ(BotCount(), 0u);
}

TEST_F(Bots, WithoutDesignsNoBotIsAdded) {
  CVar::Find("sv_forceNumBots")->SetString("4");
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.m_botDesignsLoaded = true;
  LogLines log;
  rules.AddBotPlayers();
  EXPECT_EQ(BotCount(), 0u);
  EXPECT_TRUE(log.Has("AddMoreBotPlayers: skip adding bots due to bot designs list is empty.", LOG_ERROR));
}

TEST_F(Bots, TwoTeamsGetEachDesignOnceAPiece) {
  CVar::Find("sv_forceNumBots")->SetString("6");
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  ASSERT_EQ(rules.GetGameplayTeamCount(), 2u);
  // Entering the game gives each slot the team of the rules' layout (two teams here), as the program's
  // player manager does.
  PlayerManager::Hooks().teamLayout = [] { return 0; };
  Pool(rules, {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}});
  rules.SelectBotDesigns(6);
  EXPECT_EQ(rules.botPreselection.size(), 3u);  // 6 over 2 teams
  rules.AddBotPlayers();
  std::map<std::string, std::vector<i32>> teamsOf;
  for (u32 slot = 0; slot < 32; ++slot)
    if (PlayerTable::At(slot).bot)
      teamsOf[rules.botCarDesign[slot].GetString("name", "")].push_back(PlayerTable::At(slot).relationshipGroup);
  ASSERT_EQ(teamsOf.size(), 3u);
  for (auto& [name, teams] : teamsOf) {
    std::sort(teams.begin(), teams.end());
    EXPECT_EQ(teams, (std::vector<i32>{1, 2})) << name;
  }
}

// The bots' design names reach the battle report's bots' list through the program's entry road,
// where entering clears the slot before the bot's design is set.
TEST_F(Bots, EachBotsDesignNamesJoinTheBotsList) {
  CVar::Find("sv_forceNumBots")->SetString("4");
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  PlayerManager::Hooks().teamLayout = [] { return 0; };
  InstallBattleRulesHooks();
  Pool(rules, {{"a", 0}, {"b", 0}});
  const char* const kParts[2][2] = {{"cabin_x", "gun_y"}, {"cabin_x", "wheel_z"}};
  for (u32 i = 0; i < 2; ++i) {
    Dict& design = rules.botDesignPool[i].design;
    Dict& chassis = design.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), kParts[i][0]);
    chassis.SetString(SharedStringKey("pos"), "0 0 0");
    design.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), kParts[i][1]);
  }
  rules.SelectBotDesigns(4);  // both designs, once a team
  const u32 seed = SharedRandom::State();
  rules.AddBotPlayers();
  // The bots are named from the player table's name list, each name once, drawn in turn.
  std::vector<std::string> botNames;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot)
    if (PlayerTable::At(slot).bot) botNames.emplace_back(PlayerTable::At(slot).name.c_str());
  ASSERT_EQ(botNames.size(), 4u);
  ASSERT_EQ(BotCount(), 4u);
  for (u32 i = 0; i < botNames.size(); ++i)
    for (u32 j = i + 1; j < botNames.size(); ++j) EXPECT_NE(botNames[i], botNames[j]);
  const u32 after = SharedRandom::State();
  SharedRandom::Seed(seed);
  PlayerTable::Clear();
  char picked[64];
  ASSERT_TRUE(RulesExternal().nextBotName(picked, sizeof picked));
  SharedRandom::Seed(seed);
  EXPECT_STREQ(picked, PlayerManager::PickBotName());
  SharedRandom::Seed(after);
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().nextBotName, nullptr);
  std::vector<std::string> names;
  for (u32 id : rules.botPartNames) names.emplace_back(NameTable::GetText(id));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cabin_x", "gun_y", "wheel_z"}));
  EXPECT_TRUE(rules.humanPartNames.empty());
}

TEST_F(Bots, TheRatingWindowAroundThePlayers) {
  struct Case {
    const char* what;
    std::vector<std::tuple<u32, i32, u64>> humans;  // slot, ur, party
    bool competitive;
    i32 minUR, maxUR;
  } cases[] = {
      {"one player: widened to the delta", {{0, 5000, 0}}, false, 4500, 5500},
      {"far apart: as they are", {{0, 3000, 0}, {1, 9000, 0}}, false, 3000, 9000},
      {"competitive: the delta below the best", {{0, 3000, 0}, {1, 9000, 0}}, true, 8000, 9000},
      {"a party counts its best", {{0, 3000, 5}, {1, 7000, 5}, {2, 5000, 0}}, false, 5000, 7000},
      {"nobody: the parameters' defaults", {}, false, 0, 99999},
  };
  for (const Case& c : cases) {
    PlayerTable::Clear();
    for (const auto& [slot, ur, party] : c.humans) Human(slot, ur, party);
    GameplayRules_Kep rules;
    rules.hasQueueDef = true;
    rules.queueDef.competitiveBotSelection = c.competitive;
    const BotRatingRange r = rules.GetBotRatingRange();
    EXPECT_EQ(r.minUR, c.minUR) << c.what;
    EXPECT_EQ(r.maxUR, c.maxUR) << c.what;
    EXPECT_EQ(r.botDelta, 1000) << c.what;
  }
}

TEST_F(Bots, ThePreselectionIsTheSameForTheSameSeedAndFallsBackToTheClosestCar) {
  Human(0, 5000);
  auto order = [&] {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_FREE_FOR_ALL;
    Pool(rules, {{"a", 4600}, {"b", 5000}, {"c", 5400}, {"d", 9000}, {"e", 4900}});
    rules.SelectBotDesigns(4);
    std::vector<u32> picks;
    for (const auto& p : rules.botPreselection) picks.push_back(p.index);
    return picks;
  };
  const std::vector<u32> first = order();
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(first, order());
  EXPECT_EQ(std::find(first.begin(), first.end(), 3u), first.end());  // 9000 is outside the window
  // Nothing in the window: the closest car still serves.
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  Pool(rules, {{"far", 20000}, {"near", 8000}});
  LogLines log;
  rules.SelectBotDesigns(2);
  ASSERT_FALSE(rules.botPreselection.empty());
  EXPECT_EQ(rules.botPreselection[0].index, 1u);
  EXPECT_TRUE(log.Has("BotDesign: Cant select any carDesign for bots for minUR = 4500, maxUR = 5500, botDelta = 1000",
                      LOG_ERROR));
  bool special = true;
  const BotDesignEntry* picked = rules.GetSelectedBotDesign(7, 0, special);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->file.c_str(), std::string("near"));
  EXPECT_FALSE(special);
  // No helicopter was preselected: logged, and a random pool design serves.
  LogLines log2;
  EXPECT_NE(rules.GetSelectedBotDesign(0, 2, special), nullptr);
  EXPECT_TRUE(log2.Has("no preselected blueprints fit specified type 'Helicopter'", LOG_ERROR));
}

// The modes of fixed designs draw no preselection: their bots take a pool design without an error,
// while a team mode with nothing preselected still reports it.
TEST_F(Bots, AModeOfFixedDesignsPicksWithoutAPreselectionSilently) {
  Human(0, 5000);
  for (const auto& [mode, reported] : std::vector<std::pair<i32, bool>>{{MODE_FIELD_BATTLE, false},
                                                                        {MODE_DRONEPOCALYPSE, false},
                                                                        {MODE_DEATHMATCH_RANDOM_DESIGN, false},
                                                                        {MODE_TEAM_DEATHMATCH, true}}) {
    SCOPED_TRACE(mode);
    GameplayRules_Kep rules;
    rules.gameplayType = mode;
    Pool(rules, {{"a", 5000}});
    if (mode == MODE_TEAM_DEATHMATCH) rules.botPreselection.clear();
    else rules.SelectBotDesigns(4);
    EXPECT_TRUE(rules.botPreselection.empty());
    LogLines log;
    bool special = true;
    const BotDesignEntry* picked = rules.GetSelectedBotDesign(3, 0, special);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->file.c_str(), std::string("a"));
    EXPECT_EQ(log.Has("no preselected blueprints fit specified type 'Car'", LOG_ERROR), reported);
  }
}

TEST_F(Bots, TheRotationAndThePicksByRange) {
  {
    GameplayRules_Kep rules;
    Pool(rules, {{"a", 100}, {"b", 200}, {"c", 300}});
    const BotDesignEntry* first = rules.SelectNextBotDesign();
    ASSERT_NE(first, nullptr);
    const BotDesignEntry* second = rules.SelectNextBotDesign();
    const BotDesignEntry* third = rules.SelectNextBotDesign();
    const BotDesignEntry* fourth = rules.SelectNextBotDesign();
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_EQ(first, fourth);  // one full cycle
    EXPECT_EQ(rules.PickBotDesignInRange(150, 250), 1);
    EXPECT_EQ(rules.PickBotDesignInRange(1000, 2000), 2);  // none in range: the closest
  }
  GameplayRules_Kep empty;  // one rules object at a time
  LogLines log;
  EXPECT_EQ(empty.PickBotDesignInRange(0, 10), -1);
  EXPECT_TRUE(log.Has("BotDesign: Cant select any carDesign for bot with minUR = 0, maxUR = 10", LOG_ERROR));
}
// At the initial spawn bots take helicopters where a team's humans fly fewer than the others'.
TEST_F(Bots, HelicopterBotsEvenTheHumansHelicopters) {
  CVar::Find("Gameplay.AllowHelicopterBots")->SetString("1");
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.hasQueueDef = true;
  rules.queueDef.carDesignSlotTypes = 1u | 4u;  // cars and helicopters
  Pool(rules, {{"car", 0}});
  Pool(rules, {{"heli", 0}}, 2);
  rules.botPreselection = {{0, false}, {1, false}};
  auto place = [](u32 slot, i32 team, bool bot, u8 type) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.blueprintType = type;
  };
  for (u32 s = 0; s < 3; ++s) place(s, 1, false, 2);  // team 1's humans fly three helicopters
  place(3, 1, true, 2);                               // a helicopter bot beside them
  for (u32 s = 10; s < 14; ++s) place(s, 2, true, 0);  // team 2: four car bots
  rules.BalanceHelicopterBots();
  CVar::Find("Gameplay.AllowHelicopterBots")->SetString("0");
  u32 team2Helis = 0;
  for (u32 s = 10; s < 14; ++s) team2Helis += PlayerTable::At(s).blueprintType == 2;
  EXPECT_EQ(team2Helis, 3u);
  EXPECT_EQ(PlayerTable::At(3).blueprintType, 0);  // team 1's target is none
  EXPECT_STREQ(rules.botCarDesign[10].GetString("name", ""), "heli");
}

// The hand-made bots come from the modes' list for the players' rating window, outside custom games,
// flagged modes and the partner publisher; the one placed keeps its own name and look.
std::vector<std::pair<i32, i32>> g_specialWindows;
void TwoSpecialBots(i32 minUR, i32 maxUR, std::vector<BotDesignEntry>* out) {
  g_specialWindows.emplace_back(minUR, maxUR);
  for (const char* name : {"Raven", "Mole"}) {
    BotDesignEntry e;
    e.design.SetString("name", name);
    e.name = name;
    e.ur = 5000;
    e.look.avatar = SharedString(name);
    e.look.stamp = SharedString("gold");
    e.look.stampLevel = 2;
    out->push_back(std::move(e));
  }
}

TEST_F(Bots, SpecialBotsComeFromTheModesListAndKeepTheirNameAndLook) {
  Human(0, 5000);
  struct Case {
    const char* what;
    i32 customGameKind;
    bool flaggedMode;
    bool partner;
    bool loaded;
  } cases[] = {
      {"a matchmade battle", 0, false, false, true},
      {"a custom game", 1, false, false, false},
      {"a mode whose type row sets the flag", 0, true, false, false},
      {"the partner publisher", 0, false, true, false},
  };
  for (const Case& c : cases) {
    g_specialWindows.clear();
    RulesExternal().specialBots = &TwoSpecialBots;
    PlayerManager::Hooks().partnerPublisher = c.partner ? +[] { return true; } : nullptr;
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_FREE_FOR_ALL;
    rules.customGameKind = c.customGameKind;
    rules.gameplayTypeFlag = c.flaggedMode;
    rules.LoadBotDesigns();
    EXPECT_EQ(rules.specialBots.size(), c.loaded ? 2u : 0u) << c.what;
    if (c.loaded) {
      EXPECT_EQ(g_specialWindows, (std::vector<std::pair<i32, i32>>{{4500, 5500}})) << c.what;
    }
  }
  PlayerManager::Hooks().partnerPublisher = nullptr;

  // A player already has the bot's name: the bot's is numbered, its look is its own.
  PlayerTable::At(0).name = "Raven";
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_FREE_FOR_ALL;
  rules.LoadBotDesigns();
  ASSERT_EQ(rules.specialBots.size(), 2u);
  rules.AddBot(31, 0, rules.specialBots[0], true, false);
  const PlayerTable::Record& bot = PlayerTable::At(31);
  EXPECT_TRUE(bot.bot);
  EXPECT_NE(std::string(bot.name.c_str()), "Raven");
  EXPECT_EQ(std::string(bot.name.c_str()).rfind("Raven", 0), 0u) << bot.name.c_str();
  EXPECT_EQ(bot.appearance.avatar, SharedString("Raven"));
  EXPECT_EQ(bot.appearance.stamp, SharedString("gold"));
  EXPECT_EQ(bot.appearance.stampLevel, 2);
  EXPECT_STREQ(rules.botCarDesign[31].GetString("name", ""), "Raven");
}
}  // namespace bots_test
}  // namespace Game_Gameplay_Rules_Bots_test
