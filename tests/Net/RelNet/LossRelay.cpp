// The lossy relay: one thread, a poll over both sockets and a queue of datagrams by release time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>
#include <vector>

#include "LossRelay.h"
#include "Net/RelNet/Address.h"

namespace RelNetTest {
using RelNet::NowMicroseconds;

// Datagrams reaching the front socket go to the server from the back socket, and the server's
// answers go back to whoever last sent to the front. Each arrival passes through schedule, which
// queues no copy, one or several, each with its own release time; the loop then sends those that
// are due. Both sockets exist before the thread starts, and the destructor joins it before closing
// them.
struct LossRelay::Held {
  std::vector<u8> data;
  bool toServer;
};

namespace {
int BindLoopback(u16* port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  // Bound to port 0, the socket got a free port from the kernel, read back here.
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  int big = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
  return fd;
}
}  // namespace

LossRelay::LossRelay(u16 serverPort, Rates rates, u32 seed) : m_serverPort(serverPort), m_rates(rates), m_seed(seed) {
  m_front = BindLoopback(&m_frontPort);
  u16 backPort;
  m_back = BindLoopback(&backPort);
  m_thread = std::thread([this] { Run(); });
}

LossRelay::~LossRelay() {
  m_stop.store(true);
  m_thread.join();
  ::close(m_front);
  ::close(m_back);
}

void LossRelay::Run() {
  std::mt19937 rng(m_seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  std::multimap<u64, Held> queue;  // release time → datagram
  sockaddr_in client{};
  bool haveClient = false;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(m_serverPort);
  server.sin_addr.s_addr = htonl(0x7F000001);
  // The drop is drawn first, so a dropped datagram leaves no corrupted or duplicate copy either.
  auto schedule = [&](std::vector<u8> d, bool toServer) {
    if (uni(rng) < m_rates.drop) {
      m_dropped.fetch_add(1);
      return;
    }
    if (uni(rng) < m_rates.corrupt && d.size() > 1) {
      std::vector<u8> bad = d;
      bad[rng() % bad.size()] ^= static_cast<u8>(1u << (rng() % 8));
      // Due at once, and equal keys keep insertion order, so this copy precedes the original even
      // with delayUs 0.
      queue.emplace(NowMicroseconds(), Held{bad, toServer});
      m_corrupted.fetch_add(1);
    }
    int copies = uni(rng) < m_rates.duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      u64 at = NowMicroseconds() + m_rates.delayUs;
      // Drawn per copy: with delayUs 1000 and reorderDelayUs 4000 a held copy leaves after 5000
      // us, behind datagrams that arrived up to 4 ms later.
      if (uni(rng) < m_rates.reorder) {
        at += m_rates.reorderDelayUs;
        m_reordered.fetch_add(1);
      }
      queue.emplace(at, Held{d, toServer});
    }
  };
  while (!m_stop.load()) {
    // The 1 ms time-out lets due datagrams and m_stop be noticed when nothing arrives.
    pollfd p[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
    ::poll(p, 2, 1);
    u8 buf[2048];
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = ::recvfrom(p[i].fd, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      if (i == 0) {
        client = from;
        haveClient = true;
      }
      schedule(std::vector<u8>(buf, buf + n), i == 0);
    }
    u64 now = NowMicroseconds();
    while (!queue.empty() && queue.begin()->first <= now) {
      // Moved out first, since erase destroys the entry.
      Held h = std::move(queue.begin()->second);
      queue.erase(queue.begin());
      if (h.toServer)
        ::sendto(m_back, h.data.data(), h.data.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
      else if (haveClient)
        ::sendto(m_front, h.data.data(), h.data.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof(client));
      m_forwarded.fetch_add(1);
    }
  }
}

}  // namespace RelNetTest
