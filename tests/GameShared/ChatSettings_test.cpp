// Chat decoration rules, the word filter's extra lists and localized message sets: reading rules, round
// trips and the checks with their exact messages.
#include <gtest/gtest.h>

#include "GameShared/ChatDecorationSettings.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ObscenityFilterSettings.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settingstest;

TEST(ChatSettings, RoundTrips) {
  const roundtrip::Record decoration = {{"prefix", roundtrip::TEXT},
                                        {"color", roundtrip::ENUM, nullptr, {"#ff0000ff", "#00000000", "#0a0b0c0d"}}};
  const roundtrip::Record rule = {
      {"role", roundtrip::NAME}, {"uid", roundtrip::LONG}, {"decoration", roundtrip::NESTED, &decoration}};
  roundtrip::Check<ChatDecorationSettings>({{"rules", roundtrip::LIST, &rule}});
  roundtrip::Check<ObscenityFilterSettings>(
      {{"additionalStopList", roundtrip::TEXTS}, {"additionalWhiteList", roundtrip::TEXTS}});
  const roundtrip::Record entry = {
      {"langcode", roundtrip::TEXT}, {"header", roundtrip::TEXT}, {"text", roundtrip::TEXT}};
  roundtrip::Check<LocalizedMessageSet>({{"localizationEntries", roundtrip::LIST, &entry}});
}

TEST(ChatSettings, ReadingRules) {
  ChatDecorationSettings chat;
  chat.ReadFromDict(FromJson(R"({"rules":[{"role":"mod"},{"uid":"12","decoration":{"color":4278190335}},7]})"));
  ASSERT_EQ(chat.rules.Size(), 3u);
  EXPECT_TRUE(chat.rules[0].decoration.IsEmpty());  // no "decoration": read from an empty object
  EXPECT_EQ(chat.rules[1].uid, 12);
  EXPECT_EQ(chat.rules[1].decoration.color, 0xFF0000FFu);
  Dict out;
  chat.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"rules":[{"role":"mod","uid":0,"decoration":{"prefix":"","color":"#00000000"}},)"
                       R"({"role":"","uid":12,"decoration":{"prefix":"","color":"#0000ffff"}},)"
                       R"({"role":"","uid":0,"decoration":{"prefix":"","color":"#00000000"}}]})");

  ObscenityFilterSettings filter;
  filter.ReadFromDict(FromJson(R"({"additionalStopList":["bad",5,true]})"));
  ASSERT_EQ(filter.additionalStopList.Size(), 3u);
  EXPECT_STREQ(filter.additionalStopList[1].c_str(), "5");  // words take any scalar as text
  EXPECT_STREQ(filter.additionalStopList[2].c_str(), "true");
}

TEST(ChatSettings, DecorationRuleChecks) {
  const std::string prefix31(31, 'p');
  ChatDecorationSettings chat;
  chat.ReadFromDict(FromJson((R"({"rules":[{"role":"mod","decoration":{"prefix":")" + prefix31 +
                              R"("}},{"uid":5,"decoration":{"color":"#ff0000ff"}}]})")
                                 .c_str()));
  String errors;
  EXPECT_TRUE(chat.Validate(errors)) << errors.c_str();

  const std::pair<bool, std::string> bad =
      CheckDoc<ChatDecorationSettings>(ReadFixture("chat_decoration_settings_bad.json"));
  EXPECT_FALSE(bad.first);
  EXPECT_EQ(bad.second,
            "Rule 1 has no conditions specified.\n"
            "Rule 2 has too long decoration.prefix, max allowed length is 31"
            "Rule 3 has empty decoration.\n"
            "Rules 4 and 5 have identical conditions.\n"
            "Rules 4 and 7 have identical conditions.\n"
            "Rules 5 and 7 have identical conditions.\n");
}

TEST(ChatSettings, StopWordsMustBeLowerCase) {
  const std::pair<bool, std::string> r =
      CheckDoc<ObscenityFilterSettings>(ReadFixture("obscenity_filter_settings.json"));
  EXPECT_FALSE(r.first);
  // The allow list is not tested.
  EXPECT_EQ(r.second, "'Bad' is not lowercased (try 'bad')\n'ПЛОХО' is not lowercased (try 'плохо')\n");
  ObscenityFilterSettings lower;
  lower.ReadFromDict(FromJson(R"({"additionalStopList":["bad","плохо"],"additionalWhiteList":["Good"]})"));
  String errors;
  EXPECT_TRUE(lower.Validate(errors)) << errors.c_str();
}

TEST(ChatSettings, EnglishTexts) {
  struct Case {
    const char* set;
    bool english;
  } cases[] = {
      {R"({})", false},
      {R"({"localizedSet":[]})", false},
      {R"({"localizedSet":{"localizationEntries":[{"langcode":"en","header":"","text":"t"}]}})", false},
      {R"({"localizedSet":{"localizationEntries":[{"langcode":"EN","header":"h","text":"t"}]}})", false},
      {R"({"localizedSet":{"localizationEntries":[{"langcode":"ru","header":"h","text":"t"}]}})", false},
      {R"({"localizedSet":{"localizationEntries":[{"langcode":"ru","header":"h","text":"t"},
          {"langcode":"en","header":"h","text":"t"}]}})",
       true},
  };
  for (const Case& c : cases) {
    LocalizedMessageSet set;
    ReadLocalizedSet(FromJson(c.set), set);
    EXPECT_EQ(HasEnglishTexts(set), c.english) << c.set;
  }
}

}  // namespace
