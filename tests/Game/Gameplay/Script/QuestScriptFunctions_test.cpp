// The quest and stripe script events: player lists with their refusals, empty names and values not
// above 0, in the order the checks come.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Game/Gameplay/Rules/QuestObserver.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Objectives/QuestDefs.h"

namespace Game_Gameplay_Script_QuestScriptFunctions_test {
namespace {
using QuestScript = carscript::CarScriptTest;
// Serves both as the mode number of the rules and as a bit position in a quest's mode mask.
constexpr i32 kExplorationMode = 12;  // the game-mode table's "Exploration"

// A refusal shows in the log and not reliably in the result: an empty player list gives "ok" along
// with an error. The order differs between the functions. The quest event reports a bad player
// argument first, while the stripe event with both arguments wrong reports the name, '#1'.
TEST_F(QuestScript, PlayerListsNamesAndValues) {
  struct Case {
    const char* call;
    const char* result;
    const char* error;  // the one error logged, or null
  } cases[] = {
      {"SV_QuestScriptEvent({0, 0}, 'e')", "e", "SV_QuestScriptEvent. Duplicate playerIdx 0."},
      {"SV_QuestScriptEvent({1, 40, 2}, 'e')", "e", "SV_QuestScriptEvent. Invalid playerIdx 40."},
      {"SV_QuestScriptEvent({}, 'e')", "ok", "SV_QuestScriptEvent. players are empty."},
      {"SV_QuestScriptEvent({1, 2}, 'e', 0)", "ok", "SV_QuestScriptEvent. Invalid value 0."},
      {"SV_QuestScriptEvent(3, '')", "", "SV_QuestScriptEvent. eventName is empty."},
      {"SV_QuestScriptEvent('3', 'e')", "Bad #0 argument type: float expected", nullptr},
      {"SV_QuestScriptEvent(3, 5)", "Bad #1 argument type: string expected", nullptr},
      {"SV_QuestScriptEvent(3, 'e', 'x')", "Bad #2 argument type: float expected", nullptr},
      {"SV_QuestScriptEvent({1, 2}, 'e', 2)", "ok", nullptr},
      {"SV_StripeScriptEvent(3, 'e', 0)", "0", "SV_StripeScriptEvent. Invalid value 0."},
      {"SV_StripeScriptEvent(32, 'e')", "e", "SV_StripeScriptEvent. Invalid playerIdx 32."},
      {"SV_StripeScriptEvent(3, '')", "", "SV_StripeScriptEvent. eventName is empty."},
      {"SV_StripeScriptEvent('x', 5)", "Bad #1 argument type: string expected", nullptr},
      {"SV_StripeScriptEvent(3, 'e', 4)", "ok", nullptr},
      {"SV_OnExplorationEventComplete(-1)", "ok", "SV_OnExplorationEventComplete. Invalid playerIdx -1."},
      {"SV_OnExplorationEventComplete(3)", "ok", nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
}

// An exploration event counts for the player's exploration quest in the exploration mode only (the
// rules' mode number; their mode text names no mode, and the event never counted).
TEST_F(QuestScript, AnExplorationEventCountsInTheExplorationModeOnly) {
  // Static so that the hook below can read it without capturing anything. It keeps its content
  // between runs, so it is reset on the next line.
  static QuestBattleInfo battle;
  battle = QuestBattleInfo{};
  battle.rulesExist = true;
  battle.gameMode = kExplorationMode;
  const QuestObserver::Services saved = QuestObserver::Hooks();
  QuestObserver::Hooks().battle = [] { return battle; };
  // Answers with the same pilot, mission present, for any slot.
  QuestObserver::Hooks().player = [](u32) {
    QuestPlayerInfo p;
    p.name = SharedString("pilot");
    p.mission.present = true;
    return p;
  };
  // An empty design reported as found.
  QuestObserver::Hooks().design = [](u32, QuestDesign* out) {
    *out = QuestDesign{};
    return true;
  };
  QuestDefs::Clear();
  QuestDef explore;
  explore.name = SharedString("explore");
  explore.type = QUEST_EXPLORATION_EVENT;
  // One bit for each mode: 1 << 12 is 4096, so the quest is open in the exploration mode alone.
  explore.gameModes = 1u << kExplorationMode;
  QuestDefs::Add(explore);
  QuestList list;
  list.entries.push_back(QuestListEntry{SharedString("explore"), 0, false, 0});
  // The list has one entry, so each offset from 1 on is set to 1, its end. The loop includes
  // kQuestSlotKinds itself, so the last offset is set too.
  for (u32 k = 1; k <= kQuestSlotKinds; ++k) list.offsets[k] = 1;
  QuestObserver::InitPlayer(3, 0, list, nullptr, nullptr);
  QuestObserver::CheckCarDesign(3);
  // -1 means that the quest isn't in the player's results, which keeps it apart from a quest that
  // is there with no progress.
  auto progress = [] {
    for (const QuestResult& r : QuestObserver::GetResults(3, 0, true))
      if (r.name.Equals(StringView("explore"))) return r.value;
    return -1;
  };
  // If the quest weren't accepted, the later check for 0 would say nothing about modes, so the
  // test stops here.
  ASSERT_EQ(progress(), 0);
  {
    // The rules live only in this block and are gone before the clean-up. The battle hook says
    // exploration all along and just gameplayType changes, so the difference between the two calls
    // comes from the rules' own number.
    GameplayRules_Kep rules;
    rules.gameplayType = Rules::MODE_TEAM_PVP;
    EXPECT_EQ(Call("SV_OnExplorationEventComplete(3)"), "ok");
    // The script got "ok" in this mode as well, so progress is the one sign that the event was
    // dropped.
    EXPECT_EQ(progress(), 0) << "another mode";
    rules.gameplayType = kExplorationMode;
    EXPECT_EQ(Call("SV_OnExplorationEventComplete(3)"), "ok");
    // Exactly 1: the event sent in the other mode wasn't kept and added later.
    EXPECT_EQ(progress(), 1) << "the exploration mode";
  }
  // Player and definitions are static state and would leak into other tests. They are cleared
  // while this test's hooks are still in place, and the hooks are restored last.
  QuestObserver::ClearPlayer(3);
  QuestDefs::Clear();
  QuestObserver::Hooks() = saved;
}

}  // namespace
}  // namespace Game_Gameplay_Script_QuestScriptFunctions_test
