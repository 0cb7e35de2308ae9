// The link stream: encoding onto a link's outbound buffer, writing it, and taking messages out of the
// inbound buffer.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "Core/Utils/Crypto/ChaCha20.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/StatsdClient.h"

namespace {

// Each byte becomes two hex digits and a space, so 0x4F is logged as "4f ". With n at zero only
// the title is logged.
void LogHex(const char* title, const u8* bytes, u32 n) {
  String line;
  static const char kHex[] = "0123456789abcdef";
  for (u32 i = 0; i < n; ++i) {
    const char b[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15], ' '};
    line.Append(b, 3);
  }
  CORE_LOG(LOG_INFO, "%s %s", title, line.c_str());
}

// Spare chunks kept on a holding buffer's free list after a payload was read out.
constexpr u32 kSpareChunks = 4;

constexpr u8 kWsBinary = 2;
constexpr u8 kWsControlBit = 8;            // opcodes 8 to 15 are control frames
constexpr u32 kWsMaxControlPayload = 125;  // a control frame's whole payload fits the 7-bit length
constexpr u8 kWsPing = 9;
constexpr u8 kWsPong = 10;

// The key repeats every four bytes, so byte 4 uses key[0] again. XOR undoes itself, which lets the
// same function mask outgoing frames and unmask incoming ones.
void XorMask(u8* p, u32 n, const u8 key[4]) {
  for (u32 i = 0; i < n; ++i) p[i] ^= key[i & 3];
}

}  // namespace

// Payload may be null when length is 0, as for SYS_PONG. The null message passed on makes the
// statistics count it as a system message.
void ProtoServer::SendSystemMessage(ProtoLink& link, u16 code, const u8* payload, u32 length) {
  ProtoMessageHeader h;
  h.size = kProtoSystemFlag | length;
  h.code = code;
  h.channel = SYSTEM_CHANNEL;
  PendOutbound(link, h, payload, nullptr);
}

// Turns one message into wire bytes at the end of link.outbound: compress, seal, then frame.
// Nothing is written to the transport here; MarkLinkDirty flags the link, and ProcessOutboundData
// does the writing.
void ProtoServer::PendOutbound(ProtoLink& link, ProtoMessageHeader header, const u8* payload, const ProtoMessage* msg) {
  // Counted before sealing, and for system messages too, because Seal uses this number and the
  // receiver's Open uses msgsReceived. Counting a message on one side alone would put the two out
  // of step and make later sealed messages fail.
  ++link.msgsSent;
  u32 length = header.Length();
  const u32 rawLength = length;
  const bool system = header.channel == SYSTEM_CHANNEL;
  if (system) {
    header.size |= kProtoSystemFlag;
    header.filler = 0;
  }
  bool inEncodeBuffer = false;
  // The comparison is signed, so a setting of -1 tries to compress even an empty payload. With a
  // setting of 1000, a payload of 1000 bytes goes as it is and one of 1001 is tried. If Compress
  // fails, the original payload is sent.
  if (!system && i64(length) > i64(proto_compressFromSize.value.i) &&
      ProtoWire::Compress(payload, length, m_encodeBuffer)) {
    length = m_encodeBuffer.Size();
    // The old length is masked out before the new one goes in, so other flag bits in size survive.
    header.size = (header.size & ~kProtoSizeMask) | kProtoCompressedFlag | length;
    inEncodeBuffer = true;
  }
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::PendOutbound: link = %p, %s, channel = %u, code = %u, size = %u",
             static_cast<void*>(&link), link.ToString().c_str(), header.channel, header.code, length);
  u8 bytes[kProtoHeaderBytes];
  // CheckHandshakeHeader expects the fixed signature on system messages in any state, so they are
  // never sealed, even on an encrypted link.
  if (link.state >= PPS_READY && link.encrypted && !header.IsSystem()) {
    // Seal works in place and the caller's payload is const, so the bytes are copied first. A
    // compressed payload is already in m_encodeBuffer and needs no copy.
    if (!inEncodeBuffer) {
      m_encodeBuffer.Resize(length);
      if (length) std::memcpy(m_encodeBuffer.Data(), payload, length);
    }
    header.signature = 0;
    // Seal is given the packed header as well, so size, code and channel must have their final
    // values by now.
    header.Pack(bytes);
    ProtoWire::Seal(link.sendKey, link.msgsSent, bytes, m_encodeBuffer.Data(), length);
    payload = m_encodeBuffer.Data();
  } else {
    header.signature = HANDSHAKE_SIGNATURE;
    header.Pack(bytes);
    if (inEncodeBuffer) payload = m_encodeBuffer.Data();
  }
  if (link.ws) {
    // Header and payload go into one frame, since ProcessWsFrame expects a binary frame to hold
    // exactly one message.
    AppendWsFrame(link, kWsBinary, bytes, kProtoHeaderBytes, payload, length);
  } else {
    link.outbound.Append(bytes, kProtoHeaderBytes);
    if (length) link.outbound.Append(payload, length);
  }
  CountBytesOut(link, kProtoHeaderBytes + length);
  // Size before compression, then size on the wire: their ratio is the compression rate.
  m_outgoingStat.Add(StringView(msg ? msg->GetName() : "[system_msg]"), kProtoHeaderBytes + rawLength,
                     kProtoHeaderBytes + length);
  DumpDecodedMessage(link, msg, false);
  MarkLinkDirty(link);
  CountMessage(kStatsdMetricMsgOut, msg);
}

// Writes as much as the transport takes. What does not fit stays in link.outbound for a later
// call.
void ProtoServer::ProcessOutboundData(ProtoLink& link) {
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessOutboundData: link = %p, %s, holding size = %u", static_cast<void*>(&link),
             link.ToString().c_str(), link.outbound.Size());
  if (link.outbound.Empty() || link.state == PPS_DEAD) return;
  // After a network failure the buffered bytes can no longer reach the peer, so they are dropped
  // instead of being tried again.
  if (link.disconnectReason == ErrorCode::NETWORK) {
    link.outbound.DropAll();
    return;
  }
  while (!link.outbound.Empty()) {
    if (link.peer.state != PCS_CONNECTED || !m_transport) {
      OnPeerWriteError(link, ProtoTransport::kNotConnected);
      return;
    }
    u32 n = 0;
    const u8* bytes = link.outbound.FrontData(&n);
    if (proto_logTraffic.value.i) LogHex("ProtoTransport::WriteSome, bytes:", bytes, n);
    const i32 r = m_transport->TryWrite(link, bytes, n);
    if (r >= 1) {
      // The dump has to precede Consume, since bytes points into the buffer's front chunk. After a
      // partial write of 1000 out of 4000 bytes, the next round offers the remaining 3000.
      DumpRawTraffic(link, bytes, u32(r), false);
      link.outbound.Consume(u32(r));
      continue;
    }
    // A full transport is not an error. Any other result below 1 goes to OnPeerWriteError.
    if (r == ProtoTransport::kWouldBlock) return;
    OnPeerWriteError(link, r);
    return;
  }
}

// The result is always false, so a handler can report the failure and leave in one return
// statement.
bool ProtoServer::FailProtocol(ProtoLink& link, PeerErrorCode code) {
  OnPeerLogicalError(link, code);
  return false;
}

// Used when the header itself is wrong, so the peer may not speak this protocol at all. byeSent is
// set before Disconnect so that the Bye already counts as sent when that call runs.
bool ProtoServer::FailHandshakeSignature(ProtoLink& link, const u8 header[12]) {
  LogHex("ProtoServer::ProcessInboundData: header:", header, kProtoHeaderBytes);
  link.lastError = PEC_BAD_SIGNATURE;
  link.byeSent = true;
  Disconnect(link, ErrorCode::NETWORK);
  return false;
}

// Takes at most one message from the inbound buffer. True means one was consumed and another may
// follow; false means that more bytes are needed or that the link failed.
bool ProtoServer::ProcessInboundData(ProtoLink& link) {
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: link = %p, %s, holding size = %u", static_cast<void*>(&link),
             link.ToString().c_str(), link.inbound.Size());
  if (link.state == PPS_DEAD) {
    link.inbound.DropAll();
    return false;
  }
  if (link.ws && link.state == PPS_WS_UPGRADING) return ProcessInboundData_WS_Handshake(link);
  if (link.ws) return ProcessWsFrame(link);
  if (link.inbound.Size() < kProtoHeaderBytes) return false;
  u8 raw[kProtoHeaderBytes];
  // The header is only peeked at, so an incomplete message leaves the buffer untouched and the
  // next call starts again from the same place.
  link.inbound.Peek(raw, kProtoHeaderBytes);
  const ProtoMessageHeader h = ProtoMessageHeader::Unpack(raw);
  if (!CheckHandshakeHeader(link, raw)) return false;
  const u32 length = h.Length();
  // Tested before waiting for the payload, so an oversized length is refused at once and the sum
  // below cannot wrap.
  if (length > MAX_MESSAGE_SIZE) return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  // Before the link is ready only the handshake's small messages have any business on it.
  if (link.state < PPS_READY && length > u32(proto_preReadyMessageLimit.value.i)) {
    CORE_LOG(LOG_WARNING, "ProtoServer::ProcessInboundData: %u-byte message before the link is ready on %s", length,
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  }
  // For a 100-byte payload nothing is consumed until the header and all 100 bytes have arrived.
  if (link.inbound.Size() < kProtoHeaderBytes + length) return false;
  link.inbound.Consume(kProtoHeaderBytes);
  m_decodeBuffer.Resize(length);
  if (length) link.inbound.Take(m_decodeBuffer.Data(), length);
  link.inbound.TrimFree(kSpareChunks);
  return HandleMessage(link, raw, length, kProtoHeaderBytes + length);
}

// Checks the fixed signature that PendOutbound writes into unsealed headers. Past the handshake,
// channel messages skip the test because a sealed one has a different value in that field.
bool ProtoServer::CheckHandshakeHeader(ProtoLink& link, const u8 raw[12]) {
  const ProtoMessageHeader h = ProtoMessageHeader::Unpack(raw);
  if (link.state > PPS_HANDSHAKE && !h.IsSystem()) return true;
  if (h.signature != HANDSHAKE_SIGNATURE) {
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: incorrect Handshake signature (%x) on %s", h.signature,
             link.ToString().c_str());
    return FailHandshakeSignature(link, raw);
  }
  // The system flag and the system channel have to agree, because later steps test one or the
  // other: sealing goes by the flag, dispatch by the channel.
  if (h.IsSystem() && h.channel != SYSTEM_CHANNEL) {
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: pmh.channel != SYSTEM_CHANNEL with SYSTEM flag toggled on %s",
             link.ToString().c_str());
    return FailHandshakeSignature(link, raw);
  }
  return true;
}

// Common end of the plain and WebSocket paths: the payload must already be in m_decodeBuffer.
// wireLength serves the traffic statistics alone.
bool ProtoServer::HandleMessage(ProtoLink& link, u8 raw[12], u32 length, u32 wireLength) {
  ProtoMessageHeader h = ProtoMessageHeader::Unpack(raw);
  const i64 now = Now();
  link.lastPingAt = now;
  link.lastReceivedAt = now;
  // The counterpart of ++msgsSent in PendOutbound. It runs before Open and covers system messages
  // too, so both ends use the same number. WebSocket pings and pongs pass through neither counter.
  ++link.msgsReceived;
  if (proto_logTraffic.value.i) {
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: messageComplete:");
    LogHex("header:", raw, kProtoHeaderBytes);
    LogHex("payload:", m_decodeBuffer.Data(), length);
  }
  if (link.state >= PPS_READY && link.encrypted && !h.IsSystem()) {
    if (!ProtoWire::Open(link.recvKey, link.msgsReceived, raw, m_decodeBuffer.Data(), length)) {
      CORE_LOG(LOG_WARNING,
               "providedSignature != fullSignature.dwords[ 0 ], channel = %d, code = %d, size = %d, sig = %d",
               int(h.channel), int(h.code), int(length), int(h.signature));
      return FailProtocol(link, PEC_BAD_SIGNATURE);
    }
    // Open was given the raw header in writable form, so the fields are read again from it.
    h = ProtoMessageHeader::Unpack(raw);
  }
  // The channel number is an index into channelMap, and ProcessChannelMessage relies on this test.
  // With two channels, 0 and 1 pass and 2 fails.
  if (h.channel != SYSTEM_CHANNEL && h.channel >= link.channelMap.Size()) return FailProtocol(link, PEC_BAD_CHANNEL_ID);
  if (h.channel == SYSTEM_CHANNEL) return ProcessSystemMessage(link, h, m_decodeBuffer.Data(), length);
  return ProcessChannelMessage(link, h, m_decodeBuffer.Data(), length, wireLength);
}

// ---- WebSocket framing (RFC 6455 base framing; one binary frame carries one message)

u32 ProtoServer::NextMaskKey() {
  // The pool is filled with ChaCha20 output and handed out four bytes at a time. The equality test
  // works because m_maskUsed grows in steps of 4, so the pool size must be a multiple of 4. The
  // counter moves on with each refill so that keys do not come from the same block again.
  if (m_maskUsed == sizeof(m_maskPool)) {
    u32 state[16];
    ChaCha20::InitState(state, m_maskKey, m_maskCounter++, 0);
    ChaCha20::Block(state, m_maskPool, 10);
    m_maskUsed = 0;
  }
  u32 key;
  std::memcpy(&key, m_maskPool + m_maskUsed, 4);
  m_maskUsed += 4;
  return key;
}

// Builds one complete frame from two parts, either of which may be empty. The parts must not lie
// in m_frameBuffer, which is resized and overwritten here.
void ProtoServer::AppendWsFrame(ProtoLink& link, u8 opcode, const u8* a, u32 na, const u8* b, u32 nb) {
  const u64 length = u64(na) + nb;
  // Every frame of the connecting side is masked, with a fresh unpredictable key (RFC 6455 5.3).
  const bool mask = link.outgoing;
  // 14 bytes is the largest header: 2 fixed, 8 of extended length and 4 of mask key.
  u8 fh[14];
  u32 n = 0;
  fh[n++] = u8(0x80 | opcode);
  const u8 maskBit = mask ? 0x80 : 0;
  // Lengths up to 125 fit the second byte. 300 is written as 126, 0x01, 0x2C, and 70000 as 127
  // followed by eight bytes ending in 0x01, 0x11, 0x70, high byte first.
  if (length < 126) {
    fh[n++] = u8(maskBit | length);
  } else if (length < 65536) {
    fh[n++] = u8(maskBit | 126);
    fh[n++] = u8(length >> 8);
    fh[n++] = u8(length);
  } else {
    fh[n++] = u8(maskBit | 127);
    for (int i = 7; i >= 0; --i) fh[n++] = u8(length >> (8 * i));
  }
  // The parts are joined before masking because the key position runs on through the whole
  // payload.
  m_frameBuffer.Resize(u32(length));
  if (na) std::memcpy(m_frameBuffer.Data(), a, na);
  if (nb) std::memcpy(m_frameBuffer.Data() + na, b, nb);
  if (mask) {
    const u32 key = NextMaskKey();
    // The key is masked with as the bytes stored in the header, so the machine's byte order makes
    // no difference to the peer.
    std::memcpy(fh + n, &key, 4);
    XorMask(m_frameBuffer.Data(), u32(length), fh + n);
    n += 4;
  }
  link.outbound.Append(fh, n);
  if (length) link.outbound.Append(m_frameBuffer.Data(), u32(length));
}

// WebSocket counterpart of the plain path in ProcessInboundData, with the same meaning of the
// result. Control frames are consumed here, and a binary frame goes on to HandleMessage.
bool ProtoServer::ProcessWsFrame(ProtoLink& link) {
  if (link.inbound.Size() < 2) return false;
  u8 fh[14];
  link.inbound.Peek(fh, 2);
  // Fragmented messages are not supported: a frame without the final bit closes the link.
  if (!(fh[0] & 0x80)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Dispatch: !wsfh.IsFin()");
    return FailProtocol(link, PEC_WS_ERROR);
  }
  const u8 opcode = fh[0] & 0x0F;
  const bool masked = (fh[1] & 0x80) != 0;
  const u8 code = fh[1] & 0x7F;
  if (fh[0] & 0x70) {
    // No extension was agreed, so every reserved bit must be clear.
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Dispatch: reserved bits %x on %s", unsigned(fh[0] & 0x70),
             link.ToString().c_str());
    return FailProtocol(link, PEC_WS_ERROR);
  }
  // Codes 126 and 127 exceed the limit too, so a control frame never has an extended length. The
  // fixed pong buffer below depends on this.
  if ((opcode & kWsControlBit) && code > kWsMaxControlPayload) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Dispatch: control frame %u over %u bytes on %s",
             unsigned(opcode), unsigned(kWsMaxControlPayload), link.ToString().c_str());
    return FailProtocol(link, PEC_WS_ERROR);
  }
  // A masked frame with code 126 has 2 + 2 + 4 = 8 header bytes. The maximum, code 127 with a
  // mask, is 14 and just fits fh.
  const u32 headerLength = 2 + (code == 126 ? 2 : code == 127 ? 8 : 0) + (masked ? 4 : 0);
  if (link.inbound.Size() < headerLength) return false;
  link.inbound.Peek(fh, headerLength);
  u64 length = code;
  if (code == 126) length = (u64(fh[2]) << 8) | fh[3];
  if (code == 127) {
    length = 0;
    for (u32 i = 0; i < 8; ++i) length = (length << 8) | fh[2 + i];
  }
  // The 64-bit length is bounded before it is added to headerLength or narrowed to u32, where a
  // huge value would wrap or be cut off.
  if (length > MAX_MESSAGE_SIZE) return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  if (!link.outgoing && !masked) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Dispatch: unmasked frame from the connecting side of %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_WS_ERROR);
  }
  if (link.state < PPS_READY && length > u64(proto_preReadyMessageLimit.value.i)) {
    CORE_LOG(LOG_WARNING, "ProtoServer::ProcessInboundData: %u-byte frame before the link is ready on %s",
             unsigned(length), link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  }
  if (link.inbound.Size() < headerLength + length) return false;
  link.inbound.Consume(headerLength);
  m_frameBuffer.Resize(u32(length));
  if (length) link.inbound.Take(m_frameBuffer.Data(), u32(length));
  link.inbound.TrimFree(kSpareChunks);
  // The mask key is the last four bytes of the header, whatever the size of the length field. In a
  // short masked frame of 6 header bytes it starts at offset 2.
  if (masked) XorMask(m_frameBuffer.Data(), u32(length), fh + headerLength - 4);
  switch (opcode) {
    case kWsBinary: {
      if (length < kProtoHeaderBytes) return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
      u8 raw[kProtoHeaderBytes];
      std::memcpy(raw, m_frameBuffer.Data(), kProtoHeaderBytes);
      const ProtoMessageHeader h = ProtoMessageHeader::Unpack(raw);
      // The length in the message header must fill the frame exactly, so neither trailing bytes
      // nor a message split over frames is accepted.
      if (u64(kProtoHeaderBytes) + h.Length() != length) return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
      if (!CheckHandshakeHeader(link, raw)) return false;
      m_decodeBuffer.Resize(h.Length());
      if (h.Length()) std::memcpy(m_decodeBuffer.Data(), m_frameBuffer.Data() + kProtoHeaderBytes, h.Length());
      return HandleMessage(link, raw, h.Length(), u32(length));
    }
    case kWsPing: {
      // Before the handshake the peer is nobody yet: its pings get no answer (and cost nothing to send).
      if (link.state < PPS_READY) return true;
      // The payload moves out of the frame buffer, which the pong is built in.
      u8 body[kWsMaxControlPayload];
      if (length) std::memcpy(body, m_frameBuffer.Data(), u32(length));
      AppendWsFrame(link, kWsPong, body, u32(length), nullptr, 0);
      MarkLinkDirty(link);
      return true;
    }
    case kWsPong: return true;
    // Continuation, text and close frames end up here as well, and close the link as an error.
    default:
      CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData_WS_Dispatch: opcode %u", unsigned(opcode));
      return FailProtocol(link, PEC_WS_ERROR);
  }
}

// Handshake codes return their handler's result directly and so bypass the statistics at the end.
// Unknown codes are counted and otherwise ignored.
bool ProtoServer::ProcessSystemMessage(ProtoLink& link, const ProtoMessageHeader& h, const u8* payload, u32 length) {
  // While closing, a late Hello, HelloAck or Fin must not revive the link, so it is consumed
  // without effect. A Bye is still read for its reason, and a ping is still answered.
  if ((link.state >= PPS_DISCONNECTING || !IsAlive()) && h.code != SYS_BYE && h.code != SYS_PING) return true;
  switch (h.code) {
    case SYS_HELLO: return ProcessHandshakeHello(link, payload, length);
    case SYS_HELLO_ACK: return ProcessHandshakeHelloAck(link, payload, length);
    case SYS_FIN: return ProcessHandshakeFin(link, payload, length);
    case SYS_BYE: {
      BitStream stream(payload, length);
      link.transportReason = ErrorCode(i32(stream.ReadUInt32Value()));
      // Details that do not parse are cleared, so no half-read dictionary stays on the link.
      if (!ReadDict(stream, link.disconnectDetails)) link.disconnectDetails.Clear();
      break;
    }
    case SYS_PING: SendSystemMessage(link, SYS_PONG, nullptr, 0); break;
    default: break;
  }
  m_incomingStat.Add(StringView("[system_msg]"), kProtoHeaderBytes + length, kProtoHeaderBytes + length);
  CountMessage(kStatsdMetricMsgIn, nullptr);
  return true;
}

// Fills msg from the payload, undoing compression first. rawLength becomes the size before
// compression, which the caller needs for its statistics. On false, msg may be partly filled and
// must be dropped.
bool ProtoServer::DecodeMessage(const ProtoChannelEntry& entry, const ProtoMessageHeader& h, const u8* payload,
                                u32 length, ProtoMessage& msg, u32& rawLength) {
  rawLength = length;
  if (h.IsCompressed()) {
    // The unpacked bytes live in m_encodeBuffer, which PendOutbound also uses, so nothing may be
    // sent on any link until the message has been read.
    if (!ProtoWire::Decompress(payload, length, m_encodeBuffer)) return false;
    payload = m_encodeBuffer.Data();
    length = rawLength = m_encodeBuffer.Size();
  }
  if (!entry.useJson) {
    BitStream stream(payload, length);
    msg.Read(stream);
    return stream.m_allReadOk;
  }
  // The text ends at its zero byte (the sender includes it) or at the payload's end.
  u32 textLength = 0;
  while (textLength < length && payload[textLength] != 0) ++textLength;
  Dict dict;
  if (!ParseJSONToDict(reinterpret_cast<const char*>(payload), textLength, dict)) return false;
  msg.ReadFromDict(dict);
  return true;
}

// Creates, decodes and queues one message. No handler runs here; the entry waits in
// m_dispatchQueue with its sender and its handler.
bool ProtoServer::ProcessChannelMessage(ProtoLink& link, const ProtoMessageHeader& h, const u8* payload, u32 length,
                                        u32 wireLength) {
  // After a local Disconnect whatever else comes is dropped; before a remote close nothing is.
  if ((link.state == PPS_DISCONNECTING && !link.closedByPeer) || !IsAlive()) return true;
  const ProtoChannelEntry& entry = link.channelMap[h.channel];
  // A missing factory and a code the factory does not know both give a null message, and both fail
  // the link.
  ProtoMsgPtr msg(entry.factory ? entry.factory(h.code) : nullptr);
  if (!msg) return FailProtocol(link, PEC_BAD_MESSAGE_CODE);
  u32 rawLength = 0;
  if (!DecodeMessage(entry, h, payload, length, *msg, rawLength)) {
    // A message that did not decode whole is never handed on half-read.
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData: message %s (%u bytes%s) did not decode on %s", msg->GetName(),
             length, h.IsCompressed() ? ", compressed" : "", link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_MESSAGE_BODY);
  }
  if (proto_logTraffic.value.i || proto_logMessages.value.i)
    LogMessage("ProtoServer::ProcessInboundData: decoded message from", *msg, link.ToString().c_str());
  const ProtoChannel* channel = m_channels.Find(entry.msgSetId);
  ProtoHandler* handler = channel ? channel->FindHandler(msg->dest.objId) : nullptr;
  // A request needs a handler for its destination object, while a response may pass without one.
  // The message set has to be registered in both cases.
  if (!channel || (!handler && !msg->IsResponse())) return FailProtocol(link, PEC_BAD_DISPATCH);
  if (!link.peerId.IsValid()) CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData: !link.peerId.IsValid()");
  m_incomingStat.Add(StringView(msg->GetName()), kProtoHeaderBytes + rawLength, wireLength);
  CountMessage(kStatsdMetricMsgIn, msg.Get());
  DumpDecodedMessage(link, msg.Get(), true);
  const bool loopback = link.peerId == m_myPeerId;
  // A response is queued with a null handler even if one was found for its destination, so the
  // consumer of the queue can tell it from a request.
  if (msg->IsResponse()) handler = nullptr;
  // The message is moved into the queue, so everything that reads msg has to come before this
  // line.
  m_dispatchQueue.PushBack(ProtoDispatchEntry{static_cast<ProtoMsgPtr&&>(msg), link.peerId, handler, loopback});
  return true;
}
