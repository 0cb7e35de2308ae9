// In-game offers and their activation conditions: reading rules, round trips and the offer checks.
#include "GameShared/IngameOffers.h"

#include <gtest/gtest.h>

#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settingstest;

// Describes the written form field by field and leaves the reading and writing to
// roundtrip::Check. The nested records are passed by address, so they must be declared before the
// record that uses them and stay alive until the check has run.
TEST(IngameOffers, RoundTrips) {
  // The empty string closes both enum lists because an unknown field or operator is written as an
  // empty name.
  const roundtrip::Record condition = {
      {"field", roundtrip::ENUM, nullptr, {"player_lvl", "uid", "days_since_registration", "purchased_item", ""}},
      {"op", roundtrip::ENUM, nullptr, {"<", ">=", "mod", "contains_any", ""}},
      {"value", roundtrip::INT},
      {"result", roundtrip::TEXT}};
  const roundtrip::Record interval = {{"start", roundtrip::TIMESTAMP}, {"end", roundtrip::TIMESTAMP}};
  const roundtrip::Record offer = {{"name", roundtrip::NAME},
                                   {"ingameShopItem", roundtrip::NAME},
                                   {"availabilityTime", roundtrip::NESTED, &interval},
                                   {"activationGroup", roundtrip::NAME},
                                   {"activationPeriod", roundtrip::LONG},
                                   {"oneTime", roundtrip::FLAG},
                                   {"duration", roundtrip::LONG},
                                   {"activationConditions", roundtrip::LIST, &condition},
                                   {"uiName", roundtrip::TEXT},
                                   {"uiDesc", roundtrip::TEXT},
                                   {"isGift", roundtrip::FLAG},
                                   {"isReturnOffer", roundtrip::FLAG},
                                   {"isTempBlueprintOffer", roundtrip::FLAG}};
  roundtrip::Check<IngameOffers>({{"offers", roundtrip::LIST, &offer}});
}

TEST(IngameOffers, ReadingRules) {
  IngameOffers offers;
  // Mixed types on purpose: a number given as text is read as 3600, the number 7 becomes the text
  // "7", and 1.5 loses its fraction and becomes 1. The bare "x" among the conditions is not
  // skipped but takes a place with default values.
  offers.ReadFromDict(FromJson(R"({"offers":[{"duration":"3600","uiName":7,"activationConditions":[
      {"field":"pvp_battles","op":"mod","value":[1,2],"result":null},{"field":"Uid","op":"=="},"x"]},{"duration":1.5}]})"));
  ASSERT_EQ(offers.offers.Size(), 2u);
  const IngameOfferDesc& first = offers.offers[0];
  EXPECT_EQ(first.duration, 3600);
  EXPECT_EQ(offers.offers[1].duration, 1);
  EXPECT_STREQ(first.uiName.c_str(), "7");
  ASSERT_EQ(first.activationConditions.Size(), 3u);
  // A known name is stored as its index, while an unknown one is stored as the count of names, one
  // past the last valid index. Code that uses the index for a table must test for that first.
  EXPECT_EQ(first.activationConditions[0].field, 6u);
  EXPECT_EQ(first.activationConditions[0].op, u32(CO_MOD));
  EXPECT_EQ(first.activationConditions[1].field, u32(kConditionFieldNum));  // names compare exactly
  EXPECT_EQ(first.activationConditions[2].op, u32(kConditionOpNum));        // a string element: defaults
  Dict out;
  first.WriteToDict(out);
  // Shows what a round trip loses. The unknown `Uid` comes back as an empty name while its
  // operator `==` survives, a missing value is written as null, and a null result is left out
  // altogether.
  EXPECT_EQ(Json(out),
            R"({"name":"","ingameShopItem":"","availabilityTime":{"start":"","end":""},)"
            R"("activationGroup":"","activationPeriod":0,"oneTime":0,"duration":3600,"activationConditions":[)"
            R"({"field":"pvp_battles","op":"mod","value":[1,2]},{"field":"","op":"==","value":null},)"
            R"({"field":"","op":"","value":null}],"uiName":"7","uiDesc":"","isGift":0,"isReturnOffer":0,)"
            R"("isTempBlueprintOffer":0})");
}

TEST(IngameOffers, Checks) {
  // The offers ask for prices through this static hook. Returning false means that there is no
  // such item and leaves the price unset; a price of 0 makes the item free, which gift and temp
  // blueprint offers require.
  IngameOffers::s_findShopItemPrice = [](const SharedString& id, i64* price) {
    if (id == SharedString("free_pack"))
      *price = 0;
    else if (id == SharedString("gold_pack"))
      *price = 500;
    else
      return false;
    return true;
  };
  IngameOffers offers;
  offers.ReadFromDict(ReadFixture("ingame_offers_bad.json"));
  String errors;
  EXPECT_FALSE(offers.Validate(errors));
  // The check goes on after a fault, so one offer can give several lines: `gift` breaks both rules
  // about free items, and `nothing` is reported for its empty item name and again because no item
  // has that name.
  EXPECT_STREQ(errors.c_str(),
               "invalid group for '1st_group'.\n"
               "invalid availabilityTime for 'spring'.\n"
               "duration must be greater than 0 'spring'.\n"
               "shopItem 'gold_pack' is not free but offer 'gift' set as gift.\n"
               "shopItem 'gold_pack' is not free but offer 'gift' set as temp blueprint offer.\n"
               "empty ingame shop item for 'nothing'.\n"
               "there is no shopItem '' for offer 'nothing'.\n"
               "there is no shopItem 'lost_pack' for offer 'lost'.\n");
  // Reading into the same object replaces the earlier offers; if the bad ones stayed, the check
  // below would fail.
  offers.ReadFromDict(ReadFixture("ingame_offers.json"));
  // Starts from an empty text, so that a failure prints only the messages of this run.
  errors = String();
  EXPECT_TRUE(offers.Validate(errors)) << errors.c_str();
  // Without the shop items every offer names a missing one.
  IngameOffers::s_findShopItemPrice = nullptr;
  errors = String();
  // A null hook counts as finding no item, so the check reports the offer instead of calling it.
  // The hook is static and stays null after this test, so a test that needs prices has to set its
  // own.
  EXPECT_FALSE(offers.Validate(errors));
  EXPECT_STREQ(errors.c_str(), "there is no shopItem 'free_pack' for offer 'welcome'.\n");
}

}  // namespace
