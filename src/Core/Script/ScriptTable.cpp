/*
 * Reads, writes and walks Lua tables through handles that hold a registry reference, so a handle
 * keeps its table alive while no stack slot does. The field readers push the table and then the
 * field, convert the top value and pop both, which leaves the interpreter's stack as they found
 * it. Reads and writes are raw, so metamethods on the table play no part. Method calls come as a
 * pair: BeginMethodCall leaves the function and self on the stack, the caller pushes the
 * arguments, and FinishMethodCall runs the call. The iterator differs in that it keeps its table,
 * key and value on the stack between calls until End or the last Next.
 */
#include "Core/Script/ScriptTable.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptStepBar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/String.h"

namespace {
// A handle may outlive the state it was made in; only the live state's references are touched.
// Every entry that touches the state asks here first: one made where a physics step bars the thread
// traps (the collector may be walking the state on the main thread).
inline bool StateAlive(lua_State* L) {
  CORE_CHECK(ScriptEntryAllowed());
  // With no system GetState returns null, so the test on L keeps a handle without a state from
  // matching it.
  return L != nullptr && ScriptSystem::GetState() == L;
}

// The field a reader looked at: a key, or (key null) the 1-based array position.
struct FieldName {
  const char* key;
  i32 position;
};

// A number or numeric string truncated toward zero into [lo, hi]; a value outside it (NaN among
// them) is an ERROR naming the field, and false.
bool ToRanged(lua_State* L, int index, FieldName field, double lo, double hi, const char* type, i64& out) {
  double d;
  if (!ScriptValueAccess::ReadNumber(L, index, d)) return false;
  // The limits are widened by one and exclusive because the test comes before truncation. For
  // 0..4294967295, -0.5 passes and becomes 0, 4294967295.5 passes and becomes 4294967295, and
  // 4294967296 is refused. The condition is written as a negated range so that NaN, which fails
  // both comparisons, is refused too.
  if (!(d > lo - 1.0 && d < hi + 1.0)) [[unlikely]] {
    if (field.key)
      CORE_LOG(LOG_ERROR, "ScriptTable: field '%s' holds %.17g, not a %s; the value is kept", field.key, d, type);
    else
      CORE_LOG(LOG_ERROR, "ScriptTable: item [%d] holds %.17g, not a %s; the value is kept", field.position, d, type);
    return false;
  }
  out = static_cast<i64>(d);
  return true;
}

bool ToInt32(lua_State* L, int index, FieldName field, i32& out) {
  i64 v;
  if (!ToRanged(L, index, field, -2147483648.0, 2147483647.0, "32-bit integer", v)) return false;
  // ToRanged has already confined v to the 32-bit range, so the cast drops no bits.
  out = static_cast<i32>(v);
  return true;
}

bool ToInt64(lua_State* L, int index, i64& out) {
  double d;
  if (!ScriptValueAccess::ReadNumber(L, index, d)) return false;
  // Truncation toward zero through 64 bits; out-of-range values saturate instead of being undefined.
  if (d != d) return false;
  // The literal has no exact double and rounds up to 2^63, so >= also catches 2^63 itself, which
  // the cast below could not represent. The next double down, 2^63 - 1024, still goes through the
  // cast.
  if (d >= 9223372036854775807.0)
    out = INT64_MAX;
  else if (d <= -9223372036854775808.0)
    out = INT64_MIN;
  else
    out = static_cast<i64>(d);
  return true;
}
}  // namespace

// The copy shares the table but takes a registry reference of its own, so either handle can be
// released without affecting the other.
ScriptTable::ScriptTable(const ScriptTable& o) : m_L(o.m_L) {
  if (o.IsValid() && StateAlive(o.m_L)) {
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, o.m_ref);
    m_ref = luaL_ref(m_L, LUA_REGISTRYINDEX);
  }
}

ScriptTable& ScriptTable::operator=(const ScriptTable& o) {
  if (this == &o) return *this;
  // Stays kNoRef when the source is empty or its state is gone, and the assignment then leaves
  // this handle empty.
  i32 ref = kNoRef;
  if (o.IsValid() && StateAlive(o.m_L)) {
    lua_rawgeti(o.m_L, LUA_REGISTRYINDEX, o.m_ref);
    ref = luaL_ref(o.m_L, LUA_REGISTRYINDEX);
  }
  Release();
  m_L = o.m_L;
  m_ref = ref;
  return *this;
}

ScriptTable& ScriptTable::operator=(ScriptTable&& o) noexcept {
  if (this == &o) return *this;
  Release();
  m_L = o.m_L;
  m_ref = o.m_ref;
  m_pushed = o.m_pushed;
  // The reference has changed owner without touching the registry. Were it left in the source, the
  // source's Release would free a slot that this handle now uses.
  o.m_ref = kNoRef;
  o.m_pushed = 0;
  return *this;
}

ScriptTable ScriptTable::CreateTable(lua_State* L) {
  CORE_CHECK(L != nullptr);
  lua_newtable(L);
  // luaL_ref pops the new table, so the caller's stack is unchanged.
  return ScriptTable(L, luaL_ref(L, LUA_REGISTRYINDEX));
}

ScriptTable ScriptTable::CreateTable(lua_State* L, i32 fields) {
  CORE_CHECK(L != nullptr && fields >= 0);
  // The count only presizes the hash part; the table can still grow beyond it.
  lua_createtable(L, 0, fields);
  return ScriptTable(L, luaL_ref(L, LUA_REGISTRYINDEX));
}

ScriptTable ScriptTable::FromStack(lua_State* L, int index) {
  CORE_CHECK(L != nullptr);
  // luaL_ref pops what it stores, so it is given a duplicate and the caller's slot stays in place.
  // The value need not be a table; functions can be held the same way.
  lua_pushvalue(L, index);
  const i32 ref = luaL_ref(L, LUA_REGISTRYINDEX);  // nil gives LUA_REFNIL, stored as empty
  return ScriptTable(L, ref == LUA_REFNIL ? kNoRef : ref);
}

void ScriptTable::Release() {
  CORE_CHECK(m_pushed == 0);
  if (m_ref != kNoRef && StateAlive(m_L)) luaL_unref(m_L, LUA_REGISTRYINDEX, m_ref);
  // Forgotten even when the state is gone, so a second Release does nothing.
  m_ref = kNoRef;
}

void ScriptTable::Push() const { Push(m_L); }

void ScriptTable::Push(lua_State* L) const {
  // Exactly one value is pushed on either path, so callers can count on the stack depth. L may be
  // another thread of the same state, since Lua threads share one registry.
  if (IsValid() && StateAlive(m_L))
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ref);
  else
    lua_pushnil(L);
}

// Pushes the table and returns true, or pushes nothing and returns false. The type is tested
// because a handle can also refer to a value that is not a table. Unlike Push, a non-empty handle
// whose state is gone traps here.
bool ScriptTable::PushSelf() const {
  if (!IsValid()) return false;
  CORE_CHECK(StateAlive(m_L));
  lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_ref);
  if (lua_type(m_L, -1) != LUA_TTABLE) {
    lua_pop(m_L, 1);
    return false;
  }
  return true;
}

bool ScriptTable::IsTable() const {
  if (!PushSelf()) return false;
  lua_pop(m_L, 1);
  return true;
}

namespace {
// A key a table does not hold is kept alive by nothing once its read is over, so the collector takes
// it and the next read of the same absent key makes the string anew: definitions read dozens of
// optional keys each time an entity spawns. Keys that missed are kept in one registry table (present
// keys are kept by their tables), up to a bound, so that reads of absent keys stop allocating.
char s_missedKeysSlot;
constexpr i32 kMaxMissedKeys = 16384;

// Leaves the stack as it found it, so PushField and GetFloats can call it with their nil still on
// top.
void KeepMissedKey(lua_State* L, const char* key) {
  // The variable's address serves as a registry key that no string or luaL_ref number can equal;
  // its contents are not used.
  lua_pushlightuserdata(L, &s_missedKeysSlot);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 256);
    lua_pushlightuserdata(L, &s_missedKeysSlot);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, 0);
    // The integer key 1 cannot clash with a kept key, since those are strings and Lua tells 1 from
    // "1".
    lua_rawseti(L, -2, 1);  // the count of keys kept
  }
  lua_pushstring(L, key);
  lua_rawget(L, -2);
  const bool kept = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!kept) {
    lua_rawgeti(L, -1, 1);
    const i32 count = static_cast<i32>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // At a count of 16383 one more key is stored and the count becomes 16384; from then on new
    // misses are not recorded, and nothing here removes old ones.
    if (count < kMaxMissedKeys) {
      lua_pushstring(L, key);
      lua_pushboolean(L, 1);
      lua_rawset(L, -3);
      lua_pushinteger(L, count + 1);
      lua_rawseti(L, -2, 1);
    }
  }
  lua_pop(L, 1);
}
}  // namespace

i32 ScriptTable::KeptMissedKeys(lua_State* L) {
  if (!L) return 0;
  lua_pushlightuserdata(L, &s_missedKeysSlot);
  lua_rawget(L, LUA_REGISTRYINDEX);
  i32 count = 0;
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, 1);
    count = static_cast<i32>(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return count;
}

// On success two values are left, the table and above it the field, and the caller must pop both.
// An absent key still succeeds, with nil on top; false means there was no table and nothing was
// pushed.
bool ScriptTable::PushField(const char* key) const {
  CORE_CHECK(key != nullptr);
  if (!PushSelf()) return false;
  lua_pushstring(m_L, key);
  lua_rawget(m_L, -2);
  if (lua_isnil(m_L, -1)) KeepMissedKey(m_L, key);
  return true;
}

// After true, the caller must push its arguments and go on to FinishMethodCall, or the function
// and self stay on the stack. After false the stack is unchanged.
bool ScriptTable::BeginMethodCall(const char* name) const {
  if (!PushField(name)) return false;
  if (lua_type(m_L, -1) != LUA_TFUNCTION) {
    lua_pop(m_L, 2);
    return false;
  }
  lua_insert(m_L, -2);  // function, then the table as self
  return true;
}

bool ScriptTable::FinishMethodCall(i32 argCount, i32 resultCount) const {
  ScriptSystem* system = ScriptSystem::Get();
  CORE_CHECK(system != nullptr && system->State() == m_L);
  // Self counts as an argument: a method called with two arguments passes 3. On failure PCall
  // leaves no results, so the caller has nothing to pop.
  if (system->PCall(StringView(), argCount + 1, resultCount)) return true;
  CORE_LOG(LOG_ERROR, "%s", system->LastError());
  return false;
}

bool ScriptTable::PushIndex(i32 index) const {
  if (!PushSelf()) return false;
  // Indices here are 0-based and Lua's arrays start at 1, so index 0 reads element 1. A position
  // past the end gives nil and still returns true.
  lua_rawgeti(m_L, -1, index + 1);
  return true;
}

// Each reader: push table and field, convert, pop both.
#define SCRIPT_TABLE_READ(pushExpr, convertExpr) \
  if (!(pushExpr)) return false;                 \
  const bool ok = (convertExpr);                 \
  lua_pop(m_L, 2);                               \
  return ok

bool ScriptTable::GetTable(const char* key, ScriptTable& out) const {
  if (!PushField(key)) return false;
  const bool ok = lua_type(m_L, -1) == LUA_TTABLE;
  // The new handle takes its reference while the value is still on the stack. When the field is
  // not a table, out keeps its old value.
  if (ok) out = FromStack(m_L, -1);
  lua_pop(m_L, 2);
  return ok;
}

bool ScriptTable::GetBool(const char* key, bool& out) const {
  SCRIPT_TABLE_READ(PushField(key), ScriptValueAccess::ReadBool(m_L, -1, out));
}

// Out-of-range numbers saturate silently here, so 1e300 reads as INT64_MAX, while the 32-bit
// overload logs an error and refuses it.
bool ScriptTable::GetInt(const char* key, i64& out) const { SCRIPT_TABLE_READ(PushField(key), ToInt64(m_L, -1, out)); }

bool ScriptTable::GetInt(const char* key, i32& out) const { SCRIPT_TABLE_READ(PushField(key), ToInt32(m_L, -1, FieldName{key, 0}, out));
}

bool ScriptTable::GetUInt(const char* key, u32& out) const {
  i64 v = 0;
  if (!PushField(key)) return false;
  const bool ok = ToRanged(m_L, -1, FieldName{key, 0}, 0.0, 4294967295.0, "32-bit unsigned integer", v);
  lua_pop(m_L, 2);
  // Written only on success, so a default the caller put in out survives an absent or refused
  // field.
  if (ok) out = static_cast<u32>(v);
  return ok;
}

bool ScriptTable::GetFloat(const char* key, f32& out) const {
  double d;
  if (!PushField(key)) return false;
  const bool ok = ScriptValueAccess::ReadNumber(m_L, -1, d);
  lua_pop(m_L, 2);
  if (ok) out = static_cast<f32>(d);
  return ok;
}

// Pushes the table once for all the keys and returns a mask in which bit i says that keys[i] held
// a number. With three keys of which the second is absent, the result is 5 and out[1] is
// untouched. The limit of 32 is the width of the mask.
u32 ScriptTable::GetFloats(const char* const* keys, u32 n, f32* out) const {
  CORE_CHECK(n <= 32);
  if (!PushSelf()) return 0;
  u32 mask = 0;
  for (u32 i = 0; i < n; ++i) {
    CORE_CHECK(keys[i] != nullptr);
    lua_pushstring(m_L, keys[i]);
    lua_rawget(m_L, -2);
    if (lua_isnil(m_L, -1)) KeepMissedKey(m_L, keys[i]);
    double d;
    if (ScriptValueAccess::ReadNumber(m_L, -1, d)) {
      out[i] = static_cast<f32>(d);
      mask |= 1u << i;
    }
    lua_pop(m_L, 1);
  }
  lua_pop(m_L, 1);
  return mask;
}

bool ScriptTable::GetVec3(const char* key, Vec3& out) const {
  SCRIPT_TABLE_READ(PushField(key), ScriptValueAccess::ReadVec3(m_L, -1, out));
}

bool ScriptTable::GetQuat(const char* key, Quat& out) const {
  SCRIPT_TABLE_READ(PushField(key), ScriptValueAccess::ReadQuat(m_L, -1, out));
}

// No copy is made and the value leaves the stack before the return, so use the pointer only while
// the table still holds that string.
bool ScriptTable::GetString(const char* key, const char*& out) const {
  SCRIPT_TABLE_READ(PushField(key), ScriptValueAccess::ReadString(m_L, -1, out));
}

bool ScriptTable::GetString(const char* key, String& out) const {
  if (!PushField(key)) return false;
  const char* s = nullptr;
  size_t n = 0;
  const bool ok = ScriptValueAccess::ReadString(m_L, -1, s, &n);
  // Taken before the pop, while the stack still keeps the string alive, and by length rather than
  // up to the first zero byte.
  if (ok) out.AssignN(s, static_cast<u32>(n));
  lua_pop(m_L, 2);
  return ok;
}

ScriptValueType ScriptTable::GetFieldType(const char* key) const {
  if (!PushField(key)) return ScriptValueType::None;
  const ScriptValueType t = GetScriptValueType(m_L, -1);
  lua_pop(m_L, 2);
  return t;
}

bool ScriptTable::IsNil(const char* key) const {
  // A handle without a table reports its fields as nil.
  if (!PushField(key)) return true;
  const bool nil = lua_isnil(m_L, -1);
  lua_pop(m_L, 2);
  return nil;
}

bool ScriptTable::GetTableAt(i32 index, ScriptTable& out) const {
  if (!PushIndex(index)) return false;
  const bool ok = lua_type(m_L, -1) == LUA_TTABLE;
  if (ok) out = FromStack(m_L, -1);
  lua_pop(m_L, 2);
  return ok;
}

bool ScriptTable::GetStringAt(i32 index, const char*& out) const {
  SCRIPT_TABLE_READ(PushIndex(index), ScriptValueAccess::ReadString(m_L, -1, out));
}

bool ScriptTable::GetIntAt(i32 index, i32& out) const {
  // The log message names the position as Lua counts it: index 2 is reported as item [3].
  SCRIPT_TABLE_READ(PushIndex(index), ToInt32(m_L, -1, FieldName{nullptr, index + 1}, out));
}

bool ScriptTable::GetFloatAt(i32 index, f32& out) const {
  double d = 0.0;
  SCRIPT_TABLE_READ(PushIndex(index), (ScriptValueAccess::ReadNumber(m_L, -1, d) ? (out = static_cast<f32>(d), true) : false));
}

// An element is a vector value, or a table of two numbers ({x, y}: how definitions write one; the
// scripts have no Vec2 constructor).
bool ScriptTable::GetVec2At(i32 index, Vec2& out) const {
  if (!PushIndex(index)) return false;
  bool ok = ScriptValueAccess::ReadVec2(m_L, -1, out);
  // The length must be exactly 2, so {1, 2, 3} is refused rather than cut short.
  if (!ok && lua_type(m_L, -1) == LUA_TTABLE && lua_objlen(m_L, -1) == 2) {
    lua_rawgeti(m_L, -1, 1);
    // The first number now lies on top of the element, which has moved from -1 to -2.
    lua_rawgeti(m_L, -2, 2);
    double x = 0.0, y = 0.0;
    // The type tests come first because ReadNumber also takes numeric strings; {"1", "2"} is
    // therefore refused.
    ok = lua_type(m_L, -2) == LUA_TNUMBER && lua_type(m_L, -1) == LUA_TNUMBER &&
         ScriptValueAccess::ReadNumber(m_L, -2, x) && ScriptValueAccess::ReadNumber(m_L, -1, y);
    lua_pop(m_L, 2);
    if (ok) out = Vec2(static_cast<f32>(x), static_cast<f32>(y));
  }
  lua_pop(m_L, 2);
  return ok;
}

#undef SCRIPT_TABLE_READ

i32 ScriptTable::Length() const {
  // An empty handle traps, whereas a handle to something other than a table gives 0.
  CORE_CHECK(IsValid());
  if (!PushSelf()) return 0;
  const i32 n = static_cast<i32>(lua_objlen(m_L, -1));
  lua_pop(m_L, 1);
  return n;
}

// Visits every entry, array and hash parts alike, so the cost grows with the table, and keys that
// Length does not count are included.
i32 ScriptTable::CountEntries() const {
  CORE_CHECK(IsValid());
  if (!PushSelf()) return 0;
  i32 n = 0;
  lua_pushnil(m_L);
  while (lua_next(m_L, -2)) {
    ++n;
    // Drops the value but leaves the key, from which lua_next finds the following entry.
    lua_pop(m_L, 1);
  }
  lua_pop(m_L, 1);
  return n;
}

bool ScriptTable::IsEmpty() const {
  CORE_CHECK(IsValid());
  if (!PushSelf()) return true;
  lua_pushnil(m_L);
  const bool any = lua_next(m_L, -2) != 0;
  // When lua_next finds an entry, the table, key and value are on the stack; when it finds none it
  // has already popped the key, and only the table is left.
  lua_pop(m_L, any ? 3 : 1);
  return !any;
}

namespace {
// The push callback must leave exactly one value on L, since lua_rawset expects the table at -3
// with key and value above it. L must be the state of the handle t. Without a table the write is
// dropped silently.
template <class PushValue>
void SetRaw(const ScriptTable& t, lua_State* L, const char* key, PushValue push) {
  CORE_CHECK(key != nullptr);
  if (!t.IsTable()) return;
  t.Push();
  lua_pushstring(L, key);
  push();
  lua_rawset(L, -3);
  lua_pop(L, 1);
}
}  // namespace

void ScriptTable::SetNumber(const char* key, double v) const {
  SetRaw(*this, m_L, key, [&] { lua_pushnumber(m_L, v); });
}
void ScriptTable::SetBool(const char* key, bool v) const {
  SetRaw(*this, m_L, key, [&] { lua_pushboolean(m_L, v); });
}
void ScriptTable::SetString(const char* key, const char* v) const {
  // A null string stores nil, which removes the field.
  SetRaw(*this, m_L, key, [&] { v ? lua_pushstring(m_L, v) : lua_pushnil(m_L); });
}
void ScriptTable::SetTable(const char* key, const ScriptTable& v) const {
  // An empty handle pushes nil, so assigning one removes the field.
  SetRaw(*this, m_L, key, [&] { v.Push(m_L); });
}
void ScriptTable::SetNil(const char* key) const {
  SetRaw(*this, m_L, key, [&] { lua_pushnil(m_L); });
}

// ---------------------------------------------------------------------------------------------------
// Diffs through the start-up script

namespace {
// Calls sys.<name>(a, b) and takes its table result into out.
bool CallSysTableFunction(const char* name, ScriptTable& out, const ScriptTable& a, const ScriptTable& b) {
  ScriptSystem* sys = ScriptSystem::Get();
  bool ok = false;
  if (sys) {
    lua_State* L = sys->State();
    // Restoring this height at the end clears whatever each exit path left behind, so the branches
    // below need no pops of their own.
    const int top = lua_gettop(L);
    ScriptTable sysTable;
    // Room for the function, its arguments and the error handler, also inside a native call.
    if (lua_checkstack(L, 4) && sys->Globals().GetTable("sys", sysTable)) {
      sysTable.Push(L);
      lua_pushstring(L, name);
      lua_rawget(L, -2);
      // Takes the sys table out from under the function, so that the function is directly below
      // its two arguments as PCall requires.
      lua_remove(L, -2);
      if (lua_type(L, -1) == LUA_TFUNCTION) {
        a.Push(L);
        b.Push(L);
        if (sys->PCall(StringView(name), 2, 1)) {
          if (lua_type(L, -1) == LUA_TTABLE) {
            out = ScriptTable::FromStack(L, -1);
            ok = true;
          }
        } else {
          CORE_LOG(LOG_ERROR, "Script error: %s", sys->LastError());
        }
      }
    }
    lua_settop(L, top);
  }
  // Every failure ends here: no system, no sys table, no such function, a script error or a result
  // that is not a table. In all of them out is left as it was.
  if (!ok) CORE_LOG(LOG_FATAL, "failed to call script method sys.%s()", name);
  return ok;
}
}  // namespace

bool ScriptTable::GetTableDiff(ScriptTable& out, const ScriptTable& oldTable, const ScriptTable& newTable) {
  return CallSysTableFunction("GetTableDiff", out, oldTable, newTable);
}

bool ScriptTable::ApplyTableDiff(ScriptTable& out, const ScriptTable& table, const ScriptTable& difference) {
  return CallSysTableFunction("ApplyTableDiff", out, table, difference);
}

// ---------------------------------------------------------------------------------------------------

bool ScriptTableIterator::Begin() {
  // Unwinds a walk still in progress, so Begin can be called again to start over.
  End();
  lua_State* L = m_table.State();
  if (!m_table.IsValid()) return false;
  // Set only once the handle is known to be valid; until then m_top stays negative and the other
  // methods treat the iterator as idle.
  m_top = lua_gettop(L);
  m_table.Push();
  if (lua_type(L, -1) != LUA_TTABLE) {
    End();
    return false;
  }
  lua_pushnil(L);
  if (!lua_next(L, -2)) {
    End();
    return false;
  }
  // From the bottom the stack now holds table, key, value, key copy. GetKeyString needs the copy
  // because lua_tostring turns a number into a string in place, and lua_next would then look for a
  // key the table does not have.
  lua_pushvalue(L, -2);  // the key copy
  return true;
}

bool ScriptTableIterator::Next() {
  // The stack must be at the height the previous step left, since the pops below work from the
  // top. The loop body must balance its own pushes, and must not add new keys to the table, which
  // lua_next does not allow during a walk.
  if (m_top < 0) return false;
  lua_State* L = m_table.State();
  lua_pop(L, 2);  // value and key copy; the key stays for next
  if (!lua_next(L, -2)) {
    End();
    return false;
  }
  lua_pushvalue(L, -2);
  return true;
}

void ScriptTableIterator::End() {
  if (m_top < 0) return;
  // Also drops anything the loop body left above the iterator's own values.
  lua_settop(m_table.State(), m_top);
  m_top = -1;
}

bool ScriptTableIterator::GetKeyString(const char*& out) {
  if (m_top < 0) return false;
  lua_State* L = m_table.State();
  const int t = lua_type(L, -1);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
  out = lua_tostring(L, -1);  // converts the copy only; the copy stays on the stack while current
  return true;
}

// The value lies just below the key copy, hence -2 here and in the value readers that follow.
int ScriptTableIterator::GetValueLuaType() const { return m_top < 0 ? LUA_TNONE : lua_type(m_table.State(), -2); }

ScriptValueType ScriptTableIterator::GetValueType() const {
  return m_top < 0 ? ScriptValueType::None : GetScriptValueType(m_table.State(), -2);
}

bool ScriptTableIterator::GetValueInt(i64& out) const { return m_top >= 0 && ToInt64(m_table.State(), -2, out); }

bool ScriptTableIterator::GetValueString(const char*& out) const {
  return m_top >= 0 && ScriptValueAccess::ReadString(m_table.State(), -2, out);
}

ScriptTable ScriptTableIterator::GetValueTable() const {
  if (m_top < 0 || lua_type(m_table.State(), -2) != LUA_TTABLE) return ScriptTable();
  // The handle has its own reference, so it remains usable after Next or End has dropped the value
  // from the stack.
  return ScriptTable::FromStack(m_table.State(), -2);
}
