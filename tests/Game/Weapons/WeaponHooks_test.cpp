// The weapons' metal question answered by the running game logic's materials at start-up, with
// indices outside the table refused.
#include <gtest/gtest.h>

#include "Game/App/WorldSystems.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_WeaponHooks_test {
namespace {

class WeaponHooks : public car_test::CarFixture {};

TEST_F(WeaponHooks, MetalFlagComesFromTheGameMaterials) {
  StartYard();
  auto metal = GetWeaponServices().isMetalMaterial;
  ASSERT_NE(metal, nullptr) << "installed by the game logic's start-up";
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  ASSERT_NE(materials, nullptr);
  ASSERT_GT(materials->Count(), 0u);
  for (u32 i = 0; i < materials->Count(); ++i) EXPECT_EQ(metal(i32(i)), materials->At(i).is_metal) << i;
  EXPECT_FALSE(metal(-1));
  EXPECT_FALSE(metal(i32(materials->Count())));
}

// The guided families read the car's own records through the hooks start-up installs.
TEST_F(WeaponHooks, GuidedFamiliesReadTheCarsRecords) {
  StartYard();
  const WeaponServices& w = GetWeaponServices();
  ASSERT_TRUE(w.lookingAround && w.steeringInput && w.targetSeen && w.carDamageFactor && w.controlledProjectile);
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* other = MakeCar(Vec3(0, 0.3f, -30), false, false);
  ASSERT_TRUE(car && other);
  EXPECT_FALSE(w.lookingAround(*car));
  car->m_controlState.lookAround = true;
  EXPECT_TRUE(w.lookingAround(*car));
  car->m_controlState.axes[1] = 0.75f;
  EXPECT_EQ(w.steeringInput(*car), 0.75f);
  EXPECT_EQ(w.controlledProjectile(*car), nullptr);
  car->m_damageFactors.generalBonus = 0.5f;
  EXPECT_EQ(w.carDamageFactor(*car, DMG_DIRECT), car->GetDamageMul(DMG_DIRECT, Car::DamageMulOptions{}));
  other->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  EXPECT_FALSE(w.targetSeen(*car, *other)) << "a hidden car is not seen";
}

}  // namespace
}  // namespace Game_Weapons_WeaponHooks_test
