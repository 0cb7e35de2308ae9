// The battle voice chat's control surface: the one `VoiceChat` object takes the local player's voice
// channel, switches participation on and off (a client tells the server in message 149; the voice
// server keeps its channel table), runs the microphone test ("voicechat_toggleTestMic") and makes the
// recording device, the voice sound and the encoder only once something needs them. Capture, encoding
// and playback are the sound system's; they come in through `VoiceChatServices`, which that system
// installs (none installed: no device can be made and nothing is sent).
//
// Message 149, client to server: u8 149, u8 the low byte of the sender's channel, 1 bit enabled. The
// server takes the channel from the sender's player slot, never from the byte.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Vector.h"

class BitStream;

extern CVar voicechat_enable;            // "1": a player who takes a channel joins the voice chat
extern CVar sv_disableVoiceChatService;  // "1": the voice chat service is off, nobody joins

constexpr u8 kMsgVoiceChatEnabled = 149;

// The message's body as it came.
struct VoiceChatEnabledMessage {
  u8 channel = 0;
  bool enabled = false;
};
void WriteVoiceChatEnabledMessage(BitStream& out, i32 channel, bool enabled);
// Reads the body after the id byte; false (nothing read into `out`) when it is short.
bool ReadVoiceChatEnabledMessage(BitStream& in, VoiceChatEnabledMessage& out);

// An encoder of the sound system's codec; only its owner knows what it holds.
struct VoiceEncoder;

// What the voice chat asks of the sound system and the network.
class VoiceChatServices {
 public:
  virtual ~VoiceChatServices() = default;
  // A recording instance of the recording driver `deviceId`, -1 when none can be made.
  virtual i32 StartRecording(i32 deviceId) = 0;
  virtual void StopRecording(i32 handle) = 0;
  // The sound that plays the voices, -1 when none can be made.
  virtual i32 CreateVoiceSound() = 0;
  virtual void ReleaseVoiceSound(i32 handle) = 0;
  virtual VoiceEncoder* CreateEncoder() = 0;  // null when none can be made
  virtual void FreeEncoder(VoiceEncoder* encoder) = 0;
  virtual void StopTestPlayback() = 0;
  virtual bool SoundEnabled() const = 0;
  virtual void LogRecordingDrivers() = 0;
  virtual i32 LocalPlayerIndex() const = 0;
  virtual void SendToServer(const BitStream& message) = 0;
  // The logged-in user's id and the id of the player in a slot (0: none or unknown).
  virtual u64 LocalUserId() const { return 0; }
  virtual u64 UserIdOfSlot(i32 slot) const { return 0; }
};

class VoiceChat {
 public:
  static constexpr u32 kChannels = 32;
  static constexpr u32 kPeerRecords = 33;
  static constexpr u32 kCaptureSamples = 1024;
  static constexpr i32 kClientSide = 0;
  static constexpr i32 kVoiceServerSide = 1;

  struct PeerRecord {
    Vector<f32> buffer;
    bool receiving = false;
    bool playing = false;
  };
  struct ChannelEntry {
    u8 enabled = 0;
    i32 playerIndex = 0;
  };

  VoiceChat() = default;
  VoiceChat(const VoiceChat&) = delete;
  VoiceChat& operator=(const VoiceChat&) = delete;
  // The devices belong to the sound system, which releases them at its own shutdown.
  ~VoiceChat() = default;

  // The process's voice chat.
  static VoiceChat& Get();
  // Null: none (no devices, nothing sent). Held, not owned.
  void SetServices(VoiceChatServices* services) { m_services = services; }

  // Takes the channel (the player index the server gave) and joins when voicechat_enable is on and the
  // service is not switched off. A channel outside 0..31 is refused with an ERROR (false; nothing changes).
  bool SetLocalChannel(i32 channel);
  // Participation on or off; needs a channel (none is a broken invariant).
  void SetEnabled(bool enabled);
  void SetMicTest(bool on);
  // The push-to-talk key is held ("+voicechat_talk" / "-voicechat_talk").
  void SetPushToTalk(bool held) { m_pushToTalk = held; }
  bool PushToTalk() const { return m_pushToTalk; }
  void ToggleMicTest() { SetMicTest(!m_micTest); }
  // Makes what is missing of the devices, the encoder and the capture buffer once the chat is joined
  // or the microphone test runs; nothing otherwise.
  void EnsureDevices();
  // Back to a client without a channel: devices, encoder, buffers, peers and the channel table released.
  void Shutdown();
  // The voice server side (this instance opened a battle server).
  void BecomeVoiceServer() { m_state = kVoiceServerSide; }

  // The server's reading of message 149 from the player in `senderSlot`: the body after the id byte.
  // False (ERROR, nothing changed) for a short body, a sender outside 0..31 or a client-side instance.
  bool OnEnabledMessage(BitStream& in, i32 senderSlot);

  // The players the local user muted, by user id: id 0 and the user's own id change nothing. The set
  // outlives a shutdown (it is the user's choice, not the connection's).
  void SetUserMuted(u64 userId, bool muted);
  bool IsUserMuted(u64 userId) const { return FindMuted(userId) != HashIndex::kNone; }
  u32 MutedCount() const { return m_muted.Size(); }
  // Slot 32 (the local voice) never is; another slot is when its player's user id is muted.
  bool IsChannelMuted(i32 slot) const;

  // "VoiceChat. state %d, micTest %d, localChannel %d, enabled %d"; returns `text`.
  const char* DebugText(char* text, u32 size) const;

  i32 State() const { return m_state; }
  i32 LocalChannel() const { return m_localChannel; }
  bool Enabled() const { return m_enabled; }
  bool MicTest() const { return m_micTest; }
  i32 RecordingHandle() const { return m_recordingHandle; }
  i32 VoiceSoundHandle() const { return m_voiceSoundHandle; }
  const VoiceEncoder* Encoder() const { return m_encoder; }
  const Vector<f32>& CaptureBuffer() const { return m_capture; }
  f32 Level() const { return m_level; }
  const ChannelEntry& Channel(u32 channel) const { return m_channels[channel]; }

 private:
  VoiceChatServices* m_services = nullptr;
  i32 m_state = kClientSide;
  i32 m_localChannel = -1;
  bool m_enabled = false;
  bool m_micTest = false;
  bool m_pushToTalk = false;
  i32 m_recordingDevice = 0;  // the recording driver asked for
  i32 m_recordingHandle = -1;
  i32 m_voiceSoundHandle = -1;
  VoiceEncoder* m_encoder = nullptr;
  Vector<Vector<u8>> m_outgoing;  // encoded packets not yet sent
  Vector<f32> m_capture;
  bool m_captureFilled = false;
  f32 m_level = 1.0f;
  PeerRecord m_peers[kPeerRecords];
  ChannelEntry m_channels[kChannels];
  // The mute set: ids in `m_muted`, found through 128 buckets of their mixed halves.
  static constexpr u32 kMuteBuckets = 128;
  static u32 MuteHash(u64 userId);
  u32 FindMuted(u64 userId) const;
  Vector<u64> m_muted;
  HashIndex m_mutedIndex{kMuteBuckets};
};
