// The quest and stripe script events: player lists with their refusals, empty names and values not
// above 0, in the order the checks come.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"

namespace Game_App_Script_QuestScriptFunctions_test {
namespace {
using QuestScript = carscript::CarScriptTest;

// The rows pin the order of checks as well as their texts. SV_StripeScriptEvent('x', 5) complains
// of argument 1, so the name's type is checked before the player's; SV_QuestScriptEvent('3', 'e')
// shows that a numeric string is not taken as a slot.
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
  // A refused call can still answer text: a duplicate or out-of-range slot gives back the event
  // name 'e', while an empty list gives "ok". The result alone does not tell acceptance from
  // refusal, so each row checks the log too.
  for (const Case& c : cases) {
    // The capture is made anew for each row, so an error from an earlier row cannot satisfy or
    // spoil this one.
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
}

}  // namespace
}  // namespace Game_App_Script_QuestScriptFunctions_test
