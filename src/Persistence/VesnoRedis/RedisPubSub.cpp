/*
 * Keeps a map from full channel name to receivers and mirrors it to a Redis server over two
 * connections. Subscribe and Unsubscribe change the map and send a command only when a channel
 * gains its first receiver or loses its last. The map is the lasting record: commands sent while
 * the connection is down are lost, and OnSubscriberReady rebuilds the server's side from it.
 * Messages come back through OnPush, which looks up the channel and calls its receivers, while
 * publications take the other connection. Console hooks and the address callback reach the client
 * through one global pointer.
 */
#include "Persistence/VesnoRedis/RedisPubSub.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Persistence/VesnoRedis/RedisProtocol.h"

namespace {

RedisPubSub* g_client = nullptr;

bool OnAddressChanged(CVar*, void*) {
  // Read back once the variable holds the new text.
  if (g_client)
    Vesnor::async::AsyncService::Defer(
        [] {
          // Checked again because the client may have been removed between the change and this
          // deferred call.
          if (g_client) g_client->OnNewSettings();
        },
        0);
  return true;
}

void HookSubscribe(StringView channel) {
  if (g_client) g_client->SetDebugChannel(channel);
}

void HookPublish(StringView channel, StringView message) {
  if (g_client) g_client->SendPubMessage(channel, message);
}

StringView ElementText(const DictArray& a, u32 i) { return a[i].IsString() ? a[i].AsStringView() : StringView(); }

}  // namespace

void DebugPubSubReceiver::OnMessage(const SharedString& channel, const SharedString& message) {
  CORE_LOG(LOG_INFO, "DebugPubSubReceiver::OnMessage: channel '%s', msg '%s'", channel.c_str(), message.c_str());
}

RedisPubSub::RedisPubSub() : m_sub(std::make_unique<TRedisEndpoint>()), m_pub(std::make_unique<TRedisEndpoint>()) {
  // Both callbacks capture this, so the object has to stay at its address for as long as m_sub can
  // call them.
  m_sub->SetSubscriber([this](DictValue&& reply, bool isError) { OnPush(std::move(reply), isError); },
                       [this] { OnSubscriberReady(); });
}

RedisPubSub::~RedisPubSub() {
  // Only the current client clears the hooks; destroying an older one leaves its successor
  // connected.
  if (g_client == this) SetInstance(nullptr);
}

RedisPubSub* RedisPubSub::Instance() { return g_client; }

// The pointer is not owned. Passing null takes the hooks and the address callback away again.
// OnNewSettings is not called here, so the caller does that for the address already set.
void RedisPubSub::SetInstance(RedisPubSub* client) {
  g_client = client;
  Net::EndpointHooks().pubSubTestSubscribe = client ? &HookSubscribe : nullptr;
  Net::EndpointHooks().pubSubPublish = client ? &HookPublish : nullptr;
  Net::EndpointSettings::PubSubRedisAddr.SetCallback(client ? &OnAddressChanged : nullptr, nullptr);
}

void RedisPubSub::OnNewSettings() { ApplySettingsText(StringView(Net::EndpointSettings::PubSubRedisAddr.GetString())); }

bool RedisPubSub::ApplySettingsText(StringView text) {
  RedisSettings parsed;
  const bool ok = ParseRedisSettings(text, parsed);
  if (!ok) {
    StaticString1024_t redacted;
    RedactRedisSettingsText(text, redacted);
    CORE_LOG(LOG_ERROR, "RedisPubSub::OnNewSettings: failed to parse address '%s'", redacted.c_str());
  }
  // Equal settings return before Reconnect, so setting the same text again does not disturb the
  // connections. The result says whether the text parsed, not whether anything changed.
  if (parsed.Equals(m_settings)) return ok;
  CORE_LOG(LOG_INFO, "RedisPubSub::OnNewSettings()");
  m_settings = parsed;
  Reconnect();
  return ok;
}

void RedisPubSub::Reconnect() {
  // One connection each way whatever the pool size says.
  RedisSettings one = m_settings;
  one.connpool = 1;
  m_sub->ApplySettings(one);
  m_pub->ApplySettings(one);
  // Only the subscribing side is brought up at once, since it has to be listening before a message
  // is published; the publishing side is first needed by SendPubMessage.
  if (m_settings.hostport.Length() > 0) m_sub->EnsureConnections();
}

void RedisPubSub::FullChannelName(StringView channel, StaticString1024_t& out) const {
  MakeRedisChannelName(m_settings.keyprefix.View(), channel, out);
}

bool RedisPubSub::SubscriberReady() const { return m_sub->SubscriberReady(); }

// The append argument is the builder for the command, such as AppendRedisSubscribe. The name must
// already carry the prefix. m_commands also counts commands that are then dropped.
void RedisPubSub::SendCommand(void (*append)(StringView, String&), const SharedString& name) {
  m_scratch.Clear();
  append(name.View(), m_scratch);
  ++m_commands;
  // Without a connection the command is dropped: OnSubscriberReady sends every subscription anew.
  m_sub->Send(m_scratch);
}

// The map keeps the bare pointer, so a receiver must be unsubscribed before it is destroyed.
void RedisPubSub::Subscribe(StringView channel, PubSubReceiver* receiver) {
  CORE_CHECK(receiver != nullptr);
  StaticString1024_t full;
  FullChannelName(channel, full);
  SharedString name;
  name.AssignText(full.View());
  Vector<PubSubReceiver*>& receivers = m_channels.FindOrInsert(name).first->value;
  receivers.PushBack(receiver);
  // Two receivers of one channel cause one SUBSCRIBE. A channel emptied earlier keeps its entry,
  // so its next receiver makes the size 1 and subscribes it again.
  if (receivers.Size() == 1 && m_settings.hostport.Length() > 0) SendCommand(&AppendRedisSubscribe, name);
}

void RedisPubSub::Unsubscribe(PubSubReceiver* receiver) {
  for (auto& entry : m_channels) {
    Vector<PubSubReceiver*>& receivers = entry.value;
    for (u32 i = 0; i < receivers.Size(); ++i) {
      if (receivers[i] != receiver) continue;
      // Later receivers move down one place, which keeps the order in which they are called: [A,
      // B, C] without A is [B, C]. The emptied entry stays in the map, so the loop over the map is
      // not disturbed.
      for (u32 j = i + 1; j < receivers.Size(); ++j) receivers[j - 1] = receivers[j];
      receivers.PopBack();
      // Only a channel that lost its last receiver now: the server has it once.
      if (receivers.Empty() && m_settings.hostport.Length() > 0) SendCommand(&AppendRedisUnsubscribe, entry.key);
      break;
    }
  }
}

// Without a server the message is dropped silently. A later failure is only logged, so the caller
// never learns of it; the callback captures nothing and does not depend on this object.
void RedisPubSub::SendPubMessage(StringView channel, StringView message) {
  if (m_settings.hostport.Length() == 0) return;
  StaticString1024_t full;
  FullChannelName(channel, full);
  DictArray args;
  args.Append(DictValue::FromString(StringView("PUBLISH")));
  args.Append(DictValue::FromString(full.View()));
  args.Append(DictValue::FromString(message));
  ++m_commands;
  std::move(m_pub->Execute(std::move(args))).Then([](Result<DictValue>& r) {
    if (r.IsError())
      CORE_LOG(LOG_WARNING, "RedisPubSub::SendPubMessage: not published (error %d)", static_cast<i32>(r.code));
  });
}

void RedisPubSub::SetDebugChannel(StringView channel) {
  // Must come before the reset, because the map still holds the pointer.
  if (m_debugReceiver) Unsubscribe(m_debugReceiver.get());
  m_debugReceiver.reset();
  if (channel.len == 0) return;
  m_debugReceiver = std::make_unique<DebugPubSubReceiver>();
  Subscribe(channel, m_debugReceiver.get());
}

// A new connection has no subscriptions on the server, so each channel with receivers is sent
// again; entries left empty by Unsubscribe are skipped.
void RedisPubSub::OnSubscriberReady() {
  for (auto& entry : m_channels)
    if (!entry.value.Empty()) SendCommand(&AppendRedisSubscribe, entry.key);
}

void RedisPubSub::OnPush(DictValue&& reply, bool isError) {
  if (isError) {
    const StringView text = reply.IsString() ? reply.AsStringView() : StringView();
    CORE_LOG(LOG_WARNING, "RedisPubSub: the server refused a command: %.*s", static_cast<int>(text.len), text.ptr);
    return;
  }
  const DictArray* a = reply.AsArray();
  // ["message", channel, payload]; confirmations ("subscribe", "unsubscribe") need nothing.
  if (!a || a->Count() != 3 || ElementText(*a, 0) != StringView("message")) return;
  // The server sends the full name, prefix included, which is also the map's key and what
  // receivers are given.
  SharedString channel;
  channel.AssignText(ElementText(*a, 1));
  Vector<PubSubReceiver*>* receivers = m_channels.FindValue(channel);
  // A message already under way can still arrive after the channel lost its last receiver.
  if (!receivers || receivers->Empty()) return;
  SharedString message;
  message.AssignText(ElementText(*a, 2));
  // A receiver may unsubscribe while it handles the message: walk a copy.
  Vector<PubSubReceiver*> targets(*receivers);
  for (PubSubReceiver* r : targets) r->OnMessage(channel, message);
}
