// Name resolution on the service's second loop, timers on its main loop, and deferred calls.
//
// [SECTION] name resolution
// [SECTION] timers
// [SECTION] deferred calls
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ErrorCode.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/String.h"
#include "Core/Time/Clock.h"
#include "Net/AsyncServiceInternal.h"

namespace Vesnor::async {

namespace {

// libuv works on the request embedded in the context, so a context returns to this pool in
// OnResolved, or in DNSResolve when the request could not start.
ObjectPool s_resolvePool("Net/DNSResolveContext", sizeof(DNSResolveContext), 128 * 1024, 0xFFFF,
                         alignof(DNSResolveContext));
// A timer context returns here from OnTimerClosed and not from CancelTimer, because libuv still
// uses the embedded handle until the close completes.
ObjectPool s_timerPool("Net/AsyncTimerContext", sizeof(AsyncTimerContext), 128 * 1024, 0xFFFF,
                       alignof(AsyncTimerContext));

// Compared with timers created minus timers freed, so a cancelled timer still waiting for its
// close completion counts as well.
constexpr i64 kLiveTimerLimit = 0x100000;
constexpr u32 kMaxHostLength = AsyncService::kMaxResolveHost;

}  // namespace

// Built on first use, so the sentinel links to itself before the first PushBack, whichever source
// file calls first.
IntrusiveRing<AsyncTimerContext>& LiveTimers() {
  static IntrusiveRing<AsyncTimerContext> ring;
  return ring;
}
IntrusiveRing<DNSResolveContext>& PendingResolves() {
  static IntrusiveRing<DNSResolveContext> ring;
  return ring;
}

// ---- [SECTION] name resolution ----

namespace {

// Runs on the DNS loop when a lookup succeeds, fails or is cancelled. A successful lookup without
// an IPv4 address gives an Ok result with host 0, so callers have to check the host as well as the
// code.
void OnResolved(uv_getaddrinfo_t* request, int status, struct addrinfo* list) {
  DNSResolveContext* ctx = static_cast<DNSResolveContext*>(request->data);
  Result<Net::NetAddress> result;
  if (status != 0) {
    char name[64];
    CORE_LOG(LOG_ERROR, "AsyncService::DNSResolve: status %d (%s) on '%s'", status,
             UvErrorName(status, name, sizeof(name)), ctx->host);
    result = Result<Net::NetAddress>::Error(ErrorCode::NETWORK);
  } else {
    Net::NetAddress address;
    if (!Net::NetAddress::PickBest(address.host, list)) address.host = 0;  // OK without an IPv4 address
    address.port = ctx->port;
    result = Result<Net::NetAddress>::Ok(address);
  }
  if (list) uv_freeaddrinfo(list);
  IntrusiveRing<DNSResolveContext>::Unlink(ctx);
  // The promise leaves the context first, so the context is already unlinked and freed when the
  // continuation runs and perhaps starts another lookup.
  PromiseWriter<Net::NetAddress> writer = std::move(ctx->promise);
  s_resolvePool.Delete(ctx);
  writer.SetResult(std::move(result));  // runs the caller's continuation
}

}  // namespace

// A request that does not parse is refused rather than cut or read loosely: it would resolve
// something other than what was asked for.
bool AsyncService::ParseResolveRequest(StringView request, char (&host)[kMaxResolveHost + 1], u16& port) {
  // The first colon splits host from port; without one, colon stays at the length. "host:443"
  // gives colon 4 and 8 - 4 - 1 = 3 digits, and the value goes 4, 44, 443. An IPv6 literal such as
  // "::1" is refused, since its host part is empty.
  u32 colon = request.len;
  for (u32 i = 0; i < request.len; ++i) {
    if (request.ptr[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon == 0 || colon > kMaxHostLength) return false;
  std::memcpy(host, request.ptr, colon);
  host[colon] = 0;
  // A zero byte inside the host would end the C string early and resolve a shorter name.
  if (std::memchr(host, 0, colon) != nullptr) return false;
  port = 0;
  if (colon == request.len) return true;
  const u32 digits = request.len - colon - 1;
  // "host:" with nothing after the colon is refused. Five digits reach at most 99999, so the sum
  // below cannot overflow before the range test.
  if (digits == 0 || digits > 5) return false;
  u32 value = 0;
  for (u32 i = colon + 1; i < request.len; ++i) {
    const char c = request.ptr[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + u32(c - '0');
  }
  if (value > 65535) return false;
  port = u16(value);
  return true;
}

// Bad input and a lookup that cannot start give a future that has already failed; otherwise
// OnResolved settles it when the DNS loop runs.
Future<Net::NetAddress> AsyncService::DNSResolve(StringView request) {
  if (request.len == 0) return MakeFailedFuture<Net::NetAddress>(ErrorCode::INVALID_PARAMS);
  char host[kMaxHostLength + 1];
  u16 port = 0;
  if (!ParseResolveRequest(request, host, port)) {
    CORE_LOG(LOG_ERROR, "AsyncService::DNSResolve: malformed request '%.*s' (want host[:port], port 0..65535)",
             int(request.len > 300 ? 300 : request.len), request.ptr);
    return MakeFailedFuture<Net::NetAddress>(ErrorCode::INVALID_PARAMS);
  }
  DNSResolveContext* ctx = s_resolvePool.New<DNSResolveContext>();
  PendingResolves().PushBack(ctx);
  // Copies the whole array, so the context's host must hold at least kMaxHostLength + 1 bytes.
  std::memcpy(ctx->host, host, sizeof(host));
  ctx->port = port;
  ctx->request.data = ctx;
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // No service name is passed; OnResolved puts the parsed port into the address itself.
  const int rc = uv_getaddrinfo(&m_impl->dnsLoop, &ctx->request, &OnResolved, ctx->host, nullptr, &hints);
  if (rc != 0) {
    char name[64];
    CORE_LOG(LOG_ERROR, "AsyncService::DNSResolve: uv_getaddrinfo failed with error %d (%s) on '%s'", rc,
             UvErrorName(rc, name, sizeof(name)), ctx->host);
    // libuv does not call back for a request it refused, so the context has to be taken back here.
    IntrusiveRing<DNSResolveContext>::Unlink(ctx);
    s_resolvePool.Delete(ctx);
    return MakeFailedFuture<Net::NetAddress>(ErrorCode::NETWORK);
  }
  return ctx->promise.GetFuture();
}

u32 AsyncService::PendingResolveCount() const { return PendingResolves().Count(); }

// Cancelling does not call OnResolved at once: it runs later on the DNS loop with a cancelled
// status and unlinks the context there, so the walk may follow next. A lookup already being worked
// on cannot be cancelled and completes normally, which is why the result is ignored.
void CancelPendingResolves() {
  IntrusiveRing<DNSResolveContext>& ring = PendingResolves();
  for (DNSResolveContext* p = ring.head.next; p != &ring.head; p = p->next)
    uv_cancel(reinterpret_cast<uv_req_t*>(&p->request));
}

namespace {

void DnsResolveCommand(const CmdArgs& args) {
  if (args.Count() != 2) {
    ConsolePrint("Usage: /async_dnsResolve <hostname>\n");
    return;
  }
  AsyncService* service = AsyncService::Get();
  if (!service) {
    CORE_LOG(LOG_ERROR, "async_dnsResolve: the socket service is not running");
    return;
  }
  String text(args.Arg(1));
  // DNSResolve copies the host before it returns; the text then moves into the continuation, which
  // needs it after this function has ended.
  service->DNSResolve(text.View()).Then([text = std::move(text)](Result<Net::NetAddress>& r) {
    if (!r.IsOk()) {
      CORE_LOG(LOG_ERROR, "async_dnsResolve: %s", ErrorCodeName(r.code));
      return;
    }
    char address[64];
    FormatAddress(address, sizeof(address), r.Value().host, r.Value().port);
    CORE_LOG(LOG_INFO, "async_dnsResolve: %s: %s", text.c_str(), address);
  });
}

ConsoleCommand s_dnsResolveCommand("async_dnsResolve", &DnsResolveCommand);

}  // namespace

// ---- [SECTION] timers ----

namespace {

void OnTimerClosed(uv_handle_t* handle) {
  AsyncTimerContext* ctx = static_cast<AsyncTimerContext*>(handle->data);
  IntrusiveRing<AsyncTimerContext>::Unlink(ctx);
  ++AsyncService::Counters().timersFreed;
  s_timerPool.Delete(ctx);
}

void OnTimer(uv_timer_t* timer) {
  AsyncTimerContext* ctx = static_cast<AsyncTimerContext*>(timer->data);
  AsyncService* service = AsyncService::Get();
  // The callback runs out of its slot, so that it may cancel its own timer; the context's memory
  // stays valid until the close completion.
  TimerCallback callback = std::move(ctx->callback);
  // A one-shot timer is already closing when its callback runs, so the callback must not cancel it
  // again: CancelTimer would trap.
  if (!ctx->repeat) {
    service->CancelTimer(ctx);
    callback(ctx);
    return;
  }
  callback(ctx);
  // If the callback cancelled its timer, closing is set and the callback is dropped here instead
  // of being put back.
  if (!ctx->closing && ctx->callback.IsEmpty()) ctx->callback = std::move(callback);
}

}  // namespace

AsyncTimerContext* AsyncService::StartTimer(const char* name, TimerCallback callback, i64 timeoutMs, bool repeat) {
  CORE_CHECK(!callback.IsEmpty());
  CORE_CHECK(timeoutMs >= 0);
  // libuv takes a repeat interval of 0 as a one-shot timer, so a repeating timer needs a positive
  // time-out.
  CORE_CHECK(!repeat || timeoutMs > 0);
  // A loop that has not run for a while has a stale clock; the time-out counts from now.
  if (!uv_loop_alive(&m_impl->loop)) uv_update_time(&m_impl->loop);
  EverCreatedHandles() = true;
  AsyncTimerContext* ctx = s_timerPool.New<AsyncTimerContext>();
  std::memset(&ctx->timer, 0, sizeof(ctx->timer));
  LiveTimers().PushBack(ctx);
  AsyncCounters& counters = Counters();
  ++counters.timersCreated;
  CORE_CHECK(counters.timersCreated - counters.timersFreed < kLiveTimerLimit);
  ctx->name = name ? name : "";
  ctx->repeat = repeat;
  ctx->callback = std::move(callback);
  CORE_CHECK(uv_timer_init(&m_impl->loop, &ctx->timer) == 0);
  ctx->timer.data = ctx;
  uv_timer_start(&ctx->timer, &OnTimer, u64(timeoutMs), repeat ? u64(timeoutMs) : 0);
  return ctx;
}

// Closing is asynchronous: the callback is destroyed now, but the context stays in the ring until
// OnTimerClosed runs on the loop. A timer may be cancelled once; a second call traps while the
// context still exists.
void AsyncService::CancelTimer(AsyncTimerContext* timer) {
  CORE_CHECK(timer != nullptr && !timer->closing);
  timer->closing = true;
  timer->callback.Reset();
  uv_timer_stop(&timer->timer);
  uv_close(reinterpret_cast<uv_handle_t*>(&timer->timer), &OnTimerClosed);
}

u32 AsyncService::LiveTimerCount() const { return LiveTimers().Count(); }

void CancelLiveTimers(AsyncService* service) {
  IntrusiveRing<AsyncTimerContext>& ring = LiveTimers();
  // CancelTimer leaves the node linked until its close completion, so p->next is still valid after
  // the call.
  for (AsyncTimerContext* p = ring.head.next; p != &ring.head; p = p->next) {
    if (p->closing) continue;
    CORE_LOG(LOG_WARNING, "AsyncService::Shutdown: timer '%s' still armed; cancelled", p->name);
    service->CancelTimer(p);
  }
}

// Both loops must have run their outstanding completions before this, since those empty the rings.
void ReleaseTimerAndResolvePools() {
  CORE_CHECK(LiveTimers().Empty());
  s_timerPool.ReleaseAll(true);
  CORE_CHECK(PendingResolves().Empty());
  s_resolvePool.ReleaseAll(true);
}

// ---- [SECTION] deferred calls ----

namespace {

// Calls queued for a later poll with their deadline (Unix ms). The first 32 entries live inline; the
// ring grows to four times its capacity when the tail would meet the head.
class DelayedRing {
 public:
  struct Entry {
    i64 deadline = 0;
    DeferredCall call;
  };
  static constexpr u32 kInline = 32;

  ~DelayedRing() { Release(); }

  // Adding the capacity keeps the unsigned difference from wrapping: head 30 and tail 2 of 32 give
  // (2 + 32 - 30) % 32 = 4.
  u32 Count() const { return (m_tail + m_capacity - m_head) % m_capacity; }
  Entry& At(u32 logical) { return m_data[(m_head + logical) % m_capacity]; }

  void Push(i64 deadline, DeferredCall&& call) {
    // One slot stays free, because head equal to tail means empty. 32 slots thus hold 31 calls,
    // and the next Push grows the ring to 128.
    if ((m_tail + 1) % m_capacity == m_head) Grow();
    Entry& e = m_data[m_tail];
    e.deadline = deadline;
    e.call = std::move(call);
    m_tail = (m_tail + 1) % m_capacity;
  }

  // Removes the entry at a logical position by shifting the shorter side over the gap.
  void RemoveAt(u32 logical) {
    const u32 count = Count();
    CORE_CHECK(logical < count);
    // With 5 entries, removing position 1 (1 < 3) moves one entry back and advances the head;
    // removing position 3 moves one forward and pulls in the tail. The order of the others is
    // kept, and the vacated slot is reset so that it holds no call.
    if (logical < count - 1 - logical) {
      for (u32 i = logical; i > 0; --i) At(i) = std::move(At(i - 1));
      At(0).call.Reset();
      m_head = (m_head + 1) % m_capacity;
    } else {
      for (u32 i = logical; i + 1 < count; ++i) At(i) = std::move(At(i + 1));
      At(count - 1).call.Reset();
      m_tail = (m_tail + m_capacity - 1) % m_capacity;
    }
  }

  // Gives back heap storage (the process keeps the inline entries).
  void Release() {
    while (Count() > 0) RemoveAt(Count() - 1);
    if (m_data != m_inline) {
      for (u32 i = 0; i < m_capacity; ++i) m_data[i].~Entry();
      GlobalHeap::Free(m_data);
      m_data = m_inline;
      m_capacity = kInline;
    }
    m_head = m_tail = 0;
  }

 private:
  void Grow() {
    const u32 count = Count();
    const u32 capacity = m_capacity * 4;
    Entry* data = static_cast<Entry*>(GlobalHeap::Alloc(sizeof(Entry) * capacity));
    for (u32 i = 0; i < capacity; ++i) new (&data[i]) Entry();
    // At still reads the old storage here, so the entries are moved in logical order before m_data
    // changes; the new ring then starts at head 0.
    for (u32 i = 0; i < count; ++i) data[i] = std::move(At(i));
    if (m_data != m_inline) {
      for (u32 i = 0; i < m_capacity; ++i) m_data[i].~Entry();
      GlobalHeap::Free(m_data);
    } else {
      for (u32 i = 0; i < m_capacity; ++i) m_data[i].call.Reset();
    }
    m_data = data;
    m_capacity = capacity;
    m_head = 0;
    m_tail = count;
  }

  Entry m_inline[kInline];
  Entry* m_data = m_inline;
  u32 m_capacity = kInline;
  u32 m_head = 0;
  u32 m_tail = 0;
};

struct DeferredQueues {
  Vector<DeferredCall> immediate;
  DelayedRing delayed;
};

// One pair of queues serves the whole process and is not tied to a service instance.
DeferredQueues& Queues() {
  static DeferredQueues q;
  return q;
}

AsyncService::ClockFn g_deferClock = nullptr;

i64 DeferNow() { return g_deferClock ? g_deferClock() : GetUnixTimeMs(); }

}  // namespace

// Null goes back to Unix time. Deadlines already queued are kept as they are and compared with the
// new clock.
void AsyncService::SetDeferClock(ClockFn clock) { g_deferClock = clock; }

void AsyncService::Defer(DeferredCall call, i64 delayMs) {
  CORE_CHECK(!call.IsEmpty());
  DeferredQueues& q = Queues();
  // Zero and negative delays go to the immediate queue, which RunDeferred empties before it looks
  // at the delayed calls.
  if (delayMs < 1) {
    q.immediate.EmplaceBack(std::move(call));
    return;
  }
  q.delayed.Push(DeferNow() + delayMs, std::move(call));
}

void AsyncService::RunDeferred(bool force) {
  DeferredQueues& q = Queues();
  // Each call is moved out of its slot before it runs: the queue may grow (and move) under it.
  const u32 n = q.immediate.Size();
  u32 ran = 0;
  // Without force, calls added to this queue during the pass wait for the next one; with force,
  // they run in this pass too.
  while (ran < q.immediate.Size() && (force || ran < n)) {
    DeferredCall call = std::move(q.immediate[ran]);
    ++ran;
    call();
  }
  if (ran == q.immediate.Size()) {
    q.immediate.Clear();
  } else {
    const u32 left = q.immediate.Size() - ran;
    // If 3 calls were queued and they deferred 2 more, slots 3 and 4 move to 0 and 1 and the tail
    // is popped.
    for (u32 i = 0; i < left; ++i) q.immediate[i] = std::move(q.immediate[ran + i]);
    while (q.immediate.Size() > left) q.immediate.PopBack();
  }

  const i64 now = DeferNow();
  u32 at = 0;
  // Entries are in order of insertion, not of deadline, so the whole ring is scanned. After a
  // removal the next entry sits at the same position, so the index stays.
  while (at < q.delayed.Count()) {
    DelayedRing::Entry& e = q.delayed.At(at);
    if (!force && e.deadline > now) {
      ++at;
      continue;
    }
    DeferredCall call = std::move(e.call);
    // Removed before the call runs, because the call may push and grow the ring, which would leave
    // the reference dangling.
    q.delayed.RemoveAt(at);
    call();
  }
}

u32 AsyncService::DeferredCount() { return Queues().immediate.Size() + Queues().delayed.Count(); }

}  // namespace Vesnor::async
