/*
 * Moves numbers, strings, booleans and tagged engine values between C++ and Lua stack slots. An
 * engine value is a userdata holding a plain byte copy, and its metatable carries a tag text: the
 * push helpers attach that metatable, and the readers compare the tag before they copy the bytes
 * out. InstallValueMetatables has to run before the first push, or the pushed values carry no tag
 * and read back as no known kind. Numbers turned into text share one static ring of buffers
 * without a lock, which ties the code to one thread.
 */
#include "Core/Script/ScriptValue.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Converted numbers need text that outlives the stack slot; Lua would collect a converted copy.
constexpr int kNumberRing = 8;
char g_numberText[kNumberRing][40];
int g_numberNext = 0;

// T has to be plain bytes, as it is copied with memcpy and no destructor runs when Lua collects
// it. A missing metatable makes luaL_getmetatable push nil, which leaves the value untagged.
template <class T>
void PushTagged(lua_State* L, const char* tag, const T& v) {
  void* p = lua_newuserdata(L, sizeof(T));
  std::memcpy(p, &v, sizeof(T));
  luaL_getmetatable(L, tag);
  lua_setmetatable(L, -2);
}

template <class T>
bool ReadTagged(lua_State* L, int index, const char* tag, T& out) {
  if (!ScriptValueAccess::HasTag(L, index, tag)) return false;
  std::memcpy(&out, lua_touserdata(L, index), sizeof(T));
  return true;
}

}  // namespace

const char* ScriptValueAccess::GetTag(lua_State* L, int index) {
  // lua_getmetatable pushes nothing when it fails, so the early return leaves the stack balanced;
  // the pop further down takes the field and the metatable.
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
  lua_getfield(L, -1, ScriptTag::kField);
  // The metatable keeps the tag string alive while the value has it.
  const char* tag = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  lua_pop(L, 2);
  return tag;
}

bool ScriptValueAccess::HasTag(lua_State* L, int index, const char* tag) {
  const char* t = GetTag(L, index);
  return t && std::strcmp(t, tag) == 0;
}

// An index with no value gives None, while a stored nil gives Nil. Light userdata, threads and
// userdata with an unknown tag are None too.
ScriptValueType GetScriptValueType(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: return ScriptValueType::Number;
    case LUA_TSTRING: return ScriptValueType::String;
    case LUA_TBOOLEAN: return ScriptValueType::Boolean;
    case LUA_TFUNCTION: return ScriptValueType::Function;
    case LUA_TTABLE: return ScriptValueType::Table;
    case LUA_TNIL: return ScriptValueType::Nil;
    case LUA_TUSERDATA: {
      const char* tag = ScriptValueAccess::GetTag(L, index);
      if (!tag) return ScriptValueType::None;
      if (!std::strcmp(tag, ScriptTag::kObject)) return ScriptValueType::Object;
      if (!std::strcmp(tag, ScriptTag::kVec3)) return ScriptValueType::Vec3;
      if (!std::strcmp(tag, ScriptTag::kVec2)) return ScriptValueType::Vec2;
      if (!std::strcmp(tag, ScriptTag::kQuat)) return ScriptValueType::Quat;
      if (!std::strcmp(tag, ScriptTag::kU64)) return ScriptValueType::U64;
      if (!std::strcmp(tag, ScriptTag::kMethod)) return ScriptValueType::Function;
      return ScriptValueType::None;
    }
    default: return ScriptValueType::None;
  }
}

const char* ScriptValueTypeName(ScriptValueType type) {
  switch (type) {
    case ScriptValueType::Number: return "number";
    case ScriptValueType::String: return "string";
    case ScriptValueType::Boolean: return "boolean";
    case ScriptValueType::Function: return "function";
    case ScriptValueType::Table: return "table";
    case ScriptValueType::Object: return "Object";
    case ScriptValueType::Vec3: return "Vec3";
    case ScriptValueType::Vec2: return "Vec2";
    case ScriptValueType::Quat: return "Quat";
    case ScriptValueType::U64: return "uint64_t";
    case ScriptValueType::Nil: return "nil";
    default: return "no value";
  }
}

bool ScriptValueAccess::ReadNumber(lua_State* L, int index, double& out) {
  if (!lua_isnumber(L, index)) return false;
  out = lua_tonumber(L, index);
  return true;
}

bool ScriptValueAccess::ReadString(lua_State* L, int index, const char*& out, size_t* length) {
  int t = lua_type(L, index);
  if (t == LUA_TSTRING) {
    size_t n = 0;
    out = lua_tolstring(L, index, &n);
    if (length) *length = n;
    return true;
  }
  // Numbers are formatted here because lua_tolstring would turn the slot itself into a string,
  // which breaks a lua_next walk when the slot is the key.
  if (t != LUA_TNUMBER) return false;
  char* buf = g_numberText[g_numberNext];
  // The index runs from 0 to 7 and wraps, so the ninth conversion overwrites the text of the
  // first.
  g_numberNext = (g_numberNext + 1) % kNumberRing;
  // LUA_NUMBER_FMT, the interpreter's own conversion.
  int n = std::snprintf(buf, sizeof g_numberText[0], LUA_NUMBER_FMT, lua_tonumber(L, index));
  out = buf;
  if (length) *length = static_cast<size_t>(n);
  return true;
}

bool ScriptValueAccess::ReadBool(lua_State* L, int index, bool& out) {
  if (lua_type(L, index) != LUA_TBOOLEAN) return false;
  out = lua_toboolean(L, index) != 0;
  return true;
}

bool ScriptValueAccess::ReadVec3(lua_State* L, int index, Vec3& out) {
  if (!ReadTagged(L, index, ScriptTag::kVec3, out)) return false;
  out.w = 0;
  return true;
}
bool ScriptValueAccess::ReadVec2(lua_State* L, int index, Vec2& out) {
  return ReadTagged(L, index, ScriptTag::kVec2, out);
}
bool ScriptValueAccess::ReadQuat(lua_State* L, int index, Quat& out) {
  return ReadTagged(L, index, ScriptTag::kQuat, out);
}
bool ScriptValueAccess::ReadU64(lua_State* L, int index, u64& out) {
  return ReadTagged(L, index, ScriptTag::kU64, out);
}

void ScriptValueAccess::PushVec3(lua_State* L, const Vec3& v) {
  PushTagged(L, ScriptTag::kVec3, Vec3(v.x, v.y, v.z, 0.0f));
}
void ScriptValueAccess::PushVec2(lua_State* L, const Vec2& v) { PushTagged(L, ScriptTag::kVec2, v); }
void ScriptValueAccess::PushQuat(lua_State* L, const Quat& v) { PushTagged(L, ScriptTag::kQuat, v); }
void ScriptValueAccess::PushU64(lua_State* L, u64 v) { PushTagged(L, ScriptTag::kU64, v); }

namespace {
// Turns a relative index into an absolute one, since pushing a key shifts what -2 refers to: with
// five values on the stack, -2 becomes 5 - 2 + 1 = 4. Pseudo-indices such as the registry pass
// through.
int AbsIndex(lua_State* L, int index) {
  return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}
}  // namespace

void ScriptValueAccess::SetField(lua_State* L, int tableIndex, const char* key) {
  tableIndex = AbsIndex(L, tableIndex);
  lua_pushstring(L, key);
  lua_insert(L, -2);
  lua_rawset(L, tableIndex);
}

void ScriptValueAccess::SetField(lua_State* L, int tableIndex, double key) {
  tableIndex = AbsIndex(L, tableIndex);
  if (key != key) {  // a NaN key would raise
    // The value is popped here too, so the stack ends up the same whether or not it was stored.
    lua_pop(L, 1);
    return;
  }
  lua_pushnumber(L, key);
  lua_insert(L, -2);
  lua_rawset(L, tableIndex);
}

void ScriptValueAccess::InstallValueMetatables(lua_State* L) {
  for (const char* tag : {ScriptTag::kVec3, ScriptTag::kVec2, ScriptTag::kQuat, ScriptTag::kU64}) {
    // The tag text doubles as the registry name that PushTagged looks up. On a second run
    // luaL_newmetatable pushes the existing table, which is then filled again.
    luaL_newmetatable(L, tag);
    lua_pushstring(L, tag);
    lua_setfield(L, -2, ScriptTag::kField);
    lua_pop(L, 1);
  }
}
