/*
 * Checks a symmetric table of relationship kinds between groups 0 to 64, first through its setters
 * and getters and then through its network form. The shared helpers fill a table with a known
 * pattern, write it against a baseline, read it back and compare two tables over all pairs. The
 * serialisation tests pass data from a filled table through a bit stream into a second table. The
 * world-state test also depends on one globally installed object table, which it has to install
 * before registering and remove at the end.
 */
#include "Game/Entity/RelationshipTable.h"

#include <gtest/gtest.h>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Entity_RelationshipTable_test {
namespace {

// Three kinds need two bits, which leaves 3 as the one two-bit value with no meaning; the refusal
// tests use it.
constexpr u8 kFriend = 0, kNeutral = 1, kEnemy = 2;

TEST(RelationshipTable, FreshAndResetTablesAreNeutralEverywhere) {
  RelationshipTable t;
  for (i32 a = 0; a < 65; ++a)
    for (i32 b = 0; b < 65; ++b) ASSERT_EQ(t.GetRelationship(a, b), kNeutral) << a << "," << b;
  // A group's relation to itself has a cell of its own, so the diagonal can be set and must be
  // reset too.
  ASSERT_TRUE(t.SetRelationship(5, 5, kEnemy));
  ASSERT_TRUE(t.SetRelationship(0, 64, kFriend));
  t.Reset();
  EXPECT_EQ(t.GetRelationship(5, 5), kNeutral);
  EXPECT_EQ(t.GetRelationship(64, 0), kNeutral);
}

TEST(RelationshipTable, PairsAreSymmetricAndIndependent) {
  RelationshipTable t;
  ASSERT_TRUE(t.SetRelationship(7, 3, kEnemy));
  EXPECT_EQ(t.GetRelationship(3, 7), kEnemy);
  EXPECT_EQ(t.GetRelationship(7, 3), kEnemy);
  // Writing with the groups swapped has to overwrite the same cell, not fill a second one.
  ASSERT_TRUE(t.SetRelationship(3, 7, kFriend));
  EXPECT_EQ(t.GetRelationship(7, 3), kFriend);
  // Neighbouring cells of the triangle stay untouched.
  EXPECT_EQ(t.GetRelationship(3, 8), kNeutral);
  EXPECT_EQ(t.GetRelationship(4, 7), kNeutral);
  EXPECT_EQ(t.GetRelationship(3, 3), kNeutral);
  EXPECT_EQ(t.GetRelationship(7, 7), kNeutral);
}

TEST(RelationshipTable, OutOfRangeGroupsAndKindsAreRefused) {
  struct Case {
    i32 a, b;
    u8 kind;
    const char* message;
  };
  // The messages name the larger group first, whatever the argument order: the call with -1 and 3
  // reports "3, -1".
  const Case cases[] = {
      {-1, 3, kEnemy, "Cannot set relationship 2 between groups 3, -1!"},
      {65, 3, kEnemy, "Cannot set relationship 2 between groups 65, 3!"},
      {3, 64, 3, "Cannot set relationship 3 between groups 64, 3!"},
      {3, 4, 200, "Cannot set relationship 200 between groups 4, 3!"},
  };
  for (const Case& c : cases) {
    RelationshipTable t;
    TestLog log;
    EXPECT_FALSE(t.SetRelationship(c.a, c.b, c.kind)) << c.message;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << c.message;
    for (i32 a = 0; a < 65; ++a)
      for (i32 b = 0; b < 65; ++b) ASSERT_EQ(t.GetRelationship(a, b), kNeutral);
  }
  RelationshipTable t;
  // Cell (0, 0) is made hostile so that a getter clamping -1 to 0 would return kEnemy and be
  // noticed.
  t.SetRelationship(0, 0, kEnemy);
  TestLog log;
  EXPECT_EQ(t.GetRelationship(-1, 0), kNeutral);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot get relationship between groups 0, -1!"));
  EXPECT_EQ(t.GetRelationship(0, 65), kNeutral);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot get relationship between groups 65, 0!"));
}

// A table with a pattern in every row, so a swapped index shows.
void Fill(RelationshipTable& t) {
  // The b * 3 term vanishes modulo 3, so a cell holds its smaller group modulo 3: for (1, 5), 7 +
  // 15 = 22 and 22 % 3 = 1.
  for (i32 a = 0; a < 65; ++a)
    for (i32 b = a; b < 65; ++b) t.SetRelationship(a, b, static_cast<u8>((a * 7 + b * 3) % 3));
}

// Reads a written stream (its first `bits` bits) into the table, against a baseline when given.
bool ReadInto(RelationshipTable& t, const BitStream& written, const BitStream* baseline = nullptr, u32 bits = ~0u) {
  BitStream in(written.data, written.BytesUsed());
  // The length is set in bits because bytes are too coarse: 4289 and 4290 bits both take 537
  // bytes, and a cut of one bit would not show.
  in.bitsUsed = bits < written.bitsUsed ? bits : written.bitsUsed;
  BitStream base(baseline ? baseline->data : nullptr, baseline ? baseline->BytesUsed() : 0);
  if (baseline) base.bitsUsed = baseline->bitsUsed;
  BitStreamDelta r(baseline ? &base : nullptr, nullptr, nullptr, &in);
  const bool ok = t.ReadNetState(r);
  // The table's result and the reader's failure flag must agree, also when the table itself
  // rejects a value.
  EXPECT_EQ(ok, !r.failed);
  return ok;
}
// Writes the table against a baseline; `changed` reports whether any value differed.
void WriteAgainst(const RelationshipTable& t, const BitStream& baseline, BitStream& out, bool& changed) {
  BitStream base(baseline.data, baseline.BytesUsed());
  base.bitsUsed = baseline.bitsUsed;
  BitStreamDelta w(&base, nullptr, &out, nullptr);
  t.WriteNetState(w);
  changed = w.changed;
}
// Returns void because ASSERT_EQ needs it; a mismatch ends this helper only, not the calling test.
void ExpectSame(const RelationshipTable& x, const RelationshipTable& y) {
  for (i32 a = 0; a < 65; ++a)
    for (i32 b = 0; b < 65; ++b) ASSERT_EQ(x.GetRelationship(a, b), y.GetRelationship(a, b)) << a << "," << b;
}

// Every change and every reset marks the table in the world-state table it is registered in, where
// that table replicates; a refused change marks nothing.
TEST(RelationshipTable, ChangesAndResetsMarkItsWorldStateObject) {
  SnapshotStaticObjects objects;
  SnapshotStaticObjects::Install(&objects);
  RelationshipTable standalone;
  standalone.SetRelationship(1, 2, kEnemy);  // not registered: nothing to mark
  RelationshipTable t;
  const u32 id = objects.Register(&t);
  ASSERT_NE(id, SnapshotStaticObjects::kNone);
  t.SetRelationship(1, 2, kEnemy);
  EXPECT_FALSE(objects.IsDirty(id)) << "not replicating";
  objects.SetReplicating(true);
  // The pair is already kEnemy from the call above, yet setting it again still marks the table.
  t.SetRelationship(1, 2, kEnemy);
  EXPECT_TRUE(objects.IsDirty(id));
  // Cleared so that the next check can only see a mark left by the refused call.
  objects.ClearDirty(id);
  t.SetRelationship(1, 99, kEnemy);
  EXPECT_FALSE(objects.IsDirty(id));
  t.Reset();
  EXPECT_TRUE(objects.IsDirty(id));
  // The snapshot form is the table's own.
  Fill(t);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  objects.Find(id)->Write(w);
  RelationshipTable copy;
  BitStream in(out.data, out.BytesUsed());
  in.bitsUsed = out.bitsUsed;
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  EXPECT_TRUE(static_cast<SnapshotStaticObject&>(copy).Read(SnapshotContext{}, r));
  ExpectSame(t, copy);
  // The installed pointer refers to a local object, so it is removed before that object goes out
  // of scope.
  SnapshotStaticObjects::Install(nullptr);
}


TEST(RelationshipTable, FullStateRoundTripsWithItsExactLength) {
  RelationshipTable server;
  Fill(server);
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  server.WriteNetState(w);
  EXPECT_FALSE(w.failed);
  EXPECT_EQ(out.bitsUsed, RelationshipTable::kWireBits);
  // 65 groups give 65 * 66 / 2 = 2145 unordered pairs, the diagonal included, at two bits each.
  EXPECT_EQ(out.bitsUsed, 4290u);
  EXPECT_EQ(copy.bitsUsed, 4290u);

  RelationshipTable client;
  ASSERT_TRUE(ReadInto(client, out));
  ExpectSame(client, server);
}

TEST(RelationshipTable, DeltaAgainstBaselineCarriesOnlyChanges) {
  RelationshipTable server;
  Fill(server);
  BitStream first, baseline;
  BitStreamDelta w0(nullptr, &baseline, &first, nullptr);
  server.WriteNetState(w0);

  bool changed = true;
  // Unchanged: one mark per value and no value bits.
  {
    BitStream out;
    WriteAgainst(server, baseline, out, changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(out.bitsUsed, RelationshipTable::kWireValueCount);
  }
  // One change: the marks and one value.
  server.SetRelationship(64, 10, kFriend == server.GetRelationship(10, 64) ? kEnemy : kFriend);
  BitStream out;
  WriteAgainst(server, baseline, out, changed);
  EXPECT_TRUE(changed);
  // 2145 marks plus one two-bit value make 2147 bits.
  EXPECT_EQ(out.bitsUsed, RelationshipTable::kWireValueCount + 2);

  RelationshipTable client;
  ASSERT_TRUE(ReadInto(client, first));
  // The delta holds no value for unchanged pairs, so it must be read against the same baseline it
  // was written with.
  ASSERT_TRUE(ReadInto(client, out, &baseline));
  ExpectSame(client, server);
}

TEST(RelationshipTable, BadStatesLeaveTheTableAsItWas) {
  RelationshipTable server;
  Fill(server);
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  server.WriteNetState(w);

  RelationshipTable held;
  held.SetRelationship(2, 9, kEnemy);
  // Truncated by one bit.
  {
    TestLog log;
    // Only the last value is cut short; the 2144 before it are complete and still must not reach
    // the table.
    EXPECT_FALSE(ReadInto(held, out, nullptr, out.bitsUsed - 1));
    EXPECT_TRUE(log.Has(LOG_FATAL, "BitStreamDelta::OnReadFailed()"));
  }
  // A kind of 3, which no relation has.
  {
    BitStream bad;
    // The stream has its full length and 3 fits in two bits, so the refusal has to come from the
    // check on the kind.
    for (u32 i = 0; i < RelationshipTable::kWireValueCount; ++i) bad.WriteUIntBits(i == 100 ? 3 : 0, 2);
    TestLog log;
    EXPECT_FALSE(ReadInto(held, bad));
    EXPECT_TRUE(log.Has(LOG_ERROR, "RelationshipTable: kind 3"));
  }
  EXPECT_EQ(held.GetRelationship(9, 2), kEnemy);
  // Fill gives this pair 0, and the bad stream is 0 except at value 100, so a partly applied read
  // could show here as kFriend.
  EXPECT_EQ(held.GetRelationship(0, 0), kNeutral);
}

}  // namespace
}  // namespace Game_Entity_RelationshipTable_test
