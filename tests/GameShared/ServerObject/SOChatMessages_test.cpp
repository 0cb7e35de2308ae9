// The chat set: decorations in both forms (the colour texts read back), the text capacities of the
// two forms and the empty lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOChatMessages_test {
using so_test_kit::JsonOf;
using so_test_kit::WireOf;

using so_test_kit::ParseDict;

namespace {

constexpr u32 kHeaderBits = 5 * 8;

// The bits after the empty header as '0'/'1'.
std::string BodyBits(const ProtoMessage& m) {
  BitStream s;
  m.Write(s);
  std::string out;
  for (u32 i = kHeaderBits; i < s.bitsUsed; ++i) out += ((s.data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return out;
}

std::string Byte(u32 v) {
  std::string out;
  for (int i = 7; i >= 0; --i) out += ((v >> i) & 1) ? '1' : '0';
  return out;
}

std::string LE32(u32 v) { return Byte(v & 255) + Byte((v >> 8) & 255) + Byte((v >> 16) & 255) + Byte(v >> 24); }

// The message read back from its own bits, which must read whole.
template <class M>
M ReadBack(const M& m) {
  u32 bits = 0;
  const std::vector<u8> wire = WireOf(m, &bits);
  BitStream in(wire.data(), u32(wire.size()));
  M back;
  back.Read(in);
  EXPECT_TRUE(in.m_allReadOk) << m.GetName();
  EXPECT_EQ(in.readOffset, bits) << m.GetName();
  return back;
}

u32 ColorFrom(const char* colorJson) {
  ChatProto::SayMsg m;
  m.line.decoration.color = 0x12345678;
  m.ReadFromDict(ParseDict(std::string("{\"decoration\":{\"prefix\":\"p\",\"color\":") + colorJson + "}}"));
  return m.line.decoration.color;
}

}  // namespace

TEST(SOChatDecoration, BitForms) {
  ChatProto::SayMsg plain;
  const std::string bits = BodyBits(plain);
  EXPECT_EQ(bits.substr(bits.size() - 8), Byte(0));  // no decoration: one 0 byte, last
  // channel, from, nick, flags, text, then the decoration byte
  EXPECT_EQ(bits.size(), 8u + 64 + 8 + 8 + 8 + 8);

  ChatProto::WhisperMsg colored;
  colored.line.decoration.color = 0xffff0000;
  const std::string w = BodyBits(colored);
  EXPECT_EQ(w.substr(w.size() - 48), Byte(1) + Byte(0) + LE32(0xffff0000));  // flag, empty prefix, colour

  ChatProto::WhisperToMsg prefixed;
  prefixed.line.decoration.prefix = "VIP";
  const std::string p = BodyBits(prefixed);
  EXPECT_EQ(p.substr(p.size() - 72), Byte(1) + Byte('V') + Byte('I') + Byte('P') + Byte(0) + LE32(0));

  // A peer's prefix longer than the field: 31 characters kept, the colour after it still read.
  BitStream s;
  ChatProto::WhisperMsg().ProtoMessage::Write(s);
  s.WriteS64(1);
  s.WriteCString("n", 1);
  s.WriteU8(0);
  s.WriteCString("t", 1);
  s.WriteU8(1);
  const std::string longPrefix(40, 'x');
  s.WriteCString(longPrefix.c_str(), u32(longPrefix.size()));
  s.WriteInt32(i32(0x80112233));
  BitStream in(s.data, s.BytesUsed());
  ChatProto::WhisperMsg back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_EQ(std::string(back.line.decoration.prefix.c_str()), longPrefix.substr(0, 31));
  EXPECT_EQ(back.line.decoration.color, 0x80112233u);
}

TEST(SOChatDecoration, ColourTextsAndReadings) {
  ChatProto::SayMsg m;
  m.line.decoration.color = 0xffff0000;
  const std::string json = JsonOf(m);
  EXPECT_NE(json.find("\"color\":\"#ff0000ff\""), std::string::npos) << json;
  // The "#" form written here reads back as the same colour.
  ChatProto::SayMsg back;
  back.ReadFromDict(ParseDict(json));
  EXPECT_EQ(back.line.decoration.color, 0xffff0000u);

  struct Case {
    const char* json;
    u32 color;
  } cases[] = {
      {"\"255 0 0 255\"", 0xffff0000},
      {"\"0 255 0\"", 0xff00ff00},  // three bytes: opaque
      {"\"#11223344\"", 0x44112233},
      {"\"#112233\"", 0xff112233},
      {"4278190335", 0xff0000ff},  // an integer is the packed value
      {"\"no colour\"", 0},
      {"\"300 0 0 0 0\"", 0},
      {"[1,2,3]", 0},
      {"null", 0},
      {"1.5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorFrom(c.json), c.color) << c.json;

  ChatProto::SayMsg none;
  none.line.decoration.prefix = "x";
  none.ReadFromDict(ParseDict("{\"decoration\":5}"));
  EXPECT_TRUE(none.line.decoration.IsEmpty());
}

TEST(SOChatTexts, CapacitiesOfBothForms) {
  const std::string line(4096, 'l'), longer(5000, 'm'), channel(100, 'c');
  ChatProto::Say fromDict;
  fromDict.ReadFromDict(ParseDict("{\"channel\":\"" + channel + "\",\"text\":\"" + longer + "\"}"));
  EXPECT_EQ(fromDict.channel.Length(), 64u);
  EXPECT_EQ(fromDict.text.Length(), 4096u);
  fromDict.ReadFromDict(ParseDict("{\"text\":\"" + line + "\"}"));
  EXPECT_EQ(fromDict.text.Length(), 4096u);

  // The bit form keeps one character less of channel names and lines; the field after each reads right.
  ChatProto::Say full;
  full.channel = StringView(channel.c_str(), 64);
  full.text = StringView(line.c_str(), 4096);
  const ChatProto::Say back = ReadBack(full);
  EXPECT_EQ(back.channel.Length(), 63u);
  EXPECT_EQ(back.text.Length(), 4095u);

  ChatProto::SystemMsg sys;
  sys.text = StringView(line.c_str(), 4096);
  sys.flags = 0x5A;
  const ChatProto::SystemMsg sysBack = ReadBack(sys);
  EXPECT_EQ(sysBack.text.Length(), 4095u);
  EXPECT_EQ(sysBack.flags, 0x5A);

  // Nicknames keep all 59 in both forms.
  ChatProto::SayMsg say;
  const std::string nick(59, 'n');
  say.line.nick = StringView(nick.c_str(), 59);
  EXPECT_EQ(ReadBack(say).line.nick.Length(), 59u);
}

TEST(SOChatMessages, ListsAndAuth) {
  EXPECT_EQ(BodyBits(ChatProto::ListChannelRes()), Byte(0) + "0" + Byte(0) + "0" + Byte(0));  // "", two counts

  ChatProto::ListChannelRes members;
  members.ReadFromDict(ParseDict("{\"channel\":\"ru\",\"uids\":[4,5],\"nicks\":[\"a\",\"b\"]}"));
  ASSERT_EQ(members.nicks.Size(), 2u);
  const ChatProto::ListChannelRes back = ReadBack(members);
  ASSERT_EQ(back.uids.Size(), 2u);
  EXPECT_EQ(back.uids[1], 5);
  EXPECT_STREQ(back.nicks[1].c_str(), "b");

  ChatProto::Auth auth;
  auth.ReadFromDict(ParseDict("{\"token\":{\"uid\":9,\"role\":\"user\"},\"filterEnabled\":1,\"language\":3}"));
  EXPECT_EQ(auth.token.uid, 9);
  EXPECT_TRUE(auth.filterEnabled);
  EXPECT_EQ(auth.language, 3);
  u32 bits = 0;
  WireOf(ChatProto::AntispamNotice(), &bits);
  EXPECT_EQ(bits, kHeaderBits);
}
}  // namespace GameShared_ServerObject_SOChatMessages_test
