// Connected datagrams for tests and fuzz seeds, built with the writers the reliability layer sends
// with (header, messages, range lists), so that a fixture follows the format wherever it changes.
#pragma once
#include <vector>

#include "Net/RelNet/Reliability.h"

namespace RelNetTest {

using Bytes = std::vector<u8>;

// One message of a data datagram; the fields its mode does not carry are not written.
struct WireMessage {
  RelNet::DeliveryMode mode = RelNet::DeliveryMode::Unreliable;
  Bytes payload;
  u32 messageNumber = 0;
  u32 orderIndex = 0;
  u8 channel = 0;
  u32 sequenceIndex = 0;
  u32 splitCount = 0;  // 0: not split
  u16 splitId = 0;
  u32 splitIndex = 0;
};

inline Bytes StreamBytes(const RelNet::BitStream& s) { return Bytes(s.Data(), s.Data() + s.BytesUsed()); }

// A data datagram: `flags` gives the header bits beyond valid (continuous, needs rate, pair).
inline Bytes DataDatagram(u32 number, const std::vector<WireMessage>& messages, RelNet::DatagramHeader flags = {}) {
  RelNet::BitStream s;
  flags.isValid = true;
  flags.isAck = flags.isNak = false;
  flags.datagramNumber = number;
  RelNet::WriteDatagramHeader(s, flags);
  for (const WireMessage& w : messages) {
    RelNet::InternalPacket p;
    p.deliveryMode = w.mode;
    p.bitLength = static_cast<u32>(w.payload.size()) * 8;
    p.payload = const_cast<u8*>(w.payload.data());
    p.messageNumber = w.messageNumber;
    p.orderIndex = w.orderIndex;
    p.orderingChannel = w.channel;
    p.sequenceIndex = w.sequenceIndex;
    p.splitCount = w.splitCount;
    p.splitId = w.splitId;
    p.splitIndex = w.splitIndex;
    RelNet::WriteMessage(s, p);
  }
  return StreamBytes(s);
}

inline Bytes RangeDatagram(bool ack, const std::vector<RelNet::NumberRange>& ranges) {
  RelNet::BitStream s;
  RelNet::DatagramHeader h;
  h.isValid = true;
  h.isAck = ack;
  h.isNak = !ack;
  RelNet::WriteDatagramHeader(s, h);
  RelNet::WriteRangeList(s, ranges.data(), static_cast<u32>(ranges.size()));
  return StreamBytes(s);
}
// Acknowledgement and negative acknowledgement of datagram number ranges {min, max}.
inline Bytes AckDatagram(const std::vector<RelNet::NumberRange>& ranges) { return RangeDatagram(true, ranges); }
inline Bytes NakDatagram(const std::vector<RelNet::NumberRange>& ranges) { return RangeDatagram(false, ranges); }

}  // namespace RelNetTest
