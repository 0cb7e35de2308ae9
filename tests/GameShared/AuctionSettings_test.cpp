// The auction market's settings: the arbiter's lists, the resale rules and the price limitations, with
// their reading rules, round trips and checks.
#include <gtest/gtest.h>

#include "GameShared/AuctionArbiterConfig.h"
#include "GameShared/AuctionGoodsResaleRules.h"
#include "GameShared/AuctionPriceLimitations.h"
#include "GameShared/Durnvale/AuctionGoodsText.h"
#include "GameShared/Durnvale/ItemDefs.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settingstest;

const roundtrip::Record kPack = {{"enabled", roundtrip::FLAG},
                                 {"priceAveragingSlope", roundtrip::REAL},
                                 {"priceRangeWidthCf", roundtrip::REAL},
                                 {"priceAveragingSlopeMax", roundtrip::REAL},
                                 {"priceRangeWidthCfMax", roundtrip::REAL},
                                 {"priceBorderModA", roundtrip::REAL},
                                 {"priceBorderModB", roundtrip::REAL},
                                 {"maxSellBuySpread", roundtrip::REAL},
                                 {"requires2step", roundtrip::FLAG},
                                 {"avgPriceLimiterCooldown", roundtrip::INT}};

TEST(AuctionSettings, RoundTrips) {
  roundtrip::Check<AuctionArbiterConfig>({{"forbidBuy", roundtrip::TEXTS}, {"forbidSell", roundtrip::TEXTS}});
  const roundtrip::Record rule = {{"goods",
                                   roundtrip::ENUM,
                                   nullptr,
                                   {"gun", "gun:gold", "gun:::1700000000000", "res:Gasoline:1000", "res:Badge:10", ""}},
                                  {"restrictionPeriod", roundtrip::LONG},
                                  {"restrictionPriceCoef", roundtrip::REAL}};
  roundtrip::Check<AuctionGoodsResaleRules>({{"defaultRestrictionPeriod", roundtrip::LONG},
                                             {"defaultRestrictionPriceCoef", roundtrip::REAL},
                                             {"rules", roundtrip::LIST, &rule}});
  const roundtrip::Record byType = {
      {"rarity", roundtrip::NAME}, {"uiPartFilter", roundtrip::NAME}, {"limitations", roundtrip::NESTED, &kPack}};
  const roundtrip::Record byDef = {{"def", roundtrip::NAME}, {"limitations", roundtrip::NESTED, &kPack}};
  roundtrip::Check<AuctionPriceLimitations>({{"globalLimitations", roundtrip::NESTED, &kPack},
                                             {"typeSpecificSettings", roundtrip::LIST, &byType},
                                             {"itemSpecificSettings", roundtrip::LIST, &byDef},
                                             {"defaultAvgSellPrice", roundtrip::LONG},
                                             {"defaultAvgBuyPrice", roundtrip::LONG}});
}

TEST(AuctionSettings, ReadingRules) {
  AuctionPriceLimitations limits;
  limits.ReadFromDict(FromJson(R"({"itemSpecificSettings":[{"limitations":{"requires2step":2,
      "avgPriceLimiterCooldown":2.9}},3]})"));
  EXPECT_FALSE(limits.globalLimitations.enabled);
  EXPECT_EQ(limits.globalLimitations.priceRangeWidthCf, 0.0f);
  ASSERT_EQ(limits.itemSpecificSettings.Size(), 2u);
  EXPECT_TRUE(limits.itemSpecificSettings[0].limitations.requires2step);
  EXPECT_EQ(limits.itemSpecificSettings[0].limitations.avgPriceLimiterCooldown, 2);
  Dict out;
  limits.itemSpecificSettings[0].limitations.WriteToDict(out);
  EXPECT_NE(Json(out).find(R"("requires2step":1,"avgPriceLimiterCooldown":2})"), std::string::npos) << Json(out);

  AuctionArbiterConfig arbiter;
  arbiter.ReadFromDict(FromJson(R"({"forbidBuy":["a",5]})"));
  out = Dict();
  arbiter.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"forbidBuy":["a",""],"forbidSell":[]})");

  struct GoodsCase {
    const char* text;
    const char* written;  // "": neither an item nor a resource pack
    bool tradeBatch;
  } goods[] = {
      {"res:Gasoline:1000", "res:Gasoline:1000", true},
      {"res:Scrap_Common:10", "res:Scrap_Common:10", false},
      {"res:Scrap_Common:100", "res:Scrap_Common:100", true},
      {"res:Badge:10", "res:Badge:10", false},
      {"res:Gold:100", "", false},
      {"res:Gasoline:50", "", false},
      {"gun:gold", "gun:gold", false},
      {"", "", false},
  };
  for (const GoodsCase& c : goods) {
    AuctionGoods g;
    AuctionGoodsFromText(StringView(c.text), g);
    String text;
    AuctionGoodsToText(g, text);
    EXPECT_STREQ(text.c_str(), c.written) << c.text;
    EXPECT_EQ(IsValidResourceBatch(g), c.tradeBatch) << c.text;
  }
}

TEST(AuctionSettings, ArbiterNamesMustBeTradeable) {
  Vector<ItemDefInfo> defs;
  defs.PushBack(ItemDefInfo{SharedString("gun"), true, 1});
  defs.PushBack(ItemDefInfo{SharedString("classic_gun"), true, 2});  // not in the first game module
  defs.PushBack(ItemDefInfo{SharedString("badge_item"), false, 1});
  ItemDefs::Set(defs);
  const auto r = CheckDoc<AuctionArbiterConfig>(FromJson(
      R"({"forbidBuy":["gun","classic_gun","Scrap_Common","Badge"],"forbidSell":["badge_item","nothing",""]})"));
  ItemDefs::Clear();
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.second,
            "item 'classic_gun' is not tradeable\nresource 'Badge' is not tradeable\n"
            "item 'badge_item' is not tradeable\nunknown item def or resource 'nothing'\n"
            "unknown item def or resource ''\n");
  EXPECT_TRUE(CheckDoc<AuctionArbiterConfig>(FromJson("{}")).first);
}

TEST(AuctionSettings, ResaleRuleChecks) {
  const auto bad = CheckDoc<AuctionGoodsResaleRules>(ReadFixture("auction_goods_resale_rules_bad.json"));
  EXPECT_FALSE(bad.first);
  EXPECT_EQ(bad.second,
            "AuctionGoodsResaleRules: Invalid restriction period for default rule.\n"
            "AuctionGoodsResaleRules: Invalid restriction price coefficient for default rule.\n"
            "AuctionGoodsResaleRules: there are duplicates for goods: 'res:Gasoline:100'.\n"
            "AuctionGoodsResaleRules: Invalid goods for rule at index '1'.\n"
            "AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: 'res:Scrap_Common:10'.\n"
            "AuctionGoodsResaleRules: Invalid restriction period for goods: 'gun'.\n"
            "AuctionGoodsResaleRules: Invalid restriction price coefficient for goods: 'res:Gasoline:100'.\n");
  EXPECT_TRUE(CheckDoc<AuctionGoodsResaleRules>(ReadFixture("auction_goods_resale_rules.json")).first);
}

TEST(AuctionSettings, PriceLimitationChecks) {
  const auto empty = CheckDoc<AuctionPriceLimitations>(FromJson("{}"));
  EXPECT_FALSE(empty.first);
  EXPECT_EQ(empty.second,
            "priceAveragingSlope should be in (0.0, 1.0] range, not 0.00\n"
            "priceRangeWidthCf should be in (0.0, 1.0] range, not 0.00\n"
            "maxSellBuySpread should be > 0, not 0.00\n"
            "defaultAvgSellPrice/defaultAvgBuyPrice should be set\n");
  EXPECT_TRUE(CheckDoc<AuctionPriceLimitations>(ReadFixture("auction_price_limitations.json")).first);
  // After the first fault the packs of later entries are not checked, their names and goods still are.
  const auto bad = CheckDoc<AuctionPriceLimitations>(ReadFixture("auction_price_limitations_bad.json"));
  EXPECT_FALSE(bad.first);
  EXPECT_EQ(bad.second,
            "priceAveragingSlopeMax should be in (priceAveragingSlope, 1.0] range, not 0.40\n"
            "unknown rarity 'rare'\n"
            "invalid goods 'res:Scrap_Common:10'\n"
            "duplicate goods 'gun' at index 3 and 1\n");
}

}  // namespace
