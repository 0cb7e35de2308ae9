// The script rules' event delivery, each beside a peer measured in the same run:
//   BM_FlushStoredData1000Damages / BM_PcallLoop1000Damages — 1,000 queued entity damages delivered to
//   the mission's "SV_OnEntityDamage" by one flush, against a bare loop that looks the function up and
//   calls it with lua_pcall and the same six arguments (goal <= 1.2x). The flush side also counts the
//   heap allocations per pass once the queue has grown (goal: none; counter "heap_allocs").
//   BM_HeatmapSave1MEvents / BM_RawWrite1MEvents — saving a collection of 1,000,000 player-place events
//   (11 MB) into a file under /tmp, against write(2) of the same bytes in 64 KiB blocks (goal <= 1.1x).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "CountingNew.h"
#include "Game/App/GameEventHeatmaps.h"
#include "Game/App/Modes/GameplayRules_KepScript.h"
#include "Game/Entity/DamageInfo.h"

namespace {
constexpr i32 kDamages = 1000;
const char* kMission = "n = 0; Mission = { SV_OnEntityDamage = function(self, v, vp, a, ap, d, c) n = n + d end }";

struct Setup {
  Setup() {
    CoreStartup();
    ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(kMission, StringView("bench"), true);
  }
  ~Setup() { ScriptSystem::Shutdown(); }
  static ScriptTable Mission() {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "Mission");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
};

void BM_FlushStoredData1000Damages(benchmark::State& state) {
  Setup s;
  {
    GameplayRules_KepScript rules;
    rules.SetMissionTable(Setup::Mission());
    const DamageInfo damage;
    // Warm: the queue grows to its size once.
    for (i32 i = 0; i < kDamages; ++i) rules.OnEntityDamage(nullptr, damage, 1.0f);
    rules.FlushStoredData();
    u64 allocations = 0;
    for (auto _ : state) {
      const u64 before = countingnew::Count();
      for (i32 i = 0; i < kDamages; ++i) rules.OnEntityDamage(nullptr, damage, 1.0f);
      rules.FlushStoredData();
      allocations += countingnew::Count() - before;
    }
    state.SetItemsProcessed(state.iterations() * kDamages);
    state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(allocations) / double(state.iterations()));
  }
}

void BM_PcallLoop1000Damages(benchmark::State& state) {
  Setup s;
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  lua_getglobal(L, "Mission");
  const int mission = lua_gettop(L);
  for (auto _ : state) {
    for (i32 i = 0; i < kDamages; ++i) {
      lua_getfield(L, mission, "SV_OnEntityDamage");
      lua_pushvalue(L, mission);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, -1);
      lua_pushnumber(L, 1.0);
      lua_pushboolean(L, 0);
      sys->PCall(StringView(), 7, 0);
    }
  }
  lua_settop(L, 0);
  state.SetItemsProcessed(state.iterations() * kDamages);
}
}  // namespace

constexpr u32 kHeatmapEvents = 1000000;

void BM_HeatmapSave1MEvents(benchmark::State& state) {
  CoreStartup();
  GameEventHeatmapsCollector& c = GameEventHeatmapsCollector::Get();
  c.Reset();
  c.Start(StringView("bench_map"), StringView("bench_gameplay"), 1, 1);
  GameEventHeatmapsCollector::PlayerPositionEvent e;
  e.h.time = 1;
  for (u32 i = 0; i < kHeatmapEvents; ++i) {
    e.h.x = static_cast<i16>(i);
    e.playerTeam = static_cast<u8>(i & 1);
    c.Record(&e);
  }
  for (auto _ : state) benchmark::DoNotOptimize(c.SaveToFile(StringView("/tmp/durn_bench_heatmap.hestream")));
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kHeatmapEvents * 11);
  c.Reset();
  unlink("/tmp/durn_bench_heatmap.hestream");
}

void BM_RawWrite1MEvents(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kHeatmapEvents) * 11;
  std::vector<u8> data(bytes, 7);
  for (auto _ : state) {
    const int fd = open("/tmp/durn_bench_raw.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < bytes; at += 65536) {
      const size_t n = bytes - at < 65536 ? bytes - at : 65536;
      benchmark::DoNotOptimize(write(fd, data.data() + at, n));
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(bytes));
  unlink("/tmp/durn_bench_raw.bin");
}

BENCHMARK(BM_FlushStoredData1000Damages);
BENCHMARK(BM_PcallLoop1000Damages);
BENCHMARK(BM_HeatmapSave1MEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite1MEvents)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
