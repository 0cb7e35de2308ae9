/*
 * Hosts one Lua state and carries calls across its border in both directions. Chunks go through
 * LoadBuffer and PCall, which turn a failure into the last-error text; scripts reach engine
 * functions through CallTrampoline and object methods through CallMethod. An engine object appears
 * as a userdata box held in the Lua registry: the box points at the object and the object keeps
 * the registry reference, so whichever side ends first must clear the other. Create opens the
 * state and registers the functions, and Shutdown detaches the objects before the state closes.
 * The step bars answer which thread may enter scripts during a physics step.
 */
#include "Core/Script/ScriptSystem.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptStepBar.h"
#include "Core/Threading/ThreadRecord.h"

// Microseconds that StepGC without an argument may spend; 0 makes it return without stepping.
CVar script_gcWorkBudget("script_gcWorkBudget", "200", 0, INT_MAX);

ScriptSystem* ScriptSystem::s_instance = nullptr;
// Goes up by one for each state opened, so a number kept from an earlier state no longer matches.
u32 ScriptSystem::s_generation = 0;
ScriptSystem::ConsoleSink ScriptSystem::s_consoleSink = nullptr;

namespace {

// A constant initialiser, so the pointer is null before any ScriptFunctionLink constructor in
// another module appends to it.
ScriptFunctionLink* g_functionLinks = nullptr;

// The userdata of an engine object: the pointer, cleared when the object is destroyed.
struct ObjectBox {
  RttiBase* object;
};

// Lua calls this for an error raised outside a protected call. It traps because Lua would end the
// process if the handler returned.
int OnPanic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  CORE_LOG(LOG_FATAL, "Unprotected script error: %s", msg ? msg : "?");
  CORE_TRAP();
  return 0;
}

// The length of the first `len` bytes of UTF-8 without a character cut at the end.
size_t Utf8Cut(const char* s, size_t len) {
  size_t lead = len;
  while (lead > 0 && (static_cast<u8>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  // Nothing but continuation bytes, or no bytes at all: there is no character start to cut at, so
  // the length stays.
  if (lead == 0) return len;
  const u8 c = static_cast<u8>(s[lead - 1]);
  // The lead byte tells how many bytes its character takes; a byte that is no valid lead counts as
  // one.
  const size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  // With "abc" and the first two bytes of a three-byte character, len is 5 and lead is 4; 3 + 3
  // exceeds 5, so the result is 3 and the partial character goes.
  return lead - 1 + need > len ? lead - 1 : len;
}

// The tag is checked before the cast because method values are userdata too, with a function
// pointer inside instead of a box.
ObjectBox* ToBox(lua_State* L, int index) {
  if (!ScriptValueAccess::HasTag(L, index, ScriptTag::kObject)) return nullptr;
  return static_cast<ObjectBox*>(lua_touserdata(L, index));
}

// The __call of method values: (method, self, arguments...).
int CallMethod(lua_State* L) {
  // Lua passes the called value itself as the first argument of __call, so slot 1 holds the
  // userdata that PushClassMetatable filled with the function pointer.
  auto* fn = static_cast<ScriptMethodFn*>(lua_touserdata(L, 1));
  ScriptMethodArgs args(L);
  (*fn)(args);
  return args.Pushed();
}

// Vec3(x, y, z): the scripts' own way to write a vector (definition keys, defaults, copied camera lines).
i32 ScriptVec3(ScriptArgs& args) {
  i32 status = 0;
  if (!args.CheckCount(3, &status)) return status;
  for (i32 i = 0; i < 3; ++i)
    if (!args.CheckArg(i, ScriptValueType::Number, &status)) return status;
  args.PushVec3(Vec3(args.GetFloat(0), args.GetFloat(1), args.GetFloat(2), 0.0f));
  // Zero only means success; CallTrampoline finds the one result from the stack height.
  return 0;
}

const ScriptFunctionDesc kBuiltins[] = {
    {"Vec3", "Vec3 Vec3(float x, float y, float z)", "make a vector", &ScriptVec3},
};

}  // namespace

// Only the pointer to the descriptors is kept, so the array must live at least until
// ScriptSystem::Create has read it.
ScriptFunctionLink::ScriptFunctionLink(const ScriptFunctionDesc* d, u32 n) : desc(d), count(n), next(nullptr) {
  // Appended, so registration follows definition order within a module.
  ScriptFunctionLink** p = &g_functionLinks;
  while (*p) p = &(*p)->next;
  *p = this;
}

// ---------------------------------------------------------------------------------------------------
// ScriptArgs

void ScriptArgs::RaiseBadIndex(i32 i) const {
  // Indices count from 0 in the engine and from 1 in the message.
  luaL_error(L, "invalid argument index '%d'", i + 1);
  __builtin_unreachable();  // luaL_error does not return
}

// Argument i is in slot i + 1 here, one lower than in ScriptMethodArgs, where slot 1 holds the
// method value.
ScriptTable ScriptArgs::GetTable(i32 i) const {
  CheckIndex(i);
  // Raise before the handle exists.
  if (lua_type(L, i + 1) != LUA_TTABLE) luaL_typerror(L, i + 1, "table");
  return ScriptTable::FromStack(L, i + 1);
}

// ToObject gives null both for a value that is no object and for a box whose object was destroyed,
// so both raise the same error.
RttiBase* ScriptArgs::GetObject(i32 i) const {
  CheckIndex(i);
  RttiBase* obj = ScriptSystem::ToObject(L, i + 1);
  if (!obj) luaL_typerror(L, i + 1, "Object");
  return obj;
}

Vec3 ScriptArgs::GetVec3(i32 i) const {
  CheckIndex(i);
  Vec3 v{};
  if (!ScriptValueAccess::ReadVec3(L, i + 1, v)) luaL_typerror(L, i + 1, "Vec3");
  return v;
}

Vec2 ScriptArgs::GetVec2(i32 i) const {
  CheckIndex(i);
  Vec2 v{};
  if (!ScriptValueAccess::ReadVec2(L, i + 1, v)) luaL_typerror(L, i + 1, "Vec2");
  return v;
}

Quat ScriptArgs::GetQuat(i32 i) const {
  CheckIndex(i);
  Quat v{};
  if (!ScriptValueAccess::ReadQuat(L, i + 1, v)) luaL_typerror(L, i + 1, "Quat");
  return v;
}

// The lenient form of GetObject: a missing argument, another kind of value, a destroyed object and
// a wrong class all give null instead of raising.
RttiBase* ScriptArgs::TryGetObject(i32 i, const ClassDescriptor& cls) const {
  if (!Has(i)) return nullptr;
  RttiBase* obj = ScriptSystem::ToObject(L, i + 1);
  return obj && obj->IsA(cls) ? obj : nullptr;
}

void ScriptArgs::PushString(const char* s) const {
  if (s)
    lua_pushstring(L, s);
  else
    lua_pushnil(L);
}

// ScriptSystem::PushObject writes to the system's own state. When L is a different one, such as a
// coroutine's, nil goes onto L instead, so the caller still gets one value there.
void ScriptArgs::PushObject(RttiBase* obj) const {
  if (obj && ScriptSystem::Get() && ScriptSystem::Get()->State() == L)
    ScriptSystem::Get()->PushObject(obj);
  else
    lua_pushnil(L);
}

// Leaves the message on top of the stack and returns -1, the status on which CallTrampoline raises
// it. A callback should return this value at once, with nothing pushed after it.
i32 ScriptArgs::Fail(const char* format, ...) const {
  char buf[513];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) n = 0;
  // vsnprintf returns the full length even when it had to cut, so longer text is pushed as the 512
  // bytes that fit.
  lua_pushlstring(L, buf, n < static_cast<int>(sizeof buf) ? static_cast<size_t>(n) : sizeof buf - 1);
  return -1;
}

namespace {
// The number as ScriptArgs::GetInt reads it, when it lies within [lo, hi].
bool WholeWithin(lua_State* L, i32 slot, f64 lo, f64 hi, i64& out) {
  // A value that is not a number reads as 0, which lies in both callers' ranges and so passes.
  const lua_Number d = lua_tonumber(L, slot);
  // Tested before the cast, since converting a double outside the integer's range is undefined.
  // The open bounds one step further out admit fractions that truncate into range: with lo 0, -0.5
  // passes and becomes 0, while -1.0 is refused.
  if (!(d > lo - 1.0 && d < hi + 1.0)) return false;  // NaN fails too
  out = static_cast<i64>(d);
  return true;
}
}  // namespace

// Writes *out only on success and *status only on failure, when the message is already on the
// stack; the caller then returns *status.
bool ScriptArgs::GetInt32(i32 i, i32* out, i32* status) const {
  CheckIndex(i);
  i64 v = 0;
  if (WholeWithin(L, i + 1, -2147483648.0, 2147483647.0, v)) [[likely]] {
    *out = static_cast<i32>(v);
    return true;
  }
  *status = Fail("Bad #%d argument: %.17g is not a 32-bit integer", i, lua_tonumber(L, i + 1));
  return false;
}

bool ScriptArgs::GetUInt32(i32 i, u32* out, i32* status) const {
  CheckIndex(i);
  i64 v = 0;
  if (WholeWithin(L, i + 1, 0.0, 4294967295.0, v)) [[likely]] {
    *out = static_cast<u32>(v);
    return true;
  }
  *status = Fail("Bad #%d argument: %.17g is not a 32-bit unsigned integer", i, lua_tonumber(L, i + 1));
  return false;
}

const char* ScriptArgs::TypeWord(ScriptValueType kind) {
  switch (kind) {
    case ScriptValueType::Number: return "float";
    case ScriptValueType::String: return "string";
    case ScriptValueType::Boolean: return "bool";
    case ScriptValueType::Table: return "table";
    case ScriptValueType::Object: return "object";
    case ScriptValueType::Vec3: return "Vec3";
    default: return "#unknown";
  }
}

i32 ScriptArgs::FailCount(i32 required) const {
  return Fail("Not enough arguments: %d expected, but got just %d", required, count);
}

// ---------------------------------------------------------------------------------------------------
// ScriptMethodArgs

void ScriptMethodArgs::RaiseNotInt32(i32 i) const {
  char text[32];
  // Formatted here because luaL_error understands only a few plain conversions and not "%.17g".
  std::snprintf(text, sizeof text, "%.17g", lua_tonumber(m_L, i + 2));
  luaL_error(m_L, "bad argument #%d: %s is not a 32-bit integer", i, text);
  __builtin_unreachable();
}

f32 ScriptMethodArgs::GetFloat(i32 i) const {
  const int slot = i + 2;
  if (!lua_isnumber(m_L, slot)) {
    const char* got = lua_type(m_L, slot) == LUA_TNONE ? "no value" : luaL_typename(m_L, slot);
    luaL_error(m_L, "%s expected, got %s", "number", got);
  }
  return static_cast<f32>(lua_tonumber(m_L, slot));
}

namespace {
// Names the script's own value type where GetFloat names the raw Lua type. LUA_TNONE is handled
// apart, since an absent argument has no value to classify.
[[noreturn]] void RaiseExpected(lua_State* L, int slot, const char* expected) {
  const char* got = lua_type(L, slot) == LUA_TNONE ? "no value" : ScriptValueTypeName(GetScriptValueType(L, slot));
  luaL_error(L, "%s expected, got %s", expected, got);
  __builtin_unreachable();
}
}  // namespace

Vec3 ScriptMethodArgs::GetVec3(i32 i) const {
  Vec3 v;
  if (!ScriptValueAccess::ReadVec3(m_L, i + 2, v)) RaiseExpected(m_L, i + 2, "Vec3");
  return v;
}

Quat ScriptMethodArgs::GetQuat(i32 i) const {
  Quat q;
  if (!ScriptValueAccess::ReadQuat(m_L, i + 2, q)) RaiseExpected(m_L, i + 2, "Quat");
  return q;
}

const char* ScriptMethodArgs::GetRequiredString(i32 i) const {
  // The exact type is tested because lua_tostring also accepts a number and would turn the stack
  // slot into a string. The returned text belongs to Lua and lasts only while the value is
  // reachable.
  if (lua_type(m_L, i + 2) != LUA_TSTRING) RaiseExpected(m_L, i + 2, "string");
  return lua_tostring(m_L, i + 2);
}

bool ScriptMethodArgs::GetRequiredBool(i32 i) const {
  if (lua_type(m_L, i + 2) != LUA_TBOOLEAN) RaiseExpected(m_L, i + 2, "boolean");
  return lua_toboolean(m_L, i + 2) != 0;
}

void ScriptMethodArgs::PushVec3(const Vec3& v) {
  // The counter is in Lua values, not components: a vector is one result. CallMethod returns this
  // count to Lua, so each push must raise it exactly once.
  ++m_pushed;
  ScriptValueAccess::PushVec3(m_L, v);
}

void ScriptMethodArgs::PushQuat(const Quat& q) {
  ++m_pushed;
  ScriptValueAccess::PushQuat(m_L, q);
}

const char* ScriptMethodArgs::GetString(i32 i) const {
  return lua_type(m_L, i + 2) == LUA_TSTRING ? lua_tostring(m_L, i + 2) : nullptr;
}

RttiBase* ScriptMethodArgs::GetObject(i32 i, const ClassDescriptor& cls) const {
  const int slot = i + 2;
  if (lua_type(m_L, slot) == LUA_TNIL) return nullptr;
  RttiBase* obj = ScriptSystem::ToObject(m_L, slot);
  if (!obj)
    luaL_error(m_L,
               "Most likely you've typed '.' instead of ':'. Or some function param is ID but an object type is "
               "expected.");
  if (!obj->IsA(cls)) luaL_error(m_L, "%s object type expected, got %s", cls.Name(), obj->GetClass()->Name());
  return obj;
}

void ScriptMethodArgs::PushString(const char* s, u32 length) {
  ++m_pushed;
  if (s)
    lua_pushlstring(m_L, s, length);
  else
    lua_pushnil(m_L);
}

void ScriptMethodArgs::PushCString(const char* s) {
  ++m_pushed;
  if (s)
    lua_pushstring(m_L, s);
  else
    lua_pushnil(m_L);
}

void ScriptMethodArgs::PushObject(RttiBase* obj) {
  // Counted for nil as well, so later results keep their positions.
  ++m_pushed;
  if (obj && ScriptSystem::Get() && ScriptSystem::Get()->State() == m_L)
    ScriptSystem::Get()->PushObject(obj);
  else
    lua_pushnil(m_L);
}

void ScriptMethodArgs::PushObjectArray(RttiBase* const* objects, u32 count) {
  ++m_pushed;
  lua_createtable(m_L, static_cast<int>(count), 0);
  ScriptSystem* system = ScriptSystem::Get();
  // The table is already pushed and counted, so the script gets an empty array here rather than no
  // result.
  if (!system || system->State() != m_L) return;
  for (u32 i = 0; i < count; ++i) {
    if (!objects[i]) continue;
    system->PushObject(objects[i]);
    // Pops the value and stores it by its place in the input: objects a, null, b fill keys 1 and
    // 3.
    lua_rawseti(m_L, -2, static_cast<int>(i + 1));
  }
}

// ---------------------------------------------------------------------------------------------------
// Life

bool ScriptSystem::Create() {
  if (s_instance) return false;
  ScriptSystem* sys = new ScriptSystem();
  if (!sys->Init()) {
    // Close returns at once when no state was opened, so it can follow an Init that failed early.
    sys->Close();
    delete sys;
    return false;
  }
  s_instance = sys;
  // Installed after s_instance, because ReleaseScriptRef does nothing without an instance.
  RttiBase::s_releaseScriptRef = &ScriptSystem::ReleaseScriptRef;
  // The built-ins come before every other registration, so that a later one of the same name wins.
  for (const ScriptFunctionDesc& d : kBuiltins) sys->RegisterFunction(d);
  for (ScriptFunctionLink* l = g_functionLinks; l; l = l->next)
    for (u32 i = 0; i < l->count; ++i) sys->RegisterFunction(l->desc[i]);
  return true;
}

bool ScriptSystem::Init() {
  m_L = lua_newstate(&ScriptHeap::Callback, &m_heap);
  if (!m_L) return false;
  // Raised before m_globals is made below, so the first table handle already belongs to the new
  // generation.
  ++s_generation;
  lua_atpanic(m_L, &OnPanic);
  luaL_openlibs(m_L);
  ScriptValueAccess::InstallValueMetatables(m_L);
  // Stored in the registry under the tag's name, by which PushClassMetatable fetches it for each
  // method value.
  luaL_newmetatable(m_L, ScriptTag::kMethod);
  lua_pushstring(m_L, ScriptTag::kMethod);
  lua_setfield(m_L, -2, ScriptTag::kField);
  lua_pushcfunction(m_L, &CallMethod);
  lua_setfield(m_L, -2, "__call");
  lua_pop(m_L, 1);
  lua_pushcfunction(m_L, &ScriptSystem::ErrorHandler);
  // luaL_ref pops the function; PCall fetches it again by this reference for every call.
  m_errorHandlerRef = luaL_ref(m_L, LUA_REGISTRYINDEX);
  lua_pushvalue(m_L, LUA_GLOBALSINDEX);
  m_globals = ScriptTable::FromStack(m_L, -1);
  lua_pop(m_L, 1);
  return true;
}

void ScriptSystem::Shutdown() {
  ScriptSystem* sys = s_instance;
  if (!sys) return;
  // Taken away first, so that an object destroyed during the shutdown no longer calls into the
  // closing system.
  RttiBase::s_releaseScriptRef = nullptr;
  sys->Close();
  s_instance = nullptr;
  delete sys;
}

void ScriptSystem::Close() {
  if (!m_L) return;
  // Objects outlive the state: each forgets its reference, so a later state starts clean and their
  // destructors do not touch a closed state.
  lua_pushnil(m_L);
  while (lua_next(m_L, LUA_REGISTRYINDEX)) {
    // luaL_ref uses numeric keys, while named metatables have string keys. The test also keeps
    // lua_tointeger on a true number, so the key that lua_next needs stays unchanged.
    if (lua_type(m_L, -2) == LUA_TNUMBER) {
      if (ObjectBox* box = ToBox(m_L, -1)) {
        // The object forgets its reference only if it is this very registry entry.
        if (box->object && box->object->ScriptRef() == static_cast<i32>(lua_tointeger(m_L, -2)))
          box->object->SetScriptRef(RttiBase::kNoScriptRef);
        // lua_close still runs finalizers, and one that reaches this box must find no object.
        box->object = nullptr;
      }
    }
    // Drops the value and keeps the key, from which lua_next continues.
    lua_pop(m_L, 1);
  }
  m_named.clear();
  m_globals.Release();
  lua_State* L = m_L;
  m_L = nullptr;  // handles released from here on only forget their references
  lua_close(L);
  // Has to follow lua_close, which frees its blocks through this heap's callback.
  m_heap.GiveBack();
  // These are references into the closed state's registry and mean nothing in another one.
  m_classMetatables.clear();
  m_functions.clear();
  m_executedOnce.clear();
}

// Cuts the tie between a dying object and its box. Scripts may still hold the userdata, but
// ToObject then gives null for it. The object must still carry its reference during the call,
// because its entry in the named list is found by comparing ScriptRef.
void ScriptSystem::ReleaseScriptRef(i32 ref) {
  ScriptSystem* sys = s_instance;
  if (!sys || !sys->m_L || ref < 0) return;
  lua_State* L = sys->m_L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  if (ObjectBox* box = ToBox(L, -1)) {
    box->object = nullptr;
    // A named object that dies leaves the list too (its global stays, pointing at nothing).
    for (size_t i = 0; i < sys->m_named.size(); ++i) {
      if (sys->m_named[i].object && sys->m_named[i].object->ScriptRef() == ref) {
        sys->m_named.erase(sys->m_named.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  }
  lua_pop(L, 1);
  // Done last: once freed, the number can be handed out again for another value.
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

// ---------------------------------------------------------------------------------------------------
// Console and errors

void ScriptSystem::ConsoleLine(const char* format, ...) {
  char buf[kLogMessageMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // Both ways take finished text; passing it through "%s" keeps a percent sign in a script message
  // from being read as a format.
  if (s_consoleSink)
    s_consoleSink(buf);
  else
    ConsolePrint("%s", buf);
}

void ScriptSystem::SetLastError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(m_lastError, sizeof m_lastError, format, ap);
  va_end(ap);
  if (n < 0) {
    m_lastError[0] = 0;
  } else if (static_cast<size_t>(n) > kLastErrorMax) {
    // n is the uncut length. The byte limit may fall inside a character, so the end moves back to
    // a whole one.
    m_lastError[Utf8Cut(m_lastError, kLastErrorMax)] = 0;
  }
}

// Runs inside lua_pcall with the error value in slot 1. Strings and numbers pass through; anything
// else, such as a table or nil, is replaced so that PCall finds text to read.
int ScriptSystem::ErrorHandler(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) {
    lua_settop(L, 0);
    lua_pushliteral(L, "#undefined error#");
  }
  return 1;
}

// Prints whatever m_lastError holds, so LoadBuffer or PCall must have failed just before.
void ScriptSystem::Report(const char* chunk) {
  (void)chunk;
  ConsoleLine("Script error: %s", m_lastError);
  CORE_LOG(LOG_ERROR, "Script error: %s", m_lastError);
}

// ---------------------------------------------------------------------------------------------------
// Functions

void ScriptSystem::RegisterFunction(const ScriptFunctionDesc& desc) {
  CORE_CHECK(desc.name != nullptr && desc.name[0] != 0);
  CORE_CHECK(desc.callback != nullptr);
  // A name registered twice stays in this list twice, while the Lua global below is overwritten by
  // the later one.
  m_functions.push_back({desc.name, desc.callback, desc.signature, desc.description});
  // The callback travels as the closure's upvalue, which lets all registered functions share one
  // trampoline.
  lua_pushlightuserdata(m_L, reinterpret_cast<void*>(desc.callback));
  lua_pushcclosure(m_L, &ScriptSystem::CallTrampoline, 1);
  lua_setfield(m_L, LUA_GLOBALSINDEX, desc.name);
}

int ScriptSystem::CallTrampoline(lua_State* L) {
  ScriptArgs args{L, lua_gettop(L)};
  auto fn = reinterpret_cast<ScriptFunction>(lua_touserdata(L, lua_upvalueindex(1)));
  const i32 status = fn(args);
  // Only -1 is an error; any other status counts as success.
  if (status == -1) {
    // The callback has returned: nothing of its frame is skipped by the raise.
    if (lua_gettop(L) == 0 || (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)) {
      lua_pushliteral(L, "#undefined error#");
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
      // Called for its side effect: it converts the stack slot itself.
      lua_tostring(L, -1);  // the number as its text
    }
    return lua_error(L);
  }
  // Results are what lies above the arguments: called with two and left at height 3, the callback
  // returned one value. A callback must therefore leave its arguments on the stack, or its results
  // are miscounted.
  const int pushed = lua_gettop(L) - args.count;
  return pushed > 0 ? pushed : 0;
}

// ---------------------------------------------------------------------------------------------------
// Chunks

bool ScriptSystem::ExecFile(StringView path, u32 flags) {
  char fixed[512];
  const u32 n = path.len < sizeof fixed - 1 ? path.len : static_cast<u32>(sizeof fixed - 1);
  // One slash style makes "a\b.lua" and "a/b.lua" the same entry for kExecOnce, and the same chunk
  // name in messages.
  for (u32 i = 0; i < n; ++i) fixed[i] = path.ptr[i] == '\\' ? '/' : path.ptr[i];
  fixed[n] = 0;
  const StringView p(fixed, n);
  if (flags & kExecOnce) {
    for (const String& done : m_executedOnce)
      if (done.Length() == n && std::memcmp(done.c_str(), fixed, n) == 0) return true;
  }
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(p, &data, &size)) {
    // An optional file still gives the console line and false; only the error log entry is left
    // out.
    if (flags & kExecOptional) {
      ConsoleLine("Can't read file '%.*s'", static_cast<int>(n), fixed);
    } else {
      ConsoleLine("Can't read file '%.*s'", static_cast<int>(n), fixed);
      CORE_LOG(LOG_ERROR, "Can't read file '%.*s'", static_cast<int>(n), fixed);
    }
    return false;
  }
  char chunk[sizeof fixed + 1];
  // Lua takes a leading "@" to mean that the chunk came from a file, and GetFunctionSource relies
  // on it to tell files from text.
  std::snprintf(chunk, sizeof chunk, "@%s", fixed);
  const int top = lua_gettop(m_L);
  // A load failure is reported inside LoadBuffer, so only a failed run is reported below.
  bool ok = LoadBuffer(StringView(chunk), reinterpret_cast<const char*>(data), size, true);
  // The compiled function does not refer to the source text, so the buffer can go before the run.
  GlobalHeap::Free(data);
  if (ok && !PCall(StringView(chunk), 0, 0)) {
    ok = false;
    Report(chunk);
  }
  lua_settop(m_L, top);
  // Recorded only after a clean run, so a file that failed is tried again on the next request.
  if (ok && (flags & kExecOnce)) m_executedOnce.emplace_back(p);
  return ok;
}

// On success the compiled function is left on the stack for PCall or CallChunk; on failure nothing
// is left and m_lastError is set. The name is copied because a view need not end in a NUL.
bool ScriptSystem::LoadBuffer(StringView chunkName, const char* text, size_t length, bool report) {
  char name[260];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(chunkName.len), chunkName.ptr ? chunkName.ptr : "");
  if (luaL_loadbuffer(m_L, text, length, name) != 0) {
    const char* msg = lua_tostring(m_L, -1);
    SetLastError("%s", msg ? msg : "#undefined error#");
    lua_pop(m_L, 1);
    if (report) Report(name);
    return false;
  }
  return true;
}

bool ScriptSystem::LoadChunk(StringView chunkName, const char* text, bool report) {
  return LoadBuffer(chunkName, text, std::strlen(text), report);
}

// Expects the function and its arguments on top of the stack and consumes them. Success leaves the
// results in their place, failure leaves nothing and sets m_lastError.
bool ScriptSystem::PCall(StringView chunkName, i32 argCount, i32 resultCount) {
  (void)chunkName;
  const int base = lua_gettop(m_L) - argCount;  // the function's slot
  CORE_CHECK(base >= 1);
  lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_errorHandlerRef);
  // The handler slides in under the function: with the function in slot 4 and two arguments, base
  // is 4 and the function moves to 5. After success, removing slot 4 shifts the results down to
  // where the function was.
  lua_insert(m_L, base);
  const int rc = lua_pcall(m_L, argCount, resultCount, base);
  if (rc != 0) {
    const char* msg = lua_tostring(m_L, -1);
    SetLastError("%s", msg ? msg : "#undefined error#");
    lua_settop(m_L, base - 1);  // the message and the handler
    return false;
  }
  lua_remove(m_L, base);
  return true;
}

bool ScriptSystem::CallChunk(StringView chunkName, bool report) {
  // The height below the function that LoadChunk left, so the stack ends there whether the call
  // succeeds or not.
  const int top = lua_gettop(m_L) - 1;
  const bool ok = PCall(chunkName, 0, 0);
  lua_settop(m_L, top < 0 ? 0 : top);
  if (report) {
    if (ok)
      ConsoleLine("Operation success");
    else
      Report(nullptr);
  } else if (!ok) {
    // Without a console report a failure still reaches the log.
    CORE_LOG(LOG_ERROR, "Script error: %s", m_lastError);
  }
  return ok;
}

bool ScriptSystem::RunScriptChunk(const char* text, StringView chunkName, bool report) {
  const int top = lua_gettop(m_L);
  // The && matters: after a failed load there is no function on the stack for CallChunk to call.
  bool ok = LoadBuffer(chunkName, text, std::strlen(text), report) && CallChunk(chunkName, report);
  lua_settop(m_L, top);
  return ok;
}

// ---------------------------------------------------------------------------------------------------
// Garbage collection

u64 ScriptSystem::FullGC() {
  lua_gc(m_L, LUA_GCCOLLECT, 0);
  // Lua gives whole kilobytes and the remaining bytes apart: 3 and 100 make 3172 bytes.
  return static_cast<u64>(lua_gc(m_L, LUA_GCCOUNT, 0)) * 1024u + static_cast<u64>(lua_gc(m_L, LUA_GCCOUNTB, 0));
}

namespace {
std::atomic<u32> s_stepBars{0};
std::atomic<u32> s_mainStepBars{0};
}  // namespace

ScriptStepBar::ScriptStepBar(bool stepOnMainThread) : m_onMain(stepOnMainThread) {
  // The main-thread count rises before the total and falls after it, so a thread that sees this
  // bar in the total while it is held also sees it in the main count.
  if (m_onMain) s_mainStepBars.fetch_add(1);
  s_stepBars.fetch_add(1);
}

ScriptStepBar::~ScriptStepBar() {
  s_stepBars.fetch_sub(1);
  if (m_onMain) s_mainStepBars.fetch_sub(1);
}

bool ScriptEntryAllowed() {
  // Without a bar no thread check is made, and every caller gets true.
  if (s_stepBars.load(std::memory_order_acquire) == 0) return true;
  // One bar for a step on the main thread is enough to refuse everyone, even when bars for steps
  // elsewhere are nested with it.
  return s_mainStepBars.load(std::memory_order_acquire) == 0 && IsMainThread();
}

u32 ScriptSystem::StepGC() { return StepGC(script_gcWorkBudget.value.i); }

u32 ScriptSystem::StepGC(i32 budgetMicroseconds) {
  if (budgetMicroseconds <= 0) return 0;
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::microseconds(budgetMicroseconds);
  u32 steps = 0;
  // The clock is read after each step, so even the smallest positive budget makes one step, and
  // the last step may run past the end.
  do {
    ++steps;
    if (lua_gc(m_L, LUA_GCSTEP, 0)) break;  // a cycle ended: nothing more to gain this frame
  } while (Clock::now() < end);
  return steps;
}

// ---------------------------------------------------------------------------------------------------
// Engine objects

RttiBase* ScriptSystem::ToObject(lua_State* L, int index) {
  ObjectBox* box = ToBox(L, index);
  return box ? box->object : nullptr;
}

// Leaves the class's metatable on the stack, built on the first use of the class and kept by class
// id. The method table is filled only then, so later changes to a class's method list do not show.
void ScriptSystem::PushClassMetatable(const ClassDescriptor* cls) {
  const u16 id = cls->Id();
  CORE_CHECK(id != ClassDescriptor::kUnregistered);
  if (id < m_classMetatables.size() && m_classMetatables[id] != LUA_NOREF) {
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_classMetatables[id]);
    return;
  }
  lua_createtable(m_L, 0, 4);
  lua_pushstring(m_L, ScriptTag::kObject);
  lua_setfield(m_L, -2, ScriptTag::kField);
  lua_pushstring(m_L, cls->Name());
  lua_setfield(m_L, -2, "__name");
  // Methods: ancestors from the root down, then the class's own, a later name replacing an earlier.
  lua_newtable(m_L);
  const ClassDescriptor* chain[ClassDescriptor::kIdCount];
  u32 depth = 0;
  // Collected from the class up to the root; the loop below walks it backwards, so an override is
  // stored after the inherited method.
  for (const ClassDescriptor* c = cls; c && depth < ClassDescriptor::kIdCount; c = c->parent) chain[depth++] = c;
  for (u32 i = depth; i-- > 0;) {
    for (const ScriptMethodDesc* m = chain[i]->scriptMethods; m && m->name; ++m) {
      auto* slot = static_cast<ScriptMethodFn*>(lua_newuserdata(m_L, sizeof(ScriptMethodFn)));
      *slot = m->fn;
      luaL_getmetatable(m_L, ScriptTag::kMethod);
      lua_setmetatable(m_L, -2);
      lua_setfield(m_L, -2, m->name);
    }
  }
  lua_setfield(m_L, -2, "__index");
  // Ids skipped by the growth hold LUA_NOREF, which the test at the top reads as not built yet.
  if (id >= m_classMetatables.size()) m_classMetatables.resize(id + 1u, LUA_NOREF);
  // luaL_ref pops one copy; the other stays as the result.
  lua_pushvalue(m_L, -1);
  m_classMetatables[id] = luaL_ref(m_L, LUA_REGISTRYINDEX);
}

void ScriptSystem::PushObject(RttiBase* obj) {
  CORE_CHECK(obj != nullptr);
  const i32 ref = obj->ScriptRef();
  // An object keeps one box for as long as it holds its reference, so two script values for it
  // compare equal.
  if (ref != RttiBase::kNoScriptRef) {
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, ref);
    return;
  }
  auto* box = static_cast<ObjectBox*>(lua_newuserdata(m_L, sizeof(ObjectBox)));
  box->object = obj;
  PushClassMetatable(obj->GetClass());
  lua_setmetatable(m_L, -2);
  lua_pushvalue(m_L, -1);
  // The registry reference is strong: the collector cannot take the box until ReleaseScriptRef
  // frees it.
  obj->SetScriptRef(luaL_ref(m_L, LUA_REGISTRYINDEX));
}

// ---------------------------------------------------------------------------------------------------
// Named objects

bool ScriptSystem::PublishNamedObject(StringView name, RttiBase* obj) {
  CORE_CHECK(obj != nullptr && name.len > 0);
  SharedString key(name);
  for (const NamedObject& n : m_named)
    if (n.name == key) return false;
  m_named.push_back({key, obj});
  PushObject(obj);
  lua_pushlstring(m_L, name.ptr, name.len);
  // lua_rawset wants the key below the value. Being raw, it also bypasses any metamethods set on
  // the globals table.
  lua_insert(m_L, -2);
  lua_rawset(m_L, LUA_GLOBALSINDEX);
  return true;
}

bool ScriptSystem::WithdrawNamedObject(StringView name) {
  SharedString key(name);
  for (size_t i = 0; i < m_named.size(); ++i) {
    if (m_named[i].name == key) {
      m_named.erase(m_named.begin() + static_cast<ptrdiff_t>(i));
      lua_pushlstring(m_L, name.ptr, name.len);
      lua_pushnil(m_L);
      lua_rawset(m_L, LUA_GLOBALSINDEX);
      return true;
    }
  }
  return false;
}

// Reads the engine's list and not the Lua global, so a script that reassigns the global does not
// change the answer.
RttiBase* ScriptSystem::FindNamedObject(StringView name) const {
  SharedString key(name);
  for (const NamedObject& n : m_named)
    if (n.name == key) return n.object;
  return nullptr;
}

bool ScriptSystem::GetFunctionSource(const ScriptTable& function, FunctionSource& out) {
  lua_State* L = function.State();
  if (!L) return false;
  function.Push();
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_Debug ar;
  lua_getinfo(L, ">S", &ar);  // pops the function
  // Cleared first, so a function from a text chunk or from C returns true with an empty source.
  out = FunctionSource();
  // Only chunks named "@path" come from a file; a chunk of text has no file to show.
  if (ar.source && ar.source[0] == '@') std::snprintf(out.source, sizeof(out.source), "%s", ar.source + 1);
  std::snprintf(out.kind, sizeof(out.kind), "%s", ar.what ? ar.what : "");
  // Lua gives -1 for a C function and 0 for a main chunk; both become 0.
  out.firstLine = ar.linedefined > 0 ? static_cast<u32>(ar.linedefined) : 0;
  out.lastLine = ar.lastlinedefined > 0 ? static_cast<u32>(ar.lastlinedefined) : 0;
  return true;
}
