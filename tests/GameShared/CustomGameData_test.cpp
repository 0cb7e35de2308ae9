// Custom game data: the check from fixture files against the map-gameplay table, the short and long
// forms of a map, what a document without data leaves, and the maps a role may pick for a gameplay.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/CustomGameData.h"
#include "SettingsRewrite.h"
#include "SettingsTestSupport.h"

namespace GameShared_CustomGameData_test {
namespace {

using namespace settingstest;

// Sets up the table of maps and gameplays that the custom game data is checked against, including
// one gameplay marked as played against AI.
class CustomGameDataTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    for (const char* g : {"capture", "deathmatch", "wip"}) defs.AddGameplay(g);
    defs.AddGameplay("coop", 1).coopVsAi = true;
    // The "=1" marks a gameplay as not released on that map. So deathmatch is released on docks
    // but not on harbour, and the expected errors and the admin's maps below depend on that
    // difference.
    defs.AddMapGameplays("harbour", {"capture", "deathmatch=1"});
    defs.AddMapGameplays("canyon", {"capture"});
    defs.AddMapGameplays("docks", {"deathmatch", "wip=1", "coop"});
  }
  FakeGameDefinitions defs;
};

// The release state matters for a gameplay opened to all users. The valid file gives the
// unreleased harbour deathmatch to two roles and passes, while the bad file opens it to all and
// fails. A gameplay without a definition is reported twice, once as missing and once for its
// unknown release state.
TEST_F(CustomGameDataTest, Checks) {
  const FixtureCase cases[] = {
      {"custom_game_data", "custom_game_data.json", true, ""},
      // A text "false" is true, as every non-empty text is.
      {"custom_game_data", "custom_game_data_bad.json", false,
       "Can`t parse botlist name.\n"
       "Can't find def for map 'lagoon'.\n"
       "Can't find def for gameplay 'nonsense'.\n"
       "One of the gameplay (harbour: nonsense) has unknown release state. It's restricted due to #C-112793.\n"
       "One of the gameplay (harbour: deathmatch) are available for all users but not released.\n"
       "One of the gameplay (docks: wip) are available for all users but not released.\n"
       "One of the gameplay (docks: coop) are coopVsAi, while we restricted this mode for CustomGame.\n"},
      {"custom_game_data", "custom_game_data_no_mobs.json", false, "Mob list is empty.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(CustomGameDataTest, ReadsBothFormsAndKeepsContentWithoutData) {
  CustomGameDataContainer c;
  // Here each map is a bare list of gameplays, the short form. The long form is an object that
  // holds that list next to the environment settings, so the short one leaves those at -1 and the
  // helicopter flag off.
  c.ReadFromDict(FromJson(R"({"customGameData": {"mobList": ["bandits"], "mapsData": {
      "canyon": [{"gameplay": "capture", "forAll": true}],
      "docks": [{"gameplay": "deathmatch"}, {"forAll": true}, {}]}}})"));
  ASSERT_EQ(c.maps.Size(), 2u);
  EXPECT_EQ(c.maps[0].gameplays.Size(), 1u);
  EXPECT_TRUE(c.maps[0].gameplays[0].forAll);
  EXPECT_EQ(c.GetDeathAreaEnvironment(SharedString("canyon")), -1);
  EXPECT_EQ(c.GetHurtBoxEnvironment(SharedString("canyon")), -1);
  EXPECT_FALSE(c.IsHelicopterReady(SharedString("canyon")));
  // Every entry of docks grants nothing or has no name; the map stays, with no gameplays.
  EXPECT_TRUE(c.maps[1].gameplays.Empty());

  for (const char* nothing : {"{}", R"({"customGameData": {}})", R"({"customGameData": 5})"}) {
    // The same container is read again on purpose: a document without usable data changes nothing,
    // so the two maps and the one mob come from the read above. Code that wants a clean result has
    // to start with a new container.
    c.ReadFromDict(FromJson(nothing));
    EXPECT_EQ(c.maps.Size(), 2u) << nothing;
    EXPECT_EQ(c.mobList.Size(), 1u) << nothing;
  }

  CustomGameDataContainer noMaps;
  noMaps.mobList.PushBack(String("bandits"));
  Dict out;
  noMaps.WriteToDict(out);
  // Without maps nothing is written at all, not even the mob list.
  EXPECT_EQ(Json(out), "{}");
}

TEST_F(CustomGameDataTest, WritesWhatGrantsSomething) {
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("custom_game_data"), ReadFixture("custom_game_data.json"), 9));
  const auto* c = LiveStorage<CustomGameDataContainer>("custom_game_data");
  EXPECT_EQ(c->GetDeathAreaEnvironment(SharedString("harbour")), 3);
  EXPECT_EQ(c->GetHurtBoxEnvironment(SharedString("harbour")), 4);
  EXPECT_TRUE(c->IsHelicopterReady(SharedString("harbour")));
  // An unknown map gives the same -1 as a known map without the setting, so this result cannot
  // tell the two apart.
  EXPECT_EQ(c->GetDeathAreaEnvironment(SharedString("nowhere")), -1);
  Dict out;
  c->WriteToDict(out);
  // Maps are written in the long form whichever way they were read. The environments are written
  // even at -1, but helicopterReady appears only when set.
  EXPECT_EQ(
      Json(out),
      R"({"customGameData":{"mobList":["bandits","drones"],"mapsData":{)"
      R"("harbour":{"gameplays":[{"gameplay":"capture","forAll":1},)"
      R"({"gameplay":"deathmatch","forRoles":["tester","streamer"]}],)"
      R"("deathAreaEnvironment":3,"hurtBoxEnvironment":4,"helicopterReady":1},)"
      R"("canyon":{"gameplays":[{"gameplay":"capture","forAll":1}],"deathAreaEnvironment":-1,"hurtBoxEnvironment":-1},)"
      R"("docks":{"gameplays":[{"gameplay":"deathmatch","forRoles":["tester"]}],"deathAreaEnvironment":-1,)"
      R"("hurtBoxEnvironment":-1}}}})");
  // Reads the text just checked into a new container and expects it to write the same again.
  ExpectRewritesTheSame<CustomGameDataContainer>(out);
}

TEST_F(CustomGameDataTest, MapsARoleMayPickForAGameplay) {
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("custom_game_data"), ReadFixture("custom_game_data.json"), 9));
  const auto* c = LiveStorage<CustomGameDataContainer>("custom_game_data");
  // For ordinary roles a map counts when its data opens the gameplay to all or names the role: the
  // tester gets deathmatch on harbour and docks, the streamer on harbour alone. The admin's answer
  // comes from the map table instead, which leaves out harbour because deathmatch is unreleased
  // there.
  const struct {
    const char* gameplay;
    const char* role;
    const char* maps;
  } cases[] = {
      {"capture", "player", "harbour;canyon;"},  // for all, in the table's order
      {"deathmatch", "player", ""},
      {"deathmatch", "tester", "harbour;docks;"},  // the role's, whatever the release state
      {"deathmatch", "streamer", "harbour;"},
      // The admin gets where the table says released, whatever the data says.
      {"deathmatch", "admin", "docks;"},
      {"wip", "admin", ""},
      {"nonsense", "player", ""},
  };
  for (const auto& k : cases) {
    // A new list for each case, so that maps found for one role cannot show up under the next.
    Vector<SharedString> maps;
    c->GetMapsForGameplay(SharedString(k.gameplay), SharedString(k.role), maps);
    // Names joins the maps into one text with a semicolon after each, so the comparison covers
    // their order as well, and an empty text means no map.
    EXPECT_EQ(Names(maps), k.maps) << k.gameplay << " " << k.role;
  }
}

}  // namespace
}  // namespace GameShared_CustomGameData_test
