// The PvE leviathans: the back end's records from the launch parameters, the design a leviathan mob is
// spawned with (its record's own, else the blueprint whose universal rating lies nearest the record's
// range), and what its spawn gives: the record's name, its spawn counter, and a statistics record of
// its index that the battle report carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PveLeviathans_test {
namespace {

// Chassis of universal ratings 300, 600, 900 and 5000; a weapon and an armour part.
const char* const kRatedDefs = R"(
Def.LowRig = { class = "Car", universal_rating = 300 }
Def.MidRig = { class = "Car", universal_rating = 600 }
Def.HighRig = { class = "Car", universal_rating = 900 }
Def.OwnRig = { class = "Car", universal_rating = 5000 }
Def.Gun = { class = "CarPart", universal_rating = 40, ui_part_filter = "2_Weapons" }
Def.Plate = { class = "CarPart", universal_rating = 25, ui_part_filter = "3_Armor" }
Def.Gameplay_RefillAmmo = { class = "Clip" }
MobDef = {
  leviathan_easy = { blueprint = { "designs/low.xml", "designs/mid.xml" } },
  leviathan_medium = { blueprint = { "designs/low.xml", "designs/mid.xml", "designs/high.xml" } },
  leviathan_hard = { blueprint = { "designs/low.xml", "designs/high.xml" } },
}
)";

std::string ChassisOnly(const char* def) {
  return std::string("<CarDesign><Chassis def='") + def + "' pos='0 0 0'/></CarDesign>";
}

class PveLeviathans : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRatedDefs);
    Put("designs/low.xml", ChassisOnly("LowRig"));
    Put("designs/mid.xml", ChassisOnly("MidRig"));
    Put("designs/high.xml", ChassisOnly("HighRig"));
    Put("designs/own.xml", ChassisOnly("OwnRig"));
    Put("scripts/pve.lua", "Mission = {}");
    StartYard();
    LoadMobDefs(ScriptSystem::Get()->Globals());
    CarDesignAssetManager::Init();
    InstallGameplayDefHooks();
    RegisterBattleRulesClasses();
    RelationshipTable::Install(&m_relations);
    Rules::RulesExternal() = Rules::RulesServices();
  }
  void TearDown() override {
    g_FrameTimer.realTime = 0.0;
    DestroyGameplayRules();
    Rules::RulesExternal() = Rules::RulesServices();
    RelationshipTable::Install(nullptr);
    RemoveGameplayDefHooks();
    ClearMobDefs();
    CarFixture::TearDown();
  }
  // A leviathan record as the back end sends it; `design` empty: a record without a design.
  static Dict Record(const char* design, const char* owner, i64 uid, i32 minRating, i32 maxRating, i32 spawned) {
    Dict r;
    if (design) {
      CarDesignAssetRef asset = CarDesignAssetManager::Acquire(SharedString(design), false);
      EXPECT_TRUE(asset && asset->Loaded()) << design;
      if (asset && asset->Loaded()) r.SetObject(SharedStringKey("design"), asset->Design().data);
    }
    r.SetString(SharedStringKey("ownerName"), owner);
    r.SetInt64(SharedStringKey("userUid"), uid);
    r.SetInt(SharedStringKey("minUsersRating"), minRating);
    r.SetInt(SharedStringKey("maxUsersRating"), maxRating);
    r.SetInt(SharedStringKey("spawnCounter"), spawned);
    return r;
  }
  // PvE rules made current by the level road's factory, with the records in the launch parameters.
  GameplayRules_Pve& Rules(DictArray& records) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = { T = { gamemode = 'Pve', mission_script = 'scripts/pve.lua' } }", StringView("defs"), true));
    LevelLoadRequest request = LevelRequest("levels/maps/yard", "T");
    Dict pve;
    pve.SetInt(SharedStringKey("initialUsersRating"), 640);
    pve.GetOrAdd(SharedStringKey("leviathans")).SetArrayMove(records);
    request.extra.GetOrAdd(SharedStringKey("leviathanPve")).SetDictMove(pve);
    EXPECT_TRUE(CreateGameplayRules(StringView("yard"), request));
    GameplayRules* rules = CurrentGameplayRules();
    EXPECT_TRUE(rules && rules->IsA(GameplayRules_Pve::s_class));
    return *static_cast<GameplayRules_Pve*>(rules);
  }
  // The easy record with its own design (owner "Hammer", uid 77, spawned 3 times before), the medium
  // one without a design and with the rating range [minMedium, maxMedium].
  static DictArray EasyAndMedium(i32 minMedium, i32 maxMedium) {
    DictArray records;
    Dict easy = Record("designs/own.xml", "Hammer", 77, 0, 0, 3);
    records.Append().SetDictMove(easy);
    Dict medium = Record(nullptr, "", 0, minMedium, maxMedium, 0);
    records.Append().SetDictMove(medium);
    return records;
  }
  static const MobDef& Mob(const char* name) {
    const MobDef* def = FindMobDef(SharedString(name));
    EXPECT_NE(def, nullptr) << name;
    return *def;
  }

  RelationshipTable m_relations;
};

TEST_F(PveLeviathans, ALeviathanTakesItsRecordsDesignElseTheBlueprintNearestItsRange) {
  // Mid (600) and high (900) both lie 100 from [700, 800]: the first of them wins.
  DictArray records = EasyAndMedium(700, 800);
  GameplayRules_Pve& rules = Rules(records);
  ASSERT_EQ(rules.LeviathanCount(), 2u);
  EXPECT_STREQ(rules.Leviathan(0)->ownerName.c_str(), "Hammer");
  EXPECT_EQ(rules.Leviathan(0)->userUid, 77);
  EXPECT_EQ(rules.Leviathan(1)->minUsersRating, 700);

  struct Case {
    const char* mob;
    bool chosen;
    bool ownDesign;
    i32 blueprint;
  } cases[] = {
      {"leviathan_easy", true, true, -1},
      {"leviathan_medium", true, false, 1},
      // Only two records: the hard one is drawn at random by the spawn.
      {"leviathan_hard", false, false, -1},
  };
  for (const Case& c : cases) {
    GameplayRules::MobDesignChoice choice;
    EXPECT_EQ(rules.ChooseMobDesign(Mob(c.mob), choice), c.chosen) << c.mob;
    EXPECT_EQ(choice.design != nullptr, c.ownDesign) << c.mob;
    EXPECT_EQ(choice.blueprint, c.blueprint) << c.mob;
  }
  // A record with no rating bounds and the ratings 300/600: the lower lies nearer to [0, 0].
  DictArray lowRange;
  Dict a = Record(nullptr, "", 0, 0, 0, 0);
  lowRange.Append().SetDictMove(a);
  GameplayRules_Pve& again = Rules(lowRange);
  GameplayRules::MobDesignChoice choice;
  ASSERT_TRUE(again.ChooseMobDesign(Mob("leviathan_easy"), choice));
  EXPECT_EQ(choice.blueprint, 0);
}

TEST_F(PveLeviathans, ASpawnNamesTheCarAfterItsRecordAndOpensTheStatisticsTheReportCarries) {
  DictArray records = EasyAndMedium(550, 650);
  GameplayRules_Pve& rules = Rules(records);
  // The report lists the records spawned after the clock's start.
  g_FrameTimer.realTime = 100.0;
  CarSpawning* spawning = CarSpawning::Get();
  ASSERT_NE(spawning, nullptr);

  // The record's own design, under the record's name.
  EngineEntity* own = spawning->SpawnMob(StringView("leviathan_easy"), At(Vec3(0, 2, 0)), 2, false);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->Def(), nullptr);
  EXPECT_EQ(own->Def()->Name(), StringView("OwnRig"));
  EXPECT_EQ(own->GetName().Sub(0, 6), StringView("Hammer"));
  EXPECT_EQ(rules.Leviathan(0)->spawnCounter, 4);
  // The nearest blueprint for the medium record (600 within [550, 650]); its car keeps the mob's name.
  EngineEntity* mid = spawning->SpawnMob(StringView("leviathan_medium"), At(Vec3(20, 2, 0)), 2, false);
  ASSERT_NE(mid, nullptr);
  EXPECT_EQ(mid->Def()->Name(), StringView("MidRig"));
  EXPECT_EQ(mid->GetName().Sub(0, 16), StringView("leviathan_medium"));
  // Only a record whose design was fielded counts a spawn.
  EXPECT_EQ(rules.Leviathan(1)->spawnCounter, 0);
  // No record at all for the hard one: a random blueprint, and still a statistics record.
  EngineEntity* hard = spawning->SpawnMob(StringView("leviathan_hard"), At(Vec3(40, 2, 0)), 2, false);
  ASSERT_NE(hard, nullptr);

  Dict stats;
  rules.AddLeviathanStats(stats);
  EXPECT_EQ(stats.GetInt(SharedStringKey("players_ur"), -1), 640);
  struct Expect {
    const char* key;
    i32 spawnIdx;
    i64 ownerUid;
    i32 ur;  // -1: either of the hard blueprints
  } expected[] = {{"leviathan_easy", 1, 77, 5000}, {"leviathan_medium", 2, 0, 600}, {"leviathan_hard", 3, 0, -1}};
  for (const Expect& e : expected) {
    const Dict* entry = stats.FindDict(SharedStringKey(e.key));
    ASSERT_NE(entry, nullptr) << e.key;
    EXPECT_EQ(entry->GetInt(SharedStringKey("spawnIdx"), 0), e.spawnIdx) << e.key;
    EXPECT_EQ(entry->GetInt64(SharedStringKey("ownerUid"), -1), e.ownerUid) << e.key;
    const i64 ur = entry->GetInt(SharedStringKey("ur"), 0);
    if (e.ur >= 0) {
      EXPECT_EQ(ur, e.ur) << e.key;
    } else {
      EXPECT_TRUE(ur == 300 || ur == 900) << ur;
    }
    EXPECT_EQ(entry->GetInt(SharedStringKey("killed"), -1), 0) << e.key;
    const Dict* items = entry->FindDict(SharedStringKey("usedItems"));
    ASSERT_NE(items, nullptr) << e.key;
    EXPECT_EQ(items->Count(), 1u) << e.key;  // the chassis alone
  }
}

TEST_F(PveLeviathans, ADesignsRatingsSumItsItemsAndItsWeapons) {
  CarDesignLayout layout;
  layout.chassisName = NameTable::Intern("MidRig");
  for (const char* part : {"Gun", "Plate", "Gun", "NoSuchItem"}) {
    CarDesignPartEntry entry;
    entry.defName = NameTable::Intern(part);
    layout.parts.PushBack(entry);
  }
  // 600 + 40 + 25 + 40 + 0; the weapons two guns of 40.
  EXPECT_EQ(CarDesignRatings::CalcUniversalRating(layout), 705);
  Vector<CarDesignRatings::DesignItemStack> stacks;
  CarDesignRatings::DesignItemStacks(layout, stacks);
  struct Stack {
    const char* item;
    i32 count;
  } want[] = {{"MidRig", 1}, {"Gun", 2}, {"Plate", 1}, {"NoSuchItem", 1}};
  ASSERT_EQ(stacks.Size(), sizeof want / sizeof want[0]);
  for (u32 i = 0; i < stacks.Size(); ++i) {
    EXPECT_EQ(stacks[i].item, NameTable::Intern(want[i].item)) << i;
    EXPECT_EQ(stacks[i].count, want[i].count) << i;
  }
  EXPECT_EQ(CarDesignRatings::WeaponsRating(stacks), 80);
}

std::vector<std::string> s_precached;

TEST_F(PveLeviathans, ThePreloadTakesTheRecordsDesignsAndTheAutomaticSpawnsBlueprints) {
  DictArray records = EasyAndMedium(550, 650);
  GameplayRules_Pve& rules = Rules(records);
  rules.mobChoices.Clear();
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("leviathan_hard"), 1, 1, 0});
  s_precached.clear();
  Rules::RulesExternal().precacheDesignRecord = [](PreservedAssetSet&, const Dict& design) {
    const DictArray* chassis = design.FindArray(SharedStringKey("Chassis"));
    const Dict* first = chassis && chassis->Size() ? (*chassis)[0].AsDict() : nullptr;
    s_precached.push_back(std::string("record ") + (first ? first->GetString(SharedStringKey("def"), "?") : "?"));
  };
  const auto savedFile = ScriptPrecacheHooks().carDesign;
  ScriptPrecacheHooks().carDesign = [](PreservedAssetSet&, StringView file) {
    s_precached.push_back("file " + std::string(file.ptr, file.len));
  };
  PreservedAssetSet collector;
  rules.Precache(collector);
  ScriptPrecacheHooks().carDesign = savedFile;
  // Only the easy record has a design; the hard definition's two blueprints come in their order.
  const std::vector<std::string> want = {"file designs/low.xml", "file designs/high.xml", "record OwnRig"};
  EXPECT_EQ(s_precached, want);
}

// The mission's convoy truck brings its blueprints, and the team against the environment its ammo
// pick-up's definition, between the automatic spawns' blueprints and the records' designs.
TEST_F(PveLeviathans, ThePreloadTakesTheConvoyTruckAndTheAmmoPickUp) {
  Put("scripts/pve.lua", "Mission = { convoy_truck = 'leviathan_easy' }");
  DictArray records;
  GameplayRules_Pve& rules = Rules(records);
  ASSERT_EQ(rules.GetTeamLayout(), Rules::LAYOUT_PVE);
  rules.mobChoices.Clear();
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("leviathan_hard"), 1, 1, 0});
  const EntityDef* ammo = EntityDefTable::Get()->Find(NameTable::Intern("Gameplay_RefillAmmo"));
  ASSERT_NE(ammo, nullptr);
  const ClassDescriptor& ammoClass = *ammo->classRecord;
  const PrecacheHandler savedHandler = PrecacheHandlerTable::Find(&ammoClass);
  PrecacheHandlerTable::Register(ammoClass, [](PreservedAssetSet&, const EntityDef& def, const XmlNode*) {
    s_precached.push_back(std::string("def ") + NameTable::GetText(def.nameId));
  });
  const auto savedFile = ScriptPrecacheHooks().carDesign;
  ScriptPrecacheHooks().carDesign = [](PreservedAssetSet&, StringView file) {
    s_precached.push_back("file " + std::string(file.ptr, file.len));
  };
  s_precached.clear();
  PreservedAssetSet collector;
  rules.Precache(collector);
  ScriptPrecacheHooks().carDesign = savedFile;
  PrecacheHandlerTable::Register(ammoClass, savedHandler);
  const std::vector<std::string> want = {"file designs/low.xml", "file designs/high.xml", "file designs/low.xml",
                                         "file designs/mid.xml", "def Gameplay_RefillAmmo"};
  EXPECT_EQ(s_precached, want);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PveLeviathans_test
