// Echo beacons (see EchoBeaconClient.h).
#include "Net/EchoBeaconClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/Parse.h"
#include "Core/Text/Random.h"
#include "Core/Text/String.h"
#include "Core/Text/TextUtil.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/Crypto/Sha.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"

namespace {

// Host names ending in the alias suffix (".xyz", a deployment value) are rewritten to the public
// game-host domain before they are resolved; both empty: names are resolved as they stand.
CVar cv_aliasSuffix("MTR.EchoBeaconAliasSuffix", CVAR_STRING, "");
CVar cv_publicDomain("MTR.EchoBeaconPublicDomain", CVAR_STRING, "");

constexpr u32 kDigestHexChars = 64;
constexpr u32 kReplySplitChars = 2048;
constexpr u32 kListSplitChars = 512;
constexpr u32 kMaxPieces = 32;

EchoBeaconClient::ClockFn g_clock = nullptr;
i64 NowMs() { return g_clock ? g_clock() : GetUnixTimeMs(); }

// At most 32 pieces of the first `limit` characters: quotes honoured, empty pieces skipped.
void Split(StringView text, char separator, u32 limit, Vector<StringView>& out) {
  CharSet separators;
  separators.Add(separator);
  out.Clear();
  SplitString(StringView(text.ptr, text.len < limit ? text.len : limit), separators, kSplitQuotes | kSplitSkipEmpty,
              out, kMaxPieces);
}

}  // namespace

u32 EchoBeaconTarget::AverageRtt() const {
  if (replies == 0) return 999;
  const u32 n = replies < kRingSize ? replies : kRingSize;
  i64 sum = 0;
  for (u32 i = 0; i < n; ++i) sum += roundTrips[i];
  return u32(sum / i64(n));
}

f32 EchoBeaconTarget::LossPercent() const {
  if (replies == 0) return losses > 0 ? 100.0f : 0.0f;
  return f32(losses) * 100.0f / f32(replies + losses);
}

void EchoBeaconClient::SetClock(ClockFn clock) { g_clock = clock; }

void EchoBeaconClient::Start() {
  if (IsStarted()) return;
  m_baseSize = kBaseSize;
  const u32 x = LehmerRandom::Global().Next();
  m_sequence = ((x - 1) % 4294967290u) / 2;
  m_lastSendMs = 0;
  m_pending.Clear();
  m_pending.Reserve(kPendingCapacity);
  m_pieces.Reserve(kMaxPieces);
  m_fields.Reserve(kMaxPieces);
  if (m_socket.handle == Net::NetSocket::kInvalidHandle && Net::NetSocket::Open(m_socket)) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(m_socket.handle, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
      CORE_LOG(LOG_ERROR, "EchoBeaconClient::Start: bind failed: %d", errno);
      Net::NetSocket::Close(m_socket);
    }
  }
  m_alive = PromiseRef::Create(this);
}

Net::NetAddress EchoBeaconClient::LocalAddress() const {
  Net::NetAddress a;
  sockaddr_in sa{};
  socklen_t len = sizeof(sa);
  if (m_socket.handle >= 0 && getsockname(m_socket.handle, reinterpret_cast<sockaddr*>(&sa), &len) == 0) {
    a.host = ntohl(sa.sin_addr.s_addr);
    a.port = ntohs(sa.sin_port);
  }
  return a;
}

void EchoBeaconClient::Close() {
  if (!IsStarted()) return;
  Net::NetSocket::Close(m_socket);
  m_pending.Free();
  m_targets.Free();
  m_pieces.Free();
  m_fields.Free();
  m_alive.Reset();
}

void EchoBeaconClient::SetTargets(const EchoBeaconHost* hosts, u32 count) {
  CORE_CHECK(IsStarted());
  m_pending.Clear();
  m_targets.Clear();
  for (u32 i = 0; i < count; ++i) {
    EchoBeaconTarget t;
    static_cast<EchoBeaconHost&>(t) = hosts[i];
    m_targets.PushBack(t);
  }
  for (u32 i = 0; i < m_targets.Size(); ++i)
    if (m_targets[i].address.host == 0) Resolve(i);
}

void EchoBeaconClient::Resolve(u32 targetIndex) {
  Vesnor::async::AsyncService* service = Vesnor::async::AsyncService::Get();
  if (!service) return;
  const EchoBeaconTarget& t = m_targets[targetIndex];
  StaticString256_t text(t.name.View());
  const StringView suffix(cv_aliasSuffix.GetString());
  if (suffix.len > 0 && text.Length() >= suffix.len &&
      StringView(text.c_str() + text.Length() - suffix.len, suffix.len) == suffix)
    text.ReplaceAll(suffix, StringView(cv_publicDomain.GetString()));
  text.AppendFormat(":%u", unsigned(kEchoPort));
  // The name before the rewrite finds the targets again; a closed client finds nothing.
  String name(t.name.View());
  service->DNSResolve(text.View()).Then(m_alive.Weak(), [this, name = std::move(name)](Net::NetAddress& address) {
    if (address.host == 0) return;
    for (EchoBeaconTarget& target : m_targets)
      if (target.name.View() == name.View()) target.address = address;
  });
}

u32 EchoBeaconClient::BuildRequest(u32 sequence, u64 nowMs, u32 size, char* out) {
  const u32 s = size < kMinSize ? kMinSize : (size > kMaxSize ? kMaxSize : size);
  i32 len = std::snprintf(out, kMaxSize, "%u,%llu", sequence, static_cast<unsigned long long>(nowMs));
  const i32 room = i32(s) - len - 65;
  if (room > 0) out[len++] = ',';
  if (room > 1) {
    const i32 pad = i32(s) - len - 65;  // S - L - 66, L being the length before the comma
    std::memset(out + len, 'A', u32(pad));
    len += pad;
  }
  char hex[kDigestHexChars + 1];
  Sha256::HashHex(out, len, hex);
  out[len++] = ':';
  std::memcpy(out + len, hex, kDigestHexChars);
  return u32(len) + kDigestHexChars;
}

void EchoBeaconClient::SendNext() {
  const i64 now = NowMs();
  m_lastSendMs = now - now % kSendPeriodMs;
  const u32 seq = m_sequence++;
  if (m_targets.Empty()) return;
  const u32 index = seq % m_targets.Size();
  const EchoBeaconTarget& t = m_targets[index];
  if (t.address.host == 0) return;
  char buffer[kMaxSize];
  const u32 length = BuildRequest(seq, u64(now), t.size, buffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(t.address.host);
  to.sin_port = htons(t.address.port);
  if (m_socket.handle >= 0)
    (void)sendto(m_socket.handle, buffer, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  m_pending.PushBack({seq, index, u64(now)});
}

void EchoBeaconClient::Receive() {
  char buffer[kMaxSize];
  while (m_socket.handle >= 0) {
    const ssize_t n = recvfrom(m_socket.handle, buffer, sizeof(buffer), 0, nullptr, nullptr);
    if (n < 0) break;
    OnResponse(NowMs(), buffer, u32(n));
  }
}

void EchoBeaconClient::Expire(i64 nowMs) {
  u32 kept = 0;
  for (u32 i = 0; i < m_pending.Size(); ++i) {
    const EchoBeaconRequest& r = m_pending[i];
    if (i64(r.sentMs) + kReplyTimeoutMs < nowMs) {
      if (r.target < m_targets.Size()) ++m_targets[r.target].losses;
      continue;
    }
    m_pending[kept++] = r;
  }
  m_pending.Resize(kept);
}

void EchoBeaconClient::Update() {
  if (!IsStarted()) return;
  Receive();
  if (!m_targets.Empty()) {
    if (m_lastSendMs == 0) {
      SendNext();
    } else {
      i64 count = (NowMs() - m_lastSendMs) / kSendPeriodMs;
      if (count > i64(kMaxSendsPerUpdate)) count = kMaxSendsPerUpdate;
      for (i64 i = 0; i < count; ++i) SendNext();
    }
  }
  Expire(NowMs());
}

void EchoBeaconClient::OnResponse(i64 receivedMs, const char* data, u32 length) {
  Vector<StringView>& pieces = m_pieces;  // storage kept: no allocation per reply
  Split(StringView(data, length), ':', kReplySplitChars, pieces);
  if (pieces.Size() < 3) {
    const String text(StringView(data, length));
    CORE_LOG(LOG_WARNING, "Corrupted response: %s", text.c_str());
    return;
  }
  StaticString256_t payload(pieces[2]);
  Vector<StringView>& fields = m_fields;
  Split(payload.View(), ',', payload.Length(), fields);
  if (fields.Size() < 2) {
    CORE_LOG(LOG_WARNING, "Corrupted response payload: %s", payload.c_str());
    return;
  }
  const u32 seq = ParseUnsigned(fields[0]);
  const u64 sentTime = ParseUint64(fields[1]);
  for (u32 i = 0; i < m_pending.Size(); ++i) {
    const EchoBeaconRequest req = m_pending[i];
    if (req.sequence != seq) continue;
    if (req.sentMs != sentTime) CORE_LOG(LOG_WARNING, "EchoBeaconClient: sentTime != req->sentTime");
    if (req.target < m_targets.Size()) {
      EchoBeaconTarget& t = m_targets[req.target];
      t.roundTrips[t.replies % EchoBeaconTarget::kRingSize] = i32(receivedMs - i64(req.sentMs));
      ++t.replies;
    }
    m_pending[i] = m_pending.Back();
    m_pending.PopBack();
    return;
  }
}

void EchoBeaconClient::Dump() {
  CORE_LOG(LOG_INFO, "EchoBeaconClient dump begin");
  CORE_LOG(LOG_INFO, " n: %16s %50.50s : %5s %5s %5s %5s", "addr", "hostname", "size", "sent", "RTT", "loss");
  for (u32 i = 0; i < m_targets.Size(); ++i) {
    const EchoBeaconTarget& t = m_targets[i];
    char addr[16];
    Net::NetAddress::FormatHost(t.address.host, addr);
    CORE_LOG(LOG_INFO, "%2u: %16s %50.50s : %4ub %5u %3ums  %3u%%", i + 1, addr, t.name.c_str(), t.size,
             t.replies + t.losses, t.AverageRtt(), u32(t.LossPercent()));
  }
  CORE_LOG(LOG_INFO, "EchoBeaconClient dump end");
}

void EchoBeaconClient::TargetsForTrace(StringView traceHost, Vector<EchoBeaconHost>& out) {
  out.Clear();
  const StringView wheel("wheel");
  if (traceHost.sv().find(wheel.sv()) != std::string_view::npos) {
    // Single precision, truncated, as the sizes were always derived.
    const u32 sizes[3] = {kBaseSize, u32(f32(kBaseSize) * 0.9f), u32(f32(kBaseSize) * 0.66f)};
    for (u32 size : sizes) {
      EchoBeaconHost h;
      h.name.Assign(traceHost);
      h.size = size;
      out.PushBack(h);
    }
  }
  Vector<StringView> names;
  Split(StringView(Net::EndpointSettings::EchoBeaconsList.GetString()), ';', kListSplitChars, names);
  for (const StringView& name : names) {
    EchoBeaconHost h;
    h.name.Assign(name);
    h.size = kBaseSize;
    out.PushBack(h);
  }
}
