// The socket service: start, poll and shutdown of the loops, and the socket operations.
//
// [SECTION] settings, pools and globals
// [SECTION] references
// [SECTION] service life
// [SECTION] allocation, close and death of a socket
// [SECTION] listen and connect
// [SECTION] read, write, poll, shutdown
// [SECTION] descriptions and dumps
#include "Net/AsyncService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Logging/Logger.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Platform/SystemInfo.h"
#include "Net/AsyncServiceInternal.h"

namespace Vesnor::async {

// ---- [SECTION] settings, pools and globals ----

CVar async_socketsDebug("async_socketsDebug", CVAR_INT, "0");
// While nonzero, OnRead reports a reset or aborted connection to the handler as UV_EOF and logs
// nothing, so handlers treat it as an ordinary end.
CVar async_ignoreConnResetErr("async_ignoreConnResetErr", CVAR_INT, "1");
// When 1, SocketTryWrite returns UV_EPIPE for a failure that left errno at EPIPE, whatever code
// libuv gave.
CVar async_returnEPIPE("async_returnEPIPE", "0", 0, 1);

namespace {

// How far the number of live sockets must rise above the last mark before AllocateSocket warns
// again.
constexpr i32 kWaterlineStep = 50;
constexpr int kListenBacklog = 128;
// Bounds the drain of the main loop in Shutdown; the wait for the DNS loop is not limited by it.
constexpr u64 kShutdownDrainMs = 5000;

// Operation names for the log. Callbacks have their own, so a line tells whether the call itself
// or its completion failed.
const char kAllocateName[] = "Vesnor::async::AsyncService::AllocateSocket";
const char kListenName[] = "Vesnor::async::AsyncService::SocketListen";
const char kListenCbName[] = "Vesnor::async::AsyncService::SocketListen::<lambda_1>::operator ()";
const char kConnectName[] = "Vesnor::async::AsyncService::SocketConnect";
const char kConnectCbName[] = "Vesnor::async::AsyncService::SocketConnect::<lambda_1>::operator ()";
const char kReadName[] = "Vesnor::async::AsyncService::SocketRead";
const char kReadCbName[] = "Vesnor::async::AsyncService::SocketRead::<lambda_3>::operator ()";
const char kWriteCbName[] = "Vesnor::async::AsyncService::SocketWrite::<lambda_1>::operator ()";
const char kPollName[] = "Vesnor::async::AsyncService::SetSocketPolling";
const char kPollCbName[] = "Vesnor::async::AsyncService::SetSocketPolling::<lambda_1>::operator ()";

// A handle and its context come from separate pools but are made together in AllocateSocket and
// given back together in DieIfClean.
ObjectPool s_socketPool("Net/AsyncSocket", sizeof(AsyncSocketHandle), 16 * 1024, 0xFFFF, 8);
ObjectPool s_contextPool("Net/AsyncSocketContext", sizeof(AsyncSocketContext), 128 * 1024, 0xFFFF,
                         alignof(AsyncSocketContext));

AsyncService* g_service = nullptr;
// Not reset by Shutdown: the totals run on over a later Init.
AsyncCounters g_counters;

bool DebugAtLeast(i32 level) { return async_socketsDebug.Int() >= level; }

// libuv's memory comes from the global heap; installed once per process, before the first loop.
void* UvMalloc(size_t size) { return size == 0 ? nullptr : GlobalHeap::Alloc((size + 15) & ~size_t(15)); }
// Sizes are rounded up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32. Size 0 frees the
// block and returns null.
void* UvRealloc(void* block, size_t size) {
  if (size == 0) {
    GlobalHeap::Free(block);
    return nullptr;
  }
  return GlobalHeap::Realloc(block, (size + 15) & ~size_t(15));
}
// The division catches a product that wrapped around: it then no longer gives back `count`, and
// the call fails instead of handing out a block that is too small.
void* UvCalloc(size_t count, size_t size) {
  const size_t total = count * size;
  if (size != 0 && total / size != count) return nullptr;
  void* p = UvMalloc(total);
  if (p) std::memset(p, 0, total);
  return p;
}
// A free that comes after the global heap has gone is skipped, since the block went with the heap.
void UvFree(void* block) {
  if (GlobalHeap::IsAlive()) GlobalHeap::Free(block);
}

// Gives -1 while the handle has no descriptor, as before a bind or connect.
i64 OsSocketOf(const uv_tcp_t* tcp) {
  uv_os_fd_t fd = -1;
  if (uv_fileno(reinterpret_cast<const uv_handle_t*>(tcp), &fd) != 0) return -1;
  return fd;
}

// Calls a handler with a reference to the socket held for the call. A dying socket has no reference
// left to copy, so its handler sees a borrowed one that it must not keep.
template <class F>
void WithSocket(AsyncSocketHandle* handle, F&& call) {
  if (handle->refCount.load(std::memory_order_acquire) > 0) {
    // The extra reference keeps the socket from closing while the handler runs, even if the
    // handler drops the owner's. If it turns out to be the last one, Close runs at the end of this
    // block, so callers look at `dying` afterwards.
    AsyncSocket ref = AsyncSocket::AddRef(handle);
    call(ref);
    return;
  }
  // Adopt adds no count, so Detach has to take the pointer out again before `borrowed` is
  // destroyed; otherwise its Reset would subtract from a count of 0.
  AsyncSocket borrowed = AsyncSocket::Adopt(handle);
  call(borrowed);
  CORE_CHECK(borrowed.Detach() == handle);
  CORE_CHECK(handle->refCount.load(std::memory_order_acquire) == 0);  // the handler kept a dying socket
}

AsyncSocketContext* ContextOfHandle(const void* data) {
  return static_cast<AsyncSocketContext*>(const_cast<void*>(data));
}

// A handle's non-null `data` means initialised and not yet closed. Clearing it here is what lets
// DieIfClean see the handle as gone, and the last handle to close frees the context.
void OnHandleClosed(uv_handle_t* handle) {
  AsyncSocketContext* ctx = ContextOfHandle(handle->data);
  handle->data = nullptr;
  ctx->DieIfClean();
}

// Null `data` means the timer was never initialised. The closing test matters because libuv does
// not allow a second uv_close on a handle.
void CloseTimer(uv_timer_t& timer) {
  if (!timer.data || uv_is_closing(reinterpret_cast<uv_handle_t*>(&timer))) return;
  uv_timer_stop(&timer);
  uv_close(reinterpret_cast<uv_handle_t*>(&timer), &OnHandleClosed);
}

void OnStopTimer(uv_timer_t* timer) {
  AsyncService** service = static_cast<AsyncService**>(timer->data);
  if (service && *service) uv_stop(&(*service)->GetImpl()->loop);
}

void OnShutdownTimeout(uv_timer_t* timer) {
  CORE_LOG(LOG_ERROR, "AsyncService::Shutdown: timeout! Stop the loop!");
  uv_stop(timer->loop);
}

}  // namespace

// A local static, built on first use, so the ring does not depend on the order in which globals
// are initialised.
IntrusiveRing<AsyncSocketHandle>& LiveSockets() {
  static IntrusiveRing<AsyncSocketHandle> ring;
  return ring;
}
// Lets Shutdown skip its handle dumps when no socket was ever asked for; cleared at its end.
bool& EverCreatedHandles() {
  static bool created = false;
  return created;
}

AsyncCounters& AsyncService::Counters() { return g_counters; }

void FormatAddress(char* out, u32 outSize, u32 ip, u16 port) {
  std::snprintf(out, outSize, "%u.%u.%u.%u:%d", (ip >> 24) & 255, (ip >> 16) & 255, (ip >> 8) & 255, ip & 255,
                int(port));
}

// The _r form writes into the local buffer, so codes unknown to libuv cost no allocation.
void LogSocketError(u32 level, const char* operation, const char* step, int code) {
  char text[128];
  uv_strerror_r(code, text, sizeof(text));
  CORE_LOG(level, "%s: %s: error %d (%s)", operation, step, code, text);
}

const char* UvErrorName(int code, char* out, u32 outSize) { return uv_err_name_r(code, out, outSize); }

// ---- [SECTION] references ----

AsyncSocket::AsyncSocket(const AsyncSocket& o) : m_handle(o.m_handle) {
  if (m_handle) m_handle->refCount.fetch_add(1, std::memory_order_acq_rel);
}

AsyncSocket& AsyncSocket::operator=(const AsyncSocket& o) {
  if (this != &o) {
    // The handle is read and counted before Reset, because releasing the old socket can run Close,
    // which destroys handlers, and one of those may own `o`.
    AsyncSocketHandle* h = o.m_handle;
    if (h) h->refCount.fetch_add(1, std::memory_order_acq_rel);
    Reset();
    m_handle = h;
  }
  return *this;
}

AsyncSocket& AsyncSocket::operator=(AsyncSocket&& o) noexcept {
  if (this != &o) {
    Reset();
    m_handle = o.m_handle;
    o.m_handle = nullptr;
  }
  return *this;
}

AsyncSocket AsyncSocket::AddRef(AsyncSocketHandle* handle) {
  CORE_CHECK(handle != nullptr);
  // fetch_add returns the count before the increment, so the check demands that somebody still
  // held the socket: one whose count reached 0 is closing and cannot be revived.
  CORE_CHECK(handle->refCount.fetch_add(1, std::memory_order_acq_rel) > 0);
  return Adopt(handle);
}

void AsyncSocket::Reset() {
  AsyncSocketHandle* h = m_handle;
  if (!h) return;
  // Emptied before the count drops, so code run by the close finds this reference already gone.
  m_handle = nullptr;
  const i32 before = h->refCount.fetch_sub(1, std::memory_order_acq_rel);
  CORE_CHECK(before > 0);
  if (before != 1) return;
  // FreeSocket: the context closes its handles and dies once libuv reported them closed.
  if (DebugAtLeast(2)) {
    char text[512];
    AsyncService::Describe(h->context, text, sizeof(text));
    CORE_LOG(LOG_INFO, "async_socketsDebug:FreeSocket(%s)", text);
  }
  // The count is atomic but uv_close is not thread-safe: the last reference has to be dropped on
  // the thread that runs the loop.
  h->context->Close();
}

// ---- [SECTION] service life ----

AsyncService* AsyncService::Get() { return g_service; }

void AsyncService::Init() {
  if (g_service) {
    CORE_LOG(LOG_WARNING, "AsyncService::Init: already inited");
    return;
  }
  // Static, so that a second Init after a Shutdown does not replace the allocator again: libuv
  // must free each block with the functions that allocated it.
  static bool s_allocatorInstalled = false;
  if (!s_allocatorInstalled) {
    s_allocatorInstalled = uv_replace_allocator(&UvMalloc, &UvRealloc, &UvCalloc, &UvFree) == 0;
  }
  // A write to a peer that has gone must come back as UV_EPIPE, not end the process.
  signal(SIGPIPE, SIG_IGN);
  AsyncService* service = new (GlobalHeap::Alloc(sizeof(AsyncService))) AsyncService();
  service->m_impl = new (GlobalHeap::Alloc(sizeof(Impl))) Impl();
  Impl* impl = service->m_impl;
  // Wipes the object after its construction, so Impl has to consist of members for which all zero
  // bytes are a proper start.
  std::memset(impl, 0, sizeof(Impl));
  CORE_CHECK(uv_loop_init(&impl->loop) == 0);
  CORE_CHECK(uv_loop_init(&impl->dnsLoop) == 0);
  CORE_CHECK(uv_timer_init(&impl->loop, &impl->stopTimer) == 0);
  // Points at the global variable, not at the service, so OnStopTimer looks up the current service
  // and does nothing once it is null.
  impl->stopTimer.data = &g_service;
  // Unreferenced, the timer does not keep the loop alive by itself; Poll and Shutdown both count
  // on finding it in this state.
  uv_unref(reinterpret_cast<uv_handle_t*>(&impl->stopTimer));
  g_service = service;
}

// The sign of the timeout chooses the wait. On a loop with nothing else active, -20 stays for 20
// ms because the timer is referenced, while 20 returns at once; with active handles both run until
// the timer stops the loop. 0 makes one pass without waiting.
void AsyncService::Poll(i64 timeoutMs) {
  AsyncService* service = g_service;
  if (!service) return;
  Impl* impl = service->m_impl;
  if (timeoutMs != 0) {
    // Timers count from the loop's cached time, which is old after a pause between polls; without
    // the update the stop timer could fire too early.
    uv_update_time(&impl->loop);
    uv_timer_start(&impl->stopTimer, &OnStopTimer, u64(timeoutMs < 0 ? -timeoutMs : timeoutMs), 0);
    uv_handle_t* h = reinterpret_cast<uv_handle_t*>(&impl->stopTimer);
    if (timeoutMs < 0) {
      if (!uv_has_ref(h)) uv_ref(h);
    } else {
      if (uv_has_ref(h)) uv_unref(h);
    }
    uv_run(&impl->loop, UV_RUN_DEFAULT);
    uv_timer_stop(&impl->stopTimer);
    if (uv_has_ref(h)) uv_unref(h);
  } else {
    uv_run(&impl->loop, UV_RUN_NOWAIT);
  }
  // The DNS loop is turned without waiting, so finished lookups are noticed at most once per Poll,
  // after the main loop's wait.
  uv_run(&impl->dnsLoop, UV_RUN_NOWAIT);
  RunDeferred(false);
}

// Order matters: deferred work, timers and lookups go first, since they could keep the loops
// alive; then both loops drain, then they close, and only then is the memory released. Owners must
// have dropped their sockets before the call.
void AsyncService::Shutdown() {
  AsyncService* service = g_service;
  if (!service) return;
  Impl* impl = service->m_impl;
  const bool dump = EverCreatedHandles() && !IsDebuggerAttached();
  if (dump) service->DumpHandles();
  RunDeferred(true);
  CancelLiveTimers(service);
  CancelPendingResolves();
  uv_run(&impl->dnsLoop, UV_RUN_NOWAIT);

  uv_timer_stop(&impl->stopTimer);
  uv_update_time(&impl->loop);
  // The stop timer serves again, now as a watchdog. Being unreferenced it does not prolong the
  // drain: the run ends when the last other handle has closed, or after 5000 ms with an error in
  // the log.
  uv_timer_start(&impl->stopTimer, &OnShutdownTimeout, kShutdownDrainMs, 0);
  uv_unref(reinterpret_cast<uv_handle_t*>(&impl->stopTimer));
  if (uv_loop_alive(&impl->loop)) uv_run(&impl->loop, UV_RUN_DEFAULT);
  uv_timer_stop(&impl->stopTimer);
  uv_close(reinterpret_cast<uv_handle_t*>(&impl->stopTimer), [](uv_handle_t*) {});
  // The close of the stop timer completes only in a loop turn; without this pass uv_loop_close
  // would find the handle and fail as busy.
  if (uv_loop_alive(&impl->loop)) uv_run(&impl->loop, UV_RUN_NOWAIT);

  uv_run(&impl->dnsLoop, UV_RUN_NOWAIT);
  // No time limit here: a lookup already running on a libuv worker thread cannot be cancelled, and
  // it still uses this loop and its request's memory.
  while (uv_loop_alive(&impl->dnsLoop)) {
    CORE_LOG(LOG_WARNING, "AsyncService: waiting for DNS resolve to complete ...");
    uv_run(&impl->dnsLoop, UV_RUN_ONCE);
  }
  if (dump) service->DumpHandles();
  if (uv_loop_close(&impl->loop) != 0) CORE_LOG(LOG_ERROR, "AsyncService: uv_loop_close(uv_loop) failed");
  if (uv_loop_close(&impl->dnsLoop) != 0) CORE_LOG(LOG_ERROR, "AsyncService: uv_loop_close(uv_loop_dns) failed");

  impl->~Impl();
  GlobalHeap::Free(impl);
  service->~AsyncService();
  GlobalHeap::Free(service);
  g_service = nullptr;

  // A socket still in the ring lives in the pools released next, so an owner holding an
  // AsyncSocket until now fails here.
  CORE_CHECK(LiveSockets().Empty());
  s_socketPool.ReleaseAll(true);
  ReleaseUdpPool();
  s_contextPool.ReleaseAll(true);
  ReleaseTimerAndResolvePools();
  EverCreatedHandles() = false;
}

// ---- [SECTION] allocation, close and death of a socket ----

void AsyncService::AllocateSocket(AsyncSocket& out, const char* name) {
  // `out` stays empty unless everything below succeeds; callers test it instead of a result code.
  out.Reset();
  EverCreatedHandles() = true;
  AsyncSocketHandle* h = s_socketPool.New<AsyncSocketHandle>();
  LiveSockets().PushBack(h);
  // This first count belongs to `ref` below, which adopts it without adding another.
  h->refCount.store(1, std::memory_order_release);
  h->service = this;
  AsyncSocketContext* ctx = s_contextPool.New<AsyncSocketContext>();
  // Zeroing sets each handle's `data` to null, the mark for "not initialised" that Close,
  // CloseTimer and DieIfClean go by.
  std::memset(&ctx->pollHandle, 0, sizeof(ctx->pollHandle));
  std::memset(&ctx->connectReq, 0, sizeof(ctx->connectReq));
  std::memset(&ctx->writeReq, 0, sizeof(ctx->writeReq));
  std::memset(&ctx->writeTimer, 0, sizeof(ctx->writeTimer));
  std::memset(&ctx->readTimer, 0, sizeof(ctx->readTimer));
  std::memset(&ctx->tcp, 0, sizeof(ctx->tcp));
  std::memset(&ctx->shutdownReq, 0, sizeof(ctx->shutdownReq));
  ctx->socket = h;
  // Kept as a pointer, not copied: the name has to outlive the socket and the sockets accepted
  // through it, which inherit it.
  ctx->name = name ? name : "";
  h->context = ctx;
  ++g_counters.socketsAllocated;
  AsyncSocket ref = AsyncSocket::Adopt(h);

  const int rc = uv_tcp_init(&m_impl->loop, &ctx->tcp);
  if (rc != 0) {
    char name[64];
    CORE_LOG(LOG_ERROR, "%s: tcp_init: error %d (%s)", kAllocateName, rc, UvErrorName(rc, name, sizeof(name)));
    return;  // `ref` goes: nothing is open, so the context dies at once
  }
  ctx->tcp.data = ctx;
  if (DebugAtLeast(2)) CORE_LOG(LOG_INFO, "async_socketsDebug:AllocateSocket(%s): %p", ctx->name, (void*)ctx);
  // Includes sockets that are closing but not yet freed. With 130 allocated and 80 freed, 50 are
  // alive and the first warning comes; the mark moves to 50, so the next one comes at 100. The
  // mark does not fall again.
  const i32 alive = g_counters.socketsAllocated - g_counters.contextsFreed;
  if (alive >= g_counters.aliveWaterline + kWaterlineStep) {
    g_counters.aliveWaterline = alive;
    CORE_LOG(LOG_WARNING, "AsyncService::AllocateSocket: %d alive sockets (%d more than previous waterline)", alive,
             kWaterlineStep);
    if (DebugAtLeast(1)) {
      IntrusiveRing<AsyncSocketHandle>& ring = LiveSockets();
      for (AsyncSocketHandle* p = ring.head.next; p != &ring.head; p = p->next) {
        char text[512];
        Describe(p->context, text, sizeof(text));
        CORE_LOG(LOG_WARNING, "%s", text);
      }
    }
  }
  out = std::move(ref);
}

// Runs once, when the last reference goes. It starts the close of whatever is open and empties the
// handler slots and the address, since DieIfClean waits for all of them; the memory goes later,
// when libuv has reported the last handle closed.
void AsyncSocketContext::Close() {
  CORE_CHECK(!dying);
  dying = true;
  if (pollHandle.data) uv_close(reinterpret_cast<uv_handle_t*>(&pollHandle), &OnHandleClosed);
  CORE_CHECK(!((ListenSet() || ConnectPending()) && !tcp.data));
  if (!onRead.IsEmpty()) uv_read_stop(reinterpret_cast<uv_stream_t*>(&tcp));
  // Every initialised timer closes, also one left by an earlier write on a socket that is no longer
  // connected: the context dies only once they are closed.
  CloseTimer(readTimer);
  CloseTimer(writeTimer);
  if (tcp.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&tcp))) {
    bool issued = false;
    // After a write timed out the peer is not reading: a graceful shutdown would wait behind the stuck
    // bytes for ever, so the handle closes at once.
    if (!ListenSet() && !ConnectPending() && !shutdownRequested && !writeTimedOut) {
      shutdownRequested = true;
      shutdownReq.data = this;
      // The graceful way: libuv first sends what is queued, then this callback closes the handle.
      // It fails for a socket that was never connected, and the plain uv_close below takes over.
      issued = uv_shutdown(&shutdownReq, reinterpret_cast<uv_stream_t*>(&tcp), [](uv_shutdown_t* req, int status) {
                 AsyncSocketContext* ctx = static_cast<AsyncSocketContext*>(req->data);
                 ShutdownHandler handler = std::move(ctx->onShutdown);
                 if (handler) WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, status); });
                 if (ctx->tcp.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&ctx->tcp)))
                   uv_close(reinterpret_cast<uv_handle_t*>(&ctx->tcp), &OnHandleClosed);
               }) == 0;
      if (!issued) shutdownReq.data = nullptr;
    }
    // A graceful shutdown the owner issued is let finish (its handler hears the real outcome); its
    // completion closes the handle.
    const bool ownShutdownPending = shutdownRequested && !issued && shutdownReq.data;
    // Closes at once only when no shutdown is under way. A request started above, or an earlier
    // one from SocketShutdown whose `data` is still set, closes the handle in its own callback.
    if (!issued && !ownShutdownPending) uv_close(reinterpret_cast<uv_handle_t*>(&tcp), &OnHandleClosed);
  }
  // These handlers are destroyed without being called. onShutdown is left out, because a pending
  // shutdown still reports to it.
  onPoll.Reset();
  onWrite.Reset();
  onRead.Reset();
  onListen.Reset();
  onConnect.Reset();
  fd = -1;
  remoteIp = 0;
  remotePort = 0;
  // Has to stay the last statement: with nothing open, as after a failed uv_tcp_init, it deletes
  // this object at once.
  DieIfClean();
}

// Called after each handle has closed, and frees in the call that finds nothing left. With the TCP
// handle and a write timer open, the first close returns at the test below and the second one
// deletes. Callers must not touch the context afterwards.
void AsyncSocketContext::DieIfClean() {
  if (DebugAtLeast(2)) {
    char text[512];
    AsyncService::Describe(this, text, sizeof(text));
    CORE_LOG(LOG_INFO, "async_socketsDebug:ASC:DieIfClean() on %s", text);
  }
  if (!onPoll.IsEmpty() || pollHandle.data || ListenSet() || ConnectPending() || tcp.data || !onWrite.IsEmpty() ||
      writeTimer.data || !onRead.IsEmpty() || readTimer.data || HasAddress())
    return;
  // libuv completes (or cancels) every request of the TCP handle before reporting it closed, so no
  // request refers to this memory any more.
  AsyncSocketHandle* h = socket;
  CORE_CHECK(h->refCount.load(std::memory_order_acquire) == 0);
  IntrusiveRing<AsyncSocketHandle>::Unlink(h);
  CORE_CHECK(fd == -1);
  s_socketPool.Delete(h);
  if (DebugAtLeast(2)) CORE_LOG(LOG_INFO, "async_socketsDebug:ASC:~ASC(%p)", (void*)this);
  s_contextPool.Delete(this);
  ++g_counters.contextsFreed;
}

// ---- [SECTION] listen and connect ----

namespace {

void OnAccept(uv_stream_t* server, int status) {
  AsyncSocketContext* listener = ContextOfHandle(server->data);
  if (status != 0) {
    LogSocketError(LOG_ERROR, kListenCbName, "listen_cb", status);
    return;
  }
  AsyncSocket accepted;
  // The new socket takes the listener's name, so descriptions show which listener it came from.
  listener->socket->service->AllocateSocket(accepted, listener->name);
  if (!accepted) return;  // logged by AllocateSocket; the connection waits in the backlog
  AsyncSocketContext* ctx = accepted.Context();
  ctx->accepted = true;
  int rc = uv_accept(server, reinterpret_cast<uv_stream_t*>(&ctx->tcp));
  // On this and the next failure `accepted` holds the only reference, so returning closes the new
  // connection.
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kListenCbName, "listen_cb/accept", rc);
    return;
  }
  struct sockaddr_storage peer;
  // Room for an IPv4 address only, which is what SocketListen binds.
  int length = sizeof(struct sockaddr_in);
  rc = uv_tcp_getpeername(&ctx->tcp, reinterpret_cast<struct sockaddr*>(&peer), &length);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kListenCbName, "listen_cb/getpeername", rc);
    return;
  }
  const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(&peer);
  // Kept in host byte order, as FormatAddress and RemoteAddress expect.
  ctx->remoteIp = ntohl(in->sin_addr.s_addr);
  ctx->remotePort = ntohs(in->sin_port);
  ctx->fd = OsSocketOf(&ctx->tcp);
  if (DebugAtLeast(1)) {
    char text[512];
    AsyncService::Describe(ctx, text, sizeof(text));
    CORE_LOG(LOG_INFO, "async_socketsDebug:SocketListen:cb(%s)", text);
  }
  if (!listener->ListenSet()) return;  // the drop handler: `accepted` goes, which closes it
  // Out of its slot while it runs: the handler may release the listener, which resets the slot.
  ListenHandler handler = std::move(listener->onListen);
  WithSocket(listener->socket, [&](AsyncSocket& s) { handler(s, 0, std::move(accepted)); });
  // Put back only into a live listener whose handler did not install another one: in a dying
  // context a filled slot would keep DieIfClean from ever freeing it.
  if (!listener->dying && listener->onListen.IsEmpty()) listener->onListen = std::move(handler);
}

// The second half of a failed connect: the old TCP handle is closed, and a fresh one is set up in
// the same memory before the caller hears of the failure.
void OnTcpRecycled(uv_handle_t* handle) {
  AsyncSocketContext* ctx = ContextOfHandle(handle->data);
  handle->data = nullptr;
  // The owner let go while the handle was closing. Close saw a close under way and issued none, so
  // this callback has to finish the context; the connect handler is not called.
  if (ctx->dying) {
    ctx->DieIfClean();
    return;
  }
  // Taken out of the slot first, because a filled slot counts as a pending connect and
  // SocketConnect would refuse the handler's retry.
  ConnectHandler handler = std::move(ctx->onConnect);
  const int rc = uv_tcp_init(handle->loop, &ctx->tcp);
  if (rc == 0) {
    ctx->tcp.data = ctx;
  } else {
    char name[64];
    CORE_LOG(LOG_ERROR, "%s: tcp_init: error %d (%s)", kAllocateName, rc, UvErrorName(rc, name, sizeof(name)));
  }
  // Not dying, so the count is above 0, as AddRef demands. The handler gets the original connect
  // error even if the new handle could not be initialised.
  AsyncSocket hold = AsyncSocket::AddRef(ctx->socket);
  handler(hold, ctx->recycleStatus);
}

void OnConnect(uv_connect_t* req, int status) {
  AsyncSocketContext* ctx = static_cast<AsyncSocketContext*>(req->data);
  ConnectHandler handler = std::move(ctx->onConnect);
  if (DebugAtLeast(1)) CORE_LOG(LOG_INFO, "async_socketsDebug:SocketConnect:cb(%p, %d)", (void*)ctx, status);
  if (status != 0) {
    if (ctx->dying) {
      // A socket closed while connecting: libuv cancels the request; nobody is told.
      if (status != UV_ECANCELED) LogSocketError(LOG_ERROR, kConnectCbName, "connect", status);
      ctx->DieIfClean();
      return;
    }
    LogSocketError(LOG_ERROR, kConnectCbName, "connect", status);
    // libuv refuses a second connect on a TCP handle whose connect failed, so the handle is replaced
    // by a fresh one before the handler hears of the failure; the socket is then fresh again and the
    // handler may connect at once. The handler waits in its slot meanwhile.
    ctx->remoteIp = 0;
    ctx->remotePort = 0;
    ctx->onConnect = std::move(handler);
    ctx->recycleStatus = status;
    // Until OnTcpRecycled runs, the handler in its slot marks the connect as pending, so a new
    // SocketConnect in between fails its check.
    uv_close(reinterpret_cast<uv_handle_t*>(&ctx->tcp), &OnTcpRecycled);
    return;
  }
  if (ctx->dying) {
    ctx->DieIfClean();
    return;
  }
  // The descriptor is recorded only after success; SocketConnect relies on fd being -1 for a
  // socket that is not connected.
  ctx->fd = OsSocketOf(&ctx->tcp);
  WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, 0); });
}

}  // namespace

// Returns false when bind or listen fails, and the handler is then not called. Handler and address
// stay in the context; dropping the socket clears them through Close.
bool AsyncService::SocketListen(AsyncSocket& socket, Net::NetAddress address, ListenHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying);
  CORE_CHECK(socket.Handle()->service == this);
  CORE_CHECK(!handler.IsEmpty());
  CORE_CHECK(!ctx->Connected() && ctx->fd == -1);
  ctx->onListen = std::move(handler);
  ctx->remoteIp = address.host;
  ctx->remotePort = address.port;
  const struct sockaddr_in sa = ToSockaddr(address);
  int rc = uv_tcp_bind(&ctx->tcp, reinterpret_cast<const struct sockaddr*>(&sa), 0);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kListenName, "bind", rc);
    return false;
  }
  // Read after the bind because libuv creates the system socket only when it is needed, not in
  // uv_tcp_init.
  ctx->fd = OsSocketOf(&ctx->tcp);
  CORE_CHECK(ctx->fd != -1);
  if (address.port == 0) {
    // An ephemeral port: keep the one the system chose, so that callers can tell peers where to connect.
    struct sockaddr_storage bound;
    int length = sizeof(bound);
    if (uv_tcp_getsockname(&ctx->tcp, reinterpret_cast<struct sockaddr*>(&bound), &length) == 0)
      ctx->remotePort = ntohs(reinterpret_cast<const struct sockaddr_in*>(&bound)->sin_port);
  }
  if (DebugAtLeast(1)) {
    char text[64];
    FormatAddress(text, sizeof(text), ctx->remoteIp, ctx->remotePort);
    CORE_LOG(LOG_INFO, "async_socketsDebug:SocketListen(%p, %s)", (void*)ctx, text);
  }
  // libuv may hold back an address-in-use error from the bind and return it here, so both results
  // need their check.
  rc = uv_listen(reinterpret_cast<uv_stream_t*>(&ctx->tcp), kListenBacklog, &OnAccept);
  if (rc != 0) {
    LogSocketError(LOG_ERROR, kListenName, "listen", rc);
    return false;
  }
  return true;
}

bool AsyncService::SocketConnect(AsyncSocket& socket, Net::NetAddress address, ConnectHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying);
  CORE_CHECK(socket.Handle()->service == this);
  CORE_CHECK(!handler.IsEmpty());
  CORE_CHECK(address.host != 0 || address.port != 0);
  // Only a fresh socket passes: no connect pending, no address, no descriptor, and a live TCP
  // handle. The last one fails if the handle could not be renewed after an earlier failure.
  CORE_CHECK(!ctx->ConnectPending() && !ctx->HasAddress() && ctx->fd == -1 && ctx->tcp.data);
  ctx->onConnect = std::move(handler);
  ctx->remoteIp = address.host;
  ctx->remotePort = address.port;
  const struct sockaddr_in sa = ToSockaddr(address);
  ctx->connectReq.data = ctx;
  const int rc = uv_tcp_connect(&ctx->connectReq, &ctx->tcp, reinterpret_cast<const struct sockaddr*>(&sa), &OnConnect);
  if (DebugAtLeast(1)) {
    char text[64];
    FormatAddress(text, sizeof(text), address.host, address.port);
    CORE_LOG(LOG_INFO, "async_socketsDebug:SocketConnect(%p, %s): %d", (void*)ctx, text, rc);
  }
  if (rc == 0) return true;
  // Undoes the preparation, so that the socket is fresh again and may try another address. A false
  // return means the handler was not and will not be called.
  ctx->onConnect.Reset();
  ctx->remoteIp = 0;
  ctx->remotePort = 0;
  LogSocketError(LOG_ERROR, kConnectName, "connect", rc);
  return false;
}

bool AsyncService::IsConnected(const AsyncSocket& socket) {
  const AsyncSocketContext* ctx = socket.Context();
  return ctx && ctx->Connected();
}

i64 AsyncService::SocketFd(const AsyncSocket& socket) {
  const AsyncSocketContext* ctx = socket.Context();
  return ctx ? ctx->fd : -1;
}

// For a listener this is its own bound address, with the port the system chose when 0 was asked
// for. An empty socket gives the default address.
Net::NetAddress AsyncService::RemoteAddress(const AsyncSocket& socket) {
  const AsyncSocketContext* ctx = socket.Context();
  Net::NetAddress a;
  if (ctx) {
    a.host = ctx->remoteIp;
    a.port = ctx->remotePort;
  }
  return a;
}

// ---- [SECTION] read, write, poll, shutdown ----

namespace {

// libuv reads straight into the caller's buffer, so that memory has to stay valid until reading
// stops. A full buffer must not get here, as libuv takes a length of 0 for an error.
void OnReadAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
  AsyncSocketContext* ctx = ContextOfHandle(handle->data);
  CORE_CHECK(ctx->readOffset < ctx->readBuffer.capacity);
  buf->base = reinterpret_cast<char*>(ctx->readBuffer.data + ctx->readOffset);
  buf->len = ctx->readBuffer.capacity - ctx->readOffset;
}

void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t*) {
  AsyncSocketContext* ctx = ContextOfHandle(stream->data);
  // In libuv 0 means nothing to read right now, not the end of the stream, which comes as UV_EOF.
  if (nread == 0) return;
  if (nread > 0) {
    if (ctx->readOffset != 0) std::memmove(ctx->readBuffer.data, ctx->readBuffer.data + ctx->readOffset, size_t(nread));
    if (ctx->onRead.IsEmpty()) return;
    // The handler runs out of its slot, so that it may stop or restart reading, or drop the socket.
    ReadHandler handler = std::move(ctx->onRead);
    // SocketRead and SocketReadStop raise the epoch. If the handler stops reading, the epoch goes
    // from, say, 4 to 5 while the slot stays empty, and the comparison below keeps the old handler
    // from being put back.
    const u32 epoch = ctx->readEpoch;
    const AsyncReadBuffer buffer = ctx->readBuffer;
    WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, 0, buffer, i32(nread)); });
    if (!ctx->dying && ctx->readEpoch == epoch && ctx->onRead.IsEmpty()) ctx->onRead = std::move(handler);
    return;
  }
  int e = int(nread);
  if (async_ignoreConnResetErr.Int() != 0 && (e == UV_ECONNRESET || e == UV_ECONNABORTED)) {
    e = UV_EOF;
  } else if (e != UV_EOF) {
    LogSocketError(LOG_WARNING, kReadCbName, "read", e);
  }
  // An error or the end finishes this read: the handler gets one last call with a length of 0 and
  // is not put back. Its slot is empty by then, so it may call SocketRead again while the socket
  // is connected.
  uv_read_stop(stream);
  ++ctx->readEpoch;
  ReadHandler handler = std::move(ctx->onRead);
  const AsyncReadBuffer buffer = ctx->readBuffer;
  if (handler) WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, e, buffer, 0); });
}

// Tells the handler about the timeout but does not cancel the write: libuv may still read the
// caller's bytes until OnWrite runs, and writeReqPending blocks a new write until then. The late
// completion finds the slot empty, so the handler is not called twice.
void OnWriteTimeout(uv_timer_t* timer) {
  AsyncSocketContext* ctx = ContextOfHandle(timer->data);
  LogSocketError(LOG_ERROR, kWriteCbName, "write/timeout", UV_ETIMEDOUT);
  ctx->writeTimedOut = true;
  WriteHandler handler = std::move(ctx->onWrite);
  if (handler) WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, UV_ETIMEDOUT); });
}

void OnWrite(uv_write_t* req, int status) {
  AsyncSocketContext* ctx = static_cast<AsyncSocketContext*>(req->data);
  ctx->writeReqPending = false;
  // A completion that arrives late shows that the stuck bytes are gone, so a later Close may again
  // shut down gracefully.
  ctx->writeTimedOut = false;
  if (ctx->writeTimer.data) uv_timer_stop(&ctx->writeTimer);
  if (status != 0 && !(ctx->dying && status == UV_ECANCELED))
    LogSocketError(LOG_WARNING, kWriteCbName, "write", status);
  WriteHandler handler = std::move(ctx->onWrite);
  if (handler) {
    WithSocket(ctx->socket, [&](AsyncSocket& s) { handler(s, status); });
    return;
  }
  if (ctx->dying) ctx->DieIfClean();
}

void OnPoll(uv_poll_t* poll, int status, int events) {
  AsyncSocketContext* ctx = ContextOfHandle(poll->data);
  if (status != 0) LogSocketError(LOG_WARNING, kPollCbName, "poll_cb", status);
  PollHandler handler = std::move(ctx->onPoll);
  WithSocket(ctx->socket,
             [&](AsyncSocket& s) { handler(s, status, (events & UV_READABLE) != 0, (events & UV_WRITABLE) != 0); });
  // Put back so that polling goes on, unless the handler set another one or dropped the socket.
  if (ctx->onPoll.IsEmpty() && !ctx->dying) ctx->onPoll = std::move(handler);
}

}  // namespace

// One reader at a time: a second call needs SocketReadStop or the end of the stream first. The
// handler is called for each arriving piece, with the bytes at the start of the buffer, so it has
// to use or copy them before it returns.
bool AsyncService::SocketRead(AsyncSocket& socket, AsyncReadBuffer buffer, ReadHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->Connected());
  CORE_CHECK(ctx->onRead.IsEmpty());
  CORE_CHECK(buffer.data != nullptr && buffer.capacity != 0 && !handler.IsEmpty());
  ctx->onRead = std::move(handler);
  ctx->readBuffer = buffer;
  ctx->readOffset = 0;
  ++ctx->readEpoch;
  const int rc = uv_read_start(reinterpret_cast<uv_stream_t*>(&ctx->tcp), &OnReadAlloc, &OnRead);
  if (rc != 0) {
    ctx->onRead.Reset();
    LogSocketError(LOG_ERROR, kReadName, "read/start", rc);
    return false;
  }
  return true;
}

// Works also when nothing is being read, and from inside the read handler.
void AsyncService::SocketReadStop(AsyncSocket& socket) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx != nullptr);
  ++ctx->readEpoch;
  ctx->onRead.Reset();
  if (ctx->readTimer.data) uv_timer_stop(&ctx->readTimer);
  if (ctx->tcp.data && !ctx->dying) uv_read_stop(reinterpret_cast<uv_stream_t*>(&ctx->tcp));
}

// The bytes are not copied, so they have to stay valid until libuv has completed the write, also
// after a timeout was reported. One write at a time; a timeout of 0 or less means no limit.
void AsyncService::SocketWrite(AsyncSocket& socket, const void* data, u32 length, i64 timeoutMs, WriteHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->Connected());
  CORE_CHECK(ctx->onWrite.IsEmpty() && !ctx->writeReqPending);
  CORE_CHECK(data != nullptr && length != 0);
  ctx->onWrite = std::move(handler);
  if (timeoutMs > 0) {
    // Initialised by the first write that has a timeout and reused by later ones; it stays until
    // Close.
    if (!ctx->writeTimer.data) {
      uv_timer_init(ctx->tcp.loop, &ctx->writeTimer);
      ctx->writeTimer.data = ctx;
    }
    uv_timer_start(&ctx->writeTimer, &OnWriteTimeout, u64(timeoutMs), 0);
  }
  uv_buf_t buf = uv_buf_init(static_cast<char*>(const_cast<void*>(data)), length);
  ctx->writeReq.data = ctx;
  const int rc = uv_write(&ctx->writeReq, reinterpret_cast<uv_stream_t*>(&ctx->tcp), &buf, 1, &OnWrite);
  if (rc == 0) {
    // Can be set after the call because libuv does not run the completion from inside uv_write.
    ctx->writeReqPending = true;
    return;
  }
  // A write that cannot start is reported like a failed completion; otherwise the slot would stay
  // taken and the socket could never write again.
  if (ctx->writeTimer.data) uv_timer_stop(&ctx->writeTimer);
  LogSocketError(LOG_WARNING, kWriteCbName, "write", rc);
  // Moved out first, so the handler finds the slot free and may start another write.
  WriteHandler h = std::move(ctx->onWrite);
  h(socket, rc);
}

// Sends what fits at once and does not wait. The result may be short: 400 for a length of 1000
// leaves 600 bytes to the caller, and a negative value is an error code. No queued write may
// exist, or the bytes could get out of order.
i32 AsyncService::SocketTryWrite(AsyncSocket& socket, const void* data, u32 length) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->Connected());
  CORE_CHECK(ctx->onWrite.IsEmpty() && !ctx->writeReqPending);
  CORE_CHECK(data != nullptr && length != 0);
  uv_buf_t buf = uv_buf_init(static_cast<char*>(const_cast<void*>(data)), length);
  // Cleared so that an EPIPE left by some earlier call is not taken for this one's.
  errno = 0;
  int rc = uv_try_write(reinterpret_cast<uv_stream_t*>(&ctx->tcp), &buf, 1);
  if (rc < 0 && errno == EPIPE && async_returnEPIPE.Int() != 0) rc = UV_EPIPE;
  return rc;
}

// Calling it again replaces the handler and reuses the poll handle, which is made on the first
// call and stays until Close.
bool AsyncService::SetSocketPolling(AsyncSocket& socket, PollHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->fd != -1);
  CORE_CHECK(!handler.IsEmpty());
  ctx->onPoll = std::move(handler);
  if (!ctx->pollHandle.data) {
    const int rc = uv_poll_init_socket(ctx->tcp.loop, &ctx->pollHandle, uv_os_sock_t(ctx->fd));
    if (rc != 0) {
      ctx->onPoll.Reset();
      LogSocketError(LOG_ERROR, kPollName, "poll_init", rc);
      return false;
    }
    ctx->pollHandle.data = ctx;
  }
  const int rc = uv_poll_start(&ctx->pollHandle, UV_READABLE, &OnPoll);
  if (rc != 0) {
    ctx->onPoll.Reset();
    LogSocketError(LOG_ERROR, kPollName, "poll", rc);
    return false;
  }
  return true;
}

// Only pauses: the handler and the poll handle stay, and SetSocketPolling starts events again.
bool AsyncService::StopSocketPolling(AsyncSocket& socket) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->fd != -1);
  if (ctx->pollHandle.data) uv_poll_stop(&ctx->pollHandle);
  return true;
}

// Ends the sending side after the queued writes; reading may go on, and the handle stays open
// until the last reference goes. Allowed once per socket, since shutdownRequested is not cleared,
// not even after a failure.
void AsyncService::SocketShutdown(AsyncSocket& socket, ShutdownHandler handler) {
  AsyncSocketContext* ctx = socket.Context();
  CORE_CHECK(ctx && !ctx->dying && ctx->Connected());
  CORE_CHECK(!ctx->shutdownRequested);
  ctx->shutdownRequested = true;
  ctx->onShutdown = std::move(handler);
  ctx->shutdownReq.data = ctx;
  const int rc =
      uv_shutdown(&ctx->shutdownReq, reinterpret_cast<uv_stream_t*>(&ctx->tcp), [](uv_shutdown_t* req, int status) {
        AsyncSocketContext* c = static_cast<AsyncSocketContext*>(req->data);
        // Null tells Close that no shutdown is pending any more, so it closes the handle itself
        // instead of waiting for this callback.
        req->data = nullptr;
        ShutdownHandler h = std::move(c->onShutdown);
        if (h) WithSocket(c->socket, [&](AsyncSocket& s) { h(s, status); });
        // If the owner let go while the shutdown was pending, Close left the handle to this
        // callback. The closing test covers a handler that dropped the last reference just now,
        // where Close has already acted.
        if (c->dying && c->tcp.data && !uv_is_closing(reinterpret_cast<uv_handle_t*>(&c->tcp)))
          uv_close(reinterpret_cast<uv_handle_t*>(&c->tcp), &OnHandleClosed);
      });
  if (rc != 0) {
    // Reported like a completion, so that the caller has one path for both.
    ctx->shutdownReq.data = nullptr;
    ShutdownHandler h = std::move(ctx->onShutdown);
    if (h) h(socket, rc);
  }
}

// ---- [SECTION] descriptions and dumps ----

void AsyncService::Describe(const AsyncSocketContext* ctx, char* out, u32 outSize) {
  if (!ctx) {
    std::snprintf(out, outSize, "ASC@(null)");
    return;
  }
  // One bit per slot or handle, printed in hex: 0x300 is a connected socket with its TCP handle
  // open, and 0x340 is the same while it reads.
  u32 state = 0;
  if (!ctx->onPoll.IsEmpty()) state |= 0x1;
  if (ctx->pollHandle.data) state |= 0x2;
  if (ctx->ListenSet()) state |= 0x4;
  if (ctx->ConnectPending()) state |= 0x8;
  if (!ctx->onWrite.IsEmpty()) state |= 0x10;
  if (ctx->writeTimer.data) state |= 0x20;
  if (!ctx->onRead.IsEmpty()) state |= 0x40;
  if (ctx->readTimer.data) state |= 0x80;
  if (ctx->Connected()) state |= 0x100;
  if (ctx->tcp.data) state |= 0x200;
  if (!ctx->onShutdown.IsEmpty() || ctx->shutdownRequested) state |= 0x400;
  char address[256];
  FormatAddress(address, sizeof(address), ctx->remoteIp, ctx->remotePort);
  if (ctx->accepted) std::strncat(address, "(accepted by)", sizeof(address) - std::strlen(address) - 1);
  // Without a descriptor, fd is -1 and shows as 4294967295.
  std::snprintf(out, outSize, "ASC@%p[%s,0x%x,fd %u,%s]", (const void*)ctx, ctx->name, state, u32(ctx->fd), address);
}

// Also lists sockets that are closing, because they leave the ring only in DieIfClean.
void AsyncService::DumpSockets() {
  CORE_LOG(LOG_INFO, "Dumping AsyncSocket's:");
  IntrusiveRing<AsyncSocketHandle>& ring = LiveSockets();
  for (AsyncSocketHandle* p = ring.head.next; p != &ring.head; p = p->next) {
    char text[512];
    Describe(p->context, text, sizeof(text));
    CORE_LOG(LOG_INFO, "%s", text);
  }
}

u32 AsyncService::LiveSocketCount() const { return LiveSockets().Count(); }

namespace {

// The table follows the order of libuv's handle types, starting at UV_ASYNC with index 0; any
// value outside the table gives "<unknown>".
const char* HandleTypeName(uv_handle_type type) {
  static const char* const kNames[] = {"async",   "check",   "fs_event", "fs_poll", "handle", "idle", "pipe", "poll",
                                       "prepare", "process", "stream",   "tcp",     "timer",  "tty",  "udp",  "signal"};
  const int index = int(type) - int(UV_ASYNC);
  return index >= 0 && index < int(sizeof(kNames) / sizeof(kNames[0])) ? kNames[index] : "<unknown>";
}

void DumpOne(uv_handle_t* handle, void*) {
  const u32 flags = handle->flags;
  char flagText[48];
  std::snprintf(flagText, sizeof(flagText), "[0x%x:%s%s%s]", flags, (flags & 0x20) ? "R" : "",
                (flags & 0x40) ? "A" : "", (flags & 0x80) ? "I" : "");
  char description[512] = "";
  // Only a TCP handle's `data` is read as a socket context; that of other handles may point
  // elsewhere, as the stop timer's points at g_service.
  if (handle->type == UV_TCP && handle->data)
    AsyncService::Describe(ContextOfHandle(handle->data), description, sizeof(description));
  CORE_LOG(LOG_INFO, "%s %-8s %-16p %-16p %s", flagText, HandleTypeName(handle->type), (void*)handle, handle->data,
           description);
}

}  // namespace

// Goes by what the two loops hold rather than by the socket ring, so it also shows timers and
// polls.
void AsyncService::DumpHandles() {
  uv_walk(&m_impl->loop, &DumpOne, nullptr);
  uv_walk(&m_impl->dnsLoop, &DumpOne, nullptr);
}

namespace {
ConsoleCommand s_dumpSocketsCommand("async_dbgDumpSockets", [](const CmdArgs&) {
  if (AsyncService* service = AsyncService::Get()) service->DumpSockets();
});
}  // namespace

// Adds the code as a number and as text. 0 is no error name to libuv, so it gets an empty
// description as well.
void AddAsyncErrorFields(LogRecord& record, i32 code) {
  if (record.Dropped()) return;
  char number[16];
  std::snprintf(number, sizeof(number), "%d", code);
  record.fields.Add(StringView("async_error"), StringView(number));
  // libuv writes "Unknown system error …" for codes it does not know; those get an empty description.
  char name[64];
  UvErrorName(code, name, sizeof(name));
  char text[128] = "";
  if (std::strncmp(name, "Unknown", 7) != 0) uv_strerror_r(code, text, sizeof(text));
  record.fields.Add(StringView("async_error_desc"), StringView(text));
}

}  // namespace Vesnor::async
