// Chat decorations, the word filter's extra lists, administrator notices and chat hints: their checks
// from fixture files, and how they read.
#include <gtest/gtest.h>

#include "GameShared/ChatSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_ChatSettings_test {
namespace {

using namespace settingstest;
using ChatSettingsTest = StoragesTest;

TEST_F(ChatSettingsTest, Checks) {
  // Identical decoration rules are reported once for each pair with the lower index first: rules
  // 2, 3 and 4 give 2-3, 2-4 and 3-4. The filter's lowercase check covers Cyrillic letters as well
  // as Latin ones.
  const FixtureCase cases[] = {
      {"chat_decoration_settings", "chat_decoration_settings.json", true, ""},
      {"chat_decoration_settings", "chat_decoration_settings_bad.json", false,
       "Rule 1 has no conditions specified.\n"
       "Rule 2 has too long decoration.prefix, max allowed length is 31"
       "Rules 2 and 3 have identical conditions.\n"
       "Rules 2 and 4 have identical conditions.\n"
       "Rules 3 and 4 have identical conditions.\n"
       "Rule 5 has empty decoration.\n"},
      {"obscenity_filter_settings", "obscenity_filter_settings.json", true, ""},
      {"obscenity_filter_settings", "obscenity_filter_settings_bad.json", false,
       "'BadWord' is not lowercased (try 'badword')\n"
       "'ПЛОХО' is not lowercased (try 'плохо')\n"},
      {"adminMessages", "admin_messages.json", true, ""},
      {"adminMessages", "admin_messages_bad.json", false,
       "adminMessage[ 1 ] duplicated start time is forbidden! \n"
       "adminMessage[ 1 ] localized texts is not valid \n"
       "adminMessage[ 2 ] localized texts is not valid \n"
       "adminMessage[ 2 ] time interval is not valid \n"
       "adminMessage[ 3 ] localized texts is not valid \n"
       "adminMessage[ 3 ] time interval is not valid \n"},
      {"chat_hints", "chat_hints.json", true, ""},
      {"chat_hints", "chat_hints_bad.json", false,
       "hint[ 0 ]: time interval is not valid! \n"
       "hint[ 1 ]: time interval is not valid! \n"
       "hint[ 1 ]: should contain at least one localized string! \n"
       "hint[ 2 ]: should contain at least one localized string! \n"},
  };
  CheckFixtures(cases);
}

TEST_F(ChatSettingsTest, DecorationRulesRead) {
  ChatDecorationSettings s;
  s.ReadFromDict(ReadFixture("chat_decoration_settings.json"));
  ASSERT_EQ(s.rules.Size(), 3u);
  // 31 is the longest prefix the check allows, so this file tests the limit from the passing side.
  EXPECT_EQ(s.rules[0].decoration.prefix.Length(), 31u);
  EXPECT_EQ(s.rules[0].decoration.color, 0xffff0000u);  // alpha, red, green, blue from the high byte
  EXPECT_EQ(s.rules[1].uid, 1001);
  EXPECT_EQ(s.rules[2].role, SharedString("admin"));
  Dict out;
  s.WriteToDict(out);
  // Reading the written form into a new object shows that colour and prefix survive both
  // directions.
  ChatDecorationSettings again;
  again.ReadFromDict(out);
  ASSERT_EQ(again.rules.Size(), 3u);
  EXPECT_EQ(again.rules[1].decoration.color, s.rules[1].decoration.color);
  EXPECT_EQ(again.rules[2].decoration.prefix.View(), StringView("[A]"));
}

// Intervals include their start and exclude their end, so 199 still shows message 1 and 200 does
// not. A bound of 0 is open on that side, except that two zeros mean the message is never shown.
TEST_F(ChatSettingsTest, ActiveAdminMessageFollowsItsBounds) {
  AdminMessageContainer c;
  c.items.Resize(4);
  c.items[0].interval = {0, 0};      // never
  c.items[1].interval = {100, 200};  // [100, 200)
  c.items[2].interval = {0, 150};    // until 150
  c.items[3].interval = {300, 0};    // from 300
  const struct {
    i64 now;
    // At 100 both message 1, [100, 200), and message 2, until 150, are running, and message 1 is
    // the one shown. At 50 only message 2 is running, and between 200 and 299 there is none.
    i32 expected;  // index of the message shown, -1 for none
  } cases[] = {{50, 2}, {100, 1}, {199, 1}, {200, -1}, {299, -1}, {300, 3}, {1000000, 3}};
  for (const auto& k : cases) {
    const AdminMessage* m = c.ActiveMessage(k.now);
    // The result points into the items array, so subtracting the array's start gives the index.
    // Null has to be handled apart, since it belongs to no array.
    EXPECT_EQ(m ? i32(m - c.items.Data()) : -1, k.expected) << k.now;
  }
}

TEST_F(ChatSettingsTest, HintLanguagesAndModes) {
  ChatHintsContainer hints;
  hints.ReadFromDict(ReadFixture("chat_hints.json"));
  ASSERT_EQ(hints.items.Size(), 3u);
  EXPECT_EQ(hints.items[0].strings[0].View(), StringView("Join a clan!"));  // "EN" is English
  EXPECT_EQ(hints.items[0].spamMode, CHSM_ALWAYS_ACTIVE);
  EXPECT_EQ(hints.items[1].start, 1714521600000);
  EXPECT_EQ(hints.items[2].spamMode, CHSM_DISABLED);  // "Disabled" names no mode
  // The written form is normalised: language keys are in lower case, languages without a text are
  // left out, and the mode is always named. Interval bounds of 0 are written, not omitted.
  Dict out;
  hints.WriteToDict(out);
  EXPECT_EQ(Json(out),
            R"({"items":[{"interval":{"start":0,"end":0},"spamMode":"always_active","strings":{"en":"Join a clan!",)"
            R"("pt":"Entre num clã!"}},{"interval":{"start":1714521600000,"end":1714608000000},)"
            R"("spamMode":"time_interval","strings":{"de":"Hallo"}},{"interval":{"start":0,"end":0},)"
            R"("spamMode":"disabled","strings":{"ru":"Привет"}}]})");
}

TEST_F(ChatSettingsTest, HintTextsAreCutAt4096Bytes) {
  // 5000 one-byte letters are more than the limit, so the German text is cut to 4096 bytes. The
  // French text after it must come through whole, which shows that the cut affects only its own
  // slot.
  const std::string longText(5000, 'x');
  const std::string json = R"({"items":[{"strings":{"de":")" + longText + R"(","fr":"kurz"}},{},{}]})";
  ChatHintsContainer hints;
  hints.ReadFromDict(FromJson(json.c_str()));
  ASSERT_EQ(hints.items.Size(), 3u);
  EXPECT_EQ(hints.items[0].strings[1].Length(), kChatHintTextMax);
  EXPECT_EQ(hints.items[0].strings[2].View(), StringView("kurz"));
  // An empty hint entry keeps its place in the list and has empty texts, so the indices of later
  // hints do not shift.
  EXPECT_EQ(hints.items[1].strings[0].Length(), 0u);
}

TEST_F(ChatSettingsTest, BadNoticeKeepsWhatIsHeld) {
  const PersistableDataType type = PersistableDataTypeOf("adminMessages");
  // Stores the valid notices as version 4, the state that the refused update below must leave
  // alone.
  ASSERT_TRUE(DataStorage::SetData(type, ReadFixture("admin_messages.json"), 4));
  // The bad file fails its check, so SetData returns false and keeps both the old notices and
  // their version. The bad file has messages up to index 3, so finding two items afterwards proves
  // that the old ones are still held.
  EXPECT_FALSE(DataStorage::SetData(type, ReadFixture("admin_messages_bad.json"), 5));
  const DataStorageDesc* desc = DataStorage::Find(type);
  EXPECT_EQ(desc->version, 4);
  // The instance has no static type, so the cast is right only for the container that belongs to
  // "adminMessages".
  const auto* held = static_cast<const AdminMessageContainer*>(desc->instance);
  ASSERT_EQ(held->items.Size(), 2u);
  const AdminMessage* now = held->ActiveMessage(1714564800000);  // 2024-05-01T12:00Z
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->localizedSet.entries[1].header.View(), StringView("Maintenance"));
}

}  // namespace
}  // namespace GameShared_ChatSettings_test
