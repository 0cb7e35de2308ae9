// Queue rotation settings: the check from fixture files, the text and stream forms of a map rotation,
// the team setup of a queue and what the writer leaves out.
#include <gtest/gtest.h>

#include "Core/Utils/BitStream/BitStream.h"
#include "FakeGameDefinitions.h"
#include "GameShared/Durnvale/QueueRotationCache.h"
#include "GameShared/QueueRotationSettings.h"
#include "SettingsRewrite.h"
#include "SettingsTestSupport.h"

namespace GameShared_QueueRotationSettings_test {
namespace {

using namespace settingstest;

// Checks queue rotation settings from JSON through validation, the text and bit stream forms of a
// map list, the team setup lookup and the written output. SetUp fills fake definitions with
// queues, gameplays and the gameplays of each map, and validation and GetTeamSetup judge the
// rotations by them. Text and FromText wrap the two conversions of MapOptionList, so tests can
// state a list as one short string. The rotation cache is shared state outside the settings
// object, and loading new settings into the storage clears the entry stored for a queue.
class QueueRotationSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    for (const char* q : {"pvp_normal", "pve_raid", "pvp_single"}) defs.AddQueue(q);
    defs.AddGameplay("capture");
    defs.AddGameplay("deathmatch");
    defs.AddGameplay("wip");
    defs.AddGameplay("pve_waves", QTS_PVE);
    defs.AddGameplay("classic_capture", QTS_VERSUS, 1);
    defs.AddMapGameplays("harbour", {"capture", "pve_waves"});
    defs.AddMapGameplays("canyon", {"capture"});
    // The first record of a map that lists a gameplay decides its state.
    defs.AddMapGameplays("docks", {"deathmatch", "capture", "wip=1"});
    // This later state for "wip" has no effect, as the record above already lists it. The options
    // fixture therefore still expects docks:wip to be reported as not released.
    defs.AddMapGameplays("docks", {"wip=2"});
  }

  static std::string Text(const Vector<MapOption>& list) {
    DictValue v;
    MapOptionList::ToText(list, v);
    // An empty list may leave the value without text, and a std::string must not be built from a
    // null pointer. The size is passed along because a view need not end with a zero.
    return v.AsStringView().data() ? std::string(v.AsStringView().data(), v.AsStringView().size()) : "";
  }
  static Vector<MapOption> FromText(const char* text) {
    Vector<MapOption> list;
    DictValue v;
    v.SetString(text);
    MapOptionList::FromText(list, v);
    return list;
  }

  FakeGameDefinitions defs;
};

TEST_F(QueueRotationSettingsTest, Checks) {
  // One option can fail several checks. "nonsense" is an unknown gameplay and also not released on
  // docks; "classic_capture" clashes with the queue's game module and is not listed for harbour
  // either. "capture" is a known gameplay, yet lagoon has no record in the definitions, so it is
  // not released there.
  const FixtureCase cases[] = {
      {"queue_rotation", "queue_rotation.json", true, ""},
      {"queue_rotation", "queue_rotation_bad.json", false,
       "Duplicate rotation-group name 'raids'.\n"
       "Empty botlist for 'pve_raid'.\n"
       "Multiple rotations for 'pve_raid'.\n"
       "Duplicate queue settings name 'pve_raid'.\n"
       "Empty map rotation for 'pve_raid'.\n"
       "Multiple map rotation for 'pvp_normal' without rotation period.\n"
       "Empty map rotation for 'pvp_normal'.\n"  // the rotation 5 holds no option
       "Invalid rotation-group for 'nowhere'.\n"
       "Invalid queue 'nowhere'.\n"},
      {"queue_rotation", "queue_rotation_options.json", false,
       "docks:wip is not released for 'pvp_single'.\n"
       "docks: Invalid gameplay 'nonsense'.\n"
       "docks:nonsense is not released for 'pvp_single'.\n"
       "harbour:classic_capture: Inconsistent option 'game_module' with queue: 'pvp_single'.\n"
       "harbour:classic_capture is not released for 'pvp_single'.\n"
       "lagoon:capture is not released for 'pvp_single'.\n"},
      {"queue_rotation", "queue_rotation_empty.json", true, ""},
  };
  CheckFixtures(cases);
}

TEST_F(QueueRotationSettingsTest, RotationPeriodDecidesWhetherSeveralRotationsPass) {
  // Both documents hold the same two rotations, so the period alone decides: 0 gives the error and
  // 3600 passes.
  for (const char* period : {"0", "3600"}) {
    const std::string doc =
        std::string(R"({"queueGameplaySettings": [{"queueName": "pvp_normal", "rotationPeriod": )") + period +
        R"(, "mapRotations": ["harbour:capture", "canyon:capture"]}]})";
    CheckReport report;
    const bool ok = DataStorage::FindByKey("queue_rotation")->validate(FromJson(doc.c_str()), report);
    // Wrapping the period in std::string compares the characters; comparing two char pointers
    // would compare addresses.
    EXPECT_EQ(ok, std::string(period) != "0") << period;
    EXPECT_STREQ(report.c_str(), ok ? "" : "Multiple map rotation for 'pvp_normal' without rotation period.\n");
  }
}

TEST_F(QueueRotationSettingsTest, TextForm) {
  EXPECT_EQ(Text(FromText("m1,m2:g1;m3:g2,g3")), "m1,m2:g1;m3:g2,g3");
  const Vector<MapOption> two = FromText("m1,m2:g1;m3:g2,g3");
  ASSERT_EQ(two.Size(), 2u);
  EXPECT_EQ(two[0].maps.Size(), 2u);
  EXPECT_STREQ(two[1].gameplays[1].c_str(), "g3");
  // Empty parts between semicolons are skipped, so a single option is left.
  EXPECT_EQ(Text(FromText(";;m1:g1;")), "m1:g1");
  // An option needs exactly one colon with something on both sides; anything else is dropped
  // without an error.
  for (const char* nothing : {"m1:g1:g2", "m1:", ":g1", "", "m1"}) EXPECT_TRUE(FromText(nothing).Empty()) << nothing;
  EXPECT_EQ(Text({}), "");
}

TEST_F(QueueRotationSettingsTest, StreamForm) {
  const Vector<MapOption> list = FromText("m1,m2:g1;m3:g2,g3");
  BitStream s;
  MapOptionList::WriteBitStream(list, s);
  const u32 bits = s.bitsUsed;
  Vector<MapOption> read = FromText("old:kept");
  // The target starts with another list, which a successful read replaces instead of extending.
  ASSERT_TRUE(MapOptionList::ReadBitStream(read, s));
  EXPECT_EQ(Text(read), "m1,m2:g1;m3:g2,g3");

  // Cut anywhere before the end, or claiming more than it holds, the stream changes nothing.
  for (u32 cut = 0; cut < bits; cut += 5) {
    // The byte count is rounded up to hold the cut bits: 5 bits need 1 byte and 10 bits need 2.
    // Setting bitsUsed then ends the stream inside that last byte, so the reader meets cuts in the
    // middle of a value.
    BitStream part(s.data, (cut + 7) / 8);
    part.bitsUsed = cut;
    Vector<MapOption> kept = FromText("old:kept");
    EXPECT_FALSE(MapOptionList::ReadBitStream(kept, part)) << cut;
    EXPECT_EQ(Text(kept), "old:kept") << cut;
  }
  BitStream huge;
  // The stream carries a count of 4000000000 and no elements behind it. The read has to fail on
  // the missing data and leave the old list as it was.
  huge.WriteVarUInt32(4000000000u);
  Vector<MapOption> kept = FromText("old:kept");
  EXPECT_FALSE(MapOptionList::ReadBitStream(kept, huge));
  EXPECT_EQ(Text(kept), "old:kept");
}

TEST_F(QueueRotationSettingsTest, TeamSetupOfAQueue) {
  QueueRotationSettings s;
  s.ReadFromDict(FromJson(R"({"queueGameplaySettings": [
      {"queueName": "pve_raid", "mapRotations": ["harbour:pve_waves,unknown"]},
      {"queueName": "mixed", "mapRotations": ["harbour:pve_waves", "harbour:capture"]},
      {"queueName": "unknown_only", "mapRotations": ["harbour:unknown"]},
      {"queueName": "pve_raid", "mapRotations": ["harbour:capture"]}]})"));
  // The later "pve_raid" record with "capture" is not consulted; otherwise the setups would differ
  // and give QTS_MIXED. That value is also the answer when no known gameplay or no such queue is
  // found.
  EXPECT_EQ(s.GetTeamSetup(SharedString("pve_raid")), QTS_PVE);  // unknown gameplays are skipped; the first record
  EXPECT_EQ(s.GetTeamSetup(SharedString("mixed")), QTS_MIXED);
  EXPECT_EQ(s.GetTeamSetup(SharedString("unknown_only")), QTS_MIXED);
  EXPECT_EQ(s.GetTeamSetup(SharedString("not_there")), QTS_MIXED);
}

TEST_F(QueueRotationSettingsTest, WritesWhatTheQueueNeeds) {
  QueueRotationSettings s;
  s.ReadFromDict(FromJson(R"({"queueGameplaySettings": [
      {"queueName": "pvp_single", "rotationPeriod": 0, "mapRotations": ["docks:deathmatch"]},
      {"queueName": "pve_raid", "queueRotationGroup": "raids", "mapRotations": ["harbour:pve_waves"]}],
      "queueRotationGroups": [{"name": "raids", "seed": 17}]})"));
  Dict out;
  s.WriteToDict(out);
  // A period of 0 and an empty group name are left out, while the group's rotationInterval is
  // written even as 0. "pve_raid" gains an empty "botLists" that its input did not have, and
  // "pvp_single" gets none.
  EXPECT_EQ(Json(out), R"({"queueGameplaySettings":[{"queueName":"pvp_single","mapRotations":["docks:deathmatch"]},)"
                       R"({"queueName":"pve_raid","queueRotationGroup":"raids","mapRotations":["harbour:pve_waves"],)"
                       R"("botLists":[]}],"queueRotationGroups":[{"name":"raids","rotationInterval":0,"seed":17}]})");
}

TEST_F(QueueRotationSettingsTest, NewSettingsDropComputedRotationsAndRoundTrip) {
  // The entry is stored before the new settings arrive, so the null result afterwards shows that
  // SetData removed it. A rotation computed from old settings would otherwise outlive them.
  QueueRotationCache::Store(SharedString("pvp_normal"), FromJson(R"({"expireTime": 5})"));
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("queue_rotation"), ReadFixture("queue_rotation.json"), 4));
  EXPECT_EQ(QueueRotationCache::Find(SharedString("pvp_normal")), nullptr);
  Dict out;
  LiveStorage<QueueRotationSettings>("queue_rotation")->WriteToDict(out);
  ExpectRewritesTheSame<QueueRotationSettings>(out);
  // Both options of this rotation stay joined in one string, because separate strings would mean
  // separate rotations.
  EXPECT_NE(Json(out).find(R"("harbour,canyon:capture;docks:deathmatch,capture")"), std::string::npos);
}

TEST_F(QueueRotationSettingsTest, RotationInfoDictForm) {
  QueueRotationInfo info;
  info.ReadFromDict(
      FromJson(R"({"expireTime": 1715940000000, "mapOptionList": "m1:g1;m2,m3:g2", "botList": "bandits"})"));
  // The time in milliseconds exceeds 32 bits, so a narrower field would change it here and in the
  // written text.
  EXPECT_EQ(info.expireTime, 1715940000000);
  EXPECT_EQ(info.mapOptionList.Size(), 2u);
  Dict out;
  info.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"expireTime":1715940000000,"mapOptionList":"m1:g1;m2,m3:g2","botList":"bandits"})");
}

}  // namespace
}  // namespace GameShared_QueueRotationSettings_test
