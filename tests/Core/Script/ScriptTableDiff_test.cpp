/*
 * Checks diffing two Lua tables and applying the diff, work that the script functions
 * sys.GetTableDiff and sys.ApplyTableDiff do on behalf of ScriptTable. The fixture writes the
 * script to a temporary directory, runs it, and binds a helper that renders tables as text, since
 * comparing text is how the tests compare contents. A diff holds changed and added keys, nested
 * diffs for tables on both sides, and a _remove list of keys that went away. When the script call
 * fails, the tests expect false, an untouched output handle and one fatal log line.
 */
#include <gtest/gtest.h>

#include <string>

#include "../FileSystem/TempDir.h"
#include "Core/Script/ScriptTable.h"
#include "ScriptFixture.h"
#include "SysTableText.h"
#include "TestSysLua.h"

namespace Core_Script_ScriptTableDiff_test {
namespace {

class ScriptTableDiffTest : public ScriptFixture {
 protected:
  // The order matters: the base class provides sys, the script must be on disk before LoadSys runs
  // it, and the text helper is bound once the script is loaded.
  void SetUp() override {
    ScriptFixture::SetUp();
    dir.Put("scripts/sys.lua", TestSysLua());
    LoadSys();
    text.Bind(sys);
  }
  void TearDown() override {
    // The helper lets go of its binding while the script system still belongs to the fixture, in
    // the reverse order of SetUp.
    text.Release();
    ScriptFixture::TearDown();
  }
  void LoadSys() {
    // Dropping the old table first means that functions a test replaced or removed cannot linger
    // after the reload.
    ASSERT_EQ(Run("sys = nil"), "ok");
    ASSERT_TRUE(sys->ExecFile(SV(dir / "scripts/sys.lua"))) << sys->LastError();
  }
  // A handle on the value of a Lua expression.
  ScriptTable Table(const std::string& expr) {
    // Each call overwrites the global __v, but handles from earlier calls keep their own
    // references and stay valid. The last table remains readable as __v, which the reload check in
    // the tostring test relies on.
    EXPECT_EQ(Run(("__v = " + expr).c_str()), "ok") << expr;
    ScriptTable t;
    EXPECT_TRUE(sys->Globals().GetTable("__v", t)) << expr;
    return t;
  }
  // sys.tostring of the table, or "error: ..." when it fails.
  std::string Text(const ScriptTable& t) { return text(t); }
  std::string Text(const std::string& expr) { return Text(Table(expr)); }
  // Tables held through registry references: the handles' share of the registry.
  i32 RegistryTables() {
    // Only tables under number keys count, the kind of key luaL_ref hands out; registry tables
    // stored under names are left out.
    i32 n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
      n += lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TTABLE;
      // Pops the value and keeps the key, which lua_next needs to find the following pair.
      lua_pop(L, 1);
    }
    return n;
  }
  size_t FatalCount(const std::string& text) const {
    size_t n = 0;
    // The whole message must match, not a part of it. Each comparison adds 0 or 1.
    for (auto& e : errors) n += e.first == LOG_FATAL && e.second == text;
    return n;
  }

  TempDir dir;
  SysTableText text;
};

struct DiffCase {
  const char* name;
  const char* oldTable;
  const char* newTable;
  const char* diff;  // as a Lua constructor
};

// Two rows are easy to misread. Emptying a nested table gives a removal inside k, not k = {},
// because an empty nested diff would mean no change. NaN is unequal to itself in Lua, so a plain
// comparison would report it as changed, while the expected diff is empty.
const DiffCase kCases[] = {
    {"equal", "{ a = 1, s = 'x', n = { b = true, deep = { 1, 2 } } }",
     "{ a = 1, s = 'x', n = { b = true, deep = { 1, 2 } } }", "{}"},
    {"both empty", "{}", "{}", "{}"},
    {"changed", "{ a = 1, b = 'x', c = true }", "{ a = 2, b = 'y', c = false }", "{ a = 2, b = 'y', c = false }"},
    {"added", "{ a = 1 }", "{ a = 1, b = { 1, 2 }, [7] = 'seven' }", "{ b = { 1, 2 }, [7] = 'seven' }"},
    {"removed", "{ a = 1, gone = 'x' }", "{ a = 1 }", "{ _remove = { 'gone' } }"},
    {"removed number key", "{ 10, 20, 30 }", "{ 10, 20 }", "{ _remove = { 3 } }"},
    {"nested", "{ k = { x = 1, y = 2, z = { w = 1 } }, same = { 1 } }",
     "{ k = { x = 1, y = 3, z = { w = 1, v = 2 } }, same = { 1 } }", "{ k = { y = 3, z = { v = 2 } } }"},
    {"nested removal", "{ k = { x = 1, y = 2 } }", "{ k = { x = 1 } }", "{ k = { _remove = { 'y' } } }"},
    {"nested emptied", "{ k = { x = 1 } }", "{ k = {} }", "{ k = { _remove = { 'x' } } }"},
    {"table becomes value", "{ k = { x = 1 } }", "{ k = 5 }", "{ k = 5 }"},
    {"value becomes table", "{ k = 5 }", "{ k = { x = 1 } }", "{ k = { x = 1 } }"},
    {"number becomes string", "{ k = 5 }", "{ k = '5' }", "{ k = '5' }"},
    {"unchanged nan", "{ k = 0/0 }", "{ k = 0/0 }", "{}"},
    {"from empty", "{}", "{ a = { b = { c = 1 } } }", "{ a = { b = { c = 1 } } }"},
    {"to empty", "{ a = 1 }", "{}", "{ _remove = { 'a' } }"},
};

TEST_F(ScriptTableDiffTest, DiffsAndTheirApplicationGiveTheNewTable) {
  for (const DiffCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const ScriptTable oldT = Table(c.oldTable);
    const ScriptTable newT = Table(c.newTable);
    // The texts are taken before the calls, so the checks further down can tell whether an input
    // was modified in place.
    const std::string oldText = Text(oldT), newText = Text(newT);
    const int top = lua_gettop(L);

    ScriptTable diff;
    ASSERT_TRUE(ScriptTable::GetTableDiff(diff, oldT, newT)) << sys->LastError();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Text(diff), Text(c.diff));
    // Unchanged nested tables must not leave empty entries behind: an equal pair has to give a
    // diff with no keys.
    EXPECT_EQ(diff.IsEmpty(), std::string(c.diff) == "{}");

    ScriptTable applied;
    ASSERT_TRUE(ScriptTable::ApplyTableDiff(applied, oldT, diff)) << sys->LastError();
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(Text(applied), newText);
    // Neither side is changed, and the result shares no table with them.
    EXPECT_EQ(Text(oldT), oldText);
    EXPECT_EQ(Text(newT), newText);
    applied.Push(L);
    oldT.Push(L);
    // Raw equality on tables compares identity, so this holds for the "equal" row only if applying
    // an empty diff still builds a new table.
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(ScriptTableDiffTest, OutputMayBeAnInputAndNoReferenceLeaks) {
  const ScriptTable newT = Table("{ a = 2, n = { y = 1 } }");
  // Counted after newT exists, so its reference is part of the baseline.
  const i32 held = RegistryTables();
  for (int i = 0; i < 3; ++i) {
    ScriptTable t = Table("{ a = 1, n = { x = 1 } }");
    // A second handle on the same Lua table. If applying wrote into that table instead of giving t
    // a new one, the old contents checked below would be gone.
    ScriptTable before = t;
    ScriptTable d;
    ASSERT_TRUE(ScriptTable::GetTableDiff(d, t, newT));
    ASSERT_TRUE(ScriptTable::ApplyTableDiff(t, t, d));
    EXPECT_EQ(Text(t), Text(newT));
    EXPECT_EQ(Text(before), Text("{ a = 1, n = { x = 1 } }"));
    ASSERT_TRUE(ScriptTable::GetTableDiff(d, t, t));  // a table against itself
    EXPECT_TRUE(d.IsEmpty());
    // Here the output is the diff argument. The diff is empty and t already matches newT, so d
    // ends up as a copy of newT.
    ASSERT_TRUE(ScriptTable::ApplyTableDiff(d, t, d));
    EXPECT_EQ(Text(d), Text(newT));
  }
  // The handles made in the three rounds have gone out of scope, so the count must be back at its
  // baseline.
  EXPECT_EQ(RegistryTables(), held);
}

TEST_F(ScriptTableDiffTest, FailuresReturnFalseLogFatalAndKeepTheState) {
  struct Case {
    const char* what;
    const char* setup;      // "%s" stands for the function's name
    const char* lastError;  // expected in the last error when the call ran; null when it did not
  } cases[] = {
      {"no sys table", "sys = nil", nullptr},
      {"sys not a table", "sys = 5", nullptr},
      {"function missing", "sys.%s = nil", nullptr},
      {"not a function", "sys.%s = 'text'", nullptr},
      {"script error", "sys.%s = function() error('boom') end", "boom"},
      {"non-table result", "sys.%s = function() return 7 end", nullptr},
      {"no result", "sys.%s = function() end", nullptr},
  };
  for (const char* fn : {"GetTableDiff", "ApplyTableDiff"}) {
    const std::string fatal = std::string("failed to call script method sys.") + fn + "()";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fn) + ": " + c.what);
      // The previous case damaged sys, so each one starts from a fresh load.
      LoadSys();
      std::string setup = c.setup;
      // Rows that replace sys as a whole have no placeholder and run as written.
      if (const size_t at = setup.find("%s"); at != std::string::npos) setup.replace(at, 2, fn);
      ASSERT_EQ(Run(setup.c_str()), "ok");
      const ScriptTable a = Table("{ x = 1 }");
      const ScriptTable b = Table("{ x = 2 }");
      // The output starts with known contents and a known reference, so a failed call that
      // replaced or released it would show.
      ScriptTable out = Table("{ marker = true }");
      const i32 ref = out.Ref();
      // A marker value: the "boom" row must replace it, and the other rows must leave it alone.
      sys->SetLastError("none");
      errors.clear();
      const int top = lua_gettop(L);

      const bool ok = std::string(fn) == "GetTableDiff" ? ScriptTable::GetTableDiff(out, a, b)
                                                        : ScriptTable::ApplyTableDiff(out, a, b);
      EXPECT_FALSE(ok);
      EXPECT_EQ(lua_gettop(L), top);
      EXPECT_EQ(out.Ref(), ref);  // unchanged
      EXPECT_EQ(Text(out), Text("{ marker = true }"));
      EXPECT_EQ(FatalCount(fatal), 1u);
      if (c.lastError) {
        // Searched rather than compared, because Lua puts the chunk name and line in front of the
        // text given to error().
        EXPECT_NE(std::string(sys->LastError()).find(c.lastError), std::string::npos) << sys->LastError();
        EXPECT_TRUE(LoggedContaining(std::string("Script error: ") + sys->LastError()));
      } else {
        EXPECT_STREQ(sys->LastError(), "none");
      }
      EXPECT_EQ(Run("after = 1 + 1"), "ok");  // the state is still usable
    }
  }
  // Restored, the same calls succeed again.
  LoadSys();
  ScriptTable d;
  EXPECT_TRUE(ScriptTable::GetTableDiff(d, Table("{ x = 1 }"), Table("{ x = 2 }")));
  EXPECT_EQ(Text(d), Text("{ x = 2 }"));
}

TEST_F(ScriptTableDiffTest, TheScriptRejectsWhatItCannotDiff) {
  struct Case {
    const char* what;
    const char* oldTable;  // null: an empty handle
    const char* newTable;
    const char* error;
  } cases[] = {
      {"empty handle", nullptr, "{}", "old: table expected, got nil"},
      {"reserved key", "{}", "{ _remove = { 'a' } }", "key '_remove' is reserved"},
      {"nested reserved key", "{ n = {} }", "{ n = { _remove = 1 } }", "key '_remove' is reserved"},
      {"cycles", "(function() local t = {} t.self = t return t end)()",
       "(function() local t = {} t.self = t return t end)()", "nested deeper than 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null constructor stands for a handle without a table; the script then sees nil as its
    // first argument.
    const ScriptTable a = c.oldTable ? Table(c.oldTable) : ScriptTable();
    const ScriptTable b = Table(c.newTable);
    ScriptTable out;
    errors.clear();
    // In the "cycles" row both sides contain themselves but are different tables, so the descent
    // would go on without end if the depth limit did not stop it.
    EXPECT_FALSE(ScriptTable::GetTableDiff(out, a, b));
    EXPECT_FALSE(out.IsValid());
    EXPECT_NE(std::string(sys->LastError()).find(c.error), std::string::npos) << sys->LastError();
    EXPECT_EQ(FatalCount("failed to call script method sys.GetTableDiff()"), 1u);
  }
  // A malformed removal list.
  ScriptTable out;
  // _remove must hold a list of keys, even for a single one, so the bare string 'a' is refused.
  EXPECT_FALSE(ScriptTable::ApplyTableDiff(out, Table("{ a = 1 }"), Table("{ _remove = 'a' }")));
  EXPECT_NE(std::string(sys->LastError()).find("'_remove' must be an array of keys"), std::string::npos);
  EXPECT_EQ(FatalCount("failed to call script method sys.ApplyTableDiff()"), 1u);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTableDiffTest, WithoutAScriptSystemTheCallsFail) {
  // The handle has to be made while the system still runs, because making it executes a script. It
  // then outlives the state it refers to.
  ScriptTable a = Table("{ x = 1 }");
  ScriptTable out;
  ScriptSystem::Shutdown();
  errors.clear();
  EXPECT_FALSE(ScriptTable::GetTableDiff(out, a, a));
  EXPECT_FALSE(ScriptTable::ApplyTableDiff(out, a, a));
  EXPECT_EQ(FatalCount("failed to call script method sys.GetTableDiff()"), 1u);
  EXPECT_EQ(FatalCount("failed to call script method sys.ApplyTableDiff()"), 1u);
  EXPECT_FALSE(out.IsValid());
}

TEST_F(ScriptTableDiffTest, ToStringWritesLoadableSortedConstructors) {
  EXPECT_EQ(Text("{}"), "{}");
  // The expected order is the array part, other numbers ascending, strings sorted, then booleans.
  // The key end is a reserved word, so it needs brackets and quotes, while y and z stand bare. The
  // newline inside the string is written as a backslash followed by a real line break.
  EXPECT_EQ(Text("{ 'a', 'b', z = 1, y = { 2.5 }, [10] = false, [-1] = -3, ['end'] = 'q\"\\n', [true] = 0 }"),
            "{\n"
            "  \"a\",\n"
            "  \"b\",\n"
            "  [-1] = -3,\n"
            "  [10] = false,\n"
            "  [\"end\"] = \"q\\\"\\\n"
            "\",\n"
            "  y = {\n"
            "    2.5,\n"
            "  },\n"
            "  z = 1,\n"
            "  [true] = 0,\n"
            "}");
  // The text loads back as the same table.
  const char* source = "{ 1, 0.1, 1e300, -0.5, 2^53, { k = 'v\\0w\\r' }, [1.5] = 'x', name = 'tank', [''] = {} }";
  const std::string text = Text(source);
  // Lua evaluates the right side before assigning, so __v inside the expression is still the table
  // built from source. Equal text shows that the zero byte, the carriage return and 0.1 survive
  // being written and loaded.
  EXPECT_EQ(Text("(loadstring('return ' .. sys.tostring(__v)))()"), text);

  EXPECT_EQ(Text("{ f = print }"), "error: cannot write a function value");
  EXPECT_EQ(Text("{ [{}] = 1 }"), "error: cannot write a table key");
  // The writer reports a cycle as such, whereas the diff functions stop at a nesting depth.
  EXPECT_EQ(Text("(function() local t = {} t[1] = t return t end)()"),
            "error: cannot write a table that contains itself");
}

}  // namespace
}  // namespace Core_Script_ScriptTableDiff_test
