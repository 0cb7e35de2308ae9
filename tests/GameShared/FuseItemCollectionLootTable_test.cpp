#include "GameShared/FuseItemCollectionLootTable.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/SharedString.h"
#include "GameShared/FusionEventSettings.h"
#include "GameShared/GameDataDefs.h"

namespace GameShared_FuseItemCollectionLootTable_test {
namespace {

constexpr const char* kItems = R"(
Def = {
  Gun = { item_type = "major_car_part", rarity = "COMMON" },
  Red = { item_type = "dye", rarity = "RARE" },
  Key = { item_type = "unlock_car_part", rarity = "BASE" },
}
)";

class LootTables : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
  }
  void TearDown() override {
    FuseItemCollectionLootTable::SetNameCheck(nullptr);
    UnloadGameDataDefs();
    FileSystem::UnmountAll();
    ScriptSystem::Shutdown();
  }
  void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), chunk), 0) << chunk; }
  void Load(const char* chunk) {
    Run(chunk);
    LoadGameDataDefs(ScriptSystem::Get()->Globals());
  }
  static const FuseItemCollectionLootTable* Find(const char* name) {
    return FuseItemCollectionLootTable::Find(SharedString(name));
  }

  TempDir m_dir;
};

// The tables and their entries as the script gives them: weights cut toward zero, numeric strings
// read, pairs without a usable key or weight and tables that are no tables left out; the rarity
// weights default to 1.
TEST_F(LootTables, TheLoadJobReadsTheTablesAndTheRarityWeights) {
  Run(kItems);
  Load(R"(
FuseItemCollectionRarityWeight = { COMMON = 3, EPIC = 9, RARE = "x" }
FuseItemCollectionLootTable = {
  Dyes = { Red = 40.9, ["Gun:gold"] = "25", Key = {}, [""] = 5 },
  Broken = 7,
  [12] = { Gun = 1 },
}
)");
  ASSERT_TRUE(FuseItemCollectionLootTable::IsLoaded());
  EXPECT_EQ(FuseItemCollectionLootTable::Count(), 2u);
  const FuseItemCollectionLootTable* dyes = Find("Dyes");
  ASSERT_NE(dyes, nullptr);
  ASSERT_EQ(dyes->entries.Size(), 2u);
  for (const FuseLootEntry& e : dyes->entries) {
    if (e.text == String("Red")) {
      EXPECT_EQ(e.originWeight, 40u);
    } else {
      EXPECT_EQ(e.text, String("Gun:gold"));
      EXPECT_EQ(e.item.name, SharedString("Gun"));
      EXPECT_EQ(e.item.qualifier, SharedString("gold"));
      EXPECT_EQ(e.originWeight, 25u);
    }
  }
  EXPECT_NE(Find("12"), nullptr);
  EXPECT_EQ(Find("Broken"), nullptr);
  const u32 weights[FuseItemCollectionLootTable::kRarities] = {1, 3, 1, 1, 9, 1, 1};
  for (u32 r = 0; r < FuseItemCollectionLootTable::kRarities; ++r)
    EXPECT_EQ(FuseItemCollectionLootTable::RarityWeight(r), weights[r]) << r;
  // The settings checks see the tables as named definitions, and nothing else.
  EXPECT_TRUE(GameDefinitions::Get().HasDef(DefKind::FusionLootTable, SharedString("Dyes")));
  EXPECT_FALSE(GameDefinitions::Get().HasDef(DefKind::FusionLootTable, SharedString("Broken")));
  EXPECT_FALSE(GameDefinitions::Get().HasDef(DefKind::Queue, SharedString("Dyes")));
}

// Without the rarity table the job reports it and keeps the tables it had; without the loot table it
// warns and leaves none; an unload forgets everything.
TEST_F(LootTables, MissingGlobalTablesKeepOrEmptyTheTables) {
  Run(kItems);
  Load("FuseItemCollectionRarityWeight = {} FuseItemCollectionLootTable = { Dyes = { Red = 1 } }");
  ASSERT_NE(Find("Dyes"), nullptr);
  {
    LogCapture log;
    Load("FuseItemCollectionRarityWeight = nil");
    EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to find global table 'FuseItemCollectionRarityWeight'"));
    EXPECT_NE(Find("Dyes"), nullptr);
  }
  {
    LogCapture log;
    Load("FuseItemCollectionRarityWeight = {} FuseItemCollectionLootTable = nil");
    EXPECT_TRUE(log.Has(LOG_WARNING, "Failed to find global table 'FuseItemCollectionLootTable'"));
    EXPECT_EQ(FuseItemCollectionLootTable::Count(), 0u);
  }
  UnloadGameDataDefs();
  EXPECT_FALSE(FuseItemCollectionLootTable::IsLoaded());
}

// A name the definitions' rule refuses makes no table.
TEST_F(LootTables, ANameTheRuleRefusesIsSkipped) {
  FuseItemCollectionLootTable::SetNameCheck([](StringView name, const char*) { return name.ptr[0] != '_'; });
  Run(kItems);
  Load("FuseItemCollectionRarityWeight = {} FuseItemCollectionLootTable = { _hidden = { Red = 1 }, Shown = { Red = 1 } }");
  EXPECT_EQ(Find("_hidden"), nullptr);
  EXPECT_NE(Find("Shown"), nullptr);
}

// The check pass names each entry whose item is unknown or of a type a fusion cannot give.
TEST_F(LootTables, TheCheckPassReportsEntriesThatNoFusionCanGive) {
  Run(kItems);
  Load("FuseItemCollectionRarityWeight = {} FuseItemCollectionLootTable = { Mixed = { Red = 1, Key = 1, Ghost = 1, Gun = 2 } }");
  LogCapture log;
  EXPECT_FALSE(CheckGameDataDefs());
  EXPECT_TRUE(log.Has(LOG_ERROR, "FuseItemCollectionLootTable 'Mixed'. unknown or invalid item def 'Key'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "FuseItemCollectionLootTable 'Mixed'. unknown or invalid item def 'Ghost'"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "FuseItemCollectionLootTable 'Mixed'. Invalid item 'Ghost' for loot"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "'Red'"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "'Gun'"));
}

// The collection fusion defaults check their loot tables against the loaded ones.
TEST_F(LootTables, CollectionSettingsAcceptOnlyALoadedLootTable) {
  Run(kItems);
  Load("FuseItemCollectionRarityWeight = {} FuseItemCollectionLootTable = { Dyes = { Red = 1 } }");
  CollectionFusionEventConfig config;
  const char* const names[] = {"dye_collection01_OBT", "decorum_collection01_OBT", "decal_collection01_OBT"};
  for (u32 i = 0; i < CollectionFusionEventConfig::kDefaults; ++i) {
    config.defaultCollectionData[i].collection = SharedString(names[i]);
    config.defaultCollectionData[i].lootTable = SharedString("Dyes");
    config.defaultCollectionData[i].cost.counts[0] = 100;
  }
  String errors;
  EXPECT_TRUE(config.Validate(errors)) << errors.c_str();
  config.defaultCollectionData[2].lootTable = SharedString("Decals");
  errors = String();
  EXPECT_FALSE(config.Validate(errors));
  EXPECT_NE(std::string(errors.c_str()).find("invalid loot table `Decals`"), std::string::npos) << errors.c_str();
}

}  // namespace
}  // namespace GameShared_FuseItemCollectionLootTable_test
