// Cold loads of server objects: a back-end node's container asked for 10,000 objects that none of it
// holds, each looked up (the node owns all), read from its row in PostgreSQL and made ready, beside
// pgbench selecting the same rows by id through the extended protocol. Both on one PostgreSQL 15
// started here (tests/Support/TestServers.h), with 4 connections each (our endpoint's pool, pgbench
// -c4 -j1). Both report rows per second ("loads"); read them as a ratio from one run.
//
// Saves: the same 10,000 objects, loaded, each changed so that it is due at once; the container's
// frames write them all (dirty set, saving queue, the storage's upserts). Beside it a plain libpq loop
// sends the same upsert with the same record for every id, one statement in flight on each of 4
// connections. Both report rows per second ("saves"); the goal is at least 0.8 of the loop.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <poll.h>

#include <cstdio>
#include <fstream>
#include <vector>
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

// A node over the rows' PostgreSQL with 4 connections: its storage, the one-node registry and the
// container, taken down again in reverse; `node` stays null when the endpoint does not connect.
struct NodeOnRows {
  TPQEndpoint endpoint;
  PersistTables tables;
  SOPersistStorage storage;
  prototest::TestRoles roles{8};
  ProtoServer proto;  // the node's own peer name: the registry names it as the owner
  SOSelfOwnerRegistry registry{PeerID("node")};
  std::unique_ptr<SV_SOContainer> node;

  // Skips the benchmark, leaving `node` null, without PostgreSQL or a connection.
  NodeOnRows(benchmark::State& state, Rows* rows) {
    if (!rows->pg) {
      state.SkipWithError("no PostgreSQL");
      return;
    }
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    sotest::RegisterTestClasses();
    SOSetClock(nullptr);  // the storage answers in real time
    AsyncService::Init();
    asyncStarted = true;
    if (!endpoint.Connect(rows->pg->ConnInfo().c_str(), kConnections) || !endpoint.IsAsync()) {
      state.SkipWithError("connect failed");
      return;
    }
    SetPQEndpoint(0, &endpoint);
    SetPersistTables(&tables);
    SOStorage::SetInstance(&storage);
    proto.Init(&roles);
    proto.SetMyPeerId(PeerID("node"));
    node = std::make_unique<SV_SOContainer>();
    node->Init();
    node->SetProto(&proto);
    node->SetRegistry(&registry);
    node->SetStartupComplete(true);
  }
  // Asks for the 10,000 objects and runs the node until they are ready; false when one did not load.
  bool LoadAll(Vector<ServerObject*>& objects) {
    objects.Clear();
    objects.Reserve(u32(kObjects));
    for (u64 n = 0; n < kObjects; ++n) objects.PushBack(node->GetOrCreateSO(sotest::PartyId(n), Dict(), 1));
    u64 ready = 0;
    while (ready < kObjects) {
      AsyncService::Poll(0);
      node->Update();
      while (ready < kObjects && objects[u32(ready)] && objects[u32(ready)]->IsReady()) ++ready;
      if (node->LoadingQueueSize() == 0 && ready < kObjects) return false;
    }
    return true;
  }
  ~NodeOnRows() {
    if (node) {
      node->Reset();
      node.reset();
      proto.Shutdown();
      SOStorage::SetInstance(nullptr);
      SetPersistTables(nullptr);
      ClearPQEndpoints();
    }
    endpoint.Disconnect();
    if (!asyncStarted) return;
    for (int i = 0; i < 1000 && AsyncService::Get()->LiveSocketCount() > 0; ++i) AsyncService::Poll(1);
    AsyncService::Shutdown();
  }
  bool asyncStarted = false;
};

void BM_ContainerColdLoad(benchmark::State& state) {
  Rows* rows = GetRows();
  NodeOnRows rig(state, rows);
  if (!rig.node) return;
  SV_SOContainer* node = rig.node.get();
  u64 loaded = 0;
  Vector<ServerObject*> objects;
  for (auto _ : state) {
    if (!rig.LoadAll(objects)) {
      state.SkipWithError("an object did not load");
      break;
    }
    loaded += kObjects;
    state.PauseTiming();
    node->Reset();  // cold again: the next pass finds none of them
    state.ResumeTiming();
  }
  state.counters["loads"] = benchmark::Counter(double(loaded), benchmark::Counter::kIsRate);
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

// 10,000 loaded objects, each changed heavily (due at once), written by the node's frames.
void BM_ContainerSaveDirty(benchmark::State& state) {
  Rows* rows = GetRows();
  NodeOnRows rig(state, rows);
  if (!rig.node) return;
  SV_SOContainer* node = rig.node.get();
  Vector<ServerObject*> objects;
  if (!rig.LoadAll(objects)) {
    state.SkipWithError("an object did not load");
    return;
  }
  u64 saved = 0;
  i64 round = 0;
  for (auto _ : state) {
    ++round;
    for (ServerObject* o : objects) {
      auto* so = static_cast<sotest::TestParty*>(o);
      so->score = round;
      so->MarkDirty(&so->score);
    }
    do {
      AsyncService::Poll(0);
      node->Update();
    } while (node->SavingQueueSize() > 0 || node->DirtySetSize() > 0);
    saved += kObjects;
  }
  // Every row holds the last round's change, or the figure means nothing.
  bool ok = false;
  const std::string written = rows->pg->Psql(
      "SELECT count(*) FROM " + rows->table + " WHERE (data->>'score')::bigint = " + std::to_string(round), &ok);
  if (!ok || std::stoull(written) != kObjects) state.SkipWithError("not every change was written");
  state.counters["saves"] = benchmark::Counter(double(saved), benchmark::Counter::kIsRate);
}

// The same upserts straight through libpq: one statement in flight per connection, the next sent as
// soon as a connection's answer is read, the record's JSON text made for each row as the storage does.
void BM_LibpqUpsertLoop(benchmark::State& state) {
  Rows* rows = GetRows();
  if (!rows->pg) {
    state.SkipWithError("no PostgreSQL");
    return;
  }
  std::vector<PGconn*> conns;
  for (u32 i = 0; i < kConnections; ++i) {
    PGconn* c = PQconnectdb(rows->pg->ConnInfo().c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      state.SkipWithError("connect failed");
      PQfinish(c);
      break;
    }
    PQsetnonblocking(c, 1);
    conns.push_back(c);
  }
  const std::string sql =
      "INSERT INTO " + rows->table + " (id,data) VALUES ($1,$2) ON CONFLICT (id) DO UPDATE SET data = EXCLUDED.data";
  u64 saved = 0;
  i64 round = 0;
  bool failed = conns.size() != kConnections;
  for (auto _ : state) {
    if (failed) break;
    ++round;
    u64 next = 0, done = 0;
    std::vector<bool> busy(conns.size(), false);
    char idText[24], json[160];
    auto send = [&](u32 c) {
      const u64 n = next++;
      std::snprintf(idText, sizeof idText, "%llu", (unsigned long long)n);
      std::snprintf(json, sizeof json, "{\"level\":%llu,\"name\":\"Crew %llu\",\"score\":%lld,\"motto\":\"ahead\"}",
                    (unsigned long long)(n % 90), (unsigned long long)n, (long long)round);
      const char* values[2] = {idText, json};
      if (!PQsendQueryParams(conns[c], sql.c_str(), 2, nullptr, values, nullptr, nullptr, 0)) failed = true;
      while (PQflush(conns[c]) > 0) {
      }
      busy[c] = true;
    };
    for (u32 c = 0; c < conns.size() && next < kObjects; ++c) send(c);
    while (done < kObjects && !failed) {
      std::vector<pollfd> fds;
      for (PGconn* c : conns) fds.push_back(pollfd{PQsocket(c), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 1000);
      for (u32 c = 0; c < conns.size(); ++c) {
        if (!busy[c] || !(fds[c].revents & POLLIN)) continue;
        PQconsumeInput(conns[c]);
        // Results as far as they are in, without blocking: a null result ends the statement.
        while (busy[c] && !PQisBusy(conns[c])) {
          PGresult* r = PQgetResult(conns[c]);
          if (!r) {
            busy[c] = false;
            ++done;
            if (next < kObjects) send(c);
            break;
          }
          if (PQresultStatus(r) != PGRES_COMMAND_OK) failed = true;
          PQclear(r);
        }
      }
    }
    saved += kObjects;
  }
  if (failed && conns.size() == kConnections) state.SkipWithError("an upsert failed");
  bool ok = false;
  const std::string written = rows->pg->Psql(
      "SELECT count(*) FROM " + rows->table + " WHERE (data->>'score')::bigint = " + std::to_string(round), &ok);
  if (!failed && (!ok || std::stoull(written) != kObjects)) state.SkipWithError("not every upsert was written");
  state.counters["saves"] = benchmark::Counter(double(saved), benchmark::Counter::kIsRate);
  for (PGconn* c : conns) PQfinish(c);
}

BENCHMARK(BM_ContainerColdLoad)->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PgbenchSelect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContainerSaveDirty)->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpqUpsertLoop)->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  LogDispatcher::SetGlobalMask(LOG_ERROR | LOG_FATAL);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TestServers::StopSharedServers();
  return 0;
}
