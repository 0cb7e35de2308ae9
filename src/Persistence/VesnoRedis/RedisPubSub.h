// `RedisPubSub`: Redis publish/subscribe for a back-end process.
//
// Two connections through `TRedisEndpoint` (so the same set-up: AUTH, SELECT, TLS, no clear-text
// fallback): a subscribing one in subscriber mode and a publishing one (pool of one). Receivers
// register for a channel; the first receiver of a channel subscribes it. Channel names carry the key
// prefix ("prefix:channel"). Subscriptions are SUBSCRIBE of exact names: a pattern subscription would
// let "*", "?" and "[" in a name match other channels. When the subscribing connection comes up (the
// first time, after a lost connection such as a server restart, after a settings change) every channel
// that has receivers is subscribed again. Publications wait for the publishing connection like any
// endpoint request; commands have no length limit.
//
// Console: `PubSub.RedisAddr` (settings text, either form of RedisSettings.h); the commands
// `PubSub.RedisSubscribe [channel]` and `PubSub.RedisPublish channel message` drive a
// `DebugPubSubReceiver`. One client per process (`Instance`). Main thread only.
#pragma once
#include <memory>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "Persistence/VesnoRedis/RedisSettings.h"
#include "Persistence/VesnoRedis/TRedisEndpoint.h"

class PubSubReceiver {
 public:
  virtual ~PubSubReceiver() = default;
  virtual void OnMessage(const SharedString& channel, const SharedString& message) = 0;
};

// Writes every message to the log.
class DebugPubSubReceiver : public PubSubReceiver {
 public:
  void OnMessage(const SharedString& channel, const SharedString& message) override;
};

class RedisPubSub {
 public:
  RedisPubSub();
  ~RedisPubSub();
  RedisPubSub(const RedisPubSub&) = delete;
  RedisPubSub& operator=(const RedisPubSub&) = delete;

  // The process's client (null where publish/subscribe is not configured). Setting it connects the
  // console commands and `PubSub.RedisAddr` to it.
  static RedisPubSub* Instance();
  static void SetInstance(RedisPubSub* client);

  // Reads `PubSub.RedisAddr` and applies it.
  void OnNewSettings();
  // Applies a settings text. An unreadable text is logged (password masked) and leaves the client
  // without a server, which stops publishing. A change reconnects both connections.
  bool ApplySettingsText(StringView text);
  const RedisSettings& Settings() const { return m_settings; }

  // receiver not null; added twice is held twice.
  void Subscribe(StringView channel, PubSubReceiver* receiver);
  // Removes the first occurrence of the receiver under every channel; a channel left without
  // receivers is unsubscribed.
  void Unsubscribe(PubSubReceiver* receiver);
  void SendPubMessage(StringView channel, StringView message);

  // The full channel name: prefix ":" channel, or the channel (at most 1024 characters).
  void FullChannelName(StringView channel, StaticString1024_t& out) const;
  // The subscribing connection is up and has sent every subscription.
  bool SubscriberReady() const;
  u32 Commands() const { return m_commands; }
  // The debug receiver of `PubSub.RedisSubscribe` (null when none).
  DebugPubSubReceiver* DebugReceiver() const { return m_debugReceiver.get(); }
  void SetDebugChannel(StringView channel);

 private:
  struct NameHash {
    u64 operator()(const SharedString& s) const { return s.Hash(); }
  };
  void Reconnect();
  void SendCommand(void (*append)(StringView, String&), const SharedString& name);
  void OnPush(DictValue&& reply, bool isError);
  void OnSubscriberReady();

  HashMap<SharedString, Vector<PubSubReceiver*>, NameHash> m_channels;
  RedisSettings m_settings;
  std::unique_ptr<TRedisEndpoint> m_sub;
  std::unique_ptr<TRedisEndpoint> m_pub;
  std::unique_ptr<DebugPubSubReceiver> m_debugReceiver;
  String m_scratch;
  u32 m_commands = 0;
};
