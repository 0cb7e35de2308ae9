// The rules' storm and UI requests as start-up installs them: the storm area made from its
// definition at its place and set closing in (on the game clock, whatever the frame clock reads), a
// straight front taking the storm's pace, a missing definition refused with an error, the tiebreak's
// death area on the level road, the tiebreak's UI events reaching the installed game UI, and the live
// mob count's HUD task given, updated and taken back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Game/Gameplay/Modes/ModePresentation.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/WorldEntities/SuddenDeathArea.h"
#include "../../UI/QuietGameUi.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_ModePresentation_test {
using namespace Rules;

const char* const kDefs = R"(Def = {
  Circle = { class = "RoundSuddenDeathArea" },
  Front = { class = "SuddenDeathArea" },
  Marker = { class = "TagPoint" },
})";
const char* const kLevel =
    "<EntityContainer>"
    "<Entity Def=\"Marker\" Name=\"RoundSuddenDeathStart\" Guid=\"5c1e0a77-0041-4b2d-8e11-3c5f9d2a0001\" "
    "PosHex=\"42200000 0 41a00000\"/>"
    "</EntityContainer>";

struct RecordingUi : QuietGameUi {
  void PostUiEvent(const char* name, const char* first, const char* second) override {
    std::string line = name;
    if (first) line += std::string("|") + first;
    if (second) line += std::string("|") + second;
    events.push_back(line);
  }
  void SetBrawlMode(bool brawl) override { brawlModes.push_back(brawl); }
  std::vector<std::string> events;
  std::vector<bool> brawlModes;
};

class ModePresentationTest : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/storm/scene.mxml", kLevel);
    ASSERT_TRUE(GameLogic::Init());
    PlayerTable::Clear();
    GameUi::Set(&ui);
    Start("levels/maps/storm");
    // The two clocks apart, so a storm timed on the wrong one shows.
    g_FrameTimer.realTime = 1000.0;
    g_FrameTimer.gameTime = 40.0;
  }
  void TearDown() override {
    GameUi::Set(nullptr);
    PlayerTable::Clear();
    g_FrameTimer.realTime = 0.0;
    GameLogicLevelTest::TearDown();
  }
  static u32 Def(const char* name) { return NameTable::Intern(StringView(name)); }
  RecordingUi ui;
};

TEST_F(ModePresentationTest, TheStormAreaIsMadeAtItsPlaceAndClosesInOnTheGameClock) {
  // Reached from start-up, not only by a direct call.
  ASSERT_NE(RulesExternal().startStorm, nullptr);
  StormStart storm;
  storm.definition = Def("Circle");
  storm.placeAt = Vec3(1.0f, 2.0f, 3.0f);
  storm.centre = Vec3(40.0f, 0.0f, 20.0f);
  storm.radius = 25.0f;
  storm.start = 1005.0;  // five seconds from now on the frame clock
  storm.end = 1035.0;
  storm.hasSpeed = true;
  storm.speed = 5000.0f;  // above the area's damage range
  RulesExternal().startStorm(storm);
  ASSERT_EQ(RoundSuddenDeathArea::All().Size(), 1u);
  const RoundSuddenDeathArea& area = *RoundSuddenDeathArea::All()[0];
  EXPECT_EQ(area.GetTransform().position, Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_FLOAT_EQ(area.m_radius, 1000.0f);  // its own until the move starts
  EXPECT_TRUE(area.moving);
  EXPECT_EQ(area.targetPosition, Vec3(40.0f, 0.0f, 20.0f));
  EXPECT_FLOAT_EQ(area.targetRadius, 25.0f);
  EXPECT_DOUBLE_EQ(area.moveStartTime, 45.0);
  EXPECT_DOUBLE_EQ(area.moveEndTime, 75.0);
  EXPECT_FLOAT_EQ(area.m_damage, 1000.0f);
}

TEST_F(ModePresentationTest, AFrontTakesThePaceAndAMissingDefinitionMakesNothing) {
  const struct {
    const char* def;
    bool hasSpeed;
    f32 speed;
    bool made;
    f32 frontSpeed;  // for a front: its pace afterwards
  } cases[] = {
      {"Front", true, 0.0001f, true, 0.001f},  // clamped to the least pace
      {"Front", false, 0.0f, true, 1.0f},      // no speed given: its own stays
      {"NoSuchStorm", true, 2.0f, false, 0.0f},
  };
  for (const auto& c : cases) {
    LogLines log;
    StormStart storm;
    storm.definition = Def(c.def);
    storm.hasSpeed = c.hasSpeed;
    storm.speed = c.speed;
    EngineEntity* made = ModePresentation::StartStorm(storm);
    EXPECT_EQ(made != nullptr, c.made) << c.def;
    EXPECT_EQ(log.Errors().empty(), c.made) << c.def;
    if (!made) continue;
    ASSERT_TRUE(made->IsA(SuddenDeathArea::s_class));
    EXPECT_FLOAT_EQ(static_cast<SuddenDeathArea*>(made)->m_speed, c.frontSpeed) << c.def;
    made->Remove();
  }
}

TEST_F(ModePresentationTest, TheTiebreakOpensItsDeathAreaAndTellsTheGameUi) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_CONQUER;
  rules.tiebreakerDuration = 20.0f;
  rules.tiebreakerDeathAreaEnabled = true;
  rules.tiebreakerDeathAreaDef = Def("Circle");
  rules.tiebreakerDeathAreaDuration = 90.0f;
  rules.StartTiebreaker();
  ASSERT_EQ(RoundSuddenDeathArea::All().Size(), 1u);
  const RoundSuddenDeathArea& area = *RoundSuddenDeathArea::All()[0];
  // Placed on the level's start entity and closing to a radius of 10 over the area's duration.
  EXPECT_EQ(area.GetTransform().position, Vec3(40.0f, 0.0f, 20.0f));
  EXPECT_EQ(area.targetPosition, Vec3(40.0f, 0.0f, 20.0f));
  EXPECT_FLOAT_EQ(area.targetRadius, 10.0f);
  EXPECT_DOUBLE_EQ(area.moveStartTime, 40.0);
  EXPECT_DOUBLE_EQ(area.moveEndTime, 130.0);

  // Without a local player the local team is 1.
  rules.OnTiebreakWaiting(0, 1);
  rules.OnTiebreakWaiting(2, 0);
  EXPECT_EQ(ui.events, (std::vector<std::string>{"TiebreakStarted", "TiebreakWaitingAlly", "TiebreakWaitingAlly"}));

  // The texts and the brawl switch go through as given.
  RulesExternal().uiEventTexts("Exploration_Location", "LOC_RIDGE", "FACTION_NOMADS");
  RulesExternal().setBrawlInterface(true);
  EXPECT_EQ(ui.events.back(), "Exploration_Location|LOC_RIDGE|FACTION_NOMADS");
  EXPECT_EQ(ui.brawlModes, std::vector<bool>{true});
}
TEST_F(ModePresentationTest, TheLiveMobCountIsATaskOfEveryPlayerInTheBattle) {
  const bool ownHud = GameplayHudState::Get() == nullptr;
  if (ownHud) GameplayHudState::Create();
  GameplayHudState& hud = *GameplayHudState::Get();
  // A script's own task stays whatever the mob task does.
  HudTask scripted;
  scripted.id = 3;
  hud.AddOrReplaceTask(scripted, 1u << 0);
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(6).state = PlayerTable::PLAYER_RESERVED;  // not in the battle yet
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_PVE;
  rules.mobMaxCount = 4;
  rules.mobSpawnPeriod = 10;
  rules.mobHudTaskId = 7;
  rules.mobHudTaskIcon = String("ico_mob");
  const auto mobTask = [&](u32 slot) -> const HudTask* {
    for (const HudTask& t : hud.Tasks(slot))
      if (t.id == 7) return &t;
    return nullptr;
  };

  rules.spawnedMobs = {101, 102};
  rules.PublishLiveMobCount();  // given to the players in the battle
  for (u32 slot : {0u, 5u}) {
    const HudTask* task = mobTask(slot);
    ASSERT_NE(task, nullptr) << slot;
    EXPECT_EQ(task->title, String("MOB_TASK_TITLE"));
    EXPECT_EQ(task->desc, String("MOB_TASK_TEXT"));
    EXPECT_EQ(task->ico, String("ico_mob"));
  }
  EXPECT_EQ(mobTask(6), nullptr);

  rules.spawnedMobs = {101, 102, 103};
  rules.PublishLiveMobCount();  // held: its value is the live count
  EXPECT_EQ(mobTask(0)->param1, 3);
  EXPECT_EQ(mobTask(5)->param1, 3);

  rules.spawnedMobs.clear();
  rules.PublishLiveMobCount();  // no mobs: the task goes
  EXPECT_EQ(mobTask(0), nullptr);
  EXPECT_EQ(mobTask(5), nullptr);
  ASSERT_EQ(hud.Tasks(0).Size(), 1u);
  EXPECT_EQ(hud.Tasks(0)[0].id, 3);
  if (ownHud) GameplayHudState::Destroy();
}
}  // namespace Game_Gameplay_Modes_ModePresentation_test
