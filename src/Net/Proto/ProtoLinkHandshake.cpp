// The handshake on a link: Hello, HelloAck and Fin, the identity rules and the duplicate rule.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/ProtoHandshake.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTransport.h"
#include "Net/StatsdClient.h"

namespace {
// Shared with the names of accepted WebSocket links.
u32 g_linkNameCounter = 0;
}  // namespace

// Hands out the current number and then steps the counter, so the first caller gets 0.
// ResolvePeerDuplicate draws from the same counter for the names of losing links, which keeps the
// two kinds of name from sharing a number.
u32 ProtoServer::NextLinkNameNumber() { return g_linkNameCounter++; }

// Adding a key that is already listed changes nothing. The 32 bytes are copied, so the caller's
// buffer may go away after the call.
void ProtoServer::AllowServerIdentity(const u8 publicKey[32]) {
  if (IsAllowedServerIdentity(publicKey)) return;
  IdentityKey k;
  std::memcpy(k.bytes, publicKey, 32);
  m_serverIdentities.PushBack(k);
}

// With an empty list the answer is false, so both handshake handlers then refuse a peer that
// claims a server role.
bool ProtoServer::IsAllowedServerIdentity(const u8 publicKey[32]) const {
  for (const IdentityKey& k : m_serverIdentities) {
    u8 diff = 0;
    // Differences are gathered over all 32 bytes instead of stopping at the first, so the time
    // spent on a key does not tell where it differs. Bytes 0x41 and 0x43 leave 0x02 in diff, and
    // no later byte can clear it.
    for (u32 i = 0; i < 32; ++i) diff |= u8(k.bytes[i] ^ publicKey[i]);
    if (diff == 0) return true;
  }
  return false;
}

// A rule takes part when TakeServedIds runs for a link. Links whose served IDs were taken earlier
// are not gone over again here, so rules belong before the handshakes they should affect.
void ProtoServer::AddWatchRule(const ProtoRouteQuery& rule, ProtoLinkWatcher* watcher) {
  CORE_CHECK(watcher != nullptr);
  m_watchRules.PushBack(WatchRule{rule, watcher});
}

// Replaces the link's served IDs and collects the watchers whose rules match at least one of them.
// The watcher list is not cleared here: both callers have already refused a link that had any
// watchers.
void ProtoServer::TakeServedIds(ProtoLink& link, const Vector<ObjID>& ids) {
  link.servedIds.Clear();
  for (const ObjID& o : ids) {
    link.servedIds.PushBack(o);
    for (const WatchRule& w : m_watchRules) {
      if (!w.rule.Matches(o)) continue;
      // Kept sorted, without repeats.
      u32 at = 0;
      while (at < link.watchers.Size() && link.watchers[at] < w.watcher) ++at;
      // The size test comes first so that the end of the list is never read. With watchers ordered
      // 10, 30, adding 20 stops at index 1 and gives 10, 20, 30, while adding 30 again finds its
      // equal and inserts nothing.
      if (at == link.watchers.Size() || link.watchers[at] != w.watcher) link.watchers.Insert(at, w.watcher);
    }
  }
}

// May be called more than once, since deleting null does nothing. The pointer must be cleared
// because the HelloAck and Fin handlers test it to refuse messages that arrive without a handshake
// in progress.
void ProtoServer::FreeHandshake(ProtoLink& link) {
  delete link.handshake;
  link.handshake = nullptr;
}

// Starts the handshake from the connecting side. An accepted link stays in PPS_CONNECTING, which
// is the state ProcessHandshakeHello demands, and waits for the peer's Hello.
void ProtoServer::OnPeerConnected(ProtoLink& link, bool outgoing) {
  if (link.state != PPS_CONNECTING) {
    CORE_LOG(LOG_ERROR, "ProtoServer::OnPeerConnected: %s state is not PPS_CONNECTING", link.ToString().c_str());
    Disconnect(link, ErrorCode::NETWORK);
    return;
  }
  link.outgoing = outgoing;
  StartPacketsDump(link);
  CORE_LOG(LOG_INFO, "ProtoServer::OnPeerConnected: %s", link.ToString().c_str());
  StatsdClient::Counter(3, kStatsdCategoryProto, kStatsdMetricConnection, 1, 1.0f, nullptr);
  if (!outgoing) return;
  // A WebSocket link has to finish its HTTP upgrade before binary frames may flow, so the Hello is
  // not sent here.
  if (link.ws) {
    link.state = PPS_WS_UPGRADING;
    SendWsUpgradeRequest(link);
    return;
  }
  // The state is set before SendHello because that call may disconnect the link; setting it
  // afterwards would overwrite the closing state.
  link.state = PPS_HANDSHAKE;
  SendHello(link);
}

// Creates the link's handshake record, which the link owns until FreeHandshake, and offers this
// side's role, keys, message sets with versions, and served IDs. The matching HelloAck is handled
// by ProcessHandshakeHelloAck.
void ProtoServer::SendHello(ProtoLink& link) {
  CORE_CHECK(link.handshake == nullptr);
  link.handshake = new ProtoHandshake();
  ProtoHello m;
  m.role = MyRole();
  std::memcpy(m.identityKey, m_roleProvider->GetIdentityPublicKey(), 32);
  if (!ProtoHandshakeMsg::Begin(*link.handshake, false, m.identityKey, m.ephemeralKey)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::SendHello: no random bytes for %s", link.ToString().c_str());
    Disconnect(link, ErrorCode::NETWORK);
    return;
  }
  CORE_CHECK(m_channels.Size() <= ProtoHandshakeMsg::kMaxSets);
  for (const auto& e : m_channels) m.sets.PushBack(ProtoSetVersion{e.key, e.value.version});
  for (const ObjID& o : m_servedIds) m.servedIds.PushBack(o);
  BitStream s;
  ProtoHandshakeMsg::WriteHello(s, m);
  // The recorded bytes must be exactly those sent, because the accepting side records the payload
  // as it received it.
  ProtoHandshakeMsg::Record(*link.handshake, s.data, s.BytesUsed());
  SendSystemMessage(link, SYS_HELLO, s.data, s.BytesUsed());
}

// Appends the channel of a set this server knows; false when the link was closed for a version
// mismatch.
bool ProtoServer::TakeChannels(ProtoLink& link, u32 msgSetId, bool json, bool strict) {
  // The result is used without a null test, so callers must have found msgSetId in m_channels
  // first, as both handshake handlers do.
  const ProtoChannel* channel = m_channels.Find(msgSetId);
  // The position in channelMap is the channel number carried in message headers, so the order of
  // these calls is part of the protocol. If the first set offered is unknown and the second is
  // known, the second becomes channel 0.
  link.channelMap.PushBack(ProtoChannelEntry{msgSetId, channel->factory, json});
  // JSON is the fallback for sets whose versions differ. A peer role that requires exact versions
  // gets no fallback: entries already made are dropped and the link is closed.
  if (json && strict) {
    link.channelMap.Clear();
    Disconnect(link, ErrorCode::PROTO_VERSION_MISMATCH);
    return false;
  }
  return true;
}

// Accepting side, first step: checks the claimed identity, agrees on a secret, picks the channels
// and answers with a HelloAck. The link then stays in PPS_HANDSHAKE until the Fin proves that the
// peer holds its identity key. Returns false after a protocol failure, and true when the message
// was dealt with, even if that closed the link.
bool ProtoServer::ProcessHandshakeHello(ProtoLink& link, const u8* payload, u32 length) {
  if (link.state != PPS_CONNECTING) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHello: link.state != PPS_CONNECTING on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  // Moving on at once means a second Hello on the same link fails the state test above.
  link.state = PPS_HANDSHAKE;
  if (!link.channelMap.Empty() || !link.watchers.Empty() || link.handshake) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHello: !link.channelMap.entries.empty() on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  ProtoHello hello;
  BitStream in(payload, length);
  const PeerErrorCode err = ProtoHandshakeMsg::ReadHello(in, hello);
  if (err != PEC_OK) return FailProtocol(link, err);
  link.peerRole = hello.role;
  // A server role needs a listed identity key, while other roles may come with any key. The key is
  // merely claimed at this point; its proof comes with the Fin.
  if (m_roleProvider->IsServer(hello.role) && !IsAllowedServerIdentity(hello.identityKey)) {
    CORE_LOG(LOG_ERROR,
             "ProtoServer::ProcessHandshakeHello: role %u claimed by an identity key that may not hold it on %s",
             hello.role, link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_SIGNATURE);
  }
  link.serverRoleGranted = m_roleProvider->IsServer(hello.role);
  link.handshake = new ProtoHandshake();
  ProtoHandshake& hs = *link.handshake;
  std::memcpy(hs.remoteIdentityKey, hello.identityKey, 32);
  ProtoHelloAck ack;
  ack.role = MyRole();
  std::memcpy(ack.identityKey, m_roleProvider->GetIdentityPublicKey(), 32);
  if (!ProtoHandshakeMsg::Begin(hs, true, ack.identityKey, ack.ephemeralKey) ||
      !ProtoHandshakeMsg::Agree(hs, hello.ephemeralKey)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHello: no shared secret with %s", link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_SIGNATURE);
  }
  // Both sides record the Hello and then the HelloAck before deriving keys. This order has to stay
  // the same on both sides.
  ProtoHandshakeMsg::Record(hs, payload, length);
  const bool strict = m_roleProvider->RequireExactVersions(link.peerRole);
  for (const ProtoSetVersion& v : hello.sets) {
    const ProtoChannel* channel = m_channels.Find(v.msgSetId);
    if (!channel) continue;  // a set this side does not speak
    // Differing versions select JSON for that set. A false result means TakeChannels has already
    // closed the link, so true is returned rather than reporting a second failure.
    if (!TakeChannels(link, v.msgSetId, channel->version != v.version, strict)) return true;
  }
  if (link.channelMap.Empty()) return FailProtocol(link, PEC_NO_PROTO_MATCH);
  TakeServedIds(link, hello.servedIds);
  IndexServedIds(link);
  CORE_LOG(LOG_INFO, "ProtoServer::ProcessHandshakeHello: %s->%s, %u channels", m_myPeerId.c_str(),
           link.ToString().c_str(), link.channelMap.Size());
  // The proof covers both identity keys and this side's fresh ephemeral key, which ties it to this
  // pair of peers and this handshake. VerifyProof on the connecting side must be given the same
  // three values in the same order.
  ProtoHandshakeMsg::SignProof(ack.signature, m_roleProvider->GetIdentitySecretKey(), ack.identityKey,
                               hs.remoteIdentityKey, ack.ephemeralKey);
  // Announced in channelMap order, because the peer builds its own map by walking this list and
  // both sides must number the channels alike.
  for (const ProtoChannelEntry& e : link.channelMap)
    ack.channels.PushBack(ProtoChannelAnnounce{e.msgSetId, u8(e.useJson ? PMF_JSON : PMF_BINARY)});
  for (const ObjID& o : m_servedIds) ack.servedIds.PushBack(o);
  ack.ownPeerId = m_myPeerId;
  // The name this side uses for the link is offered to the peer, which adopts it if it has no ID
  // of its own.
  ack.givenPeerId = link.peerId;
  BitStream out;
  ProtoHandshakeMsg::WriteHelloAck(out, ack);
  ProtoHandshakeMsg::Record(hs, out.data, out.BytesUsed());
  // Keys are ready before the Fin arrives, but link.encrypted is not set until then. The HelloAck
  // itself goes out unsealed, as system messages do.
  ProtoHandshakeMsg::DeriveKeys(hs, link.sendKey, link.recvKey);
  SendSystemMessage(link, SYS_HELLO_ACK, out.data, out.BytesUsed());
  return true;
}

// Connecting side, second step: verifies the answer, mirrors the channel map, settles the peer IDs
// and sends the Fin. This side becomes ready right after queuing the Fin, without waiting for a
// reply.
bool ProtoServer::ProcessHandshakeHelloAck(ProtoLink& link, const u8* payload, u32 length) {
  if (link.state != PPS_HANDSHAKE || !link.handshake || link.handshake->isServerSide) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHelloAck: link.state != PPS_HANDSHAKE (or another thing) on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  if (!link.channelMap.Empty() || !link.watchers.Empty()) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHelloAck: !link.channelMap.entries.empty() on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  ProtoHandshake& hs = *link.handshake;
  ProtoHelloAck ack;
  BitStream in(payload, length);
  const PeerErrorCode err = ProtoHandshakeMsg::ReadHelloAck(in, ack);
  if (err != PEC_OK) return FailProtocol(link, err);
  link.peerRole = ack.role;
  std::memcpy(hs.remoteIdentityKey, ack.identityKey, 32);
  if (m_roleProvider->IsServer(ack.role) && !IsAllowedServerIdentity(ack.identityKey)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHelloAck: remote sent wrong identity on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_SIGNATURE);
  }
  if (!ProtoHandshakeMsg::VerifyProof(ack.signature, ack.identityKey, hs.ownIdentityKey, ack.ephemeralKey)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHelloAck: remote identity confirmation failed on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_SIGNATURE);
  }
  link.serverRoleGranted = m_roleProvider->IsServer(ack.role);
  if (!ProtoHandshakeMsg::Agree(hs, ack.ephemeralKey)) return FailProtocol(link, PEC_BAD_SIGNATURE);
  ProtoHandshakeMsg::Record(hs, payload, length);
  ProtoHandshakeMsg::DeriveKeys(hs, link.sendKey, link.recvKey);
  const bool strict = m_roleProvider->RequireExactVersions(link.peerRole);
  for (const ProtoChannelAnnounce& c : ack.channels) {
    // An unknown set cannot be skipped as in the Hello, since leaving it out would shift the
    // numbers of the channels after it.
    if (!m_channels.Find(c.msgSetId)) {
      CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeHelloAck: !pde on %s", link.ToString().c_str());
      return FailProtocol(link, PEC_BAD_CHANNEL_ID);
    }
    if (!TakeChannels(link, c.msgSetId, c.format == PMF_JSON, strict)) return true;
  }
  if (link.channelMap.Empty()) return FailProtocol(link, PEC_NO_PROTO_MATCH);
  TakeServedIds(link, ack.servedIds);
  // An ID claimed by the peer replaces the link's provisional name. Only server roles may claim
  // one, and a claim equal to our own ID means this server has reached itself.
  if (ack.ownPeerId.IsValid()) {
    if (!m_roleProvider->IsServer(link.peerRole)) {
      CORE_LOG(LOG_WARNING, "ProtoServer::ProcessHandshakeHelloAck: link %s tried to claim PeerID %s",
               link.ToString().c_str(), ack.ownPeerId.c_str());
      Disconnect(link, ErrorCode::PROTO_PEER_DUP);
      return true;
    }
    if (ack.ownPeerId == m_myPeerId) {
      CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: remotePeerId == m_myPeerId on %s",
               link.ToString().c_str());
      return FailProtocol(link, PEC_BAD_PEER_STATE);
    }
    ProtoLink* other = FindLink(ack.ownPeerId);
    if (!other) {
      RenameLink(link, ack.ownPeerId);
    } else if (other != &link) {
      ResolvePeerDuplicate(link, *other);
      // The duplicate rule closed this link in favor of the older one, so no Fin may follow.
      if (link.state == PPS_DISCONNECTING) return true;
    }
  }
  // A side without an ID takes the one the peer gave it. This has to happen before the Fin is
  // built, since the Fin carries m_myPeerId.
  if (!m_myPeerId.IsValid()) {
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessHandshakeHelloAck: accepting new PeerId %s", ack.givenPeerId.c_str());
    m_myPeerId = ack.givenPeerId;
  }
  if (!link.peerId.IsValid() || !m_myPeerId.IsValid()) {
    CORE_LOG(LOG_INFO, "ProtoServer::ProcessHandshakeHelloAck: !link.peerId.IsValid() || !m_myPeerId.IsValid() for %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  IndexServedIds(link);
  ProtoFin fin;
  // Signs over the client's ephemeral key, where the HelloAck proof used the server's.
  ProtoHandshakeMsg::SignProof(fin.signature, m_roleProvider->GetIdentitySecretKey(), hs.ownIdentityKey,
                               hs.remoteIdentityKey, hs.clientEphemeralKey);
  fin.ownPeerId = m_myPeerId;
  BitStream out;
  ProtoHandshakeMsg::WriteFin(out, fin);
  SendSystemMessage(link, SYS_FIN, out.data, out.BytesUsed());
  link.encrypted = ShouldBeSecure(link);
  MakeLinkReady(link);
  return true;
}

// Accepting side, last step: the verified signature shows that the peer holds the key named in its
// Hello, and then the ID it reports decides how the link becomes ready.
bool ProtoServer::ProcessHandshakeFin(ProtoLink& link, const u8* payload, u32 length) {
  if (link.state != PPS_HANDSHAKE || !link.handshake || !link.handshake->isServerSide) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: link.state != PPS_HANDSHAKE on %s", link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  if (link.channelMap.Empty()) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: link.channelMap.entries.empty() on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  ProtoHandshake& hs = *link.handshake;
  ProtoFin fin;
  BitStream in(payload, length);
  const PeerErrorCode err = ProtoHandshakeMsg::ReadFin(in, fin);
  if (err != PEC_OK) return FailProtocol(link, err);
  if (!ProtoHandshakeMsg::VerifyProof(fin.signature, hs.remoteIdentityKey, hs.ownIdentityKey, hs.clientEphemeralKey)) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: remote identity confirmation failed on %s",
             link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_SIGNATURE);
  }
  if (fin.ownPeerId == m_myPeerId) {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: remotePeerId == m_myPeerId on %s", link.ToString().c_str());
    return FailProtocol(link, PEC_BAD_PEER_STATE);
  }
  link.encrypted = ShouldBeSecure(link);
  // The peer kept the name given in the HelloAck, so nothing needs renaming. Otherwise it must be
  // a server with a valid ID, or the link is closed.
  if (fin.ownPeerId == link.peerId) {
    MakeLinkReady(link);
  } else if (m_roleProvider->IsServer(link.peerRole) && fin.ownPeerId.IsValid()) {
    ProtoLink* other = FindLink(fin.ownPeerId);
    if (!other) {
      RenameLink(link, fin.ownPeerId);
      MakeLinkReady(link);
    } else {
      ResolvePeerDuplicate(link, *other);
      // Either link may hold the ID now, so it is looked up again. The state test keeps a survivor
      // that is already ready from being made ready twice.
      ProtoLink* winner = FindLink(fin.ownPeerId);
      if (winner && winner->state == PPS_HANDSHAKE) MakeLinkReady(*winner);
    }
  } else {
    CORE_LOG(LOG_ERROR, "ProtoServer::ProcessHandshakeFin: !ShouldBeSecure || !IsServer from %s",
             link.ToString().c_str());
    Disconnect(link, ErrorCode::GENERIC);
  }
  return true;
}

// Decides between two links to the same peer, n being the new one. With opposite directions, the
// link dialed by the side with the lower ID hash stays, so both servers keep the same connection;
// with equal directions the old one stays.
void ProtoServer::ResolvePeerDuplicate(ProtoLink& n, ProtoLink& o) {
  const PeerID remote = o.peerId;
  const bool remoteAbove = remote.Hash() > m_myPeerId.Hash();
  // With our hash 10 and the remote's 20, remoteAbove is true and the new link wins if we dialed
  // it. On the remote, remoteAbove is false and the new link wins if it was accepted there, which
  // is the same connection.
  const bool newSurvives = n.outgoing != o.outgoing && (remoteAbove ? !o.outgoing : o.outgoing);
  const char sign = remoteAbove ? '>' : '<';
  if (!newSurvives) {
    CORE_LOG(LOG_INFO,
             "ProtoServer::ProcessHandshakeHelloAck: server interconnection: (%s %c %s), kicking NEW one (%s) in favor "
             "of (%s)",
             remote.c_str(), sign, m_myPeerId.c_str(), n.ToString().c_str(), o.ToString().c_str());
    Disconnect(n, ErrorCode::PROTO_PEER_DUP);
    return;
  }
  CORE_LOG(LOG_INFO,
           "ProtoServer::ProcessHandshakeHelloAck: server interconnection: (%s %c %s), kicking OLD one (%s) in favor "
           "of (%s)",
           remote.c_str(), sign, m_myPeerId.c_str(), o.ToString().c_str(), n.ToString().c_str());
  StaticString<255> loser;
  loser.Format("%s-peerdup-%u", o.peerId.c_str(), g_linkNameCounter++);
  // The loser gives up the ID before the new link takes it, so two links never share it. A loser
  // named X with counter 7 becomes X-peerdup-7. The ID was copied into remote earlier because this
  // rename changes o.
  RenameLink(o, PeerID(loser.View()));
  Disconnect(o, ErrorCode::PROTO_PEER_DUP);
  RenameLink(n, remote);
}
