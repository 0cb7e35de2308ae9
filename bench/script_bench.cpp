// A native function called from Lua: through the script system's trampoline and ScriptArgs, beside a
// raw lua_CFunction doing the same work (two numbers in, their sum out). Each iteration times a Lua
// loop of 1000 calls and, just before it, the same loop without the call, in processor time of the
// thread; the time reported is the difference, so that both sides measure the calls alone (per call:
// the time divided by 1000).
//
// Goal: a bound call at most 1.5x a raw lua_CFunction (BM_BoundCall / BM_RawCall, and the checked pair)
// in the same run.
//
// The game's own functions over a running level, each beside a raw lua_CFunction doing the same work:
//   BM_GameFourCheckedArgs / BM_RawFourCheckedArgs — `AddGamepadRumble` with its four checked numbers
//   into the rumble queue, against a raw function that checks and reads the same four and queues the
//   same record (goal <= 1.5x, and no heap allocation: counter "new_per_call");
//   BM_HudSetMainTitle / BM_RawHudSetMainTitle — `SV_HudSetMainTitle` with its four checked arguments
//   (a 30-character title key, two numbers, a player index) into the gameplay HUD state, against a raw
//   function that checks and reads the same four and makes the same write (goal <= 1.5x, no heap
//   allocation: counter "new_per_call");
//   BM_GetAllEntitiesByClass / BM_RawEntityWalk — the array of 50,000 entities of a class, against a
//   raw function that walks the same container with the same class test and fills the same array
//   (goal <= 1.2x).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "CountingNew.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Entity/BaseEntity.h"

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

// ---- the game's functions over a running level ----

constexpr int kEntities = 50000;

// A data folder with one empty map and two definitions, the game logic started on it and a level
// of 50,000 entities: half plain entities, half of the class the searches ask for.
struct GameLevel {
  std::string path;
  bool ok = false;
  ~GameLevel() { EndBenchLevel(path); }
  GameLevel() {
    char tmpl[] = "/tmp/script-bench-XXXXXX";
    path = mkdtemp(tmpl);
    Put("datasources.txt", "* .\n");
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    Put("gamedata/def/main.lua", "Def = { Crate = { class = 'BaseEntity' }, Marker = { class = 'EngineEntity' } }");
    Put("levels/maps/bench/scene.mxml", "<EntityContainer/>");
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntitySystem::Init();
    if (!FileSystem::Mount(StringView(path.c_str()))) return;
    Physics::Init();
    if (!ScriptSystem::Create() || !GameLogic::Init()) return;
    LevelLoadRequest request;
    request.mapPath = "levels/maps/bench";
    if (!GameLogic::LoadLevel(request)) return;
    GameLogic::SetLevelActive(true);
    EntityContainer& container = GameLogic::MainWorld()->Container();
    const EntityDef* crate = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Crate")));
    const EntityDef* marker = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Marker")));
    if (!crate || !marker) return;
    for (int i = 0; i < kEntities; ++i) {
      const bool isCrate = (i & 1) == 0;
      container.CreateEntity(isCrate ? crate : marker, isCrate ? BaseEntity::s_class : EngineEntity::s_class, Guid(), 0,
                             1, nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                             nullptr, false);
    }
    ok = GamepadRumble::Get() != nullptr;
  }
  void Put(const std::string& rel, const std::string& text) const { WriteBenchFile(path, rel, text); }
};

GameLevel& Level() {
  static GameLevel level;
  return level;
}

// AddGamepadRumble's work written against the raw interface: four numbers checked and read, the
// strengths clamped, the record queued.
f32 RawClamp01(f64 v) { return v > 0.0 ? (v < 1.0 ? static_cast<f32>(v) : 1.0f) : 0.0f; }
int RawRumble(lua_State* L) {
  if (lua_gettop(L) < 4) return luaL_error(L, "Not enough arguments");
  for (int i = 1; i <= 4; ++i)
    if (lua_type(L, i) != LUA_TNUMBER) return luaL_error(L, "Bad argument");
  GamepadRumble::Record r;
  r.time = static_cast<f32>(lua_tonumber(L, 1));
  r.decreasingTime = static_cast<f32>(lua_tonumber(L, 2));
  r.leftEngine = RawClamp01(lua_tonumber(L, 3));
  r.rightEngine = RawClamp01(lua_tonumber(L, 4));
  GamepadRumble::Get()->Add(r, 3, 1, false);
  return 0;
}

// SV_HudSetMainTitle's work written against the raw interface: the role, four arguments checked and
// read, the player's bit, the HUD state's write.
int RawHudSetMainTitle(lua_State* L) {
  if (GameLogic::IsClient()) return 0;
  if (lua_gettop(L) < 4 || lua_type(L, 1) != LUA_TSTRING) return luaL_error(L, "Bad argument");
  for (int i = 2; i <= 4; ++i)
    if (lua_type(L, i) != LUA_TNUMBER) return luaL_error(L, "Bad argument");
  size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  const i32 p1 = static_cast<i32>(lua_tonumber(L, 2));
  const i32 p2 = static_cast<i32>(lua_tonumber(L, 3));
  const u32 mask = 1u << (static_cast<u64>(static_cast<i64>(lua_tonumber(L, 4))) & 31u);
  if (GameplayHudState* hud = GameplayHudState::Get()) hud->SetMainTitle(StringView(text), p1, p2, mask);
  return 0;
}

// GetAllEntitiesByClass's work written against the raw interface: the class by name, the main
// world's container walked, each entity of the class pushed as its script object into a new array.
int RawEntityWalk(lua_State* L) {
  const ClassDescriptor* cls = ClassRegistry::FindByName(lua_tostring(L, 1));
  lua_createtable(L, 0, 0);
  if (!cls) return 1;
  int n = 0;
  GameLogic::MainWorld()->Container().ForEachLive([&](EngineEntity* e) {
    if (!e->GetClass()->IsA(*cls)) return;
    ScriptSystem::Get()->PushObject(e);
    lua_rawseti(L, -2, ++n);
  });
  return 1;
}

f64 ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

// Times `calls` calls of the global `name` in a Lua loop, less the same loop without the call.
void RunGameLoop(benchmark::State& state, const char* name, const char* args, int calls) {
  GameLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the bench level did not start");
    return;
  }
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  const std::string n = std::to_string(calls);
  const std::string loop = "local f = " + std::string(name) + " for i = 1, " + n + " do f(" + args + ") end";
  const std::string base = "local f = " + std::string(name) + " for i = 1, " + n + " do end";
  sys->LoadChunk("loop", loop.c_str());
  const int loopRef = luaL_ref(L, LUA_REGISTRYINDEX);
  sys->LoadChunk("baseline", base.c_str());
  const int baseRef = luaL_ref(L, LUA_REGISTRYINDEX);
  auto run = [&](int chunk) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (!sys->PCall("loop", 0, 0)) state.SkipWithError(sys->LastError());
  };
  run(loopRef);  // warm: the script objects of the entities exist from here on
  lua_gc(L, LUA_GCCOLLECT, 0);
  const u64 news = countingnew::Count();
  for (auto _ : state) {
    const f64 t0 = ThreadSeconds();
    run(baseRef);
    const f64 t1 = ThreadSeconds();
    run(loopRef);
    const f64 t2 = ThreadSeconds();
    const f64 b = t1 - t0, c = t2 - t1;
    state.SetIterationTime(c > b ? c - b : 1e-12);
  }
  state.counters["new_per_call"] = benchmark::Counter(
      static_cast<double>(countingnew::Count() - news) / (static_cast<double>(state.iterations()) * calls));
  state.SetItemsProcessed(state.iterations() * calls);
  luaL_unref(L, LUA_REGISTRYINDEX, loopRef);
  luaL_unref(L, LUA_REGISTRYINDEX, baseRef);
}

void BM_GameFourCheckedArgs(benchmark::State& state) { RunGameLoop(state, "AddGamepadRumble", "0.5, 0.25, 0.8, 0.4", 1000); }
void BM_RawFourCheckedArgs(benchmark::State& state) {
  Level();
  lua_register(ScriptSystem::Get()->State(), "RawRumble", &RawRumble);
  RunGameLoop(state, "RawRumble", "0.5, 0.25, 0.8, 0.4", 1000);
}
constexpr const char* kTitleArgs = "'ui_mission_title_escort_convoy', 3, 7, 2";
void BM_HudSetMainTitle(benchmark::State& state) {
  if (Level().ok && !GameplayHudState::Get()) state.SkipWithError("the bench level has no HUD state");
  RunGameLoop(state, "SV_HudSetMainTitle", kTitleArgs, 1000);
}
void BM_RawHudSetMainTitle(benchmark::State& state) {
  Level();
  lua_register(ScriptSystem::Get()->State(), "RawHudSetMainTitle", &RawHudSetMainTitle);
  RunGameLoop(state, "RawHudSetMainTitle", kTitleArgs, 1000);
}
// How many entities one call finds (the level's 25,000 crates), as a counter beside the time.
void CountFound(benchmark::State& state, const char* name) {
  if (!Level().ok) return;
  ScriptSystem* sys = ScriptSystem::Get();
  const std::string code = std::string("__found = #") + name + "('BaseEntity')";
  sys->RunScriptChunk(code.c_str(), StringView("bench"), true);
  i32 found = 0;
  sys->Globals().GetInt("__found", found);
  state.counters["found"] = found;
}
void BM_GetAllEntitiesByClass(benchmark::State& state) {
  CountFound(state, "GetAllEntitiesByClass");
  RunGameLoop(state, "GetAllEntitiesByClass", "'BaseEntity'", 4);
}
void BM_RawEntityWalk(benchmark::State& state) {
  Level();
  lua_register(ScriptSystem::Get()->State(), "RawEntityWalk", &RawEntityWalk);
  CountFound(state, "RawEntityWalk");
  RunGameLoop(state, "RawEntityWalk", "'BaseEntity'", 4);
}

}  // namespace

BENCHMARK(BM_BoundCall)->UseManualTime();
BENCHMARK(BM_RawCall)->UseManualTime();
BENCHMARK(BM_BoundCheckedCall)->UseManualTime();
BENCHMARK(BM_RawCheckedCall)->UseManualTime();
BENCHMARK(BM_GameFourCheckedArgs)->UseManualTime();
BENCHMARK(BM_RawFourCheckedArgs)->UseManualTime();
BENCHMARK(BM_HudSetMainTitle)->UseManualTime();
BENCHMARK(BM_RawHudSetMainTitle)->UseManualTime();
BENCHMARK(BM_GetAllEntitiesByClass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEntityWalk)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
