// Handles on Lua tables (and other values) held through registry references, and their iteration.
//
// A `ScriptTable` is {state, registry reference (-2 when empty), count of values it left pushed}.
// Copying takes a new reference, destruction releases it. Every reader pushes what it needs and pops
// it again, leaving the stack as it found it; a reader on an empty handle returns false and leaves its
// output as it was, so the caller's preset is the default. A null key, and releasing a handle while
// values it pushed are still on the stack, are broken invariants (trap).
//
// None of these functions raises a Lua error (they read raw, without metamethods), so they may be
// used freely from C++ code that holds objects with destructors.
//
// Thread: the main thread. The script system must exist while a handle is read; a handle released
// after the state closed just forgets its reference.
#pragma once
#include <lua.hpp>

#include "Core/Base/Types.h"
#include "Core/Script/ScriptValue.h"

class Dict;
class String;

class ScriptTable {
 public:
  static constexpr i32 kNoRef = -2;

  ScriptTable() = default;
  // Most tables that go out of scope hold nothing: no call for those.
  ~ScriptTable() {
    if (m_ref != kNoRef || m_pushed != 0) Release();
  }
  ScriptTable(const ScriptTable& o);
  ScriptTable& operator=(const ScriptTable& o);
  ScriptTable(ScriptTable&& o) noexcept : m_L(o.m_L), m_ref(o.m_ref), m_pushed(o.m_pushed) {
    o.m_ref = kNoRef;
    o.m_pushed = 0;
  }
  ScriptTable& operator=(ScriptTable&& o) noexcept;

  // A handle on a new empty table of the state.
  static ScriptTable CreateTable(lua_State* L);
  // The same with room for `fields` named fields, so filling them takes no further block.
  static ScriptTable CreateTable(lua_State* L, i32 fields);
  // A handle on the value at a stack index (the top by default); empty for nil or no value.
  static ScriptTable FromStack(lua_State* L, int index = -1);

  // Drops the reference; the handle becomes empty.
  void Release();

  // How many absent keys the state keeps after their first read (so later reads make no string).
  static i32 KeptMissedKeys(lua_State* L);

  bool IsValid() const { return m_L != nullptr && m_ref != kNoRef; }
  bool IsTable() const;
  lua_State* State() const { return m_L; }
  i32 Ref() const { return m_ref; }
  i32 PushedCount() const { return m_pushed; }

  // Pushes the referenced value (nil for an empty handle).
  void Push() const;
  void Push(lua_State* L) const;

  // Field readers: true when the field exists and converts; `out` is unchanged otherwise.
  bool GetTable(const char* key, ScriptTable& out) const;  // only tables
  bool GetBool(const char* key, bool& out) const;          // only booleans
  // Numbers and numeric strings, truncated toward zero. A value outside the type's range (NaN among
  // them) is an ERROR naming the field and leaves `out`; the 64-bit reader saturates instead.
  bool GetInt(const char* key, i32& out) const;
  bool GetInt(const char* key, i64& out) const;
  bool GetUInt(const char* key, u32& out) const;
  bool GetFloat(const char* key, f32& out) const;  // number or numeric string
  // Several fields as GetFloat reads each, with one look-up of the table for all of them: out[i]
  // gets keys[i] where it is present and a number (else keeps its value). Answers the mask of the
  // fields read (bit i for keys[i]); n is at most 32.
  u32 GetFloats(const char* const* keys, u32 n, f32* out) const;
  bool GetVec3(const char* key, Vec3& out) const;  // only Vec3 values
  bool GetQuat(const char* key, Quat& out) const;  // only quaternion values
  // A string, or a number as text. The text stays valid while the table holds the string; converted
  // numbers live in a small ring of buffers (see ScriptValueAccess::ReadString).
  bool GetString(const char* key, const char*& out) const;
  bool GetString(const char* key, String& out) const;  // copied
  ScriptValueType GetFieldType(const char* key) const;
  // Absent or nil (true on an empty handle).
  bool IsNil(const char* key) const;
  bool HasKey(const char* key) const { return !IsNil(key); }

  // Array readers: the 0-based index i reads Lua key i + 1.
  bool GetTableAt(i32 index, ScriptTable& out) const;
  bool GetStringAt(i32 index, const char*& out) const;
  bool GetIntAt(i32 index, i32& out) const;  // range-checked as GetInt
  bool GetFloatAt(i32 index, f32& out) const;  // number or numeric string
  bool GetVec2At(i32 index, Vec2& out) const;  // only Vec2 values

  // Sizes. The length operator; every pair (walks `next`); no pair at all. An empty handle traps.
  i32 Length() const;
  i32 CountEntries() const;
  bool IsEmpty() const;

  // Writers (raw). A null text stores nil.
  void SetNumber(const char* key, double v) const;
  void SetBool(const char* key, bool v) const;
  void SetString(const char* key, const char* v) const;
  void SetTable(const char* key, const ScriptTable& v) const;
  void SetNil(const char* key) const;

  // Method calls on the table (the table is the callee's first argument, `self`). BeginMethodCall
  // pushes t[name] and the table when t[name] is a function and returns true; otherwise nothing is
  // pushed. The caller then pushes its arguments and calls FinishMethodCall with their count, which
  // runs the call under the script system's error handler and leaves `resultCount` results on
  // success. A script error becomes the last error, is logged at ERROR ("%s") and leaves nothing on
  // the stack; the call then returns false. A missing function costs one raw lookup.
  bool BeginMethodCall(const char* name) const;
  bool FinishMethodCall(i32 argCount, i32 resultCount = 0) const;

  // Dict conversion. ToDict clears `out` and fills it in iteration order: string and number keys
  // (numbers as their text); numbers (integral values within +-2^53 as integers, others as floats),
  // strings, booleans and nested tables (as nested Dicts); values of other kinds are skipped. False
  // when the handle is not a table, at the first key of another kind (what was read so far stays),
  // and for tables nested deeper than kMaxDictDepth (a table that contains itself).
  static constexpr u32 kMaxDictDepth = 64;
  bool ToDict(Dict& out) const;
  // A new table of the state from a Dict: keys as strings, nested objects as tables, arrays as
  // tables keyed 1..n; null values are left out.
  static ScriptTable FromDict(lua_State* L, const Dict& dict);

  // Table differences, computed by the start-up script's `sys.GetTableDiff` (old, new) and applied by
  // `sys.ApplyTableDiff` (table, difference), both called protected in the script system's state.
  // True when the function gave a table: out then refers to it. False, with "failed to call script
  // method sys.<name>()" at FATAL and out unchanged, when there is no script system, `sys` or the
  // function is missing, the call raises (its message becomes the last error and is logged at ERROR)
  // or the result is not a table. The stack is left as found; out may be one of the inputs.
  static bool GetTableDiff(ScriptTable& out, const ScriptTable& oldTable, const ScriptTable& newTable);
  static bool ApplyTableDiff(ScriptTable& out, const ScriptTable& table, const ScriptTable& difference);

 private:
  // Pushes the value and checks it is a table; false (nothing left pushed) otherwise.
  bool PushSelf() const;
  // Pushes t[key] raw above the table; false (stack as found) on an empty handle or a non-table.
  bool PushField(const char* key) const;
  bool PushIndex(i32 index) const;
  ScriptTable(lua_State* L, i32 ref) : m_L(L), m_ref(ref) {}

  lua_State* m_L = nullptr;
  i32 m_ref = kNoRef;
  i32 m_pushed = 0;
};

// Walks a table's pairs in `next` order. While a pair is current the stack holds, above what was
// there: the table, the key, the value (-2) and a copy of the key (-1), so the key copy may be
// converted to text without disturbing the walk. Ending (or destroying the iterator) restores the
// stack. The value may be read from -2 while current; do not leave other values pushed between steps.
class ScriptTableIterator {
 public:
  explicit ScriptTableIterator(const ScriptTable& table) : m_table(table) {}
  ~ScriptTableIterator() { End(); }
  ScriptTableIterator(const ScriptTableIterator&) = delete;
  ScriptTableIterator& operator=(const ScriptTableIterator&) = delete;

  // Takes the first pair; false when the table is empty or the handle is not a table.
  bool Begin();
  // The following pair; false at the end (the stack is restored then).
  bool Next();
  void End();

  // String and number keys as text; false for other keys.
  bool GetKeyString(const char*& out);
  // The current value's raw lua_type (LUA_TNUMBER 3, LUA_TSTRING 4, LUA_TTABLE 5, …).
  int GetValueLuaType() const;
  ScriptValueType GetValueType() const;
  // A number or numeric string, truncated through 64 bits.
  bool GetValueInt(i64& out) const;
  bool GetValueString(const char*& out) const;
  ScriptTable GetValueTable() const;
  lua_State* State() const { return m_table.State(); }

 private:
  const ScriptTable& m_table;
  int m_top = -1;  // the stack top before Begin; -1 when not walking
};
