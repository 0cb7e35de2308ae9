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
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"

namespace {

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

}  // namespace

void ProtoServer::SendSystemMessage(ProtoLink& link, u16 code, const u8* payload, u32 length) {
  ProtoMessageHeader h;
  h.size = kProtoSystemFlag | length;
  h.code = code;
  h.channel = SYSTEM_CHANNEL;
  PendOutbound(link, h, payload, nullptr);
}

void ProtoServer::PendOutbound(ProtoLink& link, ProtoMessageHeader header, const u8* payload, const ProtoMessage* msg) {
  ++link.msgsSent;
  u32 length = header.Length();
  const u32 rawLength = length;
  const bool system = header.channel == SYSTEM_CHANNEL;
  if (system) {
    header.size |= kProtoSystemFlag;
    header.filler = 0;
  }
  bool inEncodeBuffer = false;
  if (!system && i64(length) > i64(proto_compressFromSize.value.i) &&
      ProtoWire::Compress(payload, length, m_encodeBuffer)) {
    length = m_encodeBuffer.Size();
    header.size = (header.size & ~kProtoSizeMask) | kProtoCompressedFlag | length;
    inEncodeBuffer = true;
  }
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::PendOutbound: link = %p, %s, channel = %u, code = %u, size = %u",
             static_cast<void*>(&link), link.ToString().c_str(), header.channel, header.code, length);
  u8 bytes[kProtoHeaderBytes];
  if (link.state >= PPS_READY && link.encrypted && !header.IsSystem()) {
    if (!inEncodeBuffer) {
      m_encodeBuffer.Resize(length);
      if (length) std::memcpy(m_encodeBuffer.Data(), payload, length);
    }
    header.signature = 0;
    header.Pack(bytes);
    ProtoWire::Seal(link.sendKey, link.msgsSent, bytes, m_encodeBuffer.Data(), length);
    payload = m_encodeBuffer.Data();
  } else {
    header.signature = HANDSHAKE_SIGNATURE;
    header.Pack(bytes);
    if (inEncodeBuffer) payload = m_encodeBuffer.Data();
  }
  link.outbound.Append(bytes, kProtoHeaderBytes);
  if (length) link.outbound.Append(payload, length);
  // Size before compression, then size on the wire: their ratio is the compression rate.
  m_outgoingStat.Add(StringView(msg ? msg->GetName() : "[system_msg]"), kProtoHeaderBytes + rawLength,
                     kProtoHeaderBytes + length);
  MarkLinkDirty(link);
}

void ProtoServer::ProcessOutboundData(ProtoLink& link) {
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessOutboundData: link = %p, %s, holding size = %u", static_cast<void*>(&link),
             link.ToString().c_str(), link.outbound.Size());
  if (link.outbound.Empty() || link.state == PPS_DEAD) return;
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
      link.outbound.Consume(u32(r));
      continue;
    }
    if (r == ProtoTransport::kWouldBlock) return;
    OnPeerWriteError(link, r);
    return;
  }
}

bool ProtoServer::FailProtocol(ProtoLink& link, PeerErrorCode code) {
  OnPeerLogicalError(link, code);
  return false;
}

bool ProtoServer::FailHandshakeSignature(ProtoLink& link, const u8 header[12]) {
  LogHex("ProtoServer::ProcessInboundData: header:", header, kProtoHeaderBytes);
  link.lastError = PEC_BAD_SIGNATURE;
  link.byeSent = true;
  Disconnect(link, ErrorCode::NETWORK);
  return false;
}

bool ProtoServer::ProcessInboundData(ProtoLink& link) {
  if (proto_logTraffic.value.i)
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: link = %p, %s, holding size = %u", static_cast<void*>(&link),
             link.ToString().c_str(), link.inbound.Size());
  if (link.state == PPS_DEAD) {
    link.inbound.DropAll();
    return false;
  }
  if (link.inbound.Size() < kProtoHeaderBytes) return false;
  u8 raw[kProtoHeaderBytes];
  link.inbound.Peek(raw, kProtoHeaderBytes);
  ProtoMessageHeader h = ProtoMessageHeader::Unpack(raw);
  if (link.state <= PPS_HANDSHAKE || h.IsSystem()) {
    if (h.signature != HANDSHAKE_SIGNATURE) {
      CORE_LOG(LOG_INFO, "ProtoServer::ProcessInboundData: incorrect Handshake signature (%x) on %s", h.signature,
               link.ToString().c_str());
      return FailHandshakeSignature(link, raw);
    }
    if (h.IsSystem() && h.channel != SYSTEM_CHANNEL) {
      CORE_LOG(LOG_INFO,
               "ProtoServer::ProcessInboundData: pmh.channel != SYSTEM_CHANNEL with SYSTEM flag toggled on %s",
               link.ToString().c_str());
      return FailHandshakeSignature(link, raw);
    }
  }
  const u32 length = h.Length();
  if (length > MAX_MESSAGE_SIZE) return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  // Before the link is ready only the handshake's small messages have any business on it.
  if (link.state < PPS_READY && length > u32(proto_preReadyMessageLimit.value.i)) {
    CORE_LOG(LOG_WARNING, "ProtoServer::ProcessInboundData: %u-byte message before the link is ready on %s", length,
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_MESSAGE_SIZE);
  }
  if (link.inbound.Size() < kProtoHeaderBytes + length) return false;
  link.inbound.Consume(kProtoHeaderBytes);
  m_decodeBuffer.Resize(length);
  if (length) link.inbound.Take(m_decodeBuffer.Data(), length);
  link.inbound.TrimFree(kSpareChunks);
  const i64 now = Now();
  link.lastPingAt = now;
  link.lastReceivedAt = now;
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
    h = ProtoMessageHeader::Unpack(raw);
  }
  if (h.channel != SYSTEM_CHANNEL && h.channel >= link.channelMap.Size()) return FailProtocol(link, PEC_BAD_CHANNEL_ID);
  if (h.channel == SYSTEM_CHANNEL) return ProcessSystemMessage(link, h, m_decodeBuffer.Data(), length);
  return ProcessChannelMessage(link, h, m_decodeBuffer.Data(), length, kProtoHeaderBytes + length);
}

bool ProtoServer::ProcessSystemMessage(ProtoLink& link, const ProtoMessageHeader& h, const u8* payload, u32 length) {
  if ((link.state >= PPS_DISCONNECTING || !IsAlive()) && h.code != SYS_BYE && h.code != SYS_PING) return true;
  switch (h.code) {
    case SYS_HELLO: return ProcessHandshakeHello(link, payload, length);
    case SYS_HELLO_ACK: return ProcessHandshakeHelloAck(link, payload, length);
    case SYS_FIN: return ProcessHandshakeFin(link, payload, length);
    case SYS_BYE: {
      BitStream stream(payload, length);
      link.transportReason = ErrorCode(i32(stream.ReadUInt32Value()));
      if (!ReadDict(stream, link.disconnectDetails)) link.disconnectDetails.Clear();
      break;
    }
    case SYS_PING: SendSystemMessage(link, SYS_PONG, nullptr, 0); break;
    default: break;
  }
  m_incomingStat.Add(StringView("[system_msg]"), kProtoHeaderBytes + length, kProtoHeaderBytes + length);
  return true;
}

bool ProtoServer::DecodeMessage(const ProtoChannelEntry& entry, const ProtoMessageHeader& h, const u8* payload,
                                u32 length, ProtoMessage& msg, u32& rawLength) {
  rawLength = length;
  if (h.IsCompressed()) {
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

bool ProtoServer::ProcessChannelMessage(ProtoLink& link, const ProtoMessageHeader& h, const u8* payload, u32 length,
                                        u32 wireLength) {
  if (link.state == PPS_DISCONNECTING || !IsAlive()) return true;
  const ProtoChannelEntry& entry = link.channelMap[h.channel];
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
  if (!channel || (!handler && !msg->IsResponse())) return FailProtocol(link, PEC_BAD_DISPATCH);
  if (!link.peerId.IsValid()) CORE_LOG(LOG_ERROR, "ProtoServer::ProcessInboundData: !link.peerId.IsValid()");
  m_incomingStat.Add(StringView(msg->GetName()), kProtoHeaderBytes + rawLength, wireLength);
  const bool loopback = link.peerId == m_myPeerId;
  if (msg->IsResponse()) handler = nullptr;
  m_dispatchQueue.PushBack(ProtoDispatchEntry{static_cast<ProtoMsgPtr&&>(msg), link.peerId, handler, loopback});
  return true;
}
