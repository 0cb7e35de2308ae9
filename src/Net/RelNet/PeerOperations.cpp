// The application's operations on a running peer: sends become commands for the update thread,
// received packets come from the outgoing queue, and queries read the slot table.
#include <sched.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Net/RelNet/RelPeer.h"

#include <atomic>
#include "Net/RelNet/SecureHandshake.h"

namespace RelNet {
namespace {

TransportStatistics g_sharedStatistics;
char g_localAddressText[32];

// The slot the hint names when it matches, else the first matching slot; null when none matches.
// (A slot's address and GUID carry its index from the moment it is taken, so a hint from either
// names the slot while it lasts.)
template <class Match>
const RemoteSystem* FindSlotByHint(const RemoteSystem* slots, u32 capacity, u16 hint, Match match) {
  if (hint < capacity && match(slots[hint])) return &slots[hint];
  for (u32 i = 0; i < capacity; ++i)
    if (match(slots[i])) return &slots[i];
  return nullptr;
}

// Messages are counted in bits in a u32 throughout (commands, the reliability layer, packets): a
// message of 512 MiB or more has no bit count, and is refused whole rather than sent cut short.
bool FitsBitCount(u64 bytes, const char* operation) {
  if (bytes <= kMaxMessageBytes) return true;
  CORE_LOG(LOG_ERROR, "RelPeer::%s: a message of %llu bytes is refused (at most %u bytes)", operation,
           static_cast<unsigned long long>(bytes), kMaxMessageBytes);
  return false;
}

}  // namespace

PeerCommand* RelPeer::AllocCommand() {
  void* storage;
  {
    LockGuard<CriticalSection> guard(m_commandPoolLock);
    if (!m_spareCommands) m_spareCommands = m_returnedCommands.exchange(nullptr, std::memory_order_acquire);
    if (m_spareCommands) {
      PeerCommand* c = m_spareCommands;
      m_spareCommands = c->next;
      c->~PeerCommand();
      storage = c;
    } else {
      storage = m_commandPool.Allocate();
    }
  }
  return new (storage) PeerCommand;  // the inline bytes are left as they are
}

void RelPeer::FreeCommand(PeerCommand* c) {
  LockGuard<CriticalSection> guard(m_commandPoolLock);
  c->next = m_spareCommands;
  m_spareCommands = c;
}

void RelPeer::ReturnCommands(PeerCommand* first, PeerCommand* last) {
  last->next = m_returnedCommands.load(std::memory_order_relaxed);
  while (!m_returnedCommands.compare_exchange_weak(last->next, first, std::memory_order_release,
                                                   std::memory_order_relaxed)) {
  }
}

void RelPeer::SubmitSend(PeerCommand* c, SendPriority priority) {
  QueueCommand(c);
  AfterSendQueued(priority, true);
}

void RelPeer::AfterSendQueued(SendPriority priority, bool wake) {
  if (priority != SendPriority::Immediate) return;
  // A send that follows the last within kSendBurstUs belongs to a burst, which the update thread
  // packs into as few datagrams as its window allows; one on its own leaves from this thread. So does
  // one that follows a Receive poll on this thread, as an answer to what arrived does: on a fast link
  // the answers of a conversation follow each other within the burst's time (round trips of 15-20 µs
  // on loopback), and each was handed to the update thread. (Another thread's polls say nothing of
  // this thread's sends: a burst from a thread beside a polling one stays a burst.)
  const u64 nowUs = NowMicroseconds();
  // A load and a store, not an exchange: two threads that race here only both count as first, and
  // the exchange's barrier made each send wait for its own stores to leave the core.
  const u64 previousUs = m_lastImmediateSendUs.load(std::memory_order_relaxed);
  m_lastImmediateSendUs.store(nowUs, std::memory_order_relaxed);
  const bool answer = PolledHereSince(previousUs);
  if ((answer || nowUs - previousUs >= kSendBurstUs) && RunCycleHere(CycleCaller::Send)) return;
  if (wake) Wake();
}

namespace {
PeerCommand* LoadNext(PeerCommand* c) { return std::atomic_ref<PeerCommand*>(c->next).load(std::memory_order_acquire); }

// The calling thread's claim on a peer's send ring: the token names the thread while it lives,
// and the cache holds the ring it found for the last peer it sent through (with the peer's
// generation, so a restarted or new peer at the same address is looked up afresh).
thread_local char t_ringToken;
thread_local const RelPeer* t_ringPeer = nullptr;
thread_local u64 t_ringGeneration = 0;
thread_local SendRing* t_ring = nullptr;
}  // namespace

SendRing::Entry* SendRing::Reserve(u32 payload, u32* newTail) {
  const u32 size = EntrySize(payload);
  const u32 t = tail.load(std::memory_order_relaxed);
  const u32 at = t & (kBytes - 1);
  const u32 pad = kBytes - at < size ? kBytes - at : 0;
  if (t + pad + size - knownHead > kBytes) {
    knownHead = head.load(std::memory_order_acquire);
    if (t + pad + size - knownHead > kBytes) return nullptr;
  }
  // The reader skips a lap's rest too short for a header by itself; a longer one is marked.
  if (pad >= sizeof(Entry)) reinterpret_cast<Entry*>(bytes + at)->bytes = kSkip;
  *newTail = t + pad + size;
  return reinterpret_cast<Entry*>(bytes + ((t + pad) & (kBytes - 1)));
}

namespace {
// A prefetch for writing (the line comes in owned, so the stores that follow need not wait for the
// other cores' copies to go); on other targets a plain prefetch.
inline void PrefetchForWrite(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p, 1);
#endif
}
}  // namespace

void SendRing::Commit(u32 newTail) {
  const u32 t = tail.load(std::memory_order_relaxed);
  // Sequentially consistent both: pairs with the reader's PublishHead and its look at the tail
  // after it (CommandsQueued), so that either the reader sees this entry or this sees it idle.
  tail.store(newTail, std::memory_order_seq_cst);
  if (head.load(std::memory_order_seq_cst) == t) wakeOwed = true;
  // The next entry's lines were last read on the reader's core: asked for now, they are this core's
  // by the next send, whose stores would otherwise wait for them at its commit.
  for (u32 ahead = 0; ahead < EntrySize(kInlineAhead); ahead += 64)
    PrefetchForWrite(bytes + ((newTail + ahead) & (kBytes - 1)));
}

SendRing::Entry* SendRing::Peek() {
  for (;;) {
    if (readAt == knownTail) return nullptr;
    const u32 at = readAt & (kBytes - 1);
    Entry* e = reinterpret_cast<Entry*>(bytes + at);
    if (kBytes - at < sizeof(Entry) || e->bytes == kSkip) {
      readAt += kBytes - at;
      continue;
    }
    return e;
  }
}

SendRing* RelPeer::RingOfThisThread() {
  const u64 generation = m_ringGeneration.load(std::memory_order_acquire);
  if (t_ringPeer == this && t_ringGeneration == generation) return t_ring;
  SendRing* found = nullptr;
  for (SendRing& r : m_sendRings)
    if (r.owner.load(std::memory_order_acquire) == &t_ringToken) found = &r;
  for (u32 i = 0; !found && i < kSendRings; ++i) {
    SendRing& r = m_sendRings[i];
    const void* none = nullptr;
    if (r.owner.load(std::memory_order_relaxed) != nullptr ||
        !r.owner.compare_exchange_strong(none, &t_ringToken, std::memory_order_acq_rel))
      continue;
    if (!r.bytes) {
      r.block = static_cast<u8*>(REL_ALLOC(SendRing::kBytes + SendRing::kAlign));
      if (r.block)
        r.bytes = r.block + (SendRing::kAlign - reinterpret_cast<uintptr_t>(r.block) % SendRing::kAlign) % SendRing::kAlign;
    }
    if (!r.bytes) {
      r.owner.store(nullptr, std::memory_order_release);
      break;
    }
    found = &r;
  }
  // A thread that found none keeps to the list until the peer restarts.
  t_ringPeer = this;
  t_ringGeneration = generation;
  t_ring = found;
  return found;
}

bool RelPeer::QueueRingSend(const u8* data, u32 bytes, u32 bitCount, SendPriority priority, DeliveryMode mode,
                            u8 channel, const PeerTarget& target, bool broadcast, u32 receipt, bool* wake) {
  if (bytes > PeerCommand::kInlineBytes) return false;
  SendRing* ring = RingOfThisThread();
  if (!ring) return false;
  u32 newTail;
  SendRing::Entry* e = ring->Reserve(bytes, &newTail);
  if (!e) return false;
  // Numbered before the entry is written: the counter's locked add then waits for no stores of this
  // entry. Nothing between here and the commit can fail, so every number is published.
  e->order = m_commandOrder.fetch_add(1, std::memory_order_relaxed);
  e->target = target;
  e->bitCount = bitCount;
  e->receipt = receipt;
  e->bytes = bytes;
  e->priority = priority;
  e->mode = mode;
  e->channel = channel;
  e->broadcast = broadcast;
  if (bytes) std::memcpy(e->Payload(), data, bytes);
  ring->Commit(newTail);
  // An Immediate send wakes the update thread when an entry since its last wake-up found the
  // reader idle; the others leave it to the thread's own timer, as records on the list do.
  *wake = ring->wakeOwed;
  if (priority == SendPriority::Immediate) ring->wakeOwed = false;
  return true;
}

void RelPeer::QueueCommand(PeerCommand* c) {
  // Numbered just before it is linked: see m_commandOrder.
  c->order = m_commandOrder.fetch_add(1, std::memory_order_relaxed);
  LinkCommand(c);
}

void RelPeer::LinkCommand(PeerCommand* c) {
  std::atomic_ref<PeerCommand*>(c->next).store(nullptr, std::memory_order_relaxed);
  // Sequentially consistent: the wake-up signal that follows reads the event without a lock. Until
  // the link below lands the taker sees a tail it cannot reach yet and looks again (see
  // RunQueuedCommands).
  PeerCommand* previous = m_commandTail.exchange(c, std::memory_order_seq_cst);
  std::atomic_ref<PeerCommand*>(previous->next).store(c, std::memory_order_release);
}

PeerCommand* RelPeer::TakeCommand() {
  PeerCommand* first = m_commandNext;
  PeerCommand* next = LoadNext(first);
  if (first == &m_commandStub) {
    if (!next) return nullptr;
    m_commandNext = first = next;
    next = LoadNext(next);
  }
  if (next) {
    m_commandNext = next;
    return first;
  }
  // `first` is the last record linked: a sender between its exchange and its link holds it back.
  if (first != m_commandTail.load(std::memory_order_seq_cst)) return nullptr;
  // Otherwise the stub goes in behind it, so that the list never runs empty under a sender.
  LinkCommand(&m_commandStub);
  next = LoadNext(first);
  if (!next) return nullptr;
  m_commandNext = next;
  return first;
}

bool RelPeer::StageListedCommands() {
  bool any = false;
  while (PeerCommand* c = TakeCommand()) {
    any = true;
    c->next = nullptr;
    if (!m_stagedLast || m_stagedLast->order < c->order) {
      (m_stagedLast ? m_stagedLast->next : m_staged) = c;
      m_stagedLast = c;
      continue;
    }
    // Linked behind a later number by a sender that won the race for the tail.
    PeerCommand** at = &m_staged;
    while ((*at)->order < c->order) at = &(*at)->next;
    c->next = *at;
    *at = c;
  }
  return any;
}

bool RelPeer::CommandsQueued() const {
  if (m_staged || m_commandNext != &m_commandStub || m_commandTail.load(std::memory_order_seq_cst) != &m_commandStub)
    return true;
  for (const SendRing& r : m_sendRings)
    if (r.Pending()) return true;
  return false;
}

u32 RelPeer::CountConnections() {
  u32 n = 0;
  if (!m_slots || !IsRunning()) return 0;
  for (u32 i = 0; i < m_activeCount; ++i) {
    RemoteSystem* rs = m_activeSlots[i];
    if (rs->active.load() && rs->linkState.load() == LinkState::Connected) ++n;
  }
  return n;
}

bool RelPeer::ListConnectedAddresses(SystemAddress* dest, u16* inOutCount) {
  if (!IsRunning() || !m_slots) {
    *inOutCount = 0;
    return false;
  }
  u16 n = 0;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; i < m_peerCapacity; ++i) {
    RemoteSystem& rs = m_slots[i];
    if (!rs.active.load() || rs.linkState.load() != LinkState::Connected) continue;
    if (dest) {
      if (n >= *inOutCount) break;
      dest[n] = rs.address;
    }
    ++n;
  }
  *inOutCount = n;
  return true;
}

u32 RelPeer::PeekSendReceipt() {
  const u32 r = m_nextSendReceipt.load(std::memory_order_relaxed);
  return r ? r : 1;
}

// One atomic add per send (a lock and an unlock were a tenth of the sending thread's time); 0 is
// never a receipt, so the one thread whose add wraps round to it takes the next number.
u32 RelPeer::TakeSendReceipt() {
  u32 r = m_nextSendReceipt.fetch_add(1, std::memory_order_relaxed);
  if (r == 0) r = m_nextSendReceipt.fetch_add(1, std::memory_order_relaxed);
  return r;
}

bool RelPeer::IsSelfTarget(const PeerTarget& target) {
  if (target.guid == m_myGuid) return true;
  if (target.guid != UNASSIGNED_RELNET_GUID) return false;
  {
    LockGuard<CriticalSection> guard(m_localAddressesLock);
    for (u32 i = 0; i < kLocalAddressCount && m_localAddresses[i] != UNASSIGNED_SYSTEM_ADDRESS; ++i)
      if (m_localAddresses[i] == target.address) return true;
  }
  SystemAddress external = FirstExternalAddress();
  return external != UNASSIGNED_SYSTEM_ADDRESS && target.address == external;
}

u32 RelPeer::Send(const u8* data, int length, SendPriority priority, DeliveryMode mode, u8 channel,
                  const PeerTarget& target, bool broadcast, u32 forceReceipt) {
  if (!data || length < 0 || !m_slots || !IsRunning()) return 0;
  if (!FitsBitCount(static_cast<u64>(length), "Send")) return 0;
  return SendBytes(data, static_cast<u32>(length), static_cast<u32>(length) * 8, priority, mode, channel, target,
                   broadcast, forceReceipt);
}

u32 RelPeer::Send(const BitStream* stream, SendPriority priority, DeliveryMode mode, u8 channel,
                  const PeerTarget& target, bool broadcast, u32 forceReceipt) {
  if (!stream || stream->BitsUsed() == 0 || !m_slots || !IsRunning()) return 0;
  return SendBytes(stream->Data(), stream->BytesUsed(), stream->BitsUsed(), priority, mode, channel, target, broadcast,
                   forceReceipt);
}

u32 RelPeer::SendBytes(const u8* data, u32 bytes, u32 bitCount, SendPriority priority, DeliveryMode mode, u8 channel,
                       const PeerTarget& target, bool broadcast, u32 forceReceipt) {
  if (!broadcast && target.IsUndefined()) return 0;
  u32 receipt = forceReceipt ? forceReceipt : TakeSendReceipt();
  if (!broadcast && IsSelfTarget(target)) {
    SendToSelf(data, static_cast<int>(bytes));
    if (IsAckedMode(mode)) {
      u8 msg[5] = {MessageId::ReceiptAcked};
      for (int k = 0; k < 4; ++k) msg[1 + k] = static_cast<u8>(receipt >> (8 * k));
      SendToSelf(msg, 5);
    }
    return receipt;
  }
  bool wake = false;
  if (QueueRingSend(data, bytes, bitCount, priority, mode, channel, target, broadcast, receipt, &wake)) {
    AfterSendQueued(priority, wake);
    return receipt;
  }
  PeerCommand* c = AllocCommand();
  if (!c->TakeStorage(bytes)) {
    FreeCommand(c);
    return receipt;
  }
  if (bytes) std::memcpy(c->data, data, bytes);
  c->kind = PeerCommand::kSend;
  c->bitCount = bitCount;
  c->priority = priority;
  c->mode = mode;
  c->channel = channel;
  c->target = target;
  c->broadcast = broadcast;
  c->linkStateAfter = LinkState::None;
  c->receipt = receipt;
  SubmitSend(c, priority);
  return receipt;
}

u32 RelPeer::SendGathered(const u8* const* datas, const int* lengths, u32 count, SendPriority priority,
                          DeliveryMode mode, u8 channel, const PeerTarget& target, bool broadcast, u32 forceReceipt) {
  if (!datas || !lengths || count == 0 || !m_slots || !IsRunning()) return 0;
  if (!broadcast && target.IsUndefined()) return 0;
  u32 receipt = forceReceipt ? forceReceipt : TakeSendReceipt();
  u64 total = 0;
  for (u32 i = 0; i < count; ++i)
    if (lengths[i] > 0) total += static_cast<u64>(lengths[i]);
  if (total == 0) return receipt;
  if (!FitsBitCount(total, "SendGathered")) return 0;
  u8* block = static_cast<u8*>(REL_ALLOC(total));
  if (!block) return receipt;
  u64 at = 0;
  for (u32 i = 0; i < count; ++i) {
    if (lengths[i] <= 0) continue;
    std::memcpy(block + at, datas[i], static_cast<size_t>(lengths[i]));
    at += static_cast<u64>(lengths[i]);
  }
  if (!broadcast && IsSelfTarget(target)) {
    SendToSelf(block, static_cast<int>(total));
    REL_FREE(block);
    return receipt;
  }
  PeerCommand* c = AllocCommand();
  c->data = block;
  c->kind = PeerCommand::kSend;
  c->bitCount = static_cast<u32>(total * 8);
  c->priority = priority;
  c->mode = mode;
  c->channel = channel;
  c->target = target;
  c->broadcast = broadcast;
  c->receipt = receipt;
  SubmitSend(c, priority);
  return receipt;
}

void RelPeer::SendToSelf(const u8* data, int length) {
  if (!data || length < 0 || !FitsBitCount(static_cast<u64>(length), "SendToSelf")) return;
  PeerPacket* p = NewPacket(static_cast<u32>(length));
  if (length) std::memcpy(p->data, data, static_cast<size_t>(length));
  {
    LockGuard<CriticalSection> guard(m_localAddressesLock);
    p->address = m_localAddresses[0];
  }
  p->guid = m_myGuid;
  PushPacket(p, false);
}

void RelPeer::PushPacket(PeerPacket* packet, bool atHead) {
  if (!packet) return;
  if (AppPlugins plugins{*this}) {
    for (u32 i = 0; i < m_pluginsNoReliability.Size(); ++i)
      m_pluginsNoReliability[i]->PacketPushed(packet->data, packet->bitSize, packet->address);
    for (u32 i = 0; i < m_pluginsReliability.Size(); ++i)
      m_pluginsReliability[i]->PacketPushed(packet->data, packet->bitSize, packet->address);
  }
  QueueOutgoing(packet, atHead);
}

void RelPeer::QueueOutgoing(PeerPacket* p, bool atHead) {
  if (atHead) {
    // ahead of what Receive has taken already
    LockGuard<CriticalSection> guard(m_takenLock);
    m_takenPackets.PushAtHead(p);
    m_takenCount.store(m_takenPackets.Size(), std::memory_order_release);
    return;
  }
  LockGuard<CriticalSection> guard(m_outgoingPacketsLock);
  m_outgoingPackets.Push(p);
  m_outgoingCount.store(m_outgoingPackets.Size(), std::memory_order_release);
}

PeerPacket* RelPeer::TakeOutgoing() {
  if (m_takenCount.load(std::memory_order_acquire) == 0 && m_outgoingCount.load(std::memory_order_acquire) == 0)
    return nullptr;
  LockGuard<CriticalSection> guard(m_takenLock);
  if (m_takenPackets.Empty()) {
    LockGuard<CriticalSection> queued(m_outgoingPacketsLock);
    for (u32 i = 0; i < kTakeGroup && !m_outgoingPackets.Empty(); ++i) m_takenPackets.Push(m_outgoingPackets.Pop());
    m_outgoingCount.store(m_outgoingPackets.Size(), std::memory_order_relaxed);
  }
  if (m_takenPackets.Empty()) return nullptr;
  PeerPacket* p = m_takenPackets.Pop();
  m_takenCount.store(m_takenPackets.Size(), std::memory_order_relaxed);
  return p;
}

i64 RelPeer::BestClockOffset(const RemoteSystem* rs) {
  if (!rs) return 0;
  int best = -1;
  for (int i = 0; i < 5 && rs->pingSamples[i].pingMs != 0xFFFF; ++i)
    if (best < 0 || rs->pingSamples[i].pingMs < rs->pingSamples[best].pingMs) best = i;
  return best < 0 ? 0 : rs->pingSamples[best].clockOffset;
}

static void ConnectionCallbacks(DS_List<PeerPlugin*>& list, PeerPacket* p) {
  static const i8 kReasons[27] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 10, -1,
                                  -1, -1, -2, 0,  1,  -3, 2,  -4, -5, 4,  5, 6, 7};
  u8 id = p->data[0];
  if (id > 26) return;
  i8 r = kReasons[id];
  for (u32 i = 0; i < list.Size(); ++i) {
    PeerPlugin* plugin = list[i];
    if (r >= 0)
      plugin->ConnectAttemptFailed(p, static_cast<AttemptFailReason>(r));
    else if (r == -2)
      plugin->ConnectionOpened(p->address, p->guid, false);
    else if (r == -3)
      plugin->ConnectionOpened(p->address, p->guid, true);
    else if (r == -4)
      plugin->ConnectionClosed(p->address, p->guid, CloseReason::ClosedByRemote);
    else if (r == -5)
      plugin->ConnectionClosed(p->address, p->guid, CloseReason::ConnectionLost);
  }
}

PeerPacket* RelPeer::Receive() {
  if (!IsRunning()) return nullptr;
  AppPlugins plugins{*this};
  if (plugins) {
    for (u32 i = 0; i < m_pluginsNoReliability.Size(); ++i) m_pluginsNoReliability[i]->Tick();
    for (u32 i = 0; i < m_pluginsReliability.Size(); ++i) m_pluginsReliability[i]->Tick();
  }
  for (bool cycled = false;;) {
    PeerPacket* p = TakeOutgoing();
    if (!p && !cycled && !plugins) {
      cycled = true;
      if (RunCycleHere(CycleCaller::Receive)) p = TakeOutgoing();
    }
    if (!p) {
      // Also with plug-ins (whose peers run no cycle here): the update thread then knows that
      // somebody polls (see AppPollsAt).
      m_appAskedUs.store(NowMicroseconds(), std::memory_order_relaxed);
      return nullptr;
    }
    if (p->length > 8 && p->data[0] == MessageId::Timestamp) {
      // Not through the address index: only the update thread may walk it.
      i64 offset = 0;
      {
        LockGuard<CriticalSection> guard(m_slotFieldsLock);
        const RemoteSystem* rs =
            FindSlotByHint(m_slots, m_peerCapacity, p->address.tableIndex,
                           [&](const RemoteSystem& r) { return r.active.load() && r.address == p->address; });
        if (rs) offset = BestClockOffset(rs);
      }
      u64 timeMs = 0;
      for (int i = 7; i >= 0; --i) timeMs = (timeMs << 8) | p->data[1 + i];
      timeMs -= static_cast<u64>(offset);
      for (int i = 0; i < 8; ++i) p->data[1 + i] = static_cast<u8>(timeMs >> (8 * i));
    }
    if (!plugins) return p;
    if (p->length > 0) {
      ConnectionCallbacks(m_pluginsNoReliability, p);
      ConnectionCallbacks(m_pluginsReliability, p);
    }
    PluginVerdict verdict = PluginVerdict::Continue;
    for (u32 i = 0; i < m_pluginsNoReliability.Size() && verdict == PluginVerdict::Continue; ++i)
      verdict = m_pluginsNoReliability[i]->FilterPacket(p);
    for (u32 i = 0; i < m_pluginsReliability.Size() && verdict == PluginVerdict::Continue; ++i)
      verdict = m_pluginsReliability[i]->FilterPacket(p);
    if (verdict == PluginVerdict::Continue) return p;
    if (verdict == PluginVerdict::StopAndFree) ReleasePacket(p);
  }
}

void RelPeer::CloseConnection(const PeerTarget& target, bool sendNotification, u8 channel,
                              SendPriority notificationPriority) {
  if (target.IsUndefined()) return;
  bool wasConnected = !sendNotification && GetConnectionState(target) == ConnectionStatus::Connected;
  CloseInternal(target, sendNotification, false, channel, notificationPriority);
  if (wasConnected) {
    PeerPacket* p = AllocPacketOneBlock(1);
    p->data[0] = MessageId::ConnectionLost;
    p->guid = target.guid != UNASSIGNED_RELNET_GUID ? target.guid : GuidOfAddress(target.address);
    p->address = target.address != UNASSIGNED_SYSTEM_ADDRESS ? target.address : AddressOfGuid(target.guid);
    int index = IndexOfAddress(p->address);
    p->address.tableIndex = p->guid.tableIndex = index >= 0 ? static_cast<u16>(index) : 0xFFFF;
    p->wasGeneratedLocally = true;
    QueueOutgoing(p);
  }
}

RemoteSystem* RelPeer::SlotByAddressAny(const SystemAddress& address, bool activeFirst) {
  if (!m_slots) return nullptr;
  if (activeFirst) {
    for (u32 i = 0; i < m_peerCapacity; ++i)
      if (m_slots[i].active.load() && m_slots[i].address == address) return &m_slots[i];
    for (u32 i = 0; i < m_peerCapacity; ++i)
      if (!m_slots[i].active.load() && m_slots[i].address == address) return &m_slots[i];
    return nullptr;
  }
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].address == address) return &m_slots[i];
  return nullptr;
}

RemoteSystem* RelPeer::ActiveSlotByGuid(const RelNetGUID& guid) {
  if (!m_slots || guid == UNASSIGNED_RELNET_GUID) return nullptr;
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].active.load() && m_slots[i].guid == guid) return &m_slots[i];
  return nullptr;
}

RemoteSystem* RelPeer::SlotByGuidAny(const RelNetGUID& guid) {
  if (!m_slots || guid == UNASSIGNED_RELNET_GUID) return nullptr;
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].guid == guid) return &m_slots[i];
  return nullptr;
}

ConnectionStatus RelPeer::GetConnectionState(const PeerTarget& target) {
  if (target.address != UNASSIGNED_SYSTEM_ADDRESS) {
    LockGuard<CriticalSection> guard(m_pendingConnectsLock);
    for (u32 i = 0; i < m_pendingConnects.Size(); ++i)
      if (m_pendingConnects[i]->address == target.address) return ConnectionStatus::Pending;
  }
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = nullptr;
  if (target.address != UNASSIGNED_SYSTEM_ADDRESS) {
    rs = SlotByAddressAny(target.address, true);
  } else if (target.guid != UNASSIGNED_RELNET_GUID && m_slots) {
    u16 ti = target.guid.tableIndex;
    if (ti < m_peerCapacity && m_slots[ti].active.load() && m_slots[ti].guid == target.guid) rs = &m_slots[ti];
    if (!rs) rs = ActiveSlotByGuid(target.guid);
    if (!rs) rs = SlotByGuidAny(target.guid);
  }
  if (!rs) return ConnectionStatus::NotConnected;
  if (!rs->active.load()) return ConnectionStatus::Disconnected;
  switch (rs->linkState.load()) {
    case LinkState::CloseAfterSend:
    case LinkState::CloseOnAcked: return ConnectionStatus::Disconnecting;
    case LinkState::CloseSilently: return ConnectionStatus::SilentlyDisconnecting;
    case LinkState::WeRequested:
    case LinkState::HandlingRequest:
    case LinkState::Unverified: return ConnectionStatus::Connecting;
    case LinkState::Connected: return ConnectionStatus::Connected;
    default: return ConnectionStatus::NotConnected;
  }
}

void RelPeer::CancelConnect(const SystemAddress& address) {
  LockGuard<CriticalSection> guard(m_pendingConnectsLock);
  for (u32 i = 0; i < m_pendingConnects.Size(); ++i) {
    if (m_pendingConnects[i]->address == address) {
      PendingConnect* r = m_pendingConnects[i];
      m_pendingConnects.RemoveAt(i);
      if (r->inUse)
        r->cancelled = true;  // the update thread frees it when it is done with it
      else
        FreePendingConnect(r);
      return;
    }
  }
}

int RelPeer::IndexOfAddress(const SystemAddress& address) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = SlotByAddressAny(address, true);
  return rs ? rs->index : -1;
}

SystemAddress RelPeer::AddressAtIndex(u32 i) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  if (i < m_peerCapacity && m_slots[i].active.load() && m_slots[i].linkState.load() == LinkState::Connected)
    return m_slots[i].address;
  return UNASSIGNED_SYSTEM_ADDRESS;
}

RelNetGUID RelPeer::GuidAtIndex(u32 i) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  if (i < m_peerCapacity && m_slots[i].active.load() && m_slots[i].linkState.load() == LinkState::Connected)
    return m_slots[i].guid;
  return UNASSIGNED_RELNET_GUID;
}

void RelPeer::ListConnections(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids) {
  addresses.Clear();
  guids.Clear();
  if (!IsRunning() || !m_slots) return;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; i < m_activeCount; ++i) {
    RemoteSystem* rs = m_activeSlots[i];
    if (rs->active.load() && rs->linkState.load() == LinkState::Connected) {
      addresses.Push(rs->address);
      guids.Push(rs->guid);
    }
  }
}

RemoteSystem* RelPeer::SlotForPing(const PeerTarget& target) {
  if (target.guid != UNASSIGNED_RELNET_GUID) return SlotByGuidAny(target.guid);
  if (target.address != UNASSIGNED_SYSTEM_ADDRESS) return SlotByAddressAny(target.address, true);
  return nullptr;
}

void RelPeer::PingConnected(const SystemAddress& address) { PingInternal(address, false, DeliveryMode::Unreliable); }

int RelPeer::AveragePing(const PeerTarget& target) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = SlotForPing(target);
  if (!rs || rs->pingSamples[0].pingMs == 0xFFFF) return -1;
  int sum = 0, n = 0;
  for (int i = 0; i < 5 && rs->pingSamples[i].pingMs != 0xFFFF; ++i) {
    sum += rs->pingSamples[i].pingMs;
    ++n;
  }
  return sum / n;
}

int RelPeer::LastPing(const PeerTarget& target) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = SlotForPing(target);
  if (!rs) return -1;
  u32 i = rs->pingWriteIndex == 0 ? 4 : rs->pingWriteIndex - 1;
  return rs->pingSamples[i].pingMs;
}

int RelPeer::LowestPing(const PeerTarget& target) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = SlotForPing(target);
  return rs ? rs->lowestPing : -1;
}

i64 RelPeer::ClockOffset(const PeerTarget& target) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  return BestClockOffset(SlotForPing(target));
}

SystemAddress RelPeer::GetInternalAddress(const SystemAddress& address, u32 i) {
  CORE_CHECK(i < kLocalAddressCount);
  if (address == UNASSIGNED_SYSTEM_ADDRESS) {
    LockGuard<CriticalSection> guard(m_localAddressesLock);
    return m_localAddresses[i];
  }
  if (!m_slots) return UNASSIGNED_SYSTEM_ADDRESS;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 k = 0; k < m_peerCapacity; ++k)
    if (m_slots[k].active.load() && m_slots[k].address == address) return m_slots[k].peerInternalAddresses[i];
  return UNASSIGNED_SYSTEM_ADDRESS;
}

void RelPeer::SetInternalAddress(const SystemAddress& address, u32 i) {
  CORE_CHECK(i < kLocalAddressCount);
  LockGuard<CriticalSection> guard(m_localAddressesLock);
  m_localAddresses[i] = address;
}

SystemAddress RelPeer::GetExternalAddress(const SystemAddress& address) {
  if (address == UNASSIGNED_SYSTEM_ADDRESS) return FirstExternalAddress();
  if (!m_slots) return UNASSIGNED_SYSTEM_ADDRESS;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 k = 0; k < m_peerCapacity; ++k)
    if (m_slots[k].active.load() && m_slots[k].address == address) return m_slots[k].ourExternalAddress;
  SystemAddress found = UNASSIGNED_SYSTEM_ADDRESS;
  for (u32 k = 0; k < m_peerCapacity; ++k)
    if (!m_slots[k].active.load() && m_slots[k].address == address &&
        m_slots[k].ourExternalAddress != UNASSIGNED_SYSTEM_ADDRESS)
      found = m_slots[k].ourExternalAddress;
  return found;
}

SystemAddress RelPeer::GetBoundAddress(u32 socketIndex) {
  SocketList list;
  ListSockets(list);
  if (socketIndex < list.Size()) return list[socketIndex]->localAddress;
  return UNASSIGNED_SYSTEM_ADDRESS;
}

RelNetGUID RelPeer::GuidOfAddress(const SystemAddress& address) {
  if (address == UNASSIGNED_SYSTEM_ADDRESS) return m_myGuid;
  if (!m_slots) return UNASSIGNED_RELNET_GUID;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  const RemoteSystem* slot = FindSlotByHint(m_slots, m_peerCapacity, address.tableIndex,
                                            [&](const RemoteSystem& r) { return r.address == address; });
  return slot ? slot->guid : UNASSIGNED_RELNET_GUID;
}

SystemAddress RelPeer::AddressOfGuid(const RelNetGUID& guid) {
  if (guid == UNASSIGNED_RELNET_GUID) return UNASSIGNED_SYSTEM_ADDRESS;
  if (guid == m_myGuid) return GetInternalAddress(UNASSIGNED_SYSTEM_ADDRESS, 0);
  if (!m_slots) return UNASSIGNED_SYSTEM_ADDRESS;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  const RemoteSystem* slot =
      FindSlotByHint(m_slots, m_peerCapacity, guid.tableIndex, [&](const RemoteSystem& r) { return r.guid == guid; });
  return slot ? slot->address : UNASSIGNED_SYSTEM_ADDRESS;
}

bool RelPeer::GetClientPublicKey(const SystemAddress& address, u8* dest) {
  if (address == UNASSIGNED_SYSTEM_ADDRESS || !m_slots) return false;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = nullptr;
  u16 ti = address.tableIndex;
  if (ti < m_peerCapacity && m_slots[ti].address == address) rs = &m_slots[ti];
  for (u32 i = 0; i < m_peerCapacity && !rs; ++i)
    if (m_slots[i].address == address) rs = &m_slots[i];
  if (!rs) return false;
  u8 any = 0;
  for (u8 b : rs->clientPublicKey) any |= b;
  if (!any) return false;
  std::memcpy(dest, rs->clientPublicKey, 64);
  return true;
}

void RelPeer::SetTimeout(u32 ms, const SystemAddress& address) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  if (address == UNASSIGNED_SYSTEM_ADDRESS) {
    m_defaultTimeoutMs = ms;
    for (u32 i = 0; m_slots && i < m_peerCapacity; ++i)
      if (m_slots[i].active.load()) m_slots[i].reliability.timeoutMs = ms;
    return;
  }
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i) {
    if (m_slots[i].active.load() && m_slots[i].address == address) {
      m_slots[i].reliability.timeoutMs = ms;
      return;
    }
  }
}

int RelPeer::GetMtu(const SystemAddress& address) {
  if (address == UNASSIGNED_SYSTEM_ADDRESS || !m_slots) return m_defaultMtu;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].active.load() && m_slots[i].address == address) return m_slots[i].mtu;
  return m_defaultMtu;
}

u32 RelPeer::CountLocalAddresses() {
  if (!IsRunning()) FillLocalAddresses();
  u32 n = 0;
  LockGuard<CriticalSection> guard(m_localAddressesLock);
  while (n < kLocalAddressCount && m_localAddresses[n] != UNASSIGNED_SYSTEM_ADDRESS) ++n;
  return n;
}

const char* RelPeer::LocalAddressText(u32 i) {
  CORE_CHECK(i < kLocalAddressCount);
  if (!IsRunning()) FillLocalAddresses();
  LockGuard<CriticalSection> guard(m_localAddressesLock);
  m_localAddresses[i].ToText(false, g_localAddressText);
  return g_localAddressText;
}

bool RelPeer::IsLocalAddress(const char* ip) {
  if (!ip || !ip[0]) return false;
  if (std::strcmp(ip, "127.0.0.1") == 0 || std::strcmp(ip, "localhost") == 0) return true;
  u32 n = CountLocalAddresses();
  for (u32 i = 0; i < n; ++i)
    if (std::strcmp(ip, LocalAddressText(i)) == 0) return true;
  return false;
}

void RelPeer::SetSplitProgressInterval(u32 n) {
  m_splitProgressInterval = n;
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i) m_slots[i].reliability.progressInterval = n;
}

void RelPeer::AdmitLargeMessages(const RelNetGUID& guid) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i)
    if (m_slots[i].active.load() && m_slots[i].guid == guid) {
      m_slots[i].reliability.splitBytesLimit = kSplitBytesPerLink;
      m_slots[i].admitted.store(true);
    }
}

bool RelPeer::IsSecureConnection(const RelNetGUID& guid) {
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i)
    if (m_slots[i].active.load() && m_slots[i].guid == guid) return m_slots[i].reliability.IsSecure();
  return false;
}

void RelPeer::SetUnreliableLifetime(u32 ms) {
  m_unreliableTimeoutMs = ms;
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i)
    m_slots[i].reliability.unreliableLifetimeUs = static_cast<u64>(ms) * 1000;
}

void RelPeer::MoveGuidToAddress(const RelNetGUID& guid, const SystemAddress& address) {
  PeerCommand* c = AllocCommand();
  c->kind = PeerCommand::kMoveGuid;
  c->target.guid = guid;
  c->target.address = address;
  QueueCommand(c);
}

bool RelPeer::SocketQuery(const SystemAddress& address, SocketList& out, u32 timeLimitMs) {
  if (!m_updateThreadActive.load()) return false;
  PeerCommand* c = AllocCommand();
  c->kind = PeerCommand::kSocketQuery;
  c->target.guid = UNASSIGNED_RELNET_GUID;
  c->target.address = address;
  QueueCommand(c);
  u64 startMs = NowMilliseconds();
  while (m_updateThreadActive.load()) {
    {
      LockGuard<CriticalSection> guard(m_socketQueryLock);
      if (!m_socketQueryResults.Empty()) {
        SocketList* l = m_socketQueryResults.Pop();
        for (u32 i = 0; i < l->Size(); ++i) out.Push((*l)[i]);
        l->~SocketList();
        m_socketQueryPool.Release(l);
        return true;
      }
    }
    if (timeLimitMs && NowMilliseconds() - startMs >= timeLimitMs) return false;
    sched_yield();
  }
  return false;
}

RelNetSocket2* RelPeer::GetSocketFor(const SystemAddress& address) {
  SocketList list;
  if (!SocketQuery(address, list, 1000) || list.Empty()) return nullptr;
  return list[0];
}

void RelPeer::ListSockets(SocketList& list) {
  list.Clear();
  SocketQuery(UNASSIGNED_SYSTEM_ADDRESS, list, 0);
}

bool RelPeer::GetStatisticsAt(u32 index, TransportStatistics* dest) {
  if (index >= m_peerCapacity || !m_slots[index].active.load()) return false;
  m_slots[index].reliability.FillStatistics(dest);
  return true;
}

TransportStatistics* RelPeer::GetStatistics(const SystemAddress& address, TransportStatistics* dest) {
  if (!dest) dest = &g_sharedStatistics;
  if (address == UNASSIGNED_SYSTEM_ADDRESS) {
    bool first = true;
    for (u32 i = 0; m_slots && i < m_peerCapacity; ++i) {
      if (!m_slots[i].active.load()) continue;
      if (first) {
        m_slots[i].reliability.FillStatistics(dest);
        first = false;
        continue;
      }
      TransportStatistics s;
      m_slots[i].reliability.FillStatistics(&s);
      for (u32 m = 0; m < kMeterCount; ++m) {
        dest->lastSecond[m] += s.lastSecond[m];
        dest->total[m] += s.total[m];
      }
      for (u32 p = 0; p < 4; ++p) {
        dest->queuedMessages[p] += s.queuedMessages[p];
        dest->queuedBytes[p] += s.queuedBytes[p];
      }
    }
    return dest;
  }
  if (!IsRunning()) return nullptr;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  RemoteSystem* rs = SlotByAddressAny(address, true);
  if (!rs) return nullptr;
  rs->reliability.FillStatistics(dest);
  return dest;
}

void RelPeer::ListStatistics(DS_List<SystemAddress>& addresses, DS_List<RelNetGUID>& guids,
                             DS_List<TransportStatistics>& statistics) {
  addresses.Clear();
  guids.Clear();
  statistics.Clear();
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  for (u32 i = 0; m_slots && i < m_peerCapacity; ++i) {
    RemoteSystem& rs = m_slots[i];
    if (!rs.active.load() || rs.linkState.load() != LinkState::Connected) continue;
    addresses.Push(rs.address);
    guids.Push(rs.guid);
    TransportStatistics s;
    rs.reliability.FillStatistics(&s);
    statistics.Push(s);
  }
}

u32 RelPeer::PendingPacketCount() {
  // A game asks how many packets wait and takes that many: it polls too (see AppPollsAt).
  m_appAskedUs.store(NowMicroseconds(), std::memory_order_relaxed);
  LockGuard<CriticalSection> guard(m_takenLock);
  LockGuard<CriticalSection> queued(m_outgoingPacketsLock);
  return m_takenPackets.Size() + m_outgoingPackets.Size();
}

}  // namespace RelNet
