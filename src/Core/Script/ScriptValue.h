// Script value kinds and raw value access on the one Lua 5.1 state.
//
// Engine values that Lua has no type for (vectors, quaternions, 64-bit integers, engine objects) are
// full userdata whose metatable holds the kind's tag text under "VESNOR_SCRIPT_TYPE_TAG"; the kind of
// any stack slot is read with `GetScriptValueType`. The functions here never raise a Lua error: they
// report through their results, so they are safe to call from C++ code holding objects with
// destructors.
//
// Thread: the main thread (the state's owner).
#pragma once
#include <lua.hpp>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

enum class ScriptValueType : i32 {
  Number = 2,
  String = 3,
  Boolean = 4,
  Function = 5,  // also a bound method
  Table = 6,
  Object = 7,  // "OBJECT_TAG"
  Vec3 = 8,    // "VECTOR_TAG"
  Vec2 = 9,    // "VEC2_TAG"
  Quat = 10,   // "QUAT_TAG"
  U64 = 11,    // "U64_TAG"
  Nil = 12,
  None = 13,  // no value at the slot, or a kind of no engine meaning
};

namespace ScriptTag {
inline constexpr const char* kField = "VESNOR_SCRIPT_TYPE_TAG";
inline constexpr const char* kObject = "OBJECT_TAG";
inline constexpr const char* kMethod = "OBJECT_METHOD_TAG";
inline constexpr const char* kVec3 = "VECTOR_TAG";
inline constexpr const char* kVec2 = "VEC2_TAG";
inline constexpr const char* kQuat = "QUAT_TAG";
inline constexpr const char* kU64 = "U64_TAG";
}  // namespace ScriptTag

ScriptValueType GetScriptValueType(lua_State* L, int index);
// The type word of a kind for messages ("number", "table", "Object", "Vec3", …).
const char* ScriptValueTypeName(ScriptValueType type);

namespace ScriptValueAccess {
// A number, or a string that converts to one. False leaves `out` unchanged.
bool ReadNumber(lua_State* L, int index, double& out);
// A string, or a number as text (converted on a copy, so the slot and any table key stay numbers).
// The text stays valid while the string is reachable from Lua; for converted numbers it lives in a
// small ring of buffers that the next eight conversions reuse.
bool ReadString(lua_State* L, int index, const char*& out, size_t* length = nullptr);
// Only true and false.
bool ReadBool(lua_State* L, int index, bool& out);
// A userdata whose metatable carries `tag`.
bool HasTag(lua_State* L, int index, const char* tag);
// The userdata's tag text, or null.
const char* GetTag(lua_State* L, int index);

// Payloads are the floats of the math types (a Vec3 carries its fourth float, read and written 0).
// Lua aligns userdata to 8 bytes only, so payloads are copied in and out, never addressed in place.
bool ReadVec3(lua_State* L, int index, Vec3& out);
bool ReadVec2(lua_State* L, int index, Vec2& out);
bool ReadQuat(lua_State* L, int index, Quat& out);
bool ReadU64(lua_State* L, int index, u64& out);

// Push a new value of the kind. The kind's metatable must exist (the script system creates them
// with the state).
void PushVec3(lua_State* L, const Vec3& v);
void PushVec2(lua_State* L, const Vec2& v);
void PushQuat(lua_State* L, const Quat& v);
void PushU64(lua_State* L, u64 v);

// Raw t[key] = the value on top of the stack (popped; a NaN key stores nothing); `tableIndex` is any
// valid index of the table.
void SetField(lua_State* L, int tableIndex, const char* key);
void SetField(lua_State* L, int tableIndex, double key);

// Creates the metatables of the value kinds in the state's registry.
void InstallValueMetatables(lua_State* L);
}  // namespace ScriptValueAccess
