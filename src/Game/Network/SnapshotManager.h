// The snapshot manager: carries a battle's replicated state from the server to every client.
//
// Server: per served client one replication channel (`RepChannel`) per owner and channel index, with
// the history of states (`RepState`) sent on it. A few times a second each client gets a snapshot of
// what changed against the last state it acknowledged, cut into numbered chunks (message 136) that
// each stand alone; the client acknowledges every chunk (message 162). Nothing is re-sent: a change
// stays in every build until a chunk that carried it is acknowledged. Owners: static objects (ids
// 0-255, the world-state table), entity world systems (256 + index), the battle rules' per-client
// record (511) and replicated entities (their network id, 512 on). `Auto` channels are offered at every build (the owner's skip query decides);
// `OnDemand` channels are written from a change until it is acknowledged.
//
// Client: reads the chunks into record 0, applies each channel's delta to the state it holds,
// creates the entities it does not have, acknowledges every chunk and keeps a loss statistic. A
// malformed chunk ends the network game (NETWORK_FAIL) and is not acknowledged.
//
// Nothing a client sends is trusted: a wrong or stale acknowledgement is logged and ignored, and a
// client that lets a channel's history reach kMaxStates or stops acknowledging is disconnected.
//
// Also: the replicated objects' global ids (from 0 again with every creation), the car designs kept
// for the snapshots, and the UI-game remote calls (`UiGameRpc`).
//
// One per process (made and destroyed with the world systems). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/UiGameRpc.h"

class BaseEntity;
class BitStreamDelta;
struct ClassDescriptor;
class EngineEntity;
class EntityWorld;
class EntityWorldSystem;
class NetworkSystem;
class SnapshotStaticObject;
struct MetricsInstance;
struct SnapshotContext;

// Chunk and control-state numbers: 0 is none, the successor of 0xFFFFFFFF is 1.
namespace SnapshotSerial {
inline u32 Next(u32 n) { return n == 0xFFFFFFFFu ? 1u : n + 1u; }
// b is newer than a.
inline bool Newer(u32 a, u32 b) { return (a < b && b - a < 0x7FFFFFFFu) || (b < a && a - b > 0x7FFFFFFFu); }
// Numbers after a up to b (b newer than a), 0 not counted.
inline u32 Distance(u32 a, u32 b) { return b - a - ((b < a) ? 1u : 0u); }
}  // namespace SnapshotSerial

// The replicated component types of channel 0's component record, in ascending id (below 128). The
// component registry of the entity tables fills it; empty: no record at all.
struct ReplicatedComponentType {
  u32 id = 0;
  void (*write)(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  bool (*read)(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  void (*absent)(BaseEntity& entity) = nullptr;
};

class SnapshotManager : public GlobalSystem<SnapshotManager> {
 public:
  static constexpr u32 kMaxClients = 32;
  static constexpr u32 kFirstWorldSystemId = 256;
  static constexpr u32 kFirstEntityId = 512;
  // The battle rules' record (RulesStateChannel.h): one Auto channel per client, written for that
  // client's slot; the last id of the world systems' range, which no system takes.
  static constexpr u32 kRulesOwner = kFirstEntityId - 1;
  static constexpr u32 kNoOwner = 0xFFFFFFFFu;
  // The entity's record: its own state, then for channel 0 its component record.
  void WriteEntityRecord(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& stream);
  static constexpr u32 kChunkBufferBytes = 65536;
  static constexpr u32 kMaxChannels = 65536;
  static constexpr u32 kHashBuckets = 131072;
  // A channel's history never holds more: a client that lets it grow this far is disconnected.
  static constexpr u32 kMaxStates = 256;
  static constexpr u32 kLossBits = 128;
  static constexpr u32 kStateStatBytes = 312;
  static constexpr f64 kAckTimeout = 15.0;
  static constexpr u32 kAckTimeoutBuilds = 20;
  static constexpr u32 kGapThreshold = 32;
  static constexpr u32 kRememberedPairs = 256;
  static constexpr u8 kSnapshotId = 136;
  static constexpr u8 kInitialStateId = 140;
  static constexpr u8 kAckId = 162;
  // Channels each served client's snapshots hold room for from its start: the pool's slots, the
  // client's sets, index and work list, and the build's list. A battle's live world (the level, a car
  // for every player slot, the drones and shots out) stays well inside it; wrecks that stay for the
  // level grow it, and past this room the heap serves as before.
  static constexpr u32 kClientChannelRoom = 1024;

  enum Mode : i32 { kUnset = -1, kAuto = 0, kOnDemand = 1 };

  // One cache line: a baseline read at every build for every client, so the number and the bits of
  // a small state come in one fetch. Bits past the inline room live in a pooled block (or on the
  // heap when larger still); `View` reads them as a stream.
  struct RepState {
    static constexpr u32 kInlineBytes = 36;
    u32 number = 0;
    u32 bitCount = 0;
    f64 time = 0.0;
    u8* bytes = inlineBytes;
    // The version of the shared record these bits hold (0: not a shared record), see SharedRecord.
    u32 version = 0;
    u8 inlineBytes[kInlineBytes];
    u32 ByteCount() const { return (bitCount + 7) >> 3; }
  };
  // What a build reads of a resting channel (through the history's size) lies in its first cache
  // line; the pool puts each channel on a line of its own.
  // Where a channel history goes past its inline room: blocks kept for reuse, since channels come and
  // go with every shot (SnapshotManager.cpp).
  struct HistorySpill {
    static IAllocator* Get();
  };
  struct RepChannel {
    u32 owner = kNoOwner;
    i32 index = 0;
    i32 mode = kUnset;
    i32 numSkippedBuild = 0;
    i32 numSkippedUnchanged = 0;
    i32 lastBuild = -1;
    u32 dirtyNumber = 0;
    u32 newest = 0;  // the number of the last state in the history, 0: none
    RepState* acked = nullptr;
    u32 ackedVersion = 0;         // the acknowledged state's shared-record version, 0: none
    u32 slot = 0;                 // place in the client's channel vector
    // Oldest first; a channel's acknowledged history is short, so it stays inside the channel (a shot
    // lives a second and must not take a heap block for its history). Eight: a state a snapshot, and
    // a client's acknowledgement comes a few snapshots after it. A lossy link leaves more states
    // unacknowledged: the longer history's block comes back for the next channel (HistorySpill).
    InlineVector<RepState*, 8, HistorySpill> history;
    u32 autoSlot = kNoOwner;      // place in the Auto set, kNoOwner: not there
    u32 dirtySlot = kNoOwner;     // place in the dirty OnDemand set
    u32 AckStateId() const { return acked ? acked->number : 0; }
    u32 StateCount() const { return history.Size(); }
  };
  struct SentSnapshot {
    u32 number = 0;
    Vector<u64> pairs;  // owner << 8 | channel index
  };
  struct BuildStats {
    u32 maxChunks = 0, chunks = 0, skipped = 0, unchanged = 0, changed = 0, maxStateCount = 0, overMtu = 0;
  };
  static constexpr u32 kUnresolved = 0xFFFFFFFEu;
  // A channel of a build's work list; owner and index copied so that ordering reads no channel.
  struct WorkEntry {
    RepChannel* channel;
    BaseEntity* entity;
    const EngineEntity* root;
    u32 depth;
    u32 owner;
    i32 index;
    u32 shared = kUnresolved;  // the channel's shared record, kNoOwner: none, kUnresolved: not looked up
  };
  // The plain form of one entity channel whose records are the same for every client, written once a
  // frame and held by every client's build against its acknowledged state. The version names the
  // form: it grows whenever this frame's form differs from the last one written, so a channel whose
  // acknowledged state holds the current version rests without a write or a look at its state.
  // Every entity channel has one; only those of the listed classes (`shares`) hold a plain form,
  // the others keep the frame's look-up alone.
  struct SharedRecord {
    u32 owner = kNoOwner;
    i32 index = 0;
    bool shares = false;
    u32 stamp = 0;  // the frame it was written in, 0: never
    u32 version = 0;
    u32 bitCount = 0;
    // The entity and its tree as this frame's first build found them (every later build of the
    // frame takes them from here).
    u32 lookupStamp = 0;
    u32 depth = 0;
    BaseEntity* entity = nullptr;
    const EngineEntity* root = nullptr;
    Vector<u8> bytes;  // the form's bytes and room for a two-word read past them
    // The record coded against the acknowledged version `codedBase` in frame `codedStamp`: the bits
    // that went into the chunk and the copy kept as the new state. Every client whose acknowledged
    // state holds that version gets the same bits, so the frame's later builds take them from here.
    u32 codedStamp = 0;
    u32 codedBase = 0;
    u32 codedBits = 0;
    u32 copyBits = 0;
    bool codedChanged = false;
    bool codedDiffers = false;  // the base's bits were held against this frame's form and differ
    Vector<u8> coded;
    Vector<u8> copy;
  };
  struct Client {
    bool active = false;
    bool ready = false;
    u32 snapshotNum = 0;
    u32 ackSnapshotNum = 0;
    u32 numInitChunks = 0;
    f64 lastBuildTime = 0.0, lastSendTime = 0.0, lastAckTime = 0.0;
    Vector<RepChannel*> channels;
    HashIndex index;
    Vector<RepChannel*> autoSet;
    Vector<RepChannel*> dirtySet;
    // Grows with every change of the two sets; the work list kept from the last build, in its build
    // order, stands while its version is the sets' version.
    u32 setsVersion = 0;
    u32 workVersion = 0xFFFFFFFFu;
    Vector<WorkEntry> work;
    u64 loss[2] = {};
    // The ring of chunks sent and not acknowledged, oldest first.
    Vector<SentSnapshot> ring;
    u32 ringHead = 0, ringCount = 0;
    BuildStats stats;
    u32 sizes[64] = {};
    u32 sizeCount = 0;
    u32 statesCreated = 0, statesDestroyed = 0;
    // Since the record started: on the server the chunks sent, the acknowledgements taken and the
    // chunk bytes sent; on a client (record 0) the chunks read, the acknowledgements sent and the
    // chunk bytes read.
    u64 chunkCount = 0, ackCount = 0, chunkBytes = 0;
    // Telemetry, labelled with the client number (null while the registry is not started).
    MetricsInstance* metrics[8] = {};
  };
  enum Metric : u32 {
    kMetricChunkBytes,
    kMetricHistoryLength,
    kMetricChannelsCreated,
    kMetricChannelsDestroyed,
    kMetricStoredBytes,
    kMetricReleasedBytes,
    kMetricStatesCreated,
    kMetricStatesDestroyed,
  };

  SnapshotManager();
  ~SnapshotManager();
  SnapshotManager(const SnapshotManager&) = delete;
  SnapshotManager& operator=(const SnapshotManager&) = delete;

  // The network system asked (null: `GNetworkSystem`) and the world new entities are made in.
  void SetNetwork(NetworkSystem* network) { m_network = network; }
  // Whether this manager asks `network` (its own, or the process's when it names none).
  bool ServesNetwork(const NetworkSystem* network) const { return Net() == network; }
  void SetWorld(EntityWorld* world) { m_world = world; }
  // Routes the entity layer's and the world-state table's calls here (the process's one manager
  // installs itself when made).
  void InstallListeners();
  void RemoveListeners();

  // ---- registrations (always fill the tables) ----
  void RegisterStaticObject(u32 id);
  void UnregisterStaticObject(u32 id);
  void RegisterWorldSystem(u32 id, EntityWorldSystem& system);
  void ReleaseWorldSystems();
  // Registers every system of the world under 256 + its index.
  void RegisterWorldSystems(const EntityWorld& world);
  void RegisterEntity(BaseEntity& entity);
  void ReleaseEntityChannels(const EngineEntity& entity);
  void SetComponentTypes(const ReplicatedComponentType* types, u32 count);
  // One more type in the list (in place of a listed one of the same id), the order kept.
  void AddComponentType(const ReplicatedComponentType& type);
  // The listed types, in ascending id (the replays record and restore the same component data).
  const ReplicatedComponentType* ComponentTypes(u32& count) const {
    count = m_components.Size();
    return m_components.Data();
  }
  // Entities of exactly this class write records that do not depend on the receiving client (their
  // writers read nothing of the context but the channel): each channel's plain form is written once a
  // frame and shared by every client's build, and so is its record coded against each acknowledged
  // version the frame's clients hold. Subclasses are not included. At most kSharedClasses.
  static void ShareRecordsOf(const ClassDescriptor& cls);
  static constexpr u32 kSharedClasses = 32;
  // The live records that hold a shared plain form.
  u32 SharedRecords() const;

  // ---- server (nothing unless the network is active and a server) ----
  void SV_Update();
  void SV_Update(f64 now, f64 gameTime, f32 lastFrameDuration);
  void BuildSnapshot(u32 client);
  void OnSnapshotAck(u32 client, u32 number);
  f32 GetLossRate(u32 client) const;
  void StartClient(u32 client);
  void ResetClient(u32 client);
  void ResetAll();
  void MarkDirty(u32 owner, i32 channel);
  void MarkDirty(const EntityWorldSystem& system, i32 channel);
  void ApplySettings(u32 owner);
  // One extra chunk for the client with the owner's channels (an entity with its tree, or a system).
  void SendNow(u32 client, EngineEntity* entity, EntityWorldSystem* system);

  // ---- client ----
  void CL_ReadSnapshot(BitStream& stream);
  f32 CL_GetLossRate() const;
  void CL_StartClient(u32 clientNum);
  // The battle connection ended: record 0 starts again.
  void CL_Reset() { ResetRecord(m_clients[0]); }
  f64 CL_ServerTime() const { return m_serverTime; }

  // ---- queries ----
  const Client& ClientRecord(u32 client) const { return m_clients[client]; }
  const RepChannel* FindChannel(u32 client, u32 owner, i32 index) const;
  u32 BuildCounter() const { return m_buildCounter; }
  u32 ServerFrameRate() const { return m_frameRate; }
  u64 LiveStates() const { return m_statePool.LiveCount(); }
  u64 LiveChannels() const { return m_channelPool.LiveCount(); }
  // The channels the pool holds room for at once (its blocks stay until the manager goes), and the
  // build's work list's room.
  u64 ChannelRoom() const { return m_channelPool.PeakLiveCount(); }
  u32 BuildRoom() const { return m_work.Capacity(); }
  // An entity owner's description when the entity lives, else "NetGuid %d", into `out`.
  const char* DescribeOwner(u32 owner, char* out, u32 size) const;
  // Every client record's sent chunks and channels with their states, at INFO (after a read error).
  void DumpSnapshots() const;
  // Client: one chunk header's server frame rate; a drop below 25 is reported with the frames around it.
  void OnServerFrameRate(u32 value, f64 now);
  // The developer window's content, drawn into the open frame of the current immediate-mode context
  // (none open: nothing). A server shows its clients' replication, a client what it receives.
  void DrawDebugWindow() const;
  // The chunk bytes a client's builds cut their snapshots at: the split size setting within what the
  // client's path carries (its MTU less 100 above 1100, else the MTU up to 1000).
  u32 ChunkSizeLimit(u32 client) const;
  static constexpr u32 kFrameRateHistory = 40;
  u32 FrameRateSamples() const { return m_fpsCount; }

  // ---- what the world systems had of it before ----
  static u32 NextGlobalId() { return s_nextGlobalId++; }
  static u32 PeekGlobalId() { return s_nextGlobalId; }
  Vector<u32>& StoredCarDesigns() { return m_storedDesigns; }
  // Every entry of the world-state object table back to unchanged, and no stored car design.
  void ResetStaticObjects();
  void DestroyStoredCarDesigns() { m_storedDesigns.Free(); }

 private:
  struct SystemOwner {
    u32 id;
    EntityWorldSystem* system;
  };
  struct Build {
    u32 client = 0;
    bool initial = false;
    bool reliable = false;
    bool forced = false;
    u32 chunkNumber = 0;
    u32 headerEnd = 0;
    u32 chunks = 0;
    u32 bytes = 0;
    u32 maxChunkBytes = 0;
    u32 overMtu = 0;
    Vector<u64> pairs;
  };

  NetworkSystem* Net() const;
  bool Serving() const;
  u32 FirstServed() const;
  RepChannel* Find(Client& c, u32 owner, i32 index) const;
  RepChannel* CreateChannel(Client& c, u32 owner, i32 index);
  void DestroyChannel(Client& c, RepChannel* channel);
  void SetMode(Client& c, RepChannel& channel, i32 mode);
  void MarkChannel(Client& c, RepChannel& channel);
  void FreeState(Client& c, RepState* state, u32 statBytes = kStateStatBytes);
  RepState* NewState(u32 number, f64 time);
  // The state's bits become the first bitCount bits of `from`.
  void StoreBits(RepState& state, const BitStream& from) { StoreBits(state, from.data, from.bitsUsed); }
  void StoreBits(RepState& state, const u8* from, u32 bits);
  void ReleaseBits(RepState& state);
  // A read-only stream over the state's bits (one at a time: the next call re-aims it).
  BitStream& View(const RepState& state);
  void CreateMetrics(Client& c, u32 label);
  static void Count(Client& c, Metric metric, f64 amount);
  void ResetRecord(Client& c);
  void CreateClientChannels(u32 client);
  void KeepChannelRoom(Client& c);
  i32 ModeOf(u32 owner, i32 index) const;
  i32 ChannelCountOf(u32 owner) const;
  EntityWorldSystem* SystemOf(u32 id) const;
  u32 IdOf(const EntityWorldSystem& system) const;

  void PrepareBuild(u32 client);
  void BeginChunk();
  void CloseChunk();
  void WriteChannel(RepChannel& channel, BaseEntity* entity, u32 shared = kNoOwner);
  u32 SharedSlotOf(u32 owner, i32 index, const BaseEntity& entity);
  void ReleaseShared(u32 owner);
  // This frame's plain form of the record (written when the frame has none yet).
  SharedRecord& FreshShared(u32 slot, BaseEntity& entity, const SnapshotContext& context);
  void WriteTree(EngineEntity& entity);
  void CheckAckTimeout(u32 client);
  void PushSent(Client& c, u32 number, const Vector<u64>& pairs);
  void PublishBuild();

  bool ReadChannel(u32 chunk, RepChannel& channel, BitStream& stream);
  void FailSnapshot(BitStream& stream, const char* why);
  static void SetLossBits(u64 loss[2], u32 after, u32 upTo);

  NetworkSystem* m_network = nullptr;
  EntityWorld* m_world = nullptr;
  ObjectPool m_channelPool;
  ObjectPool m_statePool;
  ObjectPool m_bitsPool;  // blocks for the bits of states past their inline room
  ObjectPool m_largeBitsPool;  // and for those past a pooled block
  BitStream m_view;
  Client m_clients[kMaxClients];
  bool m_staticIds[256] = {};
  Vector<SystemOwner> m_systems;
  Vector<ReplicatedComponentType> m_components;
  Vector<SharedRecord> m_shared;
  Vector<u32> m_freeShared;
  HashIndex m_sharedIndex;
  // Names the frame of shared records: every SV_Update and every send outside it takes a new one.
  u32 m_shareStamp = 1;
  u32 m_stampClients = 0;  // the clients that may be built under the stamp (with one, no coded form is kept)
  bool m_inUpdate = false;
  static inline const ClassDescriptor* s_sharedClasses[kSharedClasses] = {};
  static inline u32 s_sharedClassCount = 0;
  Vector<WorkEntry> m_work;
  Build m_build;
  BitStream m_chunk;
  BitStream m_scratch;
  BitStream m_coded;  // a shared record's coded bits, written apart for every client of their base
  u32 m_buildCounter = 0;
  u32 m_cursor = 0;
  u32 m_frameRate = 0;
  bool m_listening = false;
  f64 m_now = 0.0;
  f64 m_gameTime = 0.0;
  // Client side.
  f64 m_serverTime = 0.0;
  f64 m_lossWarnTime = -1.0e9;
  f32 m_lossWarned = -1.0f;
  u32 m_fps[kFrameRateHistory] = {};
  u32 m_fpsCount = 0;
  f64 m_fpsSampleTime = -1.0e9;
  f64 m_fpsReportTime = -1.0e9;
  i32 m_fpsCountdown = -1;  // samples until the pending report, -1: none pending
  u64 m_remembered[kRememberedPairs] = {};
  u32 m_rememberedCount = 0;

  Vector<u32> m_storedDesigns;
  static inline u32 s_nextGlobalId = 0;
};

// The UI-game remote calls: UiGameRpc.h.
