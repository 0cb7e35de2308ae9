/*
 * Runs the voice chat object against a fake layer of devices and network that counts calls and
 * keeps the bytes sent. The fixture installs the fake through SetServices before each test; the
 * tests then take channels, switch the mic test, feed in messages and mute users, and compare the
 * object's state with the fake's counters. Taking a channel sends a message on a client, but on
 * the voice server it only changes the channel table. The console variables and the global chat
 * object outlive a test, so they are reset or detached afterwards.
 */
#include "Game/Durnvale/VoiceChat.h"

#include <gtest/gtest.h>

#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace Game_Durnvale_VoiceChat_test {
namespace {

// Hands out fixed handles, 7 for recording and 3 for the sound, and expects the same values back
// on release, so a mixed-up or stale handle fails the test that caused it.
struct FakeVoiceServices final : VoiceChatServices {
  bool recordingWorks = true;
  i32 started = 0, stopped = 0, sounds = 0, released = 0, encoders = 0, freed = 0, testStops = 0, driverLogs = 0;
  // Only a distinct non-null address is needed here. The fake never reads through it, and
  // FreeEncoder compares it to check that the encoder it handed out is returned.
  VoiceEncoder* encoder = reinterpret_cast<VoiceEncoder*>(&encoders);
  std::vector<std::vector<u8>> sent;
  i32 StartRecording(i32) override {
    if (!recordingWorks) return -1;
    ++started;
    return 7;
  }
  void StopRecording(i32 handle) override {
    EXPECT_EQ(handle, 7);
    ++stopped;
  }
  i32 CreateVoiceSound() override {
    ++sounds;
    return 3;
  }
  void ReleaseVoiceSound(i32 handle) override {
    EXPECT_EQ(handle, 3);
    ++released;
  }
  VoiceEncoder* CreateEncoder() override {
    ++encoders;
    return encoder;
  }
  void FreeEncoder(VoiceEncoder* e) override {
    EXPECT_EQ(e, encoder);
    ++freed;
  }
  void StopTestPlayback() override { ++testStops; }
  bool SoundEnabled() const override { return true; }
  void LogRecordingDrivers() override { ++driverLogs; }
  i32 LocalPlayerIndex() const override { return 4; }
  u64 LocalUserId() const override { return 0x1000000004ull; }
  // Slot 4 yields the same id as LocalUserId, and slot 9 stands for a slot whose player has no
  // user id.
  u64 UserIdOfSlot(i32 slot) const override { return slot == 9 ? 0 : 0x1000000000ull + static_cast<u64>(slot); }
  // The message has 17 bits: 8 for the leading byte, 8 for the channel and 1 for the enabled flag.
  // BytesUsed rounds that up to the three bytes stored here.
  void SendToServer(const BitStream& message) override {
    sent.emplace_back(message.data, message.data + message.BytesUsed());
    EXPECT_EQ(message.bitsUsed, 17u);
  }
};

class Voice : public testing::Test {
 protected:
  void SetUp() override {
    CVarRegistry::Init();
    chat.SetServices(&services);
  }
  void TearDown() override {
    voicechat_enable.ResetToDefault();
    sv_disableVoiceChatService.ResetToDefault();
  }
  FakeVoiceServices services;
  VoiceChat chat;
};

TEST_F(Voice, TakingAChannelJoinsAndTellsTheServer) {
  struct Case {
    int enable, disableService;
    u8 lastByte;  // the enabled bit leads the third byte
  };
  // The chat is enabled only when the player wants it and the server has not disabled the service.
  // A refusal is still sent, with the flag bit clear.
  const Case cases[] = {{1, 0, 0x80}, {1, 1, 0x00}, {0, 0, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.enable << " " << c.disableService);
    // Clearing before the shutdown makes the count of one below stricter: neither Shutdown nor the
    // variable changes may send a message of their own.
    services.sent.clear();
    chat.Shutdown();
    voicechat_enable.SetInt(c.enable);
    sv_disableVoiceChatService.SetInt(c.disableService);
    ASSERT_TRUE(chat.SetLocalChannel(5));
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0], (std::vector<u8>{149, 5, c.lastByte}));
    EXPECT_EQ(chat.Enabled(), c.lastByte != 0);
    // Devices only once the chat is joined (leaving keeps them).
    EXPECT_EQ(chat.RecordingHandle() != -1, chat.Enabled());
  }
}

TEST_F(Voice, AChannelOutsideTheTableIsRefused) {
  TestLog log;
  // Valid channels are 0 to 31. These values test both edges and the largest byte, and a refusal
  // must leave the local channel at -1.
  for (i32 channel : {-1, 32, 255}) {
    EXPECT_FALSE(chat.SetLocalChannel(channel));
    EXPECT_EQ(chat.LocalChannel(), -1);
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "local channel"));
  EXPECT_TRUE(services.sent.empty());
  EXPECT_DEATH(chat.SetEnabled(true), "");  // no channel taken
}

TEST_F(Voice, TheVoiceServerOnlyKeepsItsChannelTable) {
  chat.BecomeVoiceServer();
  ASSERT_TRUE(chat.SetLocalChannel(2));
  EXPECT_TRUE(services.sent.empty());
  EXPECT_EQ(chat.Channel(2).enabled, 1);
  // The local player's index, 4 from the fake, is entered under the chosen channel, so channel and
  // player index need not be equal.
  EXPECT_EQ(chat.Channel(2).playerIndex, 4);
  chat.SetEnabled(false);
  EXPECT_EQ(chat.Channel(2).enabled, 0);
  EXPECT_TRUE(services.sent.empty());
}

TEST_F(Voice, TheMicTestTwiceMakesTheDevicesThenShutsEverythingDown) {
  chat.ToggleMicTest();
  EXPECT_TRUE(chat.MicTest());
  EXPECT_EQ(chat.RecordingHandle(), 7);
  EXPECT_EQ(chat.VoiceSoundHandle(), 3);
  EXPECT_NE(chat.Encoder(), nullptr);
  EXPECT_EQ(chat.CaptureBuffer().Size(), VoiceChat::kCaptureSamples);
  EXPECT_EQ(services.driverLogs, 1);
  // Switching on a running test must be harmless; a second recording or encoder would leave the
  // first without an owner.
  chat.SetMicTest(true);  // nothing new is made
  EXPECT_EQ(services.started, 1);
  EXPECT_EQ(services.encoders, 1);

  chat.ToggleMicTest();
  EXPECT_FALSE(chat.MicTest());
  EXPECT_EQ(chat.RecordingHandle(), -1);
  EXPECT_EQ(chat.VoiceSoundHandle(), -1);
  EXPECT_EQ(chat.Encoder(), nullptr);
  EXPECT_TRUE(chat.CaptureBuffer().Empty());
  EXPECT_EQ(chat.Level(), 0.0f);
  EXPECT_EQ(services.stopped, 1);
  EXPECT_EQ(services.released, 1);
  EXPECT_EQ(services.freed, 1);
  chat.SetMicTest(false);  // not running: nothing happens
  EXPECT_EQ(services.stopped, 1);
}

TEST_F(Voice, TheMicTestOnTheVoiceServerOnlyStopsThePlayback) {
  chat.BecomeVoiceServer();
  chat.SetMicTest(true);
  chat.SetMicTest(false);
  EXPECT_EQ(services.testStops, 1);
  EXPECT_EQ(chat.RecordingHandle(), 7);  // still there for the server's own voice
  EXPECT_EQ(chat.State(), VoiceChat::kVoiceServerSide);
}

TEST_F(Voice, AMissingRecordingDeviceIsLoggedAndAskedForAgain) {
  TestLog log;
  services.recordingWorks = false;
  // The sound is still created when recording fails, so the later EnsureDevices only has to fill
  // in the missing recording handle.
  chat.SetMicTest(true);
  EXPECT_EQ(chat.RecordingHandle(), -1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "failed to initialise recording device (device id 0)"));
  services.recordingWorks = true;
  chat.EnsureDevices();
  EXPECT_EQ(chat.RecordingHandle(), 7);
  EXPECT_EQ(services.sounds, 1);  // the sound made the first time is kept
}

TEST_F(Voice, TheServerTakesTheChannelFromTheSendersSlot) {
  chat.BecomeVoiceServer();
  TestLog log;
  BitStream forged;
  // The body names channel 9 but arrives from slot 3. Trusting the body would let one player
  // switch another's channel, so entry 3 changes, entry 9 does not, and a warning is logged.
  WriteVoiceChatEnabledMessage(forged, 9, true);
  // Skips the message's leading byte, as OnEnabledMessage expects to start reading at the channel.
  forged.readOffset = 8;
  ASSERT_TRUE(chat.OnEnabledMessage(forged, 3));
  EXPECT_EQ(chat.Channel(3).enabled, 1);
  EXPECT_EQ(chat.Channel(3).playerIndex, 3);
  EXPECT_EQ(chat.Channel(9).enabled, 0);
  EXPECT_TRUE(log.Has(LOG_WARNING, "named channel 9"));

  // One byte holds the channel but not the flag bit after it, so the read fails before the table
  // is touched.
  const u8 shortBody[] = {3};
  BitStream cut(shortBody, sizeof(shortBody));
  EXPECT_FALSE(chat.OnEnabledMessage(cut, 3));
  EXPECT_EQ(chat.Channel(3).enabled, 1);  // what was held stays
  BitStream fine;
  WriteVoiceChatEnabledMessage(fine, 3, false);
  fine.readOffset = 8;
  EXPECT_FALSE(chat.OnEnabledMessage(fine, 32));
  EXPECT_FALSE(chat.OnEnabledMessage(fine, -1));
  EXPECT_EQ(chat.Channel(3).enabled, 1);

  // A chat that has not become the voice server refuses the same message, even from a valid slot.
  VoiceChat client;
  fine.readOffset = 8;
  EXPECT_FALSE(client.OnEnabledMessage(fine, 3));
}

TEST_F(Voice, TheMuteSetHoldsOtherPlayersByUserId) {
  // Ids that share their mixed halves' bucket (high and low words swapped) stay apart.
  const u64 a = 0x0000000500000007ull, b = 0x0000000700000005ull;
  chat.SetUserMuted(a, true);
  chat.SetUserMuted(b, true);
  chat.SetUserMuted(a, true);  // again: still one entry
  EXPECT_EQ(chat.MutedCount(), 2u);
  chat.SetUserMuted(a, false);
  EXPECT_FALSE(chat.IsUserMuted(a));
  EXPECT_TRUE(chat.IsUserMuted(b));
  // Id 0 and the local user's own id change nothing.
  chat.SetUserMuted(0, true);
  chat.SetUserMuted(services.LocalUserId(), true);
  EXPECT_EQ(chat.MutedCount(), 1u);
  // Many ids, then every other one unmuted: the rest are still found (the index follows the removals).
  for (u64 i = 0; i < 300; ++i) chat.SetUserMuted(0x1000000000ull + i * 977, true);
  // Removes ids 0, 2, 4 and so on, leaving 150 of the 300. Lookups must then be right for both the
  // removed and the remaining ids.
  for (u64 i = 0; i < 300; i += 2) chat.SetUserMuted(0x1000000000ull + i * 977, false);
  for (u64 i = 0; i < 300; ++i) EXPECT_EQ(chat.IsUserMuted(0x1000000000ull + i * 977), i % 2 == 1) << i;
  EXPECT_TRUE(chat.IsUserMuted(b));
}

TEST_F(Voice, AChannelIsMutedThroughItsPlayersUserId) {
  // Muting goes by user id, so a channel is resolved through UserIdOfSlot first: slot 3 gives
  // 0x1000000003, which is in the set. Slots without an id or outside the table count as not
  // muted.
  chat.SetUserMuted(0x1000000003ull, true);  // the player in slot 3
  struct Case {
    i32 slot;
    bool muted;
  } cases[] = {{3, true}, {2, false}, {9, false} /* no user id */, {32, false} /* the local voice */, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(chat.IsChannelMuted(c.slot), c.muted) << c.slot;
  // A shutdown keeps the user's choice.
  chat.Shutdown();
  EXPECT_TRUE(chat.IsChannelMuted(3));
}

TEST_F(Voice, TheDebugTextAndTheConsoleCommand) {
  char text[96];
  EXPECT_STREQ(chat.DebugText(text, sizeof(text)), "VoiceChat. state 0, micTest 0, localChannel -1, enabled 0");
  // FindCommand looks in the table built here, so the build has to come first.
  CmdSystem::BuildCommandTable();
  const CmdRecord* command = CmdSystem::FindCommand(StringView("voicechat_toggleTestMic"));
  ASSERT_NE(command, nullptr);
  // The command acts on the global chat, not the fixture's, so that object needs the fake services
  // too.
  VoiceChat& global = VoiceChat::Get();
  global.SetServices(&services);
  command->handler(CmdArgs(StringView("voicechat_toggleTestMic")));
  EXPECT_TRUE(global.MicTest());
  command->handler(CmdArgs(StringView("voicechat_toggleTestMic")));
  EXPECT_FALSE(global.MicTest());
  EXPECT_EQ(services.freed, 1);
  // The fake is destroyed with the fixture while the global chat lives on, so the pointer must be
  // taken back. The second toggle has already released the devices through it.
  global.SetServices(nullptr);
}

}  // namespace
}  // namespace Game_Durnvale_VoiceChat_test
