/*
 * Keeps local copies of server objects in step with a back-end peer and moves each between loading
 * and ready. GetOrCreateSO inserts an object and, for a ghost, asks the server for it through
 * SendWantGhost; ReplicaHandler later applies the content, completes the load and passes the
 * object to OnSODirty, which tells the listeners. The list of connected servers links the two
 * halves: it decides whether a new object is a ghost, and gaining the first server or losing the
 * last one kills the objects that are not stubs. SetProto has to come before LogIn, which needs a
 * proto server and a connected peer. Answers to requests arrive later, so their callbacks test an
 * alive flag before they touch the container.
 */
#include "GameShared/ServerObject/ClientSOContainer.h"

#include <chrono>
#include <memory>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Json.h"
#include "Core/Text/String.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/Proto/ProtoServer.h"

DURN_RTTI_CLASS(CL_SOContainer, SOContainer);

namespace {

CL_SOContainer* g_liveClient = nullptr;  // the newest client container, for the console

// "Dump": the client container's state in the log.
void DumpCommand(const CmdArgs&) {
  CL_SOContainer* client = g_liveClient;
  if (!client) return;
  Dict state;
  client->DumpState(state);
  String text;
  state.WriteJson(text, true);
  CORE_LOG(LOG_INFO, "CL_SOContainer::Dump: %s", text.c_str());
}
ConsoleCommand g_dumpCommand("Dump", &DumpCommand);

// The peer that CreateStubSO puts into a stub's address. It is built on the first call, so it does
// not depend on the order in which static objects are initialised.
const PeerID& StubPeer() {
  static const PeerID peer("__stub__");
  return peer;
}

// The mask covers all 16 bits, so the rule fits exactly one service id, unlike the range rule in
// SetProto.
ProtoRouteQuery ServiceRule(u16 service) {
  ProtoRouteQuery q;
  q.mask = 0xFFFF;
  q.value = service;
  return q;
}

}  // namespace

CL_SOContainer::CL_SOContainer() {
  Rtti::RegisterClass(&CL_SOContainer::s_class);
  SetClass(&CL_SOContainer::s_class);
  g_liveClient = this;
}

// The console pointer is cleared only while it still names this container; a newer one that has
// taken its place stays reachable.
CL_SOContainer::~CL_SOContainer() {
  if (g_liveClient == this) g_liveClient = nullptr;
  Detach();
  CL_SOContainer::Shutdown();
  LeaveProto(this, this);
}

void CL_SOContainer::Init() {
  SOContainer::Init();
  Rtti::RegisterClass(&CL_SOContainer::s_class);
  if (ScriptSystem* scripts = ScriptSystem::Get()) scripts->PublishNamedObject(StringView("CL_SOContainer"), this);
}

// The script name is withdrawn only while it refers to this container, so one that published
// itself later keeps it. The listeners are dropped before the base shutdown, so an OnSODirty
// raised during that shutdown calls none of them.
void CL_SOContainer::Shutdown() {
  if (ScriptSystem* scripts = ScriptSystem::Get())
    if (scripts->FindNamedObject(StringView("CL_SOContainer")) == this)
      scripts->WithdrawNamedObject(StringView("CL_SOContainer"));
  m_loginMeta.Clear();
  m_dirtyListeners.Clear();
  SOContainer::Shutdown();
}

void CL_SOContainer::SetProto(ProtoServer* proto) {
  CORE_CHECK(proto != nullptr);
  m_proto = proto;
  bool served = false;
  // The proto server must already serve the client service with id64 0, the same address LogIn
  // uses as its source; otherwise the check below fails.
  for (const ObjID& o : proto->ServedIds()) served |= o.idType == SVC_CL_SO_SERVICE && o.id64 == 0;
  CORE_CHECK(served);
  for (SOMessageSet* set : {&SOContainerP::Set(), &GameDataP::Set(), &RPCP::Set()})
    set->RegisterInto(proto->Channels());
  // Looks at the top two bits only and wants them to be 01, which takes in the type ids 0x4000 to
  // 0x7FFF.
  ProtoRouteQuery objects;
  objects.mask = 0xC000;
  objects.value = 0x4000;
  proto->Channels().AddHandler(SOContainerP::kMsgSetId, objects, this);
  proto->Channels().AddHandler(SOContainerP::kMsgSetId, ServiceRule(SVC_CL_SO_SERVICE), this);
  if (!m_watching) {
    proto->AddWatchRule(ServiceRule(SVC_SO_SERVICE), this);
    m_watching = true;
  }
  // A server already linked before the container was attached counts as connected.
  proto->ForEachLink([this](ProtoLink& link) {
    if (link.state != PPS_READY) return;
    for (const ObjID& o : link.servedIds)
      if (o.idType == SVC_SO_SERVICE) {
        // The return leaves the lambda for this link, so a peer that serves several matching ids
        // is reported once.
        OnPeerConnected(link.peerId);
        return;
      }
  });
}

void CL_SOContainer::OnLinkReady(ProtoLink& link) { OnPeerConnected(link.peerId); }
void CL_SOContainer::OnLinkClosing(ProtoLink& link, bool) { OnPeerDisconnected(link.peerId); }

// The result comes later through the request's callback. Until then LoggedIn is false and
// LoginError is OK, so a caller has to read both: OK alone does not mean the log-in was accepted.
void CL_SOContainer::LogIn(const AuthToken& token, i32 macHash) {
  // A new attempt: the outcome of the last one no longer stands.
  m_loginError = ErrorCode::OK;
  m_loggedIn = false;
  // The client's own token: a zero or expired one is the caller's mistake, told and refused.
  if (token.uid == 0 || token.expiresAt < SONow()) {
    CORE_LOG(LOG_ERROR, "CL_SOContainer::LogIn: token of uid %lld expiring at %lld is not usable", (long long)token.uid,
             (long long)token.expiresAt);
    m_loginError = ErrorCode::NOT_LOGGED_IN;
    m_loggedIn = false;
    return;
  }
  // Having no connected server is reported as PROTO_VERSION_MISMATCH, so a caller cannot tell the
  // two apart by the code.
  if (m_ghostableServers.Empty() || !m_proto) {
    CORE_LOG(LOG_ERROR, "CL_SOContainer::LogIn: m_ghostableServers.empty()");
    m_loginError = ErrorCode::PROTO_VERSION_MISMATCH;
    m_loggedIn = false;
    return;
  }
  // Stored before the answer is known. LoggedInUid hides it until m_loggedIn is set.
  m_loginUid = token.uid;
  ProtoMsgPtr msg(SOContainerP::CL_LogIn::Create());
  auto& login = static_cast<SOContainerP::CL_LogIn&>(*msg);
  login.token = token;
  login.macHash = macHash;
  login.dest = m_proto->FindRoute(ServiceRule(SVC_SO_SERVICE));
  login.src.peerId = m_proto->MyPeerId();
  login.src.objId = SOObjId{SVC_CL_SO_SERVICE, 0};
  const PeerErrorCode pec =
      SOSendRequest(*m_proto, static_cast<ProtoMsgPtr&&>(msg), SOContainerP::LoginResult::kId,
                    [this, alive = AliveRef()](ErrorCode e, ProtoMessage* m) {
                      // The container can be destroyed while the request is pending. The flag is
                      // captured by value, so it can be tested without touching this.
                      if (!*alive) return;
                      m_loginError = e;
                      // Two levels of failure end in one field: e says whether an answer came at
                      // all, and if it did, the server's own result replaces it.
                      if (e == ErrorCode::OK && m) {
                        auto& answer = static_cast<SOContainerP::LoginResult&>(*m);
                        m_loginError = answer.result;
                        m_loginMeta = answer.meta;
                      }
                      if (m_loginError != ErrorCode::OK) {
                        CORE_LOG(LOG_ERROR, "SOContainer::Login error: %s", ErrorCodeName(m_loginError));
                        m_loggedIn = false;
                      } else {
                        m_loggedIn = true;
                      }
                    });
  // The request was not taken for sending. Whatever the value of pec, LoginError becomes
  // PROTO_PEER_DUP; only the log line has the actual value.
  if (!IsSendAccepted(pec)) {
    CORE_LOG(LOG_ERROR, "SendRequest: pec error '%i'", int(pec));
    m_loginError = ErrorCode::PROTO_PEER_DUP;
    m_loggedIn = false;
  }
}

// Keeps the list sorted by hash without duplicates: with hashes 10 and 30 present, 20 stops at
// index 1 and is inserted there, while a second 30 replaces the entry. GetOrCreateSO takes element
// 0, so the server it picks does not depend on the order of connection.
void CL_SOContainer::OnPeerConnected(const PeerID& peer) {
  u32 at = 0;
  while (at < m_ghostableServers.Size() && m_ghostableServers[at].Hash() < peer.Hash()) ++at;
  if (at < m_ghostableServers.Size() && m_ghostableServers[at].Hash() == peer.Hash()) {
    m_ghostableServers[at] = peer;
  } else {
    m_ghostableServers.Insert(at, peer);
  }
  // Objects made without a server are local ones, so they are removed to be requested afresh. This
  // also runs when the only server in the list connects again, since the size is still 1.
  if (m_ghostableServers.Size() == 1) KillAllExceptStubs("CL_SOContainer::OnPeerConnected");
}

void CL_SOContainer::OnPeerDisconnected(const PeerID& peer) {
  for (u32 i = 0; i < m_ghostableServers.Size(); ++i)
    if (m_ghostableServers[i] == peer) {
      // Erased before OnProtoDisconnect, so the disconnect handler already sees the list without
      // this peer. A peer that is not in the list changes nothing.
      m_ghostableServers.EraseAt(i);
      if (m_ghostableServers.Empty()) OnProtoDisconnect();
      return;
    }
}

void CL_SOContainer::OnProtoDisconnect() {
  // The handler runs first, while the log-in state and the objects are still there for it to read.
  if (m_disconnect) m_disconnect();
  m_loggedIn = false;
  m_loginError = ErrorCode::OK;
  m_loginMeta.Clear();
  KillAllExceptStubs("CL_SOContainer::OnProtoDisconnect");
}

bool CL_SOContainer::IsStub(const SOObjId& id) const {
  for (const StubEntry& s : m_stubs)
    if (s.id == id) return true;
  return false;
}

// False for every object until SetOwnUserClass has been given a class and that class is
// registered.
bool CL_SOContainer::IsOwnUser(const ServerObject* so) const {
  return m_ownUserClass && m_ownUserClass->IsRegistered() && so->IsA(*m_ownUserClass);
}

void CL_SOContainer::KillAllExceptStubs(const char* reason) {
  // The ids are collected before anything dies, so the walk by index does not depend on what Die
  // does to the container. Each id is looked up again because one death may already have removed
  // another object.
  Vector<SOObjId> doomed;
  for (u32 i = 0; i < ObjectCount(); ++i)
    if (!IsStub(ObjectAt(i)->GetId().objId)) doomed.PushBack(ObjectAt(i)->GetId().objId);
  for (const SOObjId& id : doomed)
    if (ServerObject* so = GetSO(id, false))
      if (!so->IsDisposing()) so->Die(reason);
}

ServerObject* CL_SOContainer::GetOrCreateSO(const SOObjId& id, Dict&& initParams, u8 flags) {
  CORE_CHECK(id.IsServerObject());
  const PeerID peer = m_ghostableServers.Empty() ? PeerID() : m_ghostableServers[0];
  if (ServerObject* so = GetSO(id, true)) {
    // An object on its way out is not handed back and not replaced; the caller gets null and can
    // ask again later.
    if (so->IsDisposing()) return nullptr;
    const u8 old = so->GhostingFlags();
    // Flags are only added: old 1 with a request for 2 gives 3, and a later request for 1 leaves 3
    // and sends nothing. An object that is not a ghost keeps its flags as they are.
    const u8 wanted = u8(old | flags);
    if (wanted != old && so->GetMode() == ServerObject::MODE_GHOST) {
      CORE_LOG(LOG_INFO, "CL_SOContainer::GetOrCreateSO: %s had flags %u, promoting to %u",
               so->GetDescription().c_str(), unsigned(old), unsigned(wanted));
      // A ready object that now needs its full record goes back to loading until a replica
      // completes it. One that is still loading is left to finish.
      if ((wanted & SOGF_FULL) && so->IsReady()) {
        so->LoadingStarted();
        DebugLogOnReplicaStartLoad(so);
      }
      so->SetGhostingFlags(wanted);
      SendWantGhost(so);
    }
    return so;
  }
  ServerObject* so = CreateObjectFor(id, "CL_SOContainer");
  if (!so) return nullptr;
  SOAddress address;
  address.peerId = peer;
  address.objId = id;
  so->SetAddress(address);
  so->SetOwner(this);
  // A ghost needs a server other than this process. Otherwise the object is local and takes over
  // initParams; for a ghost, or an object that already existed, they are not used.
  if (peer.IsValid() && m_proto && !(peer == m_proto->MyPeerId())) {
    so->SetMode(ServerObject::MODE_GHOST);
  } else {
    so->SetMode(ServerObject::MODE_NORMAL);
    so->InitialParameters().Swap(initParams);
  }
  so->SetGhostingFlags(flags);
  so->LoadingStarted();
  if (so->GetMode() == ServerObject::MODE_GHOST && (flags & SOGF_FULL)) DebugLogOnReplicaStartLoad(so);
  Insert(so);
  // Sent after Insert and after the flags are set: SendWantGhost reads the flags from the object,
  // and its callback finds the object by id in the container.
  if (so->GetMode() == ServerObject::MODE_GHOST) {
    SendWantGhost(so);
    // A bare ghost is only an address to call: complete at once, keeping that address.
    if (!(flags & SOGF_FULL) && GetSO(id, false) == so && so->IsLoading()) {
      so->ReadFromDict(Dict());
      so->SetAddress(address);
      so->LoadingComplete();
    }
  }
  // Looked up again rather than returning so, because the object may have gone during the steps
  // above; the caller then gets null.
  return GetSO(id, false);
}

// Asks the object's server for a ghost with the object's present flags. The answer carries only
// success or failure; the content arrives separately as a Replica message.
void CL_SOContainer::SendWantGhost(ServerObject* so) {
  if (!m_proto) return;
  ProtoMsgPtr msg(SOContainerP::CL_WantGhost::Create());
  auto& want = static_cast<SOContainerP::CL_WantGhost&>(*msg);
  want.flags = so->GhostingFlags();
  want.dest = so->GetId();
  want.src.peerId = m_proto->MyPeerId();
  want.src.objId = so->GetId().objId;
  // The callback holds the id, not the pointer, because the object can be gone by the time the
  // answer comes.
  const SOObjId id = so->GetId().objId;
  SOSendRequest(*m_proto, static_cast<ProtoMsgPtr&&>(msg), SOContainerP::Result::kId,
                [this, id, alive = AliveRef()](ErrorCode e, ProtoMessage* m) {
                  if (!*alive) return;
                  if (e == ErrorCode::OK && m) e = static_cast<SOContainerP::Result&>(*m).result;
                  if (e == ErrorCode::OK) return;
                  CORE_LOG(LOG_ERROR, "CL_SOContainer: failed to CL_WantGhost. so %s. error %s", id.ToString().c_str(),
                           ErrorCodeName(e));
                  // Only the first loading error is passed on; an object that already has one, or
                  // is being disposed of, is left alone.
                  if (ServerObject* target = GetSO(id, false))
                    if (!target->IsDisposing() && target->LoadingError() == ErrorCode::OK) target->OnLoadingError(e);
                });
}

// The server is told only over a ready link, and a failed send is just logged. The baseline is
// cleared in either case, so the local side is finished without waiting for an answer.
void CL_SOContainer::Unghost(ServerObject* so) {
  if (so->GetMode() != ServerObject::MODE_GHOST) return;
  if (so_debugGhosting.Int()) CORE_LOG(LOG_INFO, "CL_SOContainer::Unghost: %s", so->GetDescription().c_str());
  ProtoLink* link = m_proto ? m_proto->FindLink(so->GetId().peerId) : nullptr;
  if (link && link->state == PPS_READY) {
    ProtoMsgPtr msg(SOContainerP::CL_Unghost::Create());
    msg->dest = so->GetId();
    msg->src.peerId = m_proto->MyPeerId();
    msg->src.objId = so->GetId().objId;
    const PeerID peer = so->GetId().peerId;
    if (!IsSendAccepted(m_proto->Send(peer, static_cast<ProtoMsgPtr&&>(msg))))
      CORE_LOG(LOG_WARNING, "CL_SOContainer: failed to send CL_Unghost to %s", so->GetId().ToString().c_str());
  }
  so->ReplicaBaseline().Clear();
}

// An object disposed of while its load is still timed is logged as failed. After a completed load
// the entry is gone and the first call does nothing.
void CL_SOContainer::PreDispose(ServerObject* so) {
  DebugLogOnReplicaLoadingComplete(so, false);
  Unghost(so);
}

// Uses the steady clock, so a change of the system time cannot distort a measured load.
static i64 MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void CL_SOContainer::DebugLogOnReplicaStartLoad(ServerObject* so) {
  if (!cl_debugLogSoReplicaLoadingTime.Int()) return;
  auto [entry, added] = m_loadStartNs.FindOrInsert(so->GetId().objId);
  entry->value = MonotonicNs();
  if (added)
    CORE_LOG(LOG_INFO, "CL_SOContainer::DebugLogOnReplicaStartLoad: replica loading has started. %s",
             so->GetDescription().c_str());
}

void CL_SOContainer::DebugLogOnReplicaLoadingComplete(ServerObject* so, bool complete) {
  // Entries made while the log was on are ended even when it was turned off since.
  if (m_loadStartNs.Empty()) return;
  const i64* started = m_loadStartNs.FindValue(so->GetId().objId);
  if (!started) return;
  // Nanoseconds to milliseconds: 2,500,000 ns is logged as 2.500 ms.
  const double ms = double(MonotonicNs() - *started) / 1e6;
  if (complete)
    CORE_LOG(LOG_INFO,
             "CL_SOContainer::DebugLogOnReplicaLoadingComplete: loading is complete: %s. Loading time: %0.3f ms",
             so->GetDescription().c_str(), ms);
  else
    CORE_LOG(
        LOG_WARNING,
        "CL_SOContainer::DebugLogOnReplicaLoadingComplete: loading is stoped or failed: %s. Loading time: %0.3f ms",
        so->GetDescription().c_str(), ms);
  m_loadStartNs.Erase(so->GetId().objId);
}

// Without a proto server the caller gets a future that has already failed with NETWORK, so it
// handles one kind of result. The parameters are swapped into the message, so the caller's Dict
// does not keep them.
SOCallFuture CL_SOContainer::SendCall(const SOAddress& target, StringView method, Dict&& params, u8) {
  if (!m_proto) return MakeFailedFuture<DictValue>(ErrorCode::NETWORK);
  ProtoMsgPtr msg(RPCP::Call::Create());
  auto& call = static_cast<RPCP::Call&>(*msg);
  call.method.Assign(method);
  call.params.Swap(params);
  call.dest = target;
  call.src.peerId = m_proto->MyPeerId();
  call.src.objId = target.objId;
  return SOSendCall(*m_proto, static_cast<ProtoMsgPtr&&>(msg));
}

// Delivered in-process and only to local objects such as stubs. A ghost or a missing object is
// passed over silently; ghosts get theirs from the server through Handle.
void CL_SOContainer::SendClientNotification(const SOAddress& address, StringView name, const Dict& params) {
  ServerObject* so = GetSO(address.objId, true);
  if (so && so->GetMode() == ServerObject::MODE_NORMAL) so->InvokeClientNotification(name, params);
}

PeerErrorCode CL_SOContainer::Handle(ProtoLink&, ProtoMessage& message) {
  if (message.GetSetId() != SOContainerP::kMsgSetId) return PEC_BAD_DISPATCH;
  switch (message.GetCode()) {
    case SOContainerP::Replica::kId: return ReplicaHandler(static_cast<SOContainerP::Replica&>(message));
    case SOContainerP::ClientNotification::kId: {
      auto& n = static_cast<SOContainerP::ClientNotification&>(message);
      if (ServerObject* so = GetSO(n.src.objId, true))
        so->InvokeClientNotification(n.method.View(), n.params);
      else
        CORE_LOG(LOG_WARNING, "InvokeClientNotification %s on removed SO %s", n.method.c_str(),
                 n.src.ToString().c_str());
      // A notification for an object already removed is logged but still counts as handled, since
      // it can cross with the removal on the way.
      return PEC_OK;
    }
    case SOContainerP::SystemNotification::kId: {
      auto& n = static_cast<SOContainerP::SystemNotification&>(message);
      if (m_systemNotification) m_systemNotification(n.notificationType, n.param);
      return PEC_OK;
    }
    // These codes are refused as wrongly dispatched, which the sender can tell from a code this
    // switch does not name.
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 14:
    case 16:
    case 17: return PEC_BAD_DISPATCH;
    default: return PEC_BAD_MESSAGE_CODE;
  }
}

// Takes three kinds of message: an error, which normally kills the object; a full record, which
// becomes the new baseline; and a partial one, a diff merged into that baseline.
PeerErrorCode CL_SOContainer::ReplicaHandler(SOContainerP::Replica& replica) {
  const SOObjId id = replica.src.objId;
  if (replica.IsPartial())
    CORE_LOG(LOG_INFO, "CL_SOContainer::ReplicaHandler: got PARTIAL(%u) replica of %s (~%u bytes)",
             replica.partials.Size(), replica.src.ToString().c_str(), replica.content.BinarySize());
  else
    CORE_LOG(LOG_INFO, "CL_SOContainer::ReplicaHandler: got replica of %s (~%u bytes)", replica.src.ToString().c_str(),
             replica.content.BinarySize());
  if (replica.error != ErrorCode::OK) {
    // LoginError therefore also shows the latest replica error, while LoggedIn stays as it was.
    m_loginError = replica.error;
    CORE_LOG(LOG_WARNING, "CL_SOContainer::ReplicaHandler: %s on %s", ErrorCodeName(replica.error),
             id.ToString().c_str());
    ServerObject* so = GetSO(id, false);
    if (so && IsOwnUser(so)) {
      CORE_LOG(LOG_ERROR, "CL_SOContainer::ReplicaHandler: our user is dead, panic");
      return PEC_OK;
    }
    if (so && !so->IsDisposing()) so->Die("ReplicaHandler");
    return PEC_OK;
  }
  ServerObject* so = GetSO(id, true);
  if (!so) {
    CORE_LOG(LOG_ERROR, "CL_SOContainer::ReplicaHandler: !so for %s", replica.src.ToString().c_str());
    return PEC_OK;
  }
  // Reading a record may overwrite the address, so it is saved here and put back after either kind
  // of read.
  const SOAddress keep = so->GetId();
  if (!replica.IsPartial()) {
    // The content is moved into the baseline and read from there, because later partial replicas
    // are diffs against it.
    so->ReplicaBaseline().Swap(replica.content);
    so->ReadReplica(so->ReplicaBaseline());
    so->MarkAllDirty();
  } else {
    // A diff that does not fit the baseline changes nothing.
    if (!Dict::ApplyDiff(so->ReplicaBaseline(), replica.content)) {
      CORE_LOG(LOG_ERROR, "CL_SOContainer::ReplicaHandler: !ApplyDiff() for %s", so->GetDescription().c_str());
      return PEC_BAD_DISPATCH;
    }
    // The baseline is whole again after the merge, but only the listed fields are read and marked:
    // partials 2 and 5 leave the other fields untouched and not dirty.
    so->ReadPartial(so->ReplicaBaseline(), replica.partials.Data(), replica.partials.Size());
    for (u8 index : replica.partials) so->SetFieldDirty(index);
  }
  so->SetAddress(keep);
  if (so->IsLoading()) {
    // The timer ends before LoadingComplete, whose waiters may kill the object; PreDispose would
    // otherwise log this load as failed.
    DebugLogOnReplicaLoadingComplete(so, true);
    so->LoadingComplete();
  }
  if (GetSO(id, false) != so) return PEC_OK;  // a waiter made it die
  OnSODirty(so);
  if (!so->IsDisposing() && replica.originDied) {
    CORE_LOG(LOG_INFO, "ReplicaHandler: message.originDied for %s", so->GetDescription().c_str());
    // The player's own record must not keep pointing at a party or lobby whose owner is gone.
    for (u32 i = 0; i < ObjectCount(); ++i) {
      ServerObject* user = ObjectAt(i);
      if (!IsOwnUser(user) || !user->IsReady()) continue;
      for (const char* field : {"party", "lobby"}) {
        SOObjId* held = user->ObjIdFieldByName(StringView(field));
        if (held && *held == id) *held = SOObjId();
      }
    }
    // The object goes back to loading and is requested again, so a later replica can complete it.
    // If it is already loading, no second request is sent.
    if (so->IsReady()) {
      so->LoadingStarted();
      SendWantGhost(so);
    }
  }
  return PEC_OK;
}

// Listeners are called in the order they were added and stay until Shutdown. A listener must not
// add another from inside its call, because OnSODirty is walking this vector at the time.
void CL_SOContainer::AddDirtyListener(const ClassDescriptor* filter, DirtyListener listener) {
  m_dirtyListeners.PushBack(Listener{filter, static_cast<DirtyListener&&>(listener)});
}

void CL_SOContainer::OnSODirty(ServerObject* so) {
  CORE_CHECK(so != nullptr);
  if (so->IsDisposing()) return;
  if (so_debugDirtyness.Int()) {
    Dict record;
    so->WriteToDict(record);
    String text;
    record.WriteJson(text);
    CORE_LOG(LOG_INFO, "CL_SOContainer::OnSODirty: %s", text.c_str());
  }
  // A filter class that is not registered yet matches nothing; the test comes before IsA.
  for (Listener& l : m_dirtyListeners)
    if (!l.filter || (l.filter->IsRegistered() && so->IsA(*l.filter))) l.call(so);
  so->OnDirtyPass();  // the client never saves: the changes were told
  // Only stubs backed by a file are marked; SaveStubs picks the mark up and clears it.
  for (StubEntry& s : m_stubs)
    if (s.id == so->GetId().objId && s.fromFile) s.needsSave = true;
}

// Builds on GetOrCreateSO, then overrides mode and address, so the stub is local whatever servers
// are connected. Being NORMAL, it is passed over by Unghost and by later flag promotions.
ServerObject* CL_SOContainer::CreateStubSO(const SOObjId& id, bool fromFile) {
  ServerObject* so = GetOrCreateSO(id, Dict(), 0);
  if (!so) return nullptr;
  so->StopSuicideCountdown();
  so->SetMode(ServerObject::MODE_NORMAL);
  SOAddress address = so->GetId();
  address.peerId = StubPeer();
  so->SetAddress(address);
  // A bare ghost was already completed in GetOrCreateSO, while an object made without a server is
  // still loading here.
  if (so->IsLoading()) so->LoadingComplete();
  m_stubs.PushBack(StubEntry{id, fromFile, false});
  return so;
}

// ---- stub files ----

FilePath CL_SOContainer::MakeStubFilePath(StringView className) const {
  // The name depends on the class and not on the object's id, so stubs of one class share a file.
  FilePath path = m_stubFolderBase.Empty() ? Platform_GetGameUserDir() : m_stubFolderBase;
  path.AppendPath(StringView("so_stub"));
  path.AppendPath(className);
  path.Append(StringView(user_dbgSaveSuffix.GetString()));
  path.Append(StringView(".json"));
  return path;
}

void CL_SOContainer::LoadStubs() {
  if (CurrentProgramKind() != PROGRAM_KIND_CLIENT) return;
  // Set only here, so SaveStubs writes nothing until LoadStubs has run in a developer run.
  m_stubFilesEnabled = DeveloperRun;
  for (StubEntry& entry : m_stubs) {
    ServerObject* so = GetSO(entry.id, true);
    if (!so) continue;
    if (!so->IsReady()) continue;
    so->LoadingStarted();
    // Every ready stub first reads an empty record, which is all it gets when it has no file or
    // the file cannot be read.
    so->ReadStorage(Dict());
    if (m_stubFilesEnabled && entry.fromFile) {
      // Changes made before the load no longer count as unsaved, since the file's record is about
      // to be read over them.
      entry.needsSave = false;
      const FilePath path = MakeStubFilePath(StringView(so->ClassName()));
      u8* bytes = nullptr;
      u64 size = 0;
      if (FileSystem::ReadWholeFile(path.View(), &bytes, &size)) {
        Dict record;
        if (!ParseJSONToDict(StringView(reinterpret_cast<const char*>(bytes), u32(size)), record))
          CORE_LOG(LOG_ERROR, "Cannot parse file '%s'", path.c_str());
        // The buffer from ReadWholeFile belongs to this function and is freed once parsed.
        GlobalHeap::Free(bytes);
        so->ReadStorage(record);
      }
    }
    so->StopSuicideCountdown();
    so->LoadingComplete();
  }
}

void CL_SOContainer::SaveStubs() {
  if (CurrentProgramKind() != PROGRAM_KIND_CLIENT || !m_stubFilesEnabled || user_dbgSaveSkip.Int() != 0) return;
  for (StubEntry& entry : m_stubs) {
    if (!entry.fromFile || !entry.needsSave) continue;
    // Cleared before the write, so a stub that is not ready or whose write fails is tried again
    // only after its next change.
    entry.needsSave = false;
    ServerObject* so = GetSO(entry.id, false);
    if (!so || !so->IsReady()) continue;
    Dict record;
    so->WriteStorage(record);
    String text;
    if (record.Empty()) {
      text.Append("{}\n");
    } else {
      text.Append("{\n");
      // Writes one top-level field per line, with a comma after each but the last: with two
      // fields, i = 0 gives 1 < 2 and a comma, i = 1 gives only the line break.
      for (u32 i = 0; i < record.Count(); ++i) {
        text.Append("\t");
        // The key goes through DictValue so that it is quoted and escaped like any other JSON
        // string.
        DictValue::FromString(record.KeyAt(i).View()).WriteJson(text);
        text.Append(": ");
        record.ValueAt(i).WriteJson(text, true, 1);
        text.Append(i + 1 < record.Count() ? ",\n" : "\n");
      }
      text.Append("}\n");
    }
    const FilePath path = MakeStubFilePath(StringView(so->ClassName()));
    // The folder may not exist at the first save.
    FilePath::CreateParentDirectories(path.View());
    if (!FileSystem::WriteWholeFile(path.View(), text.View()))
      CORE_LOG(LOG_ERROR, "CL_SOContainer::SaveStubs: cannot write '%s'", path.c_str());
  }
}
