// The start-up's definition lookups over a real game data load: the stripe filters' rarity and subtype
// names and the speech check's item and subtype names resolve against the loaded items and subtypes,
// and without loaded definitions the speech names pass.
#include "Game/App/DefinitionLookupsSetup.h"

#include <gtest/gtest.h>

#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Gameplay/Objectives/StripeDefLoader.h"
#include "GameShared/Durnvale/StripeDefs.h"
#include "GameShared/GameDataDefs.h"

namespace Game_App_DefinitionLookupsSetup_test {
namespace {

// The script side of the data: two items and two stripes. Hover and NONE in gunner and SHINY in
// plain match no loaded subtype or rarity, so each exercises the unknown-name path, while Wheel,
// MachineGun and EPIC must resolve.
const char kDefs[] = R"(
Def = {
  Gun = { item_type = "major_car_part", subtype = "MachineGun", rarity = "RARE" },
  Wheel = { item_type = "major_car_part", subtype = "Wheel", rarity = "COMMON" },
}
GameplayDef = {}
StripeDef = {
  gunner = { type = "KILL_WITH_WEAPON", max_value = 1, rarity = "EPIC", subtypes = { "Wheel", "MachineGun", "Hover", "NONE" } },
  plain = { type = "WIN", max_value = 1, rarity = "SHINY" },
}
)";

class DefinitionLookups : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // The position in this list decides the number a subtype resolves to, counted from 1: Wheel,
    // second here, reads as 2 and MachineGun as 3. Reordering the entries changes the numbers
    // expected below.
    m_data.Put("gamedata/item_subtypes.xml",
               "<ItemSubtypes><Item name='Frame'/><Item name='Wheel'/><Item name='MachineGun'/></ItemSubtypes>");
    ASSERT_TRUE(FileSystem::Mount(StringView(m_data.path().c_str())));
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(kDefs, StringView("defs"), true));
    // The stripe lookups are global, so the fixture keeps the current ones and starts each test
    // with empty ones. A test that needs them has to call InstallDefinitionLookups itself.
    m_saved = GetStripeDefLookups();
    GetStripeDefLookups() = StripeDefLookups();
  }
  void TearDown() override {
    // Puts back the global lookups and empties the global tables, so nothing loaded here reaches
    // another test. The definitions are unloaded while the script system they were read from still
    // exists.
    GetStripeDefLookups() = m_saved;
    SpeechDef::Clear();
    StripeDefTable::Clear();
    UnloadGameDataDefs();
    ScriptSystem::Shutdown();
    FileSystem::UnmountAll();
  }
  // Compares interned names and returns null when no stripe matches, so callers assert on the
  // result before reading it.
  static const StripeDef* Stripe(const char* name) {
    for (const StripeDef& d : StripeDefTable::All())
      if (d.name == NameTable::Intern(StringView(name))) return &d;
    return nullptr;
  }
  // One speech without filters and three with them. The Defs attribute holds several names split
  // by a space: 'Gun Ghost' is two items, of which only Ghost is undefined.
  static void LoadSpeeches() {
    XmlDocument d;
    const std::string xml =
        "<Speeches><Speech name='default'><sounds_en name='a'/></Speech>"
        "<Speech name='guns'><Defs name='Gun Ghost'/><sounds_en name='b'/></Speech>"
        "<Speech name='wheels'><SubType name='Wheel'/><sounds_en name='c'/></Speech>"
        "<Speech name='hovers'><SubType name='Hover'/><sounds_en name='d'/></Speech></Speeches>";
    ASSERT_TRUE(d.LoadBuffer(xml.data(), xml.size()));
    SpeechDef::OnFileLoaded(true, d);
  }
  TempDir m_data;
  StripeDefLookups m_saved;
};

TEST_F(DefinitionLookups, StripeFiltersReadTheRaritiesAndSubtypesOfTheLoadedDefinitions) {
  LoadGameDataDefs(ScriptSystem::Get()->Globals());
  // Has to come before LoadStripeDefs, which turns rarity and subtype names into numbers through
  // these lookups while it loads.
  InstallDefinitionLookups();
  TestLog log;
  LoadStripeDefs(ScriptSystem::Get()->Globals());
  const StripeDef* gunner = Stripe("gunner");
  ASSERT_NE(gunner, nullptr);
  EXPECT_EQ(gunner->rarity, 4) << "EPIC";
  ASSERT_EQ(gunner->subtypes.Size(), 2u);
  EXPECT_EQ(gunner->subtypes[0], 2) << "Wheel, in ascending order";
  EXPECT_EQ(gunner->subtypes[1], 3) << "MachineGun";
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: unknown subtype 'Hover' found in stripe 'gunner'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: unknown subtype 'NONE' found in stripe 'gunner'."));
  const StripeDef* plain = Stripe("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->rarity, -1) << "a name that is no rarity";
}

TEST_F(DefinitionLookups, TheSpeechCheckNamesItemsAndSubtypesTheDefinitionsLack) {
  LoadGameDataDefs(ScriptSystem::Get()->Globals());
  LoadSpeeches();
  TestLog log;
  // Ghost and Hover make the two errors; Gun and Wheel are found and add none.
  EXPECT_EQ(SpeechDef::CheckData(SpeechDefLookups()), 2u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpeechDef::CheckData:'guns'. Unknown KepItemDef 'Ghost'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "SpeechDef::CheckData:'hovers'. Unknown subtype 'Hover'."));
}

// The same speeches without LoadGameDataDefs: the names that gave two errors above now give none,
// since there is nothing to check them against.
TEST_F(DefinitionLookups, WithoutLoadedDefinitionsTheSpeechNamesPass) {
  LoadSpeeches();
  TestLog log;
  EXPECT_EQ(SpeechDef::CheckData(SpeechDefLookups()), 0u);
}

}  // namespace
}  // namespace Game_App_DefinitionLookupsSetup_test
