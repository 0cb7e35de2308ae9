// A back-end node's objects against a real PostgreSQL (tests/Support/TestServers.h): loaded from
// their row, changed by a call by name, written by the drained shutdown, and read back equal by a
// new container; psql shows the row.
#include <gtest/gtest.h>

#include <string>

#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "Net/NetTestSupport.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "Persistence/VesnoPQ/PersistTables.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"
#include "SOTestObjects.h"
#include "Support/TestServers.h"

namespace GameShared_ServerObject_ServerSOContainerDb_test {
using namespace sotest;
using Vesnor::async::AsyncService;

namespace {

// Gives a test an empty table, a connected storage and a protocol server to run a node on.
// GoogleTest runs TearDown even when SetUp skips, so a null `pg` tells TearDown that nothing was
// set up.
class ServerContainerDb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServers::HavePostgres() || !(pg = TestServers::SharedPostgres())) GTEST_SKIP() << "no PostgreSQL here";
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    table = std::string(PersistTableName(TestParty::kTable).ptr, PersistTableName(TestParty::kTable).len);
    bool ok = false;
    // The PostgreSQL server is shared, so the table is made anew; rows left by another test would
    // otherwise be loaded as this test's objects.
    pg->Psql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id bigint PRIMARY KEY, data jsonb);",
             &ok);
    ASSERT_TRUE(ok);
    RegisterTestClasses();
    SOSetClock(nullptr);  // the storage answers in real time
    AsyncService::Init();
    ASSERT_TRUE(endpoint.Connect(pg->ConnInfo().c_str()));
    // The storage is wired from the bottom up: the connected endpoint, the tables, then the
    // storage instance. TearDown undoes this in reverse, and only after the node that saves
    // through it is gone.
    SetPQEndpoint(0, &endpoint);
    SetPersistTables(&tables);
    SOStorage::SetInstance(&storage);
    proto.Init(&roles);
    proto.SetMyPeerId(PeerID("node"));
  }
  void TearDown() override {
    if (!pg) return;
    node.reset();
    proto.Shutdown();
    SOStorage::SetInstance(nullptr);
    SetPersistTables(nullptr);
    ClearPQEndpoints();
    endpoint.Disconnect();
    AsyncService::Shutdown();
  }
  void StartNode() {
    node = std::make_unique<SV_SOContainer>();
    node->Init();
    node->SetProto(&proto);
    node->SetRegistry(&registry);
    node->SetStartupComplete(true);
  }
  // Frames of the node with the storage's loop polled between them (bounded, not timed).
  template <class Done>
  bool RunUntil(Done done) {
    return NetTest::PollUntil([&] {
      node->Update();
      return done();
    });
  }
  // Trailing newlines are cut so that a result compares equal to a plain string such as `12|Crew`.
  // A failed query fails the test and shows its output.
  std::string Psql(const std::string& sql) {
    bool ok = false;
    std::string out = pg->Psql(sql, &ok);
    EXPECT_TRUE(ok) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  TestServers::PostgresServer* pg = nullptr;
  std::string table;
  TPQEndpoint endpoint;
  PersistTables tables;
  SOPersistStorage storage;
  prototest::TestRoles roles{8};
  ProtoServer proto;
  SOSelfOwnerRegistry registry{PeerID("node")};
  std::unique_ptr<SV_SOContainer> node;
};

}  // namespace

TEST_F(ServerContainerDb, LoadChangeDrainOnShutdownAndReloadEqual) {
  Psql("INSERT INTO " + table + " VALUES (7, '{\"level\": 3, \"name\": \"Crew\", \"motto\": \"ahead\"}')");
  StartNode();
  auto* so = static_cast<TestParty*>(node->GetOrCreateSO(PartyId(7), Dict(), 1));
  ASSERT_NE(so, nullptr);
  Dict params;
  params.SetInt("level", 12);
  SOCallFuture call = SOContainer::MakeCall(so, "SetLevel", static_cast<Dict&&>(params));
  ASSERT_TRUE(RunUntil([&] { return call.IsReady(); }));
  ASSERT_EQ(call.Code(), ErrorCode::OK);
  // The name is what proves the load: the row's level of 3 is also the default level, as the next
  // test shows, so a level of 3 could not tell the two apart.
  EXPECT_STREQ(so->name.c_str(), "Crew") << "read from its row";
  EXPECT_EQ(so->level, 12);
  EXPECT_EQ(Psql("SELECT data->>'level' FROM " + table + " WHERE id = 7"), "3") << "a light change waits";
  Dict before;
  // Taken after the change, so the comparison at the end covers the object's whole storage form
  // and not just the two columns read through psql.
  so->WriteStorage(before);

  // The node stops: the write is drained before the storage goes.
  node->BeginShutdown();
  ASSERT_TRUE(RunUntil([&] { return node->Drained(); }));
  node->Reset();
  node.reset();
  EXPECT_EQ(Psql("SELECT data->>'level', data->>'name' FROM " + table + " WHERE id = 7"), "12|Crew");

  // A new node reads the same record.
  StartNode();
  auto* again = static_cast<TestParty*>(node->GetOrCreateSO(PartyId(7), Dict(), 1));
  ASSERT_TRUE(RunUntil([&] { return again->IsReady(); }));
  Dict after;
  again->WriteStorage(after);
  EXPECT_TRUE(Dict::Equals(before, after));
}

TEST_F(ServerContainerDb, ObjectWithoutRowStartsFromDefaultsAndItsChangeIsWritten) {
  StartNode();
  auto* so = static_cast<TestParty*>(node->GetOrCreateSO(PartyId(8), Dict(), 1));
  ASSERT_TRUE(RunUntil([&] { return so->IsReady(); }));
  EXPECT_EQ(so->level, 3);
  // The value is written straight to the member, so MarkDirty gets the member's address to report
  // which field changed.
  so->score = 40;
  so->MarkDirty(&so->score);
  // Two waits in this order: the first proves that a write was really sent, the second that it was
  // answered. Waiting for SS_UNKNOWN alone would not show that a save had taken place.
  ASSERT_TRUE(RunUntil([&] { return so->GetSavingState() == ServerObject::SS_AWAITING_RESPONSE; }));
  ASSERT_TRUE(RunUntil([&] { return so->GetSavingState() == ServerObject::SS_UNKNOWN; }));
  EXPECT_EQ(node->SavingQueueSize(), 0u);
  EXPECT_EQ(Psql("SELECT data->>'score' FROM " + table + " WHERE id = 8"), "40");
}
}  // namespace GameShared_ServerObject_ServerSOContainerDb_test
