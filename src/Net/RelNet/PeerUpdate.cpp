// The peer's update thread: immediate sends, packets, closing, pings and clock offsets, the address
// index, slot assignment, datagram intake, the connected messages of the handshake and the cycle.
#include <cstring>

#include "Core/Base/Log.h"
#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/SecureHandshake.h"

namespace RelNet {
namespace {

constexpr u32 kCycleGroup = 64;
// Packets for the application gathered before they are published anyway: a long burst reaches the
// application while the rest of it is still being read.
constexpr u32 kMaxGatheredDeliveries = 256;

u64 ReadU64At(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// ---- packets -------------------------------------------------------------------------------------

PeerPacket* RelPeer::NewPacket(u32 size) {
  PeerPacket* p;
  {
    LockGuard<CriticalSection> guard(m_packetPoolLock);
    // Records released since the last refill go back to the pool first: only received messages
    // reuse them otherwise, and a peer that hands the application only packets made here (sends to
    // self) grew its pool by one record for each.
    ReturnReleasedRecords();
    p = new (m_packetPool.Allocate()) PeerPacket();
  }
  p->data = static_cast<u8*>(REL_ALLOC(size ? size : 1));
  CORE_CHECK(p->data != nullptr);
  p->length = size;
  p->bitSize = size * 8;
  p->ownsData = true;
  p->wasGeneratedLocally = false;
  p->address = UNASSIGNED_SYSTEM_ADDRESS;
  p->guid = UNASSIGNED_RELNET_GUID;
  return p;
}

void RelPeer::ReturnReleasedRecords() {
  for (ReleasedRecord* r = m_releasedRecords.exchange(nullptr, std::memory_order_acquire); r;) {
    ReleasedRecord* next = r->next;
    r->~ReleasedRecord();
    m_packetPool.Release(reinterpret_cast<PeerPacket*>(r));
    r = next;
  }
}

PeerPacket* RelPeer::WrapPacket(u8* data, u32 bits) {
  if (m_spareRecords.Empty()) {
    for (ReleasedRecord* r = m_releasedRecords.exchange(nullptr, std::memory_order_acquire); r;) {
      ReleasedRecord* next = r->next;
      m_spareRecords.Push(reinterpret_cast<PeerPacket*>(r));
      r = next;
    }
  }
  if (m_spareRecords.Empty()) {
    LockGuard<CriticalSection> guard(m_packetPoolLock);
    for (u32 i = 0; i < kCycleGroup; ++i) m_spareRecords.Push(m_packetPool.Allocate());
  }
  PeerPacket* p = new (m_spareRecords[m_spareRecords.Size() - 1]) PeerPacket();
  m_spareRecords.Pop();
  p->data = data;
  p->length = (bits + 7) / 8;
  p->bitSize = bits;
  p->ownsData = true;
  return p;
}

PeerPacket* RelPeer::AllocPacketOneBlock(u32 size) {
  u8* block = static_cast<u8*>(REL_ALLOC(sizeof(PeerPacket) + (size ? size : 1)));
  CORE_CHECK(block != nullptr);
  PeerPacket* p = new (block) PeerPacket();
  p->data = block + sizeof(PeerPacket);
  p->length = size;
  p->bitSize = size * 8;
  p->ownsData = false;
  return p;
}

void RelPeer::ReleasePacket(PeerPacket* packet) {
  if (!packet) return;
  if (packet->ownsData) {
    REL_FREE(packet->data);
    packet->~PeerPacket();
    ReleasedRecord* r = new (packet) ReleasedRecord;
    r->next = m_releasedRecords.load(std::memory_order_relaxed);
    while (!m_releasedRecords.compare_exchange_weak(r->next, r, std::memory_order_release, std::memory_order_relaxed)) {
    }
  } else {
    packet->~PeerPacket();
    REL_FREE(packet);
  }
}

void RelPeer::QueueNotification(const u8* data, u32 length, const SystemAddress& address, const RelNetGUID& guid,
                                bool local) {
  PeerPacket* p = AllocPacketOneBlock(length);
  std::memcpy(p->data, data, length);
  p->address = address;
  p->guid = guid;
  int index = IndexOfIndexed(address);
  p->address.tableIndex = index >= 0 ? static_cast<u16>(index) : 0xFFFF;
  p->guid.tableIndex = p->address.tableIndex;
  p->wasGeneratedLocally = local;
  QueueOutgoing(p);
}

void RelPeer::QueueLocalPacket(u8 id, const SystemAddress& address, const RelNetGUID& guid) {
  QueueNotification(&id, 1, address, guid, true);
}

// ---- address index -------------------------------------------------------------------------------

RemoteSystem* RelPeer::LookupIndex(const SystemAddress& address) {
  if (!m_addressIndex || m_peerCapacity == 0) return nullptr;
  u32 bucket = AddressHash(address) % (m_peerCapacity * 8);
  for (IndexNode* n = m_addressIndex[bucket]; n; n = n->next) {
    const SystemAddress& a = m_slots[n->slot].address;
    if (a.port == address.port && a.family == address.family && a.ip == address.ip) return &m_slots[n->slot];
  }
  return nullptr;
}

int RelPeer::IndexOfIndexed(const SystemAddress& address) {
  RemoteSystem* rs = LookupIndex(address);
  return rs ? rs->index : -1;
}

void RelPeer::Unregister(const SystemAddress& address) {
  if (!m_addressIndex || m_peerCapacity == 0) return;
  u32 bucket = AddressHash(address) % (m_peerCapacity * 8);
  IndexNode** link = &m_addressIndex[bucket];
  while (*link) {
    IndexNode* n = *link;
    const SystemAddress& a = m_slots[n->slot].address;
    if (a.port == address.port && a.family == address.family && a.ip == address.ip) {
      *link = n->next;
      m_indexNodePool.Release(n);
      return;
    }
    link = &n->next;
  }
}

void RelPeer::Register(const SystemAddress& address, u16 slot) {
  RemoteSystem& rs = m_slots[slot];
  if (rs.address != UNASSIGNED_SYSTEM_ADDRESS && LookupIndex(rs.address) == &rs) Unregister(rs.address);
  if (LookupIndex(address)) Unregister(address);
  {
    LockGuard<CriticalSection> guard(m_slotFieldsLock);
    rs.address = address;
    rs.address.tableIndex = slot;
  }
  u32 bucket = AddressHash(address) % (m_peerCapacity * 8);
  IndexNode* n = m_indexNodePool.Allocate();
  n->slot = slot;
  n->next = nullptr;
  IndexNode** link = &m_addressIndex[bucket];
  while (*link) link = &(*link)->next;
  *link = n;
}

// ---- sends, closes, pings ------------------------------------------------------------------------

RemoteSystem* RelPeer::FindSlotForSend(const PeerTarget& target) {
  if (target.address != UNASSIGNED_SYSTEM_ADDRESS) {
    u16 ti = target.address.tableIndex;
    if (ti < m_peerCapacity && m_slots[ti].active.load() && m_slots[ti].address == target.address) return &m_slots[ti];
    return LookupIndex(target.address);
  }
  if (target.guid == UNASSIGNED_RELNET_GUID || target.guid == m_myGuid) return nullptr;
  u16 ti = target.guid.tableIndex;
  if (ti < m_peerCapacity && m_slots[ti].guid == target.guid) return &m_slots[ti];
  for (u32 i = 0; i < m_peerCapacity; ++i)
    if (m_slots[i].guid == target.guid) return &m_slots[i];
  return nullptr;
}

bool RelPeer::SendImmediate(u8* data, u32 bitCount, SendPriority priority, DeliveryMode mode, u8 channel,
                            const PeerTarget& target, bool broadcast, bool useCallerBuffer, u64 nowUs, u32 receipt) {
  RemoteSystem* found = FindSlotForSend(target);
  bool reliable = IsReliableMode(mode);
  if (!broadcast) {
    if (!found || !found->active.load()) return false;
    LinkState ls = found->linkState.load();
    if (ls == LinkState::CloseAfterSend || ls == LinkState::CloseSilently || ls == LinkState::CloseOnAcked)
      return false;
    found->reliability.Send(data, bitCount, priority, mode, channel, !useCallerBuffer, nowUs, receipt);
    if (reliable) found->lastReliableSendMs = nowUs / 1000;
    return useCallerBuffer;
  }
  // Broadcast: every active slot with an address except the named one; the last takes the buffer.
  int last = -1;
  for (u32 i = 0; i < m_activeCount; ++i) {
    RemoteSystem* rs = m_activeSlots[i].load();
    if (rs == found || !rs->active.load() || rs->address == UNASSIGNED_SYSTEM_ADDRESS) continue;
    last = static_cast<int>(i);
  }
  if (last < 0) return false;
  for (u32 i = 0; i <= static_cast<u32>(last); ++i) {
    RemoteSystem* rs = m_activeSlots[i].load();
    if (rs == found || !rs->active.load() || rs->address == UNASSIGNED_SYSTEM_ADDRESS) continue;
    bool takeBuffer = useCallerBuffer && static_cast<int>(i) == last;
    rs->reliability.Send(data, bitCount, priority, mode, channel, !takeBuffer, nowUs, receipt);
    if (reliable) rs->lastReliableSendMs = nowUs / 1000;
  }
  return useCallerBuffer;
}

void RelPeer::ReleaseSlotNow(RemoteSystem* rs) {
  u32 count = m_activeCount.load();
  for (u32 i = 0; i < count; ++i) {
    if (m_activeSlots[i].load() == rs) {
      m_activeSlots[i].store(m_activeSlots[count - 1].load());
      m_activeSlots[count - 1].store(rs);
      m_activeCount.store(count - 1);
      break;
    }
  }
  Unregister(rs->address);
  rs->active.store(false);
  {
    LockGuard<CriticalSection> guard(m_slotFieldsLock);
    rs->guid = UNASSIGNED_RELNET_GUID;
  }
  rs->reliability.Reset(false, rs->mtu, false);
  rs->socket = nullptr;
  rs->linkState.store(LinkState::None);
}

void RelPeer::CloseInternal(const PeerTarget& target, bool notify, bool immediate, u8 channel, SendPriority priority) {
  if (target.IsUndefined() || !m_slots || !IsRunning()) return;
  SystemAddress address = target.address != UNASSIGNED_SYSTEM_ADDRESS ? target.address : AddressOfGuid(target.guid);
  if (notify) {
    if (immediate) {
      u8* msg = static_cast<u8*>(REL_ALLOC(1));
      if (!msg) return;
      msg[0] = MessageId::Disconnected;
      if (!SendImmediate(msg, 8, priority, DeliveryMode::ReliableOrdered, channel, PeerTarget(address), false, true,
                         NowMicroseconds(), 0))
        REL_FREE(msg);
      RemoteSystem* rs = LookupIndex(address);
      if (rs && rs->active.load()) rs->linkState.store(LinkState::CloseAfterSend);
    } else {
      PeerCommand* c = AllocCommand();
      if (!c) return;
      c->kind = PeerCommand::kSend;
      c->data = static_cast<u8*>(REL_ALLOC(1));
      if (!c->data) {
        FreeCommand(c);
        return;
      }
      c->data[0] = MessageId::Disconnected;
      c->bitCount = 8;
      c->priority = priority;
      c->mode = DeliveryMode::ReliableOrdered;
      c->channel = channel;
      c->target = PeerTarget(address);
      c->linkStateAfter = LinkState::CloseAfterSend;
      QueueCommand(c);
    }
    return;
  }
  if (immediate) {
    RemoteSystem* rs = LookupIndex(address);
    if (rs && rs->active.load()) ReleaseSlotNow(rs);
  } else {
    PeerCommand* c = AllocCommand();
    if (!c) return;
    c->kind = PeerCommand::kClose;
    c->target = target;
    c->channel = channel;
    c->priority = priority;
    QueueCommand(c);
  }
}

void RelPeer::PingInternal(const SystemAddress& address, bool immediate, DeliveryMode mode) {
  if (!IsRunning()) return;
  u8 msg[9];
  msg[0] = MessageId::ConnectedPing;
  u64 nowMs = NowMilliseconds();
  for (int i = 0; i < 8; ++i) msg[1 + i] = static_cast<u8>(nowMs >> (8 * i));
  if (immediate) {
    SendImmediate(msg, 72, SendPriority::Immediate, mode, 0, PeerTarget(address), false, false, NowMicroseconds(), 0);
  } else {
    Send(msg, 9, SendPriority::Immediate, mode, 0, PeerTarget(address), false);
  }
}

void RelPeer::OnPong(RemoteSystem* rs, u64 sentMs, u64 remoteMs) {
  u64 nowMs = NowMilliseconds();
  u64 pingMs = nowMs > sentMs ? nowMs - sentMs : 0;
  if (pingMs > 0xFFFE) pingMs = 0xFFFE;
  LockGuard<CriticalSection> guard(m_slotFieldsLock);
  PingSample& s = rs->pingSamples[rs->pingWriteIndex];
  s.pingMs = static_cast<u16>(pingMs);
  s.clockOffset = static_cast<i64>(remoteMs - (nowMs / 2 + sentMs / 2));  // wraps on nonsense times
  if (rs->lowestPing == 0xFFFF || pingMs < rs->lowestPing) rs->lowestPing = static_cast<u16>(pingMs);
  rs->pingWriteIndex = (rs->pingWriteIndex + 1) % 5;
}

// ---- slots ---------------------------------------------------------------------------------------

RemoteSystem* RelPeer::AssignSlot(const SystemAddress& address, RelNetSocket2* socket, int mtu, const RelNetGUID& guid,
                                  bool secure, bool* recentlyConnected) {
  *recentlyConnected = false;
  u64 nowMs = NowMilliseconds();
  if (m_rapidReconnectLimit.load(std::memory_order_relaxed)) {
    bool exempt = address.ip == m_firstExternalAddress.ip;
    SystemAddress local[kLocalAddressCount];
    CopyLocalAddresses(local);
    for (u32 i = 0; i < kLocalAddressCount && local[i] != UNASSIGNED_SYSTEM_ADDRESS; ++i)
      exempt = exempt || local[i].ip == address.ip;
    if (!exempt) {
      for (u32 i = 0; i < m_peerCapacity; ++i) {
        RemoteSystem& rs = m_slots[i];
        if (rs.active.load() && rs.address.ip == address.ip && nowMs >= rs.connectedAtMs &&
            nowMs - rs.connectedAtMs < 100) {
          *recentlyConnected = true;
          return nullptr;
        }
      }
    }
  }
  RemoteSystem* rs = nullptr;
  for (u32 i = 0; i < m_peerCapacity; ++i) {
    if (!m_slots[i].active.load()) {
      rs = &m_slots[i];
      break;
    }
  }
  if (!rs) return nullptr;
  Register(address, rs->index);
  rs->reliability.Reset(true, mtu > m_defaultMtu ? mtu : m_defaultMtu, secure);
  rs->reliability.KeepRoomForBursts();
  rs->reliability.progressInterval = m_splitProgressInterval.load();
  rs->reliability.unreliableLifetimeUs = static_cast<u64>(m_unreliableTimeoutMs.load()) * 1000;
  rs->reliability.timeoutMs = m_defaultTimeoutMs.load();
  rs->reliability.peerSplitBytes = &m_splitBytesHeld;
  const u32 before = m_splitBytesBeforeAdmission.load();
  rs->reliability.splitBytesLimit = before ? before : kSplitBytesPerLink;
  u32 count = m_activeCount.load();
  for (u32 i = 0; i < count; ++i) CORE_CHECK(m_activeSlots[i].load() != rs);
  m_activeSlots[count].store(rs);
  m_activeCount.store(count + 1);
  rs->socket = socket;
  rs->nextPingMs = 0;
  rs->linkState.store(LinkState::Unverified);
  rs->weInitiated = false;
  rs->admitted.store(true);
  rs->connectedAtMs = rs->lastReliableSendMs = nowMs;
  rs->openReplySentUs = 0;
  {
    LockGuard<CriticalSection> guard(m_slotFieldsLock);
    rs->mtu = mtu > m_defaultMtu ? mtu : m_defaultMtu;
    rs->guid = guid;
    rs->guid.tableIndex = rs->index;
    for (PingSample& s : rs->pingSamples) s = PingSample();
    rs->lowestPing = 0xFFFF;
    rs->pingWriteIndex = 0;
    rs->ourExternalAddress = UNASSIGNED_SYSTEM_ADDRESS;
    std::memset(rs->clientPublicKey, 0, sizeof(rs->clientPublicKey));
  }
  rs->active.store(true);
  return rs;
}

// ---- intake --------------------------------------------------------------------------------------

void RelPeer::IntakeDatagram(const SystemAddress& sender, u8* bytes, u32 length, RelNetSocket2* socket, u64 arrivedAtUs,
                             BitStream& scratch) {
  bool isOffline = false;
  if (OfflineHandler(sender, bytes, length, socket, &isOffline)) return;
  if (isOffline || sender == UNASSIGNED_SYSTEM_ADDRESS) return;
  RemoteSystem* rs = LookupIndex(sender);
  if (!rs || !rs->active.load()) return;
  rs->reliability.HandleDatagram(bytes, length, sender, m_linkPlugins, socket, arrivedAtUs, scratch);
}

// ---- connected messages of the handshake ----------------------------------------------------------

void RelPeer::HandleConnectedMessage(RemoteSystem* rs, u8* data, u32 bits, BitStream& scratch, bool* stopSlot) {
  (void)scratch;
  u32 length = (bits + 7) / 8;
  u8 id = data[0];
  LinkState state = rs->linkState.load();
  auto toApplication = [&](u8* d, u32 b) {
    PeerPacket* p = WrapPacket(d, b);
    p->address = rs->address;
    p->address.tableIndex = rs->index;
    p->guid = rs->guid;
    p->guid.tableIndex = rs->index;
    m_deliveries.Push(p);
    if (m_deliveries.Size() >= kMaxGatheredDeliveries) FlushDeliveries();
  };
  // What is not a plain application message may queue packets of its own: those gathered before
  // it go first.
  if (id < MessageId::FirstUserId) FlushDeliveries();

  if (state == LinkState::Unverified) {
    if (id == MessageId::ConnectRequest) {
      ParseConnectRequest(rs, data, length);
      REL_FREE(data);
      return;
    }
    u32 banMs = rs->reliability.timeoutMs;
    SystemAddress address = rs->address;
    REL_FREE(data);
    CloseInternal(PeerTarget(address), false, true, 0, SendPriority::Low);
    AddBan(address.ToText(false), banMs, true);
    *stopSlot = true;
    return;
  }
  switch (id) {
    case MessageId::ConnectRequest:
      if (state == LinkState::WeRequested) {
        ParseConnectRequest(rs, data, length);
      } else if (length >= 17) {
        AcceptConnectRequest(rs, ReadU64At(data + 9));
      }
      REL_FREE(data);
      return;
    case MessageId::NewIncoming: {
      if (length > 23 && state == LinkState::HandlingRequest) {
        rs->linkState.store(LinkState::Connected);
        PingInternal(rs->address, true, DeliveryMode::Unreliable);
        Wake();
        BitStream s(data, length, false);
        s.IgnoreBits(8);
        SystemAddress external;
        bool ok = s.ReadSystemAddress(&external);
        SystemAddress internals[kLocalAddressCount];
        std::memcpy(internals, rs->peerInternalAddresses, sizeof(internals));
        for (u32 i = 0; ok && i < kLocalAddressCount; ++i) ok = s.ReadSystemAddress(&internals[i]);
        u64 sentMs = 0, remoteMs = 0;
        if (ok) ok = s.ReadU64(&sentMs) && s.ReadU64(&remoteMs);
        {
          LockGuard<CriticalSection> guard(m_slotFieldsLock);
          std::memcpy(rs->peerInternalAddresses, internals, sizeof(internals));
          if (ok) rs->ourExternalAddress = external;
        }
        if (ok) OnPong(rs, sentMs, remoteMs);
        if (m_firstExternalAddress == UNASSIGNED_SYSTEM_ADDRESS &&
            rs->ourExternalAddress != UNASSIGNED_SYSTEM_ADDRESS) {
          m_firstExternalAddress = rs->ourExternalAddress;
          m_firstExternalAddress.portHost = static_cast<u16>((external.port >> 8) | (external.port << 8));
          m_haveFirstExternal.store(true, std::memory_order_release);
        }
        toApplication(data, bits);
        return;
      }
      REL_FREE(data);
      return;
    }
    case MessageId::ConnectedPong:
      if (length == 17) OnPong(rs, ReadU64At(data + 1), ReadU64At(data + 9));
      REL_FREE(data);
      return;
    case MessageId::ConnectedPing:
      if (length == 9) {
        u8 pong[17];
        pong[0] = MessageId::ConnectedPong;
        std::memcpy(pong + 1, data + 1, 8);
        u64 nowMs = NowMilliseconds();
        for (int i = 0; i < 8; ++i) pong[9 + i] = static_cast<u8>(nowMs >> (8 * i));
        SendImmediate(pong, 17 * 8, SendPriority::Immediate, DeliveryMode::Unreliable, 0, PeerTarget(rs->address),
                      false, false, NowMicroseconds(), 0);
        Wake();
      }
      REL_FREE(data);
      return;
    case MessageId::Disconnected:
      rs->linkState.store(LinkState::CloseOnAcked);
      REL_FREE(data);
      return;
    case MessageId::LostLinkProbe: REL_FREE(data); return;
    case MessageId::WrongPassword:
      if (state == LinkState::WeRequested) {
        toApplication(data, bits);
        rs->linkState.store(LinkState::CloseSilently);
        return;
      }
      REL_FREE(data);
      return;
    case MessageId::ConnectAccepted: {
      if (length > 25 &&
          (state == LinkState::WeRequested || state == LinkState::HandlingRequest || m_allowAcceptFromMovedAddress.load(std::memory_order_relaxed))) {
        BitStream s(data, length, false);
        s.IgnoreBits(8);
        SystemAddress external;
        u16 remoteIndex = 0;
        bool ok = s.ReadSystemAddress(&external) && s.ReadU16(&remoteIndex);
        SystemAddress internals[kLocalAddressCount];
        std::memcpy(internals, rs->peerInternalAddresses, sizeof(internals));
        for (u32 i = 0; ok && i < kLocalAddressCount; ++i) ok = s.ReadSystemAddress(&internals[i]);
        u64 sentMs = 0, remoteMs = 0;
        if (ok) ok = s.ReadU64(&sentMs) && s.ReadU64(&remoteMs);
        {
          LockGuard<CriticalSection> guard(m_slotFieldsLock);
          std::memcpy(rs->peerInternalAddresses, internals, sizeof(internals));
          if (ok) rs->ourExternalAddress = external;
        }
        if (ok) OnPong(rs, sentMs, remoteMs);
        rs->linkState.store(LinkState::Connected);
        if (m_firstExternalAddress == UNASSIGNED_SYSTEM_ADDRESS &&
            rs->ourExternalAddress != UNASSIGNED_SYSTEM_ADDRESS) {
          m_firstExternalAddress = rs->ourExternalAddress;
          m_firstExternalAddress.portHost = static_cast<u16>((external.port >> 8) | (external.port << 8));
          m_haveFirstExternal.store(true, std::memory_order_release);
        }
        toApplication(data, bits);
        BitStream reply;
        reply.WriteU8(MessageId::NewIncoming);
        reply.WriteSystemAddress(rs->address);
        SystemAddress local[kLocalAddressCount];
        CopyLocalAddresses(local);
        for (const SystemAddress& a : local) reply.WriteSystemAddress(a);
        reply.WriteU64(remoteMs);
        reply.WriteU64(NowMilliseconds());
        SendImmediate(reply.Data(), reply.BitsUsed(), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                      PeerTarget(rs->address), false, false, NowMicroseconds(), 0);
        if (state != LinkState::HandlingRequest) PingInternal(rs->address, true, DeliveryMode::Unreliable);
        return;
      }
      REL_FREE(data);
      return;
    }
    default:
      if ((id == MessageId::ReceiptAcked || id == MessageId::ReceiptLost || id >= MessageId::Timestamp) &&
          rs->active.load()) {
        toApplication(data, bits);
        return;
      }
      REL_FREE(data);
      return;
  }
}

// ---- the cycle -----------------------------------------------------------------------------------

void RelPeer::RunCommand(PeerCommand* c, u64 nowUs) {
  switch (c->kind) {
    case PeerCommand::kSend: {
      const bool inlined = c->HasInlineData();
      bool taken = SendImmediate(c->data, c->bitCount, c->priority, c->mode, c->channel, c->target, c->broadcast,
                                 !inlined, nowUs, c->receipt);
      if (taken)
        c->data = nullptr;
      else
        c->FreeData();
      if (c->linkStateAfter != LinkState::None) {
        RemoteSystem* rs = c->target.guid != UNASSIGNED_RELNET_GUID ? ActiveSlotByGuid(c->target.guid)
                                                                    : LookupIndex(c->target.address);
        if (rs && rs->active.load()) rs->linkState.store(c->linkStateAfter);
      }
      break;
    }
    case PeerCommand::kClose: CloseInternal(c->target, false, true, c->channel, c->priority); break;
    case PeerCommand::kMoveGuid: {
      if (RemoteSystem* rs = ActiveSlotByGuid(c->target.guid))
        Register(c->target.address, static_cast<u16>(rs - m_slots));
      break;
    }
    case PeerCommand::kSocketQuery: {
      SocketList* list;
      {
        LockGuard<CriticalSection> guard(m_socketQueryLock);
        list = new (m_socketQueryPool.Allocate()) SocketList();
      }
      if (c->target.address == UNASSIGNED_SYSTEM_ADDRESS && c->target.guid == UNASSIGNED_RELNET_GUID) {
        for (u32 i = 0; i < m_sockets.Size(); ++i) list->Push(m_sockets[i]);
      } else {
        RemoteSystem* rs = FindSlotForSend(c->target);
        if (rs && rs->active.load() && rs->socket) list->Push(rs->socket);
      }
      LockGuard<CriticalSection> guard(m_socketQueryLock);
      m_socketQueryResults.Push(list);
      break;
    }
  }
}

bool RelPeer::UpdateCycle(BitStream& scratch) {
  // No socket-layer hook runs first: none exists in this system.
  RefreshLinkPlugins();
  IntakeReceivedDatagrams(scratch);
  CycleClock clock;
  RunQueuedCommands(clock);
  AdvanceConnectionAttempts(clock);
  UpdateConnections(clock, scratch);
  ScheduleNextDue();
  return true;
}

// Hands every datagram the receive threads queued to its connection. Queues shared with other threads are
// taken in groups, one lock per group, where each message took the locks of its queue and of its pool.
void RelPeer::IntakeReceivedDatagrams(BitStream& scratch) {
  for (;;) {
    ReceivedDatagram* group[kCycleGroup];
    u32 n = 0;
    {
      LockGuard<CriticalSection> guard(m_receivedDatagramsLock);
      while (n < kCycleGroup && !m_receivedDatagrams.Empty()) group[n++] = m_receivedDatagrams.Pop();
    }
    if (n == 0) break;
    for (u32 i = 0; i < n; ++i) {
      ReceivedDatagram* r = group[i];
      IntakeDatagram(r->sender, r->data, static_cast<u32>(r->byteCount), r->socket, r->arrivedAtUs, scratch);
    }
    LockGuard<CriticalSection> guard(m_freeDatagramsLock);
    for (u32 i = 0; i < n; ++i) m_freeDatagrams.Push(group[i]);
  }
}

// Runs the commands and ring entries application threads had numbered when the step began, in the
// order of their numbers. Those numbered meanwhile wait for the next cycle, which follows at once:
// while an application thread queues a long burst, taking each new command as it came kept this
// thread in step with it, sending nothing until the burst ended.
void RelPeer::RunQueuedCommands(CycleClock& clock) {
  // The senders' shared counter is not read here: its line would then cross to this thread and back
  // on every send. What was queued when the step began is what the rings' tails and the list held.
  // Each ring's tail is read once here (and once after the fence below): every read hands the
  // line back to this core, and the writer's next entry has to fetch it again.
  bool any = m_staged || m_commandNext != &m_commandStub ||
             m_commandTail.load(std::memory_order_seq_cst) != &m_commandStub;
  for (SendRing& r : m_sendRings) any = r.TakeLimit() || any;
  if (!any) return;
  clock.Take();
  StageListedCommands();
  bool restaged = false;
  PeerCommand *first = nullptr, *last = nullptr;
  u32 ringAt = 0;  // the ring that held the last number: a burst comes from one thread
  for (;;) {
    if (PeerCommand* c = m_staged; c && c->order == m_nextOrder) {
      m_staged = c->next;
      if (!m_staged) m_stagedLast = nullptr;
      RunCommand(c, clock.nowUs);
      c->next = nullptr;
      (last ? last->next : first) = c;
      last = c;
      ++m_nextOrder;
      continue;
    }
    SendRing::Entry* e = nullptr;
    for (u32 k = 0; k < kSendRings && !e; ++k) {
      SendRing& r = m_sendRings[(ringAt + k) % kSendRings];
      SendRing::Entry* head = r.Peek();
      if (head && head->order == m_nextOrder) {
        e = head;
        ringAt = (ringAt + k) % kSendRings;
      }
    }
    if (e) {
      // The payload is copied into the message record: the ring's bytes are the writer's again.
      SendImmediate(e->Payload(), e->bitCount, e->priority, e->mode, e->channel, e->target, e->broadcast, false,
                    clock.nowUs, e->receipt);
      m_sendRings[ringAt].Pop(e);
      ++m_nextOrder;
      continue;
    }
    // Linked behind a later number since the list was staged, or not published yet by its sender
    // (then the next cycle runs it), or nothing more.
    if (restaged || !StageListedCommands()) break;
    restaged = true;
  }
  for (SendRing& r : m_sendRings) r.PublishHead();
  // Pairs with the writers' commit (a tail store, then a look at the head): either a writer sees
  // the reader caught up with it, and owes a wake-up, or the look below sees its entry. A head left
  // as it was was published, and followed by this fence, in an earlier cycle.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (first) ReturnCommands(first, last);
  // Numbered meanwhile, or a number whose sender had not published it yet: the next cycle follows at once.
  if (CommandsQueued()) Wake();
}

// Sends the next open request of every attempt that is due and ends the attempts that ran out.
void RelPeer::AdvanceConnectionAttempts(CycleClock& clock) {
  bool anyPending;
  {
    LockGuard<CriticalSection> guard(m_pendingConnectsLock);
    anyPending = !m_pendingConnects.Empty();
  }
  if (anyPending) {
    clock.Take();
    for (u32 i = 0;; ++i) {
      // The record is looked at under the lock and marked in use for the send: CancelConnect on an
      // application thread may remove it at any time.
      PendingConnect* r;
      bool ended = false, exhausted = false;
      {
        LockGuard<CriticalSection> guard(m_pendingConnectsLock);
        if (i >= m_pendingConnects.Size()) break;
        r = m_pendingConnects[i];
        if (r->nextRequestMs >= clock.nowMs) continue;
        if (r->requestsMade == r->attemptCount + 1 || r->address == UNASSIGNED_SYSTEM_ADDRESS) {
          ended = true;
          exhausted = r->requestsMade == r->attemptCount + 1;
          m_pendingConnects.RemoveAt(i);
        } else {
          r->inUse = true;
        }
      }
      if (ended) {
        SystemAddress address = r->address;
        FreePendingConnect(r);
        if (exhausted) QueueLocalPacket(MessageId::ConnectFailed, address, UNASSIGNED_RELNET_GUID);
        --i;
        continue;
      }
      SendOpenRequest1(r, clock.nowMs);
      EndPendingUse(r, false);
    }
  }
}

// Keeps every connection alive, updates its transport, drops the dead ones and handles what arrived.
void RelPeer::UpdateConnections(CycleClock& clock, BitStream& scratch) {
  for (u32 pos = 0; pos < m_activeCount; ++pos) {
    clock.Take();
    RemoteSystem* rs = m_activeSlots[pos].load();
    if (!rs->active.load()) continue;
    ReliabilityLayer& layer = rs->reliability;
    LinkState state = rs->linkState.load();
    if (state == LinkState::Connected && clock.nowMs > rs->lastReliableSendMs &&
        clock.nowMs - rs->lastReliableSendMs > layer.timeoutMs / 2 && layer.ResendCount() == 0) {
      PingInternal(rs->address, true, DeliveryMode::Reliable);
      rs->lastReliableSendMs = clock.nowMs;
    }
    layer.Update(rs->socket, rs->address, clock.nowUs, m_outgoingBitsPerSecondLimit.load(std::memory_order_relaxed), m_linkPlugins, scratch);

    state = rs->linkState.load();
    bool drop = layer.dead;
    if (!drop && (state == LinkState::CloseAfterSend || state == LinkState::CloseSilently) && !layer.DataWaiting())
      drop = true;
    if (!drop && state == LinkState::CloseOnAcked) {
      u32 lastMs = layer.LastArrivalMs();
      u32 nowMs32 = static_cast<u32>(clock.nowMs);
      if (!layer.AcksWaiting() ||
          (static_cast<u32>(lastMs - nowMs32) > 10000 && static_cast<u32>(nowMs32 - lastMs) > layer.timeoutMs))
        drop = true;
    }
    if (!drop &&
        (state == LinkState::WeRequested || state == LinkState::HandlingRequest || state == LinkState::Unverified) &&
        clock.nowMs > rs->connectedAtMs && clock.nowMs - rs->connectedAtMs > 10000)
      drop = true;
    if (drop) {
      if (layer.dead && layer.closeReason)
        CORE_LOG(LOG_WARNING, "RelPeer: the link to %s is closed: %s", rs->address.ToText(true), layer.closeReason);
      u8 id = 0;
      if (state == LinkState::WeRequested)
        id = MessageId::ConnectFailed;
      else if (state == LinkState::Connected)
        id = MessageId::ConnectionLost;
      else if (state == LinkState::CloseAfterSend || state == LinkState::CloseOnAcked)
        id = MessageId::Disconnected;
      if (id) {
        u8 b = id;
        PeerPacket* p = AllocPacketOneBlock(1);
        p->data[0] = b;
        p->address = rs->address;
        p->address.tableIndex = rs->index;
        p->guid = rs->guid;
        p->guid.tableIndex = rs->index;
        p->wasGeneratedLocally = true;
        QueueOutgoing(p);
      }
      CloseInternal(PeerTarget(rs->address), false, true, 0, SendPriority::Low);
      continue;
    }
    if (state == LinkState::Connected && clock.nowMs > rs->nextPingMs && (m_periodicPing.load(std::memory_order_relaxed) || rs->lowestPing == 0xFFFF)) {
      rs->nextPingMs = clock.nowMs + 1000;
      PingInternal(rs->address, true, DeliveryMode::Unreliable);
      Wake();
    }
    for (;;) {
      u8* data;
      u32 bits = layer.Receive(&data);
      if (bits == 0) break;
      if (data[0] == MessageId::ConnectFailed) {
        REL_FREE(data);
        break;
      }
      bool stop = false;
      HandleConnectedMessage(rs, data, bits, scratch, &stop);
      if (stop || !rs->active.load()) break;
    }
    FlushDeliveries();
  }
}

void RelPeer::FlushDeliveries() {
  if (m_deliveries.Empty()) return;
  LockGuard<CriticalSection> guard(m_outgoingPacketsLock);
  for (u32 i = 0; i < m_deliveries.Size(); ++i) m_outgoingPackets.Push(m_deliveries[i]);
  m_outgoingCount.store(m_outgoingPackets.Size(), std::memory_order_release);
  m_deliveries.Clear();
}

// Records when the earliest transport next wants an update, and its earliest resend.
void RelPeer::ScheduleNextDue() {
  u64 dueUs = 0, resendUs = 0;
  bool streaming = false, inFlight = false;
  auto earliest = [](u64& soonest, u64 atUs) {
    if (atUs && (!soonest || atUs < soonest)) soonest = atUs;
  };
  for (u32 pos = 0; pos < m_activeCount; ++pos) {
    const ReliabilityLayer& layer = m_activeSlots[pos].load()->reliability;
    earliest(dueUs, layer.DueAtUs());
    earliest(resendUs, layer.ResendDueAtUs());
    streaming = streaming || layer.WindowBound();
    inFlight = inFlight || layer.DataWaiting();
  }
  m_nextDueUs = dueUs;
  m_nextResendUs = resendUs;
  m_streaming.store(streaming, std::memory_order_relaxed);
  m_dataInFlight.store(inFlight, std::memory_order_relaxed);
}

}  // namespace RelNet
