// Saves of server-object records (the JSON upsert of PersistSaveJson) against pgbench running the same
// upsert through the extended protocol with the same record as its parameter, one connection each, on
// one PostgreSQL 15 started here (tests/Support/TestServers.h). Both report transactions per second
// ("tps"); read them as a ratio from one run.
//
// Goal: our saves at least 80% of pgbench's rate at equal connections. This endpoint runs one statement
// at a time on one connection; the four-connection comparison (pgbench -c4) waits for the pooled
// endpoint on the event loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Core/Base/Log.h"
#include "Persistence/VesnoPQ/PersistStatements.h"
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
    tps = std::stod(out.substr(at + 6));
  }
  state.counters["tps"] = tps;
}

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
