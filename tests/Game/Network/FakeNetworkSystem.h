// A network system for tests: a server (or client) whose sends are written down instead of leaving
// the process, with the client slots, pings and samples a test sets. Installed as GNetworkSystem while
// it lives; the one before comes back after it.
#pragma once
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/NetworkSystem.h"

// Sends made through GNetworkSystem end up in Record, which copies the stream into sent, while the
// state queries answer straight from public fields that a test sets. The calls that carry no
// stream are counted or listed in fields of their own. Slot numbers index the fixed arrays without
// a check, so a test must keep them below kSlots. Because each fake puts back the pointer it
// found, nested fakes have to be destroyed in reverse order of construction.
class FakeNetworkSystem : public NetworkSystem {
 public:
  // Record fills this by position, so a field added or moved here has to be matched there.
  struct Sent {
    std::vector<u8> bytes;
    u32 bits = 0;
    i32 client = -1;  // -1: a broadcast
    u32 excepted = kNetNoClient;
    u32 channel = 0;
    u32 reliability = 0;
    bool replay = false;
    bool toServer = false;
    u32 snapshot = 0;  // a snapshot chunk's number, 0 for other sends
  };

  // The initialiser list saves the old pointer before the body overwrites it.
  explicit FakeNetworkSystem(bool asServer = true) : server(asServer), m_previous(GNetworkSystem) {
    GNetworkSystem = this;
  }
  ~FakeNetworkSystem() override { GNetworkSystem = m_previous; }
  // A copy would restore m_previous a second time when it died, so copying is ruled out.
  FakeNetworkSystem(const FakeNetworkSystem&) = delete;
  FakeNetworkSystem& operator=(const FakeNetworkSystem&) = delete;

  bool IsActive() const override { return active; }
  bool IsServer() const override { return server; }
  bool IsConnected() const override { return connected; }
  // Succeeds even for a slot that is not connected; the clients array is not consulted.
  bool SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) override {
    Record(stream, static_cast<i32>(clientNum), kNetNoClient, channel, reliability, false, false);
    return true;
  }
  bool Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability, bool replay) override {
    Record(stream, -1, exceptClient, channel, reliability, replay, false);
    return true;
  }
  // client is -1 here as it is for a broadcast, so toServer is what tells the two apart.
  bool SendToServer(const BitStream& stream, u32 channel, u32 reliability) override {
    Record(stream, -1, kNetNoClient, channel, reliability, false, true);
    return true;
  }
  bool IsClientConnected(u32 slot) const override { return clients[slot]; }
  bool IsClientInGameLoaded(u32 slot) const override { return clients[slot] && loaded[slot]; }
  // Only the connection flag drops. loaded and pings keep their values, so setting clients[slot]
  // again brings the slot back as loaded.
  void DisconnectClient(u32 slot, u32 reason) override {
    disconnects.emplace_back(slot, reason);
    clients[slot] = false;
  }
  f32 ClientPing(u32 slot) const override { return pings[slot]; }
  // The further values follow the ping (ping / 100 + the value's number), so a test tells them apart.
  f32 ClientValue(u32 slot, u32 which) const override { return pings[slot] * 0.01f + static_cast<f32>(which); }
  void SendControlState() override { ++controlSends; }
  void SendClientSamples(const Vector<f32>& s) override { sampleSends.emplace_back(s.begin(), s.end()); }
  bool ClientSampleActive() const override { return sampling; }
  f32 ClientSample() const override { return sample; }
  void ClearPendingObjects() override { ++pendingCleared; }
  u32 SessionType() const override { return sessionType; }
  bool IsDedicated() const override { return dedicated; }
  bool IsClientReady(u32 slot) const override { return clients[slot]; }
  i32 GetPing(u32 slot) const override { return static_cast<i32>(pings[slot]); }
  i32 GetMtu(u32) const override { return mtu; }
  // The chunk is recorded even when the slot is not connected and the result is false.
  bool SendSnapshot(u32 clientNum, const BitStream& chunk, bool reliable, u32 number, bool& fitsMtu) override {
    Record(chunk, static_cast<i32>(clientNum), kNetNoClient, 0, reliable ? kNetReliableOrdered : kNetUnreliableSequenced,
           false, false);
    // Record stores 0 as the number, so it is filled in on the entry just added.
    sent.back().snapshot = number;
    // Strictly less: with an mtu of 1200, 1199 bytes fit and 1200 do not.
    fitsMtu = chunk.BytesUsed() < static_cast<u32>(mtu);
    return clients[clientNum];
  }
  bool CL_SendReport(u32 level, const char* text) override {
    reports.emplace_back(level, text);
    return true;
  }
  // Only active changes; connected stays as the test set it.
  void Close(u32 reason) override {
    closes.push_back(reason);
    active = false;
  }

  bool active = true, server, connected = true, sampling = true;
  u32 sessionType = 0;
  std::vector<Sent> sent;
  u32 controlSends = 0, pendingCleared = 0;
  std::vector<std::vector<f32>> sampleSends;
  f32 sample = 0.0f;
  bool clients[kSlots] = {};
  bool loaded[kSlots] = {};
  std::vector<std::pair<u32, u32>> disconnects;  // slot, reason
  f32 pings[kSlots] = {};
  bool dedicated = false;
  i32 mtu = 1200;
  std::vector<std::pair<u32, std::string>> reports;  // level, text
  std::vector<u32> closes;                           // reasons

 private:
  // Copies from the start of the stream whatever its read offset. bits keeps the exact length,
  // which the whole bytes lose: 9 bits are stored as 2 bytes.
  void Record(const BitStream& s, i32 client, u32 excepted, u32 channel, u32 reliability, bool replay, bool toServer) {
    sent.push_back(Sent{std::vector<u8>(s.data, s.data + s.BytesUsed()), s.bitsUsed, client, excepted, channel,
                        reliability, replay, toServer, 0});
  }
  NetworkSystem* m_previous;
};
