// Endpoints and peer identifiers of the reliable-UDP transport, their text forms and hash, and the
// transport's clock.
//
// Threads: everything here may be called from any thread. The buffer-less text forms rotate through
// eight static buffers shared by all threads without a lock: copy a result before eight more calls.
#pragma once
#include "Core/Base/Types.h"

namespace RelNet {

constexpr u16 kAddressFamilyIPv4 = 2;

// 20 bytes; the first 16 are laid out like an IPv4 socket address (family, port and address in
// network order, eight zero bytes).
struct SystemAddress {
  u16 family = kAddressFamilyIPv4;
  u16 port = 0;  // network order
  u32 ip = 0;    // network order
  u8 zero[8] = {};
  u16 portHost = 0;
  u16 tableIndex = 0xFFFF;

  // Equal port and address (the left one must be IPv4); portHost and tableIndex take no part.
  bool operator==(const SystemAddress& o) const { return port == o.port && family == kAddressFamilyIPv4 && ip == o.ip; }
  bool operator!=(const SystemAddress& o) const { return !(*this == o); }

  // "UNASSIGNED_SYSTEM_ADDRESS", or the dotted quad and, withPort, "|" and the decimal port.
  void ToText(bool withPort, char* dest) const;
  const char* ToText(bool withPort = true) const;
  // Host name (resolved, blocking) or dotted quad with an optional "|port"; parts not present keep
  // their value. False only when a name does not resolve (the address then becomes unassigned).
  bool ParseText(const char* text);
  // ParseText of the host, then the port given apart.
  bool ParseText(const char* host, u16 portHostOrder);
  // "::1" against an IPv4 socket becomes 127.0.0.1; IPv4 addresses stay as they are.
  void MatchLoopbackFamily(const SystemAddress& socketAddress);

  void SetPortHostOrder(u16 p);
  u16 GetPort() const { return portHost; }
  // From a host-order IPv4 value.
  void SetIPv4HostOrder(u32 v);
  u32 IPv4HostOrder() const;
  bool IsLoopback() const;
};

inline constexpr SystemAddress UNASSIGNED_SYSTEM_ADDRESS{};

struct RelNetGUID {
  u64 value = 0xFFFFFFFFFFFFFFFFull;
  u16 tableIndex = 0xFFFF;

  bool operator==(const RelNetGUID& o) const { return value == o.value; }
  bool operator!=(const RelNetGUID& o) const { return value != o.value; }
  // "UNASSIGNED_RELNET_GUID" or the value in unsigned decimal.
  const char* ToText() const;
};

inline constexpr RelNetGUID UNASSIGNED_RELNET_GUID{};

// Hash of the address's port and IPv4 bytes (incremental SuperFastHash).
u32 AddressHash(const SystemAddress& address);
u32 SuperFastHashIncremental(const u8* data, int length, u32 lastHash);

// Signed 32-bit value in base 10, zero-terminated; returns dest.
char* FormatDecimal(i32 value, char* dest);

// Transport clocks from the high-resolution monotonic counter.
u64 NowMicroseconds();
inline u64 NowMilliseconds() { return NowMicroseconds() / 1000; }
// The system tick count in milliseconds (address-cookie epochs).
u32 TickCountMs();

}  // namespace RelNet
