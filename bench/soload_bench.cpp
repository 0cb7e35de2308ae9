// Cold loads of server objects: a back-end node's container asked for 10,000 objects that none of it
// holds, each looked up (the node owns all), read from its row in PostgreSQL and made ready, beside
// pgbench selecting the same rows by id through the extended protocol. Both on one PostgreSQL 15
// started here (tests/Support/TestServers.h), with 4 connections each (our endpoint's pool, pgbench
// -c4 -j1). Both report rows per second ("loads"); read them as a ratio from one run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "GameShared/ServerObject/SOTestObjects.h"
#include "GameShared/ServerObject/ServerSOContainer.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"
#include "Net/AsyncService.h"
#include "Net/Proto/ProtoServer.h"
#include "Net/Proto/ProtoTestMessages.h"
#include "Persistence/VesnoPQ/PersistTables.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"
#include "Support/TestServers.h"

namespace {

using Vesnor::async::AsyncService;

constexpr u64 kObjects = 10000;
constexpr u32 kConnections = 4;

struct Rows {
  TestServers::PostgresServer* pg = nullptr;
  std::string table;
  std::string folder;
};

// The table of the test class filled once with one record per id.
Rows* GetRows() {
  static Rows* r = [] {
    auto* rows = new Rows;
    rows->pg = TestServers::SharedPostgres();
    if (!rows->pg) return rows;
    const StringView name = PersistTableName(sotest::TestParty::kTable);
    rows->table.assign(name.ptr, name.len);
    bool ok = false;
    rows->pg->Psql("DROP TABLE IF EXISTS " + rows->table + "; CREATE TABLE " + rows->table +
                       " (id bigint PRIMARY KEY, data jsonb); INSERT INTO " + rows->table +
                       " SELECT n, jsonb_build_object('level', n % 90, 'name', 'Crew ' || n, 'score', n * 7, "
                       "'motto', 'ahead') FROM generate_series(0, " +
                       std::to_string(kObjects - 1) + ") AS n; ANALYZE " + rows->table + ";",
                   &ok);
    if (!ok) rows->pg = nullptr;
    char folder[] = "/tmp/soload-bench-XXXXXX";
    rows->folder = mkdtemp(folder) ? folder : "/tmp";
    return rows;
  }();
  return r;
}

void BM_ContainerColdLoad(benchmark::State& state) {
  Rows* rows = GetRows();
  if (!rows->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  sotest::RegisterTestClasses();
  SOSetClock(nullptr);  // the storage answers in real time
  AsyncService::Init();
  {
    TPQEndpoint endpoint;
    PersistTables tables;
    SOPersistStorage storage;
    if (!endpoint.Connect(rows->pg->ConnInfo().c_str(), kConnections) || !endpoint.IsAsync()) {
      state.SkipWithError("connect failed");
    } else {
      SetPQEndpoint(0, &endpoint);
      SetPersistTables(&tables);
      SOStorage::SetInstance(&storage);
      prototest::TestRoles roles{8};
      ProtoServer proto;  // the node's own peer name: the registry names it as the owner
      proto.Init(&roles);
      proto.SetMyPeerId(PeerID("node"));
      SOSelfOwnerRegistry registry{PeerID("node")};
      auto node = std::make_unique<SV_SOContainer>();
      node->Init();
      node->SetProto(&proto);
      node->SetRegistry(&registry);
      node->SetStartupComplete(true);
      u64 loaded = 0;
      for (auto _ : state) {
        Vector<ServerObject*> objects;
        objects.Reserve(u32(kObjects));
        for (u64 n = 0; n < kObjects; ++n) objects.PushBack(node->GetOrCreateSO(sotest::PartyId(n), Dict(), 1));
        u64 ready = 0;
        while (ready < kObjects) {
          AsyncService::Poll(0);
          node->Update();
          while (ready < kObjects && objects[u32(ready)] && objects[u32(ready)]->IsReady()) ++ready;
          if (node->LoadingQueueSize() == 0 && ready < kObjects) break;
        }
        if (ready < kObjects) {
          state.SkipWithError("an object did not load");
          break;
        }
        loaded += kObjects;
        state.PauseTiming();
        node->Reset();  // cold again: the next pass finds none of them
        state.ResumeTiming();
      }
      state.counters["loads"] = benchmark::Counter(double(loaded), benchmark::Counter::kIsRate);
      node->Reset();
      node.reset();
      proto.Shutdown();
      SOStorage::SetInstance(nullptr);
      SetPersistTables(nullptr);
      ClearPQEndpoints();
    }
    endpoint.Disconnect();
  }
  for (int i = 0; i < 1000 && AsyncService::Get()->LiveSocketCount() > 0; ++i) AsyncService::Poll(1);
  AsyncService::Shutdown();
}

// pgbench with the statement the storage sends: the id random over the same rows.
void BM_PgbenchSelect(benchmark::State& state) {
  Rows* rows = GetRows();
  if (!rows->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  const std::string script = rows->folder + "/select.sql";
  {
    std::ofstream f(script);
    f << "\\set id random(0, " << kObjects - 1 << ")\n"
      << "SELECT * FROM " << rows->table << " WHERE id = :id;\n";
  }
  double tps = 0;
  for (auto _ : state) {
    tps = TestServers::RunPgbench(*rows->pg, script, int(kConnections));
    if (tps < 0) {
      state.SkipWithError("pgbench gave no figure");
      break;
    }
  }
  state.counters["loads"] = tps;
}

BENCHMARK(BM_ContainerColdLoad)->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgbenchSelect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TestServers::StopSharedServers();
  return 0;
}
