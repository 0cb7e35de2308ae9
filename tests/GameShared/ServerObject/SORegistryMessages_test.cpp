// The registry's message set: golden bytes, compact counts, the Dict readings of missing or misshapen
// keys, and copies. Round trips of random contents and cut reads run with every framework set in
// SOMessages_test.cpp.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/SORegistryMessages.h"

namespace GameShared_ServerObject_SORegistryMessages_test {
namespace {

// Writes the message into a fresh stream and returns the whole bytes, the last one possibly only
// partly used. Pass bits to see the exact length, since a field of one bit can vanish in the
// padding of that last byte.
std::vector<u8> WireOf(const ProtoMessage& m, u32* bits = nullptr) {
  BitStream s;
  m.Write(s);
  if (bits) *bits = s.bitsUsed;
  return std::vector<u8>(s.data, s.data + s.BytesUsed());
}

SOAddress Address(const char* peer, u16 type, u64 n) { return SOAddress{PeerID(peer), SOObjId{type, n}}; }

// The text hooks are one process-wide pair, installed here and set back to null on leaving, so
// that a test without this scope does not depend on which test ran before it. "Party" is
// registered as a class name because the tests expect its ids as text, such as ":so:Party:31".
struct HooksScope {
  HooksScope() {
    SOClassNameHash(StringView("Party"));
    SOInstallIdTextHooks();
  }
  ~HooksScope() { SetObjIDTextHooks(nullptr, nullptr); }
};

constexpr u32 kEmptyHeaderBits = 5 * 8;  // flags, empty peer, type, mask
// 16 bits of type and 8 of mask; a zero number adds no bytes after its mask.
constexpr u32 kZeroIdBits = 24;          // type and the mask of a zero number

}  // namespace

// Pins the byte layout that both ends must agree on. Integers go low byte first, a peer name ends
// with a zero byte, and an id's number is a mask of its non-zero bytes followed by just those
// bytes. So 5 becomes 01 05, while 0x0100 becomes 02 01: bit 1 is set for the second byte and the
// zero low byte is left out.
TEST(SORegistryWire, FindOrCreateAndResultGoldenBytes) {
  SORegistryP::FindOrCreate f;
  f.dest = Address("r", SVC_SV_SO_REGISTRY, 0);
  f.obj = SOObjId{0x4001, 5};
  f.assignOwner = 1;
  EXPECT_EQ(WireOf(f), (std::vector<u8>{0x00, 0x72, 0x00, 0x0C, 0x00, 0x00,  // header to {"r", {12, 0}}
                                        0x01, 0x40, 0x01, 0x05,              // obj
                                        0x01}));                             // assignOwner

  SORegistryP::Result r;
  r.error = ErrorCode::INVALID_PARAMS;
  r.obj = Address("n", SVC_SO_SERVICE, 0);
  EXPECT_EQ(WireOf(r), (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00,  // empty header
                                        0x09, 0x00, 0x00, 0x00,        // error 9
                                        0x6E, 0x00, 0x08, 0x00, 0x00}));

  SORegistryP::RemoveIfMine m;
  m.obj = Address("n", 0x4001, 0x0100);
  EXPECT_EQ(WireOf(m), (std::vector<u8>{0x00, 0x00, 0x00, 0x00, 0x00, 0x6E, 0x00, 0x01, 0x40, 0x02, 0x01}));
}

// List counts have two lengths. Up to 255 fits a 0 bit and 8 bits, 9 in all; the 300 ids below
// need the 18-bit form.
TEST(SORegistryWire, CountsAndTheExclusiveBit) {
  // An empty class list: the 9-bit count 0, then the one bit of "exclusive".
  SORegistryP::SOServiceHeartBeat empty;
  empty.filter.exclusive = true;
  u32 bits = 0;
  WireOf(empty, &bits);
  // 40 + 8 + 24 + 9 + 1 = 82 bits: the header, the empty peer and zero id of soService, the count
  // and the flag.
  EXPECT_EQ(bits, kEmptyHeaderBits + 8 + kZeroIdBits + 9 + 1);

  SORegistryP::SOServiceHeartBeat hb;
  hb.soService = Address("n", SVC_SO_SERVICE, 0);
  hb.filter.incExcGroup.PushBack(0x0123);
  hb.filter.incExcGroup.PushBack(0x3ABC);
  hb.filter.exclusive = true;
  BitStream expected;
  // The qualified call writes the base header alone, so the body can be spelled out by hand below,
  // in wire order.
  SORegistryP::SOServiceHeartBeat().ProtoMessage::Write(expected);
  hb.soService.Write(expected);
  expected.WriteBool(false);  // the short form of the count
  expected.WriteU8(2);
  expected.WriteU16(0x0123);
  expected.WriteU16(0x3ABC);
  expected.WriteBool(true);
  EXPECT_EQ(WireOf(hb, &bits), std::vector<u8>(expected.data, expected.data + expected.BytesUsed()));
  EXPECT_EQ(bits, expected.bitsUsed);

  // 300 ids: a 1 bit, a 0 bit and 16 bits of count.
  SORegistryP::RefreshOwnage many;
  // The numbers stay 0 so that each id takes exactly 24 bits: 40 + 18 + 7200 = 7258 bits.
  for (u64 i = 0; i < 300; ++i) many.list.PushBack(SOObjId{0x4001, 0});
  WireOf(many, &bits);
  EXPECT_EQ(bits, kEmptyHeaderBits + 18 + 300 * kZeroIdBits);
  const std::vector<u8> wire = WireOf(many);
  BitStream in(wire.data(), u32(wire.size()));
  SORegistryP::RefreshOwnage back;
  back.Read(in);
  // A read past the end would make the size below meaningless, so it is checked first.
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_EQ(back.list.Size(), 300u);
}

TEST(SORegistryWire, CopyKeepsEveryField) {
  ProtoMsgPtr m(SORegistryP::Set().CreateMessage(SORegistryP::FindOrCreate::kId));
  auto& f = static_cast<SORegistryP::FindOrCreate&>(*m);
  f.obj = SOObjId{0x4123, 77};
  f.assignOwner = 1;
  ProtoMsgPtr copy = m.Clone();
  auto& c = static_cast<SORegistryP::FindOrCreate&>(*copy);
  EXPECT_EQ(c.obj, f.obj);
  EXPECT_EQ(c.assignOwner, 1);
  // Comparing the wire form also covers the header and fields that are not named above.
  EXPECT_EQ(WireOf(c), WireOf(f));
}

// Reading from a Dict must set each field, even when its key is missing or has the wrong shape. A
// message that is reused would otherwise keep values from its last contents.
TEST(SORegistryDict, MissingAndMisshapenKeys) {
  HooksScope hooks;
  struct Case {
    const char* json;
    bool exclusive;
    u32 hashes;
  } heartbeats[] = {
      {"{}", false, 0},
      {"{\"filter\":7}", false, 0},
      {"{\"filter\":{\"incExcGroup\":\"x\",\"exclusive\":5}}", true, 0},
      {"{\"filter\":{\"incExcGroup\":[3,9],\"exclusive\":0}}", false, 2},
  };
  for (const Case& c : heartbeats) {
    Dict d;
    ASSERT_TRUE(ParseJSONToDict(StringView(c.json), d)) << c.json;
    SORegistryP::SOServiceHeartBeat hb;
    // Start from the opposite flag, one stray hash and an old address, so that a field the reader
    // skips shows up as a failure.
    hb.filter.exclusive = !c.exclusive;
    hb.filter.incExcGroup.PushBack(1);
    hb.soService = Address("old", 8, 1);
    hb.ReadFromDict(d);
    EXPECT_EQ(hb.filter.exclusive, c.exclusive) << c.json;
    EXPECT_EQ(hb.filter.incExcGroup.Size(), c.hashes) << c.json;
    EXPECT_FALSE(hb.soService.IsPresent()) << c.json;
  }

  // An answer without "obj" has the empty address; without "error" it is not a success.
  SORegistryP::Result r;
  r.obj = Address("old", 8, 1);
  r.error = ErrorCode::OK;
  r.ReadFromDict(Dict());
  EXPECT_FALSE(r.obj.IsPresent());
  // The error was OK before the read, so a missing key must actively turn it into a failure.
  EXPECT_EQ(r.error, ErrorCode::GENERIC);

  Dict lists;
  ASSERT_TRUE(ParseJSONToDict(StringView("{\"error\":0,\"notOwnerList\":[\":so:Party:4\",12,\"nonsense\"]}"), lists));
  SORegistryP::RefreshOwnageResult rr;
  rr.ReadFromDict(lists);
  EXPECT_EQ(rr.error, ErrorCode::OK);
  ASSERT_EQ(rr.notOwnerList.Size(), 3u);  // order kept; what does not parse stays zero
  EXPECT_EQ(rr.notOwnerList[0], SOMakeClassId(StringView("Party"), 4));
  EXPECT_TRUE(rr.notOwnerList[1].IsZero());
  EXPECT_TRUE(rr.notOwnerList[2].IsZero());

  Dict written;
  SORegistryP::FindOrCreate f;
  f.obj = SOMakeClassId(StringView("Party"), 31);
  f.assignOwner = 1;
  f.WriteToDict(written);
  EXPECT_STREQ(written.GetString("obj", ""), ":so:Party:31");
  EXPECT_EQ(written.GetInt("assignOwner", 0), 1);
}

TEST(SORegistryDict, IdsStayZeroWithoutTheParser) {
  // Cleared here as well, so the test does not rely on others having removed their hooks.
  SetObjIDTextHooks(nullptr, nullptr);
  Dict d;
  d.SetString("obj", ":so:Party:31");
  SORegistryP::FindOrCreate f;
  // Non-zero at first: without a parser the read must still overwrite the old id.
  f.obj = SOObjId{0x4001, 1};
  f.ReadFromDict(d);
  EXPECT_TRUE(f.obj.IsZero());
}
}  // namespace GameShared_ServerObject_SORegistryMessages_test
