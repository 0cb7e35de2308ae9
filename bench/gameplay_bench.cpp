// The script rules' event delivery, each beside a peer measured in the same run:
//   BM_FlushStoredData1000Damages / BM_PcallLoop1000Damages — 1,000 queued entity damages delivered to
//   the mission's "SV_OnEntityDamage" by one flush, against a bare loop that looks the function up and
//   calls it with lua_pcall and the same six arguments (goal <= 1.2x). The flush side also counts the
//   heap allocations per pass once the queue has grown (goal: none; counter "heap_allocs").
#include <benchmark/benchmark.h>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "CountingNew.h"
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

BENCHMARK(BM_FlushStoredData1000Damages);
BENCHMARK(BM_PcallLoop1000Damages);
BENCHMARK_MAIN();
