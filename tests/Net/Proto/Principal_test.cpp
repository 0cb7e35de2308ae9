// Principals: one bit-stream form that reads back for every pt/at pair, the Dict form and names.
#include <gtest/gtest.h>

#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/Principal.h"

namespace Net_Proto_Principal_test {
namespace {

// Fills a principal with known values, then checks what its stream, Dict and name forms keep of
// them. The stream tests write through Write or lay the bytes by hand, and often read into a
// principal that already holds other values, so a field that Read fails to clear shows up. The
// stream's m_allReadOk and, in the pair test, a marker word tell whether reading stayed in step
// with writing.
Principal Make(i32 pt, i32 at) {
  Principal p;
  p.pt = pt;
  p.at = at;
  p.role = SharedString("admin");
  p.iss = "issuer";
  p.sub = "subject";
  p.netObjId.peerId = PeerID("node");
  p.netObjId.objId.idType = 0x4123;
  p.netObjId.objId.id64 = 99;
  return p;
}

}  // namespace

// Every field after a principal must read back in place, whatever the principal held; the reader
// takes exactly what the writer wrote, unset principals included.
TEST(PrincipalStream, EveryKindPairReadsBackAndKeepsLaterFieldsAligned) {
  // 0..3 covers the three valid kinds and unset. Of the 16 pairs, 7 contain a 0 and must read back
  // as unset; the other 9 go on to the field checks.
  for (i32 pt = 0; pt <= 3; ++pt) {
    for (i32 at = 0; at <= 3; ++at) {
      const Principal p = Make(pt, at);
      BitStream s;
      p.Write(s);
      s.WriteUInt32(0xC0FFEE11u);
      // The target starts full, so leftovers show: after pt 3 the address must be gone, after pt 1
      // or 2 the subject must be.
      Principal q = Make(1, 1);
      EXPECT_TRUE(q.Read(s)) << pt << "/" << at;
      EXPECT_EQ(s.ReadUInt32Value(), 0xC0FFEE11u) << "misaligned after pt " << pt << " at " << at;
      EXPECT_TRUE(s.m_allReadOk);
      if (pt == 0 || at == 0) {
        EXPECT_EQ(q.pt, 0) << "a kind outside 1..3 reads as unset";
        continue;
      }
      EXPECT_EQ(q.pt, pt);
      EXPECT_EQ(q.at, at);
      EXPECT_STREQ(q.role.c_str(), "admin");
      if (pt == 3) {
        EXPECT_STREQ(q.iss.c_str(), "issuer");
        EXPECT_STREQ(q.sub.c_str(), "subject");
        EXPECT_FALSE(q.netObjId.IsPresent());
      } else {
        EXPECT_EQ(q.netObjId, p.netObjId);
        EXPECT_STREQ(q.iss.c_str(), at == 2 ? "issuer" : "") << "iss travels only with at 2";
        EXPECT_STREQ(q.sub.c_str(), "");
      }
    }
  }
}

TEST(PrincipalStream, UnsetPrincipalIsOneZeroByte) {
  // Kinds beyond 3 are written like unset ones. Make(7, 1) still holds a role, texts and an
  // address, yet none of them may reach the stream.
  for (const Principal& p : {Principal(), Make(0, 2), Make(2, 0), Make(7, 1), Make(1, 9)}) {
    BitStream s;
    p.Write(s);
    ASSERT_EQ(s.BytesUsed(), 1u) << p.pt << "/" << p.at;
    EXPECT_EQ(s.data[0], 0);
  }
}

// A kind outside 1..3 from a peer: the principal stays reset and the stream is failed, since the
// fields after it cannot be found.
TEST(PrincipalStream, UnknownKindsFromAPeerFailTheStream) {
  struct Case {
    u8 pt, at;
  } cases[] = {{4, 1}, {255, 1}, {1, 0}, {3, 4}};
  for (const Case& c : cases) {
    BitStream s;
    // Laid by hand because Write turns such pairs into one zero byte. {1, 0} matters: its first
    // byte is valid, so only the check of the second can refuse it.
    s.WriteU8(c.pt);
    s.WriteU8(c.at);
    s.WriteCString("r", 1);
    s.WriteUInt32(0);
    Principal q = Make(1, 1);
    EXPECT_FALSE(q.Read(s)) << int(c.pt) << "/" << int(c.at);
    EXPECT_FALSE(s.m_allReadOk);
    EXPECT_EQ(q.pt, 0);
  }
}

TEST(PrincipalStream, LongTextsAreCutAndSkipped) {
  Principal p = Make(3, 1);
  p.sub = "s";
  BitStream s;
  s.WriteU8(3);
  s.WriteU8(1);
  s.WriteCString("r", 1);
  const std::string longIss(100, 'i');
  // All 100 characters go into the stream. The reader keeps 63 and must still step over the other
  // 37, or sub would start inside iss.
  s.WriteCString(longIss.c_str(), u32(longIss.size()));
  s.WriteCString("sub", 3);
  Principal q;
  EXPECT_TRUE(q.Read(s));
  EXPECT_EQ(q.iss.Length(), 63u);
  EXPECT_STREQ(q.sub.c_str(), "sub");
}

TEST(PrincipalStream, ShortStreamLeavesItReset) {
  BitStream s;
  Make(1, 2).Write(s);
  // One byte short, so the read fails only after earlier fields were taken; what was read so far
  // must not survive.
  BitStream cut(s.data, s.BytesUsed() - 1);
  Principal q = Make(3, 3);
  EXPECT_FALSE(q.Read(cut));
  EXPECT_EQ(q.pt, 0);
}

TEST(PrincipalDict, KeysAndReading) {
  Principal p = Make(1, 1);
  Dict d;
  p.WriteToDict(d);
  EXPECT_EQ(d.GetInt("pt", -1), 1);
  EXPECT_STREQ(d.GetString("netObjId", ""), "0x4123:99@node");
  // A peer-only address has an all-zero id: no "netObjId" key.
  Principal peerOnly = Make(1, 1);
  peerOnly.netObjId.objId = ObjID();
  Dict e;
  peerOnly.WriteToDict(e);
  EXPECT_FALSE(e.Contains("netObjId"));
  Principal blank = Make(1, 1);
  blank.iss = "";
  blank.sub = "";
  Dict f;
  blank.WriteToDict(f);
  EXPECT_FALSE(f.Contains("iss"));
  EXPECT_FALSE(f.Contains("sub"));

  Dict g;
  g.SetInt("pt", 3);
  g.SetInt("at", 2);
  g.SetString("sub", "abc");
  Principal q;
  q.ReadFromDict(g);
  EXPECT_EQ(q.at, 2);
  EXPECT_STREQ(q.sub.c_str(), "abc");
  Dict h;
  // q still holds 3/2 from the read above, so a pt of 0 afterwards proves that an invalid kind
  // resets it.
  h.SetInt("pt", 4);
  h.SetInt("at", 1);
  q.ReadFromDict(h);
  EXPECT_EQ(q.pt, 0);
}

TEST(PrincipalName, ByKind) {
  struct Case {
    Principal p;
    const char* name;
  };
  Principal user = Make(3, 1);
  user.sub = "12345";
  Principal broken = Make(3, 1);
  broken.sub = "";
  Principal alt = Make(3, 2);
  alt.sub = "";
  alt.altName = "shown";
  Principal seven;
  seven.pt = 7;
  Principal service = Make(2, 1);
  service.netObjId.objId.idType = 0x0012;
  // pt 3 goes by sub, or with at 2 and no sub by altName. pt 1 shows the object id alone, while pt
  // 2 adds the peer.
  const Case cases[] = {
      {user, "12345"},           {broken, "[broken_principal]"}, {alt, "shown"}, {seven, "[unknown_principal]"},
      {Make(1, 1), "0x4123:99"}, {service, "0x12:99@node"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.p.GetName().c_str(), c.name);
}
}  // namespace Net_Proto_Principal_test
