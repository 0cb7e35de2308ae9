// A usable object's settings from its definition's keys.
#include <gtest/gtest.h>

#include <string>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Entity_UsableDef_test {
namespace {
using Durnvale::EInteractionUserType;

class UsableDef : public ScriptFixture {
 protected:
  // Runs the source as an assignment to the global T, then reads the settings from that table. T
  // keeps the table referenced after the stack is popped, so it stays alive while InitFromDef
  // reads it.
  UsableComponent Load(const char* source) {
    const std::string code = std::string("T = ") + source;
    EXPECT_EQ(Run(code.c_str()), "ok");
    lua_getglobal(L, "T");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    UsableComponent u;
    u.InitFromDef(t, "test_def");
    return u;
  }
};

TEST_F(UsableDef, NoKeysGiveAnInstantCarObjectOfThreeSecondsAndTenMetres) {
  const UsableComponent u = Load("{}");
  EXPECT_EQ(u.userType, EInteractionUserType::Car);
  EXPECT_EQ(u.useMode, 0);
  EXPECT_EQ(u.useTime, 3.0f);
  EXPECT_EQ(u.useRadius, 10.0f);
  EXPECT_EQ(u.cooldown, 0.0f);
  EXPECT_STREQ(u.title.c_str(), "");
  EXPECT_EQ(u.progressColor, 0xFFFFFFFFu);
  EXPECT_EQ(u.icon, 0u);
  EXPECT_FALSE(u.oneAtATime || u.hideHint || u.showLootWnd || u.staticOnly);
  EXPECT_TRUE(errors.empty());
}

TEST_F(UsableDef, TheHoldFlagsPickTheMode) {
  struct Case {
    const char* keys;
    i32 mode;
  };
  // The first flag that is true wins, in the order button (2), horn (3), wait (1). The fourth row
  // shows that a use_hold_button key, even when false, keeps use_mode from being read; use_mode
  // counts in the last row, where no flag is present.
  const Case cases[] = {
      {"{ use_hold_button = true, use_hold_horn = true, use_wait_seen = true }", 2},
      {"{ use_hold_horn = true, use_wait_seen = true }", 3},
      {"{ use_wait_seen = true }", 1},
      {"{ use_hold_button = false, use_mode = 3 }", 0},
      {"{ use_mode = 3 }", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.keys).useMode, c.mode) << c.keys;
}

TEST_F(UsableDef, TextsFlagsColourAndIconAreRead) {
  const UsableComponent u = Load(
      "{ use_message_title = 'Supply crate', use_message = 'Hold to open', use_cooldown = 5, use_time = 1.5,"
      " use_radius = 6, use_one_at_a_time = true, use_hide_hint = true, use_show_loot_wnd = true,"
      " use_timer_individual = true, use_only_one = true, use_progress_color = 4278255360, use_icon = 'crate',"
      " user_type = 'Character', static_only = true }");
  EXPECT_STREQ(u.title.c_str(), "Supply crate");
  EXPECT_STREQ(u.message.c_str(), "Hold to open");
  EXPECT_EQ(u.cooldown, 5.0f);
  EXPECT_EQ(u.useTime, 1.5f);
  EXPECT_EQ(u.useRadius, 6.0f);
  EXPECT_TRUE(u.oneAtATime && u.hideHint && u.showLootWnd && u.useTimerIndividual && u.useOnlyOne && u.staticOnly);
  // 4278255360 is 0xFF00FF00, which is above the signed 32-bit range and must survive the trip
  // through a script number.
  EXPECT_EQ(u.progressColor, 0xFF00FF00u);
  EXPECT_EQ(u.icon, NameTable::Intern(StringView("crate")));
  EXPECT_EQ(u.userType, EInteractionUserType::Character);
  // -1 wraps to the same 32 bits as opaque white, so negative input is accepted here.
  EXPECT_EQ(Load("{ use_progress_color = -1 }").progressColor, 0xFFFFFFFFu) << "a signed white";
}

TEST_F(UsableDef, BadValuesAreLoggedAndKeepTheirDefaults) {
  struct Case {
    const char* keys;
    const char* logged;
  };
  // 8589934592 is 2 to the power 33, too large for 32 bits, so it has to be refused and not cut
  // down to 0.
  const Case cases[] = {
      {"{ user_type = 'Boat' }", "user_type"},
      {"{ use_cooldown = -2 }", "use_cooldown"},
      {"{ use_progress_color = 8589934592 }", "use_progress_color"},
      {"{ use_progress_color = 'red' }", "use_progress_color"},
  };
  for (const Case& c : cases) {
    // Cleared for each row, or a message from an earlier row with the same key could satisfy this
    // one.
    errors.clear();
    const UsableComponent u = Load(c.keys);
    EXPECT_TRUE(LoggedContaining(c.logged)) << c.keys;
    // All three defaults are checked in every row, so a bad value in one key must not disturb the
    // others either.
    EXPECT_EQ(u.userType, EInteractionUserType::Car) << c.keys;
    EXPECT_EQ(u.cooldown, 0.0f) << c.keys;
    EXPECT_EQ(u.progressColor, 0xFFFFFFFFu) << c.keys;
  }
}
}  // namespace
}  // namespace Game_Entity_UsableDef_test
