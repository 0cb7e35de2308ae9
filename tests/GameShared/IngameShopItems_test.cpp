// The in-game shop's items: the check from fixture files (the discount rules among them), how items
// read and write, and the lookup by id.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/IngameShopItems.h"
#include "SettingsTestSupport.h"

namespace GameShared_IngameShopItems_test {
namespace {

using namespace settingstest;

// Keeps fake game definitions alive next to the storages for the whole of each test, as the items'
// contents and rewards are checked too.
class IngameShopItemsTest : public StoragesTest {
 protected:
  FakeGameDefinitions defs;
};

TEST_F(IngameShopItemsTest, Checks) {
  // The texts must match to the letter. One item can break several rules and gets a line for each,
  // as `dup` does. The message about a multiple definition has no line break at its end, so its
  // two copies run together.
  const FixtureCase cases[] = {
      {"ingame_shop_items", "ingame_shop_items.json", true, ""},
      {"ingame_shop_items", "ingame_shop_items_prices.json", false,
       "Calculated discount percent is different from provided 'p21'.\n"
       "Discount price should be set for 'noprice'.\n"
       "Calculated discount percent is different from provided 'noprice'.\n"
       "Use simple 'Crystals' in exp. It will be converted to expiring by settings.\n"
       "Price is not zero but currency is empty 'nocur'.\n"
       "Calculated discount percent is different from provided 'huge49'.\n"},
      {"ingame_shop_items", "ingame_shop_items_content.json", false,
       "Empty subCategory 'dup' with IngameShopItemDisplayCategory::APPEARANCE.\n"
       "BasePrice should be non-negative for 'dup'.\n"
       "DiscountPrice is more than basePrice for 'dup'.\n"
       "There is nothing in content 'dup'.\n"
       "Trying to create ingame item that costs Money and contains Money 'dup'.\n"
       "IngameShopItem.dup: reward is not valid\n"
       "Multiple time definition for IngameShopItem 'dup'"
       "Multiple time definition for IngameShopItem 'dup'"},
      {"ingame_shop_items", "ingame_shop_items_times.json", false,
       "DiscountPercent should be from 0 to 100 for 'times'.\n"
       "AvailableTime error for 'times'.\n"
       "DiscountTime error for 'times'.\n"
       "Calculated discount percent is different from provided 'times'.\n"},
  };
  CheckFixtures(cases);
}

// The percent shown must match the prices to within half a point.
TEST_F(IngameShopItemsTest, DiscountPercentAgainstThePrices) {
  // The limit itself still passes. 1000 to 795 is a discount of 20.5 percent, exactly half a point
  // from 20, and is accepted; 794 gives 20.6 and is refused. 3 to 2 is 33.33 percent, so 33 fits.
  const struct {
    i64 base, discount;
    i32 percent;
    bool ok;
  } cases[] = {
      {1000, 800, 20, true}, {1000, 800, 21, false}, {1000, 799, 20, true},
      {1000, 795, 20, true}, {1000, 794, 20, false}, {3, 2, 33, true},
  };
  for (const auto& c : cases) {
    // A new shop for each row, so that the repeated id `x` is not taken for a double definition.
    IngameShopItemContainer shop;
    IngameShopItem& item = shop.items.EmplaceBack();
    item.id = SharedString("x");
    // A price above zero without a currency is an error of its own, which would make every row
    // fail whatever its percent.
    item.priceCurrency = IC_CRYSTALS;
    item.basePrice = c.base;
    item.discountPrice = c.discount;
    item.discountPercent = c.percent;
    String errors;
    EXPECT_EQ(shop.Validate(errors), c.ok) << c.base << " " << c.discount << " " << c.percent << errors.c_str();
  }
}

TEST_F(IngameShopItemsTest, ReadsAndWrites) {
  IngameShopItemContainer shop;
  shop.ReadFromDict(ReadFixture("ingame_shop_items.json"));
  // Stops the test here if the count is wrong, because the lines below index the items directly.
  ASSERT_EQ(shop.items.Size(), 4u);
  const IngameShopItem& kit = shop.items[0];
  ASSERT_EQ(kit.displayCategory.Size(), 1u);  // one name stands for a list of one
  EXPECT_EQ(kit.displayCategory[0], IngameShopItemDisplayCategory::APPEARANCE);
  ASSERT_EQ(kit.platforms.Size(), 3u);
  EXPECT_EQ(kit.platforms[0], ShopItemPlatform::QUORRIN);
  // An unknown platform keeps its place in the list as Num, so the list still has three entries,
  // and it is written back as an empty name.
  EXPECT_EQ(kit.platforms[2], ShopItemPlatform::Num);  // an unknown platform
  ASSERT_EQ(kit.content.Size(), 1u);
  EXPECT_EQ(kit.content[0].gameModule, 0);  // a single content object belongs to the first module
  // Times are held in milliseconds since 1970 in UTC: this one is 2024-06-01T00:00:00Z, the start
  // that the written form below shows.
  EXPECT_EQ(kit.discountTime.start, 1717200000000);
  const IngameShopItem& pack = shop.items[1];
  ASSERT_EQ(pack.content.Size(), 1u);
  EXPECT_EQ(pack.content[0].gameModule, 1);
  // An item without a usable currency is still read and gets the none value; whether that is an
  // error depends on its price and is left to the check.
  EXPECT_EQ(shop.items[2].priceCurrency, kIngameCurrencyNone);

  Dict out;
  shop.items[0].WriteToDict(out);
  // The written form is the full one, not a copy of the input. The single category name becomes a
  // list, the single content object becomes a list whose entry names its module, and fields left
  // empty are written out too.
  EXPECT_EQ(Json(out),
            R"({"id":"kit1","priceCurrency":"Crystals","basePrice":1000,"discountPrice":800,"discountPercent":20,)"
            R"("discountTime":{"start":"2024-06-01T00:00:00Z","end":"2024-06-08T00:00:00Z"},)"
            R"("availabilityTime":{"start":"2024-05-01T00:00:00Z","end":"2024-07-01T00:00:00Z"},)"
            R"("multiPurchase":1,"hidden":0,"uiName":"","uiDesc":"","displayCategory":["APPEARANCE"],)"
            R"("platforms":["QUORRIN","INGAME_STORE",""],"smallSprite":"","bigSprite":"","goldSprite":"",)"
            R"("uiIconAnim2x1":{"fg":"anim_fg","bg":"","fx":""},"subCategory":"paint","showContent":0,)"
            R"("uiPriority":0,"equalShopItems":["kit1_old"],)"
            R"("content":[{"gameModule":"durnvale","rewardDesc":{"items":[{"item":"cabin_a","count":1}]}}]})");
}

TEST_F(IngameShopItemsTest, FindsItemsOfTheLiveStorage) {
  // Asked before any data is set, so the lookup must cope with a storage that does not hold the
  // item and return null.
  EXPECT_EQ(IngameShopItems::FindItem(SharedString("pack")), nullptr);
  // FindItem() is static and searches the live storage, so the fixture has to be stored there
  // rather than read into a local container as above.
  ASSERT_TRUE(
      DataStorage::SetData(PersistableDataTypeOf("ingame_shop_items"), ReadFixture("ingame_shop_items.json"), 2));
  const IngameShopItem* pack = IngameShopItems::FindItem(SharedString("pack"));
  ASSERT_NE(pack, nullptr);
  // The price shows that the item found is the one from the fixture file, not merely some item.
  EXPECT_EQ(pack->discountPrice, 799);
  EXPECT_EQ(IngameShopItems::FindItem(SharedString("nothing")), nullptr);
}

}  // namespace
}  // namespace GameShared_IngameShopItems_test
