// Auction price limitations: the check from fixture files, which pack applies to goods, and the price
// corridor a pack gives.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/AuctionPriceLimitations.h"
#include "SettingsTestSupport.h"

namespace GameShared_AuctionPriceLimitations_test {
namespace {

using namespace settingstest;
using AuctionPriceLimitationsTest = StoragesTest;

TEST_F(AuctionPriceLimitationsTest, Checks) {
  const FixtureCase cases[] = {
      {"auction_price_limitations", "auction_price_limitations.json", true, ""},
      {"auction_price_limitations", "auction_price_limitations_empty.json", false,
       "priceAveragingSlope should be in (0.0, 1.0] range, not 0.00\n"
       "priceRangeWidthCf should be in (0.0, 1.0] range, not 0.00\n"
       "maxSellBuySpread should be > 0, not 0.00\n"
       "defaultAvgSellPrice/defaultAvgBuyPrice should be set\n"},
      // After the first fault only names, goods and duplicates are still checked.
      {"auction_price_limitations", "auction_price_limitations_names.json", false,
       "unknown rarity 'rare'\n"
       "unknown uiPartFilter 'Wheels'\n"
       "invalid goods 'res:Scrap_Common:10'\n"
       "duplicate goods 'gun_good' at index 2 and 1\n"},
      {"auction_price_limitations", "auction_price_limitations_packs.json", false,
       "priceAveragingSlopeMax should be in (priceAveragingSlope, 1.0] range, not 0.40\n"
       "priceRangeWidthCfMax should be in (priceRangeWidthCf, 1.0] range, not 1.50\n"
       "maxSellBuySpread should be > 0, not 0.00\n"},
  };
  CheckFixtures(cases);
}

TEST_F(AuctionPriceLimitationsTest, PackOfGoods) {
  FakeGameDefinitions defs;
  ItemDefInfo& gun = defs.AddItem("gun_good");
  gun.rarity = 2;
  gun.uiPartFilter = SharedString("2_Weapons");
  ItemDefInfo& cabin = defs.AddItem("cabin_rare");
  cabin.rarity = 2;
  cabin.uiPartFilter = SharedString("2_Weapons");
  ItemDefInfo& epic = defs.AddItem("cabin_epic");
  epic.rarity = 4;
  epic.uiPartFilter = SharedString("1_Cabin");
  AuctionPriceLimitations limits;
  limits.ReadFromDict(ReadFixture("auction_price_limitations.json"));
  const struct {
    const char* goods;
    i32 pack;  // told apart by their cooldowns
  } cases[] = {
      {"gun_good", 4},       // its own entry beats its class
      {"cabin_rare", 2},     // its class
      {"cabin_epic", 1},     // no class entry for epic cabins
      {"unknown_thing", 1},  // no definition
      {"res:Scrap_Common:100", 3},
      {"res:Scrap_Common:1000", 1},
      {"res:Scrap_Common:10", 1},  // not a trade batch
  };
  for (const auto& c : cases)
    EXPECT_EQ(limits.GetLimitations(ParseAuctionGoodsText(StringView(c.goods))).avgPriceLimiterCooldown, c.pack)
        << c.goods;
  EXPECT_TRUE(limits.GetLimitations(ParseAuctionGoodsText("res:Scrap_Common:100")).requires2step);
}

TEST_F(AuctionPriceLimitationsTest, PriceCorridor) {
  constexpr i64 kDay = 86400000;
  constexpr i64 kNow = 1717200000000;
  AuctionPriceLimitationsPack pack;
  pack.enabled = true;
  pack.priceRangeWidthCf = 0.2f;
  const struct {
    f32 widthMax;
    i64 sell, buy, lastDeal;
    bool enabled;
    i64 lowest, highest;
  } cases[] = {
      {0.0f, 100, 80, kNow, true, 64, 120},
      {0.6f, 100, 80, kNow - 10 * kDay, true, 33, 120},
      {0.6f, 100, 80, kNow - 400 * kDay, true, 33, 120},  // widens no further after ten days
      {0.6f, 100, 80, kNow, true, 64, 120},
      {0.6f, 100, 80, kNow + kDay, true, 64, 120},  // a deal in the future counts as now
      {0.0f, 100, 80, kNow, false, 2, 9999999},
      {0.0f, 0, 0, kNow, true, 2, 9999999},
      {0.0f, 80, 100, kNow, true, 64, 120},  // the averages in either order
  };
  pack.priceBorderModA = 1.0f;
  pack.priceBorderModB = -5.0f;
  for (const auto& c : cases) {
    pack.priceRangeWidthCfMax = c.widthMax;
    pack.enabled = c.enabled;
    const AuctionPriceCorridor r = AuctionPriceLimitations::GetPriceCorridor(pack, c.sell, c.buy, c.lastDeal, kNow);
    EXPECT_EQ(r.lowest, c.lowest) << c.widthMax << " " << c.lastDeal;
    EXPECT_EQ(r.highest, c.highest) << c.widthMax << " " << c.lastDeal;
  }
  pack.enabled = true;
  pack.priceRangeWidthCfMax = 0.0f;
  pack.priceRangeWidthCf = 0.5f;
  const AuctionPriceCorridor small = AuctionPriceLimitations::GetPriceCorridor(pack, 3, 3, kNow, kNow);
  EXPECT_EQ(small.lowest, 2);
  EXPECT_EQ(small.highest, 4);
}

}  // namespace
}  // namespace GameShared_AuctionPriceLimitations_test
