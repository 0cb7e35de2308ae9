// The module's console variables: found by name, held to their ranges, and the ones with effects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SOVariables.h"

namespace GameShared_ServerObject_SOVariables_test {
namespace {

// Sets up the command system on first use, so that each test can run alone or after the others. An
// unknown name gives null, which callers have to check.
CVar* Var(const char* name) {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  return CVar::Find(StringView(name));
}

}  // namespace

TEST(SOVariables, FoundWithoutRegardToCaseWithTheirDefaults) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"so_dirtySaveDelay", "60000"},
      {"SO_SUICIDEDELAY", "30000"},
      {"so_timerdeviatecf", "0.15"},
      {"soReg_hbInterval", "3000"},
      {"soReg_ownFilter", ""},
      {"ah_maxSellPrice", "9999999"},
      {"Clan.RestrictCrossPlatformMembers", "0"},
      {"User.BramorStoreServerPlatform", "None"},
      {"clan_minRequiredActivityPoints", "35000;75000;250000;450000;800000"},
  };
  for (const Case& c : cases) {
    CVar* v = Var(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_TRUE(v->IsDefault()) << c.name;
    // Floats are compared as numbers, since their printed form need not match the text in the
    // table.
    if (v->Type() == CVAR_FLOAT)
      EXPECT_FLOAT_EQ(v->Float(), std::strtof(c.text, nullptr)) << c.name;
    else
      EXPECT_STREQ(v->GetString(), c.text) << c.name;
  }
  // The modified flag depends on what has been done to the variable, so it is masked out and only
  // the fixed flags are compared.
  EXPECT_EQ(Var("clanWars_firstDay")->Flags() & ~u32(CVAR_MODIFIED), 0x1600u);
}

TEST(SOVariables, RangesClampNewValues) {
  struct Case {
    const char* name;
    const char* set;
    i32 expect;
  } cases[] = {
      {"so_dirtySaveDelay", "0", 1},       {"so_suicideDelay", "500", 1000},
      {"so_loadingTimeout", "999", 1000},  {"ah_fee", "150", 99},
      {"ah_minSellPrice", "0", 1},         {"so_extendedPopLogs", "5", 1},
      {"so_suicideDelay", "45000", 45000},
  };
  for (const Case& c : cases) {
    CVar* v = Var(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    // A value out of range is accepted and pulled to the nearest bound, not refused: 500 for
    // so_suicideDelay becomes 1000, while 45000 is in range and stays.
    EXPECT_TRUE(v->SetString(StringView(c.set))) << c.name;
    EXPECT_EQ(v->Int(), c.expect) << c.name;
    // Variables live as long as the process, so a changed value would reach later tests, such as
    // the one that expects defaults.
    v->ResetToDefault();
  }
}

TEST(SOVariables, CircuitAndProfilerThresholdTakeEffectAtOnce) {
  CVar* circuit = Var("sv_circuit");
  ASSERT_NE(circuit, nullptr);
  // With the hooks installed, the text of an ObjID starts with the current sv_circuit value. They
  // are global and are removed below, once the texts have been compared.
  SOInstallIdTextHooks();
  ASSERT_TRUE(circuit->SetString(StringView("stage")));
  EXPECT_STREQ((ObjID{8, 0}).ToString().c_str(), "stage:svc:SOService:0");
  ASSERT_TRUE(circuit->SetString(StringView("")));
  EXPECT_STREQ((ObjID{8, 0}).ToString().c_str(), ":svc:SOService:0");
  SetObjIDTextHooks(nullptr, nullptr);

  CVar* prof = Var("so_makecallProfThreshold");
  ASSERT_NE(prof, nullptr);
  ASSERT_TRUE(prof->SetString(StringView("25.5")));
  EXPECT_FLOAT_EQ(SOMakeCallProfThresholdMs(), 25.5f);
  // A second value shows that each change reaches the threshold, not just the first one.
  ASSERT_TRUE(prof->SetString(StringView("10")));
  EXPECT_FLOAT_EQ(SOMakeCallProfThresholdMs(), 10.0f);
}
}  // namespace GameShared_ServerObject_SOVariables_test
