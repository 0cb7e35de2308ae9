#include "Core/Utils/ScriptState/OneshotLuaState.h"

#include <cstdint>
#include <cstring>

#include "Core/Math/SharedRandom.h"

namespace {

f32 DrawUnit() {
  const u32 x = SharedRandom::Step();
  // Single precision on purpose: draws near the top round to exactly 1, as scripts have always seen.
  return static_cast<f32>(x - 1u) * 0x1p-32f;
}

int RegisterGlobals(lua_State* L) {
  lua_register(L, "rand", &OneshotLuaState::LuaRand);
  lua_register(L, "rand_lower", &OneshotLuaState::LuaRandLower);
  return 0;
}

}  // namespace

void* OneshotLuaState::ArenaAlloc(void* ud, void* block, size_t oldSize, size_t newSize) {
  auto* self = static_cast<OneshotLuaState*>(ud);
  if (newSize == 0) return nullptr;  // nothing is reclaimed
  const uintptr_t at = (reinterpret_cast<uintptr_t>(self->arenaCursor) + (kAlignment - 1)) & ~uintptr_t(kAlignment - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(self->arenaEnd);
  if (at > end || end - at < newSize) return nullptr;
  void* result = reinterpret_cast<void*>(at);
  self->arenaCursor = reinterpret_cast<u8*>(at + newSize);
  if (block) std::memcpy(result, block, oldSize < newSize ? oldSize : newSize);
  return result;
}

bool OneshotLuaState::NewState() {
  arenaStart = arenaBase;
  arenaEnd = arenaBase + (arenaBase && arenaSize > 0 ? arenaSize : 0);
  arenaCursor = arenaBase;
  luaState = lua_newstate(&OneshotLuaState::ArenaAlloc, this);
  if (!luaState) return false;
  lua_gc(luaState, LUA_GCSTOP, 0);
  // Registering allocates; run it protected so that a short arena is a failure, not a panic.
  if (lua_cpcall(luaState, &RegisterGlobals, nullptr) != 0) {
    luaState = nullptr;  // abandoned with the arena, like every earlier state
    return false;
  }
  return true;
}

int OneshotLuaState::LuaRand(lua_State* L) {
  lua_pushnumber(L, DrawUnit());
  return 1;
}

int OneshotLuaState::LuaRandLower(lua_State* L) {
  lua_Number threshold = 0;
  if (lua_gettop(L) > 0 && lua_isnumber(L, -1)) threshold = lua_tonumber(L, -1);
  const f32 r = DrawUnit();
  // Written as "not at or above" so that a NaN threshold gives 1.
  lua_pushnumber(L, !(r >= static_cast<f32>(threshold)) ? 1 : 0);
  return 1;
}
