/*
 * Looks up types in the global reflection registry by name and compares what is registered with
 * the layout and names written out here. Struct records are checked for size, field order, offsets
 * and field types, and the constraint enum for its conversions between text and number. A field
 * that is renamed, moved or retyped therefore fails a test.
 */
#include "Engine/Entity/EngineReflectedTypes.h"

#include <gtest/gtest.h>

#include "Core/Reflection/TypeRegistry.h"

namespace Engine_Entity_EngineReflectedTypes_test {
namespace {

struct FieldExpect {
  const char* name;
  u64 offset;
  const char* type;
};

// The asserts end only this helper and not the calling test, so a mismatch in one type does not
// stop the next from being checked. The count is asserted before the loop so that no index runs
// past the fields.
void ExpectFields(const char* typeName, u32 size, const FieldExpect* fields, u32 count) {
  TypeInfo* t = TypeRegistry::Global().FindByName(StringView(typeName));
  ASSERT_NE(t, nullptr) << typeName;
  EXPECT_EQ(t->Size(), size) << typeName;
  ASSERT_EQ(t->FieldCount(), count) << typeName;
  for (u32 i = 0; i < count; ++i) {
    const FieldInfo& f = t->Field(i);
    EXPECT_STREQ(f.name, fields[i].name) << typeName;
    EXPECT_EQ(f.offset, fields[i].offset) << typeName << "." << fields[i].name;
    // Types are compared as registry pointers, so a field must refer to the very record registered
    // under that name.
    EXPECT_EQ(f.type, TypeRegistry::Global().FindByName(StringView(fields[i].type))) << typeName << "." << f.name;
  }
}

// Environment settings files name these fields; the noise record nests the fBm record by its type.
TEST(EngineReflectedTypes, CloudNoiseRecordsListTheirFieldsInOrder) {
  const FieldExpect fbm[] = {
      {"baseFrequency", 0, "uint32_t"}, {"octaves", 4, "uint32_t"}, {"lacunarity", 8, "float"}, {"gain", 12, "float"}};
  ExpectFields("VolumetricClouds::FractionalBrownianMotionSettings", 16, fbm, 4);
  // The offsets follow from the sizes: 4 + 8 for the Vec2 gives 12, 4 more gives 16, and the 16
  // bytes of the nested record end at 32.
  const FieldExpect noise[] = {{"seed", 0, "float"},
                               {"range", 4, "Vec2"},
                               {"type", 12, "uint32_t"},
                               {"fBm", 16, "VolumetricClouds::FractionalBrownianMotionSettings"}};
  ExpectFields("VolumetricClouds::NoiseProperties", 32, noise, 4);
  EXPECT_EQ(alignof(VolumetricClouds::NoiseProperties), 32u);
}

TEST(EngineReflectedTypes, IKConstraintNamesRoundTrip) {
  TypeInfo* t = TypeRegistry::Global().FindByName(StringView("EIKConstraintType"));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->Enum(), nullptr);
  const EnumInfo& e = *t->Enum();
  EXPECT_FALSE(e.IsFlags());
  const struct {
    const char* name;
    EIKConstraintType value;
  } names[] = {{"None", EIKConstraintType::None},
               {"BallAndSocket", EIKConstraintType::BallAndSocket},
               {"Pivot", EIKConstraintType::Pivot},
               {"Hinge", EIKConstraintType::Hinge},
               {"LookAt", EIKConstraintType::LookAt},
               {"AlignOnAxis", EIKConstraintType::AlignOnAxis},
               {"AlignOnExternalAxis", EIKConstraintType::AlignOnExternalAxis},
               {"PoleVector", EIKConstraintType::PoleVector},
               {"Num", EIKConstraintType::Num}};
  ASSERT_EQ(e.Count(), sizeof(names) / sizeof(names[0]));
  for (u32 i = 0; i < e.Count(); ++i) {
    EXPECT_STREQ(e.Entry(i).name, names[i].name);
    // Starts at a value that no entry has, so a conversion that reports success without writing is
    // caught.
    i32 v = -1;
    EXPECT_TRUE(e.FromString(names[i].name, &v)) << names[i].name;
    EXPECT_EQ(v, static_cast<i32>(names[i].value)) << names[i].name;
    StaticString512_t text;
    EXPECT_TRUE(e.ToString(static_cast<i32>(names[i].value), text));
    EXPECT_EQ(StringView(text.c_str()), StringView(names[i].name));
  }
  i32 v = -1;
  EXPECT_FALSE(e.FromString("Ball", &v)) << "a part of a name is no name";
  // A failed conversion leaves the caller's value alone.
  EXPECT_EQ(v, -1);
  u32 stored = 7;
  EXPECT_EQ(e.ReadValue(&stored), 7) << "stored as four bytes";
}

}  // namespace
}  // namespace Engine_Entity_EngineReflectedTypes_test
