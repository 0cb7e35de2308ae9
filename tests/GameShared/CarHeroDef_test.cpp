/*
 * Runs short Lua chunks that set the global table CarHero, has CarHeroDef load it, and checks the
 * definitions and log messages that result. Names are interned before a lookup, and subtype names
 * are resolved through the fake item definitions, where a subtype's position is also its bit in a
 * restriction mask. The script system and the hero table are shared by the whole process, so each
 * test creates and clears them. A log capture has to exist before the load whose messages it
 * should see.
 */
#include "GameShared/CarHeroDef.h"

#include <gtest/gtest.h>

#include <string>

#include "FakeGameDefinitions.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"

namespace GameShared_CarHeroDef_test {
namespace {

// A script system per test with the game data's subtype table: "None" (0), "Cannons" (1), "Rockets" (2).
class CarHeroDefs : public ::testing::Test {
 protected:
  // The script system must exist before a chunk can run. The order of the subtype names fixes the
  // numbers given to the two items below, so names and numbers have to change together.
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    m_defs.subtypes = {"None", "Cannons", "Rockets"};
    m_defs.AddItem("Cannon1").subtype = 1;
    m_defs.AddItem("Rocket1").subtype = 2;
  }
  // The hero table is static and would otherwise carry over into the next test. It is emptied
  // while the script system still exists.
  void TearDown() override {
    CarHeroDef::Clear();
    ScriptSystem::Shutdown();
  }
  // Runs the chunk and loads the heroes from the globals it leaves.
  static void Load(const char* chunk) {
    // A failed assertion leaves only this helper, not the calling test, which then goes on without
    // the new heroes. Globals last from one Load to the next within a test, so a chunk that should
    // remove the table has to set it to nil.
    ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), chunk), 0) << chunk;
    CarHeroDef::LoadDefs(ScriptSystem::Get()->Globals());
  }
  // Definitions are found by interned name, not by text. The result is null when no hero has that
  // name.
  static const CarHeroDef* Hero(const char* name) { return CarHeroDef::Find(NameTable::Intern(StringView(name))); }

  settingstest::FakeGameDefinitions m_defs;
};

TEST_F(CarHeroDefs, ARestrictionKeepsTheModifierToItsSubtype) {
  Load(R"(CarHero = { Tank = { mass_mul = 0.5, restrictions = { mass_mul = "Cannons" } } })");
  const CarHeroDef* tank = Hero("Tank");
  ASSERT_NE(tank, nullptr);
  ASSERT_EQ(tank->restrictions.Size(), 1u);
  // The mask has one bit for each allowed subtype, placed by its number: Cannons is 1, so the mask
  // is 2.
  EXPECT_EQ(tank->restrictions[0].mask, u64{1} << 1);
  EXPECT_FLOAT_EQ(tank->GetModifierForSubtype("mass_mul", 1), 0.5f);
  // 0 stands for "no modifier" in both cases, so a caller cannot tell a restricted key from a
  // missing one by the value.
  EXPECT_FLOAT_EQ(tank->GetModifierForSubtype("mass_mul", 2), 0.0f) << "another subtype";
  EXPECT_FLOAT_EQ(tank->GetModifierForSubtype("spread_mul", 2), 0.0f) << "a key the table lacks";
  // This overload takes only the item's name and gets the subtype from the definitions. That is
  // why an item without a definition is refused even for an unrestricted key.
  EXPECT_TRUE(tank->IsModifierAllowed("mass_mul", SharedString("Cannon1")));
  EXPECT_FALSE(tank->IsModifierAllowed("mass_mul", SharedString("Rocket1")));
  EXPECT_TRUE(tank->IsModifierAllowed("health_mul", SharedString("Rocket1"))) << "an unrestricted key";
  EXPECT_FALSE(tank->IsModifierAllowed("health_mul", SharedString("NoSuchItem"))) << "an item without definition";
}

// Each table shows what the restrictions entry leaves: the kept restrictions' masks, the number of
// prohibitions, and the messages logged.
TEST_F(CarHeroDefs, RestrictionAndProhibitionEntries) {
  // A list of names joins their bits: Cannons and Rockets give 2 | 4 = 6. 'NotText' differs from
  // the dropped entries, as its restriction is kept with mask 0, and such a mask limits nothing.
  const struct {
    const char* hero;
    const char* why;
    u32 restrictions;
    u64 firstMask;
    u32 prohibitions;
    const char* message;  // null: none expected
  } cases[] = {
      {"Mixed", "one known and one unknown name drops the whole restriction", 0, 0, 0,
       "Invalid subtype name: 'Lasers'"},
      {"FirstSubtype", "the first subtype is no restriction", 0, 0, 0, "Invalid subtype name: 'None'"},
      {"Empty", "an empty name", 0, 0, 0, "Subtype name is empty"},
      {"NoRestrictions", "prohibitions need restrictions", 0, 0, 0, nullptr},
      {"EmptyRestrictions", "an empty restrictions table also turns prohibitions off", 0, 0, 0, nullptr},
      {"Both", "a list of two known names, and the prohibition kept", 1, (u64{1} << 1) | (u64{1} << 2), 1, nullptr},
      {"NotText", "a value that is no name or list restricts nothing", 1, 0, 0, nullptr},
  };
  // The messages are logged while the heroes load, so the capture has to start first.
  LogCapture log;
  Load(R"(CarHero = {
    Mixed = { restrictions = { mass_mul = { "Cannons", "Lasers" } } },
    FirstSubtype = { restrictions = { mass_mul = "None" } },
    Empty = { restrictions = { mass_mul = "" } },
    NoRestrictions = { prohibitions = { mass_mul = "Cannon1" } },
    EmptyRestrictions = { restrictions = {}, prohibitions = { mass_mul = "Cannon1" } },
    Both = { restrictions = { mass_mul = { "Cannons", "Rockets" } }, prohibitions = { mass_mul = { "Cannon1" } } },
    NotText = { restrictions = { mass_mul = true } },
  })");
  for (const auto& c : cases) {
    const CarHeroDef* hero = Hero(c.hero);
    ASSERT_NE(hero, nullptr) << c.hero;
    EXPECT_EQ(hero->restrictions.Size(), c.restrictions) << c.why;
    // Without a kept restriction there is no element 0 to look at.
    if (c.restrictions) {
      EXPECT_EQ(hero->restrictions[0].mask, c.firstMask) << c.why;
    }
    EXPECT_EQ(hero->prohibitions.Size(), c.prohibitions) << c.why;
    if (c.message) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.why;
    }
  }
  // The messages in the table do not say which hero they belong to. This second message does, and
  // it confirms that the whole restriction was dropped.
  for (const char* dropped : {"Mixed", "FirstSubtype", "Empty"})
    EXPECT_TRUE(log.Has(LOG_ERROR, std::string("CarHero '") + dropped + "' has invalid modifier restriction")) << dropped;
  EXPECT_FALSE(log.Has(LOG_ERROR, "CarHero 'NotText'"));

  const CarHeroDef* both = Hero("Both");
  const u32 cannon = NameTable::Intern(StringView("Cannon1"));
  const u32 rocket = NameTable::Intern(StringView("Rocket1"));
  // The cannon's subtype 1 is in the mask of 6, so the restriction alone would allow it; the
  // prohibition by item name still refuses it. This overload takes the interned name and the
  // subtype from the caller.
  EXPECT_FALSE(both->IsModifierAllowed("mass_mul", cannon, 1)) << "prohibited";
  EXPECT_TRUE(both->IsModifierAllowed("mass_mul", rocket, 2));
  // A subtype of -1 has no bit in any mask, so a restricted key can never admit it.
  EXPECT_FALSE(both->IsModifierAllowed("mass_mul", rocket, -1)) << "an item of no subtype under a restriction";
  EXPECT_FLOAT_EQ(both->GetModifierForSubtype("mass_mul", 1), 0.0f) << "the key is absent";
}

TEST_F(CarHeroDefs, MechanicsGateTheirParameters) {
  LogCapture log;
  // 'Plain' has no mechanics key at all, while 'Off' has one that says "None". Both end up without
  // a mechanics, but only the presence of the key lets the parameters be read, so 'Plain' keeps
  // zeros and 'Off' gets its values.
  Load(R"(CarHero = {
    Plain = { range = 30, penalty = 5, dead_zone_yaw = 90, hero_damage_mul = 0.3, active_icon = "icon", tick = 2 },
    Off = { mechanics = "None", dead_zone_yaw = 90, dead_zone_pitch = 45, hero_flame_speed_mul = 0.25, range = 12 },
    Odd = { mechanics = "Juggler", hero_damage_mul = 0.5 },
    Sniper = { mechanics = "Sniper", progress_units = { 1, "x", 3, 4 } },
  })");
  const CarHeroDef* plain = Hero("Plain");
  const CarHeroDef* off = Hero("Off");
  const CarHeroDef* odd = Hero("Odd");
  const CarHeroDef* sniper = Hero("Sniper");
  // All four are dereferenced below, so a missing hero has to stop the test here.
  ASSERT_TRUE(plain && off && odd && sniper);
  EXPECT_FLOAT_EQ(plain->range, 0.0f);
  EXPECT_FLOAT_EQ(plain->penalty, 0.0f);
  EXPECT_FLOAT_EQ(plain->dead_zone_yaw, 0.0f);
  EXPECT_FLOAT_EQ(plain->hero_damage_mul, 0.0f);
  EXPECT_EQ(plain->active_icon, 0u);
  EXPECT_FLOAT_EQ(plain->tick, 2.0f) << "the bar's keys do not wait for a mechanics";
  EXPECT_EQ(off->mechanics, CarHeroMechanics::None);
  // Dead zones are written in degrees and held in radians: 90 becomes pi/2 and 45 becomes pi/4.
  // The conversion is not exact, hence the tolerance.
  EXPECT_NEAR(off->dead_zone_yaw, 1.5707963f, 1e-6f);
  EXPECT_NEAR(off->dead_zone_pitch, 0.7853982f, 1e-6f);
  EXPECT_FLOAT_EQ(off->hero_flame_speed_mul, 0.25f);
  EXPECT_FLOAT_EQ(off->range, 12.0f);
  EXPECT_FALSE(log.Has(LOG_ERROR, "'Off' unknown mechanics"));
  EXPECT_EQ(odd->mechanics, CarHeroMechanics::None);
  EXPECT_FLOAT_EQ(odd->hero_damage_mul, 0.5f) << "an unknown text still reads the parameters";
  EXPECT_TRUE(log.Has(LOG_ERROR, "CarHeroDef 'Odd' unknown mechanics 'Juggler'."));
  EXPECT_EQ(sniper->mechanics, CarHeroMechanics::Sniper);
  // Lua lists start at 1 and the slots at 0, so { 1, "x", 3, 4 } fills slots 0 and 2, leaves slot
  // 1 at 0 and drops the 4.
  EXPECT_FLOAT_EQ(sniper->progress_units[0], 1.0f);
  EXPECT_FLOAT_EQ(sniper->progress_units[1], 0.0f) << "a non-number leaves its slot";
  EXPECT_FLOAT_EQ(sniper->progress_units[2], 3.0f) << "the fourth is past the room";
}

// The table is ordered by the FNV-1a hash of the names, not by the names; indices follow; skipped
// entries and a disabled hero behave as the table says.
TEST_F(CarHeroDefs, HeroesSortByNameHashAndKeepTheirIndex) {
  // Of the five entries four are kept: Alpha, Bravo, Charlie and the number key as "7". Delta is a
  // number instead of a table and is skipped.
  Load(R"(CarHero = { Alpha = {}, Bravo = { disabled = true }, Charlie = { sortId = 3 }, [7] = {}, Delta = 4 })");
  const Vector<CarHeroDef>& table = CarHeroDef::Defs();
  ASSERT_EQ(table.Size(), 4u) << "a number key counts as its text; a value that is no table is skipped";
  for (u32 i = 0; i < table.Size(); ++i) {
    // The index is the position after sorting, not the order in the script, so adding a hero can
    // change the index of others.
    EXPECT_EQ(table[i].index, static_cast<i32>(i));
    if (i > 0) {
      const char* a = NameTable::GetText(table[i - 1].name);
      const char* b = NameTable::GetText(table[i].name);
      // Compares the hashes of neighbours as unsigned numbers. The strict comparison also requires
      // that no two of these names share a hash.
      EXPECT_LT(Fnv1a32(StringView(a)), Fnv1a32(StringView(b))) << a << " before " << b;
    }
  }
  // By bytes the order would be 7, Alpha, Bravo, Charlie.
  const char* const byHash[] = {"Alpha", "Charlie", "7", "Bravo"};
  for (i32 i = 0; i < 4; ++i) EXPECT_EQ(Hero(byHash[i])->index, i) << byHash[i];
  ASSERT_NE(Hero("7"), nullptr);
  ASSERT_NE(Hero("Bravo"), nullptr) << "a disabled hero stays findable";
  EXPECT_TRUE(Hero("Bravo")->disabled);
  EXPECT_EQ(Hero("Charlie")->sortId, 3);
  EXPECT_EQ(Hero("Delta"), nullptr);
  // The name number 0 belongs to no hero, so an unset name finds nothing.
  EXPECT_EQ(CarHeroDef::Find(0), nullptr);
}

TEST_F(CarHeroDefs, WithoutTheTableTheHeroesAreGone) {
  Load(R"(CarHero = { Alpha = {} })");
  ASSERT_NE(Hero("Alpha"), nullptr);
  LogCapture log;
  // Loading again without the global must remove the heroes of the first load and not keep them.
  // It logs only a warning, not an error.
  Load("CarHero = nil");
  EXPECT_TRUE(CarHeroDef::Defs().Empty());
  EXPECT_TRUE(log.Has(LOG_WARNING, "CarHeroDef. Failed to find global table 'CarHero'"));
}

}  // namespace
}  // namespace GameShared_CarHeroDef_test
