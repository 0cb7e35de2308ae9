/*
 * Converts Lua tables to Dict values and back and checks what survives: number kinds, keys as
 * text, nesting, refused input and a JSON round trip. Tests that start from Lua run a script that
 * sets globals, then convert one by name through the fixture. The round-trip test starts from JSON
 * instead, inspects the table from Lua, and compares the Dict that comes back with a second parsed
 * document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "ScriptFixture.h"

namespace Core_Script_ScriptTableDict_test {
namespace {

class ScriptTableDictTest : public ScriptFixture {
 protected:
  // The global table `name` as a Dict.
  bool ToDict(const char* name, Dict& out) {
    ScriptTable t;
    if (!sys->Globals().GetTable(name, t)) return false;
    const int top = lua_gettop(L);
    // The result is stored before the stack check, so a conversion that fails halfway must leave
    // the stack level too.
    const bool ok = t.ToDict(out);
    EXPECT_EQ(lua_gettop(L), top);
    return ok;
  }
};

TEST_F(ScriptTableDictTest, NumbersBecomeIntegersOnlyWhenExact) {
  // The integer range ends at 2^53 = 9007199254740992 in both directions. 2^53 + 2 is whole and a
  // double holds it exactly, yet it is expected as a float.
  ASSERT_EQ(Run("t = { a = 3, b = -7, c = 2.5, d = 2^53, e = -2^53, f = 2^53 + 2, g = 1e300, h = 0/0, i = 1/0, "
                "s = 'x', yes = true, no = false, fn = print }"),
            "ok");
  Dict d;
  ASSERT_TRUE(ToDict("t", d));
  struct Case {
    const char* key;
    DictValueKind kind;
    double value;
  } cases[] = {{"a", DICT_INT, 3},
               {"b", DICT_INT, -7},
               {"c", DICT_FLOAT, 2.5},
               {"d", DICT_INT, 9007199254740992.0},
               {"e", DICT_INT, -9007199254740992.0},
               {"f", DICT_FLOAT, static_cast<f32>(9007199254740994.0)},
               {"g", DICT_FLOAT, static_cast<f32>(1e300)}};
  for (const Case& c : cases) {
    const DictValue* v = d.Find(SharedStringKey(c.key));
    ASSERT_NE(v, nullptr) << c.key;
    EXPECT_EQ(v->Kind(), c.kind) << c.key;
    if (c.kind == DICT_INT)
      EXPECT_EQ(v->AsInt(), static_cast<i64>(c.value)) << c.key;
    else
      EXPECT_EQ(v->AsFloat(), static_cast<f32>(c.value)) << c.key;
  }
  // NaN equals nothing, itself included, so it cannot go through the EXPECT_EQ loop above.
  EXPECT_TRUE(std::isnan(d.Find(SharedStringKey("h"))->AsFloat()));
  EXPECT_TRUE(std::isinf(d.Find(SharedStringKey("i"))->AsFloat()));
  EXPECT_STREQ(d.GetString(SharedStringKey("s")), "x");
  EXPECT_TRUE(d.Find(SharedStringKey("yes"))->IsBool() && d.GetBool(SharedStringKey("yes")));
  // The default of true makes a missing entry fail here; only a stored false passes.
  EXPECT_TRUE(d.Find(SharedStringKey("no"))->IsBool() && !d.GetBool(SharedStringKey("no"), true));
  EXPECT_EQ(d.Find(SharedStringKey("fn")), nullptr);  // no Dict form
  // Thirteen fields went in and the function was dropped, which leaves twelve.
  EXPECT_EQ(d.Count(), 12u);
}

TEST_F(ScriptTableDictTest, KeysAsTextAndNestedTables) {
  ASSERT_EQ(Run("t = { 'first', 'second', [2.5] = 'half', [-1] = 'neg', sub = { deep = { x = 1 } } }"), "ok");
  Dict d;
  ASSERT_TRUE(ToDict("t", d));
  EXPECT_STREQ(d.GetString(SharedStringKey("1")), "first");
  EXPECT_STREQ(d.GetString(SharedStringKey("2")), "second");
  EXPECT_STREQ(d.GetString(SharedStringKey("2.5")), "half");
  EXPECT_STREQ(d.GetString(SharedStringKey("-1")), "neg");
  Dict* sub = d.FindDict(SharedStringKey("sub"));
  ASSERT_NE(sub, nullptr);
  Dict* deep = sub->FindDict(SharedStringKey("deep"));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->GetInt64(SharedStringKey("x")), 1);
}

TEST_F(ScriptTableDictTest, FailuresClearOrStopAndLeaveTheStack) {
  Dict d;
  d.SetInt(SharedStringKey("stale"), 1);
  ASSERT_EQ(Run("bad = { [true] = 1 }  loop = { a = 1 }  loop.self = loop  notTable = 5"), "ok");
  // A key without a text form fails the whole conversion, while a value without a Dict form is
  // just skipped, as with fn above.
  EXPECT_FALSE(ToDict("bad", d));
  EXPECT_EQ(d.Find(SharedStringKey("stale")), nullptr);  // cleared first
  EXPECT_FALSE(ToDict("loop", d));                       // refers to itself: depth bound

  ScriptTable empty;
  d.SetInt(SharedStringKey("stale"), 1);
  EXPECT_FALSE(empty.ToDict(d));
  EXPECT_TRUE(d.Empty());
  lua_pushnumber(L, 5);
  // The handle keeps its own reference, so the number can be popped before ToDict looks at it and
  // refuses it.
  ScriptTable number = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  EXPECT_FALSE(number.ToDict(d));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTableDictTest, FromDictRoundTrip) {
  Dict src;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"name":"tank","hp":1200,"big":9007199254740992,"rate":0.25,
      "neg":-5,"on":true,"off":false,"none":null,"list":[10,"a",{"k":2},[1,2]],"obj":{"inner":{"x":-1.5}}})"),
                              src));
  const int top = lua_gettop(L);
  ScriptTable t = ScriptTable::FromDict(L, src);
  EXPECT_EQ(lua_gettop(L), top);
  ASSERT_TRUE(t.IsTable());
  t.Push();
  // Setting the global pops the table and lets the expressions below reach it. The first joins
  // "tank", 1200, the list length 4, "a", 2 and 2.
  lua_setglobal(L, "t");
  // The Lua view: arrays are 1..n, null is absent.
  EXPECT_EQ(Eval("t.name .. t.hp .. #t.list .. t.list[2] .. t.list[3].k .. t.list[4][2]"), "tank12004a22");
  EXPECT_EQ(Eval("t.none == nil and t.on == true and t.off == false"), "true");
  EXPECT_EQ(Eval("t.obj.inner.x"), "-1.5");

  Dict back;
  ASSERT_TRUE(t.ToDict(back));
  // Arrays come back as objects keyed "1".."n"; null entries are gone; the rest is the same.
  Dict expected;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"name":"tank","hp":1200,"big":9007199254740992,"rate":0.25,
      "neg":-5,"on":true,"off":false,"list":{"1":10,"2":"a","3":{"k":2},"4":{"1":1,"2":2}},
      "obj":{"inner":{"x":-1.5}}})"),
                              expected));
  // The two texts serve the failure message; the comparison itself is made on the Dicts.
  String a, b;
  back.WriteJson(a);
  expected.WriteJson(b);
  EXPECT_TRUE(Dict::Equals(back, expected)) << a.c_str() << "\n" << b.c_str();

  // And once more through Lua: a Dict without arrays or nulls survives unchanged.
  ScriptTable again = ScriptTable::FromDict(L, back);
  Dict twice;
  ASSERT_TRUE(again.ToDict(twice));
  EXPECT_TRUE(Dict::Equals(twice, back));

  // An empty Dict still gives a handle on a real table, not an empty handle.
  ScriptTable none = ScriptTable::FromDict(L, Dict());
  EXPECT_TRUE(none.IsTable());
  EXPECT_TRUE(none.IsEmpty());
}

}  // namespace
}  // namespace Core_Script_ScriptTableDict_test
