// Saves of server-object records (the JSON upsert of PersistSaveJson) against pgbench running the same
// upsert through the extended protocol with the same record as its parameter, one connection each, on
// one PostgreSQL 15 started here (tests/Support/TestServers.h). Both report transactions per second
// ("tps"); read them as a ratio from one run.
//
// Redis SET commands written and their replies read by our RESP code on one blocking connection,
// against redis-benchmark -c1 -P1 -t set on the same server (operations per second, "ops").
//
// The pooled endpoints on the socket service's loop, driven as the back-end node drives it (Poll(1),
// which blocks for events as the peers do, not a spin of Poll(0)): TRedisEndpoint with 5 channels, one
// SET in flight on each (as redis-benchmark -c5 -P1), and with 1 channel and 16 SETs in flight on it
// (as redis-benchmark -c1 -P16: pipelined); TPQEndpoint with 4 connections, one save in flight on each
// (as pgbench -c4 -j1); every answer sends the next command from its continuation.
//
// Goals: our saves at least 80% of pgbench's rate, our SETs at least 70% of redis-benchmark's, at
// equal connections and commands in flight.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Base/Log.h"
#include "Net/AsyncService.h"
#include "Persistence/VesnoPQ/PersistStatements.h"
#include "Persistence/VesnoRedis/RedisProtocol.h"
#include "Persistence/VesnoRedis/TRedisEndpoint.h"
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

Setup* g_setup = nullptr;

Setup* GetSetup() {
  static Setup* s = g_setup = [] {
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
    tps = TestServers::RunPgbench(*s->pg, script, int(state.range(1)),
                                  {"-D", "payload=" + std::string(json.c_str(), json.Length())});
    if (tps < 0) {
      state.SkipWithError("pgbench gave no figure");
      break;
    }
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
    TestServers::RunCommand({"redis-benchmark", "-h", "127.0.0.1", "-p", std::to_string(redis->Port()), "-c",
                             std::to_string(state.range(0)), "-P", std::to_string(state.range(1)), "-t", "set",
                             "-n", std::to_string(50000 * state.range(0) * state.range(1)), "-r", "100000", "--csv"},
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

using Vesnor::async::AsyncService;

// Keeps `depth` commands in flight: each answer starts the next one until `stop`.
struct InFlightDriver {
  InplaceFunction<void(InFlightDriver*)> issue;
  u64 completed = 0;
  u64 failed = 0;
  u64 started = 0;
  bool stop = false;
  template <class T>
  void Chain(Future<T>&& f) {
    ++started;
    std::move(f).Then([this](Result<T>& r) {
      ++completed;
      if (r.IsError()) ++failed;
      if (!stop) issue(this);
    });
  }
  // Starts `depth` commands, warms up (connections made) over `warm` answers, counts the answers while
  // the benchmark's loop polls as the node's loop does, then lets the last ones finish.
  void Measure(benchmark::State& state, i64 depth, u64 warm, const char* counter) {
    for (i64 i = 0; i < depth; ++i) issue(this);
    for (int i = 0; i < 10000 && completed < warm; ++i) AsyncService::Poll(1);
    const u64 before = completed;
    for (auto _ : state) AsyncService::Poll(1);
    const u64 done = completed - before;
    stop = true;
    for (int i = 0; i < 100000 && completed < started; ++i) AsyncService::Poll(1);
    if (failed) state.SkipWithError("a command failed");
    state.counters[counter] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  }
};

void BM_RedisEndpointSet(benchmark::State& state) {
  TestServers::RedisServer* redis = TestServers::SharedRedis();
  if (!redis) {
    state.SkipWithError("no redis-server");
    return;
  }
  AsyncService::Init();
  {
    TRedisEndpoint endpoint;
    const i64 depth = state.range(1);
    endpoint.ApplySettingsText(StringView(
        ("127.0.0.1:" + std::to_string(redis->Port()) + "|connpool=" + std::to_string(state.range(0))).c_str()));
    i64 n = 0;
    InFlightDriver driver;
    driver.issue = [&endpoint, &n](InFlightDriver* d) {
      StaticString64_t key;
      key.Format("key:%012lld", static_cast<long long>(n++ % 100000));
      DictArray args;
      args.Append(DictValue::FromString("SET"));
      args.Append(DictValue::FromString(key.View()));
      args.Append(DictValue::FromString("xxx"));
      d->Chain(endpoint.Execute(std::move(args)));
    };
    driver.Measure(state, depth, 1000, "ops");
  }
  for (int i = 0; i < 1000 && AsyncService::Get()->LiveSocketCount() > 0; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

void BM_PQEndpointSaveJson(benchmark::State& state) {
  Setup* s = GetSetup();  // its endpoint answers on the caller: made before the service
  if (!s->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  AsyncService::Init();
  {
    TPQEndpoint endpoint;
    const i64 depth = state.range(1);
    if (!endpoint.Connect(s->pg->ConnInfo().c_str(), static_cast<u32>(depth)) || !endpoint.IsAsync()) {
      state.SkipWithError("connect failed");
    } else {
      SetPQEndpoint(0, &endpoint);
      const Dict record = Record(state.range(0));
      i64 id = 0;
      InFlightDriver driver;
      driver.issue = [&record, &id](InFlightDriver* d) { d->Chain(PersistSaveJson(kKepUser, id++ % kIds, record)); };
      driver.Measure(state, depth, 200, "tps");
      SetPQEndpoint(0, &s->endpoint);
    }
    endpoint.Disconnect();
  }
  AsyncService::Shutdown();
}

BENCHMARK(BM_RedisSet)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Arguments: connections, commands in flight.
BENCHMARK(BM_RedisBenchmarkSet)
    ->Args({1, 1})
    ->Args({5, 1})
    ->Args({1, 16})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedisEndpointSet)
    ->Args({1, 1})
    ->Args({5, 5})
    ->Args({1, 16})
    ->MinTime(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PersistSaveJson)->Arg(1024)->Arg(4096)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PQEndpointSaveJson)
    ->Args({1024, 4})
    ->Args({4096, 4})
    ->MinTime(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PgbenchUpsert)
    ->Args({1024, 1})
    ->Args({4096, 1})
    ->Args({1024, 4})
    ->Args({4096, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Before the pools' leak checks at exit, and before its server goes.
  if (g_setup) {
    ClearPQEndpoints();
    SetPersistTables(nullptr);
    if (g_setup->folder != "/tmp") {
      std::error_code ignored;
      std::filesystem::remove_all(g_setup->folder, ignored);
    }
    delete g_setup;
    g_setup = nullptr;
  }
  TestServers::StopSharedServers();
  return 0;
}
