// Message 149 bodies from a client, as the voice server reads them for the player in the first byte's
// slot. A body is taken or refused as a whole: a refused one leaves the channel table as it was, an
// accepted one sets exactly the sender's entry and nothing else.
#include <cstddef>
#include <cstdint>

#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Durnvale/VoiceChat.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const i32 sender = static_cast<i8>(data[0]);
  VoiceChat chat;
  chat.BecomeVoiceServer();
  BitStream in(data + 1, static_cast<u32>(size - 1));
  VoiceChatEnabledMessage read;
  BitStream copy(data + 1, static_cast<u32>(size - 1));
  const bool whole = ReadVoiceChatEnabledMessage(copy, read);
  const bool taken = chat.OnEnabledMessage(in, sender);
  Require(taken == (whole && sender >= 0 && sender < static_cast<i32>(VoiceChat::kChannels)));
  for (u32 c = 0; c < VoiceChat::kChannels; ++c) {
    const bool mine = taken && static_cast<i32>(c) == sender;
    Require(chat.Channel(c).enabled == (mine && read.enabled ? 1 : 0));
    Require(chat.Channel(c).playerIndex == (mine ? sender : 0));
  }
  if (!whole) return 0;
  BitStream out;
  WriteVoiceChatEnabledMessage(out, read.channel, read.enabled);
  BitStream back(out.data, out.BytesUsed());
  back.readOffset = 8;
  VoiceChatEnabledMessage again;
  Require(ReadVoiceChatEnabledMessage(back, again) && again.channel == read.channel && again.enabled == read.enabled);
  return 0;
}
