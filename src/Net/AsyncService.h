// The asynchronous socket service: event-driven IPv4 TCP sockets, host name resolution, timers and
// deferred calls over libuv, driven by the main thread.
//
// One service per process (`AsyncService::Get`, null until `Init`) owns two loops: the main loop with
// every socket, poll handle and timer, and a second loop that carries only name resolutions, so that a
// resolution finishing never runs socket work. `Poll(0)` runs one non-blocking pass of both loops and
// then the due deferred calls; the frame's network step calls it once per frame.
//
// Sockets: `AsyncSocket` is a counted reference to a pooled handle; the per-socket state (written "ASC"
// in log lines) lives in a pooled context. Every operation takes a completion handler and a socket holds
// at most one pending handler per kind (listen, connect, read, write, poll, shutdown); a second one, an
// operation on a dying socket or on another service's socket is a broken invariant and traps. Releasing
// the last reference closes the socket: pending handlers are destroyed without being called (except a
// graceful shutdown already issued, whose handler still reports), and the context goes back to its pool
// once libuv has reported every handle closed.
//
// Handlers receive libuv's codes unchanged (0 or a negative UV_* value), except that a peer reset reaches
// a read handler as UV_EOF while `async_ignoreConnResetErr` is set. Failures are logged as
// "%s: %s: error %d (%s)" (operation, step, code, text).
//
// Threads: everything, the last release of a socket included, runs on the thread that polls (the main
// thread). Only the reference count is atomic; name resolutions run getaddrinfo on libuv's thread pool
// but complete inside Poll.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Function.h"
#include "Core/Utils/Net/NetAddress.h"

namespace Vesnor::async {

class AsyncService;
struct AsyncSocketContext;
struct AsyncTimerContext;

// The pooled handle record behind `AsyncSocket`.
struct AsyncSocketHandle {
  AsyncSocketHandle* next = nullptr;  // the service's circular list of live sockets
  AsyncSocketHandle* prev = nullptr;
  AsyncService* service = nullptr;
  AsyncSocketContext* context = nullptr;
  std::atomic<i32> refCount{0};
};

// A counted reference to a socket; empty when it refers to nothing. Copies add a reference, the last
// release closes the socket (main thread only).
class AsyncSocket {
 public:
  AsyncSocket() = default;
  AsyncSocket(const AsyncSocket& o);
  AsyncSocket(AsyncSocket&& o) noexcept : m_handle(o.m_handle) { o.m_handle = nullptr; }
  AsyncSocket& operator=(const AsyncSocket& o);
  AsyncSocket& operator=(AsyncSocket&& o) noexcept;
  ~AsyncSocket() { Reset(); }

  void Reset();
  bool IsEmpty() const { return m_handle == nullptr; }
  explicit operator bool() const { return m_handle != nullptr; }
  AsyncSocketHandle* Handle() const { return m_handle; }
  AsyncSocketContext* Context() const { return m_handle ? m_handle->context : nullptr; }
  i32 RefCount() const { return m_handle ? m_handle->refCount.load(std::memory_order_acquire) : 0; }
  friend bool operator==(const AsyncSocket& a, const AsyncSocket& b) { return a.m_handle == b.m_handle; }

  // A new reference to a handle that has at least one already.
  static AsyncSocket AddRef(AsyncSocketHandle* handle);
  // Gives up the handle without releasing its reference.
  AsyncSocketHandle* Detach() {
    AsyncSocketHandle* h = m_handle;
    m_handle = nullptr;
    return h;
  }
  // Takes over the reference the caller holds.
  static AsyncSocket Adopt(AsyncSocketHandle* handle) {
    AsyncSocket s;
    s.m_handle = handle;
    return s;
  }

 private:
  AsyncSocketHandle* m_handle = nullptr;
};

// The caller's receive buffer; reads land in it without a copy.
struct AsyncReadBuffer {
  u8* data = nullptr;
  u32 capacity = 0;
};

// Handlers. The socket argument is a reference held for the call; the listen handler owns the new one.
using ListenHandler = InplaceFunction<void(AsyncSocket& listener, i32 status, AsyncSocket&& accepted)>;
using ConnectHandler = InplaceFunction<void(AsyncSocket& socket, i32 status)>;
// status 0 and the byte count, or a negative code (UV_EOF at the end of the stream) and 0.
using ReadHandler = InplaceFunction<void(AsyncSocket& socket, i32 status, const AsyncReadBuffer& buffer, i32 bytes)>;
using WriteHandler = InplaceFunction<void(AsyncSocket& socket, i32 status)>;
using PollHandler = InplaceFunction<void(AsyncSocket& socket, i32 status, bool readable, bool writable)>;
using ShutdownHandler = InplaceFunction<void(AsyncSocket& socket, i32 status)>;
using TimerCallback = InplaceFunction<void(AsyncTimerContext* timer)>;
using DeferredCall = InplaceFunction<void()>;

// Process-wide counters (read by tests and the debug dump).
struct AsyncCounters {
  i32 socketsAllocated = 0;
  i32 contextsFreed = 0;
  i32 aliveWaterline = 50;  // the socket-growth warning comes at waterline + 50
  i64 timersCreated = 0;
  i64 timersFreed = 0;
};

struct AsyncUdpContext;
// from: the sender; status 0 and the byte count, or a negative code and 0.
using UdpReceiveHandler =
    InplaceFunction<void(i32 status, const AsyncReadBuffer& buffer, i32 bytes, Net::NetAddress from)>;

// A UDP socket on the service's main loop (statsd lines, echo probes). One owner; closing it (or its
// destruction) destroys the receive handler without calling it, and its context goes once libuv has
// closed the handle. Must be closed before AsyncService::Shutdown, which traps on a leftover.
class AsyncUdpSocket {
 public:
  AsyncUdpSocket() = default;
  ~AsyncUdpSocket() { Close(); }
  AsyncUdpSocket(const AsyncUdpSocket&) = delete;
  AsyncUdpSocket& operator=(const AsyncUdpSocket&) = delete;

  // Binds to the address (port 0: any free port); false, logged, when it cannot.
  bool Open(AsyncService* service, Net::NetAddress bindAddress, const char* name);
  bool IsOpen() const { return m_context != nullptr; }
  // The bound address with the port the system chose.
  Net::NetAddress LocalAddress() const;
  // One datagram without queueing: the bytes sent, or a negative code (UV_EAGAIN when the socket
  // buffer is full).
  i32 TrySend(Net::NetAddress to, const void* data, u32 length);
  // Datagrams land in the caller's buffer, one per handler call; a longer one is cut to the buffer.
  bool StartReceive(AsyncReadBuffer buffer, UdpReceiveHandler handler);
  void StopReceive();
  void Close();

 private:
  AsyncUdpContext* m_context = nullptr;
};

class AsyncService {
 public:
  // Null before Init and after Shutdown.
  static AsyncService* Get();
  // Creates the service (WARNING "AsyncService::Init: already inited" when it exists).
  static void Init();
  // One pass: timeoutMs 0 never blocks; > 0 runs until that time or until nothing referenced is active;
  // < 0 runs for the whole time. Then the resolution loop (non-blocking) and the due deferred calls.
  static void Poll(i64 timeoutMs);
  // Runs every deferred call, cancels timers still armed (WARNING, callbacks not called) and pending
  // resolutions (their futures fail with NETWORK, or get the result when it was already being worked
  // out), drains both loops (at most 5 s for the main loop) and frees the service. Every socket must
  // have been released by then: a leftover traps.
  static void Shutdown();

  // ---- sockets ----
  // A fresh socket with its TCP handle; empty on failure.
  void AllocateSocket(AsyncSocket& out, const char* name);
  bool SocketListen(AsyncSocket& socket, Net::NetAddress address, ListenHandler handler);
  bool SocketConnect(AsyncSocket& socket, Net::NetAddress address, ConnectHandler handler);
  // Continuous reading into the caller's buffer until it is stopped or fails.
  static bool SocketRead(AsyncSocket& socket, AsyncReadBuffer buffer, ReadHandler handler);
  static void SocketReadStop(AsyncSocket& socket);
  // One buffer, not copied: it must stay valid until the write completion ran (also after a time-out
  // already called the handler with UV_ETIMEDOUT). timeoutMs 0: none.
  static void SocketWrite(AsyncSocket& socket, const void* data, u32 length, i64 timeoutMs, WriteHandler handler);
  // One non-blocking attempt: bytes taken or a negative code (UV_EAGAIN when nothing fits).
  static i32 SocketTryWrite(AsyncSocket& socket, const void* data, u32 length);
  // Readability events of the OS socket (for TLS links, whose reads go through the TLS layer).
  static bool SetSocketPolling(AsyncSocket& socket, PollHandler handler);
  static bool StopSocketPolling(AsyncSocket& socket);
  // Graceful half-close; the socket stays open.
  static void SocketShutdown(AsyncSocket& socket, ShutdownHandler handler);
  static bool IsConnected(const AsyncSocket& socket);
  // The OS socket, -1 when not bound or connected.
  static i64 SocketFd(const AsyncSocket& socket);
  static Net::NetAddress RemoteAddress(const AsyncSocket& socket);

  // "ASC@%p[name,0xSTATE,fd N,address]".
  static void Describe(const AsyncSocketContext* context, char* out, u32 outSize);
  // "Dumping AsyncSocket's:" and one line per live socket, oldest first.
  void DumpSockets();
  // One line per libuv handle of both loops.
  void DumpHandles();
  u32 LiveSocketCount() const;
  u32 LiveUdpSocketCount() const;

  // ---- name resolution, timers, deferred calls ----
  // "host" or "host:port"; the address chosen like NetAddress::PickBest, 0 when the name has no IPv4
  // address. Empty text: INVALID_PARAMS at once; resolver failures: NETWORK.
  Future<Net::NetAddress> DNSResolve(StringView request);
  // The request's parts: "host" (1..256 characters, no NUL) and an optional ":port" (1..5 decimal
  // digits, at most 65535; 0 when absent). False for anything else.
  static constexpr u32 kMaxResolveHost = 256;
  static bool ParseResolveRequest(StringView request, char (&host)[kMaxResolveHost + 1], u16& port);
  u32 PendingResolveCount() const;
  // A one-shot or repeating timer on the main loop; the context stays valid during its callback.
  AsyncTimerContext* StartTimer(const char* name, TimerCallback callback, i64 timeoutMs, bool repeat);
  // Stops the timer; the callback is destroyed without being called. Twice traps.
  void CancelTimer(AsyncTimerContext* timer);
  u32 LiveTimerCount() const;
  // Runs the callable at the next poll (delay < 1) or at the first poll once delayMs have passed.
  static void Defer(DeferredCall call, i64 delayMs);
  // Due calls (force: every call, also those queued while running).
  static void RunDeferred(bool force);
  static u32 DeferredCount();
  // The clock of delayed calls (Unix ms); tests may replace it, null restores the system clock.
  using ClockFn = i64 (*)();
  static void SetDeferClock(ClockFn clock);

  static AsyncCounters& Counters();

  struct Impl;
  Impl* GetImpl() { return m_impl; }

 private:
  AsyncService() = default;
  Impl* m_impl = nullptr;
};

}  // namespace Vesnor::async

struct LogRecord;
namespace Vesnor::async {
// Adds "async_error" (the code in decimal) and "async_error_desc" (libuv's text, empty when unknown) to
// a structured record that was not dropped.
void AddAsyncErrorFields(LogRecord& record, i32 code);
}  // namespace Vesnor::async
