// What a script method of an engine class receives: the call's state and the count of results pushed.
//
// A method value is a userdata tagged "OBJECT_METHOD_TAG" in the class metatable's __index; calling
// `obj:Method(a, b)` calls it with (method, obj, a, b). Argument 0 is self, 1 onward the explicit
// arguments; argument i is stack slot i + 2. The raising readers (GetObject, GetFloat) longjmp: the
// rules of ScriptSystem.h apply — read and check every argument before creating objects with
// destructors.
//
// Thread: the main thread.
#pragma once
#include <lua.hpp>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Script/ScriptValue.h"

class RttiBase;
struct ClassDescriptor;

class ScriptMethodArgs {
 public:
  explicit ScriptMethodArgs(lua_State* L) : m_L(L) {}

  lua_State* State() const { return m_L; }
  // Arguments after the method value, self included.
  i32 Count() const { return lua_gettop(m_L) - 1; }
  i32 Pushed() const { return m_pushed; }

  // The number truncated toward zero (0 when not a number); a number outside the 32-bit range or
  // NaN raises "bad argument #%d: %s is not a 32-bit integer".
  i32 GetInt(i32 i) const {
    const lua_Number d = lua_tonumber(m_L, i + 2);
    if (d > -2147483649.0 && d < 2147483648.0) [[likely]]
      return static_cast<i32>(d);
    RaiseNotInt32(i);
  }
  // A number or numeric string; anything else raises "number expected, got %s".
  f32 GetFloat(i32 i) const;
  bool GetBool(i32 i) const { return lua_toboolean(m_L, i + 2) != 0; }
  const char* GetString(i32 i) const;  // null when not a string
  // The math types and strings that a method needs: anything else raises "%s expected, got %s".
  Vec3 GetVec3(i32 i) const;
  Quat GetQuat(i32 i) const;
  const char* GetRequiredString(i32 i) const;
  // A boolean; anything else raises "boolean expected, got %s".
  bool GetRequiredBool(i32 i) const;
  // Explicit nil: null. Not an object handle (missing, destroyed included): raises "Most likely
  // you've typed '.' instead of ':'. …". Another class: raises "%s object type expected, got %s".
  RttiBase* GetObject(i32 i, const ClassDescriptor& cls) const;

  void PushInt(i64 v) {
    ++m_pushed;
    lua_pushnumber(m_L, static_cast<lua_Number>(v));
  }
  void PushFloat(f32 v) {
    ++m_pushed;
    lua_pushnumber(m_L, static_cast<lua_Number>(v));
  }
  void PushBool(bool v) {
    ++m_pushed;
    lua_pushboolean(m_L, v);
  }
  void PushString(const char* s, u32 length);  // nil for null
  void PushCString(const char* s);             // nil for null
  void PushObject(RttiBase* obj);              // nil for null
  // One result: an array (1..count) of the objects' values; a null object leaves a hole.
  void PushObjectArray(RttiBase* const* objects, u32 count);
  void PushVec3(const Vec3& v);
  void PushQuat(const Quat& q);
  // Counts `n` results that a callee pushed onto the state itself.
  void AddPushed(i32 n) { m_pushed += n; }

 private:
  [[noreturn]] void RaiseNotInt32(i32 i) const;

  lua_State* m_L;
  i32 m_pushed = 0;
};
