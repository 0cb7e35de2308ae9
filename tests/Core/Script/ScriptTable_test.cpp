/*
 * Exercises the handles through which C++ reads, writes, copies and walks Lua tables, along with
 * the lower-level access to vectors, quaternions and 64-bit integers. Many tests read cfg, a table
 * the fixture builds in Lua before each test and releases afterwards. A reader that cannot deliver
 * a value returns false and leaves the caller's variable alone, so outputs are preset to values
 * that make an unwanted write visible. Stack heights are compared around groups of calls, because
 * a slot left behind would shift the indices of later code. Other tests cover references, shutdown
 * and the bar on script access during physics steps.
 */
#include "Core/Script/ScriptTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "Core/Script/ScriptStepBar.h"
#include "Core/Text/String.h"
#include "Core/Threading/ThreadRecord.h"
#include "../FileSystem/TempDir.h"
#include "ScriptFixture.h"

namespace Core_Script_ScriptTable_test {
namespace {

class ScriptTableTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    ASSERT_EQ(Run("cfg = { name = 'tank', speed = 12.75, neg = -3.9, text = '41', bad = '4x', on = true, off = false, "
                  "zero = 0, nested = { depth = 2 }, list = { 'a', 'b', 7 } }"),
              "ok");
    ASSERT_TRUE(sys->Globals().GetTable("cfg", cfg));
  }
  void TearDown() override {
    // The handle gives back its registry reference before the base class tears the script system
    // down.
    cfg.Release();
    ScriptFixture::TearDown();
  }
  ScriptTable cfg;
};

// A value outside the target type (NaN among them) is reported and refused: the caller's default stays.
TEST_F(ScriptTableTest, IntegerReadersRefuseValuesOutsideTheirType) {
  ASSERT_EQ(Run("limits = { max32 = 2147483647, over32 = 2147483648, min32 = -2147483648, under32 = -2147483649, "
                "maxu = 4294967295, overu = 4294967296, minus = -1, small = -0.5, big = 1e300, nan = 0/0, "
                "inf = 1/0, text = '4294967296', list = { 2147483648, 5, 0/0 } }"),
            "ok");
  ScriptTable t;
  ASSERT_TRUE(sys->Globals().GetTable("limits", t));
  struct Case {
    const char* key;
    bool intOk;
    i64 intValue;
    bool uintOk;
    i64 uintValue;
  };
  // A row with false expects the preset, -7 or 7, to survive. 2147483648 is one too many for i32
  // but fits u32. The fraction is cut off before the range check, so -0.5 becomes 0 and even the
  // unsigned reader takes it. Text is converted first and then held to the same range.
  const Case cases[] = {
      {"max32", true, 2147483647, true, 2147483647}, {"over32", false, -7, true, 2147483648u},
      {"min32", true, -2147483647 - 1, false, 7},    {"under32", false, -7, false, 7},
      {"maxu", false, -7, true, 4294967295u},        {"overu", false, -7, false, 7},
      {"minus", true, -1, false, 7},                 {"small", true, 0, true, 0},
      {"big", false, -7, false, 7},                  {"nan", false, -7, false, 7},
      {"inf", false, -7, false, 7},                  {"text", false, -7, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A new capture for each row keeps messages about earlier keys from satisfying this one.
    LogCapture log(LOG_ERROR);
    i32 i = -7;
    u32 u = 7;
    EXPECT_EQ(t.GetInt(c.key, i), c.intOk);
    EXPECT_EQ(i, c.intValue);
    EXPECT_EQ(t.GetUInt(c.key, u), c.uintOk);
    EXPECT_EQ(u, u32(c.uintValue));
    // One capture covers both readers, so the field's name must appear if either refused, and must
    // not appear if both accepted.
    EXPECT_EQ(log.Has(LOG_ERROR, std::string("field '") + c.key + "'"), !c.intOk || !c.uintOk);
  }
  ScriptTable list;
  ASSERT_TRUE(t.GetTable("list", list));
  LogCapture log(LOG_ERROR);
  i32 v = -7;
  // The index counts from 0, while the message names the Lua position, so index 0 is reported as
  // item [1].
  EXPECT_FALSE(list.GetIntAt(0, v));
  EXPECT_TRUE(log.Has(LOG_ERROR, "item [1] holds 2147483648"));
  EXPECT_TRUE(list.GetIntAt(1, v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(list.GetIntAt(2, v));
  // Still the 5 from the read before: a refused NaN does not touch the variable.
  EXPECT_EQ(v, 5);
  i64 wide = 0;
  EXPECT_TRUE(t.GetInt("overu", wide));  // the 64-bit reader holds it
  EXPECT_EQ(wide, 4294967296);
}

TEST_F(ScriptTableTest, ReadersConvertOrLeaveTheOutputUnchanged) {
  const int top = lua_gettop(L);
  struct IntCase {
    const char* key;
    bool ok;
    i32 value;
  } ints[] = {{"speed", true, 12}, {"neg", true, -3},      {"text", true, 41},   {"bad", false, -1},
              {"on", false, -1},   {"missing", false, -1}, {"nested", false, -1}};
  // Fractions are cut toward zero: 12.75 gives 12, and -3.9 gives -3 where rounding down would
  // give -4. Text counts if the whole of it is a number, so '41' is read and '4x' is not. Booleans
  // are not taken as 0 or 1.
  for (const IntCase& c : ints) {
    i32 v = -1;
    EXPECT_EQ(cfg.GetInt(c.key, v), c.ok) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  struct BoolCase {
    const char* key;
    bool ok;
    bool value;
  } bools[] = {
      {"on", true, true}, {"off", true, false}, {"zero", false, true}, {"name", false, true}, {"missing", false, true}};
  for (const BoolCase& c : bools) {
    // The preset is true, so "off" passes only if false was really written. Numbers and strings
    // are refused instead of following Lua's rule that they are true.
    bool v = true;
    EXPECT_EQ(cfg.GetBool(c.key, v), c.ok) << c.key;
    EXPECT_EQ(v, c.value) << c.key;
  }
  const char* s = "preset";
  EXPECT_TRUE(cfg.GetString("name", s));
  EXPECT_STREQ(s, "tank");
  EXPECT_TRUE(cfg.GetString("speed", s));  // a number as text
  EXPECT_STREQ(s, "12.75");
  EXPECT_EQ(Eval("type(cfg.speed)"), "number");  // the table keeps its number
  s = "preset";
  EXPECT_FALSE(cfg.GetString("on", s));
  EXPECT_STREQ(s, "preset");
  String copied;
  EXPECT_TRUE(cfg.GetString("name", copied));
  EXPECT_STREQ(copied.c_str(), "tank");
  f32 f = 0;
  EXPECT_TRUE(cfg.GetFloat("speed", f));
  EXPECT_FLOAT_EQ(f, 12.75f);
  // Several fields in one look: each read as GetFloat reads it, the others keep their values.
  const char* const keys[] = {"speed", "missing", "text", "bad", "on", "neg"};
  f32 many[6] = {-1, -1, -1, -1, -1, -1};
  // Bit n stands for keys[n]. "speed", "text" and "neg" sit at 0, 2 and 5, so the mask is 1 + 4 +
  // 32 = 0b100101.
  EXPECT_EQ(cfg.GetFloats(keys, 6, many), 0b100101u);
  EXPECT_FLOAT_EQ(many[0], 12.75f);
  EXPECT_FLOAT_EQ(many[1], -1.0f);
  EXPECT_FLOAT_EQ(many[2], 41.0f);
  EXPECT_FLOAT_EQ(many[3], -1.0f);
  EXPECT_FLOAT_EQ(many[4], -1.0f);
  EXPECT_FLOAT_EQ(many[5], -3.9f);
  EXPECT_EQ(ScriptTable().GetFloats(keys, 6, many), 0u) << "an empty handle reads nothing";
  EXPECT_EQ(lua_gettop(L), top) << "the stack is left as it was";

  ScriptTable nested;
  EXPECT_FALSE(cfg.GetTable("name", nested));
  // The failed read of a string as a table leaves the handle empty.
  EXPECT_FALSE(nested.IsValid());
  ASSERT_TRUE(cfg.GetTable("nested", nested));
  i32 depth = 0;
  EXPECT_TRUE(nested.GetInt("depth", depth));
  EXPECT_EQ(depth, 2);

  EXPECT_EQ(cfg.GetFieldType("list"), ScriptValueType::Table);
  EXPECT_EQ(cfg.GetFieldType("missing"), ScriptValueType::Nil);
  EXPECT_TRUE(cfg.IsNil("missing"));
  // A stored false is still a present key; only nil means absent.
  EXPECT_TRUE(cfg.HasKey("off"));

  ScriptTable list;
  ASSERT_TRUE(cfg.GetTable("list", list));
  EXPECT_EQ(list.Length(), 3);
  EXPECT_TRUE(list.GetStringAt(0, s));  // 0-based: Lua key 1
  EXPECT_STREQ(s, "a");
  i32 seven = 0;
  EXPECT_TRUE(list.GetIntAt(2, seven));
  EXPECT_EQ(seven, 7);
  // Index 3 is Lua key 4, one past the end of the three items.
  EXPECT_FALSE(list.GetStringAt(3, s));
  EXPECT_EQ(lua_gettop(L), top);  // every reader pops what it pushed
}

// Reads of keys a table lacks (the optional keys of a definition, read at every spawn) stop making
// strings once each key has missed once: the script heap stays where it is after a full collection.
TEST_F(ScriptTableTest, ReadsOfAbsentKeysStopAllocatingAfterTheFirstMiss) {
  const int top = lua_gettop(L);
  const char* keys[] = {"absent_radius", "absent_flag", "absent_name"};
  auto readAll = [&] {
    f32 f = 7.0f;
    bool b = false;
    EXPECT_FALSE(cfg.GetFloat(keys[0], f));
    EXPECT_FALSE(cfg.GetBool(keys[1], b));
    f32 out[2] = {};
    // Passing keys + 2 with a count of 1 reads just the third key, so the batch reader is covered
    // as well as the single ones.
    EXPECT_EQ(cfg.GetFloats(keys + 2, 1, out), 0u);
    EXPECT_EQ(f, 7.0f);
  };
  // The first round may allocate, once for each key. It runs before the measurement so that this
  // cost is not counted.
  readAll();
  lua_gc(L, LUA_GCCOLLECT, 0);
  // LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remaining bytes, so together they give
  // the exact heap size, and a single extra short string would show.
  const int heap = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
  for (int i = 0; i < 200; ++i) readAll();
  // No collection is requested before this second reading, so strings made and dropped by the 200
  // rounds are not swept away on purpose first.
  EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0), heap);
  f32 speed = 0.0f;
  EXPECT_TRUE(cfg.GetFloat("speed", speed));
  EXPECT_EQ(speed, 12.75f);
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptTableTest, Vec3FieldsReadOnlyAsVec3) {
  cfg.Push();
  // With the vector on top, cfg sits at -2. lua_setfield pops the vector, which leaves cfg for the
  // lua_pop after it.
  ScriptValueAccess::PushVec3(L, Vec3(1.5f, -2, 3));
  lua_setfield(L, -2, "axis");
  lua_pop(L, 1);
  const int top = lua_gettop(L);
  Vec3 v(9, 9, 9);
  EXPECT_TRUE(cfg.GetVec3("axis", v));
  EXPECT_EQ(v, Vec3(1.5f, -2, 3));
  // A number, a plain table and a missing key: none is turned into a vector, not even the number
  // by spreading it over the components.
  for (const char* other : {"speed", "nested", "missing"}) {
    Vec3 keep(9, 9, 9);
    EXPECT_FALSE(cfg.GetVec3(other, keep)) << other;
    EXPECT_EQ(keep, Vec3(9, 9, 9)) << other;
  }
  EXPECT_EQ(lua_gettop(L), top);
}

// While a physics step runs the state is the main thread's alone (the step on a worker), or nobody's
// (the step on the main thread); bars nest, and a table read where the bar holds traps.
TEST_F(ScriptTableTest, APhysicsStepBarsTheStateFromEveryThreadButTheMain) {
  const u32 savedMain = MainThreadId;
  // The check depends on which thread counts as main, so the thread running the test takes that
  // role until the end, when the saved value goes back for later tests.
  MainThreadId = CurrentThreadId();
  // Asks from a freshly started thread. The join comes before the result is read, so the two
  // threads do not race on it.
  auto elsewhere = [] {
    bool allowed = true;
    std::thread t([&] { allowed = ScriptEntryAllowed(); });
    t.join();
    return allowed;
  };
  EXPECT_TRUE(ScriptEntryAllowed());
  EXPECT_TRUE(elsewhere());
  {
    // False means the step runs on a worker: the main thread may still enter, and other threads
    // may not.
    ScriptStepBar worker(false);
    EXPECT_TRUE(ScriptEntryAllowed()) << "the main thread steps the collector meanwhile";
    EXPECT_FALSE(elsewhere());
    f32 speed = 0.0f;
    EXPECT_TRUE(cfg.GetFloat("speed", speed));
    {
      // True means the step runs on the main thread itself, so that thread is shut out as well.
      ScriptStepBar inlineStep(true);
      EXPECT_FALSE(ScriptEntryAllowed());
      EXPECT_TRAP(cfg.GetFloat("speed", speed));
    }
    // Ending the inner bar brings back the outer one's rule, not free access: the main thread may
    // enter again while others must still wait.
    EXPECT_TRUE(ScriptEntryAllowed());
    EXPECT_FALSE(elsewhere());
  }
  EXPECT_TRUE(elsewhere());
  MainThreadId = savedMain;
}

TEST_F(ScriptTableTest, EmptyHandlesReadAsAbsentAndNullKeysTrap) {
  ScriptTable empty;
  i32 v = 5;
  bool b = true;
  const char* s = "x";
  ScriptTable out;
  EXPECT_FALSE(empty.GetInt("a", v));
  EXPECT_FALSE(empty.GetBool("a", b));
  EXPECT_FALSE(empty.GetString("a", s));
  EXPECT_FALSE(empty.GetTable("a", out));
  EXPECT_TRUE(empty.IsNil("a"));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(b);
  EXPECT_STREQ(s, "x");
  // A null key is treated as a programming mistake and traps, unlike a missing key, which merely
  // reads as absent.
  EXPECT_TRAP(cfg.GetInt(nullptr, v));
  // With no table to look at, the question has no answer, so IsEmpty traps where the readers above
  // return false.
  EXPECT_TRAP(empty.IsEmpty());
  // A handle on a non-table reads nothing.
  lua_pushnumber(L, 3);
  ScriptTable number = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  // Valid means that the handle refers to some value, not that the value is a table.
  EXPECT_TRUE(number.IsValid());
  EXPECT_FALSE(number.GetInt("a", v));
  lua_pushnil(L);
  // Nil is the exception: a handle made from it is empty.
  EXPECT_FALSE(ScriptTable::FromStack(L).IsValid());
  lua_pop(L, 1);
}

TEST_F(ScriptTableTest, HandlesCopyMoveAndRelease) {
  ScriptTable t = ScriptTable::CreateTable(L);
  ASSERT_TRUE(t.IsValid());
  EXPECT_TRUE(t.IsEmpty());
  t.SetNumber("n", 3);
  t.SetString("s", "text");
  t.SetBool("b", true);
  EXPECT_FALSE(t.IsEmpty());
  EXPECT_EQ(t.CountEntries(), 3);
  // Length looks at the array part 1..n, which this table lacks, while CountEntries counts pairs
  // of whatever key.
  EXPECT_EQ(t.Length(), 0);

  ScriptTable copy(t);
  EXPECT_NE(copy.Ref(), t.Ref());  // its own reference
  // Releasing the original must not disturb the copy, because each handle has its own registry
  // slot that keeps the table alive.
  t.Release();
  EXPECT_FALSE(t.IsValid());
  i32 n = 0;
  EXPECT_TRUE(copy.GetInt("n", n));  // the value lives on through the copy
  EXPECT_EQ(n, 3);
  copy.SetString("s", nullptr);  // null text stores nil
  EXPECT_TRUE(copy.IsNil("s"));

  ScriptTable moved(std::move(copy));
  // A move hands over the reference, so the source is left empty instead of sharing a slot that
  // both would later release.
  EXPECT_FALSE(copy.IsValid());
  EXPECT_TRUE(moved.GetInt("n", n));
  ScriptTable assigned;
  assigned = moved;
  // An assignment that released its old reference before copying would empty the handle when both
  // sides are the same object.
  ScriptTable& self = assigned;
  assigned = self;  // assignment to itself keeps the reference
  EXPECT_TRUE(assigned.IsValid());
  // Assigning an empty handle drops the reference held so far, and assigned is unaffected.
  moved = ScriptTable();
  EXPECT_FALSE(moved.IsValid());
  EXPECT_TRUE(assigned.GetInt("n", n));

  // Through the globals: a table stored and read back by name.
  sys->Globals().SetTable("made", assigned);
  EXPECT_EQ(Eval("made.n"), "3");
  sys->Globals().SetNil("made");
  EXPECT_EQ(Eval("made"), "nil");

  // References are returned: many copies leave the registry as it was.
  auto registrySize = [&] {
    int count = 0;
    // A nil key starts the walk; each lua_next then replaces the key with the next one and pushes
    // its value.
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
      count += lua_type(L, -1) != LUA_TNUMBER;  // released slots hold free-list links
      lua_pop(L, 1);
    }
    return count;
  };
  const int before = registrySize();
  // Each round makes two copies and then points one at another table, so both destruction and
  // reassignment must return their slots.
  for (int i = 0; i < 50; ++i) {
    ScriptTable c(assigned);
    ScriptTable d = c;
    d = cfg;
  }
  EXPECT_EQ(registrySize(), before);
}

TEST_F(ScriptTableTest, HandlesOutlivingTheStateAreHarmless) {
  ScriptTable t = ScriptTable::CreateTable(L);
  ScriptSystem::Shutdown();
  t.Release();  // forgets its reference; the state is gone
  EXPECT_FALSE(t.IsValid());
  // A new system is started so that TearDown finds one. The fixture's sys and L still point into
  // the old one and have to be fetched again.
  ASSERT_TRUE(ScriptSystem::Create());
  sys = ScriptSystem::Get();
  L = sys->State();
  // This handle was made in the state that is gone, so it is emptied before TearDown and not
  // carried into the new one.
  cfg = ScriptTable();
}

TEST_F(ScriptTableTest, IteratorWalksEveryPairAndRestoresTheStack) {
  ASSERT_EQ(Run("mixed = { 10, 20, x = 'ex', [true] = 1, y = { } }"), "ok");
  ScriptTable mixed;
  ASSERT_TRUE(sys->Globals().GetTable("mixed", mixed));
  const int top = lua_gettop(L);
  std::map<std::string, int> seen;  // key text → raw lua_type of the value
  int others = 0;
  {
    ScriptTableIterator it(mixed);
    for (bool more = it.Begin(); more; more = it.Next()) {
      // While it stands on a pair, the iterator occupies four stack slots; code in the loop must
      // leave these in place.
      EXPECT_EQ(lua_gettop(L), top + 4);
      const char* key = nullptr;
      // lua_next needs the original key to continue. Turning the key 1 into "1" in its own slot
      // would break the walk, so the text has to come from elsewhere.
      if (it.GetKeyString(key))
        seen[key] = it.GetValueLuaType();  // converting the number key must not break the walk
      else
        ++others;
    }
    // Reaching the end clears the slots at once, while the iterator object still exists.
    EXPECT_EQ(lua_gettop(L), top);
  }
  EXPECT_EQ(others, 1);  // the boolean key
  std::map<std::string, int> expected = {{"1", LUA_TNUMBER}, {"2", LUA_TNUMBER}, {"x", LUA_TSTRING}, {"y", LUA_TTABLE}};
  EXPECT_EQ(seen, expected);

  ScriptTable empty = ScriptTable::CreateTable(L);
  ScriptTableIterator none(empty);
  // With no pair to stand on, Begin returns false and leaves nothing on the stack.
  EXPECT_FALSE(none.Begin());
  EXPECT_EQ(lua_gettop(L), top);

  // Leaving early restores the stack too; values read while current.
  {
    ScriptTable list;
    ASSERT_TRUE(cfg.GetTable("nested", list));
    ScriptTableIterator it(list);
    // The iterator is dropped while it still stands on a pair, so clearing the stack falls to its
    // destructor.
    ASSERT_TRUE(it.Begin());
    i64 v = 0;
    EXPECT_TRUE(it.GetValueInt(v));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(it.GetValueType(), ScriptValueType::Number);
  }
  EXPECT_EQ(lua_gettop(L), top);
}

// Pushes one value of each tagged kind. The scripts below receive all four although the function
// returns 0, so that number is not a count of results.
i32 Vectors(ScriptArgs& a) {
  // The fourth component is 7 on purpose: the read further down expects 0 there, which shows that
  // it does not pass through.
  ScriptValueAccess::PushVec3(a.L, {1, 2, 3, 7});
  ScriptValueAccess::PushVec2(a.L, {4, 5});
  ScriptValueAccess::PushQuat(a.L, {0, 0, 0, 1});
  ScriptValueAccess::PushU64(a.L, 0xFFFFFFFFFFFFFFFFull);
  return 0;
}

TEST_F(ScriptTableTest, ValueTypesAndAccess) {
  sys->RegisterFunction({"Vectors", "", "", &Vectors});
  ASSERT_EQ(Run("v3, v2, q, big = Vectors()"), "ok");
  struct Case {
    const char* expr;
    ScriptValueType type;
  } cases[] = {{"1.5", ScriptValueType::Number},      {"'s'", ScriptValueType::String},
               {"false", ScriptValueType::Boolean},   {"print", ScriptValueType::Function},
               {"{}", ScriptValueType::Table},        {"nil", ScriptValueType::Nil},
               {"v3", ScriptValueType::Vec3},         {"v2", ScriptValueType::Vec2},
               {"q", ScriptValueType::Quat},          {"big", ScriptValueType::U64},
               {"newproxy()", ScriptValueType::None}, {"coroutine.create(function() end)", ScriptValueType::None}};
  // Each expression is compiled as a chunk that returns it and called for one result, which is
  // then examined at the top of the stack. Userdata without a known tag and coroutines come out as
  // None.
  for (const Case& c : cases) {
    std::string code = std::string("return ") + c.expr;
    ASSERT_TRUE(sys->LoadChunk("expr", code.c_str()));
    ASSERT_TRUE(sys->PCall("expr", 0, 1)) << sys->LastError();
    EXPECT_EQ(GetScriptValueType(L, -1), c.type) << c.expr;
    lua_pop(L, 1);
  }
  // The stack is empty here, so slot 1 holds no value at all, which is told apart from a stored
  // nil.
  EXPECT_EQ(GetScriptValueType(L, 1), ScriptValueType::None);  // no value at the slot

  lua_getglobal(L, "v3");
  Vec3 v{};
  ASSERT_TRUE(ScriptValueAccess::ReadVec3(L, -1, v));
  EXPECT_EQ(v.x + v.y + v.z, 6);
  EXPECT_EQ(v.w, 0);  // written 0
  u64 big = 0;
  // The value on top is the 3-vector. A reader checks the tag before it takes the bytes, so a
  // value of another kind is refused.
  EXPECT_FALSE(ScriptValueAccess::ReadU64(L, -1, big));  // another tag
  lua_pop(L, 1);
  lua_getglobal(L, "big");
  ASSERT_TRUE(ScriptValueAccess::ReadU64(L, -1, big));
  // A Lua number is a double with 53 bits of precision and could not hold 64 set bits, so equality
  // shows that the value travelled as its own type.
  EXPECT_EQ(big, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(ScriptValueAccess::HasTag(L, -1, ScriptTag::kU64));
  lua_pop(L, 1);
  lua_getglobal(L, "q");
  Quat q(9, 9, 9, 9);
  ASSERT_TRUE(ScriptValueAccess::ReadQuat(L, -1, q));
  EXPECT_EQ(q, Quat::Identity());
  Vec2 v2;
  EXPECT_FALSE(ScriptValueAccess::ReadVec2(L, -1, v2));
  lua_pop(L, 1);
  lua_getglobal(L, "v2");
  ASSERT_TRUE(ScriptValueAccess::ReadVec2(L, -1, v2));
  EXPECT_EQ(v2, Vec2(4, 5));
  lua_pop(L, 1);

  lua_pushstring(L, "2.5");
  double d = 0;
  EXPECT_TRUE(ScriptValueAccess::ReadNumber(L, -1, d));
  EXPECT_EQ(d, 2.5);
  lua_pushboolean(L, 1);
  // Text that reads as a number is accepted just above, but a boolean is not.
  EXPECT_FALSE(ScriptValueAccess::ReadNumber(L, -1, d));
  lua_pop(L, 2);

  lua_newtable(L);
  lua_pushstring(L, "v");
  // The value to store is on top and the table below it at -2. SetField removes the value, so the
  // same index is right for the next call.
  ScriptValueAccess::SetField(L, -2, "k");
  lua_pushnumber(L, 9);
  ScriptValueAccess::SetField(L, -2, 1.0);
  lua_pushnumber(L, 9);
  // Plain Lua raises an error for a NaN key. The value must be popped even though nothing is
  // stored, or the setglobal below would take it instead of the table.
  ScriptValueAccess::SetField(L, -2, 0.0 / 0.0);  // a NaN key stores nothing, raises nothing
  lua_setglobal(L, "assigned");
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Eval("assigned.k .. assigned[1]"), "v9");
}

// An array's element reads as a 2-vector when it is a vector value or a table of exactly two numbers
// (how definitions write one); anything else is refused and the caller's value stays.
TEST_F(ScriptTableTest, Vec2ElementsAreVectorsOrPairsOfNumbers) {
  sys->RegisterFunction({"Vectors", "", "", &Vectors});
  // Lua discards the two further results of Vectors(). The items after the first two are near
  // misses: too few or too many numbers, text in either place, a plain number, a 3-vector, and
  // named fields in place of positions.
  ASSERT_EQ(Run("v3, v2 = Vectors() pairs2 = { { 10, -2.5 }, v2, { 1 }, { 1, 2, 3 }, { 'a', 2 }, { 1, '2' }, 7, v3, "
                "{ x = 1, y = 2 } }"),
            "ok");
  ScriptTable list;
  ASSERT_TRUE(sys->Globals().GetTable("pairs2", list));
  const int top = lua_gettop(L);
  Vec2 v(-1, -1);
  ASSERT_TRUE(list.GetVec2At(0, v));
  EXPECT_FLOAT_EQ(v.x, 10.0f);
  EXPECT_FLOAT_EQ(v.y, -2.5f);
  ASSERT_TRUE(list.GetVec2At(1, v));
  EXPECT_FLOAT_EQ(v.x, 4.0f);
  EXPECT_FLOAT_EQ(v.y, 5.0f);
  // The list has nine items, so index 8 is the last and index 9 reads past the end. The pair { 1,
  // '2' } is refused although GetInt accepts text such as '41': here both elements must be real
  // numbers.
  for (i32 i = 2; i <= 9; ++i) {
    Vec2 kept(-1, -1);
    EXPECT_FALSE(list.GetVec2At(i, kept)) << "element " << i + 1;
    EXPECT_FLOAT_EQ(kept.x, -1.0f) << "element " << i + 1;
    EXPECT_FLOAT_EQ(kept.y, -1.0f) << "element " << i + 1;
  }
  EXPECT_EQ(lua_gettop(L), top) << "every read leaves the stack as it found it";
}

}  // namespace
}  // namespace Core_Script_ScriptTable_test
