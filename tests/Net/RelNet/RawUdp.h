// A plain UDP socket on loopback that plays the other side of a peer, and the byte helpers for the
// offline handshake messages it sends.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "PeerTestSupport.h"

namespace RelNetTest {

using Bytes = std::vector<u8>;

struct RawSocket {
  int fd = -1;
  u16 port = 0;
  // Bound to a loopback address (any of 127/8) and a free port.
  explicit RawSocket(u32 ipHostOrder = 0x7F000001) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ipHostOrder);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RawSocket() { ::close(fd); }
  void SendTo(u16 to, const Bytes& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to);
    a.sin_addr.s_addr = htonl(0x7F000001);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  }
  // The next datagram whose first byte is `id` (others are skipped), within the time limit.
  bool Next(u8 id, Bytes* out, u16* from = nullptr, int ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      u8 buf[2000];
      sockaddr_in a{};
      socklen_t len = sizeof(a);
      ssize_t n = ::recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&a), &len);
      if (n <= 0 || buf[0] != id) continue;
      out->assign(buf, buf + n);
      if (from) *from = ntohs(a.sin_port);
      return true;
    }
    return false;
  }
  bool Quiet(int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }
};

inline Bytes Marker() { return Bytes(kOfflineMarker, kOfflineMarker + 16); }
inline void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
inline void AppendU64(Bytes& b, u64 v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
inline void AppendU16(Bytes& b, u16 v) {
  b.push_back(static_cast<u8>(v));
  b.push_back(static_cast<u8>(v >> 8));
}
inline Bytes Address7(u16 port) {
  // 127.0.0.1 complemented, then the port in network order
  return Bytes{4, 0x80, 0xFF, 0xFF, 0xFE, static_cast<u8>(port >> 8), static_cast<u8>(port)};
}
inline Bytes Request1(u32 size, u8 version = kProtocolVersion) {
  Bytes b(size, 0);
  b[0] = MessageId::OpenRequest1;
  std::memcpy(b.data() + 1, kOfflineMarker, 16);
  b[17] = version;
  return b;
}
inline Bytes Request2(u16 serverPort, u16 agreed, u64 guid) {
  Bytes b{MessageId::OpenRequest2};
  Append(b, Marker());
  Append(b, Address7(serverPort));
  AppendU16(b, agreed);
  AppendU64(b, guid);
  return b;
}

}  // namespace RelNetTest
