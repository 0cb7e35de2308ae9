// Internal records of the socket service shared by its source files: the per-socket context, the timer
// and resolution contexts, the service record and the intrusive lists that hold them. Main thread only.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <uv.h>

#include <cstring>

#include "Core/Console/CVar.h"
#include "Net/AsyncService.h"

namespace Vesnor::async {

// A circular intrusive list through `next`/`prev`; the head is a sentinel that links to itself.
template <class T>
struct IntrusiveRing {
  T head;
  IntrusiveRing() { head.next = head.prev = &head; }
  bool Empty() const { return head.next == &head; }
  void PushBack(T* node) {
    node->prev = head.prev;
    node->next = &head;
    head.prev->next = node;
    head.prev = node;
  }
  static void Unlink(T* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
  }
  u32 Count() const {
    u32 n = 0;
    for (const T* p = head.next; p != &head; p = p->next) ++n;
    return n;
  }
};

struct AsyncSocketContext {
  AsyncSocketHandle* socket = nullptr;
  u32 remoteIp = 0;  // host order; a listener's bound address
  u16 remotePort = 0;
  i64 fd = -1;
  PollHandler onPoll;
  uv_poll_t pollHandle;    // data: the context while initialised
  ListenHandler onListen;  // empty: the drop handler (accepted sockets are released at once)
  ConnectHandler onConnect;
  uv_connect_t connectReq;
  WriteHandler onWrite;
  uv_write_t writeReq;
  uv_timer_t writeTimer;
  ReadHandler onRead;
  AsyncReadBuffer readBuffer;
  u32 readOffset = 0;
  uv_timer_t readTimer;
  uv_tcp_t tcp;
  uv_shutdown_t shutdownReq;
  ShutdownHandler onShutdown;
  bool shutdownRequested = false;
  const char* name = "";
  bool accepted = false;
  bool dying = false;
  // Beyond the recorded layout: a write request still with libuv (also after its time-out: writing
  // again before it completes traps), and a counter of read starts/stops so that a read completion
  // knows whether its handler replaced or stopped the reading while it ran.
  bool writeReqPending = false;
  bool writeTimedOut = false;  // that request outlived its time-out (the peer is not reading)
  i32 recycleStatus = 0;       // a failed connect's status while its TCP handle is being replaced
  u32 readEpoch = 0;

  bool HasAddress() const { return remoteIp != 0 || remotePort != 0; }
  bool ConnectPending() const { return !onConnect.IsEmpty(); }
  bool Connected() const { return !ConnectPending() && HasAddress(); }
  bool ListenSet() const { return !onListen.IsEmpty(); }

  void Close();
  void DieIfClean();
};

struct AsyncTimerContext {
  AsyncTimerContext* next = nullptr;
  AsyncTimerContext* prev = nullptr;
  uv_timer_t timer;
  TimerCallback callback;
  const char* name = "";
  bool closing = false;
  bool repeat = false;
};

struct DNSResolveContext {
  DNSResolveContext* next = nullptr;
  DNSResolveContext* prev = nullptr;
  PromiseWriter<Net::NetAddress> promise;
  char host[257] = {};
  u16 port = 0;
  uv_getaddrinfo_t request;
};

struct AsyncService::Impl {
  uv_loop_t loop;
  uv_loop_t dnsLoop;
  uv_timer_t stopTimer;
};

// Lists and counters live beside the service so that Shutdown can check them after freeing it.
IntrusiveRing<AsyncSocketHandle>& LiveSockets();
IntrusiveRing<AsyncTimerContext>& LiveTimers();
IntrusiveRing<DNSResolveContext>& PendingResolves();
bool& EverCreatedHandles();

// UDP sockets (AsyncUdpSocket.cpp): the pool goes at shutdown, when none may be left.
bool LiveUdpSocketsEmpty();
void ReleaseUdpPool();

// Name resolution, timers and deferred calls (AsyncServiceTimers.cpp) at shutdown.
void CancelPendingResolves();
// Timers still armed at shutdown are cancelled (their callbacks are destroyed, not called), so that
// no callback runs into a half torn-down program and a repeating timer cannot hold the loop open.
void CancelLiveTimers(AsyncService* service);
void ReleaseTimerAndResolvePools();

// The socket address of a host-order IPv4 address and port.
inline struct sockaddr_in ToSockaddr(Net::NetAddress address) {
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  sa.sin_addr.s_addr = htonl(address.host);
  return sa;
}

// "%s:%d" of a host-order address.
void FormatAddress(char* out, u32 outSize, u32 ip, u16 port);
void LogSocketError(u32 level, const char* operation, const char* step, int code);
// libuv's name of a code ("ECONNREFUSED"), written into the caller's buffer.
const char* UvErrorName(int code, char* out, u32 outSize);

extern CVar async_socketsDebug;

}  // namespace Vesnor::async
