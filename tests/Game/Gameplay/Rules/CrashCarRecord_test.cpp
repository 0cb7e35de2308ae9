// A player's crash record over a real car: what its spawn records, how its end finalises it (health
// fractions, a part shot off at 0), and the cases it refuses.
#include <gtest/gtest.h>

#include "../../../GameShared/FakeGameDefinitions.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/CrashCarDesign.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_CrashCarRecord_test {
namespace {

using car_test::CarFixture;

class CrashCarRecord : public CarFixture {
 protected:
  static void GiveItem(EngineEntity* e, const char* name) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(name);
    SetEntityKepItem(e, item);
  }
};

TEST_F(CrashCarRecord, TheSpawnRecordsTheCarAndItsEndFinalisesHowDamagedEachPartWas) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GE(car->PartCount(), 3u);
  GiveItem(car, "chassis_x");
  GiveItem(car->PartAt(1), "wheel_x");
  // The second part wears two covers, as the car's snapshot names them.
  static EntityHandle covered;
  covered = car->PartAt(1)->Handle();
  const CarSnapshotHooks savedHooks = CarSnapshot();
  CarSnapshot().coverName = [](const EngineEntity& part, u32 index) -> const char* {
    return part.Handle() != covered ? "" : index == 0 ? "cover_a" : "cover_b";
  };
  // The second part sits turned (orientation 5 of the table); the third at an index past the table's
  // slot values, kept as none.
  car->PartAt(1)->m_orientationIndex = 5;
  car->PartAt(2)->m_orientationIndex = 24;
  CrashCarDesign record;
  record.OnCarSpawn(car);
  CarSnapshot() = savedHooks;
  ASSERT_GE(record.parts.size(), 3u);
  EXPECT_EQ(record.parts[1].slotValue, 5);
  EXPECT_EQ(record.parts[2].slotValue, 0);
  ASSERT_GE(record.parts.size(), 2u);
  EXPECT_STREQ(record.parts[1].cover1.c_str(), "cover_a");
  EXPECT_STREQ(record.parts[1].cover2.c_str(), "cover_b");
  EXPECT_EQ(record.parts[0].cover1.Length(), 0u);
  ASSERT_TRUE(record.HasDesign());
  EXPECT_FALSE(record.finalised);
  EXPECT_STREQ(record.chassis.item.c_str(), "chassis_x");
  ASSERT_EQ(record.parts.size(), car->PartCount());
  EXPECT_STREQ(record.parts[1].item.c_str(), "wheel_x");
  for (const CrashCarPartRecord& p : record.parts) EXPECT_EQ(p.health, 1.0f);
  // The wheel's place on the car is its local one.
  EXPECT_NEAR(record.parts[1].position.x, car->PartAt(1)->GetLocalTransform().position.x, 1e-3f);

  // Half the chassis' health gone, the third part shot off.
  HealthComponent::SetMaxHealth(car, 200.0f);
  HealthComponent::SetHealth(car, 100.0f);
  const i32 shotOff = record.parts[2].entityId;
  ASSERT_TRUE(car->RemovePart(car->PartAt(2)));
  // Another car (or none) does not finalise it.
  Car* other = MakeCar(Vec3(20, 0.3f, 0));
  record.CheckCar(other);
  EXPECT_FALSE(record.finalised);
  record.CheckCar(nullptr);
  EXPECT_FALSE(record.finalised);
  record.CheckCar(car);
  ASSERT_TRUE(record.finalised);
  if (HealthComponentType::Get(car)) {
    EXPECT_FLOAT_EQ(record.chassis.health, 0.5f);
  }
  for (const CrashCarPartRecord& p : record.parts) {
    EXPECT_EQ(p.health, p.entityId == shotOff ? 0.0f : 1.0f);
  }
  // Finalised once: a later check changes nothing.
  HealthComponent::SetHealth(car, 10.0f);
  record.CheckCar(car);
  if (HealthComponentType::Get(car)) {
    EXPECT_FLOAT_EQ(record.chassis.health, 0.5f);
  }
  // The part shot off travels with health 0; the undamaged ones without the field.
  BitStream s;
  record.Write(s);
  CrashCarDesign back;
  ASSERT_TRUE(back.Read(s));
  ASSERT_EQ(back.parts.size(), record.parts.size());
  EXPECT_EQ(back.parts[2].health, 0.0f);
  EXPECT_EQ(back.parts[0].health, 1.0f);
  EXPECT_EQ(back.parts[1].slotValue, 5);
}

// The car's decals whose item the item table holds are recorded with their placement and their scale
// as the value, and travel with the record.
TEST_F(CrashCarRecord, TheCarsKnownDecalsAreRecordedWithTheirPlacementAndScale) {
  settingstest::FakeGameDefinitions items;
  items.AddItem("chassis_x");
  items.AddItem("decal_skull");
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  GiveItem(car, "chassis_x");
  const Quat turned = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.0f);
  car->m_decals.Clear();
  car->m_decals.PushBack(Car::Decal{Vec3(0.5f, 0.25f, -1.0f), turned, 2.0f, 1});
  car->m_decals.PushBack(Car::Decal{Vec3(1, 1, 1), Quat::Identity(), 1.0f, -1});  // no item
  car->m_decals.PushBack(Car::Decal{Vec3(1, 1, 1), Quat::Identity(), 1.0f, 9});   // past the table
  CrashCarDesign record;
  record.OnCarSpawn(car);
  ASSERT_EQ(record.decals.size(), 1u);
  EXPECT_STREQ(record.decals[0].item.c_str(), "decal_skull");
  EXPECT_EQ(record.decals[0].position.z, -1.0f);
  EXPECT_FLOAT_EQ(record.decals[0].value, 2.0f);
  EXPECT_NEAR(record.decals[0].rotation.y, turned.y, 1e-6f);
  BitStream s;
  record.Write(s);
  CrashCarDesign back;
  ASSERT_TRUE(back.Read(s));
  ASSERT_EQ(back.decals.size(), 1u);
  EXPECT_STREQ(back.decals[0].item.c_str(), "decal_skull");
  EXPECT_FLOAT_EQ(back.decals[0].value, 2.0f);
  EXPECT_NEAR(back.decals[0].rotation.y, turned.y, 2e-3f);
}

TEST_F(CrashCarRecord, NoCarOrACarWithoutItemRecordsNothing) {
  StartYard();
  CrashCarDesign record;
  record.OnCarSpawn(nullptr);
  EXPECT_FALSE(record.HasDesign());
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  SetEntityKepItem(car, DamageItems::ItemRef());
  record.OnCarSpawn(car);
  EXPECT_FALSE(record.HasDesign());
  EXPECT_TRUE(record.parts.empty());
  record.CheckCar(car);  // an empty record stays as it is
  EXPECT_FALSE(record.finalised);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_CrashCarRecord_test
