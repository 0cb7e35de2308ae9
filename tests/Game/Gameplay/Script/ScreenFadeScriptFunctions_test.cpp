// Script screen fades over a running level: one at a time per player, and their course on the game
// clock.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/UI/UiServices.h"
#include "Game/Control/ScriptFadeLogic.h"

namespace Game_Gameplay_Script_ScreenFadeScriptFunctions_test {
namespace screenfade_test {
using ScreenFadeScript = carscript::CarScriptTest;

// Runs ScreenFade through the script system and reads the outcome back from ScriptFadeLogic, the
// store of one fade per player. A table of calls covers acceptance, refusal and argument errors at
// a fixed game time of 10. The clock is then moved by hand and GameLogic::Update carries player 0
// through the states. The last part needs that player idle again, since a new fade is accepted
// only then.
TEST_F(ScreenFadeScript, OneFadeAPlayerAtATime) {
  g_FrameTimer.gameTime = 10.0;
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"ScreenFade({ playerIdx = 0, fadeTime = 1, hideTime = 2, color = '255 0 0' })", "1"},
      {"ScreenFade({ playerIdx = 0, fadeTime = 1, color = '0 0 0' })", "0"},  // the first still runs
      {"ScreenFade({ playerIdx = 5, color = '10 20 30 40' })", "1"},          // sequences are per player
      {"ScreenFade({ playerIdx = 32, color = '255 0 0' })", "ScreenFade: Incorrect playerIdx."},
      {"ScreenFade({ playerIdx = -1, color = '255 0 0' })", "ScreenFade: Incorrect playerIdx."},
      {"ScreenFade({ playerIdx = 1 })", "ScreenFade: Incorrect color name."},
      {"ScreenFade({ playerIdx = 1, color = 'no such colour' })", "ScreenFade: Incorrect color name."},
      {"ScreenFade('x')", "Bad #0 argument type: table expected"},
      {"ScreenFade()", "Not enough arguments: 1 expected, but got just 0"},
  };
  for (const Case& c : cases) {
    // Call answers "ok" when the script ran, with the value left in the global r; otherwise it
    // answers the error text itself. tostring lets both kinds be compared as strings.
    const std::string r = Call(std::string("tostring(") + c.call + ")");
    if (r == "ok") {
      const char* s = nullptr;
      ScriptSystem::Get()->Globals().GetString("r", s);
      EXPECT_STREQ(s, c.result) << c.call;
    } else {
      EXPECT_EQ(r, c.result) << c.call;
    }
  }
  // The refused black fade left the first one untouched: still red, with full alpha added to the
  // three given components, and ending its fade-in at 10 + 1 = 11.
  const ScriptFadeLogic::Player& p = ScriptFadeLogic::Get()->At(0);
  EXPECT_EQ(p.state, ScriptFadeLogic::kFadingIn);
  EXPECT_EQ(p.colour, 0xFFFF0000u);
  EXPECT_DOUBLE_EQ(p.endTime, 11.0);
  // The local player's screen fades in; in, shown, out and idle again as the game clock runs.
  ASSERT_NE(UI::GetFadeWindow(), nullptr);
  EXPECT_TRUE(UI::GetFadeWindow()->IsVisible());
  // A phase is over at its end time, not after it: in until 10 + 1 = 11, shown until 11 + 2 = 13,
  // out until 13 + 1 = 14.
  struct Step {
    f64 time;
    u8 state;
  } steps[] = {{10.5, ScriptFadeLogic::kFadingIn}, {11.0, ScriptFadeLogic::kShown},
               {13.0, ScriptFadeLogic::kFadingOut}, {14.0, ScriptFadeLogic::kIdle}};
  for (const Step& s : steps) {
    g_FrameTimer.gameTime = s.time;
    GameLogic::Update(0.0f);
    EXPECT_EQ(ScriptFadeLogic::Get()->At(0).state, s.state) << s.time;
  }
  const char colours[] = "<Colors><Color name=\"night\" value=\"0 0 40\"/></Colors>";
  // The length leaves out the terminating zero of the array.
  ASSERT_TRUE(NamedColorTable::LoadFromText(colours, sizeof colours - 1, "colors.xml"));
  EXPECT_EQ(Call("tostring(ScreenFade({ color = 'Night' }))"), "ok") << "the named colours as the UI knows them";
  // No playerIdx means player 0, and 'Night' finds "night" whatever the case. Blue 40 is 0x28.
  EXPECT_EQ(ScriptFadeLogic::Get()->At(0).colour, 0xFF000028u);
  // Only accepted fades take a number: the refused second call used none, so this one is 2.
  EXPECT_EQ(ScriptFadeLogic::Get()->At(0).sequence, 2u);
  // The colour table is global and would stay filled for later tests.
  NamedColorTable::Clear();
}

}  // namespace screenfade_test
}  // namespace Game_Gameplay_Script_ScreenFadeScriptFunctions_test
