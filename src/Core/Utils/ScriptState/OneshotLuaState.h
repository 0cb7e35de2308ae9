// A throw-away Lua 5.1 state living in one fixed arena, for compiling small scripts (settings).
//
// The arena memory belongs to the owner, who sets `arenaBase` and `arenaSize`. Blocks are cut from
// the arena one after the other and never given back; the collector is stopped. `NewState` resets
// the arena and builds a fresh state in it: the previous state is not closed, its memory is simply
// reused, so it must not be touched afterwards. When the arena runs out, Lua sees a failed
// allocation and raises its out-of-memory error inside the protected call that caused it.
//
// Every state offers the globals "rand" and "rand_lower", which draw from the program's shared
// generator (`SharedRandom`) and so interleave with every other draw in the program.
//
// Thread: the thread that owns the arena. The shared generator takes no lock (main-thread use).
#pragma once
#include <lua.hpp>

#include "Core/Base/Types.h"

struct OneshotLuaState {
  i64 arenaSize = 0;        // bytes at arenaBase, set by the owner
  u8* arenaBase = nullptr;  // the owner's memory
  u8* arenaStart = nullptr;
  u8* arenaEnd = nullptr;
  u8* arenaCursor = nullptr;  // the next block starts here (rounded up to kAlignment)
  lua_State* luaState = nullptr;

  // Blocks are aligned as Lua's own allocations must be (doubles and pointers).
  static constexpr size_t kAlignment = 8;

  // The lua_Alloc of the state; `ud` is the OneshotLuaState. Freeing does nothing; growing and
  // shrinking both take a new block and copy min(old, new) bytes. Null when the arena is short.
  static void* ArenaAlloc(void* ud, void* block, size_t oldSize, size_t newSize);

  // Resets the arena and creates the state with "rand" and "rand_lower". False, with `luaState`
  // null, when the arena cannot hold the state and its two globals.
  bool NewState();

  // Script function "rand": one draw, (x - 1) in single precision times 2^-32; in [0, 1].
  static int LuaRand(lua_State* L);
  // Script function "rand_lower"(threshold): the number 1 when a draw is below the threshold
  // (compared in single precision), else 0. The threshold is the last argument, a number or a
  // numeric string; anything else or nothing is 0. A NaN threshold gives 1.
  static int LuaRandLower(lua_State* L);
};
