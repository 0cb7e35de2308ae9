/*
 * Serves HTTP/1.1 on an AsyncService listener, with keep-alive, pipelining, routed handlers and
 * WebSocket upgrades. Received bytes are appended to the session's buffer and parsed; a complete
 * request is split and routed, then the session goes onto the server's ready list. Update() takes
 * sessions off that list, running the next matched handler or sending the answer, and the write
 * callback starts the next request, hands over the upgraded connection or closes. Releasing the
 * last response handle merely queues the session, so Update() must run afterwards for it to move
 * on. Sessions are reference counted and may outlive their place in the server, which shows as a
 * null m_server.
 */
#include "Net/HTTPServer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <uv.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/ErrorCode.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/TextUtil.h"
#include "Core/Time/Clock.h"
#include "Core/Types/Json.h"
#include "Net/EndpointConfig.h"
#include "Net/MetricsRegistry.h"
#include "Net/NetLog.h"
#include "Net/StatsdClient.h"
#include "Net/WebSocketFrames.h"

using Vesnor::async::AsyncReadBuffer;
using Vesnor::async::AsyncService;
using Vesnor::async::AsyncSocket;
using Vesnor::async::AsyncTimerContext;

Logger HTTPServerLogger("HTTPServer");
Logger HTTPServerRequestLogger("HTTPServer.request");

using Net::EndpointSettings::HttpListenPort;
using Net::EndpointSettings::HTTPServerHeaderTimeout;
using Net::EndpointSettings::HTTPServerMaxConnections;
using Net::EndpointSettings::HTTPServerMaxConnectionsPerAddress;
using Net::EndpointSettings::HTTPServerRequestLogIgnorePath;
using Net::EndpointSettings::HTTPServerSessionTimeout;
using Net::EndpointSettings::HTTPServerXRealIPOverXFF;

namespace {

// Size of the one read buffer that a server's sessions share, so a single read brings in at most
// 65536 bytes.
constexpr u32 kReadBufferSize = 64 * 1024;
// Bytes read past the request being handled; more waits in the socket until it is answered.
constexpr u32 kReadAheadBytes = 64 * 1024;
// How often a session held by unread answers looks whether they drained.
constexpr i64 kUnsentPollMs = 25;
// After a refused request the connection lingers this long, reading and dropping, so that the
// client sees the answer rather than a reset.
constexpr i64 kDrainMs = 1000;
// Route flag of control routes (bit 1, value 2, is the response hook).
constexpr u32 kRouteControl = 1u << 8;
constexpr u32 kStatsdGroup = 2;
const char kContinue[] = "HTTP/1.1 100 CONTINUE\r\n\r\n";

std::atomic<i64> g_nextSessionId{1};
ObjectPool s_sessionPool("HTTPServer/SessionsPool", sizeof(HTTPServerSession), 0, 0xFFFF, 16);

// Steady clock, so deadlines do not shift when the wall clock is set. These values must not be
// mixed with GetUnixTimeMs(), which feeds m_created and m_requestStart.
i64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ContainsNoCase(StringView text, StringView part) { return part.len == 0 || FindSubstringNoCase(text, part) >= 0; }

StringView Trim(StringView s) {
  while (s.len && (s.ptr[0] == ' ' || s.ptr[0] == '\t')) s = s.Sub(1);
  while (s.len && (s.ptr[s.len - 1] == ' ' || s.ptr[s.len - 1] == '\t')) s = s.Sub(0, s.len - 1);
  return s;
}

// Numeric dotted IPv4 only: a header is never handed to a resolver.
u32 ParseNumericIPv4(StringView text) {
  text = Trim(text);
  if (text.len == 0 || text.len > 15) return 0;
  char buf[16];
  std::memcpy(buf, text.ptr, text.len);
  buf[text.len] = 0;
  in_addr a;
  if (inet_pton(AF_INET, buf, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

// The loop runs over all of b whatever a holds, so its length does not depend on how many leading
// bytes match. Pass the expected value as b. A length difference alone makes diff nonzero: 3
// against 4 bytes starts it at 3 ^ 4 = 7. Two empty texts compare equal, so the caller has to rule
// out an empty expected value first.
bool ConstantTimeEquals(StringView a, StringView b) {
  u32 diff = a.len ^ b.len;
  for (u32 i = 0; i < b.len; ++i) diff |= u32(u8(i < a.len ? a.ptr[i] : 0) ^ u8(b.ptr[i]));
  return diff == 0;
}

// Looks for the exact path in a list separated by semicolons; there are no prefixes or wildcards.
bool PathIgnoredByLog(StringView path) {
  const StringView list(HTTPServerRequestLogIgnorePath.GetString());
  u32 start = 0;
  for (u32 i = 0; i <= list.len; ++i) {
    // The end of the list counts as a final separator, so the last entry needs none. With "/a;;/b"
    // the entries end at 2, 3 and 6; the middle one has i == start and is skipped, so an empty
    // path does not match it.
    if (i == list.len || list.ptr[i] == ';') {
      if (i > start && list.Sub(start, i - start) == path) return true;
      start = i + 1;
    }
  }
  return false;
}

// The early return keeps memcpy away from the pointer of an empty view, which may be null.
void AppendBytes(Vector<u8>& out, const void* data, u32 length) {
  if (length == 0) return;
  std::memcpy(out.AppendZeroed(length), data, length);
}
void AppendText(Vector<u8>& out, StringView s) { AppendBytes(out, s.ptr, s.len); }

// Turns a view into base's buffer into an offset and length that stay valid when the buffer moves.
// An empty part becomes the zero span, because its pointer need not lie inside the buffer and the
// subtraction would mean nothing.
HTTPSpan SpanOf(const u8* base, StringView part) {
  if (part.len == 0) return {};
  return HTTPSpan{u32(reinterpret_cast<const u8*>(part.ptr) - base), part.len};
}

}  // namespace

// ---- response handle ----

HTTPResponseHandle::HTTPResponseHandle(HTTPServerSession* session) : m_session(session) {
  CORE_CHECK(session != nullptr);
  session->AddRef();
  session->m_pending.fetch_add(1, std::memory_order_relaxed);
}

// Lets go of the current session first, which may queue it for Update(), and then takes over the
// other handle's claim without touching the counts. The self-assignment test prevents a handle
// from releasing the session it is meant to keep.
HTTPResponseHandle& HTTPResponseHandle::operator=(HTTPResponseHandle&& o) noexcept {
  if (this != &o) {
    Release();
    m_session = o.m_session;
    o.m_session = nullptr;
  }
  return *this;
}

// Gives up this handle's claim; a second call finds m_session null and does nothing. When
// m_pending drops from 1 to 0, no handle is left to change the answer and the server queues the
// session.
void HTTPResponseHandle::Release() {
  HTTPServerSession* s = m_session;
  if (!s) return;
  m_session = nullptr;
  // Queue before dropping the reference: the ready list takes a reference of its own, and without
  // that order the session could be deleted before it is pushed. A removed session has no server
  // and is not queued.
  if (s->m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1 && s->m_server) s->m_server->OnHandleReleased(s);
  s->Release();
}

HTTPRequestMethod HTTPResponseHandle::Method() const { return m_session->m_parser.Method(); }
// The request views returned here and below point into the session's buffer, which can move when
// more bytes are read. A handler that answers later should copy what it needs or ask the handle
// again.
StringView HTTPResponseHandle::Path() const { return m_session->View(m_session->m_path); }
StringView HTTPResponseHandle::Query() const { return m_session->View(m_session->m_query); }
StringView HTTPResponseHandle::Url() const { return m_session->View(m_session->m_parser.Url()); }
StringView HTTPResponseHandle::Body() const { return m_session->View(m_session->m_parser.Body()); }
StringView HTTPResponseHandle::Header(StringView name) const {
  return m_session->m_parser.Header(m_session->m_buffer.Data(), name);
}
Vector<URLArgument> HTTPResponseHandle::Arguments() const {
  Vector<URLArgument> out;
  out.Reserve(m_session->m_args.Size());
  for (const HTTPArgument& a : m_session->m_args) {
    URLArgument v;
    v.name = m_session->View(a.name);
    v.value = m_session->ArgumentValue(a);
    out.PushBack(v);
  }
  return out;
}
// The first match wins, so "a=1&a=2" yields "1" for a. A missing argument and one with an empty
// value both give an empty view.
StringView HTTPResponseHandle::Argument(StringView name) const {
  for (const HTTPArgument& a : m_session->m_args)
    if (m_session->View(a.name) == name) return m_session->ArgumentValue(a);
  return StringView();
}
Net::NetAddress HTTPResponseHandle::ClientAddress() const { return m_session->GetClientAddress(true); }
const Dict& HTTPResponseHandle::JsonBody() const { return m_session->m_json; }
// A nonzero status, an error other than OK or a non-empty body marks the request as answered, and
// the remaining matched handlers are then skipped. A header line alone does not, and it stays in
// the answer that a later handler completes.
void HTTPResponseHandle::SetStatus(i32 status) { m_session->m_status = status; }
void HTTPResponseHandle::SetError(ErrorCode code) { m_session->m_error = code; }
void HTTPResponseHandle::AppendBody(StringView bytes) { AppendText(m_session->m_body, bytes); }
// The line is given without its line ending, which is added here; SendResponse copies the
// collected text into the response as it stands.
void HTTPResponseHandle::AddHeader(StringView line) {
  m_session->m_headerText.Append(line);
  m_session->m_headerText.Append("\r\n", 2);
}

// Checks the upgrade headers and prepares a 101 answer; nothing is handed over yet. The callback
// runs from OnWriteComplete, after the 101 has been written. On failure it returns false with
// status 400 or 426 already set, so the caller can simply let go of the handle.
bool HTTPResponseHandle::AcceptWebSocket(HTTPUpgradeCallback&& callback, StringView protocol) {
  HTTPServerSession* s = m_session;
  const StringView key = Trim(Header("Sec-WebSocket-Key"));
  const bool isGet = s->m_parser.Method() == HTTPRequestMethod::GET && !s->m_parser.HeadersOnly();
  if (!isGet || !ContainsNoCase(Header("Upgrade"), "websocket") || !ContainsNoCase(Header("Connection"), "upgrade") ||
      !IsValidWebSocketKey(key)) {
    SetStatus(400);
    return false;
  }
  // A version mismatch gets its own status, with a header naming the version spoken here, so that
  // the client can retry with it.
  if (Trim(Header("Sec-WebSocket-Version")) != StringView("13")) {
    SetStatus(426);
    AddHeader("Sec-WebSocket-Version: 13");
    return false;
  }
  String accept;
  ComputeWebSocketAccept(key, accept);
  SetStatus(101);
  AddHeader("Upgrade: websocket");
  AddHeader("Connection: Upgrade");
  s->m_headerText.Append("Sec-WebSocket-Accept: ");
  s->m_headerText.Append(accept.View());
  s->m_headerText.Append("\r\n");
  // The protocol is confirmed only when the client listed it. Otherwise the header is left out and
  // the upgrade still goes ahead, leaving the client to decide.
  if (protocol.len && ContainsNoCase(Header("Sec-WebSocket-Protocol"), protocol)) {
    s->m_headerText.Append("Sec-WebSocket-Protocol: ");
    s->m_headerText.Append(protocol);
    s->m_headerText.Append("\r\n");
  }
  s->m_upgrade = std::move(callback);
  return true;
}

// ---- session ----

HTTPServerSession::HTTPServerSession(HTTPServer* server, AsyncSocket&& socket)
    : m_server(server), m_id(g_nextSessionId.fetch_add(1)), m_socket(std::move(socket)) {
  m_created = GetUnixTimeMs();
  m_parser.limits = server->m_settings.limits;
  // Kept as a copy, so the peer address stays known after the socket has been moved out.
  m_peer = AsyncService::RemoteAddress(m_socket);
}

// Deletes the session with its last reference. By then the timer must be cancelled and the session
// off the ready list, since both hold a plain pointer to it; RemoveSession sees to both.
void HTTPServerSession::Release() {
  if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  CORE_CHECK(m_timer == nullptr && !m_onReadyList);
  s_sessionPool.Delete(this);
}

// Gives the connection to the caller, typically an upgrade callback. Reading stops first, so that
// no read callback of this session stays attached to a socket it no longer owns.
AsyncSocket HTTPServerSession::TakeSocket() {
  if (m_reading && m_socket) AsyncService::SocketReadStop(m_socket);
  m_reading = false;
  return std::move(m_socket);
}

// A nonnegative decoded is an index into m_decoded, used for values that contained escapes. Other
// values are read straight from the request buffer.
StringView HTTPServerSession::ArgumentValue(const HTTPArgument& a) const {
  if (a.decoded >= 0) return m_decoded[u32(a.decoded)].View();
  return a.value.length ? View(a.value) : StringView();
}

u32 HTTPServerSession::UnsentBytes() const {
  // What the kernel still holds for the peer (the write in flight, if any, is not done yet).
  const i64 fd = AsyncService::SocketFd(m_socket);
  int queued = 0;
  // A closed socket or a failed ioctl counts as nothing unsent, so such a session is not parked;
  // the next read or write reports the failure.
  if (fd < 0 || ioctl(int(fd), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return u32(queued);
}

// Bytes received after the end of the current request. After an upgrade these are the first bytes
// of the new protocol, which the new owner has to process before it reads from the socket.
StringView HTTPServerSession::PendingBytes() const {
  const u32 end = m_parser.End();
  if (end >= m_buffer.Size()) return StringView();
  return StringView(reinterpret_cast<const char*>(m_buffer.Data()) + end, m_buffer.Size() - end);
}

// Forwarding headers count only when the socket's peer is one of the configured proxies; otherwise
// a client could name any address it likes. Port 0 in the result marks an address taken from a
// header.
Net::NetAddress HTTPServerSession::GetClientAddress(bool useForwardHeaders) const {
  if (!useForwardHeaders || !m_server) return m_peer;
  bool trusted = false;
  for (u32 p : m_server->m_settings.trustedProxies) trusted |= p == m_peer.host;
  if (!trusted) return m_peer;
  const u8* base = m_buffer.Data();
  StringView realIp = m_parser.Header(base, "X-Real-IP");
  StringView xff = m_parser.Header(base, "X-Forwarded-For");
  // Our proxy appends the address it saw; entries before it are the client's own words.
  for (u32 i = xff.len; i > 0; --i)
    if (xff.ptr[i - 1] == ',') {
      xff = xff.Sub(i);
      break;
    }
  realIp = Trim(realIp);
  xff = Trim(xff);
  const StringView chosen =
      HTTPServerXRealIPOverXFF.Int() == 1 ? (realIp.len ? realIp : xff) : (xff.len ? xff : realIp);
  // Text that does not parse falls back to the socket's peer and does not try the other header.
  const u32 host = ParseNumericIPv4(chosen);
  if (host == 0) return m_peer;
  Net::NetAddress a;
  a.host = host;
  a.port = 0;
  return a;
}

StaticString256_t HTTPServerSession::Describe() const {
  const Net::NetAddress a = GetClientAddress(true);
  // The query's values stay out of the logs: a signed URL's signature is as good as a password.
  String url;
  AppendUrlForLog(View(m_parser.Url()), url);
  char text[300];
  std::snprintf(text, sizeof text, "%lld#%u.%u.%u.%u %.*s", static_cast<long long>(m_id), (a.host >> 24) & 255,
                (a.host >> 16) & 255, (a.host >> 8) & 255, a.host & 255, static_cast<int>(url.Length()), url.c_str());
  StaticString256_t out;
  out.Assign(text);
  return out;
}

// Clears what belongs to one request, so that no status, header or matched route leaks into the
// next one on the same connection. The receive buffer is not touched, since it may already hold
// the next request.
void HTTPServerSession::ResetRequest() {
  m_path = {};
  m_query = {};
  m_args.Clear();
  m_decoded.Clear();
  m_handlerFlags = 0;
  m_body.Clear();
  m_headerText.Clear();
  m_error = ErrorCode::OK;
  m_status = 0;
  m_closeAfter = false;
  m_headersOnly = false;
  m_matched.Clear();
  m_nextHandler = 0;
  m_routeLabel.Clear();
  m_upgrade = nullptr;
  m_json.Clear();
}

// Begins waiting for a request, on a new connection or after an answer. Parsing leftover bytes may
// complete a request or even remove the session, hence the m_server test before reading resumes.
void HTTPServerSession::Start() {
  CORE_CHECK(m_state == HTTPSessionState::Idle && m_server);
  m_state = HTTPSessionState::Reading;
  // Bytes after the previous request (pipelined) move to the front.
  const u32 end = m_parser.End();
  const u32 size = m_buffer.Size();
  // If the buffer holds 300 bytes and the request ended at 200, the remaining 100 move to offset
  // 0. This must come before the parser is reset, because End() is what tells where the old
  // request stopped.
  if (end > 0 && end < size) {
    std::memmove(m_buffer.Data(), m_buffer.Data() + end, size - end);
    m_buffer.Truncate(size - end);
  } else if (end >= size) {
    m_buffer.Clear();
  }
  ResetRequest();
  m_parser.Reset(0);
  const i64 now = NowMs();
  m_waitStart = now;
  // A new connection is expected to send at once; a kept one may idle until its next request begins.
  m_headerStart = m_firstRequest || !m_buffer.Empty() ? now : 0;
  m_firstRequest = false;
  ArmTimer();
  // A pipelined request may already be complete here, and no further read would arrive to trigger
  // its parsing.
  if (!m_buffer.Empty()) Parse();
  if (m_server) ResumeReading();
}

// Reading goes on while the request being read needs bytes; once one is complete, only while what the
// client sent past it stays within the read-ahead. Otherwise a client that pipelines and does not
// take its answers would grow the buffer by a read for every answer.
void HTTPServerSession::ResumeReading() {
  // Draining sessions start their own read in OnWriteComplete, and parked ones stay silent until
  // CheckUnsent lets them go on.
  if (m_reading || m_draining || m_parked || !m_socket) return;
  if (m_state != HTTPSessionState::Reading && m_buffer.Size() - m_parser.End() > kReadAheadBytes) return;
  StartReading();
}

void HTTPServerSession::StartReading() {
  HTTPServerSession* self = this;
  // The server's buffer is shared, so OnRead must copy the bytes out before it returns. The extra
  // reference in the callback keeps the session alive when OnRead removes it.
  m_reading = AsyncService::SocketRead(m_socket, AsyncReadBuffer{m_server->m_readBuffer, kReadBufferSize},
                                       [self](AsyncSocket&, i32 status, const AsyncReadBuffer&, i32 bytes) {
                                         self->AddRef();
                                         self->OnRead(status, bytes);
                                         self->Release();
                                       });
  // The session may be gone after this, so callers must hold a reference or check m_server before
  // going on.
  if (!m_reading) m_server->RemoveSession(this);
}

// One timer per session, for what it waits on: the lingering close, drained answers, or the
// request's deadlines (headers, whole request).
void HTTPServerSession::ArmTimer() {
  StopTimer();
  bool armed = false;
  i64 ms = 0;
  // Keeps the earliest of the deadlines offered. With a session limit of 60 s and a header limit
  // of 10 s, both starting now, the timer is set to 10000 ms.
  auto within = [&](i64 delay) {
    if (!armed || delay < ms) ms = delay;
    armed = true;
  };
  if (m_draining) {
    within(kDrainMs);
  } else if (m_parked) {
    within(kUnsentPollMs);
  } else if (m_state == HTTPSessionState::Reading) {
    const i64 now = NowMs();
    const i64 session = i64(HTTPServerSessionTimeout.Int()) * 1000;
    const i64 header = i64(HTTPServerHeaderTimeout.Int()) * 1000;
    // A limit of 0 or less switches that deadline off. The header deadline also needs a nonzero
    // m_headerStart, so a kept connection with nothing received is held to the session limit
    // alone.
    if (session > 0) within(m_waitStart + session - now);
    if (header > 0 && m_headerStart != 0 && !m_parser.HeadersComplete()) within(m_headerStart + header - now);
  }
  if (!armed) return;
  HTTPServerSession* self = this;
  // A deadline already passed gives a zero or negative delay, which is raised to 1 ms so that the
  // removal happens from the timer and not inside the caller.
  m_timer = AsyncService::Get()->StartTimer(
      "HTTPServerSession::timeoutTimer",
      [self](AsyncTimerContext*) {
        // Cleared first, because this timer has fired: StopTimer must not cancel it again, and
        // ArmTimer may store a new one.
        self->m_timer = nullptr;
        self->AddRef();  // what the timer does may remove the session
        if (self->m_server) self->OnTimer();
        self->Release();
      },
      ms < 1 ? 1 : ms, false);
}

void HTTPServerSession::OnTimer() {
  if (m_draining) {
    m_server->RemoveSession(this);
    return;
  }
  if (m_parked) {
    CheckUnsent();
    return;
  }
  if (m_state != HTTPSessionState::Reading) return;
  const i64 now = NowMs();
  const i64 session = i64(HTTPServerSessionTimeout.Int()) * 1000;
  const i64 header = i64(HTTPServerHeaderTimeout.Int()) * 1000;
  // Checks the deadlines afresh, since the timer may have been set for headers that have arrived
  // in the meantime. In that case it is armed again for the session limit.
  const bool headersLate =
      header > 0 && m_headerStart != 0 && !m_parser.HeadersComplete() && now - m_headerStart >= header;
  if (!headersLate && !(session > 0 && now - m_waitStart >= session)) {
    ArmTimer();  // woken early (a deadline moved)
    return;
  }
  {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Warning, "OnSessionTimeout", LOG_LOCATION);
    if (line.Wanted()) {
      line.Add("session", Describe().View());
      line.Add("waiting", headersLate ? StringView("headers") : StringView("request"));
    }
  }
  m_server->RemoveSession(this);
}

// Runs after a complete answer on a kept connection. It starts the next request at once unless the
// kernel still holds more than maxUnsentAnswerBytes for the client.
void HTTPServerSession::Continue() {
  const HTTPServerSettings& settings = m_server->m_settings;
  if (UnsentBytes() <= settings.maxUnsentAnswerBytes) {
    Start();
    return;
  }
  // The client does not take its answers: read and answer nothing more until they drain.
  m_parked = true;
  if (m_reading && m_socket) AsyncService::SocketReadStop(m_socket);
  m_reading = false;
  // Parking starts its own no-progress clock; m_unsentSeen holds the lowest amount seen so far.
  m_waitStart = m_progressAt = NowMs();
  m_unsentSeen = UnsentBytes();
  ArmTimer();
}

void HTTPServerSession::CheckUnsent() {
  const HTTPServerSettings& settings = m_server->m_settings;
  const u32 unsent = UnsentBytes();
  const i64 now = NowMs();
  // Resumes at half the limit that caused parking, so that a session near the limit does not flip
  // back and forth. With a limit of 1000000 bytes it parks above that and goes on at 500000 or
  // less.
  if (unsent <= settings.maxUnsentAnswerBytes / 2) {
    m_parked = false;
    Start();
    // Start() may have queued a pipelined request, and no read callback follows to serve it.
    if (m_server) m_server->Update();
    return;
  }
  // Only a new low counts as progress. A slow client keeps its connection as long as the amount
  // falls now and then; one that takes nothing for writeTimeoutMs is removed.
  if (unsent < m_unsentSeen) {
    m_unsentSeen = unsent;
    m_progressAt = now;
  } else if (now - m_progressAt >= settings.writeTimeoutMs) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "write failed", LOG_LOCATION);
    if (line.Wanted()) {
      line.Add("session", Describe().View());
      Vesnor::async::AddAsyncErrorFields(line.Record(), UV_ETIMEDOUT);
      line.AddUInt("unsent", unsent);
    }
    m_server->RemoveSession(this);
    return;
  }
  ArmTimer();
}

void HTTPServerSession::StopTimer() {
  if (!m_timer) return;
  AsyncService::Get()->CancelTimer(m_timer);
  m_timer = nullptr;
}

// Handles a finished read, or the end of the connection. A negative status removes the session;
// UV_EOF is an ordinary close by the client and is not logged as an error.
void HTTPServerSession::OnRead(i32 status, i32 bytes) {
  HTTPServer* server = m_server;
  if (!server) return;
  if (status < 0) {
    if (status != UV_EOF) {
      Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "read failed", LOG_LOCATION);
      if (line.Wanted()) {
        line.Add("session", Describe().View());
        Vesnor::async::AddAsyncErrorFields(line.Record(), status);
      }
    }
    server->RemoveSession(this);
    return;
  }
  if (bytes <= 0) return;
  if (MetricsInstance* c = server->m_bytesIn) c->Observe(f64(bytes));
  StatsdClient::Counter(kStatsdGroup, kStatsdCategoryHttpServer, kStatsdMetricBytesIn, u32(bytes), 1.0f, nullptr);
  // A draining connection has had its final answer, so its bytes are counted and dropped.
  if (m_draining) return;
  AppendBytes(m_buffer, server->m_readBuffer, u32(bytes));
  if (m_state == HTTPSessionState::Reading) {
    if (m_headerStart == 0) {
      m_headerStart = NowMs();  // the next request began: its headers are due
      ArmTimer();
    }
    Parse();
  }
  // With a request ending at 500 and 70000 bytes in the buffer, 69500 lie past it, more than
  // 65536, and reading stops. Start() resumes it once this request is answered.
  if (m_server && m_reading && m_state != HTTPSessionState::Reading &&
      m_buffer.Size() - m_parser.End() > kReadAheadBytes) {
    // A client that runs ahead of its answers waits until this one is written.
    AsyncService::SocketReadStop(m_socket);
    m_reading = false;
  }
  // Serves what parsing queued. The session itself may have been removed by now, which m_server
  // shows.
  if (m_server) m_server->Update();
}

void HTTPServerSession::Parse() {
  switch (m_parser.Feed(m_buffer.Data(), m_buffer.Size())) {
    case HTTPRequestParser::Result::NeedMore: return;
    case HTTPRequestParser::Result::ExpectContinue: WriteContinue(); return;
    case HTTPRequestParser::Result::Complete: OnRequestComplete(); return;
    case HTTPRequestParser::Result::Failed: FailRequest(); return;
  }
}

// The request is whole, so its deadlines end here. If the interim 100 answer is still being
// written, the session stays in Complete and the write callback of WriteContinue carries on, which
// keeps the two answers in order.
void HTTPServerSession::OnRequestComplete() {
  CORE_CHECK(m_state == HTTPSessionState::Reading);
  m_requestStart = u32(GetUnixTimeMs());
  StopTimer();
  m_state = HTTPSessionState::Complete;
  if (m_continuePending) return;
  m_state = HTTPSessionState::Handling;
  m_server->HandleRequest(this);
}

// Sends the interim answer while the body is still awaited. m_continuePending holds back the final
// answer until this write is done, and the added reference keeps the session alive until the
// callback.
void HTTPServerSession::WriteContinue() {
  m_continuePending = true;
  AddRef();
  HTTPServerSession* self = this;
  AsyncService::SocketWrite(m_socket, kContinue, sizeof(kContinue) - 1, 0, [self](AsyncSocket&, i32) {
    self->m_continuePending = false;
    HTTPServer* server = self->m_server;
    // Complete means that the request finished, or was refused, during the write. In the Reading
    // state the callback just clears the flag and parsing goes on with later reads.
    if (server && self->m_state == HTTPSessionState::Complete) {
      self->m_state = HTTPSessionState::Handling;
      if (self->m_status != 0)
        server->SendResponse(self);  // refused while the interim answer was on its way
      else
        server->HandleRequest(self);
      if (self->m_server) self->m_server->Update();
    }
    self->Release();
  });
}

// Answers a request the parser refused with the parser's own status, then closes, since the start
// of a next request can no longer be found in the stream. No route or handler is involved.
void HTTPServerSession::FailRequest() {
  {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "parsing failed", LOG_LOCATION);
    if (line.Wanted()) {
      line.Add("session", Describe().View());
      line.Add("http_errno", m_parser.ErrorName());
      line.AddUInt("status", m_parser.FailureStatus());
    }
  }
  StopTimer();
  m_requestStart = u32(GetUnixTimeMs());
  m_status = m_parser.FailureStatus();
  m_closeAfter = true;
  m_headersOnly = false;
  m_state = HTTPSessionState::Complete;
  // m_status is already set, and that is how the write callback tells a refused request from a
  // complete one.
  if (m_continuePending) return;
  m_state = HTTPSessionState::Handling;
  m_server->SendResponse(this);
}

// ---- server ----

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { Stop(); }

// Copies the settings and starts listening; port 0 selects the configured port. It returns false
// when the socket cannot be allocated or cannot listen. Calling it while a listener exists trips
// the check, so Stop() must come first.
bool HTTPServer::Start(u16 port, const HTTPServerSettings& settings) {
  CORE_CHECK(!m_listener && AsyncService::Get());
  m_settings.limits = settings.limits;
  m_settings.trustedProxies = settings.trustedProxies;
  m_settings.controlToken.Assign(settings.controlToken.View());
  m_settings.podAddress = settings.podAddress;
  m_settings.corsOrigin.Assign(settings.corsOrigin.View());
  m_settings.bindAddress = settings.bindAddress;
  m_settings.maxUnsentAnswerBytes = settings.maxUnsentAnswerBytes;
  m_settings.writeTimeoutMs = settings.writeTimeoutMs;
  if (port == 0) port = u16(HttpListenPort.Int());
  const i32 maxConnections = HTTPServerMaxConnections.Int();
  m_sessions.Reserve(maxConnections > 0 ? u32(maxConnections) : 0);
  AsyncService::Get()->AllocateSocket(m_listener, "HTTPServer");
  if (!m_listener) return false;
  Net::NetAddress address;
  address.host = m_settings.bindAddress;
  address.port = port;
  if (!AsyncService::Get()->SocketListen(m_listener, address, [this](AsyncSocket&, i32 status, AsyncSocket&& accepted) {
        OnConnection(status, std::move(accepted));
      })) {
    m_listener.Reset();
    return false;
  }
  m_port = port;
  if (!m_readBuffer) m_readBuffer = static_cast<u8*>(GlobalHeap::Alloc(kReadBufferSize));
  // The byte counters are looked up once, here. If the metrics registry is not started yet they
  // stay null, and the code that counts skips them.
  if (MetricsRegistry::Get().IsStarted()) {
    std::lock_guard<std::recursive_mutex> lock(MetricsRegistry::Get().Lock());
    m_bytesIn = MetricsRegistry::Get().GetCounter("http_server_bytes_received_total", "");
    m_bytesOut = MetricsRegistry::Get().GetCounter("http_server_bytes_sent_total", "");
  }
  Net::NetLogLine line(HTTPServerLogger, LogSeverity::Info, "serving", LOG_LOCATION);
  line.AddUInt("port", port);
  return true;
}

// Sessions go first, because removing them stops their reads into the shared buffer freed below.
// Handles still held elsewhere keep their session alive, but with m_server null it is no longer
// answered.
void HTTPServer::Stop() {
  while (!m_sessions.Empty()) RemoveSession(m_sessions[m_sessions.Size() - 1]);
  m_listener.Reset();
  m_port = 0;
  m_bytesIn = m_bytesOut = nullptr;
  if (m_readBuffer) GlobalHeap::Free(m_readBuffer);
  m_readBuffer = nullptr;
}

// Control routes take POST and carry the flag that makes RunNextHandler call ControlAllowed before
// the handler.
bool HTTPServer::AddControlRoute(StringView pattern, HTTPHandler&& handler, StringView name) {
  HTTPRoute route;
  route.method = HTTPRequestMethod::POST;
  route.pattern.Assign(pattern);
  route.handler = std::move(handler);
  route.flags = kRouteControl;
  route.name.Assign(name);
  return m_router.Add(std::move(route));
}

void HTTPServer::OnConnection(i32 status, AsyncSocket&& accepted) {
  AsyncSocket socket(std::move(accepted));  // released on every way out, so a dropped one closes
  if (status < 0) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "listen failed", LOG_LOCATION);
    Vesnor::async::AddAsyncErrorFields(line.Record(), status);
    return;
  }
  if (!m_listener || !socket) return;
  if (!AsyncService::IsConnected(socket)) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "!connectee->IsConnected(), dropping connection",
                         LOG_LOCATION);
    return;
  }
  const u32 host = AsyncService::RemoteAddress(socket).host;
  const i32 perAddress = HTTPServerMaxConnectionsPerAddress.Int();
  // Trusted proxies are exempt, since many clients arrive through one proxy address. The count is
  // of sessions already present: with a limit of 10, the eleventh is dropped.
  if (perAddress > 0 && !TrustedProxy(host) && SessionsFrom(host) >= u32(perAddress)) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error,
                         "too many sessions from one address, dropping connection", LOG_LOCATION);
    if (line.Wanted()) {
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
      line.Add("address", StringView(text));
    }
    return;
  }
  // A full table still accepts the connection if a waiting session can be closed for it. With a
  // limit of 0 or less the empty table already counts as full, nothing can be closed, and the
  // connection is dropped.
  if (i32(m_sessions.Size()) >= HTTPServerMaxConnections.Int() && !CloseOldestWaiting()) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "m_sessions is full, dropping connection", LOG_LOCATION);
    return;
  }
  auto* session = s_sessionPool.New<HTTPServerSession>(this, std::move(socket));
  session->m_index = m_sessions.Size();
  // The table keeps the reference the session is created with, and RemoveSession gives it up.
  // m_index must match the position for removal to find it.
  m_sessions.EmplaceBack(session);
  session->Start();
}

bool HTTPServer::TrustedProxy(u32 host) const {
  for (u32 p : m_settings.trustedProxies)
    if (p == host) return true;
  return false;
}

u32 HTTPServer::SessionsFrom(u32 host) const {
  u32 n = 0;
  for (const HTTPServerSession* s : m_sessions) n += s->m_peer.host == host;
  return n;
}

// A full table makes room by closing the session that has waited longest without a request to work
// on; sessions whose request is being handled or answered are kept.
bool HTTPServer::CloseOldestWaiting() {
  HTTPServerSession* oldest = nullptr;
  for (HTTPServerSession* s : m_sessions)
    if (s->Waiting() && (!oldest || s->m_waitStart < oldest->m_waitStart)) oldest = s;
  if (!oldest) return false;
  {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Warning, "m_sessions is full, closing the longest waiting",
                         LOG_LOCATION);
    if (line.Wanted()) line.Add("session", oldest->Describe().View());
  }
  RemoveSession(oldest);
  return true;
}

// Splits the target, decodes arguments and finds the routes, but runs no handler. Each return
// leaves either a status or a list of matched routes, and Update() decides from those.
void HTTPServer::HandleRequest(HTTPServerSession* s) {
  // Its release on leaving this function queues the session, on the early returns as well.
  HTTPResponseHandle unit(s);
  const HTTPRequestParser& req = s->m_parser;
  s->m_headersOnly = req.HeadersOnly();
  // An upgrade that no handler takes leaves bytes of another protocol behind the request.
  if (req.Upgrade()) s->m_closeAfter = true;
  {
    Net::NetLogLine line(HTTPServerRequestLogger, LogSeverity::Debug, "request", LOG_LOCATION);
    if (line.Wanted()) line.Add("session", s->Describe().View());
  }
  const u8* base = s->m_buffer.Data();
  StringView path, query;
  if (!SplitRequestTarget(s->View(req.Url()), path, query)) {
    s->m_status = 400;
    return;
  }
  // In "GET /a HTTP/1.1" at the start of the buffer the path becomes offset 4, length 2.
  s->m_path = SpanOf(base, path);
  s->m_query = SpanOf(base, query);
  {
    // Offsets, not pointers: the buffer may grow (and move) while a handler holds the request.
    Vector<URLArgumentRange> ranges;
    SplitQueryArguments(query, ranges);
    const u32 at = s->m_query.offset;
    for (const URLArgumentRange& r : ranges) {
      HTTPArgument a;
      a.name = HTTPSpan{at + r.nameOffset, r.nameLength};
      a.value = HTTPSpan{at + r.valueOffset, r.valueLength};
      if (r.escaped) {
        a.decoded = i32(s->m_decoded.Size());
        s->m_decoded.PushBack(PercentDecode(StringView(query.ptr + r.valueOffset, r.valueLength)));
      }
      s->m_args.PushBack(a);
    }
  }
  // Answers about a control path (405, OPTIONS) carry no CORS origin either.
  for (u32 i = 0; i < m_router.Count(); ++i) {
    StringView tail;
    if ((m_router.At(i).flags & kRouteControl) && MatchRoutePattern(path, m_router.At(i).pattern.View(), tail))
      s->m_handlerFlags |= kRouteControl;
  }
  if (req.Method() == HTTPRequestMethod::OPTIONS) {
    String methods;
    AppendAllowedMethodsText(m_router.AllowedMethods(path), methods);
    s->m_headerText.Append("Allow: ");
    s->m_headerText.Append(methods.View());
    s->m_headerText.Append("\r\nAccess-Control-Allow-Methods: ");
    s->m_headerText.Append(methods.View());
    s->m_headerText.Append("\r\nAccess-Control-Allow-Headers: origin, content-type, accept, authorization\r\n");
    if (!(s->m_handlerFlags & kRouteControl)) s->m_headerText.Append("Access-Control-Allow-Private-Network: true\r\n");
    s->m_status = 200;
    return;
  }
  const StringView body = s->View(req.Body());
  // Chosen by the first byte and not by the content type. A body that starts with a space or with
  // '[' leaves the dictionary empty, and the handler has to read the raw body.
  if (body.len && body.ptr[0] == '{') {
    s->m_json.Clear();
    ParseJSONToDict(body, s->m_json);
  }
  if (!m_router.Dispatch(req.Method(), path, s->m_matched, s->m_routeLabel)) {
    // OPTIONS is answered for any path, so it is masked out here: if nothing else is left the path
    // is unknown and gets 404. Otherwise it gets 405, with OPTIONS put back into the Allow list.
    const u32 allowed = m_router.AllowedMethods(path) & ~(1u << u32(HTTPRequestMethod::OPTIONS));
    if (allowed != 0) {
      String methods;
      AppendAllowedMethodsText(allowed | (1u << u32(HTTPRequestMethod::OPTIONS)), methods);
      s->m_headerText.Append("Allow: ");
      s->m_headerText.Append(methods.View());
      s->m_headerText.Append("\r\n");
      s->m_status = 405;
    } else {
      s->m_status = 404;
    }
    return;
  }
  for (const HTTPRoute* r : s->m_matched) s->m_handlerFlags |= r->flags;
}

// An idle session has no request to continue, for example one already removed.
void HTTPServer::OnHandleReleased(HTTPServerSession* s) {
  if (s->m_state == HTTPSessionState::Idle) return;
  PushReady(s);
}

// Puts the session at the head of the linked list, so the one queued last is served first. The
// list holds a reference until Update() or RemoveSession takes the session off, and a session can
// be on it just once.
void HTTPServer::PushReady(HTTPServerSession* s) {
  CORE_CHECK(!s->m_onReadyList);
  s->AddRef();
  s->m_onReadyList = true;
  s->m_readyNext = m_readyHead;
  m_readyHead = s;
}

void HTTPServer::Update() {
  if (m_inUpdate) return;  // the outer pass serves what is pushed meanwhile
  m_inUpdate = true;
  while (HTTPServerSession* s = m_readyHead) {
    // Unlinked before it is served, because a handler that lets go of its handle at once queues
    // the same session again during the call. The list's reference is dropped only after serving.
    m_readyHead = s->m_readyNext;
    s->m_readyNext = nullptr;
    s->m_onReadyList = false;
    if (s->m_server == this && s->m_state == HTTPSessionState::Handling) {
      // An unanswered request goes to its next matched handler. Once answered, or out of handlers,
      // it is sent.
      const bool answered = s->m_status != 0 || s->m_error != ErrorCode::OK || !s->m_body.Empty();
      if (!answered && s->m_nextHandler < s->m_matched.Size())
        RunNextHandler(s);
      else
        SendResponse(s);
    }
    s->Release();
  }
  m_inUpdate = false;
}

// Decides whether a control route may run, and sets status when it returns false: 403 for the
// wrong place, 401 for a missing or wrong token.
bool HTTPServer::ControlAllowed(HTTPServerSession* s, i32& status) const {
  // The socket's own peer: proxy headers never open a control route.
  const u32 host = s->m_peer.host;
  const bool local = (host >> 24) == 127 || (m_settings.podAddress != 0 && host == m_settings.podAddress);
  // An empty configured token closes the control routes altogether, since otherwise an empty token
  // in the request would compare equal to it.
  if (!local || m_settings.controlToken.Empty()) {
    status = 403;
    return false;
  }
  // Trimming turns a bare "Bearer " into 6 characters, which fails the length test and ends in
  // 401.
  StringView auth = Trim(s->m_parser.Header(s->m_buffer.Data(), "Authorization"));
  if (auth.len < 7 || !TextEqualsNoCase(auth.Sub(0, 7), "Bearer ") ||
      !ConstantTimeEquals(Trim(auth.Sub(7)), m_settings.controlToken.View())) {
    status = 401;
    return false;
  }
  return true;
}

// Runs one handler and returns. If it leaves the request unanswered, releasing its handle brings
// the session back here through Update(), with m_nextHandler already past it.
void HTTPServer::RunNextHandler(HTTPServerSession* s) {
  while (s->m_nextHandler < s->m_matched.Size()) {
    const HTTPRoute* route = s->m_matched[s->m_nextHandler++];
    if (!route->handler) continue;
    i32 refused = 0;
    if ((route->flags & kRouteControl) && !ControlAllowed(s, refused)) {
      s->m_status = refused;
      if (refused == 401) s->m_headerText.Append("WWW-Authenticate: Bearer\r\n");
      // Skips the remaining handlers, so that a refused control request does not fall through to
      // another matching route.
      s->m_nextHandler = s->m_matched.Size();
      break;
    }
    route->handler(HTTPResponseHandle(s));
    return;
  }
  SendResponse(s);
}

// Builds and writes the answer. The session must be in Handling and moves to Responding at once,
// so a handle released later cannot cause a second answer.
void HTTPServer::SendResponse(HTTPServerSession* s) {
  CORE_CHECK(s->m_state == HTTPSessionState::Handling);
  s->m_state = HTTPSessionState::Responding;
  if ((s->m_handlerFlags & 2) && responseHook) responseHook(*s);
  // No handler answered, or an error was set without a status.
  if (s->m_status == 0) s->m_status = 500;
  const i32 status = s->m_status;
  // Both sides are cut to 32 bits, and the unsigned subtraction survives a wrap: from 4294967290
  // to 10 gives 16 ms.
  const u32 duration = u32(GetUnixTimeMs()) - s->m_requestStart;
  const StringView path = s->View(s->m_path);
  if (!PathIgnoredByLog(path)) {
    Net::NetLogLine line(HTTPServerRequestLogger, LogSeverity::Info, "response", LOG_LOCATION);
    if (line.Wanted()) {
      line.AddInt("status", status);
      line.Add("err", ErrorCodeShortName(s->m_error));
      line.AddUInt("duration", duration);
      line.Add("session", s->Describe().View());
    }
  }
  const bool keepAlive = s->m_parser.KeepAlive() && !s->m_closeAfter && status != 101;
  if (!keepAlive && status != 101) s->m_closeAfter = true;
  // The text lives in the session, and is left unchanged until OnWriteComplete clears it.
  Vector<u8>& out = s->m_output;
  out.Clear();
  out.Reserve(256 + s->m_headerText.Length() + s->m_body.Size());
  AppendText(out, "HTTP/1.1 ");
  AppendText(out, HTTPStatusName(status));
  AppendText(out, "\r\n");
  if (status == 101) {
    AppendText(out, s->m_headerText.View());
    AppendText(out, "\r\n");
  } else {
    // An empty answer gets a small JSON body repeating the status. One with headers of its own is
    // left alone, so a 405 with its Allow line goes out with Content-Length 0.
    if (s->m_body.Empty() && s->m_headerText.Empty()) {
      char object[96];
      const int n = std::snprintf(object, sizeof object, "{\"status\":\"%s\"}", HTTPStatusName(status));
      AppendBytes(s->m_body, object, u32(n));
    }
    if (!ContainsNoCase(s->m_headerText.View(), "content-type:"))
      AppendText(out, "Content-Type: text/json; charset=utf-8\r\n");
    AppendText(out, StringView(extraResponseHeaders.c_str(), extraResponseHeaders.Length()));
    if (!m_settings.corsOrigin.Empty() && !(s->m_handlerFlags & kRouteControl)) {
      AppendText(out, "Access-Control-Allow-Origin: ");
      AppendText(out, m_settings.corsOrigin.View());
      AppendText(out, "\r\n");
    }
    AppendText(out, keepAlive ? StringView("Connection: keep-alive\r\n") : StringView("Connection: close\r\n"));
    AppendText(out, s->m_headerText.View());
    char length[48];
    const int n = std::snprintf(length, sizeof length, "Content-Length: %u\r\n\r\n", s->m_body.Size());
    AppendBytes(out, length, u32(n));
    // Content-Length above still states the full size of the body that is held back here.
    if (!s->m_headersOnly) AppendBytes(out, s->m_body.Data(), s->m_body.Size());
  }
  if (MetricsInstance* c = m_bytesOut) c->Observe(f64(out.Size()));
  {
    // Statuses below 400, 101 and redirects included, count as served; the rest count as errors.
    char code[24];
    std::snprintf(code, sizeof code, "code=%d", status);
    StatsdClient::Timing(kStatsdGroup, kStatsdCategoryHttpServer, kStatsdMetricServeTime, duration, nullptr);
    StatsdClient::Counter(kStatsdGroup, kStatsdCategoryHttpServer,
                          status < 400 ? kStatsdMetricServeOk : kStatsdMetricServeError, 1, 1.0f, code);
    StatsdClient::Counter(kStatsdGroup, kStatsdCategoryHttpServer, kStatsdMetricBytesOut, out.Size(), 1.0f, nullptr);
  }
  if (MetricsRegistry::Get().IsStarted()) {
    char labels[MetricsInstance::kLabelsMax];
    const int n = std::snprintf(labels, sizeof labels, "method=%s,status=%d,route=%s,err=%s",
                                HTTPRequestMethodName(s->m_parser.Method()), status, s->m_routeLabel.c_str(),
                                ErrorCodeShortName(s->m_error));
    std::lock_guard<std::recursive_mutex> lock(MetricsRegistry::Get().Lock());
    // snprintf returns the length it wanted, not what it wrote. If the array has 128 bytes and 140
    // were wanted, 127 are used; a negative result gives an empty label text.
    MetricsInstance* h =
        MetricsRegistry::Get().GetHistogram("http_server_request_duration",
                                            StringView(labels, n < 0                     ? 0
                                                               : u32(n) >= sizeof labels ? sizeof labels - 1
                                                                                         : u32(n)),
                                            0);
    // The bucket bounds are in milliseconds and are set again before each observation, under the
    // registry lock taken above.
    if (h) {
      static const f64 kBounds[MetricsInstance::kBuckets] = {50, 150, 300, 500, 1000};
      std::memcpy(h->bounds, kBounds, sizeof kBounds);
      h->Observe(f64(duration));
    }
  }
  // Keeps the session and its output alive until the write callback, even if it is removed from
  // the server meanwhile.
  s->AddRef();
  AsyncService::SocketWrite(s->m_socket, out.Data(), out.Size(), m_settings.writeTimeoutMs,
                            [s](AsyncSocket&, i32 result) {
                              if (HTTPServer* server = s->m_server) server->OnWriteComplete(s, result);
                              s->Release();
                            });
}

// Decides what becomes of the connection once the answer is written: removal on failure, handover
// after 101, the next request, or a lingering close.
void HTTPServer::OnWriteComplete(HTTPServerSession* s, i32 status) {
  if (s->m_state == HTTPSessionState::Idle) return;
  if (status < 0) {
    Net::NetLogLine line(HTTPServerLogger, LogSeverity::Error, "write failed", LOG_LOCATION);
    if (line.Wanted()) {
      line.Add("session", s->Describe().View());
      Vesnor::async::AddAsyncErrorFields(line.Record(), status);
    }
    RemoveSession(s);
    return;
  }
  CORE_CHECK(s->m_state == HTTPSessionState::Responding);
  s->m_output.Clear();
  s->m_state = HTTPSessionState::Idle;
  if (s->m_status == 101) {
    if (s->m_upgrade) {
      HTTPUpgradeCallback callback(std::move(s->m_upgrade));
      s->AddRef();
      // Removed before the callback runs, so the server no longer reads from, times out or counts
      // this connection. The extra reference keeps the session valid while the callback takes the
      // socket.
      RemoveSession(s);
      callback(*s);  // owns the connection from here on
      s->Release();
    } else {
      RemoveSession(s);
    }
    return;
  }
  // Continue() may have parsed a pipelined request, and Update() then serves it.
  if (!s->m_closeAfter) {
    s->Continue();
    Update();
    return;
  }
  // Half-close, then drop what the client still sends for a moment so that it reads the answer.
  s->m_draining = true;
  s->m_waitStart = NowMs();
  s->ArmTimer();
  if (!s->m_reading) s->StartReading();
  s->AddRef();
  AsyncService::SocketShutdown(s->m_socket, [s](AsyncSocket&, i32) { s->Release(); });
}

// Takes a session out of the server for good: no more reads, timer or ready-list entry. Late write
// callbacks and handle releases find m_server null and do nothing further with the server.
void HTTPServer::RemoveSession(HTTPServerSession* s) {
  CORE_CHECK(s->m_server == this && s->m_index < m_sessions.Size() && m_sessions[s->m_index] == s);
  if (s->m_reading && s->m_socket) AsyncService::SocketReadStop(s->m_socket);
  s->m_reading = false;
  s->m_state = HTTPSessionState::Idle;
  s->StopTimer();
  // Update() is not going to pop this entry any more, so the list's reference is dropped here.
  if (s->m_onReadyList) {
    HTTPServerSession** link = &m_readyHead;
    while (*link != s) link = &(*link)->m_readyNext;
    *link = s->m_readyNext;
    s->m_readyNext = nullptr;
    s->m_onReadyList = false;
    s->Release();
  }
  // The last session fills the gap, which avoids shifting the others but changes their order.
  // Removing index 2 of 5 moves the session at 4 to 2; if s is itself the last, it is written over
  // itself and then popped.
  HTTPServerSession* last = m_sessions[m_sessions.Size() - 1];
  m_sessions[s->m_index] = last;
  last->m_index = s->m_index;
  m_sessions.PopBack();
  s->m_server = nullptr;
  // Drops the table's reference. This may delete the session, so callers that go on using it must
  // hold their own.
  s->Release();
}
