// Game polls: the storage's check from fixture files, the conditions and the language lookup.
#include <gtest/gtest.h>

#include "GameShared/PollSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_PollSettings_test {
namespace {

using namespace settingstest;
using PollSettingsTest = StoragesTest;

// Validates poll fixtures, then checks reading and writing, the evaluation of a condition and the
// lookup of a localized message. The fixtures go through the storage's own check and their whole
// error text is compared; several messages carry no line break, so the next one follows on the
// same line and the expected strings are joined without one. The condition and language tests skip
// the storage and fill a single object from inline JSON through its field table.
TEST_F(PollSettingsTest, Checks) {
  const FixtureCase cases[] = {
      {"game_poll", "game_poll.json", true, ""},
      {"game_poll", "game_poll_bad.json", false,
       "Poll with id: dup contains question with more than 32 answers.\n"
       "There're multiple polls with id: dup.\n"
       "Invalid time interval."
       "Poll with id: `dup` doesn't have any questions.\n"
       "Poll with id: dup doesn't have English localization.\n"
       "You must specify unique id for all polls.\n"
       "Poll with id:  has empty text for localization: `en`.\n"
       "Poll with id:  doesn't have English localization.\n"
       "Poll with id:  contains question without any answers."
       "Poll with id:  contains fewer answers than the number of possible answers."},
      {"game_poll", "game_poll_bad_answers.json", false,
       "Poll with id: langs contains fewer answers than the number of possible answers."
       "Poll with id: langs has unexpected lang code for answer message: ``\n"
       "Poll with id: langs has empty answer message field.\n"
       "Poll with id: langs contains answer messages with different lang code from poll message.\n"
       "Most likely you forgot to specify localization for one of the languages.\n"},
      {"game_poll", "game_poll_bad_conditions.json", false,
       "Poll with id: c has invalid conditions: only operators `==` and `!=` can be applied to `poll` field.\n"
       "Poll with id: c has invalid condition field: poll with empty value."
       "Poll with id: c has invalid value type for condition: level."
       "Poll with id: c has invalid value type for condition: ."
       "Poll with id: c has invalid value type for condition: poll."
       "Poll with id: c has invalid condition field: poll with empty value."
       "Poll with id: c has invalid value type for condition: registration_time."},
  };
  CheckFixtures(cases);
}

TEST_F(PollSettingsTest, ReadsAndWritesBack) {
  GamePollContainer polls;
  polls.ReadFromDict(ReadFixture("game_poll.json"));
  // The assertion on the size protects the indexing below, which reaches into both polls and their
  // questions.
  ASSERT_EQ(polls.polls.Size(), 2u);
  const GamePoll& cars = polls.polls[0];
  // The count comes from the question's own answers, 32 here, which is also the largest number
  // that validation accepts.
  EXPECT_EQ(cars.questions[0].possibleAnswersNum, 32);  // "multiple": every answer may be chosen
  EXPECT_EQ(cars.questions[1].possibleAnswersNum, 1);
  EXPECT_EQ(cars.questions[0].answers.Size(), 32u);
  EXPECT_FLOAT_EQ(cars.probability, 0.5f);
  Dict out;
  polls.WriteToDict(out);
  GamePollContainer again;
  again.ReadFromDict(out);
  String errors;
  EXPECT_TRUE(again.Validate(errors)) << errors.c_str();
  // A limit of 2 is neither one answer nor, it seems from the value alone, a default, so it shows
  // that the number itself survives writing and reading.
  EXPECT_EQ(again.polls[1].questions[0].possibleAnswersNum, 2);
  ASSERT_NE(again.Find(SharedString("maps")), nullptr);
  // Writing the reread polls must give the same text as the first write, which shows that the
  // written form is stable. The lambda is called on the spot because filling a Dict takes a
  // statement of its own.
  EXPECT_EQ(Json(out), [&] {
    Dict twice;
    again.WriteToDict(twice);
    return Json(twice);
  }());
}

TEST_F(PollSettingsTest, ConditionsCompareTheOperandAsAnInteger) {
  const struct {
    const char* condition;
    i64 subject;
    bool holds;
  } cases[] = {
      {R"({"field":"level","op":">=","value":"10"})", 10, true},
      {R"({"field":"level","op":">=","value":"10"})", 9, false},
      {R"({"field":"level","op":"<","value":10.9})", 10, false},  // the float is cut to 10
      {R"({"field":"level","op":"<=","value":true})", 1, true},
      {R"({"field":"level","op":"!=","value":[1]})", 0, false},  // not a number: 0
      {R"({"field":"level","op":"=>","value":1})", 5, false},    // no operator
      {R"({"field":"registration_time","op":"==","value":1717200000000})", 1717200000000, true},
  };
  // The subject stands on the left of the operator. With 10.9 cut to 10 the test is 10 < 10 and
  // fails, although 10 < 10.9 would hold. The array counts as 0, so 0 != 0 fails too. An unknown
  // operator makes the condition false whatever the numbers are. The registration time is in
  // milliseconds and does not fit into 32 bits, so both sides have to stay 64-bit.
  for (const auto& c : cases) {
    GamePollCondition condition;
    SOReadFieldsFromDict(GamePollCondition::Fields(), &condition, FromJson(c.condition));
    EXPECT_EQ(condition.Evaluate(c.subject), c.holds) << c.condition << " " << c.subject;
  }
}

TEST_F(PollSettingsTest, LanguageLookupFallsBackToEnglish) {
  GamePollLocalizedMessageSet set;
  SOReadFieldsFromDict(GamePollLocalizedMessageSet::Fields(), &set,
                       FromJson(R"({"localizationEntries":[{"langcode":"en","text":"first"},)"
                                R"({"langcode":"ru","text":"ru"},{"langcode":"en","text":"last"},)"
                                R"({"langcode":"EN","text":"caps"}]})"));
  EXPECT_EQ(set.Find("ru")->text.View(), StringView("ru"));
  // No entry matches "de", so the English text is taken, and of the two "en" entries the later one
  // wins. "EN" is a separate code because the comparison respects case.
  EXPECT_EQ(set.Find("de")->text.View(), StringView("last"));
  EXPECT_EQ(set.Find("EN")->text.View(), StringView("caps"));
  GamePollLocalizedMessageSet russian;
  SOReadFieldsFromDict(GamePollLocalizedMessageSet::Fields(), &russian,
                       FromJson(R"({"localizationEntries":[{"langcode":"ru","text":"ru"}]})"));
  // Without an English entry there is nothing to fall back to and the result is null, so a caller
  // has to test it. The lines above may dereference at once because their set contains "en".
  EXPECT_EQ(russian.Find("de"), nullptr);
}

}  // namespace
}  // namespace GameShared_PollSettings_test
