// Hidden items and forbidden goods: their checks from fixture files, the order of the forbidden list
// and lookups in it.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/HiddenGoodsSettings.h"
#include "SettingsTestSupport.h"

namespace GameShared_HiddenGoodsSettings_test {
namespace {

using namespace settingstest;

// Gives the fake definitions just two known items, `gun_good` and `cabin_old`. Any other item name
// a fixture file uses, such as `no_such_gun`, is reported as not found.
class HiddenGoodsSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so the storages are prepared before the items are added.
    StoragesTest::SetUp();
    defs.AddItem("gun_good");
    defs.AddItem("cabin_old");
  }
  FakeGameDefinitions defs;
};

TEST_F(HiddenGoodsSettingsTest, Checks) {
  // Each row gives the data type, the fixture file, the expected verdict and the exact error text,
  // so the order and number of messages are part of the check.
  const FixtureCase cases[] = {
      {"hidden_kep_item", "hidden_kep_item.json", true, ""},
      // After the first fault only empty names are still reported.
      {"hidden_kep_item", "hidden_kep_item_empty_first.json", false,
       "HiddenKepItem: Empty def ('items' list).\n"
       "HiddenKepItem: Empty def ('items' list).\n"
       "HiddenKepItem: Empty def ('autobuildItems' list).\n"},
      {"hidden_kep_item", "hidden_kep_item_unknown.json", false,
       "HiddenKepItem: Couldn't find def: `no_such_gun` in ZeVuzed ('items' list).\n"},
      {"forbidden_goods", "forbidden_goods.json", true, ""},
      {"forbidden_goods", "forbidden_goods_bad.json", false,
       "ForbiddenGoods: Invalid goods: `Res_Scrap_Common_10`.\n"
       "ForbiddenGoods: Invalid goods: `Res__3`.\n"
       "ForbiddenGoods: Invalid goods: `Res_Badge_100`.\n"
       "ForbiddenGoods: Invalid goods: `Res__3`.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(HiddenGoodsSettingsTest, ForbiddenListOrderAndLookups) {
  // The list has to be live before the rest of the test, since the cast below reads the stored
  // instance and the static Contains() takes no list of its own.
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("forbidden_goods"), ReadFixture("forbidden_goods.json"), 1));
  const auto* list = static_cast<const ForbiddenGoodsContainer*>(DataStorage::FindByKey("forbidden_goods")->instance);
  Dict out;
  list->WriteToDict(out);
  // Items come before resources, and each group goes by name: Gasoline with 1000 precedes Plastic
  // with 100, so the amount does not decide the order.
  EXPECT_EQ(Json(out), R"({"goods":["alpha_gun:gold","zeta_gun","res:Gasoline:1000","res:Plastic:100"]})");
  // A lookup matches the whole text of the goods. `res:Plastic:100` is listed but 1000 of it is
  // not, and `alpha_gun` without `:gold`, or with a further `:60`, is different from the listed
  // `alpha_gun:gold`.
  const struct {
    const char* goods;
    bool listed;
  } cases[] = {
      {"res:Plastic:100", true}, {"res:Plastic:1000", false},   {"res:Gasoline:1000", true},
      {"alpha_gun:gold", true},  {"alpha_gun", false},          {"alpha_gun:gold:60", false},
      {"zeta_gun", true},        {"res:Scrap_Rare:100", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ForbiddenGoods::Contains(ParseAuctionGoodsText(c.goods)), c.listed) << c.goods;
}

}  // namespace
}  // namespace GameShared_HiddenGoodsSettings_test
