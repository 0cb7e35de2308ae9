/*
 * Sends script tables as a run of entries and rebuilds them through the Lua stack. An entry is a
 * byte holding the key type and the value type, then the key, then the value; a 0 byte ends the
 * table. WriteTable and ReadTable call themselves for nested tables and must agree on the layout
 * of each type, since nothing in the stream gives an entry's length. Both leave the Lua stack at
 * the height they found it, also on failure, and the public functions push and pop the outer table
 * around them.
 */
#include "Core/Utils/BitStream/ScriptTableCoding.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace {

// Type code that ReadTable accepts for 32-bit integers, unsigned as a key and signed as a value;
// WriteTable has no branch for it and sends numbers under ScriptValueType::Number.
constexpr u32 kTypeInteger = 1;
constexpr u32 kMaxText = 256;  // reader buffer: 255 bytes and the terminator

// The low 32 bits of the number truncated toward zero; exact for every finite double.
u32 LowBitsOfTruncated(double d) {
  // Converting a double outside the range of u32 directly is undefined, so the value is first
  // reduced modulo 2^32. 4294967298.7 gives 2, and -1.5 truncates to -1 and then wraps to
  // 4294967295.
  if (!std::isfinite(d)) return 0;
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<u32>(m);
}

// Up to the first zero byte: the reader would take a zero inside as the end of the text and then
// read the rest as entries.
void WriteText(BitStream& stream, const char* text, size_t length) {
  const void* zero = std::memchr(text, 0, length);
  if (zero) length = static_cast<size_t>(static_cast<const char*>(zero) - text);
  stream.WriteCString(text, static_cast<u32>(length));
}

bool WriteTable(BitStream& stream, lua_State* L, int table, u32 depth) {
  // Each level keeps a key, a value and a key copy on the stack while it recurses, so room is
  // secured anew at each depth.
  if (depth > kMaxScriptTableDepth || !lua_checkstack(L, 6)) return false;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    // Value at -2, a copy of the key at -1: converting the copy leaves `next` its own key.
    lua_pushvalue(L, -2);
    // Absolute indices, which stay right while a nested call pushes entries of its own.
    const int value = lua_gettop(L) - 1;
    const int key = lua_gettop(L);
    const u32 keyType = static_cast<u32>(GetScriptValueType(L, key));
    const u32 valueType = static_cast<u32>(GetScriptValueType(L, value));
    // Key type in the high four bits, value type in the low four: types 2 and 3 would give 0x23.
    stream.WriteU8(static_cast<u8>(keyType << 4 | valueType));

    bool ok = true;
    if (keyType == static_cast<u32>(ScriptValueType::Number)) {
      double k = 0;
      ok = ScriptValueAccess::ReadNumber(L, key, k);
      if (ok) stream.WriteUInt32(LowBitsOfTruncated(k));
    } else if (keyType == static_cast<u32>(ScriptValueType::String)) {
      const char* text = nullptr;
      size_t length = 0;
      ok = ScriptValueAccess::ReadString(L, key, text, &length);
      if (ok) WriteText(stream, text, length);
    } else {
      // ok stays true, so the value still goes out without a key. ReadTable likewise reads no key
      // for a type it does not support, then reads the value and drops it.
      CORE_LOG(LOG_ERROR, "Unsupported key ScriptType %d for send through BitStream", keyType);
    }

    if (ok) {
      switch (static_cast<ScriptValueType>(valueType)) {
        case ScriptValueType::Number: {
          double d = 0;
          // A number that cannot be read goes out as 0, so the 32 bits announced by the type byte
          // are still there.
          if (!ScriptValueAccess::ReadNumber(L, value, d)) d = 0;
          stream.WriteFloat(static_cast<f32>(d));
          break;
        }
        case ScriptValueType::String: {
          const char* text = nullptr;
          size_t length = 0;
          if (ScriptValueAccess::ReadString(L, value, text, &length))
            WriteText(stream, text, length);
          else
            stream.WriteCString("", 0);
          break;
        }
        case ScriptValueType::Boolean: stream.WriteBool(lua_toboolean(L, value) != 0); break;
        case ScriptValueType::Table:
          // The raw Lua type is checked as well because lua_next works only on a real table.
          ok = lua_type(L, value) == LUA_TTABLE && WriteTable(stream, L, value, depth + 1);
          break;
        case ScriptValueType::Vec3: {
          Vec3 v;
          ok = ScriptValueAccess::ReadVec3(L, value, v);
          if (ok) {
            stream.WriteFloat(v.x);
            stream.WriteFloat(v.y);
            stream.WriteFloat(v.z);
          }
          break;
        }
        case ScriptValueType::Quat: {
          Quat q;
          ok = ScriptValueAccess::ReadQuat(L, value, q);
          if (ok) stream.WriteUInt32(PackQuaternion32(q));
          break;
        }
        case ScriptValueType::U64: {
          u64 v = 0;
          ok = ScriptValueAccess::ReadU64(L, value, v);
          if (ok) stream.Write64(v);
          break;
        }
        default: CORE_LOG(LOG_ERROR, "Unsupported value ScriptType %d for send through BitStream", valueType); break;
      }
    }
    // This leaves the original key on top, which the next lua_next call takes to find the
    // following entry.
    lua_pop(L, 2);  // the key copy and the value
    // On failure the entries already written stay in the stream and no end byte follows them.
    if (!ok) {
      lua_pop(L, 1);  // the key
      return false;
    }
  }
  stream.WriteU8(0);
  return true;
}

// Fills the table at `table` (absolute). False only when the depth bound stopped the read.
bool ReadTable(BitStream& stream, lua_State* L, int table, u32 depth) {
  if (depth > kMaxScriptTableDepth || !lua_checkstack(L, 6)) {
    CORE_LOG(LOG_ERROR, "ReadScriptTable: tables nested deeper than %u, read stopped", kMaxScriptTableDepth);
    // Both flags are cleared by hand, since no stream read has failed here and ReadScriptTable
    // returns true in any case.
    stream.m_lastReadOK = false;
    stream.m_allReadOk = false;
    return false;
  }
  char text[kMaxText];
  for (;;) {
    const u32 entry = stream.ReadU8Value();  // a failed read leaves 0
    // The end mark and the end of the data both stop here; only the stream's flags tell them
    // apart.
    if (entry == 0) return true;
    const u32 keyType = entry >> 4;
    const u32 valueType = entry & 15;

    bool hasKey = true;
    if (keyType == kTypeInteger || keyType == static_cast<u32>(ScriptValueType::Number)) {
      lua_pushnumber(L, static_cast<lua_Number>(stream.ReadUInt32Value()));
    } else if (keyType == static_cast<u32>(ScriptValueType::String)) {
      // Preset so that a read that stores nothing gives an empty text, not the text of an earlier
      // entry.
      text[0] = 0;
      stream.ReadCString(text, kMaxText);
      lua_pushstring(L, text);
    } else {
      CORE_LOG(LOG_ERROR, "Unsupported key type %d for send through BitStream", keyType);
      // The value is still read below, which keeps the stream in step with the next entry.
      hasKey = false;
    }

    bool hasValue = true;
    switch (valueType) {
      case kTypeInteger: lua_pushnumber(L, static_cast<i32>(stream.ReadUInt32Value())); break;
      case static_cast<u32>(ScriptValueType::Number): lua_pushnumber(L, stream.ReadFloat()); break;
      case static_cast<u32>(ScriptValueType::String):
        text[0] = 0;
        stream.ReadCString(text, kMaxText);
        lua_pushstring(L, text);
        break;
      case static_cast<u32>(ScriptValueType::Boolean): lua_pushboolean(L, stream.ReadBool()); break;
      case static_cast<u32>(ScriptValueType::Table):
        lua_newtable(L);
        if (!ReadTable(stream, L, lua_gettop(L), depth + 1)) {
          // Drops the partly filled nested table, and its key if there is one, so neither reaches
          // the outer table.
          lua_pop(L, hasKey ? 2 : 1);
          return false;
        }
        break;
      case static_cast<u32>(ScriptValueType::Vec3): {
        const f32 x = stream.ReadFloat();
        const f32 y = stream.ReadFloat();
        const f32 z = stream.ReadFloat();
        ScriptValueAccess::PushVec3(L, Vec3(x, y, z));
        break;
      }
      case static_cast<u32>(ScriptValueType::Quat):
        ScriptValueAccess::PushQuat(L, UnpackQuaternion32(stream.ReadUInt32Value()));
        break;
      case static_cast<u32>(ScriptValueType::U64): ScriptValueAccess::PushU64(L, stream.Read64Value()); break;
      default:
        CORE_LOG(LOG_ERROR, "Unsupported value type %d for send through BitStream", valueType);
        hasValue = false;
        break;
    }

    // lua_settable takes both from the stack. The key comes from a u32 or a text, so it is never
    // nil or NaN, which Lua refuses as keys.
    if (hasKey && hasValue)
      lua_settable(L, table);
    else
      lua_pop(L, (hasKey ? 1 : 0) + (hasValue ? 1 : 0));  // read and dropped
  }
}

}  // namespace

bool WriteScriptTable(BitStream& stream, const ScriptTable& table) {
  lua_State* L = table.State();
  if (!table.IsValid() || !L) {
    // A lone end byte reads back as an empty table.
    stream.WriteU8(0);
    return true;
  }
  table.Push();
  if (lua_type(L, -1) != LUA_TTABLE) {
    // Not a table at all: nothing that could be sent.
    lua_pop(L, 1);
    return false;
  }
  const bool ok = WriteTable(stream, L, lua_gettop(L), 0);
  lua_pop(L, 1);
  return ok;
}

bool ReadScriptTable(BitStream& stream, ScriptTable& out) {
  lua_State* L = ScriptSystem::GetState();
  CORE_CHECK(L != nullptr);
  out = ScriptTable::CreateTable(L);
  out.Push();
  // The result is not used: a depth stop shows in the stream's flags, and out then keeps the
  // entries read before it.
  ReadTable(stream, L, lua_gettop(L), 0);
  lua_pop(L, 1);
  return true;
}
