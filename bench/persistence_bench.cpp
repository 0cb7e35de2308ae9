// Saves of server-object records (the JSON upsert of PersistSaveJson) against pgbench running the same
// upsert through the extended protocol with the same record as its parameter, one connection each, on
// one PostgreSQL 15 started here (tests/Support/TestServers.h). Both report transactions per second
// ("tps"); read them as a ratio from one run.
//
// Redis SET commands written and their replies read by our RESP code on one blocking connection,
// against redis-benchmark -c1 -P1 -t set on the same server (operations per second, "ops").
//
// Goals: our saves at least 80% of pgbench's rate, our SETs at least 70% of redis-benchmark's, at
// equal connections. These measure one connection with one command in flight; the pooled endpoints on
// the event loop are compared at pgbench -c4 and redis-benchmark -c5 when they come.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Core/Base/Log.h"
#include "Persistence/VesnoPQ/PersistStatements.h"
#include "Persistence/VesnoRedis/RedisProtocol.h"
#include "Support/TestServers.h"

namespace {

constexpr i32 kKepUser = 40;
constexpr i64 kIds = 10000;

struct Setup {
  TestServers::PostgresServer* pg = nullptr;
  TPQEndpoint endpoint;
  PersistTables tables;
  std::string folder;
};

Setup* GetSetup() {
  static Setup* s = [] {
    auto* setup = new Setup;
    setup->pg = TestServers::SharedPostgres();
    if (!setup->pg) return setup;
    bool ok = false;
    setup->pg->Psql("CREATE TABLE IF NOT EXISTS so_kepuser (id bigint PRIMARY KEY, data jsonb)", &ok);
    if (!ok || !setup->endpoint.Connect(setup->pg->ConnInfo().c_str())) {
      setup->pg = nullptr;
      return setup;
    }
    SetPQEndpoint(0, &setup->endpoint);
    SetPersistTables(&setup->tables);
    char folder[] = "/tmp/persistence-bench-XXXXXX";
    setup->folder = mkdtemp(folder) ? folder : "/tmp";
    return setup;
  }();
  return s;
}

Dict Record(i64 bytes) {
  Dict d;
  d.SetInt("level", 17);
  d.SetString("nickname", "player_1234");
  d.SetString("blob", StringView(std::string(static_cast<size_t>(bytes), 'x').c_str()));
  return d;
}

void BM_PersistSaveJson(benchmark::State& state) {
  Setup* s = GetSetup();
  if (!s->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  const Dict record = Record(state.range(0));
  i64 id = 0;
  for (auto _ : state) {
    if (PersistSaveJson(kKepUser, id++ % kIds, record).Code() != ErrorCode::OK) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.counters["tps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// pgbench with the same statement: the id random in the same range, the record as parameter $2.
void BM_PgbenchUpsert(benchmark::State& state) {
  Setup* s = GetSetup();
  if (!s->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  String json;
  BuildRecordJson(Record(state.range(0)), json);
  const std::string script = s->folder + "/upsert.sql";
  {
    std::ofstream f(script);
    f << "\\set id random(0, " << kIds - 1 << ")\n"
      << "INSERT INTO so_kepuser (id,data) VALUES (:id,:payload) ON CONFLICT (id) DO UPDATE SET data = "
         "EXCLUDED.data;\n";
  }
  double tps = 0;
  for (auto _ : state) {
    std::string out;
    TestServers::RunCommand({"pgbench", "-n", "-M", "extended", "-c1", "-j1", "-T", "3", "-f", script, "-D",
                             "payload=" + std::string(json.c_str(), json.Length()), "-h", "127.0.0.1", "-p",
                             std::to_string(s->pg->Port()), "-U", "postgres", "postgres"},
                            &out, true);
    const size_t at = out.find("tps = ");
    if (at == std::string::npos) {
      state.SkipWithError("pgbench gave no figure");
      break;
    }
    tps = std::strtod(out.c_str() + at + 6, nullptr);
  }
  state.counters["tps"] = tps;
}

// SET key value with a 3-byte value (redis-benchmark's default size), key from a range like its
// "key:__rand_int__".
void BM_RedisSet(benchmark::State& state) {
  TestServers::RedisServer* redis = TestServers::SharedRedis();
  if (!redis) {
    state.SkipWithError("no redis-server");
    return;
  }
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(redis->Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    state.SkipWithError("connect failed");
    close(fd);
    return;
  }
  RedisReplyReader reader;
  String command;
  char buf[8192];
  i64 n = 0;
  for (auto _ : state) {
    StaticString64_t key;
    key.Format("key:%012lld", static_cast<long long>(n++ % 100000));
    DictValue args[] = {DictValue::FromString("SET"), DictValue::FromString(key.View()), DictValue::FromString("xxx")};
    command.Clear();
    AppendRedisCommand(args, 3, command);
    if (send(fd, command.c_str(), command.Length(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.Length())) {
      state.SkipWithError("send failed");
      break;
    }
    DictValue reply;
    bool error = false;
    RedisReadStatus st;
    while ((st = reader.Next(reply, error)) == RedisReadStatus::NeedMore) {
      const ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0) break;
      reader.Feed(buf, static_cast<u32>(got));
    }
    if (st != RedisReadStatus::Reply || error) {
      state.SkipWithError("no reply");
      break;
    }
  }
  close(fd);
  state.counters["ops"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RedisBenchmarkSet(benchmark::State& state) {
  TestServers::RedisServer* redis = TestServers::SharedRedis();
  if (!redis) {
    state.SkipWithError("no redis-server");
    return;
  }
  double ops = 0;
  for (auto _ : state) {
    std::string out;
    TestServers::RunCommand({"redis-benchmark", "-h", "127.0.0.1", "-p", std::to_string(redis->Port()), "-c", "1", "-P",
                             "1", "-t", "set", "-n", "100000", "-r", "100000", "--csv"},
                            &out, true);
    // The CSV line of the test: "SET","<requests per second>",...
    const size_t at = out.find("\"SET\",\"");
    if (at == std::string::npos) {
      state.SkipWithError("redis-benchmark gave no figure");
      break;
    }
    ops = std::strtod(out.c_str() + at + 7, nullptr);
  }
  state.counters["ops"] = ops;
}

BENCHMARK(BM_RedisSet)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedisBenchmarkSet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PersistSaveJson)->Arg(1024)->Arg(4096)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PgbenchUpsert)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TestServers::StopSharedServers();
  return 0;
}
