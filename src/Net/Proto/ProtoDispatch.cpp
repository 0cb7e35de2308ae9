// The dispatch queue and the requests in flight.
#include "Core/Base/Log.h"
#include "Net/Proto/ProtoServer.h"

// ---- requests in flight

void ProtoRequests::Reserve(u32 n) { m_table.Reserve(n); }

// An entry already stored under rid is overwritten, and its old callback is not called. The
// handler is taken by value so that its callback can be moved into the table.
void ProtoRequests::Add(ProtoMsgPtr requestClone, const PeerID& peer, i64 now, u32 rid, ProtoResponseHandler handler) {
  auto ins = m_table.FindOrInsert(rid);
  CORE_CHECK(ins.entry != nullptr);
  ProtoRequest& r = ins.entry->value;
  r.rid = rid;
  r.expectedCode = handler.expectedCode;
  r.callback = static_cast<InplaceFunction<void(ErrorCode, ProtoMessage*)>&&>(handler.callback);
  r.sentAt = now;
  r.peer = peer;
  r.request = static_cast<ProtoMsgPtr&&>(requestClone);
}

// Takes the callback out and removes the request even when the code does not match, so a request
// gets at most one answer. The callback argument is left untouched only when rid is not found.
ErrorCode ProtoRequests::Pop(u32 rid, u16 responseCode, InplaceFunction<void(ErrorCode, ProtoMessage*)>& callback) {
  auto* e = m_table.Find(rid);
  if (!e) return ErrorCode::PROTO_RESPONSE_NOT_WANTED;
  callback = static_cast<InplaceFunction<void(ErrorCode, ProtoMessage*)>&&>(e->value.callback);
  // An expectedCode of -1 accepts any response. Otherwise the codes are compared as 16 bits:
  // expecting 7 and getting 9 gives PROTO_INVALID_RESPONSE.
  const bool match = e->value.expectedCode == -1 || u16(e->value.expectedCode) == responseCode;
  // Erase comes last because e points into the table and match is read through it.
  m_table.Erase(rid);
  return match ? ErrorCode::OK : ErrorCode::PROTO_INVALID_RESPONSE;
}

template <class Pred>
void ProtoRequests::FailWhere(Pred pred, ErrorCode code) {
  // Callbacks may send and so add requests: take the entries out first, call them after.
  Vector<InplaceFunction<void(ErrorCode, ProtoMessage*)>> failed;
  Vector<u32> ids;
  // Only keys are gathered here, so the table is not changed while it is being walked.
  for (auto& e : m_table)
    if (pred(e.value)) ids.PushBack(e.key);
  for (u32 id : ids) {
    auto* e = m_table.Find(id);
    failed.PushBack(static_cast<InplaceFunction<void(ErrorCode, ProtoMessage*)>&&>(e->value.callback));
    m_table.Erase(id);
  }
  // Callbacks get a null message with the error, so they must check the code before using it.
  for (auto& cb : failed)
    if (cb) cb(code, nullptr);
}

void ProtoRequests::Expire(i64 now) {
  // The comparison is strict: a request sent at 1000 is still kept at 1000 + kTimeoutMs and fails
  // one millisecond later.
  FailWhere([now](const ProtoRequest& r) { return r.sentAt + kTimeoutMs < now; }, ErrorCode::TIMEOUT);
}

void ProtoRequests::FailPeer(const PeerID& peer) {
  FailWhere([&peer](const ProtoRequest& r) { return r.peer == peer; }, ErrorCode::PROTO_DISCONNECTED);
}

void ProtoRequests::FailAll() {
  FailWhere([](const ProtoRequest&) { return true; }, ErrorCode::SERVER_SHUTDOWN);
  // Drops requests that the callbacks just run may have added; those are not called back.
  m_table.Clear();
}

// ---- dispatch

void ProtoServer::ReportPeerError(const PeerID& peer, PeerErrorCode code) {
  if (code == PEC_BACKPRESSURE) {
    // Counting from zero, the first nine reports are logged and later ones are silent.
    // Backpressure never reaches OnPeerLogicalError.
    if (++m_backpressureCount < 10)
      CORE_LOG(LOG_ERROR, "ProtoServer::OnPeerLogicalError: %s on %s", PeerErrorCodeName(code), peer.c_str());
    return;
  }
  if (ProtoLink* link = FindLink(peer)) {
    OnPeerLogicalError(*link, code);
    return;
  }
  const u32 level = (code == PEC_SOCKET_ERROR || code == PEC_PINGPONG_TIMEOUT) ? LOG_WARNING : LOG_ERROR;
  CORE_LOG(level, "ProtoServer::OnPeerLogicalError: %s on %s", PeerErrorCodeName(code), peer.c_str());
}

void ProtoServer::DispatchOne(ProtoDispatchEntry& entry) {
  if (!entry.peer.IsValid()) CORE_LOG(LOG_ERROR, "ProtoServer::ProcessDispatchQueue: !dqe.peer.IsValid()");
  ProtoLink* link = FindLink(entry.peer);
  // Drops remote messages whose link is gone or not ready. A link closed by the peer still has its
  // queued messages delivered.
  if (!entry.loopback && (!link || (link->state != PPS_READY && !link->closedByPeer))) return;
  // Stands in as the sender for loopback messages. It lives only for this call, so a handler must
  // not keep a reference to it.
  ProtoLink local;
  if (entry.loopback) {
    local.peerId = m_myPeerId;
    local.peerRole = MyRole();
    local.serverRoleGranted = IsServerRole();
    link = &local;
  }
  ProtoMessage& msg = *entry.msg;
  if (msg.IsResponse()) {
    InplaceFunction<void(ErrorCode, ProtoMessage*)> callback;
    const ErrorCode err = m_requestsInFlight.Pop(msg.RequestId(), msg.GetCode(), callback);
    if (err != ErrorCode::OK) {
      CORE_LOG(LOG_ERROR, "m_requestsInFlight.Pop: err = %s (msg is of type %s) on %s", ErrorCodeName(err),
               msg.GetName(), link->ToString().c_str());
      // Only a wrong response type is reported against the peer. A response nobody waits for, such
      // as one arriving after its request expired, is just logged.
      if (err == ErrorCode::PROTO_INVALID_RESPONSE) {
        if (callback) callback(ErrorCode::PROTO_INVALID_RESPONSE, nullptr);
        ReportPeerError(entry.peer, PEC_BAD_RESPONSE_TYPE);
      }
      return;
    }
    // A request stored without a callback falls through, and its response goes to the entry's
    // handler.
    if (callback) {
      callback(ErrorCode::OK, &msg);
      return;
    }
  }
  if (!entry.handler) {
    ReportPeerError(entry.peer, PEC_BAD_DISPATCH);
    return;
  }
  const PeerErrorCode result = entry.handler->Handle(*link, msg);
  // The error is reported by peer, so the link is looked up again instead of reusing the pointer
  // held across the handler call.
  if (result != PEC_OK) {
    CORE_LOG(LOG_WARNING, "MSG NAME: %s", msg.GetName());
    ReportPeerError(entry.peer, result);
  }
}

// Loopback entries and m_pendingDispatch are not counted. Entries already handled still count
// until ProcessDispatchQueue clears the queue.
bool ProtoServer::HasQueuedDispatch(const ProtoLink& link) const {
  for (const ProtoDispatchEntry& e : m_dispatchQueue)
    if (!e.loopback && e.peer == link.peerId) return true;
  return false;
}

void ProtoServer::ProcessDispatchQueue() {
  // Handlers may send: loopback sends go to m_pendingDispatch, inbound ones are not decoded here, so
  // the queue does not grow while it runs.
  for (u32 i = 0; i < m_dispatchQueue.Size(); ++i) DispatchOne(m_dispatchQueue[i]);
  // Pending loopback messages move over only after the run, so they wait for the next call. A
  // handler that keeps sending to itself therefore cannot hold this loop forever.
  m_dispatchQueue.Clear();
  m_dispatchQueue.Reserve(m_pendingDispatch.Size());
  for (ProtoDispatchEntry& e : m_pendingDispatch) m_dispatchQueue.PushBack(static_cast<ProtoDispatchEntry&&>(e));
  m_pendingDispatch.Clear();
}
