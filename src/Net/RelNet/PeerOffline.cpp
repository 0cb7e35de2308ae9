// Offline datagrams of the peer: the connection handshake with path-size probing and the security
// fields, the refusals, the connection request and acceptance, unconnected ping and pong, out-of-band
// data, and the access lists (bans, security exceptions, accept password).
#include <cstring>

#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/SecureHandshake.h"

namespace RelNet {
namespace {

// The length test comes first so that a short datagram is not read past its end.
bool MarkerAt(const u8* data, u32 length, u32 offset) {
  return length >= offset + 16 && std::memcmp(data + offset, kOfflineMarker, 16) == 0;
}

// Half-open incoming slots (created by a request, not connected yet) that one IPv4 address may hold
// at a time. A handshake finishes within a round trip, so even several players behind one NAT
// address seldom hold more than one or two at once; without a cap, one source sending requests from
// fresh ports takes every free slot for the 10 s a half-open slot lives.
constexpr u32 kMaxHalfOpenPerAddress = 4;

// Reads little-endian: the loop starts at p[7] and shifts down to p[0], so bytes 01 00 00 00 00 00
// 00 00 give 1. The caller must make sure that 8 bytes are present.
u64 ReadU64At(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Which received datagrams are offline messages.
bool IsOfflineDatagram(const u8* data, u32 length) {
  // Tiny datagrams count as offline whatever they contain; this also covers length 0, where
  // data[0] must not be read. OfflineHandler drops them after telling the plugins.
  if (length <= 2) return true;
  switch (data[0]) {
    case MessageId::UnconnectedPing:
    case MessageId::UnconnectedPingOpenOnly:
    // One id byte and an 8-byte field (the time of a ping, the GUID of out-of-band data) put the
    // marker at 9, so 9 + 16 = 25 bytes is the minimum.
    case MessageId::OutOfBand: return length >= 25 && MarkerAt(data, length, 9);
    // A pong carries id, echoed time and GUID before the marker: 1 + 8 + 8 = 17, and 17 + 16 = 33.
    case MessageId::UnconnectedPong: return length >= 33 && MarkerAt(data, length, 17);
    case MessageId::OpenRequest1:
    case MessageId::OpenReply1:
    case MessageId::OpenRequest2:
    case MessageId::OpenReply2:
    case MessageId::ConnectFailed:
    case MessageId::AlreadyConnected:
    case MessageId::NoFreeSlots:
    case MessageId::Banned:
    // The marker follows the id directly and ends at byte 17. The other 8 bytes asked for hold the
    // sender's GUID in the replies and refusals.
    case MessageId::TooSoonFromAddress: return length >= 25 && MarkerAt(data, length, 1);
    // The version byte after the id moves the marker to 2, and the message has no variable part: 1
    // + 1 + 16 + 8 = 26 exactly.
    case MessageId::WrongProtocol: return length == 26 && MarkerAt(data, length, 2);
    default: return false;
  }
}

// Common exit for the offline sends except the connection probes, which call the socket
// themselves. On the update thread the link plugins are called directly; other threads reach the
// reliability plugins through an AppPlugins object, which lives until the loop ends. Plugins get
// the length in bits, so 25 bytes are reported as 200.
void RelPeer::SendOfflineDatagram(RelNetSocket2* socket, const SystemAddress& to, const u8* data, u32 length, int ttl) {
  if (OnUpdateThread()) {
    for (u32 i = 0; i < m_linkPlugins.Size(); ++i) m_linkPlugins[i]->RawDatagramSent(data, length * 8, to);
  } else if (AppPlugins plugins{*this}) {
    for (u32 i = 0; i < m_pluginsReliability.Size(); ++i)
      m_pluginsReliability[i]->RawDatagramSent(data, length * 8, to);
  }
  if (!socket || length == 0) return;
  SocketSendParameters sp;
  sp.data = data;
  sp.length = static_cast<int>(length);
  sp.destination = to;
  sp.ttl = ttl;
  socket->Send(sp, __FILE__, __LINE__);
}

void RelPeer::ReplyOffline(RelNetSocket2* socket, const SystemAddress& to, BitStream& s) {
  SendOfflineDatagram(socket, to, s.Data(), s.BytesUsed(), 0);
}

// Counts fully connected links that the other side opened. Half-open slots and our own outgoing
// connections are left out, so with a limit of 8, seven such links and three half-open ones still
// leave room. A limit of 0 refuses everyone.
bool RelPeer::AcceptsIncoming() {
  u32 incoming = 0;
  for (u32 i = 0; i < m_activeCount; ++i) {
    RemoteSystem* rs = m_activeSlots[i];
    if (rs->active.load() && rs->linkState.load() == LinkState::Connected && !rs->weInitiated) ++incoming;
  }
  return incoming < m_incomingLimit;
}

// Returns true when the datagram has been dealt with and false when it belongs to normal connected
// traffic. A banned sender gives true with *isOffline still false, even if its datagram was an
// offline message.
bool RelPeer::OfflineHandler(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket,
                             bool* isOffline) {
  *isOffline = false;
  // The list is looked at before the address is put in text: an empty one is the usual case and
  // FindBan would answer none for it anyway. An automatic ban refuses new connection attempts only:
  // it answers one bad handshake, and other systems behind that address (or a forged source) keep
  // their established connections.
  BanKind ban = m_banCount.load(std::memory_order_relaxed) != 0 ? FindBan(sender.ToText(false)) : BanKind::None;
  // The marker is required as well as the id, so connected traffic that happens to start with the
  // same byte is not taken for a connection attempt.
  auto attempt = [&] {
    return length > 0 && (data[0] == MessageId::OpenRequest1 || data[0] == MessageId::OpenRequest2) &&
           IsOfflineDatagram(data, length);
  };
  if (ban == BanKind::Application || (ban == BanKind::Automatic && attempt())) {
    // This path returns before the general plugin call further down, so the plugins are told of
    // the refused datagram here.
    for (u32 i = 0; i < m_linkPlugins.Size(); ++i) m_linkPlugins[i]->RawDatagramReceived(data, 8 * length, sender);
    BitStream reply;
    reply.WriteU8(MessageId::Banned);
    reply.WriteBytes(kOfflineMarker, 16);
    reply.WriteU64(m_myGuid.value);
    ReplyOffline(socket, sender, reply);
    return true;
  }
  if (!IsOfflineDatagram(data, length)) return false;
  *isOffline = true;
  for (u32 i = 0; i < m_linkPlugins.Size(); ++i) m_linkPlugins[i]->RawDatagramReceived(data, 8 * length, sender);
  // Must come before the switch: these datagrams hold no marker or fields for the handlers to
  // read. The 2-byte message of SendTtlProbe ends here.
  if (length <= 2) return true;
  switch (data[0]) {
    case MessageId::UnconnectedPing:
    case MessageId::UnconnectedPingOpenOnly: OnUnconnectedPing(sender, data, length, socket); break;
    case MessageId::UnconnectedPong: OnUnconnectedPong(sender, data, length); break;
    case MessageId::OutOfBand: OnOutOfBand(sender, data, length); break;
    case MessageId::OpenRequest1: OnOpenRequest1(sender, data, length, socket); break;
    case MessageId::OpenReply1: OnOpenReply1(sender, data, length, socket); break;
    case MessageId::OpenRequest2: OnOpenRequest2(sender, data, length, socket); break;
    case MessageId::OpenReply2: OnOpenReply2(sender, data, length, socket); break;
    case MessageId::ConnectFailed:
    case MessageId::AlreadyConnected:
    case MessageId::NoFreeSlots:
    case MessageId::Banned:
    case MessageId::WrongProtocol:
    case MessageId::TooSoonFromAddress: OnRefusal(sender, data, length); break;
    default: break;
  }
  return true;
}

// ---- the client's probes ---------------------------------------------------------------------------

void RelPeer::SendOpenRequest1(PendingConnect* r, u64 nowMs) {
  // The attempts are divided into thirds, each with a smaller probe. With 7 attempts third is 2:
  // requests 0 and 1 use 1350, 2 and 3 use 1300, and 4 to 6 use 1200, where the clamp below keeps
  // request 6 from indexing past the table.
  u32 third = r->attemptCount / 3;
  if (third == 0) third = 1;  // fewer than three attempts: every request uses the largest probe
  u32 k = r->requestsMade / third;
  if (k > 2) k = 2;
  // Counted and rescheduled before the socket is looked up, so an attempt without a usable socket
  // still runs through its requests.
  r->requestsMade = static_cast<u8>(r->requestsMade + 1);
  r->nextRequestMs = nowMs + r->attemptIntervalMs;
  u8 msg[kMaxDatagramBytes];
  // The probe sizes include the IP and UDP headers, so 1350 becomes 1322 bytes of payload. The
  // zero padding carries the test: the server derives the path size from the datagram's length.
  u32 size = kProbeSizes[k] - kUdpHeaderBytes;
  std::memset(msg, 0, size);
  msg[0] = MessageId::OpenRequest1;
  std::memcpy(msg + 1, kOfflineMarker, 16);
  msg[17] = kProtocolVersion;
  RelNetSocket2* socket =
      r->socket ? r->socket : (r->socketIndex < m_sockets.Size() ? m_sockets[r->socketIndex] : nullptr);
  if (!socket) return;
  // Without this, an oversized probe could be fragmented on the way and still arrive, and a path
  // too narrow for it would look wide enough. The flag is set back after the send because the
  // socket carries other traffic too.
  socket->SetNoFragment(true);
  u64 t0 = NowMilliseconds();
  for (u32 i = 0; i < m_linkPlugins.Size(); ++i) m_linkPlugins[i]->RawDatagramSent(msg, size * 8, r->address);
  SocketSendParameters sp;
  sp.data = msg;
  sp.length = static_cast<int>(size);
  sp.destination = r->address;
  int result = socket->Send(sp, __FILE__, __LINE__);
  // The local stack refused the size, so the remaining requests of this third would fail alike.
  // With 12 attempts and k = 0 the count jumps to 4, and the next request, due at once, uses 1300.
  if (result == -kSendResultMessageTooLarge) {
    r->requestsMade = static_cast<u8>((k + 1) * third);
    r->nextRequestMs = nowMs;
  } else if (NowMilliseconds() - t0 > 100) {
    // The send itself blocked for over 100 ms. With 12 attempts, a count below 8 jumps to 8, the
    // first request with the smallest probe; from 8 on, the count is put past attemptCount, which
    // uses up the attempt.
    if (third * 2 > r->requestsMade) {
      r->requestsMade = static_cast<u8>(third * 2);
      r->nextRequestMs = nowMs;
    } else {
      r->requestsMade = static_cast<u8>(r->attemptCount + 1);
    }
  }
  socket->SetNoFragment(false);
}

// ---- server: request 5 -----------------------------------------------------------------------------

void RelPeer::OnOpenRequest1(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket) {
  if (length <= 17) return;
  BitStream reply;
  // The refusal carries our own version in byte 1, ahead of the marker. IsOfflineDatagram and
  // OnRefusal both rely on this shifted layout.
  if (data[17] != kProtocolVersion) {
    reply.WriteU8(MessageId::WrongProtocol);
    reply.WriteU8(kProtocolVersion);
    reply.WriteBytes(kOfflineMarker, 16);
    reply.WriteU64(m_myGuid.value);
    ReplyOffline(socket, sender, reply);
    return;
  }
  reply.WriteU8(MessageId::OpenReply1);
  reply.WriteBytes(kOfflineMarker, 16);
  reply.WriteU64(m_myGuid.value);
  // No slot is taken for the sender at this stage. The cookie is made from m_cookieKey and the
  // sender's address, and OnOpenRequest2 checks it with the same two values when the client
  // returns it.
  if (m_securityOn) {
    reply.WriteU8(1);
    reply.WriteU32(IssueCookie(m_cookieKey, sender));
    reply.WriteBytes(m_myPublicKey, 64);
  } else {
    reply.WriteU8(0);
  }
  // The request's own length shows what the path carried: 1172 bytes plus 28 for headers gives
  // 1200. The cap keeps a longer datagram from raising the result above 1350.
  u32 agreed = length + kUdpHeaderBytes;
  if (agreed > kProbeSizes[0]) agreed = kProbeSizes[0];
  reply.WriteU16(static_cast<u16>(agreed));
  // The reply is padded to the size of the request and sent unfragmented, so the way back is
  // tested with the same size.
  reply.PadToBytes(agreed - kUdpHeaderBytes);
  if (socket) socket->SetNoFragment(true);
  ReplyOffline(socket, sender, reply);
  if (socket) socket->SetNoFragment(false);
}

// ---- client: reply 6 -------------------------------------------------------------------------------

void RelPeer::OnOpenReply1(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket) {
  BitStream in(data, length, false);
  // Skips the id and the 16-byte marker, which IsOfflineDatagram has already checked.
  in.IgnoreBits(8 * 17);
  u64 serverGuidValue;
  u8 securityFlag;
  if (!in.ReadU64(&serverGuidValue) || !in.ReadU8(&securityFlag)) return;
  RelNetGUID serverGuid;
  serverGuid.value = serverGuidValue;
  u32 cookie = 0;
  if (securityFlag == 1 && !in.ReadU32(&cookie)) return;
  // The field order must match what OnOpenRequest2 reads: cookie, key flag and challenge if the
  // server has security on, then address, path size and GUID.
  BitStream out;
  out.WriteU8(MessageId::OpenRequest2);
  out.WriteBytes(kOfflineMarker, 16);
  if (securityFlag == 1) out.WriteU32(cookie);

  // Locked by hand rather than with a guard because several exits must unlock before they queue a
  // packet. Each return from here on has to release it.
  m_pendingConnectsLock.lock();
  PendingConnect* r = nullptr;
  for (u32 i = 0; i < m_pendingConnects.Size() && !r; ++i)
    if (m_pendingConnects[i]->address == sender) r = m_pendingConnects[i];
  if (!r) {
    m_pendingConnectsLock.unlock();
    return;
  }
  if (securityFlag == 1) {
    u8 key[64];
    if (!in.ReadBytes(key, 64)) {
      m_pendingConnectsLock.unlock();
      return;
    }
    if (r->clientHandshake) {
      // In this mode the key the server offers becomes the expected one, so the comparison below
      // matches. In the other modes the offered key must equal the one the attempt already holds.
      if (r->keyMode == KeyMode::AcceptAnyKey) {
        std::memcpy(r->expectedServerKey, key, 64);
        if (!ClientAcceptServerKey(r)) {
          m_pendingConnectsLock.unlock();
          return;
        }
      }
      if (!SecureEqual(key, r->expectedServerKey, 64)) {
        // The address is copied while the lock is held, since another thread may free the entry as
        // soon as it is released.
        SystemAddress a = r->address;
        m_pendingConnectsLock.unlock();
        QueueLocalPacket(MessageId::KeyMismatch, a, serverGuid);
        return;
      }
      out.WriteU8(1);
      out.WriteBytes(r->challenge, 64);
    } else {
      // We have no key for this server. OnOpenRequest2 goes on with a 0 only if our address is
      // among its security exceptions.
      out.WriteU8(0);
    }
  } else if (r->clientHandshake) {
    // The server offers no security but this attempt was set up with a key, so it is not continued
    // in the clear; the application is told instead.
    SystemAddress a = r->address;
    m_pendingConnectsLock.unlock();
    QueueLocalPacket(MessageId::WeNeedSecurity, a, serverGuid);
    return;
  }
  u16 agreed;
  if (!in.ReadU16(&agreed)) {
    m_pendingConnectsLock.unlock();
    return;
  }
  out.WriteSystemAddress(r->address);
  out.WriteU16(agreed);
  out.WriteU64(m_myGuid.value);
  // Start of the round-trip measurement that OnOpenReply2 completes. A repeated reply 6 sends
  // request 7 again and restarts the clock.
  r->request2SentUs = NowMicroseconds();
  m_pendingConnectsLock.unlock();
  ReplyOffline(socket, sender, out);
}

// ---- server: request 7 -----------------------------------------------------------------------------

void RelPeer::OnOpenRequest2(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket) {
  BitStream in(data, length, false);
  in.IgnoreBits(8 * 17);
  bool requiresSecurity = false;
  u8 challenge[64];
  bool haveChallenge = false;
  // These fields are in the request only if our reply 6 announced security, so they are read under
  // the same condition.
  if (m_securityOn) {
    requiresSecurity = !IsSecurityException(sender.ToText(false));
    u32 cookie;
    // A valid cookie shows that the sender received our reply at this address. It is checked
    // before any slot is assigned, so a forged source costs no slot.
    if (!in.ReadU32(&cookie) || !VerifyCookie(m_cookieKey, sender, cookie)) return;
    u8 flag;
    if (!in.ReadU8(&flag)) return;
    if (flag == 0 && requiresSecurity) return;
    if (flag == 1) {
      // Read even when security is not required of this sender, because the address, path size and
      // GUID come after it.
      if (!in.ReadBytes(challenge, 64)) return;
      haveChallenge = true;
    }
  }
  SystemAddress binding;
  u16 agreed;
  u64 clientGuidValue;
  if (!in.ReadSystemAddress(&binding) || !in.ReadU16(&agreed) || !in.ReadU64(&clientGuidValue)) return;
  RelNetGUID clientGuid;
  clientGuid.value = clientGuidValue;

  // The request is compared with existing slots by address and by GUID. A lookup that finds an
  // inactive slot counts as no match.
  RemoteSystem* slotA = LookupIndex(sender);
  if (slotA && !slotA->active.load()) slotA = nullptr;
  RemoteSystem* slotG = ActiveSlotByGuid(clientGuid);
  // 0 means a new client and 1 a repeated request for the same unverified slot. 2 means both match
  // but in different slots or past that state, 3 that the GUID is in use from another address, and
  // 4 that the address is in use by another GUID. The last three are refused as already connected.
  int outcome = 0;
  if (slotA && slotG)
    outcome = (slotA == slotG && slotA->linkState.load() == LinkState::Unverified) ? 1 : 2;
  else if (slotG)
    outcome = 3;
  else if (slotA)
    outcome = 4;

  // Built before the outcome is examined because a repeated request and a new slot send the same
  // reply.
  BitStream reply;
  reply.WriteU8(MessageId::OpenReply2);
  reply.WriteBytes(kOfflineMarker, 16);
  reply.WriteU64(m_myGuid.value);
  reply.WriteSystemAddress(sender);
  reply.WriteU16(agreed);
  reply.WriteBool(requiresSecurity);
  if (outcome == 1) {
    if (requiresSecurity) {
      reply.AlignWrite();
      // The answer kept in the slot is sent again instead of processing the challenge a second
      // time, so the keys already set up for the slot stay valid.
      reply.WriteBytes(slotA->securityAnswer, 128);
    }
    // The client asks again when our reply was lost: the request answers this reply.
    slotA->openReplySentUs = NowMicroseconds();
    ReplyOffline(socket, sender, reply);
    return;
  }
  // Id, marker and GUID make 25 bytes, the minimum IsOfflineDatagram accepts for these ids;
  // OnRefusal reads the GUID at 17.
  auto refuse = [&](u8 id) {
    BitStream r;
    r.WriteU8(id);
    r.WriteBytes(kOfflineMarker, 16);
    r.WriteU64(m_myGuid.value);
    ReplyOffline(socket, sender, r);
  };
  if (outcome != 0) {
    refuse(MessageId::AlreadyConnected);
    return;
  }
  if (!AcceptsIncoming()) {
    refuse(MessageId::NoFreeSlots);
    return;
  }
  // Counts the incoming slots of this IP whatever their port. A slot can add to both totals: one
  // by link state, the other until it is admitted.
  u32 halfOpen = 0, unadmitted = 0;
  for (u32 i = 0; i < m_activeCount; ++i) {
    const RemoteSystem* o = m_activeSlots[i];
    LinkState ls = o->linkState.load();
    if (!o->active.load() || o->weInitiated || o->address.ip != sender.ip) continue;
    if (ls == LinkState::Unverified || ls == LinkState::HandlingRequest) ++halfOpen;
    if (!o->admitted.load()) ++unadmitted;
  }
  // Silent: a flooding source learns nothing, and a neighbour behind the same address goes on
  // with its next request. Whole connections count too until the application admits them: an
  // address that finishes its handshakes but never logs in would otherwise hold every free slot.
  const u32 beforeAdmission = m_connectionsBeforeAdmission.load(std::memory_order_relaxed);
  // With four half-open slots the fifth request is dropped. A setting of 0 switches the admission
  // limit off.
  if (halfOpen >= kMaxHalfOpenPerAddress || (beforeAdmission && unadmitted >= beforeAdmission)) return;
  bool recently;
  RemoteSystem* rs = AssignSlot(sender, socket, agreed, clientGuid, requiresSecurity, &recently);
  // Tested before the null check so that a quick reconnect is not reported as a full server.
  if (recently) {
    refuse(MessageId::TooSoonFromAddress);
    return;
  }
  // Every slot taken (by connections we made, or ones still being set up): the requester learns
  // that the server is full instead of waiting out its attempts.
  if (!rs) {
    refuse(MessageId::NoFreeSlots);
    return;
  }
  // The slot counts as unadmitted in the loop above until this is set to true.
  rs->admitted.store(false);
  if (requiresSecurity) {
    // haveChallenge is false here when the flag was neither 0 nor 1. On failure the slot is given
    // back at once; otherwise it would count against the sender's half-open limit.
    if (!haveChallenge || !ServerProcessChallenge(m_serverHandshake, challenge, rs->securityAnswer, &rs->reliability)) {
      ReleaseSlotNow(rs);
      return;
    }
    reply.AlignWrite();
    reply.WriteBytes(rs->securityAnswer, 128);
  }
  // ParseConnectRequest measures the round trip from this moment.
  rs->openReplySentUs = NowMicroseconds();
  ReplyOffline(socket, sender, reply);
}

// ---- client: reply 8 -------------------------------------------------------------------------------

void RelPeer::OnOpenReply2(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket) {
  BitStream in(data, length, false);
  in.IgnoreBits(8 * 17);
  u64 serverGuidValue;
  SystemAddress binding;
  u16 agreed;
  bool securityBit;
  if (!in.ReadU64(&serverGuidValue) || !in.ReadSystemAddress(&binding) || !in.ReadU16(&agreed) ||
      !in.ReadBool(&securityBit))
    return;
  // Filled only if the security bit is set; the check further down tests that bit before it passes
  // the answer on.
  u8 answer[128];
  if (securityBit && !in.ReadBytes(answer, 128)) return;
  RelNetGUID serverGuid;
  serverGuid.value = serverGuidValue;

  m_pendingConnectsLock.lock();
  PendingConnect* r = nullptr;
  for (u32 i = 0; i < m_pendingConnects.Size() && !r; ++i)
    if (m_pendingConnects[i]->address == sender) r = m_pendingConnects[i];
  if (!r) {
    m_pendingConnectsLock.unlock();
    return;
  }
  if (securityBit && !r->clientHandshake) {
    // The server demands security and this attempt has no key. The second byte tells the cases
    // apart: 0 here, 1 and 2 from the server in ParseConnectRequest.
    SystemAddress a = r->address;
    m_pendingConnectsLock.unlock();
    u8 msg[2] = {MessageId::PeerNeedsPublicKey, 0};
    QueueNotification(msg, 2, a, serverGuid, true);
    return;
  }
  // Used outside the lock from here on (keys, the connection request, sends): an application
  // thread's CancelConnect must not free it meanwhile.
  r->inUse = true;
  m_pendingConnectsLock.unlock();

  // Tells EndPendingUse whether to remove the attempt. It stays true when no slot could be had, so
  // that ends the attempt as well.
  bool finished = true;
  RemoteSystem* rs = LookupIndex(sender);
  if (rs && !rs->active.load()) rs = nullptr;
  bool recently = false;
  // An active slot for this address is used again, so a repeated reply does not take a second one.
  if (!rs) rs = AssignSlot(sender, r->socket ? r->socket : socket, agreed, serverGuid, securityBit, &recently);
  if (!rs && !recently) QueueLocalPacket(MessageId::ConnectFailed, r->address, serverGuid);
  if (rs) {
    bool ok = true;
    if (r->clientHandshake) {
      // An attempt with a key fails if the server left the security bit clear, so a server cannot
      // talk the client out of encryption.
      ok = securityBit && ClientProcessAnswer(r, answer, &rs->reliability);
      if (ok) {
        DestroyClientHandshake(r->clientHandshake);
        r->clientHandshake = nullptr;
      }
    }
    if (!ok) {
      finished = false;  // the reply is ignored; the attempt goes on
    } else {
      rs->weInitiated = true;
      rs->linkState.store(LinkState::WeRequested);
      // The first round-trip estimate is the time between request 7 and this reply. An attempt
      // whose request 7 was never sent has 0 here and gives no estimate.
      if (r->request2SentUs) rs->reliability.SeedRoundTrip(static_cast<double>(NowMicroseconds() - r->request2SentUs));
      if (r->timeoutMs != 0) rs->reliability.timeoutMs = r->timeoutMs;
      // ParseConnectRequest reads these fields in the same order. The password has no length field
      // and is taken to be whatever remains, so it must stay last.
      BitStream msg;
      msg.WriteU8(MessageId::ConnectRequest);
      msg.WriteU64(m_myGuid.value);
      msg.WriteU64(NowMilliseconds());
      msg.WriteU8(securityBit ? 1 : 0);
      if (securityBit) {
        u8 proof[32];
        ClientConnectionProof(&rs->reliability, proof);
        msg.WriteBytes(proof, 32);
        SecureZero(proof, sizeof(proof));
        const u8* identity = r->keyMode == KeyMode::TwoWay ? ClientIdentity(r) : nullptr;
        msg.WriteU8(identity ? 1 : 0);
        if (identity) msg.WriteBytes(identity, 160);
      }
      if (r->passwordLength) msg.WriteBytes(r->password, r->passwordLength);
      SendImmediate(msg.Data(), msg.BitsUsed(), SendPriority::Immediate, DeliveryMode::Reliable, 0,
                    PeerTarget(rs->address), false, false, NowMicroseconds(), 0);
    }
  }
  // Each path after inUse was set must arrive here. An early return would leave the entry marked
  // as in use, and a cancelled one would not be freed.
  EndPendingUse(r, finished);
}

void RelPeer::EndPendingUse(PendingConnect* r, bool finished) {
  LockGuard<CriticalSection> guard(m_pendingConnectsLock);
  r->inUse = false;
  if (r->cancelled) {
    FreePendingConnect(r);  // CancelConnect already took it out of the queue
    return;
  }
  if (!finished) return;
  // The entry is looked up again by pointer because the list may have changed while the lock was
  // not held.
  i32 at = m_pendingConnects.IndexOf(r);
  if (at >= 0) m_pendingConnects.RemoveAt(static_cast<u32>(at));
  FreePendingConnect(r);
}

// ---- client: refusals ------------------------------------------------------------------------------

void RelPeer::OnRefusal(const SystemAddress& sender, u8* data, u32 length) {
  // Id and marker take 17 bytes; WrongProtocol has a version byte in addition, which moves the
  // GUID to 18.
  u32 offset = data[0] == MessageId::WrongProtocol ? 18 : 17;
  if (length < offset + 8) return;
  RelNetGUID guid;
  guid.value = ReadU64At(data + offset);
  PendingConnect* r = nullptr;
  {
    LockGuard<CriticalSection> guard(m_pendingConnectsLock);
    for (u32 i = 0; i < m_pendingConnects.Size(); ++i) {
      if (m_pendingConnects[i]->action == 1 && m_pendingConnects[i]->address == sender) {
        r = m_pendingConnects[i];
        // Taken out under the lock so that later searches cannot find it; it can then be freed
        // after the lock is released.
        m_pendingConnects.RemoveAt(i);
        break;
      }
    }
  }
  // A refusal that matches no pending attempt is ignored, so a repeated or unrequested one does
  // not reach the application.
  if (!r) return;
  FreePendingConnect(r);
  QueueLocalPacket(data[0], sender, guid);
}

// ---- server: message 9 -----------------------------------------------------------------------------

void RelPeer::ParseConnectRequest(RemoteSystem* rs, u8* data, u32 length) {
  // The client sends its request on our open reply: the time between is the link's round trip (a
  // request resent after a loss makes it longer, never shorter).
  if (rs->openReplySentUs) {
    rs->reliability.SeedRoundTrip(static_cast<double>(NowMicroseconds() - rs->openReplySentUs));
    // Cleared so that a repeated request does not seed the estimate again from the old time.
    rs->openReplySentUs = 0;
  }
  BitStream in(data, length, false);
  in.IgnoreBits(8);
  u64 guidValue, requestTimeMs;
  u8 securityFlag;
  if (!in.ReadU64(&guidValue) || !in.ReadU64(&requestTimeMs) || !in.ReadU8(&securityFlag)) return;
  auto sendWhole = [&](const u8* bytes, u32 n) {
    SendImmediate(const_cast<u8*>(bytes), n * 8, SendPriority::Immediate, DeliveryMode::Reliable, 0,
                  PeerTarget(rs->address), false, false, NowMicroseconds(), 0);
  };
  // A client that was let in as a security exception has no keys on its link and skips this block
  // even though security is on.
  if (m_securityOn && rs->reliability.IsSecure()) {
    if (securityFlag != 1) return;
    u8 proof[32];
    if (!in.ReadBytes(proof, 32)) return;
    // The proof shows that the client derived the same keys. If it does not match, the link is
    // closed without telling the other side why.
    if (!ServerValidateProof(&rs->reliability, proof)) {
      rs->linkState.store(LinkState::CloseSilently);
      return;
    }
    u8 clientKey[64] = {};
    // GetClientPublicKey reads the key under the slot-fields lock; it is made aside and stored once.
    auto storeClientKey = [&] {
      LockGuard<CriticalSection> guard(m_slotFieldsLock);
      std::memcpy(rs->clientPublicKey, clientKey, sizeof(clientKey));
    };
    // Stores zeros first, so the slot shows an all-zero key until an identity has been read.
    storeClientKey();
    u8 identityFlag = 0;
    // If the message ends here the flag stays 0, which is treated as no identity given.
    in.ReadU8(&identityFlag);
    if (identityFlag == 1) {
      u8 identity[160];
      // The 160 bytes are consumed even when no client key is required, since the password follows
      // them.
      if (!in.ReadBytes(identity, 160)) return;
      bool verified =
          m_requireClientKey && ServerVerifyIdentity(m_serverHandshake, rs->securityAnswer, identity, clientKey);
      if (m_requireClientKey) storeClientKey();
      if (m_requireClientKey && !verified) {
        // Second byte 2 means that the identity did not verify; the branch below sends 1 when none
        // was given.
        u8 msg[2] = {MessageId::PeerNeedsPublicKey, 2};
        sendWhole(msg, 2);
        rs->linkState.store(LinkState::CloseSilently);
        return;
      }
    } else if (m_requireClientKey) {
      u8 msg[2] = {MessageId::PeerNeedsPublicKey, 1};
      sendWhole(msg, 2);
      rs->linkState.store(LinkState::CloseSilently);
      return;
    }
  }
  in.AlignRead();
  // The rest of the message is the password. Without security the fields take 1 + 8 + 8 + 1 = 18
  // bytes, so a message of 22 bytes carries a 4-byte password.
  u32 at = in.ReadOffset() / 8;
  u32 passwordLength = at < length ? length - at : 0;
  bool passwordMatches;
  {
    LockGuard<CriticalSection> guard(m_acceptPasswordLock);
    // The lengths are compared first, which keeps memcmp inside both buffers. Two empty passwords
    // match.
    passwordMatches = passwordLength == m_acceptPasswordLength &&
                      (!passwordLength || std::memcmp(data + at, m_acceptPassword, passwordLength) == 0);
  }
  if (!passwordMatches) {
    u8 msg[9];
    msg[0] = MessageId::WrongPassword;
    // Written low byte first, the order in which ReadU64At reads a GUID.
    for (int i = 0; i < 8; ++i) msg[1 + i] = static_cast<u8>(m_myGuid.value >> (8 * i));
    sendWhole(msg, 9);
    rs->linkState.store(LinkState::CloseSilently);
    return;
  }
  rs->linkState.store(LinkState::HandlingRequest);
  AcceptConnectRequest(rs, requestTimeMs);
}

void RelPeer::AcceptConnectRequest(RemoteSystem* rs, u64 requestTimeMs) {
  BitStream msg;
  msg.WriteU8(MessageId::ConnectAccepted);
  msg.WriteSystemAddress(rs->address);
  int index = IndexOfIndexed(rs->address);
  // A slot without an index is sent as 0xFFFF.
  msg.WriteU16(static_cast<u16>(index < 0 ? 0xFFFF : index));
  SystemAddress local[kLocalAddressCount];
  CopyLocalAddresses(local);
  // All ten entries are written each time, so the two times that follow stay in a fixed place in
  // the field order.
  for (const SystemAddress& a : local) msg.WriteSystemAddress(a);
  // The client's own time goes back unchanged, so it can be compared with the client's clock
  // without the two machines agreeing on the time.
  msg.WriteU64(requestTimeMs);
  msg.WriteU64(NowMilliseconds());
  SendImmediate(msg.Data(), msg.BitsUsed(), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                PeerTarget(rs->address), false, false, NowMicroseconds(), 0);
}

// ---- unconnected ping, pong, out-of-band -----------------------------------------------------------

void RelPeer::OnUnconnectedPing(const SystemAddress& sender, u8* data, u32 length, RelNetSocket2* socket) {
  // When we are full, this kind of ping gets no answer and the application is not told of it.
  if (data[0] == MessageId::UnconnectedPingOpenOnly && !AcceptsIncoming()) return;
  u64 timeMs = ReadU64At(data + 1);
  RelNetGUID pinger;
  // The pinger's GUID after the marker is optional: a 25-byte ping is still answered, but reported
  // with a default GUID.
  if (length >= 33) pinger.value = ReadU64At(data + 25);
  BitStream reply;
  reply.WriteU8(MessageId::UnconnectedPong);
  reply.WriteU64(timeMs);
  reply.WriteU64(m_myGuid.value);
  reply.WriteBytes(kOfflineMarker, 16);
  {
    // The application can replace the response from its own thread, so data and length are read
    // under one lock.
    LockGuard<CriticalSection> guard(m_pingResponseLock);
    reply.WriteBytes(m_pingResponse.Data(), m_pingResponse.BytesUsed());
  }
  ReplyOffline(socket, sender, reply);
  QueueLocalPacket(data[0], sender, pinger);
}

void RelPeer::OnUnconnectedPong(const SystemAddress& sender, u8* data, u32 length) {
  if (length < 33 || length > 33 + kMaxOfflinePayload) return;
  // The packet is the id, 4 time bytes and the payload: 5 + (length - 33) = length - 28. A pong of
  // 43 bytes with 10 bytes of payload becomes a packet of 15. The check above keeps this within
  // the array.
  u32 n = length - 28;
  u8 packet[5 + kMaxOfflinePayload];
  packet[0] = MessageId::UnconnectedPong;
  std::memcpy(packet + 1, data + 1, 4);  // low 32 bits of the echoed time
  std::memcpy(packet + 5, data + 33, length - 33);
  RelNetGUID guid;
  guid.value = ReadU64At(data + 9);
  QueueNotification(packet, n, sender, guid, false);
}

void RelPeer::OnOutOfBand(const SystemAddress& sender, u8* data, u32 length) {
  // The header takes 25 bytes, and at least one payload byte is needed because data[25] is read
  // next.
  if (length < 26 || length > 25 + kMaxOfflinePayload) return;
  RelNetGUID guid;
  guid.value = ReadU64At(data + 1);
  // An advertisement is passed on from its own id byte. Other data gets the OutOfBand id put in
  // front, so 5 payload bytes become a packet of 6.
  if (data[25] == MessageId::Advertise) {
    QueueNotification(data + 25, length - 25, sender, guid, false);
  } else {
    u8 packet[1 + kMaxOfflinePayload];
    packet[0] = MessageId::OutOfBand;
    std::memcpy(packet + 1, data + 25, length - 25);
    QueueNotification(packet, length - 24, sender, guid, false);
  }
}

// ---- access lists ----------------------------------------------------------------------------------

bool RelPeer::MatchIp(const char* ip, const char* entry) {
  for (u32 i = 0;; ++i) {
    char a = ip[i], b = entry[i];
    if (a == 0 && b == 0) return true;
    if (a != b) return b == '*' && a != 0;
  }
}

// 15 characters is the longest dotted IPv4 text. AddBan relies on this limit when it copies with
// strcpy.
static bool ValidIpText(const char* ip) { return ip && ip[0] && std::strlen(ip) <= 15; }

void RelPeer::Ban(const char* ip, u32 durationMs) { AddBan(ip, durationMs, false); }

void RelPeer::AddBan(const char* ip, u32 durationMs, bool automatic) {
  if (!ValidIpText(ip)) return;
  // An expiry of 0 stands for a ban without end, and FindBan skips the time check for it.
  u64 expiry = durationMs ? NowMilliseconds() + durationMs : 0;
  LockGuard<CriticalSection> guard(m_bansLock);
  for (u32 i = 0; i < m_bans.Size(); ++i) {
    // Compares the exact text, so a second ban of the same entry updates it instead of adding
    // another. An application ban takes over an automatic one, and its new duration replaces the
    // old.
    if (std::strcmp(m_bans[i]->ip, ip) == 0) {
      if (automatic && !m_bans[i]->automatic) return;  // never shortens or weakens the application's ban
      m_bans[i]->expiresMs = expiry;
      m_bans[i]->automatic = automatic;
      return;
    }
  }
  BanEntry* e = REL_NEW(BanEntry);
  if (!e) return;
  std::strcpy(e->ip, ip);
  e->expiresMs = expiry;
  e->automatic = automatic;
  m_bans.Push(e);
  // The count repeats the list's size so that readers can skip the lock when there are no bans. It
  // has to be stored after each change of that size.
  m_banCount.store(m_bans.Size(), std::memory_order_relaxed);
}

void RelPeer::Unban(const char* ip) {
  if (!ValidIpText(ip)) return;
  LockGuard<CriticalSection> guard(m_bansLock);
  for (u32 i = 0; i < m_bans.Size(); ++i) {
    if (std::strcmp(m_bans[i]->ip, ip) == 0) {
      REL_DELETE(m_bans[i]);
      m_bans.RemoveAtFast(i);
      m_banCount.store(m_bans.Size(), std::memory_order_relaxed);
      return;
    }
  }
}

void RelPeer::ClearBans() {
  LockGuard<CriticalSection> guard(m_bansLock);
  for (u32 i = 0; i < m_bans.Size(); ++i) REL_DELETE(m_bans[i]);
  m_bans.Release();
  m_banCount.store(0, std::memory_order_relaxed);
}

bool RelPeer::IsBanned(const char* ip) { return FindBan(ip) != BanKind::None; }

RelPeer::BanKind RelPeer::FindBan(const char* ip) {
  if (!ValidIpText(ip) || m_banCount.load(std::memory_order_relaxed) == 0) return BanKind::None;
  u64 nowMs = NowMilliseconds();
  BanKind kind = BanKind::None;
  LockGuard<CriticalSection> guard(m_bansLock);
  // Expired bans are removed during the scan, and the index advances only past entries that stay,
  // because a removal puts another entry at i.
  for (u32 i = 0; i < m_bans.Size();) {
    BanEntry* e = m_bans[i];
    if (e->expiresMs != 0 && e->expiresMs < nowMs) {
      REL_DELETE(e);
      m_bans.RemoveAtFast(i);
      m_banCount.store(m_bans.Size(), std::memory_order_relaxed);
      continue;
    }
    if (MatchIp(ip, e->ip)) {
      // An application ban decides at once. An automatic match is just remembered, since a
      // stronger entry may follow.
      if (!e->automatic) return BanKind::Application;
      kind = BanKind::Automatic;
    }
    ++i;
  }
  return kind;
}

void RelPeer::AddSecurityException(const char* ip) {
  LockGuard<CriticalSection> guard(m_securityExceptionsLock);
  m_securityExceptions.Push(RelString(ip));
  m_securityExceptionCount.store(m_securityExceptions.Size(), std::memory_order_relaxed);
}

void RelPeer::RemoveSecurityException(const char* ip) {
  LockGuard<CriticalSection> guard(m_securityExceptionsLock);
  if (!ip) {
    // A null address removes all the exceptions.
    if (!m_securityExceptions.Empty()) m_securityExceptions.Clear();
    m_securityExceptionCount.store(0, std::memory_order_relaxed);
    return;
  }
  if (!ValidIpText(ip)) return;
  for (u32 i = 0; i < m_securityExceptions.Size();) {
    if (MatchIp(ip, m_securityExceptions[i].C_String()))
      m_securityExceptions.RemoveAtFast(i);
    else
      ++i;
  }
  m_securityExceptionCount.store(m_securityExceptions.Size(), std::memory_order_relaxed);
}

bool RelPeer::IsSecurityException(const char* ip) {
  if (m_securityExceptionCount.load(std::memory_order_relaxed) == 0) return false;
  if (!ValidIpText(ip)) return false;
  LockGuard<CriticalSection> guard(m_securityExceptionsLock);
  for (u32 i = 0; i < m_securityExceptions.Size(); ++i)
    if (MatchIp(ip, m_securityExceptions[i].C_String())) return true;
  return false;
}

void RelPeer::SetAcceptPassword(const u8* data, int length) {
  // Null data means an empty password. The cap at 255 is what the one-byte length can hold, so 300
  // bytes are cut to 255.
  if (!data) length = 0;
  if (length > 255) length = 255;
  if (length < 0) length = 0;
  LockGuard<CriticalSection> guard(m_acceptPasswordLock);
  if (length > 0) std::memcpy(m_acceptPassword, data, static_cast<size_t>(length));
  m_acceptPasswordLength = static_cast<u8>(length);
}

void RelPeer::GetAcceptPassword(u8* dest, int* inOutLength) {
  LockGuard<CriticalSection> guard(m_acceptPasswordLock);
  // Without a buffer the call just reports the length, so a caller can size one first.
  if (!dest) {
    *inOutLength = m_acceptPasswordLength;
    return;
  }
  // On entry the value is the room in dest, on return the number of bytes copied: room for 10 and
  // a password of 4 gives 4.
  if (*inOutLength > m_acceptPasswordLength) *inOutLength = m_acceptPasswordLength;
  if (*inOutLength < 0) *inOutLength = 0;
  std::memcpy(dest, m_acceptPassword, static_cast<size_t>(*inOutLength));
}

void RelPeer::SetPingResponseData(const u8* data, u32 length) {
  LockGuard<CriticalSection> guard(m_pingResponseLock);
  m_pingResponse.Reset();
  // Receivers accept at most 399 payload bytes, so a longer response would never arrive.
  if (length > kMaxOfflinePayload) length = kMaxOfflinePayload;
  // Null or empty data leaves the response empty after the reset, and pongs then end at the
  // marker.
  if (data && length > 0) m_pingResponse.WriteBytes(data, length);
}

void RelPeer::GetPingResponseData(u8** data, u32* length) {
  LockGuard<CriticalSection> guard(m_pingResponseLock);
  *data = m_pingResponse.Data();
  *length = (m_pingResponse.BitsUsed() + 7) / 8;
}

// ---- offline sends ---------------------------------------------------------------------------------

RelNetSocket2* RelPeer::SocketByUserIndex(u32 socketIndex) {
  // Looks for the number the user gave the socket, not for its position in the list;
  // SendOpenRequest1 uses the position instead.
  for (u32 i = 0; i < m_sockets.Size(); ++i)
    if (m_sockets[i]->userSocketIndex == socketIndex) return m_sockets[i];
  return nullptr;
}

bool RelPeer::ResolveOfflineTarget(const char* host, u16 port, u32 socketIndex, SystemAddress* out,
                                   RelNetSocket2** socket) {
  *socket = SocketByUserIndex(socketIndex);
  // *socket is set on each path, while *out is left untouched if there is no such socket. Callers
  // may therefore test the socket even when they ignore the result.
  if (!*socket) return false;
  SystemAddress a;
  bool resolved = a.ParseText(host, port);
  if (!resolved) a = UNASSIGNED_SYSTEM_ADDRESS;
  a.MatchLoopbackFamily((*socket)->localAddress);
  *out = a;
  return resolved;
}

bool RelPeer::PingUnconnected(const char* host, u16 port, bool onlyIfAccepting, u32 socketIndex) {
  if (!host) return false;
  BitStream s;
  s.WriteU8(onlyIfAccepting ? MessageId::UnconnectedPingOpenOnly : MessageId::UnconnectedPing);
  // The receiver echoes this time in its pong, so the application can work out the delay. Id,
  // time, marker and GUID make 33 bytes, the length from which OnUnconnectedPing reads the GUID.
  s.WriteU64(NowMilliseconds());
  s.AlignWrite();
  s.WriteBytes(kOfflineMarker, 16);
  s.WriteU64(m_myGuid.value);
  SystemAddress to;
  RelNetSocket2* socket;
  if (!ResolveOfflineTarget(host, port, socketIndex, &to, &socket)) return false;
  SendOfflineDatagram(socket, to, s.Data(), s.BytesUsed(), 0);
  return true;
}

// Writes the 25 bytes that IsOfflineDatagram and OnOutOfBand expect: GUID at 1, marker at 9. The
// payload must follow directly.
void RelPeer::WriteOfflineHeader(BitStream& stream) {
  stream.WriteU8(MessageId::OutOfBand);
  stream.WriteU64(m_myGuid.value);
  stream.AlignWrite();
  stream.WriteBytes(kOfflineMarker, 16);
}

bool RelPeer::SendOffline(const char* host, u16 port, const u8* data, u32 length, u32 socketIndex) {
  if (!IsRunning() || !host || !host[0]) return false;
  BitStream s;
  WriteOfflineHeader(s);
  // OnOutOfBand accepts 1 to 399 payload bytes, so the receiving peer drops an empty or longer
  // one.
  if (data && length) s.WriteBytes(data, length);
  SystemAddress to;
  RelNetSocket2* socket;
  ResolveOfflineTarget(host, port, socketIndex, &to, &socket);
  if (!socket) return false;
  SendOfflineDatagram(socket, to, s.Data(), s.BytesUsed(), 0);
  return true;
}

bool RelPeer::Advertise(const char* host, u16 port, const u8* data, int length, u32 socketIndex) {
  if (length < 0) length = 0;
  BitStream s;
  // The id becomes the first payload byte, at offset 25, where OnOutOfBand looks for it. It counts
  // towards the 399 bytes, which leaves 398 for the data.
  s.WriteU8(MessageId::Advertise);
  if (data && length) s.WriteBytes(data, static_cast<u32>(length));
  return SendOffline(host, port, s.Data(), s.BytesUsed(), socketIndex);
}

void RelPeer::SendTtlProbe(const char* host, u16 port, int ttl, u32 socketIndex) {
  if (!host) return;
  SystemAddress to;
  RelNetSocket2* socket;
  ResolveOfflineTarget(host, port, socketIndex, &to, &socket);
  if (!socket) return;
  // At 2 bytes, a peer that receives this takes it for an offline datagram and drops it without a
  // reply.
  u8 probe[2] = {0x00, 0x01};
  SendOfflineDatagram(socket, to, probe, 2, ttl);
}

}  // namespace RelNet
