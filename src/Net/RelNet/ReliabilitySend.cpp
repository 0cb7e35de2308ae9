// Sending half of the reliability layer: queueing by priority, splitting, packing datagrams within
// the congestion window, resending, acknowledgements, expiry and the meters.
#include <sched.h>

#include <cmath>
#include <cstring>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/MessageIds.h"
#include "Net/RelNet/Reliability.h"
#include "Net/RelNet/Socket.h"

namespace RelNet {
namespace {

constexpr u32 kYieldEveryDatagrams = 32;

constexpr u64 InitialWeight(u32 p) { return (static_cast<u64>(1) << p) * p + p; }
bool IsSequencedWire(u8 w) { return w == 1 || w == 4; }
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
  receivedFlags_.Release();
  SetCipher(nullptr);
}

void ReliabilityLayer::SetCipher(ConnectionCipher* cipher) {
  if (cipher_ == cipher) return;
  if (cipher_) DestroyConnectionCipher(cipher_);
  cipher_ = cipher;
}

u32 ReliabilityLayer::PayloadBudgetBits() const {
  return (mtuBytes_ - kDatagramHeaderBytes - (secure_ ? kSecurityOverheadBytes : 0)) * 8;
}

u64 ReliabilityLayer::RetransmissionTimeout() const {
  if (smoothedRtt_ < 0) return 2000000;
  double rto = 2.0 * smoothedRtt_ + 4.0 * rttDeviation_ + 30000.0;
  if (rto > 2000000.0) rto = 2000000.0;
  return static_cast<u64>(rto);
}

InternalPacket* ReliabilityLayer::AllocPacket() { return new (packetPool_.Allocate()) InternalPacket(); }

void ReliabilityLayer::FreePayload(InternalPacket* p) {
  if (!p->payload) return;
  if (p->payloadOwnership == 0) {
    REL_FREE(p->payload);
  } else if (p->payloadOwnership == 1) {
    SharedPayload* sp = p->sharedPayload;
    if (sp && --sp->count == 0) {
      REL_FREE(sp->block);
      sharedPool_.Release(sp);
    }
    p->sharedPayload = nullptr;
  }
  p->payload = nullptr;
}

void ReliabilityLayer::FreePacket(InternalPacket* p) {
  FreePayload(p);
  p->~InternalPacket();
  packetPool_.Release(p);
}

void ReliabilityLayer::LinkResendTail(InternalPacket* p) {
  p->inResendList = true;
  if (!resendHead_) {
    p->resendNext = p->resendPrev = p;
    resendHead_ = p;
    return;
  }
  p->resendNext = resendHead_;
  p->resendPrev = resendHead_->resendPrev;
  resendHead_->resendPrev->resendNext = p;
  resendHead_->resendPrev = p;
}

void ReliabilityLayer::UnlinkResend(InternalPacket* p) {
  if (!p->inResendList) return;
  p->inResendList = false;
  if (p->resendNext == p) {
    resendHead_ = nullptr;
  } else {
    p->resendPrev->resendNext = p->resendNext;
    p->resendNext->resendPrev = p->resendPrev;
    if (resendHead_ == p) resendHead_ = p->resendNext;
  }
  p->resendNext = p->resendPrev = nullptr;
}

void ReliabilityLayer::LinkUnreliableTail(InternalPacket* p) {
  p->inUnreliableList = true;
  if (!unreliableHead_) {
    p->unreliableNext = p->unreliablePrev = p;
    unreliableHead_ = p;
    return;
  }
  p->unreliableNext = unreliableHead_;
  p->unreliablePrev = unreliableHead_->unreliablePrev;
  unreliableHead_->unreliablePrev->unreliableNext = p;
  unreliableHead_->unreliablePrev = p;
}

void ReliabilityLayer::UnlinkUnreliable(InternalPacket* p) {
  if (!p->inUnreliableList) return;
  p->inUnreliableList = false;
  if (p->unreliableNext == p) {
    unreliableHead_ = nullptr;
  } else {
    p->unreliablePrev->unreliableNext = p->unreliableNext;
    p->unreliableNext->unreliablePrev = p->unreliablePrev;
    if (unreliableHead_ == p) unreliableHead_ = p->unreliableNext;
  }
  p->unreliableNext = p->unreliablePrev = nullptr;
}

void ReliabilityLayer::HistoryClearEntry(HistoryEntry& e) {
  HistoryNode* n = e.head;
  while (n) {
    HistoryNode* next = n->next;
    historyPool_.Release(n);
    n = next;
  }
  e.head = e.tail = nullptr;
}

void ReliabilityLayer::HistoryPush(u64 timeSent) {
  if (history_.Size() >= kHistoryLength) {
    HistoryEntry old = history_.Pop();
    HistoryClearEntry(old);
    historyPopCount_ = (historyPopCount_ + 1) & kNumberMask;
  }
  HistoryEntry e;
  e.timeSent = timeSent;
  history_.Push(e);
}

void ReliabilityLayer::HistoryAddNumber(u32 messageNumber) {
  HistoryEntry& e = history_[history_.Size() - 1];
  HistoryNode* n = historyPool_.Allocate();
  n->messageNumber = messageNumber;
  n->next = nullptr;
  if (e.tail)
    e.tail->next = n;
  else
    e.head = n;
  e.tail = n;
}

ReliabilityLayer::HistoryEntry* ReliabilityLayer::HistoryFind(u32 datagramNumber) {
  u32 offset = (datagramNumber - historyPopCount_) & kNumberMask;
  if (offset >= history_.Size()) return nullptr;
  HistoryEntry& e = history_[offset];
  return e.emptied ? nullptr : &e;
}

void ReliabilityLayer::AddMeter(u32 meter, u64 bytes, u64 now) {
  Meter& m = meters_[meter];
  m.total += bytes;
  m.lastSecond += bytes;
  // One update reads the clock once, so a burst adds many samples with one time: they are kept as
  // one, which ages out exactly as its parts would.
  u32 n = m.samples.Size();
  if (n && m.samples[n - 1].time == now) {
    m.samples[n - 1].bytes += bytes;
    return;
  }
  m.samples.Push(Meter::Sample{now, bytes});
}

void ReliabilityLayer::CleanMeters(u64 now) {
  for (Meter& m : meters_) {
    while (!m.samples.Empty() && m.samples.Peek().time + 1000000 < now) {
      m.lastSecond -= m.samples.Peek().bytes;
      m.samples.Pop();
    }
  }
}

void ReliabilityLayer::FreeAll() {
  while (!sendHeap_.Empty()) {
    InternalPacket* p = sendHeap_.Pop();
    UnlinkUnreliable(p);
    FreePacket(p);
  }
  sendHeap_.Clear();
  unreliableHead_ = nullptr;
  while (resendHead_) {
    InternalPacket* p = resendHead_;
    UnlinkResend(p);
    FreePacket(p);
  }
  for (InternalPacket*& s : resendSlots_) s = nullptr;
  for (u32 ch = 0; ch < NUMBER_OF_ORDERED_STREAMS; ++ch) {
    while (!heldBack_[ch].Empty()) FreePacket(heldBack_[ch].Pop());
    heldBack_[ch].Release();
  }
  stalledChannels_ = 0;
  for (u32 i = 0; i < splitAssemblies_.Size(); ++i) {
    SplitAssembly* a = splitAssemblies_[i];
    for (u32 k = 0; k < a->slotCount; ++k)
      if (a->parts[k]) FreePacket(a->parts[k]);
    REL_FREE(a->parts);
    REL_DELETE(a);
  }
  splitAssemblies_.Release();
  openSplitSlots_ = 0;
  while (!deliveryQueue_.Empty()) FreePacket(deliveryQueue_.Pop());
  deliveryQueue_.Clear();
  while (!history_.Empty()) {
    HistoryEntry e = history_.Pop();
    HistoryClearEntry(e);
  }
  history_.Clear();
  pendingReceipts_.Clear();
  acksToSend_.Clear();
  unackedDatagrams_ = 0;
  unackedFromBackloggedSender_ = false;
  naksToSend_.Clear();
  placed_.Clear();
  freeAfterSend_.Clear();
  datagramEnds_.Clear();
  datagramSizes_.Clear();
  datagramBits_ = updateBits_ = 0;
  bytesInFlight_ = 0;
  stats_.resendMessages = 0;
  stats_.resendBytes = 0;
  for (u32 i = 0; i < 4; ++i) {
    stats_.queuedMessages[i] = 0;
    stats_.queuedBytes[i] = 0;
  }
}

void ReliabilityLayer::Reset(bool fullReset, int mtu, bool secure) {
  FreeAll();
  SetCipher(nullptr);  // a connection's keys end with it
  secure_ = false;
  if (!fullReset) {
    PublishStatistics();
    return;
  }
  u64 now = NowMicroseconds();
  receivedFlagsResetPending_ = true;
  receivedBase_ = 0;
  for (u32 ch = 0; ch < NUMBER_OF_ORDERED_STREAMS; ++ch) {
    expectedOrderIndex_[ch] = nextExpectedSequence_[ch] = heldBackBase_[ch] = 0;
    nextOrderIndex_[ch] = nextSequenceIndex_[ch] = 0;
  }
  for (u32 p = 0; p < 4; ++p) nextWeight_[p] = InitialWeight(p);
  nextMessageNumber_ = 0;
  nextSplitId_ = 0;
  historyPopCount_ = 0;
  receivedDatagrams_ = 0;
  lastArrivalMs_ = static_cast<u32>(now / 1000);
  for (Meter& m : meters_) {
    m.total = m.lastSecond = 0;
    m.samples.Clear();
  }
  stats_ = TransportStatistics();
  stats_.connectedAt = now;
  dead = false;
  unreliableLifetime = 0;
  backlogged_ = false;
  lastUpdate_ = 0;
  updateSkipped_ = false;
  expiryCountdown_ = 0;
  lastMeterCleanup_ = now;
  secure_ = secure;
  u32 m = mtu > static_cast<int>(kUdpHeaderBytes) ? static_cast<u32>(mtu) - kUdpHeaderBytes : 0;
  if (secure) m -= kSecurityOverheadBytes;
  mtuBytes_ = m;
  window_ = mtuBytes_;
  slowStartThreshold_ = 0;
  firstUnackedArrival_ = 0;
  nextDatagramNumber_ = 0;
  blockStart_ = 0;
  blockBackedOff_ = false;
  expectedDatagramNumber_ = 0;
  sendingContinuously_ = false;
  latestRtt_ = smoothedRtt_ = rttDeviation_ = -1;
  PublishStatistics();
}

u64 ReliabilityLayer::NextWeight(u32 p) {
  if (sendHeap_.Empty()) {
    // Restart the weights with the first message of an empty queue, so that it keeps its place
    // ahead of the messages queued after it.
    for (u32 i = 0; i < 4; ++i) nextWeight_[i] = InitialWeight(i);
    u64 w = nextWeight_[p];
    nextWeight_[p] = w + (static_cast<u64>(1) << p) * (p + 1) + p;
    return w;
  }
  u64 w = nextWeight_[p];
  u32 q = sendHeap_.Top()->priority;
  u64 t = sendHeap_.TopWeight();
  u64 m = t - (static_cast<u64>(1) << q) * q + q;
  if (w < m) w = m + (static_cast<u64>(1) << p) * p + p;
  nextWeight_[p] = w + (static_cast<u64>(1) << p) * (p + 1) + p;
  return w;
}

bool ReliabilityLayer::Send(u8* data, u32 bitLength, SendPriority priority, DeliveryMode mode, u8 channel,
                            bool makeCopy, u64 now, u32 receiptNumber) {
  if (bitLength == 0) return false;
  if (static_cast<u8>(mode) >= 8) mode = DeliveryMode::Reliable;
  u32 pri = static_cast<u32>(priority);
  if (pri > 3) pri = 1;
  if (channel >= NUMBER_OF_ORDERED_STREAMS) channel = 0;

  InternalPacket* p = AllocPacket();
  u32 bytes = (bitLength + 7) / 8;
  AddMeter(kMeterQueued, bytes, now);
  p->createdAt = now;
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
    p->orderIndex = nextOrderIndex_[channel];
    p->sequenceIndex = nextSequenceIndex_[channel];
    nextSequenceIndex_[channel] = (nextSequenceIndex_[channel] + 1) & kNumberMask;
  } else if (mode == DeliveryMode::ReliableOrdered || mode == DeliveryMode::ReliableOrderedAcked) {
    p->orderingChannel = channel;
    p->orderIndex = nextOrderIndex_[channel];
    nextOrderIndex_[channel] = (nextOrderIndex_[channel] + 1) & kNumberMask;
    nextSequenceIndex_[channel] = 0;
  }
  if (bytes > limit) {
    SplitAndQueue(p, bytes, limit);
    return true;
  }
  if (mode == DeliveryMode::Unreliable || mode == DeliveryMode::UnreliableSequenced ||
      mode == DeliveryMode::UnreliableAcked)
    LinkUnreliableTail(p);
  sendHeap_.Push(NextWeight(pri), p);
  stats_.queuedMessages[pri] += 1;
  stats_.queuedBytes[pri] += bytes;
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
  SharedPayload* shared = new (sharedPool_.Allocate()) SharedPayload();
  shared->block = block;
  shared->count = count;
  u16 id = nextSplitId_++;
  bool run = false;
  for (u32 k = 0; k < count; ++k) {
    InternalPacket* part = AllocPacket();
    part->orderIndex = p->orderIndex;
    part->sequenceIndex = p->sequenceIndex;
    part->orderingChannel = p->orderingChannel;
    part->deliveryMode = p->deliveryMode;
    part->priority = p->priority;
    part->receiptNumber = p->receiptNumber;
    part->createdAt = p->createdAt;
    part->numbered = false;
    part->payload = block + static_cast<size_t>(k) * limit;
    part->payloadOwnership = 1;
    part->sharedPayload = shared;
    part->bitLength = k + 1 < count ? 8 * limit : p->bitLength - 8 * k * limit;
    part->splitIndex = k;
    part->splitCount = count;
    part->splitId = id;
    sendHeap_.PushSeries(NextWeight(p->priority), part, &run);
    stats_.queuedMessages[p->priority] += 1;
    stats_.queuedBytes[p->priority] += (part->bitLength + 7) / 8;
  }
  p->payload = nullptr;  // now owned by the shared record
  FreePacket(p);
}

void ReliabilityLayer::WriteRanges(BitStream& s, DS_RangeList& list) {
  u32 budget = PayloadBudgetBits();
  u32 counted = 0;
  u32 n = 0;
  while (n < list.Size() && 16 + counted + 65 <= budget) {
    counted += list[n].minIndex == list[n].maxIndex ? 40 : 72;
    ++n;
  }
  s.AlignWrite();
  s.WriteU16(static_cast<u16>(n));
  for (u32 i = 0; i < n; ++i) {
    const NumberRange& r = list[i];
    bool single = r.minIndex == r.maxIndex;
    s.WriteU8(single ? 1 : 0);
    s.WriteU24(r.minIndex);
    if (!single) s.WriteU24(r.maxIndex);
  }
  list.Ranges().RemoveFirst(n);
}

void ReliabilityLayer::SendDatagram(RelNetSocket2* socket, const SystemAddress& destination, BitStream& s, u64 now) {
  u32 length = s.BytesUsed();
  if (secure_) {
    if (!cipher_) return;
    s.Reserve(kSecurityOverheadBytes * 8);
    if (!cipher_->Encrypt(s.Data(), length)) return;
    length += kSecurityOverheadBytes;
  }
  AddMeter(kMeterDatagramsSent, length, now);
  if (!socket) return;
  SocketSendParameters sp;
  sp.data = s.Data();
  sp.length = static_cast<int>(length);
  sp.destination = destination;
  sp.ttl = 0;
  socket->Send(sp, __FILE__, __LINE__);
}

void ReliabilityLayer::SendAcknowledgements(RelNetSocket2* socket, const SystemAddress& destination,
                                            BitStream& scratch, u64 now) {
  while (!acksToSend_.Empty()) {
    scratch.Reset();
    scratch.Write1();
    scratch.Write1();
    scratch.Write0();
    scratch.AlignWrite();
    WriteRanges(scratch, acksToSend_);
    SendDatagram(socket, destination, scratch, now);
  }
  firstUnackedArrival_ = 0;
  unackedDatagrams_ = 0;
  unackedFromBackloggedSender_ = false;
}

void ReliabilityLayer::SendNaks(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch, u64 now) {
  scratch.Reset();
  scratch.Write1();
  scratch.Write0();
  scratch.Write1();
  scratch.AlignWrite();
  WriteRanges(scratch, naksToSend_);
  SendDatagram(socket, destination, scratch, now);
}

void ReliabilityLayer::WriteMessage(BitStream& s, InternalPacket* p) {
  s.AlignWrite();
  u8 wire = WireMode(p->deliveryMode);
  s.WriteU8(static_cast<u8>((wire << 5) | (p->splitCount > 0 ? 0x10 : 0)));
  s.WriteU16(static_cast<u16>(p->bitLength));
  if (wire == 2 || wire == 3 || wire == 4) s.WriteU24(p->messageNumber);
  if (IsSequencedWire(wire)) s.WriteU24(p->sequenceIndex);
  if (wire == 1 || wire == 3 || wire == 4) {
    s.WriteU24(p->orderIndex);
    s.WriteU8(p->orderingChannel);
  }
  if (p->splitCount > 0) {
    s.WriteU32(p->splitCount);
    s.WriteU16(p->splitId);
    s.WriteU32(p->splitIndex);
  }
  s.WriteBytes(p->payload, (p->bitLength + 7) / 8);
}

void ReliabilityLayer::CloseDatagram() {
  if (datagramBits_ == 0) return;
  datagramEnds_.Push(placed_.Size());
  datagramSizes_.Push((datagramBits_ + 7) / 8);
  datagramBits_ = 0;
}

void ReliabilityLayer::PlaceMessage(InternalPacket* p, bool freeAfterSend) {
  placed_.Push(p);
  freeAfterSend_.Push(freeAfterSend ? 1 : 0);
  u32 bits = p->headerBits + PayloadBits(p);
  datagramBits_ += bits;
  updateBits_ += bits;
}

void ReliabilityLayer::OnAck(u32 datagramNumber, double rtt) {
  latestRtt_ = rtt;
  if (smoothedRtt_ < 0) {
    smoothedRtt_ = rttDeviation_ = rtt;
  } else {
    double diff = rtt - smoothedRtt_;
    smoothedRtt_ += 0.05 * diff;
    rttDeviation_ += 0.05 * (std::fabs(diff) - rttDeviation_);
  }
  sendingContinuously_ = backlogged_;
  if (!sendingContinuously_) return;
  bool newBlock = NumberLater(datagramNumber, blockStart_);
  if (newBlock) {
    blockBackedOff_ = false;
    blockStart_ = nextDatagramNumber_;
  }
  double mtuSquared = static_cast<double>(static_cast<u32>(mtuBytes_ * mtuBytes_));
  if (SlowStart()) {
    window_ += mtuBytes_;
    if (slowStartThreshold_ != 0 && window_ > slowStartThreshold_) window_ = slowStartThreshold_ + mtuSquared / window_;
  } else if (newBlock) {
    window_ += mtuSquared / window_;
  }
}

void ReliabilityLayer::OnLoss() {
  if (sendingContinuously_ && !blockBackedOff_) slowStartThreshold_ = window_ / 2;
}

void ReliabilityLayer::OnResend() {
  if (sendingContinuously_ && !blockBackedOff_ && window_ > 2.0 * mtuBytes_) {
    slowStartThreshold_ = window_ / 2 > mtuBytes_ ? window_ / 2 : mtuBytes_;
    window_ = mtuBytes_;
    blockStart_ = nextDatagramNumber_;
    blockBackedOff_ = true;
  }
}

void ReliabilityLayer::Update(RelNetSocket2* socket, const SystemAddress& destination, u64 now, u32 bitsPerSecondLimit,
                              DS_List<PeerPlugin*>& plugins, BitStream& scratch) {
  RunUpdate(socket, destination, now, bitsPerSecondLimit, plugins, scratch);
  PublishStatistics();
}

void ReliabilityLayer::RunUpdate(RelNetSocket2* socket, const SystemAddress& destination, u64 now,
                                 u32 bitsPerSecondLimit, DS_List<PeerPlugin*>& plugins, BitStream& scratch) {
  if (now <= lastUpdate_) {
    lastUpdate_ = now;
    updateSkipped_ = true;
    return;
  }
  updateSkipped_ = false;
  u64 elapsed = now - lastUpdate_;
  if (elapsed > 100000) elapsed = 100000;
  lastUpdate_ = now;

  if (unreliableLifetime > 0) {
    if (elapsed >= expiryCountdown_) {
      while (unreliableHead_ && unreliableHead_->createdAt + unreliableLifetime < now) {
        InternalPacket* p = unreliableHead_;
        FreePayload(p);
        UnlinkUnreliable(p);
      }
      expiryCountdown_ = unreliableLifetime / 2;
    } else {
      expiryCountdown_ -= elapsed;
    }
  }

  if (stats_.resendMessages > 0) {
    u32 last = lastArrivalMs_;
    u32 nowMs = static_cast<u32>(now / 1000);
    if (static_cast<u64>(static_cast<u32>(last - nowMs)) > 10000 && static_cast<u64>(static_cast<u32>(nowMs - last)) > timeout) {
      dead = true;
      return;
    }
  }
  if (stalledChannels_ && OrderedStalled(now)) {
    dead = true;
    return;
  }

  if (AcksDueNow() || now >= firstUnackedArrival_ + kAckHoldUs) {
    if (!acksToSend_.Empty()) SendAcknowledgements(socket, destination, scratch, now);
  }
  if (!naksToSend_.Empty()) SendNaks(socket, destination, scratch, now);

  bool needsRate = SlowStart();
  bool continuous = backlogged_;
  backlogged_ = !sendHeap_.Empty();
  stats_.bandwidthLimit = (static_cast<u64>(bitsPerSecondLimit) + 7) / 8;
  stats_.congestionLimit = 0;

  if (now > lastMeterCleanup_ + 100000) {
    CleanMeters(now);
    lastMeterCleanup_ = now;
  }

  for (u32 i = 0; i < pendingReceipts_.Size();) {
    if (pendingReceipts_[i].deadline <= now) {
      u8 msg[5] = {MessageId::ReceiptLost};
      u32 r = pendingReceipts_[i].receiptNumber;
      for (int k = 0; k < 4; ++k) msg[1 + k] = static_cast<u8>(r >> (8 * k));
      DeliverBytes(msg, 5, now);
      pendingReceipts_.RemoveAt(i);
    } else {
      ++i;
    }
  }

  if (!resendHead_ && sendHeap_.Empty()) return;

  placed_.Clear();
  freeAfterSend_.Clear();
  datagramEnds_.Clear();
  datagramSizes_.Clear();
  datagramBits_ = 0;
  updateBits_ = 0;
  sendingContinuously_ = continuous;
  double transmission = window_ - bytesInFlight_;
  if (transmission < 0) transmission = 0;
  double retransmission = bytesInFlight_;
  const u32 budget = PayloadBudgetBits();
  const u64 rto = RetransmissionTimeout();

  if (retransmission > 0) {
    stats_.limitedByCongestion = false;
    updateBits_ = 0;
    for (;;) {
      bool placedAny = false;
      while (resendHead_ && resendHead_->resendAt <= now &&
             datagramBits_ + resendHead_->headerBits + PayloadBits(resendHead_) <= budget) {
        InternalPacket* p = resendHead_;
        UnlinkResend(p);
        AddMeter(kMeterResent, (p->bitLength + 7) / 8, now);
        PlaceMessage(p, false);
        if (p->sendCount < 255) ++p->sendCount;
        OnResend();
        p->resendInterval = rto;
        p->resendAt = now + rto;
        for (u32 i = 0; i < plugins.Size(); ++i)
          plugins[i]->LinkMessageTrace(p, (nextDatagramNumber_ + datagramEnds_.Size()) & kNumberMask, destination,
                                       now / 1000, true);
        LinkResendTail(p);
        placedAny = true;
      }
      CloseDatagram();
      if (!placedAny || (updateBits_ + 7) / 8 >= retransmission) break;
    }
  } else if (transmission > 0) {
    stats_.limitedByCongestion = false;
  } else {
    stats_.limitedByCongestion = true;
  }

  if ((updateBits_ + 7) / 8 < transmission && resendSlots_[nextMessageNumber_ % kResendSlots] == nullptr) {
    updateBits_ = 0;
    while ((updateBits_ + 7) / 8 < transmission) {
      stats_.limitedByBandwidth = bitsPerSecondLimit != 0 && stats_.bandwidthLimit < meters_[kMeterSent].lastSecond;
      bool placedAny = false;
      bool slotsFull = false;
      while (!sendHeap_.Empty() && !stats_.limitedByBandwidth) {
        InternalPacket* p = sendHeap_.Top();
        u32 bytes = (p->bitLength + 7) / 8;
        if (!p->payload) {
          sendHeap_.Pop();
          stats_.queuedMessages[p->priority] -= 1;
          stats_.queuedBytes[p->priority] -= bytes;
          UnlinkUnreliable(p);
          FreePacket(p);
          continue;
        }
        u32 hb = MessageHeaderBits(p->deliveryMode, p->splitCount > 0);
        if (datagramBits_ + hb + PayloadBits(p) > budget) break;
        sendHeap_.Pop();
        stats_.queuedMessages[p->priority] -= 1;
        stats_.queuedBytes[p->priority] -= bytes;
        p->headerBits = hb;
        bool reliable = IsReliableMode(p->deliveryMode);
        if (reliable) {
          p->numbered = true;
          p->messageNumber = nextMessageNumber_;
          p->resendInterval = rto;
          p->resendAt = now + rto;
          resendSlots_[nextMessageNumber_ % kResendSlots] = p;
          stats_.resendMessages += 1;
          stats_.resendBytes += bytes;
          bytesInFlight_ += (p->bitLength + hb + 7) / 8;
          LinkResendTail(p);
          nextMessageNumber_ = (nextMessageNumber_ + 1) & kNumberMask;
        } else if (p->deliveryMode == DeliveryMode::UnreliableAcked) {
          pendingReceipts_.Push(
              PendingReceipt{(nextDatagramNumber_ + datagramEnds_.Size()) & kNumberMask, p->receiptNumber, now + rto});
        }
        AddMeter(kMeterSent, bytes, now);
        PlaceMessage(p, !reliable);
        if (p->sendCount < 255) ++p->sendCount;
        for (u32 i = 0; i < plugins.Size(); ++i)
          plugins[i]->LinkMessageTrace(p, (nextDatagramNumber_ + datagramEnds_.Size()) & kNumberMask, destination,
                                       now / 1000, true);
        placedAny = true;
        if (resendSlots_[nextMessageNumber_ % kResendSlots] != nullptr) {
          slotsFull = true;
          break;
        }
      }
      if (!placedAny) break;
      CloseDatagram();
      if (slotsFull) break;
    }
  }
  CloseDatagram();

  u32 start = 0;
  for (u32 d = 0; d < datagramEnds_.Size(); ++d) {
    u32 end = datagramEnds_[d];
    u32 number = nextDatagramNumber_;
    nextDatagramNumber_ = (nextDatagramNumber_ + 1) & kNumberMask;
    scratch.Reset();
    scratch.Write1();  // valid
    scratch.Write0();  // ack
    scratch.Write0();  // nak
    scratch.Write0();  // pair
    scratch.WriteBool(d > 0 ? true : continuous);
    scratch.WriteBool(needsRate);
    scratch.Write0();
    scratch.Write0();
    scratch.WriteU24(number);
    HistoryPush(now);
    for (u32 i = start; i < end; ++i) {
      InternalPacket* p = placed_[i];
      WriteMessage(scratch, p);
      if (p->numbered && IsReliableMode(p->deliveryMode)) HistoryAddNumber(p->messageNumber);
    }
    SendDatagram(socket, destination, scratch, now);
    backlogged_ = !sendHeap_.Empty();
    start = end;
    // A long burst to a peer on this host would otherwise keep its receive thread off this core
    // (the scheduler wakes it here) until its 256 KB buffer overflows; a yield now and then lets
    // it drain. Elsewhere the yield finds nothing else to run and costs one cheap system call.
    if ((d + 1) % kYieldEveryDatagrams == 0) sched_yield();
  }

  for (u32 i = 0; i < placed_.Size(); ++i) {
    if (freeAfterSend_[i]) {
      InternalPacket* p = placed_[i];
      UnlinkUnreliable(p);
      FreePacket(p);
    }
  }
  placed_.Clear();
  freeAfterSend_.Clear();
  backlogged_ = !sendHeap_.Empty();
}

void ReliabilityLayer::PublishStatistics() {
  for (u32 i = 0; i < kMeterCount; ++i) {
    stats_.lastSecond[i] = meters_[i].lastSecond;
    stats_.total[i] = meters_[i].total;
  }
  LockGuard<CriticalSection> guard(publishedLock_);
  published_ = stats_;
}

TransportStatistics* ReliabilityLayer::FillStatistics(TransportStatistics* out) {
  {
    LockGuard<CriticalSection> guard(publishedLock_);
    *out = published_;
  }
  u64 a = out->lastSecond[kMeterSent] + out->lastSecond[kMeterResent];
  out->lossLastSecond = a ? static_cast<float>(static_cast<double>(out->lastSecond[kMeterResent]) / a) : 0.0f;
  u64 b = out->total[kMeterSent] + out->total[kMeterResent];
  out->lossTotal = b ? static_cast<float>(static_cast<double>(out->total[kMeterResent]) / b) : 0.0f;
  return out;
}

}  // namespace RelNet
