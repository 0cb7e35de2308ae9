// Vectors reach definitions as script values: the saw tests write their boxes' sizes and positions
// into a definition table here before the saw reads it.
#pragma once
#include <lua.hpp>

#include "Core/Math/Vector.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"

namespace saw_test {
inline void SetVec(const ScriptTable& t, const char* key, const Vec3& v) {
  lua_State* L = ScriptSystem::GetState();
  t.Push(L);
  ScriptValueAccess::PushVec3(L, v);
  lua_setfield(L, -2, key);
  lua_pop(L, 1);
}
}  // namespace saw_test
