// Sending half of the reliability layer: queueing by priority, splitting, packing datagrams within
// the congestion window, resending, acknowledgements, expiry and the meters.

#include <cmath>
#include <cstring>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/Reliability.h"
#include "Net/RelNet/Socket.h"

namespace RelNet {
namespace {

constexpr u64 InitialWeight(u32 p) { return (static_cast<u64>(1) << p) * p + p; }
u32 PayloadBits(const InternalPacket* p) { return ((p->bitLength + 7) / 8) * 8; }

}  // namespace

u32 MessageHeaderBits(DeliveryMode mode, bool split) {
  u8 w = WireMode(mode);
  u32 bytes = 3;
  if (w == 2 || w == 3 || w == 4) bytes += 3;
  if (w == 1 || w == 4) bytes += 3;
  if (w == 1 || w == 3 || w == 4) bytes += 4;
  if (split) bytes += 10;
  return bytes * 8;
}

ReliabilityLayer::ReliabilityLayer() { Reset(true, kDefaultMtu, false); }

ReliabilityLayer::~ReliabilityLayer() {
  FreeAll();
  m_receivedFlags.Release();
  SetCipher(nullptr);
}

void ReliabilityLayer::SetCipher(ConnectionCipher* cipher) {
  if (m_cipher == cipher) return;
  if (m_cipher) DestroyConnectionCipher(m_cipher);
  m_cipher = cipher;
}

u32 ReliabilityLayer::PayloadBudgetBits() const {
  return (m_mtuBytes - kDatagramHeaderBytes - (m_secure ? kSecurityOverheadBytes : 0)) * 8;
}

u64 ReliabilityLayer::RetransmissionTimeoutUs() const {
  if (m_smoothedRttUs < 0) return 2000000;
  double rtoUs = 2.0 * m_smoothedRttUs + 4.0 * m_rttDeviationUs + 30000.0;
  if (rtoUs > 2000000.0) rtoUs = 2000000.0;
  return static_cast<u64>(rtoUs);
}

// Default-initialised: the members start as declared and the inline buffer is left as it is.
InternalPacket* ReliabilityLayer::AllocPacket() { return new (m_packetPool.Allocate()) InternalPacket; }

void ReliabilityLayer::FreePayload(InternalPacket* p) {
  if (!p->payload) return;
  if (p->payloadOwnership == 0) {
    REL_FREE(p->payload);
  } else if (p->payloadOwnership == 1) {
    SharedPayload* sp = p->sharedPayload;
    if (sp && --sp->count == 0) {
      REL_FREE(sp->block);
      m_sharedPool.Release(sp);
    }
    p->sharedPayload = nullptr;
  }
  p->payload = nullptr;
}

void ReliabilityLayer::FreePacket(InternalPacket* p) {
  FreePayload(p);
  p->~InternalPacket();
  m_packetPool.Release(p);
}

void ReliabilityLayer::LinkResendTail(InternalPacket* p) {
  p->inResendList = true;
  if (!m_resendHead) {
    p->resendNext = p->resendPrev = p;
    m_resendHead = p;
    return;
  }
  p->resendNext = m_resendHead;
  p->resendPrev = m_resendHead->resendPrev;
  m_resendHead->resendPrev->resendNext = p;
  m_resendHead->resendPrev = p;
}

void ReliabilityLayer::UnlinkResend(InternalPacket* p) {
  if (!p->inResendList) return;
  p->inResendList = false;
  if (p->resendNext == p) {
    m_resendHead = nullptr;
  } else {
    p->resendPrev->resendNext = p->resendNext;
    p->resendNext->resendPrev = p->resendPrev;
    if (m_resendHead == p) m_resendHead = p->resendNext;
  }
  p->resendNext = p->resendPrev = nullptr;
}

void ReliabilityLayer::MoveResendToFront(InternalPacket* p, InternalPacket* after) {
  UnlinkResend(p);
  if (!after || !after->inResendList) {
    LinkResendTail(p);
    m_resendHead = p;  // the list is a ring: the message before the head is its tail
    return;
  }
  p->inResendList = true;
  p->resendPrev = after;
  p->resendNext = after->resendNext;
  after->resendNext->resendPrev = p;
  after->resendNext = p;
}

void ReliabilityLayer::LinkUnreliableTail(InternalPacket* p) {
  p->inUnreliableList = true;
  if (!m_unreliableHead) {
    p->unreliableNext = p->unreliablePrev = p;
    m_unreliableHead = p;
    return;
  }
  p->unreliableNext = m_unreliableHead;
  p->unreliablePrev = m_unreliableHead->unreliablePrev;
  m_unreliableHead->unreliablePrev->unreliableNext = p;
  m_unreliableHead->unreliablePrev = p;
}

void ReliabilityLayer::UnlinkUnreliable(InternalPacket* p) {
  if (!p->inUnreliableList) return;
  p->inUnreliableList = false;
  if (p->unreliableNext == p) {
    m_unreliableHead = nullptr;
  } else {
    p->unreliablePrev->unreliableNext = p->unreliableNext;
    p->unreliableNext->unreliablePrev = p->unreliablePrev;
    if (m_unreliableHead == p) m_unreliableHead = p->unreliableNext;
  }
  p->unreliableNext = p->unreliablePrev = nullptr;
}

void ReliabilityLayer::HistoryClearEntry(HistoryEntry& e) {
  HistoryNode* n = e.head;
  while (n) {
    HistoryNode* next = n->next;
    m_historyPool.Release(n);
    n = next;
  }
  e.head = e.tail = nullptr;
}

void ReliabilityLayer::HistoryPush(u64 timeSentUs) {
  if (m_history.Size() >= kHistoryLength) {
    HistoryEntry old = m_history.Pop();
    HistoryClearEntry(old);
    m_historyPopCount = (m_historyPopCount + 1) & kNumberMask;
  }
  HistoryEntry e;
  e.timeSentUs = timeSentUs;
  m_history.Push(e);
}

void ReliabilityLayer::HistoryAddNumber(u32 messageNumber) {
  HistoryEntry& e = m_history[m_history.Size() - 1];
  HistoryNode* n = m_historyPool.Allocate();
  n->messageNumber = messageNumber;
  n->next = nullptr;
  if (e.tail)
    e.tail->next = n;
  else
    e.head = n;
  e.tail = n;
}

ReliabilityLayer::HistoryEntry* ReliabilityLayer::HistoryFind(u32 datagramNumber) {
  u32 offset = (datagramNumber - m_historyPopCount) & kNumberMask;
  if (offset >= m_history.Size()) return nullptr;
  HistoryEntry& e = m_history[offset];
  return e.emptied ? nullptr : &e;
}

void ReliabilityLayer::AddMeter(u32 meter, u64 bytes, u64 nowUs) {
  Meter& m = m_meters[meter];
  m.total += bytes;
  m.lastSecond += bytes;
  // One update reads the clock once, so a burst adds many samples with one time: they are kept as
  // one, which ages out exactly as its parts would.
  u32 n = m.samples.Size();
  if (n && m.samples[n - 1].timeUs == nowUs) {
    m.samples[n - 1].bytes += bytes;
    return;
  }
  m.samples.Push(Meter::Sample{nowUs, bytes});
}

void ReliabilityLayer::CleanMeters(u64 nowUs) {
  for (Meter& m : m_meters) {
    while (!m.samples.Empty() && m.samples.Peek().timeUs + 1000000 < nowUs) {
      m.lastSecond -= m.samples.Peek().bytes;
      m.samples.Pop();
    }
  }
}

void ReliabilityLayer::FreeAll() {
  while (!m_sendQueue.Empty()) {
    InternalPacket* p = m_sendQueue.Pop();
    UnlinkUnreliable(p);
    FreePacket(p);
  }
  m_sendQueue.Clear();
  m_unreliableHead = nullptr;
  while (m_resendHead) {
    InternalPacket* p = m_resendHead;
    UnlinkResend(p);
    FreePacket(p);
  }
  for (InternalPacket*& s : m_resendSlots) s = nullptr;
  for (u32 ch = 0; ch < NUMBER_OF_ORDERED_STREAMS; ++ch) {
    while (!m_heldBack[ch].Empty()) FreePacket(m_heldBack[ch].Pop());
    m_heldBack[ch].Release();
  }
  m_stalledChannels = 0;
  for (u32& b : m_heldBackBytes) b = 0;
  m_heldBackTotal = 0;
  for (u32 i = 0; i < m_splitAssemblies.Size(); ++i) FreeAssembly(m_splitAssemblies[i]);
  m_splitAssemblies.Release();
  m_openSplitSlots = 0;
  GiveSplitBytes(m_splitBytesHeld);
  while (!m_deliveryQueue.Empty()) FreePacket(m_deliveryQueue.Pop());
  m_deliveryQueue.Clear();
  while (!m_history.Empty()) {
    HistoryEntry e = m_history.Pop();
    HistoryClearEntry(e);
  }
  m_history.Clear();
  m_pendingReceipts.Clear();
  m_acksToSend.Clear();
  for (DS_RangeList& r : m_ackReplay) r.Clear();
  m_lossSeenUs = 0;
  m_unackedDatagrams = 0;
  m_unackedFromBackloggedSender = false;
  m_naksToSend.Clear();
  m_placed.Clear();
  m_freeAfterSend.Clear();
  m_datagramEnds.Clear();
  m_datagramSizes.Clear();
  m_datagramBits = m_updateBits = 0;
  m_bytesInFlight = 0;
  m_stats.resendMessages = 0;
  m_stats.resendBytes = 0;
  for (u32 i = 0; i < 4; ++i) {
    m_stats.queuedMessages[i] = 0;
    m_stats.queuedBytes[i] = 0;
  }
}

void ReliabilityLayer::Reset(bool fullReset, int mtu, bool secure) {
  FreeAll();
  SetCipher(nullptr);  // a connection's keys end with it
  m_secure = false;
  if (!fullReset) {
    PublishStatistics();
    return;
  }
  u64 nowUs = NowMicroseconds();
  m_receivedFlagsResetPending = true;
  m_receivedBase = 0;
  for (u32 ch = 0; ch < NUMBER_OF_ORDERED_STREAMS; ++ch) {
    m_expectedOrderIndex[ch] = m_nextExpectedSequence[ch] = m_heldBackBase[ch] = 0;
    m_nextOrderIndex[ch] = m_nextSequenceIndex[ch] = 0;
  }
  for (u32 p = 0; p < 4; ++p) m_nextWeight[p] = InitialWeight(p);
  m_nextMessageNumber = 0;
  m_nextSplitId = 0;
  m_historyPopCount = 0;
  // The history always fills to its length within a connection's first datagrams: its room is taken
  // now rather than by doubling while the connection runs.
  m_history.Reserve(kHistoryLength + 1);
  m_receivedDatagrams = 0;
  m_lastArrivalMs = static_cast<u32>(nowUs / 1000);
  for (Meter& m : m_meters) {
    m.total = m.lastSecond = 0;
    m.samples.Clear();
  }
  m_stats = TransportStatistics();
  m_stats.connectedAt = nowUs;
  dead = false;
  closeReason = nullptr;
  m_nextSplitExpiryUs = 0;
  unreliableLifetimeUs = 0;
  m_backlogged = false;
  m_lastUpdateUs = 0;
  m_updateSkipped = false;
  m_expiryCountdownUs = 0;
  m_lastMeterCleanupUs = nowUs;
  m_secure = secure;
  u32 m = mtu > static_cast<int>(kUdpHeaderBytes) ? static_cast<u32>(mtu) - kUdpHeaderBytes : 0;
  if (secure) m -= kSecurityOverheadBytes;
  m_mtuBytes = m;
  m_window = m_mtuBytes;
  m_slowStartThreshold = 0;
  m_firstUnackedArrivalUs = 0;
  m_nextDatagramNumber = 0;
  m_blockStart = 0;
  m_blockBackedOff = false;
  m_expectedDatagramNumber = 0;
  m_sendingContinuously = false;
  m_latestRttUs = m_smoothedRttUs = m_rttDeviationUs = m_minRttUs = -1;
  PublishStatistics();
}

u64 ReliabilityLayer::NextWeight(u32 p) {
  if (m_sendQueue.Empty()) {
    // Restart the weights with the first message of an empty queue, so that it keeps its place
    // ahead of the messages queued after it.
    for (u32 i = 0; i < 4; ++i) m_nextWeight[i] = InitialWeight(i);
    u64 w = m_nextWeight[p];
    m_nextWeight[p] = w + (static_cast<u64>(1) << p) * (p + 1) + p;
    return w;
  }
  u64 w = m_nextWeight[p];
  u32 q = m_sendQueue.Top()->priority;
  u64 t = m_sendQueue.TopWeight();
  u64 m = t - (static_cast<u64>(1) << q) * q + q;
  if (w < m) w = m + (static_cast<u64>(1) << p) * p + p;
  m_nextWeight[p] = w + (static_cast<u64>(1) << p) * (p + 1) + p;
  return w;
}

bool ReliabilityLayer::Send(u8* data, u32 bitLength, SendPriority priority, DeliveryMode mode, u8 channel,
                            bool makeCopy, u64 nowUs, u32 receiptNumber) {
  if (bitLength == 0) return false;
  if (static_cast<u8>(mode) >= 8) mode = DeliveryMode::Reliable;
  u32 pri = static_cast<u32>(priority);
  if (pri > 3) pri = 1;
  if (channel >= NUMBER_OF_ORDERED_STREAMS) channel = 0;

  InternalPacket* p = AllocPacket();
  u32 bytes = (bitLength + 7) / 8;
  AddMeter(kMeterQueued, bytes, nowUs);
  p->createdAtUs = nowUs;
  if (makeCopy) {
    if (bytes <= sizeof(p->inlineBuffer)) {
      std::memcpy(p->inlineBuffer, data, bytes);
      p->payload = p->inlineBuffer;
      p->payloadOwnership = 2;
    } else {
      p->payload = static_cast<u8*>(REL_ALLOC(bytes));
      CORE_CHECK(p->payload != nullptr);
      std::memcpy(p->payload, data, bytes);
      p->payloadOwnership = 0;
    }
  } else {
    p->payload = data;
    p->payloadOwnership = 0;
  }
  p->bitLength = bitLength;
  p->priority = pri;
  p->receiptNumber = receiptNumber;

  u32 limit = PayloadBudgetBits() / 8 - kMaxMessageHeaderBytes;
  if (bytes > limit) {
    if (mode == DeliveryMode::Unreliable) mode = DeliveryMode::Reliable;
    if (mode == DeliveryMode::UnreliableAcked) mode = DeliveryMode::ReliableAcked;
    if (mode == DeliveryMode::UnreliableSequenced) mode = DeliveryMode::ReliableSequenced;
  }
  p->deliveryMode = mode;
  if (mode == DeliveryMode::UnreliableSequenced || mode == DeliveryMode::ReliableSequenced) {
    p->orderingChannel = channel;
    p->orderIndex = m_nextOrderIndex[channel];
    p->sequenceIndex = m_nextSequenceIndex[channel];
    m_nextSequenceIndex[channel] = (m_nextSequenceIndex[channel] + 1) & kNumberMask;
  } else if (mode == DeliveryMode::ReliableOrdered || mode == DeliveryMode::ReliableOrderedAcked) {
    p->orderingChannel = channel;
    p->orderIndex = m_nextOrderIndex[channel];
    m_nextOrderIndex[channel] = (m_nextOrderIndex[channel] + 1) & kNumberMask;
    m_nextSequenceIndex[channel] = 0;
  }
  if (bytes > limit) {
    SplitAndQueue(p, bytes, limit);
    return true;
  }
  if (mode == DeliveryMode::Unreliable || mode == DeliveryMode::UnreliableSequenced ||
      mode == DeliveryMode::UnreliableAcked)
    LinkUnreliableTail(p);
  m_sendQueue.Push(pri, NextWeight(pri), p);
  m_stats.queuedMessages[pri] += 1;
  m_stats.queuedBytes[pri] += bytes;
  return true;
}

void ReliabilityLayer::SplitAndQueue(InternalPacket* p, u32 bytes, u32 limit) {
  u32 count = (bytes - 1) / limit + 1;
  u8* block = p->payload;
  if (p->payloadOwnership == 2) {
    block = static_cast<u8*>(REL_ALLOC(bytes));
    CORE_CHECK(block != nullptr);
    std::memcpy(block, p->payload, bytes);
  }
  SharedPayload* shared = new (m_sharedPool.Allocate()) SharedPayload();
  shared->block = block;
  shared->count = count;
  u16 id = m_nextSplitId++;
  for (u32 k = 0; k < count; ++k) {
    InternalPacket* part = AllocPacket();
    part->orderIndex = p->orderIndex;
    part->sequenceIndex = p->sequenceIndex;
    part->orderingChannel = p->orderingChannel;
    part->deliveryMode = p->deliveryMode;
    part->priority = p->priority;
    part->receiptNumber = p->receiptNumber;
    part->createdAtUs = p->createdAtUs;
    part->numbered = false;
    part->payload = block + static_cast<size_t>(k) * limit;
    part->payloadOwnership = 1;
    part->sharedPayload = shared;
    part->bitLength = k + 1 < count ? 8 * limit : p->bitLength - 8 * k * limit;
    part->splitIndex = k;
    part->splitCount = count;
    part->splitId = id;
    m_sendQueue.Push(p->priority, NextWeight(p->priority), part);
    m_stats.queuedMessages[p->priority] += 1;
    m_stats.queuedBytes[p->priority] += (part->bitLength + 7) / 8;
  }
  p->payload = nullptr;  // now owned by the shared record
  FreePacket(p);
}

void WriteRangeList(BitStream& s, const NumberRange* ranges, u32 count) {
  s.AlignWrite();
  s.WriteU16(static_cast<u16>(count));
  for (u32 i = 0; i < count; ++i) {
    const NumberRange& r = ranges[i];
    bool single = r.minIndex == r.maxIndex;
    s.WriteU8(single ? 1 : 0);
    s.WriteU24(r.minIndex);
    if (!single) s.WriteU24(r.maxIndex);
  }
}

void ReliabilityLayer::WriteRanges(BitStream& s, DS_RangeList& list) {
  u32 budget = PayloadBudgetBits();
  u32 counted = 0;
  u32 n = 0;
  while (n < list.Size() && 16 + counted + 65 <= budget) {
    counted += list[n].minIndex == list[n].maxIndex ? 40 : 72;
    ++n;
  }
  WriteRangeList(s, n ? &list[0] : nullptr, n);
  list.Ranges().RemoveFirst(n);
}

u32 ReliabilityLayer::SealDatagram(BitStream& s, u64 nowUs) {
  u32 length = s.BytesUsed();
  if (m_secure) {
    if (!m_cipher) return 0;
    s.Reserve(kSecurityOverheadBytes * 8);
    if (!m_cipher->Encrypt(s.Data(), length)) return 0;
    length += kSecurityOverheadBytes;
  }
  AddMeter(kMeterDatagramsSent, length, nowUs);
  return length;
}

void ReliabilityLayer::SendDatagram(RelNetSocket2* socket, const SystemAddress& destination, BitStream& s, u64 nowUs) {
  u32 length = SealDatagram(s, nowUs);
  if (!length || !socket) return;
  SocketSendParameters sp;
  sp.data = s.Data();
  sp.length = static_cast<int>(length);
  sp.destination = destination;
  sp.ttl = 0;
  socket->Send(sp, __FILE__, __LINE__);
}

void ReliabilityLayer::SendAcknowledgements(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch,
                                            u64 nowUs) {
  // While the link loses datagrams it loses acknowledgements too, and a lost one had its datagrams
  // resent although they had arrived: each acknowledgement then repeats those of the two before it
  // (the sender takes a number it has seen acknowledged as nothing). Through 20% loss each way this
  // took the share of bytes resent from 38% to 21%.
  if (m_lossSeenUs && nowUs - m_lossSeenUs < kAckReplayUs) {
    // the oldest list goes, the others move down a level, and the newest is what is new in this one
    DS_List<NumberRange>& fresh = m_ackReplay[kAckReplayDepth - 1].Ranges();
    fresh.Clear();
    for (u32 i = 0; i < m_acksToSend.Size(); ++i) fresh.Push(m_acksToSend[i]);
    for (u32 level = kAckReplayDepth - 1; level > 0; --level)
      m_ackReplay[level].Ranges().Swap(m_ackReplay[level - 1].Ranges());
    for (u32 level = 1; level < kAckReplayDepth; ++level) {
      DS_RangeList& replay = m_ackReplay[level];
      for (u32 i = 0; i < replay.Size(); ++i) {
        const NumberRange r = replay[i];
        if (((r.maxIndex - r.minIndex) & kNumberMask) > kAckReplaySpan) continue;
        for (u32 n = r.minIndex;; n = (n + 1) & kNumberMask) {
          m_acksToSend.Insert(n);
          if (n == r.maxIndex) break;
        }
      }
    }
  }
  while (!m_acksToSend.Empty()) {
    scratch.Reset();
    DatagramHeader h;
    h.isValid = true;
    h.isAck = true;
    WriteDatagramHeader(scratch, h);
    WriteRanges(scratch, m_acksToSend);
    SendDatagram(socket, destination, scratch, nowUs);
  }
  m_firstUnackedArrivalUs = 0;
  m_unackedDatagrams = 0;
  m_unackedFromBackloggedSender = false;
}

void ReliabilityLayer::SendNaks(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch,
                                u64 nowUs) {
  scratch.Reset();
  DatagramHeader h;
  h.isValid = true;
  h.isNak = true;
  WriteDatagramHeader(scratch, h);
  WriteRanges(scratch, m_naksToSend);
  SendDatagram(socket, destination, scratch, nowUs);
}

void WriteMessage(BitStream& s, const InternalPacket& m) {
  // Every field of a message header starts on a byte: the header is put together here and goes
  // into the stream in one write (a write per field was a fifth of the cost of sending a message).
  u8 header[kMaxMessageHeaderBytes];
  u32 n = 0;
  auto put = [&](u32 v, u32 bytes) {
    for (u32 k = 0; k < bytes; ++k) header[n++] = static_cast<u8>(v >> (8 * k));
  };
  u8 wire = WireMode(m.deliveryMode);
  put((wire << 5) | (m.splitCount > 0 ? 0x10 : 0), 1);
  put(m.bitLength, 2);
  if (IsNumberedWire(wire)) put(m.messageNumber, 3);
  if (IsSequencedWire(wire)) put(m.sequenceIndex, 3);
  if (IsOrderedWire(wire)) {
    put(m.orderIndex, 3);
    put(m.orderingChannel, 1);
  }
  if (m.splitCount > 0) {
    put(m.splitCount, 4);
    put(m.splitId, 2);
    put(m.splitIndex, 4);
  }
  s.AlignWrite();
  s.WriteBytes(header, n);
  s.WriteBytes(m.payload, (m.bitLength + 7) / 8);
}

void ReliabilityLayer::CloseDatagram() {
  if (m_datagramBits == 0) return;
  m_datagramEnds.Push(m_placed.Size());
  m_datagramSizes.Push((m_datagramBits + 7) / 8);
  m_datagramBits = 0;
}

void ReliabilityLayer::PlaceMessage(InternalPacket* p, bool freeAfterSend) {
  m_placed.Push(p);
  m_freeAfterSend.Push(freeAfterSend ? 1 : 0);
  u32 bits = p->headerBits + PayloadBits(p);
  m_datagramBits += bits;
  m_updateBits += bits;
}

void ReliabilityLayer::SampleRoundTrip(double rttUs) {
  m_latestRttUs = rttUs;
  if (m_minRttUs < 0 || rttUs < m_minRttUs) m_minRttUs = rttUs;
  if (m_smoothedRttUs < 0) {
    m_smoothedRttUs = m_rttDeviationUs = rttUs;
  } else {
    double diff = rttUs - m_smoothedRttUs;
    m_smoothedRttUs += 0.05 * diff;
    m_rttDeviationUs += 0.05 * (std::fabs(diff) - m_rttDeviationUs);
  }
}

void ReliabilityLayer::OnAck(u32 datagramNumber) {
  m_sendingContinuously = m_backlogged;
  if (!m_sendingContinuously) return;
  if (NumberLater(datagramNumber, m_blockStart)) {
    m_blockBackedOff = false;
    m_blockStart = m_nextDatagramNumber;
  }
  double mtuSquared = static_cast<double>(static_cast<u32>(m_mtuBytes * m_mtuBytes));
  if (SlowStart()) {
    m_window += m_mtuBytes;
    if (m_slowStartThreshold != 0 && m_window > m_slowStartThreshold)
      m_window = m_slowStartThreshold + mtuSquared / m_window;
  } else {
    m_window += mtuSquared / m_window;  // one datagram per window's worth of acknowledgements
  }
}

// A loss, told by a NAK or by a resend timer, is taken for congestion when the round trip has
// grown over the shortest one seen (a queue is building on the path): the window is then cut once
// per window's round, to kLossDecrease of it, not below kMinWindowDatagrams (nor below what it was
// when smaller). Losses without that growth are the link's own (radio, a lossy path): they end the
// slow start and cut nothing. With the window cut to one datagram on every loss, an ordered stream
// through 20% loss each way (50 ms each way) moved 15 KB/s where ENet moved 27-93 through the same
// relay; with this, 510 KB/s.
void ReliabilityLayer::BackOff() {
  if (!m_sendingContinuously || m_blockBackedOff) return;
  m_blockStart = m_nextDatagramNumber;
  m_blockBackedOff = true;
  bool queueing = m_minRttUs < 0 || m_smoothedRttUs > m_minRttUs * kQueueingRttFactor + kQueueingRttMarginUs;
  if (queueing) {
    double floor = kMinWindowDatagrams * m_mtuBytes;
    if (floor > m_window) floor = m_window;
    double cut = m_window * kLossDecrease;
    m_window = cut > floor ? cut : floor;
  }
  m_slowStartThreshold = m_window;
}

void ReliabilityLayer::Update(RelNetSocket2* socket, const SystemAddress& destination, u64 nowUs,
                              u32 bitsPerSecondLimit, DS_List<PeerPlugin*>& plugins, BitStream& scratch) {
  RunUpdate(socket, destination, nowUs, bitsPerSecondLimit, plugins, scratch);
  PublishStatistics();
}

void ReliabilityLayer::RunUpdate(RelNetSocket2* socket, const SystemAddress& destination, u64 nowUs,
                                 u32 bitsPerSecondLimit, DS_List<PeerPlugin*>& plugins, BitStream& scratch) {
  u64 elapsedUs = 0;
  if (!AdvanceClock(nowUs, elapsedUs)) return;
  ExpireUnreliable(nowUs, elapsedUs);
  ExpireSplitAssemblies(nowUs);
  if (dead || ConnectionLost(nowUs)) return;
  SendDueAcknowledgements(socket, destination, scratch, nowUs);

  bool needsRate = SlowStart();
  bool continuous = m_backlogged;
  RefreshLimits(nowUs, bitsPerSecondLimit);
  ExpireReceipts(nowUs);

  if (!m_resendHead && m_sendQueue.Empty()) return;

  BeginPlacement(continuous);
  double transmission = m_window - m_bytesInFlight;
  if (transmission < 0) transmission = 0;
  double retransmission = m_bytesInFlight;
  const u32 budget = PayloadBudgetBits();
  const u64 rtoUs = RetransmissionTimeoutUs();

  PlaceResends(destination, nowUs, plugins, retransmission, transmission, budget, rtoUs);
  PlaceNewMessages(destination, nowUs, bitsPerSecondLimit, plugins, transmission, budget, rtoUs);
  CloseDatagram();
  SendPlacedDatagrams(socket, destination, scratch, nowUs, continuous, needsRate);
  FreeSentUnreliable();
}

// Moves the clock on and caps the step; false when time has not advanced.
bool ReliabilityLayer::AdvanceClock(u64 nowUs, u64& elapsedUs) {
  if (nowUs <= m_lastUpdateUs) {
    m_lastUpdateUs = nowUs;
    m_updateSkipped = true;
    return false;
  }
  m_updateSkipped = false;
  elapsedUs = nowUs - m_lastUpdateUs;
  if (elapsedUs > 100000) elapsedUs = 100000;
  m_lastUpdateUs = nowUs;
  return true;
}

// Drops unreliable messages that outlived their lifetime, checked twice per lifetime.
void ReliabilityLayer::ExpireUnreliable(u64 nowUs, u64 elapsedUs) {
  if (unreliableLifetimeUs > 0) {
    if (elapsedUs >= m_expiryCountdownUs) {
      while (m_unreliableHead && m_unreliableHead->createdAtUs + unreliableLifetimeUs < nowUs) {
        InternalPacket* p = m_unreliableHead;
        FreePayload(p);
        UnlinkUnreliable(p);
      }
      m_expiryCountdownUs = unreliableLifetimeUs / 2;
    } else {
      m_expiryCountdownUs -= elapsedUs;
    }
  }
}

// Marks the connection dead when the peer went silent with data in flight or an ordered channel stalled.
bool ReliabilityLayer::ConnectionLost(u64 nowUs) {
  if (m_stats.resendMessages > 0) {
    u32 last = m_lastArrivalMs;
    u32 nowMs = static_cast<u32>(nowUs / 1000);
    if (static_cast<u64>(static_cast<u32>(last - nowMs)) > 10000 &&
        static_cast<u64>(static_cast<u32>(nowMs - last)) > timeoutMs) {
      dead = true;
      return true;
    }
  }
  if (m_stalledChannels && OrderedStalled(nowUs)) {
    dead = true;
    return true;
  }
  return false;
}

// Sends the acknowledgements once they are due and every pending NAK.
void ReliabilityLayer::SendDueAcknowledgements(RelNetSocket2* socket, const SystemAddress& destination,
                                               BitStream& scratch, u64 nowUs) {
  if (AcksDueNow() || nowUs >= m_firstUnackedArrivalUs + kAckHoldUs) {
    if (!m_acksToSend.Empty()) SendAcknowledgements(socket, destination, scratch, nowUs);
  }
  if (!m_naksToSend.Empty()) SendNaks(socket, destination, scratch, nowUs);
}

// Records the backlog and bandwidth limit and ages the meters.
void ReliabilityLayer::RefreshLimits(u64 nowUs, u32 bitsPerSecondLimit) {
  m_backlogged = !m_sendQueue.Empty();
  m_stats.bandwidthLimit = (static_cast<u64>(bitsPerSecondLimit) + 7) / 8;
  m_stats.congestionLimit = 0;

  if (nowUs > m_lastMeterCleanupUs + 100000) {
    CleanMeters(nowUs);
    m_lastMeterCleanupUs = nowUs;
  }
}

// Reports every unreliable-acked message whose receipt deadline passed as lost.
void ReliabilityLayer::ExpireReceipts(u64 nowUs) {
  for (u32 i = 0; i < m_pendingReceipts.Size();) {
    if (m_pendingReceipts[i].deadlineUs <= nowUs) {
      u8 msg[5] = {MessageId::ReceiptLost};
      u32 r = m_pendingReceipts[i].receiptNumber;
      for (int k = 0; k < 4; ++k) msg[1 + k] = static_cast<u8>(r >> (8 * k));
      DeliverBytes(msg, 5, nowUs);
      m_pendingReceipts.RemoveAt(i);
    } else {
      ++i;
    }
  }
}

// Empties the placement lists before this update fills them.
void ReliabilityLayer::BeginPlacement(bool continuous) {
  m_placed.Clear();
  m_freeAfterSend.Clear();
  m_datagramEnds.Clear();
  m_datagramSizes.Clear();
  m_datagramBits = 0;
  m_updateBits = 0;
  m_sendingContinuously = continuous;
}

// Places the reliable messages whose resend time came, up to the bytes in flight.
void ReliabilityLayer::PlaceResends(const SystemAddress& destination, u64 nowUs, DS_List<PeerPlugin*>& plugins,
                                    double retransmission, double transmission, u32 budget, u64 rtoUs) {
  if (retransmission > 0) {
    m_stats.limitedByCongestion = false;
    m_updateBits = 0;
    for (;;) {
      bool placedAny = false;
      while (m_resendHead && m_resendHead->resendAtUs <= nowUs &&
             m_datagramBits + m_resendHead->headerBits + PayloadBits(m_resendHead) <= budget) {
        InternalPacket* p = m_resendHead;
        UnlinkResend(p);
        AddMeter(kMeterResent, (p->bitLength + 7) / 8, nowUs);
        PlaceMessage(p, false);
        if (p->sendCount < 255) ++p->sendCount;
        BackOff();
        p->resendIntervalUs = rtoUs;
        p->resendAtUs = nowUs + rtoUs;
        for (u32 i = 0; i < plugins.Size(); ++i)
          plugins[i]->LinkMessageTrace(p, (m_nextDatagramNumber + m_datagramEnds.Size()) & kNumberMask, destination,
                                       nowUs / 1000, true);
        LinkResendTail(p);
        placedAny = true;
      }
      CloseDatagram();
      if (!placedAny || (m_updateBits + 7) / 8 >= retransmission) break;
    }
  } else if (transmission > 0) {
    m_stats.limitedByCongestion = false;
  } else {
    m_stats.limitedByCongestion = true;
  }
}

// Places queued messages by priority while the window and bandwidth allow and resend slots are free.
void ReliabilityLayer::PlaceNewMessages(const SystemAddress& destination, u64 nowUs, u32 bitsPerSecondLimit,
                                        DS_List<PeerPlugin*>& plugins, double transmission, u32 budget, u64 rtoUs) {
  if ((m_updateBits + 7) / 8 < transmission && m_resendSlots[m_nextMessageNumber % kResendSlots] == nullptr) {
    m_updateBits = 0;
    while ((m_updateBits + 7) / 8 < transmission) {
      m_stats.limitedByBandwidth = bitsPerSecondLimit != 0 && m_stats.bandwidthLimit < m_meters[kMeterSent].lastSecond;
      bool placedAny = false;
      bool slotsFull = false;
      while (!m_sendQueue.Empty() && !m_stats.limitedByBandwidth) {
        InternalPacket* p = m_sendQueue.Top();
        u32 bytes = (p->bitLength + 7) / 8;
        if (!p->payload) {
          m_sendQueue.Pop();
          m_stats.queuedMessages[p->priority] -= 1;
          m_stats.queuedBytes[p->priority] -= bytes;
          UnlinkUnreliable(p);
          FreePacket(p);
          continue;
        }
        u32 hb = MessageHeaderBits(p->deliveryMode, p->splitCount > 0);
        if (m_datagramBits + hb + PayloadBits(p) > budget) break;
        m_sendQueue.Pop();
        m_stats.queuedMessages[p->priority] -= 1;
        m_stats.queuedBytes[p->priority] -= bytes;
        p->headerBits = hb;
        bool reliable = IsReliableMode(p->deliveryMode);
        if (reliable) {
          p->numbered = true;
          p->messageNumber = m_nextMessageNumber;
          p->resendIntervalUs = rtoUs;
          p->resendAtUs = nowUs + rtoUs;
          m_resendSlots[m_nextMessageNumber % kResendSlots] = p;
          m_stats.resendMessages += 1;
          m_stats.resendBytes += bytes;
          m_bytesInFlight += (p->bitLength + hb + 7) / 8;
          LinkResendTail(p);
          m_nextMessageNumber = (m_nextMessageNumber + 1) & kNumberMask;
        } else if (p->deliveryMode == DeliveryMode::UnreliableAcked) {
          m_pendingReceipts.Push(PendingReceipt{(m_nextDatagramNumber + m_datagramEnds.Size()) & kNumberMask,
                                                p->receiptNumber, nowUs + rtoUs});
        }
        AddMeter(kMeterSent, bytes, nowUs);
        PlaceMessage(p, !reliable);
        if (p->sendCount < 255) ++p->sendCount;
        for (u32 i = 0; i < plugins.Size(); ++i)
          plugins[i]->LinkMessageTrace(p, (m_nextDatagramNumber + m_datagramEnds.Size()) & kNumberMask, destination,
                                       nowUs / 1000, true);
        placedAny = true;
        if (m_resendSlots[m_nextMessageNumber % kResendSlots] != nullptr) {
          slotsFull = true;
          break;
        }
      }
      if (!placedAny) break;
      CloseDatagram();
      if (slotsFull) break;
    }
  }
}

// Writes and sends one datagram per closed group of placed messages.
void ReliabilityLayer::SendPlacedDatagrams(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch,
                                           u64 nowUs, bool continuous, bool needsRate) {
  // The datagrams of one update leave kSendBatchDatagrams to a system call. The update thread of a
  // one-way stream is its bottleneck and spent about half its time in the send calls: with the
  // groups, 100-byte reliable-ordered messages on loopback went from 0.69-0.94M/s to 1.04-1.11M/s
  // and 1,200-byte ones from 149-170k/s to 169-202k/s (ENet in the same runs: 1.29-1.87M/s and
  // 131-184k/s). Only the update thread sends, so one copy area per thread serves every connection.
  thread_local u8 batchBytes[kSendBatchDatagrams][kMaxDatagramBytes + kSecurityOverheadBytes];
  SocketSendParameters batch[kSendBatchDatagrams];
  u32 batched = 0;
  auto flush = [&] {
    if (batched && socket) socket->SendMany(batch, batched, __FILE__, __LINE__);
    batched = 0;
  };
  u32 start = 0;
  for (u32 d = 0; d < m_datagramEnds.Size(); ++d) {
    u32 end = m_datagramEnds[d];
    u32 number = m_nextDatagramNumber;
    m_nextDatagramNumber = (m_nextDatagramNumber + 1) & kNumberMask;
    scratch.Reset();
    DatagramHeader h;
    h.isValid = true;
    h.sendingContinuously = d > 0 ? true : continuous;
    h.needsRate = needsRate;
    h.datagramNumber = number;
    WriteDatagramHeader(scratch, h);
    HistoryPush(nowUs);
    for (u32 i = start; i < end; ++i) {
      InternalPacket* p = m_placed[i];
      WriteMessage(scratch, *p);
      if (p->numbered && IsReliableMode(p->deliveryMode)) HistoryAddNumber(p->messageNumber);
    }
    u32 length = SealDatagram(scratch, nowUs);
    if (length) {
      CORE_CHECK(length <= sizeof(batchBytes[0]));
      std::memcpy(batchBytes[batched], scratch.Data(), length);
      batch[batched].data = batchBytes[batched];
      batch[batched].length = static_cast<int>(length);
      batch[batched].destination = destination;
      batch[batched].ttl = 0;
      if (++batched == kSendBatchDatagrams) flush();
    }
    m_backlogged = !m_sendQueue.Empty();
    start = end;
    // No yield between groups: with more busy threads than cores the scheduler puts a thread that
    // yields behind every other runnable one on its core, and the stream stopped for their time
    // slices. A reader woken onto this core by the sends preempts this thread as any woken thread does.
  }
  flush();
}

// Frees the unreliable messages that went out and need no resend.
void ReliabilityLayer::FreeSentUnreliable() {
  for (u32 i = 0; i < m_placed.Size(); ++i) {
    if (m_freeAfterSend[i]) {
      InternalPacket* p = m_placed[i];
      UnlinkUnreliable(p);
      FreePacket(p);
    }
  }
  m_placed.Clear();
  m_freeAfterSend.Clear();
  m_backlogged = !m_sendQueue.Empty();
}

void ReliabilityLayer::PublishStatistics() {
  for (u32 i = 0; i < kMeterCount; ++i) {
    m_stats.lastSecond[i] = m_meters[i].lastSecond;
    m_stats.total[i] = m_meters[i].total;
  }
  LockGuard<CriticalSection> guard(m_publishedLock);
  m_published = m_stats;
}

TransportStatistics* ReliabilityLayer::FillStatistics(TransportStatistics* out) {
  {
    LockGuard<CriticalSection> guard(m_publishedLock);
    *out = m_published;
  }
  u64 a = out->lastSecond[kMeterSent] + out->lastSecond[kMeterResent];
  out->lossLastSecond = a ? static_cast<float>(static_cast<double>(out->lastSecond[kMeterResent]) / a) : 0.0f;
  u64 b = out->total[kMeterSent] + out->total[kMeterResent];
  out->lossTotal = b ? static_cast<float>(static_cast<double>(out->total[kMeterResent]) / b) : 0.0f;
  return out;
}

}  // namespace RelNet
