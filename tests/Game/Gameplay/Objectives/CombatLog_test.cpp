// The combat log: merging and expiry of damage, kills with assists, witnesses and sprees, the 179
// records on the wire and as a client prints them, and the file sink's buffered combat.log.
#include "Game/Gameplay/Objectives/CombatLog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageFixture.h"
#include "Core/Memory/GlobalHeap.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"

namespace Game_Gameplay_Objectives_CombatLog_test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

i64 FixedMicros() { return 1700000000123456; }  // one instant for every record

class CombatLogTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    PlayerTable::Clear();
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    char pattern[] = "/tmp/combatlog_testXXXXXX";
    dir = mkdtemp(pattern);
    path = dir + "/combat.log";
    g_FrameTimer.realTime = 50.0;
    for (CVar* v : {&CombatLogVariables::combatLog, &CombatLogVariables::combineCabin, &CombatLogVariables::combineMode,
                    &CombatLogVariables::spreeTimer})
      v->ResetToDefault();
    CombatLogVariables::combatLog.SetInt(1);
    CombatLogHooks() = CombatLogServices{};
    CombatLogHooks().finishReasonName = [](i32 r) { return r == 3 ? "TIMEOUT" : ""; };
    CombatLogHooks().winReasonName = [](i32 r) { return r == 2 ? "BEST_SCORE" : ""; };
    log = &CombatLog::Create();
    Configure("None");
  }
  void TearDown() override {
    CombatLog::Destroy();
    handles.clear();
    system.Shutdown();
    CombatLogVariables::combatLog.SetInt(0);
    CombatLogVariables::combatLog.ResetToDefault();
    CombatLogHooks() = CombatLogServices{};
    SetLogRecordClock(nullptr);
    PlayerTable::Clear();
    g_FrameTimer.realTime = 0.0;
    DamageFixture::TearDown();
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
  void Configure(const std::string& format, const std::string& target = "") {
    const std::string text = "sink combatlog CombatlogFile " + (target.empty() ? path : target) + " " + format +
                             " truncate\nloggers combat* info combatlog";
    LoggingConfig config;
    LogConfigError error = ParseLoggingConfig(StringView(text.c_str()), config);
    if (error.Empty()) error = ValidateLoggingConfig(config);
    ASSERT_TRUE(error.Empty()) << error.c_str();
    if (!system.IsInitialized()) {
      ASSERT_TRUE(system.TryInit(StringView(text.c_str())).Empty());
      for (const char* name : {"combat", "combat.score", "combat.damage"}) handles.emplace_back(system.CreateLogger(StringView(name)));
      log->UseLoggers(handles[0].Get(), handles[1].Get(), handles[2].Get());
    } else {
      system.Apply(config);
    }
  }
  std::vector<std::string> Lines() {
    CombatLog::FlushAllFiles();
    return SplitLines(ReadFile(path));
  }
  BaseEntity* Player(u32 slot, const char* nick, i32 group) {
    BaseEntity* car = Fighter(nick, group);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.entity = car->Handle();
    r.relationshipGroup = group;
    r.name.Assign(StringView(nick));
    return car;
  }
  DamageInfo Hit(BaseEntity* attacker, f32 amount, u32 flags = DMG_DIRECT, u32 shot = 0) {
    DamageInfo d(attacker, attacker, amount, flags);
    d.shotId = shot;
    return d;
  }

  std::string dir, path;
  LoggingSystem system;
  std::vector<LoggerHandle> handles;
  CombatLog* log = nullptr;
};

// How damage of one frame joins entries, mode by mode (three bullets of one shot, a fourth of another).
TEST_F(CombatLogTest, DamageMergesByTheCombineMode) {
  BaseEntity* a = Player(0, "alice", 1);
  BaseEntity* b = Player(1, "bob", 2);
  const struct {
    const char* mode;
    u32 entries;
  } kCases[] = {{"1", 2}, {"2", 1}, {"3", 1}, {"4", 1}, {"0", 4}, {"3.9", 1}};
  for (const auto& c : kCases) {
    CombatLogVariables::combineMode.SetString(StringView(c.mode));
    for (u32 shot : {7u, 7u, 7u, 8u}) log->RecordDamage(b, Hit(a, 10.0f, DMG_DIRECT, shot), 10.0f, false, false);
    EXPECT_EQ(log->DamageEntries().Size(), c.entries) << "mode " << c.mode;
    if (std::string(c.mode) == "1") {
      EXPECT_FLOAT_EQ(log->DamageEntries()[0].damage, 30.0f);
    }
    log->ExpireDamageEntries();
    EXPECT_TRUE(log->DamageEntries().Empty()) << "ordinary damage leaves at the frame's expiry";
  }
  // The cabin bit keeps damage apart unless the HUD combines it.
  log->RecordDamage(b, Hit(a, 1.0f, DMG_DIRECT), 1.0f, false, false);
  log->RecordDamage(b, Hit(a, 1.0f, DMG_DIRECT | DMG_HUD_IMPORTANT), 1.0f, false, false);
  EXPECT_EQ(log->DamageEntries().Size(), 2u);
  log->ExpireDamageEntries();
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Damage. Victim: bob                 , attacker: alice               , weapon 'n/a', damage: "
                      "30.00 DMG_DIRECT");
}

// A frame with a pending damage line per player slot, more than any frame before, takes no heap
// block for the lines; each still goes out as its own line at the frame's expiry.
TEST_F(CombatLogTest, AFrameOfALineForEverySlotTakesNoHeapBlock) {
  BaseEntity* a = Player(0, "alice", 1);
  BaseEntity* b = Player(1, "bob", 2);
  CombatLogVariables::combineMode.SetString("0");
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 shot = 1; shot <= PlayerTable::kSlots; ++shot)
    log->RecordDamage(b, Hit(a, 1.0f, DMG_DIRECT, shot), 1.0f, false, false);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  ASSERT_EQ(log->DamageEntries().Size(), PlayerTable::kSlots);
  for (u32 i = 0; i < PlayerTable::kSlots; ++i) EXPECT_EQ(log->DamageEntries()[i].shotId, i + 1);
  log->ExpireDamageEntries();
  EXPECT_TRUE(log->DamageEntries().Empty());
  EXPECT_EQ(Lines().size(), PlayerTable::kSlots);
}

// A beam hitting every 0.1 s for 2 s gives a line about every 0.5 s; when it stops, the rest goes.
TEST_F(CombatLogTest, ContinuousDamageGoesOutEveryHalfSecond) {
  BaseEntity* a = Player(0, "alice", 1);
  BaseEntity* b = Player(1, "bob", 2);
  u32 flushes = 0;
  for (int step = 0; step < 20; ++step) {
    g_FrameTimer.realTime = 50.0 + step * 0.1;
    log->RecordDamage(b, Hit(a, 2.0f, DMG_ENERGY | DMG_CONTINUOUS), 2.0f, false, false);
    const u32 before = log->DamageEntries().Size();
    log->ExpireDamageEntries();
    flushes += before - log->DamageEntries().Size();
  }
  EXPECT_EQ(flushes, 3u);
  g_FrameTimer.realTime += 0.1;  // a frame without new damage
  log->ExpireDamageEntries();
  EXPECT_TRUE(log->DamageEntries().Empty());
  EXPECT_EQ(Lines().size(), 4u) << "2 s of beam, a line about every 0.5 s";
  // A weapon whose damage stops flushes its own entries at once.
  log->RecordDamage(b, Hit(a, 2.0f, DMG_ENERGY | DMG_CONTINUOUS), 2.0f, false, false);
  log->FlushDamageBySource(a->Handle());
  EXPECT_TRUE(log->DamageEntries().Empty());
}

// A kill flushes the victim's damage first, then prints the kill with its assists (at most 16) and the
// witnesses, and sends the damage and the kill to the clients.
TEST_F(CombatLogTest, AKillFlushesDamageAndListsAssistsAndWitnesses) {
  FakeNetworkSystem net;
  BaseEntity* a = Player(0, "alice", 1);
  BaseEntity* b = Player(1, "bob", 2);
  BaseEntity* w = Player(2, "wit", 1);
  AssistTrackingComponent* tracker = AssistTrackingComponentType::GetOrAdd(b);
  tracker->entity = b;
  std::vector<BaseEntity*> helpers;
  for (int i = 0; i < 20; ++i) {
    BaseEntity* h = Fighter("helper", 1);
    const i32 at = tracker->FindOrAddAttacker(h->Handle(), 0, 1, -1, AssistAttacker::kNoCarKind);
    tracker->attackers[u32(at)].AddHit(DamageSource{}, 5.0f, 1.0f, DMG_BLAST, g_FrameTimer.gameTime - 2.0);
  }
  const i32 k = tracker->FindOrAddAttacker(a->Handle(), 0, 1, 0, AssistAttacker::kNoCarKind);
  tracker->attackers[u32(k)].AddHit(DamageSource{}, 50.0f, 1.0f, DMG_DIRECT, g_FrameTimer.gameTime);
  // The victim hurt the witness 3 s ago.
  AssistTrackingComponent* theirs = AssistTrackingComponentType::GetOrAdd(w);
  theirs->entity = w;
  const i32 wi = theirs->FindOrAddAttacker(b->Handle(), 0, 2, 1, AssistAttacker::kNoCarKind);
  theirs->attackers[u32(wi)].AddHit(DamageSource{}, 1.0f, 1.0f, DMG_DIRECT, g_FrameTimer.gameTime - 3.0);

  log->RecordDamage(b, Hit(a, 40.0f), 40.0f, false, false);
  log->RecordDamage(b, Hit(a, 60.0f), 60.0f, true, false);
  EXPECT_TRUE(log->DamageEntries().Empty());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u + 1u + 16u);
  EXPECT_EQ(lines[0].rfind("Damage. Victim: bob", 0), 0u) << "damage before the kill";
  EXPECT_EQ(lines[1], "Kill. Victim: bob                  killer: alice               ");
  EXPECT_EQ(lines[2], "\t assist by fighter              weapon: 'n/a', 2.00 sec ago, damage: 5.00 DMG_BLAST");

  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].bytes[0], kCombatLogMessage);
  EXPECT_EQ(net.sent[0].bytes[1], COMBAT_DAMAGE);
  EXPECT_EQ(net.sent[1].bytes[1], COMBAT_KILL);
  EXPECT_EQ(net.sent[1].reliability, kNetReliableOrdered);
  BitStream in(net.sent[1].bytes.data(), static_cast<u32>(net.sent[1].bytes.size()));
  in.bitsUsed = net.sent[1].bits;
  in.ReadU8Value();
  in.ReadU8Value();
  CombatKillRecord r;
  CombatLog::ReadKill(in, r);
  EXPECT_TRUE(in.m_allReadOk);
  EXPECT_EQ(r.victimSlot, 1);
  EXPECT_EQ(r.killerSlot, 0);
  EXPECT_EQ(r.killer, kNoEntityHandle) << "a car without a network id reads as none";
  EXPECT_EQ(r.killerSpree, 1u);
  EXPECT_EQ(r.assists.Size(), 16u);
  ASSERT_EQ(r.witnesses.Size(), 1u);
  EXPECT_EQ(r.witnesses[0], 2);
}

// A kill line with its full list of assists is longer than a stream's inline bytes: it goes out whole,
// kill after kill, from the room the log made, and a later kill takes no heap block.
TEST_F(CombatLogTest, KillLinesGoOutWholeFromTheRoomTheLogMade) {
  FakeNetworkSystem net;
  BaseEntity* a = Player(0, "alice", 1);
  for (u32 kill = 0; kill < 2; ++kill) {
    BaseEntity* b = Player(1, "bob", 2);
    AssistTrackingComponent* tracker = AssistTrackingComponentType::GetOrAdd(b);
    tracker->entity = b;
    for (int i = 0; i < 20; ++i) {
      const i32 at = tracker->FindOrAddAttacker(Fighter("helper", 1)->Handle(), 0, 1, -1, AssistAttacker::kNoCarKind);
      tracker->attackers[u32(at)].AddHit(DamageSource{}, 5.0f, 1.0f, DMG_BLAST, g_FrameTimer.gameTime - 2.0);
    }
    CombatLogVariables::combatLog.SetInt(0);  // no file lines: only the message is measured
    net.sent.clear();
    net.sent.reserve(4);
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    log->RecordDamage(b, Hit(a, 100.0f), 100.0f, true, false);
    const u64 taken = GlobalMemoryHeap::ThreadCounters().allocCount - before;
    CombatLogVariables::combatLog.SetInt(1);
    ASSERT_EQ(net.sent.size(), 2u) << "the damage, then the kill " << kill;
    const FakeNetworkSystem::Sent& line = net.sent.back();
    ASSERT_GT(line.bytes.size(), u32(BitStream::kInlineBytes)) << kill;
    BitStream in(line.bytes.data(), static_cast<u32>(line.bytes.size()));
    in.bitsUsed = line.bits;
    EXPECT_EQ(in.ReadU8Value(), kCombatLogMessage);
    EXPECT_EQ(in.ReadU8Value(), COMBAT_KILL);
    CombatKillRecord r;
    CombatLog::ReadKill(in, r);
    EXPECT_TRUE(in.m_allReadOk) << kill;
    EXPECT_EQ(r.assists.Size(), 16u) << kill;
    // The first kill may still grow the log's own entry list; the line itself never takes a block.
    if (kill > 0) {
      EXPECT_EQ(taken, 0u);
    }
  }
}

// A second kill 12 s after the first counts 2; after 14 s (the timer is 13 s) it starts over.
TEST_F(CombatLogTest, SpreesCountWithinTheirTimer) {
  EXPECT_EQ(log->CountSpree(0, -1), 0u);
  EXPECT_EQ(log->CountSpree(0, 4), 1u);
  g_FrameTimer.realTime += 12.0;
  EXPECT_EQ(log->CountSpree(0, 4), 2u);
  g_FrameTimer.realTime += 14.0;
  EXPECT_EQ(log->CountSpree(0, 4), 1u);
  EXPECT_EQ(log->CountSpree(1, 4), 1u) << "the assist table is apart";
  log->ResetSprees(4);
  EXPECT_EQ(log->CountSpree(0, 4), 1u) << "a destroyed car ends the spree";
}

// The wire form: no player travels as 255, a vanished entity as index -1 (17 bits), a kill without
// assists and witnesses ends in two zero bytes; the reader bounds what a server never sends.
TEST_F(CombatLogTest, RecordsTravelAndReadBack) {
  CombatKillRecord k;
  k.victimSlot = 3;
  k.killerSlot = -1;
  k.victimDef = 7;
  k.flags = 300;
  BitStream out;
  CombatLog::WriteKill(out, k);
  // victim 8 + 17 + 8 + 16, killer 8 + 17 + 8 + spree 9, flags 3, flags 18, position 64, two counts.
  EXPECT_EQ(out.bitsUsed, 8u + 17 + 8 + 16 + 8 + 17 + 8 + 9 + 3 + 18 + 64 + 16);
  BitStream tail(out.data, out.BytesUsed());
  tail.bitsUsed = out.bitsUsed;
  tail.readOffset = out.bitsUsed - 16;
  EXPECT_EQ(tail.ReadBitsValue(16), 0u);
  BitStream in(out.data, out.BytesUsed());
  in.bitsUsed = out.bitsUsed;
  CombatKillRecord back;
  CombatLog::ReadKill(in, back);
  EXPECT_EQ(back.victimSlot, 3);
  EXPECT_EQ(back.killerSlot, -1);
  EXPECT_EQ(back.victim, kNoEntityHandle);
  EXPECT_EQ(back.victimDef, 7);
  EXPECT_EQ(back.flags, 300u);

  CombatDamageEntry d;
  d.attackerSlot = -1;
  d.victimSlot = 31;
  d.damage = 12.5f;
  d.hitDirection = Vec3{0.0f, 0.0f, -1.0f};
  d.itemClassBits = 5;
  BitStream dout;
  CombatLog::WriteDamage(dout, d);
  BitStream din(dout.data, dout.BytesUsed());
  din.bitsUsed = dout.bitsUsed;
  CombatDamageEntry dback;
  CombatLog::ReadDamage(din, dback);
  EXPECT_TRUE(din.m_allReadOk);
  EXPECT_EQ(din.readOffset, dout.bitsUsed);
  EXPECT_EQ(dback.attackerSlot, -1);
  EXPECT_EQ(dback.victimSlot, 31);
  EXPECT_FLOAT_EQ(dback.damage, 12.5f);
  EXPECT_EQ(dback.itemClassBits, 5u);
  EXPECT_NEAR(dback.hitDirection.z, -1.0f, 1e-5f);

  // A hostile stream: 200 assists and witnesses claimed, slots outside the table.
  BitStream bad;
  bad.WriteU8(40);  // victim slot 40: none
  bad.WriteCompactIndex(-1);
  bad.WriteU8(0);
  bad.WriteU16(0);
  bad.WriteU8(0xFE);  // killer -2: none
  bad.WriteCompactIndex(-1);
  bad.WriteU8(0);
  bad.WriteVarUInt32(0);
  bad.WriteUIntBits(0, 3);
  bad.WriteVarUInt32(0);
  bad.Write64(0);
  bad.WriteU8(200);
  BitStream bin(bad.data, bad.BytesUsed());
  bin.bitsUsed = bad.bitsUsed;
  CombatKillRecord hostile;
  CombatLog::ReadKill(bin, hostile);
  EXPECT_EQ(hostile.victimSlot, -1);
  EXPECT_EQ(hostile.killerSlot, -1);
  EXPECT_LE(hostile.assists.Size(), kCombatMaxAssists);
  EXPECT_FALSE(bin.m_allReadOk) << "the claimed assists are not there";
}

// The hit direction byte: its code, 255 folded to 254, and the rebuilt direction.
TEST_F(CombatLogTest, HitDirectionByte) {
  bool present = true;
  EXPECT_EQ(CombatLog::PackHitDirection(Vec3{0.0f, 0.0f, 0.0f}, present), 0u);
  EXPECT_FALSE(present);
  EXPECT_EQ(CombatLog::PackHitDirection(Vec3{0.0f, 0.0f, -1.0f}, present), 127u);
  EXPECT_TRUE(present);
  EXPECT_EQ(CombatLog::PackHitDirection(Vec3{1e-9f, 0.0f, 1.0f}, present), 0u) << "a = -1";
  EXPECT_EQ(CombatLog::PackHitDirection(Vec3{-1e-9f, 0.0f, 1.0f}, present), 254u) << "a = 1 gives 254";
  const Vec3 back = CombatLog::UnpackHitDirection(127);
  EXPECT_FLOAT_EQ(back.x, 0.0f);
  EXPECT_FLOAT_EQ(back.z, -1.0f);
}

// The battle records print their lines, travel with their kinds and are counted except kinds 5 and 6;
// a client fed the same messages prints the same lines and knows no kind above 7.
TEST_F(CombatLogTest, BattleRecordsReachAClientAsTheSameLines) {
  Player(0, "alice", 1);
  PlayerTable::At(0).uid = 42;
  PlayerTable::At(0).designUr = 900;
  std::vector<std::vector<u8>> messages;
  {
    FakeNetworkSystem net;
    log->RecordBattleStarted();
    log->RecordSpawn(0, 1, 0xBEEF);
    const u64 before = CombatLog::SentBits();
    log->RecordRepairKitUsage(0);
    log->RecordSpawn(0, 2, 0xBEEF);
    EXPECT_EQ(CombatLog::SentBits(), before) << "kinds 5 and 6 are not counted";
    log->RecordText("free text");
    log->RecordRoundFinish(1, 3, 2, 2, 61.25f);
    log->RecordGameplayFinish(3, 2, 9, 122.5f);
    EXPECT_GT(CombatLog::SentBits(), before);
    for (const FakeNetworkSystem::Sent& s : net.sent) messages.push_back(s.bytes);
  }
  const std::vector<std::string> expected = {
      "Active battle started.",
      "\tplayer  0, uid 42, party 0, nickname: alice               , team: 1, bot: 0, ur: 900, mmHash: 00000000",
      "Spawn player 0 [alice], team 1, spawnCounter 1 , designHash: beef.",
      "Repair kit usage. player: 0 [alice]",
      "Spawn player 0 [alice], team 1, spawnCounter 2 , designHash: beef.",
      "free text",
      "===== Best Of N round 1 finish, reason: TIMEOUT, winner team 2, win reason: BEST_SCORE, battle time: 61.2 sec "
      "=====",
      "===== Gameplay finish, reason: TIMEOUT, winner team 2, win reason: , battle time: 122.5 sec =====",
  };
  EXPECT_EQ(Lines(), expected);
  ASSERT_EQ(messages.size(), 7u);

  // The client's side, into a fresh file.
  Configure("None");
  log->SetClientSide(true);
  log->RecordBattleStarted();  // a client records nothing itself
  for (const std::vector<u8>& m : messages) {
    BitStream in(m.data(), static_cast<u32>(m.size()));
    EXPECT_TRUE(GameMessages::CL_OnMsg(in));
  }
  EXPECT_EQ(Lines(), expected);
  BitStream unknown;
  unknown.WriteU8(kCombatLogMessage);
  unknown.WriteU8(8);
  unknown.readOffset = 8;
  log->OnMessage(unknown);  // logged and dropped
  EXPECT_EQ(Lines(), expected);
}

// With cl_combatLog 0 nothing is written (the file is not made) but the clients still get the records.
TEST_F(CombatLogTest, SwitchedOffWritesNothingButStillSends) {
  FakeNetworkSystem net;
  CombatLogVariables::combatLog.SetInt(0);
  log->RecordText("quiet");
  CombatLog::FlushAllFiles();
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(net.sent.size(), 1u);
  // Switching off in the middle of a battle writes what was buffered.
  CombatLogVariables::combatLog.SetInt(1);
  log->RecordText("kept");
  EXPECT_FALSE(FileExists(path)) << "buffered, not written";
  CombatLogVariables::combatLog.SetInt(0);
  EXPECT_EQ(ReadFile(path), "kept\n");
}

// A free text past the wire's 1,023 bytes travels cut before the first character that does not fit
// whole; the server's own line keeps it all.
TEST_F(CombatLogTest, ALongTextTravelsCutAtAWholeCharacter) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  const struct {
    std::string text;
    size_t sent;  // bytes of text on the wire
  } cases[] = {
      {std::string(1023, 'a'), 1023},
      {std::string(1022, 'a') + euro, 1022},
      {std::string(1021, 'a') + euro + "b", 1021},
      {std::string(1020, 'a') + euro + "b", 1023},
      {std::string(2000, 'a'), 1023},
  };
  for (const auto& c : cases) {
    FakeNetworkSystem net;
    log->RecordText(c.text.c_str());
    ASSERT_EQ(net.sent.size(), 1u);
    const std::vector<u8>& bytes = net.sent[0].bytes;
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], kCombatLogMessage);
    EXPECT_EQ(bytes[1], 7u);
    const std::string sent(bytes.begin() + 2, bytes.end());
    EXPECT_EQ(sent, c.text.substr(0, c.sent) + std::string(1, '\0')) << c.text.size();
  }
  EXPECT_EQ(Lines().back(), std::string(2000, 'a'));
}

// combat.log byte for byte: the level's opening record with its fields, lines in the HumaneMinimal form,
// a second level appended after the first level's rest, lines over 64 KB spanning blocks in order.
TEST_F(CombatLogTest, CombatLogFileBytes) {
  SetLogRecordClock(&FixedMicros);
  Configure("HumaneMinimal");
  CombatLog::OnLevelStart(1, "levels/maps/arena", "Assault");
  log->RecordText("first level");
  CombatLog::OnLevelStart(2, "levels/maps/dunes", "Race");
  const std::string p = "@@@@@@@@@@@@ | ";
  const std::string head1 = p + "====== starting level ======";
  const std::string head2 = head1;
  const std::string expected =
      head1 + std::string(60 - head1.size(), ' ') + " counter=1 params.mapPath=levels/maps/arena params.gameplay=Assault\n" +
      p + "first level\n" + head2 + std::string(60 - head2.size(), ' ') +
      " counter=2 params.mapPath=levels/maps/dunes params.gameplay=Race\n";
  CombatLog::FlushAllFiles();
  // The clock's text is the line format's own; every line of one instant carries the same.
  const std::string text = ReadFile(path);
  ASSERT_GT(text.size(), 15u);
  const std::string stamp = text.substr(0, 15);
  EXPECT_TRUE(std::isdigit(u8(stamp[0])) && stamp[2] == ':' && stamp[5] == ':' && stamp[8] == '.' &&
              stamp.substr(12) == " | ")
      << stamp;
  std::string want = expected;
  for (size_t at = 0; (at = want.find("@@@@@@@@@@@@ | ", at)) != std::string::npos; at += 15) want.replace(at, 15, stamp);
  EXPECT_EQ(text, want);

  // 100 lines of 1000 bytes: two blocks, complete and in order.
  Configure("None");
  std::string all;
  for (int i = 0; i < 100; ++i) {
    std::string line(999, char('a' + i % 26));
    log->RecordText(line.c_str());
    all += line + "\n";
  }
  LoggerSink_CombatlogFile* sink = LoggerSink_CombatlogFile::First();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->BlockCount(), 2u);
  EXPECT_EQ(sink->BufferedBytes(), 100000u);
  CombatLog::FlushAllFiles();
  EXPECT_EQ(ReadFile(path), all);
  EXPECT_EQ(sink->BufferedBytes(), 0u);
  log->RecordText("reuse");
  EXPECT_EQ(sink->BlockCount(), 2u) << "blocks are reused";
}

// A long battle reaches the file once its lines pass 4 MB, without waiting for a level start; the lines
// still buffered when the configuration replaces the sink reach the file as the sink stops.
TEST_F(CombatLogTest, LongBattlesAndAReplacedSinkReachTheFile) {
  Configure("None");
  std::string all;
  const std::string line(999, 'x');
  while (all.size() <= LoggerSink_CombatlogFile::kFlushAbove) {
    log->RecordText(line.c_str());
    all += line + "\n";
  }
  LoggerSink_CombatlogFile* sink = LoggerSink_CombatlogFile::First();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(ReadFile(path), all) << "written when the buffer passed its limit";
  EXPECT_EQ(sink->BufferedBytes(), 0u);
  EXPECT_LE(sink->BlockCount(), LoggerSink_CombatlogFile::kFlushAbove / LoggerSink_CombatlogFile::kBlockBytes + 1);

  log->RecordText("last words");
  all += "last words\n";
  EXPECT_NE(ReadFile(path), all) << "buffered again";
  const std::string other = dir + "/other.log";
  Configure("None", other);  // the old sink stops without any flush of the log's own
  EXPECT_EQ(ReadFile(path), all);
  EXPECT_FALSE(FileExists(other)) << "the new sink opens nothing before it has a line";
  Configure("None");
  std::remove(other.c_str());
}

// A level's lines, up to the mark at which the sink writes them, go into the room made at the level's
// start: no block is taken while it runs, and the file gets every line after the opening record.
TEST_F(CombatLogTest, ALevelsLinesTakeNoBlockWhileItRuns) {
  Configure("None");
  CombatLog::OnLevelStart(1, "levels/maps/arena", "Assault");
  LoggerSink_CombatlogFile* sink = LoggerSink_CombatlogFile::First();
  ASSERT_NE(sink, nullptr);
  const u32 blocks = sink->BlockCount();
  EXPECT_GE(u64(blocks) * LoggerSink_CombatlogFile::kBlockBytes, LoggerSink_CombatlogFile::kMostHeld);
  const std::string line(150, 'y');  // about a damage line
  std::string all;
  u64 taken = 0;
  while (sink->BufferedBytes() + line.size() + 1 <= LoggerSink_CombatlogFile::kFlushAbove) {
    const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
    log->RecordText(line.c_str());
    taken += GlobalMemoryHeap::ThreadCounters().allocCount - before;
    all += line + "\n";
  }
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(sink->BlockCount(), blocks);
  const std::string text = (CombatLog::FlushAllFiles(), ReadFile(path));
  ASSERT_GT(text.size(), all.size());
  EXPECT_EQ(text.substr(0, text.find('\n')).find("====== starting level ======"), 0u);
  EXPECT_EQ(text.substr(text.find('\n') + 1), all);
  // The next level reuses the same blocks.
  CombatLog::OnLevelStart(2, "levels/maps/dunes", "Race");
  EXPECT_EQ(sink->BlockCount(), blocks);
}

// A file that cannot be opened: a warning per flush, and no buffered line lost once it can.
TEST_F(CombatLogTest, UnopenableFileKeepsTheLines) {
  const std::string blocker = dir + "/blocker";
  { std::ofstream(blocker) << "x"; }
  const std::string target = blocker + "/combat.log";
  Configure("None", target);
  log->RecordText("held");
  CombatLog::FlushAllFiles();
  CombatLog::FlushAllFiles();
  LoggerSink_CombatlogFile* sink = LoggerSink_CombatlogFile::First();
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->BufferedBytes(), 5u);
  std::remove(blocker.c_str());
  ::mkdir(blocker.c_str(), 0755);
  CombatLog::FlushAllFiles();
  EXPECT_EQ(ReadFile(target), "held\n");
  Configure("None");  // the old sink stops and closes
  std::remove(target.c_str());
  ::rmdir(blocker.c_str());
}

}  // namespace
}  // namespace Game_Gameplay_Objectives_CombatLog_test
