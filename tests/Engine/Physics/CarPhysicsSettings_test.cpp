/*
 * Checks the default values of the five steering settings and the reflection data of the three
 * nested settings types. The first test reads the global settings object directly. The second
 * looks each type up by name and walks its fields in order, adding up their sizes to predict every
 * offset.
 */
#include "Engine/Physics/CarPhysicsSettings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Core/Reflection/TypeRegistry.h"

namespace Engine_Physics_CarPhysicsSettings_test {
namespace {

TEST(CarPhysicsSettings, EverySteeringKindStartsWithoutSmoothingAndSlowingOne) {
  const CarPhysicsSettings& s = CarPhysicsSettings::Global();
  for (const CarPhysicsSettings::SteerSmoothing* k :
       {&s.wheelSteering, &s.trackSteering, &s.hoverSteering, &s.legsSteering, &s.propellerSteering}) {
    EXPECT_EQ(k->smoothingTime, 0.0f);
    EXPECT_EQ(k->speedInfluenceThreshold, 0.0f);
    EXPECT_EQ(k->returnSmoothingTime, 0.0f);
    EXPECT_EQ(k->returnSpeedInfluenceCoef, 0.0f);
    EXPECT_EQ(k->speedForSlowingCoef, 0.0f);
    EXPECT_EQ(k->slowingCoef, 1.0f);
    EXPECT_EQ(k->massInfluence.targetMass, 0.0f);
    EXPECT_EQ(k->massInfluence.value, 0.0f);
  }
}

TEST(CarPhysicsSettings, TheThreeTypesAreRegisteredWithTheirFieldsInOrder) {
  TypeRegistry& registry = TypeRegistry::Global();
  struct Case {
    const char* type;
    std::vector<const char*> fields;
    std::vector<const char*> fieldTypes;
    u32 size;
  } cases[] = {
      {"CarPhysicsSettings::SteerSmoothing::MassInfluence", {"targetMass", "value"}, {"float", "float"}, 8},
      {"CarPhysicsSettings::SteerSmoothing",
       {"smoothingTime", "speedInfluenceThreshold", "returnSmoothingTime", "returnSpeedInfluenceCoef",
        "speedForSlowingCoef", "slowingCoef", "massInfluence"},
       {"float", "float", "float", "float", "float", "float", "CarPhysicsSettings::SteerSmoothing::MassInfluence"},
       32},
      {"CarPhysicsSettings",
       {"wheelSteering", "trackSteering", "hoverSteering", "legsSteering", "propellerSteering"},
       std::vector<const char*>(5, "CarPhysicsSettings::SteerSmoothing"),
       160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TypeInfo* t = registry.FindByName(StringView(c.type));
    // The fatal checks here and on the field count stop the test before a null type is used or the
    // loop indexes past the expected names.
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->FieldCount(), c.fields.size());
    // Running sum of field sizes: each field must start where the previous one ended, so padding
    // or a swapped field shows up. In SteerSmoothing six floats reach 24, where massInfluence
    // starts, and its 8 bytes make 32. Five of those give the 160 of the outer type.
    u64 offset = 0;
    for (u32 i = 0; i < t->FieldCount(); ++i) {
      const FieldInfo& f = t->Field(i);
      EXPECT_STREQ(f.name, c.fields[i]);
      ASSERT_NE(f.type, nullptr);
      EXPECT_EQ(StringView(f.type->Name()), StringView(c.fieldTypes[i]));
      EXPECT_EQ(f.offset, offset);
      offset += f.type->Size();
    }
    EXPECT_EQ(offset, c.size);
  }
}

}  // namespace
}  // namespace Engine_Physics_CarPhysicsSettings_test
