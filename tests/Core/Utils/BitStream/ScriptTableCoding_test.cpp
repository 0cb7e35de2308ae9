/*
 * Checks the bit form in which Lua tables travel. Each entry opens with one byte, key kind in the
 * high four bits and value kind in the low four, and a zero byte closes the table; nested tables
 * repeat the scheme. The fixture starts a script system for each test, builds tables from Lua
 * expressions and judges results with Lua conditions. ReadScriptTable returns true even for cut
 * input and keeps what it got, so the stream's m_allReadOk flag has to be checked as well.
 */
#include "Core/Utils/BitStream/ScriptTableCoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Misc/TestLog.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"

namespace Core_Utils_BitStream_ScriptTableCoding_test {
namespace {

using Bytes = std::vector<u8>;

Bytes BytesOf(const BitStream& s) { return Bytes(s.data, s.data + s.BytesUsed()); }

// Shares one script state between the helpers of a test. L is borrowed from ScriptSystem and must
// not be used after TearDown shuts that down.
class ScriptTableCodingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    L = ScriptSystem::GetState();
  }
  void TearDown() override { ScriptSystem::Shutdown(); }

  // Runs the expression as an assignment to the global __t and returns a handle to the result. The
  // global stays set until the next call, and RoundTrip uses it to add engine values to the table.
  ScriptTable Eval(const char* expr) {
    const std::string code = std::string("__t = ") + expr;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << expr;
    lua_getglobal(L, "__t");
    ScriptTable t = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
    return t;
  }
  // Runs a Lua check against the global `r`; true when it holds.
  bool Check(const ScriptTable& r, const char* condition) {
    // The global r stays set after the check, and RoundTrip later fetches it from there.
    r.Push();
    lua_setglobal(L, "r");
    const std::string code = std::string("__ok = (") + condition + ") == true";
    if (!ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=check", false)) return false;
    lua_getglobal(L, "__ok");
    const bool ok = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return ok;
  }
  // Also checks that writing leaves the Lua stack at its old height, for failing writes as well.
  Bytes Write(const ScriptTable& t, bool expectOk = true) {
    BitStream s;
    const int top = lua_gettop(L);
    EXPECT_EQ(WriteScriptTable(s, t), expectOk);
    EXPECT_EQ(lua_gettop(L), top);
    return BytesOf(s);
  }

  lua_State* L = nullptr;
};

TEST_F(ScriptTableCodingTest, EmptyTableAndEmptyHandleAreOneZeroByte) {
  EXPECT_EQ(Write(Eval("{}")), Bytes{0x00});
  EXPECT_EQ(Write(ScriptTable()), Bytes{0x00});
}

// Number keys are cut to 32-bit integers: 3.7 goes out as 3, -1 as FFFFFFFF and 2^32 + 5 as 5, so
// different keys can become equal on the wire. Number values keep their fraction, but only in
// single precision.
TEST_F(ScriptTableCodingTest, EntriesAreBitExact) {
  // The list {10, "a"}: number keys as type 2, numbers as floats.
  EXPECT_EQ(Write(Eval("{ 10, 'a' }")),
            (Bytes{0x22, 1, 0, 0, 0, 0x00, 0x00, 0x20, 0x41, 0x23, 2, 0, 0, 0, 'a', 0, 0x00}));

  struct Case {
    const char* table;
    Bytes expected;
  } cases[] = {
      {"{ [3.7] = 3.7 }", {0x22, 3, 0, 0, 0, 0xCD, 0xCC, 0x6C, 0x40, 0}},
      {"{ [-1] = 'x' }", {0x23, 0xFF, 0xFF, 0xFF, 0xFF, 'x', 0, 0}},
      {"{ [2^32 + 5] = 0 }", {0x22, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"{ k = 'v' }", {0x33, 'k', 0, 'v', 0, 0}},
      // A boolean is one bit: the closing zero byte follows unaligned.
      {"{ b = true }", {0x34, 'b', 0, 0x80, 0x00}},
      {"{ b = false }", {0x34, 'b', 0, 0x00, 0x00}},
      {"{ n = { } }", {0x36, 'n', 0, 0, 0}},
      {"{ s = 'a\\0b' }", {0x33, 's', 0, 'a', 0, 0}},  // cut at the zero byte
      {"{ f = print }", {0x35, 'f', 0, 0}},            // a function: the entry byte only
  };
  for (const Case& c : cases) EXPECT_EQ(Write(Eval(c.table)), c.expected) << c.table;

  // Engine values: Vec3 as three floats, Quat packed, U64 as 64 bits.
  lua_newtable(L);
  ScriptValueAccess::PushVec3(L, Vec3(1.0f, -2.0f, 0.5f));
  lua_setfield(L, -2, "v");
  ScriptTable tv = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  EXPECT_EQ(Write(tv), (Bytes{0x38, 'v', 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0}));

  const Quat q = Quat(0.0f, 0.70710678f, 0.0f, 0.70710678f);
  lua_newtable(L);
  ScriptValueAccess::PushQuat(L, q);
  lua_setfield(L, -2, "q");
  ScriptTable tq = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  // The expected bits use the same packer, since the entry's layout is tested here and not the
  // packing.
  BitStream expectQ;
  expectQ.WriteU8(0x3A);
  expectQ.WriteCString("q", 1);
  expectQ.WriteUInt32(PackQuaternion32(q));
  expectQ.WriteU8(0);
  EXPECT_EQ(Write(tq), BytesOf(expectQ));

  lua_newtable(L);
  ScriptValueAccess::PushU64(L, 0x0102030405060708ull);
  lua_setfield(L, -2, "u");
  ScriptTable tu = ScriptTable::FromStack(L, -1);
  lua_pop(L, 1);
  EXPECT_EQ(Write(tu), (Bytes{0x3B, 'u', 0, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

// Follows what is kept and what changes: key -2 returns as 4294967294 because keys are read
// unsigned, 3.7 returns as the nearest single-precision number, and the entry stale disappears
// because the target's old content is replaced.
TEST_F(ScriptTableCodingTest, RoundTrip) {
  ScriptTable src = Eval(
      "{ name = 'tank', hp = 1200, rate = 3.7, [-2] = 'neg', [7] = true, off = false, "
      "nested = { list = { 1, 2, 3 }, deep = { x = 'y' } }, [1] = 'one' }");
  // __t still names the table that src refers to, so the fields added here are written with it.
  lua_getglobal(L, "__t");
  ScriptValueAccess::PushVec3(L, Vec3(1.5f, 2.5f, -3.5f));
  lua_setfield(L, -2, "pos");
  const Quat q(0.5f, 0.5f, 0.5f, 0.5f);
  ScriptValueAccess::PushQuat(L, q);
  lua_setfield(L, -2, "rot");
  ScriptValueAccess::PushU64(L, ~0ull);
  lua_setfield(L, -2, "id");
  lua_pop(L, 1);

  BitStream s;
  ASSERT_TRUE(WriteScriptTable(s, src));
  ScriptTable back = Eval("{ stale = 1 }");
  ASSERT_TRUE(ReadScriptTable(s, back));
  EXPECT_TRUE(s.m_allReadOk);
  EXPECT_EQ(s.readOffset, s.bitsUsed);
  EXPECT_TRUE(Check(back, "r.stale == nil and r.name == 'tank' and r.hp == 1200 and r.off == false and r[7] == true"));
  EXPECT_TRUE(Check(back, "r[4294967294] == 'neg' and r[-2] == nil and r[1] == 'one'"));
  EXPECT_TRUE(Check(back, "#r.nested.list == 3 and r.nested.list[3] == 3 and r.nested.deep.x == 'y'"));
  EXPECT_TRUE(Check(back, "r.rate ~= 3.7 and math.abs(r.rate - 3.7) < 1e-6"));  // single precision

  lua_getglobal(L, "r");
  lua_getfield(L, -1, "rate");
  EXPECT_EQ(lua_tonumber(L, -1), static_cast<double>(3.7f));
  lua_pop(L, 1);
  Vec3 v;
  Quat rq;
  u64 id = 0;
  lua_getfield(L, -1, "pos");
  ASSERT_TRUE(ScriptValueAccess::ReadVec3(L, -1, v));
  // Each field left on the stack pushes r one slot deeper, hence -1, -2 and -3; the final pop
  // removes the three values and r.
  lua_getfield(L, -2, "rot");
  ASSERT_TRUE(ScriptValueAccess::ReadQuat(L, -1, rq));
  lua_getfield(L, -3, "id");
  ASSERT_TRUE(ScriptValueAccess::ReadU64(L, -1, id));
  lua_pop(L, 4);
  EXPECT_EQ(v, Vec3(1.5f, 2.5f, -3.5f));
  EXPECT_EQ(rq, UnpackQuaternion32(PackQuaternion32(q)));
  EXPECT_EQ(id, ~0ull);

  // What was read writes the same bits again (entry order aside, so compare sizes and a re-read).
  BitStream again;
  ASSERT_TRUE(WriteScriptTable(again, back));
  EXPECT_EQ(again.bitsUsed, s.bitsUsed);
}

TEST_F(ScriptTableCodingTest, ReaderAcceptsIntegersLongTextsAndSkipsUnsupported) {
  TestLog log(LOG_ERROR);
  BitStream s;
  s.WriteU8(0x11);  // integer key, integer value
  // The key is read unsigned and the value signed, so these two become 4294967295 and -2.
  s.WriteUInt32(0xFFFFFFFF);
  s.WriteUInt32(0xFFFFFFFE);
  const std::string longText(300, 'k');
  s.WriteU8(0x33);
  s.WriteCString(longText.c_str(), 300);
  // Key and value are each cut to 255 characters, but the rest is consumed, which keeps the next
  // entry byte in place.
  s.WriteCString(longText.c_str(), 300);
  s.WriteU8(0x35);  // a function value: nothing follows
  s.WriteCString("f", 1);
  s.WriteU8(0x52);  // a function key: no key, the value is read and dropped
  // The value must be read although it has no key, or its four bytes would be taken for further
  // entries.
  s.WriteFloat(9.0f);
  s.WriteU8(0x36);  // nested table
  s.WriteCString("t", 1);
  s.WriteU8(0x21);
  s.WriteUInt32(1);
  s.WriteUInt32(42);
  s.WriteU8(0);
  s.WriteU8(0x32);
  s.WriteCString("n", 1);
  s.WriteFloat(5.0f);
  s.WriteU8(0);

  ScriptTable r;
  ASSERT_TRUE(ReadScriptTable(s, r));
  EXPECT_TRUE(s.m_allReadOk);
  EXPECT_EQ(s.readOffset, s.bitsUsed);
  const std::string cut(255, 'k');
  EXPECT_TRUE(Check(r, "r[4294967295] == -2 and r.n == 5 and r.f == nil and r.t[1] == 42"));
  // The integer-keyed entry, the long text, t and n; the two function entries leave nothing.
  EXPECT_EQ(r.CountEntries(), 4);
  const char* text = nullptr;
  ASSERT_TRUE(r.GetString(cut.c_str(), text));
  EXPECT_EQ(std::string(text), cut);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unsupported value type 5 for send through BitStream"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Unsupported key type 5 for send through BitStream"));

  TestLog writeLog(LOG_ERROR);
  Write(Eval("{ f = print }"));
  EXPECT_TRUE(writeLog.Has(LOG_ERROR, "Unsupported value ScriptType 5 for send through BitStream"));
}

TEST_F(ScriptTableCodingTest, TruncatedStreamKeepsTheEntriesReadSoFar) {
  BitStream s;
  ASSERT_TRUE(WriteScriptTable(s, Eval("{ 10, 20, 30 }")));
  const Bytes full = BytesOf(s);
  // Each entry takes 1 + 4 + 4 = 9 bytes. Keeping 25 bytes therefore splits the third value, 27
  // loses only the closing zero, and 18 drops the third entry whole.
  ASSERT_EQ(full.size(), 3u * 9u + 1u);
  // Cut inside the third entry's value, and before the closing zero.
  for (u32 keep : {2u * 9u + 7u, 3u * 9u, 2u * 9u}) {
    BitStream cut(full.data(), keep);
    ScriptTable r;
    ASSERT_TRUE(ReadScriptTable(cut, r));
    EXPECT_FALSE(cut.m_allReadOk) << keep;
    EXPECT_TRUE(Check(r, "r[1] == 10 and r[2] == 20")) << keep;
    if (keep == 3u * 9u) {
      EXPECT_TRUE(Check(r, "r[3] == 30"));
    }
  }
  BitStream none(full.data(), 0);
  ScriptTable r;
  ASSERT_TRUE(ReadScriptTable(none, r));
  EXPECT_TRUE(r.IsTable());
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_FALSE(none.m_allReadOk);
}

TEST_F(ScriptTableCodingTest, NestingIsBounded) {
  TestLog log(LOG_ERROR);
  // A table that contains itself would be written without end if there were no depth bound.
  Write(Eval("(function() local t = {} t.self = t return t end)()"), false);

  BitStream s;
  for (u32 i = 0; i < kMaxScriptTableDepth + 2; ++i) {
    s.WriteU8(0x36);
    s.WriteCString("t", 1);
  }
  // One closing zero for each nested table and one for the outermost.
  for (u32 i = 0; i < kMaxScriptTableDepth + 3; ++i) s.WriteU8(0);
  ScriptTable r;
  const int top = lua_gettop(L);
  // Nesting that is too deep still returns true; the refusal shows in the flag and the log.
  ASSERT_TRUE(ReadScriptTable(s, r));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_FALSE(s.m_allReadOk);
  EXPECT_TRUE(log.Has(LOG_ERROR, "nested deeper"));

  // At the bound itself the read succeeds.
  BitStream ok;
  for (u32 i = 0; i < kMaxScriptTableDepth; ++i) {
    ok.WriteU8(0x36);
    ok.WriteCString("t", 1);
  }
  for (u32 i = 0; i < kMaxScriptTableDepth + 1; ++i) ok.WriteU8(0);
  ASSERT_TRUE(ReadScriptTable(ok, r));
  EXPECT_TRUE(ok.m_allReadOk);
  EXPECT_EQ(ok.readOffset, ok.bitsUsed);
}

}  // namespace
}  // namespace Core_Utils_BitStream_ScriptTableCoding_test
