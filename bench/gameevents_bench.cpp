// Game events delivered to script handler tables, each beside a peer measured in the same run:
//   BM_CallEventTo32Handlers / BM_PcallLoop32Handlers — one event to 32 handler tables against a bare
//   loop that looks the same function up in each table and calls it with lua_pcall (goal <= 1.2x);
//   BM_Queue10000Events / BM_CallEvent10000 — 10,000 events queued and delivered by one queue pass
//   against as many events dispatched at once (goal <= 1.3x). The queue side also counts the heap
//   allocations per pass once the ring has grown (goal: none; counter "heap_allocs").
#include <benchmark/benchmark.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "CountingNew.h"
#include "Game/Gameplay/Rules/GameEvents.h"

namespace {
constexpr i32 kHandlers = 32;
constexpr i32 kEvents = 10000;

// 32 handler tables with a function for "E" that counts its calls, registered in `events` (or only
// kept in the global array `H` for the peer).
void MakeHandlers(ScriptSystem* sys, GameEvents* events) {
  sys->RunScriptChunk("n = 0; H = {}", StringView("bench"), true);
  for (i32 i = 0; i < kHandlers; ++i) {
    const std::string code = "local h = { E = function(self, p) n = n + 1 end }; H[#H + 1] = h; " +
                             std::string(events ? "Sys_RegisterGameEventsHandler('h" + std::to_string(i) + "', h)" : "");
    sys->RunScriptChunk(code.c_str(), StringView("bench"), true);
  }
}

struct Setup {
  GameEvents events;
  Setup() {
    CoreStartup();
    ScriptSystem::Create();
    GameEvents::Install(&events);
  }
  ~Setup() {
    GameEvents::Install(nullptr);
    events.DropAll();
    ScriptSystem::Shutdown();
  }
};

void BM_CallEventTo32Handlers(benchmark::State& state) {
  Setup s;
  ScriptSystem* sys = ScriptSystem::Get();
  MakeHandlers(sys, &s.events);
  ScriptTable params = ScriptTable::CreateTable(sys->State());
  params.SetNumber("carId", 7);
  for (auto _ : state) s.events.CallEvent("E", params);
  state.SetItemsProcessed(state.iterations() * kHandlers);
}

void BM_PcallLoop32Handlers(benchmark::State& state) {
  Setup s;
  ScriptSystem* sys = ScriptSystem::Get();
  MakeHandlers(sys, nullptr);
  lua_State* L = sys->State();
  ScriptTable params = ScriptTable::CreateTable(L);
  params.SetNumber("carId", 7);
  lua_getglobal(L, "H");
  const int handlers = lua_gettop(L);
  for (auto _ : state) {
    for (i32 i = 1; i <= kHandlers; ++i) {
      lua_rawgeti(L, handlers, i);
      lua_getfield(L, -1, "E");
      lua_insert(L, -2);
      params.Push(L);
      if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
  }
  lua_settop(L, 0);
  state.SetItemsProcessed(state.iterations() * kHandlers);
}

void MakeOneHandler(ScriptSystem* sys) {
  sys->RunScriptChunk("n = 0; Sys_RegisterGameEventsHandler('h', { E = function(self) n = n + 1 end })",
                      StringView("bench"), true);
}

void BM_Queue10000Events(benchmark::State& state) {
  Setup s;
  MakeOneHandler(ScriptSystem::Get());
  // Warm: the ring grows to its size once.
  for (i32 i = 0; i < kEvents; ++i) s.events.QueueEvent("E");
  s.events.ProcessQueue();
  u64 allocations = 0;
  for (auto _ : state) {
    const u64 before = countingnew::Count();
    for (i32 i = 0; i < kEvents; ++i) s.events.QueueEvent("E");
    s.events.ProcessQueue();
    allocations += countingnew::Count() - before;
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  state.counters["heap_allocs"] = benchmark::Counter(static_cast<double>(allocations) / double(state.iterations()));
}

void BM_CallEvent10000(benchmark::State& state) {
  Setup s;
  MakeOneHandler(ScriptSystem::Get());
  const ScriptTable none;
  for (auto _ : state)
    for (i32 i = 0; i < kEvents; ++i) s.events.CallEvent("E", none);
  state.SetItemsProcessed(state.iterations() * kEvents);
}
}  // namespace

BENCHMARK(BM_CallEventTo32Handlers);
BENCHMARK(BM_PcallLoop32Handlers);
BENCHMARK(BM_Queue10000Events);
BENCHMARK(BM_CallEvent10000);
BENCHMARK_MAIN();
