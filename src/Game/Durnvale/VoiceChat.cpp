/*
 * Controls the local player's part in voice chat and, on a voice server, the table of who is
 * talking. Taking a channel leads to SetEnabled, which makes the devices if needed and then either
 * writes the local table entry or sends a message to the server, where OnEnabledMessage records
 * it. The microphone test shares the same devices without needing a channel. Shutdown undoes all
 * of this but keeps the mute set, which is a list of user ids with a hash index beside it.
 */
#include "Game/Durnvale/VoiceChat.h"

#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Utils/BitStream/BitStream.h"

CVar voicechat_enable("voicechat_enable", "1", 0, 1);
CVar sv_disableVoiceChatService("sv_disableVoiceChatService", "0", 0, 1);

namespace {
ConsoleCommand s_toggleTestMic("voicechat_toggleTestMic", [](const CmdArgs&) { VoiceChat::Get().ToggleMicTest(); });
}  // namespace

void WriteVoiceChatEnabledMessage(BitStream& out, i32 channel, bool enabled) {
  out.WriteU8(kMsgVoiceChatEnabled);
  out.WriteU8(static_cast<u8>(channel & 0xFF));
  out.WriteBool(enabled);
}

bool ReadVoiceChatEnabledMessage(BitStream& in, VoiceChatEnabledMessage& out) {
  u8 channel = 0;
  u8 bit = 0;
  if (!in.ReadU8(channel) || !in.ReadBits(&bit, 1)) return false;
  out.channel = channel;
  out.enabled = bit != 0;
  return true;
}

VoiceChat& VoiceChat::Get() {
  static VoiceChat s_voiceChat;
  return s_voiceChat;
}

bool VoiceChat::SetLocalChannel(i32 channel) {
  if (channel < 0 || channel >= static_cast<i32>(kChannels)) {
    CORE_LOG(LOG_ERROR, "VoiceChat. local channel %d refused (0..%u)", channel, kChannels - 1);
    return false;
  }
  // The channel is stored first because SetEnabled checks for it and uses it as table index or
  // message content.
  m_localChannel = channel;
  SetEnabled(voicechat_enable.Int() != 0 && sv_disableVoiceChatService.Int() == 0);
  return true;
}

void VoiceChat::SetEnabled(bool enabled) {
  CORE_CHECK(m_localChannel != -1);
  m_enabled = enabled;
  // Runs after `m_enabled` is set, since EnsureDevices decides by it. Disabling makes nothing new,
  // but devices already made stay until Shutdown.
  EnsureDevices();
  // The server owns the table, so it writes its own entry directly instead of sending itself a
  // message. Without services the player index is -1.
  if (m_state == kVoiceServerSide) {
    m_channels[m_localChannel] =
        ChannelEntry{static_cast<u8>(enabled ? 1 : 0), m_services ? m_services->LocalPlayerIndex() : -1};
    return;
  }
  BitStream message;  // its inline storage holds the message
  WriteVoiceChatEnabledMessage(message, m_localChannel, enabled);
  if (m_services) m_services->SendToServer(message);
}

void VoiceChat::EnsureDevices() {
  if (!((m_localChannel != -1 && m_enabled) || m_micTest)) return;
  if (m_services && (m_recordingHandle == -1 || m_voiceSoundHandle == -1)) {
    // Each handle is tried on its own and -1 means not made, so a later call retries just the one
    // that failed and does not open a second copy of the other.
    if (m_recordingHandle == -1) m_recordingHandle = m_services->StartRecording(m_recordingDevice);
    if (m_recordingHandle == -1)
      CORE_LOG(LOG_ERROR, "VoiceChat. failed to initialise recording device (device id %d)", m_recordingDevice);
    if (m_voiceSoundHandle == -1) m_voiceSoundHandle = m_services->CreateVoiceSound();
  }
  if (m_services && !m_encoder) m_encoder = m_services->CreateEncoder();
  if (m_capture.Empty()) {
    m_capture.Resize(kCaptureSamples, 0.0f);
    m_captureFilled = false;
  }
}

void VoiceChat::SetMicTest(bool on) {
  if (on) {
    m_micTest = true;
    EnsureDevices();
    if (m_services && m_services->SoundEnabled()) m_services->LogRecordingDrivers();
    return;
  }
  // Switching off a test that is not running must stop here; otherwise it would reach Shutdown on
  // a client and drop a joined channel.
  if (!m_micTest) return;
  m_micTest = false;
  if (m_state != kClientSide) {
    if (m_services) m_services->StopTestPlayback();
  } else {
    Shutdown();
  }
}

// Folds both halves of the id together so that each affects the bucket: 0x0000000100000002 gives 1
// ^ 2 = 3 before mixing.
u32 VoiceChat::MuteHash(u64 userId) {
  return MurmurFinalize32(static_cast<u32>(userId >> 32) ^ static_cast<u32>(userId));
}

u32 VoiceChat::FindMuted(u64 userId) const {
  // Different ids can share a hash, so the full id is compared along the chain.
  for (u32 i = m_mutedIndex.First(MuteHash(userId)); i != HashIndex::kNone; i = m_mutedIndex.Next(i))
    if (m_muted[i] == userId) return i;
  return HashIndex::kNone;
}

// Muting a muted user or unmuting an unmuted one changes nothing, so an id is in the list at most
// once and one removal is enough.
void VoiceChat::SetUserMuted(u64 userId, bool muted) {
  if (userId == 0 || (m_services && userId == m_services->LocalUserId())) return;
  const u32 found = FindMuted(userId);
  if (muted && found == HashIndex::kNone) {
    if (m_muted.Empty()) m_muted.Reserve(kMuteBuckets);
    // Size() before the push is the position the new id is about to take; pushing first would
    // index the wrong entry.
    m_mutedIndex.Add(MuteHash(userId), m_muted.Size());
    m_muted.PushBack(userId);
  } else if (!muted && found != HashIndex::kNone) {
    // The index and the list refer to each other by position, so both steps use the same `found`
    // and must stay together.
    m_mutedIndex.RemoveIndex(MuteHash(userId), found);
    m_muted.EraseAt(found);
  }
}

bool VoiceChat::IsChannelMuted(i32 slot) const {
  if (slot < 0 || slot >= static_cast<i32>(kChannels) || !m_services) return false;
  const u64 user = m_services->UserIdOfSlot(slot);
  return user != 0 && IsUserMuted(user);
}

// Handles are given back through the services before they are reset to -1. With no services
// installed they are simply forgotten. The channel becomes -1 as well, so SetLocalChannel has to
// come before the next SetEnabled.
void VoiceChat::Shutdown() {
  m_state = kClientSide;
  m_enabled = false;
  m_micTest = false;
  m_capture.Clear();
  m_captureFilled = false;
  m_localChannel = -1;
  if (m_services) {
    if (m_recordingHandle != -1) m_services->StopRecording(m_recordingHandle);
    if (m_voiceSoundHandle != -1) m_services->ReleaseVoiceSound(m_voiceSoundHandle);
    if (m_encoder) m_services->FreeEncoder(m_encoder);
  }
  m_recordingHandle = -1;
  m_voiceSoundHandle = -1;
  m_encoder = nullptr;
  m_level = 0.0f;
  m_outgoing.Clear();
  // The channel table belongs to the game that ended: the next one starts with nobody talking.
  for (ChannelEntry& channel : m_channels) channel = ChannelEntry{};
  for (PeerRecord& peer : m_peers) {
    peer.buffer = Vector<f32>();
    peer.receiving = false;
    peer.playing = false;
  }
}

bool VoiceChat::OnEnabledMessage(BitStream& in, i32 senderSlot) {
  if (m_state != kVoiceServerSide) {
    CORE_LOG(LOG_ERROR, "VoiceChat. message %u from slot %d on a client: dropped", kMsgVoiceChatEnabled, senderSlot);
    return false;
  }
  // The slot indexes the channel table below, so it is checked before the body is read.
  if (senderSlot < 0 || senderSlot >= static_cast<i32>(kChannels)) {
    CORE_LOG(LOG_ERROR, "VoiceChat. message %u from slot %d: no such player", kMsgVoiceChatEnabled, senderSlot);
    return false;
  }
  VoiceChatEnabledMessage m;
  if (!ReadVoiceChatEnabledMessage(in, m)) {
    CORE_LOG(LOG_ERROR, "VoiceChat. message %u from slot %d is short", kMsgVoiceChatEnabled, senderSlot);
    return false;
  }
  // The byte is the sender's own claim: a player may only switch its own channel.
  if (m.channel != static_cast<u8>(senderSlot))
    CORE_LOG(LOG_WARNING, "VoiceChat. slot %d named channel %u: its own channel is used", senderSlot, m.channel);
  m_channels[senderSlot] = ChannelEntry{static_cast<u8>(m.enabled ? 1 : 0), senderSlot};
  return true;
}

const char* VoiceChat::DebugText(char* text, u32 size) const {
  // snprintf cuts a text that is too long for `size` and still ends it with a zero.
  std::snprintf(text, size, "VoiceChat. state %d, micTest %d, localChannel %d, enabled %d", m_state, m_micTest ? 1 : 0,
                m_localChannel, m_enabled ? 1 : 0);
  return text;
}
