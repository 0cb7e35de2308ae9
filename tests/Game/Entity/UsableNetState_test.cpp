// The usable object's replicated record: what each client receives, exactly, and what a bad record does.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "DeltaChannel.h"
#include "Game/Entity/UsableObjects.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Game_Entity_UsableNetState_test {
namespace {

using bitstreamtest::BitText;
// Checks the network record of a UsableComponent by passing filled components through
// WriteNetState and ReadNetState and comparing what arrives. Some tests use a channel with a
// baseline at both ends, so a second record is coded against the first; others write or read one
// stream without a baseline. The small helpers spell values as text of 0s and 1s in wire order, to
// be matched with BitText. Shortened and hand-written records then show the reader's limits: it
// cuts long texts, and a refused record leaves the component unchanged.
std::string Byte(u32 v) {
  std::string t;
  for (u32 i = 8; i-- > 0;) t += ((v >> i) & 1) ? '1' : '0';
  return t;
}
// The low byte goes first, with the high bit first inside each byte: U32(2) is 00000010 followed
// by 24 zeros.
std::string U32(u32 v) { return Byte(v & 0xFF) + Byte(v >> 8 & 0xFF) + Byte(v >> 16 & 0xFF) + Byte(v >> 24); }
std::string F32(f32 v) { return U32(std::bit_cast<u32>(v)); }
// The closing zero byte is part of the text on the wire, so an empty string still takes eight
// bits.
std::string Text(const char* s) {
  std::string t;
  for (; *s; ++s) t += Byte(static_cast<u8>(*s));
  return t + Byte(0);
}

// A busy object: two users, their progress, a latched player, texts and cooldowns.
void FillServerSide(UsableComponent& u, bool individual) {
  u.useTimerIndividual = individual;
  u.inUseMask = (1u << 5) | (1u << 9);
  // The times used here are exact in 32-bit floats, the width they travel in, so the tests can
  // compare them with EXPECT_EQ. Slots 5 and 9 match the bits of inUseMask.
  for (u32 i = 0; i < 32; ++i) u.progressTimes[i] = i == 5 ? 1002.5 : i == 9 ? 1001.25 : 0.0;
  for (u32 i = 0; i < 32; ++i) u.useTimes[i] = i % 3 == 0 ? 990.0 + i : 0.0;
  u.title = "Bomb site A";
  u.message = "Hold to plant";
  u.priority = true;
  u.hideHint = false;
  u.showLootWnd = true;
  u.exclusiveUser = 9;
  u.enabledMask = 0xFFFF00FFu;
}

// The writer and reader of one object's channel, each with its own baseline.
struct Channel : DeltaChannel {
  void Send(const UsableComponent& u, i32 slot) {
    DeltaChannel::Send([&](BitStreamDelta& w) { u.WriteNetState(slot, w); });
  }
  bool Receive(UsableComponent& u, f64 serverTime, f64 localNow) {
    const bool ok = DeltaChannel::Receive([&](BitStreamDelta& rd) { return u.ReadNetState(rd, serverTime, localNow); });
    // The next record is coded against these baselines, so a difference here would spoil later
    // records even if this one read well.
    EXPECT_EQ(BitText(readerBase), BitText(writerBase)) << "the two baselines agree bit for bit";
    return ok;
  }
};

TEST(UsableNetState, EachClientReceivesItsViewOfTheRecord) {
  struct Case {
    const char* name;
    bool individual;
    i32 slot;
  };
  // Slot -1 stands for no player; slot 5 is in inUseMask and slot 7 is not.
  const Case cases[] = {
      {"no player, shared timer", false, -1}, {"no player, own timers", true, -1},  {"a user, shared timer", false, 5},
      {"a user, own timers", true, 5},        {"a bystander, own timers", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsableComponent server;
    FillServerSide(server, c.individual);
    UsableComponent client;
    // The record does not carry the timer kind, yet its layout depends on it: a player with its
    // own timer gets one using bit, a player with a shared timer the whole mask. The client must
    // therefore know the kind before reading.
    client.useTimerIndividual = c.individual;
    client.title = "stale";
    client.progressTimes[20] = 77.0;
    Channel channel;
    // The second record travels against the first as its baseline and must land the same.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) server.useTimes[3] = 1500.0;
      channel.Send(server, c.slot);
      ASSERT_TRUE(channel.Receive(client, 1000.0, 1000.0));
      const u32 slot = static_cast<u32>(c.slot);
      for (u32 i = 0; i < 32; ++i) {
        f64 progress = server.progressTimes[i];
        // With a shared timer the player's time, 1002.5 for slot 5, fills all 32 slots. With own
        // timers it lands in that slot alone; for slot 7 it is 0, so that client sees no progress.
        if (slot < 32)
          progress = c.individual ? (i == slot ? server.progressTimes[slot] : 0.0) : server.progressTimes[slot];
        EXPECT_EQ(client.progressTimes[i], progress) << "slot " << i;
        EXPECT_EQ(client.useTimes[i], server.useTimes[i]) << "slot " << i;
      }
      // The server's mask is 0x220. With own timers slot 5 receives 0x20 and slot 7 receives 0;
      // the other cases receive the whole mask.
      const u32 users = slot < 32 && c.individual ? server.inUseMask & (1u << slot) : server.inUseMask;
      EXPECT_EQ(client.inUseMask, users);
      EXPECT_STREQ(client.title.c_str(), "Bomb site A");
      EXPECT_STREQ(client.message.c_str(), "Hold to plant");
      EXPECT_TRUE(client.priority);
      EXPECT_FALSE(client.hideHint);
      EXPECT_TRUE(client.showLootWnd);
      EXPECT_EQ(client.exclusiveUser, 9);
      EXPECT_EQ(client.enabledMask, 0xFFFF00FFu);
    }
  }
}

TEST(UsableNetState, TheBitsOfAUserWithItsOwnTimer) {
  UsableComponent u;
  u.useTimerIndividual = true;
  u.inUseMask = 1u << 2;
  u.progressTimes[2] = 12.5;
  u.title = "T";
  u.exclusiveUser = -1;
  u.enabledMask = 0x0Fu;
  u.useTimes[1] = 4.0;
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  u.WriteNetState(2, w);
  std::string cooldowns;
  // The 32 cooldowns are sent for all slots, not just the receiver's, and take 1024 of this
  // record's 1182 bits.
  for (u32 i = 0; i < 32; ++i) cooldowns += F32(i == 1 ? 4.0f : 0.0f);
  // Slot, the using bit, the slot's time, two texts, three flags, the latched slot (var form of
  // 0xFFFFFFFF: 11 then 32 bits), the allowed mask, the cooldowns.
  const std::string expected =
      U32(2) + "1" + F32(12.5f) + Text("T") + Text("") + "000" + "11" + U32(0xFFFFFFFFu) + U32(0x0F) + cooldowns;
  EXPECT_EQ(BitText(wire), expected);
}

TEST(UsableNetState, ServerTimesBecomeLocalTimesAndNoneStaysNone) {
  UsableComponent server;
  server.inUseMask = 1u;
  server.progressTimes[0] = 1003.5;
  server.useTimes[4] = 1010.0;
  Channel channel;
  channel.Send(server, -1);
  UsableComponent client;
  // A time moves by localNow - serverTime: 1003.5 - 1000 + 40 = 43.5. Zero means no time and is
  // left out of the shift, or it would arrive as -960.
  ASSERT_TRUE(channel.Receive(client, 1000.0, 40.0));
  EXPECT_DOUBLE_EQ(client.progressTimes[0], 43.5);
  EXPECT_DOUBLE_EQ(client.useTimes[4], 50.0);
  EXPECT_EQ(client.progressTimes[1], 0.0);
  EXPECT_EQ(client.useTimes[0], 0.0);
}

TEST(UsableNetState, TextsArriveCutTo255Bytes) {
  UsableComponent server;
  server.title = std::string(300, 'x').c_str();
  server.message = std::string(255, 'y').c_str();
  Channel channel;
  channel.Send(server, 3);
  UsableComponent client;
  ASSERT_TRUE(channel.Receive(client, 0.0, 0.0));
  EXPECT_EQ(std::string(client.title.c_str()), std::string(255, 'x'));
  EXPECT_EQ(std::string(client.message.c_str()), std::string(255, 'y'));
}

// The reader facing a record written by hand: a peer that sends 400 bytes of title.
TEST(UsableNetState, ALongerTextOnTheWireIsKeptTo255Bytes) {
  BitStream wire;
  BitStreamDelta out(nullptr, nullptr, &wire, nullptr);
  // All ones is slot -1, no player, so 32 progress times follow the mask of users instead of one.
  out.WriteUInt32(0xFFFFFFFFu);
  out.WriteUInt32(0);
  for (int i = 0; i < 32; ++i) out.WriteFloat(0.0f);
  const std::string longTitle(400, 'z');
  out.WriteCString(longTitle.c_str(), 400);
  out.WriteCString("", 0);
  for (int i = 0; i < 3; ++i) out.WriteBool(false);
  out.WriteVarUInt32(1);
  out.WriteUInt32(0xFFFFFFFFu);
  for (int i = 0; i < 32; ++i) out.WriteFloat(0.0f);
  BitStreamDelta rd(nullptr, nullptr, nullptr, &wire);
  UsableComponent client;
  ASSERT_TRUE(client.ReadNetState(rd, 0.0, 0.0));
  EXPECT_EQ(std::string(client.title.c_str()), std::string(255, 'z'));
  // The latched slot comes after the title, so it reads as 1 only if the reader consumed the full
  // 400 bytes and not just those it kept.
  EXPECT_EQ(client.exclusiveUser, 1);
}

// A record cut short, or carrying a slot or a time no server sends, fails and changes nothing.
TEST(UsableNetState, ABadRecordFailsAndLeavesTheComponentAsItWas) {
  UsableComponent server;
  FillServerSide(server, false);
  BitStream whole, copy;
  BitStreamDelta w(nullptr, &copy, &whole, nullptr);
  server.WriteNetState(-1, w);
  std::vector<u8> bytes(whole.data, whole.data + whole.BytesUsed());

  // The held values differ from those in the records read below, so a field stored before the
  // failure would show.
  auto expectUntouched = [](const UsableComponent& c) {
    EXPECT_STREQ(c.title.c_str(), "held");
    EXPECT_EQ(c.inUseMask, 0x3u);
    EXPECT_EQ(c.exclusiveUser, -1);
    EXPECT_EQ(c.enabledMask, UsableComponent::kAllPlayers);
    EXPECT_EQ(c.progressTimes[5], 0.0);
    EXPECT_EQ(c.useTimes[0], 7.0);
  };
  auto held = [] {
    UsableComponent c;
    c.title = "held";
    c.inUseMask = 0x3u;
    c.useTimes[0] = 7.0;
    return c;
  };
  for (u32 cut = 1; cut <= bytes.size(); ++cut) {
    BitStream in(bytes.data(), static_cast<u32>(bytes.size() - cut));
    BitStreamDelta rd(nullptr, nullptr, nullptr, &in);
    UsableComponent c = held();
    EXPECT_FALSE(c.ReadNetState(rd, 0.0, 0.0)) << "cut by " << cut;
    EXPECT_TRUE(rd.failed);
    expectUntouched(c);
  }

  struct Bad {
    const char* name;
    u32 latched;
    f32 cooldown;
  };
  const Bad bad[] = {{"latched slot 40", 40, 0.0f},
                     {"NaN cooldown", 1, std::bit_cast<f32>(0x7FC00000u)},
                     {"infinite cooldown", 1, std::bit_cast<f32>(0x7F800000u)}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    BitStream wire;
    BitStreamDelta out(nullptr, nullptr, &wire, nullptr);
    out.WriteUInt32(3);
    out.WriteUInt32(1u << 3);
    out.WriteFloat(5.0f);
    out.WriteCString("new", 3);
    out.WriteCString("", 0);
    out.WriteBool(true);
    out.WriteBool(true);
    out.WriteBool(true);
    out.WriteVarUInt32(b.latched);
    out.WriteUInt32(0);
    // The bad cooldown is the last value of the record, so the reader meets it after reading
    // everything else.
    for (int i = 0; i < 32; ++i) out.WriteFloat(i == 31 ? b.cooldown : 0.0f);
    BitStreamDelta rd(nullptr, nullptr, nullptr, &wire);
    UsableComponent c = held();
    EXPECT_FALSE(c.ReadNetState(rd, 0.0, 0.0));
    EXPECT_TRUE(rd.failed);
    expectUntouched(c);
  }
}

}  // namespace
}  // namespace Game_Entity_UsableNetState_test
