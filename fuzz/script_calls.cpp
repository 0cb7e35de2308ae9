// Every game function registered in the script system, called from Lua with arguments chosen by the
// input from a table of awkward values (NaN, infinities, 2^31, huge strings, cyclic tables, vectors
// with NaN, wrong kinds, nil) and of the level's own objects (a crate, a mob car driven by player 0,
// their ids, a mob definition, a design file), in either role. Each input runs on a freshly loaded
// level: a single-player level (the authority, where the spawns and the HUD writes do their work) or
// a client's level (where the server functions refuse), as byte 0 chooses, so what one input spawned
// never reaches the next. Each call runs protected; the invariants: no trap or sanitizer report, the
// Lua stack as it was, and the state still usable afterwards.
//
// Input: byte 0 bit 0 the role (1: client); then records of {function index (u16, modulo the count),
// argument count (low 3 bits), one byte per argument choosing its value}.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "FuzzSupport.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
// The Lua expressions of the argument kinds; `big`, `cyclic` and the vectors are made once per state,
// `crate`, `car` and their ids once per level.
constexpr const char* kValues[] = {
    "nil",          "0/0",         "1/0",          "-1/0",          "2147483648",    "-2147483649",
    "4294967295",   "-1",          "0",            "0.5",           "1e308",         "''",
    "'a'",          "big",         "cyclic",       "{}",            "{1, 2, 3}",     "{pos = 1, dir = 'x'}",
    "true",         "false",       "print",        "v3",            "v3nan",         "v2",
    "coroutine.create(print)", "'player_0'", "'Car'", "string.rep('x', 65)",
    "crate",        "car",         "crate_id",     "car_id",        "'Grunt'",       "'designs/a.xml'",
    "'Crate'",      "'BaseEntity'", "{crate, car, 5}", "{cabin = 'Cabin', parts = {{def = 'Gun', socket = 1}}}",
    "{playerIdx = 0, fadeTime = 0.5, hideTime = 0.5, color = '255 0 0'}", "32", "3",
    "{pos = v3, extents = v3nan, includeArea = {'Default'}}", "{text = big, playerIdx = 0}"};
constexpr u32 kValueCount = sizeof kValues / sizeof kValues[0];

i32 MakeVec3(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}
i32 MakeVec2(ScriptArgs& a) {
  ScriptValueAccess::PushVec2(a.L, {a.GetFloat(0), a.GetFloat(1)});
  return 0;
}

std::string g_data;

void Put(const std::string& rel, const std::string& text) {
  const std::string full = g_data + "/" + rel;
  FilePath::CreateParentDirectories(StringView(full.c_str()));
  FILE* f = std::fopen(full.c_str(), "wb");
  Require(f != nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// At exit, before the pools' own destructors check that nothing they hold is still in use.
void Stop() {
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  PlayerControl::Reset();
  PlayerTable::Clear();
  ScriptSystem::Shutdown();
  Physics::Shutdown();
  OS::DeletePath(StringView(g_data.c_str()));
}

void Start() {
  char tmpl[] = "/tmp/script-calls-fuzz-XXXXXX";
  Require(mkdtemp(tmpl) != nullptr);
  g_data = tmpl;
  Put("datasources.txt", "* .\n");
  Put("scripts/ai/main.lua", "");
  Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
  Put("gamedata/def/main.lua",
      "Def = { Crate = { class = 'BaseEntity' }, Cabin = { class = 'CarPart', gameplay_inventory_type = 'Cabin' },"
      " Gun = { class = 'CarPart', gameplay_inventory_type = 'Weapon' }, Rig = { class = 'Car' } }"
      " MobDef = { Grunt = { blueprint = { 'designs/a.xml' } } }");
  Put("designs/a.xml", "<CarDesign><Chassis def='Rig' pos='0 0 0'><Part def='Gun' weld_pos='0,1,0'/></Chassis>"
                       "</CarDesign>");
  Put("levels/maps/fuzz/scene.mxml", "<EntityContainer/>");
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  EntitySystem::Init();
  Require(FileSystem::Mount(StringView(g_data.c_str())));
  Physics::Init();
  Require(ScriptSystem::Create());
  if (!Car::s_class.IsRegistered()) Rtti::RegisterClass(&Car::s_class);
  if (!CarPart::s_class.IsRegistered()) Rtti::RegisterClass(&CarPart::s_class);
  Require(GameLogic::Init());
  ScriptSystem* sys = ScriptSystem::Get();
  sys->RegisterFunction({"Fuzz_Vec3", "", "", &MakeVec3});
  sys->RegisterFunction({"Fuzz_Vec2", "", "", &MakeVec2});
  Require(sys->RunScriptChunk(
      "big = string.rep('y', 1048576); cyclic = {}; cyclic.self = cyclic; cyclic[1] = cyclic\n"
      "v3 = Fuzz_Vec3(1, 2, 3); v3nan = Fuzz_Vec3(0/0, 1/0, -1/0); v2 = Fuzz_Vec2(0.5, 0.5)",
      StringView("fuzz"), false));
  std::atexit(&Stop);
}

void SetGlobal(const char* name, EngineEntity* e) {
  lua_State* L = ScriptSystem::GetState();
  if (e) {
    ScriptSystem::Get()->PushObject(e);
    lua_setglobal(L, name);
    lua_pushnumber(L, static_cast<lua_Number>(e->Handle()));
  } else {
    lua_pushnil(L);
    lua_setglobal(L, name);
    lua_pushnumber(L, -1);
  }
  const std::string id = std::string(name) + "_id";
  lua_setglobal(L, id.c_str());
}

// The level of the role, with player 0 in it: a crate, and on the authority a mob car player 0 drives.
void LoadLevel(bool client) {
  PlayerControl::Reset();
  PlayerTable::Clear();
  LevelLoadRequest request;
  request.mapPath = "levels/maps/fuzz";
  request.kind = client ? LevelLoadRequest::KIND_CLIENT : LevelLoadRequest::KIND_SINGLE;
  Require(GameLogic::LoadLevel(request));
  GameLogic::SetLevelActive(true);
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  EntityContainer& container = GameLogic::MainWorld()->Container();
  const EntityDef* crateDef = EntityDefTable::Get()->Find(NameTable::Intern(StringView("Crate")));
  Require(crateDef != nullptr);
  EngineEntity* crate = container.CreateEntity(crateDef, BaseEntity::s_class, Guid(), NameTable::Intern(StringView("crate")),
                                               1, nullptr, Transform::Identity(), 0, nullptr, false);
  EngineEntity* car = nullptr;
  if (!client) {
    CarSpawning* spawning = CarSpawning::Get();
    car = spawning ? spawning->SpawnMob(StringView("Grunt"), Transform::Identity(), 1, false) : nullptr;
    if (car) PlayerControl::SV_SetPlayerControlledEntity(0, car);
  }
  SetGlobal("crate", crate);
  SetGlobal("car", car ? car : crate);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!ScriptSystem::Get()) Start();
  if (size < 1 || size > 4096) return 0;
  const bool client = (data[0] & 1) != 0;
  EngineFlags::SetBattleClient(client);
  LoadLevel(client);
  ScriptSystem* sys = ScriptSystem::Get();
  lua_State* L = sys->State();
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
  // A frame of the game logic: the think pass, the queued events and the handlers the calls
  // registered, the per-frame functions.
  g_FrameTimer.gameTime += 1.0 / 60.0;
  GameLogic::Update(1.0f / 60.0f);
  Require(sys->RunScriptChunk("assert(1 + 1 == 2)", StringView("fuzz"), false));
  if (GameEvents* events = GameEvents::Get()) events->DropAll();
  EngineFlags::SetBattleClient(false);
  return 0;
}
