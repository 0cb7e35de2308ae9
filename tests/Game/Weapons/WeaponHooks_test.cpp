// The weapons' metal question answered by the running game logic's materials at start-up, with
// indices outside the table refused.
#include <gtest/gtest.h>

#include "Game/App/WorldSystems.h"
#include "Game/Car/CarTestSupport.h"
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

}  // namespace
}  // namespace Game_Weapons_WeaponHooks_test
