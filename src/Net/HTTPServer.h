// `HTTPServer`: a small HTTP/1.1 server on the asynchronous socket service.
//
// One `HTTPServerSession` per accepted connection parses requests in place (HTTPRequestParser.h),
// routes them through the server's `HTTPRouter` and answers with JSON-flavoured responses. Connections
// stay open when the client allows it; pipelined requests are answered in order from the bytes already
// held. Handlers get an `HTTPResponseHandle`; the response goes out once the last handle of the request
// is released and a status, an error code or a body byte was set (synchronous answers are sent from the
// read that completed the request, later ones from `Update`).
//
// Safe forms: requests are capped (headers 16 KB → 431, body 1 MB → 413); a request that cannot be
// parsed is answered 400 (413/431 for the limits) and the connection closed; HEAD gets the headers
// of the GET answer only; "Expect: 100-continue" is matched without letter case; OPTIONS lists the
// allowed methods in upper case. Proxy headers (X-Forwarded-For, X-Real-IP) count only on connections
// from a configured proxy and only as numeric IPv4 text (nothing is resolved). Control routes
// (`AddControlRoute`) take POST only, from loopback or the pod address, with the bearer token of the
// settings, and their answers (OPTIONS too) carry no CORS origin; every other answer names the
// configured origin ("*" unless the owner sets one).
//
// Holding the server: a request's headers must be complete within `HTTPServer.HeaderTimeout` of its
// first byte (of the accept, for a connection's first request), the whole request within
// `HTTPServer.SessionTimeout`; one address (trusted proxies aside) holds at most
// `HTTPServer.MaxConnectionsPerAddress` sessions; a full table closes its longest-waiting session (idle,
// part of a request, lingering or held by unread answers) for a new connection. A client that does not
// take its answers is not read from while more than `maxUnsentAnswerBytes` of them wait in the
// connection, and is closed when they stop draining for `writeTimeoutMs`; while a request is handled
// or answered, at most 64 KB that the client sent past it is read.
//
// WebSocket: a handler accepts an upgrade with `HTTPResponseHandle::AcceptWebSocket`; after the
// "101 Switching Protocols" answer is written the session's connection goes to the given callback
// (with any bytes the client sent after the request) and the server forgets it.
//
// Threads: everything runs on the thread that polls the socket service; session reference counts are
// atomic, nothing else is locked.
#pragma once
#include <atomic>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Function.h"
#include "Core/Utils/Net/NetAddress.h"
#include "Net/AsyncService.h"
#include "Net/HTTPRequestParser.h"
#include "Net/HTTPRouter.h"
#include "Net/URLUtils.h"

class HTTPServer;
class HTTPServerSession;
class Logger;

// The loggers "HTTPServer" and "HTTPServer.request".
extern Logger HTTPServerLogger;
extern Logger HTTPServerRequestLogger;

enum class HTTPSessionState : u8 {
  Reading = 0,
  Complete = 1,
  Handling = 2,
  Responding = 3,
  Idle = 4,
};

struct HTTPServerSettings {
  HTTPRequestLimits limits;
  // Connections from these IPv4 addresses (host order) may name the client in proxy headers.
  Vector<u32> trustedProxies;
  // Control routes: the bearer token (empty: every control request is refused) and the pod's own
  // address besides loopback (0: loopback only).
  String controlToken;
  u32 podAddress = 0;
  // "Access-Control-Allow-Origin" of ordinary responses; empty: none is sent.
  String corsOrigin{"*"};
  // The listening address (host order); 0 is every interface.
  u32 bindAddress = 0;
  // Answer bytes the client has not taken (queued in the connection) past which its next request
  // waits and its connection is not read; reading resumes below half of it.
  u32 maxUnsentAnswerBytes = 256 * 1024;
  // A write, or answers waiting for the client, may go this long without progress.
  i64 writeTimeoutMs = 30000;
};

// Takes over the connection of a session whose upgrade was answered; `TakeSocket` and `PendingBytes`
// give what the new owner needs.
using HTTPUpgradeCallback = InplaceFunction<void(HTTPServerSession& session)>;

class HTTPResponseHandle {
 public:
  HTTPResponseHandle() = default;
  explicit HTTPResponseHandle(HTTPServerSession* session);
  HTTPResponseHandle(HTTPResponseHandle&& o) noexcept : m_session(o.m_session) { o.m_session = nullptr; }
  HTTPResponseHandle& operator=(HTTPResponseHandle&& o) noexcept;
  HTTPResponseHandle(const HTTPResponseHandle&) = delete;
  HTTPResponseHandle& operator=(const HTTPResponseHandle&) = delete;
  ~HTTPResponseHandle() { Release(); }

  // Gives the unit back: the answer may go out.
  void Release();
  bool IsValid() const { return m_session != nullptr; }
  HTTPServerSession* Session() const { return m_session; }

  // The request.
  HTTPRequestMethod Method() const;
  StringView Path() const;
  StringView Query() const;
  StringView Url() const;
  StringView Body() const;
  StringView Header(StringView name) const;
  // Views like Path(): valid until the handler returns or yields (the request buffer may move).
  Vector<URLArgument> Arguments() const;
  StringView Argument(StringView name) const;
  Net::NetAddress ClientAddress() const;
  // The body parsed as JSON when it starts with "{" (else empty).
  const Dict& JsonBody() const;

  // The response.
  void SetStatus(i32 status);
  void SetError(ErrorCode code);
  void AppendBody(StringView bytes);
  // One complete header line without its CR LF.
  void AddHeader(StringView line);

  // Answers a WebSocket upgrade request with 101 and hands the connection to the callback once that
  // is written. False (and 400 set) when the request is not a valid upgrade.
  bool AcceptWebSocket(HTTPUpgradeCallback&& callback, StringView protocol = StringView());

 private:
  HTTPServerSession* m_session = nullptr;
};

// A query argument as offsets into the request buffer; a percent-decoded value is held apart.
struct HTTPArgument {
  HTTPSpan name;
  HTTPSpan value;
  i32 decoded = -1;  // index in the session's decoded values, or -1
};

class HTTPServerSession {
 public:
  HTTPServerSession(HTTPServer* server, Vesnor::async::AsyncSocket&& socket);
  HTTPServerSession(const HTTPServerSession&) = delete;
  HTTPServerSession& operator=(const HTTPServerSession&) = delete;

  void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  i64 Id() const { return m_id; }
  HTTPSessionState State() const { return m_state; }
  // The client: the socket's peer, or what a trusted proxy says when useForwardHeaders.
  Net::NetAddress GetClientAddress(bool useForwardHeaders) const;
  // "id#a.b.c.d URL", at most 256 characters; the query's values are written "*".
  StaticString256_t Describe() const;

  // For an upgrade's new owner: the connection (the session no longer reads it) and the bytes that
  // arrived after the upgrade request.
  Vesnor::async::AsyncSocket TakeSocket();
  StringView PendingBytes() const;

  StringView View(HTTPSpan span) const { return HTTPRequestParser::View(m_buffer.Data(), span); }

  // What the connection holds: the request bytes kept (the request and what was read past it), and
  // the answer bytes the client has not taken yet (queued in the socket).
  u32 BufferedBytes() const { return m_buffer.Size(); }
  u32 UnsentBytes() const;

 private:
  friend class HTTPServer;
  friend class HTTPResponseHandle;

  void Start();
  void StartReading();
  void ResumeReading();
  void OnRead(i32 status, i32 bytes);
  void Parse();
  void OnRequestComplete();
  void WriteContinue();
  void FailRequest();
  void ArmTimer();
  void OnTimer();
  void StopTimer();
  void ResetRequest();
  // After a kept-alive answer is written: the next request, or a wait for the client to take answers.
  void Continue();
  void CheckUnsent();
  bool Waiting() const { return m_state == HTTPSessionState::Reading || m_parked || m_draining; }
  StringView ArgumentValue(const HTTPArgument& a) const;

  HTTPServer* m_server;
  i64 m_id;
  HTTPSessionState m_state = HTTPSessionState::Idle;
  i64 m_created = 0;
  u32 m_requestStart = 0;
  Vesnor::async::AsyncTimerContext* m_timer = nullptr;
  Vesnor::async::AsyncSocket m_socket;
  bool m_reading = false;
  Vector<u8> m_buffer;
  Vector<u8> m_output;
  HTTPRequestParser m_parser;
  HTTPSpan m_path;
  HTTPSpan m_query;
  Vector<HTTPArgument> m_args;
  Vector<String> m_decoded;
  u32 m_handlerFlags = 0;
  // The response.
  Vector<u8> m_body;
  String m_headerText;
  ErrorCode m_error = ErrorCode::OK;
  i32 m_status = 0;
  bool m_closeAfter = false;
  bool m_headersOnly = false;
  bool m_draining = false;  // answered a refused request; reads are dropped until it closes
  bool m_parked = false;    // answers wait for the client; nothing is read meanwhile
  bool m_firstRequest = true;
  // Steady milliseconds: since when the session waits (request, drain, linger), since the request's
  // first byte (0: none yet), and the last drain of its unsent answers.
  i64 m_waitStart = 0;
  i64 m_headerStart = 0;
  i64 m_progressAt = 0;
  u32 m_unsentSeen = 0;
  Net::NetAddress m_peer;
  Dict m_json;
  // The request's counted self-reference while it is handled, and the handles still out.
  std::atomic<u32> m_pending{0};
  Vector<const HTTPRoute*> m_matched;
  u32 m_nextHandler = 0;
  StaticString256_t m_routeLabel;
  HTTPUpgradeCallback m_upgrade;
  HTTPServerSession* m_readyNext = nullptr;
  bool m_onReadyList = false;
  bool m_continuePending = false;
  u32 m_index = 0;  // place in the server's session vector
  std::atomic<i32> m_refCount{1};
};

class HTTPServer {
 public:
  HTTPServer();
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Port 0: `http_listenPort`. False, and nothing kept, when the listen call fails.
  bool Start(u16 port, const HTTPServerSettings& settings = HTTPServerSettings());
  void Stop();
  // Serves the ready list: next handlers and responses.
  void Update();
  // The port listened on, 0 when not listening.
  u16 Port() const { return m_port; }

  HTTPRouter& Router() { return m_router; }
  const HTTPServerSettings& Settings() const { return m_settings; }
  // A POST route for operators: loopback or the pod address, "Authorization: Bearer <token>".
  bool AddControlRoute(StringView pattern, HTTPHandler&& handler, StringView name);

  u32 SessionCount() const { return m_sessions.Size(); }
  // Appended verbatim to every non-101 response (complete lines ending in CR LF).
  StaticString256_t extraResponseHeaders;
  // Run before a response is built when the handler flags hold bit 1 (2).
  InplaceFunction<void(HTTPServerSession&)> responseHook;

 private:
  friend class HTTPServerSession;
  friend class HTTPResponseHandle;

  void OnConnection(i32 status, Vesnor::async::AsyncSocket&& accepted);
  void HandleRequest(HTTPServerSession* session);
  void PushReady(HTTPServerSession* session);
  void RunNextHandler(HTTPServerSession* session);
  void SendResponse(HTTPServerSession* session);
  void OnWriteComplete(HTTPServerSession* session, i32 status);
  void RemoveSession(HTTPServerSession* session);
  void OnHandleReleased(HTTPServerSession* session);
  bool ControlAllowed(HTTPServerSession* session, i32& status) const;
  bool TrustedProxy(u32 host) const;
  u32 SessionsFrom(u32 host) const;
  bool CloseOldestWaiting();

  Vesnor::async::AsyncSocket m_listener;
  u16 m_port = 0;
  HTTPServerSettings m_settings;
  Vector<HTTPServerSession*> m_sessions;
  HTTPServerSession* m_readyHead = nullptr;
  HTTPRouter m_router;
  u8* m_readBuffer = nullptr;  // shared by every session: each read is copied out at once
  bool m_inUpdate = false;
  struct MetricsInstance* m_bytesIn = nullptr;
  struct MetricsInstance* m_bytesOut = nullptr;
};
