// Entity definitions for the physics tests: a Lua table expression evaluated in the script system's
// state (which the test creates), held by a ScriptTable.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"

namespace test {

inline ScriptTable Definition(const char* lua) {
  const std::string code = std::string("__d = ") + lua;
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << lua;
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "__d");
  ScriptTable t = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  return t;
}

}  // namespace test
