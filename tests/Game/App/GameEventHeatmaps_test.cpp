// The heat-map collector: record encoding, the string table and the file it writes.
#include "Game/App/GameEventHeatmaps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "../../Core/Utils/Misc/TestLog.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Clock.h"
#include "Core/Types/Dict.h"
#include "Game/Config/AppVersion.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"

namespace Game_App_GameEventHeatmaps_test {
namespace {
using C = GameEventHeatmapsCollector;

// Time in milliseconds as the collector sees it. Tests move it by hand, so the times and durations
// they expect are exact numbers.
i64 g_now = 0;
i64 Clock() { return g_now; }

// The parts of a saved file.
struct Saved {
  std::string header;
  std::string strings;
  std::string events;
};

// The collector is one shared object for the whole process, so each test resets it on the way in
// and on the way out. Otherwise events and strings would leak from one test into the next.
class Heatmaps : public testing::Test {
 protected:
  void SetUp() override {
    // Set before the collection starts, so that record times and save times both come from g_now.
    C::s_clock = &Clock;
    g_now = 1'000'000;
    c.Reset();
    c.Start(StringView("level_a"), StringView("pvp_gameplay"), 77, g_now);
  }
  void TearDown() override {
    c.Reset();
    C::s_clock = &GetUnixTimeMs;
  }
  // Saves the running collection and cuts the file into its parts: a four-byte header length, the
  // JSON header, the string table, then the event records up to the end of the file.
  Saved Save() {
    const std::string path = dir / "events.hestream";
    EXPECT_TRUE(c.SaveToFile(StringView(path.c_str())));
    const std::string bytes = TempDir::Read(path);
    Saved s;
    u32 headerLength = 0;
    EXPECT_GE(bytes.size(), 4u);
    // Copied rather than read through a cast pointer, since the file's bytes carry no alignment
    // promise for a u32.
    std::memcpy(&headerLength, bytes.data(), 4);
    s.header = bytes.substr(4, headerLength);
    const std::string rest = bytes.substr(4 + headerLength);
    // The string table is as long as "stringsSize" says; the events follow.
    size_t at = 0;
    // Each string is one length byte followed by its text, so "machine_gun" moves the position by
    // 1 + 11 = 12. The cast to u8 keeps a length above 127 from turning negative where char is
    // signed. The count comes from the live collector, which still holds its strings after a save.
    for (u32 i = 0; i < c.StringCount(); ++i) at += 1 + static_cast<u8>(rest[at]);
    s.strings = rest.substr(0, at);
    s.events = rest.substr(at);
    return s;
  }
  C& c = C::Get();
  TempDir dir;
};

TEST_F(Heatmaps, ASaveRightAfterTheStartHoldsOnlyTheHeader) {
  // The creation time in the header is the moment of saving, not of the start: 1,000,000 + 2,500 =
  // 1,002,500, with a duration of 2,500 ms.
  g_now += 2500;
  const Saved s = Save();
  const std::string expected = std::string("{\"map\":\"level_a\",\"gameplay\":\"pvp_gameplay\",\"gsid\":77,\"v\":\"") +
                               AppVersion::Text() +
                               "\",\"createdAt\":1002500,\"duration\":2500,\"stringsCount\":0,\"stringsSize\":0,"
                               "\"eventsCount\":0,\"payloadSize\":0}";
  EXPECT_EQ(s.header, expected);
  EXPECT_TRUE(s.strings.empty());
  EXPECT_TRUE(s.events.empty());
}

TEST_F(Heatmaps, RecordsEncodeTheirKindsPayloads) {
  g_now += 65'600'000;  // 65,600 s: the 16-bit time wraps
  // Its time is left unset, so recording fills in the seconds since the start.
  C::PlayerPositionEvent pos;
  pos.h.x = -7;  // -3.7 m at half-metre units
  pos.h.z = 9;
  pos.playerTeam = 2;
  c.Record(&pos);
  C::KillEvent kill;
  kill.h.time = 5;  // a time given stays
  kill.killerUR = 0x01020304;
  kill.attackerDef.Set(StringView("machine_gun"));
  kill.victimType = 1;
  kill.killerTeam = 3;
  c.Record(&kill);
  c.Record(&kill);  // the same attacker definition is stored once
  C::DeathEvent death;
  death.victimUR = 600;
  death.victimTeam = 1;
  c.Record(&death);
  C::Header unknown{9};
  c.Record(&unknown);  // kinds above 3 are ignored
  EXPECT_EQ(c.EventCount(), 4u);
  EXPECT_EQ(c.StringCount(), 1u);

  const Saved s = Save();
  // The strings take 1 + 11 = 12 bytes. The payload counts the events alone: 11 + 20 + 20 + 15 =
  // 66.
  EXPECT_NE(s.header.find("\"stringsCount\":1,\"stringsSize\":12,\"eventsCount\":4,\"payloadSize\":66}"),
            std::string::npos)
      << s.header;
  EXPECT_EQ(s.strings, std::string("\x0b") + "machine_gun");
  // Numbers are little-endian. A record opens with the count of bytes after that count itself (11
  // - 2 = 9 for the position), then kind, time, x and z, then the kind's own fields. So x = -7 is
  // stored as F9 FF, and the victim 600 = 0x258 as 58 02.
  const u8 expected[] = {
      9, 0, 1, 0, 0x40, 0, 0xF9, 0xFF, 9, 0, 2,                                   // 65,600 mod 65,536 = 64
      18, 0, 2, 0, 5, 0, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 1, 3,               // string index 0
      18, 0, 2, 0, 5, 0, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 1, 3,
      13, 0, 3, 0, 0x40, 0, 0, 0, 0, 0, 0x58, 2, 0, 0, 1};
  // Must stop the test on a mismatch, because the comparison below would read past the end of a
  // shorter string.
  ASSERT_EQ(s.events.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(s.events.data(), expected, sizeof expected), 0);
}

// The start makes the room: a battle's first kills with their weapons' names take no block, and past
// the room the table grows as before with every string still found.
TEST_F(Heatmaps, TheStartMakesRoomForTheFirstKillsStrings) {
  C::KillEvent kill;
  C::DeathEvent death;
  // Records a kill whose weapon name is unique to the number, so each new number adds one string
  // and a repeated number adds none.
  const auto killWith = [&](u32 weapon) {
    const std::string name = "weapon_" + std::to_string(weapon);
    kill.attackerDef.Set(StringView(name.c_str()));
    c.Record(&kill);
  };
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  // Each round records a kill and a death, so the room made at the start has to hold two events
  // for every string.
  for (u32 i = 0; i < HashIndex::kMinChain; ++i) {
    killWith(i);
    c.Record(&death);
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(c.StringCount(), HashIndex::kMinChain);
  for (u32 i = HashIndex::kMinChain; i < 3 * HashIndex::kMinChain; ++i) killWith(i);
  // One name from the reserved room and one added after the growth: both must be found again, not
  // stored twice.
  killWith(0);
  killWith(2 * HashIndex::kMinChain);
  EXPECT_EQ(c.StringCount(), 3 * HashIndex::kMinChain);
  // Indexes follow the order of first use, and growing the table must not renumber them, since
  // records refer to strings by index.
  for (u32 i = 0; i < c.StringCount(); ++i) EXPECT_EQ(std::string(c.String(i).ptr, c.String(i).len), "weapon_" + std::to_string(i));
  // The first loop gives 2 × kMinChain events, the second another 2 × kMinChain, and the two
  // repeated kills make the + 2.
  EXPECT_EQ(c.EventCount(), 4 * HashIndex::kMinChain + 2);
}

TEST_F(Heatmaps, StringsAreCutAndFoundByTheirBytes) {
  const std::string seventy(70, 'd');
  C::StringRecord a, b, cut;
  a.Set(StringView(seventy.c_str()));
  b.Set(StringView("ab"));
  // Equal to the first 64 bytes of the long text, so it must meet the entry already cut to that
  // length and get index 0.
  cut.Set(StringView(seventy.substr(0, 64).c_str()));
  EXPECT_EQ(c.InternString(a), 0u);
  EXPECT_EQ(c.String(0).len, 64u);
  EXPECT_EQ(c.InternString(b), 1u);
  EXPECT_EQ(c.InternString(cut), 0u);
  C::StringRecord abc;
  abc.Set(StringView("abc"));
  EXPECT_EQ(c.InternString(abc), 2u);  // a longer text with the same start is another string
}

TEST_F(Heatmaps, AFileThatCannotBeOpenedKeepsTheCollection) {
  C::DeathEvent death;
  c.Record(&death);
  TestLog log;
  const std::string path = dir.path();  // a folder cannot be opened for writing
  EXPECT_FALSE(c.SaveToFile(StringView(path.c_str())));
  EXPECT_TRUE(log.Has(LOG_ERROR, "GameEventHeatmapsCollector::SaveToFile: failed to open file '" + path + "'"));
  EXPECT_EQ(c.EventCount(), 1u);
  // The event outlives the failed attempt and a later save writes it: one death record is 15
  // bytes.
  EXPECT_EQ(Save().events.size(), 15u);
}

TEST_F(Heatmaps, TheRulesHookRecordsOnlyWhileACollectionRuns) {
  GameEventHeatmaps::Install();
  // Stops here if the hook is missing, because the next lines call through the pointer.
  ASSERT_NE(Rules::RulesExternal().heatmapEvent, nullptr);
  Rules::RulesExternal().heatmapEvent(2, 4, -4, 1500, "rocket", 2, true);
  Rules::RulesExternal().heatmapEvent(3, 4, -4, 900, "", 1, false);
  EXPECT_EQ(c.EventCount(), 2u);
  EXPECT_EQ(c.String(0).len, 6u);
  // Ends the collection while the hook stays installed, so the next call arrives and must leave no
  // event.
  c.Reset();
  Rules::RulesExternal().heatmapEvent(1, 0, 0, 0, "", 1, false);
  EXPECT_EQ(c.EventCount(), 0u);
  // The hook table is global, so it is cleared for the tests that follow.
  Rules::RulesExternal().heatmapEvent = nullptr;
}

// The finished battle report becomes the summary; the local save condition over its keys decides
// whether the collection goes into the store folder under its date name.
TEST_F(Heatmaps, TheBattleReportSavesLocallyWhenTheConditionHolds) {
  CVarRegistry::Init();
  CVar* store = CVar::Find("GameEventHeatmaps.StorePath");
  CVar* condition = CVar::Find("GameEventHeatmaps.LocalSaveCondition");
  ASSERT_TRUE(store && condition);
  // Copies of both settings, put back at the end because console variables outlive the test.
  const std::string saved = store->GetString(), wanted = condition->GetString();
  store->SetString(StringView((dir / "store").c_str()));
  // An empty condition saves nothing, 4 > 3 saves, 2 > 3 does not, and a condition that fails to
  // parse logs an error and saves nothing.
  struct Case {
    const char* condition;
    i32 players;
    bool saves;
    const char* error;
  } cases[] = {
      {"", 4, false, nullptr},
      {"playersTotal > 3", 4, true, nullptr},
      {"playersTotal > 3", 2, false, nullptr},
      {"playersTotal > (", 4, false, "Failed to parse GameEventHeatmaps.LocalSaveCondition:"},
  };
  for (const Case& k : cases) {
    condition->SetString(StringView(k.condition));
    const std::string path(GameEventHeatmaps::LocalFilePath(g_now).c_str());
    // The clock stands still, so the cases share one file name. Without the delete, the file from
    // the saving case would make the next case look saved too.
    OS::DeletePath(StringView(path.c_str()));
    Dict report;
    report.SetInt("playersTotal", k.players);
    TestLog log;
    GameEventHeatmaps::OnBattleReport(report);
    // The summary is filled in whether or not the file is written. The default of -1 tells a
    // missing key from a real count.
    EXPECT_EQ(c.Summary().GetInt(SharedStringKey("playersTotal"), -1), k.players) << k.condition;
    EXPECT_EQ(TempDir::Read(path) != "<missing>", k.saves) << k.condition;
    if (k.error) {
      EXPECT_TRUE(log.Has(LOG_ERROR, k.error)) << k.condition;
    }
  }
  BrokenDownTime t;
  // The name uses local time, so the expected text is built from the same conversion instead of
  // being fixed. In UTC, 1,000,000 ms would end the name in 00-16-40.
  UnixMsToLocalTime(g_now, &t);
  char name[64];
  std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d.hestream", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  EXPECT_EQ(std::string(GameEventHeatmaps::LocalFilePath(g_now).c_str()), dir / "store" + "/" + name);
  store->SetString(StringView(saved.c_str()));
  condition->SetString(StringView(wanted.c_str()));
}

}  // namespace
}  // namespace Game_App_GameEventHeatmaps_test
