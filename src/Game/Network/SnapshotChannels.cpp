/*
 * Decides for each served client whether an entity's or a world system's state goes into the
 * client's current snapshot, and calls the owner's writer when it does. A change stamps the
 * channel with the number of the client's next snapshot, and an acknowledgement of that number or
 * a later one makes it clean again. The expected order is StartClient, registration of the owners,
 * BeginSnapshot before the writes of a snapshot, and Acknowledge when the client answers. The
 * installed instance also receives the entity layer's change hooks.
 */
#include "Game/Network/SnapshotChannels.h"

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"

namespace {
SnapshotChannels* s_installed = nullptr;

i32 ModeOf(const BaseEntity& entity, i32 index) { return static_cast<i32>(entity.ReplicationChannel(index)); }

// Whether the owner's state goes into this snapshot: an OnDemand channel while a change is not yet
// acknowledged, an Auto one unless `skip` leaves it out (a change not yet carried is written whatever
// it says).
template <class Skip>
bool AnyDue(Vector<SnapshotChannels::Channel>& channels, u32 acknowledged, Skip skip) {
  // The loop does not stop at the first due channel, because the skip count of every Auto channel
  // must be brought up to date on each pass.
  bool due = false;
  for (SnapshotChannels::Channel& channel : channels) {
    if (channel.mode == SnapshotChannels::kOnDemand) {
      // Marked while the client is at snapshot 4, a channel holds 5 and stays due until 5 or later
      // is acknowledged, so a lost snapshot 5 is made up by snapshot 6.
      due |= channel.dirtyNumber > acknowledged;
    } else if (channel.mode == SnapshotChannels::kAuto) {
      const bool leaveOut = channel.dirtyNumber <= acknowledged && skip(channel.skipped);
      channel.skipped = leaveOut ? channel.skipped + 1 : 0;
      due |= !leaveOut;
    }
  }
  return due;
}

void MarkChannels(Vector<SnapshotChannels::Channel>& channels, i32 channel, u32 number) {
  for (u32 i = 0; i < channels.Size(); ++i)
    if (channel < 0 || static_cast<u32>(channel) == i) channels[i].dirtyNumber = number;
}
}  // namespace

void SnapshotChannels::StartClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  // The reset puts the counters back to 0, so the system channels made below are stamped 1 and are
  // due in the client's first snapshot.
  ResetClient(client);
  m_clients[client].active = true;
  for (const SystemOwner& owner : m_systems) CreateSystem(m_clients[client], owner, true);
}

void SnapshotChannels::ResetClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  m_clients[client] = Client();
}

void SnapshotChannels::Create(Client& client, const BaseEntity& entity, bool dirty) {
  Vector<Channel>& channels = client.entities[entity.NetworkId()];
  // Emptied first, so registering the same entity again rebuilds its channels instead of doubling
  // them.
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
    if (Vector<Channel>* channels = client.entities.FindValue(networkId))
      MarkChannels(*channels, channel, client.snapshot + 1);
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
  // Counting up here makes the number equal to the stamp MarkDirty has given since the last
  // snapshot, so those changes are due in the one now beginning. Writes made before this call
  // would belong to the previous number.
  return ++m_clients[client].snapshot;
}

bool SnapshotChannels::WriteEntity(u32 client, BaseEntity& entity, const SnapshotContext& context,
                                   BitStreamDelta& out) {
  CORE_CHECK(Serves(client));
  Client& c = m_clients[client];
  Vector<Channel>* channels = c.entities.FindValue(entity.NetworkId());
  if (!channels) return false;
  // AnyDue also moves the skip counts, so this is to be called once per entity and snapshot; a
  // second call would count one skipped snapshot twice.
  const bool due = AnyDue(*channels, c.acknowledged, [&](u32 skipped) { return entity.SkipInSnapshot(skipped); });
  if (due) entity.WriteNetState(context, out);
  return due;
}

void SnapshotChannels::Acknowledge(u32 client, u32 snapshot) {
  CORE_CHECK(Serves(client));
  Client& c = m_clients[client];
  // Accepting a number that was not begun yet would make changes clean before any snapshot carried
  // them. An older number than the one held changes nothing.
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

// ---- world systems ----

void SnapshotChannels::CreateSystem(Client& client, const SystemOwner& owner, bool dirty) {
  Vector<Channel>& channels = client.systems[owner.id];
  channels.Clear();
  for (i32 i = 0; i < owner.system->Replication().channelCount; ++i) {
    Channel& c = channels.EmplaceBack();
    c.mode = static_cast<i32>(owner.system->ReplicationChannel(i));
    if (dirty) c.dirtyNumber = client.snapshot + 1;
  }
}

const SnapshotChannels::SystemOwner* SnapshotChannels::FindSystem(const EntityWorldSystem& system) const {
  for (const SystemOwner& owner : m_systems)
    if (owner.system == &system) return &owner;
  return nullptr;
}

void SnapshotChannels::RegisterWorldSystem(u32 id, EntityWorldSystem& system) {
  CORE_CHECK(id >= kFirstWorldSystemId && id < kWorldSystemIdEnd);
  // FindSystem goes from a system to its id and WriteWorldSystem from the id to the system, so
  // neither may occur twice in the list.
  for (const SystemOwner& owner : m_systems) CORE_CHECK(owner.id != id && owner.system != &system);
  m_systems.PushBack(SystemOwner{id, &system});
  for (Client& client : m_clients)
    if (client.active) CreateSystem(client, m_systems.Back(), false);
}

void SnapshotChannels::ReleaseWorldSystems() {
  m_systems.Clear();
  for (Client& client : m_clients) client.systems.Clear();
}

void SnapshotChannels::MarkDirty(const EntityWorldSystem& system, i32 channel) {
  const SystemOwner* owner = FindSystem(system);
  if (!owner) return;
  for (Client& client : m_clients)
    if (Vector<Channel>* channels = client.active ? client.systems.FindValue(owner->id) : nullptr)
      MarkChannels(*channels, channel, client.snapshot + 1);
}

void SnapshotChannels::ApplySettings(const EntityWorldSystem& system) {
  const SystemOwner* owner = FindSystem(system);
  if (!owner) return;
  for (Client& client : m_clients) {
    Vector<Channel>* channels = client.active ? client.systems.FindValue(owner->id) : nullptr;
    if (!channels) continue;
    for (u32 i = 0; i < channels->Size(); ++i)
      (*channels)[i].mode = static_cast<i32>(system.ReplicationChannel(static_cast<i32>(i)));
  }
}

bool SnapshotChannels::WriteWorldSystem(u32 client, u32 id, BitStreamDelta& out) {
  CORE_CHECK(Serves(client));
  Client& c = m_clients[client];
  Vector<Channel>* channels = c.systems.FindValue(id);
  if (!channels) return false;
  EntityWorldSystem* system = nullptr;
  for (const SystemOwner& owner : m_systems)
    if (owner.id == id) system = owner.system;
  // The skip query answers false here, so one Auto channel makes the system due in every snapshot;
  // a system rests only while its channels are OnDemand and clean.
  if (!system || !AnyDue(*channels, c.acknowledged, [](u32) { return false; })) return false;
  system->WriteNetState(out);
  return true;
}

const SnapshotChannels::Channel* SnapshotChannels::FindSystemChannel(u32 client, u32 id, i32 index) const {
  if (client >= kMaxClients || index < 0) return nullptr;
  const auto* entry = m_clients[client].systems.Find(id);
  return entry && static_cast<u32>(index) < entry->value.Size() ? &entry->value[static_cast<u32>(index)] : nullptr;
}

void SnapshotChannels::Install(SnapshotChannels* channels) {
  // The hooks below capture nothing and reach the object through this pointer without a null test.
  // It is therefore set before them, and the object must stay alive until Install is called with
  // null or with another object.
  s_installed = channels;
  if (!channels) {
    EngineEntity::s_networkHooks.requestSync = nullptr;
    BaseEntity::s_netHooks.channelsChanged = nullptr;
    EntityWorldSystem::s_netHooks = EntityWorldSystem::NetHooks{};
    return;
  }
  EngineEntity::s_networkHooks.requestSync = [](EngineEntity* e, u32) { s_installed->MarkDirty(e->NetworkId(), -1); };
  BaseEntity::s_netHooks.channelsChanged = [](BaseEntity& e) { s_installed->ApplySettings(e); };
  EntityWorldSystem::s_netHooks.markDirty = [](EntityWorldSystem& s, i32 channel) {
    s_installed->MarkDirty(s, channel);
  };
  EntityWorldSystem::s_netHooks.settingsChanged = [](EntityWorldSystem& s) { s_installed->ApplySettings(s); };
}
