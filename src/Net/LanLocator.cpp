#include "Net/LanLocator.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/ErrorCode.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"

static CVar cv_locatorPort("net_locatorPort", "17268", 1, 65533);

namespace {

u16 g_nextRequestId = 0;

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }

sockaddr_in ToSockaddr(const Net::NetAddress& a) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(a.host);
  sa.sin_port = htons(a.port);
  return sa;
}

void WriteText(BitStream& s, StringView text) {
  // A text with a zero byte inside would end early on the far side: send it cut there.
  const void* zero = text.len ? std::memchr(text.ptr, 0, text.len) : nullptr;
  const u32 n = zero ? u32(static_cast<const char*>(zero) - text.ptr) : text.len;
  s.WriteCString(text.ptr, n);
}

template <u32 N>
bool ReadText(BitStream& s, StaticString<N>& out) {
  char buf[N + 1];
  if (!s.ReadCString(buf, N + 1)) return false;
  out = StringView(buf, u32(std::strlen(buf)));
  return true;
}

}  // namespace

LanLocator::LanLocator(u16 basePort) : m_basePort(basePort) {}

LanLocator::~LanLocator() { Shutdown(); }

LanLocator& LanLocator::Get() {
  static LanLocator s_locator;
  return s_locator;
}

u16 LanLocator::BasePort() const { return m_basePort ? m_basePort : u16(cv_locatorPort.Int()); }

void LanLocator::Register(const LanLocatorEntry& entry) {
  for (const LanLocatorEntry& e : m_published) {
    if (e.name == entry.name && e.type == entry.type) {
      CORE_LOG(LOG_ERROR, "LanLocator: trying to register '%s' (type '%s') twice!", entry.name.c_str(),
               entry.type.c_str());
      return;
    }
  }
  m_published.push_back(entry);
}

void LanLocator::Unregister(StringView name, StringView type) {
  for (size_t i = 0; i < m_published.size(); ++i) {
    if (m_published[i].name.View() == name && m_published[i].type.View() == type) {
      m_published.erase(m_published.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

LanLocatorSearch* LanLocator::Find(StringView name, u64 timeoutMs) {
  auto search = std::make_unique<LanLocatorSearch>();
  const i64 now = GetUnixTimeMs();
  search->requestId = g_nextRequestId++;
  search->startTime = now;
  search->name = name;
  search->deadline = now + i64(timeoutMs > u64(INT32_MAX) ? u64(INT32_MAX) : timeoutMs);
  m_searches.push_back(std::move(search));
  return m_searches.back().get();
}

// The host name is resolved as the socket is first tried, not at every request or open (the resolver
// may block, and takes heap blocks): an open retried each second while other processes hold the
// ports, or one after an idle close, uses the kept address. A name that did not resolve is tried
// again only once a socket opens, as it was at every open before.
void LanLocator::ResolveLocalBroadcast(bool retryFailed) {
  char hostName[256] = {};
  if (!m_localHostName.Length()) gethostname(hostName, sizeof(hostName) - 1);
  const StringView name =
      m_localHostName.Length() ? m_localHostName.View() : StringView(hostName, u32(std::strlen(hostName)));
  if (m_resolveTried && m_resolvedName.View() == name && (m_localBroadcast || !retryFailed)) return;
  m_resolveTried = true;
  m_resolvedName = name;
  m_localBroadcast = 0;
  Net::NetAddress local;
  if (m_resolve(local, m_resolvedName.c_str())) m_localBroadcast = (local.host & 0xFFFFFF00u) | 0xFF;
}

bool LanLocator::OpenSocket() {
  ResolveLocalBroadcast(false);
  if (!Net::NetSocket::Open(m_socket)) return false;
  const u16 base = BasePort();
  for (u32 i = 0; i < 3; ++i) {
    const sockaddr_in sa = ToSockaddr(Net::NetAddress{0, u16(base + i)});
    if (bind(m_socket.handle, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa)) == 0) {
      m_boundPort = u16(base + i);
      ResolveLocalBroadcast(true);
      return true;
    }
  }
  CORE_LOG(LOG_ERROR, "LanLocator: failed to open socket on ports %d-%d", base, base + 2);
  CloseSocket();
  return false;
}

void LanLocator::CloseSocket() {
  Net::NetSocket::Close(m_socket);
  m_socket.handle = Net::NetSocket::kInvalidHandle;
  m_boundPort = 0;
}

void LanLocator::Update() { Update(GetUnixTimeMs()); }

void LanLocator::Update(i64 now) {
  if (m_published.empty() && m_searches.empty()) {
    if (IsSocketOpen() && now > m_closeDeadline) CloseSocket();
    return;
  }
  if (!IsSocketOpen()) {
    if (now > m_nextOpenAttempt) {
      m_nextOpenAttempt = now + kReopenDelayMs;
      OpenSocket();
    }
    if (!IsSocketOpen()) return;
  }
  m_closeDeadline = now + kIdleCloseMs;

  for (size_t i = 0; i < m_searches.size();) {
    LanLocatorSearch& s = *m_searches[i];
    if (s.deadline < now) {
      // Out of the queue first: a callback may start a new search.
      std::unique_ptr<LanLocatorSearch> done = std::move(m_searches[i]);
      m_searches.erase(m_searches.begin() + i);
      Deliver(*done);
      continue;
    }
    if (s.sentCount < kRequestsPerSearch && s.startTime + s.sentCount * (s.deadline - s.startTime) / 4 < now) {
      SendRequest(s);
      ++s.sentCount;
    }
    ++i;
  }

  u8 buffer[kMaxDatagram];
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof(from);
    const ssize_t n =
        recvfrom(m_socket.handle, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (!WouldBlock(errno) && errno != EINTR) CORE_LOG(LOG_ERROR, "LanLocator: receive error (%s)", strerror(errno));
      return;
    }
    const Net::NetAddress sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    const int kind = CheckHeader(buffer, u32(n));
    if (kind == 1) OnRequest(sender, buffer + kHeaderBytes, u32(n) - kHeaderBytes);
    if (kind == 2) OnResponse(sender, buffer + kHeaderBytes, u32(n) - kHeaderBytes, now);
  }
}

void LanLocator::Deliver(LanLocatorSearch& s) {
  if (s.promiseInUse) s.promise.SetValue(s.results);
  if (s.callback) s.callback(s.results.empty() ? nullptr : s.results.data(), u32(s.results.size()));
}

void LanLocator::Shutdown() {
  while (!m_searches.empty()) {
    std::unique_ptr<LanLocatorSearch> s = std::move(m_searches.front());
    m_searches.pop_front();
    if (s->callback) s->callback(nullptr, 0);
    if (s->promiseInUse) s->promise.SetError(ErrorCode::OPERATION_CANCELLED);
  }
  m_published.clear();
  if (IsSocketOpen()) {
    shutdown(m_socket.handle, SHUT_RDWR);
    CloseSocket();
  }
}

int LanLocator::CheckHeader(const u8* d, u32 size) {
  u32 kind = 0;
  u16 version = 0, length = 0;
  if (size >= kHeaderBytes) {
    std::memcpy(&kind, d, 4);
    version = u16(d[4] | d[5] << 8);
    length = u16(d[6] | d[7] << 8);
    const bool known = std::memcmp(d, "llrq", 4) == 0 || std::memcmp(d, "llrs", 4) == 0;
    if (known && version == kVersion && u32(length) + kHeaderBytes == size) return d[3] == 'q' ? 1 : 2;
  }
  CORE_LOG(LOG_WARNING, "LanLocator: bad header (0x%x) (0x%x) (%d)", kind, version, length);
  return 0;
}

void LanLocator::BuildRequest(BitStream& s, u16 requestId, i64 startTime, StringView name) {
  s.WriteU16(requestId);
  s.WriteS64(startTime);
  WriteText(s, name);
}

void LanLocator::BuildResponse(BitStream& s, u16 requestId, i64 startTime,
                               const std::vector<const LanLocatorEntry*>& entries) {
  s.WriteU16(requestId);
  s.WriteS64(startTime);
  s.WriteVarUInt32(u32(entries.size()));
  for (const LanLocatorEntry* e : entries) {
    WriteText(s, e->name);
    WriteText(s, e->url);
    WriteText(s, e->type);
    WriteDict(s, e->properties);
  }
}

bool LanLocator::SendDatagram(const Net::NetAddress& to, const char kind[4], const BitStream& payload) {
  u8 datagram[kMaxDatagram];
  u32 length = payload.BytesUsed();
  if (length > kMaxPayload) length = kMaxPayload;
  std::memcpy(datagram, kind, 4);
  datagram[4] = u8(kVersion);
  datagram[5] = u8(kVersion >> 8);
  datagram[6] = u8(length);
  datagram[7] = u8(length >> 8);
  std::memcpy(datagram + kHeaderBytes, payload.data, length);
  const sockaddr_in sa = ToSockaddr(to);
  const ssize_t n =
      sendto(m_socket.handle, datagram, kHeaderBytes + length, 0, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
  return n >= 0 || WouldBlock(errno);
}

void LanLocator::SendRequest(LanLocatorSearch& search) {
  BitStream payload;
  BuildRequest(payload, search.requestId, search.startTime, search.name);
  const u32 hosts[2] = {0xFFFFFFFFu, m_localBroadcast};
  const u16 base = BasePort();
  for (u32 h : hosts) {
    if (!h) continue;
    for (u32 i = 0; i < 3; ++i) {
      if (!SendDatagram(Net::NetAddress{h, u16(base + i)}, "llrq", payload))
        CORE_LOG(LOG_WARNING, "LanLocator::SendRequest: send failed (%s)", strerror(errno));
    }
  }
}

void LanLocator::SendResponse(const Net::NetAddress& to, u16 requestId, i64 startTime,
                              const std::vector<const LanLocatorEntry*>& entries) {
  BitStream payload;
  BuildResponse(payload, requestId, startTime, entries);
  u32 length = payload.BytesUsed();
  if (length > kMaxPayload) length = kMaxPayload;
  if (length + kHeaderBytes > kBigResponseBytes)
    CORE_LOG(LOG_WARNING, "LanLocator: response size is kinda big (%d bytes)", int(length + kHeaderBytes));
  if (!SendDatagram(to, "llrs", payload))
    CORE_LOG(LOG_WARNING, "LanLocator::SendResponse: send failed (%s)", strerror(errno));
}

void LanLocator::OnRequest(const Net::NetAddress& from, const u8* payload, u32 size) {
  BitStream s(payload, size);
  u16 requestId = s.ReadU16Value();
  i64 startTime = s.ReadS64Value();
  StaticString<255> name;
  ReadText(s, name);
  if (!s.m_allReadOk) return;
  std::vector<const LanLocatorEntry*> answer;
  for (LanLocatorEntry& e : m_published) {
    if (name.Length() && !(name.View() == e.name.View())) continue;
    if (e.refresh) e.refresh(e.properties);
    answer.push_back(&e);
  }
  if (!answer.empty()) SendResponse(from, requestId, startTime, answer);
}

bool LanLocator::ReadResponse(const u8* payload, u32 size, u16& requestId, i64& startTime,
                              std::vector<LanLocatorResult>& entries) {
  BitStream s(payload, size);
  requestId = s.ReadU16Value();
  startTime = s.ReadS64Value();
  const u32 count = s.ReadVarUInt32();
  if (!s.m_allReadOk) return false;
  // Every entry takes at least three bytes, so a claimed count past the payload ends at its end.
  for (u32 i = 0; i < count; ++i) {
    LanLocatorResult r;
    if (!ReadText(s, r.name) || !ReadText(s, r.url) || !ReadText(s, r.type) || !ReadDict(s, r.properties) ||
        !s.m_allReadOk)
      break;
    entries.push_back(std::move(r));
  }
  return true;
}

void LanLocator::OnResponse(const Net::NetAddress& from, const u8* payload, u32 size, i64 now) {
  u16 requestId;
  i64 startTime;
  std::vector<LanLocatorResult> entries;
  if (!ReadResponse(payload, size, requestId, startTime, entries)) return;
  LanLocatorSearch* search = nullptr;
  for (auto& s : m_searches) {
    if (s->requestId == requestId) {
      search = s.get();
      break;
    }
  }
  if (!search) return;
  for (LanLocatorResult& r : entries) {
    bool seen = false;
    for (const LanLocatorResult& have : search->results)
      seen = seen || (have.senderHost == from.host && have.senderPort == from.port && have.name == r.name &&
                      have.type == r.type);
    if (seen) continue;
    r.senderHost = from.host;
    r.senderPort = from.port;
    r.latencyMs = i32(u32(now) - u32(startTime)) / 2;
    search->results.push_back(std::move(r));
  }
}
