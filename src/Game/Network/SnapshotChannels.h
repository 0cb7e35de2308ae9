// The snapshot manager's channels of the entities it serves: for every served client, one channel per
// replicated entity and channel index, in the mode the entity's replication settings give it.
//
// Mode 0 (`Auto`): offered to the entity at every snapshot; its skip query may leave it out. Mode 1
// (`OnDemand`): written only while dirty, from the moment the entity marks it (a net-sync request)
// until the client acknowledges a snapshot that carried it. An entity's state is written when one of
// its channels is due. A new entity's channels start dirty, so a joining client gets its state once.
//
// Main thread only (the server's network step).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/HashMap.h"
#include "Core/Containers/Vector.h"

class BaseEntity;
class BitStreamDelta;
class EngineEntity;
class EntityWorldSystem;
struct SnapshotContext;

class SnapshotChannels {
 public:
  enum Mode : i32 { kUnset = -1, kAuto = 0, kOnDemand = 1 };
  static constexpr u32 kMaxClients = 32;
  static constexpr u32 kFirstWorldSystemId = 256;
  static constexpr u32 kWorldSystemIdEnd = 512;

  struct Channel {
    i32 mode = kUnset;
    u32 dirtyNumber = 0;  // the snapshot that must carry the last change; 0: none pending
    u32 skipped = 0;      // snapshots in a row that left an Auto channel out
  };

  // Starts or ends serving a client (its channels are made when entities register).
  void StartClient(u32 client);
  void ResetClient(u32 client);
  bool Serves(u32 client) const { return client < kMaxClients && m_clients[client].active; }

  // The entity's channels for every served client, all marked dirty; nothing without a network id.
  void RegisterEntity(const BaseEntity& entity);
  void ReleaseEntity(const BaseEntity& entity);
  // Channel -1 marks every channel of the entity, for every served client.
  void MarkDirty(u32 networkId, i32 channel);
  // The entity's channels take their new modes; a channel that becomes OnDemand is not marked.
  void ApplySettings(const BaseEntity& entity);

  // Begins the client's next snapshot and returns its number (from 1).
  u32 BeginSnapshot(u32 client);
  // Writes the entity's state into the client's current snapshot when a channel is due; true when it
  // was written.
  bool WriteEntity(u32 client, BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& out);
  // The client has every snapshot up to `snapshot`: OnDemand channels whose change it carried are clean.
  void Acknowledge(u32 client, u32 snapshot);

  // The channel of an entity for a client, null when there is none.
  const Channel* Find(u32 client, u32 networkId, i32 index) const;

  // ---- world systems ----
  // Registers the system under `id` (256..511, unused: a broken invariant otherwise); its channels
  // are made for every served client, not dirty.
  void RegisterWorldSystem(u32 id, EntityWorldSystem& system);
  // Forgets every world system and its channels (the systems' world is going).
  void ReleaseWorldSystems();
  // Channel -1 marks every channel of the system, for every served client; a system that is not
  // registered has nobody to send to.
  void MarkDirty(const EntityWorldSystem& system, i32 channel);
  void ApplySettings(const EntityWorldSystem& system);
  // Writes the system's state into the client's current snapshot when a channel is due; true when it
  // was written.
  bool WriteWorldSystem(u32 client, u32 id, BitStreamDelta& out);
  const Channel* FindSystemChannel(u32 client, u32 id, i32 index) const;

  // Routes the entity layer's net-sync requests and settings changes of replicated entities here
  // (null: back to none).
  static void Install(SnapshotChannels* channels);

 private:
  struct Client {
    bool active = false;
    u32 snapshot = 0;
    u32 acknowledged = 0;
    HashMap<u32, Vector<Channel>> entities;  // by network id
    HashMap<u32, Vector<Channel>> systems;   // by owner id
  };
  struct SystemOwner {
    u32 id;
    EntityWorldSystem* system;
  };
  void Create(Client& client, const BaseEntity& entity, bool dirty);
  void CreateSystem(Client& client, const SystemOwner& owner, bool dirty);
  const SystemOwner* FindSystem(const EntityWorldSystem& system) const;

  Client m_clients[kMaxClients];
  Vector<SystemOwner> m_systems;
};
