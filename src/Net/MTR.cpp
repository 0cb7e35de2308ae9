// Route tracing (see MTR.h).
//
// [SECTION] ICMP packets   [SECTION] log and dump   [SECTION] the trace
#include "Net/MTR.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"

namespace {

constexpr u8 kIcmpEchoReply = 0;
constexpr u8 kIcmpUnreachable = 3;
constexpr u8 kIcmpEchoRequest = 8;
constexpr u8 kIcmpTimeExceeded = 11;
constexpr u8 kProtoIcmp = 1;
constexpr u32 kStatusTtlExpired = 11013;
constexpr u32 kStatusNetUnreachable = 11002;
constexpr u32 kStatusHostUnreachable = 11003;
constexpr u32 kStatusOtherBase = 11000;
constexpr u32 kPayloadMax = 256;

u16 ReadBe16(const u8* p) { return u16((p[0] << 8) | p[1]); }
u32 ReadBe32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

u16 InternetChecksum(const u8* data, u32 length) {
  u32 sum = 0;
  for (u32 i = 0; i + 1 < length; i += 2) sum += ReadBe16(data + i);
  if (length & 1) sum += u32(data[length - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return u16(~sum);
}

}  // namespace

// ---- [SECTION] ICMP packets ----

IcmpReply ParseIcmpReply(const u8* packet, u32 length, u16 identifier, u16 sequence) {
  IcmpReply reply;
  if (length < 20 || (packet[0] >> 4) != 4) return reply;
  const u32 ihl = u32(packet[0] & 15) * 4;
  if (ihl < 20 || length < ihl + 8 || packet[9] != kProtoIcmp) return reply;
  const u8* icmp = packet + ihl;
  const u32 icmpLength = length - ihl;
  const u8 type = icmp[0], code = icmp[1];
  reply.source = ReadBe32(packet + 12);
  if (type == kIcmpEchoReply) {
    if (ReadBe16(icmp + 4) != identifier || ReadBe16(icmp + 6) != sequence) return IcmpReply();
    reply.kind = IcmpReplyKind::EchoReply;
    return reply;
  }
  if (type != kIcmpUnreachable && type != kIcmpTimeExceeded) return IcmpReply();
  // An error quotes the IPv4 header of our probe and its first eight bytes.
  const u8* inner = icmp + 8;
  const u32 innerLength = icmpLength - 8;
  if (innerLength < 20 || (inner[0] >> 4) != 4) return IcmpReply();
  const u32 innerIhl = u32(inner[0] & 15) * 4;
  if (innerIhl < 20 || innerLength < innerIhl + 8 || inner[9] != kProtoIcmp) return IcmpReply();
  const u8* probe = inner + innerIhl;
  if (probe[0] != kIcmpEchoRequest || ReadBe16(probe + 4) != identifier || ReadBe16(probe + 6) != sequence)
    return IcmpReply();
  if (type == kIcmpTimeExceeded && code == 0) {
    reply.kind = IcmpReplyKind::TtlExpired;
    reply.status = kStatusTtlExpired;
  } else if (type == kIcmpUnreachable && (code == 0 || code == 1)) {
    reply.kind = IcmpReplyKind::Unreachable;
    reply.status = code == 0 ? kStatusNetUnreachable : kStatusHostUnreachable;
  } else {
    reply.kind = IcmpReplyKind::Other;
    reply.status = kStatusOtherBase + u32(type) * 16 + (code & 15);
  }
  return reply;
}

// ---- [SECTION] log and dump ----

MTR& MTR::Instance() {
  static MTR* s_instance = new MTR;  // never destroyed: Reset at shutdown ends its thread
  return *s_instance;
}

void MTR::Log(StringView text, bool newLine) {
  LockGuard<CriticalSection> guard(m_lock);
  if (newLine || m_lines.Empty()) m_lines.PushBack(StaticString256_t());
  StaticString256_t& line = m_lines.Back();
  if (line.Length() == 0) {
    StaticString32_t stamp;
    FormatIsoDateTime(stamp, GetUnixTimeMs(), true);
    line.AppendFormat("%s: ", stamp.c_str());
  }
  line.AppendFormat("%.*s", int(text.len), text.ptr);
  CORE_LOG(LOG_INFO, "%s", line.c_str());
  m_lastActivity.store(GetUnixTimeMs(), std::memory_order_relaxed);
}

bool MTR::IsPrivateOrLocal(u32 host) {
  return (host >> 24) == 127 || (host >> 16) == 0xA9FE || (host >> 24) == 10 || (host >> 16) == 0xC0A8 ||
         (host >> 20) == 0xAC1;
}

void MTR::FormatHop(u32 number, const MTRHop& hop, StaticString256_t& out) {
  u32 count = 0, minMs = 999, maxMs = 999, avgMs = 999;
  i64 sum = 0, lo = 0, hi = 0;
  for (const MTRProbe& p : hop.probes) {
    if (p.sent == 0) break;
    if (p.received == 0 || p.lost) continue;
    const i64 rtt = p.received - p.sent;
    lo = count == 0 || rtt < lo ? rtt : lo;
    hi = count == 0 || rtt > hi ? rtt : hi;
    sum += rtt;
    ++count;
  }
  if (count > 0) {
    minMs = u32(lo);
    maxMs = u32(hi);
    avgMs = u32(sum / i64(count));
  }
  char addr[16];
  Net::NetAddress::FormatHost(hop.address.host, addr);
  out.Format("%2u: %16s %50.50s : %3ums %3ums %3ums  %3u%%", number, addr, hop.hostname.c_str(), minMs, avgMs, maxMs,
             (1000 - 100 * count) / 10);
}

void MTR::Dump() {
  LockGuard<CriticalSection> guard(m_lock);
  CORE_LOG(LOG_INFO, "MTR dump begin");
  CORE_LOG(LOG_INFO, " n: %16s %50.50s : %5s %5s %5s %5s", "addr", "hostname", "min", "avg", "max", "lost");
  StaticString256_t line;
  for (u32 i = 0; i < m_hops.Size(); ++i) {
    FormatHop(i + 1, m_hops[i], line);
    CORE_LOG(LOG_INFO, "%s", line.c_str());
  }
  CORE_LOG(LOG_INFO, "MTR dump end");
}

Vector<MTRHop> MTR::GetHops() {
  LockGuard<CriticalSection> guard(m_lock);
  Vector<MTRHop> copy;
  for (const MTRHop& h : m_hops) copy.PushBack(h);
  return copy;
}

Vector<StaticString256_t> MTR::GetLines() {
  LockGuard<CriticalSection> guard(m_lock);
  Vector<StaticString256_t> copy;
  for (const StaticString256_t& l : m_lines) copy.PushBack(l);
  return copy;
}

// ---- [SECTION] the trace ----

void MTR::StopThread() {
  if (!m_thread.IsRunning()) return;
  m_stop.store(1, std::memory_order_release);
  m_thread.Stop();  // the running probe finishes, the job returns, the thread is joined
  m_busy.store(false, std::memory_order_release);
}

void MTR::Start(StringView host) {
  StopThread();
  {
    LockGuard<CriticalSection> guard(m_lock);
    m_hops.Clear();
    m_hops.Reserve(kMaxHops);  // hops never move while the trace thread fills them
  }
  m_stop.store(0, std::memory_order_release);
  if (!m_thread.IsRunning()) m_thread.Start("MTR Thread", 0);
  m_job.owner = this;
  m_job.host.Assign(host);
  ++m_identifier;
  m_identifier ^= u16(getpid());
  m_busy.store(true, std::memory_order_release);
  m_thread.Kick(&m_job);

  if (!m_beacons.IsStarted()) m_beacons.Start();
  Vector<EchoBeaconHost> targets;
  EchoBeaconClient::TargetsForTrace(host, targets);
  m_beacons.SetTargets(targets.Data(), targets.Size());
}

void MTR::Reset() {
  StopThread();
  {
    LockGuard<CriticalSection> guard(m_lock);
    m_hops.Free();
  }
  m_beacons.Close();
}

u32 MTR::SendEcho(int socket, u32 target, u32 ttl, MTRProbe& probe) {
  // Payload: the send time in decimal, ':', the SHA-256 of that text in hexadecimal.
  u8 packet[8 + kPayloadMax];
  char* payload = reinterpret_cast<char*>(packet + 8);
  const i32 n = std::snprintf(payload, kPayloadMax, "%lld", static_cast<long long>(GetUnixTimeMs()));
  char hex[65];
  Sha256::HashHex(payload, n, hex);
  u32 length = u32(n);
  payload[length++] = ':';
  std::memcpy(payload + length, hex, 64);
  length += 64;
  const u16 seq = ++m_sequence;
  packet[0] = kIcmpEchoRequest;
  packet[1] = 0;
  packet[2] = packet[3] = 0;
  packet[4] = u8(m_identifier >> 8);
  packet[5] = u8(m_identifier);
  packet[6] = u8(seq >> 8);
  packet[7] = u8(seq);
  const u16 sum = InternetChecksum(packet, 8 + length);
  packet[2] = u8(sum >> 8);
  packet[3] = u8(sum);

  const int ttlValue = int(ttl);
  setsockopt(socket, IPPROTO_IP, IP_TTL, &ttlValue, sizeof(ttlValue));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(target);
  probe.sent = GetUnixTimeMs();
  if (sendto(socket, packet, 8 + length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
    char text[64];
    std::snprintf(text, sizeof(text), "sending the echo failed: %d", errno);
    Log(StringView(text), true);
    probe.lost = 1;
    probe.received = GetUnixTimeMs();
    return 0;
  }
  const i64 deadline = probe.sent + kReplyTimeoutMs;
  u8 buffer[kReplyBuffer];
  for (;;) {
    const i64 left = deadline - GetUnixTimeMs();
    if (left <= 0) break;
    pollfd pfd{socket, POLLIN, 0};
    if (poll(&pfd, 1, int(left)) <= 0) continue;
    const ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
    if (got <= 0) continue;
    const IcmpReply reply = ParseIcmpReply(buffer, u32(got), m_identifier, seq);
    if (reply.kind == IcmpReplyKind::NotOurs) continue;
    probe.received = GetUnixTimeMs();
    if (reply.kind == IcmpReplyKind::TtlExpired) probe.ttlExpired = 1;
    if (reply.kind == IcmpReplyKind::Unreachable) probe.unreachable = 1;
    if (reply.kind == IcmpReplyKind::Other) {
      char text[48];
      std::snprintf(text, sizeof(text), "unknown echo reply: %u", reply.status);
      Log(StringView(text), true);
    }
    return reply.source;
  }
  probe.lost = 1;  // timed out: no line of its own
  probe.received = GetUnixTimeMs();
  return 0;
}

void MTR::Run(StringView host) {
  char text[320];
  std::snprintf(text, sizeof(text), "Resolving '%.*s'...", int(host.len), host.ptr);
  Log(StringView(text), true);
  Net::NetAddress target;
  const StaticString256_t hostText(host);
  if (!Net::NetAddress::SetHost(target, hostText.c_str())) {
    Log(StringView(" resolution failed!"), false);
    m_busy.store(false, std::memory_order_release);
    return;
  }
  char dotted[16];
  Net::NetAddress::FormatHost(target.host, dotted);
  std::snprintf(text, sizeof(text), " resolved to %s", dotted);
  Log(StringView(text), false);

  const int sock = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (sock < 0) {
    std::snprintf(text, sizeof(text), "socket allocation failed: raw ICMP socket: %s", std::strerror(errno));
    Log(StringView(text), true);
    m_busy.store(false, std::memory_order_release);
    return;
  }
  const int pmtu = IP_PMTUDISC_DO;  // don't fragment
  setsockopt(sock, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof(pmtu));
  const int tos = 0;
  setsockopt(sock, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));

  bool silent = false;
  if (m_stop.load(std::memory_order_acquire)) {
    Log(StringView("Done"), true);
    Dump();
  } else {
    bool reached = false;
    u32 hop = 0;
    while (!reached && hop < kMaxHops) {
      ++hop;
      MTRHop* h = nullptr;
      {
        LockGuard<CriticalSection> guard(m_lock);
        m_hops.PushBack(MTRHop());
        h = &m_hops.Back();
        h->address = target;
      }
      m_lastActivity.store(GetUnixTimeMs(), std::memory_order_relaxed);
      u32 lastSource = 0;
      for (MTRProbe& probe : h->probes) {
        if (m_stop.load(std::memory_order_acquire)) {
          silent = true;
          break;
        }
        lastSource = SendEcho(sock, target.host, hop, probe);
        if (lastSource != 0) {
          h->address.host = lastSource;
          h->address.port = 0;
          if (h->hostname.Length() == 0 && !IsPrivateOrLocal(lastSource)) {
            h->hostname.Assign(StringView("... resolving ..."));
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(lastSource);
            char name[256];
            const int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof(sa), name, sizeof(name), nullptr, 0, 0);
            if (rc != 0)
              h->hostname.Assign(StringView("???"));
            else
              h->hostname.Assign(StringView(name));
          }
          if (lastSource == target.host) reached = true;
        }
      }
      if (silent) break;
      if (lastSource == 0 && h->address.host == target.host && !reached) h->address = Net::NetAddress();
      if (m_stop.load(std::memory_order_acquire)) break;
    }
    if (!silent) {
      if (hop < kMaxHops) {
        Log(StringView("Done"), true);
      } else {
        std::snprintf(text, sizeof(text), "Maximum hops (%u) reached, aborted", kMaxHops);
        Log(StringView(text), true);
      }
      Dump();
    }
  }
  close(sock);
  m_busy.store(false, std::memory_order_release);
}
