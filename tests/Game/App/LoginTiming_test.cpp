// The login report: the main loop's start, every log-in attempt and the first hangar after the log-in,
// handed over once and then forgotten.
#include "Game/App/LoginTiming.h"

#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"

namespace Game_App_LoginTiming_test {
namespace {

// LoginTiming keeps its records in static state that outlives a test. Resetting on both sides
// keeps earlier records out of these tests and leaves none behind for later ones.
class LoginTimingTest : public testing::Test {
 protected:
  void SetUp() override { LoginTiming::Reset(); }
  void TearDown() override { LoginTiming::Reset(); }
};

// Times are passed in as plain numbers, so the expected report does not depend on a clock.
TEST_F(LoginTimingTest, AttemptsAndTheHangarGoIntoTheReportOnce) {
  LoginTiming::SetGameLoadFinish(1.5f);
  LoginTiming::BeginLoginStage(2.0);
  LoginTiming::EndLoginStage(3.0);
  LoginTiming::BeginLoginStage(4.0);  // a second attempt
  LoginTiming::EndLoginStage(5.0);
  LoginTiming::EndLoginStage(6.0);    // negotiating without a recorded start
  LoginTiming::OnLevelLoadStarting(StringView("levels/hangars/garage_a.lvl"), true, 7.0);
  LoginTiming::OnLevelLoadStarting(StringView("levels/other.lvl"), true, 8.0);  // not the first
  LoginTiming::OnLevelLoaded(true, 9.0);
  // A repeated finish must not move the first one: the hangar's finish is expected to stay 9, not
  // 10.
  LoginTiming::OnLevelLoaded(true, 10.0);
  Dict report;
  LoginTiming::WriteLoginStats(report, 11.0);
  EXPECT_FLOAT_EQ(report.GetFloat("flush"), 11.0f);
  Dict* load = report.FindDict("game_load");
  ASSERT_NE(load, nullptr);
  EXPECT_FLOAT_EQ(load->GetFloat("finish"), 1.5f);
  DictArray* login = report.FindArray("login");
  ASSERT_NE(login, nullptr);
  ASSERT_EQ(login->Size(), 3u);
  // One start and finish pair per attempt, in call order. The third EndLoginStage had no open
  // start, so its row expects 0 as the start and 6 as the finish.
  const f32 expected[3][2] = {{2, 3}, {4, 5}, {0, 6}};
  for (u32 i = 0; i < 3; ++i) {
    Dict* stage = (*login)[i].AsDict();
    ASSERT_NE(stage, nullptr) << i;
    EXPECT_FLOAT_EQ(stage->GetFloat("start"), expected[i][0]) << i;
    EXPECT_FLOAT_EQ(stage->GetFloat("finish"), expected[i][1]) << i;
  }
  Dict* hangar = report.FindDict("hangar_load");
  ASSERT_NE(hangar, nullptr);
  EXPECT_FLOAT_EQ(hangar->GetFloat("start"), 7.0f);
  EXPECT_FLOAT_EQ(hangar->GetFloat("finish"), 9.0f);
  // The folder and the extension are stripped from the level path, so
  // "levels/hangars/garage_a.lvl" is reported as "garage_a".
  EXPECT_STREQ(hangar->GetString("name"), "garage_a");

  // A second report carries only the flush time.
  Dict again;
  LoginTiming::WriteLoginStats(again, 12.0);
  // The count of one covers the login, game_load and hangar_load entries together: writing the
  // first report used them all up.
  EXPECT_EQ(again.Count(), 1u);
  EXPECT_FLOAT_EQ(again.GetFloat("flush"), 12.0f);
}

TEST_F(LoginTimingTest, AHangarNotAfterTheLogInOrNotFinishedIsLeftOut) {
  // With false for the log-in flag the call records nothing, so the start stays at 0 and the next
  // call can still become the first hangar.
  LoginTiming::OnLevelLoadStarting(StringView("a\\b\\menu.lvl"), false, 1.0);
  EXPECT_EQ(LoginTiming::HangarStart(), 0.0);
  LoginTiming::OnLevelLoadStarting(StringView("a\\b\\menu.lvl"), true, 2.0);
  // Backslashes part folders too: "a\b\menu.lvl" gives "menu".
  EXPECT_STREQ(NameTable::GetText(LoginTiming::HangarName()), "menu");
  Dict report;
  LoginTiming::WriteLoginStats(report, 3.0);
  // The start and name were recorded, but OnLevelLoaded never came, so the unfinished hangar is
  // left out. The other two entries are absent, not empty, because nothing was recorded for them.
  EXPECT_EQ(report.FindDict("hangar_load"), nullptr);
  EXPECT_EQ(report.FindDict("game_load"), nullptr);
  EXPECT_EQ(report.FindArray("login"), nullptr);
}

}  // namespace
}  // namespace Game_App_LoginTiming_test
