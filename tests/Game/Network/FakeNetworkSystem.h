// A network system for tests: a server (or client) whose sends are written down instead of leaving
// the process. Installed as GNetworkSystem while it lives; the one before comes back after it.
#pragma once
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/NetworkSystem.h"

class FakeNetworkSystem : public NetworkSystem {
 public:
  struct Sent {
    std::vector<u8> bytes;
    u32 bits = 0;
    i32 client = -1;  // -1: a broadcast
    u32 excepted = kNetNoClient;
    u32 channel = 0;
    u32 reliability = 0;
    bool replay = false;
    bool toServer = false;
  };

  explicit FakeNetworkSystem(bool server = true) : m_server(server), m_previous(GNetworkSystem) {
    GNetworkSystem = this;
  }
  ~FakeNetworkSystem() override { GNetworkSystem = m_previous; }
  FakeNetworkSystem(const FakeNetworkSystem&) = delete;
  FakeNetworkSystem& operator=(const FakeNetworkSystem&) = delete;

  bool IsActive() const override { return active; }
  bool IsServer() const override { return m_server; }
  bool SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) override {
    Record(stream, static_cast<i32>(clientNum), kNetNoClient, channel, reliability, false, false);
    return true;
  }
  bool Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability, bool replay) override {
    Record(stream, -1, exceptClient, channel, reliability, replay, false);
    return true;
  }
  bool SendToServer(const BitStream& stream, u32 channel, u32 reliability) override {
    Record(stream, -1, kNetNoClient, channel, reliability, false, true);
    return true;
  }

  bool active = true;
  std::vector<Sent> sent;

 private:
  void Record(const BitStream& s, i32 client, u32 excepted, u32 channel, u32 reliability, bool replay, bool toServer) {
    sent.push_back(Sent{std::vector<u8>(s.data, s.data + s.BytesUsed()), s.bitsUsed, client, excepted, channel,
                        reliability, replay, toServer});
  }
  bool m_server;
  NetworkSystem* m_previous;
};
