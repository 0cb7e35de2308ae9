// The choice of a level's environment preset among its map's items.
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

#include "Core/Xml/XmlDocument.h"
#include "Game/App/LevelEnvSelection.h"

namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. The document ends with this call, so the items must own whatever they keep of it.
std::vector<MapEnvItem> Items(const char* xml) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
  return ParseMapEnvItems(doc.Root().Child("EnvSettings"));
}

// These must equal the ids the parser gives the festival names, since they are compared directly
// with parsed items. Empty is a festival of its own with id 0, standing for no festival running.
constexpr u32 kHalloween = 1, kNewYear = 2, kEmpty = 0;

TEST(LevelEnvSelection, ItemsFitByGameplayFestivalsFlagsAndTestMark) {
  // Each item isolates one filter. Items 3 and 4 appear in none of the expected lists: 3 is
  // refused for the test mark in its name, 4 because a gameplay list of "-" admits no gameplay.
  const std::vector<MapEnvItem> items = Items(
      "<EnvSettings>"
      "<Item Id='1' Gameplays='Race;Duel' Festivals='Empty;Halloween'/>"
      "<Item Id='2' Festivals='Halloween'/>"
      "<Item Id='3' Name='NIGHT_TEST_1'/>"
      "<Item Id='4' Gameplays='-'/>"
      "<Item Id='5' Flags='Default'/>"
      "<Item Id='6' Flags='BrawlConstructor'/>"
      "<Item Id='7'/>"
      "</EnvSettings>");
  ASSERT_EQ(items.size(), 7u);
  // One query and the ids it must give, in the order the items are written. For example, Duel with
  // only New Year running drops item 1, which lists Empty and Halloween, and item 2, which lists
  // Halloween alone, leaving 5 and 7.
  struct Case {
    const char* gameplay;
    std::vector<u32> festivals;
    u32 flags;
    std::vector<i32> ids;
  } cases[] = {
      // No festival runs: only items that list Empty (or take any festival) fit.
      {"Duel", {}, MAP_ENV_DEFAULT, {1, 5, 7}},
      {"Duel", {kEmpty}, MAP_ENV_DEFAULT, {1, 5, 7}},
      // Halloween runs: the Halloween items and the unfiltered ones.
      {"Duel", {kEmpty, kHalloween}, MAP_ENV_DEFAULT, {1, 2, 5, 7}},
      {"Duel", {kNewYear}, MAP_ENV_DEFAULT, {5, 7}},
      // A gameplay outside the list.
      {"Siege", {kHalloween}, MAP_ENV_DEFAULT, {2, 5, 7}},
      // The brawl constructor's mask: an item without flags carries every bit, "Default" fails it.
      {"Duel", {}, MAP_ENV_BRAWL_CONSTRUCTOR, {1, 6, 7}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectMapEnvItems(items, StringView(c.gameplay), c.festivals, c.flags), c.ids) << c.gameplay;
}

TEST(LevelEnvSelection, NothingFitsGivesTheFirstItemAndNoItemsGiveNothing) {
  // Neither item fits: 12 admits no festival, and 13 carries the test mark, here in lower case.
  // The answer is then 12 because it comes first, although its own filter refuses it.
  const std::vector<MapEnvItem> items =
      Items("<EnvSettings><Item Id='12' Festivals='-'/><Item Id='13' Name='day_test_'/></EnvSettings>");
  EXPECT_EQ(SelectMapEnvItems(items, StringView("Duel"), {}, MAP_ENV_DEFAULT), std::vector<i32>{12});
  EXPECT_TRUE(SelectMapEnvItems({}, StringView("Duel"), {}, MAP_ENV_DEFAULT).empty());
}

TEST(LevelEnvSelection, ListsAndFlagsAreReadAsWritten) {
  // Names are split at semicolons and flags at bars. The second item has all three attributes
  // present but without a usable name, which is a different case from leaving them out.
  const std::vector<MapEnvItem> items = Items(
      "<EnvSettings>"
      "<Item Id='3' Gameplays=';Duel;;Race;' Festivals='Halloween;Bogus' Flags='Default|BrawlConstructor'/>"
      "<Item Gameplays=';' Festivals=';;' Flags='Bogus'/>"
      "</EnvSettings>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 3u);
  ASSERT_EQ(items[0].gameplays.size(), 2u) << "empty names between separators are skipped";
  EXPECT_STREQ(items[0].gameplays[1].c_str(), "Race");
  EXPECT_EQ(items[0].festivals, (std::vector<u32>{kHalloween, 8u})) << "an unknown festival is kept as 8";
  EXPECT_EQ(items[0].flags, u32(MAP_ENV_DEFAULT | MAP_ENV_BRAWL_CONSTRUCTOR));
  EXPECT_EQ(items[1].id, 0u) << "a missing id is 0";
  EXPECT_EQ(items[1].gameplaysMode, u32(MapEnvItem::LIST_NONE)) << "no name remains";
  EXPECT_EQ(items[1].festivalsMode, u32(MapEnvItem::LIST_NONE));
  // Unlike an item without the attribute, which carries every bit, one whose flags are all unknown
  // ends up with none.
  EXPECT_EQ(items[1].flags, 0u) << "no part parses";
}

}  // namespace
