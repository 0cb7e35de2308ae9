// The character message call on the wire: seven empty texts make 161 bits, a message reads back field
// for field, a client's receiver hands it to the HUD, and one that ends early is dropped whole.
#include "Game/Gameplay/Modes/CharacterMsgCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/GameRpc.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/QuietGameUi.h"

namespace Game_Gameplay_Modes_CharacterMsgCalls_test {
namespace {

struct RecordingUi : QuietGameUi {
  void ShowCharacterMsg(const char* text, const char* title, const char*, const char*, f32 time, u32 color,
                        const char*, const char*, bool force, const char* voice, bool fromScript) override {
    shown.push_back(std::string(text) + "|" + title + "|" + voice);
    times.push_back(time);
    colors.push_back(color);
    forced.push_back(force && fromScript);
  }
  std::vector<std::string> shown;
  std::vector<f32> times;
  std::vector<u32> colors;
  std::vector<bool> forced;
};

std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + (s.bitsUsed + 7) / 8); }

TEST(CharacterMsgCalls, EmptyTextsMake161BitsInTheirOrder) {
  BitStream empty;
  CharacterMsgCalls::WriteHudShowCharacterMsg(empty, CharacterMsg());
  EXPECT_EQ(empty.bitsUsed, 161u);
  EXPECT_EQ(Bytes(empty).size(), 21u);
  EXPECT_EQ(GameRpcManager::RpcHash(StringView("HudShowCharacterMsg")), 0xB2F7871Fu);

  // The same bits written field by field: id, hash, four texts, time, colour, two texts, force, voice.
  CharacterMsg msg;
  msg.text = String("hi");
  msg.sound = String("s");
  msg.time = 2.5f;
  msg.color = 0xFF112233u;
  msg.userName = String("u");
  msg.force = true;
  msg.voice = String("v");
  BitStream written;
  CharacterMsgCalls::WriteHudShowCharacterMsg(written, msg);
  BitStream expected;
  expected.WriteU8(164);
  expected.WriteUInt32(0xB2F7871Fu);
  expected.WriteCString("hi", 2);
  expected.WriteCString("", 0);
  expected.WriteCString("", 0);
  expected.WriteCString("s", 1);
  expected.WriteFloat(2.5f);
  expected.WriteUInt32(0xFF112233u);
  expected.WriteCString("", 0);
  expected.WriteCString("u", 1);
  expected.WriteBool(true);
  expected.WriteCString("v", 1);
  EXPECT_EQ(written.bitsUsed, 161u + 8 * 5);
  EXPECT_EQ(Bytes(written), Bytes(expected));
  // The first bytes as they travel: the id, then the hash.
  EXPECT_EQ(Bytes(written)[0], 164);

  written.readOffset = 40;
  CharacterMsg back;
  ASSERT_TRUE(CharacterMsgCalls::ReadHudShowCharacterMsg(written, back));
  EXPECT_EQ(std::string(back.text.c_str()), "hi");
  EXPECT_EQ(std::string(back.sound.c_str()), "s");
  EXPECT_EQ(back.time, 2.5f);
  EXPECT_EQ(back.color, 0xFF112233u);
  EXPECT_EQ(std::string(back.userName.c_str()), "u");
  EXPECT_TRUE(back.force);
  EXPECT_EQ(std::string(back.voice.c_str()), "v");
  EXPECT_EQ(written.readOffset, written.bitsUsed);
}

TEST(CharacterMsgCalls, AClientShowsWholeMessagesAndDropsShortOnes) {
  RecordingUi ui;
  GameUi* before = GameUi::Get();
  GameUi::Set(&ui);
  GameRpcManager::BuildIndexes();
  CharacterMsg msg;
  msg.text = String("hello");
  msg.title = String("boss");
  msg.voice = String("line_3");
  msg.time = 4.0f;
  msg.color = 0xFF00FF00u;
  msg.force = true;
  BitStream whole;
  CharacterMsgCalls::WriteHudShowCharacterMsg(whole, msg);
  const u32 bits = whole.bitsUsed;

  whole.readOffset = 8;
  EXPECT_TRUE(GameRpcManager::ClientReceive(whole));
  ASSERT_EQ(ui.shown, (std::vector<std::string>{"hello|boss|line_3"}));
  EXPECT_EQ(ui.times[0], 4.0f);
  EXPECT_EQ(ui.colors[0], 0xFF00FF00u);
  EXPECT_TRUE(ui.forced[0]);

  // Cut inside every field after the hash: none reaches the HUD.
  for (u32 cut : {48u, 100u, bits - 9, bits - 1}) {
    BitStream shorter;
    CharacterMsgCalls::WriteHudShowCharacterMsg(shorter, msg);
    shorter.bitsUsed = cut;
    shorter.readOffset = 8;
    GameRpcManager::ClientReceive(shorter);
    CharacterMsg partial;
    shorter.readOffset = 40;
    EXPECT_FALSE(CharacterMsgCalls::ReadHudShowCharacterMsg(shorter, partial)) << cut;
  }
  EXPECT_EQ(ui.shown.size(), 1u);
  GameUi::Set(before);
}

}  // namespace
}  // namespace Game_Gameplay_Modes_CharacterMsgCalls_test
