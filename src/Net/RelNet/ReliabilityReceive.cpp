// Receiving half of the reliability layer: datagram headers, acknowledgements and negative
// acknowledgements, duplicate suppression, split reassembly, ordering and sequencing, delivery.
#include <cstring>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/Reliability.h"

namespace RelNet {
namespace {

// Least significant byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02
// 01.
void PutU32(u8* at, u32 v) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<u8>(v >> (8 * k));
}

}  // namespace

void ReliabilityLayer::Notify(DS_List<PeerPlugin*>& plugins, const char* text, u32 bits, const SystemAddress& sender,
                              bool isError) {
  for (u32 i = 0; i < plugins.Size(); ++i) plugins[i]->LinkNotice(text, bits, sender, isError);
}

// Reads an aligned 16-bit count and that many ranges; a non-zero flag byte marks a range of one
// number, sent without its maximum. On failure the ranges read so far stay in out, so callers
// clear it first. Whether the minimum lies below the maximum is for the caller to check.
bool ReliabilityLayer::ReadRangeList(BitStream& s, DS_RangeList& out) {
  s.AlignRead();
  u16 count;
  if (!s.ReadU16(&count)) return false;
  for (u32 i = 0; i < count; ++i) {
    u8 single;
    NumberRange r;
    if (!s.ReadU8(&single) || !s.ReadU24(&r.minIndex)) return false;
    if (single == 0) {
      if (!s.ReadU24(&r.maxIndex)) return false;
    } else {
      r.maxIndex = r.minIndex;
    }
    out.Push(r);
  }
  return true;
}

// Queues a copy, so the caller's buffer may live on the stack. It does not go through Deliver, so
// these notices are left out of the delivered meter.
void ReliabilityLayer::DeliverBytes(const u8* bytes, u32 length, u64 nowUs) {
  InternalPacket* p = AllocPacket();
  p->payload = static_cast<u8*>(REL_ALLOC(length));
  CORE_CHECK(p->payload != nullptr);
  std::memcpy(p->payload, bytes, length);
  p->payloadOwnership = 0;
  p->bitLength = length * 8;
  p->createdAtUs = nowUs;
  m_deliveryQueue.Push(p);
}

// The queue owns p from here on. The meter sample is dated with createdAtUs, which for a
// reassembled message is the arrival of its last part.
void ReliabilityLayer::Deliver(InternalPacket* p) {
  AddMeter(kMeterDelivered, (p->bitLength + 7) / 8, p->createdAtUs);
  m_deliveryQueue.Push(p);
}

u32 ReliabilityLayer::Receive(u8** data) {
  if (m_deliveryQueue.Empty()) {
    *data = nullptr;
    return 0;
  }
  InternalPacket* p = m_deliveryQueue.Pop();
  // The caller frees the payload by itself, which works only for a heap block of its own, not for
  // a share of a split block or the inline buffer.
  CORE_CHECK(p->payloadOwnership == 0);
  *data = p->payload;
  u32 bits = p->bitLength;
  // The block now belongs to the caller, so the record must not point at it when it is freed.
  p->payload = nullptr;
  FreePacket(p);
  return bits;
}

void ReliabilityLayer::AcknowledgeMessage(u32 messageNumber, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins,
                                          u64 nowUs) {
  for (u32 i = 0; i < plugins.Size(); ++i) plugins[i]->LinkAckTrace(messageNumber, sender, nowUs / 1000);
  InternalPacket*& slot = m_resendSlots[messageNumber % kResendSlots];
  InternalPacket* p = slot;
  // Numbers 512 apart share a slot, for example 3 and 515, so the stored number has to match. A
  // repeated acknowledgement finds the slot empty or taken by another message and ends here.
  if (!p || p->messageNumber != messageNumber) return;
  slot = nullptr;
  u32 bytes = (p->bitLength + 7) / 8;
  m_stats.resendMessages -= 1;
  m_stats.resendBytes -= bytes;
  // A split message gives one receipt, tied to its last part: of 4 parts only index 3 passes. The
  // receipt number is read from p, so this comes before FreePacket.
  if ((p->deliveryMode == DeliveryMode::ReliableAcked || p->deliveryMode == DeliveryMode::ReliableOrderedAcked) &&
      (p->splitCount == 0 || p->splitIndex + 1 == p->splitCount)) {
    u8 msg[5] = {MessageId::ReceiptAcked};
    PutU32(msg + 1, p->receiptNumber);
    DeliverBytes(msg, 5, nowUs);
  }
  UnlinkResend(p);
  if (IsReliableMode(p->deliveryMode)) m_bytesInFlight -= (p->headerBits + p->bitLength + 7) / 8;
  FreePacket(p);
}

// Applies one inclusive range. Receipts of datagrams that have left the history are answered by
// number alone; for those still in it, the receipts are answered and then each message the
// datagram carried is acknowledged.
void ReliabilityLayer::HandleAckRange(u32 minIndex, u32 maxIndex, const SystemAddress& sender,
                                      DS_List<PeerPlugin*>& plugins, u64 nowUs) {
  auto receiptsFor = [&](u32 lo, u32 hi) {
    for (u32 i = 0; i < m_pendingReceipts.Size();) {
      u32 d = m_pendingReceipts[i].datagramNumber;
      if (d >= lo && d <= hi) {
        u8 msg[5] = {MessageId::ReceiptAcked};
        PutU32(msg + 1, m_pendingReceipts[i].receiptNumber);
        DeliverBytes(msg, 5, nowUs);
        // Another receipt may now stand at index i, so i is not advanced; one datagram can have
        // several receipts.
        m_pendingReceipts.RemoveAt(i);
      } else {
        ++i;
      }
    }
  };
  // Only the datagrams still in the history can be acknowledged; visit those of the range, in
  // ascending order, instead of every number a range may span.
  u32 start = m_historyPopCount;
  u32 n = m_history.Size();
  u32 segLo[2], segHi[2];
  u32 segs = 0;
  if (n > 0) {
    // The history covers n consecutive numbers from start and may run past the 24-bit end. With
    // start 0xFFFFFE and n 4 it becomes the pieces 0 to 1 and 0xFFFFFE to 0xFFFFFF, so that plain
    // comparisons with the range hold in each.
    if (start + n <= kNumberMask + 1) {
      segLo[0] = start;
      segHi[0] = start + n - 1;
      segs = 1;
    } else {
      segLo[0] = 0;
      segHi[0] = start + n - 1 - (kNumberMask + 1);
      segLo[1] = start;
      segHi[1] = kNumberMask;
      segs = 2;
    }
  }
  // Receipts of datagrams that left the history are older than everything in it.
  if (!m_pendingReceipts.Empty()) {
    for (u32 i = 0; i < m_pendingReceipts.Size();) {
      u32 d = m_pendingReceipts[i].datagramNumber;
      // The masked distance holds across the wrap: with start 0xFFFFFE and n 4, number 1 is at
      // distance 3 and so inside.
      bool inWindow = ((d - start) & kNumberMask) < n;
      if (!inWindow && d >= minIndex && d <= maxIndex) {
        u8 msg[5] = {MessageId::ReceiptAcked};
        PutU32(msg + 1, m_pendingReceipts[i].receiptNumber);
        DeliverBytes(msg, 5, nowUs);
        m_pendingReceipts.RemoveAt(i);
      } else {
        ++i;
      }
    }
  }
  for (u32 s = 0; s < segs; ++s) {
    u32 lo = segLo[s] > minIndex ? segLo[s] : minIndex;
    u32 hi = segHi[s] < maxIndex ? segHi[s] : maxIndex;
    for (u32 d = lo; d <= hi && lo <= hi; ++d) {
      if (!m_pendingReceipts.Empty()) receiptsFor(d, d);
      HistoryEntry* e = HistoryFind(d);
      if (!e) continue;
      // Collects the latest sending time over all ranges of one acknowledgement; HandleDatagram
      // takes its single round-trip sample from it.
      if (e->timeSentUs > m_freshestAckedSentUs) m_freshestAckedSentUs = e->timeSentUs;
      m_ackedInDatagram = true;
      OnAck(d);
      for (HistoryNode* node = e->head; node; node = node->next)
        AcknowledgeMessage(node->messageNumber, sender, plugins, nowUs);
      HistoryClearEntry(*e);
      // A later NAK naming this datagram skips the entry because of this flag.
      e->emptied = true;
    }
  }
}

// Makes the unacknowledged messages of the named datagrams due at once. It walks the history and
// not the range, so a very wide range costs no more than the history's length.
void ReliabilityLayer::HandleNakRange(u32 minIndex, u32 maxIndex, u64 nowUs) {
  BackOff();  // the same for every number of the range
  u32 start = m_historyPopCount;
  u32 n = m_history.Size();
  // The named messages go to the front of the resend list in the order they were sent: the resends
  // are placed from the head while it is due, so one left behind a message not yet due would wait
  // for that message's time.
  InternalPacket* lastMoved = nullptr;
  for (u32 i = 0; i < n; ++i) {
    u32 d = (start + i) & kNumberMask;
    if (d < minIndex || d > maxIndex) continue;
    HistoryEntry& e = m_history[i];
    if (e.emptied) continue;
    for (HistoryNode* node = e.head; node; node = node->next) {
      InternalPacket* p = m_resendSlots[node->messageNumber % kResendSlots];
      // The slot may by now be empty or hold another message with the same remainder, and that one
      // must keep its own time.
      if (!p || p->messageNumber != node->messageNumber || p->resendAtUs == 0) continue;
      p->resendAtUs = nowUs;
      // A message named twice in a row is already in place and cannot be put after itself.
      if (p->inResendList && p != lastMoved) {
        MoveResendToFront(p, lastMoved);
        lastMoved = p;
      }
    }
  }
}

// Returns a record that owns its payload, or null both at the end of the datagram and on malformed
// input, so the caller stops reading in either case.
InternalPacket* ReliabilityLayer::ReadMessage(BitStream& s, u64 arrivalUs) {
  // The smallest message is a flag byte, a 16-bit length and one payload byte, which makes 32
  // bits.
  if (s.UnreadBits() < 32) return nullptr;
  s.AlignRead();
  u8 first;
  u16 bitLength;
  if (!s.ReadU8(&first) || !s.ReadU16(&bitLength)) return nullptr;
  // The top three bits are the mode and the next one the split flag: 0x70 is mode 3, split.
  u8 mode = first >> 5;
  bool split = (first & 0x10) != 0;
  u32 messageNumber = kNoMessageNumber, sequenceIndex = 0, orderIndex = 0, splitCount = 0, splitIndex = 0;
  u8 channel = 0;
  u16 splitId = 0;
  bool ok = true;
  if (IsNumberedWire(mode)) ok = s.ReadU24(&messageNumber);
  s.AlignRead();
  if (ok && IsSequencedWire(mode)) ok = s.ReadU24(&sequenceIndex);
  if (ok && (IsOrderedWire(mode) || mode == 7)) ok = s.ReadU24(&orderIndex) && s.ReadU8(&channel);
  if (ok && split) ok = s.ReadU32(&splitCount) && s.ReadU16(&splitId) && s.ReadU32(&splitIndex);
  // A split count of 0 fails as well, since no index is below it. From here on a splitCount of 0
  // therefore means an unsplit message.
  if (!ok || bitLength == 0 || mode >= 8 || channel >= NUMBER_OF_ORDERED_STREAMS || (split && splitIndex >= splitCount))
    return nullptr;
  // Rounds up to whole bytes, so 12 bits take 2. The 16-bit length limits a payload to 8,192
  // bytes, and the test below refuses a length the datagram does not hold before anything is
  // allocated.
  u32 bytes = (bitLength + 7u) / 8u;
  s.AlignRead();
  if (s.UnreadBits() < bytes * 8) return nullptr;
  InternalPacket* p = AllocPacket();
  p->payload = static_cast<u8*>(REL_ALLOC(bytes));
  CORE_CHECK(p->payload != nullptr);
  p->payloadOwnership = 0;
  p->payload[bytes - 1] = 0;
  if (!s.ReadBytes(p->payload, bytes)) {
    FreePacket(p);
    return nullptr;
  }
  p->deliveryMode = static_cast<DeliveryMode>(mode);
  p->bitLength = bitLength;
  p->messageNumber = messageNumber;
  p->sequenceIndex = sequenceIndex;
  p->orderIndex = orderIndex;
  p->orderingChannel = channel;
  p->splitCount = split ? splitCount : 0;
  p->splitId = splitId;
  p->splitIndex = splitIndex;
  p->createdAtUs = arrivalUs;
  return p;
}

// Charges the link's count and, where there is one, the peer's. On false both stand as before, and
// the caller must give up what it wanted to keep.
bool ReliabilityLayer::TakeSplitBytes(u64 bytes) {
  if (m_splitBytesHeld + bytes > splitBytesLimit.load(std::memory_order_relaxed)) return false;
  if (peerSplitBytes) {
    // Adding first and then checking keeps two links that charge at the same moment from both
    // passing on the same old total; the one that goes over takes its bytes out again.
    const u64 before = peerSplitBytes->fetch_add(bytes, std::memory_order_relaxed);
    if (before + bytes > kSplitBytesPerPeer) {
      peerSplitBytes->fetch_sub(bytes, std::memory_order_relaxed);
      return false;
    }
  }
  m_splitBytesHeld += bytes;
  return true;
}

void ReliabilityLayer::GiveSplitBytes(u64 bytes) {
  // The clamp keeps the unsigned count from wrapping below zero, and the peer's count gets back
  // the same clamped amount.
  if (bytes > m_splitBytesHeld) bytes = m_splitBytesHeld;
  m_splitBytesHeld -= bytes;
  if (peerSplitBytes) peerSplitBytes->fetch_sub(bytes, std::memory_order_relaxed);
}

// Gives back the slots and bytes together with the memory. It does not touch m_splitAssemblies, so
// the caller removes the entry there first.
void ReliabilityLayer::FreeAssembly(SplitAssembly* a) {
  for (u32 k = 0; k < a->slotCount; ++k)
    if (a->parts[k]) FreePacket(a->parts[k]);
  REL_FREE(a->parts);
  m_openSplitSlots -= a->slotCount;
  GiveSplitBytes(a->bytes);
  REL_DELETE(a);
}

// An assembly that got no part for the time-out will not complete: the sender gave up on an
// unreliable message, and a reliable one whose parts stopped for that long is lost to the link (its
// parts were acknowledged), so the link is closed as a dead one is.
void ReliabilityLayer::ExpireSplitAssemblies(u64 nowUs) {
  if (m_splitAssemblies.Size() == 0 || nowUs < m_nextSplitExpiryUs) return;
  m_nextSplitExpiryUs = nowUs + 1000000;
  const u64 timeoutUs = static_cast<u64>(timeoutMs.load(std::memory_order_relaxed)) * 1000;
  for (u32 i = 0; i < m_splitAssemblies.Size();) {
    SplitAssembly* a = m_splitAssemblies[i];
    // Written as a sum because a difference would wrap if the last update were later than nowUs.
    if (nowUs <= a->lastUpdateUs + timeoutUs) {
      ++i;
      continue;
    }
    if (a->reliable) CloseLink("a split message stopped arriving");
    m_splitAssemblies.RemoveAt(i);
    FreeAssembly(a);
  }
}

// Takes ownership of part. When it was the last one missing, the whole message is returned and
// complete is set; otherwise the result is null and the part has been stored or freed. The first
// part to arrive, whatever its index, opens the assembly and fixes its slot count.
InternalPacket* ReliabilityLayer::AddSplitPart(InternalPacket* part, u64 nowUs, bool* complete) {
  *complete = false;
  bool found;
  u32 at = m_splitAssemblies.IndexOf(part->splitId, &found);
  SplitAssembly* a;
  if (!found) {
    // The announced count is tested first, which keeps the sum after it from overflowing. Passing
    // a count bound only drops the part, while passing a byte bound closes the link.
    if (part->splitCount > kMaxSplitCount || m_openSplitSlots + part->splitCount > kMaxOpenSplitSlots) {
      FreePacket(part);
      return nullptr;
    }
    // The slot array is charged before any payload: with 8-byte pointers, 8,192 announced parts
    // cost 65,536 bytes plus the assembly record.
    const u64 slotBytes = sizeof(InternalPacket*) * static_cast<u64>(part->splitCount) + sizeof(SplitAssembly);
    if (!TakeSplitBytes(slotBytes)) {
      FreePacket(part);
      CloseLink("its split messages passed the bytes a link may hold");
      return nullptr;
    }
    a = REL_NEW(SplitAssembly);
    CORE_CHECK(a != nullptr);
    a->slotCount = part->splitCount;
    a->splitId = part->splitId;
    a->bytes = slotBytes;
    a->reliable = IsNumberedWire(static_cast<u8>(part->deliveryMode));
    a->parts = static_cast<InternalPacket**>(REL_ALLOC(sizeof(InternalPacket*) * a->slotCount));
    CORE_CHECK(a->parts != nullptr);
    std::memset(a->parts, 0, sizeof(InternalPacket*) * a->slotCount);
    m_splitAssemblies.Insert(part->splitId, a);
    // The position is needed again for RemoveAt once the message is whole; the list does not
    // change in between.
    at = m_splitAssemblies.IndexOf(part->splitId, &found);
    m_openSplitSlots += a->slotCount;
  } else {
    a = m_splitAssemblies[at];
  }
  // A later part may announce a different split count than the one that sized the array, so its
  // index is checked against the slots. An occupied slot means the part is a duplicate.
  if (part->splitIndex >= a->slotCount || a->parts[part->splitIndex]) {
    FreePacket(part);
    return nullptr;
  }
  const u64 partBytes = (part->bitLength + 7) / 8 + sizeof(InternalPacket);
  if (!TakeSplitBytes(partBytes)) {
    FreePacket(part);
    CloseLink("its split messages passed the bytes a link may hold");
    return nullptr;
  }
  a->bytes += partBytes;
  a->parts[part->splitIndex] = part;
  a->partsArrived += 1;
  a->lastUpdateUs = nowUs;
  if (part->splitIndex == 0) a->first = part;

  if (progressInterval != 0 && a->first && a->partsArrived != a->slotCount && a->partsArrived % progressInterval == 0) {
    u32 firstBytes = (a->first->bitLength + 7) / 8;
    // Thirteen bytes precede the copy of the first part's payload: the id byte, then three 32-bit
    // values at offsets 1, 5 and 9.
    u32 length = 13 + firstBytes;
    u8* msg = static_cast<u8*>(REL_ALLOC(length));
    CORE_CHECK(msg != nullptr);
    msg[0] = MessageId::SplitProgress;
    PutU32(msg + 1, a->partsArrived);
    PutU32(msg + 5, part->splitCount);
    PutU32(msg + 9, firstBytes);
    std::memcpy(msg + 13, a->first->payload, firstBytes);
    InternalPacket* progress = AllocPacket();
    progress->payload = msg;
    progress->payloadOwnership = 0;
    progress->bitLength = length * 8;
    progress->createdAtUs = nowUs;
    m_deliveryQueue.Push(progress);
  }
  if (a->partsArrived != a->slotCount) return nullptr;

  u64 totalBits = 0;
  for (u32 k = 0; k < a->slotCount; ++k) totalBits += a->parts[k]->bitLength;
  u32 totalBytes = static_cast<u32>((totalBits + 7) / 8);
  InternalPacket* whole = AllocPacket();
  // Part 0 speaks for the whole message: its order, sequence, channel and mode decide how
  // ProcessReceivedMessage goes on.
  InternalPacket* p0 = a->first;
  whole->orderIndex = p0->orderIndex;
  whole->sequenceIndex = p0->sequenceIndex;
  whole->orderingChannel = p0->orderingChannel;
  whole->messageNumber = p0->messageNumber;
  whole->priority = p0->priority;
  whole->deliveryMode = p0->deliveryMode;
  whole->createdAtUs = nowUs;
  // The total fits in 32 bits: 8,192 parts of at most 65,535 bits come to 536,862,720.
  whole->bitLength = static_cast<u32>(totalBits);
  whole->payload = static_cast<u8*>(REL_ALLOC(totalBytes ? totalBytes : 1));
  CORE_CHECK(whole->payload != nullptr);
  whole->payloadOwnership = 0;
  std::memset(whole->payload, 0, totalBytes ? totalBytes : 1);
  u64 bitsBefore = 0;
  for (u32 k = 0; k < a->slotCount; ++k) {
    InternalPacket* pk = a->parts[k];
    u32 offset = static_cast<u32>((bitsBefore + 7) / 8);
    u32 n = (pk->bitLength + 7) / 8;
    // Keeps the copy inside the buffer when parts are not whole bytes. Two 12-bit parts make 3
    // bytes in total; the second starts at offset 2 with 2 bytes, of which 1 is copied.
    if (offset + n > totalBytes) n = totalBytes > offset ? totalBytes - offset : 0;
    std::memcpy(whole->payload + offset, pk->payload, n);
    bitsBefore += pk->bitLength;
  }
  m_splitAssemblies.RemoveAt(at);
  FreeAssembly(a);
  *complete = true;
  return whole;
}

// Takes ownership of p and leads it through the duplicate check, split reassembly and ordering.
// Duplicates are judged for each part by its message number, order only for whole messages, so the
// stages cannot change places. Each way out frees, stores or queues p, and the caller must not use
// it afterwards.
void ReliabilityLayer::ProcessReceivedMessage(InternalPacket* p, const SystemAddress& sender,
                                              DS_List<PeerPlugin*>& plugins, RelNetSocket2* socket, BitStream& scratch,
                                              u64 nowUs) {
  if (m_receivedFlagsResetPending) {
    m_receivedFlags.Clear();
    m_receivedFlags.Reserve(512);
    m_receivedBase = 0;
    m_receivedFlagsResetPending = false;
  }
  u8 wire = static_cast<u8>(p->deliveryMode);
  u32 bytes = (p->bitLength + 7) / 8;
  if (IsOrderedWire(wire) && p->orderingChannel >= NUMBER_OF_ORDERED_STREAMS) {
    Notify(plugins, "internalPacket->orderingChannel >= NUMBER_OF_ORDERED_STREAMS", p->bitLength, sender, true);
    AddMeter(kMeterIgnored, bytes, nowUs);
    FreePacket(p);
    return;
  }
  // Flag i stands for number m_receivedBase + i, where 1 means missing and 0 arrived; the base is
  // the lowest number still missing. With base 5 and no flags, number 8 gives 1, 1, 1, 0. Then 5,
  // 6 and 7 each pop the front and raise the base to 8, and the loop below pops the 0 of number 8,
  // leaving base 9.
  if (IsNumberedWire(wire)) {
    u32 hole = (p->messageNumber - m_receivedBase) & kNumberMask;
    if (hole == 0) {
      if (!m_receivedFlags.Empty()) m_receivedFlags.Pop();
      m_receivedBase = (m_receivedBase + 1) & kNumberMask;
    } else if (hole >= 0x800000) {
      // A distance in the upper half of the 24-bit range lies behind the base, so the number has
      // been received: with base 5, number 4 is at distance 0xFFFFFF.
      AddMeter(kMeterIgnored, bytes, nowUs);
      Notify(plugins, "holeCount > typeRange/(DatagramSequenceNumberType) 2", p->bitLength, sender, false);
      FreePacket(p);
      return;
    } else if (hole < m_receivedFlags.Size()) {
      if (m_receivedFlags[hole] == 1) {
        m_receivedFlags[hole] = 0;
      } else {
        AddMeter(kMeterIgnored, bytes, nowUs);
        FreePacket(p);
        return;
      }
    } else {
      // Each skipped number takes a flag, so this bounds how far one message can make the queue
      // grow.
      if (hole > 1000000) {
        Notify(plugins, "holeCount > 1000000", p->bitLength, sender, true);
        AddMeter(kMeterIgnored, bytes, nowUs);
        FreePacket(p);
        return;
      }
      m_receivedFlags.PushRepeated(1, hole - m_receivedFlags.Size());
      m_receivedFlags.Push(0);
    }
    while (!m_receivedFlags.Empty() && m_receivedFlags.Peek() == 0) {
      m_receivedFlags.Pop();
      m_receivedBase = (m_receivedBase + 1) & kNumberMask;
    }
    // The 512 entries reserved at the start are kept; only a larger queue that is less than a
    // third full is shrunk.
    if (m_receivedFlags.Capacity() > 512 && m_receivedFlags.Capacity() > 3 * m_receivedFlags.Size())
      m_receivedFlags.Compress();
  }

  if (p->splitCount > 0) {
    // A large ordered message still arriving part by part is progress for what waits behind it, when
    // it is the message the channel waits for: parts of later ones (forged or not) do not hold a
    // stalled channel open.
    if (IsOrderedWire(wire) && ((m_stalledChannels >> p->orderingChannel) & 1) &&
        p->orderIndex == m_expectedOrderIndex[p->orderingChannel])
      m_stalledSinceUs[p->orderingChannel] = nowUs;
    if (!IsOrderedWire(wire)) p->orderingChannel = 255;
    bool complete;
    p = AddSplitPart(p, nowUs, &complete);
    if (!complete) return;
    // Acknowledges at completion and does not wait for the hold. HandleDatagram has already
    // entered the current datagram's number, so it is among those waiting to be sent.
    SendAcknowledgements(socket, sender, scratch, nowUs);
    // p is the reassembled message now, and its mode is that of part 0.
    wire = static_cast<u8>(p->deliveryMode);
  }

  if (!IsOrderedWire(wire)) {
    Deliver(p);
    return;
  }
  u8 ch = p->orderingChannel;
  if (ch >= NUMBER_OF_ORDERED_STREAMS) {
    FreePacket(p);
    return;
  }
  bool sequenced = IsSequencedWire(wire);
  if (p->orderIndex != m_expectedOrderIndex[ch]) {
    // An index behind the expected one belongs to a turn that has passed, so the message can no
    // longer be delivered in order.
    if (IndexOlder(p->orderIndex, m_expectedOrderIndex[ch])) {
      FreePacket(p);
      return;
    }
    // The record's size is charged with the payload, so many tiny messages reach the bounds too.
    // The release loop below must compute the same amount.
    const u32 heldBytes = (p->bitLength + 7) / 8 + static_cast<u32>(sizeof(InternalPacket));
    if (m_heldBackBytes[ch] + heldBytes > kHeldBackBytesPerChannel ||
        m_heldBackTotal + heldBytes > kHeldBackBytesPerLink) {
      FreePacket(p);
      CloseLink("its ordered messages held back behind a gap passed the bytes a link may hold");
      return;
    }
    m_heldBackBytes[ch] += heldBytes;
    m_heldBackTotal += heldBytes;
    if (m_heldBack[ch].Empty()) {
      m_heldBackBase[ch] = m_expectedOrderIndex[ch];
      m_stalledChannels |= 1u << ch;
      m_stalledSinceUs[ch] = nowUs;
    }
    // Sorts by order index, and within one index puts sequenced messages before the ordered one
    // while their sequence index is below 1048575. With base 10, an ordered message 12 weighs
    // 3145727 and a sequenced one of index 12 and sequence 3 weighs 2097155. The base stays fixed
    // while anything is held, so the weights stay comparable, also across the 24-bit wrap.
    u64 weight = static_cast<u64>((p->orderIndex - m_heldBackBase[ch]) & kNumberMask) * 1048576ull +
                 (sequenced ? p->sequenceIndex : 1048575u);
    m_heldBack[ch].Push(weight, p);
    return;
  }
  if (sequenced) {
    // Gaps are accepted and late messages dropped: when 4 is expected, 6 is delivered and makes 7
    // the next, after which 5 counts as older.
    if (IndexOlder(p->sequenceIndex, m_nextExpectedSequence[ch])) {
      FreePacket(p);
      return;
    }
    m_nextExpectedSequence[ch] = (p->sequenceIndex + 1) & kNumberMask;
    Deliver(p);
    return;
  }
  Deliver(p);
  m_expectedOrderIndex[ch] = (m_expectedOrderIndex[ch] + 1) & kNumberMask;
  m_nextExpectedSequence[ch] = 0;
  // Releases what the arrival has unblocked. With 5 expected and ordered messages 6, 7 and 9 held,
  // the arrival of 5 delivers 5, 6 and 7; 8 is then expected and 9 stays.
  while (!m_heldBack[ch].Empty() && m_heldBack[ch].Top()->orderIndex == m_expectedOrderIndex[ch]) {
    InternalPacket* q = m_heldBack[ch].Pop();
    const u32 heldBytes = (q->bitLength + 7) / 8 + static_cast<u32>(sizeof(InternalPacket));
    m_heldBackBytes[ch] -= heldBytes < m_heldBackBytes[ch] ? heldBytes : m_heldBackBytes[ch];
    m_heldBackTotal -= heldBytes < m_heldBackTotal ? heldBytes : m_heldBackTotal;
    Deliver(q);
    // An ordered message uses up its order index; a sequenced one leaves it in place for those
    // that follow under the same index.
    if (q->deliveryMode == DeliveryMode::ReliableOrdered)
      m_expectedOrderIndex[ch] = (m_expectedOrderIndex[ch] + 1) & kNumberMask;
    else
      m_nextExpectedSequence[ch] = (q->sequenceIndex + 1) & kNumberMask;
  }
  if (m_heldBack[ch].Empty())
    m_stalledChannels &= ~(1u << ch);
  else
    m_stalledSinceUs[ch] = nowUs;  // progress: what is still held back gets a whole time-out again
}

// Tells whether any channel has waited behind a gap for longer than the time-out. Each step clears
// the lowest set bit, so a mask of binary 1010 visits channels 1 and 3. The first comparison keeps
// the subtraction from wrapping.
bool ReliabilityLayer::OrderedStalled(u64 nowUs) const {
  for (u32 m = m_stalledChannels; m; m &= m - 1) {
    u32 ch = static_cast<u32>(__builtin_ctz(m));
    if (nowUs > m_stalledSinceUs[ch] && nowUs - m_stalledSinceUs[ch] > static_cast<u64>(timeoutMs) * 1000) return true;
  }
  return false;
}

// Ack and NAK headers end on a byte boundary, where the range list follows. A data header fills
// one byte with six flags and two zeros, so the 24-bit number after it starts on a byte boundary
// too, given that s was aligned at the start.
void WriteDatagramHeader(BitStream& s, const DatagramHeader& h) {
  s.WriteBool(h.isValid);
  s.WriteBool(h.isAck);
  if (h.isAck) {
    s.WriteBool(h.hasRate);
    s.AlignWrite();
    if (h.hasRate) s.WriteBytes(&h.arrivalRate, 4);
    return;
  }
  s.WriteBool(h.isNak);
  if (h.isNak) {
    s.AlignWrite();
    return;
  }
  s.WriteBool(h.isPair);
  s.WriteBool(h.sendingContinuously);
  s.WriteBool(h.needsRate);
  // two spare bits, always zero
  s.Write0();
  s.Write0();
  s.WriteU24(h.datagramNumber);
}

// Decrypts on a secure link, reads the flags and then handles the rest as acknowledgements, NAKs
// or messages. False means failed decryption or a malformed acknowledgement or NAK; other
// malformed datagrams are reported to the plugins and return true.
bool ReliabilityLayer::HandleDatagram(u8* bytes, u32 length, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins,
                                      RelNetSocket2* socket, u64 arrivalUs, BitStream& scratch) {
  u64 nowUs = arrivalUs;
  AddMeter(kMeterDatagramsReceived, length, nowUs);
  if (length <= 2 || !bytes) {
    Notify(plugins, "length <= 2 || buffer == 0", length * 8, sender, true);
    return true;
  }
  // A datagram that does not authenticate on a secure link is no sign of the other end's life.
  if (m_secure) {
    if (!m_cipher || !m_cipher->Decrypt(bytes, &length)) return false;
  }
  m_lastArrivalMs = static_cast<u32>(arrivalUs / 1000);
  BitStream s(bytes, length, false);
  DatagramHeader h;
  bool ok = s.ReadBool(&h.isValid);
  if (!ok || !h.isValid) {
    Notify(plugins, "dhf.isValid==false", length * 8, sender, true);
    return true;
  }
  s.ReadBool(&h.isAck);
  if (h.isAck) {
    s.ReadBool(&h.hasRate);
    s.AlignRead();
    if (h.hasRate) {
      u8 rate[4];
      if (!s.ReadBytes(rate, 4)) {
        Notify(plugins, "incomingAcks.Deserialize failed", length * 8, sender, true);
        return false;
      }
      std::memcpy(&h.arrivalRate, rate, 4);
    }
    m_incoming.Clear();
    if (!ReadRangeList(s, m_incoming)) {
      Notify(plugins, "incomingAcks.Deserialize failed", length * 8, sender, true);
      return false;
    }
    // Both fields gather over all ranges of this datagram, so they start afresh before the first.
    m_ackedInDatagram = false;
    m_freshestAckedSentUs = 0;
    for (u32 i = 0; i < m_incoming.Size(); ++i) {
      NumberRange r = m_incoming[i];
      if (r.maxIndex < r.minIndex || r.maxIndex == kNumberMask) {
        Notify(plugins, "incomingAcks minIndex > maxIndex or maxIndex is max value", length * 8, sender, true);
        return false;
      }
      // Ranges are applied as they are checked, so those before a malformed one have already taken
      // effect when the function returns false.
      HandleAckRange(r.minIndex, r.maxIndex, sender, plugins, nowUs);
    }
    // One round trip per acknowledgement, that of the last datagram sent among those it acknowledges
    // first: it is the one that made the other side acknowledge. The others had their own
    // acknowledgement lost (or held with it), and their time since sending counts those losses too:
    // taken as round trips they drove the resend time-out to its cap of 2 s on a lossy link.
    if (m_ackedInDatagram)
      SampleRoundTrip(nowUs > m_freshestAckedSentUs ? static_cast<double>(nowUs - m_freshestAckedSentUs) : 0.0);
    ++m_receivedDatagrams;
    return true;
  }
  s.ReadBool(&h.isNak);
  if (h.isNak) {
    m_incoming.Clear();
    if (!ReadRangeList(s, m_incoming)) {
      Notify(plugins, "incomingNAKs.Deserialize failed", length * 8, sender, true);
      return false;
    }
    for (u32 i = 0; i < m_incoming.Size(); ++i) {
      NumberRange r = m_incoming[i];
      if (r.maxIndex < r.minIndex) {
        Notify(plugins, "incomingNAKs minIndex>maxIndex", length * 8, sender, true);
        return false;
      }
      HandleNakRange(r.minIndex, r.maxIndex, nowUs);
    }
    ++m_receivedDatagrams;
    return true;
  }
  s.ReadBool(&h.isPair);
  s.ReadBool(&h.sendingContinuously);
  s.ReadBool(&h.needsRate);
  if (!s.ReadU24(&h.datagramNumber)) {
    Notify(plugins, "CreateInternalPacketFromBitStream failed", length * 8, sender, true);
    return true;
  }

  // Zero means that no data waits to be acknowledged. Later arrivals leave the time alone, because
  // AcksDueAtUs counts the hold from the first.
  if (m_firstUnackedArrivalUs == 0) m_firstUnackedArrivalUs = nowUs;
  u32 number = h.datagramNumber;
  u32 gap = 0;
  // With 10 expected, the arrival of 13 gives a gap of 3: 10, 11 and 12 are entered as NAKs and 14
  // is expected next. A number behind the expected one leaves the gap at 0 and the expectation
  // unchanged.
  if (number == m_expectedDatagramNumber) {
    m_expectedDatagramNumber = (number + 1) & kNumberMask;
  } else if (NumberLater(number, m_expectedDatagramNumber)) {
    gap = (number - m_expectedDatagramNumber) & kNumberMask;
    // Refused before the number is acknowledged or the expectation moves, so one stray number
    // cannot shift the window.
    if (gap > 50000) {
      Notify(plugins, "congestionManager.OnGotPacket failed", length * 8, sender, true);
      return true;
    }
    // Limits the NAKs of one arrival: a jump of 3,000 names only the 1,000 numbers just before
    // this one.
    if (gap > 1000) gap = 1000;
    m_expectedDatagramNumber = (number + 1) & kNumberMask;
  }
  if (gap) m_lossSeenUs = nowUs;
  for (u32 i = gap; i > 0; --i) m_naksToSend.Insert((number - i) & kNumberMask);
  // Late and repeated datagrams are acknowledged as well, since the earlier acknowledgement may
  // have been lost. This has to come before the messages are processed, because completing a split
  // message sends the waiting acknowledgements.
  m_acksToSend.Insert(number);
  ++m_unackedDatagrams;
  if (h.sendingContinuously) m_unackedFromBackloggedSender = true;

  InternalPacket* p = ReadMessage(s, nowUs);
  if (!p) {
    Notify(plugins, "CreateInternalPacketFromBitStream failed", length * 8, sender, true);
    return true;
  }
  // All messages of one datagram are traced under the same frame number; the counter moves on
  // after the loop.
  u32 frame = m_receivedDatagrams;
  while (p) {
    // The trace comes first because processing may free p or hand it to the delivery queue.
    for (u32 i = 0; i < plugins.Size(); ++i) plugins[i]->LinkMessageTrace(p, frame, sender, nowUs / 1000, false);
    ProcessReceivedMessage(p, sender, plugins, socket, scratch, nowUs);
    p = ReadMessage(s, nowUs);
  }
  ++m_receivedDatagrams;
  return true;
}

}  // namespace RelNet
