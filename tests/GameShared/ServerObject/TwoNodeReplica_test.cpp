// Two back-end nodes and the stand-in registry over real loopback links, with a real PostgreSQL: the
// registry names node A owner of Party X; A loads X from its row; node B asks the registry, learns
// that A owns it and ghosts it from A; a call from B runs on A, changes X, and B's replica follows by a
// partial replica (the field B holds apart from the record shows that nothing else was sent). A stops
// gracefully (its write drained) and starts again; B, still running, keeps its ghost, which finds its
// owner again and follows the saved record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/SORegistry.h"
#include "GameShared/ServerObject/SOVariables.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "SORegistryDouble.h"
#include "SOPartyTable.h"
#include "SOTestObjects.h"
#include "Support/TestServers.h"

namespace GameShared_ServerObject_TwoNodeReplica_test {
using namespace prototest;
using namespace sotest;
using Vesnor::async::AsyncService;

namespace {

// One node: its proto server (SOService), its registry client and its server container.
struct TwoNodeSide {
  TestRoles roles{SVC_SO_SERVICE};
  std::unique_ptr<ProtoServer> server = std::make_unique<ProtoServer>();
  ProtoSocketTransport transport;
  std::unique_ptr<CL_SORegistry> registry;
  std::unique_ptr<SV_SOContainer> container;

  explicit TwoNodeSide(const char* name) {
    server->Init(&roles);
    server->SetTransport(&transport);
    server->SetMyPeerId(PeerID(name));
    SORegistryP::Set().RegisterInto(server->Channels());
    registry = std::make_unique<CL_SORegistry>(*server);
    container = std::make_unique<SV_SOContainer>();
    container->Init();
    container->SetProto(server.get());
    container->SetRegistry(registry.get());
    container->SetStartupComplete(true);
  }
  ~TwoNodeSide() {
    container.reset();
    registry.reset();
    server->Shutdown();
  }
  SOAddress Service() const { return SOAddress{server->MyPeerId(), SOObjId{SVC_SO_SERVICE, 0}}; }
  void Step() {
    if (container) container->Update();
  }
};

}  // namespace

TEST(TwoNodeReplica, BGhostsAFollowsItsChangeAndOutlivesARestart) {
  TestServers::PostgresServer* pg = TestServers::HavePostgres() ? TestServers::SharedPostgres() : nullptr;
  if (!pg) GTEST_SKIP() << "no PostgreSQL here";
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  ProtoServer::ResetSecondStep();
  const std::string table = PartyTableName();
  ASSERT_TRUE(MakePartyTable(*pg, 9, "{\"level\": 3, \"name\": \"Crew\", \"motto\": \"onward\"}"));
  AsyncService::Init();
  so_loadingRetryDelay.SetString(StringView("1"));
  {
    ParserScope parser;
    RegisterTestClasses();
    SOSetClock(nullptr);
    SOInstallIdTextHooks();
    SOPersistStorageSetup storage;
    ASSERT_TRUE(storage.Start(pg->ConnInfo().c_str()));

    SORegistryDouble registry;
    registry.ownerPeer = "nodeA";
    const u16 registryPort = registry.Listen();
    ASSERT_NE(registryPort, 0);
    std::unique_ptr<TwoNodeSide> a;
    TwoNodeSide b("nodeB");
    registry.server->AllowServerIdentity(b.roles.GetIdentityPublicKey());
    b.server->AllowServerIdentity(registry.roles.GetIdentityPublicKey());

    auto run = [&](auto done, int ms = 10000) {
      return RunServersUntil(
          {registry.server.get(), a ? a->server.get() : nullptr, b.server.get()},
          [&] {
            if (a) a->Step();
            b.Step();
            return done();
          },
          ms);
    };
    auto connect = [&](ProtoServer& from, u16 port) {
      ErrorCode told = ErrorCode::UNKNOWN;
      from.Connect(StringView(("proto://127.0.0.1:" + std::to_string(port)).c_str()), [&](ErrorCode e) { told = e; });
      return run([&] { return told != ErrorCode::UNKNOWN; }) && told == ErrorCode::OK;
    };
    // Node A comes up: trusted both ways by the registry and B, linked to both.
    auto startA = [&] {
      a = std::make_unique<TwoNodeSide>("nodeA");
      registry.server->AllowServerIdentity(a->roles.GetIdentityPublicKey());
      a->server->AllowServerIdentity(registry.roles.GetIdentityPublicKey());
      a->server->AllowServerIdentity(b.roles.GetIdentityPublicKey());
      b.server->AllowServerIdentity(a->roles.GetIdentityPublicKey());
      ASSERT_TRUE(a->server->Listen(Loopback(0)));
      ASSERT_TRUE(connect(*a->server, registryPort));
      a->registry->SetServiceAddress(a->Service());
      ASSERT_TRUE(connect(*b.server, a->transport.ListenAddress().port));
    };
    startA();
    ASSERT_TRUE(connect(*b.server, registryPort));
    b.registry->SetServiceAddress(b.Service());

    const SOObjId x = PartyId(9);
    auto ghostOnB = [&] { return static_cast<TestParty*>(b.container->GetSO(x, false)); };
    ASSERT_NE(b.container->GetOrCreateSO(x, Dict(), SOGF_FULL), nullptr);
    ASSERT_TRUE(run([&] { return !ghostOnB() || ghostOnB()->IsReady(); }));
    ASSERT_NE(ghostOnB(), nullptr);
    ASSERT_TRUE(ghostOnB()->IsReady());
    EXPECT_EQ(ghostOnB()->GetMode(), ServerObject::MODE_GHOST);
    EXPECT_EQ(ghostOnB()->GetId().peerId, PeerID("nodeA")) << "B learnt the owner from the registry";
    EXPECT_EQ(ghostOnB()->level, 3);
    EXPECT_STREQ(ghostOnB()->motto.c_str(), "onward");
    auto* owned = static_cast<TestParty*>(a->container->GetSO(x, false));
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->GetMode(), ServerObject::MODE_NORMAL) << "A owns X and read it from its row";
    EXPECT_EQ(a->container->GhosterCount(x), 1u);

    // B's copy of another field is held apart: only a full replica would put A's value back.
    ghostOnB()->motto.Assign(StringView("held on B"));
    Dict params;
    params.SetInt("level", 12);
    SOCallFuture call = b.container->SendCall(ghostOnB()->GetId(), "SetLevel", static_cast<Dict&&>(params), 0);
    ASSERT_TRUE(run([&] { return call.IsReady() && ghostOnB() && ghostOnB()->level == 12; }));
    EXPECT_EQ(call.Code(), ErrorCode::OK);
    EXPECT_EQ(owned->level, 12) << "the call ran on A";
    EXPECT_STREQ(ghostOnB()->motto.c_str(), "held on B") << "the replica carried the changed field only";

    // A stops gracefully: its write drains before it goes.
    TestParty* kept = ghostOnB();
    a->container->BeginShutdown();
    ASSERT_TRUE(run([&] { return a->container->Drained(); }));
    a.reset();
    bool rowOk = false;
    const std::string row = pg->Psql("SELECT data->>'level' FROM " + table + " WHERE id = 9", &rowOk);
    EXPECT_TRUE(rowOk);
    EXPECT_EQ(row.substr(0, 2), "12");

    // B keeps running and keeps its ghost, which looks for its owner again (retried every second
    // here); once A is back, the same ghost follows A's record again.
    ASSERT_EQ(ghostOnB(), kept) << "B's ghost outlived the owner's link";
    EXPECT_EQ(kept->level, 12);
    startA();
    ASSERT_TRUE(run([&] { return ghostOnB() && ghostOnB()->IsReady() && a->container->GhosterCount(x) == 1; }));
    EXPECT_EQ(ghostOnB(), kept);
    EXPECT_EQ(kept->GetId().peerId, PeerID("nodeA"));
    EXPECT_EQ(kept->level, 12) << "A read the saved value back";
    EXPECT_STREQ(kept->motto.c_str(), "onward") << "a full replica on the new subscription";
    Dict again;
    again.SetInt("level", 13);
    SOCallFuture second = b.container->SendCall(kept->GetId(), "SetLevel", static_cast<Dict&&>(again), 0);
    ASSERT_TRUE(run([&] { return second.IsReady() && ghostOnB() && ghostOnB()->level == 13; }));
    EXPECT_EQ(second.Code(), ErrorCode::OK);

    a.reset();
    storage.Stop();
    SetObjIDTextHooks(nullptr, nullptr);
  }
  so_loadingRetryDelay.ResetToDefault();
  AsyncService::Shutdown();
}
}  // namespace GameShared_ServerObject_TwoNodeReplica_test
