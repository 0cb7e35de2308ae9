/*
 * Converts IPv4 endpoints and peer identifiers to text, parses endpoints, hashes them and reads
 * the monotonic clock. SystemAddress holds its port in both network and host order, and
 * SetPortHostOrder writes the two together; ip exists in network order only. ParseText sends host
 * names to the resolver and other text to a digit scanner that changes just the parts it finds.
 * The ToText forms without a buffer take their slots from shared rings through atomic counters.
 */
#include "Net/RelNet/Address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace RelNet {
namespace {

std::atomic<u8> g_addressTextIndex{0};
char g_addressText[8][28];
std::atomic<u8> g_guidTextIndex{0};
char g_guidText[8][64];

// Only letters beyond the hexadecimal digits mark a name; text of digits, dots and the letters a
// to f goes to the numeric path.
bool IsHostName(const char* text) {
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if ((c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z')) return true;
  }
  return false;
}

bool ResolveName(const char* name, u32* ipNetworkOrder) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  bool found = false;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      *ipNetworkOrder = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

}  // namespace

void SystemAddress::SetPortHostOrder(u16 p) {
  portHost = p;
  port = htons(p);
}

void SystemAddress::SetIPv4HostOrder(u32 v) { ip = htonl(v); }
u32 SystemAddress::IPv4HostOrder() const { return ntohl(ip); }
bool SystemAddress::IsLoopback() const { return (ntohl(ip) >> 24) == 127; }

// dest must hold 28 bytes: the unassigned name takes 26 with its zero, the longest address with
// port 22.
void SystemAddress::ToText(bool withPort, char* dest) const {
  if (*this == UNASSIGNED_SYSTEM_ADDRESS) {
    std::strcpy(dest, "UNASSIGNED_SYSTEM_ADDRESS");
    return;
  }
  // ip is in network order, so its bytes in memory already stand in dotted order.
  const u8* b = reinterpret_cast<const u8*>(&ip);
  if (withPort)
    std::snprintf(dest, 28, "%u.%u.%u.%u|%u", b[0], b[1], b[2], b[3], static_cast<unsigned>(ntohs(port)));
  else
    std::snprintf(dest, 28, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

const char* SystemAddress::ToText(bool withPort) const {
  // The u8 counter wraps at 256, a multiple of 8, so the rotation goes on without a jump.
  u8 i = static_cast<u8>(g_addressTextIndex.fetch_add(1) & 7);
  ToText(withPort, g_addressText[i]);
  return g_addressText[i];
}

bool SystemAddress::ParseText(const char* text) {
  if (!text) return false;
  if (IsHostName(text)) {
    if (strncasecmp(text, "localhost", 9) == 0) {
      SetIPv4HostOrder(0x7F000001);
      // Any single character may separate the port: in "localhost|8080" rest[0] is '|' and the
      // digits start at rest[1].
      const char* rest = text + 9;
      if (rest[0] && rest[1] >= '0' && rest[1] <= '9') {
        u32 p = 0;
        for (int i = 1; i < 11 && rest[i] >= '0' && rest[i] <= '9'; ++i) p = p * 10 + static_cast<u32>(rest[i] - '0');
        SetPortHostOrder(static_cast<u16>(p));
      }
      return true;
    }
    u32 resolved;
    if (!ResolveName(text, &resolved)) {
      *this = UNASSIGNED_SYSTEM_ADDRESS;
      return false;
    }
    // The resolver's result is already in network order and is stored unconverted; the port keeps
    // its value.
    ip = resolved;
    family = kAddressFamilyIPv4;
    return true;
  }
  char ipPart[23];
  int n = 0;
  int pos = 0;
  while (n < 22 && text[pos] && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.')) ipPart[n++] = text[pos++];
  ipPart[n] = 0;
  char portPart[11];
  int pn = 0;
  if (text[pos] && text[pos + 1]) {
    ++pos;
    while (pn < 10 && pos < 32 && text[pos] >= '0' && text[pos] <= '9') portPart[pn++] = text[pos++];
  }
  portPart[pn] = 0;
  if (n > 0) {
    in_addr a{};
    if (inet_pton(AF_INET, ipPart, &a) == 1) {
      ip = a.s_addr;
    } else {
      // The dotted-quad parser's failure value (all ones), as the system's converter gives it.
      ip = 0xFFFFFFFFu;
    }
    family = kAddressFamilyIPv4;
  }
  if (pn > 0) {
    u32 p = 0;
    for (int i = 0; i < pn; ++i) p = p * 10 + static_cast<u32>(portPart[i] - '0');
    SetPortHostOrder(static_cast<u16>(p));
  }
  return true;
}

bool SystemAddress::ParseText(const char* host, u16 portHostOrder) {
  if (!ParseText(host)) return false;
  // Set last, so it replaces a port that was parsed out of host.
  SetPortHostOrder(portHostOrder);
  return true;
}

void SystemAddress::MatchLoopbackFamily(const SystemAddress& socketAddress) {
  // Only IPv4 exists here, so there is never a "::1" to map; kept for the socket's family check.
  (void)socketAddress;
}

const char* RelNetGUID::ToText() const {
  u8 i = static_cast<u8>(g_guidTextIndex.fetch_add(1) & 7);
  if (value == UNASSIGNED_RELNET_GUID.value)
    std::strcpy(g_guidText[i], "UNASSIGNED_RELNET_GUID");
  else
    std::snprintf(g_guidText[i], 64, "%llu", static_cast<unsigned long long>(value));
  return g_guidText[i];
}

u32 SuperFastHashIncremental(const u8* data, int length, u32 lastHash) {
  auto get16 = [](const u8* d) { return static_cast<u32>(d[0]) | (static_cast<u32>(d[1]) << 8); };
  u32 hash = lastHash;
  if (length <= 0 || !data) return 0;
  int rem = length & 3;
  length >>= 2;
  for (; length > 0; --length) {
    hash += get16(data);
    u32 tmp = (get16(data + 2) << 11) ^ hash;
    hash = (hash << 16) ^ tmp;
    data += 4;
    hash += hash >> 11;
  }
  switch (rem) {
    case 3:
      hash += get16(data);
      hash ^= hash << 16;
      // The odd last byte is sign-extended: 0x80 enters as 0xFFFFFF80. Treating it as unsigned
      // would change the hashes of data with high bytes.
      hash ^= static_cast<u32>(static_cast<i32>(static_cast<i8>(data[2]))) << 18;
      hash += hash >> 11;
      break;
    case 2:
      hash += get16(data);
      hash ^= hash << 11;
      hash += hash >> 17;
      break;
    case 1:
      hash += static_cast<u32>(static_cast<i32>(static_cast<i8>(data[0])));
      hash ^= hash << 10;
      hash += hash >> 1;
      break;
    default: break;
  }
  // This final mixing runs on every call, so hashing data in two chained calls gives another value
  // than hashing it in one.
  hash ^= hash << 3;
  hash += hash >> 5;
  hash ^= hash << 4;
  hash += hash >> 17;
  hash ^= hash << 25;
  hash += hash >> 6;
  return hash;
}

// The port's hash seeds that of the address. Both are read as network-order bytes, so byte order
// of the host does not affect the result.
u32 AddressHash(const SystemAddress& address) {
  u32 h = SuperFastHashIncremental(reinterpret_cast<const u8*>(&address.port), 2, 2);
  return SuperFastHashIncremental(reinterpret_cast<const u8*>(&address.ip), 4, h);
}

char* FormatDecimal(i32 value, char* dest) {
  static const char kDigits[] = "0123456789abcdef";
  char tmp[16];
  int n = 0;
  bool negative = value < 0;
  // Negating as u32 is defined even for -2147483648, which becomes 2147483648; as i32 it would
  // overflow.
  u32 v = negative ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
  // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 gives
  // "0"; dest needs up to 12 bytes.
  do {
    tmp[n++] = kDigits[v % 10];
    v /= 10;
  } while (v);
  int k = 0;
  if (negative) dest[k++] = '-';
  while (n) dest[k++] = tmp[--n];
  dest[k] = 0;
  return dest;
}

u64 NowMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const u64 frequency = 1000000000ull;
  u64 count = static_cast<u64>(ts.tv_sec) * frequency + static_cast<u64>(ts.tv_nsec);
  // Whole seconds and the remainder are scaled apart so that the multiplication cannot overflow: a
  // count of 2500000000 gives 2000000 + 500000.
  return (count / frequency) * 1000000ull + (count % frequency) * 1000000ull / frequency;
}

u32 TickCountMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Keeps the low 32 bits, so the value wraps after about 49.7 days; intervals must be taken as
  // unsigned differences.
  return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000ull + static_cast<u64>(ts.tv_nsec) / 1000000ull);
}

}  // namespace RelNet
