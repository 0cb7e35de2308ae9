// The service console variables: defaults and ranges, and key material that starts empty and stays out
// of sight.
#include "GameShared/ServiceVariables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/ConsoleRun/CmdRunner.h"

namespace GameShared_ServiceVariables_test {
namespace {

// Checks the service console variables as process-wide objects reached through ServiceVars, with
// no server behind them. The first test walks the key variables and expects empty defaults plus
// the secret and read-only flags, then makes sure ordinary settings do not carry the secret flag.
// The second compares names, default texts and flags with a table, sets values outside three
// ranges, and looks variables up by name. Values set here would outlive the test, so each changed
// variable is reset.
TEST(ServiceVariables, SecretsStartEmptyAndHidden) {
  for (CVar* v :
       {&ServiceVars::quorrinSignKey, &ServiceVars::quorrinDirtyFilterGameKey, &ServiceVars::quorrinDirtyFilterSignKey,
        &ServiceVars::steamPublisherKeyBramor, &ServiceVars::steamPublisherKeyVesnor}) {
    EXPECT_STREQ(v->DefaultText(), "") << v->Name();
    EXPECT_TRUE(v->HasFlag(CVAR_SECRET)) << v->Name();
    EXPECT_TRUE(v->HasFlag(CVAR_READONLY)) << v->Name();
  }
  // Endpoints and other settings are not secrets.
  EXPECT_FALSE(ServiceVars::quorrinAuthUrl.HasFlag(CVAR_SECRET));
  EXPECT_FALSE(ServiceVars::quorrinGameCode.HasFlag(CVAR_SECRET));
}

TEST(ServiceVariables, DefaultsAndRanges) {
  struct Case {
    CVar* v;
    const char* name;
    const char* defaultText;
    u32 flags;
  };
  const Case cases[] = {
      {&ServiceVars::mmTopBorderRERating, "mm_topBorderRERating", "600", 0x200},
      {&ServiceVars::mmStrictReservation, "MM.StrictReservation", "1", 0x1200},
      {&ServiceVars::adventureDailyDuration, "sv_adventureDailyDuration", "0", 0x1600},
      {&ServiceVars::quorrinGameCode, "Quorrin.GameCode", "901", 0},
      {&ServiceVars::quorrinAreaId, "Quorrin.AreadId", "1", 0},
      {&ServiceVars::tradeRegulatorCooldown, "user_tradeRegulatorCooldown", "3600", 0x600},
      {&ServiceVars::loadingAdviceIdx, "gameui_loadingAdviceIdx", "-1", 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.v->Name(), c.name);
    EXPECT_STREQ(c.v->DefaultText(), c.defaultText) << c.name;
    // The modified bit is masked out, so the row describes the declaration and does not depend on
    // whether something set the variable earlier in the process.
    EXPECT_EQ(c.v->Flags() & ~u32(CVAR_MODIFIED), c.flags) << c.name;
  }
  // Ranges clamp what is set.
  ServiceVars::mmTopBorderCWRating.SetInt(50);
  // 50 lies below the range and comes back as its lower bound, 100; the two checks after it go
  // over the upper bounds, 1.0 and 99.
  EXPECT_EQ(ServiceVars::mmTopBorderCWRating.Int(), 100);
  ServiceVars::mmBorderRERatingCoeff.SetFloat(1.5f);
  EXPECT_EQ(ServiceVars::mmBorderRERatingCoeff.Float(), 1.0f);
  ServiceVars::tradeRegulatorNewbieLevel.SetInt(120);
  EXPECT_EQ(ServiceVars::tradeRegulatorNewbieLevel.Int(), 99);
  ServiceVars::mmTopBorderCWRating.ResetToDefault();
  ServiceVars::mmBorderRERatingCoeff.ResetToDefault();
  ServiceVars::tradeRegulatorNewbieLevel.ResetToDefault();
#if !DURN_STRESS_BUILD
  // The load-test object's query texts do not exist outside stress builds.
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  // Finding this variable first shows that lookup by name works, so the nullptr expected next
  // means an absent variable and not an unready system.
  EXPECT_EQ(CVar::Find("stressSO_loadDelay"), &ServiceVars::stressLoadDelay);
  EXPECT_EQ(CVar::Find("stressSO_loadDBQuery"), nullptr);
#endif
}

}  // namespace
}  // namespace GameShared_ServiceVariables_test
