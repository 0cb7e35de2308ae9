// A table as the tests' `sys.tostring` writes it (a constructor text in a fixed order), for comparing
// tables by their content. The function is held apart from the `sys` table, so tests that break
// `sys` can still write tables.
#pragma once
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"

class SysTableText {
 public:
  // After the tests' sys.lua has run.
  void Bind(ScriptSystem* sys) {
    m_sys = sys;
    lua_State* L = sys->State();
    lua_getglobal(L, "sys");
    lua_getfield(L, -1, "tostring");
    m_toString = ScriptTable::FromStack(L, -1);
    lua_pop(L, 2);
  }
  void Release() { m_toString.Release(); }

  // The text, or "error: ..." when it cannot be written.
  std::string operator()(const ScriptTable& t) const {
    lua_State* L = m_sys->State();
    const int top = lua_gettop(L);
    m_toString.Push(L);
    t.Push(L);
    std::string r = m_sys->PCall("=text", 1, 1) ? lua_tostring(L, -1) : std::string("error: ") + m_sys->LastError();
    lua_settop(L, top);
    return r;
  }

 private:
  ScriptSystem* m_sys = nullptr;
  ScriptTable m_toString;
};
