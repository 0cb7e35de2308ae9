/*
 * Drives the script system from both sides: Lua text run through the fixture calls small native
 * functions, and C++ then checks results, the last error, captured messages and the stack. The
 * plain functions are registered again for each test, while the linked function and the class
 * method tables are static and serve every state created later. The object tests add classes with
 * their own descriptors and follow an object's script value from its first push until the object
 * or the system goes away. A test that shuts the system down and creates it again must refresh
 * both sys and L before it runs more script.
 */
#include "Core/Script/ScriptSystem.h"

#include <gtest/gtest.h>

#include <string>

#include "../FileSystem/TempDir.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "ScriptFixture.h"

namespace Core_Script_ScriptSystem_test {
namespace {

// A failed check or Fail leaves the message for the caller to raise, and the function passes the
// status straight on.
i32 Add(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status)) return status;
  if (a.GetType(0) != ScriptValueType::Number) return a.Fail("Bad #%d argument type: %s expected", 0, "float");
  a.PushNumber(a.GetNumber(0) + a.GetNumber(1));
  return 0;
}

// The return value is a status, not a result count as in a plain Lua C function: 0 still delivers
// both pushed values. Pair(1, 2, 3) gives 'first' and 3.
i32 Pair(ScriptArgs& a) {
  a.PushString("first");
  a.PushInt(a.Count());
  return 0;
}

// A negative status turns the top stack value into the error, here the number 42.
i32 FailNumber(ScriptArgs& a) {
  a.PushNumber(42);
  return -1;
}
i32 FailTable(ScriptArgs& a) {
  lua_newtable(a.L);
  return -1;
}
// Pushes nothing, so the top value is the last argument, if there is one: FailBare('last') raises
// "last".
i32 FailBare(ScriptArgs&) { return -1; }
i32 Nothing(ScriptArgs&) { return 0; }

i32 WantTable(ScriptArgs& a) {
  ScriptTable t = a.GetTable(0);  // raises before any handle exists on a bad argument
  i32 n = 0;
  t.GetInt("n", n);
  a.PushInt(n);
  return 0;
}
i32 WantObject(ScriptArgs& a) {
  a.PushBool(a.GetObject(0) != nullptr);
  return 0;
}
// The sum includes w to expose a fourth component that was carried over.
i32 WantVec3(ScriptArgs& a) {
  Vec3 v = a.GetVec3(0);
  a.PushNumber(v.x + v.y + v.z + v.w);
  return 0;
}
// A number as the second argument reads as no string, and the script then receives nil.
i32 SecondString(ScriptArgs& a) {
  a.PushString(a.GetString(1));
  return 0;
}
// The 9 in w is a marker: for MakeVec3(1, 2, 3), WantVec3 would return 15 instead of 6 if the
// reader kept it.
i32 MakeVec3(ScriptArgs& a) {
  a.PushVec3({static_cast<f32>(a.GetNumber(0)), static_cast<f32>(a.GetNumber(1)), static_cast<f32>(a.GetNumber(2)), 9});
  return 0;
}

i32 MakeVec2(ScriptArgs& a) {
  ScriptValueAccess::PushVec2(a.L, {static_cast<f32>(a.GetNumber(0)), static_cast<f32>(a.GetNumber(1))});
  return 0;
}
// The checks of the game's functions: a string and a Vec3, then an optional Vec2 and an optional table.
i32 Checked(ScriptArgs& a) {
  // The chain stops at the first failing check, so status and message belong to the lowest bad
  // argument. Checked(1, v3) is refused at #0 and the vector is not examined.
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec3, &status) || !a.CheckOptionalArg(2, ScriptValueType::Vec2, &status) ||
      !a.CheckOptionalArg(3, ScriptValueType::Table, &status))
    return status;
  a.PushInt(a.Count());
  return 0;
}
i32 NoArgs(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  a.PushString("none");
  return 0;
}
// Argument 0 read as an integer, as text (a number would lose the low digits).
i32 AsInt(ScriptArgs& a) {
  a.PushString(std::to_string(a.GetInt(0)).c_str());
  return 0;
}
// Argument 0 read as a 32-bit integer (signed, or unsigned when argument 1 is given).
i32 AsInt32(ScriptArgs& a) {
  i32 status = 0;
  // The second argument is only a switch; its value is not read.
  if (a.Has(1)) {
    u32 v = 0;
    if (!a.GetUInt32(0, &v, &status)) return status;
    a.PushString(std::to_string(v).c_str());
  } else {
    i32 v = 0;
    if (!a.GetInt32(0, &v, &status)) return status;
    a.PushString(std::to_string(v).c_str());
  }
  return 0;
}
// Fails with a message longer than the 512-character buffer.
i32 FailLong(ScriptArgs& a) { return a.Fail("%0600d", 7); }

// Number of Guard objects now alive; it must be back at 0 once a failing function has unwound.
int g_liveGuards = 0;
struct Guard {
  Guard() { ++g_liveGuards; }
  ~Guard() { --g_liveGuards; }
};
// The documented pattern: validate first, then hold objects, then fail by status.
i32 FailAfterWork(ScriptArgs& a) {
  // Argument reads can raise, so this one comes before any object with a destructor. From the
  // guard on, the function leaves only by return, which destroys both locals before the error is
  // raised. The message is formatted while the guard still lives, hence "1 guard(s)".
  const char* name = a.GetString(0);
  Guard g;
  String copy(StringView(name ? name : ""));
  return a.Fail("failed on '%s' with %d guard(s)", copy.c_str(), g_liveGuards);
}

// Calls the Lua global named by argument 0 with argument 1, protected, and returns its result or the
// error text prefixed with "caught: ".
i32 CallBack(ScriptArgs& a) {
  const char* fn = a.GetString(0);
  const f64 x = a.GetNumber(1);
  if (!fn) return a.Fail("no name");
  lua_getglobal(a.L, fn);
  lua_pushnumber(a.L, x);
  ScriptSystem* s = ScriptSystem::Get();
  // One argument goes in and one result is asked for. On success that result is already on the
  // stack and becomes the return value; on failure the prefixed error text is pushed in its place,
  // so the calling script goes on normally.
  if (!s->PCall("callback", 1, 1)) {
    std::string msg = std::string("caught: ") + s->LastError();
    lua_pushstring(a.L, msg.c_str());
  }
  return 0;
}

// Add must stay first: LifeAndRegistration registers element 0 again and expects that name and
// signature.
constexpr ScriptFunctionDesc kFunctions[] = {
    {"Add", "float Add(float a, float b)", "sum", &Add},
    {"Pair", "string, int Pair(...)", "", &Pair},
    {"FailNumber", "", "", &FailNumber},
    {"FailTable", "", "", &FailTable},
    {"FailBare", "", "", &FailBare},
    {"Nothing", "", "", &Nothing},
    {"WantTable", "", "", &WantTable},
    {"WantObject", "", "", &WantObject},
    {"WantVec3", "", "", &WantVec3},
    {"SecondString", "", "", &SecondString},
    {"MakeVec3", "", "", &MakeVec3},
    {"FailAfterWork", "", "", &FailAfterWork},
    {"CallBack", "", "", &CallBack},
    {"MakeVec2", "", "", &MakeVec2},
    {"Checked", "", "", &Checked},
    {"NoArgs", "", "", &NoArgs},
    {"FailLong", "", "", &FailLong},
    {"AsInt", "", "", &AsInt},
    {"AsInt32", "", "", &AsInt32},
};

i32 Static(ScriptArgs& a) {
  a.PushString("static");
  return 0;
}
// The link is given this descriptor's address, so the descriptor has static storage like the link
// itself.
constexpr ScriptFunctionDesc kStaticDesc = {"StaticFn", "string StaticFn()", "linked at start-up", &Static};
ScriptFunctionLink g_staticLink(&kStaticDesc);

class ScriptSystemTest : public ScriptFixture {
 protected:
  // The base set-up must run first, since it creates the system that sys points to.
  void SetUp() override {
    ScriptFixture::SetUp();
    for (const auto& d : kFunctions) sys->RegisterFunction(d);
  }
};

TEST_F(ScriptSystemTest, LifeAndRegistration) {
  // The refused second Create leaves the running system intact, as the call on the next line
  // shows.
  EXPECT_FALSE(ScriptSystem::Create());  // one system per process
  EXPECT_EQ(Eval("StaticFn()"), "static");
  const u32 gen = ScriptSystem::Generation();
  ScriptSystem::Shutdown();
  EXPECT_EQ(ScriptSystem::GetState(), nullptr);
  ASSERT_TRUE(ScriptSystem::Create());
  // Shutdown ended the old system and its Lua state, so both cached pointers must be fetched
  // again.
  sys = ScriptSystem::Get();
  L = sys->State();
  EXPECT_EQ(ScriptSystem::Generation(), gen + 1);
  EXPECT_EQ(Eval("StaticFn()"), "static");
  EXPECT_EQ(Eval("Add"), "nil");  // the fresh state has only the linked functions

  // Registration keeps the texts; a second registration replaces the global without a message.
  sys->RegisterFunction(kFunctions[0]);
  ASSERT_FALSE(sys->Functions().empty());
  // The newest registration is the last entry of the list.
  EXPECT_STREQ(sys->Functions().back().signature, "float Add(float a, float b)");
  EXPECT_EQ(Eval("Add(2, 3)"), "5");
  sys->RegisterFunction({"Add", "", "", &Pair});
  // Add now runs Pair and returns 'first' and 7; tostring uses just the first of them.
  EXPECT_EQ(Eval("Add(7)"), "first");
  EXPECT_TRUE(errors.empty());

  // A descriptor without a name or a callback is a programming error and stops the process instead
  // of returning a failure.
  EXPECT_TRAP(sys->RegisterFunction({nullptr, "", "", &Pair}));
  EXPECT_TRAP(sys->RegisterFunction({"NoCallback", "", "", nullptr}));
}

TEST_F(ScriptSystemTest, CallsReturnExactlyThePushedValues) {
  // The three arguments lie on the same stack as the results; c being nil shows that none of them
  // is returned along with the two pushed values.
  EXPECT_EQ(Run("local a, b, c = Pair(1, 2, 3); assert(a == 'first' and b == 3 and c == nil)"), "ok");
  // Counting with select tells "no value" from a returned nil, which would count as 1.
  EXPECT_EQ(Run("assert(select('#', Nothing(1, 2)) == 0)"), "ok");
  EXPECT_EQ(Run("assert(select('#', Add(1, 2)) == 1)"), "ok");
}

TEST_F(ScriptSystemTest, FailureStatusRaisesTheTopValue) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"Add(1)", "Not enough arguments: 2 expected, but got just 1"},
      {"Add('x', 1)", "Bad #0 argument type: float expected"},
      {"FailNumber()", "42"},
      {"FailTable()", "#undefined error#"},
      {"FailBare()", "#undefined error#"},
      {"FailBare('last')", "last"},  // without a pushed message the last argument is the error
  };
  for (const Case& c : cases) {
    // The inner pcall catches the error in Lua, so the chunk itself succeeds and both the flag and
    // the message can be compared as one text, such as "false|42".
    std::string code = std::string("local ok, e = pcall(function() return ") + c.call +
                       " end); __r = tostring(ok) .. '|' .. tostring(e)";
    ASSERT_EQ(Run(code.c_str()), "ok");
    // Eval assigns __r again from tostring(__r); the value is already a string, so it comes back
    // unchanged.
    EXPECT_EQ(Eval("__r"), std::string("false|") + c.message) << c.call;
  }
  // Unprotected in a chunk: CallChunk catches it and the state stays usable.
  EXPECT_EQ(Run("Add(1)"), "Not enough arguments: 2 expected, but got just 1");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Eval("Add(20, 22)"), "42");
}

// These checks report by status, so the messages count arguments from 0 and carry no script
// position, unlike the errors raised by the accessors.
TEST_F(ScriptSystemTest, ArgumentChecksGiveTheGameMessages) {
  struct Case {
    const char* call;
    const char* message;  // null: the call succeeds
  } cases[] = {
      {"Checked('a')", "Not enough arguments: 2 expected, but got just 1"},
      {"Checked(1, v3)", "Bad #0 argument type: string expected"},  // a number is no string
      {"Checked('a', 'b')", "Bad #1 argument type: Vec3 expected"},
      {"Checked('a', v3, v3)", "Bad #2 argument type: #unknown expected"},  // Vec2 has no word of its own
      {"Checked('a', v3, nil)", "Bad #2 argument type: #unknown expected"},  // an explicit nil is given
      {"Checked('a', v3, v2, 5)", "Bad #3 argument type: table expected"},
      {"Checked('a', v3, v2, {}, 'surplus')", nullptr},
      {"Checked('a', v3)", nullptr},
      {"NoArgs(1)", "Wrong arguments count: 0 expected, but got 1"},
      {"NoArgs(nil, nil)", "Wrong arguments count: 0 expected, but got 2"},
      {"NoArgs()", nullptr},
  };
  // Both vectors are globals, so each later chunk in this state can use them.
  ASSERT_EQ(Run("v3 = MakeVec3(1, 2, 3); v2 = MakeVec2(1, 2)"), "ok");
  for (const Case& c : cases) {
    std::string code = std::string("local ok, e = pcall(function() return ") + c.call +
                       " end); __r = ok and 'ok' or tostring(e)";
    ASSERT_EQ(Run(code.c_str()), "ok");
    EXPECT_EQ(Eval("__r"), c.message ? c.message : "ok") << c.call;
  }
  // Messages are cut to the 512-character buffer.
  EXPECT_EQ(Eval("select(2, pcall(FailLong)):len()"), "512");
}

TEST_F(ScriptSystemTest, Vec3GlobalMakesVectorsThatReadersTake) {
  // A definition table as the data scripts write it: the reader takes the field as a vector.
  ASSERT_EQ(Run("def = { box = Vec3(1.2, 0.6, -1.5), whole = Vec3(50, 1000, 50), plain = { 1, 2, 3 } }"), "ok");
  ScriptTable def;
  ASSERT_TRUE(sys->Globals().GetTable("def", def));
  // Starting from 9 in each component makes the later check of w meaningful: a 0 there must have
  // been written by the reader.
  Vec3 v(9, 9, 9, 9);
  ASSERT_TRUE(def.GetVec3("box", v));
  EXPECT_FLOAT_EQ(v.x, 1.2f);
  EXPECT_FLOAT_EQ(v.y, 0.6f);
  EXPECT_FLOAT_EQ(v.z, -1.5f);
  EXPECT_EQ(v.w, 0.0f);
  ASSERT_TRUE(def.GetVec3("whole", v));
  // 1000 has an exact f32 value and can be compared directly, whereas 1.2, 0.6 and -1.5 above are
  // compared with a float tolerance.
  EXPECT_EQ(v.y, 1000.0f);
  EXPECT_FALSE(def.GetVec3("plain", v));  // a table of numbers is no vector
  EXPECT_EQ(def.GetFieldType("box"), ScriptValueType::Vec3);
  // Native functions take it as their Vec3 argument; each call makes a value of its own.
  EXPECT_EQ(Eval("WantVec3(Vec3(1, 2, 3))"), "6");
  // Equal components do not make equal values here: the two calls yield separate userdata, which
  // compare by identity.
  EXPECT_EQ(Eval("Vec3(1, 2, 3) == Vec3(1, 2, 3)"), "false");

  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"Vec3()", "Not enough arguments: 3 expected, but got just 0"},
      {"Vec3(1, 2)", "Not enough arguments: 3 expected, but got just 2"},
      {"Vec3('1', 2, 3)", "Bad #0 argument type: float expected"},  // a numeric string is no number
      {"Vec3(1, nil, 3)", "Bad #1 argument type: float expected"},
      {"Vec3(1, 2, {})", "Bad #2 argument type: float expected"},
      {"Vec3(1, 2, Vec3(0, 0, 0))", "Bad #2 argument type: float expected"},
  };
  for (const Case& c : cases) {
    std::string code = std::string("local ok, e = pcall(function() return ") + c.call +
                       " end); __r = ok and 'ok' or tostring(e)";
    ASSERT_EQ(Run(code.c_str()), "ok");
    EXPECT_EQ(Eval("__r"), c.message) << c.call;
  }
  // A fresh state has it too, before anything else registers.
  ScriptSystem::Shutdown();
  ASSERT_TRUE(ScriptSystem::Create());
  sys = ScriptSystem::Get();
  L = sys->State();
  // Nothing from kFunctions is registered in this new state, so Vec3 must come from the creation
  // of the system itself.
  EXPECT_EQ(Eval("type(Vec3(0, 0, 0))"), "userdata");
}

// The read drops the fraction toward zero, so -2.9 gives -2. Infinities and values such as 1e300
// stop at the nearest end of the 64-bit range, while NaN and text that is no number give 0. 2^31
// passes unchanged, which shows that the read is not narrowed to 32 bits.
TEST_F(ScriptSystemTest, IntegerReadsTruncateAndHoldAtTheRangesEnds) {
  struct Case {
    const char* value;
    const char* integer;
  } cases[] = {
      {"2.9", "2"},   {"-2.9", "-2"},  {"2^31", "2147483648"},           {"'7'", "7"},
      {"0/0", "0"},   {"'x'", "0"},    {"1/0", "9223372036854775807"}, {"-1/0", "-9223372036854775808"},
      {"1e300", "9223372036854775807"}, {"-2^63", "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval((std::string("AsInt(") + c.value + ")").c_str()), c.integer) << c.value;
}

// The fraction is dropped before the range is tested, so -2147483648.5 is accepted as -2147483648
// and -0.5 is accepted as unsigned 0. A value still outside the range is refused rather than
// wrapped: 2^32 + 5 must not arrive as 5.
TEST_F(ScriptSystemTest, NarrowIntegerReadsRefuseWhatTheirTypeCannotHold) {
  struct Case {
    const char* args;
    const char* result;  // the value read, or the message of the refusal
  } cases[] = {
      {"2147483647.9", "2147483647"},
      {"-2147483648.5", "-2147483648"},
      {"2147483648", "Bad #0 argument: 2147483648 is not a 32-bit integer"},
      {"2^32 + 5", "Bad #0 argument: 4294967301 is not a 32-bit integer"},  // not 5
      {"-2^31 - 1", "Bad #0 argument: -2147483649 is not a 32-bit integer"},
      {"4294967295, 'u'", "4294967295"},
      {"-0.5, 'u'", "0"},
      {"-1, 'u'", "Bad #0 argument: -1 is not a 32-bit unsigned integer"},
      {"2^32, 'u'", "Bad #0 argument: 4294967296 is not a 32-bit unsigned integer"},
  };
  for (const Case& c : cases) {
    std::string code = std::string("local ok, e = pcall(function() return AsInt32(") + c.args +
                       ") end); __r = tostring(e)";
    ASSERT_EQ(Run(code.c_str()), "ok");
    EXPECT_EQ(Eval("__r"), c.result) << c.args;
  }
  ASSERT_EQ(Run("local ok, e = pcall(AsInt32, 0/0); __r = tostring(e)"), "ok");
  // Platforms print this NaN as "nan" or "-nan", so only the common tail of the message is
  // searched for.
  EXPECT_NE(Eval("__r").find("nan is not a 32-bit integer"), std::string::npos) << Eval("__r");
}

// The typed getters raise by themselves instead of returning a status. Their messages count
// arguments from 1 and begin with the chunk name and line, "test:1:". A missing argument gives an
// index error, a present one of the wrong kind a type error.
TEST_F(ScriptSystemTest, AccessorErrorsOnWrongKindsAndCounts) {
  struct Case {
    const char* code;
    const char* message;
  } cases[] = {
      {"WantTable(5)", "test:1: bad argument #1 to 'WantTable' (table expected, got number)"},
      {"WantTable()", "test:1: invalid argument index '1'"},
      {"WantObject({})", "test:1: bad argument #1 to 'WantObject' (Object expected, got table)"},
      {"WantVec3(1)", "test:1: bad argument #1 to 'WantVec3' (Vec3 expected, got number)"},
      {"SecondString('a')", "test:1: invalid argument index '2'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.code), c.message) << c.code;
  }
  // An explicit nil is an argument: the kind error, not the index error.
  EXPECT_EQ(Run("WantVec3(nil)"), "test:1: bad argument #1 to 'WantVec3' (Vec3 expected, got nil)");
  // Values: vectors are copied with their fourth component read as 0.
  EXPECT_EQ(Eval("WantVec3(MakeVec3(1, 2, 3))"), "6");
  EXPECT_EQ(Eval("WantTable({n = 7})"), "7");
  EXPECT_EQ(Eval("SecondString(1, 'b')"), "b");
  EXPECT_EQ(Eval("SecondString(1, 2)"), "nil");  // a number is not a string here
}

TEST_F(ScriptSystemTest, RaisedAccessorErrorsLeakNoReferences) {
  // A raising GetTable must not have made a handle: the registry would keep one reference per call.
  auto registrySize = [&] {
    // A full collection first, so that garbage not yet collected cannot change the count.
    sys->FullGC();
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
      n += lua_type(L, -1) != LUA_TNUMBER;  // released slots hold free-list links
      // Only the value is popped; lua_next needs the key left on the stack to find the next entry.
      lua_pop(L, 1);
    }
    return n;
  };
  EXPECT_EQ(Run("WantTable({})"), "ok");  // the first released reference starts the registry's free list
  const int before = registrySize();
  EXPECT_EQ(Run("for i = 1, 100 do pcall(WantTable, i) end"), "ok");
  // A handle left unreleased here would keep its table in the registry, so a leak would show as
  // one more entry per call, 100 in all.
  EXPECT_EQ(Run("for i = 1, 100 do WantTable({n = i}) end"), "ok");
  EXPECT_EQ(registrySize(), before);
}

TEST_F(ScriptSystemTest, FailingAfterWorkRunsDestructorsBeforeTheRaise) {
  EXPECT_EQ(Run("FailAfterWork('tank')"), "failed on 'tank' with 1 guard(s)");
  // A raise that jumped over the destructors would leave the count at 1.
  EXPECT_EQ(g_liveGuards, 0);
}

TEST_F(ScriptSystemTest, NestedCalls) {
  // The chunk has one function per line, which is why the error in Boom is reported at "test:2".
  ASSERT_EQ(Run("function Twice(x) return Add(x, x) end\n"
                "function Boom(x) error('boom ' .. x) end\n"
                "function Deep(x) return CallBack('Twice', x) + 1 end"),
            "ok");
  // Twice(4) adds 4 and 4 in native code, giving 8; Deep goes through CallBack once more and adds
  // 1, giving 9.
  EXPECT_EQ(Eval("CallBack('Twice', 4)"), "8");
  EXPECT_EQ(Eval("CallBack('Deep', 4)"), "9");  // Lua → C++ → Lua → C++ → Lua → C++
  // An error inside the inner protected call is caught there; the outer script goes on.
  EXPECT_EQ(Eval("CallBack('Boom', 1)"), "caught: test:2: boom 1");
  // An unknown name is simply a nil global, so the failure comes from the protected call, not from
  // the lookup.
  EXPECT_EQ(Eval("CallBack('Missing', 1)"), "caught: attempt to call a nil value");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Eval("CallBack('Twice', 5)"), "10");
}

TEST_F(ScriptSystemTest, LoadBufferAndCallChunkReport) {
  // A compile error: false, nothing pushed, the last error kept; reported only when asked.
  EXPECT_FALSE(sys->LoadBuffer("broken", "x = = 1", 7, false));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_NE(std::string(sys->LastError()).find("broken"), std::string::npos);
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(sys->LoadBuffer("broken", "x = = 1", 7, true));
  EXPECT_TRUE(LoggedContaining("Script error: [string \"broken\"]:1:"));
  EXPECT_TRUE(ConsoleContaining("Script error: "));

  // Loading leaves the compiled chunk on the stack and runs nothing; CallChunk then consumes it,
  // so the two calls belong together in this order.
  ASSERT_TRUE(sys->LoadBuffer("fine", "y = 2", 5, true));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(sys->CallChunk("fine", true));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_TRUE(ConsoleContaining("Operation success"));
  EXPECT_EQ(Eval("y"), "2");

  // Clears the compile error, so that the log check below can only match the run-time one.
  errors.clear();
  ASSERT_TRUE(sys->LoadChunk("rt", "error('run-time')"));
  EXPECT_FALSE(sys->CallChunk("rt", true));
  EXPECT_EQ(std::string(sys->LastError()), "[string \"rt\"]:1: run-time");
  EXPECT_TRUE(LoggedContaining("Script error: [string \"rt\"]:1: run-time"));
}

TEST_F(ScriptSystemTest, LastErrorIsCutAtACharacterBoundary) {
  std::string text(2046, 'a');
  text += "\xC3\xA9";  // 'é' straddles byte 2047
  sys->SetLastError("%s", text.c_str());
  // A cut by bytes alone would keep 2047 and end in the lone lead byte 0xC3, which is broken
  // UTF-8. The whole two-byte character is dropped instead, leaving the 2046 letters.
  EXPECT_EQ(std::strlen(sys->LastError()), 2046u);
  sys->SetLastError("%s", "short");
  EXPECT_STREQ(sys->LastError(), "short");
}

TEST_F(ScriptSystemTest, ExecFile) {
  TempDir dir;
  dir.Put("scripts/count.lua", "runs = (runs or 0) + 1");
  dir.Put("scripts/bad.lua", "local t = nil\nreturn t.x");
  const std::string count = dir / "scripts/count.lua";
  std::string backslashed = count;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  backslashed[0] = '/';  // keep it absolute on this platform

  EXPECT_TRUE(sys->ExecFile(SV(count)));
  // The backslashed path must reach the same file, so the counter goes from 1 to 2.
  EXPECT_TRUE(sys->ExecFile(SV(backslashed)));
  EXPECT_EQ(Eval("runs"), "2");
  // Two plain runs came before, yet the file is executed once more: runs goes from 2 to 3 over
  // these two calls. The call that is skipped also returns true.
  EXPECT_TRUE(sys->ExecFile(SV(count), ScriptSystem::kExecOnce));
  EXPECT_TRUE(sys->ExecFile(SV(count), ScriptSystem::kExecOnce));  // ran once already
  EXPECT_EQ(Eval("runs"), "3");

  EXPECT_FALSE(sys->ExecFile(SV(dir / "scripts/bad.lua")));
  EXPECT_NE(std::string(sys->LastError()).find("bad.lua:2: attempt to index local 't'"), std::string::npos)
      << sys->LastError();
  EXPECT_TRUE(LoggedContaining("Script error: "));
  EXPECT_EQ(lua_gettop(L), 0);

  // The failure of bad.lua was logged, so the list must be emptied before the optional miss can be
  // shown to log nothing.
  errors.clear();
  const std::string missing = dir / "scripts/none.lua";
  EXPECT_FALSE(sys->ExecFile(SV(missing), ScriptSystem::kExecOptional));
  EXPECT_TRUE(errors.empty());  // optional: the script console only
  EXPECT_TRUE(ConsoleContaining("Can't read file '" + missing + "'"));
  // Without the optional flag the same missing file is also reported to the log.
  EXPECT_FALSE(sys->ExecFile(SV(missing)));
  EXPECT_TRUE(LoggedContaining("Can't read file '" + missing + "'"));
  EXPECT_EQ(Eval("runs"), "3");
}

// A script that makes tables and strings on every call, as every event handed to a handler does, takes
// no block from the global heap once a few collections have handed it the blocks they freed.
TEST_F(ScriptSystemTest, ScriptGarbageIsRecycledWithoutTheHeapOnceWarm) {
  // Each turn makes a new table and builds a name, 'car0' to 'car6', while only the running sum
  // survives; all tables are garbage by the time the call returns.
  ASSERT_EQ(Run("function __churn(n) local keep = 0 for i = 1, n do local t = { id = i, x = i * 0.5, "
                "name = 'car' .. (i % 7) } keep = keep + t.id end return keep end"),
            "ok");
  // The warm-up rounds are the same as the measured ones, including compiling the chunk and the
  // full collection, so the freed blocks fit what the next round asks for.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Run("__churn(2000)"), "ok");
    sys->FullGC();
  }
  // The count belongs to the calling thread, so it must be read on the thread that runs the
  // scripts.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(Run("__churn(2000)"), "ok");
    sys->FullGC();
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
}

TEST_F(ScriptSystemTest, GarbageCollection) {
  const u64 base = sys->FullGC();
  EXPECT_GT(base, 0u);
  ASSERT_EQ(Run("junk = {} for i = 1, 20000 do junk[i] = {i, tostring(i)} end"), "ok");
  const u64 full = sys->FullGC();
  // The margin is 25 per entry over 20000 entries, well below what a two-element table with its
  // string takes, so the test does not depend on exact object sizes.
  EXPECT_GT(full, base + 500000);
  ASSERT_EQ(Run("junk = nil"), "ok");
  EXPECT_LT(sys->FullGC(), full / 3);

  EXPECT_EQ(sys->StepGC(0), 0u);  // a budget of 0 does nothing
  ASSERT_EQ(Run("junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil"), "ok");
  // LUA_GCCOUNT reports kilobytes; both sides of the comparisons below use it, so no conversion is
  // needed.
  const u64 before = static_cast<u64>(lua_gc(L, LUA_GCCOUNT, 0));
  u32 steps = 0;
  // Steps until usage has fallen to half of the starting value. The limit of 1000 turns ends the
  // loop if the steps reclaim nothing, and the check below then fails instead of the test hanging.
  for (int i = 0; i < 1000 && static_cast<u64>(lua_gc(L, LUA_GCCOUNT, 0)) * 2 > before; ++i) steps += sys->StepGC(2000);
  EXPECT_GT(steps, 0u);
  EXPECT_LE(static_cast<u64>(lua_gc(L, LUA_GCCOUNT, 0)) * 2, before);  // steps reclaimed the garbage
  EXPECT_EQ(Eval("Add(1, 1)"), "2");
}

// ---------------------------------------------------------------------------------------------------
// Engine objects

int g_unitsDestroyed = 0;
class Unit : public RttiBase {
 public:
  static ClassDescriptor s_class;
  ~Unit() override { ++g_unitsDestroyed; }
  int hp = 100;
};
class Tank : public Unit {
 public:
  static ClassDescriptor s_class;
  int shells = 12;
};
class Rock : public RttiBase {
 public:
  static ClassDescriptor s_class;
};
// The quoted names, not the C++ ones, appear in script messages, as in "ScriptTank object type
// expected, got ScriptUnit".
DURN_RTTI_CLASS_NAMED(Unit, RttiBase, "ScriptUnit");
DURN_RTTI_CLASS_NAMED(Tank, Unit, "ScriptTank");
DURN_RTTI_CLASS_NAMED(Rock, RttiBase, "ScriptRock");

// The null branch is reached when a script passes an explicit nil, which gives -1; other wrong
// values raise inside GetObject.
void UnitHp(ScriptMethodArgs& a) {
  auto* self = static_cast<Unit*>(a.GetObject(0, Unit::s_class));
  a.PushInt(self ? self->hp : -1);
}
void UnitHit(ScriptMethodArgs& a) {
  auto* self = static_cast<Unit*>(a.GetObject(0, Unit::s_class));
  // A missing or non-numeric amount raises inside GetFloat before the subtraction is stored, so hp
  // keeps its value.
  self->hp -= static_cast<int>(a.GetFloat(1));
}
void UnitRepair(ScriptMethodArgs& a) {
  auto* self = static_cast<Unit*>(a.GetObject(0, Unit::s_class));
  // A refused integer raises here, before the assignment, which is why hp is unchanged after a bad
  // Repair call.
  const i32 amount = a.GetInt(1);
  self->hp = amount;
}
void UnitName(ScriptMethodArgs& a) { a.PushCString("unit"); }
void TankName(ScriptMethodArgs& a) { a.PushCString("tank"); }
void TankShells(ScriptMethodArgs& a) {
  // Asking for Tank's descriptor makes a plain Unit an error, although Unit's own methods accept
  // both classes.
  auto* self = static_cast<Tank*>(a.GetObject(0, Tank::s_class));
  a.PushInt(self->shells);
}
// The pair of nulls ends the table, so new methods go before it.
constexpr ScriptMethodDesc kUnitMethods[] = {
    {"Hp", &UnitHp}, {"Hit", &UnitHit}, {"Repair", &UnitRepair}, {"Name", &UnitName}, {nullptr, nullptr}};
constexpr ScriptMethodDesc kTankMethods[] = {{"Name", &TankName}, {"Shells", &TankShells}, {nullptr, nullptr}};
ScriptMethodRegistration g_unitMethods(&Unit::s_class, kUnitMethods);
ScriptMethodRegistration g_tankMethods(&Tank::s_class, kTankMethods);

// Registered to scripts as IsTank. The Try form answers null for a wrong class, a number or a
// destroyed object, so the script gets false and no error.
i32 Same(ScriptArgs& a) {
  a.PushBool(a.TryGetObject(0, Tank::s_class) != nullptr);
  return 0;
}

class ScriptObjectTest : public ScriptSystemTest {
 protected:
  void SetUp() override {
    // The registry starts empty and holds the test classes before the script system is created;
    // TearDown goes in reverse, ending the system before it resets the registry.
    ClassRegistry::Reset();
    Rtti::RegisterClass(&Tank::s_class);
    Rtti::RegisterClass(&Rock::s_class);
    ScriptSystemTest::SetUp();
    sys->RegisterFunction({"IsTank", "", "", &Same});
  }
  void TearDown() override {
    ScriptSystemTest::TearDown();
    ClassRegistry::Reset();
  }
  void SetGlobal(const char* name, RttiBase* obj) {
    // The push leaves the object's value on the stack and lua_setglobal takes it off, so the stack
    // stays balanced.
    sys->PushObject(obj);
    lua_setglobal(L, name);
  }
};

TEST_F(ScriptObjectTest, OneValuePerObjectWithItsClassMethods) {
  Tank tank;
  // An object built directly must be given its class by hand; those made through the descriptor's
  // Create below need no such call.
  tank.SetClass(&Tank::s_class);
  Unit unit;
  unit.SetClass(&Unit::s_class);
  SetGlobal("tank", &tank);
  SetGlobal("tank2", &tank);
  SetGlobal("unit", &unit);
  EXPECT_NE(tank.ScriptRef(), RttiBase::kNoScriptRef);
  // Both globals hold the same value, not two wrappers, so identity tests and table keys work for
  // objects in scripts.
  EXPECT_EQ(Eval("rawequal(tank, tank2)"), "true");
  EXPECT_EQ(Eval("({[tank] = 'k'})[tank2]"), "k");
  sys->PushObject(&tank);
  EXPECT_EQ(GetScriptValueType(L, -1), ScriptValueType::Object);
  EXPECT_EQ(ScriptSystem::ToObject(L, -1), &tank);
  lua_pop(L, 1);

  // The own table replaces the ancestors' names; inherited methods remain.
  EXPECT_EQ(Eval("tank:Name() .. unit:Name()"), "tankunit");
  EXPECT_EQ(Eval("tank:Shells()"), "12");
  EXPECT_EQ(Run("tank:Hit(30); unit:Hit(5)"), "ok");
  EXPECT_EQ(tank.hp, 70);
  EXPECT_EQ(unit.hp, 95);
  EXPECT_EQ(Eval("unit.Shells"), "nil");
  lua_getglobal(L, "tank");
  lua_getfield(L, -1, "Hp");
  EXPECT_EQ(GetScriptValueType(L, -1), ScriptValueType::Function);
  // Removes both the method and the object it was looked up on.
  lua_pop(L, 2);
  EXPECT_EQ(Eval("IsTank(tank)") + Eval("IsTank(unit)") + Eval("IsTank(1)"), "truefalsefalse");
}

TEST_F(ScriptObjectTest, MethodArgumentErrors) {
  Tank tank;
  tank.SetClass(&Tank::s_class);
  Unit unit;
  unit.SetClass(&Unit::s_class);
  SetGlobal("tank", &tank);
  SetGlobal("unit", &unit);
  const std::string dot =
      "Most likely you've typed '.' instead of ':'. Or some function param is ID but an object type is expected.";
  // With '.' the object is not passed, so argument 0 is missing here and the number 5 on the next
  // line; both give the same hint.
  EXPECT_EQ(Run("tank.Hp()"), "test:1: " + dot);
  EXPECT_EQ(Run("tank.Hp(5)"), "test:1: " + dot);
  EXPECT_EQ(Eval("tank.Hp(nil)"), "-1");  // an explicit nil is no object, without an error
  EXPECT_EQ(Run("tank.Shells(unit)"), "test:1: ScriptTank object type expected, got ScriptUnit");
  EXPECT_EQ(Run("tank:Hit()"), "test:1: number expected, got no value");
  EXPECT_EQ(Run("tank:Hit({})"), "test:1: number expected, got table");
  EXPECT_EQ(tank.hp, 100);
  EXPECT_EQ(Eval("tank:Hp()"), "100");

  // Integers: truncated toward zero inside the 32-bit range, refused outside it.
  struct Case {
    const char* call;
    const char* error;  // null: the call runs
    int hp;
  };
  // The rows run in order on the same tank. Each refused call expects 12, the value left by
  // Repair('12'), so moving or removing that row changes what the later rows must expect.
  const Case cases[] = {
      {"tank:Repair(2147483647)", nullptr, 2147483647},
      {"tank:Repair(-2147483648)", nullptr, -2147483647 - 1},
      {"tank:Repair(-7.9)", nullptr, -7},
      {"tank:Repair('12')", nullptr, 12},
      {"tank:Repair(2147483648)", "bad argument #1: 2147483648 is not a 32-bit integer", 12},
      {"tank:Repair(-2147483649)", "bad argument #1: -2147483649 is not a 32-bit integer", 12},
      {"tank:Repair(1e300)", "bad argument #1: 1.0000000000000001e+300 is not a 32-bit integer", 12},
      {"tank:Repair(0/0)", "is not a 32-bit integer", 12},
      {"tank:Repair(1/0)", "bad argument #1: inf is not a 32-bit integer", 12},
  };
  for (const Case& c : cases) {
    const std::string result = Run(c.call);
    // Only a part is searched for, because the message has a prefix and the printed form of NaN
    // can vary.
    if (c.error)
      EXPECT_NE(result.find(c.error), std::string::npos) << c.call << ": " << result;
    else
      EXPECT_EQ(result, "ok") << c.call;
    EXPECT_EQ(tank.hp, c.hp) << c.call;
  }
}

TEST_F(ScriptObjectTest, DestroyedObjectsGiveErrorsNotDanglingPointers) {
  g_unitsDestroyed = 0;
  auto* tank = static_cast<Tank*>(Tank::s_class.Create());
  ASSERT_NE(tank, nullptr);
  SetGlobal("kept", tank);
  // A second reference from inside a table, to show that each path to the value sees the object's
  // death.
  ASSERT_EQ(Run("keptToo = { kept }"), "ok");
  Rtti::Destroy(tank);
  EXPECT_EQ(g_unitsDestroyed, 1);

  // The scripts still hold the userdata, but it no longer leads to an object, so the type check
  // names it "userdata" instead of reaching freed memory.
  EXPECT_EQ(Run("WantObject(kept)"), "test:1: bad argument #1 to 'WantObject' (Object expected, got userdata)");
  EXPECT_EQ(Run("kept:Hp()"),
            "test:1: Most likely you've typed '.' instead of ':'. Or some function param is ID but an object type is "
            "expected.");
  EXPECT_EQ(Eval("IsTank(keptToo[1])"), "false");
  lua_getglobal(L, "kept");
  EXPECT_EQ(ScriptSystem::ToObject(L, -1), nullptr);
  lua_pop(L, 1);
  // The reference went back to the registry: the value is collectable once scripts drop it.
  ASSERT_EQ(Run("kept = nil; keptToo = nil"), "ok");
  sys->FullGC();

  // A new object at the same address gets a new value of its own.
  auto* again = static_cast<Tank*>(Tank::s_class.Create());
  SetGlobal("fresh", again);
  // The full 100 hp is that of the new tank; the dead value must not be found again through a
  // reused address.
  EXPECT_EQ(Eval("fresh:Hp()"), "100");
  Rtti::Destroy(again);
}

TEST_F(ScriptObjectTest, ObjectsOutlivingTheSystemForgetTheirValues) {
  Tank tank;
  tank.SetClass(&Tank::s_class);
  SetGlobal("tank", &tank);
  ASSERT_NE(tank.ScriptRef(), RttiBase::kNoScriptRef);
  ScriptSystem::Shutdown();
  // A reference number means something only in the registry of its own state. If the object kept
  // it, a push into the next state could pick up an unrelated entry.
  EXPECT_EQ(tank.ScriptRef(), RttiBase::kNoScriptRef);
  ASSERT_TRUE(ScriptSystem::Create());
  sys = ScriptSystem::Get();
  L = sys->State();
  SetGlobal("tank", &tank);  // a value of the new state, with the class metatable built again
  EXPECT_EQ(Eval("tank:Shells()"), "12");
}

TEST_F(ScriptObjectTest, NamedObjects) {
  // Made by the descriptor because the test destroys it later, while the rock lives on the stack
  // until the test ends.
  auto* mover = static_cast<Unit*>(Unit::s_class.Create());
  Rock rock;
  rock.SetClass(&Rock::s_class);
  EXPECT_TRUE(RegisterScriptObject(mover, "LogicEntityMover"));
  EXPECT_FALSE(RegisterScriptObject(&rock, "LogicEntityMover"));  // taken by a live object
  // The refused registration has not displaced the first holder.
  EXPECT_EQ(sys->FindNamedObject("LogicEntityMover"), mover);
  EXPECT_EQ(Eval("LogicEntityMover:Hp()"), "100");

  // Withdrawing removes the name and the script global but leaves the object alive, so mover can
  // be published again below. A second withdrawal finds nothing and returns false.
  EXPECT_TRUE(sys->WithdrawNamedObject("LogicEntityMover"));
  EXPECT_FALSE(sys->WithdrawNamedObject("LogicEntityMover"));
  EXPECT_EQ(Eval("LogicEntityMover"), "nil");

  // A named object that dies frees its name.
  EXPECT_TRUE(sys->PublishNamedObject("Mover", mover));
  Rtti::Destroy(mover);
  EXPECT_EQ(sys->FindNamedObject("Mover"), nullptr);
  // The same name was refused to the rock while a live object held it; now the holder is gone and
  // it is accepted.
  EXPECT_TRUE(sys->PublishNamedObject("Mover", &rock));
  EXPECT_EQ(Eval("IsTank(Mover)"), "false");
}

// Null has no script value to push, so the call stops the process rather than pushing nil.
TEST_F(ScriptObjectTest, PushingNullTraps) { EXPECT_TRAP(sys->PushObject(nullptr)); }

}  // namespace
}  // namespace Core_Script_ScriptSystem_test
