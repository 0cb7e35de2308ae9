// Collection fusion settings: the check from fixture files against loot tables and weekend events,
// the fixed three defaults as they read and write, and what a collection's fusion takes while events run.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "LiveWeekendEvents.h"
#include "GameShared/FusionEventSettings.h"
#include "SettingsRoundTrip.h"
#include "SettingsTestSupport.h"

namespace GameShared_CollectionFusionSettings_test {
namespace {

using namespace settingstest;

constexpr i64 kDay = 86400000;
constexpr i64 kNow = 1717200000000;  // 2024-06-01

class CollectionFusionSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    for (const char* t : {"dye_loot", "decor_loot", "decal_loot"}) defs.AddDef(DefKind::FusionLootTable, t);
    Weekend(kNow - kDay, kNow + kDay, "dye_week");
    Weekend(kNow, kNow + 2 * kDay, "decal_week");
    Weekend(kNow, kNow + kDay, "dye_over");
    Weekend(kNow + kDay, kNow + 3 * kDay, "dye_later");  // starts when dye_week ends: no overlap
  }
  static void Weekend(i64 start, i64 finish, const char* event) {
    AddLiveWeekendEvent(start, finish).collection_fusion_event = SharedString(event);
  }
  FakeGameDefinitions defs;
};

TEST_F(CollectionFusionSettingsTest, Checks) {
  const FixtureCase cases[] = {
      {"collection_fusion_event", "collection_fusion_event.json", true, ""},
      // The two slots the file leaves out are empty, and the third repeats the second.
      {"collection_fusion_event", "collection_fusion_event_one_default.json", false,
       "Collection name can't be empty string.\n"
       "Loot table name can't be empty string.\n"
       "Collection `` contains invalid loot table ``.\n"
       "Fusion cost cannot be zero.\n"
       "Collection names `` do not match enum.\n"
       "Collection name can't be empty string.\n"
       "Loot table name can't be empty string.\n"
       "Collection `` contains invalid loot table ``.\n"
       "Fusion cost cannot be zero.\n"
       "Collection names `` do not match enum.\n"
       "Collections must be unique by default, multiple collection with name: ``.\n"},
      // Counts of 0 and below make no price; names match with their letter case.
      {"collection_fusion_event", "collection_fusion_event_bad.json", false,
       "Fusion cost cannot be zero.\n"
       "Collection `dye_collection01_OBT` contains invalid loot table `no_loot`.\n"
       "Collections must be unique by default, multiple collection with name: `dye_collection01_OBT`.\n"
       "Collection names `Decal_collection01_OBT` do not match enum.\n"},
      {"collection_fusion_event", "collection_fusion_event_events.json", false,
       "Collection fusion event name can't be empty string.\n"
       "Events dye_week and dye_over overlap and both contain entry with collection: `dye_collection01_OBT` \n"
       "Multiple collection fusion events with name: `dye_week`.\n"
       "Collection name can't be empty string.\n"
       "Loot table name can't be empty string.\n"
       "Collection `` contains invalid loot table ``.\n"
       "Fusion cost cannot be zero.\n"},
  };
  CheckFixtures(cases);
  // Without "defaultCollectionData" the candidate has three empty defaults.
  CheckReport report;
  EXPECT_FALSE(DataStorage::FindByKey("collection_fusion_event")->validate(FromJson("{}"), report));
  EXPECT_EQ(std::string(report.c_str()).find("Collection name can't be empty string.\n"), 0u);
}

TEST_F(CollectionFusionSettingsTest, ReadsThreeDefaultsWhateverTheFileHolds) {
  const auto collections = [](const char* json) {
    CollectionFusionEventConfig c;
    c.defaultCollectionData[2].collection = SharedString("stale");
    c.ReadFromDict(FromJson(json));
    std::string out;
    for (const CollectionSettings& s : c.defaultCollectionData) out += std::string(s.collection.c_str()) + ";";
    return out;
  };
  EXPECT_EQ(collections(R"({"defaultCollectionData": [{"collection": "a"}, {"collection": "b"}]})"), "a;b;;");
  EXPECT_EQ(collections(R"({"defaultCollectionData": [{"collection": "a"}, 5, {"collection": "c"},
                                                      {"collection": "d"}, {"collection": "e"}]})"),
            "a;;c;");
  EXPECT_EQ(collections(R"({"defaultCollectionData": {"collection": "a"}})"), ";;;");

  CollectionFusionEventConfig c;
  c.ReadFromDict(FromJson(R"({"collectionFusionEvent": [{"event": "b", "data": "text"},
                                                        {"event": "a", "data": {"lootTable": "x", "cost": {"Glory": 2}}}]})"));
  ASSERT_EQ(c.collectionFusionEvent.Size(), 2u);
  EXPECT_TRUE(c.collectionFusionEvent[0].data.collection.Empty());
  EXPECT_TRUE(c.collectionFusionEvent[0].data.cost.IsZero());
  // Writing into a document that holds a longer array leaves exactly the three defaults, events in order,
  // and only the resources a price has.
  Dict out = FromJson(R"({"defaultCollectionData": [1, 2, 3, 4, 5], "other": 1})");
  c.WriteToDict(out);
  EXPECT_EQ(
      Json(out),
      R"({"defaultCollectionData":[{"collection":"","lootTable":"","cost":{"money":0}},)"
      R"({"collection":"","lootTable":"","cost":{"money":0}},{"collection":"","lootTable":"","cost":{"money":0}}],)"
      R"("other":1,"collectionFusionEvent":[{"event":"b","data":{"collection":"","lootTable":"","cost":{"money":0}}},)"
      R"({"event":"a","data":{"collection":"","lootTable":"x","cost":{"money":0,"Glory":2}}}]})");
}

TEST_F(CollectionFusionSettingsTest, WhatAFusionTakesWhileEventsRun) {
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("collection_fusion_event"),
                                   ReadFixture("collection_fusion_event.json"), 2));
  const auto* c = LiveStorage<CollectionFusionEventConfig>("collection_fusion_event");
  const SharedString dye("dye_collection01_OBT"), decorum("decorum_collection01_OBT");
  const struct {
    i64 now;
    const SharedString& collection;
    i32 money;  // -1: none
  } cases[] = {
      {kNow, dye, 10},                // dye_week runs
      {kNow + kDay, dye, 20},         // dye_week is over, dye_later has begun
      {kNow + 5 * kDay, dye, 100},    // no event: the default
      {kNow, decorum, 0},             // the default, priced in Glory
      {kNow, SharedString("x"), -1},  // no collection of that name
  };
  for (const auto& k : cases) {
    const CollectionSettings* s = c->FindCollectionSettings(k.collection, k.now);
    EXPECT_EQ(s ? s->cost.counts[0] : -1, k.money) << k.collection.c_str() << " " << k.now;
  }
}

TEST(CollectionFusionSettingsRoundTrip, RandomDocuments) {
  // Money is always written, a resource only when its count is above 0; resources go in their type order.
  using namespace roundtrip;
  const Record cost = {{"money", INT},
                       Optional({"Scrap_Common", INT}),
                       Optional({"Gasoline", INT}),
                       Optional({"Glory", INT}),
                       Optional({"ClassicMoney", INT})};
  const Record settings = {{"collection", NAME}, {"lootTable", NAME}, {"cost", NESTED, &cost}};
  const Record event = {{"event", NAME}, {"data", NESTED, &settings}};
  Check<CollectionFusionEventConfig>(
      {{"defaultCollectionData", LIST, &settings, {}, 3}, {"collectionFusionEvent", LIST, &event}});
}

}  // namespace
}  // namespace GameShared_CollectionFusionSettings_test
