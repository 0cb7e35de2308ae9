// Text, bit-stream and Dict forms of the addresses and the routing header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Net/Proto/Principal.h"
#include "ProtoTestSupport.h"

namespace Net_Proto_ProtoIds_test {
using namespace prototest;

namespace {

// Pins each encoding to literal bytes or text and, in many tests, reads it back, so that writer
// and reader cannot drift together unnoticed. Turning text into an object id depends on hooks set
// outside the id: ParserScope supplies a parser, and the tests without one show what happens to
// the id then. Targets often hold stale values before a read, to tell a cleared field from an
// untouched one.
std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + s.BytesUsed()); }

ObjID Obj(u16 type, u64 id) {
  ObjID o;
  o.idType = type;
  o.id64 = id;
  return o;
}

}  // namespace

TEST(ObjIDText, DefaultForm) {
  EXPECT_STREQ(Obj(0x4012, 77).ToString().c_str(), "0x4012:77");
  EXPECT_STREQ(Obj(0x4012, 0).ToString().c_str(), "0x4012:0");
  // The largest 64-bit value must print as unsigned; a signed conversion would give -1.
  EXPECT_STREQ(Obj(1, 18446744073709551615ull).ToString().c_str(), "0x1:18446744073709551615");
}

TEST(ObjIDText, WithoutParserTextStaysZero) {
  Dict d;
  d.SetString("id", "0x4012:77");
  // Starts non-zero, so the zero result below shows that text nobody can parse clears the id
  // instead of leaving the old one.
  ObjID o = Obj(5, 5);
  o.ReadFromDict(d, "id");
  EXPECT_TRUE(o.IsZero());
  ParserScope parser;
  o.ReadFromDict(d, "id");
  EXPECT_EQ(o, Obj(0x4012, 77));
  o.ReadFromDict(d, "missing");
  EXPECT_TRUE(o.IsZero());
}

// The form is the type word, low byte first, then a mask with one bit for each non-zero byte of
// id64, then those bytes from the lowest up. 0x00FF00000000AB00 has bytes 1 and 6 set, so the mask
// is 0x02 + 0x40 = 0x42, followed by AB and FF. An id of 0 costs only the zero mask.
TEST(ObjIDBinary, MaskForm) {
  struct Case {
    ObjID id;
    std::vector<u8> bytes;
  } cases[] = {
      {Obj(1, 0), {0x01, 0x00, 0x00}},
      {Obj(0x4012, 0x0100000000000001ull), {0x12, 0x40, 0x81, 0x01, 0x01}},
      {Obj(0xFFFF, 0x00FF00000000AB00ull), {0xFF, 0xFF, 0x42, 0xAB, 0xFF}},
  };
  for (const Case& c : cases) {
    BitStream s;
    c.id.Write(s);
    EXPECT_EQ(Bytes(s), c.bytes) << c.id.ToString().c_str();
    ObjID back;
    back.Read(s);
    EXPECT_EQ(back, c.id);
    EXPECT_TRUE(s.m_allReadOk);
  }
}

TEST(ObjIDBinary, ShortStreamFailsAndLeavesZeros) {
  const u8 bytes[] = {0x12, 0x40, 0x81, 0x01};  // the mask promises two bytes, one is there
  BitStream s(bytes, sizeof(bytes));
  ObjID o;
  o.Read(s);
  EXPECT_FALSE(s.m_allReadOk);
  EXPECT_EQ(o.idType, 0x4012);
  // Mask 0x81 announces bytes 0 and 7. Byte 0 arrived and is kept, byte 7 did not and stays zero,
  // so callers must check m_allReadOk before using the id.
  EXPECT_EQ(u64(o.id64), 1u);
}

TEST(NetObjID, BinaryRoundTripAndPeerText) {
  NetObjID n;
  n.peerId = PeerID("node-7");
  n.objId = Obj(0x4001, 300);
  BitStream s;
  n.Write(s);
  // The peer's text with its terminator comes first, then the object id: type 0x4001, mask 0x03,
  // and 300 = 0x012C as 2C 01.
  const std::vector<u8> expect = {'n', 'o', 'd', 'e', '-', '7', 0, 0x01, 0x40, 0x03, 0x2C, 0x01};
  EXPECT_EQ(Bytes(s), expect);
  NetObjID back;
  back.Read(s);
  EXPECT_EQ(back, n);
}

TEST(NetObjID, ParseNeedsExactlyOneSeparator) {
  ParserScope parser;
  NetObjID n;
  n.peerId = PeerID("kept");
  // "@@" has two separators and fails like the others. A failed Parse leaves the peer as it was.
  for (const char* bad : {"no separator", "0x1:2@a@b", "@@"}) {
    EXPECT_FALSE(n.Parse(bad)) << bad;
    EXPECT_STREQ(n.peerId.c_str(), "kept") << bad;
  }
  EXPECT_TRUE(n.Parse("0x4012:77@node"));
  EXPECT_EQ(n.objId, Obj(0x4012, 77));
  EXPECT_STREQ(n.peerId.c_str(), "node");
  EXPECT_STREQ(n.ToString().c_str(), "0x4012:77@node");
}

TEST(NetObjID, IdTheParserRefusesBecomesZero) {
  ParserScope parser;
  for (const char* text : {"not an id@other", "@other"}) {
    NetObjID n;
    n.peerId = PeerID("kept");
    n.objId = Obj(0x4012, 77);
    EXPECT_TRUE(n.Parse(text)) << text;
    EXPECT_TRUE(n.objId.IsZero()) << text << ": the id held before must not survive";
    EXPECT_STREQ(n.peerId.c_str(), "other") << text;
  }
  // Parse differs here from ReadFromDict: with no parser it leaves the id alone and replaces only
  // the peer.
  SetObjIDTextHooks(nullptr, nullptr);  // without a parser the id is not parsed at all
  NetObjID n;
  n.objId = Obj(0x4012, 77);
  EXPECT_TRUE(n.Parse("0x1:2@other"));
  EXPECT_EQ(n.objId, Obj(0x4012, 77));
}

TEST(NetObjID, TextIsCutToTheFixedStringsCapacity) {
  // A 256-byte fixed string holds 255 characters and the terminator.
  NetObjID n;
  // The prefix "0x0:0@" takes 6 of the 255 characters, which leaves room for 249 of the peer's.
  n.peerId = PeerID(std::string(400, 'p').c_str());
  const ProtoIdText t = n.ToString();
  EXPECT_EQ(t.Length(), 255u);
  EXPECT_EQ(std::string(t.c_str()).substr(0, 6), "0x0:0@");
}

TEST(RoutingHeader, BitStreamForm) {
  TestMessage m(kEchoCode);
  m.dest.peerId = PeerID("b");
  BitStream s;
  // The qualified call bypasses virtual dispatch, so the bytes are the header's alone, whatever
  // TestMessage writes for its body.
  m.ProtoMessage::Write(s);
  EXPECT_EQ(Bytes(s), (std::vector<u8>{0x00, 'b', 0, 0, 0, 0})) << "flags 0 and only dest";
  TestMessage r(kEchoCode);
  // The stream carries neither src nor rid, so Read has to clear both, or a reused message would
  // keep an old sender.
  r.src.peerId = PeerID("stale");
  r.rid = 9;
  r.ProtoMessage::Read(s);
  EXPECT_FALSE(r.src.IsPresent());
  EXPECT_EQ(r.rid, 0u);

  m.src.peerId = PeerID("a");
  m.rid = 0x80000005u;
  BitStream t;
  m.ProtoMessage::Write(t);
  EXPECT_EQ(t.data[0], 0x03);
  r.ProtoMessage::Read(t);
  EXPECT_EQ(r.src, m.src);
  EXPECT_EQ(r.rid, 0x80000005u);
  EXPECT_TRUE(r.IsResponse());
}

TEST(RoutingHeader, DictForm) {
  ParserScope parser;
  TestMessage m(kEchoCode);
  m.dest.peerId = PeerID("b");
  m.dest.objId = Obj(0x123, 4);
  Dict d;
  m.ProtoMessage::WriteToDict(d);
  EXPECT_STREQ(d.GetString("_dest", ""), "0x123:4@b");
  EXPECT_FALSE(d.Contains("_rid"));
  EXPECT_FALSE(d.Contains("_src"));
  TestMessage r(kEchoCode);
  r.src.peerId = PeerID("stale");
  r.ProtoMessage::ReadFromDict(d);
  EXPECT_EQ(r.dest, m.dest);
  EXPECT_FALSE(r.src.IsPresent()) << "a missing _src empties src";
}

// The 32-bit rid is stored as a signed number: 0x80000007 is 2147483655, and less 4294967296 that
// gives -2147483641. Values below 0x80000000 stay as they are.
TEST(RoutingHeader, DictRidIsTheSignExtendedWord) {
  struct Case {
    u32 rid;
    i64 text;
  } cases[] = {
      {7, 7}, {0x7FFFFFFFu, 0x7FFFFFFF}, {0x80000007u, -2147483641}, {0xFFFFFFFFu, -1}, {0x80000000u, -2147483648LL}};
  for (const Case& c : cases) {
    TestMessage m(kEchoCode);
    m.rid = c.rid;
    Dict d;
    m.ProtoMessage::WriteToDict(d);
    EXPECT_EQ(d.GetInt64("_rid", 0), c.text) << c.rid;
    TestMessage r(kEchoCode);
    r.ProtoMessage::ReadFromDict(d);
    EXPECT_EQ(r.rid, c.rid);
  }
  // The unsigned spelling another writer may use reads back to the same word.
  Dict d;
  d.SetInt64("_rid", 2147483655LL);
  TestMessage r(kEchoCode);
  r.ProtoMessage::ReadFromDict(d);
  EXPECT_EQ(r.rid, 0x80000007u);
}

TEST(ResponseBit, AloneIsNotAResponse) {
  TestMessage m(kEchoCode);
  // The top bit marks an answer and the other 31 bits hold the request's id. With those at 0 there
  // is no request to answer.
  m.rid = 0x80000000u;
  EXPECT_FALSE(m.IsResponse());
  m.rid = 0x80000001u;
  EXPECT_TRUE(m.IsResponse());
  EXPECT_EQ(m.RequestId(), 1u);
}

TEST(AddressTypes, AreDeclaredByNameWithTheirFields) {
  EnsureSettings();  // runs the type declarations
  TypeInfo* obj = TypeRegistry::Global().FindByName("ObjID");
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->FieldCount(), 2u);
  EXPECT_EQ(obj->Field(1).offset, 2u) << "id64 follows the 16-bit type word";
  TypeInfo* net = TypeRegistry::Global().FindByName("NetObjID");
  ASSERT_NE(net, nullptr);
  ASSERT_EQ(net->FieldCount(), 2u);
  // Compared by address: the nested field must point at the registered ObjID type itself, not at a
  // second description of it.
  EXPECT_EQ(net->Field(1).type, obj);
  ASSERT_NE(TypeRegistry::Global().FindByName("PeerID"), nullptr);
}
}  // namespace Net_Proto_ProtoIds_test
