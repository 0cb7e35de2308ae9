// Links over real loopback sockets: Listen on one server, Connect from another (in this process and
// from a child process), the handshake, binary and JSON channels, requests, ping and pong, the
// goodbye with its reason; Connect's address forms and failures; the Python peer over TCP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "../LoopbackPorts.h"
#include "../NetTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Stats/StatsTable.h"
#include "Net/AsyncService.h"
#include "SocketTestSupport.h"

namespace Net_Proto_SocketLinks_test {
using namespace prototest;
using Vesnor::async::AsyncService;

namespace {

using Node = SocketNode;

class SocketLinks : public ::testing::Test {
 protected:
  ParserScope parser;
  void SetUp() override {
    EnsureSettings();
    ProtoServer::ResetSecondStep();
    AsyncService::Init();
  }
  void TearDown() override {
    a.reset();
    b.reset();
    AsyncService::Shutdown();
  }
  // Alpha listens, beta connects; both are servers that allow each other's identity key.
  void MakeNodes(bool strict = true, u32 versionB = kTestSetVersion) {
    a = std::make_unique<Node>("alpha", 2, strict, kTestSetVersion);
    b = std::make_unique<Node>("beta", 2, strict, versionB);
    a->server->AllowServerIdentity(b->roles.GetIdentityPublicKey());
    b->server->AllowServerIdentity(a->roles.GetIdentityPublicKey());
  }
  u16 ListenOnA() {
    EXPECT_TRUE(a->server->Listen(Loopback(0)));
    return a->transport.ListenAddress().port;
  }
  // Polls the sockets and runs both servers until done or the time is up.
  template <class Done>
  bool RunUntil(Done done, int ms = 10000) {
    return RunServersUntil({a ? a->server.get() : nullptr, b ? b->server.get() : nullptr}, done, ms);
  }
  bool Connected(u16 port, ErrorCode& told, bool& heard) {
    char url[64];
    std::snprintf(url, sizeof url, "proto://127.0.0.1:%u", unsigned(port));
    b->server->Connect(StringView(url), [&](ErrorCode e) {
      told = e;
      heard = true;
    });
    return RunUntil([&] { return heard; });
  }
  // Beta connects to alpha's port; true once the link is ready at both ends.
  bool ConnectedAndReady(u16 port) {
    ErrorCode told = ErrorCode::UNKNOWN;
    bool heard = false;
    if (!Connected(port, told, heard) || told != ErrorCode::OK) return false;
    return RunUntil([&] {
      ProtoLink* l = a->server->FindLink(PeerID("beta"));
      return l && l->state == PPS_READY;
    });
  }
  std::unique_ptr<Node> a, b;
};

}  // namespace

// The table: a binary channel (same versions, strict) and a JSON channel (versions differ, loose).
TEST_F(SocketLinks, ListenAndConnectExchangeRequestsPingAndGoodbye) {
  struct Case {
    const char* what;
    bool strict;
    u32 versionB;
    bool json;
  } cases[] = {{"binary channel", true, kTestSetVersion, false}, {"JSON channel", false, kTestSetVersion + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeNodes(c.strict, c.versionB);
    const u16 port = ListenOnA();
    ASSERT_TRUE(ConnectedAndReady(port));
    ProtoLink* onB = b->server->FindLink(PeerID("alpha"));
    ASSERT_NE(onB, nullptr) << "the connecting side names its link after the remote";
    ASSERT_TRUE(RunUntil([&] {
      ProtoLink* l = a->server->FindLink(PeerID("beta"));
      return l && l->state == PPS_READY;
    }));
    ProtoLink* onA = a->server->FindLink(PeerID("beta"));
    EXPECT_TRUE(onA->encrypted && onB->encrypted);
    ASSERT_EQ(onB->channelMap.Size(), 1u);
    EXPECT_EQ(onB->channelMap[0].useJson, c.json);
    EXPECT_EQ(onA->channelMap[0].useJson, c.json);

    // A request and its reply across the sockets.
    a->handler.answer = true;
    u32 answered = 0;
    ErrorCode replyCode = ErrorCode::UNKNOWN;
    ProtoResponseHandler h;
    h.expectedCode = kAnswerCode;
    h.callback = [&](ErrorCode e, ProtoMessage* m) {
      replyCode = e;
      if (m) answered = As(*m).value;
    };
    std::string big(3000, 'x');  // compressed on the way
    ASSERT_EQ(b->server->SendRequest(PeerID("alpha"), EchoTo("alpha", "beta", 41, big),
                                     static_cast<ProtoResponseHandler&&>(h)),
              PEC_OK);
    ASSERT_TRUE(RunUntil([&] { return replyCode != ErrorCode::UNKNOWN; }));
    EXPECT_EQ(replyCode, ErrorCode::OK);
    EXPECT_EQ(answered, 42u);
    ASSERT_EQ(a->handler.seen.size(), 1u);
    EXPECT_EQ(a->handler.seen[0].first, "beta");

    // A ping is answered by a pong: each side reads one more message.
    const u64 aReceived = onA->msgsReceived, bReceived = onB->msgsReceived;
    b->server->SendSystemMessage(*onB, SYS_PING, nullptr, 0);
    ASSERT_TRUE(RunUntil([&] { return onB->msgsReceived == bReceived + 1; }));
    EXPECT_EQ(onA->msgsReceived, aReceived + 1);

    // The goodbye carries its reason and details to the other side, which then sees the stream end.
    Dict details;
    details.SetString("why", StringView("maintenance"));
    b->server->Disconnect(*onB, ErrorCode::SERVER_SHUTDOWN, &details);
    ErrorCode remoteReason = ErrorCode::UNKNOWN;
    std::string remoteWhy;
    ASSERT_TRUE(RunUntil([&] {
      if (ProtoLink* l = a->server->FindLink(PeerID("beta"))) {
        remoteReason = l->transportReason;
        const char* why = l->disconnectDetails.GetString("why", "");
        remoteWhy = why ? why : "";
        return false;
      }
      return b->server->LinkCount() == 0;
    }));
    EXPECT_EQ(remoteReason, ErrorCode::SERVER_SHUTDOWN);
    EXPECT_EQ(remoteWhy, "maintenance");
    EXPECT_EQ(a->server->LinkCount(), 0u) << "the accepting side finished its link off at end of stream";
    a.reset();
    b.reset();
    // Released sockets go once libuv reports them closed.
    EXPECT_TRUE(RunUntil([] { return AsyncService::Get()->LiveSocketCount() == 0; })) << "every socket was released";
  }
}

TEST_F(SocketLinks, ConnectAddressFormsAndFailures) {
  MakeNodes();
  const u16 port = ListenOnA();
  char bare[32];
  std::snprintf(bare, sizeof bare, "127.0.0.1:%u", unsigned(port));
  const u16 closed = u16(FreePort());
  char refused[64];
  std::snprintf(refused, sizeof refused, "proto://127.0.0.1:%u", unsigned(closed));
  char injected[64];
  std::snprintf(injected, sizeof injected, "proto://backend:%u", unsigned(port));
  struct Case {
    const char* url;
    ErrorCode expected;
  } cases[] = {
      {bare, ErrorCode::OK},                               // a bare address: plain TCP
      {injected, ErrorCode::OK},                           // the injected name, no resolution
      {refused, ErrorCode::NETWORK},                       // nobody listens there
      {"PROTO://127.0.0.1:1", ErrorCode::INVALID_PARAMS},  // the scheme's letter case counts
      {"http://127.0.0.1:1", ErrorCode::INVALID_PARAMS},
      {"proto://", ErrorCode::INVALID_PARAMS},
      {"no-such-host.invalid:7000", ErrorCode::NETWORK},  // resolution fails
  };
  proto_injectResolves.SetString("backend:127.0.0.1:*");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ErrorCode told = ErrorCode::UNKNOWN;
    bool heard = false;
    b->server->Connect(StringView(c.url), [&](ErrorCode e) {
      told = e;
      heard = true;
    });
    ASSERT_TRUE(RunUntil([&] { return heard; }));
    EXPECT_EQ(told, c.expected);
    if (c.expected == ErrorCode::OK) {
      ProtoLink* l = b->server->FindLink(PeerID("alpha"));
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->ws, nullptr);
      EXPECT_EQ(l->peer.tls, nullptr);
      b->server->Disconnect(*l, ErrorCode::OK);
      ASSERT_TRUE(RunUntil([&] { return b->server->LinkCount() == 0 && a->server->LinkCount() == 0; }));
    }
    EXPECT_EQ(b->server->LinkCount(), 0u) << "failed links are finished off";
  }
  proto_injectResolves.SetString("");
}

TEST(ProtoInjectedResolves, EntriesReplaceNames) {
  EnsureSettings();
  struct Case {
    const char* list;
    const char* address;
    u32 host;
    u16 port;
  } cases[] = {
      {"backend:10.0.0.5:*", "backend:7000", 0x0A000005, 7000},
      {"backend:10.0.0.5:7000", "backend:7000", 0x0A000005, 7000},
      {"backend:10.0.0.5:7001", "backend:7000", 0, 0},
      {"backend:10.0.0.5:*;backend:10.0.0.6:*", "backend:7000", 0x0A000006, 7000},  // the last match wins
      {"other:10.0.0.5:*", "backend:7000", 0, 0},
      {"backend:10.0.0.5", "backend:7000", 0, 0},  // not three parts
      {"backend:not-an-ip:*", "backend:7000", 0, 0},
      {"", "backend:7000", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.address);
    proto_injectResolves.SetString(c.list);
    const Net::NetAddress r = ProtoServer::LookupInjectedResolve(StringView(c.address));
    EXPECT_EQ(r.host, c.host);
    EXPECT_EQ(r.port, c.port);
  }
  proto_injectResolves.SetString("");
}

// A second process of ours accepts; this one connects, exchanges a request and says goodbye.
TEST_F(SocketLinks, ChildProcessAcceptsALink) {
  AsyncService::Shutdown();  // the child makes its own service; nothing may be shared across fork
  TestRoles childRoles(2), parentRoles(2);
  const u16 port = u16(FreePort());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AsyncService::Init();
    int code = 3;
    {
      ProtoServer srv;
      ProtoSocketTransport transport;
      RecordingHandler handler;
      srv.Init(&childRoles);
      srv.SetTransport(&transport);
      srv.SetMyPeerId(PeerID("child"));
      srv.Channels().Register(kTestSetId, kTestSetVersion, TestFactory);
      ProtoRouteQuery any;
      any.mask = 0xFFFF;
      any.value = kServiceType;
      srv.Channels().AddHandler(kTestSetId, any, &handler);
      handler.server = &srv;
      handler.answer = true;
      srv.AllowServerIdentity(parentRoles.GetIdentityPublicKey());
      if (srv.Listen(Loopback(port))) {
        bool linked = false;
        for (int i = 0; i < 20000; ++i) {
          AsyncService::Poll(1);
          srv.Update();
          linked = linked || srv.LinkCount() > 0;
          if (linked && srv.LinkCount() == 0) break;  // the parent said goodbye
        }
        code = handler.seen.size() == 1 && handler.seen[0].second == 7 ? 0 : 4;
      }
      srv.Shutdown();
    }
    AsyncService::Shutdown();
    ::_exit(code);
  }
  AsyncService::Init();
  b = std::make_unique<Node>("parent", 2, true, kTestSetVersion);
  b->roles = parentRoles;
  b->server->AllowServerIdentity(childRoles.GetIdentityPublicKey());
  char url[64];
  std::snprintf(url, sizeof url, "127.0.0.1:%u", unsigned(port));
  ErrorCode told = ErrorCode::UNKNOWN;
  for (int attempt = 0; attempt < 100 && told != ErrorCode::OK; ++attempt) {
    bool heard = false;
    b->server->Connect(StringView(url), [&](ErrorCode e) {
      told = e;
      heard = true;
    });
    ASSERT_TRUE(RunUntil([&] { return heard; }));
    if (told != ErrorCode::OK) ::usleep(20000);  // the child may not listen yet
  }
  ASSERT_EQ(told, ErrorCode::OK);
  ProtoLink* link = b->server->FindLink(PeerID("child"));
  ASSERT_NE(link, nullptr);
  u32 answered = 0;
  ProtoResponseHandler h;
  h.callback = [&](ErrorCode, ProtoMessage* m) {
    if (m) answered = As(*m).value;
  };
  ASSERT_EQ(
      b->server->SendRequest(PeerID("child"), EchoTo("child", "parent", 7), static_cast<ProtoResponseHandler&&>(h)),
      PEC_OK);
  ASSERT_TRUE(RunUntil([&] { return answered != 0; }));
  EXPECT_EQ(answered, 8u);
  b->server->Disconnect(*link, ErrorCode::OK);
  ASSERT_TRUE(RunUntil([&] { return b->server->LinkCount() == 0; }));
  const int status = WaitChild(child, [] {});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

// The independent Python peer connects over TCP to Listen: handshake, one enciphered message each way.
TEST_F(SocketLinks, PythonPeerOverTcp) {
  a = std::make_unique<Node>("beta", 2, true, kTestSetVersion);
  const u16 port = ListenOnA();
  const std::string script = std::string(DURN_PROTO_TEST_DIR) + "/proto_peer.py";
  const std::string setId = std::to_string(kTestSetId), version = std::to_string(kTestSetVersion),
                    service = std::to_string(kServiceType), where = "127.0.0.1:" + std::to_string(port);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    ::execlp(python, python, script.c_str(), setId.c_str(), version.c_str(), service.c_str(), where.c_str(), nullptr);
    ::_exit(127);
  }
  // The accepted link is named after the peer's address; the Fin gives it the name "%s:%d" keeps.
  std::string name;
  ASSERT_TRUE(RunUntil([&] {
    bool ready = false;
    a->server->ForEachLink([&](ProtoLink& l) {
      ready = l.state == PPS_READY;
      name = l.peerId.c_str();
    });
    return ready;
  }));
  EXPECT_EQ(name.rfind("127.0.0.1:", 0), 0u) << name;
  NetObjID to, from;
  to.peerId = PeerID(name.c_str());
  to.objId.idType = kServiceType;
  to.objId.id64 = 9;
  from.peerId = PeerID("beta");
  from.objId.idType = kServiceType;
  from.objId.id64 = 2;
  ASSERT_EQ(a->server->SendOnBehalf(to, MakeEcho(4242, std::string(900, 'p')), from), PEC_OK);
  ASSERT_TRUE(RunUntil([&] { return !a->handler.seen.empty(); }));
  EXPECT_EQ(a->handler.seen[0].second, 4243u);
  a->server->DisconnectPeer(PeerID(name.c_str()), ErrorCode::OK);
  // Our goodbye and close reach the peer, which then ends.
  const int status = WaitChild(child, [&] { RunUntil([] { return false; }, 5); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python peer status " << status;
  EXPECT_TRUE(RunUntil([&] { return a->server->LinkCount() == 0; }));
}

// A peer that sends and closes at once: what it sent before the close reaches the handler, both
// fire-and-forget messages and requests (whose replies have nowhere to go). Only beta's server runs
// until alpha has seen the end of the stream, so every message is still unread when the close arrives.
TEST_F(SocketLinks, MessagesSentJustBeforeARemoteCloseAreDispatched) {
  MakeNodes();
  const u16 port = ListenOnA();
  ASSERT_TRUE(ConnectedAndReady(port));
  a->handler.answer = true;
  ProtoLink* onB = b->server->FindLink(PeerID("alpha"));
  ASSERT_NE(onB, nullptr);
  std::vector<u32> sent;
  for (u32 i = 0; i < 6; ++i) {
    const u32 value = 100 + i;
    if (i % 2 == 0) {
      ASSERT_EQ(b->server->Send(PeerID("alpha"), EchoTo("alpha", "beta", value)), PEC_OK);
    } else {
      ProtoResponseHandler h;
      h.expectedCode = kAnswerCode;
      h.callback = [](ErrorCode, ProtoMessage*) {};
      ASSERT_EQ(b->server->SendRequest(PeerID("alpha"), EchoTo("alpha", "beta", value, std::string(3000, 'y')),
                                       static_cast<ProtoResponseHandler&&>(h)),
                PEC_OK);
    }
    sent.push_back(value);
  }
  b->server->Disconnect(*onB, ErrorCode::OK);
  ASSERT_TRUE(RunServersUntil({b->server.get()}, [&] {
    ProtoLink* l = a->server->FindLink(PeerID("beta"));
    return !l || l->state == PPS_DEAD;
  }));
  EXPECT_TRUE(a->handler.seen.empty()) << "nothing dispatched before alpha's server ran";
  ASSERT_TRUE(RunUntil([&] { return a->server->LinkCount() == 0 && b->server->LinkCount() == 0; }));
  std::vector<u32> got;
  for (const auto& s : a->handler.seen) {
    EXPECT_EQ(s.first, "beta");
    got.push_back(s.second);
  }
  EXPECT_EQ(got, sent) << "every message sent before the close, in order";
}

namespace {

// The rows tshark reads from a capture: interface, direction (1 in, 2 out), the packet's bytes.
struct DumpRow {
  int interfaceId;
  int direction;
  std::vector<u8> bytes;
};

std::vector<DumpRow> TsharkRows(const std::string& path) {
  std::vector<DumpRow> rows;
  const std::string out = NetTest::CommandOutput(
      "tshark -r '" + path +
      "' -T fields -E separator=/t -e frame.interface_id -e frame.packet_flags_direction -e frame.len -e data.data");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    int iface = -1, dir = -1;
    unsigned len = 0;
    if (std::sscanf(line.c_str(), "%d\t%i\t%u", &iface, &dir, &len) != 3) continue;
    const size_t tab = line.rfind('\t');
    const std::string hex = tab == std::string::npos ? "" : line.substr(tab + 1);
    DumpRow row{iface, dir, {}};
    for (size_t i = 0; i + 1 < hex.size(); i += 2) row.bytes.push_back(u8(std::stoul(hex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(row.bytes.size(), len) << "the whole packet was kept";
    rows.push_back(static_cast<DumpRow&&>(row));
  }
  return rows;
}

u32 Le(const std::vector<u8>& b, size_t at, u32 n) {
  u32 v = 0;
  for (u32 i = 0; i < n; ++i) v |= u32(b[at + i]) << (8 * i);
  return v;
}

std::string NameOf(const DumpRow& r) {
  return std::string(r.bytes.begin() + 2, r.bytes.begin() + 2 + Le(r.bytes, 0, 2));
}

struct DumpVars {
  explicit DumpVars(const std::string& savePath, const char* filter = "") {
    CVar::Find("Proto.PacketsDumpCollector.SavePath")->SetString(StringView(savePath.c_str()));
    CVar::Find("Proto.PacketsDumpCollector.AddrFilter")->SetString(StringView(filter));
  }
  ~DumpVars() {
    CVar::Find("Proto.PacketsDumpCollector.SavePath")->ResetToDefault();
    CVar::Find("Proto.PacketsDumpCollector.AddrFilter")->ResetToDefault();
  }
};

}  // namespace

// Both ends of a link over loopback dump it; tshark reads each file. The raw records of one side are
// the other side's bytes the other way (their sums agree), carry the link's name and both ports, and
// the decoded records are the requests and answers as JSON.
TEST_F(SocketLinks, LinkDumpsOpenInTsharkWithTheirTraffic) {
  if (!NetTest::Run("command -v tshark >/dev/null && command -v capinfos >/dev/null"))
    GTEST_SKIP() << "tshark not installed";
  NetTest::TempDir dir;
  DumpVars vars(dir.Path() + "/{peerId}-{peerId}.pcapng", "192.168.9.9, 127.0.0.1");
  MakeNodes();
  const u16 port = ListenOnA();
  ASSERT_TRUE(ConnectedAndReady(port));
  EXPECT_NE(b->server->FindLink(PeerID("alpha"))->dump, nullptr);
  EXPECT_NE(a->server->FindLink(PeerID("beta"))->dump, nullptr);
  a->handler.answer = true;
  u32 answers = 0;
  for (u32 i = 0; i < 3; ++i) {
    ProtoResponseHandler h;
    h.expectedCode = kAnswerCode;
    h.callback = [&](ErrorCode e, ProtoMessage*) { answers += e == ErrorCode::OK; };
    ASSERT_EQ(b->server->SendRequest(PeerID("alpha"), EchoTo("alpha", "beta", 7 + i, std::string(100 * i, 'z')),
                                     static_cast<ProtoResponseHandler&&>(h)),
              PEC_OK);
  }
  ASSERT_TRUE(RunUntil([&] { return answers == 3; }));
  b->server->Disconnect(*b->server->FindLink(PeerID("alpha")), ErrorCode::OK);
  ASSERT_TRUE(RunUntil([&] { return a->server->LinkCount() == 0 && b->server->LinkCount() == 0; }));

  const std::string onA = dir.File("beta-beta.pcapng"), onB = dir.File("alpha-alpha.pcapng");
  const std::vector<DumpRow> rowsA = TsharkRows(onA), rowsB = TsharkRows(onB);
  for (const auto& [path, rows] : {std::pair{onA, &rowsA}, std::pair{onB, &rowsB}}) {
    SCOPED_TRACE(path);
    ASSERT_FALSE(rows->empty());
    EXPECT_EQ(NetTest::CommandOutput("capinfos -Mc '" + path + "' | awk '/Number of packets/ {print $NF}'"),
              std::to_string(rows->size()) + "\n");
  }
  struct Side {
    const std::vector<DumpRow>& rows;
    const char* finalName;
    bool accepting;
    u64 rawIn = 0, rawOut = 0;
    std::vector<std::string> decodedIn, decodedOut;
  } sides[] = {{rowsA, "beta", true}, {rowsB, "alpha", false}};
  for (Side& s : sides) {
    SCOPED_TRACE(s.finalName);
    for (const DumpRow& r : s.rows) {
      ASSERT_GE(r.bytes.size(), 2u);
      const u32 nameLength = Le(r.bytes, 0, 2);
      ASSERT_GE(r.bytes.size(), 2u + nameLength);
      ASSERT_TRUE(r.direction == 1 || r.direction == 2);
      const bool in = r.direction == 1;
      if (r.interfaceId == 0) {
        ASSERT_GE(r.bytes.size(), 2u + nameLength + 12);
        const size_t at = 2 + nameLength;
        EXPECT_EQ(Le(r.bytes, at, 4), 0x7F000001u);
        EXPECT_EQ(Le(r.bytes, at + 6, 4), 0x7F000001u);
        EXPECT_EQ(Le(r.bytes, at + (s.accepting ? 4 : 10), 2), port) << "the listening port on its side";
        (in ? s.rawIn : s.rawOut) += r.bytes.size() - at - 12;
      } else {
        ASSERT_EQ(r.interfaceId, 1);
        EXPECT_EQ(NameOf(r), s.finalName) << "messages travel once the link has its name";
        const std::string rest(r.bytes.begin() + 2 + nameLength, r.bytes.end());
        const size_t nul = rest.find('\0');
        ASSERT_NE(nul, std::string::npos);
        const std::string json = rest.substr(nul + 1);
        ASSERT_GE(json.size(), 2u);
        EXPECT_EQ(json.front(), '{');
        EXPECT_EQ(json.back(), '}');
        (in ? s.decodedIn : s.decodedOut).push_back(rest.substr(0, nul) + " " + json);
      }
    }
  }
  EXPECT_GT(sides[0].rawIn, 0u);
  EXPECT_EQ(sides[0].rawIn, sides[1].rawOut) << "what beta wrote is what alpha read";
  EXPECT_EQ(sides[0].rawOut, sides[1].rawIn);
  EXPECT_EQ(sides[0].decodedIn.size(), 3u);
  EXPECT_EQ(sides[0].decodedIn, sides[1].decodedOut) << "the requests, the same text on both sides";
  EXPECT_EQ(sides[0].decodedOut, sides[1].decodedIn) << "the answers";
  ASSERT_FALSE(sides[0].decodedIn.empty());
  EXPECT_NE(sides[0].decodedIn[0].find("\"value\":7"), std::string::npos) << sides[0].decodedIn[0];
}

// A link to an address outside the filter is not captured; neither is any link without a save path.
TEST_F(SocketLinks, LinksOutsideTheDumpFilterWriteNothing) {
  NetTest::TempDir dir;
  const char* const filters[] = {"10.0.0.1,10.0.0.2", nullptr};
  for (const char* filter : filters) {
    SCOPED_TRACE(filter ? filter : "no save path");
    DumpVars vars(filter ? dir.Path() + "/{peerId}.pcapng" : "", filter ? filter : "");
    MakeNodes();
    const u16 port = ListenOnA();
    ASSERT_TRUE(ConnectedAndReady(port));
    EXPECT_EQ(b->server->FindLink(PeerID("alpha"))->dump, nullptr);
    b->server->Disconnect(*b->server->FindLink(PeerID("alpha")), ErrorCode::OK);
    ASSERT_TRUE(RunUntil([&] { return a->server->LinkCount() == 0 && b->server->LinkCount() == 0; }));
    EXPECT_EQ(NetTest::CommandOutput("ls -A '" + dir.Path() + "'"), "");
  }
}

// The "bytes-in" and "bytes-out" counters over a real TCP link: what one end queued (handshake,
// requests plain and compressed, replies, ping and pong) is exactly what the other end read, and the
// process's table grew by both links' counts.
TEST_F(SocketLinks, ByteCountersMatchWhatTheOtherEndRead) {
  StatsTable& stats = ProtoServer::Stats();
  const u64 inBefore = stats.Total("bytes-in"), outBefore = stats.Total("bytes-out");
  MakeNodes();
  const u16 port = ListenOnA();
  ASSERT_TRUE(ConnectedAndReady(port));
  ProtoLink* onA = a->server->FindLink(PeerID("beta"));
  ProtoLink* onB = b->server->FindLink(PeerID("alpha"));
  ASSERT_TRUE(onA && onB);
  a->handler.answer = true;
  u32 replies = 0;
  for (u32 i = 0; i < 4; ++i) {
    ProtoResponseHandler h;
    h.expectedCode = kAnswerCode;
    h.callback = [&](ErrorCode, ProtoMessage*) { ++replies; };
    ASSERT_EQ(b->server->SendRequest(PeerID("alpha"), EchoTo("alpha", "beta", i, std::string(i * 1500, 'q')),
                                     static_cast<ProtoResponseHandler&&>(h)),
              PEC_OK);
  }
  b->server->SendSystemMessage(*onB, SYS_PING, nullptr, 0);
  const u64 pongsBefore = onB->msgsReceived;
  ASSERT_TRUE(RunUntil([&] {
    return replies == 4 && onB->msgsReceived > pongsBefore + 4 && onA->bytesIn == onB->bytesOut &&
           onB->bytesIn == onA->bytesOut;
  })) << "alpha read "
      << onA->bytesIn << " of " << onB->bytesOut << ", beta " << onB->bytesIn << " of " << onA->bytesOut;
  EXPECT_GT(onA->bytesOut, 5u * 12u) << "at least the headers of the handshake, the replies and the pong";
  EXPECT_GT(onB->bytesOut, 5u * 12u);
  EXPECT_EQ(stats.Total("bytes-in") - inBefore, onA->bytesIn + onB->bytesIn);
  EXPECT_EQ(stats.Total("bytes-out") - outBefore, onA->bytesOut + onB->bytesOut);
}
}  // namespace Net_Proto_SocketLinks_test
