/*
 * Writes a call to a Lua function, named by a path, into a bit stream, and on the other end finds
 * the function and runs it. WriteValue and PushValue are the two halves of one format and must
 * change together, tag by tag. Values carry no length, so one that cannot be written or read gives
 * up the whole call. ProcessLuaRpc puts the Lua stack back to its entry height on each way out
 * after it has noted that height.
 */
#include "Game/Network/LuaRemoteCalls.h"

#include <lua.hpp>

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace LuaRemoteCalls {
namespace {
// The first counts on entry, even a message that turns out unreadable; the second counts only
// after a call without error. The gap between them is the calls refused or failed.
u32 s_received = 0, s_run = 0;

// These numbers travel in the stream, so both ends must agree on them. kInt is only read here:
// WriteValue sends each Lua number as kNumber.
enum Tag : u8 { kInt = 1, kNumber = 2, kString = 3, kBool = 4, kTable = 6, kVec3 = 8, kQuat = 10, kNil = 12 };

// The roots of the interpreter's own libraries: a call from the other end never reaches the process,
// the files, the loader or the interpreter's internals through them, only the game's scripts.
bool ReservedRoot(const char* part, size_t n) {
  // The whole part must match: comparing lengths first lets "iota" through beside "io", and allows
  // a part that ends at a separator instead of a zero.
  static const char* const kRoots[] = {"os", "io", "debug", "package", "require", "dofile", "loadfile", "load",
                                       "loadstring", "module", "collectgarbage", "getfenv", "setfenv", "rawset",
                                       "rawget", "setmetatable", "getmetatable", "coroutine", "string", "_G"};
  for (const char* r : kRoots)
    if (std::strlen(r) == n && std::memcmp(r, part, n) == 0) return true;
  return false;
}

void Unsupported(u32 tag) { CORE_LOG(LOG_ERROR, "Unsupported script value type %d for send through BitStream", int(tag)); }

bool WriteValue(BitStream& out, lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNIL:
      out.WriteU8(kNil);
      return true;
    case LUA_TBOOLEAN:
      out.WriteU8(kBool);
      out.WriteBool(lua_toboolean(L, i) != 0);
      return true;
    case LUA_TNUMBER:
      out.WriteU8(kNumber);
      // Whole numbers go as f32 too, exact only up to 2^24: 16777217 arrives as 16777216.
      out.WriteFloat(f32(lua_tonumber(L, i)));
      return true;
    case LUA_TSTRING: {
      size_t n = 0;
      const char* s = lua_tolstring(L, i, &n);
      out.WriteU8(kString);
      // The text ends at its first zero byte, because the other end reads a C string.
      out.WriteCString(s, u32(std::strlen(s)));
      return true;
    }
    case LUA_TTABLE: {
      out.WriteU8(kTable);
      // A copy is pushed so that the table can be taken from slot -1 whatever i is, and popping it
      // leaves the caller's slots as they were.
      lua_pushvalue(L, i);
      ScriptTable t = ScriptTable::FromStack(L, -1);
      lua_pop(L, 1);
      return WriteScriptTable(out, t);
    }
    default:
      break;
  }
  // Vectors and rotations are engine user data: their tags tell them apart.
  Vec3 v;
  Quat q;
  if (ScriptValueAccess::ReadVec3(L, i, v)) {
    out.WriteU8(kVec3);
    out.WriteFloat(v.x);
    out.WriteFloat(v.y);
    out.WriteFloat(v.z);
    return true;
  }
  if (ScriptValueAccess::ReadQuat(L, i, q)) {
    out.WriteU8(kQuat);
    out.WriteUInt32(PackQuaternion32(q));
    return true;
  }
  Unsupported(u32(lua_type(L, i)));
  return false;
}

// Pushes the value of `tag`; false when the tag cannot travel or the stream ran out.
bool PushValue(BitStream& s, lua_State* L, u8 tag) {
  switch (tag) {
    // The 32 bits are taken as signed: 0xFFFFFFFF becomes -1.
    case kInt: lua_pushnumber(L, lua_Number(i32(s.ReadUInt32Value()))); break;
    case kNumber: lua_pushnumber(L, lua_Number(s.ReadFloat())); break;
    case kString: {
      char text[kMaxStringBytes + 1];
      if (!s.ReadCString(text, sizeof(text))) return false;
      lua_pushstring(L, text);
      break;
    }
    case kBool: lua_pushboolean(L, s.ReadBool() ? 1 : 0); break;
    case kTable: {
      ScriptTable t;
      ReadScriptTable(s, t);
      // A table takes many reads, so the flag for all of them is asked, not the one for the last.
      if (!s.m_allReadOk) return false;
      t.Push(L);
      break;
    }
    case kVec3: {
      // Separate declarators are evaluated left to right, while the order of function arguments is
      // unspecified. Reading inside the Vec3 call could swap the components.
      const f32 x = s.ReadFloat(), y = s.ReadFloat(), z = s.ReadFloat();
      ScriptValueAccess::PushVec3(L, Vec3(x, y, z));
      break;
    }
    case kQuat: {
      ScriptValueAccess::PushQuat(L, UnpackQuaternion32(s.ReadUInt32Value()));
      break;
    }
    case kNil: lua_pushnil(L); break;
    default:
      Unsupported(tag);
      return false;
  }
  // The value is already pushed when a read failed; the caller drops it by resetting the stack.
  // Nil reads nothing, so the flag is still the one from its tag.
  return s.m_lastReadOK;
}
}  // namespace

bool Write(BitStream& out, u8 id, u32 rpcId, const char* path, lua_State* L, int first, int last) {
  out.WriteU8(id);
  out.WriteUInt32(rpcId);
  out.WriteCString(path, u32(std::strlen(path)));
  // An empty range, such as first 3 and last 2, is a call without arguments. Past this point a
  // false return leaves a half-written message in the stream.
  const int argc = last >= first ? last - first + 1 : 0;
  if (argc > int(kMaxArgs)) return false;
  out.WriteU8(u8(argc));
  for (int i = first; i <= last; ++i)
    if (!WriteValue(out, L, i)) return false;
  return true;
}

u32 ReceivedCount() { return s_received; }
u32 RunCount() { return s_run; }

bool ProcessLuaRpc(BitStream& s, lua_State* L) {
  ++s_received;
  const u32 rpcId = s.ReadUInt32Value();
  char path[kMaxPathBytes + 1];
  // Without a readable path there is no name to report, so this exit logs nothing, and the stack
  // is still untouched.
  if (!s.m_lastReadOK || !s.ReadCString(path, sizeof(path)) || !L) return false;
  const int top = lua_gettop(L);
  const auto fail = [&] {
    CORE_LOG(LOG_ERROR, "Process Lua RPC (rpc id %d): failed to call function '%s'", int(rpcId), path);
    lua_settop(L, top);
    return false;
  };
  // Walk the path with raw reads from the globals.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const char* part = path;
  bool method = false;
  for (;;) {
    const char* end = part;
    while (*end && *end != '.' && *end != ':') ++end;
    // An empty part is refused, which covers "", ".a", "a..b" and "a.". The reserved names are
    // tested for the first part only, where the lookup is in the globals.
    if (end == part || (part == path && ReservedRoot(part, size_t(end - part)))) return fail();
    if (!lua_istable(L, -1)) return fail();
    lua_pushlstring(L, part, size_t(end - part));
    lua_rawget(L, -2);
    if (*end == 0) break;
    // Each separator overwrites this, so only the last one counts: "a.b:c" passes b as the first
    // argument, "a:b.c" is a plain call.
    method = *end == ':';
    lua_remove(L, -2);  // the container goes, the field stays
    part = end + 1;
  }
  if (!lua_isfunction(L, -1)) return fail();
  // Stack: container, function. A method call takes the container first.
  lua_insert(L, -2);
  // The container now lies above the function, where a first argument belongs; a plain call drops
  // it.
  if (!method) lua_pop(L, 1);
  const u8 argc = s.ReadU8Value();
  // Lua guarantees a C function only 20 free slots, so room for up to 254 arguments has to be
  // asked for before they are pushed.
  if (!s.m_lastReadOK || argc > kMaxArgs || !lua_checkstack(L, argc + 4)) return fail();
  for (u32 i = 0; i < argc; ++i) {
    const u8 tag = s.ReadU8Value();
    if (!s.m_lastReadOK || !PushValue(s, L, tag)) return fail();
  }
  const int args = int(argc) + (method ? 1 : 0);
  ScriptSystem* script = ScriptSystem::Get();
  bool ok = false;
  // The script system's own state is called through its PCall, any other state directly.
  if (script && script->State() == L) {
    ok = script->PCall("LuaRpc", args, 0);
  } else {
    ok = lua_pcall(L, args, 0, 0) == 0;
  }
  if (!ok) CORE_LOG(LOG_ERROR, "Process Lua RPC (rpc id %d): '%s' failed", int(rpcId), path);
  if (ok) ++s_run;
  lua_settop(L, top);
  return ok;
}
}  // namespace LuaRemoteCalls
