#include "Net/RelNet/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "Net/RelNet/RelAlloc.h"
#include "Net/RelNet/WakeEvent.h"

namespace RelNet {
namespace {

// After a datagram the receive thread looks for the next one without blocking for this long, then
// blocks in the kernel again. On this machine (a virtual one) a thread blocked in the receive ran
// 40-130 µs after its datagram arrived, and a sleeping update thread as long again after its signal:
// small reliable round trips took 210-500 µs where ENet's peer, which keeps looking, took 25-30.
// Looking for 2 ms after the last datagram (and the update thread for 2 ms after its last signal)
// keeps both awake through a conversation: 24-28 µs, 0.84-1.01 times ENet's in the same run, at a
// load of 2-3 on 15 cores; 50-100 µs windows gave 300-560 µs at a load of 7. When every core is
// busy (load 11-15) the wake-ups are quick and looking gains nothing (100-650 µs against 47-300 µs
// blocking); looking without yielding was far worse there (5 ms). An idle link pays 2 ms of a core
// per datagram.
constexpr u64 kReceivePollUs = 2000;

}  // namespace

RelNetSocket2::RelNetSocket2() { localAddress.tableIndex = 0xFFFF; }

RelNetSocket2::~RelNetSocket2() { CloseHandle(); }

void RelNetSocket2::CloseHandle() {
  if (handle >= 0) {
    ::close(handle);
    handle = -1;
  }
}

int RelNetSocket2::BindOnce(const SocketBindParameters& p) {
  int type = p.type == 2 ? SOCK_DGRAM : p.type;
  int fd = ::socket(p.family == kAddressFamilyIPv4 ? AF_INET : p.family, type, p.protocol);
  if (fd < 0) return kBindFailed;
  int rcv = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof(rcv));
  linger l{};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  int snd = 0x4000;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof(snd));
  if (p.nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  int bc = p.broadcast;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &bc, sizeof(bc));
  if (p.headerIncluded) {
    int hi = p.headerIncluded;
    setsockopt(fd, IPPROTO_IP, IP_HDRINCL, &hi, sizeof(hi));
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(p.port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (p.bindHost && p.bindHost[0]) {
    if (inet_pton(AF_INET, p.bindHost, &sa.sin_addr) != 1) {
      ::close(fd);
      return kBindFailed;
    }
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) < 0) {
    ::close(fd);
    return kBindFailed;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof(bound);
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  handle = fd;
  localAddress.family = kAddressFamilyIPv4;
  localAddress.port = bound.sin_port;
  localAddress.portHost = ntohs(bound.sin_port);
  localAddress.ip = bound.sin_addr.s_addr;
  if (localAddress.ip == 0) localAddress.SetIPv4HostOrder(0x7F000001);
  if (p.noFragment) SetNoFragment(true);

  u8 zero[4] = {};
  SocketSendParameters test;
  test.data = zero;
  test.length = 4;
  test.destination = localAddress;
  test.ttl = 0;
  if (Send(test, __FILE__, __LINE__) < 0) return kBindTestSendFailed;
  bindParameters = p;
  return kBindSuccess;
}

int RelNetSocket2::Bind(const SocketBindParameters& p, const char*, int) {
  if (p.family != kAddressFamilyIPv4) return kBindFailed;
  int r = BindOnce(p);
  if (r == kBindFailed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    r = BindOnce(p);
  }
  return r;
}

void RelNetSocket2::SetNoFragment(bool on) {
  if (handle < 0) return;
  int v = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  setsockopt(handle, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof(v));
}

void RelNetSocket2::SendMany(const SocketSendParameters* ps, u32 count, const char* file, int line) {
  auto batchable = [&](const SocketSendParameters& p) {
    return !sendOverride && p.ttl <= 0 && p.destination.family == kAddressFamilyIPv4 && p.length > 0;
  };
  u32 done = 0;
  while (done < count) {
    mmsghdr msgs[kSendBatchDatagrams];
    iovec iov[kSendBatchDatagrams];
    sockaddr_in to[kSendBatchDatagrams];
    alignas(cmsghdr) u8 control[kSendBatchDatagrams][CMSG_SPACE(sizeof(u16))];
    u32 covered[kSendBatchDatagrams];
    const bool segment = m_segmentOffload.load(std::memory_order_relaxed);
    u32 m = 0, k = done;
    bool anySegmented = false;
    while (k < count && k - done < kSendBatchDatagrams && batchable(ps[k])) {
      // A run of datagrams to one address, all of the first one's length but the last, which may be
      // shorter, leaves as one segmented send.
      const SocketSendParameters& first = ps[k];
      u32 run = 1;
      while (segment && k + run < count && k + run - done < kSendBatchDatagrams && batchable(ps[k + run]) &&
             ps[k + run].destination.ip == first.destination.ip &&
             ps[k + run].destination.port == first.destination.port && ps[k + run].length <= first.length &&
             ps[k + run - 1].length == first.length)
        ++run;
      for (u32 i = 0; i < run; ++i) {
        iov[k - done + i].iov_base = const_cast<u8*>(ps[k + i].data);
        iov[k - done + i].iov_len = static_cast<size_t>(ps[k + i].length);
      }
      to[m] = sockaddr_in{};
      to[m].sin_family = AF_INET;
      to[m].sin_port = first.destination.port;
      to[m].sin_addr.s_addr = first.destination.ip;
      msgs[m] = mmsghdr{};
      msgs[m].msg_hdr.msg_name = &to[m];
      msgs[m].msg_hdr.msg_namelen = sizeof(to[m]);
      msgs[m].msg_hdr.msg_iov = &iov[k - done];
      msgs[m].msg_hdr.msg_iovlen = run;
      if (run > 1) {
        msgs[m].msg_hdr.msg_control = control[m];
        msgs[m].msg_hdr.msg_controllen = sizeof(control[m]);
        cmsghdr* c = CMSG_FIRSTHDR(&msgs[m].msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(u16));
        u16 size = static_cast<u16>(first.length);
        std::memcpy(CMSG_DATA(c), &size, sizeof(size));
        anySegmented = true;
      }
      covered[m++] = run;
      k += run;
    }
    int sent = m > 1 || (m == 1 && covered[0] > 1) ? ::sendmmsg(handle, msgs, m, 0) : 0;
    if (sent > 0) {
      for (int i = 0; i < sent; ++i) done += covered[i];
    } else if (sent < 0 && anySegmented && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
      m_segmentOffload.store(false, std::memory_order_relaxed);  // the kernel or the device cannot segment
    } else {
      // one alone, or what the batch cannot carry, or the kernel's refusal, which Send reports
      Send(ps[done], file, line);
      ++done;
    }
  }
}

int RelNetSocket2::Send(const SocketSendParameters& p, const char*, int) {
  if (sendOverride) {
    int r = sendOverride(this, p);
    if (r >= 0) return r;
  }
  if (p.destination.family != kAddressFamilyIPv4) return 0;
  int result = 0;
  do {
    int oldTtl = 0;
    bool haveOld = false;
    if (p.ttl > 0) {
      socklen_t len = sizeof(oldTtl);
      if (getsockopt(handle, IPPROTO_IP, IP_TTL, &oldTtl, &len) == 0) {
        haveOld = true;
        int ttl = p.ttl;
        setsockopt(handle, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl));
      }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = p.destination.port;
    sa.sin_addr.s_addr = p.destination.ip;
    ssize_t n =
        ::sendto(handle, p.data, static_cast<size_t>(p.length), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    if (n < 0) {
      int err = errno;
      result = err == EMSGSIZE ? -kSendResultMessageTooLarge : -1;
      std::printf("sendto failed with code %i for char %i and length %i. errno %d. strerror '%s'\n", result,
                  p.length > 0 ? p.data[0] : 0, p.length, err, std::strerror(err));
    } else {
      result = static_cast<int>(n);
    }
    if (haveOld) setsockopt(handle, IPPROTO_IP, IP_TTL, &oldTtl, sizeof(oldTtl));
  } while (result == 0 && p.length > 0);
  return result;
}

namespace {

void FillSender(ReceivedDatagram* r, const sockaddr_in& from) {
  r->sender.family = kAddressFamilyIPv4;
  r->sender.port = from.sin_port;
  r->sender.portHost = ntohs(from.sin_port);
  r->sender.ip = from.sin_addr.s_addr;
  r->sender.tableIndex = 0xFFFF;
}

// How long a parked receive thread sleeps before it looks at its stop flag again.
constexpr u64 kParkedLookUs = 10000;

}  // namespace

u32 RelNetSocket2::ReceiveWaiting(ReceivedDatagram* const* records, u32 count) {
  constexpr u32 kMax = 16;
  if (count > kMax) count = kMax;
  if (handle < 0 || count == 0) return 0;
  mmsghdr msgs[kMax];
  iovec iov[kMax];
  sockaddr_in from[kMax];
  for (u32 i = 0; i < count; ++i) {
    iov[i].iov_base = records[i]->data;
    iov[i].iov_len = kMaxDatagramBytes;
    msgs[i].msg_hdr = msghdr{};
    msgs[i].msg_hdr.msg_name = &from[i];
    msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_len = 0;
  }
  int n = ::recvmmsg(handle, msgs, count, MSG_DONTWAIT, nullptr);
  if (n <= 0) return 0;
  u64 nowUs = NowMicroseconds();
  u32 filled = 0;
  for (int i = 0; i < n; ++i) {
    if (msgs[i].msg_len == 0) continue;  // an empty datagram carries nothing (the receive thread drops it too)
    ReceivedDatagram* r = records[filled];
    if (r != records[i]) std::memcpy(r->data, records[i]->data, msgs[i].msg_len);
    r->byteCount = static_cast<int>(msgs[i].msg_len);
    r->arrivedAtUs = nowUs;
    r->socket = this;
    FillSender(r, from[i]);
    ++filled;
  }
  return filled;
}

void RelNetSocket2::ReceiveLoop(void* arg) {
  RelNetSocket2* s = static_cast<RelNetSocket2*>(arg);
  s->receiveThreadsActive.fetch_add(1);
  DatagramSink* sink = s->bindParameters.sink;
  u64 pollUntilUs = 0;  // looking without blocking until then
  while (!s->stopReceiving.load(std::memory_order_acquire)) {
    if (s->readByOwner.IsRaised()) {
      s->readByOwner.WaitWhileRaised(kParkedLookUs);
      pollUntilUs = 0;
      continue;
    }
    ReceivedDatagram* r = sink->AllocReceived(__FILE__, __LINE__);
    if (!r) continue;
    r->socket = s;
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = -1;
    u64 nowUs = pollUntilUs ? NowMicroseconds() : 0;
    auto arrived = [&] {
      len = sizeof(from);
      n = ::recvfrom(s->handle, r->data, kMaxDatagramBytes, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || s->stopReceiving.load(std::memory_order_relaxed) ||
             s->readByOwner.IsRaised();
    };
    if (nowUs >= pollUntilUs || !SpinFor(pollUntilUs - nowUs, arrived)) {
      pollUntilUs = 0;
      len = sizeof(from);
      n = ::recvfrom(s->handle, r->data, kMaxDatagramBytes, 0, reinterpret_cast<sockaddr*>(&from), &len);
    }
    if (n > 0) {
      r->byteCount = static_cast<int>(n);
      r->arrivedAtUs = NowMicroseconds();
      pollUntilUs = r->arrivedAtUs + kReceivePollUs;
      FillSender(r, from);
      sink->OnReceived(r);
    } else {
      sched_yield();
      sink->FreeReceived(r, __FILE__, __LINE__);
    }
  }
  s->receiveThreadsActive.fetch_sub(1);
}

bool RelNetSocket2::StartReceiveThread(int priority) {
  if (m_hasThread) return true;
  u32 index =
      priority > 0 ? kThreadPriorityAboveNormal : (priority < 0 ? kThreadPriorityBelowNormal : kThreadPriorityNormal);
  if (!StartTransportThread(2 * 1024 * 1024, index, &RelNetSocket2::ReceiveLoop, this, "RelNetRecv", &m_thread))
    return false;
  m_hasThread = true;
  return true;
}

void RelNetSocket2::InterruptReceive() {
  if (handle >= 0) ::shutdown(handle, SHUT_RDWR);
}

void RelNetSocket2::JoinReceiveThread() {
  if (!m_hasThread) return;
  // Also when the thread has not counted itself yet: it may be just about to block in the receive.
  InterruptReceive();
  WaitForThread(m_thread);
  m_hasThread = false;
}

namespace {
std::atomic<ThreadStarter> g_threadStarter{nullptr};
}  // namespace

void SetThreadStarter(ThreadStarter starter) { g_threadStarter.store(starter); }

bool StartTransportThread(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument, const char* name,
                          ThreadHandle* out) {
  ThreadStarter starter = g_threadStarter.load();
  if (!starter) starter = &TryCreateNamedThread;
  return starter(stackSize, priorityIndex, entry, argument, name, out);
}

RelNetSocket2* CreateSocket() { return REL_NEW(RelNetSocket2); }

void DestroySocket(RelNetSocket2* socket) {
  if (!socket) return;
  socket->stopReceiving.store(true);
  socket->JoinReceiveThread();
  REL_DELETE(socket);
}

}  // namespace RelNet
