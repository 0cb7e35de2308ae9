// The statement builders against a real PostgreSQL 15 (tests/Support/TestServers.h): statements run
// through TPQEndpoint over libpq with their $n parameters, answered on the socket service's loop or,
// without the service, on the caller's thread; rows are checked with psql.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Net/NetTestSupport.h"
#include "Persistence/VesnoPQ/PersistStatements.h"
#include "Support/TestServers.h"

namespace Persistence_VesnoPQ_PersistServer_test {
namespace {

using TestServers::PostgresServer;
using Vesnor::async::AsyncService;

// The future once complete: with the socket service running, its loop is polled until then (a hang
// guard of 20 s, not a speed check).
template <class T>
Future<T> Ready(Future<T>&& f) {
  if (AsyncService::Get()) NetTest::PollUntil([&] { return f.IsReady(); });
  EXPECT_TRUE(f.IsReady());
  return std::move(f);
}

const char* ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "OnTheLoop" : "OnTheCaller"; }

constexpr i32 kKepUser = 40;        // so_kepuser: plain
constexpr i32 kSubscriptions = 35;  // subscriptions: 4 shards on 4 connections
constexpr i32 kNicknames = 36;      // nicknames: 4 shards, only 0 and 3 exist

// Parameter: whether the socket service runs (answers on its loop) or not (answers on the caller).
class PersistServer : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    if (!TestServers::HavePostgres()) return;
    s_pg = TestServers::SharedPostgres();
    if (!s_pg) return;
    bool ok = false;
    s_pg->Psql(
        "DROP TABLE IF EXISTS so_kepuser, subscriptions_shard0mod4, subscriptions_shard1mod4, "
        "subscriptions_shard2mod4, subscriptions_shard3mod4, nicknames_shard0mod4, nicknames_shard3mod4;"
        "DROP SEQUENCE IF EXISTS so_kepuser_id_seq;"
        "CREATE TABLE so_kepuser (id bigint PRIMARY KEY, data jsonb);"
        "CREATE SEQUENCE so_kepuser_id_seq;"
        "CREATE TABLE subscriptions_shard0mod4 (id bigint PRIMARY KEY, data jsonb, fromuid bigint, touid bigint);"
        "CREATE TABLE subscriptions_shard1mod4 (LIKE subscriptions_shard0mod4 INCLUDING ALL);"
        "CREATE TABLE subscriptions_shard2mod4 (LIKE subscriptions_shard0mod4 INCLUDING ALL);"
        "CREATE TABLE subscriptions_shard3mod4 (LIKE subscriptions_shard0mod4 INCLUDING ALL);"
        "CREATE TABLE nicknames_shard0mod4 (id bigint PRIMARY KEY, nickname text);"
        "CREATE TABLE nicknames_shard3mod4 (LIKE nicknames_shard0mod4 INCLUDING ALL);",
        &ok);
    if (!ok) s_pg = nullptr;
  }

  void SetUp() override {
    if (!s_pg) GTEST_SKIP() << "no PostgreSQL here";
    if (GetParam()) AsyncService::Init();
    for (i32 i = 0; i < 4; ++i) {
      ASSERT_TRUE(m_endpoints[i].Connect(s_pg->ConnInfo().c_str()));
      EXPECT_EQ(m_endpoints[i].IsAsync(), GetParam());
      SetPQEndpoint(i, &m_endpoints[i]);
    }
    for (i32 i = 0; i < 4; ++i) {
      m_tables.tables[kSubscriptions].shardExecutors.PushBack(i);
      m_tables.tables[kNicknames].shardExecutors.PushBack(3 - i);  // shard i on executor 3 - i
    }
    m_tables.tables[kKepUser].sequenceExecutor = 2;
    SetPersistTables(&m_tables);
  }
  void TearDown() override {
    SetPersistTables(nullptr);
    ClearPQEndpoints();
    for (TPQEndpoint& e : m_endpoints) e.Disconnect();
    if (AsyncService::Get()) AsyncService::Shutdown();
  }

  static std::string Psql(const std::string& sql) {
    bool ok = false;
    std::string out = s_pg->Psql(sql, &ok);
    EXPECT_TRUE(ok) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  static PostgresServer* s_pg;
  TPQEndpoint m_endpoints[4];
  PersistTables m_tables;
};
PostgresServer* PersistServer::s_pg = nullptr;
INSTANTIATE_TEST_SUITE_P(Modes, PersistServer, ::testing::Bool(), ModeName);

TEST_P(PersistServer, SaveAndLoadOnAPlainTableWithTheUpsert) {
  Dict record;
  record.SetString("name", "O'Brien \"the\" \\ tank");
  record.SetInt("level", 12);
  record.SetString("we\"ird", "key");
  ResultFuture saved = Ready(PersistSaveJson(kKepUser, 77, record));
  ASSERT_EQ(saved.Code(), ErrorCode::OK);
  EXPECT_EQ(Psql("SELECT data->>'name', data->>'level', data->>'we\"ird' FROM so_kepuser WHERE id = 77"),
            "O'Brien \"the\" \\ tank|12|key");

  // The same id again updates the row in place.
  record.SetInt("level", 13);
  ASSERT_EQ(Ready(PersistSaveJson(kKepUser, 77, record)).Code(), ErrorCode::OK);
  EXPECT_EQ(Psql("SELECT count(*), max(data->>'level') FROM so_kepuser WHERE id = 77"), "1|13");

  Future<Dict> loaded = Ready(PersistLoadRecord(kKepUser, 77));
  ASSERT_EQ(loaded.Code(), ErrorCode::OK);
  Dict& row = loaded.GetResult().value;
  EXPECT_EQ(row.GetInt64("id"), 77);
  Dict data;
  ASSERT_TRUE(ParseJSONToDict(StringView(row.GetString("data", "")), data));
  EXPECT_TRUE(Dict::Equals(data, record));

  // An id without a row loads as an empty record.
  Future<Dict> missing = Ready(PersistLoadRecord(kKepUser, 78));
  ASSERT_EQ(missing.Code(), ErrorCode::OK);
  EXPECT_TRUE(missing.GetResult().value.Empty());
}

TEST_P(PersistServer, SaveAndLoadOnAFourShardTable) {
  for (i64 id = 100; id < 108; ++id) {
    Dict record;
    record.SetInt64("owner", id * 10);
    ASSERT_EQ(Ready(PersistSaveJson(kSubscriptions, id, record)).Code(), ErrorCode::OK) << id;
  }
  // Each id sits in the table of id modulo 4, and only there.
  for (int shard = 0; shard < 4; ++shard) {
    const std::string ids = Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM subscriptions_shard" +
                                 std::to_string(shard) + "mod4 WHERE id >= 100 AND id < 108");
    EXPECT_EQ(ids, std::to_string(100 + shard) + "," + std::to_string(104 + shard)) << shard;
  }
  for (u64 id = 100; id < 108; ++id) {
    Future<Dict> loaded = Ready(PersistLoadRecord(kSubscriptions, id));
    ASSERT_EQ(loaded.Code(), ErrorCode::OK);
    Dict data;
    ASSERT_TRUE(ParseJSONToDict(StringView(loaded.GetResult().value.GetString("data", "")), data));
    EXPECT_EQ(data.GetInt64("owner"), static_cast<i64>(id * 10));
  }
  // Every shard was asked on its own connection.
  for (const TPQEndpoint& e : m_endpoints) EXPECT_GT(e.StatementCount(), 0u);
}

TEST_P(PersistServer, SelectListsShardsInOrderAndValuesStayParameters) {
  Psql(
      "DELETE FROM subscriptions_shard0mod4; DELETE FROM subscriptions_shard1mod4;"
      "DELETE FROM subscriptions_shard2mod4; DELETE FROM subscriptions_shard3mod4;"
      "INSERT INTO subscriptions_shard3mod4 (id, fromuid) VALUES (3, 5), (7, 5);"
      "INSERT INTO subscriptions_shard0mod4 (id, fromuid) VALUES (4, 5), (8, 6);"
      "INSERT INTO subscriptions_shard2mod4 (id, fromuid) VALUES (2, 5);");
  PQParams params;
  params.PushBack(String("5"));
  PQShardResultsFuture f =
      Ready(PersistSelect(kSubscriptions, false, "fromuid = $1 ORDER BY id", params, "id, fromuid"));
  ASSERT_EQ(f.Code(), ErrorCode::OK);
  PQShardResults& results = f.GetResult().value;
  ASSERT_EQ(results.Size(), 4u);
  EXPECT_EQ(results[0].rowCount, 1u);
  EXPECT_EQ(results[1].rowCount, 0u);
  EXPECT_EQ(results[2].rowCount, 1u);
  EXPECT_EQ(results[3].rowCount, 2u);
  PQRowsFuture rows = Ready(ShardResultsToRows(std::move(f)));
  ASSERT_EQ(rows.Code(), ErrorCode::OK);
  std::string order;
  for (const Dict& r : rows.GetResult().value) order += std::to_string(r.GetInt64("id")) + " ";
  EXPECT_EQ(order, "4 2 3 7 ");

  // A value that looks like SQL stays a value.
  PQParams hostile;
  hostile.PushBack(String("5 OR 1=1"));
  PQShardResultsFuture g = Ready(PersistSelect(kSubscriptions, false, "fromuid::text = $1", hostile, "id"));
  ASSERT_EQ(g.Code(), ErrorCode::OK);
  for (const PQResult& r : g.GetResult().value) EXPECT_EQ(r.rowCount, 0u);
}

TEST_P(PersistServer, StrictSelectFailsWithTheFirstFailedShardTolerantLeavesItOut) {
  Psql(
      "DELETE FROM nicknames_shard0mod4; DELETE FROM nicknames_shard3mod4;"
      "INSERT INTO nicknames_shard0mod4 VALUES (1, 'zero'); INSERT INTO nicknames_shard3mod4 VALUES (2, 'three');");
  // Shards 1 and 2 have no table.
  PQShardResultsFuture strict = Ready(PersistSelect(kNicknames, false, "true", PQParams(), "nickname"));
  ASSERT_EQ(strict.Code(), ErrorCode::DATABASE);
  const Dict* details = strict.GetResult().detail.AsDict();
  ASSERT_NE(details, nullptr);
  EXPECT_NE(std::string(details->GetString("message", "")).find("nicknames_shard1mod4"), std::string::npos)
      << details->GetString("message", "");

  PQShardResultsFuture tolerant = Ready(PersistSelect(kNicknames, true, "true", PQParams(), "nickname"));
  ASSERT_EQ(tolerant.Code(), ErrorCode::OK);
  PQShardResults& got = tolerant.GetResult().value;
  ASSERT_EQ(got.Size(), 2u);
  EXPECT_STREQ(got[0].At(0, 0).ToCString(), "zero");
  EXPECT_STREQ(got[1].At(0, 0).ToCString(), "three");

  // Every shard failing: still OK, with nothing.
  PQShardResultsFuture none = Ready(PersistSelect(kNicknames, true, "no_such_column = 1", PQParams(), "nickname"));
  ASSERT_EQ(none.Code(), ErrorCode::OK);
  EXPECT_TRUE(none.GetResult().value.Empty());
}

TEST_P(PersistServer, UpsertOfChosenColumnsOnTheKeysShard) {
  const SqlColumn columns[] = {"fromuid", "touid"};
  const StringView first[] = {"11", "12"};
  // The key (9, shard 1) chooses the shard; the id is 500.
  ASSERT_EQ(Ready(PersistUpsertColumns(kSubscriptions, DictValue::FromInt(9), 500, columns, first, 2)).Code(),
            ErrorCode::OK);
  EXPECT_EQ(Psql("SELECT fromuid, touid FROM subscriptions_shard1mod4 WHERE id = 500"), "11|12");
  const StringView second[] = {"21", "22"};
  ASSERT_EQ(Ready(PersistUpsertColumns(kSubscriptions, DictValue::FromInt(9), 500, columns, second, 2)).Code(),
            ErrorCode::OK);
  EXPECT_EQ(Psql("SELECT count(*), min(fromuid), min(touid) FROM subscriptions_shard1mod4 WHERE id = 500"), "1|21|22");
  // A value the column cannot take comes back as the server's error.
  const StringView bad[] = {"not a number", "1"};
  EXPECT_EQ(Ready(PersistUpsertColumns(kSubscriptions, DictValue::FromInt(9), 501, columns, bad, 2)).Code(),
            ErrorCode::DATABASE);
  EXPECT_EQ(Ready(PersistUpsertColumns(kSubscriptions, DictValue::FromInt(9), 502, columns, bad, 0)).Code(),
            ErrorCode::INVALID_PARAMS);
}

TEST_P(PersistServer, EscapedLikePatternsMatchOnlyTheirText) {
  Psql(
      "DELETE FROM nicknames_shard0mod4;"
      "INSERT INTO nicknames_shard0mod4 VALUES (1, '50%_off'), (2, '50xyoff'), (3, 'a\\b'), (4, 'ab');");
  PQParams p;
  auto names = [&](const char* search) {
    p.Clear();
    p.EmplaceBack().Format("%%%s%%", EscapeLikePattern(search).c_str());
    PQShardResultsFuture f = Ready(PersistSelect(kNicknames, true, "nickname LIKE $1 ORDER BY id", p, "nickname"));
    EXPECT_EQ(f.Code(), ErrorCode::OK);
    std::string out;
    if (f.Code() == ErrorCode::OK)
      for (const PQResult& r : f.GetResult().value)
        for (u32 i = 0; i < r.rowCount; ++i) out += std::string(r.At(i, 0).ToCString()) + " ";
    return out;
  };
  EXPECT_EQ(names("50%_"), "50%_off ");
  // With a single backslash the pattern would read "a" then an escaped "b" and also find "ab".
  EXPECT_EQ(names("a\\b"), "a\\b ");
}

TEST_P(PersistServer, NextIdComesFromTheSequenceExecutor) {
  Future<u64> a = Ready(PersistNextId(kKepUser));
  Future<u64> b = Ready(PersistNextId(kKepUser));
  ASSERT_EQ(a.Code(), ErrorCode::OK);
  ASSERT_EQ(b.Code(), ErrorCode::OK);
  EXPECT_EQ(b.GetResult().value, a.GetResult().value + 1);
  EXPECT_EQ(m_endpoints[2].StatementCount(), 2u);
  // A table without its sequence fails with the server's error.
  EXPECT_EQ(Ready(PersistNextId(1)).Code(), ErrorCode::DATABASE);
}

TEST_P(PersistServer, AStoppingOrClosedEndpointAnswersDatabase) {
  m_endpoints[0].SetStopping(true);
  EXPECT_EQ(Ready(PersistSaveJson(kKepUser, 1, Dict())).Code(), ErrorCode::DATABASE);
  m_endpoints[0].SetStopping(false);
  m_endpoints[0].Disconnect();
  EXPECT_EQ(Ready(PersistSaveJson(kKepUser, 1, Dict())).Code(), ErrorCode::DATABASE);
  EXPECT_EQ(Psql("SELECT count(*) FROM so_kepuser WHERE id = 1"), "0");
}

// Parameter as for PersistServer.
class PersistRestart : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!TestServers::HavePostgres()) GTEST_SKIP() << "no PostgreSQL here";
    if (GetParam()) AsyncService::Init();
  }
  void TearDown() override {
    SetPersistTables(nullptr);
    ClearPQEndpoints();
    m_endpoint.Disconnect();
    if (AsyncService::Get()) AsyncService::Shutdown();
  }
  TPQEndpoint m_endpoint;
};
INSTANTIATE_TEST_SUITE_P(Modes, PersistRestart, ::testing::Bool(), ModeName);

TEST_P(PersistRestart, AStatementAfterAServerRestartReconnects) {
  PostgresServer pg;
  ASSERT_TRUE(pg.Start()) << pg.LastError();
  bool ok = false;
  pg.Psql("CREATE TABLE so_kepuser (id bigint PRIMARY KEY, data jsonb)", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(m_endpoint.Connect(pg.ConnInfo().c_str()));
  SetPQEndpoint(0, &m_endpoint);
  PersistTables tables;
  SetPersistTables(&tables);
  Dict record;
  record.SetInt("n", 1);
  EXPECT_EQ(Ready(PersistSaveJson(kKepUser, 1, record)).Code(), ErrorCode::OK);
  ASSERT_TRUE(pg.Restart()) << pg.LastError();
  // The first statement finds the old connection gone; one of the next two runs on a new one.
  const ErrorCode first = Ready(PersistSaveJson(kKepUser, 2, record)).Code();
  const ErrorCode second = Ready(PersistSaveJson(kKepUser, 3, record)).Code();
  EXPECT_TRUE(first == ErrorCode::DATABASE || first == ErrorCode::OK);
  EXPECT_EQ(second, ErrorCode::OK);
  EXPECT_EQ(pg.Psql("SELECT count(*) FROM so_kepuser WHERE id = 3"), "1\n");
  // With the server gone the reconnect is refused: DATABASE, without a hang.
  pg.Stop();
  EXPECT_EQ(Ready(PersistSaveJson(kKepUser, 4, record)).Code(), ErrorCode::DATABASE);
}

TEST_P(PersistRestart, StatementsBeyondThePoolWaitForAConnection) {
  PostgresServer* pg = TestServers::SharedPostgres();
  ASSERT_NE(pg, nullptr);
  bool ok = false;
  pg->Psql("DROP TABLE IF EXISTS pool_order; CREATE TABLE pool_order (n serial PRIMARY KEY, v int)", &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(m_endpoint.Connect(pg->ConnInfo().c_str(), 2));
  EXPECT_EQ(m_endpoint.ConnectionCount(), 2u);
  if (GetParam()) {
    ASSERT_TRUE(NetTest::PollUntil([&] { return m_endpoint.OpenConnectionCount() == 2; }));
  }
  std::vector<PQResultFuture> all;
  for (int i = 0; i < 40; ++i) {
    PQParams p;
    p.PushBack(String(std::to_string(i).c_str()));
    all.push_back(m_endpoint.Execute("INSERT INTO pool_order (v) VALUES ($1::int)", p));
  }
  if (GetParam()) {
    // On the loop nothing is answered yet: two in flight, the rest waiting for a connection.
    EXPECT_EQ(m_endpoint.InFlight(), 2u);
    EXPECT_EQ(m_endpoint.Waiting(), 38u);
  }
  for (auto& f : all) EXPECT_EQ(Ready(std::move(f)).Code(), ErrorCode::OK);
  EXPECT_EQ(m_endpoint.Waiting(), 0u);
  // Every statement ran once.
  EXPECT_EQ(pg->Psql("SELECT count(DISTINCT v), min(v), max(v) FROM pool_order"), "40|0|39\n");

  // Closing the endpoint answers what is in flight and what waits: nothing is left pending.
  all.clear();
  for (int i = 0; i < 10; ++i) all.push_back(m_endpoint.Execute("SELECT pg_sleep(0.01)", PQParams()));
  m_endpoint.Disconnect();
  for (auto& f : all) {
    ASSERT_TRUE(f.IsReady());
    EXPECT_EQ(f.Code(), GetParam() ? ErrorCode::DATABASE : ErrorCode::OK);
  }
  EXPECT_EQ(m_endpoint.Execute("SELECT 1", PQParams()).Code(), ErrorCode::DATABASE);
}

TEST_P(PersistRestart, BenchmarkLoadRunsOnTheLoopOnly) {
  PostgresServer* pg = TestServers::SharedPostgres();
  ASSERT_NE(pg, nullptr);
  ASSERT_TRUE(m_endpoint.Connect(pg->ConnInfo().c_str(), 2));
  EXPECT_EQ(Net::EndpointHooks().postgresBenchRate, nullptr);
  SetPQEndpoint(3, &m_endpoint);
  ASSERT_NE(Net::EndpointHooks().postgresBenchRate, nullptr);
  Net::EndpointHooks().postgresBenchRate(200);
  if (GetParam()) {
    EXPECT_TRUE(NetTest::PollUntil([&] { return m_endpoint.StatementCount() >= 150; }));
    Net::EndpointHooks().postgresBenchRate(0);
    for (int i = 0; i < 50 && m_endpoint.InFlight() > 0; ++i) AsyncService::Poll(5);
    const u64 stopped = m_endpoint.StatementCount();
    for (int i = 0; i < 50; ++i) AsyncService::Poll(5);
    EXPECT_EQ(m_endpoint.StatementCount(), stopped);
  } else {
    EXPECT_EQ(m_endpoint.Benchmark().Rate(), 0.0);  // refused: nothing would drive it
    EXPECT_EQ(m_endpoint.StatementCount(), 0u);
  }
  ClearPQEndpoints();
  EXPECT_EQ(Net::EndpointHooks().postgresBenchRate, nullptr);
}

// With synchronous commit on, a save that was acknowledged survives the death of the saving process
// and a crash of the server, whichever way the answer was waited for; the server's statement log shows
// the text with its values as parameters.
TEST(PersistDurability, AnAcknowledgedSaveSurvivesKillsOfBothSides) {
  if (!TestServers::HavePostgres()) GTEST_SKIP() << "no PostgreSQL here";
  PostgresServer pg;
  TestServers::PostgresOptions options;
  options.synchronousCommit = true;
  options.logStatements = true;
  ASSERT_TRUE(pg.Start(options)) << pg.LastError();
  bool ok = false;
  pg.Psql("CREATE TABLE so_kepuser (id bigint PRIMARY KEY, data jsonb)", &ok);
  ASSERT_TRUE(ok);

  for (const bool onTheLoop : {false, true}) {
    SCOPED_TRACE(onTheLoop ? "on the loop" : "on the caller");
    const i64 id = onTheLoop ? 2 : 1;
    int ack[2];
    ASSERT_EQ(pipe(ack), 0);
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      // The saving process: acknowledges the save, then waits to be killed.
      close(ack[0]);
      if (onTheLoop) AsyncService::Init();
      TPQEndpoint endpoint;
      if (!endpoint.Connect(pg.ConnInfo().c_str()) || endpoint.IsAsync() != onTheLoop) _exit(2);
      SetPQEndpoint(0, &endpoint);
      PersistTables tables;
      SetPersistTables(&tables);
      Dict record;
      record.SetString("v", "acked");
      if (Ready(PersistSaveJson(kKepUser, id, record)).Code() != ErrorCode::OK) _exit(3);
      if (write(ack[1], "A", 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(ack[1]);
    char c = 0;
    const ssize_t got = read(ack[0], &c, 1);
    close(ack[0]);
    kill(saver, SIGKILL);
    int status = 0;
    waitpid(saver, &status, 0);
    ASSERT_EQ(got, 1) << "the saver ended without its acknowledgement, status " << status;
  }
  const std::string log = pg.LogText();
  EXPECT_NE(
      log.find("INSERT INTO so_kepuser (id,data) VALUES ($1,$2) ON CONFLICT (id) DO UPDATE SET data = EXCLUDED.data"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("parameters: $1 = '1', $2 = '{"), std::string::npos) << log;
  EXPECT_NE(log.find("parameters: $1 = '2', $2 = '{"), std::string::npos) << log;

  pg.Crash();
  ASSERT_TRUE(pg.Restart()) << pg.LastError();
  std::string rows = pg.Psql("SELECT id, data->>'v' FROM so_kepuser ORDER BY id", &ok);
  EXPECT_TRUE(ok) << rows;
  EXPECT_EQ(rows, "1|acked\n2|acked\n");
}

}  // namespace
}  // namespace Persistence_VesnoPQ_PersistServer_test
