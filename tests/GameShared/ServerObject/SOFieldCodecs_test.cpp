// The per-field wrappers: bits and Dict forms of each, reads of missing, odd and oversized input, and
// a message that uses all of them through both forms, cut at every bit length.
#include "GameShared/ServerObject/SOFieldCodecs.h"

#include <gtest/gtest.h>

#include "GameShared/ServerObject/SOFrameworkMessages.h"
#include "GameShared/ServerObject/SORegistryMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOFieldCodecs_test {
using namespace so_test_kit;

namespace {

// The tests build a message set of their own, with one body that uses the wrappers side by side
// and one that holds a single compact number. A filled message goes out through WireOf or
// WriteToDict and comes back through Read or ReadFromDict, and the results are compared with bit
// counts and texts worked out by hand. Both forms are driven by one field table per record, whose
// row order is also the order on the wire. Several reading tests start from non-zero values, so a
// field that a read leaves untouched shows up as a mismatch.
enum class Opinion : u8 { NONE = 0, LIKE = 1, DISLIKE = 2 };

const EnumInfo& FamilyInfo() {
  static const EnumValueDecl decls[] = {{"Unknown", nullptr, 0, 0, {}, nullptr, 0},
                                        {"PC", nullptr, 1, 0, {}, nullptr, 0},
                                        {"Console", nullptr, 2, 0, {}, nullptr, 0}};
  // The 3 is the length of decls and has to grow with it. Both objects are function statics, so
  // each call returns the same EnumInfo.
  static const EnumInfo info(decls, 3, nullptr);
  return info;
}

struct Level {
  i64 price = 0;
  i32 count = 0;
  static const SOFieldTable& Fields();
};
// SO_FIELDS supplies the Fields() declared in the struct. Price comes before count on the wire, 64
// + 32 = 96 bits per level, and the capped-count test writes its levels by hand in this order.
SO_FIELDS(Level, SOField<&Level::price>("price"), SOField<&Level::count>("count"))

struct Quote {
  i64 bid = 0;
  i64 ask = 0;
  static const SOFieldTable& Fields();
};
SO_FIELDS(Quote, SOField<&Quote::bid>("bid"), SOField<&Quote::ask>("ask"))

struct WrappedBody {
  Opinion opinion = Opinion::NONE;
  i32 family = 0;
  Quote quote;
  i64 prices[3] = {};
  // Unlike the C array above, a Vector can hold fewer elements than its SOFixedArray has places:
  // missing ones go out as 0, and a read leaves exactly two.
  Vector<i32> weights;
  Vector<Level> levels;
  i32 tail = 0;
  // This initializer and the next one repeat the SOReadDefault values in the table, so a fresh
  // message and one read from an empty Dict agree.
  i32 league = -1;
  bool excludeEmpty = true;
  i64 owner = 0;
  i64 minTime = 0;
  SharedString rule;
  static const SOFieldTable& Fields();
};
// The capped-count test addresses these rows by number: 0 to 4 are opinion to weights, 5 is levels
// and 6 is tail. Inserting or moving a row means changing its loops too.
SO_FIELDS(WrappedBody, SOField<&WrappedBody::opinion, SOCompact<Opinion>>("opinion"),
          SOField<&WrappedBody::family, SOEnumAs<&FamilyInfo, i32>>("family"),
          SOField<&WrappedBody::quote, SOFlat<Quote>>("quote"),
          SOField<&WrappedBody::prices, SOFixedArray<i64, 3>>("prices"),
          SOField<&WrappedBody::weights, SOFixedArray<i32, 2>>("weights"),
          SOField<&WrappedBody::levels, SOMaxCount<2, Level>>("levels"), SOField<&WrappedBody::tail>("tail"),
          SOField<&WrappedBody::league, SOReadDefault<i32, -1>>("league"),
          SOField<&WrappedBody::excludeEmpty, SOReadDefault<bool, true>>("excludeEmpty"),
          SOField<&WrappedBody::owner, SOIdBeforeAt<i64>>("owner"),
          SOField<&WrappedBody::minTime, SOOmitIfEmpty<i64>>("minTime"),
          SOField<&WrappedBody::rule, SOOmitIfEmpty<SharedString>>("rule"))

struct CompactBody {
  u32 value = 0;
  static const SOFieldTable& Fields();
};
SO_FIELDS(CompactBody, SOField<&CompactBody::value, SOCompact<u32>>("value"))

constexpr u32 kTestSetId = 0x7E570002u;
SO_MESSAGE_DEF(WrapP, kTestSetId, Wrapped, 1, WrappedBody);
SO_MESSAGE_DEF(WrapP, kTestSetId, Compact, 2, CompactBody);

// Declared ahead so that the set's address has a name before the definition, whose own initializer
// passes it to SOSetFactory as a template argument.
extern const SOMsgSetDef kWrapSet;
const SOMsgRow kWrapRows[] = {SOMsg<Wrapped>(), SOMsg<Compact>()};
const SOMsgSetDef kWrapSet = {"WrapP", kTestSetId, 0x99u, kWrapRows, 2, &SOSetFactory<&kWrapSet>};

const SOMessageSet& WrapSet() {
  static const SOMessageSet set(kWrapSet);
  return set;
}

Dict DictOf(const char* json) {
  Dict d;
  // EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value. A bad
  // text is reported, and the caller goes on with whatever d holds.
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

// minTime and rule stay empty here, which lets the Dict test see them left out while the bit test
// still counts them.
Wrapped Sample() {
  Wrapped m;
  m.opinion = Opinion::DISLIKE;
  m.family = 2;
  m.quote.bid = 5;
  m.quote.ask = 6;
  m.prices[0] = 1;
  m.prices[1] = 2;
  m.prices[2] = 3;
  m.weights.PushBack(9);  // one of two: the second goes out as 0
  m.levels.PushBack(Level{100, 1});
  m.tail = 0x11223344;
  m.league = 4;
  m.excludeEmpty = false;
  m.owner = 77;
  return m;
}

}  // namespace

TEST(SOFieldCodecs, CompactIntegerWidths) {
  struct Case {
    // The values sit on both sides of each step: 255 still fits one byte (1 + 8 bits), 256 needs
    // two (2 + 16), and 65536 needs four (2 + 32).
    u32 value, bits;
  } cases[] = {{0, 9}, {255, 9}, {256, 18}, {65535, 18}, {65536, 34}, {0xffffffffu, 34}};
  for (const Case& c : cases) {
    Compact m;
    m.value = c.value;
    u32 bits = 0;
    const std::vector<u8> wire = WireOf(m, &bits);
    EXPECT_EQ(bits, 5 * 8 + c.bits) << c.value;
    BitStream in(wire.data(), u32(wire.size()));
    Compact back;
    back.Read(in);
    EXPECT_TRUE(in.m_allReadOk);
    EXPECT_EQ(back.value, c.value);
    Dict d;
    m.WriteToDict(d);
    // For 0xffffffff the Dict must give 4294967295; a store through a signed 32-bit integer would
    // give -1.
    EXPECT_EQ(d.GetInt64("value", -1), i64(c.value)) << "an unsigned value stays unsigned in a Dict";
  }
  // The compact value 5: a 0 bit, then the byte.
  Compact five;
  five.value = 5;
  EXPECT_EQ(WireOf(five), (std::vector<u8>{0, 0, 0, 0, 0, 0x02, 0x80}));
}

TEST(SOFieldCodecs, WireFormOfEveryWrapper) {
  const Wrapped m = Sample();
  u32 bits = 0;
  const std::vector<u8> wire = WireOf(m, &bits);
  const u32 expected = 5 * 8                // header
                       + 9                  // opinion, compact
                       + 8 * 8              // "Console" and its zero byte
                       + 2 * 64             // the flat quote, inline like any record
                       + 3 * 64 + 2 * 32    // fixed arrays: no count
                       + 9 + 64 + 32 + 32   // one level of at most two
                       + 32 + 1 + 64 + 64;  // league, excludeEmpty, owner, minTime
  // An empty text still costs its zero byte, and minTime is counted above with 64 bits although it
  // is 0: SOOmitIfEmpty affects the Dict form, not the bits. The sum is 795 + 8 = 803.
  EXPECT_EQ(bits, expected + 8);            // the empty rule text
  BitStream in(wire.data(), u32(wire.size()));
  Wrapped back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  // The read has to stop on the exact bit. 803 bits take 101 bytes, so five padding bits stay
  // unread at the end.
  EXPECT_EQ(in.readOffset, bits);
  EXPECT_EQ(back.opinion, Opinion::DISLIKE);
  EXPECT_EQ(back.family, 2);
  EXPECT_EQ(back.quote.ask, 6);
  EXPECT_EQ(back.prices[2], 3);
  ASSERT_EQ(back.weights.Size(), 2u);
  EXPECT_EQ(back.weights[0], 9);
  EXPECT_EQ(back.weights[1], 0);
  ASSERT_EQ(back.levels.Size(), 1u);
  EXPECT_EQ(back.levels[0].price, 100);
  EXPECT_EQ(back.tail, 0x11223344);
  EXPECT_EQ(back.league, 4);
  EXPECT_FALSE(back.excludeEmpty);
  EXPECT_EQ(back.owner, 77);
}

TEST(SOFieldCodecs, DictFormOfEveryWrapper) {
  HooksScope hooks;
  Wrapped m = Sample();
  m.dest = SOAddress();
  const std::string json = JsonOf(m);
  // The closing brace right after owner is part of the expected text: it proves that neither
  // minTime nor rule follows. The bool appears as the integer 0.
  EXPECT_NE(json.find("\"opinion\":2,\"family\":\"Console\",\"bid\":5,\"ask\":6,\"prices\":[1,2,3],\"weights\":[9,0],"
                      "\"levels\":[{\"price\":100,\"count\":1}],\"tail\":287454020,\"league\":4,"
                      "\"excludeEmpty\":0,\"owner\":77}"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.find("quote"), std::string::npos) << "flat records have no key of their own";
  EXPECT_EQ(json.find("minTime"), std::string::npos) << "empty values are left out";
  m.minTime = 3;
  m.rule = SharedString("keep");
  const std::string withValues = JsonOf(m);
  EXPECT_NE(withValues.find("\"minTime\":3,\"rule\":\"keep\""), std::string::npos) << withValues;
}

TEST(SOFieldCodecs, ReadDefaultsForMissingKeys) {
  Wrapped fresh;
  EXPECT_EQ(fresh.league, -1);
  EXPECT_TRUE(fresh.excludeEmpty);
  Wrapped m = Sample();
  // The message is full before this read, so the checks show that a missing key resets its field
  // instead of keeping the old value. Weights still gets its two places, while levels becomes
  // empty.
  m.ReadFromDict(Dict());
  EXPECT_EQ(m.league, -1);
  EXPECT_TRUE(m.excludeEmpty);
  EXPECT_EQ(m.opinion, Opinion::NONE);
  EXPECT_EQ(m.family, 0);
  EXPECT_EQ(m.quote.bid, 0);
  EXPECT_EQ(m.prices[0], 0);
  EXPECT_EQ(m.weights.Size(), 2u);
  EXPECT_TRUE(m.levels.Empty());
  EXPECT_EQ(m.owner, 0);
  // Present keys win, whatever their value.
  m.ReadFromDict(DictOf("{\"league\":0,\"excludeEmpty\":0}"));
  EXPECT_EQ(m.league, 0);
  EXPECT_FALSE(m.excludeEmpty);
}

TEST(SOFieldCodecs, IdsReadFromIntegersAndTextsBeforeTheAtSign) {
  // The text is cut at the first at sign, and all that stands before it must be a number: "77@a@b"
  // gives 77, but "7x" gives 0 rather than 7. Objects and arrays give 0 as well.
  struct Case {
    const char* json;
    i64 owner;
  } cases[] = {
      {"{\"owner\":77}", 77},
      {"{\"owner\":\"77\"}", 77},
      {"{\"owner\":\"77@node-3\"}", 77},
      {"{\"owner\":\"77@a@b\"}", 77},
      {"{\"owner\":\"18446744073709551615\"}", -1},  // the largest id, as its 64 bits
      {"{\"owner\":\"18446744073709551616\"}", 0},   // one past: no id
      {"{\"owner\":\"@node\"}", 0},
      {"{\"owner\":\"7x\"}", 0},
      {"{\"owner\":\"x77\"}", 0},
      {"{\"owner\":\"\"}", 0},
      {"{\"owner\":{}}", 0},
      {"{\"owner\":[77]}", 0},
      {"{}", 0},
  };
  for (const Case& c : cases) {
    Wrapped m;
    // A non-zero start makes the rows that expect 0 meaningful: unusable input has to overwrite
    // the field.
    m.owner = 5;
    m.ReadFromDict(DictOf(c.json));
    EXPECT_EQ(m.owner, c.owner) << c.json;
  }
}

TEST(SOFieldCodecs, CappedCountsKeepTheRoomAndReadPastTheRest) {
  // A peer's list of four levels where the field keeps two: the fields after it still read right.
  Wrapped m = Sample();
  BitStream s;
  m.ProtoMessage::Write(s);
  SOWriteFields(WrappedBody::Fields(), static_cast<const WrappedBody*>(&m), s);
  // Rewrite from the levels on with a longer list.
  BitStream w;
  // The qualified call bypasses virtual dispatch and writes the header alone, so the body can
  // follow row by row.
  m.ProtoMessage::Write(w);
  const SOFieldTable& t = WrappedBody::Fields();
  // The cast yields the address of the body part, which the rows work on and which may differ from
  // the address of the whole message.
  for (u32 i = 0; i < 5; ++i) t.rows[i].write(static_cast<const WrappedBody*>(&m), w);
  w.WriteVarUInt32(4);
  for (i64 p = 1; p <= 4; ++p) {
    w.WriteS64(p);
    w.WriteInt32(i32(p));
  }
  // Row 5, levels, was replaced by the four hand-written entries, so the table resumes at tail. If
  // the reader skipped too few or too many bits for levels 3 and 4, tail and owner would come out
  // wrong.
  for (u32 i = 6; i < t.count; ++i) t.rows[i].write(static_cast<const WrappedBody*>(&m), w);
  BitStream in(w.data, w.BytesUsed());
  Wrapped back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  ASSERT_EQ(back.levels.Size(), 2u);
  EXPECT_EQ(back.levels[1].price, 2);
  EXPECT_EQ(back.tail, 0x11223344);
  EXPECT_EQ(back.owner, 77);

  // Written, a list longer than the room goes out as the room.
  Wrapped big = Sample();
  // Sample already holds one level, so this makes six. The Vector itself has no cap; the limit of
  // two is applied when the field is written.
  for (i64 p = 2; p <= 6; ++p) big.levels.PushBack(Level{p, 0});
  const std::vector<u8> wire = WireOf(big);
  BitStream in2(wire.data(), u32(wire.size()));
  Wrapped back2;
  back2.Read(in2);
  EXPECT_TRUE(in2.m_allReadOk);
  EXPECT_EQ(back2.levels.Size(), 2u);
  Dict d;
  big.WriteToDict(d);
  EXPECT_EQ(d.FindArray("levels")->Size(), 2u);

  // A Dict array longer than the room keeps the room.
  Wrapped fromDict;
  // The room is filled by position: the first two entries stay, and the number 3 and the last
  // object fall outside it.
  fromDict.ReadFromDict(DictOf("{\"levels\":[{\"price\":1},{\"price\":2},3,{\"price\":4}]}"));
  ASSERT_EQ(fromDict.levels.Size(), 2u);
  EXPECT_EQ(fromDict.levels[1].price, 2);

  // A count that the input cannot hold fails the stream instead of reading on.
  BitStream huge;
  m.ProtoMessage::Write(huge);
  for (u32 i = 0; i < 5; ++i) t.rows[i].write(static_cast<const WrappedBody*>(&m), huge);
  huge.WriteVarUInt32(0xfffffff0u);
  // Sixteen bytes hold just one 12-byte level, far short of the announced count. The reader keeps
  // none of them, not even the one that would fit.
  for (int i = 0; i < 16; ++i) huge.WriteU8(0);
  BitStream in3(huge.data, huge.BytesUsed());
  Wrapped back3;
  back3.Read(in3);
  EXPECT_FALSE(in3.m_allReadOk);
  EXPECT_TRUE(back3.levels.Empty());
}

TEST(SOFieldCodecs, FixedArraysFromShortLongAndOddDictArrays) {
  struct Case {
    const char* json;
    i64 p0, p1, p2;
  } cases[] = {
      {"{\"prices\":[4]}", 4, 0, 0},
      {"{\"prices\":[4,5,6,7,8]}", 4, 5, 6},
      {"{\"prices\":[\"12\",true,null]}", 12, 1, 0},
      {"{\"prices\":7}", 0, 0, 0},
      {"{}", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Sample's prices are 1, 2, 3, so "[4]" giving 4, 0, 0 shows that places without an entry are
    // cleared.
    Wrapped m = Sample();
    m.ReadFromDict(DictOf(c.json));
    EXPECT_EQ(m.prices[0], c.p0) << c.json;
    EXPECT_EQ(m.prices[1], c.p1) << c.json;
    EXPECT_EQ(m.prices[2], c.p2) << c.json;
    EXPECT_EQ(m.weights.Size(), 2u) << c.json;
  }
}

TEST(SOFieldCodecs, FlatRecordsReadFromTheEnclosingDict) {
  Wrapped m;
  // The nested quote object is a decoy: its 99 must not reach bid, since a flat record looks up
  // its keys one level higher.
  m.ReadFromDict(DictOf("{\"bid\":11,\"ask\":12,\"quote\":{\"bid\":99}}"));
  EXPECT_EQ(m.quote.bid, 11);
  EXPECT_EQ(m.quote.ask, 12);
}

TEST(SOFieldCodecs, EveryClassThroughBothFormsAndCut) {
  HooksScope hooks;
  const SOMessageSet* sets[] = {&WrapSet()};
  ForEachMessageClassOf(sets, 1, [](const SOMessageSet& set, const SOMsgRow& row) {
    for (u32 seed = 1; seed <= 16; ++seed) {
      // Row ids here are 1 and 2, below the factor 131, so no two classes or rounds share a seed:
      // round 1 uses 132 and 133, round 2 uses 263 and 264.
      ExpectRoundTrip(set, row, seed * 131 + row.id);
      ExpectEveryCutFails(set, row, seed * 131 + row.id);
    }
  });
}

TEST(SOFieldCodecs, SameWireForms) {
  // The comparison goes by the bits a table produces: Quote is 64 + 64 and Level 64 + 32, so they
  // differ although both have two integer fields.
  struct Case {
    const SOFieldTable& a;
    const SOFieldTable& b;
    bool same;
  } cases[] = {
      {SOContainerP::ClientNotification::Body::Fields(), SOContainerP::ClientNotificationRebound::Body::Fields(), true},
      {RPCP::Call::Body::Fields(), RPCP::CallIgnoreRes::Body::Fields(), true},
      {SOContainerP::CL_Unghost::Body::Fields(), SOContainerP::SV_Unghost::Body::Fields(), true},
      {SOContainerP::Result::Body::Fields(), SOContainerP::LoginResult::Body::Fields(), false},
      {SOContainerP::Result::Body::Fields(), CompactBody::Fields(), false},  // 32 bits against a compact count
      {Quote::Fields(), Level::Fields(), false},
      {WrappedBody::Fields(), WrappedBody::Fields(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(SOSameWireForm(c.a, c.b), c.same);
}

namespace {
// A floating-point template argument needs C++20, while the address of a function returning the
// value works in earlier standards too.
f32 Half() { return 0.5f; }
}  // namespace

TEST(SOFieldCodecs, ReadDefaultsGivenByAFunction) {
  using HalfDefault = SOReadDefault<f32, &Half>;
  f32 v = 3;
  HalfDefault::FromDict(v, Dict(), "w");
  EXPECT_EQ(v, 0.5f);
  HalfDefault::FromDict(v, DictOf("{\"w\":2}"), "w");
  EXPECT_EQ(v, 2.0f);
  using OneDefault = SOReadDefault<f32, 1>;
  // The integer 1 is converted to the field's float type, and it replaces the 2 left by the read
  // before.
  OneDefault::FromDict(v, Dict(), "w");
  EXPECT_EQ(v, 1.0f);
}
}  // namespace GameShared_ServerObject_SOFieldCodecs_test
