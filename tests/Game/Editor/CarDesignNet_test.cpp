// A car design in the battle bit-stream form: what a design file holds comes back as a design that
// spawns the same car, items travel as definition indices, and the reader refuses what a peer cannot
// honestly send (cut streams, indices past the table, counts past what the bytes hold).
#include "Game/Editor/CarDesignNet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarDesignSpawn.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace Game_Editor_CarDesignNet_test {
namespace {

// Items, perks, dyes, covers and decals are all looked up in this one table, so each name that a
// design here is meant to send must be listed. With so few entries, index 500 is well past its
// end.
const char* const kDefNames[] = {"Chassis", "Cabin", "Wheel", "Gun", "gold", "RedDye", "Armour", "BlueDye", "Skull"};

class CarDesignNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed table is shared by the whole process. It is remembered here and put back in
    // TearDown, because m_defs dies with the fixture.
    m_saved = EntityDefTable::Get();
    EntityDefEntry entries[sizeof(kDefNames) / sizeof(kDefNames[0])];
    for (u32 i = 0; i < sizeof(kDefNames) / sizeof(kDefNames[0]); ++i)
      entries[i].nameId = NameTable::Intern(StringView(kDefNames[i]));
    m_defs.AddDefinitions(entries, sizeof(kDefNames) / sizeof(kDefNames[0]));
    EntityDefTable::Install(&m_defs);
  }
  void TearDown() override { EntityDefTable::Install(m_saved); }

  static CarDesign FromXml(const char* xml) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
    CarDesign design;
    EXPECT_TRUE(CarDesign::ReadFromXml(design, doc.Child("CarDesign"), "test"));
    return design;
  }
  static std::string Attr(const Dict& d, const char* key) { return d.GetString(SharedStringKey(key), ""); }
  // Returns the n-th sub-dictionary under a key, or null if the key is absent or n is past its
  // end. Callers dereference the result only where the entry must exist.
  static const Dict* Nth(const Dict& d, const char* key, u32 n) {
    const DictArray* a = d.FindArray(SharedStringKey(key));
    return a && n < a->Size() ? (*a)[n].AsDict() : nullptr;
  }

  EntityDefTable m_defs;
  EntityDefTable* m_saved = nullptr;
};

// Uses each optional part of a design at least once: parts inside and outside the chassis, a perk,
// dyes, a cover, sockets, weapon groups, a decal and the leviathan settings. The second wheel has
// a cover dye but no cover on purpose.
const char* const kFull = R"(<CarDesign type="Leviathan" carHero="Hero">
  <Chassis def="Chassis" pos="0 0.5 0" dye="RedDye" weaponGroup="2">
    <Part def="Cabin" weld_pos="0 1.1 0" weld_rot_idx="5" weld_mirror="1"/>
    <Part def="Gun:gold" weld_pos="3.5 0 0" weaponGroup="3" powerExhaustFirst="1" dye="BlueDye"/>
  </Chassis>
  <Part def="Wheel" weld_pos="-1 0.8 1.4" parentIndex="0" parentSocketType="3" parentSocketIndex="1"
        cover="Armour" cover_dye="RedDye"/>
  <Part def="Wheel" weld_pos="1 0.8 1.4" parentIndex="0" parentSocketType="3" parentSocketIndex="2"
        cover_dye="BlueDye"/>
  <Decal def="Skull" pos="0.5 1 -2" rot="1.2 0.3 0.7" scale="2"/>
  <LeviathanConfig autonomousGroups="7" semiAutonomousGroups="9"/>
</CarDesign>)";

TEST_F(CarDesignNetTest, ADesignComesBackAsTheSameCar) {
  const CarDesign sent = FromXml(kFull);
  BitStream s;
  ASSERT_TRUE(CarDesignNet::WriteNet(sent, s));
  CarDesign got;
  ASSERT_TRUE(CarDesignNet::ReadNet(got, s));
  // The reader must use exactly the bits the writer produced; a difference would shift whatever
  // follows the design in the same stream.
  EXPECT_EQ(s.readOffset, s.bitsUsed);
  EXPECT_TRUE(s.m_allReadOk);

  CarDesignLayout a, b;
  // Both designs go through the layout reader, so the comparison is between the values it extracts
  // rather than the text of their attributes, which packing may change.
  ASSERT_TRUE(ReadCarDesignLayout(sent.data, a, "sent"));
  ASSERT_TRUE(ReadCarDesignLayout(got.data, b, "got"));
  EXPECT_EQ(b.chassisName, a.chassisName);
  EXPECT_EQ(b.chassisWeaponGroup, a.chassisWeaponGroup);
  EXPECT_EQ(b.carHero, a.carHero);
  EXPECT_NEAR(b.chassis.position.y, 0.5f, 1.0f / 32767);
  // The loop indexes both lists by the size of the first, so a different count has to stop the
  // test here.
  ASSERT_EQ(b.parts.Size(), a.parts.Size());
  for (u32 i = 0; i < a.parts.Size(); ++i) {
    EXPECT_EQ(b.parts[i].placement.orientation, a.parts[i].placement.orientation) << i;
    EXPECT_EQ(b.parts[i].placement.mirrored, a.parts[i].placement.mirrored) << i;
    EXPECT_EQ(b.parts[i].weaponGroup, a.parts[i].weaponGroup) << i;
    EXPECT_EQ(b.parts[i].parentIndex, a.parts[i].parentIndex) << i;
    EXPECT_EQ(b.parts[i].parentSocketType, a.parts[i].parentSocketType) << i;
    EXPECT_EQ(b.parts[i].parentSocketIndex, a.parts[i].parentSocketIndex) << i;
    EXPECT_EQ(b.parts[i].powerExhaustFirst, a.parts[i].powerExhaustFirst) << i;
    EXPECT_EQ(b.parts[i].cover, a.parts[i].cover) << i;
    // Packing rounds positions, so they are compared by distance. Parts lie up to 3.5 from the
    // origin and are allowed 4 / 32767, about 0.00012; the chassis at 0.5 is held to a quarter of
    // that.
    EXPECT_LT((b.parts[i].placement.position - a.parts[i].placement.position).Length(), 4.0f / 32767) << i;
  }
  // The perk travels with its item; dyes, covers and the leviathan's values with the design.
  const Dict* chassis = Nth(got.data, "Chassis", 0);
  ASSERT_NE(chassis, nullptr);
  EXPECT_EQ(Attr(*Nth(*chassis, "Part", 1), "def"), "Gun:gold");
  EXPECT_EQ(Attr(*Nth(*chassis, "Part", 1), "dye"), "BlueDye");
  EXPECT_EQ(Attr(*chassis, "dye"), "RedDye");
  EXPECT_EQ(Attr(*Nth(got.data, "Part", 0), "cover_dye"), "RedDye");
  EXPECT_TRUE(CarDesignNet::IsLeviathan(got));
  const Dict* groups = Nth(got.data, "LeviathanConfig", 0);
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(Attr(*groups, "autonomousGroups"), "7");
  EXPECT_EQ(Attr(*groups, "semiAutonomousGroups"), "9");
  const Dict* decal = Nth(got.data, "Decal", 0);
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(Attr(*decal, "def"), "Skull");
  EXPECT_EQ(Attr(*decal, "scale"), "2");
  f32 ypa[3] = {};
  // The angles come back as rounded text, so they are parsed and compared to within 0.01, while
  // the scale above must match exactly.
  ASSERT_EQ(std::sscanf(Attr(*decal, "rot").c_str(), "%f %f %f", &ypa[0], &ypa[1], &ypa[2]), 3);
  EXPECT_NEAR(ypa[0], 1.2f, 0.01f);
  EXPECT_NEAR(ypa[1], 0.3f, 0.01f);
  EXPECT_NEAR(ypa[2], 0.7f, 0.01f);
}

TEST_F(CarDesignNetTest, ACoverDyeWithoutACoverIsNotSent) {
  CarDesign got;
  BitStream s;
  ASSERT_TRUE(CarDesignNet::WriteNet(FromXml(kFull), s));
  ASSERT_TRUE(CarDesignNet::ReadNet(got, s));
  // Entry 1 is the wheel with only a cover dye. Writing still succeeds, the dye is dropped, and
  // both attributes read as the empty default.
  const Dict* second = Nth(got.data, "Part", 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Attr(*second, "cover"), "");
  EXPECT_EQ(Attr(*second, "cover_dye"), "");
}

// What cannot travel is not written at all: the stream stays as it was.
TEST_F(CarDesignNetTest, AnItemTheDefinitionsLackIsNotWritten) {
  // Each design has one thing that cannot be sent: an unknown chassis, perk, dye or decal, or a
  // coordinate of 1e39, above the largest f32 of about 3.4e38.
  const char* cases[] = {
      "<CarDesign><Chassis def='Nowhere'/></CarDesign>",
      "<CarDesign><Chassis def='Chassis'><Part def='Gun:platinum'/></Chassis></CarDesign>",
      "<CarDesign><Chassis def='Chassis' dye='NoDye'/></CarDesign>",
      "<CarDesign><Chassis def='Chassis'/><Decal def='NoDecal'/></CarDesign>",
      "<CarDesign><Chassis def='Chassis' pos='1e39 0 0'/></CarDesign>",
  };
  for (const char* xml : cases) {
    BitStream s;
    // With a byte already in the stream, a failed write has to go back to where it began.
    // Resetting to an empty stream would also fail the check for 8 bits.
    s.WriteU8(0xAB);
    EXPECT_FALSE(CarDesignNet::WriteNet(FromXml(xml), s)) << xml;
    EXPECT_EQ(s.bitsUsed, 8u) << xml;
  }
}

TEST_F(CarDesignNetTest, EveryCutStreamIsRefusedAndLeavesNoDesign) {
  BitStream whole;
  ASSERT_TRUE(CarDesignNet::WriteNet(FromXml(kFull), whole));
  // Tries a cut at each bit, not only at byte borders, so every field is interrupted at its start
  // and in its middle.
  for (u32 cut = 0; cut < whole.bitsUsed; ++cut) {
    BitStream s(whole.data, (whole.bitsUsed + 7) / 8);
    // The buffer still holds the complete bytes; only the bit count is lowered. A reader that went
    // by the buffer instead of bitsUsed would wrongly succeed.
    s.bitsUsed = cut;
    CarDesign got;
    // An entry from before the read shows that a refusal empties the design instead of leaving old
    // or half-read data in it.
    got.data.SetString(SharedStringKey("stale"), "1");
    EXPECT_FALSE(CarDesignNet::ReadNet(got, s)) << cut;
    EXPECT_EQ(got.data.Count(), 0u) << cut;
    EXPECT_FALSE(s.m_allReadOk) << cut;
  }
}

TEST_F(CarDesignNetTest, APeersIndicesAndCountsAreHeldAgainstWhatIsThere) {
  // In the item cases, the first byte of 1 announces a name. The next 32 bits hold the item in the
  // low half and the perk in the high half, with 0 meaning that there is no name.
  struct Case {
    const char* what;
    void (*write)(BitStream&);
  } cases[] = {
      {"an item past the table", [](BitStream& s) { s.WriteU8(1), s.WriteUInt32(500); }},
      {"a perk past the table", [](BitStream& s) { s.WriteU8(1), s.WriteUInt32(1u | (500u << 16)); }},
      {"a name flag without a name", [](BitStream& s) { s.WriteU8(1), s.WriteUInt32(0); }},
      {"flags no writer sets", [](BitStream& s) { s.WriteU8(2); }},
      {"a position longer than any writer packs",
       [](BitStream& s) {
         s.WriteU8(1), s.WriteUInt32(1);
         // Keeps the low 48 bits of a valid packed vector and puts 60000 in the top 16. The other
         // fields follow the same pattern as the streams accepted in the near-bound test, so only
         // the length can cause the refusal.
         s.Write64((ShortVec3::Pack(Vec3(1, 0, 0)) & 0xFFFFFFFFFFFFull) | (u64(60000) << 48));
         s.WriteU8(0), s.WriteUIntBits(0, 4), s.WriteVarUInt32(0), s.WriteUIntBits(0, 5), s.WriteU8(0);
         s.WriteU8(0), s.WriteU8(128), s.WriteU8(4);
       }},
      {"more parts than the bytes hold",
       [](BitStream& s) {
         s.WriteU8(1), s.WriteUInt32(1), s.Write64(0), s.WriteU8(0), s.WriteUIntBits(0, 4);
         // The count claims over four billion parts, but only 256 bytes follow. It has to be
         // checked against the remaining data before anything is reserved or looped over.
         s.WriteVarUInt32(0xFFFFFFFFu);
         for (u32 i = 0; i < 64; ++i) s.WriteUInt32(0);
       }},
  };
  for (const Case& k : cases) {
    BitStream s;
    k.write(s);
    CarDesign got;
    EXPECT_FALSE(CarDesignNet::ReadNet(got, s)) << k.what;
    EXPECT_EQ(got.data.Count(), 0u) << k.what;
  }
}

// A design read from a peer must be sendable on: positions close to the packing bound grow by a
// rounding step when packed again and were refused the second time.
TEST_F(CarDesignNetTest, APositionNearTheBoundTravelsOnAfterItIsRead) {
  // Reads a stream, then writes and reads the result again several times. A failed ASSERT inside
  // leaves only this lambda, so the test still goes on to its remaining cases.
  auto travels = [](BitStream& in, const Vec3* sent, const char* what) {
    CarDesign design;
    ASSERT_TRUE(CarDesignNet::ReadNet(design, in)) << what;
    // A captured stream has no known source position, so null skips the length check and only the
    // ability to send it on is tested.
    if (sent) {
      float c[3];
      ASSERT_EQ(std::sscanf(Attr(*Nth(design.data, "Chassis", 0), "pos").c_str(), "%f %f %f", &c[0], &c[1], &c[2]), 3);
      // Only the length is compared, with 3 units allowed at about 32767, where a rounding step is
      // much coarser than near the origin.
      EXPECT_NEAR(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), sent->Length(), 3.0f) << what;
    }
    // Each hop packs what the previous one read, so a position that grew by a step every time
    // would be refused within these rounds.
    for (u32 hop = 0; hop < 3; ++hop) {
      BitStream out;
      ASSERT_TRUE(CarDesignNet::WriteNet(design, out)) << what << " " << hop;
      CarDesign again;
      ASSERT_TRUE(CarDesignNet::ReadNet(again, out)) << what << " " << hop;
      design = std::move(again);
    }
  };
  const u8 found[] = {0x05, 0x01, 0x00, 0x00, 0x00, 0xff, 0x7f, 0xff, 0x7f, 0x7f, 0x00, 0x00, 0x00, 0x00, 0x80,
                      0x40, 0x00, 0x28, 0x80, 0x40, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  BitStream fromPeer(found, sizeof(found));
  travels(fromPeer, nullptr, "a peer's stream");
  // The three positions have lengths of about 32767.9, 32767.3 and 32767.8, all just under 32768,
  // and spread over one, three and two axes because rounding acts on each component.
  const struct {
    const char* what;
    Vec3 pos;
  } cases[] = {{"along an axis", Vec3(32767.9f, 0, 0)},
               {"on a diagonal", Vec3(18918.2f, -18918.2f, 18918.2f)},
               {"in a plane", Vec3(0, 23170.3f, 23170.3f)}};
  for (const auto& k : cases) {
    BitStream s;
    // The stream is built by hand, so the position is packed exactly once before the first read
    // and the later growth comes from the hops alone.
    s.WriteU8(1), s.WriteUInt32(1), s.Write64(ShortVec3::Pack(k.pos));
    s.WriteU8(0), s.WriteUIntBits(0, 4), s.WriteVarUInt32(0), s.WriteUIntBits(0, 5), s.WriteU8(0);
    s.WriteU8(0), s.WriteU8(128), s.WriteU8(4);
    travels(s, &k.pos, k.what);
  }
}

TEST_F(CarDesignNetTest, AnItemsTimeAndPerkTravelWithIt) {
  ItemRef item;
  item.name.AssignText(StringView("Gun"));
  item.qualifier.AssignText(StringView("gold"));
  item.time = 1700000000000;
  item.absolute = true;
  BitStream s;
  ASSERT_TRUE(CarDesignNet::WriteItem(item, s));
  // The flags take 8 bits, name and perk share 32 as two 16-bit indices, and the time takes 64,
  // making 104. That leaves no separate field for the absolute mark, which must still survive the
  // trip.
  EXPECT_EQ(s.bitsUsed, 8u + 32u + 64u);
  ItemRef got;
  ASSERT_TRUE(CarDesignNet::ReadItem(got, s));
  EXPECT_EQ(std::string(got.name.c_str()), "Gun");
  EXPECT_EQ(std::string(got.qualifier.c_str()), "gold");
  EXPECT_EQ(got.time, item.time);
  EXPECT_EQ(got.absolute, item.absolute);
  // An empty item is its flags byte alone.
  BitStream e;
  ASSERT_TRUE(CarDesignNet::WriteItem(ItemRef{}, e));
  EXPECT_EQ(e.bitsUsed, 8u);
}

}  // namespace
}  // namespace Game_Editor_CarDesignNet_test
