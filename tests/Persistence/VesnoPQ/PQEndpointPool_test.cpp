// The endpoint's connections on the socket service's loop against a real PostgreSQL 15: opening
// without blocking the loop, the name look-up handed to libpq as "hostaddr", the pool's shrink and
// growth, its statistics and the migration finalisation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Stats/StatsTable.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Net/HttpTestSupport.h"
#include "Net/LoopbackPorts.h"
#include "Net/NetTestSupport.h"
#include "Net/StatsdClient.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"
#include "Support/TestServers.h"

namespace Persistence_VesnoPQ_PQEndpointPool_test {
namespace {

using TestServers::PostgresServer;
using Vesnor::async::AsyncService;
namespace Settings = Net::EndpointSettings;

PQParams Params(std::initializer_list<const char*> texts) {
  PQParams p;
  for (const char* t : texts) p.PushBack(String(t));
  return p;
}

std::string LocalConnInfo(const char* host, u16 port) {
  return std::string("host=") + host + " port=" + std::to_string(port) + " user=postgres dbname=postgres";
}

class PQEndpointPool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestServers::HavePostgres()) GTEST_SKIP() << "no PostgreSQL here";
    m_pg = TestServers::SharedPostgres();
    ASSERT_NE(m_pg, nullptr);
    AsyncService::Init();
  }
  void TearDown() override {
    m_endpoint.Disconnect();
    for (CVar* v : {&Settings::DbPqConnPoolShrinkDelay, &Settings::DpPqConnPoolExpandDelay, &Settings::DbPqCollectStats,
                    &Settings::DbPqInjectHostaddr, &Settings::DbPqMigrationFinalization})
      v->ResetToDefault();
    if (AsyncService::Get()) AsyncService::Shutdown();
  }
  std::string Psql(const std::string& sql) {
    bool ok = false;
    std::string out = m_pg->Psql(sql, &ok);
    EXPECT_TRUE(ok) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Every future answered (the loop polled meanwhile); their codes.
  std::vector<ErrorCode> Answers(std::vector<PQResultFuture>& all) {
    EXPECT_TRUE(NetTest::PollUntil([&] {
      for (auto& f : all)
        if (!f.IsReady()) return false;
      return true;
    }));
    std::vector<ErrorCode> codes;
    for (auto& f : all) codes.push_back(f.IsReady() ? f.Code() : ErrorCode::UNKNOWN);
    return codes;
  }

  PostgresServer* m_pg = nullptr;
  TPQEndpoint m_endpoint;
};

}  // namespace

TEST_F(PQEndpointPool, OpeningNeverHoldsTheLoopAndQueuedStatementsRunOnceUp) {
  // A server that takes the connection and never answers: Connect returns, the loop's timers keep
  // firing, and the statements wait until the endpoint is closed.
  {
    LoopbackSocket silent(SOCK_STREAM, true);  // takes connections, never answers
    ASSERT_TRUE(m_endpoint.Connect(LocalConnInfo("127.0.0.1", u16(silent.port)).c_str(), 1));
    std::vector<PQResultFuture> queued;
    queued.push_back(m_endpoint.Execute("SELECT 1", PQParams()));
    queued.push_back(m_endpoint.Execute("SELECT 2", PQParams()));
    int ticks = 0;
    for (int i = 0; i < 5; ++i) AsyncService::Defer([&ticks] { ++ticks; }, 40 * i);
    EXPECT_TRUE(NetTest::PollUntil([&] { return ticks == 5; })) << "the loop turned while the connect hung";
    EXPECT_EQ(m_endpoint.OpenConnectionCount(), 0u);
    EXPECT_EQ(m_endpoint.Waiting(), 2u);
    EXPECT_FALSE(queued[0].IsReady() || queued[1].IsReady());
    m_endpoint.Disconnect();
    for (auto& f : queued) EXPECT_EQ(f.IsReady() ? f.Code() : ErrorCode::UNKNOWN, ErrorCode::DATABASE);
  }
  // Nothing listens: the statement fails, it does not hang, and the log says why.
  {
    NetTest::LogCatcher log;
    const u16 closedPort = TestServers::FreeLoopbackPort();
    ASSERT_TRUE(m_endpoint.Connect(LocalConnInfo("127.0.0.1", closedPort).c_str(), 2));
    std::vector<PQResultFuture> one;
    one.push_back(m_endpoint.Execute("SELECT 1", PQParams()));
    EXPECT_EQ(Answers(one), std::vector<ErrorCode>{ErrorCode::DATABASE});
    EXPECT_GE(log.Count(LOG_ERROR, "could not be opened: connection to server at \"127.0.0.1\", port " +
                                       std::to_string(closedPort) + " failed: Connection refused"),
              1);
  }
  // A real server: the statements handed over before any connection is up run in order once one is.
  Psql("DROP TABLE IF EXISTS open_order; CREATE TABLE open_order (n serial PRIMARY KEY, v int)");
  ASSERT_TRUE(m_endpoint.Connect(m_pg->ConnInfo().c_str(), 1));
  std::vector<PQResultFuture> all;
  for (const char* v : {"1", "2", "3"})
    all.push_back(m_endpoint.Execute("INSERT INTO open_order (v) VALUES ($1::int)", Params({v})));
  EXPECT_EQ(m_endpoint.OpenConnectionCount(), 0u) << "Connect only started the connection";
  EXPECT_EQ(m_endpoint.Waiting(), 3u);
  EXPECT_EQ(Answers(all), std::vector<ErrorCode>(3, ErrorCode::OK));
  EXPECT_EQ(Psql("SELECT string_agg(v::text, ',' ORDER BY n) FROM open_order"), "1,2,3");
}

TEST_F(PQEndpointPool, HostNamesAreLookedUpOffTheLoopAndHandedOverAsHostaddr) {
  struct Case {
    const char* what;
    const char* host;
    int inject;
    const char* hostaddr;  // what libpq was handed ("" for nothing)
    ErrorCode result;
  } cases[] = {
      {"a name, looked up", "localhost", 1, "127.0.0.1", ErrorCode::OK},
      {"a name, left to libpq", "localhost", 0, "", ErrorCode::OK},
      {"a literal address needs no look-up", "127.0.0.1", 1, "", ErrorCode::OK},
      {"a name that does not resolve", "no-such-host.invalid", 1, "", ErrorCode::DATABASE},
      // The server listens on IPv4 only: the first address refuses and libpq must go on to the next,
      // as for a "localhost" that resolves to ::1 before 127.0.0.1.
      {"the first of two hosts refuses", "::1,127.0.0.1", 1, "", ErrorCode::OK},
      {"the first of two hosts refuses, left to libpq", "::1,127.0.0.1", 0, "", ErrorCode::OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings::DbPqInjectHostaddr.SetInt(c.inject);
    ASSERT_TRUE(m_endpoint.Connect(LocalConnInfo(c.host, m_pg->Port()).c_str(), 1));
    std::vector<PQResultFuture> one;
    one.push_back(m_endpoint.Execute("SELECT host(inet_client_addr())", PQParams()));
    EXPECT_EQ(Answers(one), std::vector<ErrorCode>{c.result});
    EXPECT_STREQ(m_endpoint.InjectedHostAddr(), c.hostaddr);
    if (c.result == ErrorCode::OK && one[0].IsReady() && one[0].Code() == ErrorCode::OK) {
      ASSERT_EQ(one[0].GetResult().value.rowCount, 1u);
      const StringView from = one[0].GetResult().value.At(0, 0).AsStringView();
      EXPECT_EQ(std::string(from.ptr, from.len), "127.0.0.1");
    }
    m_endpoint.Disconnect();
  }
}

// "prefer-standby" against a primary: libpq looks for a standby first, closes the connection to the
// primary once it sees what it is, and connects again on a new socket, which usually gets the same
// descriptor number. The new socket must be watched, not the number of the old one (on Linux an
// epoll registration goes with the closed socket).
TEST_F(PQEndpointPool, AConnectionThatLibpqOpensAgainIsFollowed) {
  ASSERT_TRUE(m_endpoint.Connect((m_pg->ConnInfo() + " target_session_attrs=prefer-standby").c_str(), 1));
  std::vector<PQResultFuture> one;
  one.push_back(m_endpoint.Execute("SELECT 7", PQParams()));
  EXPECT_EQ(Answers(one), std::vector<ErrorCode>{ErrorCode::OK});
  ASSERT_EQ(one[0].Code(), ErrorCode::OK);
  ASSERT_EQ(one[0].GetResult().value.rowCount, 1u);
  EXPECT_EQ(one[0].GetResult().value.At(0, 0).AsInt(), 7);
}

// A role that must give its password (scram): the password may come from the connection text, from
// libpq's environment or from its password file, on the loop and on the caller alike; a refused
// connection is logged with libpq's reason and never with a password.
TEST_F(PQEndpointPool, APasswordComesFromTheTextLibpqsEnvironmentOrItsFile) {
  Psql("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'pw_user') THEN "
       "CREATE ROLE pw_user LOGIN PASSWORD 'right-secret-1'; END IF; END $$");
  const std::string hba = Psql("SHOW hba_file");
  {
    std::ifstream in(hba);
    std::stringstream all;
    all << in.rdbuf();
    if (all.str().find("pw_user") == std::string::npos) {
      std::ofstream out(hba, std::ios::trunc);
      out << "host all pw_user 127.0.0.1/32 scram-sha-256\n" << all.str();
    }
  }
  Psql("SELECT pg_reload_conf()");
  char folder[] = "/tmp/pq-passfile-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string passFile = std::string(folder) + "/pgpass", noFile = std::string(folder) + "/none";
  const std::string port = std::to_string(m_pg->Port());
  struct Case {
    const char* what;
    const char* host;
    const char* inText;    // password= in the connection text ("" for none)
    const char* env;       // PGPASSWORD (null: unset)
    const char* fileHost;  // a password file line for this host (null: no file)
    ErrorCode result;
    const char* reason;  // in the log when refused
  } cases[] = {
      {"in the text", "127.0.0.1", "right-secret-1", nullptr, nullptr, ErrorCode::OK, ""},
      {"from PGPASSWORD", "127.0.0.1", "", "right-secret-1", nullptr, ErrorCode::OK, ""},
      {"from the password file", "127.0.0.1", "", nullptr, "127.0.0.1", ErrorCode::OK, ""},
      {"from the file by the name, while the address is handed over", "localhost", "", nullptr, "localhost",
       ErrorCode::OK, ""},
      {"nowhere", "127.0.0.1", "", nullptr, nullptr, ErrorCode::DATABASE, "no password supplied"},
      {"a wrong one", "127.0.0.1", "", "wrong-secret-2", nullptr, ErrorCode::DATABASE,
       "password authentication failed"},
  };
  for (const bool onTheLoop : {true, false}) {
    if (!onTheLoop) AsyncService::Shutdown();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onTheLoop ? ", on the loop" : ", on the caller"));
      if (c.env)
        setenv("PGPASSWORD", c.env, 1);
      else
        unsetenv("PGPASSWORD");
      if (c.fileHost) {
        std::ofstream(passFile, std::ios::trunc) << c.fileHost << ":" << port << ":postgres:pw_user:right-secret-1\n";
        chmod(passFile.c_str(), 0600);
      }
      setenv("PGPASSFILE", c.fileHost ? passFile.c_str() : noFile.c_str(), 1);
      std::string info = "host=" + std::string(c.host) + " port=" + port + " user=pw_user dbname=postgres";
      if (*c.inText) info += std::string(" password=") + c.inText;
      NetTest::LogCatcher log;
      const bool connected = m_endpoint.Connect(info.c_str(), 1);
      EXPECT_EQ(connected, onTheLoop || c.result == ErrorCode::OK);
      if (connected) {
        std::vector<PQResultFuture> one;
        one.push_back(m_endpoint.Execute("SELECT current_user", PQParams()));
        if (onTheLoop) {
          EXPECT_EQ(Answers(one), std::vector<ErrorCode>{c.result});
        } else {
          EXPECT_EQ(one[0].Code(), c.result);
        }
      }
      if (c.result != ErrorCode::OK) {
        EXPECT_GE(log.CountAny(c.reason), 1) << "libpq's reason is logged";
      }
      EXPECT_EQ(log.CountAny("secret"), 0) << "no password in the log";
      m_endpoint.Disconnect();
    }
  }
  unsetenv("PGPASSWORD");
  unsetenv("PGPASSFILE");
  AsyncService::Init();
  std::remove(passFile.c_str());
  rmdir(folder);
}

TEST_F(PQEndpointPool, IdleConnectionsCloseAndComeBackWhenStatementsWait) {
  Settings::DbPqConnPoolShrinkDelay.SetInt(1);
  Settings::DpPqConnPoolExpandDelay.SetInt(0);
  ASSERT_TRUE(m_endpoint.Connect(m_pg->ConnInfo().c_str(), 3));
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_endpoint.OpenConnectionCount() == 3; }));
  auto burst = [&](int n) {
    std::vector<PQResultFuture> all;
    for (int i = 0; i < n; ++i) all.push_back(m_endpoint.Execute("SELECT pg_sleep(0.05)", PQParams()));
    return all;
  };
  std::vector<PQResultFuture> first = burst(6);
  EXPECT_EQ(Answers(first), std::vector<ErrorCode>(6, ErrorCode::OK));

  // A second without statements: all but the first connection close; their places stay.
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_endpoint.OpenConnectionCount() == 1; }));
  EXPECT_EQ(m_endpoint.ConnectionCount(), 3u);

  // Statements that wait open the closed places again (at once with an expand delay of 0).
  std::vector<PQResultFuture> second = burst(6);
  bool grew = false;
  ASSERT_TRUE(NetTest::PollUntil([&] {
    grew = grew || m_endpoint.OpenConnectionCount() == 3;
    return second.back().IsReady();
  }));
  EXPECT_TRUE(grew);
  EXPECT_EQ(Answers(second), std::vector<ErrorCode>(6, ErrorCode::OK));

  // With an expand delay, a closed place opens only once a statement has waited that long.
  ASSERT_TRUE(NetTest::PollUntil([&] { return m_endpoint.OpenConnectionCount() == 1; }));
  Settings::DpPqConnPoolExpandDelay.SetInt(1);
  const auto start = std::chrono::steady_clock::now();
  std::vector<PQResultFuture> slow;
  slow.push_back(m_endpoint.Execute("SELECT pg_sleep(2)", PQParams()));
  slow.push_back(m_endpoint.Execute("SELECT 2", PQParams()));
  ASSERT_TRUE(NetTest::PollUntil([&] { return slow[1].IsReady(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000)) << "waited the delay first";
  EXPECT_FALSE(slow[0].IsReady()) << "the second statement was served by a place opened for it";
  EXPECT_EQ(m_endpoint.OpenConnectionCount(), 2u);
  EXPECT_EQ(Answers(slow), std::vector<ErrorCode>(2, ErrorCode::OK));
}

TEST_F(PQEndpointPool, StatisticsCountStatementsAnswersAndTheirTimes) {
  StatsTable& stats = TPQEndpoint::Stats();
  for (const int collect : {1, 0}) {
    SCOPED_TRACE(collect ? "collected" : "not collected");
    Settings::DbPqCollectStats.SetInt(collect);
    stats.Clear();
    const u64 exec = stats.Total("exec-count"), ok = stats.Total("query-count", "result=ok"),
              failed = stats.Total("query-count", "result=error"), time = stats.Total("query-time");
    ASSERT_TRUE(m_endpoint.Connect(m_pg->ConnInfo().c_str(), 2));
    std::vector<PQResultFuture> all;
    all.push_back(m_endpoint.Execute("SELECT pg_sleep(0.2)", PQParams()));
    all.push_back(m_endpoint.Execute("SELECT 1", PQParams()));
    all.push_back(m_endpoint.Execute("SELECT no_such_column FROM pg_class", PQParams()));
    EXPECT_EQ(Answers(all), (std::vector<ErrorCode>{ErrorCode::OK, ErrorCode::OK, ErrorCode::DATABASE}));
    const u64 n = collect ? 1 : 0;
    EXPECT_EQ(stats.Total("exec-count") - exec, 3 * n);
    EXPECT_EQ(stats.Total("query-count", "result=ok") - ok, 2 * n);
    EXPECT_EQ(stats.Total("query-count", "result=error") - failed, n);
    EXPECT_GE(stats.Total("query-time") - time, 200 * n);
    EXPECT_GE(stats.Value("query-time-max"), 200 * n);
    EXPECT_EQ(stats.Value("connpool-size"), 2 * n);
    m_endpoint.Disconnect();
  }
}

// The "DB" table reaches statsd as the category "db" once an endpoint connected.
TEST_F(PQEndpointPool, StatisticsGoToStatsdUnderDb) {
  nettest::EnsureConsole();
  nettest::UdpCollector collector;
  nettest::SetVar("statsd_addr", collector.Address().c_str());
  nettest::SetVar("statsd_enabled", "1");
  StatsdClient::Start(2);
  ASSERT_TRUE(m_endpoint.Connect(m_pg->ConnInfo().c_str(), 1));
  EXPECT_TRUE(StatsdClient::IsRegistered(TPQEndpoint::Stats().MetricId()));
  TPQEndpoint::Stats().Clear();
  std::vector<PQResultFuture> one;
  one.push_back(m_endpoint.Execute("SELECT 1", PQParams()));
  EXPECT_EQ(Answers(one), std::vector<ErrorCode>{ErrorCode::OK});
  TPQEndpoint::Stats().Publish(0, true);
  std::vector<std::string> lines;
  for (std::string l = collector.Next(); !l.empty(); l = collector.Next(300)) lines.push_back(l);
  const std::string tags = ",project=qz,circuit=local,app=undef,region=UNK,env=local";
  for (const std::string& expected : {"db.query-count" + tags + ",result=ok:1|c", "db.exec-count" + tags + ":1|c",
                                      "db.connpool-size" + tags + ":1|g"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  StatsdClient::Shutdown();
  nettest::SetVar("statsd_enabled", "0");
}

TEST_F(PQEndpointPool, TheMigrationFinalisationRunsOnceBeforeAnyStatement) {
  Psql(
      "DROP TABLE IF EXISTS fin_log; CREATE TABLE fin_log (n serial PRIMARY KEY, what text);"
      "CREATE OR REPLACE FUNCTION fin_test() RETURNS void LANGUAGE sql AS "
      "$$ INSERT INTO fin_log (what) VALUES ('final') $$;");
  struct Case {
    const char* what;
    const char* setting;
    bool onTheLoop;
    const char* log;
  } cases[] = {
      {"on the loop", "fin_test", true, "final,s,s,s"},
      {"on the caller", "public.fin_test", false, "final,s,s,s"},
      {"not a function name: nothing runs", "fin_test(); DELETE FROM fin_log", true, "s,s,s"},
      {"a function that fails: the statements run all the same", "no_such_function", true, "s,s,s"},
      {"none", "", true, "s,s,s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Psql("TRUNCATE fin_log");
    if (!c.onTheLoop) AsyncService::Shutdown();
    Settings::DbPqMigrationFinalization.SetString(StringView(c.setting));
    ASSERT_TRUE(m_endpoint.Connect(m_pg->ConnInfo().c_str(), 3));
    std::vector<PQResultFuture> all;
    for (int i = 0; i < 3; ++i)
      all.push_back(m_endpoint.Execute("INSERT INTO fin_log (what) VALUES ($1)", Params({"s"})));
    if (c.onTheLoop) {
      EXPECT_EQ(Answers(all), std::vector<ErrorCode>(3, ErrorCode::OK));
    } else {
      for (auto& f : all) EXPECT_EQ(f.Code(), ErrorCode::OK);
    }
    EXPECT_EQ(Psql("SELECT string_agg(what, ',' ORDER BY n) FROM fin_log"), c.log);
    m_endpoint.Disconnect();
    if (!c.onTheLoop) AsyncService::Init();
  }
}
}  // namespace Persistence_VesnoPQ_PQEndpointPool_test
