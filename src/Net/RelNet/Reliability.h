// The reliability layer of one connection: turns user messages into numbered UDP datagrams and back.
// Sending numbers messages per ordering channel, splits the large ones, queues them by priority and
// packs them into datagrams as far as the congestion window allows, resending what is not
// acknowledged in time; receiving acknowledges every datagram, suppresses duplicates, reassembles
// split messages and delivers ordered and sequenced messages in their order.
//
// Wire format (all little-endian, bits most significant first): a data datagram is one flag byte
// (valid, ack, nak, pair, continuous, needs-rate), a 24-bit datagram number and byte-aligned messages;
// acknowledgement and negative-acknowledgement datagrams carry a list of number ranges.
//
// Threads: only the peer's update thread uses a layer and takes no lock for its work; the
// application reads the statistics snapshot the update thread publishes, and sets the three
// settings below, which are atomics for that.
#pragma once
#include <atomic>

#include "Core/Base/Lock.h"
#include "Core/Base/Types.h"
#include "Net/RelNet/BitStream.h"
#include "Net/RelNet/Containers.h"
#include "Net/RelNet/PeerPlugin.h"
#include "Net/RelNet/PeerTypes.h"

namespace RelNet {

class RelNetSocket2;
class ConnectionCipher;

constexpr u32 kNumberMask = 0xFFFFFF;
constexpr u32 kNoMessageNumber = 0xFFFFFF;
constexpr u32 kResendSlots = 512;
constexpr u32 kHistoryLength = 512;
constexpr u32 kDatagramHeaderBytes = 9;
constexpr u32 kSecurityOverheadBytes = 7;
constexpr u32 kMaxMessageHeaderBytes = 23;
// Largest part count a split message may announce, and the part slots all open assemblies of one
// connection may hold together; parts above either are dropped.
constexpr u32 kMaxSplitCount = 8192;
constexpr u32 kMaxOpenSplitSlots = 65536;
// Bytes a peer can make one connection hold: the parts of its split messages under assembly (with
// their records and slot lists), and its ordered messages held back behind a gap, per channel and
// for the connection. A sender within the protocol stays far below them (the largest message the
// game sends is a few kilobytes); one past a bound is closed. The count bounds above alone let one
// connection park 65,536 full datagrams.
constexpr u32 kSplitBytesPerLink = 4u << 20;
constexpr u32 kHeldBackBytesPerChannel = 2u << 20;
constexpr u32 kHeldBackBytesPerLink = 8u << 20;
// All connections' assemblies of one peer together.
constexpr u64 kSplitBytesPerPeer = 64ull << 20;

struct SharedPayload {
  u8* block = nullptr;
  u32 count = 0;
};

struct InternalPacket {
  u32 messageNumber = kNoMessageNumber;
  u32 orderIndex = 0;
  u32 sequenceIndex = 0;
  u8 orderingChannel = 0;
  u16 splitId = 0;
  u32 splitIndex = 0;
  u32 splitCount = 0;
  u32 bitLength = 0;
  DeliveryMode deliveryMode = DeliveryMode::Unreliable;
  bool numbered = false;
  u64 createdAtUs = 0;
  u64 resendAtUs = 0;
  u64 resendIntervalUs = 0;
  u32 headerBits = 0;
  u8* payload = nullptr;
  u8 payloadOwnership = 0;  // 0 own heap block, 1 share of a split block, 2 inline buffer
  SharedPayload* sharedPayload = nullptr;
  u8 sendCount = 0;
  u32 priority = 0;
  u32 receiptNumber = 0;
  InternalPacket* resendPrev = nullptr;
  InternalPacket* resendNext = nullptr;
  InternalPacket* unreliablePrev = nullptr;
  InternalPacket* unreliableNext = nullptr;
  bool inResendList = false;
  bool inUnreliableList = false;
  u8 inlineBuffer[128];
};

struct DatagramHeader {
  bool isValid = false;
  bool isAck = false;
  bool isNak = false;
  bool isPair = false;
  bool sendingContinuously = false;
  bool needsRate = false;
  bool hasRate = false;
  float arrivalRate = 0;
  u32 datagramNumber = 0;
};

// Writes the header of a datagram as HandleDatagram reads it: the flag bits, then for an ack the rate
// (when present), for an ack or NAK the byte alignment before its ranges, for data the datagram number.
void WriteDatagramHeader(BitStream& s, const DatagramHeader& h);
// Writes one message after a data header as ReadMessage reads it: aligned, the header its wire mode
// and split fields call for, then the payload bytes.
void WriteMessage(BitStream& s, const InternalPacket& m);
// Writes the range list of an ack or NAK (aligned count, then each range) from `count` ranges.
void WriteRangeList(BitStream& s, const NumberRange* ranges, u32 count);

// The on-the-wire mode of a delivery mode (the acked modes travel as 0, 2 and 3).
inline u8 WireMode(DeliveryMode m) {
  switch (m) {
    case DeliveryMode::UnreliableAcked: return 0;
    case DeliveryMode::ReliableAcked: return 2;
    case DeliveryMode::ReliableOrderedAcked: return 3;
    default: return static_cast<u8>(m);
  }
}
// Which header fields a wire mode carries: an order index and channel, a sequence index, a reliable
// message number.
inline bool IsOrderedWire(u8 w) { return w == 1 || w == 3 || w == 4; }
inline bool IsSequencedWire(u8 w) { return w == 1 || w == 4; }
inline bool IsNumberedWire(u8 w) { return w == 2 || w == 3 || w == 4; }

// 24-bit comparisons in half-range windows.
inline bool NumberLater(u32 a, u32 b) { return a != b && ((b - a) & kNumberMask) > 0x7FFFFF; }
inline bool NumberEarlier(u32 a, u32 b) { return a != b && ((b - a) & kNumberMask) < 0x7FFFFF; }
// An order or sequence index n older than the expected index e.
inline bool IndexOlder(u32 n, u32 e) {
  if (e < 0x800000) return n < e || n >= e + 0x800000;
  return n >= e - 0x7FFFFE && n < e;
}

// Message header length in bits for a delivery mode and split flag.
u32 MessageHeaderBits(DeliveryMode mode, bool split);

class ReliabilityLayer {
 public:
  ReliabilityLayer();
  ~ReliabilityLayer();
  ReliabilityLayer(const ReliabilityLayer&) = delete;
  ReliabilityLayer& operator=(const ReliabilityLayer&) = delete;

  void Reset(bool fullReset, int mtu, bool secure);
  // A connection's message records: room for a busy moment's worth (the record pool's kept room), taken
  // when the connection opens, so that a burst later on takes its records from it. And the meters'
  // samples of a second (one per update or datagram time), which a lossy link's resends and bursts raise
  // well past a clean one's.
  static constexpr u32 kMeterSampleRoom = 256;
  void KeepRoomForBursts() {
    m_packetPool.Reserve(m_packetPool.KeepUpTo());
    for (Meter& m : m_meters) m.samples.Reserve(kMeterSampleRoom);
  }
  u32 PacketRoom() const { return m_packetPool.Capacity(); }
  u32 PacketRoomKept() const { return m_packetPool.KeepUpTo(); }
  bool Send(u8* data, u32 bitLength, SendPriority priority, DeliveryMode mode, u8 channel, bool makeCopy, u64 nowUs,
            u32 receiptNumber);
  void Update(RelNetSocket2* socket, const SystemAddress& destination, u64 nowUs, u32 bitsPerSecondLimit,
              DS_List<PeerPlugin*>& plugins, BitStream& scratch);
  bool HandleDatagram(u8* bytes, u32 length, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins,
                      RelNetSocket2* socket, u64 arrivalUs, BitStream& scratch);
  // The next delivered message: its payload (now the caller's, freed with REL_FREE) and bit length;
  // 0 bits when nothing waits.
  u32 Receive(u8** data);
  // Any thread: the statistics as of the last PublishStatistics.
  TransportStatistics* FillStatistics(TransportStatistics* out);

  bool AcksWaiting() const { return !m_acksToSend.Empty(); }
  // When the acknowledgements held back fall due (µs; 0 when none wait): the update thread wakes
  // for them rather than sleeping its full limit.
  u64 AcksDueAtUs() const {
    if (m_acksToSend.Empty()) return 0;
    return AcksDueNow() || m_firstUnackedArrivalUs == 0 ? 1 : m_firstUnackedArrivalUs + kAckHoldUs;
  }
  // When the update thread must run this layer's Update again (µs; 0 = nothing is due before the
  // sleep limit): held acknowledgements, or messages of an Update that found the clock not advanced
  // and so sent nothing (a cycle woken within the same microsecond as the last).
  u64 DueAtUs() const {
    if (m_updateSkipped && (!m_sendQueue.Empty() || !m_acksToSend.Empty() || !m_naksToSend.Empty())) return 1;
    return AcksDueAtUs();
  }
  bool DataWaiting() const { return !m_sendQueue.Empty() || m_resendHead != nullptr; }
  // When the next resend leaves unless an acknowledgement comes first (µs; 0 when nothing is in
  // flight): resends go in the list's order, so the first message's time is the next one's. An
  // update thread with only a resend waiting sleeps until then, not for its whole limit.
  u64 ResendDueAtUs() const { return m_resendHead ? m_resendHead->resendAtUs : 0; }
  // Messages wait for room in the window: a stream is under way, and its next datagrams wait for
  // the acknowledgements the update thread reads. Not after an update that found the clock not
  // advanced: its messages wait only for the next microsecond (a conversation's answer, as a rule).
  bool WindowBound() const { return !m_updateSkipped && !m_sendQueue.Empty(); }
  u32 LastArrivalMs() const { return m_lastArrivalMs; }
  u32 MtuBytes() const { return m_mtuBytes; }
  // The connection cipher (owned); installed keyed, before the layer goes secure.
  void SetCipher(ConnectionCipher* cipher);
  ConnectionCipher* Cipher() const { return m_cipher; }
  bool IsSecure() const { return m_secure; }
  // Payload bits one datagram can carry.
  u32 PayloadBudgetBits() const;
  double Window() const { return m_window; }
  double SlowStartThreshold() const { return m_slowStartThreshold; }
  double SmoothedRttUs() const { return m_smoothedRttUs; }
  // The round trip the connection handshake measured, taken as the first sample while the layer has
  // none: the first reliable messages then wait a time-out that fits the link, not the 2 s of a link
  // nothing is known about.
  void SeedRoundTrip(double rttUs) {
    if (m_smoothedRttUs < 0 && rttUs >= 0) SampleRoundTrip(rttUs);
  }
  u64 RetransmissionTimeoutUs() const;
  u32 NextDatagramNumber() const { return m_nextDatagramNumber; }
  u32 ResendCount() const { return m_stats.resendMessages; }

  static constexpr u64 kAckHoldUs = 10000;
  // Held acknowledgements leave at once when they cover this many data datagrams, or when one of
  // them says its sender is sending continuously (it has more queued than its window lets out), so
  // that the hold bounds the wait of occasional datagrams only. With the hold alone a one-way
  // stream gets at most the 512 resend slots per hold, whatever the link: 100-byte reliable-ordered
  // messages on loopback ran at 48k/s, and at 480k-580k/s with an acknowledgement per 4 datagrams.
  // A sender whose window is below 4 datagrams (at the start, after a resend) would still wait a
  // whole hold per window without the continuous flag.
  static constexpr u32 kAckEveryDatagrams = 4;
  // The congestion window's reaction to a loss (see BackOff).
  static constexpr double kLossDecrease = 0.7;
  static constexpr u32 kMinWindowDatagrams = 8;
  // A smoothed round trip above kQueueingRttFactor times the shortest plus the margin.
  static constexpr double kQueueingRttFactor = 1.25;
  static constexpr double kQueueingRttMarginUs = 2000;

  bool dead = false;
  // Why the layer closed its link itself (a bound passed, an assembly that stopped), for the log;
  // none when the link died by silence.
  const char* closeReason = nullptr;
  std::atomic<u32> timeoutMs{10000};
  // The split bytes this link may hold: kSplitBytesPerLink, or less on a link its application has not
  // admitted yet (RelPeer::SetSplitBytesBeforeAdmission).
  std::atomic<u32> splitBytesLimit{kSplitBytesPerLink};
  // The peer's count of every connection's split bytes (none: this link's count alone bounds it).
  std::atomic<u64>* peerSplitBytes = nullptr;
  u64 SplitBytesHeld() const { return m_splitBytesHeld; }
  u64 HeldBackBytes() const { return m_heldBackTotal; }
  std::atomic<u64> unreliableLifetimeUs{0};  // 0 = never
  std::atomic<u32> progressInterval{0};      // split progress every n parts, 0 = off

 private:
  struct HistoryNode {
    u32 messageNumber;
    HistoryNode* next;
  };
  struct HistoryEntry {
    HistoryNode* head = nullptr;
    HistoryNode* tail = nullptr;
    u64 timeSentUs = 0;
    bool emptied = false;
  };
  struct PendingReceipt {
    u32 datagramNumber = 0;
    u32 receiptNumber = 0;
    u64 deadlineUs = 0;
  };
  struct SplitAssembly {
    u64 lastUpdateUs = 0;
    InternalPacket** parts = nullptr;
    u32 slotCount = 0;
    u32 partsArrived = 0;
    u16 splitId = 0;
    InternalPacket* first = nullptr;
    u64 bytes = 0;  // what it holds, as counted against the bounds
    bool reliable = false;
  };
  static int CompareAssembly(const u16& id, SplitAssembly* const& a) {
    return id < a->splitId ? -1 : (id > a->splitId ? 1 : 0);
  }
  struct Meter {
    u64 total = 0;
    u64 lastSecond = 0;
    struct Sample {
      u64 timeUs = 0;
      u64 bytes = 0;
    };
    DS_Queue<Sample> samples;
  };

  void RunUpdate(RelNetSocket2* socket, const SystemAddress& destination, u64 nowUs, u32 bitsPerSecondLimit,
                 DS_List<PeerPlugin*>& plugins, BitStream& scratch);
  // the steps of an update, in the order RunUpdate takes them
  bool AdvanceClock(u64 nowUs, u64& elapsedUs);
  void ExpireUnreliable(u64 nowUs, u64 elapsedUs);
  bool ConnectionLost(u64 nowUs);
  void SendDueAcknowledgements(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch, u64 nowUs);
  void RefreshLimits(u64 nowUs, u32 bitsPerSecondLimit);
  void ExpireReceipts(u64 nowUs);
  void BeginPlacement(bool continuous);
  void PlaceResends(const SystemAddress& destination, u64 nowUs, DS_List<PeerPlugin*>& plugins, double retransmission,
                    double transmission, u32 budget, u64 rtoUs);
  void PlaceNewMessages(const SystemAddress& destination, u64 nowUs, u32 bitsPerSecondLimit,
                        DS_List<PeerPlugin*>& plugins, double transmission, u32 budget, u64 rtoUs);
  void SendPlacedDatagrams(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch, u64 nowUs,
                           bool continuous, bool needsRate);
  void FreeSentUnreliable();
  // Copies the meters for FillStatistics: at the end of every Update and on Reset.
  void PublishStatistics();

  // receive side
  void Notify(DS_List<PeerPlugin*>& plugins, const char* text, u32 bits, const SystemAddress& sender, bool isError);
  bool ReadRangeList(BitStream& s, DS_RangeList& out);
  InternalPacket* ReadMessage(BitStream& s, u64 arrivalUs);
  void AcknowledgeMessage(u32 messageNumber, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins, u64 nowUs);
  void HandleAckRange(u32 minIndex, u32 maxIndex, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins,
                      u64 nowUs);
  void HandleNakRange(u32 minIndex, u32 maxIndex, u64 nowUs);
  InternalPacket* AddSplitPart(InternalPacket* part, u64 nowUs, bool* consumed);
  void Deliver(InternalPacket* p);
  void DeliverBytes(const u8* bytes, u32 length, u64 nowUs);
  bool OrderedStalled(u64 nowUs) const;
  void ProcessReceivedMessage(InternalPacket* p, const SystemAddress& sender, DS_List<PeerPlugin*>& plugins,
                              RelNetSocket2* socket, BitStream& scratch, u64 nowUs);

  // send side
  InternalPacket* AllocPacket();
  void FreePacket(InternalPacket* p);
  void FreePayload(InternalPacket* p);
  u64 NextWeight(u32 priority);
  void SplitAndQueue(InternalPacket* p, u32 bytes, u32 limit);
  void LinkResendTail(InternalPacket* p);
  // Takes `p` out of the resend list and puts it at its head (`after` null) or right after `after`.
  void MoveResendToFront(InternalPacket* p, InternalPacket* after);
  void UnlinkResend(InternalPacket* p);
  void LinkUnreliableTail(InternalPacket* p);
  void UnlinkUnreliable(InternalPacket* p);
  void SendAcknowledgements(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch, u64 nowUs);
  void SendNaks(RelNetSocket2* socket, const SystemAddress& destination, BitStream& scratch, u64 nowUs);
  void WriteRanges(BitStream& s, DS_RangeList& list);
  void SendDatagram(RelNetSocket2* socket, const SystemAddress& destination, BitStream& s, u64 nowUs);
  // Seals (on a secure connection) and counts a datagram written in s; its length, 0 when it
  // cannot be sent.
  u32 SealDatagram(BitStream& s, u64 nowUs);
  void CloseDatagram();
  void PlaceMessage(InternalPacket* p, bool freeAfterSend);
  HistoryEntry* HistoryFind(u32 datagramNumber);
  void HistoryPush(u64 timeSentUs);
  void HistoryAddNumber(u32 messageNumber);
  void HistoryClearEntry(HistoryEntry& e);
  void AddMeter(u32 meter, u64 bytes, u64 nowUs);
  void CleanMeters(u64 nowUs);
  // The window's growth for one newly acknowledged datagram.
  void OnAck(u32 datagramNumber);
  // One round-trip sample into the smoothed round trip, its deviation and the shortest seen.
  void SampleRoundTrip(double rttUs);
  void BackOff();
  bool AcksDueNow() const {
    return m_latestRttUs < 0 || m_unackedDatagrams >= kAckEveryDatagrams || m_unackedFromBackloggedSender;
  }
  bool SlowStart() const { return m_slowStartThreshold == 0 || m_window <= m_slowStartThreshold; }
  void FreeAll();
  // Split-byte accounting (this link's count and the peer's); false when a bound is passed.
  bool TakeSplitBytes(u64 bytes);
  void GiveSplitBytes(u64 bytes);
  void FreeAssembly(SplitAssembly* a);
  // Drops assemblies that got no part for the time-out (once a second).
  void ExpireSplitAssemblies(u64 nowUs);
  void CloseLink(const char* reason) {
    dead = true;
    if (!closeReason) closeReason = reason;
  }

  // receive-side state
  DS_Queue<u8> m_receivedFlags;
  u32 m_receivedBase = 0;
  bool m_receivedFlagsResetPending = true;
  u32 m_expectedOrderIndex[NUMBER_OF_ORDERED_STREAMS] = {};
  u32 m_nextExpectedSequence[NUMBER_OF_ORDERED_STREAMS] = {};
  WeightHeap<InternalPacket*> m_heldBack[NUMBER_OF_ORDERED_STREAMS];
  u32 m_heldBackBase[NUMBER_OF_ORDERED_STREAMS] = {};
  // Ordered channels with messages held back behind a gap (bit per channel), and since when (µs)
  // each has made no progress: a gap that stays for the time-out (forged datagrams on a connection
  // without security can make one that no resend fills) ends the connection as a dead link does.
  u32 m_stalledChannels = 0;
  u64 m_stalledSinceUs[NUMBER_OF_ORDERED_STREAMS] = {};
  DS_OrderedList<u16, SplitAssembly*, &CompareAssembly> m_splitAssemblies;
  u32 m_openSplitSlots = 0;
  u64 m_splitBytesHeld = 0;
  u64 m_nextSplitExpiryUs = 0;
  u32 m_heldBackBytes[NUMBER_OF_ORDERED_STREAMS] = {};
  u64 m_heldBackTotal = 0;
  DS_RangeList m_acksToSend;
  // The numbers the last acknowledgements acknowledged first, newest first (the first list is that
  // of the one being sent), repeated while the link loses datagrams: until kAckReplayUs after the
  // last gap in the datagram numbers (see SendAcknowledgements).
  static constexpr u32 kAckReplayDepth = 3;
  static constexpr u64 kAckReplayUs = 2000000;
  static constexpr u32 kAckReplaySpan = 256;  // longer ranges are not repeated
  DS_RangeList m_ackReplay[kAckReplayDepth];
  u64 m_lossSeenUs = 0;
  DS_RangeList m_naksToSend;
  DS_RangeList m_incoming;
  DS_Queue<InternalPacket*> m_deliveryQueue;
  u32 m_receivedDatagrams = 0;
  u32 m_lastArrivalMs = 0;

  // send-side state
  LaneQueue<InternalPacket*, 4> m_sendQueue;  // by priority
  u64 m_nextWeight[4] = {};
  u32 m_nextOrderIndex[NUMBER_OF_ORDERED_STREAMS] = {};
  u32 m_nextSequenceIndex[NUMBER_OF_ORDERED_STREAMS] = {};
  u32 m_nextMessageNumber = 0;
  u16 m_nextSplitId = 0;
  InternalPacket* m_resendSlots[kResendSlots] = {};
  InternalPacket* m_resendHead = nullptr;
  InternalPacket* m_unreliableHead = nullptr;
  DS_Queue<HistoryEntry> m_history;
  u32 m_historyPopCount = 0;
  DS_List<PendingReceipt> m_pendingReceipts;
  DS_List<InternalPacket*> m_placed;
  DS_List<u8> m_freeAfterSend;
  DS_List<u32> m_datagramEnds;
  DS_List<u32> m_datagramSizes;
  u32 m_datagramBits = 0;
  u32 m_updateBits = 0;
  u32 m_bytesInFlight = 0;
  bool m_secure = false;
  bool m_backlogged = false;
  bool m_updateSkipped = false;  // the last Update returned at once: the clock had not advanced
  u64 m_lastUpdateUs = 0;
  u64 m_expiryCountdownUs = 0;
  u64 m_lastMeterCleanupUs = 0;
  ConnectionCipher* m_cipher = nullptr;

  // congestion control
  u32 m_mtuBytes = 0;
  double m_window = 0;
  double m_slowStartThreshold = 0;
  u64 m_firstUnackedArrivalUs = 0;
  u32 m_unackedDatagrams = 0;                  // data datagrams received since acknowledgements last left
  bool m_unackedFromBackloggedSender = false;  // one of them had the sending-continuously flag
  // While an acknowledgement datagram is handled: whether it acknowledged any datagram first, and
  // when the last sent of those left.
  bool m_ackedInDatagram = false;
  u64 m_freshestAckedSentUs = 0;
  u32 m_nextDatagramNumber = 0;
  u32 m_blockStart = 0;
  bool m_blockBackedOff = false;
  u32 m_expectedDatagramNumber = 0;
  bool m_sendingContinuously = false;
  double m_latestRttUs = -1;
  double m_smoothedRttUs = -1;
  double m_rttDeviationUs = -1;
  double m_minRttUs = -1;

  Meter m_meters[kMeterCount];
  TransportStatistics m_stats;
  CriticalSection m_publishedLock;
  TransportStatistics m_published;  // under m_publishedLock

  DS_MemoryPool<InternalPacket> m_packetPool{2176};
  DS_MemoryPool<HistoryNode> m_historyPool{2048};
  DS_MemoryPool<SharedPayload> m_sharedPool{512};
};

}  // namespace RelNet
