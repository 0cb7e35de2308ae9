// The connecting side of WebSocket links: the upgrade request and the check of its reply (over the
// in-memory pipe), then whole links over ws:// and wss:// through nginx to an accepting side built
// on python3-websockets, which joins each WebSocket to our plain listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "../HttpTestSupport.h"
#include "Net/AsyncService.h"
#include "Net/HTTPServer.h"
#include "Net/Proto/ProtoUrl.h"
#include "Net/TlsConnection.h"
#include "SocketTestSupport.h"

namespace Net_Proto_WsLinks_test {
using namespace prototest;
using Vesnor::async::AsyncService;

namespace {

std::string Field(const std::string& request, const std::string& name) {
  const size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return request.substr(from, request.find("\r\n", from) - from);
}

// A loopback listener of the test's own that keeps the last connection it accepted.
struct RawListener {
  Vesnor::async::AsyncSocket socket, accepted;
  bool listening = false;
  RawListener() {
    AsyncService::Get()->AllocateSocket(socket, "test listener");
    listening = AsyncService::Get()->SocketListen(
        socket, Loopback(0),
        [this](Vesnor::async::AsyncSocket&, i32, Vesnor::async::AsyncSocket&& s) { accepted = std::move(s); });
  }
  u16 Port() const { return AsyncService::RemoteAddress(socket).port; }
};

// What arrives on a connection up to its first blank line (empty when it does not arrive), read
// while runUntil runs the servers.
template <class RunUntil>
std::string ReadRequest(Vesnor::async::AsyncSocket& connection, RunUntil runUntil) {
  using Vesnor::async::AsyncReadBuffer;
  std::string request;
  u8 buffer[4096];
  const bool reading =
      AsyncService::SocketRead(connection, AsyncReadBuffer{buffer, sizeof buffer},
                               [&](Vesnor::async::AsyncSocket&, i32 status, const AsyncReadBuffer& b, i32 n) {
                                 if (status == 0 && n > 0) request.append(reinterpret_cast<char*>(b.data), n);
                               });
  const bool whole = reading && runUntil([&] { return request.find("\r\n\r\n") != std::string::npos; });
  if (reading) AsyncService::SocketReadStop(connection);
  return whole ? request : std::string();
}

// A connecting WebSocket link on alpha; what it writes stays in the pipe's pending bytes.
class Upgrading : public ::testing::Test {
 protected:
  TestRoles roles{2};
  ProtoServer a, b;
  ProtoMemoryTransport ta, tb;
  ProtoLink* ab = nullptr;
  std::unique_ptr<ProtoMemoryPipe> pipe;
  const PeerID name{"10.0.0.2:8443-wss://example.test:8443/a/b?q=1"};

  void Start(const char* url) {
    EnsureSettings();
    for (ProtoServer* s : {&a, &b}) {
      s->SetClock(TestClock);
      s->Init(&roles);
      s->Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
    }
    a.SetTransport(&ta);
    b.SetTransport(&tb);
    ab = &a.CreateLink(name, true);
    ab->ws = new ProtoWsSession();
    ab->ws->state = WSS_CONNECTING;
    ab->ws->url.Format("%s", url);
    ProtoLink& ba = b.CreateLink(PeerID("in"), false);
    pipe = std::make_unique<ProtoMemoryPipe>(a, *ab, b, ba);
    a.OnPeerConnected(*ab, true);
    a.Update();
  }
  std::string Request() {
    std::string r(pipe->end[0].pending.begin(), pipe->end[0].pending.end());
    pipe->end[0].pending.Clear();
    return r;
  }
  void TearDown() override {
    a.Shutdown();
    b.Shutdown();
    pipe.reset();
  }
};

}  // namespace

TEST(WsAccept, MatchesTheProtocolsSample) {
  char out[29];
  ProtoServer::WsAcceptValue(StringView("dGhlIHNhbXBsZSBub25jZQ=="), out);
  EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST_F(Upgrading, RequestCarriesPathHostAndAFreshKey) {
  Start("wss://example.test:8443/a/b?q=1");
  EXPECT_EQ(ab->state, PPS_WS_UPGRADING);
  EXPECT_EQ(ab->ws->state, WSS_REQUEST_SENT);
  const std::string first = Request();
  EXPECT_EQ(first.rfind("GET /a/b HTTP/1.1\r\n", 0), 0u) << first;
  EXPECT_EQ(Field(first, "Host"), "example.test");
  EXPECT_EQ(Field(first, "Upgrade"), "websocket");
  EXPECT_EQ(Field(first, "Sec-WebSocket-Version"), "13");
  const std::string key = Field(first, "Sec-WebSocket-Key");
  ASSERT_EQ(key.size(), 24u);
  char accept[29];
  ProtoServer::WsAcceptValue(StringView(key.c_str()), accept);
  EXPECT_STREQ(ab->ws->expectedAccept, accept);
  EXPECT_EQ(first.substr(first.size() - 4), "\r\n\r\n");

  // Another link asks with another key; a URL without a path asks for "/".
  TearDown();
  Start("ws://example.test");
  const std::string second = Request();
  EXPECT_EQ(second.rfind("GET / HTTP/1.1\r\n", 0), 0u) << second;
  EXPECT_NE(Field(second, "Sec-WebSocket-Key"), key);
}

// The request byte for byte, its key aside: 169 bytes of fixed text around the path and the host.
// A path past 256 characters goes out whole, not cut to 256 (a cut one names another place).
TEST_F(Upgrading, RequestBytesAreTheFixedTextAroundPathAndHost) {
  const std::string p255(255, 'p'), p300(300, 'q');
  struct Case {
    const char* what;
    std::string url, path, host;
    size_t bytes;
  } cases[] = {
      {"path, port and query", "wss://example.test:8443/a/b?q=1", "/a/b", "example.test", 185},
      {"no path", "ws://h", "/", "h", 171},
      {"a 256-character path", "ws://h/" + p255, "/" + p255, "h", 426},
      {"a 301-character path", "ws://h/" + p300 + "?x", "/" + p300, "h", 471},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.url.c_str());
    const std::string request = Request();
    const std::string key = Field(request, "Sec-WebSocket-Key");
    ASSERT_EQ(key.size(), 24u);
    const std::string expect = "GET " + c.path + " HTTP/1.1\r\nHost: " + c.host +
                               "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: " + key +
                               "\r\nSec-WebSocket-Protocol: proto\r\nSec-WebSocket-Version: 13\r\n\r\n";
    EXPECT_EQ(request, expect);
    EXPECT_EQ(request.size(), c.bytes);
    EXPECT_EQ(ab->bytesOut, c.bytes);
    TearDown();
  }
}

// A path of any length the URL limit allows goes out whole; a URL the request cannot be made from
// (no host, over the limit) fails the link instead of stopping the process.
TEST_F(Upgrading, PathGoesWholeAndAnUnusableUrlFailsTheLink) {
  const std::string path = "/" + std::string(1500, 'p');
  struct Case {
    const char* what;
    std::string url;
    bool sent;
  } cases[] = {
      {"a 1500-character path", "ws://example.test" + path + "?q=1", true},
      {"no host", "ws://", false},
      {"longer than any URL taken", "ws://example.test/" + std::string(ProtoUrl::kMaxLength, 'p'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    Start(c.url.c_str());
    const std::string request = Request();
    ProtoLink* l = a.FindLink(name);
    ASSERT_NE(l, nullptr);
    if (c.sent) {
      EXPECT_EQ(request.rfind("GET " + path + " HTTP/1.1\r\n", 0), 0u) << request.substr(0, 64);
      EXPECT_EQ(Field(request, "Host"), "example.test");
      EXPECT_EQ(l->state, PPS_WS_UPGRADING);
    } else {
      EXPECT_EQ(request, "") << "nothing is asked for";
      EXPECT_EQ(l->state, PPS_DISCONNECTING);
      EXPECT_EQ(l->lastError, PEC_WS_ERROR);
      EXPECT_TRUE(log.Has("SendWsUpgradeRequest: unusable url"));
    }
    TearDown();
  }
}

// Connect refuses with an error, before any link exists, a URL or address that everything built from
// it could not hold whole.
TEST(WsConnect, UrlsThatDoNotFitAreRefused) {
  EnsureSettings();
  TestRoles roles{2};
  ProtoServer server;
  ProtoMemoryTransport transport;
  server.SetClock(TestClock);
  server.Init(&roles);
  server.SetTransport(&transport);
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"a path past the URL limit", "ws://127.0.0.1/" + std::string(ProtoUrl::kMaxLength, 'p')},
      {"a host past the host limit", "wss://" + std::string(ProtoUrl::kMaxHostLength + 1, 'h') + "/p"},
      {"a bare address past the URL limit", std::string(ProtoUrl::kMaxLength, 'h') + ":80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogLines log;
    ErrorCode told = ErrorCode::UNKNOWN;
    int calls = 0;
    server.Connect(StringView(c.url.c_str(), u32(c.url.size())), [&](ErrorCode e) {
      told = e;
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(told, ErrorCode::INVALID_PARAMS);
    EXPECT_EQ(server.LinkCount(), 0u);
    EXPECT_EQ(log.Count(LOG_ERROR, "ProtoServer::Connect:"), 1);
  }
  server.Shutdown();
}

// Over a real socket: a URL with a long path reaches the other end whole on the request line.
TEST(WsLinks, LongUrlReachesTheOtherEndWhole) {
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  AsyncService::Init();
  {
    SocketNode beta("beta", 2, true, kTestSetVersion);
    RawListener listener;
    ASSERT_TRUE(listener.listening);
    const std::string path = "/proto/" + std::string(1800, 'x');
    const std::string url = "ws://127.0.0.1:" + std::to_string(listener.Port()) + path;
    ErrorCode told = ErrorCode::UNKNOWN;
    beta.server->Connect(StringView(url.c_str()), [&](ErrorCode e) { told = e; });
    auto runUntil = [&](auto done) { return RunServersUntil({beta.server.get()}, done); };
    ASSERT_TRUE(runUntil([&] { return !listener.accepted.IsEmpty(); }));
    const std::string request = ReadRequest(listener.accepted, runUntil);
    EXPECT_EQ(request.rfind("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u) << request.substr(0, 64);
    listener.accepted.Reset();
    listener.socket.Reset();
    EXPECT_TRUE(runUntil([&] { return told != ErrorCode::UNKNOWN; })) << "the closed connection ends the link";
  }
  for (int i = 0; i < 20; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

TEST_F(Upgrading, RepliesAreCheckedByStatusLineAndAccept) {
  struct Case {
    const char* what;
    std::string reply;  // "%A" stands for the right Accept value
    bool accepted;
  } cases[] = {
      {"a proper reply",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
       "%A\r\n\r\n",
       true},
      {"blanks before the status, header name in lower case",
       "HTTP/1.1  \t101 ok\r\nsec-websocket-accept:  %A \r\n\r\n", true},
      {"protocol version 1.0", "HTTP/1.0 101 Switching Protocols\r\nSec-WebSocket-Accept: %A\r\n\r\n", false},
      {"status 200", "HTTP/1.1 200 OK\r\nSec-WebSocket-Accept: %A\r\n\r\n", false},
      {"status 1010", "HTTP/1.1 1010 Odd\r\nSec-WebSocket-Accept: %A\r\n\r\n", false},
      {"no Accept header", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", false},
      {"the Accept of another key",
       "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", false},
      {"no end of the header within 4096 bytes", "HTTP/1.1 101 Switching Protocols\r\nX: " + std::string(5000, 'a'),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start("ws://example.test/p");
    std::string reply = c.reply;
    const size_t at = reply.find("%A");
    if (at != std::string::npos) reply.replace(at, 2, ab->ws->expectedAccept);
    LogLines log;
    a.OnPeerDataRead(*ab, reinterpret_cast<const u8*>(reply.data()), u32(reply.size()));
    a.Update();
    ProtoLink* l = a.FindLink(name);
    ASSERT_NE(l, nullptr);
    if (c.accepted) {
      EXPECT_EQ(l->state, PPS_HANDSHAKE);
      EXPECT_EQ(l->ws->state, WSS_OPEN);
      EXPECT_NE(l->handshake, nullptr) << "the Hello went out";
    } else {
      EXPECT_EQ(l->state, PPS_DISCONNECTING);
      EXPECT_EQ(l->lastError, PEC_WS_ERROR);
      EXPECT_TRUE(log.Has("ProcessInboundData_WS_Handshake"));
    }
    TearDown();
  }
}

TEST_F(Upgrading, ReplyInPiecesIsDecidedAtItsBlankLine) {
  Start("ws://example.test/p");
  std::string reply = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Accept: ";
  reply += ab->ws->expectedAccept;
  reply += "\r\n\r\n";
  for (size_t i = 0; i + 1 < reply.size(); ++i) {
    a.OnPeerDataRead(*ab, reinterpret_cast<const u8*>(reply.data() + i), 1);
    a.Update();
    ASSERT_EQ(ab->state, PPS_WS_UPGRADING) << "decided early at byte " << i;
  }
  // The header's last byte arrives with the first byte of a frame.
  const u8 last[2] = {u8(reply.back()), 0x82};
  a.OnPeerDataRead(*ab, last, 2);
  a.Update();
  EXPECT_EQ(ab->state, PPS_HANDSHAKE);
  EXPECT_EQ(ab->inbound.Size(), 1u) << "the frame's byte stays for the framing";
}

// alpha listens on plain TCP behind the bridge; beta connects through nginx, with and without TLS.
TEST(WsLinks, ThroughNginxOverWsAndWss) {
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  ParserScope parser;
  TempDir dir;
  AsyncService::Init();
  {
    SocketNode alpha("alpha", 2, true, kTestSetVersion), beta("beta", 2, true, kTestSetVersion);
    alpha.server->AllowServerIdentity(beta.roles.GetIdentityPublicKey());
    beta.server->AllowServerIdentity(alpha.roles.GetIdentityPublicKey());
    alpha.handler.answer = true;
    ASSERT_TRUE(alpha.server->Listen(Loopback(0)));
    const u16 listenPort = alpha.transport.ListenAddress().port;

    const int bridgePort = FreePort();
    const std::string bridgeLog = dir / "bridge.log";
    nettest::Child bridge("/usr/bin/python3 " + std::string(DURN_PROTO_TEST_DIR) + "/ws_bridge.py " +
                          std::to_string(bridgePort) + " 127.0.0.1:" + std::to_string(listenPort) + " >/dev/null 2>" +
                          bridgeLog);
    ASSERT_TRUE(nettest::WaitForPort(bridgePort)) << nettest::ReadFile(bridgeLog);
    const std::string location = "    location /proto { proxy_pass http://127.0.0.1:" + std::to_string(bridgePort) +
                                 "; proxy_http_version 1.1; proxy_set_header Upgrade $http_upgrade;"
                                 " proxy_set_header Connection upgrade; proxy_read_timeout 60s; }\n";
    nettest::Nginx nginx(dir, true, "IP:127.0.0.1,DNS:localhost", location);
    ASSERT_TRUE(nginx.ready) << "nginx did not start";
    CVar::Find(StringView("tls_caFile"))->SetString(StringView(nginx.CertPath().c_str()));
    ASSERT_NE(Net::TlsConnection::GlobalInit(), nullptr);

    auto runUntil = [&](auto done) { return RunServersUntil({alpha.server.get(), beta.server.get()}, done); };
    struct Case {
      const char* what;
      std::string url;
      bool tls;
    } cases[] = {
        {"ws", "ws://127.0.0.1:" + std::to_string(nginx.port) + "/proto", false},
        {"wss", "wss://127.0.0.1:" + std::to_string(nginx.tlsPort) + "/proto", true},
    };
    u32 value = 100;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ErrorCode told = ErrorCode::UNKNOWN;
      beta.server->Connect(StringView(c.url.c_str()), [&](ErrorCode e) { told = e; });
      ASSERT_TRUE(runUntil([&] { return told != ErrorCode::UNKNOWN; })) << nettest::ReadFile(bridgeLog);
      ASSERT_EQ(told, ErrorCode::OK) << nettest::ReadFile(bridgeLog);
      ProtoLink* link = beta.server->FindLink(PeerID("alpha"));
      ASSERT_NE(link, nullptr);
      ASSERT_NE(link->ws, nullptr);
      EXPECT_EQ(link->ws->state, WSS_OPEN);
      EXPECT_EQ(link->peer.tls != nullptr, c.tls);
      EXPECT_TRUE(link->encrypted);

      // A request and its answer, then a ping and its pong, all inside frames.
      u32 answered = 0;
      ProtoResponseHandler h;
      h.callback = [&](ErrorCode, ProtoMessage* m) {
        if (m) answered = As(*m).value;
      };
      ProtoMsgPtr m = MakeEcho(value, std::string(4000, 'w'));
      As(*m).dest.peerId = PeerID("alpha");
      As(*m).dest.objId.idType = kServiceType;
      As(*m).src.peerId = PeerID("beta");
      ASSERT_EQ(beta.server->SendRequest(PeerID("alpha"), static_cast<ProtoMsgPtr&&>(m),
                                         static_cast<ProtoResponseHandler&&>(h)),
                PEC_OK);
      ASSERT_TRUE(runUntil([&] { return answered != 0; }));
      EXPECT_EQ(answered, value + 1);
      const u64 before = link->msgsReceived;
      beta.server->SendSystemMessage(*link, SYS_PING, nullptr, 0);
      ASSERT_TRUE(runUntil([&] { return link->msgsReceived == before + 1; }));

      beta.server->Disconnect(*link, ErrorCode::SERVER_SHUTDOWN);
      ASSERT_TRUE(runUntil([&] { return beta.server->LinkCount() == 0 && alpha.server->LinkCount() == 0; }))
          << beta.server->LinkCount() << " " << alpha.server->LinkCount();
      ++value;
    }
    // The accepting side saw one fresh key per upgrade.
    const std::string log = nettest::ReadFile(bridgeLog);
    std::set<std::string> keys;
    for (size_t at = log.find("key "); at != std::string::npos; at = log.find("key ", at + 4))
      keys.insert(log.substr(at + 4, 24));
    EXPECT_EQ(keys.size(), 2u) << log;
    EXPECT_EQ(log.find("Traceback"), std::string::npos) << log;
  }
  Net::TlsConnection::GlobalRelease();
  CVar::Find(StringView("tls_caFile"))->ResetToDefault();
  for (int i = 0; i < 20; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

// Over a connected WebSocket link from beta to alpha: a request and its reply, the accepting side's
// link record, and a close that leaves no link on either side.
template <class RunUntil>
void ExchangeOverAcceptedLinkAndClose(SocketNode& alpha, SocketNode& beta, RunUntil runUntil, u32 value) {
  u32 answered = 0;
  ProtoResponseHandler h;
  h.callback = [&](ErrorCode, ProtoMessage* m) {
    if (m) answered = As(*m).value;
  };
  ASSERT_EQ(
      beta.server->SendRequest(PeerID("alpha"), EchoTo("alpha", "beta", value), static_cast<ProtoResponseHandler&&>(h)),
      PEC_OK);
  ASSERT_TRUE(runUntil([&] { return answered != 0; }));
  EXPECT_EQ(answered, value + 1);
  ProtoLink* onAlpha = alpha.server->FindLink(PeerID("beta"));
  ASSERT_NE(onAlpha, nullptr);
  EXPECT_NE(onAlpha->ws, nullptr);
  EXPECT_FALSE(onAlpha->outgoing) << "the accepting side's frames go unmasked";
  beta.server->Disconnect(*beta.server->FindLink(PeerID("alpha")), ErrorCode::OK);
  ASSERT_TRUE(runUntil([&] { return beta.server->LinkCount() == 0 && alpha.server->LinkCount() == 0; }));
}

// The accepting side: the test answers the upgrade as the HTTP server would (101 with the Accept of
// the key it read), then hands the connection to the transport; the link runs on WebSocket frames.
TEST(WsLinks, AcceptingSideTakesAnUpgradedConnection) {
  using Vesnor::async::AsyncSocket;
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  ParserScope parser;
  AsyncService::Init();
  {
    SocketNode alpha("alpha", 2, true, kTestSetVersion), beta("beta", 2, true, kTestSetVersion);
    alpha.server->AllowServerIdentity(beta.roles.GetIdentityPublicKey());
    beta.server->AllowServerIdentity(alpha.roles.GetIdentityPublicKey());
    alpha.handler.answer = true;
    RawListener listener;
    ASSERT_TRUE(listener.listening);
    AsyncSocket& accepted = listener.accepted;
    auto runUntil = [&](auto done) { return RunServersUntil({alpha.server.get(), beta.server.get()}, done); };
    ErrorCode told = ErrorCode::UNKNOWN;
    const std::string url = "ws://127.0.0.1:" + std::to_string(listener.Port()) + "/proto";
    beta.server->Connect(StringView(url.c_str()), [&](ErrorCode e) { told = e; });
    ASSERT_TRUE(runUntil([&] { return !accepted.IsEmpty(); }));
    const std::string request = ReadRequest(accepted, runUntil);
    ASSERT_FALSE(request.empty());
    char accept[29];
    ProtoServer::WsAcceptValue(StringView(Field(request, "Sec-WebSocket-Key").c_str()), accept);
    const std::string reply = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n";
    ASSERT_EQ(AsyncService::SocketTryWrite(accepted, reply.data(), u32(reply.size())), i32(reply.size()));
    ProtoLink* in = alpha.transport.AdoptUpgradedSocket(accepted, nullptr, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(accepted.IsEmpty()) << "the link holds the connection now";
    const std::string inName = in->peerId.c_str();
    EXPECT_NE(inName.find("-ws-"), std::string::npos) << inName;
    ASSERT_TRUE(runUntil([&] { return told != ErrorCode::UNKNOWN; }));
    ASSERT_EQ(told, ErrorCode::OK);
    ExchangeOverAcceptedLinkAndClose(alpha, beta, runUntil, 5);
    listener.socket.Reset();
  }
  for (int i = 0; i < 20; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

// The whole accepting road: our HTTP server answers the upgrade of a route and hands the session to the
// proto server, whose new link then carries a request and its reply in WebSocket frames.
TEST(WsLinks, HttpServerUpgradeBecomesAnAcceptedLink) {
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  ParserScope parser;
  AsyncService::Init();
  {
    SocketNode alpha("alpha", 2, true, kTestSetVersion), beta("beta", 2, true, kTestSetVersion);
    alpha.server->AllowServerIdentity(beta.roles.GetIdentityPublicKey());
    beta.server->AllowServerIdentity(alpha.roles.GetIdentityPublicKey());
    alpha.handler.answer = true;
    HTTPServer http;
    ProtoServer* accepting = alpha.server.get();
    http.Router().AddRoute(
        HTTPRequestMethod::GET, "/proto",
        [accepting](HTTPResponseHandle&& h) {
          h.AcceptWebSocket([accepting](HTTPServerSession& s) { accepting->UpgradeHTTPSession(s); }, "proto");
        },
        "proto");
    ASSERT_TRUE(http.Start(0));
    auto runUntil = [&](auto done) {
      return RunServersUntil({alpha.server.get(), beta.server.get()}, [&] {
        http.Update();
        return done();
      });
    };
    ErrorCode told = ErrorCode::UNKNOWN;
    const std::string url = "ws://127.0.0.1:" + std::to_string(http.Port()) + "/proto";
    beta.server->Connect(StringView(url.c_str()), [&](ErrorCode e) { told = e; });
    ASSERT_TRUE(runUntil([&] { return told != ErrorCode::UNKNOWN; }));
    ASSERT_EQ(told, ErrorCode::OK);
    ExchangeOverAcceptedLinkAndClose(alpha, beta, runUntil, 41);
    http.Stop();
  }
  for (int i = 0; i < 20; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

namespace {

// A raw loopback client with a small receive buffer, non-blocking once connected.
int RawClient(u16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7F000001);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// A masked ping of 125 bytes, as a connecting client sends it.
std::vector<u8> MaskedPing() {
  std::vector<u8> f = {0x89, 0x80 | 125, 0x0A, 0x0B, 0x0C, 0x0D};
  for (int i = 0; i < 125; ++i) f.push_back(u8('p' ^ f[2 + (i & 3)]));
  return f;
}

}  // namespace

// A client that floods 125-byte pings and never reads what it is sent. Before the handshake its
// pings get no answer; after it the link answers until it holds the unsent-bytes limit, then stops
// reading (the flood waits in the system's buffers, its sender blocks), and once the client reads
// again every ping it sent is answered exactly once.
TEST(WsLinks, PingFloodFromAClientThatNeverReadsIsBounded) {
  using Vesnor::async::AsyncSocket;
  EnsureSettings();
  ProtoServer::ResetSecondStep();
  AsyncService::Init();
  constexpr u32 kLimit = 64 * 1024;
  proto_readPauseUnsentBytes.SetInt(i32(kLimit));
  {
    SocketNode alpha("alpha", 2, true, kTestSetVersion);
    alpha.server->SetClock(TestClock);  // no ping timer runs meanwhile
    RawListener listener;
    ASSERT_TRUE(listener.listening);
    AsyncSocket& accepted = listener.accepted;
    const int fd = RawClient(listener.Port());
    ASSERT_GE(fd, 0);
    auto runUntil = [&](auto done, int ms = 10000) { return RunServersUntil({alpha.server.get()}, done, ms); };
    ASSERT_TRUE(runUntil([&] { return !accepted.IsEmpty(); }));
    ProtoLink* link = alpha.transport.AdoptUpgradedSocket(accepted, nullptr, 0);
    ASSERT_NE(link, nullptr);
    const PeerID name = link->peerId;
    const std::vector<u8> ping = MaskedPing();
    const u32 pongBytes = 2 + 125;  // the accepting side does not mask

    // Before the handshake: taken in and dropped.
    std::vector<u8> burst;
    for (int i = 0; i < 200; ++i) burst.insert(burst.end(), ping.begin(), ping.end());
    ASSERT_EQ(::write(fd, burst.data(), burst.size()), ssize_t(burst.size()));
    ASSERT_TRUE(runUntil([&] { return link->bytesIn == burst.size() && link->inbound.Empty(); }));
    EXPECT_EQ(link->outbound.Size(), 0u);
    u8 scratch[65536];
    EXPECT_EQ(::read(fd, scratch, sizeof scratch), -1) << "no pong came";

    // After it: flood until the sender has been blocked a while (bounded by bytes and by time).
    alpha.server->MakeLinkReady(*link);
    std::vector<u8> batch;
    for (int i = 0; i < 256; ++i) batch.insert(batch.end(), ping.begin(), ping.end());
    u64 written = 0, maxUnsent = 0, maxHeld = 0, readWhilePaused = 0;
    u32 offset = 0;
    auto blockedSince = std::chrono::steady_clock::now();
    const auto giveUp = blockedSince + std::chrono::seconds(10);
    while (written < (64u << 20) && std::chrono::steady_clock::now() < giveUp) {
      const ssize_t n = ::write(fd, batch.data() + offset, batch.size() - offset);
      if (n > 0) {
        written += u64(n);
        offset = u32((offset + u64(n)) % batch.size());
        blockedSince = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - blockedSince > std::chrono::milliseconds(500)) {
        break;
      }
      const bool paused = link->readingPaused;
      const u64 inBefore = link->bytesIn;
      AsyncService::Poll(0);
      alpha.server->Update();
      ASSERT_EQ(alpha.server->FindLink(name), link) << "the link stays";
      if (paused && link->readingPaused) readWhilePaused += link->bytesIn - inBefore;
      maxUnsent = std::max<u64>(maxUnsent, link->outbound.Size());
      maxHeld = std::max<u64>(maxHeld, link->inbound.Size());
    }
    EXPECT_TRUE(link->readingPaused);
    EXPECT_LT(written, u64(64u << 20)) << "the sender was held back";
    EXPECT_LT(maxUnsent, kLimit + pongBytes) << "at most one answer past the limit";
    EXPECT_EQ(readWhilePaused, 0u) << "nothing is read while the link waits";
    EXPECT_LT(maxHeld, u64(16u << 20)) << "inbound holds only what came before the pause";

    // The client reads again (and ends a ping it was cut off in): every ping is answered once, and
    // the link reads on to the end.
    u32 rest = u32((ping.size() - written % ping.size()) % ping.size());
    const u64 expected = (written + rest) / ping.size() * pongBytes;
    u64 got = 0;
    ASSERT_TRUE(runUntil(
        [&] {
          for (ssize_t n; (n = ::read(fd, scratch, sizeof scratch)) > 0;) got += u64(n);
          if (rest) {
            const ssize_t n = ::write(fd, batch.data() + offset, rest);
            if (n > 0) {
              rest -= u32(n);
              offset += u32(n);
            }
          }
          return rest == 0 && got >= expected && link->inbound.Empty();
        },
        20000))
        << got << " of " << expected << " bytes of pongs";
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(link->readingPaused);
    EXPECT_EQ(link->state, PPS_READY);
    ::close(fd);
    ASSERT_TRUE(runUntil([&] { return alpha.server->LinkCount() == 0; }));
    listener.socket.Reset();
  }
  proto_readPauseUnsentBytes.ResetToDefault();
  for (int i = 0; i < 20; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}
}  // namespace Net_Proto_WsLinks_test
