// The modes' start work at the server's battle start, and the car-hero damage scale of bots.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_Gameplay_Rules_ModeStart_test {
namespace modestart_test {
using namespace Rules;

// Showroom and trigger calls share one list, so a test can check their order against each other as
// well as their number.
std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}
std::vector<std::pair<u32, f32>>& Scales() {
  static std::vector<std::pair<u32, f32>> s;
  return s;
}
// Returns a reference to the pointer so that the test can set it and the spawnTeamBoss lambda,
// which captures nothing, can read it.
EngineEntity*& Boss() {
  static EngineEntity* b = nullptr;
  return b;
}

class ModeStart : public EntityWorldFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    Calls().clear();
    Scales().clear();
    RulesExternal() = RulesServices();
    RulesExternal().setupHangarShowroom = [] { Calls().push_back("showroom"); };
    RulesExternal().triggerEntity = [](const char* name) { Calls().push_back(std::string("trigger ") + name); };
    RulesExternal().scaleCarDamage = [](u32 slot, f32 factor) { Scales().emplace_back(slot, factor); };
  }
  // Undoes SetUp in reverse: the hooks and the player table are reset before the base fixture is
  // torn down.
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
};

TEST_F(ModeStart, TeamBossesAreMadeWhereTheirSpotsAreListed) {
  Boss() = Create("boss_of_team_2");
  // Team 1 has a missing spot, team 2 a boss, team 3 a spot where the boss could not be made.
  RulesExternal().spawnTeamBoss = [](i32 team, EngineEntity** boss) {
    if (team == 1) return 1;
    if (team == 2) *boss = Boss();
    // Team 3 gets the same answer as team 2 but its boss pointer is left unwritten, so the answer
    // 2 alone does not mean that a boss exists. Teams above 3 answer 0.
    return team <= 3 ? 2 : 0;
  };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  rules.SV_StartModeWork();
  // The rules keep a reference, not a pointer, and teamObjectives is indexed by the team number
  // itself.
  EXPECT_EQ(Game::ResolveEntityReference(rules.teamObjectives[2].entity), Boss());
  EXPECT_EQ(Game::ResolveEntityReference(rules.teamObjectives[1].entity), nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(rules.teamObjectives[3].entity), nullptr);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ModeStart, AHangarVisitSetsUpItsShowroomAndTriggersThePreviewAndAssaultWithoutTagPointsHasNoBombs) {
  {
    GameplayRules_Kep visit;
    visit.gameplayType = MODE_HANGAR_VISIT;
    visit.SV_StartModeWork();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"showroom", "trigger StartPreviewRelay"}));
  }
  // No level with the bombs' tag points: an error, and the bomb references stay empty.
  GameplayRules_Kep assault;
  assault.gameplayType = MODE_BOMBER_ASSAULT;
  assault.SV_StartModeWork();
  EXPECT_EQ(assault.GetBombEntityRefs()[0], -1);
  EXPECT_EQ(assault.GetBombEntityRefs()[1], -1);
  // Both entries are from the hangar visit above; the assault start added none.
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(ModeStart, EachBotCarTakesTheHeroScaleOnce) {
  PlayerTable::At(1).bot = true;
  PlayerTable::At(2).bot = false;
  const struct {
    const char* name;
    bool hero;
    f32 scale;
    i32 gameplay;
    std::vector<std::pair<u32, f32>> want;
  } cases[] = {
      {"a hero in the battle: the bot's car, once", true, 0.5f, MODE_ASSAULT, {{1, 0.5f}}},
      {"no hero", false, 0.5f, MODE_ASSAULT, {}},
      {"scale 1", true, 1.0f, MODE_ASSAULT, {}},
      {"a negative scale counts as 0", true, -2.0f, MODE_ASSAULT, {{1, 0.0f}}},
      {"not in the PvE layout", true, 0.5f, MODE_PVE, {}},
  };
  for (const auto& c : cases) {
    Scales().clear();
    // Each case has its own rules object, while the player table stays as set above. Slot 2 is no
    // bot and so appears in none of the expected lists.
    GameplayRules_Kep rules;
    rules.gameplayType = c.gameplay;
    rules.anyCarHero = c.hero;
    rules.botCarHeroDamageScale = c.scale;
    // The spawn itself applies the scale. In the first case this call records {1, 0.5}, and the
    // direct calls further down must add nothing to it.
    rules.SpawnPlayer(1, false);
    rules.SpawnPlayer(2, false);
    // The battle becoming active does not scale the same car again.
    rules.ApplyBotHeroDamageScale(1);
    rules.ApplyBotHeroDamageScale(2);
    EXPECT_EQ(Scales(), c.want) << c.name;
  }
}

TEST_F(ModeStart, ARespawnedBotCarTakesTheHeroScaleAgain) {
  PlayerTable::At(1).bot = true;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.anyCarHero = true;
  rules.botCarHeroDamageScale = 0.5f;
  rules.SpawnPlayer(1, false);
  // The scale is taken once per car, not once per slot: the second spawn brings a new car, so the
  // same slot is recorded twice.
  rules.SpawnPlayer(1, true);
  EXPECT_EQ(Scales().size(), 2u);
}
}  // namespace modestart_test
}  // namespace Game_Gameplay_Rules_ModeStart_test
