// The script system: owner of the process's one Lua 5.1 state, its registered native functions, the
// script values of engine objects and the named script objects.
//
// Life: `ScriptSystem::Create` during application start-up (before the game), `ScriptSystem::Shutdown`
// at application end. Thread: the main thread only.
//
// Errors and C++ (read this before writing a native function). The interpreter is C and raises its
// errors with longjmp, which skips C++ destructors of every frame between the raise and the nearest
// protected call. So in a native function called from Lua:
//   - fetch and validate every argument first, with the raising `ScriptArgs` accessors, before
//     creating any object with a destructor (engine `String`, `ScriptTable`, `Dict`, futures, locks);
//   - after that point raise nothing: report a failure by pushing the message (`ScriptArgs::Fail`)
//     and returning -1; the trampoline raises it after the callback has returned and its objects are
//     gone;
//   - call back into scripts only through protected calls (`PCall`, `ScriptTable` readers never raise).
// Script errors unwind to the nearest protected call: `ExecFile`, `CallChunk` and `PCall` catch them,
// keep the message as the last error and leave the state usable.
//
// Engine objects. `PushObject` gives each object one userdata, created on first use and kept through a
// registry reference stored in the object; its metatable is its class's (tag "OBJECT_TAG", and the
// script methods of the class and its ancestors under __index). When the object is destroyed, its
// userdata's pointer is cleared (through `RttiBase::s_releaseScriptRef`), so a script still holding
// the value gets a script error instead of a dangling object.
#pragma once
#include <lua.hpp>

#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Memory/ScriptHeap.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"

class RttiBase;
struct ClassDescriptor;
struct ScriptArgs;

// A native function callable from scripts: returns 0 after pushing its results, or -1 after pushing
// an error message (see the rules above).
using ScriptFunction = i32 (*)(ScriptArgs& args);

struct ScriptFunctionDesc {
  const char* name;
  const char* signature;    // documentation for scripters, e.g. "float GetCanvasWidth()"
  const char* description;  // one line, may be empty
  ScriptFunction callback;
};

// A static registration: links its descriptor (or a table of `count` descriptors, registered in table
// order) at start-up; `ScriptSystem::Create` registers every linked descriptor (in link order) when the
// state is made.
struct ScriptFunctionLink {
  const ScriptFunctionDesc* desc;
  u32 count;
  ScriptFunctionLink* next;
  explicit ScriptFunctionLink(const ScriptFunctionDesc* d, u32 n = 1);
};

// What a native function receives: the state and the number of arguments at entry. Argument i
// (0-based) is stack slot i + 1. The accessors below raise script errors (longjmp: see the rules in
// this header) on an index not below the count ("invalid argument index '%d'", 1-based) and, where
// stated, on another kind.
struct ScriptArgs {
  lua_State* L;
  i32 count;

  i32 Count() const { return count; }
  ScriptValueType GetType(i32 i) const {
    CheckIndex(i);
    return KindAt(i);
  }
  bool Has(i32 i) const { return i >= 0 && i < count; }

  // Inline: these run on every bound call.
  // The number truncated toward zero; 0 when not a number or NaN; beyond the 64-bit range (the
  // infinities among them), the nearest end of it.
  i64 GetInt(i32 i) const {
    CheckIndex(i);
    const lua_Number d = lua_tonumber(L, i + 1);
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) [[likely]]
      return static_cast<i64>(d);
    if (d != d) return 0;
    return d > 0 ? INT64_MAX : INT64_MIN;
  }
  i64 GetNumberAsInt(i32 i) const { return GetInt(i); }
  f32 GetFloat(i32 i) const {  // 0 when not a number
    CheckIndex(i);
    return static_cast<f32>(lua_tonumber(L, i + 1));
  }
  f64 GetNumber(i32 i) const {
    CheckIndex(i);
    return lua_tonumber(L, i + 1);
  }
  const char* GetString(i32 i) const {  // null when not a string
    CheckIndex(i);
    return lua_type(L, i + 1) == LUA_TSTRING ? lua_tostring(L, i + 1) : nullptr;
  }
  bool GetBool(i32 i) const {  // nil and false are false
    CheckIndex(i);
    return lua_toboolean(L, i + 1) != 0;
  }
  // These raise "%s expected, got %s" ("table", "Object", "Vec3", "Vec2", "Quat") on another kind.
  // A destroyed engine object is not an object.
  ScriptTable GetTable(i32 i) const;  // has a destructor: fetch it after the raising reads
  RttiBase* GetObject(i32 i) const;
  Vec3 GetVec3(i32 i) const;
  Vec2 GetVec2(i32 i) const;
  Quat GetQuat(i32 i) const;
  // Never raise: the object when argument i is a live object of class `cls` or a descendant, else null.
  RttiBase* TryGetObject(i32 i, const ClassDescriptor& cls) const;

  void PushNil() const { lua_pushnil(L); }
  void PushBool(bool v) const { lua_pushboolean(L, v); }
  void PushNumber(f64 v) const { lua_pushnumber(L, v); }
  void PushInt(i64 v) const { lua_pushnumber(L, static_cast<lua_Number>(v)); }
  void PushString(const char* s) const;  // nil for null
  void PushString(StringView s) const { lua_pushlstring(L, s.ptr, s.len); }
  void PushObject(RttiBase* obj) const;  // nil for null
  void PushVec3(const Vec3& v) const { ScriptValueAccess::PushVec3(L, v); }
  void PushTable(const ScriptTable& t) const { t.Push(L); }

  // Pushes the formatted message (at most 512 characters) and returns -1, for `return args.Fail(...)`.
  i32 Fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // "Not enough arguments: %d expected, but got just %d" when fewer than `required` were given.
  bool CheckCount(i32 required, i32* status) const {
    if (count >= required) [[likely]]
      return true;
    *status = FailCount(required);
    return false;
  }
  // "Wrong arguments count: 0 expected, but got %d" when any argument was given.
  bool CheckNoArgs(i32* status) const {
    if (count == 0) [[likely]]
      return true;
    *status = Fail("Wrong arguments count: %d expected, but got %d", 0, count);
    return false;
  }
  // "Bad #%d argument type: %s expected" (0-based index, `TypeWord(want)`) when argument i is not of
  // kind `want`; integers are numbers. Never raises.
  bool CheckArg(i32 i, ScriptValueType want, i32* status) const {
    if (Has(i) && KindAt(i) == want) [[likely]]
      return true;
    *status = Fail("Bad #%d argument type: %s expected", i, TypeWord(want));
    return false;
  }
  // Argument i (a number: check it first) as a 32-bit integer, truncated toward zero like GetInt. A
  // value beyond the type's range, or NaN, is refused like a bad argument: "Bad #%d argument: %.17g is
  // not a 32-bit integer" ("… unsigned integer" for GetUInt32, 0..4294967295) and false, instead of
  // being cut to its low 32 bits.
  bool GetInt32(i32 i, i32* out, i32* status) const;
  bool GetUInt32(i32 i, u32* out, i32* status) const;
  // An optional argument counts as given when the count reaches it; given, it is checked like a
  // required one, so an explicit nil fails.
  bool CheckOptionalArg(i32 i, ScriptValueType want, i32* status) const {
    return !Has(i) || CheckArg(i, want, status);
  }
  // The words the argument messages use: "float", "string", "bool", "table", "object", "Vec3", and
  // "#unknown" for the rest (a Vec2 among them).
  static const char* TypeWord(ScriptValueType kind);

 private:
  i32 FailCount(i32 required) const;
  ScriptValueType KindAt(i32 i) const {
    const int t = lua_type(L, i + 1);
    return t == LUA_TNUMBER ? ScriptValueType::Number : GetScriptValueType(L, i + 1);
  }
  void CheckIndex(i32 i) const {
    if (static_cast<u32>(i) >= static_cast<u32>(count)) [[unlikely]]
      RaiseBadIndex(i);
  }
  [[noreturn]] void RaiseBadIndex(i32 i) const;
};

class ScriptSystem {
 public:
  // ExecFile flags.
  static constexpr u32 kExecOptional = 1;  // a missing file is reported on the script console only
  static constexpr u32 kExecOnce = 4;      // a path that ran once is not run again
  static constexpr u32 kLastErrorMax = 2047;

  // Makes the global system and its state; false when the state cannot be created (or one exists).
  static bool Create();
  // Closes the state: every engine object forgets its script value first.
  static void Shutdown();
  static ScriptSystem* Get() { return s_instance; }
  // Null when there is no system.
  static lua_State* GetState() { return s_instance ? s_instance->m_L : nullptr; }

  lua_State* State() const { return m_L; }
  // The globals table.
  const ScriptTable& Globals() const { return m_globals; }
  // Incremented by every Create: class metatables belong to one generation.
  static u32 Generation() { return s_generation; }

  // Registration. A missing name or callback traps; a name registered again replaces the global.
  void RegisterFunction(const ScriptFunctionDesc& desc);
  struct RegisteredFunction {
    const char* name;
    ScriptFunction callback;
    const char* signature;
    const char* description;
  };
  const std::vector<RegisteredFunction>& Functions() const { return m_functions; }
  // The lua_CFunction behind every registered function: its one upvalue is the callback.
  static int CallTrampoline(lua_State* L);

  // Where the function of the handle was defined: its source name (a file chunk's path without the
  // leading '@'; empty for a chunk made from text), its kind ("Lua", "C", "main") and its first and
  // last lines. False when the handle holds no function.
  struct FunctionSource {
    char source[260] = {};
    char kind[8] = {};
    u32 firstLine = 0;
    u32 lastLine = 0;
  };
  static bool GetFunctionSource(const ScriptTable& function, FunctionSource& out);
  // Reads the file through the virtual file system ('\' read as '/') and runs it. False when it cannot
  // be read ("Can't read file '%.*s'") or fails (the error is reported and kept as the last error).
  bool ExecFile(StringView path, u32 flags = 0);
  // Compiles the text as a chunk and leaves it on the stack (nothing pushed on failure). On a compile
  // error the message becomes the last error and, when `report`, goes to the script console and the
  // log ("Script error: %s" at ERROR).
  bool LoadBuffer(StringView chunkName, const char* text, size_t length, bool report);
  bool LoadChunk(StringView chunkName, const char* text, bool report = true);
  // Runs the compiled chunk on top of the stack (popped), dropping its results; reports "Operation
  // success" or the error when `report`.
  bool CallChunk(StringView chunkName, bool report);
  // Load + call; the stack is restored.
  bool RunScriptChunk(const char* text, StringView chunkName, bool report);
  // Calls the function below its `argCount` arguments under the error handler, leaving `resultCount`
  // results (LUA_MULTRET for all) on success and nothing on failure; the error becomes the last error.
  bool PCall(StringView chunkName, i32 argCount, i32 resultCount = 0);
  // Pushes the error handler that PCall uses, for callers that make many protected calls under one
  // handler (lua_pcall with its index); such a caller keeps a failure's message with SetLastError.
  void PushErrorHandler() const { lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_errorHandlerRef); }

  void SetLastError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* LastError() const { return m_lastError; }

  // A full collection; returns the interpreter's memory estimate in bytes.
  u64 FullGC();
  // Incremental steps until `script_gcWorkBudget` microseconds are used or a cycle ends; 0 does
  // nothing. Returns the steps run.
  u32 StepGC();
  u32 StepGC(i32 budgetMicroseconds);

  // The object's script value (one userdata per object, created on first use). A null object traps.
  void PushObject(RttiBase* obj);
  // The object behind the value at `index`: null for anything else and for destroyed objects.
  static RttiBase* ToObject(lua_State* L, int index);
  // Pushes the class's metatable, building it once per class for this state.
  void PushClassMetatable(const ClassDescriptor* cls);

  // Named script objects: a global of the name holding the object's value, plus an entry in the list.
  // False when the name is already published for a live object.
  bool PublishNamedObject(StringView name, RttiBase* obj);
  bool WithdrawNamedObject(StringView name);
  RttiBase* FindNamedObject(StringView name) const;

  // Where script-console lines go (default: the console print).
  using ConsoleSink = void (*)(const char* text);
  static void SetConsoleSink(ConsoleSink sink) { s_consoleSink = sink; }
  static void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

 private:
  ScriptSystem() = default;
  ~ScriptSystem() = default;
  bool Init();
  void Close();
  void Report(const char* chunk);
  static void ReleaseScriptRef(i32 ref);
  static int ErrorHandler(lua_State* L);

  struct NamedObject {
    SharedString name;
    RttiBase* object;
  };

  static ScriptSystem* s_instance;
  static u32 s_generation;
  static ConsoleSink s_consoleSink;

  ScriptHeap m_heap;  // the state's blocks
  lua_State* m_L = nullptr;
  i32 m_errorHandlerRef = LUA_NOREF;
  ScriptTable m_globals;
  std::vector<RegisteredFunction> m_functions;
  std::vector<i32> m_classMetatables;  // registry references by class id
  std::vector<String> m_executedOnce;
  std::vector<NamedObject> m_named;
  char m_lastError[kLastErrorMax + 1] = {};
};

// Aliases of the callers' names.
inline bool RegisterScriptObject(RttiBase* obj, StringView name) {
  return ScriptSystem::Get() && ScriptSystem::Get()->PublishNamedObject(name, obj);
}
