/*
 * Runs small Lua chunks through the game data loader and checks what the item, hero, spell and
 * subtype lookups answer afterwards. The fixture starts the script system and mounts a temporary
 * directory; a test writes the subtype file there if it needs one, then Load runs the chunk and
 * hands the Lua globals to the loader. The results live in global state, so each test ends with an
 * unload. The subtype file has to be written before Load, because items, hero restrictions and
 * heat factors are resolved against it during the load.
 */
#include "GameShared/GameDataDefs.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/SharedString.h"
#include "GameShared/CarHeroDef.h"
#include "GameShared/ItemSubtypeSettings.h"
#include "GameShared/LeviathanSkillTable.h"

namespace GameShared_GameDataDefs_test {
namespace {

// Subtypes from the file are numbered from 1, so Cannons is 1 and Rockets is 2. Index 0 is left
// for an item without a known subtype.
constexpr const char* kSubtypes =
    "<ItemSubtypes><Item name='Cannons'/><Item name='Rockets'/></ItemSubtypes>";
// Each entry tries one rule: fields that do not fit the item type, an unknown subtype or rarity,
// both separators of a module list, a type that does not exist, an entry without item_type and a
// key that is a number. Some faults are deliberate, so the check pass fails on this data.
constexpr const char* kData = R"(
Def = {
  Cannon1 = { class = "Weapon", item_type = "major_car_part", subtype = "Cannons", rarity = "RARE",
              tradeable = true, hold_rule = "Week", fusion = "CannonFusion" },
  Rocket1 = { item_type = "unlock_car_part", subtype = "Rockets", rarity = "EPIC", fusion = "NotForThisType" },
  Odd1 = { item_type = "major_car_part", subtype = "Lasers", rarity = "SHINY" },
  Skin1 = { item_type = "major_car_part", subtype = "Cannons", base_def = "Cannon1", rarity = "COMMON" },
  Dye1 = { item_type = "dye", subtype = "Cannons", tradeable = true, base_def = "Cannon1", rarity = "BASE",
           game_modules = "classic;extraction" },
  Token1 = { item_type = "consumable", fusion_token = true, rarity = "BASE", game_modules_exclude = "durnvale" },
  Both1 = { item_type = "wheel_cover", rarity = "BASE", game_modules = "classic|extraction", game_modules_exclude = "classic" },
  Strange = { item_type = "rocket", rarity = "BASE" },
  PlainEntity = { class = "Weapon", subtype = "Cannons" },
  [7] = { item_type = "dye" },
}
CarHero = { Gunner = { projectile_speed_mul = 1, restrictions = { projectile_speed_mul = "Rockets" } } }
)";

// Keeps a fresh script state and an empty mounted directory for each test. Without a file put into
// it, a test runs with no subtype table.
class GameData : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    // The directory is mounted while still empty. Tests put or replace files later, and the next
    // Load picks them up. If an assertion here fails, gtest skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
  }
  void TearDown() override {
    // The definitions outlive the fixture object, so they are dropped first, while the file and
    // script systems are still up. Without this the next test would start with the items of this
    // one.
    UnloadGameDataDefs();
    FileSystem::UnmountAll();
    ScriptSystem::Shutdown();
  }
  // Globals stay in the Lua state between two calls in one test, so a second Load still sees each
  // table its chunk does not assign again. To take a table away, a chunk has to overwrite it.
  // luaL_dostring gives 0 on success, and a failed assertion leaves only this helper, not the
  // calling test.
  void Load(const char* chunk) {
    ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), chunk), 0) << chunk;
    LoadGameDataDefs(ScriptSystem::Get()->Globals());
  }
  // Gives null for a name that is no item, which the tests use to prove that an entry was left
  // out.
  static const ItemDefInfo* Item(const char* name) { return GameDefinitions::Get().FindItem(SharedString(name)); }

  TempDir m_dir;
};

// Every entry of Def with an item type is an item; its subtype, rarity, base, trade and module fields
// follow its type.
TEST_F(GameData, TheItemTableHoldsTheDefinitionsWithAnItemType) {
  m_dir.Put("gamedata/item_subtypes.xml", kSubtypes);
  Load(kData);
  ASSERT_TRUE(GameDefinitions::IsLoaded());
  ASSERT_EQ(&GameDefinitions::Get(), LoadedGameDataDefs());
  // Rarities are numbers here: BASE is 0, COMMON 1, RARE 2 and EPIC 4. The modules are bits: Dye1
  // lists classic and extraction and gets 2 + 4 = 6, Both1 then excludes classic and keeps 4, and
  // Token1 excludes only durnvale, bit 1, and also ends at 6. An item that says nothing about
  // modules gets 1.
  const struct {
    const char* name;
    i32 type, subtype, rarity;
    const char* base;
    bool tradeable;
    const char* hold;
    const char* fusion;
    u32 modules;
  } cases[] = {
      {"Cannon1", 1, 1, 2, "Cannon1", true, "Week", "CannonFusion", 1},
      {"Rocket1", 2, 2, 4, "Rocket1", false, "", "", 1},
      {"Odd1", 1, 0, kItemRarityNone, "Odd1", false, "", "", 1},
      {"Skin1", 1, 1, 1, "Cannon1", false, "", "", 1},
      {"Dye1", 3, 0, 0, "Dye1", true, "", "", 6},
      {"Token1", 7, 0, 0, "Token1", false, "", "", 6},
      {"Both1", 4, 0, 0, "Both1", false, "", "", 4},
      {"Strange", 0, 0, 0, "Strange", false, "", "", 1},
  };
  // Fields that do not belong to a type are ignored rather than stored: Dye1 gives a subtype and a
  // base but gets 0 and its own name, and Rocket1 loses its fusion preset. An unknown subtype
  // turns into 0, and an unknown item type still makes an item, of type 0.
  for (const auto& c : cases) {
    const ItemDefInfo* item = Item(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->itemType, c.type) << c.name;
    EXPECT_EQ(item->subtype, c.subtype) << c.name;
    EXPECT_EQ(item->rarity, c.rarity) << c.name;
    EXPECT_STREQ(item->baseDef.c_str(), c.base) << c.name;
    EXPECT_EQ(item->tradeable, c.tradeable) << c.name;
    EXPECT_STREQ(item->holdRule.c_str(), c.hold) << c.name;
    EXPECT_STREQ(item->fusionPreset.c_str(), c.fusion) << c.name;
    EXPECT_EQ(item->gameModules, c.modules) << c.name;
  }
  EXPECT_TRUE(Item("Token1")->fusionToken);
  EXPECT_EQ(Item("PlainEntity"), nullptr) << "an entity definition without an item type";
  EXPECT_EQ(Item("7"), nullptr) << "an entry without a name";
  EXPECT_EQ(Item(""), nullptr);
  const GameDefinitions& defs = GameDefinitions::Get();
  // Ten entries in Def, less PlainEntity and the one with the number 7 as key.
  ASSERT_EQ(defs.ItemCount(), 8u);
  // Neighbours are compared, so the loop starts at 1. Items are ordered by the hash of their name
  // and not alphabetically, and code that searches or merges by that order depends on it.
  for (u32 i = 1; i < defs.ItemCount(); ++i)
    EXPECT_TRUE(SharedString::LessByHash(defs.ItemAt(i - 1).name, defs.ItemAt(i).name)) << "the shared order, " << i;
  EXPECT_EQ(defs.SubtypeIndex(StringView("Rockets")), 2);
  EXPECT_STREQ(defs.SubtypeName(2), "Rockets");
  EXPECT_STREQ(defs.SubtypeName(3), "") << "past the table";
}

// The check reports the bad type, the bad rarity and a base that is no item; nothing is changed.
TEST_F(GameData, TheCheckReportsTheFaultsOfTheTable) {
  m_dir.Put("gamedata/item_subtypes.xml", kSubtypes);
  // Odd and Skin name the same missing base, but only Skin is a major car part, so only Skin is
  // reported for it. The negative power_require of Odd is passed over for the same kind of reason.
  Load(R"(Def = { Good = { item_type = "major_car_part", rarity = "RARE" },
                  Odd = { item_type = "rocket", rarity = "SHINY", base_def = "Nowhere", power_require = -5 },
                  Skin = { item_type = "major_car_part", rarity = "RARE", base_def = "Nowhere" } })");
  // Begun after the load, so that the messages looked for below are those of the check pass.
  LogCapture log;
  EXPECT_FALSE(CheckGameDataDefs());
  for (const char* message : {"KepItemDef 'Odd'. Invalid item_type.", "KepItemDef 'Odd'. Invalid rarity.",
                              "KepItemDef 'Skin'. Invalid base_def 'Nowhere'."})
    EXPECT_TRUE(log.Has(LOG_ERROR, message)) << message;
  EXPECT_FALSE(log.Has(LOG_ERROR, "KepItemDef 'Good'"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "'Odd'. Invalid base_def")) << "only a major car part has a base";
  EXPECT_FALSE(log.Has(LOG_ERROR, "'Odd'. Invalid power_require")) << "only a part needs power";
  EXPECT_NE(Item("Odd"), nullptr);
}

// The heroes load against the installed subtypes: their restriction names a subtype of the file. Without
// the table the same restriction is dropped.
TEST_F(GameData, TheHerosRestrictionReadsTheLoadedSubtypes) {
  m_dir.Put("gamedata/item_subtypes.xml", kSubtypes);
  Load(kData);
  const CarHeroDef* gunner = CarHeroDef::Find(NameTable::Intern(StringView("Gunner")));
  ASSERT_NE(gunner, nullptr);
  // The mask has one bit for each subtype index: Rockets is 2, so bit 2 is set and the value is 4.
  EXPECT_EQ(gunner->RestrictionMask("projectile_speed_mul"), u64{1} << 2);
  // The item's own subtype picks the bit to test. Rocket1 has subtype 2 and passes; Cannon1 has
  // subtype 1, whose bit is clear, and is refused.
  EXPECT_TRUE(gunner->IsModifierAllowed("projectile_speed_mul", SharedString("Rocket1")));
  EXPECT_FALSE(gunner->IsModifierAllowed("projectile_speed_mul", SharedString("Cannon1")));
  EXPECT_TRUE(CheckGameDataDefs() == false) << "Odd1's rarity and Strange's type";
}

// Data with neither a subtype file nor an item leaves the definitions uninstalled (item names pass
// unjudged), and takes back its own view when a reload has lost them.
TEST_F(GameData, DataWithoutItemsOrSubtypesInstallsNothing) {
  // Nothing has been put into the directory yet, so "Rockets" cannot be resolved and adds no bit
  // to the mask. The hero itself still loads.
  Load(R"(Def = { PlainEntity = { class = "Weapon" } }
          CarHero = { Gunner = { restrictions = { projectile_speed_mul = "Rockets" } } })");
  EXPECT_FALSE(GameDefinitions::IsLoaded());
  const CarHeroDef* gunner = CarHeroDef::Find(NameTable::Intern(StringView("Gunner")));
  ASSERT_NE(gunner, nullptr);
  EXPECT_EQ(gunner->RestrictionMask("projectile_speed_mul"), 0u) << "no subtype to restrict to";

  m_dir.Put("gamedata/item_subtypes.xml", kSubtypes);
  Load("Def = {}");
  EXPECT_TRUE(GameDefinitions::IsLoaded()) << "the subtype file alone";
  EXPECT_EQ(GameDefinitions::Get().ItemCount(), 0u);
  // Same path, but the root element is a different one, so no subtypes are read. With Def empty as
  // well, this load has nothing to install and must also remove the definitions the previous load
  // left.
  m_dir.Put("gamedata/item_subtypes.xml", "<NotSubtypes/>");
  Load("Def = {}");
  EXPECT_FALSE(GameDefinitions::IsLoaded());
}

// The leviathan's spells load with the game data: the first two entries, a group outside 0..7 fires
// none, a negative or missing cooldown is 0; the unload forgets them.
TEST_F(GameData, TheLeviathanSpellsLoadWithTheGameData) {
  Load(R"(Def = {}
          KepGameData = { LeviathanSkills = {
            { spell_def = "Shock", weapon_group = 3, cooldown = 12.5, ui_hud_icon = "shock_icon" },
            { spell_def = "Wall", weapon_group = 9, cooldown = -4 },
            { spell_def = "Third", weapon_group = 1, cooldown = 1 } } })");
  EXPECT_TRUE(LeviathanSkillTable::Enabled());
  // Both references are read out before the unload below, which empties the table. The later
  // checks call At again.
  const LeviathanSkill& first = LeviathanSkillTable::At(0);
  const LeviathanSkill& second = LeviathanSkillTable::At(1);
  EXPECT_EQ(first.spell, NameTable::Intern(StringView("Shock")));
  EXPECT_EQ(first.weaponGroup, 3);
  EXPECT_FLOAT_EQ(first.cooldown, 12.5f);
  EXPECT_EQ(first.hudIcon, NameTable::Intern(StringView("shock_icon")));
  EXPECT_EQ(second.spell, NameTable::Intern(StringView("Wall")));
  EXPECT_EQ(second.weaponGroup, -1);
  EXPECT_EQ(second.cooldown, 0.0f);
  // An index past the two entries may be asked for and answers with spell 0, the same value an
  // unloaded table gives.
  EXPECT_EQ(LeviathanSkillTable::At(2).spell, 0u) << "the third entry is not read";
  UnloadGameDataDefs();
  EXPECT_FALSE(LeviathanSkillTable::Enabled());
  EXPECT_EQ(LeviathanSkillTable::At(0).spell, 0u);
}

// The per-subtype heat factors: keyed by subtype name, 1 for what a table does not give; a name that
// is no subtype, a value that is no table and a factor that is no finite number are refused each on
// its own, and a load without the table forgets the last one.
TEST_F(GameData, TheSubtypeSettingsLoadWithTheGameData) {
  m_dir.Put("gamedata/item_subtypes.xml", kSubtypes);
  // In Lua 0/0 is a NaN, so that factor falls back to 1 while the -0.5 beside it is kept: a
  // negative factor is allowed. Lasers is no subtype and NONE holds a number, so only two tables
  // count.
  Load(R"(KepGameData = { ItemSubtypeSettings = {
            Cannons = { perk_machine_heat_inc_coef = 2.5, perk_machine_heat_dec_coef = 0.25 },
            Rockets = { perk_machine_heat_inc_coef = 0/0, perk_machine_heat_dec_coef = -0.5 },
            Lasers = { perk_machine_heat_inc_coef = 9 },
            NONE = 4 } })");
  EXPECT_EQ(ItemSubtypeSettings::Count(), 2u);
  struct Case {
    i32 subtype;
    f32 inc, dec;
  };
  // Index 0, an index past the table and a negative one each give the neutral factor 1, so a
  // caller need not check the subtype first.
  const Case cases[] = {{1, 2.5f, 0.25f}, {2, 1.0f, -0.5f}, {0, 1.0f, 1.0f}, {3, 1.0f, 1.0f}, {-1, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    // Started at 0, a value none of the cases expects, so a call that wrote nothing would be
    // noticed.
    f32 inc = 0.0f, dec = 0.0f;
    ItemSubtypeSettings::HeatCoefficients(c.subtype, &inc, &dec);
    EXPECT_FLOAT_EQ(inc, c.inc) << c.subtype;
    EXPECT_FLOAT_EQ(dec, c.dec) << c.subtype;
  }
  // The subtype file is still there and Cannons is still subtype 1; only the settings are gone, so
  // its factors go from 2.5 and 0.25 back to 1.
  Load("KepGameData = {}");
  EXPECT_EQ(ItemSubtypeSettings::Count(), 0u);
  f32 inc = 0.0f, dec = 0.0f;
  ItemSubtypeSettings::HeatCoefficients(1, &inc, &dec);
  EXPECT_FLOAT_EQ(inc, 1.0f);
  EXPECT_FLOAT_EQ(dec, 1.0f);
}

}  // namespace
}  // namespace GameShared_GameDataDefs_test
