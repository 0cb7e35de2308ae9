#include "Game/Network/SnapshotChannels.h"

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/BaseEntity.h"

namespace {
SnapshotChannels* s_installed = nullptr;

i32 ModeOf(const BaseEntity& entity, i32 index) { return static_cast<i32>(entity.ReplicationChannel(index)); }
}  // namespace

void SnapshotChannels::StartClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  ResetClient(client);
  m_clients[client].active = true;
}

void SnapshotChannels::ResetClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  m_clients[client] = Client();
}

void SnapshotChannels::Create(Client& client, const BaseEntity& entity, bool dirty) {
  Vector<Channel>& channels = client.entities[entity.NetworkId()];
  channels.Clear();
  for (i32 i = 0; i < entity.Replication().channelCount; ++i) {
    Channel& c = channels.EmplaceBack();
    c.mode = ModeOf(entity, i);
    if (dirty) c.dirtyNumber = client.snapshot + 1;
  }
}

void SnapshotChannels::RegisterEntity(const BaseEntity& entity) {
  if (entity.NetworkId() == kNoNetworkId) return;
  for (Client& client : m_clients)
    if (client.active) Create(client, entity, true);
}

void SnapshotChannels::ReleaseEntity(const BaseEntity& entity) {
  for (Client& client : m_clients) client.entities.Erase(entity.NetworkId());
}

void SnapshotChannels::MarkDirty(u32 networkId, i32 channel) {
  for (Client& client : m_clients) {
    if (!client.active) continue;
    Vector<Channel>* channels = client.entities.FindValue(networkId);
    if (!channels) continue;
    for (u32 i = 0; i < channels->Size(); ++i)
      if (channel < 0 || static_cast<u32>(channel) == i) (*channels)[i].dirtyNumber = client.snapshot + 1;
  }
}

void SnapshotChannels::ApplySettings(const BaseEntity& entity) {
  for (Client& client : m_clients) {
    Vector<Channel>* channels = client.active ? client.entities.FindValue(entity.NetworkId()) : nullptr;
    if (!channels) continue;
    for (u32 i = 0; i < channels->Size(); ++i) (*channels)[i].mode = ModeOf(entity, static_cast<i32>(i));
  }
}

u32 SnapshotChannels::BeginSnapshot(u32 client) {
  CORE_CHECK(Serves(client));
  return ++m_clients[client].snapshot;
}

bool SnapshotChannels::WriteEntity(u32 client, BaseEntity& entity, const SnapshotContext& context,
                                   BitStreamDelta& out) {
  CORE_CHECK(Serves(client));
  Client& c = m_clients[client];
  Vector<Channel>* channels = c.entities.FindValue(entity.NetworkId());
  if (!channels) return false;
  bool due = false;
  for (Channel& channel : *channels) {
    if (channel.mode == kOnDemand) {
      due |= channel.dirtyNumber > c.acknowledged;
    } else if (channel.mode == kAuto) {
      // A change not yet carried is written whatever the skip query says.
      const bool leaveOut = channel.dirtyNumber <= c.acknowledged && entity.SkipInSnapshot(channel.skipped);
      channel.skipped = leaveOut ? channel.skipped + 1 : 0;
      due |= !leaveOut;
    }
  }
  if (due) entity.WriteNetState(context, out);
  return due;
}

void SnapshotChannels::Acknowledge(u32 client, u32 snapshot) {
  CORE_CHECK(Serves(client));
  Client& c = m_clients[client];
  if (snapshot > c.snapshot) {
    CORE_LOG(LOG_WARNING, "SnapshotChannels: client %u acknowledges snapshot %u of %u; ignored", client, snapshot,
             c.snapshot);
    return;
  }
  if (snapshot > c.acknowledged) c.acknowledged = snapshot;
}

const SnapshotChannels::Channel* SnapshotChannels::Find(u32 client, u32 networkId, i32 index) const {
  if (client >= kMaxClients || index < 0) return nullptr;
  const Vector<Channel>* channels =
      m_clients[client].entities.Find(networkId) ? &m_clients[client].entities.Find(networkId)->value : nullptr;
  return channels && static_cast<u32>(index) < channels->Size() ? &(*channels)[static_cast<u32>(index)] : nullptr;
}

void SnapshotChannels::Install(SnapshotChannels* channels) {
  s_installed = channels;
  if (!channels) {
    EngineEntity::s_networkHooks.requestSync = nullptr;
    BaseEntity::s_netHooks.channelsChanged = nullptr;
    return;
  }
  EngineEntity::s_networkHooks.requestSync = [](EngineEntity* e, u32) { s_installed->MarkDirty(e->NetworkId(), -1); };
  BaseEntity::s_netHooks.channelsChanged = [](BaseEntity& e) { s_installed->ApplySettings(e); };
}
