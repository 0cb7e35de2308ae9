/*
 * Sends Lua tables through the writing and reading halves of the delta coder and checks the bits
 * on the wire, the coders' flags and the copies each side keeps. A table starts as constructor
 * text run in the fixture's Lua state and is compared again as text, so separate table objects can
 * be matched by content. The multi-record tests call Sides::Send and then Sides::Next, which turns
 * the copies just made into the next record's baselines, so a mistake in one step shows up in
 * later ones. Other tests build baselines and wires by hand to reach cut streams, unwritable
 * tables and failing script functions.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../Script/ScriptFixture.h"
#include "../../Script/SysTableText.h"
#include "../../Script/TestSysLua.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Core_Utils_BitStream_BitStreamDeltaScriptTable_test {
namespace {

using bitstreamtest::BitText;

class DeltaScriptTableTest : public ScriptFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first because the chunk and the text helper both need sys. A failed
    // chunk ends SetUp here, before the helper is bound.
    ScriptFixture::SetUp();
    ASSERT_TRUE(sys->RunScriptChunk(TestSysLua().c_str(), "=sys", false)) << sys->LastError();
    text.Bind(sys);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, while the script system the helper was bound to is
    // still up.
    text.Release();
    ScriptFixture::TearDown();
  }
  // Evaluates the expression by assigning it to the global __v and takes the handle while the
  // value is on the Lua stack; the pop then restores the stack height. Each call overwrites __v.
  ScriptTable Table(const std::string& expr) {
    EXPECT_EQ(Run(("__v = " + expr).c_str()), "ok") << expr;
    lua_getglobal(L, "__v");
    ScriptTable t = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
    return t;
  }
  // The table as constructor text in a fixed order (NaN as 0/0).
  std::string Text(const ScriptTable& t) { return text(t); }
  std::string Text(const std::string& expr) { return Text(Table(expr)); }
  // The table a stream holds at bit `from`.
  std::string TextAt(const BitStream& s, u32 from) {
    // A second stream over the same bytes leaves the read position of s alone. The byte count is
    // rounded up to whole bytes, so the exact bit length is set afterwards.
    BitStream view(s.data, s.BytesUsed());
    view.bitsUsed = s.bitsUsed;
    view.readOffset = from;
    ScriptTable t;
    ReadScriptTable(view, t);
    EXPECT_TRUE(view.m_allReadOk);
    return Text(t);
  }
  // Matches the level and the whole text against everything collected since errors was last
  // cleared, so a test that expects the same message twice has to clear in between.
  bool Logged(u32 level, const std::string& text) const {
    for (auto& e : errors)
      if (e.first == level && e.second == text) return true;
    return false;
  }

  SysTableText text;
};

// One entity's records on both sides: each record codes a table between two integers, and each
// side's copy becomes its next baseline.
struct Sides {
  // Each side has its own baseline, so a writer and reader that drift apart are noticed instead of
  // sharing one stream.
  BitStream writerBase, readerBase;
  bool haveBaseline = false;

  // The coders are given the addresses of this record's streams, so a record has to stay in place
  // while they are in use. A new one is made for each step, with empty wire and copies.
  struct Record {
    BitStream wire, writerCopy, readerCopy;
    BitStreamDelta writer, reader;
    ScriptTable received;
    bool readOk = false;
  };
  void Send(Record& r, const ScriptTable& t) {
    // Coding a record moves the read position of its baseline, so both start again from bit 0.
    writerBase.readOffset = readerBase.readOffset = 0;
    // The arguments are baseline, copy, output and input. The writer has no input and the reader
    // no output; they meet in r.wire, which is written completely before it is read.
    r.writer = BitStreamDelta(haveBaseline ? &writerBase : nullptr, &r.writerCopy, &r.wire, nullptr);
    r.reader = BitStreamDelta(haveBaseline ? &readerBase : nullptr, &r.readerCopy, nullptr, &r.wire);
    r.writer.WriteUInt32(7);
    r.writer.WriteScriptTable(t);
    // The 9 reads back correctly only if the table's reader consumed exactly the bits its writer
    // produced.
    r.writer.WriteUInt32(9);
    EXPECT_EQ(r.reader.ReadUInt32(), 7u);
    r.readOk = r.reader.ReadScriptTable(r.received);
    EXPECT_EQ(r.reader.ReadUInt32(), 9u);
  }
  // After the swap the record no longer holds the new copies, so checks on them have to come
  // before this call.
  void Next(Record& r) {
    writerBase.Swap(r.writerCopy);
    readerBase.Swap(r.readerCopy);
    haveBaseline = true;
  }
};

TEST_F(DeltaScriptTableTest, RecordsCarryOnlyTheDifference) {
  // The order of the steps matters: each table is coded against what the step before left on both
  // sides.
  struct Step {
    const char* name;
    const char* table;
    const char* received;  // as the reader holds it; null when it is the table itself
    bool changed;
  } steps[] = {
      {"first, without a baseline", "{ a = 1, b = 'x', n = { c = true, d = { 1, 2 } } }", nullptr, true},
      {"unchanged", "{ a = 1, b = 'x', n = { c = true, d = { 1, 2 } } }", nullptr, false},
      {"removed keys", "{ a = 1, n = { c = true } }", nullptr, true},
      {"nested change", "{ a = 1, n = { c = false, e = 'new' } }", nullptr, true},
      {"value becomes table", "{ a = { 5 }, n = { c = false, e = 'new' } }", nullptr, true},
      {"emptied", "{}", nullptr, true},
      {"still empty", "{}", nullptr, false},
      // The form carries 32-bit floats and 255-byte texts: what arrives is what both copies hold,
      // so sending the same table again is no change.
      {"inexact values", "{ f = 0.1, s = string.rep('y', 300) }",
       "{ f = 0.10000000149011612, s = string.rep('y', 255) }", true},
      {"inexact values again", "{ f = 0.1, s = string.rep('y', 300) }",
       "{ f = 0.10000000149011612, s = string.rep('y', 255) }", false},
      {"nan", "{ k = 0/0 }", nullptr, true},
      {"nan again", "{ k = 0/0 }", nullptr, false},
  };
  Sides sides;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Sides::Record r;
    sides.Send(r, Table(s.table));
    EXPECT_FALSE(r.writer.failed);
    EXPECT_TRUE(r.readOk);
    EXPECT_FALSE(r.reader.failed);
    EXPECT_EQ(r.writer.changed, s.changed);
    EXPECT_EQ(r.reader.changed, s.changed);
    EXPECT_EQ(r.wire.readOffset, r.wire.bitsUsed);
    const std::string want = Text(s.received ? s.received : s.table);
    EXPECT_EQ(Text(r.received), want);
    if (sides.haveBaseline && !s.changed) {
      // The integers 7 and 9 are the same in every record, so each costs one 0 bit, and the
      // unchanged table adds the third.
      EXPECT_EQ(r.wire.bitsUsed, 3u);  // three changed bits
    }
    // Both copies hold the received table, at the same place and of the same length.
    EXPECT_EQ(r.writerCopy.bitsUsed, r.readerCopy.bitsUsed);
    // Copies hold values in plain form, so the leading integer fills bits 0 to 31 and the table
    // starts at bit 32.
    EXPECT_EQ(TextAt(r.writerCopy, 32), want);
    EXPECT_EQ(TextAt(r.readerCopy, 32), want);
    sides.Next(r);
  }
}

// Removed keys travel as 32-bit float values: a key the float holds exactly goes as before, a
// difference that removes one it cannot hold is refused (and said so) rather than removing another.
TEST_F(DeltaScriptTableTest, RemovalKeysPastTheFloatRangeAreRefused) {
  // As a 32-bit float 16777217 becomes 16777216, so sending its removal would delete 'c', which is
  // still wanted. In a refused step the received text is therefore the table from the step before,
  // and the following step is coded against that one.
  struct Step {
    const char* name;
    const char* table;
    const char* received;
    bool changed;
    bool refused;
  } steps[] = {
      {"first", "{ [5] = 'b', [16777216] = 'c', [16777217] = 'a', n = { [4294967295] = 1, [7] = 2 } }", nullptr,
       true, false},
      {"removes a key the float holds", "{ [16777216] = 'c', [16777217] = 'a', n = { [4294967295] = 1, [7] = 2 } }",
       nullptr, true, false},
      {"removes one past 2^24", "{ [16777216] = 'c', n = { [4294967295] = 1, [7] = 2 } }",
       "{ [16777216] = 'c', [16777217] = 'a', n = { [4294967295] = 1, [7] = 2 } }", false, true},
      {"a nested one past 2^24", "{ [16777216] = 'c', [16777217] = 'a', n = { [7] = 2 } }",
       "{ [16777216] = 'c', [16777217] = 'a', n = { [4294967295] = 1, [7] = 2 } }", false, true},
      {"removes 2^24 itself", "{ [16777217] = 'a', n = { [4294967295] = 1, [7] = 2 } }", nullptr, true, false},
  };
  Sides sides;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // A message left by an earlier step would otherwise count for this one.
    errors.clear();
    Sides::Record r;
    sides.Send(r, Table(s.table));
    EXPECT_FALSE(r.writer.failed);
    EXPECT_TRUE(r.readOk);
    EXPECT_EQ(r.writer.changed, s.changed);
    const std::string want = Text(s.received ? s.received : s.table);
    EXPECT_EQ(Text(r.received), want);
    EXPECT_EQ(TextAt(r.writerCopy, 32), want);
    EXPECT_EQ(TextAt(r.readerCopy, 32), want);
    bool logged = false;
    for (auto& e : errors)
      logged |= e.first == LOG_ERROR && e.second.find("which the table form cannot carry") != std::string::npos;
    EXPECT_EQ(logged, s.refused);
    sides.Next(r);
  }
}

TEST_F(DeltaScriptTableTest, TheWireHoldsTheDifferenceTable) {
  BitStream base, copy, wire;
  WriteScriptTable(base, Table("{ keep = 1, gone = 'x' }"));
  BitStreamDelta w(&base, &copy, &wire, nullptr);
  w.WriteScriptTable(Table("{ keep = 1 }"));
  // Only 'gone' differs, so the wire is a 1 bit followed by a table that lists the key under
  // _remove; 'keep' is equal and does not appear.
  BitStream expected;
  expected.WriteOne();
  WriteScriptTable(expected, Table("{ _remove = { 'gone' } }"));
  EXPECT_EQ(BitText(wire), BitText(expected));
  EXPECT_TRUE(w.changed);
}

TEST_F(DeltaScriptTableTest, EmptyHandlesAndOtherValuesAreEmptyTables) {
  for (const char* value : {"nil", "5", "'text'"}) {
    SCOPED_TRACE(value);
    // The nil case uses a handle that was never given a table; the other two wrap a number and a
    // text.
    ScriptTable handle = std::string(value) == "nil" ? ScriptTable() : Table(value);
    BitStream copy, wire;
    BitStreamDelta plain(nullptr, &copy, &wire, nullptr);
    plain.WriteScriptTable(handle);
    EXPECT_FALSE(plain.failed);
    EXPECT_EQ(BitText(wire), "00000000");
    EXPECT_EQ(BitText(copy), "00000000");

    BitStream base, copy2, wire2;
    // One zero byte is the plain form of the empty table, so against this baseline the same
    // handles cost a single 0 bit.
    base.WriteU8(0);
    BitStreamDelta delta(&base, &copy2, &wire2, nullptr);
    delta.WriteScriptTable(handle);
    EXPECT_EQ(BitText(wire2), "0");
    EXPECT_FALSE(delta.changed);
  }
}

TEST_F(DeltaScriptTableTest, FailuresAreLoggedAndMarkTheRecord) {
  const char* kReadFailed = "BitStreamDelta::OnReadFailed()";
  const char* kWriteFailed = "BitStreamDelta::OnWriteFailed()";
  {
    SCOPED_TRACE("baseline ends inside the table while writing");
    BitStream base, copy, wire;
    WriteScriptTable(base, Table("{ a = 1 }"));
    // Dropping the last byte from the bit count makes the table end early without touching its
    // data.
    base.bitsUsed -= 8;
    BitStreamDelta w(&base, &copy, &wire, nullptr);
    w.WriteScriptTable(Table("{ a = 2 }"));
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(wire.bitsUsed, 0u);
    EXPECT_TRUE(Logged(LOG_FATAL, kWriteFailed));
  }
  {
    SCOPED_TRACE("a table that cannot be written");
    errors.clear();
    BitStream copy, wire;
    BitStreamDelta w(nullptr, &copy, &wire, nullptr);
    // A table that contains itself has no finite written form.
    w.WriteScriptTable(Table("(function() local t = {} t.self = t return t end)()"));
    EXPECT_TRUE(w.failed);
    EXPECT_EQ(wire.bitsUsed, 0u);
    EXPECT_TRUE(Logged(LOG_FATAL, kWriteFailed));
  }
  {
    SCOPED_TRACE("difference cut short");
    errors.clear();
    BitStream base, copy, wire, readerCopy;
    WriteScriptTable(base, Table("{ a = 1 }"));
    BitStreamDelta w(&base, &copy, &wire, nullptr);
    w.WriteScriptTable(Table("{ a = 1, b = 'two' }"));
    ASSERT_TRUE(w.changed);
    // The changed bit survives the cut; the end of the difference table does not.
    wire.bitsUsed -= 8;
    // The writer has already read through this baseline, and the reader uses the same one.
    base.readOffset = 0;
    BitStreamDelta r(&base, &readerCopy, nullptr, &wire);
    // The old content has to go even though the read fails: the output ends up as the baseline's
    // table.
    ScriptTable out = Table("{ stale = true }");
    EXPECT_FALSE(r.ReadScriptTable(out));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(Text(out), Text("{ a = 1 }"));
    EXPECT_EQ(readerCopy.bitsUsed, 0u);
    EXPECT_TRUE(Logged(LOG_FATAL, kReadFailed));
  }
  {
    SCOPED_TRACE("baseline cut short while reading");
    errors.clear();
    BitStream base, copy, wire;
    WriteScriptTable(base, Table("{ a = 1 }"));
    base.bitsUsed -= 8;
    // A 0 bit says unchanged, so the input is sound and the failure can only come from the
    // baseline.
    wire.WriteZero();
    BitStreamDelta r(&base, &copy, nullptr, &wire);
    ScriptTable out;
    EXPECT_FALSE(r.ReadScriptTable(out));
    EXPECT_TRUE(r.failed);
    EXPECT_TRUE(Logged(LOG_FATAL, kReadFailed));
  }
  {
    SCOPED_TRACE("no input without a baseline");
    errors.clear();
    BitStreamDelta r;
    ScriptTable out;
    EXPECT_FALSE(r.ReadScriptTable(out));
    EXPECT_TRUE(r.failed);
  }
  {
    SCOPED_TRACE("changed bit past the end of the input");
    errors.clear();
    BitStream base, copy, wire;
    WriteScriptTable(base, Table("{ a = 1 }"));
    // The wire is empty. A missing changed bit counts as unchanged, so the baseline's table is
    // taken and copied without a failure.
    BitStreamDelta r(&base, &copy, nullptr, &wire);
    ScriptTable out;
    EXPECT_TRUE(r.ReadScriptTable(out));
    EXPECT_FALSE(r.failed);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(Text(out), Text("{ a = 1 }"));
    EXPECT_EQ(BitText(copy), BitText(base));
  }
}

TEST_F(DeltaScriptTableTest, ScriptFailuresKeepTheTwoCopiesTogether) {
  // The writer cannot diff: nothing changes on either side.
  BitStream base, copy, wire, readerCopy;
  WriteScriptTable(base, Table("{ a = 1 }"));
  // The function is parked in a Lua global so that the second half can put it back.
  ASSERT_EQ(Run("saved = sys.GetTableDiff; sys.GetTableDiff = nil"), "ok");
  BitStreamDelta w(&base, &copy, &wire, nullptr);
  w.WriteScriptTable(Table("{ a = 2 }"));
  EXPECT_FALSE(w.failed);
  EXPECT_FALSE(w.changed);
  EXPECT_EQ(BitText(wire), "0");
  EXPECT_EQ(BitText(copy), BitText(base));
  EXPECT_TRUE(Logged(LOG_FATAL, "failed to call script method sys.GetTableDiff()"));

  // The reader cannot apply: the record fails and keeps the old table.
  ASSERT_EQ(Run("sys.GetTableDiff = saved; sys.ApplyTableDiff = function() error('broken') end"), "ok");
  BitStream wire2;
  base.readOffset = 0;
  BitStreamDelta w2(&base, &copy, &wire2, nullptr);
  w2.WriteScriptTable(Table("{ a = 2 }"));
  // Without a difference on the wire the reader would have nothing to apply, and the broken
  // function would not be tested.
  ASSERT_TRUE(w2.changed);
  base.readOffset = 0;
  BitStreamDelta r(&base, &readerCopy, nullptr, &wire2);
  ScriptTable out;
  EXPECT_FALSE(r.ReadScriptTable(out));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Text(out), Text("{ a = 1 }"));
  EXPECT_TRUE(Logged(LOG_FATAL, "BitStreamDelta::OnReadFailed()"));
}

}  // namespace
}  // namespace Core_Utils_BitStream_BitStreamDeltaScriptTable_test
