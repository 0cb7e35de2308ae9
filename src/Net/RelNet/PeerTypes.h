// Value types shared by the peer, its plug-ins and the reliability layer: delivery modes, send
// priorities, link states, received packets and send targets.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Address.h"

namespace RelNet {

enum class DeliveryMode : u8 {
  Unreliable = 0,
  UnreliableSequenced = 1,
  Reliable = 2,
  ReliableOrdered = 3,
  ReliableSequenced = 4,
  UnreliableAcked = 5,
  ReliableAcked = 6,
  ReliableOrderedAcked = 7,
};

inline bool IsReliableMode(DeliveryMode m) {
  u8 v = static_cast<u8>(m);
  return v == 2 || v == 3 || v == 4 || v == 6 || v == 7;
}
inline bool IsAckedMode(DeliveryMode m) { return static_cast<u8>(m) >= 5 && static_cast<u8>(m) <= 7; }

enum class SendPriority : u8 {
  Immediate = 0,
  High = 1,
  Medium = 2,
  Low = 3,
};

constexpr u32 NUMBER_OF_ORDERED_STREAMS = 32;
// The longest message: its bit count must fit in a u32.
constexpr u32 kMaxMessageBytes = 0xFFFFFFFFu / 8;

enum class LinkState : u8 {
  None = 0,
  CloseAfterSend = 1,
  CloseSilently = 2,
  CloseOnAcked = 3,
  WeRequested = 4,
  HandlingRequest = 5,
  Unverified = 6,
  Connected = 7,
};

struct PeerPacket {
  SystemAddress address;
  RelNetGUID guid;
  u32 length = 0;
  u32 bitSize = 0;
  u8* data = nullptr;
  bool ownsData = false;
  bool wasGeneratedLocally = false;
};

struct PeerTarget {
  RelNetGUID guid;
  SystemAddress address;

  PeerTarget() = default;
  PeerTarget(const RelNetGUID& g) : guid(g) {}        // NOLINT: a GUID names a target
  PeerTarget(const SystemAddress& a) : address(a) {}  // NOLINT: so does an address
  bool IsUndefined() const { return guid == UNASSIGNED_RELNET_GUID && address == UNASSIGNED_SYSTEM_ADDRESS; }
};

// Meters of a connection, in this order: bytes queued by Send, sent first, resent, received and
// delivered, received and ignored, datagram bytes sent, datagram bytes received.
enum RateMeter : u32 {
  kMeterQueued = 0,
  kMeterSent = 1,
  kMeterResent = 2,
  kMeterDelivered = 3,
  kMeterIgnored = 4,
  kMeterDatagramsSent = 5,
  kMeterDatagramsReceived = 6,
  kMeterCount = 7,
};

struct TransportStatistics {
  u64 lastSecond[kMeterCount] = {};
  u64 total[kMeterCount] = {};
  u64 connectedAt = 0;  // µs
  bool limitedByCongestion = false;
  u64 congestionLimit = 0;
  bool limitedByBandwidth = false;
  u64 bandwidthLimit = 0;
  u32 queuedMessages[4] = {};
  double queuedBytes[4] = {};
  u32 resendMessages = 0;
  u64 resendBytes = 0;
  float lossLastSecond = 0;
  float lossTotal = 0;
};

}  // namespace RelNet
