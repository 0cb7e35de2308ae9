// The choice of a level's environment preset among its map's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <string>
#include <vector>

#include "../../../Core/FileSystem/TempDir.h"
#include "../../../GameShared/FakeGameDefinitions.h"
#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_LevelEnvSelection_test {
namespace {

// Parses the XML text and reads the items under its EnvSettings element. The document ends with
// this call, so the tests work on the returned items alone. A text that fails to load is recorded
// with EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
std::vector<MapEnvItem> Items(const char* xml) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
  return ParseMapEnvItems(doc.Root().Child("EnvSettings"));
}

// Festival numbers as the parser stores them; a name it does not know is stored as 8, as a test
// below shows.
constexpr u32 kHalloween = 1, kNewYear = 2, kEmpty = 0;

// Two items fit none of the cases: item 3, whose only content is a name with the test mark, and
// item 4, whose gameplay list is '-'. Traced for "Duel" with no festival and the default mask: 1
// lists Duel and Empty, 2 wants Halloween, 6 lacks the default bit, 5 and 7 filter nothing that
// matters, so {1, 5, 7} remains.
TEST(LevelEnvSelection, ItemsFitByGameplayFestivalsFlagsAndTestMark) {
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
  // Whole lists are compared, so the order counts too: the chosen ids come out in the order of the
  // items.
  for (const Case& c : cases)
    EXPECT_EQ(SelectMapEnvItems(items, StringView(c.gameplay), c.festivals, c.flags), c.ids) << c.gameplay;
}

// Item 12 accepts no festival and item 13 has no filter at all, so only its name can keep it out:
// the test mark also counts in lower case and at the end of a name. With both rejected, the first
// item stands in.
TEST(LevelEnvSelection, NothingFitsGivesTheFirstItemAndNoItemsGiveNothing) {
  const std::vector<MapEnvItem> items =
      Items("<EnvSettings><Item Id='12' Festivals='-'/><Item Id='13' Name='day_test_'/></EnvSettings>");
  EXPECT_EQ(SelectMapEnvItems(items, StringView("Duel"), {}, MAP_ENV_DEFAULT), std::vector<i32>{12});
  EXPECT_TRUE(SelectMapEnvItems({}, StringView("Duel"), {}, MAP_ENV_DEFAULT).empty());
}

TEST(LevelEnvSelection, ListsAndFlagsAreReadAsWritten) {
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
  // A list that is written but holds no name is kept apart from a list that is left out: item 7 in
  // the first test has no lists and fits any gameplay.
  EXPECT_EQ(items[1].gameplaysMode, u32(MapEnvItem::LIST_NONE)) << "no name remains";
  EXPECT_EQ(items[1].festivalsMode, u32(MapEnvItem::LIST_NONE));
  // Flags that are written but unknown give 0, whereas an item without the attribute carries every
  // bit.
  EXPECT_EQ(items[1].flags, 0u) << "no part parses";
}

// The level files spell the flags by name, so the enum must be registered under its full name and
// marked as a set of flags for "A|B" to be read.
TEST(LevelEnvSelection, FlagsAreAReflectedSetOfFlags) {
  TypeInfo* type = TypeRegistry::Global().FindByName("Durnvale::EMapEnvFlags");
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->Enum(), nullptr);
  EXPECT_EQ(type->Size(), 4u);
  EXPECT_TRUE(type->Enum()->IsFlags());
  i32 bits = 0;
  EXPECT_TRUE(type->Enum()->FromString("Default|BrawlConstructor", &bits));
  // Each of the two names has a bit the other lacks, as the mask cases of the first test show, so
  // 3 means they share out the two lowest bits.
  EXPECT_EQ(bits, 3);
}

// The catalogue over a mounted folder: the preset list and the map folders that hold a scene.
class EnvCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // Reads done at once: a loader another test left running would deliver them later.
    if (AsyncLoader::IsStarted()) AsyncLoader::Stop();
    m_dir.Put("assets/envsettings.mxml", "<List><Preset id='1'/><Preset id='2'/><Preset id='4'/><Preset/></List>");
    m_dir.Put("levels/maps/dunes/scene.mxml", "<EntityContainer/>");
    // The test item comes first on purpose: it must be listed, skipped by the normal choice, and
    // still be the one taken when nothing fits. Item 1 is bound to a gameplay only, item 2 to
    // festivals only.
    m_dir.Put("levels/maps/dunes/envsettings.mxml",
              "<EnvSettings><Item Id='4' Name='NIGHT_TEST_1'/><Item Id='1' Gameplays='Race'/>"
              "<Item Id='2' Festivals='Empty;Halloween'/></EnvSettings>");
    m_dir.Put("levels/maps/canyon/scene.mxml", "<EntityContainer/>");  // no environment file
    m_dir.Put("levels/maps/props/envsettings.mxml", "<EnvSettings><Item Id='1'/></EnvSettings>");  // no scene
    // A fatal failure in SetUp keeps the test body from running, so no test reads a catalogue
    // without its folder.
    ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
  }
  // The catalogue and the mounts are global and would be seen by the next test. The folder itself
  // goes later, when the fixture's members are destroyed.
  void TearDown() override {
    ClearEnvSettings();
    FileSystem::UnmountAll();
  }
  // Names of the maps in the catalogue, sorted because the entries follow the file system's
  // listing order, and copied so that they outlive the next reload.
  static std::vector<std::string> Maps() {
    std::vector<std::string> names;
    for (const MapEnvSettingDef& d : MapEnvSettingDefs()) names.emplace_back(d.map.c_str());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir m_dir;
};

TEST_F(EnvCatalogue, ReloadReadsPresetsAndEveryMapFolder) {
  ReloadEnvSettings();
  // With no loader running the reload does all its work before it returns, so the results can be
  // checked at once.
  EXPECT_FALSE(EnvSettingsLoading());
  EXPECT_EQ(EnvSettingPresetIds(), (std::vector<u32>{1, 2, 4, 0})) << "a preset without id reads 0";
  EXPECT_EQ(Maps(), (std::vector<std::string>{"canyon", "dunes"})) << "only folders with a scene";
  EXPECT_EQ(GetMapEnvSettingIds(SharedString("dunes")), (std::vector<u32>{4, 1, 2})) << "test items are listed";
  EXPECT_TRUE(GetMapEnvSettingIds(SharedString("canyon")).empty());
  EXPECT_TRUE(GetMapEnvSettingIds(SharedString("nowhere")).empty());
  EXPECT_STREQ(FindMapEnvSettingName(SharedString("dunes"), 4), "NIGHT_TEST_1");
  EXPECT_STREQ(FindMapEnvSettingName(SharedString("dunes"), 1), "") << "an item without a name";
  // Null means there is no such item or map; an item that exists without a name gives an empty
  // string instead. Callers can tell the two apart.
  EXPECT_EQ(FindMapEnvSettingName(SharedString("dunes"), 3), nullptr);
  EXPECT_EQ(FindMapEnvSettingName(SharedString("dunes"), -1), nullptr);
  EXPECT_EQ(FindMapEnvSettingName(SharedString("nowhere"), 4), nullptr);
  // Traced on dunes: "Race" without a festival takes 1 by gameplay and 2 by Empty, while 4 is left
  // out by its name. "Duel" in Halloween loses 1 and keeps 2. "Duel" in New Year loses both, so
  // the first item, 4, is returned.
  struct Case {
    const char* map;
    const char* gameplay;
    std::vector<u32> festivals;
    std::vector<i32> ids;
  } cases[] = {
      {"dunes", "Race", {}, {1, 2}},
      {"dunes", "Duel", {kHalloween}, {2}},
      {"dunes", "Duel", {kNewYear}, {4}},  // nothing fits: the first item, test or not
      {"canyon", "Race", {}, {}},
      {"nowhere", "Race", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectMapEnvSettingsByName(c.map, c.gameplay, c.festivals, MAP_ENV_DEFAULT), c.ids)
        << c.map << " " << c.gameplay;
  ClearEnvSettings();
  EXPECT_TRUE(MapEnvSettingDefs().empty());
  EXPECT_TRUE(EnvSettingPresetIds().empty());
}

// With the loader running, the files are read and parsed off the main thread. Readers see the map
// entries without items until the main thread publishes the whole batch; a second reload while the
// first is still reading drops the first one's result instead of writing into entries it has freed.
TEST_F(EnvCatalogue, ABatchIsPublishedWholeOnTheMainThreadAndAStaleOneIsDropped) {
  AsyncLoader::Start();  // paused: nothing is read until resumed
  ReloadEnvSettings();
  EXPECT_TRUE(EnvSettingsLoading());
  // The map entries are there as soon as the reload returns; only their items wait for the loader.
  EXPECT_EQ(Maps(), (std::vector<std::string>{"canyon", "dunes"}));
  EXPECT_TRUE(GetMapEnvSettingIds(SharedString("dunes")).empty());
  EXPECT_TRUE(SelectMapEnvSettingsByName("dunes", "Race", {}, MAP_ENV_DEFAULT).empty());
  // One item takes the place of three, so the ids read at the end show that the new text was used.
  m_dir.Put("levels/maps/dunes/envsettings.mxml", "<EnvSettings><Item Id='2'/></EnvSettings>");
  ReloadEnvSettings();
  FileSystem::ResumeWatchers();
  // Publishing happens inside MainThreadWork::Run, so the test must keep calling it while it
  // waits. The count of 2000 turns of at least 1 ms each bounds the wait: a batch that is lost
  // fails the check below instead of hanging the run.
  for (int i = 0; i < 2000 && EnvSettingsLoading(); ++i) {
    MainThreadWork::Run(0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(EnvSettingsLoading());
  EXPECT_EQ(GetMapEnvSettingIds(SharedString("dunes")), (std::vector<u32>{2})) << "the second reload's file";
  EXPECT_EQ(EnvSettingPresetIds(), (std::vector<u32>{1, 2, 4, 0}));
  AsyncLoader::Stop();
}

// Item 9 is not among the presets 1, 2 and 4. Three items with id 1 give three duplicate lines,
// one for each pair: first with third, first with fourth, third with fourth. The unknown festival
// is reported without its name, since the item keeps only a number for it.
TEST_F(EnvCatalogue, CheckReportsEveryFaultOfTheFiles) {
  m_dir.Put("levels/maps/dunes/envsettings.mxml",
            "<EnvSettings>"
            "<Item Id='1' Gameplays='Race;Bogus;Race' Festivals='Halloween;Bogus;Halloween' Flags='Nothing'/>"
            "<Item Id='9' Gameplays='-' Festivals='-'/>"
            "<Item Id='1'/><Item Id='1'/>"
            "</EnvSettings>");
  settingstest::FakeGameDefinitions defs;
  defs.AddGameplay("Race");
  defs.AddMapGameplays("canyon", {"Race=1"});
  defs.AddMapGameplays("dunes", {"Race"});
  // The definitions are a local object, so they are taken out again right after the check, before
  // anything can leave the test.
  GameDefinitions::Install(&defs);
  ReloadEnvSettings();
  // Set up after the reload, so that only the lines of the check itself are compared.
  LogLines log;
  CheckMapEnvSettings();
  GameDefinitions::Install(nullptr);
  const std::vector<std::string> expected = {
      "MapEnvSettingDef: empty envsetting for map 'canyon'.",
      "MapEnvSettingDef: duplicate envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: duplicate envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: invalid gameplay 'Bogus' for envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: duplicate gameplay 'Race' for envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: invalid festival filter for envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: duplicate festivalFilter 'Halloween' for envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: no flags for envSetting '1' in map 'dunes'.",
      "MapEnvSettingDef: invalid envSetting '9' in map 'dunes'.",
      "MapEnvSettingDef: no gameplays for envSetting '9' in map 'dunes'.",
      "MapEnvSettingDef: no festivals for envSetting '9' in map 'dunes'.",
      "MapEnvSettingDef: duplicate envSetting '1' in map 'dunes'.",
  };
  std::vector<std::string> errors = log.Errors();
  // The map entries come in the order the file system lists them: compare per map.
  std::sort(errors.begin(), errors.end());
  // Sorting keeps repeated lines, so the number of equal messages is checked as well as their
  // text.
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(errors, sorted);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_LevelEnvSelection_test
