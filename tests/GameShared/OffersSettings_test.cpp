// Personal offers and giveaways: their checks from fixture files, against the live shop items and a
// few definitions.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/OffersSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_OffersSettings_test {
namespace {

using namespace settingstest;

// Validates offers and giveaways from fixture files against the whole expected error text, and
// checks conditions and definition names from inline input. SetUp runs the base setup and then
// fills the fake definitions; "gun_locked" is both a known item and an unobtainable one, so it
// passes the name check and fails the one on acquiring. Shop items are not loaded here: the offer
// tests that need them put them into their live storage first, because offer validation looks them
// up there. The installed condition check is shared state as well, so the test that sets it also
// removes it.
class OffersSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddItem("gun_good");
    defs.AddItem("gun_locked");
    defs.unobtainable.PushBack(SharedString("gun_locked"));
    defs.AddDef(DefKind::Bundle, "starter");
    defs.AddDef(DefKind::Avatar, "ava1");
  }
  FakeGameDefinitions defs;
};

TEST_F(OffersSettingsTest, OfferChecks) {
  // This load has to come before CheckFixtures. The same good offers file is reported as having
  // missing shop items when that storage is empty, as the next test shows.
  ASSERT_TRUE(
      DataStorage::SetData(PersistableDataTypeOf("ingame_shop_items"), ReadFixture("ingame_shop_items.json"), 1));
  // Validation goes on after a failure, so one bad offer can add several lines: "paid" adds four
  // and "blank" three. The text is compared as a whole, which makes the order of the checks part
  // of the expectation.
  const FixtureCase cases[] = {
      {"ingame_offers", "ingame_offers.json", true, ""},
      {"ingame_offers", "ingame_offers_bad.json", false,
       "there is no shopItem 'nothing' for offer 'missing'.\n"
       "invalid group for '1st'.\n"
       "invalid availabilityTime for 'paid'.\n"
       "shopItem 'pack' is not free but offer 'paid' set as gift.\n"
       "shopItem 'pack' is not free but offer 'paid' set as return offer.\n"
       "duration must be greater than 0 'paid'.\n"
       "invalid group for 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'.\n"
       "invalid availabilityTime for 'blank'.\n"
       "empty ingame shop item for 'blank'.\n"
       "there is no shopItem '' for offer 'blank'.\n"},
  };
  CheckFixtures(cases);
}

// Without shop items every offered item is missing; the check does not fail for want of the storage.
TEST_F(OffersSettingsTest, OffersWithoutShopStorage) {
  // The live instance is destroyed first and its pointer cleared next, so the offer check finds no
  // shop items instead of a destroyed object.
  DataStorage::FindByKey("ingame_shop_items")->destroy();
  DataStorage::FindByKey("ingame_shop_items")->instance = nullptr;
  const FixtureCase cases[] = {
      {"ingame_offers", "ingame_offers.json", false,
       "there is no shopItem 'free' for offer 'welcome'.\n"
       "there is no shopItem 'pack' for offer 'deal'.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(OffersSettingsTest, OfferConditionsGoThroughTheInstalledCheck) {
  ASSERT_TRUE(
      DataStorage::SetData(PersistableDataTypeOf("ingame_shop_items"), ReadFixture("ingame_shop_items.json"), 1));
  InstallConditionCheck([](const Condition& c, const char* context, String& errors) {
    errors.AppendFormat("%s: %s %s %s\n", context, ConditionFieldName(c.field), ConditionOpText(c.op),
                        Settings::ValueText(c.value).c_str());
    return false;
  });
  const FixtureCase cases[] = {
      {"ingame_offers", "ingame_offers.json", false, "welcome: player_lvl >= 5\n"},
  };
  CheckFixtures(cases);
  // Removing the check keeps it from rejecting conditions in tests that run later in the same
  // process.
  InstallConditionCheck(nullptr);
}

TEST(Conditions, ReadAndWrite) {
  struct Case {
    const char* in;
    u32 field;
    u32 op;
    const char* out;
  };
  // The two numbers are the values that the field and operator names read as, for instance 3 for
  // "uid" and 7 for "mod". Changing the order of the names breaks these rows even though the text
  // still survives reading and writing.
  const Case cases[] = {
      {R"({"field":"player_lvl","op":">=","value":5})", 0, 3, R"({"field":"player_lvl","op":">=","value":5})"},
      // The value keeps its JSON type; "result" is written only when it is there.
      {R"({"field":"uid","op":"mod","value":10,"result":3})", 3, 7,
       R"({"field":"uid","op":"mod","value":10,"result":3})"},
      {R"({"field":"required_item","op":"contains_any","value":["a","b"]})", 12, 8,
       R"({"field":"required_item","op":"contains_any","value":["a","b"]})"},
      {R"({"field":"purchased_item","op":"==","value":"kit","result":null})", 26, 4,
       R"({"field":"purchased_item","op":"==","value":"kit"})"},
      // Unknown names read as none and write the empty text; an absent value writes null.
      {R"({"field":"level","op":"=>"})", kConditionFieldNone, kConditionOpNone, R"({"field":"","op":"","value":null})"},
      {R"({"field":3,"op":4,"value":1})", kConditionFieldNone, kConditionOpNone, R"({"field":"","op":"","value":1})"},
  };
  for (const Case& c : cases) {
    Condition condition;
    condition.ReadFromDict(FromJson(c.in));
    EXPECT_EQ(condition.field, c.field) << c.in;
    EXPECT_EQ(condition.op, c.op) << c.in;
    Dict out;
    condition.WriteToDict(out);
    EXPECT_EQ(Json(out), c.out) << c.in;
  }
  // A list element that is no object reads as an empty condition.
  Vector<Condition> list;
  // The bare string "uid" is not taken as a field name. It still adds a condition, so the list has
  // two elements and the object after it stays at index 1.
  ReadConditionList(FromJson(R"({"conditions":["uid",{"field":"uid"}]})"), "conditions", list);
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(list[0].field, kConditionFieldNone);
  EXPECT_TRUE(list[0].value.IsNull());
  EXPECT_EQ(list[1].field, 3u);
}

TEST_F(OffersSettingsTest, GiveawayChecks) {
  // Among giveaways that share a start time the first is not reported and the later ones are, here
  // indexes 1 and 2. Interval and duplicate errors name the index, while content errors name the
  // start time, so the localization lines for both giveaways read the same.
  const FixtureCase cases[] = {
      {"giveaway", "giveaway.json", true, ""},
      {"giveaway", "giveaway_bad_times.json", false,
       "giveaway [ 1 ] has invalid time interval\n"
       "giveaway [ 1 ] has duplicated start time '2024-06-01T00:00:00Z'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid localization (empty 'en' text?)\n"
       "giveaway [ 2 ] has duplicated start time '2024-06-01T00:00:00Z'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid localization (empty 'en' text?)\n"},
      {"giveaway", "giveaway_bad_attachments.json", false,
       "giveaway (start 2024-06-01T00:00:00Z) has invalid game item 'nosuch'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid item amount 0'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has item, than cannot be acquired by player 'gun_locked'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid bundle name 'gone'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid bundle amount 0'\n"},
      {"giveaway", "giveaway_bad_amounts.json", false,
       "giveaway (start 2024-06-01T00:00:00Z) has invalid banner name 'b_none'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid money Attachment '-1'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invaild auction access time Attachment '-60'\n"
       "giveaway (start 2024-06-01T00:00:00Z) has invalid item amount '-5'\n"},
  };
  CheckFixtures(cases);
}

TEST_F(OffersSettingsTest, GiveawayReads) {
  GiveawayContainer g;
  g.ReadFromDict(ReadFixture("giveaway.json"));
  ASSERT_EQ(g.items.Size(), 2u);
  EXPECT_EQ(g.items[0].gameModule, 0);
  // Module 3 means no module. It is written as "Num" and must come back as 3, which the last line
  // of this test confirms.
  EXPECT_EQ(g.items[1].gameModule, 3);  // absent: none
  EXPECT_TRUE(g.items[0].showInRewardWnd);
  Dict out;
  g.WriteToDict(out);
  // A giveaway for no module names it "Num", which reads back as no module.
  const DictArray* written = out.FindArray(SharedStringKey("items"));
  // The null test comes first so that a missing array fails the assertion before Size() is called
  // on it.
  ASSERT_TRUE(written && written->Size() == 2);
  EXPECT_STREQ((*written)[0].AsDict()->GetString("gameModule", "?"), "durnvale");
  EXPECT_STREQ((*written)[1].AsDict()->GetString("gameModule", "?"), "Num");
  GiveawayContainer again;
  again.ReadFromDict(out);
  String errors;
  EXPECT_TRUE(again.Validate(errors)) << errors.c_str();
  EXPECT_EQ(again.items[0].timeInterval.end, g.items[0].timeInterval.end);
  EXPECT_EQ(again.items[1].gameModule, 3);
}

TEST(DefinitionNames, Shape) {
  EXPECT_TRUE(IsDefinitionName("Group_1"));
  // The temporary std::string lives until the end of the full expression, so the view over its
  // characters stays valid during the call. The pair of lengths marks the limit: 64 characters
  // pass and 65 fail.
  EXPECT_TRUE(IsDefinitionName(StringView(std::string(64, 'a').c_str())));
  EXPECT_FALSE(IsDefinitionName(StringView(std::string(65, 'a').c_str())));
  EXPECT_FALSE(IsDefinitionName("1st"));
  EXPECT_FALSE(IsDefinitionName("_x"));
  EXPECT_FALSE(IsDefinitionName("a-b"));
  EXPECT_FALSE(IsDefinitionName(""));
}

}  // namespace
}  // namespace GameShared_OffersSettings_test
