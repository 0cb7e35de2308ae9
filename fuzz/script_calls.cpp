// Every game function registered in the script system, called from Lua with arguments chosen by the
// input from a table of awkward values (NaN, infinities, 2^31, huge strings, cyclic tables, vectors
// with NaN, wrong kinds, nil), in either role (the battle-client flag from the input). Each call runs
// protected; the invariants: no trap or sanitizer report, the Lua stack as it was, and the state still
// usable afterwards.
//
// Input: byte 0 bit 0 the role; then records of {function index (u16, modulo the count), argument
// count (low 3 bits), one byte per argument choosing its kind}.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Base/Log.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "FuzzSupport.h"
#include "Game/App/GameEvents.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
// The Lua expressions of the argument kinds; `big` and `cyclic` are made once per state below.
constexpr const char* kValues[] = {
    "nil",          "0/0",         "1/0",          "-1/0",          "2147483648",    "-2147483649",
    "4294967295",   "-1",          "0",            "0.5",           "1e308",         "''",
    "'a'",          "big",         "cyclic",       "{}",            "{1, 2, 3}",     "{pos = 1, dir = 'x'}",
    "true",         "false",       "print",        "v3",            "v3nan",         "v2",
    "coroutine.create(print)", "'player_0'", "'Car'", "string.rep('x', 65)"};
constexpr u32 kValueCount = sizeof kValues / sizeof kValues[0];

i32 MakeVec3(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}
i32 MakeVec2(ScriptArgs& a) {
  ScriptValueAccess::PushVec2(a.L, {a.GetFloat(0), a.GetFloat(1)});
  return 0;
}

GameEvents* g_events = nullptr;

void Start() {
  CoreStartup();
  Require(ScriptSystem::Create());
  g_events = new GameEvents();
  GameEvents::Install(g_events);
  ScriptSystem* sys = ScriptSystem::Get();
  sys->RegisterFunction({"Fuzz_Vec3", "", "", &MakeVec3});
  sys->RegisterFunction({"Fuzz_Vec2", "", "", &MakeVec2});
  Require(sys->RunScriptChunk(
      "big = string.rep('y', 1048576); cyclic = {}; cyclic.self = cyclic; cyclic[1] = cyclic\n"
      "v3 = Fuzz_Vec3(1, 2, 3); v3nan = Fuzz_Vec3(0/0, 1/0, -1/0); v2 = Fuzz_Vec2(0.5, 0.5)",
      StringView("fuzz"), false));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ScriptSystem::Get()) Start();
  if (size < 1 || size > 4096) return 0;
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
  EngineFlags::SetBattleClient((data[0] & 1) != 0);
  const auto& functions = sys->Functions();
  size_t at = 1;
  while (at + 3 <= size) {
    const u32 index = (static_cast<u32>(data[at]) | static_cast<u32>(data[at + 1]) << 8) % functions.size();
    const u32 argCount = data[at + 2] & 7;
    at += 3;
    const char* name = functions[index].name;
    // Only the game's functions: the interpreter's own (print, load) would let the input run anything.
    if (name[0] == 'F' && name[1] == 'u' && name[2] == 'z') continue;
    std::string call = std::string("pcall(") + name;
    for (u32 i = 0; i < argCount && at < size; ++i, ++at) call += std::string(", ") + kValues[data[at] % kValueCount];
    call += ")";
    const int top = lua_gettop(L);
    sys->RunScriptChunk(call.c_str(), StringView("fuzz"), false);
    Require(lua_gettop(L) == top);
  }
  // Queued events and handlers the calls registered go out as a frame would send them.
  g_events->EraseRemoved();
  g_events->ProcessQueue();
  g_events->Update(0.016f, EngineFlags::IsBattleClient());
  g_events->ProcessQueue();
  g_events->DropAll();
  Require(sys->RunScriptChunk("assert(1 + 1 == 2)", StringView("fuzz"), false));
  EngineFlags::SetBattleClient(false);
  return 0;
}
