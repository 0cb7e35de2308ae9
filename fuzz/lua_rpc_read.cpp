// A hostile server's Lua remote call (137) read into a script state: whatever the bytes, the call
// reads no further than its message, leaves the script stack as it found it and runs only a function
// its path names with raw table reads.
//
// Input: the message after its id.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "Game/Network/LuaRemoteCalls.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static lua_State* L = [] {
    ScriptSystem::Create();
    ScriptSystem::Get()->RunScriptChunk(
        "calls = 0\nui = { Show = function(...) calls = calls + 1 end }\nfunction Plain(...) calls = calls + 1 end\n",
        "fuzz", false);
    return ScriptSystem::GetState();
  }();
  if (size > 65536) return 0;
  BitStream s(input, u32(size));
  const int top = lua_gettop(L);
  LuaRemoteCalls::ProcessLuaRpc(s, L);
  Require(lua_gettop(L) == top);
  Require(s.readOffset <= s.bitsUsed);
  return 0;
}
