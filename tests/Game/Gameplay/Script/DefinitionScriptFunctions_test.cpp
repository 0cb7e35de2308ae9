// Definition lookups from scripts: a HUD type's icon and an avatar's by interned name (nil for none),
// and a faction level's experience with its exact faction name and its range 1..n-1.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/HudComponent.h"
#include "GameShared/Durnvale/ProgressionDefs.h"

namespace Game_Gameplay_Script_DefinitionScriptFunctions_test {
namespace {

class DefinitionScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    m_before = HudTypeDefTable::Get();
    m_huds.Add(StringView("boss"))->hudIco = NameTable::Intern(StringView("ico_boss"));
    m_huds.Add(StringView("plain"));
    m_huds.BuildIndex();
    HudTypeDefTable::Install(&m_huds);
    FactionDefs& factions = FactionDefs::Global();
    factions.Clear();
    for (u32 f = 0; f < FactionDefs::kFactionCount; ++f) {
      FactionDef& d = factions.Append();
      for (i32 level = 0; level < (f == 2 ? 31 : 2); ++level) d.levels.PushBack({level * 100});
    }
    AvatarDefs::Global().Clear();
    AvatarDefs::Global().Append({SharedString("wolf"), NameTable::Intern(StringView("ui_wolf"))});
  }
  void TearDown() override {
    HudTypeDefTable::Install(m_before);
    FactionDefs::Global().Clear();
    AvatarDefs::Global().Clear();
    CarScriptTest::TearDown();
  }
  static std::string R() {
    Lua("__s = tostring(r)");
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return s ? s : "";
  }
  const HudTypeDefTable* m_before = nullptr;
  HudTypeDefTable m_huds;
};

TEST_F(DefinitionScript, LookupsAndTheirErrors) {
  struct Case {
    const char* call;
    const char* result;
    const char* value;  // r as text after a successful call
    const char* error;  // the one error logged, or null
  } cases[] = {
      {"GetHudTypeDefIco('boss')", "ok", "ico_boss", nullptr},
      {"GetHudTypeDefIco('nobody')", "ok", "nil", nullptr},
      {"GetHudTypeDefIco('')", "ok", "nil", nullptr},
      {"GetHudTypeDefIco()", "Not enough arguments: 1 expected, but got just 0", nullptr, nullptr},
      {"GetAvatarDefUiIcon('wolf')", "ok", "ui_wolf", nullptr},
      {"GetAvatarDefUiIcon('fox')", "ok", "nil", nullptr},
      {"GetFactionLevelRequiredExperience('Traders', 1)", "ok", "100", nullptr},
      {"GetFactionLevelRequiredExperience('Traders', 30)", "ok", "3000", nullptr},
      {"GetFactionLevelRequiredExperience('Traders', 31)", "31", nullptr,
       "GetFactionLevelRequiredExperience(): Invalid level 31 for faction 'Traders'. Traders's available levels: 1-30."},
      {"GetFactionLevelRequiredExperience('Base', 0)", "0", nullptr,
       "GetFactionLevelRequiredExperience(): Invalid level 0 for faction 'Base'. Base's available levels: 1-1."},
      {"GetFactionLevelRequiredExperience('traders', 1)", "1", nullptr,
       "GetFactionLevelRequiredExperience(): Invalid faction name 'traders'."},
      {"GetFactionLevelRequiredExperience('Traders', '1')", "Bad #1 argument type: float expected", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    Lua("r = nil");
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    if (c.value) {
      EXPECT_EQ(R(), c.value) << c.call;
    }
    ExpectOnlyError(log, c.error, c.call);
  }
}

TEST_F(DefinitionScript, AFactionTableShortOfSevenIsRefusedNotRead) {
  FactionDefs::Global().Clear();
  FactionDefs::Global().Append().levels.PushBack({0});
  LogLines log;
  EXPECT_EQ(Call("GetFactionLevelRequiredExperience('Firestarters', 1)"), "1");
  ExpectOnlyError(log, "GetFactionLevelRequiredExperience(): Invalid level 1 for faction 'Firestarters'. "
                       "Firestarters's available levels: 1-0.",
                  "short table");
}

// The faction table as the game data load reads it from the script global `Faction`: each faction's
// "level" array, entry 0 no level, reading stopped at the first element that is no table, a missing
// "exp_require" counting 1.
TEST_F(DefinitionScript, TheFactionTableIsReadFromTheFactionGlobal) {
  ASSERT_TRUE(Lua("Faction = { Base = { level = { { exp_require = 10 }, { exp_require = 25 } } },"
                  " Traders = { level = { { exp_require = 7 }, {}, 'broken', { exp_require = 99 } } } }"));
  LogLines load;
  FactionDef::LoadDefs(ScriptSystem::Get()->Globals());
  ASSERT_EQ(FactionDefs::Global().Count(), FactionDefs::kFactionCount);
  EXPECT_TRUE(load.Has("Cannot acquire table 'Faction.Military' for Faction definition", LOG_WARNING));
  EXPECT_TRUE(load.Errors().empty()) << load.Errors()[0];

  struct Case {
    const char* call;
    const char* result;  // "ok" or the raised text
    const char* value;   // r after a successful call
  } cases[] = {
      {"GetFactionLevelRequiredExperience('Base', 1)", "ok", "10"},
      {"GetFactionLevelRequiredExperience('Base', 2)", "ok", "25"},
      {"GetFactionLevelRequiredExperience('Base', 3)", "3", nullptr},
      {"GetFactionLevelRequiredExperience('Traders', 2)", "ok", "1"},
      {"GetFactionLevelRequiredExperience('Traders', 3)", "3", nullptr},
      {"GetFactionLevelRequiredExperience('Military', 1)", "1", nullptr},
  };
  for (const Case& c : cases) {
    Lua("r = nil");
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    if (c.value) {
      EXPECT_EQ(R(), c.value) << c.call;
    }
  }

  // Without the global the table stays empty: lookups refuse instead of reading seven empty records.
  ASSERT_TRUE(Lua("Faction = nil"));
  LogLines missing;
  FactionDef::LoadDefs(ScriptSystem::Get()->Globals());
  EXPECT_EQ(FactionDefs::Global().Count(), 0u);
  EXPECT_TRUE(missing.Has("Cannot acquire global table 'Faction'", LOG_ERROR));
}

}  // namespace
}  // namespace Game_Gameplay_Script_DefinitionScriptFunctions_test
