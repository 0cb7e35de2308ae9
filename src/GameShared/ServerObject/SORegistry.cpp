/*
 * Ties a node to the leader of the object registry: it announces the node's address and class
 * filter by heartbeats, asks who owns an object, and keeps what it hears in m_ownage.
 * SetServiceAddress starts the heartbeats, and their answers name the leader that GetLeaderAddress
 * prefers for later requests. Find and refresh calls park a promise under a waiter number; an
 * answer, a refused send or the destructor takes it out and settles it. Without a registry,
 * FindOrCreate answers from the route table and MayOwnClass admits every class.
 */
#include "GameShared/ServerObject/SORegistry.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "GameShared/ServerObject/SORegistryMessages.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoServer.h"

using Vesnor::async::AsyncService;

namespace {

constexpr u32 kClassNameLimit = 63;  // longer names have no class hash

bool Verbose() { return soReg_verbosity.value.i >= 1; }

SOAddress ServiceOf(const ProtoServer& server, u16 service) {
  ProtoRouteQuery q;
  q.mask = 0xFFFF;
  q.value = service;
  q.id = -1;
  return server.FindRoute(q);
}

// The first position whose hash is not below the one given.
u32 LowerBound(const Vector<u16>& sorted, u16 hash) {
  // In {3, 7, 9} the hash 8 gives position 2, and 10 gives 3, the size, so callers test the
  // position before they read there.
  u32 lo = 0, hi = sorted.Size();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (sorted[mid] < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

bool IsDelimiter(char c) { return c == ',' || c == ' '; }
bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

const char* SOOwnageName(SOOwnage ownage) {
  switch (ownage) {
    case SOOwnage::UNKNOWN: return "UNKNOWN";
    case SOOwnage::OWNED_HERE: return "OWNED_HERE";
    case SOOwnage::OWNED_ELSEWHERE: return "OWNED_ELSEWHERE";
    case SOOwnage::NOT_OWNED: return "NOT_OWNED";
  }
  // Reached only for a value outside the four names.
  return "?";
}

CL_SORegistry::CL_SORegistry(ProtoServer& server) : m_server(server), m_selfRef(PromiseRef::Create(this)) {}

CL_SORegistry::~CL_SORegistry() {
  if (m_hbTimer) {
    // The timer's callback holds a plain this, so it must not fire once the client is gone.
    if (AsyncService* service = AsyncService::Get()) service->CancelTimer(m_hbTimer);
    m_hbTimer = nullptr;
  }
  m_selfRef.ReleaseOwner();  // answers still in flight find the client gone and change nothing
  // Waiters hear the cancellation now, while every member still exists for what their continuations do.
  Vector<PromiseWriter<SOAddress>> finds;
  // The promises are moved out and the maps emptied before any is settled, so a continuation that
  // calls back into the client never meets a map in the middle of a walk.
  for (auto& e : m_findWaiters) finds.PushBack(static_cast<PromiseWriter<SOAddress>&&>(e.value));
  m_findWaiters.Clear();
  m_findIds.Clear();
  Vector<PromiseWriter<RefreshOwnageOutcome>> refreshes;
  for (auto& e : m_refreshWaiters)
    refreshes.PushBack(static_cast<PromiseWriter<RefreshOwnageOutcome>&&>(e.value.writer));
  m_refreshWaiters.Clear();
  for (auto& w : finds) w.SetError(ErrorCode::OPERATION_CANCELLED);
  for (auto& w : refreshes) w.SetError(ErrorCode::OPERATION_CANCELLED);
}

u16 CL_SORegistry::DedicatedServerClassHash() {
  static const u16 hash = SOClassNameHashOnly(StringView("DedicatedServerSO"));
  return hash;
}

// ---- [SECTION] service address and heartbeat

void CL_SORegistry::SetServiceAddress(const SOAddress& address) {
  // A second chain of heartbeats would overwrite m_hbTimer, and the destructor could then cancel
  // only one of the two.
  CORE_CHECK(!HasRegistry() && m_hbTimer == nullptr);  // once
  m_serviceAddress = address;
  if (!HasRegistry()) return;
  // From here on MayOwnClass goes by the class list, so the list must be filled now and not at the
  // first heartbeat.
  ApplyOwnFilter();
  ArmHeartBeat(kFirstHeartBeatMs);
}

void CL_SORegistry::ArmHeartBeat(i64 delayMs) {
  AsyncService* service = AsyncService::Get();
  if (!service) {
    CORE_LOG(LOG_ERROR, "CL_SORegistry::ArmHeartBeat: no socket service, no heartbeat for %s",
             m_serviceAddress.ToString().c_str());
    return;
  }
  // One-shot timers re-armed at each expiry, so each period can follow the leader's state.
  m_hbTimer = service->StartTimer(
      "CL_SORegistry::HB", [this](AsyncTimerContext*) { OnHeartBeatTimer(); }, delayMs, false);
}

void CL_SORegistry::OnHeartBeatTimer() {
  m_hbTimer = nullptr;  // a one-shot timer is gone once it fired
  SendHeartBeat();
  // Armed after the send: a send refused at once has already cleared the leader, and the shorter
  // period applies.
  ArmHeartBeat(NextHeartBeatPeriodMs());
}

i64 CL_SORegistry::NextHeartBeatPeriodMs() const {
  const i64 interval = soReg_hbInterval.value.i;
  // Without a leader the node asks four times as often: an interval of 2000 gives 500 ms. An
  // interval of 3 gives 3 / 4 = 0, which the next line lifts to 1.
  const i64 period = m_leader.IsPresent() ? interval : interval / 4;
  return period < 1 ? 1 : period;  // the timer takes no period below 1 ms
}

// Keeps to the cached leader while it can be reached: this node itself needs no link, another node
// needs a live one. Otherwise the route table names a registry service, and the result may have no
// valid peer, which the senders test for. The cached leader is not cleared here.
SOAddress CL_SORegistry::GetLeaderAddress() const {
  if (m_leader.IsPresent()) {
    if (m_leader.peerId == m_server.MyPeerId()) return m_leader;
    const ProtoLink* link = m_server.FindLink(m_leader.peerId);
    // Relies on the order of the link states: those from PPS_DISCONNECTING on count as lost.
    if (link && link->state < PPS_DISCONNECTING) return m_leader;
  }
  return ServiceOf(m_server, SVC_SV_SO_REGISTRY);
}

void CL_SORegistry::SendHeartBeat() {
  const SOAddress target = GetLeaderAddress();
  if (!target.peerId.IsValid()) {
    if (Verbose()) CORE_LOG(LOG_WARNING, "CL_SORegistry::SendHeartBeat(): no current leader");
    return;
  }
  // Looked at again before each heartbeat goes out, so a change of soReg_ownFilter takes effect
  // here and reaches the registry in the same message.
  ApplyOwnFilter();
  ProtoMsgPtr msg(SORegistryP::SOServiceHeartBeat::Create());
  auto& hb = static_cast<SORegistryP::SOServiceHeartBeat&>(*msg);
  hb.soService = m_serviceAddress;
  hb.filter.incExcGroup = m_classList;
  hb.filter.exclusive = m_exclusive;
  // Kept for the log line of OnHeartBeatAnswer, which is not told where the heartbeat went.
  m_heartBeatTarget = target;
  const PeerErrorCode sent =
      Request(target, static_cast<ProtoMsgPtr&&>(msg), SORegistryP::Result::kId, 0, &OnHeartBeatAnswer);
  // A refused send takes the same path as a failed answer, so the leader is forgotten in both
  // cases.
  if (!IsSendAccepted(sent)) OnHeartBeatAnswer(*this, 0, RequestSendError(sent), nullptr);
}

void CL_SORegistry::OnHeartBeatAnswer(CL_SORegistry& self, u32, ErrorCode code, ProtoMessage* answer) {
  // A message can arrive and still carry an error of its own, which counts like a failed request.
  if (code == ErrorCode::OK && answer) code = static_cast<SORegistryP::Result*>(answer)->error;
  if (code != ErrorCode::OK) {
    CORE_LOG(LOG_WARNING, "CL_SORegistry::SendHeartBeat: for %s, err %s, clearing leader cache",
             self.m_heartBeatTarget.ToString().c_str(), ErrorCodeName(code));
    // With no leader cached, the next heartbeat goes to the routed registry service and comes
    // after a quarter of the interval.
    self.m_leader.Reset();
    return;
  }
  // The leader is the address inside the answer, not the one the heartbeat went to, so the
  // answering node can point to another.
  self.m_leader = static_cast<SORegistryP::Result*>(answer)->obj;
}

// ---- [SECTION] ownership filter

void CL_SORegistry::ApplyOwnFilter() {
  const char* text = soReg_ownFilter.GetString();
  const u32 length = u32(std::strlen(text));
  const u32 hash = Fnv1a32(text, length);
  // The flag covers the first call, when m_filterHash does not yet stand for any text.
  if (m_filterApplied && hash == m_filterHash) return;
  m_filterApplied = true;
  m_filterHash = hash;
  m_classList.Clear();
  m_exclusive = false;
  ParseFilter(text, length);
  // Dedicated servers are placed by their farm, never through a node's filter.
  const u16 ds = DedicatedServerClassHash();
  // An exclusive list names what is not owned, so the class must be in it; an inclusive list names
  // what is owned, so it must be out. Either way MayOwnClass refuses it, even under "+*".
  if (m_exclusive) {
    InsertClass(ds);
  } else {
    for (u32 i = 0; i < m_classList.Size(); ++i)
      if (m_classList[i] == ds) {
        m_classList.EraseAt(i);
        // InsertClass admits a hash once, so there is no second entry to look for.
        break;
      }
  }
}

// Turns the text into the flag and the sorted list: "-A,B" gives exclusive with A and B, so all
// but those two are owned; "+A" gives inclusive with A, so only A is. The caller must have cleared
// both, since the flag is not reset here and names are only added.
void CL_SORegistry::ParseFilter(const char* text, u32 length) {
  // An empty text excludes nothing, so all classes are admitted but the one ApplyOwnFilter adds.
  if (length == 0) {
    m_exclusive = true;
    return;
  }
  if (text[0] == '-') {
    m_exclusive = true;
  } else if (text[0] != '+') {
    CORE_LOG(LOG_ERROR, "SORegistry: incorrect soReg_ownFilter format: %s", text);
  }
  if (length == 2 && text[1] == '*') {
    // The list stays empty and the flag alone decides, which is why the sign is turned round:
    // exclusive with nothing listed admits all, inclusive with nothing listed admits none.
    m_exclusive = text[0] != '-';  // "+*" owns every class, "-*" none
    return;
  }
  // Reading stops at kFilterTextLimit bytes or kFilterTokenLimit names, whichever comes first; the
  // rest does not reach the list.
  const u32 end = length < kFilterTextLimit ? length : kFilterTextLimit;
  u32 tokens = 0;
  u32 i = 1;
  while (i < end && tokens < kFilterTokenLimit) {
    if (IsDelimiter(text[i])) {
      ++i;
      continue;
    }
    u32 start = i;
    u32 stop;
    if (IsQuote(text[i])) {
      const char quote = text[i];
      start = ++i;
      while (i < end && text[i] != quote) ++i;
      // Commas and blanks between quotes belong to the name. Without a closing quote the name runs
      // to the end of the text read.
      stop = i;
      if (i < end) ++i;  // past the closing quote
    } else {
      while (i < end && !IsDelimiter(text[i]) && !IsQuote(text[i])) ++i;
      stop = i;
    }
    const u32 n = stop - start;
    // A bare name has at least one character, so only quotes with nothing between them end here,
    // and they do not count as a name.
    if (n == 0) continue;
    // Counted before the checks, so a name that is skipped as too long uses up the limit too.
    ++tokens;
    const StringView name(text + start, n);
    if (n > kClassNameLimit) {
      CORE_LOG(LOG_ERROR, "SORegistry: unknown so class '%.*s' (longer than a class name), skipped", int(n),
               text + start);
      continue;
    }
    const u16 hash = SOClassNameHashOnly(name);
    const char* known = SOClassNameOf(hash);
    if (known[0])
      CORE_LOG(LOG_INFO, "SORegistry: filtering %s so class %s", m_exclusive ? "OUT" : "IN", known);
    else
      CORE_LOG(LOG_ERROR, "SORegistry: unknown so class '%.*s'", int(n), text + start);
    // The known name serves only the log: a hash without one is still entered and filters like the
    // others.
    InsertClass(hash);
  }
}

// Keeps the list sorted and free of repeats; the binary search in MayOwnClass depends on the
// order.
void CL_SORegistry::InsertClass(u16 hash) {
  const u32 at = LowerBound(m_classList, hash);
  if (at < m_classList.Size() && m_classList[at] == hash) return;
  m_classList.Insert(at, hash);
}

bool CL_SORegistry::MayOwnClass(u16 classHash) const {
  if (!HasRegistry()) return true;  // no filter without a registry: the node's own container decides
  // The list holds bare class hashes, so other bits of the type must go before the search.
  const u16 hash = classHash & ObjID::kTypeHashMask;
  const u32 at = LowerBound(m_classList, hash);
  const bool listed = at < m_classList.Size() && m_classList[at] == hash;
  // With {5, 9} listed, an exclusive filter admits 7 and refuses 9; an inclusive one does the
  // reverse.
  return m_exclusive ? !listed : listed;
}

// ---- [SECTION] requests

u32 CL_SORegistry::NextWaiter() {
  if (++m_nextWaiter == 0) ++m_nextWaiter;  // 0 marks answers nobody waits for
  return m_nextWaiter;
}

// Fills in both addresses and binds the answer to fn. The result tells only whether the send was
// accepted; when it was not, the caller runs its own failure path.
PeerErrorCode CL_SORegistry::Request(const SOAddress& target, ProtoMsgPtr msg, u16 answerCode, u32 waiter,
                                     AnswerFn fn) {
  msg->dest = target;
  msg->src = SOAddress{m_server.MyPeerId(), SOObjId{SVC_CL_SO_REGISTRY, 0}};
  ProtoResponseHandler handler;
  handler.expectedCode = i16(answerCode);
  // Holds a weak reference and a number rather than pointers to the client or the waiter, so a
  // late answer finds nothing instead of freed memory.
  handler.callback = [alive = m_selfRef.Weak(), waiter, fn](ErrorCode code, ProtoMessage* answer) {
    if (CL_SORegistry* self = alive.Get<CL_SORegistry>()) fn(*self, waiter, code, answer);
  };
  if (!target.peerId.IsValid()) return PEC_NO_ROUTE;
  return m_server.Send(target.peerId, static_cast<ProtoMsgPtr&&>(msg), &handler);
}

Future<SOAddress> CL_SORegistry::FindOrCreate(const SOObjId& id, bool assignOwner) {
  if (!HasRegistry()) {
    // The node routed for SVC_SO_SERVICE is taken as the owner, and the future is ready on return.
    SOAddress owner = ServiceOf(m_server, SVC_SO_SERVICE);
    owner.objId = id;
    SetOwnage(id, owner.peerId.IsValid() && owner.peerId == m_server.MyPeerId() ? SOOwnage::OWNED_HERE
                                                                                : SOOwnage::OWNED_ELSEWHERE);
    return MakeReadyFuture(Result<SOAddress>::Ok(static_cast<SOAddress&&>(owner)));
  }
  ProtoMsgPtr msg(SORegistryP::FindOrCreate::Create());
  auto& f = static_cast<SORegistryP::FindOrCreate&>(*msg);
  f.obj = id;
  // For a dedicated server the registry is never asked to assign an owner, whatever the caller
  // wants, in line with the filter that keeps this class off the node.
  f.assignOwner = (id.idType & ObjID::kTypeHashMask) == DedicatedServerClassHash() ? 0 : u8(assignOwner ? 1 : 0);
  const u32 waiter = NextWaiter();
  PromiseWriter<SOAddress> writer;
  Future<SOAddress> future = writer.GetFuture();
  // Stored before the send, so that a completion finds its waiter however early it comes.
  m_findWaiters.Set(waiter, static_cast<PromiseWriter<SOAddress>&&>(writer));
  m_findIds.Set(waiter, id);
  const PeerErrorCode sent =
      Request(GetLeaderAddress(), static_cast<ProtoMsgPtr&&>(msg), SORegistryP::Result::kId, waiter, &OnFindAnswer);
  if (!IsSendAccepted(sent)) CompleteFind(waiter, Result<SOAddress>::Error(RequestSendError(sent)));
  return future;
}

void CL_SORegistry::OnFindAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer) {
  if (code != ErrorCode::OK || !answer) {
    // Success without a message gives no address to hand on, so it becomes NETWORK.
    self.CompleteFind(waiter, Result<SOAddress>::Error(code != ErrorCode::OK ? code : ErrorCode::NETWORK));
    return;
  }
  auto& r = static_cast<SORegistryP::Result&>(*answer);
  if (r.error != ErrorCode::OK) {
    self.CompleteFind(waiter, Result<SOAddress>::Error(r.error));
    return;
  }
  self.CompleteFind(waiter, Result<SOAddress>::Ok(r.obj));
}

void CL_SORegistry::CompleteFind(u32 waiter, Result<SOAddress>&& result) {
  PromiseWriter<SOAddress>* writer = m_findWaiters.FindValue(waiter);
  // The first completion takes the waiter; a later one with the same number ends here, so the
  // promise is settled once.
  if (!writer) return;
  PromiseWriter<SOAddress> taken(static_cast<PromiseWriter<SOAddress>&&>(*writer));
  m_findWaiters.Erase(waiter);
  if (const SOObjId* id = m_findIds.FindValue(waiter)) {
    // Recorded before the promise is settled, so a continuation that asks Ownage sees the new
    // state. A failed find leaves the earlier state alone.
    if (result.code == ErrorCode::OK) {
      const bool here = result.value.peerId == m_server.MyPeerId();
      SetOwnage(*id, here ? SOOwnage::OWNED_HERE : SOOwnage::OWNED_ELSEWHERE);
    }
    m_findIds.Erase(waiter);
  }
  taken.SetResult(static_cast<Result<SOAddress>&&>(result));
}

// The outcome has two lists: notOwner, the ids the leader named, and failed, the ids that got no
// usable answer. A failed request still gives an OK result with all ids in failed, so callers must
// look there; the future itself fails only without a registry or when the client is destroyed.
Future<RefreshOwnageOutcome> CL_SORegistry::RefreshOwnage(const Vector<SOObjId>& ids) {
  if (!HasRegistry()) return MakeFailedFuture<RefreshOwnageOutcome>(ErrorCode::INVALID_PARAMS);
  const SOAddress target = GetLeaderAddress();
  if (!target.peerId.IsValid()) {
    CORE_LOG(LOG_WARNING, "CL_SORegistry::RefreshOwnage: no available SV_SORegistry, %u failed refreshes", ids.Size());
    RefreshOwnageOutcome outcome;
    outcome.failed = ids;
    return MakeReadyFuture(Result<RefreshOwnageOutcome>::Ok(static_cast<RefreshOwnageOutcome&&>(outcome)));
  }
  ProtoMsgPtr msg(SORegistryP::RefreshOwnage::Create());
  static_cast<SORegistryP::RefreshOwnage&>(*msg).list = ids;
  const u32 waiter = NextWaiter();
  RefreshWaiter w;
  // A failure brings back no list, so this copy supplies the failed ids.
  w.ids = ids;
  Future<RefreshOwnageOutcome> future = w.writer.GetFuture();
  m_refreshWaiters.Set(waiter, static_cast<RefreshWaiter&&>(w));
  const PeerErrorCode sent =
      Request(target, static_cast<ProtoMsgPtr&&>(msg), SORegistryP::RefreshOwnageResult::kId, waiter, &OnRefreshAnswer);
  if (!IsSendAccepted(sent)) CompleteRefresh(waiter, RequestSendError(sent), nullptr);
  return future;
}

void CL_SORegistry::OnRefreshAnswer(CL_SORegistry& self, u32 waiter, ErrorCode code, ProtoMessage* answer) {
  self.CompleteRefresh(waiter, code, answer);
}

void CL_SORegistry::CompleteRefresh(u32 waiter, ErrorCode code, ProtoMessage* answer) {
  RefreshWaiter* w = m_refreshWaiters.FindValue(waiter);
  if (!w) return;
  RefreshWaiter taken = static_cast<RefreshWaiter&&>(*w);
  // Erased before the promise is settled, as a continuation may start another refresh and change
  // the map.
  m_refreshWaiters.Erase(waiter);
  auto* result = static_cast<SORegistryP::RefreshOwnageResult*>(answer);
  // Makes sure that the next line reads the error only from a message that exists.
  if (code == ErrorCode::OK && !result) code = ErrorCode::NETWORK;
  if (code == ErrorCode::OK) code = result->error;
  RefreshOwnageOutcome outcome;
  if (code != ErrorCode::OK) {
    CORE_LOG(LOG_ERROR, "CL_SORegistry::RefreshOwnage: failed for %u objects: %s", taken.ids.Size(),
             ErrorCodeName(code));
    outcome.failed = static_cast<Vector<SOObjId>&&>(taken.ids);
  } else {
    outcome.notOwner = static_cast<Vector<SOObjId>&&>(result->notOwnerList);
    // Only the ids the leader named change; the others keep whatever m_ownage held.
    for (const SOObjId& id : outcome.notOwner) SetOwnage(id, SOOwnage::NOT_OWNED);
  }
  taken.writer.SetResult(Result<RefreshOwnageOutcome>::Ok(static_cast<RefreshOwnageOutcome&&>(outcome)));
}

void CL_SORegistry::RemoveIfMine(const SOObjId& id) {
  if (!HasRegistry()) return;
  Forget(id);  // given up: never saved again from here
  ProtoMsgPtr msg(SORegistryP::RemoveIfMine::Create());
  // The message carries this node's peer id beside the object, so the registry can tell whose
  // claim is given up.
  static_cast<SORegistryP::RemoveIfMine&>(*msg).obj = SOAddress{m_server.MyPeerId(), id};
  const SOAddress target = GetLeaderAddress();
  if (!target.peerId.IsValid()) {
    if (Verbose()) CORE_LOG(LOG_WARNING, "Failed to RemoveIfMine(): no available SV_SORegistry");
    return;
  }
  const PeerErrorCode sent =
      Request(target, static_cast<ProtoMsgPtr&&>(msg), SORegistryP::Result::kId, 0, &OnRemoveAnswer);
  if (!IsSendAccepted(sent)) OnRemoveAnswer(*this, 0, RequestSendError(sent), nullptr);
}

// Nothing is undone on failure, as the local entry is already gone. A registry that is shutting
// down is not logged even when verbose.
void CL_SORegistry::OnRemoveAnswer(CL_SORegistry&, u32, ErrorCode code, ProtoMessage* answer) {
  if (code == ErrorCode::OK && answer) code = static_cast<SORegistryP::Result*>(answer)->error;
  if (code != ErrorCode::OK && code != ErrorCode::SERVER_SHUTDOWN && Verbose())
    CORE_LOG(LOG_ERROR, "Failed to RemoveIfMine(): %s", ErrorCodeName(code));
}

// ---- [SECTION] what this node heard

void CL_SORegistry::SetOwnage(const SOObjId& id, SOOwnage ownage) { m_ownage.Set(id, ownage); }

SOOwnage CL_SORegistry::Ownage(const SOObjId& id) const {
  const auto* e = m_ownage.Find(id);
  // An object never heard of and one that was forgotten look the same to the caller.
  return e ? e->value : SOOwnage::UNKNOWN;
}

void CL_SORegistry::Forget(const SOObjId& id) { m_ownage.Erase(id); }
