// The principal of a call over real loopback links: a peer whose server role the hub's allow-list
// granted speaks for the principal it supplies; a client's claim is replaced by its log-in, and a
// client without one is refused; a server role the allow-list does not grant never gets a link.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "GameShared/ServerObject/SOCallPrincipal.h"
#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "Net/AsyncService.h"
#include "Net/Proto/SocketTestSupport.h"

namespace GameShared_ServerObject_SOCallPrincipal_test {
using namespace prototest;
using Vesnor::async::AsyncService;

namespace {

// The hub's call handler with a stand-in for the per-peer records: one log-in for every client link.
class PrincipalProbe final : public ProtoHandler {
 public:
  // Borrowed, not owned: the principal must outlive every call handled. Null stands for a link
  // without a log-in.
  const Principal* loggedIn = nullptr;
  int calls = 0;
  // Starts as UNKNOWN, which no case expects, so a handler that never ran cannot look like a
  // result.
  ErrorCode code = ErrorCode::UNKNOWN;
  bool granted = false;
  Principal seen;
  // Records what the two functions under test say about the link. It returns PEC_OK even when the
  // principal is refused, so a refusal shows only in code. The cast relies on the tests sending
  // nothing but RPCP::Call to this handler.
  PeerErrorCode Handle(ProtoLink& link, ProtoMessage& message) override {
    ++calls;
    granted = SOLinkMaySupplyPrincipal(link);
    code = SOResolveCallPrincipal(link, static_cast<RPCP::Call&>(message).principal, loggedIn, seen);
    return PEC_OK;
  }
};

// One process end of a link. The server holds plain pointers to roles and transport, so neither
// may go away while it is running.
struct Node {
  TestRoles roles;
  std::unique_ptr<ProtoServer> server = std::make_unique<ProtoServer>();
  ProtoSocketTransport transport;
  Node(const char* name, u32 role) : roles(role) {
    server->Init(&roles);
    server->SetTransport(&transport);
    server->SetMyPeerId(PeerID(name));
    RPCP::Set().RegisterInto(server->Channels());
  }
  // Shuts the server down explicitly, because members are destroyed in reverse order and transport
  // would otherwise go before the server that uses it.
  ~Node() { server->Shutdown(); }
};

class SOCallPrincipalLinks : public ::testing::Test {
 protected:
  ParserScope parser;
  void SetUp() override {
    EnsureSettings();
    ProtoServer::ResetSecondStep();
    AsyncService::Init();
    SOClassNameHash(StringView("Party"));
  }
  // Both nodes go before the async service is shut down. Resetting an empty pointer does nothing,
  // so this also works in a test that made no connection.
  void TearDown() override {
    caller.reset();
    hub.reset();
    AsyncService::Shutdown();
  }
  // The hub (an SOService) listens; the caller of the role connects. allowCaller: the hub's allow-list
  // holds the caller's key.
  ErrorCode Connect(u32 callerRole, bool allowCaller) {
    hub = std::make_unique<Node>("hub", SVC_SO_SERVICE);
    ProtoRouteQuery objects;
    // A type matches when its top two bits are 01: 0x4001 & 0xC000 is 0x4000, so it passes, while
    // 0x8001 gives 0x8000 and does not.
    objects.mask = 0xC000;
    objects.value = 0x4000;
    hub->server->Channels().AddHandler(RPCP::kMsgSetId, objects, &probe);
    caller = std::make_unique<Node>("caller", callerRole);
    // The caller always accepts the hub's key, so allowCaller changes only the hub's side of the
    // decision.
    caller->server->AllowServerIdentity(hub->roles.GetIdentityPublicKey());
    if (allowCaller) hub->server->AllowServerIdentity(caller->roles.GetIdentityPublicKey());
    // Port 0 lets the system pick a free port. The URL must therefore be built after Listen, from
    // the port actually bound.
    EXPECT_TRUE(hub->server->Listen(Loopback(0)));
    char url[64];
    std::snprintf(url, sizeof url, "proto://127.0.0.1:%u", unsigned(hub->transport.ListenAddress().port));
    // UNKNOWN doubles as the mark for "no answer yet". The callback writes to this local by
    // reference, so the loop below runs before the function returns.
    ErrorCode told = ErrorCode::UNKNOWN;
    caller->server->Connect(StringView(url), [&](ErrorCode e) { told = e; });
    Run([&] { return told != ErrorCode::UNKNOWN; });
    return told;
  }
  // Drives both servers until done() holds. Both nodes must exist, so call it only after Connect
  // has created them.
  template <class Done>
  bool Run(Done done) {
    return RunServersUntil({hub->server.get(), caller->server.get()}, done);
  }
  // Sends a call that claims a strong principal and waits until the probe has seen one. It needs a
  // working link, and a probe whose call count is still 0, or the wait would end at once.
  void CallClaiming(const char* sub) {
    ProtoMsgPtr msg(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*msg);
    call.dest = SOAddress{PeerID("hub"), SOMakeClassId(StringView("Party"), 5)};
    call.src.peerId = PeerID("caller");
    call.method.Assign("Kick");
    call.principal.pt = 3;
    call.principal.at = 1;
    call.principal.sub = sub;
    // Send takes over the message, so the reference call must not be used after this line.
    ASSERT_EQ(caller->server->Send(PeerID("hub"), static_cast<ProtoMsgPtr&&>(msg)), PEC_OK);
    ASSERT_TRUE(Run([&] { return probe.calls > 0; }));
  }

  // Declared before the nodes and so destroyed after them, because the hub's channels keep a
  // pointer to it.
  PrincipalProbe probe;
  std::unique_ptr<Node> hub, caller;
};

}  // namespace

TEST_F(SOCallPrincipalLinks, SuppliedPrincipalOnlyFromGrantedServers) {
  Principal login;
  login.pt = 1;
  login.at = 1;
  login.netObjId.objId = SOObjId{0x4001, 77};
  // The same claim is sent in each case and only the link differs. The log-in has no sub of its
  // own, so an empty sub shows that the claimed "impostor-admin" was not let through.
  struct Case {
    const char* what;
    u32 role;
    const Principal* loggedIn;
    ErrorCode code;
    bool granted;
    const char* sub;  // of the principal the call runs with
  } cases[] = {
      {"granted server: its claim stands", SVC_SO_SERVICE, nullptr, ErrorCode::OK, true, "impostor-admin"},
      {"client with a log-in: the log-in", SVC_UNKNOWN, &login, ErrorCode::OK, false, ""},
      {"client without a log-in: refused", SVC_UNKNOWN, nullptr, ErrorCode::NOT_LOGGED_IN, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigning a fresh probe clears the earlier results but keeps its address, which is what the
    // next hub registers.
    probe = PrincipalProbe();
    probe.loggedIn = c.loggedIn;
    ASSERT_EQ(Connect(c.role, c.role != SVC_UNKNOWN), ErrorCode::OK);
    CallClaiming("impostor-admin");
    EXPECT_EQ(probe.granted, c.granted);
    EXPECT_EQ(probe.code, c.code);
    EXPECT_STREQ(probe.seen.sub.c_str(), c.sub);
    if (c.loggedIn) {
      EXPECT_EQ(probe.seen.netObjId.objId, c.loggedIn->netObjId.objId);
    }
    // Each case needs fresh nodes and a fresh async service. Ending with SetUp leaves the fixture
    // ready for the framework's own TearDown after the last case.
    TearDown();
    SetUp();
  }
}

TEST_F(SOCallPrincipalLinks, UngrantedServerRoleGetsNoLink) {
  EXPECT_NE(Connect(SVC_SO_SERVICE, false), ErrorCode::OK);
  // The refusal comes while connecting, so no call can reach the handler.
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(SOCallPrincipalLinks, LoopbackIsGrantedOnlyToAServerProcess) {
  for (u32 role : {u32(SVC_SO_SERVICE), u32(SVC_UNKNOWN)}) {
    SCOPED_TRACE(role);
    probe = PrincipalProbe();
    // A single node sends to its own peer id, so no connection is made and no allow-list is filled
    // in. The node's own role decides.
    Node self("hub", role);
    ProtoRouteQuery objects;
    objects.mask = 0xC000;
    objects.value = 0x4000;
    self.server->Channels().AddHandler(RPCP::kMsgSetId, objects, &probe);
    ProtoMsgPtr msg(RPCP::Call::Create());
    auto& call = static_cast<RPCP::Call&>(*msg);
    call.dest = SOAddress{PeerID("hub"), SOMakeClassId(StringView("Party"), 5)};
    call.principal.pt = 2;
    call.principal.at = 3;
    ASSERT_EQ(self.server->Send(PeerID("hub"), static_cast<ProtoMsgPtr&&>(msg)), PEC_OK);
    // Delivery to oneself happens in Update and not inside Send, so a few rounds are allowed
    // before the count is checked.
    for (int i = 0; i < 3 && probe.calls == 0; ++i) self.server->Update();
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.granted, role != SVC_UNKNOWN);
    EXPECT_EQ(probe.code, role != SVC_UNKNOWN ? ErrorCode::OK : ErrorCode::NOT_LOGGED_IN);
  }
}

TEST(SOCallPrincipal, AClaimedRoleAloneGrantsNothing) {
  // A link made by hand has been through no handshake. Setting peerRole on it imitates a bare
  // claim, which must grant nothing.
  ProtoLink client;
  EXPECT_FALSE(SOLinkMaySupplyPrincipal(client));
  client.peerRole = SVC_SO_SERVICE;
  EXPECT_FALSE(SOLinkMaySupplyPrincipal(client));
  Principal supplied, out;
  supplied.pt = 2;
  supplied.at = 3;
  EXPECT_EQ(SOResolveCallPrincipal(client, supplied, nullptr, out), ErrorCode::NOT_LOGGED_IN);
  // After a refusal the output stays unset, so the supplied principal has not leaked into it.
  EXPECT_FALSE(out.IsSet());
}
}  // namespace GameShared_ServerObject_SOCallPrincipal_test
