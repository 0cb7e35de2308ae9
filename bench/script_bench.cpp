// A native function called from Lua: through the script system's trampoline and ScriptArgs, beside a
// raw lua_CFunction doing the same work (two numbers in, their sum out). Each iteration times a Lua
// loop of 1000 calls and, just before it, the same loop without the call, in processor time of the
// thread; the time reported is the difference, so that both sides measure the calls alone (per call:
// the time divided by 1000).
//
// Goal: a bound call at most 1.5x a raw lua_CFunction (BM_BoundCall / BM_RawCall, and the checked pair)
// in the same run.
#include <benchmark/benchmark.h>

#include <time.h>

#include "Core/Script/ScriptSystem.h"

namespace {

i32 BoundAdd(ScriptArgs& a) {
  a.PushNumber(a.GetNumber(0) + a.GetNumber(1));
  return 0;
}

int RawAdd(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

// A bound function with the usual checks: the count and the kinds of both arguments.
i32 CheckedAdd(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status)) return status;
  if (a.GetType(0) != ScriptValueType::Number || a.GetType(1) != ScriptValueType::Number)
    return a.Fail("Bad #%d argument type: %s expected", 0, "float");
  a.PushNumber(a.GetNumber(0) + a.GetNumber(1));
  return 0;
}

int RawCheckedAdd(lua_State* L) {
  if (lua_gettop(L) < 2) return luaL_error(L, "Not enough arguments");
  if (lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER) return luaL_error(L, "Bad argument");
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

constexpr const char* kLoop = "local f = ... local s = 0 for i = 1, 1000 do s = f(s, 1) end return s";
// The loop above without the call: what is left of it is its own cost.
constexpr const char* kBaseline = "local f = ... local s = 0 for i = 1, 1000 do s = s + 1 end return s";

void RunLoop(benchmark::State& state, void (*install)(ScriptSystem*)) {
  ScriptSystem::Create();
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  install(sys);
  sys->LoadChunk("loop", kLoop);
  const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  sys->LoadChunk("baseline", kBaseline);
  const int baseline = luaL_ref(L, LUA_REGISTRYINDEX);
  auto run = [&](int chunk) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_getglobal(L, "F");
    if (!sys->PCall("loop", 1, 1)) state.SkipWithError(sys->LastError());
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  };
  // The thread's processor time: on a shared machine the wall clock also counts other processes.
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double loopSeconds = 0;
  for (auto _ : state) {
    const double t0 = now();
    run(baseline);
    const double t1 = now();
    run(loop);
    const double t2 = now();
    const double base = t1 - t0;
    const double calls = t2 - t1;
    loopSeconds += base;
    state.SetIterationTime(calls > base ? calls - base : 1e-12);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // The loop's own share per call, for reading the figures beside the earlier ones.
  state.counters["loop_ns"] = benchmark::Counter(loopSeconds * 1e9 / (double(state.iterations()) * 1000));
  ScriptSystem::Shutdown();
}

void BM_BoundCall(benchmark::State& state) {
  RunLoop(state, [](ScriptSystem* s) { s->RegisterFunction({"F", "", "", &BoundAdd}); });
}
void BM_RawCall(benchmark::State& state) {
  RunLoop(state, [](ScriptSystem* s) { lua_register(s->State(), "F", &RawAdd); });
}
void BM_BoundCheckedCall(benchmark::State& state) {
  RunLoop(state, [](ScriptSystem* s) { s->RegisterFunction({"F", "", "", &CheckedAdd}); });
}
void BM_RawCheckedCall(benchmark::State& state) {
  RunLoop(state, [](ScriptSystem* s) { lua_register(s->State(), "F", &RawCheckedAdd); });
}

}  // namespace

BENCHMARK(BM_BoundCall)->UseManualTime();
BENCHMARK(BM_RawCall)->UseManualTime();
BENCHMARK(BM_BoundCheckedCall)->UseManualTime();
BENCHMARK(BM_RawCheckedCall)->UseManualTime();
BENCHMARK_MAIN();
