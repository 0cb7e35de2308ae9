// Class hashes, service names, the formatted id text and its parser, the table hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Containers/RobinHoodMap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOObjId.h"

namespace GameShared_ServerObject_SOObjId_test {
namespace {

StringView SV(const char* s) { return StringView(s); }

// Installs the formatted hooks with a circuit name for one test.
struct HooksScope {
  // The text hooks and the circuit name are process-wide, so only one scope should be alive at a
  // time.
  explicit HooksScope(const char* circuit = "") {
    SOSetCircuitName(SV(circuit));
    SOInstallIdTextHooks();
  }
  // Both settings are put back for the tests that follow. Left installed, the hooks would turn the
  // plain "0x5937:77" into the ":so:Party:77" form.
  ~HooksScope() {
    SetObjIDTextHooks(nullptr, nullptr);
    SOSetCircuitName(SV(""));
  }
};

}  // namespace

// The hash fills the low 14 bits and the two bits above them tell the kind of id. For "Party",
// 0x1937 with 0x4000 added gives the type word 0x5937, and SOClassNameOf masks those upper bits
// off again.
TEST(SOClassHash, PartyHashAndNameTable) {
  EXPECT_EQ(SOClassNameHash(SV("Party")), 0x1937);
  EXPECT_STREQ(SOClassNameOf(0x1937), "Party");
  EXPECT_STREQ(SOClassNameOf(0x5937), "Party");  // the type word's class bits
  EXPECT_EQ(u16(SOMakeClassId(SV("Party"), 77).idType), 0x5937);
  // Bytes above 0x7F are sign-extended before mixing, so they hash unlike their unsigned reading.
  const u32 h = SOClassNameHash(SV("\xE9t\xE9"));
  // This is 32-bit FNV-1a over the bytes read as unsigned, cut to 14 bits in the comparison so
  // that both sides have the same range.
  u32 unsignedHash = 0x811c9dc5u;
  for (u8 c : std::string("\xE9t\xE9")) unsignedHash = (unsignedHash ^ c) * 16777619u;
  EXPECT_NE(h, unsignedHash & 0x3FFF);
}

TEST(SOClassHash, FirstNameKeepsItsSlot) {
  const u16 h = SOClassNameHash(SV("ClassKeepsSlot"));
  EXPECT_STREQ(SOClassNameOf(h), "ClassKeepsSlot");
  // Hashing a name that is already in the table must leave its entry as it was.
  SOClassNameHash(SV("ClassKeepsSlot"));
  EXPECT_STREQ(SOClassNameOf(h), "ClassKeepsSlot");
}

// A name of 64 bytes ends the process here, while SOParseObjId meets the same length in its text
// with a plain false.
TEST(SOClassHashDeath, NameOfSixtyFourBytesTraps) {
  const std::string name(64, 'x');
  EXPECT_DEATH(SOClassNameHash(StringView(name.c_str(), u32(name.size()))), "");
}

TEST(SOServiceNames, LookupsBothWays) {
  struct Case {
    u32 id;
    const char* name;
  } cases[] = {{0, "UNKNOWN"}, {1, "Admin"}, {8, "SOService"}, {12, "SV_SORegistry"}, {30, "ContestService"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(GetServiceName(c.id), c.name);
    EXPECT_EQ(u32(GetServiceIdByName(SV(c.name))), c.id);
  }
  // 31 has no name, and it is also the type that the parser gives to a service name it does not
  // find.
  EXPECT_STREQ(GetServiceName(31), "");
  // The three lookups differ from "SOService" in case, by one letter more and by one letter less,
  // so the match has to be exact and over the whole name.
  EXPECT_EQ(GetServiceIdByName(SV("soservice")), SVC_NOT_LISTED);
  EXPECT_EQ(GetServiceIdByName(SV("SOServiceX")), SVC_NOT_LISTED);
  EXPECT_EQ(GetServiceIdByName(SV("SOServic")), SVC_NOT_LISTED);
}

TEST(SOIdText, PlainAndFormattedForms) {
  EXPECT_STREQ((ObjID{0x5937, 77}).ToString().c_str(), "0x5937:77");
  EXPECT_STREQ((ObjID{}).ToString().c_str(), "0x0:0");
  // Puts "Party" into the class table first. The formatter has only the hash in the type word and
  // can print a name just for a hash that was recorded.
  SOClassNameHash(SV("Party"));
  {
    // The inner scope ends before the next one begins, so its destructor cannot remove the hooks
    // that the "live" scope installs.
    HooksScope hooks;
    EXPECT_STREQ((ObjID{0x5937, 77}).ToString().c_str(), ":so:Party:77");
    EXPECT_STREQ((ObjID{8, 0}).ToString().c_str(), ":svc:SOService:0");
    EXPECT_STREQ((ObjID{}).ToString().c_str(), ":svc:UNKNOWN:0");
    // Both top bits of 0xC012 are set, which selects the "unk" form; the remaining 0x12 is printed
    // in hex and the number in decimal.
    EXPECT_STREQ((ObjID{0xC012, 5}).ToString().c_str(), ":unk:0x12:5");
  }
  HooksScope hooks("live");
  EXPECT_STREQ((ObjID{}).ToString().c_str(), "live:svc:UNKNOWN:0");
  NetObjID a;
  a.objId = ObjID{0x5937, 42};
  a.peerId = PeerID("node-1");
  EXPECT_STREQ(a.ToString().c_str(), "live:so:Party:42@node-1");
}

// An empty number reads as 0, and an unknown kind such as "other" is accepted with type 0. Digits
// followed by a letter are refused, as is 18446744073709551616, which is 2 to the 64th and one
// more than a u64 holds. In the "unk" form the middle part is hex, so "12" becomes 0xC012.
TEST(SOIdText, Parsing) {
  struct Case {
    const char* text;
    bool ok;
    u16 type;
    u64 id;
  } cases[] = {
      {":so:Party:42", true, 0x5937, 42},
      {"live:so:Party:42", true, 0x5937, 42},
      {":svc:Admin:0", true, 1, 0},
      {":svc:UNKNOWN:3", true, 0, 3},
      {":svc:NoSuchService:0", true, 31, 0},
      {":unk:12:5", true, 0xC012, 5},
      {":so:Party:", true, 0x5937, 0},
      {":other:Party:9", true, 0, 9},
      {"so:Party", false, 0, 0},
      {"a:b:so:Party:1", false, 0, 0},
      {":so:Party:12x", false, 0, 0},
      {":so:Party:18446744073709551616", false, 0, 0},
      {":unk:zz:1", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts from 7 and 7, so the rows that fail also prove that the parser zeroes its output and
    // does not leave the old id there.
    ObjID out{7, 7};
    EXPECT_EQ(SOParseObjId(SV(c.text), out), c.ok) << c.text;
    EXPECT_EQ(u16(out.idType), c.type) << c.text;
    EXPECT_EQ(u64(out.id64), c.id) << c.text;
  }
  const std::string longName = ":so:" + std::string(64, 'q') + ":1";
  ObjID out{7, 7};
  EXPECT_FALSE(SOParseObjId(StringView(longName.c_str(), u32(longName.size())), out));
  EXPECT_TRUE(out.IsZero());
}

// Parsing computes the class hash without recording the name, so text from elsewhere cannot take a
// slot in the table. The type word is complete, yet looking its name up gives an empty string.
TEST(SOIdText, ParsingLeavesTheClassTableAlone) {
  ObjID out;
  ASSERT_TRUE(SOParseObjId(SV(":so:PeerChosenName:1"), out));
  EXPECT_EQ(u16(out.idType), u16(0x4000 | SOClassNameHashOnly(SV("PeerChosenName"))));
  EXPECT_STREQ(SOClassNameOf(out.idType), "");
}

// A failed Parse leaves both fields of the address as they were, unlike SOParseObjId, which zeroes
// its output on failure.
TEST(SOIdText, AddressParseNeedsExactlyOneAt) {
  HooksScope hooks;
  NetObjID a;
  a.peerId = PeerID("keep");
  a.objId = ObjID{8, 1};
  EXPECT_FALSE(a.Parse(SV(":svc:SOService:0")));
  EXPECT_FALSE(a.Parse(SV(":svc:SOService:0@x@y")));
  EXPECT_STREQ(a.peerId.c_str(), "keep");
  EXPECT_EQ(a.objId, (ObjID{8, 1}));
  EXPECT_TRUE(a.Parse(SV(":svc:Admin:4@node")));
  EXPECT_EQ(a.objId, (ObjID{1, 4}));
  EXPECT_STREQ(a.peerId.c_str(), "node");
}

// The type goes out first as 16 bits, low byte first: 0x37, 0x59. Then comes a mask with one bit
// for each byte of the number that is not zero: bytes 0 and 7 are set here, giving 0x81. Only
// those two bytes follow, lowest first, so the total is 16 + 8 + 16 = 40 bits.
TEST(SOIdBits, MaskForm) {
  BitStream s;
  ObjID{0x5937, (u64(1) << 56) + 1}.Write(s);
  ASSERT_EQ(s.bitsUsed, 40u);
  const std::vector<u8> bytes(s.data, s.data + s.BytesUsed());
  EXPECT_EQ(bytes, (std::vector<u8>{0x37, 0x59, 0x81, 0x01, 0x01}));
  BitStream in(s.data, s.BytesUsed());
  ObjID back;
  back.Read(in);
  EXPECT_EQ(back, (ObjID{0x5937, (u64(1) << 56) + 1}));
}

TEST(SOIdHash, MixesBothFields) {
  // Worked out independently from the mixing steps.
  EXPECT_EQ(SOObjIdHash(ObjID{0x5937, 77}), 0x9812ba2u);
  EXPECT_EQ(SOObjIdHash(ObjID{}), 0u);
  EXPECT_NE(SOObjIdHash(ObjID{0x5937, 1}), SOObjIdHash(ObjID{0x5938, 1}));
  EXPECT_NE(SOObjIdHash(ObjID{0x5937, 1}), SOObjIdHash(ObjID{0x5937, 2}));
  // Consecutive numbers of one class spread over the buckets of a small table.
  std::vector<int> buckets(64, 0);
  // 6400 numbers over 64 buckets average 100 each, so the bound of 40 allows uneven filling but
  // catches a hash whose low bits barely change.
  for (u64 i = 0; i < 6400; ++i) ++buckets[SOObjIdHash(ObjID{0x5937, i}) & 63];
  for (int b : buckets) EXPECT_GT(b, 40);
}

TEST(SOIdHash, KeysATableOfIds) {
  RobinHoodMap<SOObjId, u32, SOObjIdHasher> table;
  // The low two bits of i choose one of four class words, 0x5937 to 0x593A, so the keys vary in
  // both fields. The lookups start only after all 2000 inserts, so entries must still be found
  // after the table has filled up.
  for (u32 i = 0; i < 2000; ++i) table.FindOrInsert(ObjID{u16(0x5937 + (i & 3)), i}).entry->value = i;
  for (u32 i = 0; i < 2000; ++i) {
    const u32* v = table.FindValue(ObjID{u16(0x5937 + (i & 3)), i});
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(table.FindValue(ObjID{0x5937, 1}), nullptr);  // 1 was stored under 0x5938
}
}  // namespace GameShared_ServerObject_SOObjId_test
