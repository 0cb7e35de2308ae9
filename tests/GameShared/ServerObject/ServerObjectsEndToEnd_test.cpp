// A back-end node and a client in one process over a real ws:// link (the node's HTTP server upgrades
// the connection), with a real PostgreSQL:
// the node loads X from its row, the client logs in, ghosts X and calls a method on it by name, sees
// the partial replica of the change; the node stops with its writes drained and starts again; the
// client reads the saved value and psql shows the row. The registry is the one-node stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/AuthTokenSigning.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "Net/HTTPServer.h"
#include "Net/Proto/SocketTestSupport.h"
#include "SOPartyTable.h"
#include "SOTestObjects.h"
#include "Support/TestServers.h"

namespace GameShared_ServerObject_ServerObjectsEndToEnd_test {
using namespace prototest;
using namespace sotest;
using Vesnor::async::AsyncService;

namespace {

// With DURN_SHOW_LOG=1 (scripts/run-backend.sh) the containers' log lines go to the output as they come.
class ShowLog final : public ILogListener {
 public:
  ShowLog() {
    const char* v = std::getenv("DURN_SHOW_LOG");
    m_on = v && *v == '1';
    if (m_on) LogDispatcher::AddListener(this, LOG_INFO | LOG_WARNING | LOG_ERROR);
  }
  ~ShowLog() override {
    if (m_on) LogDispatcher::RemoveListener(this);
  }
  void Write(u32, const char*, int, const char* text) override {
    if (std::strstr(text, "SOContainerP::")) return;  // the links' message statistics
    if (std::strstr(text, "SOContainer") || std::strstr(text, "ServerObject::")) std::printf("  log: %s\n", text);
  }
  static void Say(const char* what) {
    const char* v = std::getenv("DURN_SHOW_LOG");
    if (v && *v == '1') std::printf("%s\n", what);
  }

 private:
  bool m_on = false;
};

// The node checks tokens with the process's key, made for the run; the test signs as the issuer does.
void MakeRunKey() {
  std::random_device rd;
  u8 key[AuthTokenKey::kMinBytes];
  for (u8& b : key) b = static_cast<u8>(rd());
  ASSERT_TRUE(SOAuthTokenKey().Set(key, sizeof(key)));
}

}  // namespace

TEST(ServerObjectsEndToEnd, GhostCallReplicaRestartAndReadBackOverWebSocket) {
  TestServers::PostgresServer* pg = TestServers::HavePostgres() ? TestServers::SharedPostgres() : nullptr;
  if (!pg) GTEST_SKIP() << "no PostgreSQL here";
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  ProtoServer::ResetSecondStep();
  const std::string table = PartyTableName();
  ASSERT_TRUE(MakePartyTable(*pg, 7, "{\"level\": 3, \"name\": \"Crew\"}"));
  AsyncService::Init();
  {
    ShowLog show;
    ParserScope parser;
    RegisterTestClasses();
    SOSetClock(nullptr);
    SOInstallIdTextHooks();
    SOPersistStorageSetup storage;
    ASSERT_TRUE(storage.Start(pg->ConnInfo().c_str()));

    SocketNode nodeLink("node", SVC_SO_SERVICE, true, kTestSetVersion);
    SocketNode playerLink("alpha", 0, true, kTestSetVersion);
    playerLink.server->AllowServerIdentity(nodeLink.roles.GetIdentityPublicKey());
    playerLink.server->ServedIds().PushBack(SOObjId{SVC_CL_SO_SERVICE, 0});
    SOSelfOwnerRegistry registry(PeerID("node"));
    MakeRunKey();
    SOKeyTokenVerifier verifier;
    auto startNode = [&] {
      auto n = std::make_unique<SV_SOContainer>();
      n->Init();
      n->SetProto(nodeLink.server.get());
      n->SetRegistry(&registry);
      n->SetTokenVerifier(&verifier);
      n->SetStartupComplete(true);
      return n;
    };
    std::unique_ptr<SV_SOContainer> node = startNode();
    // The client's container is the process's instance: its calls go out over the link.
    auto client = std::make_unique<CL_SOContainer>();
    client->Init();
    client->SetProto(playerLink.server.get());
    HTTPServer http;
    ProtoServer* accepting = nodeLink.server.get();
    http.Router().AddRoute(
        HTTPRequestMethod::GET, "/proto",
        [accepting](HTTPResponseHandle&& h) {
          h.AcceptWebSocket([accepting](HTTPServerSession& s) { accepting->UpgradeHTTPSession(s); }, "proto");
        },
        "proto");
    // A free port of its own: port 0 would mean the shared listen setting, which other tests use too.
    bool listening = false;
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) listening = http.Start(TestServers::FreeLoopbackPort());
    ASSERT_TRUE(listening);
    const std::string url = "ws://127.0.0.1:" + std::to_string(http.Port()) + "/proto";
    auto run = [&](auto done) {
      return RunServersUntil({nodeLink.server.get(), playerLink.server.get()}, [&] {
        http.Update();
        if (node) node->Update();
        client->UpdateTimers();
        return done();
      });
    };
    auto connect = [&] {
      ErrorCode connected = ErrorCode::UNKNOWN;
      playerLink.server->Connect(StringView(url.c_str()), [&](ErrorCode e) { connected = e; });
      EXPECT_TRUE(run([&] { return connected != ErrorCode::UNKNOWN; }));
      EXPECT_EQ(connected, ErrorCode::OK);
      EXPECT_TRUE(run([&] { return client->GhostableServers().Size() == 1; }));
      ProtoLink* link = playerLink.server->FindLink(PeerID("node"));
      EXPECT_TRUE(link && link->ws) << "the link runs over WebSocket";
    };
    AuthToken token;
    token.uid = 5;
    token.expiresAt = SONow() + 3600000;
    token.role = "none";
    auto logIn = [&](const AuthToken& t) {
      client->LogIn(t);
      return run([&] { return client->LoggedIn() || client->LoginError() != ErrorCode::OK; });
    };
    ShowLog::Say("== the client connects over ws:// and logs in");
    connect();

    // A forged token is refused; the signed one is taken.
    token.signature = 1;
    ASSERT_TRUE(logIn(token));
    EXPECT_EQ(client->LoginError(), ErrorCode::NOT_LOGGED_IN);
    ASSERT_TRUE(SOAuthTokenKey().Sign(token));
    ASSERT_TRUE(logIn(token));
    ASSERT_TRUE(client->LoggedIn());

    ShowLog::Say("== the client ghosts Party 7; the node loads it from PostgreSQL");
    auto* ghost = static_cast<TestParty*>(client->GetOrCreateSO(PartyId(7), Dict(), SOGF_FULL));
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(run([&] { return ghost->IsReady(); }));
    EXPECT_EQ(ghost->level, 3) << "the node read it from its row";
    ShowLog::Say("== MakeCall(\"SetLevel\", {level: 12}) on the ghost");
    EXPECT_STREQ(ghost->name.c_str(), "Crew");
    u32 partialBits = 0;
    client->AddDirtyListener(&TestParty::s_class,
                             [&](ServerObject* so) { partialBits |= static_cast<TestParty*>(so)->dirtyBits; });
    Dict params;
    params.SetInt("level", 12);
    SOCallFuture call = SOContainer::MakeCall(ghost, "SetLevel", static_cast<Dict&&>(params));
    ASSERT_TRUE(run([&] { return call.IsReady() && ghost->level == 12; }));
    EXPECT_EQ(call.Code(), ErrorCode::OK);
    if (call.Code() == ErrorCode::OK) {
      char line[96];
      std::snprintf(line, sizeof line, "== the call answered %lld; the ghost's level is now %d",
                    (long long)call.GetResult().value.AsInt(), ghost->level);
      ShowLog::Say(line);
    }
    EXPECT_EQ(partialBits, 1u << TestParty::F_LEVEL) << "a partial replica of the one field";
    SOCallFuture denied = SOContainer::MakeCall(ghost, "Cheat", Dict());
    ASSERT_TRUE(run([&] { return denied.IsReady(); }));
    EXPECT_EQ(denied.Code(), ErrorCode::ACCESS_DENIED) << "a user calls listed methods only";

    // The node stops gracefully: its writes drain, then everything goes.
    ShowLog::Say("== the node stops: its writes drain first");
    node->BeginShutdown();
    ASSERT_TRUE(run([&] { return node->Drained(); }));
    node.reset();
    ASSERT_TRUE(run([&] { return client->GhostableServers().Empty(); }));
    bool rowOk = false;
    std::string row = pg->Psql("SELECT data->>'level' FROM " + table + " WHERE id = 7", &rowOk);
    EXPECT_TRUE(rowOk);
    EXPECT_EQ(row.substr(0, 2), "12");
    ShowLog::Say(("== psql: SELECT data->>'level' ... WHERE id = 7 -> " + row.substr(0, 2)).c_str());

    // It starts again; the client comes back and reads the saved value.
    ShowLog::Say("== the node starts again; the client reconnects and ghosts Party 7");
    node = startNode();
    connect();
    ASSERT_TRUE(logIn(token));
    ASSERT_TRUE(client->LoggedIn());
    ghost = static_cast<TestParty*>(client->GetOrCreateSO(PartyId(7), Dict(), SOGF_FULL));
    ASSERT_NE(ghost, nullptr);
    ASSERT_TRUE(run([&] { return ghost->IsReady(); }));
    EXPECT_EQ(ghost->level, 12);
    ShowLog::Say(ghost->level == 12 ? "== the client reads level 12 from the restarted node"
                                    : "== the saved value was not read back");

    client.reset();
    node.reset();
    http.Stop();
    storage.Stop();
    SetObjIDTextHooks(nullptr, nullptr);
    SOAuthTokenKey().Clear();
  }
  AsyncService::Shutdown();
}
}  // namespace GameShared_ServerObject_ServerObjectsEndToEnd_test
