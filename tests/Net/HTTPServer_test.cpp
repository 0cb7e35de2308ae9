// The HTTP server against real clients on loopback: curl (keep-alive, HEAD, OPTIONS, 404/405, Expect,
// limits), nc for pipelined and malformed requests, and a python3-websockets client through the
// upgrade hand-over. The request parser and the WebSocket frames are also checked on their own.
#include "Net/HTTPServer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/Logger.h"
#include "Net/MetricsRegistry.h"
#include "Net/NetTestSupport.h"
#include "Net/StatsdClient.h"
#include "Net/HttpTestSupport.h"
#include "Net/WebSocketFrames.h"

namespace Net_HTTPServer_test {
using namespace Vesnor::async;

namespace {

// ---- the parser and the frames without sockets ----

struct ParsedRequest {
  // For a finished request, end is the offset just past it. The status stays 0 unless parsing
  // failed.
  HTTPRequestParser::Result result;
  std::string body;
  u32 end;
  u16 status;
};

// Feeds the whole buffer at once, as if everything had arrived in one read. The bytes are taken by
// value because the parser gathers a chunked body inside the buffer it is given, which would
// otherwise change the caller's text.
ParsedRequest ParseAll(std::string bytes, HTTPRequestLimits limits = {}) {
  HTTPRequestParser p;
  p.limits = limits;
  p.Reset(0);
  HTTPRequestParser::Result r;
  // ExpectContinue is a pause, not an end: the parser reports it where a server would send the
  // interim answer, and the next call goes on from there.
  do {
    r = p.Feed(reinterpret_cast<u8*>(bytes.data()), u32(bytes.size()));
  } while (r == HTTPRequestParser::Result::ExpectContinue);
  const StringView b = HTTPRequestParser::View(reinterpret_cast<const u8*>(bytes.data()), p.Body());
  // The body is a view into the local buffer, so it is copied before that buffer goes away.
  return {r, std::string(b.ptr, b.len), p.End(), p.FailureStatus()};
}

TEST(HTTPRequestParserTest, RequestsLimitsAndBodies) {
  using R = HTTPRequestParser::Result;
  // Small limits keep the inputs short: 64 bytes of headers and 8 of body. A declared length of 9
  // fails at once with 413. Chunks of 5 and 5 fail at the second one, since 10 exceeds 8, with
  // "abcde" already gathered. A single chunk of 9 fails at its size line, before any data.
  HTTPRequestLimits small;
  small.maxHeaderBytes = 64;
  small.maxBodyBytes = 8;
  const std::string first = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    HTTPRequestLimits limits;
    R result;
    std::string body;
    u16 status;
  } cases[] = {
      {"pipelined: stops after the first", first + "GET /b HTTP/1.1\r\n\r\n", {}, R::Complete, "", 0},
      {"length body", "POST /e HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", {}, R::Complete, "hello", 0},
      {"chunks gathered into one span",
       "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
       {},
       R::Complete,
       "abcdefg",
       0},
      {"not HTTP", "BAD\r\n\r\n", {}, R::Failed, "", 400},
      {"bad chunk size", "POST /e HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n", {}, R::Failed, "", 400},
      {"coding that does not end in chunked",
       "POST /e HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nab",
       {},
       R::Failed,
       "",
       400},
      {"two lengths", "POST /e HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", {}, R::Failed, "", 400},
      {"headers over the limit", "GET / HTTP/1.1\r\nX-Long: " + std::string(100, 'a') + "\r\n\r\n", small, R::Failed,
       "", 431},
      {"header bytes not yet a field", "GET / HTTP/1.1\r\nX" + std::string(100, 'a'), small, R::Failed, "", 431},
      {"length over the limit, nothing of it sent", "POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\n", small, R::Failed,
       "", 413},
      {"chunks over the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n5\r\nfghij\r\n",
       small, R::Failed, "abcde", 413},
      {"chunk extensions without end",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(70 * 1024, 'e'), small, R::Failed, "",
       413},
      {"incomplete", "GET / HTTP/1.1\r\nHost: x\r\n", {}, R::NeedMore, "", 0},
      {"chunk size over the limit, at its size line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n",
       small, R::Failed, "", 413},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", {}, R::Complete, "", 0},
      {"unsupported version", "GET / HTTP/9.9\r\nHost: x\r\n\r\n", {}, R::Failed, "", 505},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", {}, R::Failed, "", 505},
      {"lone LF line ends", "GET / HTTP/1.1\nHost: x\n\n", {}, R::Failed, "", 400},
      {"one lone LF among CR LF", "GET / HTTP/1.1\r\nHost: x\n\r\n", {}, R::Failed, "", 400},
      {"lone LF before the request line", "\nGET / HTTP/1.1\r\n\r\n", {}, R::Failed, "", 400},
      {"empty CR LF lines before the request line", "\r\nGET / HTTP/1.1\r\n\r\n", {}, R::Complete, "", 0},
      {"LF in a body is the body's", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na\nb", {}, R::Complete, "a\nb", 0},
      {"the next request's line ends are its own", first + "GET /b HTTP/1.1\n\n", {}, R::Complete, "", 0},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", {}, R::Failed, "", 400},
      {"blank inside a name", "GET / HTTP/1.1\r\nX A: x\r\n\r\n", {}, R::Failed, "", 400},
  };
  // The body is compared for failed requests too. It shows how much had been accepted at the point
  // of refusal.
  for (const Case& c : cases) {
    const ParsedRequest p = ParseAll(c.bytes, c.limits);
    EXPECT_EQ(p.result, c.result) << c.what;
    EXPECT_EQ(p.body, c.body) << c.what;
    EXPECT_EQ(p.status, c.status) << c.what;
  }
  // The first request is 17 + 9 + 2 = 28 bytes long. The parser must stop there, because a server
  // takes End() as the start of the next pipelined request.
  EXPECT_EQ(ParseAll(first + "GET /b HTTP/1.1\r\n\r\n").end, first.size());
}

TEST(HTTPRequestParserTest, ExpectContinueIgnoresLetterCase) {
  for (const char* value : {"100-continue", "100-Continue", "100-CONTINUE"}) {
    std::string bytes = std::string("POST / HTTP/1.1\r\nExpect: ") + value + "\r\nContent-Length: 3\r\n\r\n";
    HTTPRequestParser p;
    // The headers are complete and none of the 3 body bytes is there, so this is the moment at
    // which a client waits for the interim answer.
    EXPECT_EQ(p.Feed(reinterpret_cast<u8*>(bytes.data()), u32(bytes.size())), HTTPRequestParser::Result::ExpectContinue)
        << value;
    bytes += "abc";
    // The same buffer is passed again in full, now with the body. The append may have moved the
    // string, so the parser must remember offsets and not pointers between calls.
    EXPECT_EQ(p.Feed(reinterpret_cast<u8*>(bytes.data()), u32(bytes.size())), HTTPRequestParser::Result::Complete);
  }
  // Body already there, or HTTP/1.0: nobody waits for the interim answer.
  for (std::string bytes : {std::string("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"),
                            std::string("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n")}) {
    HTTPRequestParser p;
    // The first text is complete and the second needs more bytes. The loop only insists that
    // neither asks for an interim answer.
    EXPECT_NE(p.Feed(reinterpret_cast<u8*>(bytes.data()), u32(bytes.size())),
              HTTPRequestParser::Result::ExpectContinue);
  }
}

TEST(WebSocketFramesTest, AcceptValueAndClientFrames) {
  String accept;
  ComputeWebSocketAccept("dGhlIHNhbXBsZSBub25jZQ==", accept);  // the example of RFC 6455
  EXPECT_EQ(std::string(accept.c_str()), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(IsValidWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  // Twelve characters of base64 carry 9 bytes, and a WebSocket key has to carry 16.
  EXPECT_FALSE(IsValidWebSocketKey("bm90LWEta2V5"));

  // 0x81 is a final text frame, and 0x85 is the mask bit plus a length of 5. Four bytes of mask
  // and five of payload follow. The first payload byte is 0x7f xor 0x37 = 0x48, 'H'.
  u8 masked[] = {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
  WsFrame f;
  const char* why = nullptr;
  ASSERT_EQ(ReadClientFrame(masked, sizeof masked, 1024, f, why), WsReadResult::Frame);
  // The payload is unmasked in place, which is why it can be read from the same array. It starts
  // at offset 2 + 4 = 6.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(masked) + f.payloadOffset, f.payloadLength), "Hello");
  EXPECT_EQ(f.frameLength, sizeof masked);
  // Six bytes are the header and the mask without any payload, so the reader has to wait.
  EXPECT_EQ(ReadClientFrame(masked, 6, 1024, f, why), WsReadResult::NeedMore);

  // Each row breaks one rule: no mask bit, a reserved bit (0xC1), the unassigned opcode 3, and a
  // ping that is not final (0x09). The last announces 0xFFFFFFFF bytes in its 64-bit length and
  // must be refused from the header alone, without waiting for mask or payload.
  struct Bad {
    std::vector<u8> bytes;
    const char* why;
  } bad[] = {
      {{0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}, "unmasked client frame"},
      {{0xC1, 0x80, 0, 0, 0, 0}, "reserved bits set"},
      {{0x83, 0x80, 0, 0, 0, 0}, "unknown opcode"},
      {{0x09, 0x80, 0, 0, 0, 0}, "bad control frame"},
      {{0x82, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "frame too large"},
  };
  for (Bad& b : bad) {
    EXPECT_EQ(ReadClientFrame(b.bytes.data(), u32(b.bytes.size()), 1024, f, why), WsReadResult::Error) << b.why;
    EXPECT_STREQ(why, b.why);
  }
}

// ---- the server against real clients ----

// A client socket of the test on loopback, bound to the given local address. Nothing it does blocks
// for long, so that the test's thread drives the server in between.
struct RawClient {
  // Owned by this object and closed in the destructor. Copying is disabled below because two
  // owners would close the same descriptor twice.
  int fd = -1;
  bool connected = false;
  bool closed = false;  // the server closed or reset the connection
  std::string in;
  // rcvbuf / sndbuf: the socket's buffer sizes (0: the system's).
  RawClient(u16 port, const char* from = "127.0.0.1", int rcvbuf = 0, int sndbuf = 0) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    // Set before the connection is made, because the receive buffer influences the window agreed
    // in the TCP handshake.
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (sndbuf) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    sockaddr_in local{};
    // The local port stays 0, so the system picks one. Only the address is chosen, which lets one
    // machine appear as several clients, such as 127.0.0.2.
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port);
    // A failed bind skips the connect. The kernel completes a loopback connection from the listen
    // queue, so this does not wait for the server, which is driven by the same thread.
    connected = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  }
  ~RawClient() { close(fd); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // What fits now: the bytes sent, 0 when nothing fits, -1 once the connection is gone.
  long SendSome(const char* data, size_t length) {
    // Without MSG_NOSIGNAL a send on a closed connection would raise SIGPIPE and end the whole
    // test process.
    const ssize_t n = send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return long(n);
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  // Small requests: the socket's buffer takes them at once.
  void Send(const std::string& bytes) { EXPECT_EQ(SendSome(bytes.data(), bytes.size()), long(bytes.size())); }
  // Takes what has arrived.
  void Pump() {
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        in.append(buf, size_t(n));
        continue;
      }
      // Zero is an orderly close by the server, and an error other than "nothing there yet" counts
      // as a reset. In both cases the bytes received before it remain in "in".
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
      return;
    }
  }
};

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Continues behind each match, so overlapping matches are not counted. The part must not be
  // empty, because the search advances by its length.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

using SteadyClock = std::chrono::steady_clock;

// What a shell command printed (stdout and stderr together) and its exit status.
struct Ran {
  int status = -1;
  std::string output;
};

// The server is driven by the test's own thread: nothing is accepted, read or answered unless Run,
// Drive or Settle is working. Handlers therefore run on that thread and may touch the fixture's
// members without a lock.
class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetTest::EnsureConsoleRegistry();
    AsyncService::Init();
    HTTPServerRequestLogger.SetMinSeverity(LogSeverity::Warning);
    AddRoutes(m_server);
  }
  void TearDown() override {
    // The order matters. A held response belongs to a session of the server, so it is released
    // before the server stops. Upgraded sockets are the test's own and are destroyed while the
    // async service still exists.
    m_held.reset();
    m_server.Stop();
    m_wsSockets.clear();
    AsyncService::Shutdown();
  }

  void StartServer(HTTPServerSettings settings = {}) {
    settings.bindAddress = 0x7F000001;
    // Each start takes a fresh port, so a test that stops and restarts the server does not depend
    // on the old port being free again. Url and Nc read m_port and are only meaningful after this.
    m_port = NetTest::FreePort();
    ASSERT_TRUE(m_server.Start(m_port, settings));
  }

  void AddRoutes(HTTPServer& server) {
    server.Router().AddRoute(
        HTTPRequestMethod::GET, "/hello",
        [this](HTTPResponseHandle&& h) {
          m_sessionIds.push_back(h.Session()->Id());
          // Sampled whenever /hello runs, so the pipelining tests can check the highest fill level
          // seen, not just the level at the end.
          m_maxBuffered = std::max(m_maxBuffered, h.Session()->BufferedBytes());
          m_maxUnsent = std::max(m_maxUnsent, h.Session()->UnsentBytes());
          h.SetStatus(200);
          h.AppendBody("{\"hello\":\"world\"}");
        },
        "hello");
    server.Router().AddRoute(
        HTTPRequestMethod::POST, "/echo",
        [](HTTPResponseHandle&& h) {
          h.SetStatus(200);
          h.AddHeader("Content-Type: text/plain");
          h.AppendBody(h.Body());
        },
        "echo");
    server.Router().AddRoute(
        HTTPRequestMethod::GET, "/client",
        [](HTTPResponseHandle&& h) {
          // The host is held with its first part in the top byte: 0x7F000001 prints as 127.0.0.1.
          const Net::NetAddress a = h.ClientAddress();
          char text[32];
          std::snprintf(text, sizeof text, "%u.%u.%u.%u", a.host >> 24, (a.host >> 16) & 255, (a.host >> 8) & 255,
                        a.host & 255);
          h.SetStatus(200);
          h.AppendBody(text);
        },
        "client");
    // Answered later, from a deferred call: the response waits for the handle.
    server.Router().AddRoute(
        HTTPRequestMethod::GET, "/later",
        [](HTTPResponseHandle&& h) {
          // The handle is moved to the heap because the handler returns long before the answer is
          // ready. Deleting it in the deferred call is what completes the response.
          auto* held = new HTTPResponseHandle(std::move(h));
          AsyncService::Defer(
              [held] {
                held->SetStatus(200);
                held->AppendBody("late");
                delete held;
              },
              20);
        },
        "later");
    // Held by the test until it answers.
    server.Router().AddRoute(
        HTTPRequestMethod::GET, "/held",
        [this](HTTPResponseHandle&& h) { m_held = std::make_unique<HTTPResponseHandle>(std::move(h)); }, "held");
    // Registered through its own function rather than the router, so that the method, token and
    // peer checks apply before this handler is called.
    server.AddControlRoute(
        "/InitiateGracefulShutdown",
        [this](HTTPResponseHandle&& h) {
          ++m_shutdownCalls;
          h.SetStatus(200);
        },
        "shutdown");
    server.Router().AddRoute(
        HTTPRequestMethod::GET, "/ws",
        [this](HTTPResponseHandle&& h) {
          // The callback receives the session so that it can take over the socket. "proto" is the
          // subprotocol the server names in its answer.
          h.AcceptWebSocket([this](HTTPServerSession& s) { AdoptWebSocket(s); }, "proto");
        },
        "ws");
  }

  // Runs the command on another thread while this one drives the server.
  Ran Run(const std::string& command) {
    Ran ran;
    std::atomic<bool> done{false};
    std::thread t([&] {
      // Joining stderr to the output makes curl's -v trace searchable. In a pipeline the
      // redirection applies to the last command.
      FILE* f = popen((command + " 2>&1").c_str(), "r");
      char buf[4096];
      size_t n;
      while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) ran.output.append(buf, n);
      ran.status = f ? pclose(f) : -1;
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      AsyncService::Poll(2);
      m_server.Update();
    }
    t.join();
    EXPECT_TRUE(done) << command;
    return ran;
  }

  // Drives the server until done() holds; false when it did not within ms (a hang guard).
  bool Drive(const std::function<bool()>& done, int ms = 10000) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (SteadyClock::now() > deadline) return false;
      AsyncService::Poll(2);
      m_server.Update();
    }
    return true;
  }
  void Settle(int ms) {
    // The condition never holds, so the server is driven for the full time. This is used to show
    // that something does not happen.
    Drive([] { return false; }, ms);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::string Nc(const std::string& bytes) const {
    // printf with the bytes as its format; nc -N closes its side at the end of the input.
    std::string quoted;
    // A single quote ends the quoted shell text, so each one is written as an escaped quote
    // between two quoted pieces. Since printf reads the bytes as its format, callers write line
    // ends as \\r\\n and must avoid a bare percent sign.
    for (char c : bytes) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "printf '" + quoted + "' | nc -N -w 5 127.0.0.1 " + std::to_string(m_port);
  }

  // The test side of an upgraded connection: answers WebSocket pings and the "ping" message, and
  // closes on a protocol error.
  struct WsPeer {
    AsyncSocket socket;
    std::vector<u8> in;
    Vector<u8> out;
    // At most one write is under way. Answers produced meanwhile collect in out and leave with the
    // next write, which keeps the frames in order.
    bool writing = false;
    bool closing = false;  // close once what is queued is written
    u8 buffer[4096];
  };
  void AdoptWebSocket(HTTPServerSession& s) {
    auto peer = std::make_unique<WsPeer>();
    WsPeer* p = peer.get();
    // A client may send its first frames together with the upgrade request. The session has
    // already read those bytes, so they are copied out before the socket is taken away from it.
    const StringView early = s.PendingBytes();
    p->in.assign(early.ptr, early.ptr + early.len);
    p->socket = s.TakeSocket();
    m_wsSockets.push_back(std::move(peer));
    AsyncService::SocketRead(p->socket, {p->buffer, sizeof p->buffer},
                             [this, p](AsyncSocket&, i32 st, const AsyncReadBuffer& b, i32 n) {
                               if (st < 0) {
                                 // The connection has ended. While a write is pending the socket
                                 // must stay, and the reset is left to the ServeFrames call that
                                 // follows that write.
                                 p->closing = true;
                                 if (!p->writing) p->socket.Reset();
                                 return;
                               }
                               p->in.insert(p->in.end(), b.data, b.data + n);
                               ServeFrames(p);
                             });
    // Handles the early bytes at once: if the client waits for an answer to them, no further read
    // would ever trigger it.
    ServeFrames(p);
  }
  // Turns each complete frame into queued answers, then either closes or starts one write. It runs
  // after the upgrade, after each read and after each write, so it must cope with having no new
  // input.
  void ServeFrames(WsPeer* p) {
    for (;;) {
      WsFrame f;
      const char* why = nullptr;
      const WsReadResult r = ReadClientFrame(p->in.data(), u32(p->in.size()), 64 * 1024, f, why);
      if (r == WsReadResult::NeedMore) break;
      if (r == WsReadResult::Error) {
        m_wsErrors.push_back(why);
        // Close codes travel with the high byte first: 0x03EA is 1002.
        const u8 code[2] = {0x03, 0xEA};  // 1002, protocol error
        AppendServerFrame(WsOpcode::Close, code, 2, p->out);
        // The bad frame is dropped. Otherwise the call that follows the write would parse it again
        // and queue a second Close.
        p->in.clear();
        p->closing = true;
        break;
      }
      const std::string payload(reinterpret_cast<char*>(p->in.data()) + f.payloadOffset, f.payloadLength);
      if (f.opcode == WsOpcode::Ping) AppendServerFrame(WsOpcode::Pong, payload.data(), u32(payload.size()), p->out);
      if (f.opcode == WsOpcode::Text && payload == "ping") AppendServerFrame(WsOpcode::Text, "pong", 4, p->out);
      if (f.opcode == WsOpcode::Close) {
        AppendServerFrame(WsOpcode::Close, payload.data(), u32(payload.size()), p->out);
        p->closing = true;
      }
      // The payload was copied above, so its frame can go now, and the next frame moves to the
      // front where the reader expects it.
      p->in.erase(p->in.begin(), p->in.begin() + f.frameLength);
    }
    // The socket may have been reset while frames were still being handled, and then there is
    // nothing left to write to.
    if (!p->socket) return;
    // A Close frame that is still queued or being written keeps the socket open, so the client
    // gets the reason before the connection ends.
    if (!p->writing && p->out.Empty() && p->closing) {
      p->socket.Reset();
      return;
    }
    if (!p->writing && !p->out.Empty()) {
      p->writing = true;
      // The write uses memory that must stay put until it completes, while out may grow in the
      // meantime. The queued bytes therefore move to a block of their own, which the completion
      // deletes.
      auto* chunk = new Vector<u8>(std::move(p->out));
      p->out = Vector<u8>();
      AsyncService::SocketWrite(p->socket, chunk->Data(), chunk->Size(), 5000, [this, p, chunk](AsyncSocket&, i32) {
        delete chunk;
        p->writing = false;
        ServeFrames(p);
      });
    }
  }

  HTTPServer m_server;
  u16 m_port = 0;
  // One entry for each run of the /hello handler, so the size doubles as the number of requests
  // answered there.
  std::vector<i64> m_sessionIds;
  // The most a session held when /hello ran: request bytes, and answer bytes its client had not taken.
  u32 m_maxBuffered = 0;
  u32 m_maxUnsent = 0;
  // Setting it to null releases the response, and that is what sends the answer.
  std::unique_ptr<HTTPResponseHandle> m_held;
  int m_shutdownCalls = 0;
  std::vector<std::unique_ptr<WsPeer>> m_wsSockets;
  // The frame reader's own words for each refused frame.
  std::vector<std::string> m_wsErrors;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each row names text that must and must not occur in the status line, headers and body, which
// curl's -i prints together. The hello body is 17 characters long. HEAD is listed as allowed
// wherever GET is, and a method without a handler gets 405 with the list, not 404.
TEST_F(HTTPServerTest, CurlMethodsAndStatuses) {
  StartServer();
  struct Case {
    std::string args;
    std::string path;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"",
       "/hello",
       {"HTTP/1.1 200 OK", "Content-Length: 17", "{\"hello\":\"world\"}", "Connection: keep-alive",
        "Access-Control-Allow-Origin: *\r\n"},
       {}},
      {"",
       "/missing",
       {"HTTP/1.1 404 Not found", "{\"status\":\"404 Not found\"}", "Access-Control-Allow-Origin: *"},
       {}},
      {"-X POST", "/hello", {"HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD, OPTIONS"}, {}},
      {"-I", "/hello", {"HTTP/1.1 200 OK", "Content-Length: 17"}, {}},
      {"-X OPTIONS",
       "/echo",
       {"HTTP/1.1 200 OK", "Allow: POST, OPTIONS", "Access-Control-Allow-Methods: POST, OPTIONS",
        "Access-Control-Allow-Private-Network: true\r\n", "Access-Control-Allow-Origin: *\r\n"},
       {"get", "post"}},
      {"--http1.0", "/hello", {"HTTP/1.1 200 OK", "Connection: close"}, {"keep-alive"}},
      {"", "/later", {"HTTP/1.1 200 OK", "late"}, {}},
      {"-X POST -H 'Content-Type: text/plain' --data-binary abc",
       "/echo",
       {"Content-Type: text/plain", "\r\n\r\nabc"},
       {"text/json"}},
      {"-H 'Transfer-Encoding: chunked' --data-binary chunked-body", "/echo", {"\r\n\r\nchunked-body"}, {}},
  };
  for (const Case& c : cases) {
    const Ran r = Run("curl -s -i --max-time 10 " + c.args + " " + Url(c.path));
    EXPECT_EQ(r.status, 0) << c.args << " " << c.path;
    for (const std::string& p : c.present)
      EXPECT_TRUE(Has(r.output, p)) << c.path << " lacks " << p << "\n" << r.output;
    for (const std::string& a : c.absent) EXPECT_FALSE(Has(r.output, a)) << c.path << " has " << a << "\n" << r.output;
  }
}

TEST_F(HTTPServerTest, KeepAliveAndPipelining) {
  StartServer();
  // Two URLs in one curl run share the connection.
  const Ran two = Run("curl -s -v --max-time 10 " + Url("/hello") + " " + Url("/hello"));
  EXPECT_EQ(two.status, 0);
  ASSERT_EQ(m_sessionIds.size(), 2u) << two.output;
  // Equal session ids prove the reuse on the server's side; curl's own message below is the
  // client's view of it.
  EXPECT_EQ(m_sessionIds[0], m_sessionIds[1]);
  // The wording depends on the curl release, so either form is accepted.
  EXPECT_TRUE(Has(two.output, "Re-using existing connection") || Has(two.output, "Reusing existing connection"));

  // Three requests in one write are answered in order on the one connection; the last closes it.
  m_sessionIds.clear();
  // The bytes go out in one piece, so later requests are already buffered while the first is being
  // answered. The server has to go on from its buffer without waiting for another read.
  const Ran piped =
      Run(Nc("HEAD /hello HTTP/1.1\\r\\nHost: a\\r\\n\\r\\n"
             "GET /hello HTTP/1.1\\r\\nHost: a\\r\\n\\r\\n"
             "POST /echo HTTP/1.1\\r\\nHost: a\\r\\nContent-Length: 6\\r\\n\\r\\nsecond"
             "GET /missing HTTP/1.1\\r\\nHost: a\\r\\nConnection: close\\r\\n\\r\\n"));
  const size_t first = piped.output.find("{\"hello\":\"world\"}");
  const size_t second = piped.output.find("\r\n\r\nsecond");
  const size_t third = piped.output.find("404 Not found");
  ASSERT_NE(first, std::string::npos) << piped.output;
  ASSERT_NE(second, std::string::npos) << piped.output;
  ASSERT_NE(third, std::string::npos) << piped.output;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // The HEAD answer names the GET body's length but carries none: the next status line follows its
  // blank line at once.
  const size_t headEnd = piped.output.find("\r\n\r\n");
  ASSERT_NE(headEnd, std::string::npos);
  EXPECT_TRUE(Has(piped.output.substr(0, headEnd), "Content-Length: 17")) << piped.output;
  // The 4 steps over the blank line, and 15 is the length of the expected status text. A body
  // after the HEAD answer would stand at this position.
  EXPECT_EQ(piped.output.compare(headEnd + 4, 15, "HTTP/1.1 200 OK"), 0) << piped.output;
  EXPECT_TRUE(NetTest::PollUntil([&] { return m_server.SessionCount() == 0; }));
}

TEST_F(HTTPServerTest, LogLinesKeepTheQueryValuesOut) {
  NetTest::LogCatcher logs;
  // The request and response lines are below the fixture's Warning level, so it is lowered while
  // they are needed and put back before the checks.
  HTTPServerRequestLogger.SetMinSeverity(LogSeverity::Debug);
  StartServer();
  // A request answered, one refused by its parser and one a client gave up on all carry their URL to
  // a log line.
  const Ran ok = Run("curl -s --max-time 10 '" + Url("/hello?Expires=17&Signature=s1gn3d&t0ken") + "'");
  EXPECT_EQ(ok.status, 0);
  // The bad Content-Length comes after the URL, so the parser already knows the URL when it fails
  // and the error line includes it.
  Run(Nc("GET /hello?key=s1gn3d HTTP/1.1\\r\\nHost: a\\r\\nContent-Length: x\\r\\n\\r\\n"));
  HTTPServerRequestLogger.SetMinSeverity(LogSeverity::Warning);
  EXPECT_EQ(logs.CountAny("s1gn3d"), 0);
  EXPECT_EQ(logs.CountAny("t0ken"), 0);
  // Names stay and values become a star. The last part has no "=", so it could be a value itself
  // and is replaced whole.
  EXPECT_EQ(logs.CountAny("/hello?Expires=*&Signature=*&*"), 2);  // the request and its response
  EXPECT_EQ(logs.Count(LOG_ERROR, "/hello?key=*"), 1);             // parsing failed
}

TEST_F(HTTPServerTest, ExpectContinueInAnyLetterCase) {
  StartServer();
  for (const char* expect : {"100-continue", "100-Continue"}) {
    // curl would send the body on its own after 5 seconds. The trace must therefore show the 100
    // line, since a 200 alone would not prove that the interim answer was sent.
    const Ran r = Run(std::string("curl -s -v --max-time 10 --expect100-timeout 5 -H 'Expect: ") + expect +
                      "' --data-binary 0123456789 " + Url("/echo"));
    EXPECT_TRUE(Has(r.output, "HTTP/1.1 100")) << expect << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, "HTTP/1.1 200 OK")) << r.output;
    EXPECT_TRUE(Has(r.output, "0123456789")) << r.output;
  }
}

// A refusal is still a proper answer: the status goes out first and then the connection closes,
// because the start of a next request can no longer be found. The chunk size 200000 is
// hexadecimal, which makes it 2097152 bytes.
TEST_F(HTTPServerTest, RefusedRequestsAreAnsweredThenClosed) {
  StartServer();
  NetTest::LogCatcher logs;
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      {"BAD\\r\\n\\r\\n", "400 Bad Request"},
      {"POST /echo HTTP/1.1\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\nZZ\\r\\n", "400 Bad Request"},
      {"POST /echo HTTP/1.1\\r\\nContent-Length: 2000000\\r\\n\\r\\n", "413 Payload Too Large"},
      {"GET /hello HTTP/1.1\\r\\nX-Big: " + std::string(20000, 'a') + "\\r\\n\\r\\n",
       "431 Request Header Fields Too Large"},
      // Refused at the size line, not after the client sent the chunk (or at the session's timeout).
      {"POST /echo HTTP/1.1\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n200000\\r\\n", "413 Payload Too Large"},
      {"GET /hello HTTP/9.9\\r\\nHost: a\\r\\n\\r\\n", "505 HTTP Version Not Supported"},
      {"GET /hello HTTP/1.1\\nHost: a\\n\\n", "400 Bad Request"},
      {"GET /hello HTTP/1.1\\r\\nHost : a\\r\\n\\r\\n", "400 Bad Request"},
  };
  for (const Case& c : cases) {
    const Ran r = Run(Nc(c.request));
    EXPECT_TRUE(Has(r.output, "HTTP/1.1 " + c.status)) << c.status << "\n" << r.output.substr(0, 300);
    EXPECT_TRUE(Has(r.output, "Connection: close")) << r.output.substr(0, 300);
  }
  EXPECT_TRUE(NetTest::PollUntil([&] { return m_server.SessionCount() == 0; }));
  // Each refusal is on record with what the parser said.
  EXPECT_EQ(logs.Count(LOG_ERROR, "HTTPServer: parsing failed"), int(std::size(cases)));
  EXPECT_EQ(logs.Count(LOG_ERROR, "http_errno=HPE_INVALID_METHOD"), 1);
  EXPECT_EQ(logs.Count(LOG_ERROR, "http_errno=HPE_INVALID_CHUNK_SIZE"), 1);
  // curl's own large upload waits for the interim answer and gets the refusal instead.
  NetTest::TempDir dir;
  const std::string big = dir.File("big.bin");
  ASSERT_TRUE(NetTest::Run("head -c 2000000 /dev/zero > " + big));
  const Ran r = Run("curl -s -i --max-time 10 --data-binary @" + big + " " + Url("/echo"));
  EXPECT_TRUE(Has(r.output, "HTTP/1.1 413")) << r.output.substr(0, 300);
}

TEST_F(HTTPServerTest, SlowRequestsTimeOutFromTheStartOfWaiting) {
  NetTest::LogCatcher logs;
  nettest::SetVar("HTTPServer.SessionTimeout", "1");
  StartServer();
  // Bytes that keep trickling in do not extend the time.
  RawClient slow(m_port);
  slow.Send("GET /hello HTTP/1.1\r\n");
  auto next = SteadyClock::now();
  EXPECT_TRUE(Drive([&] {
    if (SteadyClock::now() >= next) {
      // The send may fail once the server has closed, which is expected here. That is why SendSome
      // is used and its result ignored.
      slow.SendSome("X-A: b\r\n", 8);
      next += std::chrono::milliseconds(300);
    }
    slow.Pump();
    return slow.closed;
  }));
  EXPECT_EQ(slow.in, "");  // closed without an answer
  EXPECT_EQ(logs.Count(LOG_WARNING, "OnSessionTimeout"), 1);
  EXPECT_EQ(logs.Count(LOG_WARNING, "waiting=request"), 1);
  EXPECT_EQ(m_server.SessionCount(), 0u);
  // Settings are shared by the whole process, so the usual value is put back for later tests.
  nettest::SetVar("HTTPServer.SessionTimeout", "90");
}

TEST_F(HTTPServerTest, HeadersAreDueSoonAfterTheRequestBegins) {
  NetTest::LogCatcher logs;
  // Only the header time-out is shortened. The session time-out stays at 90 seconds, so a close
  // within the 8 seconds allowed below can only come from the new limit.
  nettest::SetVar("HTTPServer.HeaderTimeout", "1");
  StartServer();
  struct Case {
    const char* what;
    bool trickle;
  } cases[] = {{"a header line every 200 ms", true}, {"a connection that says nothing", false}};
  for (const Case& c : cases) {
    RawClient slow(m_port);
    if (c.trickle) slow.Send("GET /hello HTTP/1.1\r\n");
    const auto start = SteadyClock::now();
    auto next = start;
    EXPECT_TRUE(Drive(
        [&] {
          if (c.trickle && SteadyClock::now() >= next) {
            slow.SendSome("X-A: b\r\n", 8);
            next += std::chrono::milliseconds(200);
          }
          slow.Pump();
          return slow.closed;
        },
        8000))
        << c.what;  // the session time-out (90 s) is far off
    // Without a lower bound a server that closed at once would pass as well. 900 ms rather than
    // 1000 leaves room for the moment at which each side starts counting.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(900)) << c.what;
    EXPECT_EQ(slow.in, "") << c.what;
  }
  EXPECT_EQ(logs.Count(LOG_WARNING, "waiting=headers"), 2);

  // Between requests a kept connection may idle past that time: the deadline starts with a request.
  RawClient kept(m_port);
  kept.Send("GET /hello HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(Drive([&] {
    kept.Pump();
    return Has(kept.in, "{\"hello\":\"world\"}");
  }));
  // Idles for longer than the 1 second limit, after an answer and before the next request has
  // begun.
  Settle(1500);
  kept.Pump();
  EXPECT_FALSE(kept.closed);
  kept.Send("GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(Drive([&] {
    kept.Pump();
    return kept.closed;
  }));
  // Both answers arrived on the same connection, so it survived the pause and was still usable.
  EXPECT_EQ(Occurrences(kept.in, "{\"hello\":\"world\"}"), 2u) << kept.in;
  nettest::SetVar("HTTPServer.HeaderTimeout", "10");
}

TEST_F(HTTPServerTest, OneAddressHoldsAtMostItsShareOfSessions) {
  NetTest::LogCatcher logs;
  nettest::SetVar("HTTPServer.MaxConnectionsPerAddress", "2");
  struct Case {
    bool fromProxy;  // a configured proxy speaks for many clients: not limited
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    HTTPServerSettings settings;
    if (c.fromProxy) settings.trustedProxies.EmplaceBack(0x7F000001u);
    StartServer(settings);
    RawClient first(m_port), second(m_port);
    // Both sessions must be registered before the third client connects, or the third might be
    // counted as one of the first two.
    ASSERT_TRUE(Drive([&] { return m_server.SessionCount() == 2; }));
    RawClient third(m_port);
    // Another address is not held back by this one.
    RawClient other(m_port, "127.0.0.2");
    ASSERT_TRUE(other.connected);
    other.Send("GET /hello HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(Drive([&] {
      other.Pump();
      third.Pump();
      // The dropped client sees a close, but in the proxy case nothing visible happens to the
      // third one, so the number of sessions is awaited instead.
      return Has(other.in, "{\"hello\":\"world\"}") && (c.fromProxy ? m_server.SessionCount() == 4 : third.closed);
    }));
    // Gives a wrong late close the chance to show before the final state is checked.
    Settle(50);
    third.Pump();
    EXPECT_EQ(third.closed, !c.fromProxy);
    EXPECT_EQ(m_server.SessionCount(), c.fromProxy ? 4u : 3u);
    m_server.Stop();
  }
  // One entry over both rounds: the proxy round must not log a refusal.
  EXPECT_EQ(logs.Count(LOG_ERROR, "too many sessions from one address, dropping connection"), 1);
  EXPECT_EQ(logs.Count(LOG_ERROR, "address=127.0.0.1"), 1);
  nettest::SetVar("HTTPServer.MaxConnectionsPerAddress", "64");
}

TEST_F(HTTPServerTest, AFullTableClosesTheLongestWaitingSession) {
  NetTest::LogCatcher logs;
  nettest::SetVar("HTTPServer.MaxConnections", "2");
  StartServer();
  RawClient idle(m_port);  // connected and silent
  // Waiting for each session in turn fixes the order of arrival, so it is certain that the silent
  // client has waited longest.
  ASSERT_TRUE(Drive([&] { return m_server.SessionCount() == 1; }));
  RawClient partial(m_port);
  partial.Send("GET /hello HTTP/1.1\r\n");
  ASSERT_TRUE(Drive([&] { return m_server.SessionCount() == 2; }));
  // Full: the newcomer gets in and the session that waited longest makes room.
  RawClient fresh(m_port);
  fresh.Send("GET /hello HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_TRUE(Drive([&] {
    idle.Pump();
    fresh.Pump();
    return idle.closed && Has(fresh.in, "{\"hello\":\"world\"}");
  }));
  // The session with half a request is younger, so it must survive the eviction.
  partial.Pump();
  EXPECT_FALSE(partial.closed);
  EXPECT_EQ(logs.Count(LOG_WARNING, "m_sessions is full, closing the longest waiting"), 1);
  m_server.Stop();

  // A table of sessions whose requests are all being handled refuses the newcomer.
  nettest::SetVar("HTTPServer.MaxConnections", "1");
  StartServer();
  RawClient busy(m_port);
  busy.Send("GET /held HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(Drive([&] { return m_held != nullptr; }));
  RawClient refused(m_port);
  EXPECT_TRUE(Drive([&] {
    refused.Pump();
    return refused.closed;
  }));
  EXPECT_EQ(refused.in, "");
  EXPECT_EQ(logs.Count(LOG_ERROR, "m_sessions is full, dropping connection"), 1);
  // Releasing the held response shows that the busy session was not harmed by the refusal: its
  // answer still arrives.
  m_held->SetStatus(200);
  m_held.reset();
  EXPECT_TRUE(Drive([&] {
    busy.Pump();
    return Has(busy.in, "HTTP/1.1 200 OK");
  }));
  nettest::SetVar("HTTPServer.MaxConnections", "4096");
}

TEST_F(HTTPServerTest, ArgumentsOutliveTheRequestBufferGrowing) {
  StartServer();
  RawClient c(m_port);
  // The query covers a plain value, one with an escaped blank and a name without a value, which
  // becomes an empty text.
  c.Send("GET /held?v=hello&w=a%20b&x HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(Drive([&] { return m_held != nullptr; }));
  // A pipelined request arrives while the handler holds the first: the request buffer grows (and
  // moves) under it.
  c.Send("GET /hello HTTP/1.1\r\nHost: a\r\nX-Pad: " + std::string(12000, 'p') + "\r\nConnection: close\r\n\r\n");
  Settle(100);
  std::string seen;
  for (const URLArgument& a : m_held->Arguments()) seen += nettest::Str(a.name) + "=" + nettest::Str(a.value) + ";";
  EXPECT_EQ(seen, "v=hello;w=a b;x=;");
  m_held->SetStatus(200);
  // The arguments are read once more and go into the body, so the client's side confirms them too.
  // The pipelined request is answered only after this response is released.
  m_held->AppendBody(m_held->Argument("v"));
  m_held->AppendBody("|");
  m_held->AppendBody(m_held->Argument("w"));
  m_held.reset();
  EXPECT_TRUE(Drive([&] {
    c.Pump();
    return c.closed;
  }));
  EXPECT_TRUE(Has(c.in, "\r\n\r\nhello|a b")) << c.in.substr(0, 400);
  EXPECT_TRUE(Has(c.in, "{\"hello\":\"world\"}"));
}

TEST_F(HTTPServerTest, AnswersTheClientDoesNotTakeStopTheReading) {
  // Twenty thousand answers through a small socket buffer take seconds in the sanitizer build and
  // longer on a loaded machine: the waits below only stop a hang.
  constexpr int kLoadedMachineMs = 60000;
  NetTest::LogCatcher logs;
  HTTPServerSettings settings;
  // The server stops reading a client once its unsent answers reach 32 KB, and gives up on it when
  // they do not drain for 2 seconds.
  settings.maxUnsentAnswerBytes = 32 * 1024;
  settings.writeTimeoutMs = 2000;
  StartServer(settings);
  std::string batch;
  for (int i = 0; i < 100; ++i) batch += "GET /hello HTTP/1.1\r\nHost: a\r\n\r\n";
  // Pipelines requests for as long as the server reads them.
  auto pipeline = [&batch](RawClient& c, size_t& at, u64& sent) {
    for (;;) {
      const long n = c.SendSome(batch.data() + at, batch.size() - at);
      if (n <= 0) return;
      sent += u64(n);
      at = (at + size_t(n)) % batch.size();
    }
  };

  // Never reads: once its answers wait in the connection it is not read, and when they do not drain
  // for the write time-out it is closed.
  {
    // Small buffers on the client's side fill quickly, so the server feels the missing reader
    // early.
    RawClient c(m_port, "127.0.0.1", 4096, 16384);
    ASSERT_TRUE(Drive([&] { return m_server.SessionCount() == 1; }));
    size_t at = 0;
    u64 sent = 0;
    EXPECT_TRUE(Drive(
        [&] {
          pipeline(c, at, sent);
          return m_server.SessionCount() == 0;
        },
        kLoadedMachineMs));
    EXPECT_LT(sent, 4u * 1024 * 1024);  // what the socket buffers and one read-ahead hold
    EXPECT_EQ(logs.Count(LOG_ERROR, "HTTPServer: write failed"), 1);
  }

  // Reads late: the server waits for it and then answers every request.
  {
    RawClient c(m_port, "127.0.0.1", 4096, 16384);
    std::string all;
    // 200 batches of 100 requests and the closing one make the 20001 answers counted below.
    for (int i = 0; i < 200; ++i) all += batch;
    all += "GET /hello HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    size_t at = 0;
    auto send = [&] {
      while (at < all.size()) {
        const long n = c.SendSome(all.data() + at, all.size() - at);
        if (n <= 0) return;
        at += size_t(n);
      }
    };
    const auto start = SteadyClock::now();
    // The result is ignored: the condition is only a clock, which lets the client send for half a
    // second without reading anything.
    Drive(
        [&] {
          send();
          return SteadyClock::now() - start > std::chrono::milliseconds(500);
        },
        1000);
    // It waited for the client instead of answering on into the connection.
    EXPECT_LT(m_sessionIds.size(), 5000u);
    EXPECT_TRUE(Drive(
        [&] {
          send();
          c.Pump();
          return c.closed;
        },
        kLoadedMachineMs));
    EXPECT_EQ(Occurrences(c.in, "HTTP/1.1 200 OK"), 20001u);
    // Still the single failure of the first client. Waiting for a slow reader must not turn into a
    // write error as long as it starts to read in time.
    EXPECT_EQ(logs.Count(LOG_ERROR, "HTTPServer: write failed"), 1);
  }
}

TEST_F(HTTPServerTest, ClientsThatPipelineAndNeverReadAreHeldToTheBoundThenClosed) {
  constexpr int kLoadedMachineMs = 60000;  // a hang guard only
  NetTest::LogCatcher logs;
  HTTPServerSettings settings;
  settings.writeTimeoutMs = 2000;
  StartServer(settings);
  std::string batch;
  for (int i = 0; i < 200; ++i) batch += "GET /hello HTTP/1.1\r\nHost: a\r\n\r\n";
  // The system's socket buffers, as an attacker has them.
  constexpr int kClients = 32;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<RawClient>(m_port));
  ASSERT_TRUE(Drive([&] { return m_server.SessionCount() == u32(kClients); }));
  std::vector<size_t> at(kClients, 0);
  std::vector<bool> gone(kClients, false);
  EXPECT_TRUE(Drive(
      [&] {
        for (int i = 0; i < kClients; ++i) {
          // Each client sends until its socket is full and then yields to the next. One that was
          // closed is marked and left alone.
          while (!gone[i]) {
            const long n = clients[i]->SendSome(batch.data() + at[i], batch.size() - at[i]);
            if (n < 0) gone[i] = true;
            if (n <= 0) break;
            at[i] = (at[i] + size_t(n)) % batch.size();
          }
        }
        return m_server.SessionCount() == 0;
      },
      kLoadedMachineMs));
  // Answers were given until the clients stopped taking them ...
  EXPECT_GT(m_sessionIds.size(), size_t(kClients) * 1000);
  // ... while each session kept at most the request, a read-ahead of 64 KB and one read of 64 KB,
  // and never answered on past the bound of unsent answers (by more than one answer).
  EXPECT_LE(m_maxBuffered, 2u * 64 * 1024 + 1024);
  EXPECT_LE(m_maxUnsent, settings.maxUnsentAnswerBytes + 1024);
  // Each was closed once its answers stopped draining for the write time-out.
  EXPECT_EQ(logs.Count(LOG_ERROR, "HTTPServer: write failed"), kClients);
}

TEST_F(HTTPServerTest, ProxyHeadersOnlyFromConfiguredProxies) {
  struct Case {
    bool trusted;
    std::string headers;
    std::string client;
  } cases[] = {
      {true, "-H 'X-Forwarded-For: 10.0.0.1, 10.0.0.2'", "10.0.0.2"},
      {true, "-H 'X-Real-IP: 10.1.2.3'", "10.1.2.3"},
      {true, "-H 'X-Forwarded-For: localhost'", "127.0.0.1"},
      {true, "-H 'X-Forwarded-For: 10.0.0.1.5'", "127.0.0.1"},
      {false, "-H 'X-Forwarded-For: 10.0.0.1'", "127.0.0.1"},
      {false, "-H 'X-Real-IP: 10.1.2.3'", "127.0.0.1"},
  };
  for (const Case& c : cases) {
    HTTPServerSettings settings;
    if (c.trusted) settings.trustedProxies.EmplaceBack(0x7F000001u);
    StartServer(settings);
    const Ran r = Run("curl -s --max-time 10 " + c.headers + " " + Url("/client"));
    EXPECT_EQ(r.output, c.client) << c.headers;
    m_server.Stop();
  }
}

// The method is checked before the token, so GET and PUT get 405 whatever they carry. The token
// must match in full: one extra letter is refused like a wrong word. A preflight is answered with
// 200 but without the headers that would let a web page call the route.
TEST_F(HTTPServerTest, ControlRoutesNeedPostTheTokenAndALocalPeer) {
  HTTPServerSettings settings;
  settings.controlToken.Assign("s3cret-token");
  settings.corsOrigin.Assign("https://ops.example");
  StartServer(settings);
  struct Case {
    std::string args;
    std::string status;
  } cases[] = {
      {"", "405"},
      {"-X PUT -H 'Authorization: Bearer s3cret-token'", "405"},
      {"-X POST", "401"},
      {"-X POST -H 'Authorization: Bearer wrong'", "401"},
      {"-X POST -H 'Authorization: Bearer s3cret-tokenX'", "401"},
      {"-X POST -H 'Authorization: Bearer s3cret-token'", "200"},
      {"-X OPTIONS", "200"},
  };
  for (const Case& c : cases) {
    const Ran r = Run("curl -s -i --max-time 10 " + c.args + " " + Url("/InitiateGracefulShutdown?time=5"));
    EXPECT_TRUE(Has(r.output, "HTTP/1.1 " + c.status)) << c.args << "\n" << r.output;
    EXPECT_FALSE(Has(r.output, "Access-Control-Allow-Origin")) << c.args;
    EXPECT_FALSE(Has(r.output, "Private-Network")) << c.args;
  }
  // Seven requests and one call: neither the refused ones nor the OPTIONS request reached the
  // handler.
  EXPECT_EQ(m_shutdownCalls, 1);
  // Ordinary routes name the configured origin.
  const Ran hello = Run("curl -s -i --max-time 10 " + Url("/hello"));
  EXPECT_TRUE(Has(hello.output, "Access-Control-Allow-Origin: https://ops.example")) << hello.output;

  // Without a token configured nobody gets in.
  m_server.Stop();
  StartServer();
  // An empty bearer value against an unset token must not count as a match. The answer is 403 and
  // not 401, since no credential could succeed.
  const Ran none =
      Run("curl -s -i --max-time 10 -X POST -H 'Authorization: Bearer ' " + Url("/InitiateGracefulShutdown"));
  EXPECT_TRUE(Has(none.output, "HTTP/1.1 403")) << none.output;
  EXPECT_EQ(m_shutdownCalls, 1);
}

TEST_F(HTTPServerTest, WebSocketClientUpgradesAndGetsThePong) {
  StartServer();
  NetTest::TempDir dir;
  const std::string script = dir.File("ws.py");
  {
    std::ofstream f(script);
    f << "import asyncio, sys, websockets\n"
         "async def main():\n"
         "    async with websockets.connect(sys.argv[1], subprotocols=['proto']) as ws:\n"
         "        assert ws.subprotocol == 'proto', ws.subprotocol\n"
         "        pong = await ws.ping(b'hi')\n"
         "        await asyncio.wait_for(pong, 5)\n"
         "        await ws.send('ping')\n"
         "        print('got', await asyncio.wait_for(ws.recv(), 5))\n"
         "asyncio.run(main())\n";
  }
  // The script's asserts turn a missing subprotocol or pong into a non-zero exit status, so the
  // status check covers them.
  const Ran r = Run("/usr/bin/python3 " + script + " ws://127.0.0.1:" + std::to_string(m_port) + "/ws");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r.output, "got pong")) << r.output;
  EXPECT_TRUE(m_wsErrors.empty());
  EXPECT_EQ(m_server.SessionCount(), 0u);  // the connection left the server

  // A client frame without a mask is refused with close code 1002; a wrong version gets 426.
  const Ran raw = Run(Nc("GET /ws HTTP/1.1\\r\\nHost: a\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n"
                         "\\201\\004ping") +
                      " | od -An -tx1 | tr -d ' \\n'");
  // od prints the answer as one run of hex digits: 88 for Close, 02 for its length and 03ea for
  // the code.
  EXPECT_TRUE(Has(raw.output,
                  "88"
                  "0203ea"))
      << raw.output;  // Close frame, 2 bytes, 1002
  ASSERT_EQ(m_wsErrors.size(), 1u);
  EXPECT_EQ(m_wsErrors[0], "unmasked client frame");
  const Ran accept =
      Run(Nc("GET /ws HTTP/1.1\\r\\nHost: a\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n"));
  EXPECT_TRUE(Has(accept.output, "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=")) << accept.output;
  const Ran old =
      Run(Nc("GET /ws HTTP/1.1\\r\\nHost: a\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 8\\r\\n\\r\\n"));
  // The client offers version 8. The 426 tells it that another version is required, which a plain
  // 400 would not.
  EXPECT_TRUE(Has(old.output, "HTTP/1.1 426")) << old.output;
}

TEST_F(HTTPServerTest, AnswersAreCountedInStatsdAndTheMetricsRegistry) {
  nettest::UdpCollector collector;
  // Address and switch are set before the statsd client starts, so it reports to the collector
  // from the first metric on.
  nettest::SetVar("statsd_addr", collector.Address().c_str());
  nettest::SetVar("statsd_enabled", "1");
  StatsdClient::Start(2);
  MetricsRegistry::Get().Start();
  StartServer();
  Run("curl -s --max-time 10 " + Url("/hello") + " " + Url("/missing"));
  std::vector<std::string> lines;
  // Reads until a wait ends without a line. The first wait uses the default time, and later ones
  // are shorter because the lines follow each other closely.
  for (std::string l = collector.Next(); !l.empty(); l = collector.Next(200)) lines.push_back(l);
  // Metric lines carry tags between name and value, so only the start and the end are compared.
  // The length check keeps the subtraction from going below zero on a short line.
  auto count = [&](const std::string& head, const std::string& tail) {
    int n = 0;
    for (const std::string& l : lines)
      n +=
          l.rfind(head, 0) == 0 && l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    return n;
  };
  EXPECT_EQ(count("http-server.serve-ok,", ",code=200:1|c"), 1);
  EXPECT_EQ(count("http-server.serve-error,", ",code=404:1|c"), 1);
  EXPECT_EQ(count("http-server.serve-time,", "|ms"), 2);
  EXPECT_GE(count("http-server.bytes-in,", "|c"), 1);
  EXPECT_EQ(count("http-server.bytes-out,", "|c"), 2);
  {
    // The registry's lock is held for as long as its families and series are used through plain
    // pointers.
    std::lock_guard<std::recursive_mutex> lock(MetricsRegistry::Get().Lock());
    MetricsFamily* duration = MetricsRegistry::Get().FindFamily("http_server_request_duration");
    ASSERT_NE(duration, nullptr);
    // The series is found by its label text, so the names, their order and the values must match
    // what the server records.
    MetricsInstance* ok = duration->GetSeries("method=GET,status=200,route=/hello,err=OK");
    EXPECT_EQ(ok->count.load(), 1u);
    EXPECT_EQ(ok->bounds[4], 1000);
    MetricsFamily* sent = MetricsRegistry::Get().FindFamily("http_server_bytes_sent_total");
    ASSERT_NE(sent, nullptr);
    EXPECT_GT(sent->GetSeries("")->sum.load(), 100);
  }
  // The server reports into the other two, so it stops first and they follow.
  m_server.Stop();
  MetricsRegistry::Get().Stop();
  StatsdClient::Shutdown();
  nettest::SetVar("statsd_enabled", "0");
}

}  // namespace
}  // namespace Net_HTTPServer_test
