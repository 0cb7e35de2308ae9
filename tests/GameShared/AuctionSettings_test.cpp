// The auction's arbiter lists, goods holds and resale rules: their checks from fixture files against a
// few item definitions, and the hold and resale queries.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/AuctionSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_AuctionSettings_test {
namespace {

using namespace settingstest;

// GoogleTest builds a new fixture object for each test, so a test may change the definitions
// without affecting the next one. The base SetUp runs first and the items and hold rules are added
// on top of it.
class AuctionSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddItem("gun_good").holdRule = SharedString("slow");
    // Two different ways for an item to be refused: this one is marked as not tradeable, while the
    // next is tradeable but carries 2 as its third argument. The bad arbiter list reports both
    // with the same "is not tradeable" message.
    defs.AddItem("gun_untradeable", false);
    defs.AddItem("gun_other_module", true, 2);
    defs.AddItem("cabin_ruled").holdRule = SharedString("fast");
    // Each row is a rule name, its minimum and maximum time and whether it always holds. HoldRules
    // expects exactly these numbers back, so a change here must be made there too.
    defs.holds.PushBack({SharedString("slow"), 3600, 7200, true});
    defs.holds.PushBack({SharedString("fast"), 60, 120, false});
    defs.holds.PushBack({SharedString("standard"), 600, 900, false});
    // The default is given by name, so it has to match one of the rows above. That is how
    // 'unknown_gun' ends up with 600 and 900.
    defs.defaultHold = SharedString("standard");
  }
  FakeGameDefinitions defs;
};

TEST_F(AuctionSettingsTest, Checks) {
  // A row names the settings type, the fixture file, whether its check passes and the error text
  // expected. The plain resale rules file is meant to fail: its coefficient for 'gun_good' is out
  // of range, and ResaleRestriction needs that entry to test the lower bound of the price.
  const FixtureCase cases[] = {
      {"arbiter_config", "arbiter_config.json", true, ""},
      {"arbiter_config", "arbiter_config_bad.json", false,
       "resource 'Badge' is not tradeable\n"
       "item 'gun_untradeable' is not tradeable\n"
       "item 'gun_other_module' is not tradeable\n"
       "unknown item def or resource ''\n"
       "unknown item def or resource 'Nothing'\n"},
      {"auction_goods_hold", "auction_goods_hold.json", true, ""},
      {"auction_goods_hold", "auction_goods_hold_bad.json", false,
       "item[0]. minTime(10) must be not grater then maxTime(5)\n"
       "resource 'Badge' is not tradeable\n"
       "duplicate goods 'Scrap_Epic' at index 2 and 0\n"},
      {"auction_goods_resale_rules", "auction_goods_resale_rules.json", false,
       "AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: 'gun_good'.\n"},
      {"auction_goods_resale_rules", "auction_goods_resale_rules_bad.json", false,
       "AuctionGoodsResaleRules: Invalid restriction period for default rule.\n"
       "AuctionGoodsResaleRules: Invalid restriction price coefficient for default rule.\n"
       "AuctionGoodsResaleRules: Invalid goods for rule at index '0'.\n"
       "AuctionGoodsResaleRules: Invalid goods for rule at index '1'.\n"
       "AuctionGoodsResaleRules: Invalid restriction period for goods: ''.\n"
       "AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: 'res:Gasoline:1000'.\n"},
      {"auction_goods_resale_rules", "auction_goods_resale_rules_duplicates.json", false,
       "AuctionGoodsResaleRules: there are duplicates for goods: 'res:Gasoline:100'.\n"
       "AuctionGoodsResaleRules: there are duplicates for goods: 'res:Gasoline:100'.\n"
       "AuctionGoodsResaleRules: there are duplicates for goods: 'res:Gasoline:100'.\n"
       "AuctionGoodsResaleRules: there are duplicates for goods: 'gun_good:gold'.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(AuctionSettingsTest, WithoutDefinitionsEveryItemIsUnknown) {
  // The same file passes in Checks, so the failure here comes only from having no definitions
  // installed.
  GameDefinitions::Install(nullptr);
  const FixtureCase cases[] = {
      {"arbiter_config", "arbiter_config.json", false, "unknown item def or resource 'gun_good'\n"},
  };
  CheckFixtures(cases);
  // Points the global back at the fixture's definitions, so that the null does not outlive the
  // test body.
  GameDefinitions::Install(&defs);
}

TEST_F(AuctionSettingsTest, GoodsTexts) {
  // Whether a batch is tradeable depends on the resource and the amount together: 10 is accepted
  // for Scrap_Epic but not for Scrap_Common. False is also the answer for goods that are no
  // resource, such as 'gun:gold:60', so it does not mean that an item cannot be traded.
  const struct {
    const char* text;
    bool tradeableBatch;
    const char* back;
  } cases[] = {
      {"res:Scrap_Common:100", true, "res:Scrap_Common:100"},
      {"res:Scrap_Common:10", false, "res:Scrap_Common:10"},
      {"res:Scrap_Epic:10", true, "res:Scrap_Epic:10"},
      {"res:Gasoline:1000", true, "res:Gasoline:1000"},
      {"res:Gasoline:500", false, "res:Gasoline:"},
      {"res:Badge:100", false, "res:Badge:100"},
      {"gun:gold:60", false, "gun:gold:60"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    const AuctionGoods g = ParseAuctionGoodsText(StringView(c.text));
    EXPECT_EQ(g.IsTradeableResource(), c.tradeableBatch) << c.text;
    String back;
    // Writing the goods back shows what the parser kept. Most refused texts survive unchanged, but
    // 'res:Gasoline:500' comes back without its amount.
    AuctionGoodsText(g, back);
    EXPECT_STREQ(back.c_str(), c.back);
  }
  // Equality covers the whole identity: the part after the item name and the batch amount both
  // count, not just the name.
  EXPECT_TRUE(SameAuctionGoods(ParseAuctionGoodsText("gun:gold"), ParseAuctionGoodsText("gun:gold")));
  EXPECT_FALSE(SameAuctionGoods(ParseAuctionGoodsText("gun:gold"), ParseAuctionGoodsText("gun")));
  EXPECT_FALSE(SameAuctionGoods(ParseAuctionGoodsText("res:Gasoline:100"), ParseAuctionGoodsText("res:Gasoline:1000")));
}

TEST_F(AuctionSettingsTest, ResaleRestriction) {
  AuctionGoodsResaleRules rules;
  // Reading does not run the check, so rules that fail validation can still be loaded and queried
  // here.
  rules.ReadFromDict(ReadFixture("auction_goods_resale_rules.json"));
  const AuctionGoods epic = ParseAuctionGoodsText("res:Scrap_Epic:10");
  // The arguments are the goods, the price and the time in milliseconds. A result of 90.9 from 101
  // fits a coefficient of 0.1: 101 - 10.1 = 90.9, which is rounded up to 91.
  AuctionResaleRestriction r = rules.GetRestriction(epic, 101, 1000);
  EXPECT_EQ(r.minPrice, 91);  // 90.9 rounded up
  // The restriction period is in seconds and the clock in milliseconds, so 3600 becomes 3600000
  // and is added to the start time of 1000.
  EXPECT_EQ(r.restrictedUntil, 1000 + 3600 * 1000);
  // With the coefficient of 1.5 the sum is 101 - 151.5 = -50.5, and the minimum price stops at 0.
  r = rules.GetRestriction(ParseAuctionGoodsText("gun_good"), 101, 0);
  EXPECT_EQ(r.minPrice, 0);  // a coefficient of 1.5 would give a negative price
  EXPECT_EQ(r.restrictedUntil, 60000);
  // The amount is part of the match: the rule found for a batch of 10 does not apply to a batch of
  // 100 of the same resource.
  r = rules.GetRestriction(ParseAuctionGoodsText("res:Scrap_Epic:100"), 500, 0);  // the default rule
  EXPECT_EQ(r.minPrice, 0);
  EXPECT_EQ(r.restrictedUntil, 86400000);
}

TEST_F(AuctionSettingsTest, HoldRules) {
  AuctionGoodsHold hold;
  hold.ReadFromDict(ReadFixture("auction_goods_hold.json"));
  // The rows follow the order of the lookup: an entry in the hold file first, then the rule named
  // by the item's definition, then the default hold. 'cabin_ruled' has no entry, its definition
  // names "fast", and that rule gives 60 and 120.
  const struct {
    const char* goods;
    const char* rule;
    i32 minTime, maxTime;
    bool always;
  } cases[] = {
      {"res:Scrap_Common:100", "", 10, 20, false},       // its own item, no rule named
      {"gun_good", "slow", 3600, 7200, true},            // the item names a loaded rule
      {"cabin_ruled", "fast", 60, 120, false},           // no item: the definition's rule
      {"unknown_gun", "standard", 600, 900, false},      // no item, no definition: the default hold
      {"res:Gasoline:100", "", 0, 0, false},             // a valid batch without an item: no hold
      {"res:Gasoline:10", "standard", 600, 900, false},  // not a valid batch: held as an item
      {"res:Platinum:1000", "", 0, -1, true},
  };
  for (const auto& c : cases) {
    const AuctionHoldRule r = hold.GetHoldRule(ParseAuctionGoodsText(StringView(c.goods)));
    EXPECT_STREQ(r.name.c_str(), c.rule) << c.goods;
    EXPECT_EQ(r.minTime, c.minTime) << c.goods;
    EXPECT_EQ(r.maxTime, c.maxTime) << c.goods;
    EXPECT_EQ(r.alwaysHold, c.always) << c.goods;
  }
  // Writing gives back the entries as configured, not the resolved rules: 'gun_good' keeps its
  // rule name instead of 3600 and 7200. Fields at their defaults are left out, which is why
  // Platinum has no minTime.
  Dict out;
  hold.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"itemsHold":[{"def":"Scrap_Common","minTime":10,"maxTime":20},)"
                       R"({"def":"gun_good","holdRule":"slow"},{"def":"Platinum","maxTime":-1,"alwaysHold":1}]})");
}

}  // namespace
}  // namespace GameShared_AuctionSettings_test
