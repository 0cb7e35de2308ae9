// The small services world-entity code carries for other subsystems: effect tints, the base entity
// check, tutorial step names and weapon references.
#include <gtest/gtest.h>

#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/WorldEntities/BaseEntityAccess.h"
#include "Game/WorldEntities/DamageWeaponRef.h"
#include "Game/WorldEntities/EffectTint.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"
#include "Game/WorldEntities/TutorialSteps.h"
#include "Game/WorldEntities/FakeItemRefs.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

// A class below BaseEntity, and one beside it registered after it (so its id is larger).
namespace Game_WorldEntities_CarriedServices_test {
class TestTank : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(TestTank, BaseEntity);
class TestMarker : public EngineEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(TestMarker, EngineEntity);

namespace {

// Interning the same text twice gives the same id, so ids made here can be compared with ids the
// code under test holds.
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// ---- effect tints

void ExpectTint(const Vec4& got, f32 r, f32 g, f32 b, f32 a, const char* why) {
  SCOPED_TRACE(why);
  EXPECT_FLOAT_EQ(got.x, r / 255.0f);
  EXPECT_FLOAT_EQ(got.y, g / 255.0f);
  EXPECT_FLOAT_EQ(got.z, b / 255.0f);
  EXPECT_FLOAT_EQ(got.w, a / 255.0f);
}

TEST(EffectTint, ByKindSafetyAndAlternate) {
  CVarRegistry::Init();
  // Console variables are global and another test changes these two. The frost rows below expect
  // the defaults.
  Car_Effects_FrostColor.ResetToDefault();
  Car_Effects_SafeFrostColor.ResetToDefault();
  struct Case {
    u8 kind;
    bool safe, alternate;
    f32 r, g, b, a;
  } cases[] = {
      {1, false, false, 200, 48, 11, 150},     {1, true, false, 65, 19, 11, 150},
      {1, false, true, 22, 60, 15, 150},       {1, true, true, 35, 40, 20, 150},
      {2, false, false, 70, 85, 100, 150},     {2, true, false, 150, 150, 150, 150},
      {2, false, true, 70, 85, 100, 150},  // frost ignores "alternate"
      {0, false, false, 255, 255, 255, 255},   {3, true, true, 255, 255, 255, 255},
      {255, false, false, 255, 255, 255, 255},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, for example "kind 1 safe alternate".
    const std::string why =
        "kind " + std::to_string(c.kind) + (c.safe ? " safe" : "") + (c.alternate ? " alternate" : "");
    ExpectTint(GetEffectTintColor(c.kind, c.safe, c.alternate), c.r, c.g, c.b, c.a, why.c_str());
  }
}

TEST(EffectTint, FrostFollowsItsVariables) {
  CVarRegistry::Init();
  ASSERT_TRUE(CVar::Find("Car.Effects.FrostColor")->SetString("1 2 3 4"));
  ASSERT_TRUE(CVar::Find("Car.Effects.SafeFrostColor")->SetString("255 0 128 255"));
  const Vec4 frost = GetEffectTintColor(EFFECT_TINT_FROST, false, false);
  // Compared exactly, not within a tolerance: the channel has to be the product with this rounded
  // constant for 1/255, and a division by 255 could differ in the last bit.
  EXPECT_EQ(frost.x, 1.0f * 0.003921569f);
  EXPECT_EQ(frost.w, 4.0f * 0.003921569f);
  ExpectTint(GetEffectTintColor(EFFECT_TINT_FROST, true, false), 255, 0, 128, 255, "safe");
  // Puts the defaults back for whichever test runs next in this process.
  Car_Effects_FrostColor.ResetToDefault();
  Car_Effects_SafeFrostColor.ResetToDefault();
}

// ---- the base entity check

class BaseEntityAccessTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&TestTank::s_class);
    Rtti::RegisterClass(&TestMarker::s_class);
  }
};

TEST_F(BaseEntityAccessTest, OnlyBaseEntitiesAndTheirDescendantsPass) {
  // Checks the premise of the test. The marker's id lies above BaseEntity's although it is no
  // descendant, so a check that only asked for an id at or above BaseEntity's would let it
  // through.
  ASSERT_LT(BaseEntity::s_class.Id(), TestMarker::s_class.Id());
  EngineEntity* empty = nullptr;
  EXPECT_EQ(AsBaseEntity(empty), nullptr);

  EngineEntity* base = Make("base", BaseEntity::s_class);
  EngineEntity* tank = Make("tank", TestTank::s_class);
  EngineEntity* plain = Make("plain", EngineEntity::s_class);
  EngineEntity* marker = Make("marker", TestMarker::s_class);
  ASSERT_TRUE(base && tank && plain && marker);
  EXPECT_EQ(AsBaseEntity(base), static_cast<BaseEntity*>(base));
  EXPECT_EQ(AsBaseEntity(tank), static_cast<BaseEntity*>(tank));
  // EngineEntity is the parent of BaseEntity; being above it in the tree is not enough.
  EXPECT_EQ(AsBaseEntity(plain), nullptr);
  EXPECT_EQ(AsBaseEntity(marker), nullptr);
}

// ---- tutorial step names

TEST(TutorialSteps, UnknownNamesGiveTheStepCount) {
  // Owns the characters that the views in names point at, so it has to outlive them. The strings
  // are not changed once a view has been taken.
  std::string storage[kTutorialStepCount];
  StringView names[kTutorialStepCount];
  for (u32 i = 0; i < kTutorialStepCount; ++i) {
    storage[i] = "STEP_" + std::to_string(i);
    names[i] = StringView(storage[i].c_str());
  }
  // The two real names sit at the first and last positions, 0 and 54, so the lookup has to cover
  // both ends of the table of 55.
  names[0] = StringView("TUTORIAL_MAP_PRESS_PLAY");
  names[54] = StringView("CAREDITOR_CAR_AUTOBUILD_WIZARD");
  struct Case {
    const char* name;
    u32 step;
  } cases[] = {
      {"CAREDITOR_CAR_AUTOBUILD_WIZARD", 54},
      {"TUTORIAL_MAP_PRESS_PLAY", 0},
      {"STEP_17", 17},
      {"", 55},
      {"NO_SUCH_STEP", 55},
      {"careditor_car_autobuild_wizard", 55},
      {"CAREDITOR_CAR_AUTOBUILD_WIZAR", 55},
  };
  // Only an exact match counts: other letter case, a missing last letter and an empty name all
  // give 55, one past the last valid step.
  for (const Case& c : cases) EXPECT_EQ(Tutorial_StepFromName(StringView(c.name), names), c.step) << c.name;
  EXPECT_EQ(Tutorial_StepNotFound(StringView("anything")), kTutorialStepCount);
}

// ---- weapon references

class DamageWeaponRefTest : public testing::Test {
 protected:
  void SetUp() override {
    EntityDefEntry entries[2];
    // The order fixes the indices that go over the wire: the cannon is 0 and the rocket is 1.
    entries[0].nameId = Id("weapon_ref_cannon");
    entries[1].nameId = Id("weapon_ref_rocket");
    table.AddDefinitions(entries, 2);
    EntityDefTable::Install(&table);
    ItemRefServices::Install(&items);
  }
  void TearDown() override {
    // Both globals point at members of this fixture, so they are cleared before the members are
    // destroyed.
    ItemRefServices::Install(nullptr);
    EntityDefTable::Install(nullptr);
  }
  EntityDefTable table;
  FakeItemRefs items;
};

// An item name wins even when the definition is known too. Without an item the definition's name
// is used only if the table holds it; "weapon_ref_nowhere" is interned but not in the table, so it
// gives "n/a".
TEST_F(DamageWeaponRefTest, NameOfItemThenDefinitionThenNone) {
  struct Case {
    const char* item;  // null: no item
    const char* definition;
    const char* text;  // "item": the item's text
  } cases[] = {
      {"weapon_ref_gun", "weapon_ref_nowhere", "item"},
      {"weapon_ref_gun", "weapon_ref_cannon", "item"},
      {nullptr, "weapon_ref_rocket", "weapon_ref_rocket"},
      {nullptr, "weapon_ref_nowhere", "n/a"},
      {nullptr, nullptr, "n/a"},
  };
  for (const Case& c : cases) {
    // A fresh reference for each row, so a null column really means that field was left unset.
    DamageWeaponRef ref;
    if (c.item) ref.item.name = Id(c.item);
    if (c.definition) ref.sourceName = Id(c.definition);
    StaticString512_t text;
    // A named item prints the item form's text: "item:" and its name id.
    const std::string expected = c.item ? "item:" + std::to_string(ref.item.name) : c.text;
    EXPECT_EQ(DamageWeaponRefGetName(ref, text), expected);
  }
}

TEST_F(DamageWeaponRefTest, RoundTripAndIndicesOutsideTheTable) {
  DamageWeaponRef rocket;
  rocket.item.name = Id("weapon_ref_gun");
  rocket.sourceName = Id("weapon_ref_rocket");
  DamageWeaponRef unknown;
  unknown.sourceName = Id("weapon_ref_nowhere");
  BitStream out;
  DamageWeaponRefWrite(rocket, out);
  DamageWeaponRefWrite(unknown, out);
  // Raw indices a peer may send: -1, 0x8000 (negative), the table size, and 0.
  for (u16 raw : {u16(0xFFFF), u16(0x8000), u16(2), u16(0)}) {
    // A reference without an item is a zero byte followed by the 16-bit table index, so these raw
    // records have the same layout as written ones.
    out.WriteU8(0);
    out.WriteU16(raw);
  }

  BitStream in(out.data, out.BytesUsed());
  DamageWeaponRef got;
  DamageWeaponRefRead(got, in);
  EXPECT_TRUE(got == rocket);
  // A leftover value, to show that reading an unknown reference overwrites the old name and does
  // not just skip it.
  got.sourceName = 12345;
  DamageWeaponRefRead(got, in);
  EXPECT_EQ(got.sourceName, 0u);  // written as -1
  // The table has two entries, so index 2 is one past the end and 0xFFFF and 0x8000 are negative
  // as signed values. Only the last record, index 0, names a weapon.
  const u32 expected[] = {0, 0, 0, Id("weapon_ref_cannon")};
  for (u32 e : expected) {
    DamageWeaponRefRead(got, in);
    EXPECT_EQ(got.sourceName, e);
  }
  // An index outside the table is not a stream error: every byte was there, so the flag stays
  // true.
  EXPECT_TRUE(in.m_allReadOk);

  // Past the end: the flags say so and the reference reads as none.
  DamageWeaponRefRead(got, in);
  EXPECT_FALSE(in.m_lastReadOK);
  EXPECT_FALSE(in.m_allReadOk);
  EXPECT_EQ(got.sourceName, 0u);
}

// Reads the bytes back field by field and not through DamageWeaponRefRead, so a mistake made alike
// in writer and reader would still show.
TEST_F(DamageWeaponRefTest, WrittenIndexIsTheTablePosition) {
  DamageWeaponRef cannon;
  cannon.sourceName = Id("weapon_ref_cannon");
  DamageWeaponRef rocket;
  rocket.sourceName = Id("weapon_ref_rocket");
  BitStream out;
  DamageWeaponRefWrite(cannon, out);
  DamageWeaponRefWrite(rocket, out);
  BitStream in(out.data, out.BytesUsed());
  EXPECT_EQ(in.ReadU8Value(), 0u);
  // The cannon is checked against the table's own index and the rocket against a literal 1, which
  // ties the wire value to the order in which the entries were added.
  EXPECT_EQ(in.ReadU16Value(), table.Find(cannon.sourceName)->index);
  EXPECT_EQ(in.ReadU8Value(), 0u);
  EXPECT_EQ(in.ReadU16Value(), 1u);
}

}  // namespace
}  // namespace Game_WorldEntities_CarriedServices_test
