// The game message handlers: which side takes which id, the unread-bits report, and a player command
// that only the slot's own client may send.
#include "Game/Network/GameMessages.h"

#include "Game/Network/RefusalLog.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/GameRpc.h"
#include "LogLines.h"

namespace Game_Network_GameMessages_test {
namespace {

// Hand-built streams go into SV_OnMsg and CL_OnMsg, and the tests judge the outcome by the result,
// the log lines and what the installed handlers did. The handlers and the name source are set
// through static calls and outlast a test, so each test that sets one puts nullptr back at its
// end. g_commands holds the slots that RecordCommand was called with, and is cleared before use.
std::vector<u32> g_commands;
// Takes the command byte too, so that an accepted message is read to its end.
void RecordCommand(u32 slot, BitStream& s) {
  g_commands.push_back(slot);
  s.ReadU8Value();
}
// Reads exactly 32 bits, which leaves whatever a test appends as unread.
void ReadValue(u32, BitStream& s) { s.ReadUInt32Value(); }

TEST(GameMessages, EachSideTakesOnlyItsIds) {
  struct Case {
    u8 id;
    bool server, client;
  } cases[] = {{152, false, true}, {157, true, false}, {158, false, true}, {164, true, true}, {172, true, true},
               {174, false, false}, {186, true, false}, {201, true, false}, {202, false, false}, {203, false, false}};
  // The direction is a set of flags, so an id such as 164 can go both ways and 174 neither.
  for (const Case& k : cases) {
    EXPECT_EQ((GameMessages::DirectionOf(k.id) & GameMessages::kToServer) != 0, k.server) << int(k.id);
    EXPECT_EQ((GameMessages::DirectionOf(k.id) & GameMessages::kToClient) != 0, k.client) << int(k.id);
  }
  LineRecorder serverUnknown("GameLogic::SV_OnMsg: unknown net command 158");
  BitStream ack;
  ack.WriteU8(158);
  ack.WriteVarUInt32(3);
  // 158 is known, but only towards clients, so the server treats it as unknown.
  EXPECT_FALSE(GameMessages::SV_OnMsg(1, ack));
  EXPECT_EQ(serverUnknown.lines.size(), 1u);
  LineRecorder clientUnknown("Unknown net message command 157");
  BitStream control;
  control.WriteU8(157);
  EXPECT_FALSE(GameMessages::CL_OnMsg(control));
  // Stops the test if nothing was logged, since lines[0] is read next.
  ASSERT_EQ(clientUnknown.lines.size(), 1u);
  EXPECT_EQ(clientUnknown.lines[0].first, u32(LOG_FATAL));
}

TEST(GameMessages, SevenUnreadBitsPassEightAreReported) {
  GameMessages::SetServerHandler(196, ReadValue);
  // The message is 8 + 32 + extra bits and 40 of them are read. Rounding up to whole bytes can
  // leave up to 7 spare bits, so 8 is the first count that means unread data.
  for (u32 extra : {7u, 8u}) {
    LineRecorder unread("unread /");
    BitStream s;
    s.WriteU8(196);
    s.WriteUInt32(5);
    s.WriteUIntBits(0, extra);
    // Unread bits are only reported; the message still counts as handled.
    EXPECT_TRUE(GameMessages::SV_OnMsg(2, s));
    EXPECT_EQ(unread.lines.size(), extra >= 8 ? 1u : 0u) << extra;
  }
  GameMessages::SetServerHandler(196, nullptr);
}

TEST(GameMessages, APlayerCommandForAnotherSlotIsRefused) {
  RefusalLog::Reset();  // each sender's first refusal of a second is logged
  GameMessages::SetPlayerCommandHandler(RecordCommand);
  // Only client 3 has a name. For the others the source gives nullptr, and the log is expected to
  // show empty quotes.
  GameMessages::SetClientNameSource([](u32 clientNum) { return clientNum == 3 ? "Ann" : nullptr; });
  g_commands.clear();
  struct Case {
    u32 sender;
    u8 slot;
    bool taken;
  } cases[] = {{3, 3, true}, {3, 4, false}, {0, 0, true}, {5, 255, false}, {31, 32, false}};
  for (const Case& k : cases) {
    LineRecorder cheat("CheatDetected");
    BitStream s;
    s.WriteU8(GameMessages::kPlayerCommand);
    s.WriteU8(k.slot);
    s.WriteU8(3);  // the command
    GameMessages::SV_OnMsg(k.sender, s);
    ASSERT_EQ(cheat.lines.size(), k.taken ? 0u : 1u) << k.sender << " " << int(k.slot);
    if (!k.taken) {
      char line[96];
      std::snprintf(line, sizeof line, "CheatDetected: client %u '%s'. send contol for wrong player '%d'", k.sender,
                    k.sender == 3 ? "Ann" : "", int(k.slot));
      EXPECT_EQ(cheat.lines[0].second, line);
    }
    // Holds for refused commands as well: RecordCommand never ran for them, yet the command byte
    // must not stay unread.
    EXPECT_EQ(s.readOffset, s.bitsUsed);
  }
  // Of the five cases, only the two whose sender equals the slot reach the handler.
  EXPECT_EQ(g_commands, (std::vector<u32>{3, 0}));
  GameMessages::SetPlayerCommandHandler(nullptr);
  GameMessages::SetClientNameSource(nullptr);
}

TEST(GameMessages, NamedCallsGoToTheCallTables) {
  GameRpcManager::BuildIndexes();
  // Each side is expected to log the unregistered hash once, which makes two lines.
  LineRecorder unknown("Got unknown Rpc hash");
  BitStream s;
  s.WriteU8(GameMessages::kNamedCall);
  s.WriteUInt32(0xDEADBEEF);
  GameMessages::SV_OnMsg(1, s);
  BitStream c;
  c.WriteU8(GameMessages::kNamedCall);
  c.WriteUInt32(0xDEADBEEF);
  GameMessages::CL_OnMsg(c);
  EXPECT_EQ(unknown.lines.size(), 2u);
}

}  // namespace
}  // namespace Game_Network_GameMessages_test
