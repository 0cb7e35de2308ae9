// Script-side helpers of the entity script tests: Vec3 and Quat constructors for snippets.
#pragma once
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"

namespace entitytest {

// luaL_checknumber raises a script error for a missing or non-numeric argument, so nothing is
// pushed unless all three are good.
inline int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L,
                              Vec3(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2)),
                                   static_cast<f32>(luaL_checknumber(L, 3))));
  return 1;
}
// Components are passed on in the order given; the snippets use Quat(0, 0, 0, 1) for no rotation,
// and all four numbers are required.
inline int MakeQuat(lua_State* L) {
  ScriptValueAccess::PushQuat(L,
                              Quat(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2)),
                                   static_cast<f32>(luaL_checknumber(L, 3)), static_cast<f32>(luaL_checknumber(L, 4))));
  return 1;
}

}  // namespace entitytest
