// IPv4 endpoints from text: literal addresses, host names through the system resolver (IPv6 results
// are ignored), "host:port" texts, and the preference that picks one of several resolved addresses
// (public first, then the 192.168.20/24 and 192.168.40/24 networks, other private ranges, link-local,
// loopback). `host` and `port` are in host byte order; callers convert when they fill a socket address.
//
// Threads: no state of its own; any thread. SetHost blocks for the resolver call.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

struct addrinfo;

namespace Net {

struct NetAddress {
  u32 host = 0;  // 0: no address
  u16 port = 0;  // 0: no port

  // Stores the address of a literal dotted address or of a resolved host name; the port is untouched.
  // False (record unchanged) when nothing was found.
  static bool SetHost(NetAddress& address, const char* hostText);
  // "host" or "host:port" (port decimal, 0x hexadecimal or 0 octal, cut to 16 bits). False only when
  // the host cannot be resolved; an empty text changes nothing and is true.
  static bool FromString(NetAddress& address, StringView text);
  // 4 public, 3 for 192.168.20/24 and 192.168.40/24, 2 other private, 1 link-local, 0 loopback.
  static int HostPreference(u32 host);
  // Picks from a resolver's list by preference (the first public entry at once; otherwise the first
  // entry of the best class) into hostOut; false for a list without an IPv4 entry.
  static bool PickBest(u32& hostOut, const addrinfo* list);

  // The dotted text of a host-order address ("10.0.1.2") into out; returns out.
  static const char* FormatHost(u32 host, char (&out)[16]);

  // The slow-resolution warning, logged when elapsedMs exceeds 300 ms; true when it logged.
  static bool ReportResolveTime(const char* hostText, f64 elapsedMs);

  // Replaces the system resolver (tests); null restores getaddrinfo/freeaddrinfo.
  using ResolveFn = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
  using FreeFn = void (*)(addrinfo* result);
  static void SetResolver(ResolveFn resolve, FreeFn release);

  friend bool operator==(const NetAddress& a, const NetAddress& b) { return a.host == b.host && a.port == b.port; }
};

// A UDP socket handle; closed when it holds the invalid value. The owner sets the handle to
// kInvalidHandle at first and closes the socket before destroying the wrapper. One thread at a time.
struct NetSocket {
  static constexpr int kInvalidHandle = -1;
  int handle = kInvalidHandle;

  // A non-blocking IPv4 UDP socket with broadcast enabled; an open socket is closed first.
  static bool Open(NetSocket& socket);
  // True when it was closed already or both the shutdown and the close succeeded.
  static bool Close(NetSocket& socket);
};

}  // namespace Net
