// Link events, link set-up, disconnecting and finishing off links.
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"
#include "Core/Stats/StatsTable.h"
#include "Net/StatsdClient.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"

namespace {
// Disconnect passes "out" and OnPeerDisconnected passes "in", so a link closed here and then seen
// closing by its peer is counted once under each direction. A reason name too long for the buffer
// is cut, and snprintf still ends the text with a zero.
void CountDisconnection(const char* direction, ErrorCode reason) {
  char tags[96];
  std::snprintf(tags, sizeof tags, "direction=%s,reason=%s", direction, ErrorCodeShortName(reason));
  StatsdClient::Counter(3, kStatsdCategoryProto, kStatsdMetricDisconnection, 1, 1.0f, tags);
}
}  // namespace

ProtoLink* ProtoServer::FindLink(const PeerID& name) const {
  auto* e = m_linksByNetAddr.Find(name);
  return e ? e->value : nullptr;
}

// The link must not have a name yet, and the name must be free. The table keeps a plain pointer,
// which FinishOffDeadLink takes out before it deletes the link.
void ProtoServer::AddLink(ProtoLink& link, const PeerID& name) {
  CORE_CHECK(!link.peerId.IsValid() && name.IsValid() && !FindLink(name));
  link.peerId = name;
  m_linksByNetAddr.Set(name, &link);
}

void ProtoServer::RenameLink(ProtoLink& link, const PeerID& name) {
  CORE_CHECK(link.peerId.IsValid() && name.IsValid() && !FindLink(name));
  CORE_LOG(LOG_INFO, "ProtoServer::RenameLink: %s -> %s", link.peerId.c_str(), name.c_str());
  // If another link, or none, is listed under the old name, the erase below would remove an entry
  // that isn't this link's.
  if (FindLink(link.peerId) != &link) return;
  // The erase needs the old name, so it comes before peerId changes.
  m_linksByNetAddr.Erase(link.peerId);
  link.peerId = name;
  m_linksByNetAddr.Set(name, &link);
  // Socket callbacks carry the name: restart reading so that they carry the new one (a paused link
  // starts again with its new name when it resumes).
  if (link.peer.sock && m_transport && !link.readingPaused) m_transport->StartPeerReading(link);
}

// The link is allocated here and lives until FinishOffDeadLink deletes it. Both times start at the
// current moment, so silence is measured from creation and not from zero.
ProtoLink& ProtoServer::CreateLink(const PeerID& name, bool outgoing) {
  ProtoLink* link = new ProtoLink();
  link->outgoing = outgoing;
  link->state = PPS_CONNECTING;
  AddLink(*link, name);
  const i64 now = Now();
  link->lastPingAt = now;
  link->lastReceivedAt = now;
  AddToPingWheel(*link, now);
  MarkLinkDirty(*link);
  return *link;
}

// An entry's position in channelMap is the channel number that SendToLink puts in the message
// header, so entries must keep their order. The size test keeps each position below
// SYSTEM_CHANNEL.
bool ProtoServer::AddLinkChannel(ProtoLink& link, u32 msgSetId, ProtoMessageFormat format) {
  const ProtoChannel* channel = m_channels.Find(msgSetId);
  if (!channel || link.channelMap.Size() >= SYSTEM_CHANNEL) return false;
  link.channelMap.PushBack(ProtoChannelEntry{msgSetId, channel->factory, format == PMF_JSON});
  return true;
}

// Types that agree in the masked bits share a bucket, so readers must still compare the full type.
// A link enters a bucket once: with two ids of one type it is listed once, and BroadcastOnBehalf
// then walks its ids once instead of twice.
bool ProtoServer::IndexServedIds(ProtoLink& link) {
  for (const ObjID& o : link.servedIds) {
    Vector<ProtoLink*>& set = m_linksByIdType[u16(o.idType & ObjID::kTypeHashMask)];
    bool present = false;
    for (ProtoLink* l : set) present = present || l == &link;
    if (!present) set.PushBack(&link);
  }
  return true;
}

void ProtoServer::MakeLinkReady(ProtoLink& link) {
  if (!IsAlive()) return;
  FreeHandshake(link);
  link.state = PPS_READY;
  link.lastSentAt = Now();
  CORE_LOG(LOG_INFO, "ProtoServer: link %s is ready", link.ToString().c_str());
  for (ProtoLinkWatcher* w : link.watchers) w->OnLinkReady(link);
  // Set only after the watchers heard OnLinkReady. The closing paths test it, so watchers that
  // never heard of the link as ready get no OnLinkClosing.
  link.watchersNotified = true;
  if (link.onConnected) {
    auto cb = static_cast<InplaceFunction<void(ErrorCode)>&&>(link.onConnected);
    cb(ErrorCode::OK);
  }
}

// Starts the close without freeing anything: it queues the bye, records the reason and sets a
// deadline. A second call returns at once, so the first reason and its details stay.
void ProtoServer::Disconnect(ProtoLink& link, ErrorCode reason, const Dict* details) {
  if (link.state == PPS_DISCONNECTING || link.state == PPS_DEAD) return;
  CORE_LOG(LOG_INFO, "ProtoServer::Disconnect: %s, %s", link.ToString().c_str(), ErrorCodeName(reason));
  // After a network failure the bye counts as already sent, which skips the send below.
  if (reason == ErrorCode::NETWORK) link.byeSent = true;
  // Taken before the state changes, because the watcher step further down needs the old answer.
  // The range test relies on the order of the state values.
  const bool wasLive = link.state >= PPS_CONNECTING && link.state <= PPS_READY;
  if (wasLive && !link.byeSent) {
    BitStream stream;
    // The body is the reason followed by a dictionary. Without details an empty one is written, so
    // the layout stays the same.
    stream.WriteUInt32(u32(reason));
    if (details)
      WriteDict(stream, *details);
    else
      WriteDict(stream, Dict());
    SendSystemMessage(link, SYS_BYE, stream.data, stream.BytesUsed());
    link.byeSent = true;
  }
  link.disconnectReason = reason;
  if (details) link.disconnectDetails.Assign(*details);
  link.state = PPS_DISCONNECTING;
  link.disconnectDeadline = Now() + kDisconnectTimeoutMs;
  // True marks a close begun on this side; OnPeerDisconnected passes false.
  if (wasLive && link.watchersNotified)
    for (ProtoLinkWatcher* w : link.watchers) w->OnLinkClosing(link, true);
  MarkLinkDirty(link);
  CountDisconnection("out", reason);
}

void ProtoServer::DisconnectPeer(const PeerID& peer, ErrorCode reason, const Dict* details) {
  if (ProtoLink* link = FindLink(peer)) Disconnect(*link, reason, details);
}

void ProtoServer::DisconnectAll(ErrorCode reason) {
  // Disconnect itself erases nothing from the table, so the walk can go on; entries go away in
  // FinishOffDeadLink.
  for (auto& e : m_linksByNetAddr) Disconnect(*e.value, reason);
}

// Removes the link from the tables and lists that point to it, then deletes it, so the caller must
// not touch the reference afterwards. The link must already be disconnecting or dead.
void ProtoServer::FinishOffDeadLink(ProtoLink& link) {
  CORE_LOG(LOG_INFO, "ProtoServer::FinishOffDeadLink: %p (%s)", static_cast<void*>(&link), link.peerId.c_str());
  CORE_CHECK(link.state >= PPS_DISCONNECTING);
  // A callback still held here means the connection attempt was never answered. The reason given
  // to Disconnect comes first, and the transport's reason stands in when that one is UNKNOWN.
  if (link.onConnected) {
    auto cb = static_cast<InplaceFunction<void(ErrorCode)>&&>(link.onConnected);
    cb(link.disconnectReason != ErrorCode::UNKNOWN ? link.disconnectReason : link.transportReason);
  }
  if (link.peerId.IsValid()) {
    m_requestsInFlight.FailPeer(link.peerId);
    // The name may be listed for a different link, whose entry must stay.
    if (FindLink(link.peerId) == &link) m_linksByNetAddr.Erase(link.peerId);
  }
  for (const ObjID& o : link.servedIds) {
    const u16 key = u16(o.idType & ObjID::kTypeHashMask);
    // With two served ids of one type, the first pass may already have erased the bucket, so the
    // second must accept finding none.
    if (auto* set = m_linksByIdType.FindValue(key)) {
      // Stepping back after an erase checks the element that moved into the slot. At i = 0 the u32
      // wraps to its maximum and ++i brings it back to 0.
      for (u32 i = 0; i < set->Size(); ++i)
        if ((*set)[i] == &link) set->EraseAt(i--);
      if (set->Empty()) m_linksByIdType.Erase(key);
    }
  }
  WritePacketsDump(link);
  if (m_transport) m_transport->DestroyPeer(link);
  RemoveFromPingWheel(link);
  RemoveFromDirty(link);
  for (u32 i = 0; i < m_finishAfterDispatch.Size(); ++i)
    if (m_finishAfterDispatch[i] == &link) m_finishAfterDispatch.EraseAt(i--);
  FreeHandshake(link);
  delete link.ws;
  delete &link;
}

// ---- events

void ProtoServer::OnPeerDisconnected(ProtoLink& link) {
  if (FindLink(link.peerId) != &link) {
    CORE_LOG(LOG_ERROR, "ProtoServer::OnPeerDisconnected: linkPtr != &link for %s", link.ToString().c_str());
    return;
  }
  // The state changes before the remaining input is handled, so a Disconnect called from a message
  // handler returns at once and sends no bye.
  if (link.state == PPS_READY) {
    link.state = PPS_DISCONNECTING;
    link.closedByPeer = true;
    // What arrived before the close is still handled.
    while (!link.inbound.Empty() && ProcessInboundData(link)) {
    }
  }
  if (link.state >= PPS_CONNECTING && link.state <= PPS_DISCONNECTING && link.watchersNotified)
    for (ProtoLinkWatcher* w : link.watchers) w->OnLinkClosing(link, false);
  // A link that was already disconnecting keeps its callback, and FinishOffDeadLink reports the
  // recorded reason to it.
  if (link.onConnected && link.state < PPS_READY) {
    auto cb = static_cast<InplaceFunction<void(ErrorCode)>&&>(link.onConnected);
    cb(link.transportReason);
  }
  link.state = PPS_DEAD;
  CORE_LOG(LOG_INFO, "ProtoServer::OnPeerDisconnected: %s, %s", link.ToString().c_str(),
           ErrorCodeName(link.transportReason));
  MarkLinkDirty(link);
  CountDisconnection("in", link.transportReason);
}

// An end of stream is the peer closing and makes the link dead at once; other codes go through
// Disconnect as a network failure. Errors on a link already closing are ignored.
void ProtoServer::OnPeerReadError(ProtoLink& link, i32 code) {
  if (link.state > PPS_READY) return;
  if (code == ProtoTransport::kEndOfStream) {
    OnPeerDisconnected(link);
    return;
  }
  CORE_LOG(LOG_WARNING, "ProtoServer::OnPeerReadError: %s, error %d", link.ToString().c_str(), int(code));
  Disconnect(link, ErrorCode::NETWORK);
}

void ProtoServer::OnPeerWriteError(ProtoLink& link, i32 code) {
  CORE_LOG(LOG_WARNING, "ProtoServer::OnPeerWriteError: %s, error %d", link.ToString().c_str(), int(code));
  // Disconnect returns early for a link that is already closing, so a peer stuck in its shutdown
  // has to be destroyed here.
  if (link.peer.state == PCS_SHUTTING_DOWN && m_transport) m_transport->DestroyPeer(link);
  Disconnect(link, ErrorCode::NETWORK);
}

void ProtoServer::OnPeerShutdownDone(ProtoLink& link, i32 code) {
  if (code != 0)
    CORE_LOG(LOG_ERROR, "ProtoTransport::ShutdownPeer( %s ): shutdown error %d", link.ToString().c_str(), int(code));
  // The peer counts as closed even when the shutdown failed, so an error doesn't leave it in
  // PCS_SHUTTING_DOWN.
  if (link.peer.state == PCS_SHUTTING_DOWN) link.peer.state = PCS_CLOSED;
  MarkLinkDirty(link);
}

// Only queues the bytes and marks the link dirty; ProcessInboundData takes them from link.inbound.
void ProtoServer::OnPeerDataRead(ProtoLink& link, const u8* bytes, u32 count) {
  if (count == 0) return;
  DumpRawTraffic(link, bytes, count, true);
  link.inbound.Append(bytes, count);
  link.bytesIn += count;
  Stats().Add("bytes-in", kStatsdMetricBytesIn, count);
  MarkLinkDirty(link);
}

void ProtoServer::OnPeerLogicalError(ProtoLink& link, PeerErrorCode code) {
  const u32 level = (code == PEC_PINGPONG_TIMEOUT || code == PEC_SOCKET_ERROR) ? LOG_WARNING : LOG_ERROR;
  CORE_LOG(level, "ProtoServer::OnPeerLogicalError: %s on %s", PeerErrorCodeName(code), link.ToString().c_str());
  link.lastError = code;
  // Codes not listed below stay NETWORK, which makes Disconnect skip the bye. A ping timeout
  // becomes CONNECTION_LOST, so a live link still tries to send one.
  ErrorCode reason = ErrorCode::NETWORK;
  if (code == PEC_OK)
    reason = ErrorCode::OK;
  else if (code == PEC_PINGPONG_TIMEOUT)
    reason = ErrorCode::CONNECTION_LOST;
  else if (code == PEC_SHUTDOWN)
    reason = ErrorCode::SERVER_SHUTDOWN;
  Disconnect(link, reason);
  char tags[64];
  std::snprintf(tags, sizeof tags, "code=%s", PeerErrorCodeName(code));
  StatsdClient::Counter(2, kStatsdCategoryProto, kStatsdMetricPeerError, 1, 1.0f, tags);
}
