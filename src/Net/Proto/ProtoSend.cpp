// Sending, routing and replies.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/Random.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/ProtoServer.h"

namespace {
// The filler byte's sequence: process-wide, seeded once from the clock.
LehmerRandom g_fillerRandom;
bool g_fillerSeeded = false;
}  // namespace

u8 ProtoServer::NextFiller() {
  if (!g_fillerSeeded) {
    // The remainder may be 0, and a Lehmer generator started at 0 would give only zeros, so 1
    // takes its place.
    u64 seed = u64(Now()) % 4294967291ull;
    g_fillerRandom.Seed(seed ? seed : 1);
    g_fillerSeeded = true;
  }
  return u8(g_fillerRandom.Next());
}

u32 ProtoServer::NextRequestId() {
  // Ids run 1..0x7FFFFFFD: never 0, never the response bit, never 0x7FFFFFFE or 0x7FFFFFFF.
  u32 next = m_lastRequestId + 1;
  // The id after 0x7FFFFFFD is 1 again.
  if (next == 0 || next >= 0x7FFFFFFEu) next = 1;
  m_lastRequestId = next;
  return next;
}

void ProtoServer::LogMessage(const char* prefix, const ProtoMessage& msg, const char* where) {
  CORE_LOG(LOG_INFO, "%s %s, message %s:", prefix, where, msg.GetName());
  Dict dict;
  msg.WriteToDict(dict);
  char text[512];
  dict.DumpText(text, sizeof(text), 4);
  CORE_LOG(LOG_INFO, "%s", text);
}

// The handler is moved from only once a route is known, so after PEC_SHUTDOWN or PEC_NO_ROUTE the
// caller still has it. After a later failure it is gone.
PeerErrorCode ProtoServer::Send(const PeerID& dest, ProtoMsgPtr msg, ProtoResponseHandler* handler) {
  CORE_CHECK(msg);
  if (!IsAlive()) return PEC_SHUTDOWN;
  if (proto_logTraffic.value.i || proto_logMessages.value.i) LogMessage("ProtoServer::Send: to", *msg, dest.c_str());
  if (dest == m_myPeerId) return SendLoopback(static_cast<ProtoMsgPtr&&>(msg), handler);
  ProtoLink* link = FindLink(dest);
  if (!link) return PEC_NO_ROUTE;
  const i64 now = Now();
  u32 rid = 0;
  if (handler) {
    // The id is set before cloning, so the stored copy carries it as well. A clone is stored
    // because the handle itself goes on to SendToLink.
    rid = msg->rid = NextRequestId();
    m_requestsInFlight.Add(msg.Clone(), dest, now, rid, static_cast<ProtoResponseHandler&&>(*handler));
  }
  link->lastSentAt = now;
  const PeerErrorCode sent = SendToLink(static_cast<ProtoMsgPtr&&>(msg), *link);
  // A request that never left must not answer later (a time-out or the peer's loss would call it
  // after the caller already heard the failure).
  if (sent != PEC_OK && rid) m_requestsInFlight.Drop(rid);
  return sent;
}

// Queues the message for dispatch on this server instead of calling the handler directly. A
// response may go without a handler for its destination; another message may not.
PeerErrorCode ProtoServer::SendLoopback(ProtoMsgPtr msg, ProtoResponseHandler* handler) {
  const ProtoChannel* channel = m_channels.Find(msg->GetSetId());
  if (!channel) return PEC_BAD_DISPATCH;
  ProtoHandler* h = channel->FindHandler(msg->dest.objId);
  if (!h && !msg->IsResponse()) return PEC_BAD_DISPATCH;
  // Compared as signed numbers, so a limit of zero or below refuses everything instead of turning
  // into a huge one.
  if (i64(m_pendingDispatch.Size()) >= i64(proto_loopbackQueueLimit.value.i)) return PEC_BACKPRESSURE;
  // The queue needs its own copy: BroadcastOnBehalf writes a new dest into one shared message for
  // each send, and an entry still waiting would change with it.
  ProtoMsgPtr queued = msg.Clone();
  if (handler) {
    const u32 rid = NextRequestId();
    m_requestsInFlight.Add(msg.Clone(), m_myPeerId, Now(), rid, static_cast<ProtoResponseHandler&&>(*handler));
    queued->rid = rid;
  }
  m_pendingDispatch.PushBack(ProtoDispatchEntry{static_cast<ProtoMsgPtr&&>(queued), m_myPeerId, h, true});
  // Nothing goes over a wire here, so each message counts as size 1 and the byte totals equal the
  // counts.
  m_loopbackStat.Add(StringView(msg->GetName()), 1, 1);
  return PEC_OK;
}

PeerErrorCode ProtoServer::SendTo(const NetObjID& dest, ProtoMsgPtr msg) {
  CORE_CHECK(msg && msg->rid == 0);
  msg->dest = dest;
  msg->src.peerId = m_myPeerId;
  msg->src.objId = ObjID();
  const PeerID peer = dest.peerId;
  return Send(peer, static_cast<ProtoMsgPtr&&>(msg));
}

PeerErrorCode ProtoServer::SendOnBehalf(const NetObjID& dest, ProtoMsgPtr msg, const NetObjID& source) {
  CORE_CHECK(msg && msg->rid == 0);
  // Only a server may name a source on another peer.
  CORE_CHECK(source.peerId == m_myPeerId || IsServerRole());
  msg->dest = dest;
  msg->src = source;
  const PeerID peer = dest.peerId;
  return Send(peer, static_cast<ProtoMsgPtr&&>(msg));
}

PeerErrorCode ProtoServer::SendToService(u16 idType, ProtoMsgPtr msg) {
  CORE_CHECK(idType <= ObjID::kMaxRoutableType);
  ProtoRouteQuery q;
  // The full mask asks for exactly this type. FindRoute looks at this server's own ids first, so a
  // service served here wins over a linked one.
  q.mask = 0xFFFF;
  q.value = idType;
  const NetObjID route = FindRoute(q);
  if (!route.peerId.IsValid()) return PEC_NO_ROUTE;
  return SendTo(route, static_cast<ProtoMsgPtr&&>(msg));
}

PeerErrorCode ProtoServer::Broadcast(u16 idType, ProtoMsgPtr msg) {
  NetObjID source;
  source.peerId = m_myPeerId;
  return BroadcastOnBehalf(idType, static_cast<ProtoMsgPtr&&>(msg), source);
}

// Sends to matching ids on this server first and then to those of ready links. The result is that
// of the last send, or PEC_NO_ROUTE when no id matched; a failure left from the local part skips
// the links.
PeerErrorCode ProtoServer::BroadcastOnBehalf(u16 idType, ProtoMsgPtr msg, const NetObjID& source) {
  CORE_CHECK(idType != 0 && idType < 0xC000 && source.IsPresent());
  bool matched = false;
  PeerErrorCode last = PEC_OK;
  for (const ObjID& o : m_servedIds) {
    if (o.idType != idType) continue;
    matched = true;
    last = SendOnBehalf(NetObjID{m_myPeerId, o}, msg, source);  // each send takes its own reference
  }
  if (last == PEC_OK) {
    if (auto* set = m_linksByIdType.FindValue(u16(idType & ObjID::kTypeHashMask))) {
      for (ProtoLink* link : *set) {
        if (link->state != PPS_READY) continue;
        for (const ObjID& o : link->servedIds) {
          // The bucket may hold links that only share the masked bits, hence the test of the full
          // type.
          if (o.idType != idType) continue;
          matched = true;
          last = SendOnBehalf(NetObjID{link->peerId, o}, msg, source);
        }
        if (last != PEC_OK) break;
      }
    }
  }
  return matched ? last : PEC_NO_ROUTE;
}

PeerErrorCode ProtoServer::Reply(const ProtoMessage& request, ProtoMsgPtr response) {
  CORE_CHECK(response);
  // The request wants no answer, so the response is dropped and this counts as success.
  if (request.rid == 0) return PEC_OK;
  // Request 5 is answered with 0x80000005, and source and destination change places below.
  response->rid = request.rid | ProtoMessage::kResponseBit;
  response->dest = request.src;
  response->src = request.dest;
  // Copied because the handle is moved in the same call, and Send needs the name for longer than
  // the message may live.
  const PeerID peer = response->dest.peerId;
  return Send(peer, static_cast<ProtoMsgPtr&&>(response));
}

// The first match wins. A result whose peerId is not valid means that no route was found.
NetObjID ProtoServer::FindRoute(const ProtoRouteQuery& query) const {
  NetObjID out;
  for (const ObjID& o : m_servedIds) {
    if (!query.Matches(o)) continue;
    out.peerId = m_myPeerId;
    out.objId = o;
    return out;
  }
  // Among the links only the bucket of query.value is searched, whatever the query's mask.
  const auto* set = m_linksByIdType.Find(u16(query.value & ObjID::kTypeHashMask));
  if (!set) return out;
  for (ProtoLink* link : set->value) {
    if (link->state != PPS_READY) continue;
    for (const ObjID& o : link->servedIds) {
      if (!query.Matches(o)) continue;
      out.peerId = link->peerId;
      out.objId = o;
      return out;
    }
  }
  return out;
}

PeerErrorCode ProtoServer::SendToLink(ProtoMsgPtr msg, ProtoLink& link) {
  const u32 setId = msg->GetSetId();
  u32 channel = 0;
  while (channel < link.channelMap.Size() && link.channelMap[channel].msgSetId != setId) ++channel;
  // The position is sent as a single byte, and 254 is the highest one allowed.
  if (channel >= link.channelMap.Size() || channel > 254) return PEC_NO_PROTO_MATCH;
  const i32 limit = proto_sendBufferLimit.value.i;
  // Compares what is already queued, without the new message: with a limit of 1000 and 999 queued,
  // a message of any size still goes in. A limit below 1 turns the test off.
  if (limit >= 1 && link.outbound.Size() >= u32(limit)) {
    ++m_backpressureCount;
    return PEC_BACKPRESSURE;
  }
  ProtoMessageHeader header;
  header.code = msg->GetCode();
  header.channel = u8(channel);
  header.filler = NextFiller();
  if (!link.channelMap[channel].useJson) {
    // One stream for every message of the server: a message above the stream's inline 256 bytes
    // would otherwise take a heap block each time. Written whole before the next one starts.
    BitStream& stream = m_writeStream;
    stream.bitsUsed = 0;
    stream.readOffset = 0;
    msg->Write(stream);
    header.size = stream.BytesUsed();
    PendOutbound(link, header, stream.data, msg.Get());
  } else {
    Dict dict;
    msg->WriteToDict(dict);
    String text;
    text.Reserve(4097);
    text.Append("{", 1);
    for (u32 i = 0; i < dict.Count(); ++i) {
      if (i) text.Append(",", 1);
      text.Append("\"", 1);
      text.Append(dict.KeyAt(i).c_str(), dict.KeyAt(i).Length());
      text.Append("\":", 2);
      dict.ValueAt(i).WriteJson(text);
    }
    text.Append("}", 1);
    // An empty dictionary gives the two characters {} and so a size of 3.
    header.size = text.Length() + 1;  // the terminating zero goes too
    PendOutbound(link, header, reinterpret_cast<const u8*>(text.c_str()), msg.Get());
  }
  return PEC_OK;
}
