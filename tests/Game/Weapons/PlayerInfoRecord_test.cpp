// The left player's record (178): exact field order and widths, the platform as its name, bounded
// strings on reading, the list's replace-or-append rule and its cap; the user record's platform and
// clan name.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Types/Dict.h"
#include "../Network/FakeNetworkSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Weapons/PlayerInfoRecord.h"
#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"

namespace Game_Weapons_PlayerInfoRecord_test {
namespace {

// Checks the left player's record from its bits on the wire up to the shared list and the UI
// event. Sample supplies one filled record that most tests write, read back, list or broadcast.
// The last two tests work on the list behind LeftPlayerInfos(), which outlives a test, so they
// clear it before and after use. Clearing does not restart the numbering, so the server test
// compares against the first number it gets and never assumes 1.
PlayerInfo Sample() {
  PlayerInfo r;
  r.recordNumber = 3;
  r.leaveCode = 0xA1B2C3D4u;
  r.userId = 0x0102030405060708ull;
  r.partyId = 11;
  r.clanId = 12;
  r.team = 2;
  r.secondFlag = true;
  r.platform = EClientPlatform::Ps5;
  r.name = String("Grease Monkey");
  r.secondName = StaticString64_t("second");
  // Slots 1 and 2 stay empty, so the round trip also covers empty strings between filled ones;
  // each still costs its zero byte.
  r.names[0] = SharedString("alpha");
  r.names[3] = SharedString("delta");
  r.namesValue = 99;
  r.internedName = SharedString("interned");
  for (u32 i = 0; i < 4; ++i) r.counters[i] = 100 + i;
  for (u32 i = 0; i < 7; ++i) {
    // The rows hold separate ranges, 0 to 6 and 1000 to 1006, so a value read into the wrong row
    // cannot pass the later checks on [0][6] and [1][0].
    r.ruleCounters[0][i] = i;
    r.ruleCounters[1][i] = 1000 + i;
  }
  r.tail[0] = 5;
  r.tail[1] = 6;
  return r;
}

TEST(PlayerInfoRecord, FieldsTravelInOrderWithThePlatformAsItsName) {
  BitStream out;
  WritePlayerInfo(Sample(), out);
  // 32 + 32 + 3 x 64 + 1 + 32 + 1 bits, then "Ps5" and its zero byte.
  const u32 head = 32 + 32 + 3 * 64 + 1 + 32 + 1;
  BitStream in(out.data, out.BytesUsed());
  EXPECT_EQ(in.ReadUInt32Value(), 3u);
  EXPECT_EQ(in.ReadUInt32Value(), 0xA1B2C3D4u);
  EXPECT_EQ(in.Read64Value(), 0x0102030405060708ull);
  // Skips the fields between the user id and the platform. The offset counts bits: head is 290,
  // two bits past a byte boundary, so the text has to be read through the stream and cannot be
  // compared in the buffer directly.
  in.readOffset = head;
  char platform[8] = {};
  for (char& c : platform) c = char(in.ReadU8Value());
  // Comparing four bytes includes the terminator; the other four bytes read already belong to the
  // player's name.
  EXPECT_EQ(std::memcmp(platform, "Ps5\0", 4), 0);
  // "Ps5", "Grease Monkey", "second", "alpha", two empty names, "delta", each with its zero byte; the
  // names' value; "interned"; 4 + 7 + 7 + 2 values.
  EXPECT_EQ(out.bitsUsed, head + (4 + 14 + 7 + 6 + 1 + 1 + 6) * 8 + 32 + 9 * 8 + 20 * 32);
  PlayerInfo back;
  BitStream again(out.data, out.BytesUsed());
  ASSERT_TRUE(ReadPlayerInfo(back, again));
  const PlayerInfo s = Sample();
  EXPECT_EQ(back.partyId, 11u);
  EXPECT_EQ(back.clanId, 12u);
  EXPECT_FALSE(back.bot);
  EXPECT_TRUE(back.secondFlag);
  EXPECT_EQ(back.platform, EClientPlatform::Ps5);
  EXPECT_STREQ(back.name.c_str(), "Grease Monkey");
  EXPECT_STREQ(back.secondName.c_str(), "second");
  EXPECT_EQ(back.names[0], s.names[0]);
  EXPECT_TRUE(back.names[1].Empty());
  EXPECT_EQ(back.names[3], s.names[3]);
  EXPECT_EQ(back.namesValue, 99u);
  EXPECT_EQ(back.internedName, s.internedName);
  EXPECT_EQ(back.counters[3], 103u);
  EXPECT_EQ(back.ruleCounters[0][6], 6u);
  EXPECT_EQ(back.ruleCounters[1][0], 1000u);
  EXPECT_EQ(back.tail[1], 6u);
  // The record takes 290 + 312 + 32 + 72 + 640 = 1346 bits in 169 bytes. Reading must stop at the
  // last bit written, not at the end of the padded last byte.
  EXPECT_EQ(again.readOffset, out.bitsUsed);
}

// A bad platform name reads as Unknown; a cut record, an over-long name or an over-long second name
// fail the read.
TEST(PlayerInfoRecord, ReadingRefusesCutAndOverlongRecords) {
  {
    PlayerInfo r = Sample();
    r.platform = EClientPlatform(42);
    BitStream out;
    WritePlayerInfo(r, out);
    PlayerInfo back;
    BitStream in(out.data, out.BytesUsed());
    // An unrecognised platform costs only that field; the read itself still succeeds.
    ASSERT_TRUE(ReadPlayerInfo(back, in));
    EXPECT_EQ(back.platform, EClientPlatform::Unknown);
  }
  struct Case {
    const char* what;
    u32 nameLength, secondLength;
    bool ok;
  };
  // The first row puts both strings at their limits together; each later row breaks one limit, so
  // a failure points to one check.
  const Case cases[] = {
      {"name at the limit", PlayerInfo::kMaxNameBytes, 64, true},
      {"name past the limit", PlayerInfo::kMaxNameBytes + 1, 0, false},
      {"second name past 64", 5, 65, false},
  };
  for (const Case& c : cases) {
    // Built with the long strings written raw (the fixed second name cannot hold 65 characters).
    BitStream forged;
    // These writes repeat WritePlayerInfo's order and widths by hand, so a change to the record's
    // layout has to be made here too. Everything but the two lengths is well formed, which leaves
    // them as the only cause of a refusal.
    forged.WriteUInt32(1);
    forged.WriteUInt32(0);
    for (int i = 0; i < 3; ++i) forged.Write64(0);
    forged.WriteBool(false);
    forged.WriteUInt32(1);
    forged.WriteBool(false);
    forged.WriteCString("Pc", 2);
    String longName;
    longName.Resize(c.nameLength, 'n');
    forged.WriteCString(longName.c_str(), c.nameLength);
    String second;
    second.Resize(c.secondLength, 's');
    forged.WriteCString(second.c_str(), c.secondLength);
    for (int i = 0; i < 4; ++i) forged.WriteCString("", 0);
    forged.WriteUInt32(0);
    forged.WriteCString("", 0);
    // Four counters, two rows of seven rule counters and the two tail values.
    for (int i = 0; i < 4 + 14 + 2; ++i) forged.WriteUInt32(u32(i));
    PlayerInfo back;
    BitStream in(forged.data, forged.BytesUsed());
    EXPECT_EQ(ReadPlayerInfo(back, in), c.ok) << c.what;
    // A refused length also marks the stream as failed, just as the return value does.
    EXPECT_EQ(in.m_allReadOk, c.ok) << c.what;
  }
  BitStream out;
  WritePlayerInfo(Sample(), out);
  // 4 bytes end right after the record number; 40 bytes are 320 bits and end inside the platform's
  // zero byte, which spans bits 314 to 321; one byte less than the whole leaves 1344 of 1346 bits,
  // so even the last value must be complete.
  for (u32 cut : {4u, 40u, out.BytesUsed() - 1}) {
    PlayerInfo back;
    BitStream in(out.data, cut);
    EXPECT_FALSE(ReadPlayerInfo(back, in)) << cut;
  }
}

TEST(PlayerInfoRecord, ListNumbersReplacesAndStopsAtItsCap) {
  PlayerInfoList server;
  // Add assigns the number itself: both samples carry 3 but are stored as 1 and 2.
  ASSERT_TRUE(server.Add(Sample()));
  ASSERT_TRUE(server.Add(Sample()));
  EXPECT_EQ(server.Records()[0].recordNumber, 1u);
  EXPECT_EQ(server.Records()[1].recordNumber, 2u);
  PlayerInfoList client;
  // Record 0 is sent twice; the repeat carries number 1 again and replaces the stored entry, so
  // the client ends with two records, not three.
  for (u32 i : {0u, 1u, 0u}) {
    BitStream m;
    server.WriteMessage(i, m);
    BitStream in(m.data, m.BytesUsed());
    // ReadMessage expects the message id to be consumed already and starts at the record.
    EXPECT_EQ(in.ReadU8Value(), PlayerInfo::kMessage);
    EXPECT_TRUE(client.ReadMessage(in));
  }
  EXPECT_EQ(client.Records().Size(), 2u);
  PlayerInfo changed = Sample();
  changed.recordNumber = 1;
  changed.team = 7;
  EXPECT_TRUE(client.Store(changed));
  EXPECT_EQ(client.Records()[0].team, 7u);
  PlayerInfoList full;
  for (u32 i = 0; i < PlayerInfo::kMaxRecords; ++i) ASSERT_TRUE(full.Add(PlayerInfo()));
  EXPECT_FALSE(full.Add(PlayerInfo()));
  PlayerInfo fresh;
  // Add numbered the full list from 1 to kMaxRecords, so this number matches no entry and would
  // need a new place, while 5 below finds one to replace.
  fresh.recordNumber = PlayerInfo::kMaxRecords + 1;
  EXPECT_FALSE(full.Store(fresh));
  fresh.recordNumber = 5;
  EXPECT_TRUE(full.Store(fresh)) << "a replacement still lands in a full list";
}

TEST(PlayerInfoRecord, UserRecordPlatformAndClanName) {
  Dict record;
  EXPECT_EQ(GetClientPlatformFromRecord(record, "clientPlatform"), EClientPlatform::Unknown);
  EXPECT_EQ(GetStringFromRecord(record, "clanName").Length(), 0u);
  SetClientPlatformInRecord(record, "clientPlatform", EClientPlatform::XBoxOne);
  EXPECT_STREQ(record.GetString("clientPlatform"), "XBoxOne");
  EXPECT_EQ(GetClientPlatformFromRecord(record, "clientPlatform"), EClientPlatform::XBoxOne);
  record.SetString("clientPlatform", "Amiga");
  EXPECT_EQ(GetClientPlatformFromRecord(record, "clientPlatform"), EClientPlatform::Unknown);
  record.SetInt("clientPlatform", 4);
  EXPECT_EQ(GetClientPlatformFromRecord(record, "clientPlatform"), EClientPlatform::Unknown)
      << "a number's text is no name";
  String clan;
  // An over-long clan name is shortened to 64 characters, unlike the record's second name, which
  // fails the read when it is too long.
  clan.Resize(65, 'c');
  SetStringInRecord(record, "clanName", clan.View());
  StaticString64_t cut = GetStringFromRecord(record, "clanName");
  EXPECT_EQ(cut.Length(), 64u);
  SetStringInRecord(record, "clanName", "Iron Dogs");
  EXPECT_STREQ(GetStringFromRecord(record, "clanName").c_str(), "Iron Dogs");
}


// The server's record of a leaving player is numbered, kept and broadcast reliably as 178.
TEST(PlayerInfoRecord, ServerRecordsAndBroadcastsTheLeaver) {
  FakeNetworkSystem net(true);
  LeftPlayerInfos().Clear();
  PlayerInfo r = Sample();
  // Starts from 0 so that the number found in the message can only come from the server.
  r.recordNumber = 0;
  ASSERT_TRUE(SV_RecordLeftPlayer(r));
  const u32 first = LeftPlayerInfos().Records()[0].recordNumber;
  ASSERT_TRUE(SV_RecordLeftPlayer(r));
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[1].reliability, u32(kNetReliableOrdered));
  BitStream in(net.sent[1].bytes.data(), u32(net.sent[1].bytes.size()));
  EXPECT_EQ(in.ReadU8Value(), PlayerInfo::kMessage);
  PlayerInfo back;
  ASSERT_TRUE(ReadPlayerInfo(back, in));
  EXPECT_EQ(back.recordNumber, first + 1);
  EXPECT_EQ(LeftPlayerInfos().Records().Size(), 2u);
  // A new level empties the list, and the numbers run on.
  LeftPlayerInfos().Clear();
  ASSERT_TRUE(SV_RecordLeftPlayer(r));
  EXPECT_EQ(LeftPlayerInfos().Records()[0].recordNumber, first + 2);
  LeftPlayerInfos().Clear();
}

struct PlayersChanged : IEventListener {
  PlayersChanged() { EventDispatcher::Instance().Subscribe(this, EVENT_PLAYERS_CHANGED); }
  // The dispatcher was given a pointer to this object, which lives on the test's stack, so it must
  // be withdrawn before the object goes.
  ~PlayersChanged() override { EventDispatcher::Instance().Unsubscribe(this); }
  void OnEvent(const Event&) override { ++count; }
  u32 count = 0;
};

// A client's 178 joins the list and tells the UI that the players changed; a cut one does neither.
TEST(PlayerInfoRecord, AReceivedRecordJoinsTheListAndTellsThePlayersChanged) {
  LeftPlayerInfos().Clear();
  PlayersChanged changed;
  BitStream whole;
  whole.WriteU8(PlayerInfo::kMessage);
  WritePlayerInfo(Sample(), whole);
  BitStream in(whole.data, whole.BytesUsed());
  in.ReadU8Value();
  OnPlayerInfoMessage(in);
  EXPECT_EQ(LeftPlayerInfos().Records().Size(), 1u);
  EXPECT_EQ(changed.count, 1u);
  // Six bytes hold the id, the record number and only 8 of the leave code's 32 bits, so the id
  // still reads and the record fails.
  BitStream cut(whole.data, 6);
  cut.ReadU8Value();
  OnPlayerInfoMessage(cut);
  EXPECT_EQ(LeftPlayerInfos().Records().Size(), 1u);
  EXPECT_EQ(changed.count, 1u);
  LeftPlayerInfos().Clear();
}

}  // namespace
}  // namespace Game_Weapons_PlayerInfoRecord_test
