/*
 * Carries named calls from a client to the server and brings each answer back through a promise.
 * Registration fills a table keyed by hash; BeginRequest and SendRequest, used as a pair, build a
 * request and park its promise in the pending list under the request id. SV_OnRequest charges the
 * client's call budget, finds the entry and runs its invoker, and CL_OnResponse matches the id
 * that comes back to the parked promise. Start must run before SendRequest, which checks for it.
 */
#include "Game/Network/UiGameRpc.h"

#include "Core/Base/Assert.h"
#include "Game/Network/RefusalLog.h"
#include "Core/Base/Log.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/Vector.h"
#include "Core/Time/Timer.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"

namespace UiGameRpc {
namespace {
struct Entry {
  const char* name;
  u32 hash;
  const void* method;
  Invoker invoker;
};
// Filled before main: a function-local table, so declarations in any order find it.
Vector<Entry>& Table() {
  static Vector<Entry> table;
  return table;
}
// Owns the promise: whoever takes the entry out of the list must complete the promise and then
// delete it.
struct Pending {
  u32 requestId;
  PromiseWriter<BitStream*>* promise;
};
// A client's calls on the server: each takes a token, kCallsPerSecond come back a second up to
// kCallBurst. A call without a token is dropped unanswered, and the drops are logged once a second.
struct CallBudget {
  f32 tokens = f32(kCallBurst);
  // Negative until the first call, which therefore earns no refill and starts from the full burst.
  f64 refilledAt = -1.0;
  // Far enough in the past that the first dropped call is logged at once.
  f64 loggedAt = -1.0e9;
  u32 dropped = 0;
};
f64 RealSeconds() { return ClockMilliseconds() * 0.001; }
struct State {
  bool initialized = false;
  u32 nextRequestId = 1;
  Vector<Pending> pending;
  i32 (*localPlayer)() = nullptr;
  CallBudget budgets[32];
  f64 (*clock)() = &RealSeconds;
};
State& S() {
  static State s;
  return s;
}

void FailAll(ErrorCode code) {
  // Taken out first: a continuation that calls again lands in the emptied list, not in this loop.
  Vector<Pending> moved;
  moved.Swap(S().pending);
  for (Pending& p : moved) {
    p.promise->SetError(code);
    delete p.promise;
  }
}

void OnServerMessage(u32 clientNum, BitStream& s) { SV_OnRequest(clientNum, s); }
void OnClientMessage(BitStream& s) { CL_OnResponse(s); }
}  // namespace

u32 Hash(const char* name) { return Fnv1a32(name, u32(__builtin_strlen(name))); }

// The hash alone identifies a call on the wire, so two names with the same hash fail the check
// just as a repeated name does.
void Register(const char* name, u32 hash, const void* method, Invoker invoker) {
  for (const Entry& e : Table()) CORE_CHECK(e.hash != hash);
  Table().PushBack(Entry{name, hash, method, invoker});
}
u32 CallCount() { return Table().Size(); }

void Start() {
  S().initialized = true;
  GameMessages::SetServerHandler(kMessageId, &OnServerMessage);
  GameMessages::SetClientHandler(kMessageId, &OnClientMessage);
}
bool Running() { return S().initialized; }
void SetLocalPlayerQuery(i32 (*query)()) { S().localPlayer = query; }
i32 LocalPlayer() { return S().localPlayer ? S().localPlayer() : -1; }
bool Remote() { return GNetworkSystem && GNetworkSystem->IsActive() && !GNetworkSystem->IsServer(); }

// Writes the next request id without consuming it; SendRequest advances the counter. Two requests
// begun before either is sent would carry the same id.
void BeginRequest(BitStream& request, u32 hash) {
  request.WriteU8(kMessageId);
  request.WriteUInt32(S().nextRequestId);
  request.WriteUInt32(hash);
}

ResponseFuture SendRequest(BitStream& request) {
  CORE_CHECK(S().initialized);
  const u32 id = S().nextRequestId++;
  auto* promise = new PromiseWriter<BitStream*>();
  // Parked before sending, so the entry is already in the list whenever its response is handled.
  S().pending.PushBack(Pending{id, promise});
  if (GNetworkSystem) GNetworkSystem->SendToServer(request, 0, kNetReliableOrdered);
  return promise->GetFuture();
}

// Refills by elapsed time, then spends one token. From 0 tokens, 0.25 s gives back 0.25 * 16 = 4
// calls; after 10 s the 160 earned are cut to 64. The player indexes the budgets directly, so the
// caller must have checked that it is below 32.
bool SV_TakeCall(u32 player) {
  CallBudget& b = S().budgets[player];
  const f64 now = S().clock();
  if (b.refilledAt >= 0.0 && now > b.refilledAt) {
    b.tokens += f32((now - b.refilledAt) * kCallsPerSecond);
    if (b.tokens > f32(kCallBurst)) b.tokens = f32(kCallBurst);
  }
  // Also moves when the clock has stepped back: that call earns nothing, and refilling resumes
  // from the new time.
  b.refilledAt = now;
  if (b.tokens >= 1.0f) {
    b.tokens -= 1.0f;
    return true;
  }
  ++b.dropped;
  if (now - b.loggedAt >= 1.0) {
    CORE_LOG(LOG_WARNING, "UiGameRpc: client %u calls more than %u times a second; %u calls dropped", player,
             kCallsPerSecond, b.dropped);
    b.loggedAt = now;
    b.dropped = 0;
  }
  return false;
}

void SV_OnRequest(u32 player, BitStream& request) {
  // The range test has to come before SV_TakeCall, which indexes by player. Marking all bits as
  // read discards the rest of the message.
  if (!S().initialized || player >= 32 || !SV_TakeCall(player)) {
    request.readOffset = request.bitsUsed;
    return;
  }
  const u32 requestId = request.ReadUInt32Value();
  const u32 hash = request.ReadUInt32Value();
  BitStream response;
  response.WriteU8(kMessageId);
  response.WriteUInt32(request.m_lastReadOK ? requestId : 0u);
  const Entry* found = nullptr;
  if (request.m_lastReadOK)
    for (const Entry& e : Table())
      if (e.hash == hash) {
        found = &e;
        break;
      }
  if (!found) {
    if (RefusalLog::Take(player, RefusalLog::kUnknownCall))
      CORE_LOG(LOG_ERROR, "UiGameRpc: Got unknown RPC %x", request.m_lastReadOK ? hash : 0u);
    response.WriteUInt32(u32(ErrorCode::INVALID_FUNCTION));
  } else {
    CORE_CHECK(found->method && found->invoker);
    // Written before the invoker runs because the payload follows the status. Arguments that fail
    // to read therefore still answer 0, with no payload.
    response.WriteUInt32(0);
    found->invoker(found->method, player, request, response);
  }
  request.readOffset = request.bitsUsed;
  if (GNetworkSystem) GNetworkSystem->SendToClient(player, response, 0, kNetReliableOrdered);
}

void CL_OnResponse(BitStream& response) {
  if (!S().initialized) {
    response.readOffset = response.bitsUsed;
    return;
  }
  const u32 requestId = response.ReadUInt32Value();
  u32 status = response.ReadUInt32Value();
  if (!response.m_lastReadOK) status = u32(ErrorCode::GENERIC);
  Vector<Pending>& pending = S().pending;
  u32 at = 0;
  while (at < pending.Size() && pending[at].requestId != requestId) ++at;
  if (at == pending.Size()) {
    CORE_LOG(LOG_ERROR, "UiGameRpc: Received response for unknown request %d", int(requestId));
    response.readOffset = response.bitsUsed;
    return;
  }
  PromiseWriter<BitStream*>* promise = pending[at].promise;
  // The entry leaves the list before its promise completes, since a continuation may send a new
  // request and change the list. Shifting keeps the others in sending order.
  for (u32 i = at; i + 1 < pending.Size(); ++i) pending[i] = pending[i + 1];
  pending.PopBack();
  // A status of 0 says a handler ran; any other is an error code of the server's.
  if (status != 0)
    promise->SetError(ErrorCode(i32(status)));
  else
    promise->SetValue(&response);
  delete promise;
  response.readOffset = response.bitsUsed;
}

void OnConnectionLost() {
  if (S().pending.Empty()) return;
  FailAll(ErrorCode::CONNECTION_LOST);
}
void Reset() { OnConnectionLost(); }
void Shutdown() {
  // Cleared before the promises fail, so their continuations already see Running() as false.
  S().initialized = false;
  FailAll(ErrorCode::CLIENT_SHUTDOWN);
}
// A fresh budget also clears the drop count and the log time, so nothing carries over to the
// slot's next client.
void SV_ForgetClient(u32 player) {
  if (player < 32) S().budgets[player] = CallBudget();
}
void SetClockQuery(f64 (*seconds)()) { S().clock = seconds ? seconds : &RealSeconds; }
u32 PendingCount() { return S().pending.Size(); }
u32 NextRequestId() { return S().nextRequestId; }
}  // namespace UiGameRpc
