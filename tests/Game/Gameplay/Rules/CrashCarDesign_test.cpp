// The crashed-car record's wire form: what survives a round trip, what the reader holds in range, and
// the counts it refuses.
#include "Game/Gameplay/Rules/CrashCarDesign.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../../../GameShared/FakeGameDefinitions.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/BattleRecords.h"

namespace Game_Gameplay_Rules_CrashCarDesign_test {
namespace {

// Sends crash records through a bit stream and compares what comes back with what went in. The
// fixture installs a small item table first, because item names are looked up in it on the way.
// The tests then either build a record and pass it through Write and Read, or write the bits by
// hand to give the reader values and counts out of range.
class CrashDesign : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"chassis_a", "gun_b", "dye_red", "cover_x", "decal_skull"}) defs.AddItem(n);
    GameDefinitions::Install(&defs);
  }
  // The installed pointer refers to a member of this fixture, so it has to be cleared before the
  // fixture is destroyed.
  void TearDown() override { GameDefinitions::Install(nullptr); }
  static CrashCarPartRecord Part(const char* item, f32 health, i32 slot, bool mirrored) {
    CrashCarPartRecord p;
    p.entityId = 40;
    p.item = SharedString(item);
    p.health = health;
    p.slotValue = slot;
    p.mirrored = mirrored;
    p.position = Vec3(1.5f, 0.0001f, -2.0f);
    return p;
  }
  static CrashCarDesign RoundTrip(const CrashCarDesign& d, u32* bits = nullptr) {
    BitStream out;
    d.Write(out);
    // Taken in bits, because the byte count rounds up and would hide a one-bit record.
    if (bits) *bits = out.bitsUsed;
    BitStream in(out.data, out.BytesUsed());
    CrashCarDesign back;
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
    // returning a record cannot do.
    EXPECT_TRUE(back.Read(in));
    return back;
  }
  settingstest::FakeGameDefinitions defs;
};

TEST_F(CrashDesign, ARecordSurvivesItsWireForm) {
  CrashCarDesign d;
  d.finalised = true;
  d.blueprintType = 2;
  d.chassis = Part("chassis_a", 0.25f, 0, false);
  d.chassis.dye = SharedString("dye_red");
  d.parts.push_back(Part("gun_b", 0.0f, 7, true));     // shot off before the end
  d.parts.push_back(Part("gun_b", 1.0f, 24, false));   // never damaged; a slot value past 23
  d.parts.push_back(Part("no_such_item", 1.0f, 3, false));
  d.parts[0].cover2 = SharedString("cover_x");
  CrashCarDecalRecord decal;
  decal.item = SharedString("decal_skull");
  decal.position = Vec3(0.5f, 1.0f, 2.0f);
  decal.value = 3.5f;
  d.decals.push_back(decal);

  const CrashCarDesign back = RoundTrip(d);
  EXPECT_TRUE(back.finalised);
  EXPECT_EQ(back.blueprintType, 2);
  // Part sets the id to 40, but the id does not travel, so the reader leaves -1.
  EXPECT_EQ(back.chassis.entityId, -1);
  EXPECT_FLOAT_EQ(back.chassis.health, 0.25f);
  EXPECT_TRUE(back.chassis.dye.Equals(StringView("dye_red")));
  ASSERT_EQ(back.parts.size(), 3u);
  EXPECT_FLOAT_EQ(back.parts[0].health, 0.0f);
  EXPECT_TRUE(back.parts[0].mirrored);
  EXPECT_EQ(back.parts[0].slotValue, 7);
  EXPECT_TRUE(back.parts[0].cover2.Equals(StringView("cover_x")));
  EXPECT_EQ(back.parts[0].position.y, 0.0f);  // a tiny component is stored as 0
  // Positions are packed with some loss, hence the tolerance; health is a full 32-bit float and
  // needs none.
  EXPECT_NEAR(back.parts[0].position.x, 1.5f, 0.01f);
  EXPECT_FLOAT_EQ(back.parts[1].health, 1.0f);
  // The 24 written above comes back as 0: a slot value out of range is replaced and does not fail
  // the read.
  EXPECT_EQ(back.parts[1].slotValue, 0);
  EXPECT_EQ(back.parts[2].item.Length(), 0u);  // unknown to the item table: number 0, the empty item
  ASSERT_EQ(back.decals.size(), 1u);
  EXPECT_TRUE(back.decals[0].item.Equals(StringView("decal_skull")));
  EXPECT_FLOAT_EQ(back.decals[0].value, 3.5f);

  // An undamaged part is written without its health: 32 bits fewer than a damaged one.
  CrashCarDesign whole, hurt;
  whole.chassis = Part("chassis_a", 1.0f, 0, false);
  hurt.chassis = Part("chassis_a", 0.5f, 0, false);
  u32 wholeBits = 0, hurtBits = 0;
  RoundTrip(whole, &wholeBits);
  RoundTrip(hurt, &hurtBits);
  EXPECT_EQ(hurtBits - wholeBits, 32u);
}

TEST_F(CrashDesign, AnEmptyChassisIsOneBitAndTheDebriefingCarriesTheRecord) {
  CrashCarDesign empty;
  u32 bits = 0;
  const CrashCarDesign back = RoundTrip(empty, &bits);
  // Without a chassis item only the leading presence bit is written, as false.
  EXPECT_EQ(bits, 1u);
  EXPECT_FALSE(back.HasDesign());

  Rules::Debriefing out;
  out.crashCar.chassis = Part("chassis_a", 0.5f, 1, false);
  out.crashCar.finalised = true;
  BitStream s;
  out.Write(s);
  BitStream in(s.data, s.BytesUsed());
  Rules::Debriefing read;
  ASSERT_TRUE(read.Read(in));
  EXPECT_TRUE(read.crashCar.finalised);
  EXPECT_TRUE(read.crashCar.chassis.item.Equals(StringView("chassis_a")));
}

TEST_F(CrashDesign, TheReaderRefusesCountsPastItsCapsAndHoldsHealthInRange) {
  struct Case {
    u32 parts, decals;
    bool ok;
  };
  // The cap itself is accepted and one more is refused. The last count would ask for over four
  // billion parts if it were used before being checked.
  const Case cases[] = {{CrashCarDesign::kMaxParts, 0, true},
                        {CrashCarDesign::kMaxParts + 1, 0, false},
                        {0, CrashCarDesign::kMaxDecals + 1, false},
                        {0xFFFFFFFFu, 0, false}};
  for (const Case& c : cases) {
    // The fields follow the order in which Read takes them, so a change to the wire form must be
    // repeated here.
    BitStream out;
    out.WriteBool(true);
    out.WriteBool(false);
    out.WriteU8(0);
    out.WriteU8(3);  // damaged, with items
    out.WriteFloat(7.0f);  // a health above 1
    // The items' 64 bits are present because the flags above are 3; the parts below have flags 1
    // and leave them out.
    out.Write64(1);
    out.WriteU8(0);
    out.Write64(0);
    out.WriteBool(false);
    out.WriteVarUInt32(c.parts);
    // Stops at one part past the cap, which keeps the largest count from looping for billions of
    // rounds.
    for (u32 i = 0; i < c.parts && i <= CrashCarDesign::kMaxParts; ++i) {
      out.WriteU8(1);
      out.WriteFloat(std::nanf(""));
      out.WriteU8(5);
      out.Write64(0);
      out.WriteBool(false);
    }
    out.WriteVarUInt32(c.decals);
    BitStream in(out.data, out.BytesUsed());
    CrashCarDesign d;
    EXPECT_EQ(d.Read(in), c.ok) << c.parts << " " << c.decals;
    // The chassis comes before the counts, so its 7.0 is held to 1 even when the read is then
    // refused.
    EXPECT_FLOAT_EQ(d.chassis.health, 1.0f);
    if (c.ok) {
      ASSERT_FALSE(d.parts.empty());
      EXPECT_FLOAT_EQ(d.parts[0].health, 0.0f);  // NaN reads as nothing left
    } else {
      // A refused read may leave a partly filled record; only its size is bounded here.
      EXPECT_TRUE(d.parts.empty() || d.parts.size() <= CrashCarDesign::kMaxParts);
    }
  }
}

}  // namespace
}  // namespace Game_Gameplay_Rules_CrashCarDesign_test
