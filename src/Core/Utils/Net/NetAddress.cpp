/*
 * Fills a NetAddress from text and opens and closes UDP sockets. FromString splits off the port
 * and hands the host to SetHost, which tries a dotted literal first and only then asks the
 * resolver; PickBest ranks the returned list through HostPreference. The resolver pair is the one
 * piece of shared state, held in two atomics that Resolve and FreeList load on each call.
 * Addresses are converted with ntohl as they leave a socket structure, so the shifts elsewhere
 * find the first octet in the top byte.
 */
#include "Core/Utils/Net/NetAddress.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Text/Parse.h"
#include "Core/Text/Tokenizer.h"
#include "Core/Time/Timer.h"

namespace Net {

namespace {

std::atomic<NetAddress::ResolveFn> g_resolve{nullptr};
std::atomic<NetAddress::FreeFn> g_free{nullptr};

int Resolve(const char* node, const addrinfo* hints, addrinfo** result) {
  NetAddress::ResolveFn fn = g_resolve.load(std::memory_order_acquire);
  return fn ? fn(node, nullptr, hints, result) : getaddrinfo(node, nullptr, hints, result);
}

void FreeList(addrinfo* list) {
  NetAddress::FreeFn fn = g_free.load(std::memory_order_acquire);
  if (fn) {
    fn(list);
  } else {
    freeaddrinfo(list);
  }
}

}  // namespace

// The two pointers are stored and loaded separately, and a list must be released by the partner of
// the function that made it, so change the pair only while no lookup is running.
void NetAddress::SetResolver(ResolveFn resolve, FreeFn release) {
  g_resolve.store(resolve, std::memory_order_release);
  g_free.store(release, std::memory_order_release);
}

int NetAddress::HostPreference(u32 host) {
  const u32 a = host >> 24, b = (host >> 16) & 0xFF, c = (host >> 8) & 0xFF;
  if (a == 127) return 0;
  if (a == 169 && b == 254) return 1;
  // Two networks of the studio preferred over the general private classes.
  if (a == 192 && b == 168 && (c == 20 || c == 40)) return 3;
  if (a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168)) return 2;
  return 4;
}

bool NetAddress::PickBest(u32& hostOut, const addrinfo* list) {
  bool found = false;
  u32 best = 0;
  // Below the lowest class, so even a loopback entry (0) is taken when nothing better follows.
  int bestPref = -1;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
    const u32 host = ntohl(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr);
    const int pref = HostPreference(host);
    if (pref == 4) {
      hostOut = host;
      return true;
    }
    if (pref > bestPref) {
      best = host;
      bestPref = pref;
      found = true;
    }
  }
  if (found) hostOut = best;
  return found;
}

bool NetAddress::ReportResolveTime(const char* hostText, f64 elapsedMs) {
  // Exactly 300 ms is not logged, and neither is NaN, which fails the comparison.
  if (!(elapsedMs > 300.0)) return false;
  CORE_LOG(LOG_WARNING, "NetAddress::SetHost: name resolution for '%s' was slow, took %.1lfms", hostText, elapsedMs);
  return true;
}

bool NetAddress::SetHost(NetAddress& address, const char* hostText) {
  if (!hostText) return false;
  in_addr literal;
  if (inet_pton(AF_INET, hostText, &literal) == 1) {
    address.host = ntohl(literal.s_addr);
    return true;
  }
  const u64 start = Timer::ReadCounter();
  addrinfo* list = nullptr;
  const int rc = Resolve(hostText, nullptr, &list);
  if (rc != 0) {
    CORE_LOG(LOG_ERROR, "NetAddress::SetHost: getaddrinfo failed with error %d (%s)", rc, "");
    return false;
  }
  u32 host = 0;
  const bool stored = PickBest(host, list);
  if (stored) address.host = host;
  if (list) FreeList(list);
  ReportResolveTime(hostText, static_cast<f64>(Timer::ReadCounter() - start) * TimerMsPerTick);
  return stored;
}

bool NetAddress::FromString(NetAddress& address, StringView text) {
  // Tokens are terminated copies, so the host passes straight to the resolver.
  Tokenizer tokens;
  tokens.Split(text, CharSet(":"), kSplitQuotes | kSplitSkipEmpty);
  if (tokens.Count() >= 1 && !SetHost(address, tokens.Text(0).ptr)) return false;
  // The cut keeps the low 16 bits: 70000 becomes 4464. Without a second token the old port stays.
  if (tokens.Count() >= 2) address.port = static_cast<u16>(ParseUnsigned(tokens.Text(1)));
  return true;
}

namespace {
bool ShutdownAndClose(int fd) {
  // A datagram socket that was never connected has nothing to shut down: not a failure.
  const bool shut = shutdown(fd, SHUT_RDWR) == 0 || errno == ENOTCONN;
  // Closed even when the shutdown failed, so the descriptor is not leaked.
  const bool closed = close(fd) == 0;
  return shut && closed;
}
}  // namespace

bool NetSocket::Open(NetSocket& s) {
  if (s.handle != kInvalidHandle) {
    ShutdownAndClose(s.handle);
    s.handle = kInvalidHandle;
  }
  s.handle = socket(AF_INET, SOCK_DGRAM, 0);
  int one = 1;
  // Each step runs only if the one before it succeeded; a failure at any point closes what was
  // opened and leaves the handle invalid.
  bool ok = s.handle != kInvalidHandle && ioctl(s.handle, FIONBIO, &one) == 0;
  int broadcast = 1;
  ok = ok && setsockopt(s.handle, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast)) == 0;
  if (!ok) {
    if (s.handle != kInvalidHandle) {
      ShutdownAndClose(s.handle);
      s.handle = kInvalidHandle;
    }
    return false;
  }
  return true;
}

bool NetSocket::Close(NetSocket& s) {
  if (s.handle == kInvalidHandle) return true;
  const bool ok = ShutdownAndClose(s.handle);
  // Reset even after a failure, so a repeated Close cannot hit a descriptor number the system has
  // since reused.
  s.handle = kInvalidHandle;
  return ok;
}

const char* NetAddress::FormatHost(u32 host, char (&out)[16]) {
  std::snprintf(out, sizeof(out), "%u.%u.%u.%u", (host >> 24) & 255u, (host >> 16) & 255u, (host >> 8) & 255u,
                host & 255u);
  return out;
}

}  // namespace Net
