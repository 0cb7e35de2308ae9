// The shop layout and the game-module windows: their reading rules, round trips and checks.
#include "GameShared/ShopSettings.h"

#include <gtest/gtest.h>

#include "GameShared/SettingsEnums.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace GameShared_ShopSettings_test {
namespace {

using namespace settingstest;
using ShopSettingsTest = StoragesTest;

// The round-trip tests describe a document as a table of keys and value kinds, with a pointer to a
// sub-record where values nest. Both times are plain text here, so a text that is no time must
// survive reading and writing; judging it is left to the check, which reports 'soon' and 'later'.
const roundtrip::Record kRelease = {
    {"name", roundtrip::NAME}, {"startTime", roundtrip::TEXT}, {"endTime", roundtrip::TEXT}};
// The nullptr fills the sub-record slot so that the list of accepted names can follow it. The
// empty name belongs to kShopSlotSizeNone and is what a tile without a known size writes back.
const roundtrip::Record kTile = {
    {"x", roundtrip::INT}, {"y", roundtrip::INT}, {"sizeType", roundtrip::ENUM, nullptr, {"2x2", "2x1", "1x1", ""}}};
const roundtrip::Record kBlock = {{"items", roundtrip::LIST, &kTile}};
const roundtrip::Record kInterval = {{"start", roundtrip::TIMESTAMP}, {"end", roundtrip::TIMESTAMP}};

TEST(ShopSettings, RoundTrips) {
  // Nested tables are held by address, so kRelease, kBlock and the tables they point to must
  // outlive the Check call. The many keys of the same shape are appended in loops; a new list in
  // the layout needs its key in the matching loop to be covered.
  roundtrip::Record shop = {{"releaseList", roundtrip::LIST, &kRelease}};
  for (const char* key : {"newMarks", "recommendedMarks", "newsList"}) shop.push_back({key, roundtrip::TEXTS});
  for (const char* key : {"kitsBlocks", "appearanceBlocks", "crystalsBlocks", "goldPacksBlocks", "premiumBlocks",
                          "gameModuleClassicBlocks"})
    shop.push_back({key, roundtrip::LIST, &kBlock});
  for (const char* key : {"kitsTopList", "appearanceTopList", "crystalsTopList", "goldPacksTopList", "premiumTopList",
                          "gameModuleClassicTopList", "commonTopMostList", "revealFutureContentList", "deprecatedList",
                          "quorrinEventList"})
    shop.push_back({key, roundtrip::TEXTS});
  roundtrip::Check<ShopItemsConfig>(shop);

  // "Num" is listed with the real modules because kGameModuleNum is written under that name, so a
  // document holding it has to read back unchanged.
  const roundtrip::Record module = {{"name", roundtrip::ENUM, nullptr, {"durnvale", "classic", "extraction", "Num"}},
                                    {"visibleTags", roundtrip::TEXTS},
                                    {"visibleTime", roundtrip::NESTED, &kInterval}};
  const roundtrip::Record modules = {{"gameModules", roundtrip::LIST, &module}};
  roundtrip::Check<GameModulesContainer>(modules);
  roundtrip::Check<NewsFeedPicture>({{"id", roundtrip::LONG}, {"imgUrl", roundtrip::TEXT}});
}

TEST(ShopSettings, ReadingRules) {
  ShopItemsConfig shop;
  shop.ReadFromDict(FromJson(R"({"releaseList":[{"name":"spring","startTime":20240101,"endTime":"soon"}],
      "newMarks":["a",5],"kitsBlocks":[{"items":[{"x":1,"y":2},{"sizeType":"2X2"},{"sizeType":"1x1"}]},"x",{}]})"));
  // The size assertions end the test at once, which keeps the indexing below them within range.
  ASSERT_EQ(shop.releaseList.Size(), 1u);
  EXPECT_STREQ(shop.releaseList[0].startTime.c_str(), "20240101");  // a number reads as its text
  ASSERT_EQ(shop.newMarks.Size(), 2u);
  // The number in newMarks leaves an empty text and keeps its place in the list. The visibleTags
  // of a game module behave differently: there the number 7 reads as "7".
  EXPECT_TRUE(shop.newMarks[1].Empty());
  ASSERT_EQ(shop.kitsBlocks.Size(), 3u);  // a string reads one empty block in its place
  EXPECT_EQ(shop.kitsBlocks[1].items.Size(), 0u);
  const Vector<RecommendedItem>& tiles = shop.kitsBlocks[0].items;
  EXPECT_EQ(tiles[0].sizeType, kShopSlotSizeNone);
  EXPECT_EQ(tiles[1].sizeType, kShopSlotSizeNone);  // names compare exactly
  EXPECT_EQ(tiles[2].sizeType, SLOT_1X1);
  Dict out;
  shop.WriteToDict(out);
  const std::string json = Json(out);
  // Searching backwards from position 0 can match at the start alone, so this compares a prefix:
  // the keys up to the first tile are pinned in order, and whatever follows is left open. The
  // empty lists show that a key missing from the input is still written.
  EXPECT_EQ(
      json.rfind(R"({"releaseList":[{"name":"spring","startTime":"20240101","endTime":"soon"}],"newMarks":["a",""],)"
                 R"("recommendedMarks":[],"newsList":[],"kitsBlocks":[{"items":[{"x":1,"y":2,"sizeType":""},)",
                 0),
      0u)
      << json;

  GameModulesContainer modules;
  modules.ReadFromDict(FromJson(R"({"gameModules":[{"name":"Extraction","visibleTags":["beta",7]},{"name":"classic",
      "visibleTime":{"start":"2024-03-01T10:00:00.250Z","end":1717200000000}}]})"));
  ASSERT_EQ(modules.gameModules.Size(), 2u);
  // "Extraction" with a capital matches no module name and falls back to kGameModuleNum, while the
  // entry itself is kept.
  EXPECT_EQ(modules.gameModules[0].name, kGameModuleNum);
  EXPECT_STREQ(modules.gameModules[0].visibleTags[1].c_str(), "7");
  // Starting from an empty Dict keeps the shop's keys out of the text compared next.
  out = Dict();
  modules.WriteToDict(out);
  // A time is accepted as text or as a number of milliseconds, and both are written as text to the
  // second: the .250 is dropped and 1717200000000 becomes 2024-06-01T00:00:00Z. A time that was
  // not given is 0 and is written as an empty text.
  EXPECT_EQ(Json(out),
            R"({"gameModules":[{"name":"Num","visibleTags":["beta","7"],"visibleTime":{"start":"","end":""}},)"
            R"({"name":"classic","visibleTags":[],"visibleTime":{"start":"2024-03-01T10:00:00Z",)"
            R"("end":"2024-06-01T00:00:00Z"}}]})");
}

TEST_F(ShopSettingsTest, Checks) {
  // The kits top list names shop items: two kits and a skin.
  ASSERT_TRUE(DataStorage::SetData(
      PersistableDataTypeOf("ingame_shop_items"),
      FromJson(R"({"items":[{"id":"kit1","displayCategory":["APPEARANCE","KIT"],"subCategory":"paint"},)"
               R"({"id":"kit2","displayCategory":"KIT"},)"
               R"({"id":"skin","displayCategory":"APPEARANCE","subCategory":"paint"}]})"),
      1));
  // Reports are compared whole, so message order, letter case ('name' or 'Name') and line ends all
  // count; the game module messages follow one another with no separator. In the layout case item
  // 1 is reported for the bounds and again for meeting item 4, so one finding does not stop the
  // other. In the last case a window whose start equals its end is refused.
  const FixtureCase cases[] = {
      {"shop_items", "shop_items.json", true, ""},
      {"shop_items", "shop_items_duplicates.json", false,
       "name 'hot' in newMarks is included at least twice!\n"
       "name 'hot' in newMarks is included at least twice!\n"
       "Name 'kit1' in kitsTopList is included at least twice!\n"
       "name 'spring' in releaseList is included at least twice!\n"},
      {"shop_items", "shop_items_blocks.json", false,
       "Block 1 in kitsBlocks has no items!\n"
       "Items 0 and 2 in block 0 in premiumBlocks intersect each other!\n"},
      // A block is four columns by two rows; coordinates near the 32-bit limit do not wrap into it.
      {"shop_items", "shop_items_layout.json", false,
       "Item 0 in block 0 in kitsBlocks overlaps block bounds!\n"
       "Item 1 in block 0 in kitsBlocks overlaps block bounds!\n"
       "Item 2 in block 0 in kitsBlocks overlaps block bounds!\n"
       "Item 3 in block 0 in kitsBlocks overlaps block bounds!\n"
       "Items 1 and 4 in block 0 in kitsBlocks intersect each other!\n"
       "Item skin in kitsTopList has invalid display category (or item not found)!\n"
       "Item nothing in kitsTopList has invalid display category (or item not found)!\n"},
      // An empty time is an open end; a text that is no time, or an end not after the start, is reported.
      {"shop_items", "shop_items_releases.json", false,
       "startTime 'soon' for 'summer' in releaseList has invalid time interval\n"
       "endTime '2024-09-01T00:00:00Z' for 'autumn' in releaseList has invalid time interval\n"
       "endTime 'later' for 'winter' in releaseList has invalid time interval\n"},
      {"game_modules", "game_modules.json", true, ""},
      {"game_modules", "game_modules_bad.json", false,
       "GameModulesContainer: used invalid game module name."
       "GameModulesContainer.Num: invalid 'visibleTime', start=0, end=0."
       "GameModulesContainer.durnvale: can't change config for main game."
       "GameModulesContainer.extraction: invalid 'visibleTime', start=1717200000000, end=1717200000000."},
  };
  // The shop items must be in place before this call, because the kitsTopList check looks up their
  // categories. The fixtures go straight to the validate function and are not installed with
  // SetData.
  CheckFixtures(cases);
}

}  // namespace
}  // namespace GameShared_ShopSettings_test
