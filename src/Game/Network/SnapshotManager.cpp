/*
 * Builds delta-coded snapshots of the replicated world for the served clients, and reads them on
 * the client. A server build walks a client's Auto and dirty channels, codes each against its last
 * acknowledged state, stores the new state and notes the channel in a ring of sent chunks. An
 * acknowledgement finds that ring record, makes its states the new bases and frees the older ones.
 * The client keeps matching histories in record 0 and looks up the base each record names. Hooks
 * from InstallListeners bring in changes, and shared records let one written entity form serve
 * several clients in a frame.
 */
#include "Game/Network/SnapshotManager.h"

#include "Core/Memory/RecyclingAllocator.h"

#include "Game/Network/ClientViews.h"

#include "Engine/UI/ImGui.h"

#include "Game/Network/RulesStateChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/BattleNetworkSystem.h"
#include "Game/Network/EntityNotifications.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SessionMessages.h"
#include "Net/MetricsRegistry.h"

namespace snapshotmanager_detail {
// The level the detailed logs are tested against; at 1, those that ask for 2 or more do not print.
constexpr u32 kNetworkLogVerbosity = 1;
// Ends an entity's list of component records. Written component ids stay below 128, so the marker
// is larger than any of them and passes the reader's test that ids rise.
constexpr u32 kEndMarker = 255;
// A pooled block holds the bits of a state up to a stream's inline room, with the word slack; a large
// pooled block (4 KiB) those of the few large records, which change often enough that a heap block
// for each of their states would come and go every snapshot.
constexpr u32 kStateBlockBytes = BitStream::kInlineBytes + BitStream::kSlackBytes;
constexpr u32 kLargeStateBlockBytes = 16 * BitStream::kInlineBytes + BitStream::kSlackBytes;

// Packs owner and channel index into one number, the index in the low eight bits: owner 600 with
// index 2 gives 153602. Readers unpack it with >> 8 and & 0xFF, so an index must stay below 256.
u64 Pair(u32 owner, i32 index) { return (u64(owner) << 8) | u64(u32(index) & 0xFF); }

bool IsBase(const EngineEntity* e) { return e && e->IsA(BaseEntity::s_class); }

// Null both when no entity has the id and when the entity is not a BaseEntity; callers treat
// either as an owner that is gone.
BaseEntity* EntityOwner(u32 owner) {
  EngineEntity* e = EntityList::GetByNetworkId(owner);
  return IsBase(e) ? static_cast<BaseEntity*>(e) : nullptr;
}

// An index outside the settings' channel count is logged and answered with kAuto, so a wrong index
// still gives the channel a mode that is offered to builds.
i32 SettingsMode(const ReplicationSettings& settings, u32 value, i32 index) {
  if (index < 0 || index >= settings.channelCount) {
    CORE_LOG(LOG_ERROR, "ReplicationSettings. Channel index out of range: index=%d, count=%d", index,
             settings.channelCount);
    return SnapshotManager::kAuto;
  }
  return i32(value);
}

const char* ModeName(i32 mode) { return mode == 0 ? "Auto" : mode == 1 ? "OnDemand" : "unk"; }

// At least n bytes; the room grows by doubling, so a record that grows a byte at a time does not
// take a block each time.
void Fit(Vector<u8>& v, u32 n) {
  // The vector never shrinks here, so its size may exceed the record and the caller keeps the real
  // length apart. Asked for 65 bytes with room for 64 it reserves 128; an empty vector asked for 5
  // reserves 64.
  if (v.Size() >= n) return;
  if (v.Capacity() < n) v.Reserve(std::max(std::max(n, 2 * v.Capacity()), 64u));
  v.Resize(n);
}

// Appends the first `bits` bits of `from` (most significant first, as a stream holds them).
void AppendBits(BitStream& to, const u8* from, u32 bits) {
  // Whole bytes go in one call, then the one to seven bits left are taken from the top of the next
  // byte. For 19 bits, 16 are copied and the last three come from from[2] >> 5.
  to.WriteBits(from, bits & ~7u);
  if (const u32 r = bits & 7) to.WriteUIntBits(u32(from[bits >> 3]) >> (8 - r), r);
}

// Cuts the stream back to `bits`: the bits after it are cleared, so later writes start clean.
void Rewind(BitStream& s, u32 bits) {
  // The old end is taken before the cut, since the clearing below must reach as far as the earlier
  // writes did.
  const u32 end = s.BytesUsed();
  s.bitsUsed = bits;
  const u32 byte = bits >> 3;
  // Keeps the leading bits of the last partial byte: cutting to 19 bits leaves a mask of 0xE0, the
  // top three bits of byte 2.
  if (bits & 7) s.data[byte] &= u8(0xFF00u >> (bits & 7));
  const u32 from = (bits + 7) >> 3;
  if (end > from) std::memset(s.data + from, 0, end - from);
  (void)byte;
}

// The manager the hooks work for. They are lambdas without captures, so they look it up here at
// each call and leave the manager's part out while it is null.
SnapshotManager* s_listening = nullptr;
SnapshotManager* Installed() { return s_listening; }

// Drops the first n states of a history (their owner frees them).
template <class History>
void DropFront(History& history, u32 n) {
  // The remaining pointers keep their order, because histories are searched and pruned by
  // position. The first n states must be freed before this call, as their pointers are overwritten
  // here.
  if (n == 0) return;
  const u32 size = history.Size();
  for (u32 i = n; i < size; ++i) history[i - n] = history[i];
  history.Resize(size - n);
}
}  // namespace snapshotmanager_detail

using namespace snapshotmanager_detail;

namespace {
// A history past its inline eight doubles to sixteen: those blocks are kept for the next channel, and
// made ahead when the manager starts, so that a lossy battle's channels (a few hundred at its worst)
// take none from the heap as they go; longer histories are rare and go to the heap.
constexpr u32 kKeptHistorySpills = 512;
constexpr size_t kHistorySpillBytes = sizeof(SnapshotManager::RepState*) * 16;
constinit RecyclingAllocator s_historySpills(kKeptHistorySpills);
}  // namespace
IAllocator* SnapshotManager::HistorySpill::Get() { return &s_historySpills; }

SnapshotManager::SnapshotManager() {
  s_nextGlobalId = 0;
  m_channelPool.Init("RepChannel", sizeof(RepChannel), 0, 0xFFFF, 64, nullptr);
  s_historySpills.Keep(kHistorySpillBytes, alignof(RepState*), kKeptHistorySpills);
  // States on cache-line bounds: each is read in one fetch.
  m_statePool.Init("RepState", sizeof(RepState), 0, 0xFFFF, 64, nullptr);
  m_bitsPool.Init("RepStateBits", kStateBlockBytes, 0, 0xFFFF, 16, nullptr);
  m_largeBitsPool.Init("RepStateLargeBits", kLargeStateBlockBytes, 0, 0xFFFF, 8, nullptr);
  m_chunk.ReserveBits(kChunkBufferBytes * 8);
  m_build.pairs.Reserve(64);
  CORE_LOG(LOG_INFO, "RepStates pool size: %d", int(sizeof(RepState)));
  // Objects registered before this manager existed had no listener to report them here, so the
  // table is scanned once for those already in it.
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get())
    for (u32 id = 0; id < SnapshotStaticObjects::kMaxObjects; ++id)
      if (table->Find(id)) m_staticIds[id] = true;
}

SnapshotManager::~SnapshotManager() {
  // The records are emptied while the pools still stand: destroying a channel hands its states and
  // their bits back to the pools, and bits too large for a pool go back to the heap only this way.
  for (Client& c : m_clients) ResetRecord(c);
  RemoveListeners();
  m_channelPool.ReleaseAll(true);
  m_statePool.ReleaseAll(true);
  m_bitsPool.ReleaseAll(true);
  m_largeBitsPool.ReleaseAll(true);
}

void SnapshotManager::InstallListeners() {
  m_listening = true;
  s_listening = this;
  EngineEntity::s_networkHooks.requestSync = [](EngineEntity* e, u32) {
    if (SnapshotManager* m = Installed()) m->MarkDirty(e->NetworkId(), -1);
  };
  EngineEntity::s_networkHooks.entityCreated = [](EngineEntity* e) {
    if (SnapshotManager* m = Installed(); m && IsBase(e)) m->RegisterEntity(*static_cast<BaseEntity*>(e));
  };
  // A networked world's entity with an id is the server's to remove: on a client it outlives its parent.
  EngineEntity::s_networkHooks.replicates = [](EngineEntity* e) {
    return e->NetworkId() != kNoNetworkId && e->World() && e->World()->NetworkSystem() != nullptr;
  };
  EngineEntity::s_networkHooks.entityGone = [](EngineEntity* e) {
    EntityNotification::OnNetworkEntityDestroyed(*e);
    if (SnapshotManager* m = Installed()) m->ReleaseEntityChannels(*e);
  };
  BaseEntity::s_netHooks.channelsChanged = [](BaseEntity& e) {
    if (SnapshotManager* m = Installed()) m->ApplySettings(e.NetworkId());
  };
  EntityWorldSystem::s_netHooks.markDirty = [](EntityWorldSystem& s, i32 channel) {
    if (SnapshotManager* m = Installed()) m->MarkDirty(s, channel);
  };
  EntityWorldSystem::s_netHooks.settingsChanged = [](EntityWorldSystem& s) {
    if (SnapshotManager* m = Installed()) {
      const u32 id = m->IdOf(s);
      if (id != kNoOwner) m->ApplySettings(id);
    }
  };
  SnapshotStaticObjects::s_listener.registered = [](u32 id) {
    if (SnapshotManager* m = Installed()) m->RegisterStaticObject(id);
  };
  SnapshotStaticObjects::s_listener.unregistered = [](u32 id) {
    if (SnapshotManager* m = Installed()) m->UnregisterStaticObject(id);
  };
  SnapshotStaticObjects::s_listener.dirty = [](u32 id) {
    if (SnapshotManager* m = Installed()) m->MarkDirty(id, -1);
  };
  EntityNotification::Install();
  GameMessages::SetServerHandler(kAckId, [](u32 clientNum, BitStream& stream) {
    const u32 number = stream.ReadUInt32Value();
    SnapshotManager* m = Installed();
    if (!m || !stream.m_lastReadOK) return;
    // An acknowledgement can arrive between updates, so the time is refreshed here; OnSnapshotAck
    // stores it as the client's last acknowledgement time, on which the timeouts rest.
    m->m_now = g_FrameTimer.realTime;
    m->OnSnapshotAck(clientNum, number);
  });
}

void SnapshotManager::RemoveListeners() {
  if (!m_listening) return;
  m_listening = false;
  // Another manager may have installed itself since. The hooks are then its own and must stay.
  if (s_listening != this) return;
  s_listening = nullptr;
  EngineEntity::s_networkHooks.requestSync = nullptr;
  EngineEntity::s_networkHooks.entityCreated = nullptr;
  EngineEntity::s_networkHooks.entityGone = nullptr;
  EngineEntity::s_networkHooks.replicates = nullptr;
  BaseEntity::s_netHooks.channelsChanged = nullptr;
  EntityWorldSystem::s_netHooks = EntityWorldSystem::NetHooks{};
  SnapshotStaticObjects::s_listener = SnapshotStaticObjects::Listener{};
  GameMessages::SetServerHandler(kAckId, nullptr);
  EntityNotification::Remove();
}

// ---------------------------------------------------------------------------- owners and channels

NetworkSystem* SnapshotManager::Net() const { return m_network ? m_network : GNetworkSystem; }

bool SnapshotManager::Serving() const {
  const NetworkSystem* net = Net();
  return net && net->IsActive() && net->IsServer();
}

// A dedicated server serves from slot 0. In any other case serving starts at slot 1 and record 0
// is left out, which is also the record the client side reads into.
u32 SnapshotManager::FirstServed() const {
  const NetworkSystem* net = Net();
  return net && net->IsDedicated() ? 0u : 1u;
}

EntityWorldSystem* SnapshotManager::SystemOf(u32 id) const {
  for (const SystemOwner& o : m_systems)
    if (o.id == id) return o.system;
  return nullptr;
}

u32 SnapshotManager::IdOf(const EntityWorldSystem& system) const {
  for (const SystemOwner& o : m_systems)
    if (o.system == &system) return o.id;
  return kNoOwner;
}

// The number alone tells the kind of owner, tested in rising ranges. The rules' owner is tested
// ahead of the world systems so that it is not looked up as one of them. An owner that is not
// found has 0 channels.
i32 SnapshotManager::ChannelCountOf(u32 owner) const {
  if (owner < kFirstWorldSystemId) return m_staticIds[owner] ? 1 : 0;
  if (owner == kRulesOwner) return RulesState().write ? 1 : 0;
  if (owner < kFirstEntityId) {
    const EntityWorldSystem* s = SystemOf(owner);
    return s ? s->Replication().channelCount : 0;
  }
  const BaseEntity* e = EntityOwner(owner);
  return e ? e->Replication().channelCount : 0;
}

i32 SnapshotManager::ModeOf(u32 owner, i32 index) const {
  // A world-state object has one channel, offered at every build; its skip query and the unchanged
  // test keep it out of the chunks while it rests.
  if (owner < kFirstWorldSystemId) return kAuto;
  // An owner that cannot be found answers kAuto instead of failing. The rules' record also ends up
  // there, since no system is registered under its number.
  if (owner < kFirstEntityId) {
    const EntityWorldSystem* s = SystemOf(owner);
    return s ? SettingsMode(s->Replication(), s->ReplicationChannel(index), index) : kAuto;
  }
  const BaseEntity* e = EntityOwner(owner);
  return e ? SettingsMode(e->Replication(), e->ReplicationChannel(index), index) : kAuto;
}

SnapshotManager::RepChannel* SnapshotManager::Find(Client& c, u32 owner, i32 index) const {
  // One chain of the index can hold several owners and every channel of each, so both numbers are
  // compared on every step.
  for (u32 i = c.index.First(owner); i != HashIndex::kNone; i = c.index.Next(i)) {
    RepChannel* ch = c.channels[i];
    if (ch->owner == owner && ch->index == index) return ch;
  }
  return nullptr;
}

const SnapshotManager::RepChannel* SnapshotManager::FindChannel(u32 client, u32 owner, i32 index) const {
  if (client >= kMaxClients) return nullptr;
  return Find(const_cast<Client&>(m_clients[client]), owner, index);
}

// The channel's slot is its position in c.channels, and the index maps the owner to that position,
// so list and index must change together. Nothing here looks for an existing channel of the same
// owner and index; callers that may meet one ask Find first. The server's callers follow with
// SetMode, which puts the channel into its set. Null means the client is at its limit.
SnapshotManager::RepChannel* SnapshotManager::CreateChannel(Client& c, u32 owner, i32 index) {
  if (c.channels.Size() >= kMaxChannels) {
    CORE_LOG(LOG_ERROR, "SnapshotManager: no room for channel %u:%d (%u channels)", owner, index, kMaxChannels);
    return nullptr;
  }
  if (!c.index.IsAllocated()) c.index.Reset(kHashBuckets);
  RepChannel* ch = m_channelPool.New<RepChannel>();
  Count(c, kMetricChannelsCreated, 1.0);
  ch->owner = owner;
  ch->index = index;
  ch->slot = c.channels.Size();
  c.channels.PushBack(ch);
  c.index.Add(owner, ch->slot);
  return ch;
}

namespace snapshotmanager_detail {
// What a state's bits cost beyond the state, counted as a stream of their own would hold them: past
// its inline room, twice that room or the bits' size, whichever is more.
u32 HeapBytes(const SnapshotManager::RepState& s) {
  return s.bitCount > BitStream::kInlineBits ? std::max(2 * BitStream::kInlineBits, s.bitCount) / 8 : 0;
}
// The bytes a state's storage holds: its bits and the word slack that lets a read load whole words.
u32 StorageBytes(u32 byteCount) {
  // The result also tells where the bytes live: StoreBits and ReleaseBits each work it out from
  // the byte count and compare it with the block sizes. Both must get the same answer for a state,
  // or a block would go back to a pool it did not come from.
  if (byteCount + 8 <= SnapshotManager::RepState::kInlineBytes) return SnapshotManager::RepState::kInlineBytes;
  if (byteCount + 8 <= kStateBlockBytes) return kStateBlockBytes;
  if (byteCount + BitStream::kSlackBytes <= kLargeStateBlockBytes) return kLargeStateBlockBytes;
  return (byteCount + BitStream::kSlackBytes + 15) & ~15u;
}
}  // namespace snapshotmanager_detail

static_assert(sizeof(SnapshotManager::RepState) == 64, "a state is one cache line");

namespace snapshotmanager_detail {
// Below this many bits a record's plain form can stand for its coded form.
constexpr u32 kProbeBits = 2048 * 8;

// The first `bits` bits of a and b are the same; both have room for a 16-byte read.
bool SameBits(const u8* a, const u8* b, u32 bits) {
  const u32 full = bits >> 3;
  if (bits <= 128) {
    // Two words, the bits past the record masked off.
    u64 x[2], y[2];
    std::memcpy(x, a, 16);
    std::memcpy(y, b, 16);
    // The byte swap puts the first bit of the stream at the top of its word, so a mask of leading
    // ones keeps just the record's bits. For 70 bits the first word counts in full and m1 keeps
    // the top six bits of the second; for 0 bits both masks are 0 and the records are equal.
    const u64 x0 = __builtin_bswap64(x[0] ^ y[0]), x1 = __builtin_bswap64(x[1] ^ y[1]);
    // Shifting a 64-bit word by 64 is undefined in C++, so lengths that reach or pass a word's end
    // are chosen apart instead of shifted.
    const u64 m0 = bits >= 64 ? ~u64(0) : ~(~u64(0) >> bits);
    const u64 m1 = bits >= 128 ? ~u64(0) : bits <= 64 ? 0 : ~(~u64(0) >> (bits - 64));
    return ((x0 & m0) | (x1 & m1)) == 0;
  }
  if (full && std::memcmp(a, b, full) != 0) return false;
  if (!(bits & 7)) return true;
  const u8 mask = u8(0xFF00u >> (bits & 7));
  return ((a[full] ^ b[full]) & mask) == 0;
}

// The stream's bits are the state's bits (the stream's slack and the state's inline bytes give both
// sides their 16 bytes).
bool SameBits(const BitStream& s, const SnapshotManager::RepState& state) {
  static_assert(SnapshotManager::RepState::kInlineBytes >= 16 && BitStream::kSlackBytes >= 16);
  // The lengths are compared first, as SameBits takes one length for both sides and would call a
  // record equal to a longer one that starts with it.
  return s.bitsUsed == state.bitCount && SameBits(s.data, state.bytes, s.bitsUsed);
}
}  // namespace snapshotmanager_detail

SnapshotManager::RepState* SnapshotManager::NewState(u32 number, f64 time) {
  RepState* s = m_statePool.New<RepState>();
  s->number = number;
  s->time = time;
  return s;
}

void SnapshotManager::StoreBits(RepState& s, const u8* from, u32 bits) {
  // Releasing first returns an old block when a state is filled again, and points s.bytes at the
  // inline room, so the inline size needs no branch below. With 0 bits the state stays empty and
  // inline.
  ReleaseBits(s);
  if (bits == 0) return;
  const u32 n = (bits + 7) >> 3;
  const u32 room = StorageBytes(n);
  if (room == kStateBlockBytes)
    s.bytes = static_cast<u8*>(m_bitsPool.Allocate());
  else if (room == kLargeStateBlockBytes)
    s.bytes = static_cast<u8*>(m_largeBitsPool.Allocate());
  else if (room != RepState::kInlineBytes)
    s.bytes = static_cast<u8*>(GlobalHeap::Alloc(room));
  std::memcpy(s.bytes, from, n);
  // Clears what follows the last bit in its byte: 19 bits take three bytes, and the third keeps
  // its top three bits.
  if (bits & 7) s.bytes[n - 1] &= u8(0xFF00u >> (bits & 7));
  s.bitCount = bits;
}

void SnapshotManager::ReleaseBits(RepState& s) {
  if (s.bytes != s.inlineBytes) {
    // The room is worked out from the bit count the bytes were stored with, which is why the count
    // is set to 0 only at the end.
    const u32 room = StorageBytes(s.ByteCount());
    if (room == kStateBlockBytes)
      m_bitsPool.Free(s.bytes);
    else if (room == kLargeStateBlockBytes)
      m_largeBitsPool.Free(s.bytes);
    else if (GlobalHeap::IsAlive())
      GlobalHeap::Free(s.bytes);
    s.bytes = s.inlineBytes;
  }
  s.bitCount = 0;
}

// Lends the single m_view stream to this state. The next call points it elsewhere, so only one
// view can be in use at a time, and the state must not be freed or refilled while the view is
// read.
BitStream& SnapshotManager::View(const RepState& s) {
  // The stream only reads: it owns nothing and its room takes in the slack past the bits.
  m_view.data = s.bytes;
  m_view.ownsData = false;
  m_view.bitsUsed = s.bitCount;
  m_view.bitsAllocated = StorageBytes(s.ByteCount()) * 8;
  m_view.readOffset = 0;
  m_view.m_lastReadOK = m_view.m_allReadOk = true;
  return m_view;
}

void SnapshotManager::Count(Client& c, Metric metric, f64 amount) {
  if (MetricsInstance* m = c.metrics[metric]) m->Observe(amount);
}

void SnapshotManager::CreateMetrics(Client& c, u32 label) {
  // The names must stand in the order of the Metric values: i picks the name and also the entry
  // that Count later finds by its Metric.
  static const char* const kNames[8] = {
      "game_net_sm_snapshot_size_bytes", "game_net_sm_snapshots_history_len", "game_net_sm_repchans_created",
      "game_net_sm_repchans_destroyed",  "game_net_sm_repchan_stored_bytes",  "game_net_sm_repchan_released_bytes",
      "game_net_sm_repstates_created",   "game_net_sm_repstates_destroyed"};
  char labels[32];
  std::snprintf(labels, sizeof(labels), "session=\"%llu\"", static_cast<unsigned long long>(label));
  for (u32 i = 0; i < 8; ++i) {
    const i32 type = i == kMetricChunkBytes ? kMetricsHistogram : i == kMetricHistoryLength ? kMetricsGauge : kMetricsCounter;
    c.metrics[i] = NetworkStats::Instrument(type, kNames[i], StringView(labels), 64.0);
  }
}

// Frees the state and its bits but leaves its pointer in the history; the caller drops that
// afterwards. statBytes goes only into the released-bytes metric.
void SnapshotManager::FreeState(Client& c, RepState* state, u32 statBytes) {
  ++c.statesDestroyed;
  Count(c, kMetricStatesDestroyed, 1.0);
  Count(c, kMetricReleasedBytes, f64(statBytes + HeapBytes(*state)));
  // The bits go first, since a block outside the state can be reached only through the state.
  ReleaseBits(*state);
  m_statePool.Delete(state);
}

void SnapshotManager::DestroyChannel(Client& c, RepChannel* ch) {
  // Going to kUnset takes the channel out of the Auto or the dirty set, so no set and no work list
  // built from it keeps a pointer to a deleted channel.
  SetMode(c, *ch, kUnset);
  Count(c, kMetricChannelsDestroyed, 1.0);
  for (RepState* s : ch->history) FreeState(c, s, 64);
  ch->history.Clear();
  ch->newest = 0;
  ch->acked = nullptr;
  ch->ackedVersion = 0;
  const u32 slot = ch->slot;
  const u32 last = c.channels.Size() - 1;
  c.index.Remove(ch->owner, slot);
  // The last channel moves into the freed slot and its index entry is made again for the new
  // position: destroying slot 2 of 10 moves slot 9 to 2. Loops that destroy channels must
  // therefore go backwards or look their position up again.
  if (slot != last) {
    RepChannel* moved = c.channels[last];
    c.index.Remove(moved->owner, last);
    c.channels[slot] = moved;
    moved->slot = slot;
    c.index.Add(moved->owner, slot);
  }
  c.channels.PopBack();
  m_channelPool.Delete(ch);
}

namespace snapshotmanager_detail {
void SetRemove(u32& version, Vector<SnapshotManager::RepChannel*>& set, u32 SnapshotManager::RepChannel::*slot,
               SnapshotManager::RepChannel& ch) {
  // The member pointer picks which of the channel's two positions is meant, so one function serves
  // both sets; kNoOwner in it stands for not being in the set.
  const u32 at = ch.*slot;
  if (at == SnapshotManager::kNoOwner) return;
  // A new version tells BuildSnapshot that the work list it kept is stale. Calls that change no
  // set return before this, so the list survives them.
  ++version;
  SnapshotManager::RepChannel* last = set.Back();
  set[at] = last;
  // When the channel is itself the last one, this writes its own position again and the final line
  // below then marks it as absent; that line has to come last.
  last->*slot = at;
  set.PopBack();
  ch.*slot = SnapshotManager::kNoOwner;
}
void SetAdd(u32& version, Vector<SnapshotManager::RepChannel*>& set, u32 SnapshotManager::RepChannel::*slot,
            SnapshotManager::RepChannel& ch) {
  // A channel marked several times before it is acknowledged stays in the set once.
  if (ch.*slot != SnapshotManager::kNoOwner) return;
  ++version;
  ch.*slot = set.Size();
  set.PushBack(&ch);
}
}  // namespace snapshotmanager_detail

// Keeps the rule that a channel is in one set at most: an Auto channel in autoSet throughout, an
// OnDemand one in dirtySet only while a change is pending. The sets are what BuildSnapshot walks,
// so a channel in neither is not offered.
void SnapshotManager::SetMode(Client& c, RepChannel& ch, i32 mode) {
  if (ch.mode == mode) return;
  if (ch.mode == kAuto) SetRemove(c.setsVersion, c.autoSet, &RepChannel::autoSlot, ch);
  if (ch.mode == kOnDemand) SetRemove(c.setsVersion, c.dirtySet, &RepChannel::dirtySlot, ch);
  ch.mode = mode;
  if (mode == kAuto) SetAdd(c.setsVersion, c.autoSet, &RepChannel::autoSlot, ch);
  // A change not yet carried stays due under the new mode.
  if (mode == kOnDemand && ch.dirtyNumber != 0) SetAdd(c.setsVersion, c.dirtySet, &RepChannel::dirtySlot, ch);
}

void SnapshotManager::MarkChannel(Client& c, RepChannel& ch) {
  // The stamp is the number the next chunk will have. At snapshot 7 it is 8, so an acknowledgement
  // of 7 that is still on its way does not clear the change. An Auto channel needs only the stamp,
  // as every build offers it already.
  ch.dirtyNumber = SnapshotSerial::Next(c.snapshotNum);
  if (ch.mode == kOnDemand) SetAdd(c.setsVersion, c.dirtySet, &RepChannel::dirtySlot, ch);
}

void SnapshotManager::RegisterStaticObject(u32 id) {
  CORE_CHECK(id < kFirstWorldSystemId);
  // Noted even while nothing is served, because CreateClientChannels goes by these flags when a
  // client starts later.
  m_staticIds[id] = true;
  if (!Serving()) return;
  for (u32 n = FirstServed(); n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    if (!c.active || Find(c, id, 0)) continue;
    if (RepChannel* ch = CreateChannel(c, id, 0)) SetMode(c, *ch, kAuto);
  }
}

void SnapshotManager::UnregisterStaticObject(u32 id) {
  if (id >= kFirstWorldSystemId) return;
  m_staticIds[id] = false;
  // Every record is searched, active or not, so no channel of the object stays behind in one that
  // is not being served.
  for (Client& c : m_clients)
    if (RepChannel* ch = Find(c, id, 0)) DestroyChannel(c, ch);
}

void SnapshotManager::RegisterWorldSystem(u32 id, EntityWorldSystem& system) {
  CORE_CHECK(id >= kFirstWorldSystemId && id < kRulesOwner);
  // SystemOf and IdOf answer with the first match, so an id or a system listed twice would send
  // changes to the wrong channels.
  for (const SystemOwner& o : m_systems) CORE_CHECK(o.id != id && o.system != &system);
  m_systems.PushBack(SystemOwner{id, &system});
  if (!Serving()) return;
  for (u32 n = FirstServed(); n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    if (!c.active) continue;
    // These channels are not marked: an OnDemand one stays silent until its system reports a
    // change. A client that joins later gets them marked by CreateClientChannels instead.
    for (i32 i = 0; i < system.Replication().channelCount; ++i)
      if (RepChannel* ch = CreateChannel(c, id, i)) SetMode(c, *ch, ModeOf(id, i));
  }
}

void SnapshotManager::RegisterWorldSystems(const EntityWorld& world) {
  const Vector<EntityWorldSystem*>& systems = world.Systems();
  // The id follows from the system's place in the world's list, so both ends must hold their
  // systems in the same order for the ids to agree. A null entry leaves its number unused, and a
  // system registered before keeps its id.
  for (u32 i = 0; i < systems.Size() && i < kRulesOwner - kFirstWorldSystemId; ++i)
    if (systems[i] && IdOf(*systems[i]) == kNoOwner) RegisterWorldSystem(kFirstWorldSystemId + i, *systems[i]);
}

void SnapshotManager::ReleaseWorldSystems() {
  // Each list is walked backwards: DestroyChannel moves the last channel into the freed slot, and
  // that one has been looked at already.
  for (Client& c : m_clients)
    for (u32 i = c.channels.Size(); i-- > 0;)
      if (c.channels[i]->owner >= kFirstWorldSystemId && c.channels[i]->owner < kRulesOwner)
        DestroyChannel(c, c.channels[i]);
  m_systems.Clear();
}

void SnapshotManager::RegisterEntity(BaseEntity& entity) {
  const u32 id = entity.NetworkId();
  if (id == kNoNetworkId || id < kFirstEntityId || !Serving()) return;
  for (u32 n = FirstServed(); n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    if (!c.active) continue;
    for (i32 i = 0; i < entity.Replication().channelCount; ++i) {
      // Registering an entity again reuses its channels, gives them their present modes and marks
      // them, so the whole state is due once more.
      RepChannel* ch = Find(c, id, i);
      if (!ch) ch = CreateChannel(c, id, i);
      // A client without room for this channel has none for the entity's further ones either.
      if (!ch) break;
      SetMode(c, *ch, ModeOf(id, i));
      MarkChannel(c, *ch);
    }
  }
}

void SnapshotManager::ReleaseEntityChannels(const EngineEntity& entity) {
  const u32 id = entity.NetworkId();
  if (id == kNoNetworkId) return;
  // The shared record goes along with the channels, so the entity pointer kept in it for this
  // frame's lookups does not outlive the entity.
  ReleaseShared(id);
  for (Client& c : m_clients)
    for (u32 i = c.index.First(id); i != HashIndex::kNone;) {
      RepChannel* ch = c.channels[i];
      if (ch->owner != id) {
        i = c.index.Next(i);
        continue;
      }
      DestroyChannel(c, ch);
      i = c.index.First(id);  // the chain changed
    }
}

void SnapshotManager::SetComponentTypes(const ReplicatedComponentType* types, u32 count) {
  m_components.Clear();
  for (u32 i = 0; i < count; ++i) m_components.PushBack(types[i]);
  // WriteEntityRecord puts components out in the order of this list, and ReadChannel refuses ids
  // that do not rise, so the list must be sorted on both ends.
  std::sort(m_components.begin(), m_components.end(),
            [](const ReplicatedComponentType& a, const ReplicatedComponentType& b) { return a.id < b.id; });
}

void SnapshotManager::AddComponentType(const ReplicatedComponentType& type) {
  // A type with a known id is replaced where it stands, which keeps the order; only a new one
  // needs the sort.
  for (ReplicatedComponentType& t : m_components)
    if (t.id == type.id) {
      t = type;
      return;
    }
  m_components.PushBack(type);
  std::sort(m_components.begin(), m_components.end(),
            [](const ReplicatedComponentType& a, const ReplicatedComponentType& b) { return a.id < b.id; });
}

void SnapshotManager::MarkDirty(u32 owner, i32 channel) {
  if (!Serving()) return;
  for (u32 n = FirstServed(); n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    if (!c.active) continue;
    // A negative index stands for all of the owner's channels. Marking changes the dirty set but
    // not the index, so the chain can be walked meanwhile.
    if (channel < 0) {
      for (u32 i = c.index.First(owner); i != HashIndex::kNone; i = c.index.Next(i))
        if (c.channels[i]->owner == owner) MarkChannel(c, *c.channels[i]);
    } else if (RepChannel* ch = Find(c, owner, channel)) {
      MarkChannel(c, *ch);
    }
  }
}

void SnapshotManager::MarkDirty(const EntityWorldSystem& system, i32 channel) {
  const u32 id = IdOf(system);
  if (id == kNoOwner) return;
  MarkDirty(id, channel);
  if (kNetworkLogVerbosity >= 2) CORE_LOG(LOG_INFO, "SnapshotManager:Change SV_MarkDirty. EntityWorldSystem %u:%d.", id, channel);
}

void SnapshotManager::ApplySettings(u32 owner) {
  if (!Serving()) return;
  for (u32 n = FirstServed(); n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    if (!c.active) continue;
    // Each channel asks its owner for the mode afresh; SetMode returns at once where it is the
    // same, so the work list is rebuilt only after a real change.
    for (u32 i = c.index.First(owner); i != HashIndex::kNone; i = c.index.Next(i))
      if (RepChannel* ch = c.channels[i]; ch->owner == owner) SetMode(c, *ch, ModeOf(owner, ch->index));
  }
  if (kNetworkLogVerbosity >= 2) CORE_LOG(LOG_INFO, "SnapshotManager. Replication settings changed. Owner %u", owner);
}

// ---------------------------------------------------------------------------- client records

void SnapshotManager::ResetRecord(Client& c) {
  while (!c.channels.Empty()) DestroyChannel(c, c.channels.Back());
  const u32 created = c.statesCreated, destroyed = c.statesDestroyed;
  c.autoSet.Clear();
  c.dirtySet.Clear();
  c.work.Clear();
  // The sets were emptied directly and not through SetRemove, so the version is moved by hand.
  ++c.setsVersion;
  // The records are emptied but the ring itself stays, as do the metrics, for the next client in
  // this slot.
  for (SentSnapshot& s : c.ring) s.pairs.Clear();
  c.ringHead = c.ringCount = 0;
  c.loss[0] = c.loss[1] = 0;
  c.stats = BuildStats{};
  c.sizeCount = 0;
  c.active = c.ready = false;
  c.snapshotNum = c.ackSnapshotNum = c.numInitChunks = 0;
  c.chunkCount = c.ackCount = c.chunkBytes = 0;
  c.lastBuildTime = c.lastSendTime = c.lastAckTime = 0.0;
  c.statesCreated = created;
  c.statesDestroyed = destroyed;
}

void SnapshotManager::CreateClientChannels(u32 client) {
  Client& c = m_clients[client];
  for (u32 id = 0; id < kFirstWorldSystemId; ++id) {
    if (!m_staticIds[id]) continue;
    if (RepChannel* ch = CreateChannel(c, id, 0)) {
      SetMode(c, *ch, kAuto);
      // A pending change bypasses the skip queries in WriteChannel, so a joining client is offered
      // each object once whatever they answer; only SkipFor, asked before them, can still hold one
      // back.
      MarkChannel(c, *ch);
    }
  }
  for (const SystemOwner& o : m_systems)
    for (i32 i = 0; i < o.system->Replication().channelCount; ++i)
      if (RepChannel* ch = CreateChannel(c, o.id, i)) {
        SetMode(c, *ch, ModeOf(o.id, i));
        MarkChannel(c, *ch);
      }
  // The rules' record, offered at every build; unchanged values keep it out of the chunks.
  if (RulesState().write)
    if (RepChannel* ch = CreateChannel(c, kRulesOwner, 0)) SetMode(c, *ch, kAuto);
  for (u32 k = 0; k < EntityList::Count(); ++k) {
    EngineEntity* e = EntityList::GetByDenseIndex(k);
    if (!IsBase(e) || e->IsRemoved() || e->NetworkId() < kFirstEntityId) continue;
    BaseEntity& b = *static_cast<BaseEntity*>(e);
    // A level entity that never changed is on the client already, loaded with the level.
    const bool known = b.m_levelFlag && !b.m_netDirty;
    for (i32 i = 0; i < b.Replication().channelCount; ++i) {
      RepChannel* ch = CreateChannel(c, b.NetworkId(), i);
      if (!ch) break;
      SetMode(c, *ch, ModeOf(b.NetworkId(), i));
      // Only OnDemand channels need the mark to enter the first build; Auto ones are offered in it
      // anyway.
      if (ch->mode == kOnDemand && !known) MarkChannel(c, *ch);
    }
  }
}

void SnapshotManager::StartClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  Client& c = m_clients[client];
  ResetRecord(c);
  // Room is taken after the old channels are gone and before the new ones are made, so the burst
  // of channels below does not make the lists grow step by step.
  KeepChannelRoom(c);
  // Ring and metrics are made the first time a slot is used and kept over later sessions.
  if (c.ring.Empty()) c.ring.Resize(16);
  if (!c.metrics[0]) CreateMetrics(c, client);
  c.active = true;
  CreateClientChannels(client);
}

void SnapshotManager::KeepChannelRoom(Client& c) {
  constexpr u32 room = kClientChannelRoom;
  c.channels.Reserve(room);
  c.autoSet.Reserve(room);
  c.dirtySet.Reserve(room);
  c.work.Reserve(room);
  m_work.Reserve(room);
  if (!c.index.IsAllocated()) c.index.Reset(kHashBuckets);
  c.index.ResizeChain(room);
  // The pool holds a room for every client served at once (this one is not active yet).
  u64 clients = 1;
  // Starts from one for this client and adds the other active ones: a third client joining two
  // others asks for three times the room.
  for (const Client& other : m_clients) clients += other.active && &other != &c ? 1 : 0;
  const u64 want = clients * room;
  if (m_channelPool.PeakLiveCount() >= want) return;
  m_channelPool.KeepRoom(want);
}

void SnapshotManager::ResetClient(u32 client) {
  CORE_CHECK(client < kMaxClients);
  ResetRecord(m_clients[client]);
}

void SnapshotManager::ResetAll() {
  m_work.Clear();
  for (Client& c : m_clients) ResetRecord(c);
  // ReleaseShared frees every record of the owner but leaves m_shared at its size, so walking by
  // position is sound and the owner's later records are met already freed.
  for (u32 i = 0; i < m_shared.Size(); ++i)
    if (m_shared[i].owner != kNoOwner) ReleaseShared(m_shared[i].owner);
}

// ---------------------------------------------------------------------------- shared records

void SnapshotManager::WriteEntityRecord(BaseEntity& entity, const SnapshotContext& context, BitStreamDelta& d) {
  entity.WriteNetState(context, d);
  // Components travel on channel 0 only, and with no types set not even the end marker is written.
  // ReadChannel makes the same two tests, so both ends must agree on whether there are types.
  if (context.channel != 0 || m_components.Empty()) return;
  for (const ReplicatedComponentType& t : m_components)
    if (t.id < 128 && entity.HasComponent(t.id)) {
      // Each component is its id followed by its fields, in rising order: an entity with
      // components 3 and 9 gives 3, fields, 9, fields, 255.
      d.WriteU8Sticky(u8(t.id));
      if (t.write) t.write(entity, context, d);
    }
  d.WriteU8Sticky(u8(kEndMarker));
}

void SnapshotManager::ShareRecordsOf(const ClassDescriptor& cls) {
  // Naming a class twice is harmless. Records take their shares flag when SharedSlotOf makes them,
  // so a class must be named before its entities' first build to have effect on them.
  for (u32 i = 0; i < s_sharedClassCount; ++i)
    if (s_sharedClasses[i] == &cls) return;
  CORE_CHECK(s_sharedClassCount < kSharedClasses);
  s_sharedClasses[s_sharedClassCount++] = &cls;
}

u32 SnapshotManager::SharedSlotOf(u32 owner, i32 index, const BaseEntity& entity) {
  bool shared = false;
  // The class is compared exactly: a derived class is not shared on account of its base.
  for (u32 i = 0; i < s_sharedClassCount && !shared; ++i) shared = entity.GetClass() == s_sharedClasses[i];
  if (!m_sharedIndex.IsAllocated()) {
    // Every entity channel has a record: room for a battle's live world from the start.
    m_sharedIndex.Reset(4096);
    m_sharedIndex.ResizeChain(kClientChannelRoom);
    m_shared.Reserve(kClientChannelRoom);
    m_freeShared.Reserve(kClientChannelRoom);
  }
  for (u32 i = m_sharedIndex.First(owner); i != HashIndex::kNone; i = m_sharedIndex.Next(i))
    if (m_shared[i].owner == owner && m_shared[i].index == index) return i;
  u32 slot;
  if (!m_freeShared.Empty()) {
    slot = m_freeShared.Back();
    m_freeShared.PopBack();
  } else {
    slot = m_shared.Size();
    m_shared.EmplaceBack();
  }
  SharedRecord& r = m_shared[slot];
  r.owner = owner;
  r.index = index;
  r.shares = shared;
  r.stamp = r.lookupStamp = r.codedStamp = 0;
  r.bitCount = 0;
  m_sharedIndex.Add(owner, slot);
  return slot;
}

void SnapshotManager::ReleaseShared(u32 owner) {
  if (!m_sharedIndex.IsAllocated()) return;
  for (u32 i = m_sharedIndex.First(owner); i != HashIndex::kNone;) {
    if (m_shared[i].owner != owner) {
      i = m_sharedIndex.Next(i);
      continue;
    }
    m_sharedIndex.Remove(owner, i);
    // A later owner of the slot starts a fresh run of versions: a channel's acknowledged version
    // from this one is gone with its channel, and the version keeps growing so none can match.
    m_shared[i].owner = kNoOwner;
    m_shared[i].shares = false;
    m_shared[i].stamp = m_shared[i].lookupStamp = m_shared[i].codedStamp = 0;
    m_shared[i].entity = nullptr;
    m_freeShared.PushBack(i);
    // Removing the entry changed the chain being walked, so the walk starts over at the owner's
    // first entry; it ends because each such pass takes one record away.
    i = m_sharedIndex.First(owner);
  }
}

u32 SnapshotManager::SharedRecords() const {
  u32 n = 0;
  for (const SharedRecord& r : m_shared) n += r.owner != kNoOwner && r.shares ? 1 : 0;
  return n;
}

// Writes the entity's plain form at most once per share stamp, however many clients ask for it.
// The context is that of the client who asks first, so the record of a shared class must come out
// the same for every client.
SnapshotManager::SharedRecord& SnapshotManager::FreshShared(u32 slot, BaseEntity& entity,
                                                            const SnapshotContext& context) {
  SharedRecord& r = m_shared[slot];
  if (r.stamp == m_shareStamp) return r;
  r.stamp = m_shareStamp;
  m_scratch.bitsUsed = m_scratch.readOffset = 0;
  // With neither base nor copy given, the writer leaves the plain form in m_scratch, the form an
  // acknowledged state is compared with.
  BitStreamDelta plain(nullptr, nullptr, &m_scratch, nullptr);
  WriteEntityRecord(entity, context, plain);
  const u32 bits = m_scratch.bitsUsed;
  // Equal bits keep the old version. That is what allows WriteChannel to recognise an unchanged
  // record by comparing two numbers.
  if (r.version != 0 && bits == r.bitCount && SameBits(m_scratch.data, r.bytes.Data(), bits)) return r;
  const u32 n = (bits + 7) >> 3;
  // SameBits loads 16 bytes at once even from a short record, so that much room is kept behind the
  // bits.
  Fit(r.bytes, n + 16);
  std::memcpy(r.bytes.Data(), m_scratch.data, n);
  if (bits & 7) r.bytes[n - 1] &= u8(0xFF00u >> (bits & 7));
  r.bitCount = bits;
  ++r.version;
  if (r.version == 0) r.version = 1;  // 0 names no record
  return r;
}

void SnapshotManager::CL_StartClient(u32 clientNum) {
  // The client side keeps its one session in record 0 whatever its number on the server; clientNum
  // serves for the metrics' label and the log.
  ResetRecord(m_clients[0]);
  CreateMetrics(m_clients[0], clientNum);
  m_rememberedCount = 0;
  // A value this far below any real rate makes the first loss above 5 percent count as a change,
  // so it is logged without waiting for the one-second pause.
  m_lossWarned = -1.0f;
  CORE_LOG(LOG_INFO, "client: snapshots start as client %u", clientNum);
}

void SnapshotManager::SetLossBits(u64 loss[2], u32 after, u32 upTo) {
  // The two words are a ring of bits addressed by number: bit 6 picks the word and the low six
  // bits the place in it. After 5, the arrival of 9 sets the bits of 6, 7 and 8 and clears that of
  // 9. A gap longer than the window stops at kLossBits.
  u32 n = SnapshotSerial::Next(after);
  for (u32 k = 0; k < kLossBits && n != upTo; ++k, n = SnapshotSerial::Next(n)) loss[(n >> 6) & 1] |= u64(1) << (n & 63);
  loss[(upTo >> 6) & 1] &= ~(u64(1) << (upTo & 63));
}

f32 SnapshotManager::GetLossRate(u32 client) const {
  if (client >= kMaxClients) return 0.0f;
  const Client& c = m_clients[client];
  const u32 population = u32(__builtin_popcountll(c.loss[0]) + __builtin_popcountll(c.loss[1]));
  // Early in a session only the numbers acknowledged so far count: 2 lost of 10 gives 0.2. Once
  // the number passes the window, the base stays at kLossBits.
  const u32 base = std::min(std::max(c.ackSnapshotNum, 1u), kLossBits);
  return f32(population) / f32(base);
}

f32 SnapshotManager::CL_GetLossRate() const {
  const NetworkSystem* net = Net();
  const Client& c = m_clients[0];
  // On a server record 0 is not its own incoming session, so the answer there is 0.
  if (c.snapshotNum == 0 || (net && net->IsServer())) return 0.0f;
  const u32 population = u32(__builtin_popcountll(c.loss[0]) + __builtin_popcountll(c.loss[1]));
  return f32(population) / f32(std::min(c.snapshotNum, kLossBits));
}

// ---------------------------------------------------------------------------- server builds

void SnapshotManager::SV_Update() {
  SV_Update(g_FrameTimer.realTime, g_FrameTimer.gameTime, g_FrameTimer.realDelta);
}

void SnapshotManager::SV_Update(f64 now, f64 gameTime, f32 lastFrameDuration) {
  if (!Serving()) return;
  NetworkSystem& net = *Net();
  m_now = now;
  m_gameTime = gameTime;
  const u32 first = FirstServed();
  u32 active = 0;
  for (u32 n = first; n < kMaxClients; ++n) {
    Client& c = m_clients[n];
    const bool ready = net.IsClientReady(n);
    if (c.active && !ready) {
      // The client left the served state (a new level, a closing session) without the record being
      // reset: it is reset now, so no build goes to a client that cannot take it.
      CORE_LOG(LOG_WARNING, "server: snapshot record of client %u was active while the client is not ready; reset", n);
      ResetRecord(c);
    }
    if (c.active) ++active;
  }
  if (active == 0) return;
  // The new stamp makes every shared record stale at once, so each entity's form is written afresh
  // the first time a client's build asks for it in this frame.
  ++m_shareStamp;
  m_stampClients = active;
  m_inUpdate = true;
  // The small term keeps a zero duration from dividing by zero, and the half rounds to the nearest
  // rate: 0.0167 seconds gives 60.
  m_frameRate = u32(1.0 / (f64(lastFrameDuration) + 1e-9) + 0.5);
  const i32 rate = std::max(1, Net_Snapshot_SvUpdateRate.Int());
  // Spreads the clients over the frames between two builds: at 60 frames and a rate of 20 a cycle
  // has 3 frames, so 10 active clients want 4 builds in each frame.
  const u32 perCycle = std::max(1u, m_frameRate / u32(rate));
  const u32 wanted = (active + perCycle - 1) / perCycle;
  u32 made = 0;
  if (m_cursor < first || m_cursor >= kMaxClients) m_cursor = first;
  for (u32 visited = 0; made < wanted && visited < 2 * kMaxClients; ++visited) {
    if (m_cursor >= kMaxClients) m_cursor = first;
    Client& c = m_clients[m_cursor];
    if (!c.active) {
      ++m_cursor;
      continue;
    }
    const i32 maxPerFrame = Net_Snapshot_SvUpdateMaxClientsPerFrame.Int();
    // The first builds of a frame are held to the normal rate; past the per-frame maximum a client
    // is built only when it has waited as long as the lower rate allows.
    const f64 r = std::max(1, i32(made) < maxPerFrame ? rate : Net_Snapshot_SvUpdateMinRate.Int());
    // The cursor stays on this client and the next frame goes on with it. Since clients are taken
    // in turn, those behind it have normally waited less, and the round ends here.
    if (now < c.lastBuildTime + 1.0 / r) break;
    c.lastBuildTime = now;
    // Taken before the build, which moves snapshotNum away from 0.
    const bool firstBuild = c.snapshotNum == 0;
    const u32 client = m_cursor;
    BuildSnapshot(client);
    ++made;
    if (firstBuild && c.active && c.snapshotNum != 0) {
      BitStream notice;
      notice.WriteU8(kInitialStateId);
      net.SendToClient(client, notice, 0, kNetReliableOrdered);
    }
    // BuildSnapshot may have closed the session and reset the record, so the activity is asked
    // again.
    if (c.active) CheckAckTimeout(client);
    ++m_cursor;
  }
  m_inUpdate = false;
  // lastBuild holds the counter of the build that last visited a channel, so a new value makes all
  // of them eligible again. Channels belong to one client, which is why one value can serve every
  // client of this update.
  ++m_buildCounter;
}

void SnapshotManager::PrepareBuild(u32 client) {
  Client& c = m_clients[client];
  m_build.client = client;
  m_build.initial = c.snapshotNum == 0;
  m_build.reliable = m_build.initial;
  m_build.forced = false;
  m_build.chunks = m_build.bytes = m_build.maxChunkBytes = m_build.overMtu = 0;
  // Only the figures of a single build are cleared. maxChunks stays, because CheckAckTimeout
  // measures its allowance by the client's largest build.
  c.stats.chunks = c.stats.skipped = c.stats.unchanged = c.stats.changed = c.stats.maxStateCount = c.stats.overMtu = 0;
  // The transport reports the ping in milliseconds; the test is in seconds.
  const f64 ping = f64(Net()->GetPing(client)) / 1000.0;
  // With a ping of 50 ms and a timeout setting of 0.5, a client silent for more than 0.6 seconds
  // gets this build sent reliably. Before the first acknowledgement there is no silence to
  // measure.
  if (c.ackSnapshotNum != 0 &&
      c.lastBuildTime - c.lastAckTime > 2.0 * ping + f64(Net_Snapshot_ReliableTimeout.Float()))
    m_build.reliable = true;
}

void SnapshotManager::BeginChunk() {
  const Client& c = m_clients[m_build.client];
  // The number is only borrowed: snapshotNum moves on to it in CloseChunk, and only if the chunk
  // is really sent.
  m_build.chunkNumber = SnapshotSerial::Next(c.snapshotNum);
  Rewind(m_chunk, 0);
  m_chunk.readOffset = 0;
  m_chunk.WriteU8(kSnapshotId);
  m_chunk.WriteVarUInt32(m_build.chunkNumber);
  u64 time;
  // The time travels as the raw bits of the f64, so it arrives exactly; CL_ReadSnapshot copies
  // them back the same way.
  std::memcpy(&time, &m_gameTime, 8);
  m_chunk.Write64(time);
  m_chunk.WriteU8(u8(m_frameRate & 0xFF));
  m_build.headerEnd = m_chunk.bitsUsed;
  m_build.pairs.Clear();
}

void SnapshotManager::PushSent(Client& c, u32 number, const Vector<u64>& pairs) {
  if (c.ring.Empty()) c.ring.Resize(32);
  if (c.ringCount == c.ring.Size()) {
    // Full: grown four-fold, the records moved to the front in order.
    Vector<SentSnapshot> grown;
    grown.Resize(c.ring.Size() * 4);
    // The old ring may be wrapped, so its records are read from its head with the old size and
    // laid down from 0, after which the head starts at 0 again.
    for (u32 i = 0; i < c.ringCount; ++i) {
      SentSnapshot& from = c.ring[(c.ringHead + i) % c.ring.Size()];
      grown[i].number = from.number;
      grown[i].pairs.Swap(from.pairs);
    }
    c.ring.Swap(grown);
    c.ringHead = 0;
  }
  SentSnapshot& s = c.ring[(c.ringHead + c.ringCount) % c.ring.Size()];
  // Chunks are recorded as they are sent and unsent numbers are given back, so neighbouring
  // records hold neighbouring numbers. OnSnapshotAck relies on that to find a record by distance.
  s.number = number;
  s.pairs.Clear();
  // Each record takes the room of the build's list at once: a growing battle then costs one
  // allocation per record, not one per doubling.
  if (s.pairs.Capacity() < pairs.Size()) s.pairs.Reserve(pairs.Capacity());
  for (u64 p : pairs) s.pairs.PushBack(p);
  ++c.ringCount;
}

void SnapshotManager::CloseChunk() {
  Client& c = m_clients[m_build.client];
  // The value -1 stands where the next owner would be; read back as unsigned it is the kNoOwner at
  // which CL_ReadSnapshot stops.
  m_chunk.WriteCompactIndex(-1);
  const u32 bytes = m_chunk.BytesUsed();
  if (bytes > kChunkBufferBytes)
    CORE_LOG(LOG_WARNING, "Performance warning. snapshot size(%d) > static buffer size(%d)", int(bytes),
             int(kChunkBufferBytes));
  // An empty chunk is not sent and its number is given back; the first snapshot goes out even when
  // empty, but not as an empty chunk after its last full one.
  if (m_build.pairs.Empty() && (!m_build.initial || m_build.chunks > 0)) return;
  const u32 number = m_build.chunkNumber;
  ++m_build.chunks;
  m_build.bytes += bytes;
  m_build.maxChunkBytes = std::max(m_build.maxChunkBytes, bytes);
  // The last 64 chunk sizes are kept, each new one taking the oldest one's place; the debug window
  // shows their spread.
  c.sizes[c.sizeCount % 64] = bytes;
  ++c.sizeCount;
  c.snapshotNum = number;
  c.lastSendTime = m_now;
  ++c.chunkCount;
  c.chunkBytes += bytes;
  // The record must be in the ring before the acknowledgement at the end of this function looks
  // for it.
  PushSent(c, number, m_build.pairs);
  Count(c, kMetricChunkBytes, f64(bytes));
  if (MetricsInstance* m = c.metrics[kMetricHistoryLength]) m->sum.store(f64(c.ringCount));
  NetworkStats::Counter("Snapshot").fetch_add(i32(m_chunk.bitsUsed), std::memory_order_relaxed);
  bool fits = true;
  // The whole build goes reliably when it is the first or the client has been silent too long;
  // forced starts with the chunk in which a channel had too many waiting states.
  Net()->SendSnapshot(m_build.client, m_chunk, m_build.reliable || m_build.forced, number, fits);
  if (!fits) ++m_build.overMtu;
  // The first snapshot's delivery is guaranteed: the server takes it as acknowledged at once.
  if (m_build.initial) OnSnapshotAck(m_build.client, number);
}

// Puts one channel's record into the open chunk or leaves it out, because the owner is gone, a
// skip query says so, or nothing differs from the acknowledged state. The tests run from cheap to
// dear: skip queries, history length, versions or plain bits, and the delta coder last. A record
// found unchanged after coding is cut off again, so a channel left out leaves no bits in the
// chunk.
void SnapshotManager::WriteChannel(RepChannel& ch, BaseEntity* entity, u32 shared) {
  Client& c = m_clients[m_build.client];
  const u32 owner = ch.owner;
  SnapshotStaticObject* object = nullptr;
  EntityWorldSystem* system = nullptr;
  const bool rules = owner == kRulesOwner;
  if (owner < kFirstWorldSystemId) {
    object = SnapshotStaticObjects::Get() ? SnapshotStaticObjects::Get()->Find(owner) : nullptr;
    if (!object) return;
    // This test comes before the look at pending changes, so it can hold an object back from one
    // client even when the object is dirty.
    if (object->SkipFor(i32(m_build.client))) {
      ++c.stats.skipped;
      return;
    }
  } else if (rules) {
    if (!RulesState().write) return;
  } else if (owner < kFirstEntityId) {
    system = SystemOf(owner);
    if (!system) return;
  } else if (!entity) {
    return;
  }
  if (ch.dirtyNumber == 0) {
    bool skip = false;
    if (entity) {
      // An entity the client has acknowledged nothing of is written without asking, as the client
      // may not have it yet. One that came with the level is there already and may be skipped.
      if (ch.acked || (entity->m_levelFlag != 0)) {
        skip = ch.mode == kOnDemand ||
               entity->SkipChannelInSnapshot(ch.index, ch.history.Empty() ? 0xFFFFFFFFu : u32(ch.numSkippedBuild));
      }
    } else if (object) {
      // With no stored state the query gets -1 in place of a count, as an entity's gets 0xFFFFFFFF
      // above, so it can tell a channel never written from one just written.
      skip = object->SkipInSnapshot(ch.history.Empty() ? -1 : ch.numSkippedBuild);
    }
    if (skip) {
      ++ch.numSkippedBuild;
      ++c.stats.skipped;
      return;
    }
  }
  if (ch.history.Size() >= kMaxStates) {
    // Only a client that stopped acknowledging lets a history grow this long.
    CORE_LOG(LOG_WARNING, "server: clientNum %u holds %u unacknowledged states of channel %u:%d; disconnected",
             m_build.client, ch.history.Size(), owner, ch.index);
    c.active = false;  // no more writes in this build; the record goes with the session
    return;
  }
  ch.numSkippedBuild = 0;
  const u32 start = m_chunk.bitsUsed;
  const u32 number = m_build.chunkNumber;
  RepState* base = ch.acked;
  SnapshotContext context;
  context.channel = ch.index;
  context.clientSlot = i32(m_build.client);
  context.serverTime = m_gameTime;
  const auto writeEntity = [&](BitStreamDelta& d) { WriteEntityRecord(*entity, context, d); };
  SharedRecord* record = nullptr;
  // A freed slot can be given to another owner, so it is used only while it still names this owner
  // and index.
  if (entity && shared < m_shared.Size() && m_shared[shared].shares && m_shared[shared].owner == owner &&
      m_shared[shared].index == ch.index)
    record = &FreshShared(shared, *entity, context);
  bool differs = false;  // the acknowledged state was held against this frame's form and differs
  if (record && base && ch.dirtyNumber == 0 && record->bitCount < kProbeBits) {
    // The same for every client: the acknowledged state holds this frame's form when it holds its
    // version, or when its bits are the form's (the form came back to an older value). A version
    // another client's build of this frame found different needs no second look.
    const u32 acked = ch.ackedVersion;
    if ((acked != 0 && acked == record->version) ||
        (!(acked != 0 && record->codedStamp == m_shareStamp && record->codedBase == acked && record->codedDiffers) &&
         base->bitCount == record->bitCount && SameBits(record->bytes.Data(), base->bytes, base->bitCount))) {
      // When the bits matched though the numbers did not, the channel takes over the present
      // version: acknowledged 4 and now 6 becomes 6, and the next frame needs to compare only
      // numbers.
      ch.ackedVersion = record->version;
      ++ch.numSkippedUnchanged;
      ++c.stats.unchanged;
      return;
    }
    differs = true;
  } else if (entity && base && ch.dirtyNumber == 0) {
    // Most entities rest: their plain form is first written alone and held against the base. The
    // same bits mean every field equals its base, so the record would be all unchanged bits and is
    // left out; otherwise the record is coded against the base as usual. Records of 2 KiB and more
    // always take the coder (a text that long never counts as unchanged there).
    m_scratch.bitsUsed = m_scratch.readOffset = 0;
    // The probe uses m_scratch, which the coder fills again further down, so its bits serve only
    // for this comparison.
    BitStreamDelta probe(nullptr, nullptr, &m_scratch, nullptr);
    writeEntity(probe);
    if (SameBits(m_scratch, *base) && m_scratch.bitsUsed < kProbeBits) {
      ++ch.numSkippedUnchanged;
      ++c.stats.unchanged;
      return;
    }
  }
  m_chunk.WriteCompactIndex(i32(owner));
  m_chunk.WriteU8(u8(ch.index));
  // The base is named by its distance: chunk 120 on base 117 writes 3. Without a base the distance
  // is the chunk's own number, which the reader takes to mean that there is none.
  m_chunk.WriteVarUInt32(number - (base ? base->number : 0u));
  if (base) CORE_CHECK(SnapshotSerial::Newer(base->number, number));
  // Numbers in a history rise strictly; an acknowledgement frees everything in front of its match
  // on that ground.
  CORE_CHECK(ch.history.Empty() || SnapshotSerial::Newer(ch.newest, number));
  if (entity && !base) {
    // These 18 bits are present exactly when an entity record has no base, and ReadChannel takes
    // them on the same condition, so the two places must change together.
    m_chunk.WriteU16(u16(entity->Def() ? entity->Def()->index : 0));
    m_chunk.WriteUIntBits(entity->m_creationMode & 3u, 2);
  }
  // A shared record's coded form depends on nothing but this frame's form and the base's bits, which
  // the acknowledged version names: the first client of a version codes it apart, and it and every
  // later client of the version in this frame take those bits.
  const u32 baseVersion = record && base && m_stampClients > 1 ? ch.ackedVersion : 0;
  const bool reuse = baseVersion != 0 && record->codedStamp == m_shareStamp && record->codedBase == baseVersion;
  const u8* copy = nullptr;
  u32 copyBits = 0;
  bool changed = false;
  if (!reuse) {
    // The copy goes to a scratch stream first: most channels turn out unchanged and need no state.
    m_scratch.bitsUsed = m_scratch.readOffset = 0;
    // A form to be shared is coded into a stream of its own from bit 0, so AppendBits can place it
    // at whatever offset each client's chunk has reached.
    if (baseVersion != 0) Rewind(m_coded, 0);
    BitStreamDelta d(base ? &View(*base) : nullptr, &m_scratch, baseVersion != 0 ? &m_coded : &m_chunk, nullptr);
    if (entity) {
      writeEntity(d);
    } else if (object) {
      object->WriteFor(context, d);
    } else if (rules) {
      RulesState().write(m_build.client, d);
    } else {
      system->WriteNetState(d);
    }
    // An entity record without a base also tells the client to create the entity.
    changed = d.changed || (entity && !base);
    copy = m_scratch.data;
    copyBits = m_scratch.bitsUsed;
    if (baseVersion != 0) {
      const u32 codedBytes = m_coded.BytesUsed(), copyBytes = m_scratch.BytesUsed();
      // Both results are kept for the other clients on this base: the coded bits for their chunks
      // and the plain copy for their stored states.
      Fit(record->coded, codedBytes);
      Fit(record->copy, copyBytes);
      if (codedBytes) std::memcpy(record->coded.Data(), m_coded.data, codedBytes);
      if (copyBytes) std::memcpy(record->copy.Data(), m_scratch.data, copyBytes);
      record->codedBits = m_coded.bitsUsed;
      record->copyBits = copyBits;
      record->codedChanged = changed;
      record->codedDiffers = differs;
      record->codedBase = baseVersion;
      record->codedStamp = m_shareStamp;
    }
  }
  // The client that coded the form passes here too, because its bits went to m_coded and are not
  // in the chunk yet.
  if (baseVersion != 0) {
    AppendBits(m_chunk, record->coded.Data(), record->codedBits);
    copy = record->copy.Data();
    copyBits = record->copyBits;
    changed = record->codedChanged;
  }
  // A dirty channel is sent even when nothing differs: its mark goes only when a state numbered at
  // or after the mark is acknowledged, so some state has to carry it.
  if (!changed && ch.dirtyNumber == 0) {
    Rewind(m_chunk, start);
    ++ch.numSkippedUnchanged;
    ++c.stats.unchanged;
    return;
  }
  RepState* state = NewState(number, m_now);
  // The copy lies in m_scratch or in the shared record, both of which are overwritten later, so
  // the state takes bits of its own.
  StoreBits(*state, copy, copyBits);
  // A coded record's copy is the plain form, which names this frame's version.
  if (record && state->bitCount == record->bitCount && SameBits(state->bytes, record->bytes.Data(), state->bitCount))
    state->version = record->version;
  ++c.statesCreated;
  Count(c, kMetricStatesCreated, 1.0);
  Count(c, kMetricStoredBytes, f64(kStateStatBytes + HeapBytes(*state)));
  ch.history.PushBack(state);
  ch.newest = number;
  ch.numSkippedBuild = ch.numSkippedUnchanged = 0;
  ++c.stats.changed;
  c.stats.maxStateCount = std::max(c.stats.maxStateCount, ch.StateCount());
  // When the chunk is acknowledged, this entry leads OnSnapshotAck back to the channel and so to
  // the state just stored.
  m_build.pairs.PushBack(Pair(owner, ch.index));
  const i32 limit = Net_Snapshot_ReliableNotAckedChannel.Int();
  // Too many states waiting on one channel make this chunk and the later ones of the build
  // reliable, so that an acknowledgement can free them. PrepareBuild clears the flag for the next
  // build.
  if (limit > 0 && ch.StateCount() > u32(limit) && !m_build.forced) {
    if (kNetworkLogVerbosity >= 2) {
      char name[96];
      CORE_LOG(LOG_WARNING,
               "SnapshotManager: clientNum %d. Force send state for: %s; stateCount %d; timeTillSendAcked %g",
               int(m_build.client), DescribeOwner(owner, name, sizeof(name)), int(ch.StateCount()),
               ch.acked ? ch.acked->time : -1.0);
    }
    m_build.forced = true;
  }
}

void SnapshotManager::BuildSnapshot(u32 client) {
  if (!Serving() || client >= kMaxClients || !m_clients[client].active) return;
  const ClientViewWriting writing{static_cast<i32>(client)};
  Client& c = m_clients[client];
  // A build of its own: the world may have moved since the last one.
  if (!m_inUpdate) {
    ++m_shareStamp;
    m_stampClients = 1;
  }
  // The order: entity trees first, each root's tree together, parents before children, then by owner
  // and channel; the rest by owner and channel.
  const auto before = [](const WorkEntry& a, const WorkEntry& b) {
    if ((a.root != nullptr) != (b.root != nullptr)) return a.root != nullptr;
    if (a.root != b.root) return a.root < b.root;
    if (a.depth != b.depth) return a.depth < b.depth;
    if (a.owner != b.owner) return a.owner < b.owner;
    return a.index < b.index;
  };
  // The list is gathered again only when a set has changed; otherwise the order and the shared
  // slots found by earlier builds still serve.
  if (c.workVersion != c.setsVersion) {
    c.work.Clear();
    for (RepChannel* ch : c.autoSet) c.work.PushBack(WorkEntry{ch, nullptr, nullptr, 0, ch->owner, ch->index});
    for (RepChannel* ch : c.dirtySet) c.work.PushBack(WorkEntry{ch, nullptr, nullptr, 0, ch->owner, ch->index});
    c.workVersion = c.setsVersion;
  }
  // The entities and their trees as they stand now; the order of the last build mostly still holds,
  // so it is only checked, and sorted again when it does not.
  // The list is a buffer that only grows (emptying a vector walks its entries).
  if (m_work.Size() < c.work.Size()) m_work.Resize(c.work.Size());
  WorkEntry* const work = m_work.Data();
  u32 count = 0;
  bool sorted = true;
  for (WorkEntry& kept : c.work) {
    WorkEntry w = kept;
    // Pointers kept from an earlier build may name entities that are gone, so entity and root are
    // found again each time.
    w.entity = nullptr;
    w.root = nullptr;
    w.depth = 0;
    if (w.owner >= kFirstEntityId && w.owner != kNoOwner) {
      SharedRecord* r = w.shared < m_shared.Size() ? &m_shared[w.shared] : nullptr;
      // Another client's build under this stamp has already found the entity and its tree, so the
      // lookup and the climb to the root are spared.
      if (r && r->lookupStamp == m_shareStamp && r->owner == w.owner && r->index == w.index) {
        w.entity = r->entity;
        w.root = r->root;
        w.depth = r->depth;
      } else {
        w.entity = EntityOwner(w.owner);
        // An entry without its entity is left out of this build, but its channel is not destroyed
        // here; that is left to ReleaseEntityChannels.
        if (!w.entity) continue;
        if (w.shared == kUnresolved) kept.shared = w.shared = SharedSlotOf(w.owner, w.index, *w.entity);
        const EngineEntity* root = w.entity;
        // The climb ends below a parent without a network id. With C under B under A, all three
        // with ids, C gets root A and depth 2, which sorts it behind both.
        while (root->Parent() && root->Parent()->NetworkId() != kNoNetworkId) {
          root = root->Parent();
          ++w.depth;
        }
        w.root = root;
        if (w.shared < m_shared.Size()) {
          r = &m_shared[w.shared];
          r->lookupStamp = m_shareStamp;
          r->entity = w.entity;
          r->root = w.root;
          r->depth = w.depth;
        }
      }
    }
    if (sorted && count != 0 && !before(work[count - 1], w)) sorted = false;
    work[count++] = w;
  }
  if (!sorted) {
    std::sort(work, work + count, before);
    // Kept in the new order for the next build; the entries without a live entity go last.
    u32 all = count;
    if (count != c.work.Size()) {
      for (const WorkEntry& kept : c.work)
        if (kept.owner >= kFirstEntityId && kept.owner != kNoOwner && !EntityOwner(kept.owner)) work[all++] = kept;
    }
    c.work.Clear();
    for (u32 i = 0; i < all; ++i) c.work.PushBack(work[i]);
  }
  const u32 limit = ChunkSizeLimit(client);
  PrepareBuild(client);
  BeginChunk();
  for (u32 i = 0; i < count && c.active; ++i) {
    // Each channel reads its acknowledged state, and each client has its own: they are fetched ahead,
    // the channel first, then its state once the channel is near.
    if (i + 16 < count) __builtin_prefetch(work[i + 16].channel);
    // A shared record's channel reads its state only when it holds another version than this frame's.
    if (i + 8 < count) {
      const WorkEntry& a = work[i + 8];
      if (const RepState* ahead = a.channel->acked)
        if (a.shared >= m_shared.Size() || !m_shared[a.shared].shares ||
            a.channel->ackedVersion != m_shared[a.shared].version)
          __builtin_prefetch(ahead);
    }
    WorkEntry& w = work[i];
    if (w.entity) {
      if (w.channel->lastBuild == i32(m_buildCounter)) continue;
      w.channel->lastBuild = i32(m_buildCounter);
    }
    WriteChannel(*w.channel, w.entity, w.shared);
    // A chunk is closed only between trees, so parents and children arrive together; a single tree
    // larger than the limit makes its chunk exceed it. Entries without a root, such as world
    // systems, can each end a chunk.
    const bool groupEnds = !w.root || i + 1 == count || work[i + 1].root != w.root;
    if (m_chunk.BytesUsed() >= limit && groupEnds) {
      CloseChunk();
      if (!c.active) break;
      BeginChunk();
    }
  }
  const bool lost = !c.active;
  if (!lost) CloseChunk();
  if (lost) {
    // WriteChannel only clears c.active when a history grows too long. The session is closed and
    // the record reset here, when no loop is using the client's channels any more.
    Net()->DisconnectClient(client, NETWORK_FAIL);
    ResetRecord(c);
    return;
  }
  c.stats.chunks = m_build.chunks;
  c.stats.maxChunks = std::max(c.stats.maxChunks, m_build.chunks);
  c.stats.overMtu = m_build.overMtu;
  if (m_build.initial) {
    // The number of the first snapshot's last chunk. The client counts as ready once it
    // acknowledges this number itself, and CheckAckTimeout starts from it.
    c.numInitChunks = c.snapshotNum;
    CORE_LOG(LOG_INFO, "First snapshots for client %d. Total %d bytes, chunks %d, maxChunk %d bytes, chunkGreaterMtu %d",
             int(client), int(m_build.bytes), int(m_build.chunks), int(m_build.maxChunkBytes), int(m_build.overMtu));
  }
  PublishBuild();
}

void SnapshotManager::PublishBuild() {
  NetworkStats::Sample("Snapshot_bytes", f32(m_build.bytes));
  NetworkStats::Sample("Snapshot_split", f32(m_build.chunks));
  NetworkStats::Sample("Snapshot_maxSplit", f32(m_build.maxChunkBytes));
}

void SnapshotManager::WriteTree(EngineEntity& entity) {
  if (IsBase(&entity)) {
    BaseEntity& b = static_cast<BaseEntity&>(entity);
    Client& c = m_clients[m_build.client];
    for (u32 i = c.index.First(b.NetworkId()); i != HashIndex::kNone; i = c.index.Next(i)) {
      RepChannel* ch = c.channels[i];
      if (ch->owner != b.NetworkId()) continue;
      // An entity already visited under this counter ends the walk for its whole subtree, so
      // nothing goes into the chunk twice.
      if (ch->lastBuild == i32(m_buildCounter)) return;
      ch->lastBuild = i32(m_buildCounter);
      WriteChannel(*ch, &b);
      if (!c.active) return;
    }
  }
  // Children come after their parent in the chunk. One without a network id is not followed, which
  // matches the climb in SendNow that stops at such a parent.
  for (EngineEntity* child = entity.FirstChild(); child; child = child->NextSibling())
    if (child->NetworkId() != kNoNetworkId) WriteTree(*child);
}

void SnapshotManager::SendNow(u32 client, EngineEntity* entity, EntityWorldSystem* system) {
  if (!Serving() || client >= kMaxClients) return;
  Client& c = m_clients[client];
  // Before its first snapshot a client has nothing to be brought up to date; that snapshot is left
  // to BuildSnapshot, which numbers it and marks it as initial.
  if (!c.active || c.snapshotNum == 0) return;
  const ClientViewWriting writing{static_cast<i32>(client)};
  m_now = g_FrameTimer.realTime;
  PrepareBuild(client);
  m_build.initial = false;
  BeginChunk();
  if (entity) {
    // The tree is written from its topmost replicated parent, so an entity follows the parents it
    // hangs on even if the client does not have them yet.
    EngineEntity* root = entity;
    while (root->Parent() && root->Parent()->NetworkId() != kNoNetworkId) root = root->Parent();
    WriteTree(*root);
  } else if (system) {
    const u32 id = IdOf(*system);
    for (i32 i = 0; id != kNoOwner && i < system->Replication().channelCount && c.active; ++i) {
      RepChannel* ch = Find(c, id, i);
      // A channel the client lacks is made on the spot, so the system can be sent even if it
      // gained channels after its registration.
      if (!ch && (ch = CreateChannel(c, id, i))) SetMode(c, *ch, ModeOf(id, i));
      if (ch) WriteChannel(*ch, nullptr);
    }
  }
  if (!c.active) {
    Net()->DisconnectClient(client, NETWORK_FAIL);
    ResetRecord(c);
    return;
  }
  CloseChunk();
  PublishBuild();
  // Without a new value the next build would take the channels written here for visited ones and
  // leave them out.
  ++m_buildCounter;
}

void SnapshotManager::OnSnapshotAck(u32 client, u32 number) {
  if (client >= kMaxClients) return;
  Client& c = m_clients[client];
  if (!c.active || number == 0) return;
  // Tested before anything else, because the server has taken the first snapshot as acknowledged
  // already and the client's own answer for it ends in the branch for old numbers below.
  if (number == c.numInitChunks) c.ready = true;
  if (c.snapshotNum == 0 || SnapshotSerial::Newer(c.snapshotNum, number)) {
    CORE_LOG(LOG_ERROR, "server: got SNAPSHOT_ACK for snapshot %d that newer was sent (max sent %d), clientNum %d (%s)",
             int(number), int(c.snapshotNum), int(client), GameMessages::ClientName(client));
    return;
  }
  if (c.ackSnapshotNum != 0) {
    if (SnapshotSerial::Newer(c.ackSnapshotNum, number)) {
      // Acknowledged 10 and now 14 gives a gap of 3, and SetLossBits marks 11, 12 and 13 as lost.
      const u32 gap = SnapshotSerial::Distance(c.ackSnapshotNum, number) - 1;
      if (gap >= kGapThreshold)
        CORE_LOG(LOG_WARNING, "server: clientNum %d (%s) not acknowledge %d snapshots in a row", int(client),
                 GameMessages::ClientName(client), int(gap));
      SetLossBits(c.loss, c.ackSnapshotNum, number);
    } else {
      // The client's answers for its first chunks are expected to come late, as those were counted
      // when sent; only old numbers past them are worth a warning.
      if (SnapshotSerial::Newer(c.numInitChunks, number))
        CORE_LOG(LOG_WARNING, "server: got SNAPSHOT_ACK for old snapshot. already have %d and got %d, clientNum %d (%s)",
                 int(c.ackSnapshotNum), int(number), int(client), GameMessages::ClientName(client));
      return;
    }
  }
  c.ackSnapshotNum = number;
  c.lastAckTime = m_now;
  ++c.ackCount;
  if (c.ringCount == 0) return;
  // The ring's newest record is snapshotNum and its numbers are neighbours, so the distance gives
  // the place: with 5 to 9 kept and 7 acknowledged, d is 2 and the record is third from the head.
  const u32 d = SnapshotSerial::Distance(number, c.snapshotNum);
  if (d >= c.ringCount) return;  // older than every record kept: nothing to prune
  const u32 at = c.ringCount - 1 - d;
  SentSnapshot& record = c.ring[(c.ringHead + at) % c.ring.Size()];
  if (record.number != number) return;
  for (u64 pair : record.pairs) {
    RepChannel* ch = Find(c, u32(pair >> 8), i32(pair & 0xFF));
    if (!ch) continue;  // its owner went meanwhile
    // Numbers in a history only grow: the newest is the usual match and needs no state read.
    u32 keep = ch->history.Size() - 1;
    // On an empty history the size minus one has wrapped to a huge value, so emptiness is tested
    // here and keep set to 0, which then equals the size and skips the channel.
    if (ch->history.Empty() || ch->newest != number) {
      keep = 0;
      while (keep < ch->history.Size() && ch->history[keep]->number != number) ++keep;
    }
    if (keep == ch->history.Size()) continue;
    // States older than the acknowledged one can no longer serve as a base, since the server bases
    // only on the latest acknowledged state; that one becomes the front of the history.
    for (u32 i = 0; i < keep; ++i) FreeState(c, ch->history[i]);
    DropFront(ch->history, keep);
    ch->acked = ch->history[0];
    ch->ackedVersion = ch->acked->version;
    // The mark goes only when the acknowledged state is as new as the mark: a change marked 8 is
    // cleared by state 8 or 9, and state 7 leaves it pending.
    if (ch->dirtyNumber != 0 && !SnapshotSerial::Newer(ch->acked->number, ch->dirtyNumber)) {
      ch->dirtyNumber = 0;
      if (ch->mode == kOnDemand) SetRemove(c.setsVersion, c.dirtySet, &RepChannel::dirtySlot, *ch);
    }
  }
  // Earlier records go together with this one, as a later acknowledgement of them would be turned
  // away as old.
  for (u32 i = 0; i <= at; ++i) c.ring[(c.ringHead + i) % c.ring.Size()].pairs.Clear();
  c.ringHead = (c.ringHead + at + 1) % c.ring.Size();
  c.ringCount -= at + 1;
  if (MetricsInstance* m = c.metrics[kMetricHistoryLength]) m->sum.store(f64(c.ringCount));
}

void SnapshotManager::CheckAckTimeout(u32 client) {
  Client& c = m_clients[client];
  // A client that acknowledged nothing beyond its first snapshot counts too.
  if (SnapshotSerial::Newer(c.ackSnapshotNum, c.numInitChunks)) return;
  // The timeout needs both a long silence and a long backlog, so a pause in sending does not by
  // itself cost a client its session.
  if (!(c.lastSendTime > c.lastAckTime + kAckTimeout)) return;
  // The backlog is measured in builds of the client's largest size: with maxChunks at 3, three
  // times as many chunk numbers may be outstanding as with 1.
  if (SnapshotSerial::Distance(c.ackSnapshotNum, c.snapshotNum) <= kAckTimeoutBuilds * std::max(1u, c.stats.maxChunks))
    return;
  CORE_LOG(LOG_WARNING, "server: Client %d too long time not acknowledge snapshot.", int(client));
  CORE_LOG(LOG_WARNING,
           "server: Client %d. curTime %f, lastBuildTime %f, lastSendTime %f, lastAckTime %f, snapshotNum %d, "
           "ackSnapshotNum %d, maxStateCount %d, numInitChunks %d, ssLossRate %g",
           int(client), m_now, c.lastBuildTime, c.lastSendTime, c.lastAckTime, int(c.snapshotNum),
           int(c.ackSnapshotNum), int(c.stats.maxStateCount), int(c.numInitChunks), f64(GetLossRate(client)));
  Net()->DisconnectClient(client, NETWORK_FAIL);
  ResetRecord(c);
}

// ---------------------------------------------------------------------------- client reads

const char* SnapshotManager::DescribeOwner(u32 owner, char* out, u32 size) const {
  // The text goes into the caller's buffer and that buffer is returned, so the call can stand
  // among a log's arguments; several in one log need a buffer each.
  const EngineEntity* e = owner >= kFirstEntityId && owner != kNoOwner ? EntityList::GetByNetworkId(owner) : nullptr;
  if (e) {
    StaticString512_t text;
    std::snprintf(out, size, "%s", e->Describe(text));
  } else if (owner == kRulesOwner) {
    std::snprintf(out, size, "Rules:%d", int(owner));
  } else {
    std::snprintf(out, size, "NetGuid %d", int(owner));
  }
  return out;
}

u32 SnapshotManager::ChunkSizeLimit(u32 client) const {
  const i32 mtu = Net() ? Net()->GetMtu(client) : 0;
  // An MTU of 1500 leaves 1400 bytes for the chunk, 1050 gives 1000 and 800 stays 800. The split
  // setting can lower this further but not raise it.
  const u32 pathLimit = mtu > 1100 ? u32(mtu - 100) : std::min(u32(std::max(mtu, 0)), 1000u);
  return std::min(u32(std::max(1, Net_Snapshot_SplitSnapshotSize.Int())), pathLimit);
}

void SnapshotManager::DrawDebugWindow() const {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  if (!ui || !ui->InFrame()) return;
  ImGui::Text("RepStates pool size: %d", int(LiveStates()));
  const NetworkSystem* net = Net();
  if (!net || !net->IsActive()) return;
  if (!net->IsServer()) {
    const Client& c = m_clients[0];
    const u32 population = u32(__builtin_popcountll(c.loss[0]) + __builtin_popcountll(c.loss[1]));
    ImGui::Text("Last got snapshot: %d", int(c.snapshotNum));
    // One set bit is 100 / 128 = 0.78125 percent of the loss window. This figure is over the full
    // window, unlike CL_GetLossRate, which takes the shorter base early in a session.
    ImGui::Text("Missed snapshots: %0.1f%%", double(population) * 0.78125);
    ImGui::Text("Replication channel: %d", int(c.channels.Size()));
    return;
  }
  static const char* const kColumns[] = {"client #",
                                         "status",
                                         "snapshot #",
                                         "ack snapshot # (diff)",
                                         "loss rate",
                                         "max splits chunks",
                                         "last split chunks",
                                         "sentSnapshots",
                                         "repChannels",
                                         "auto RepChannels",
                                         "dirty OnDemand RepChannels",
                                         "last Skipped RepChannels ",
                                         "last Unchanged RepChannels",
                                         "last Changed RepChannels",
                                         "last MaxStateCount In WrittenChannels",
                                         "last Chunks# greater Mtu",
                                         "min prev chunk size",
                                         "p50 prev chunk sizes",
                                         "p90 prev chunk sizes",
                                         "max prev chunk size"};
  constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));
  i32 firstActive = -1;
  if (ImGui::BeginTable("Clients", kColumnCount, ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg)) {
    for (const char* column : kColumns) ImGui::TableSetupColumn(column);
    for (u32 i = 0; i < kMaxClients; ++i) {
      if (!net->IsClientConnected(i)) continue;
      const Client& c = m_clients[i];
      if (firstActive < 0 && c.active) firstActive = i32(i);
      u32 sorted[64];
      const u32 n = std::min(c.sizeCount, 64u);
      // The sizes are copied before sorting, since the client's own list is a ring in arrival
      // order.
      std::copy(c.sizes, c.sizes + n, sorted);
      std::sort(sorted, sorted + n);
      ImGui::Text("%d", int(i));
      ImGui::Text("%s", net->IsClientReady(i) ? "ready" : "connected");
      ImGui::Text("%d", int(c.snapshotNum));
      ImGui::Text("%d (%d)", int(c.ackSnapshotNum), int(c.snapshotNum - c.ackSnapshotNum));
      ImGui::Text("%0.0f%%", double(GetLossRate(i)) * 100.0);
      // The order of these values must follow the column titles from "max splits chunks" to "last
      // Chunks# greater Mtu".
      for (u32 v : {c.stats.maxChunks, c.stats.chunks, c.ringCount, c.channels.Size(), c.autoSet.Size(),
                    c.dirtySet.Size(), c.stats.skipped, c.stats.unchanged, c.stats.changed, c.stats.maxStateCount,
                    c.stats.overMtu})
        ImGui::Text("%d", int(v));
      ImGui::Text("%d", int(n ? sorted[0] : 0));
      ImGui::Text("%d", int(n ? sorted[n / 2] : 0));
      // With all 64 sizes present this is entry 57 of the sorted list.
      ImGui::Text("%d", int(n ? sorted[u32(0.9 * n)] : 0));
      ImGui::Text("%d", int(n ? sorted[n - 1] : 0));
    }
    ImGui::EndTable();
  }
  if (firstActive >= 0 && ImGui::TreeNode("Split chunk distribution")) {
    const Client& c = m_clients[firstActive];
    const u32 n = std::min(c.sizeCount, 64u);
    const u32 limit = ChunkSizeLimit(u32(firstActive));
    u32 top = limit;
    for (u32 k = 0; k < n; ++k) top = std::max(top, c.sizes[k]);
    // 64 bins over 0..the largest of the sizes and the limit; the limit is marked in the bytes axis.
    float bins[64] = {};
    // Dividing by top + 1 keeps the largest size inside the last bin: with top 1000, a chunk of
    // 1000 bytes gives 64000 / 1001, which is bin 63.
    for (u32 k = 0; k < n; ++k) bins[std::min(63u, u32(u64(c.sizes[k]) * 64 / (u64(top) + 1)))] += 1.0f;
    char axis[48];
    std::snprintf(axis, sizeof axis, "bytes (limit %u)", limit);
    ImGui::PlotHistogram("##Histograms", bins, 64, axis, 0.0f, 0.0f);
    ImGui::TreePop();
  }
}

void SnapshotManager::DumpSnapshots() const {
  CORE_LOG(LOG_INFO, "**************** Dumping entity snapshots *************************************\n");
  char line[256];
  for (u32 n = 0; n < kMaxClients; ++n) {
    const Client& c = m_clients[n];
    if (c.ringCount == 0) continue;
    CORE_LOG(LOG_INFO, "Client id: %d; sentSnapshots size %d", int(n), int(c.ringCount));
    CORE_LOG(LOG_INFO, "{");
    for (u32 i = 0; i < c.ringCount; ++i) {
      const SentSnapshot& r = c.ring[(c.ringHead + i) % c.ring.Size()];
      int at = std::snprintf(line, sizeof(line), "\tSentSnapshot id %d. numChannels %d. Channels:", int(r.number),
                             int(r.pairs.Size()));
      for (u64 p : r.pairs) {
        // One entry takes at most 16 characters, so the list is cut while another still fits and
        // the line is not overrun.
        if (at < 0 || u32(at) + 24 >= sizeof(line)) break;
        at += std::snprintf(line + at, sizeof(line) - u32(at), " %u:%u,", u32(p >> 8), u32(p & 0xFF));
      }
      CORE_LOG(LOG_INFO, "%s", line);
    }
    CORE_LOG(LOG_INFO, "} // Client id: %d;", int(n));
  }
  for (u32 n = 0; n < kMaxClients; ++n) {
    const Client& c = m_clients[n];
    if (c.channels.Empty()) continue;
    CORE_LOG(LOG_INFO, "Client id: %d; repChannelsNum %d", int(n), int(c.channels.Size()));
    CORE_LOG(LOG_INFO, "{");
    u32 states = 0;
    for (const RepChannel* ch : c.channels) {
      CORE_LOG(LOG_INFO, "\tRepChannel guid %d; ackStateId %d; numSkippedBuild %d; numSkippedUnchanged %d; stateCount %d",
               int(ch->owner), int(ch->AckStateId()), ch->numSkippedBuild, ch->numSkippedUnchanged,
               int(ch->StateCount()));
      if (ch->owner >= kFirstEntityId && ch->owner != kNoOwner)
        CORE_LOG(LOG_INFO, "\tEntity %s", DescribeOwner(ch->owner, line, sizeof(line)));
      for (const RepState* st : ch->history) {
        CORE_LOG(LOG_INFO, "\t\tRepState %d; time %0.3f", int(st->number), st->time);
        // The cast is there because View points the shared m_view at the state; the state itself
        // is only read.
        const_cast<SnapshotManager*>(this)->View(*st).DbgLog(3);
      }
      states += ch->StateCount();
    }
    CORE_LOG(LOG_INFO, "\tTotalStates count: %d\n", int(states));
    CORE_LOG(LOG_INFO, "} // Client id: %d;", int(n));
  }
  CORE_LOG(LOG_INFO, "**************** End dumping entity snapshots *********************************");
}

void SnapshotManager::OnServerFrameRate(u32 value, f64 now) {
  // The chunks of one build carry the same rate and arrive close together, so samples within 10 ms
  // of the last one are dropped.
  if (now - m_fpsSampleTime < 0.01) return;
  m_fpsSampleTime = now;
  if (m_fpsCount == kFrameRateHistory) {
    for (u32 i = 1; i < kFrameRateHistory; ++i) m_fps[i - 1] = m_fps[i];
    --m_fpsCount;
  }
  m_fps[m_fpsCount++] = value;
  // While the countdown runs, samples are only gathered, so the line logged at its end shows the
  // rates before and after the drop. A rate below 25 starts it with ten samples, at most once in
  // 10 seconds.
  if (m_fpsCountdown >= 0) {
    if (--m_fpsCountdown > 0) return;
    m_fpsCountdown = -1;
    // Four characters per entry are enough for a space and three digits; CL_ReadSnapshot passes
    // the rate as one byte.
    char history[kFrameRateHistory * 4 + 1];
    u32 at = 0;
    for (u32 i = 0; i < m_fpsCount; ++i) at += u32(std::snprintf(history + at, sizeof(history) - at, " %2d", int(m_fps[i])));
    history[at] = 0;
    StaticString32_t when;
    CORE_LOG(LOG_WARNING, "server_fps [ %s ]: %s", FormatIsoDateTime(when, ServerTimeMs.load(), true), history);
    return;
  }
  if (value < 25 && now - m_fpsReportTime > 10.0) {
    m_fpsReportTime = now;
    m_fpsCountdown = 10;
  }
}

void SnapshotManager::FailSnapshot(BitStream& stream, const char* why) {
  CORE_LOG(LOG_FATAL, "client: snapshot refused: %s", why);
  CORE_LOG(LOG_FATAL, "Previously read objects (total %d): ", int(m_rememberedCount));
  const u32 shown = std::min(m_rememberedCount, kRememberedPairs);
  for (u32 i = 0; i < shown; ++i) {
    // Goes from the oldest remembered pair to the newest. CL_ReadSnapshot remembers a pair before
    // reading its record, so when a record failed, the last line names it.
    const u64 p = m_remembered[(m_rememberedCount - shown + i) % kRememberedPairs];
    char name[96];
    CORE_LOG(LOG_FATAL, "\t%s (%d)", DescribeOwner(u32(p >> 8), name, sizeof(name)), int(p & 0xFF));
  }
  CORE_LOG(LOG_FATAL, "client: snapshot stream: %u bits, read %u", stream.bitsUsed, stream.readOffset);
  stream.DbgLog(1);
  DumpSnapshots();
  NetworkSystem* net = Net();
  if (net && net->IsActive()) net->Close(NETWORK_FAIL);
}

// Reads one record: the base it names, for a new entity what is needed to create it, then the
// fields, which go straight to the owner. On success the rebuilt state stands in the history under
// the chunk's number for later records to name. Nothing is undone on failure, because
// CL_ReadSnapshot then closes the session.
bool SnapshotManager::ReadChannel(u32 chunk, RepChannel& ch, BitStream& stream) {
  Client& c = m_clients[0];
  const u32 owner = ch.owner;
  SnapshotStaticObject* object = nullptr;
  EntityWorldSystem* system = nullptr;
  EngineEntity* entity = nullptr;
  const bool rules = owner == kRulesOwner;
  if (owner < kFirstWorldSystemId) {
    object = SnapshotStaticObjects::Get() ? SnapshotStaticObjects::Get()->Find(owner) : nullptr;
    if (!object) {
      CORE_LOG(LOG_FATAL, "Multiplayer: no static obj for repChannel %d", int(owner));
      return false;
    }
  } else if (rules) {
    if (!RulesState().read || ch.index != 0) {
      CORE_LOG(LOG_ERROR, "client: a rules record (channel %d) arrived with no rules to read it", int(ch.index));
      return false;
    }
  } else if (owner < kFirstEntityId) {
    system = SystemOf(owner);
    if (!system) {
      CORE_LOG(LOG_FATAL, "Multiplayer: no EntityWorldSystem for repChannel %d", int(owner));
      return false;
    }
  } else {
    entity = EntityList::GetByNetworkId(owner);
  }
  const u32 offset = stream.ReadVarUInt32();
  if (!stream.m_lastReadOK || offset == 0) return false;  // a base must be older than the chunk
  const bool hasBase = offset != chunk;
  const u32 baseNumber = chunk - offset;
  RepState* base = nullptr;
  if (hasBase) {
    if (!SnapshotSerial::Newer(baseNumber, chunk)) return false;
    // The server's acknowledged state only moves forward, so a base older than the one last named
    // cannot be right; its state has been freed here as well.
    if (ch.acked && SnapshotSerial::Newer(baseNumber, ch.acked->number)) {
      CORE_LOG(LOG_FATAL, "Multiplayer: ReadRepChannel got old state for repChannel %d. already have %d and got %d",
               int(owner), int(ch.acked->number), int(baseNumber));
      return false;
    }
    u32 at = 0;
    while (at < ch.history.Size() && ch.history[at]->number != baseNumber) ++at;
    if (at == ch.history.Size()) {
      CORE_LOG(LOG_FATAL, "Multiplayer: Has not baseState %d for repChannel %d", int(baseNumber), int(owner));
      return false;
    }
    // By naming this base the server shows that it has it as acknowledged, so the states in front
    // of it will not be named again.
    for (u32 i = 0; i < at; ++i) FreeState(c, ch.history[i]);
    DropFront(ch.history, at);
    base = ch.acked = ch.history[0];
  }
  if (ch.history.Size() >= kMaxStates) {
    // States the server never based on: the oldest goes.
    if (ch.acked == ch.history[0]) ch.acked = nullptr;
    // The oldest state is the very base of this record and cannot be given up, so the record is
    // refused instead.
    if (base == ch.history[0]) return false;
    FreeState(c, ch.history[0]);
    DropFront(ch.history, 1);
  }
  RepState* state = NewState(chunk, g_FrameTimer.realTime);
  ++c.statesCreated;
  Count(c, kMetricStatesCreated, 1.0);
  ch.history.PushBack(state);
  ch.newest = chunk;
  SnapshotContext context;
  context.channel = ch.index;
  context.serverTime = m_serverTime;
  context.continuousUpdate = hasBase;
  // Records name other replicated entities (a part its car) by network id.
  context.lookup.find = [](void*, u32 networkId) -> EngineEntity* {
    EngineEntity* e = EntityList::GetByNetworkId(networkId);
    return e && !e->IsRemoved() ? e : nullptr;
  };
  if (owner >= kFirstEntityId) {
    if (!entity && hasBase) {
      CORE_LOG(LOG_FATAL, "Multiplayer: Receive delta state for non existing entity (entityNetId %d)", int(owner));
      return false;
    }
    if (!hasBase) {
      // Read even when the entity exists already, since the server writes these fields for every
      // entity record without a base.
      const u32 defIndex = stream.ReadU16Value();
      const u32 mode = stream.ReadBitsValue(2);
      if (!stream.m_lastReadOK) return false;
      if (!entity) {
        const EntityDefTable* defs = EntityDefTable::Get();
        if (!defs || defIndex >= defs->Count()) {
          CORE_LOG(LOG_FATAL, "Multiplayer: Critical error! Invalid entity def index '%d'! for entityNetId %d",
                   int(defIndex), int(owner));
          return false;
        }
        const EntityDef* def = defs->At(defIndex);
        // A replicated entity always has its network id: the server's mode cannot take it away.
        const u32 flags = mode & ~u32(ENTITY_CREATE_NO_NETWORK_ID);
        if (m_world && def && def->classRecord)
          entity = m_world->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, 3, nullptr, Transform(),
                                                     flags, &owner, false);
        // An entity under another id could not be found by the next record for this owner, so it
        // is removed again and the record refused.
        if (!entity || entity->NetworkId() != owner) {
          const StringView name = def ? def->Name() : StringView("?");
          CORE_LOG(LOG_FATAL, "Multiplayer: Critical error! Cannot spawn entity from def %.*s", int(name.len),
                   name.ptr);
          if (entity) entity->Remove();
          return false;
        }
        context.created = true;
      }
    }
  }
  // The copy is gathered in the scratch stream and kept in the state once the record is read.
  m_scratch.bitsUsed = m_scratch.readOffset = 0;
  // The reader takes the fields from the stream and the base and gathers the full values in
  // m_scratch. That copy must match the one the server stored, as later records are coded against
  // it.
  BitStreamDelta d(base ? &View(*base) : nullptr, &m_scratch, nullptr, &stream);
  bool ok = true;
  if (object) {
    ok = object->Read(context, d);
  } else if (rules) {
    ok = RulesState().read(d, m_serverTime, g_FrameTimer.realTime);
  } else if (system) {
    ok = system->ReadNetState(d, m_serverTime, g_FrameTimer.realTime);
  } else if (IsBase(entity)) {
    BaseEntity& b = *static_cast<BaseEntity*>(entity);
    ok = b.ReadNetState(context, d);
    if (ok && ch.index == 0 && !m_components.Empty()) {
      // Stream and sorted type list are walked side by side. With types 3, 5 and 9 and the ids 3,
      // 9, 255 in the stream, 3 is read, 5 is reported absent, 9 is read, and 255 is left in next.
      u32 next = d.ReadU8Sticky();
      for (const ReplicatedComponentType& t : m_components) {
        if (d.failed) break;
        if (t.id == next) {
          if (t.read && !t.read(b, context, d)) ok = false;
          const u32 after = d.ReadU8Sticky();
          // An id that does not rise would name a type the loop has already passed.
          if (after <= next) {
            CORE_LOG(LOG_ERROR, "client: component record of entity %u names %u after %u", owner, after, next);
            ok = false;
            break;
          }
          next = after;
        } else if (t.absent) {
          t.absent(b);
        }
      }
      // An id no type answers to stays in next until the loop is over, so it is caught here along
      // with a missing end marker.
      if (ok && next != kEndMarker) {
        CORE_LOG(LOG_ERROR, "client: component record of entity %u ends with %u", owner, next);
        ok = false;
      }
    }
  }
  StoreBits(*state, m_scratch);
  return ok && !d.failed;
}

void SnapshotManager::CL_ReadSnapshot(BitStream& stream) {
  Client& c = m_clients[0];
  const u32 number = stream.ReadVarUInt32();
  const u64 timeBits = stream.Read64Value();
  const u8 frameRate = stream.ReadU8Value();
  if (!stream.m_allReadOk || number == 0) {
    FailSnapshot(stream, "the chunk header cannot be read");
    return;
  }
  std::memcpy(&m_serverTime, &timeBits, 8);
  m_frameRate = frameRate;
  OnServerFrameRate(frameRate, g_FrameTimer.realTime);
  const u32 p = c.snapshotNum;
  if (p != 0) {
    if (!SnapshotSerial::Newer(p, number)) {
      CORE_LOG(LOG_ERROR, "client: got snapshot with number %d lesser that already owned snapshot %d", int(number),
               int(p));
      char text[128];
      std::snprintf(text, sizeof(text), "got snapshot with number %d lesser that already owned snapshot %d",
                    int(number), int(p));
      if (NetworkSystem* net = Net()) {
        net->CL_SendReport(LOG_ERROR, text);
        net->Close(NETWORK_FAIL);
      }
      return;
    }
    SetLossBits(c.loss, p, number);
    const u32 population = u32(__builtin_popcountll(c.loss[0]) + __builtin_popcountll(c.loss[1]));
    const f32 e = f32(population) / f32(std::min(number, kLossBits));
    const f64 now = g_FrameTimer.realTime;
    // Above 5 percent the rate is logged at most once a second, or sooner when it has moved by
    // more than 5 points since the last warning.
    if (e > 0.05f && (now - m_lossWarnTime > 1.0 || std::fabs(e - m_lossWarned) > 0.05f)) {
      CORE_LOG(LOG_WARNING, "client: snapshot loss rate %0.1f%%", f64(e) * 100.0);
      m_lossWarnTime = now;
      m_lossWarned = e;
    }
    const u32 gap = SnapshotSerial::Distance(p, number) - 1;
    if (gap > 10) CORE_LOG(LOG_WARNING, "client: loss more %d snapshot in a row", int(gap));
  }
  c.snapshotNum = number;
  c.active = true;
  bool ok = true;
  while (stream.BitsLeftToRead() > 0) {
    const u32 owner = u32(stream.ReadCompactIndex());
    if (!stream.m_lastReadOK) {
      ok = false;
      break;
    }
    if (owner == kNoOwner) break;
    const i32 index = i32(stream.ReadU8Value());
    if (!stream.m_lastReadOK) {
      ok = false;
      break;
    }
    m_remembered[m_rememberedCount++ % kRememberedPairs] = Pair(owner, index);
    // The server does not announce channels: the first record of an owner and index makes the
    // client's channel for it.
    RepChannel* ch = Find(c, owner, index);
    if (!ch) ch = CreateChannel(c, owner, index);
    if (!ch || !ReadChannel(number, *ch, stream)) {
      ok = false;
      break;
    }
  }
  // Up to seven bits may remain as the padding of the last byte; eight or more mean that reader
  // and writer disagree about a record.
  if (!ok || !stream.m_allReadOk || stream.BitsLeftToRead() >= 8) {
    FailSnapshot(stream, !ok ? "a record cannot be read" : "bits are left over");
    return;
  }
  ++c.chunkCount;
  c.chunkBytes += stream.BytesUsed();
  // Sent only once every record is stored, because the server will code against these states from
  // then on. If the acknowledgement is lost, the server stays on its older base, which is kept
  // here until a newer one is named.
  BitStream ack;
  ack.WriteU8(kAckId);
  ack.WriteUInt32(number);
  if (NetworkSystem* net = Net(); net && net->SendToServer(ack, 0, kNetUnreliableSequenced)) ++c.ackCount;
}

void SnapshotManager::ResetStaticObjects() {
  // Every id of the table is gone through. The dirty numbers in the clients' channels are not
  // touched by this loop.
  if (SnapshotStaticObjects* table = SnapshotStaticObjects::Get())
    for (u32 id = 0; id < SnapshotStaticObjects::kMaxObjects; ++id) table->ClearDirty(id);
}


