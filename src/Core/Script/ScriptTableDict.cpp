// Conversion between script tables and Dict trees.
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/Dict.h"

namespace {

// Lua numbers are doubles; a Dict tells integers from floats. Integral values that a double holds
// exactly become integers, everything else a float.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

void NumberToValue(double d, DictValue& out) {
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= kMaxExactInteger)
    out.SetInt(static_cast<i64>(d));
  else
    out.SetFloat(static_cast<f32>(d));
}

// The table at `tableIndex` (absolute) into `out`; the stack is left as found.
bool TableToDict(lua_State* L, int tableIndex, Dict& out, u32 depth) {
  if (depth > ScriptTable::kMaxDictDepth || !lua_checkstack(L, 4)) return false;
  lua_pushnil(L);
  while (lua_next(L, tableIndex)) {
    // Key at -2, value at -1. A number key is converted on a copy so that `next` still sees a number.
    const int keyType = lua_type(L, -2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
      lua_pop(L, 2);
      return false;
    }
    lua_pushvalue(L, -2);
    size_t keyLength = 0;
    const char* keyText = lua_tolstring(L, -1, &keyLength);
    const SharedStringKey key(keyText, static_cast<u32>(keyLength));
    bool ok = true;
    switch (lua_type(L, -2)) {
      case LUA_TNUMBER: NumberToValue(lua_tonumber(L, -2), out.GetOrAdd(key)); break;
      case LUA_TSTRING: {
        size_t n = 0;
        const char* text = lua_tolstring(L, -2, &n);
        out.GetOrAdd(key).SetString(StringView(text, static_cast<u32>(n)));
        break;
      }
      case LUA_TBOOLEAN: out.GetOrAdd(key).SetBool(lua_toboolean(L, -2) != 0); break;
      case LUA_TTABLE: {
        Dict nested;
        ok = TableToDict(L, lua_gettop(L) - 1, nested, depth + 1);
        out.GetOrAdd(key).SetDictMove(nested);
        break;
      }
      default: break;  // functions, userdata, threads: no Dict form
    }
    lua_pop(L, 2);  // key copy and value
    if (!ok) {
      lua_pop(L, 1);  // the key
      return false;
    }
  }
  return true;
}

void PushDictValue(lua_State* L, const DictValue& v);

void PushDict(lua_State* L, const Dict& dict) {
  CORE_CHECK(lua_checkstack(L, 4));
  lua_createtable(L, 0, static_cast<int>(dict.Count()));
  for (const DictEntry& e : dict) {
    if (e.value.IsNull()) continue;
    lua_pushlstring(L, e.key.c_str(), e.key.Length());
    PushDictValue(L, e.value);
    lua_rawset(L, -3);
  }
}

void PushDictValue(lua_State* L, const DictValue& v) {
  switch (v.Kind()) {
    case DICT_BOOL: lua_pushboolean(L, v.AsBool()); break;
    case DICT_INT: lua_pushnumber(L, static_cast<lua_Number>(v.AsInt())); break;
    case DICT_FLOAT: lua_pushnumber(L, v.AsFloat()); break;
    case DICT_STRING: {
      const StringView text = v.AsStringView();
      lua_pushlstring(L, text.ptr, text.len);
      break;
    }
    case DICT_OBJECT: PushDict(L, *v.AsDict()); break;
    case DICT_ARRAY: {
      CORE_CHECK(lua_checkstack(L, 4));
      const DictArray& a = *v.AsArray();
      lua_createtable(L, static_cast<int>(a.Count()), 0);
      for (u32 i = 0; i < a.Count(); ++i) {
        PushDictValue(L, a[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));  // a null element leaves a hole
      }
      break;
    }
    default: lua_pushnil(L); break;
  }
}

}  // namespace

bool ScriptTable::ToDict(Dict& out) const {
  out.Clear();
  if (!PushSelf()) return false;
  const bool ok = TableToDict(m_L, lua_gettop(m_L), out, 0);
  lua_pop(m_L, 1);
  return ok;
}

ScriptTable ScriptTable::FromDict(lua_State* L, const Dict& dict) {
  CORE_CHECK(L != nullptr);
  PushDict(L, dict);
  ScriptTable t = FromStack(L, -1);
  lua_pop(L, 1);
  return t;
}
