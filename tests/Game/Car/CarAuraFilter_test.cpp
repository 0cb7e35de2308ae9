// The car's aura filter: a leviathan refuses CONTROL_DISABLE and DISABLE_WEAPONS only, a nested car
// refuses DISABLE_WEAPONS only, and an active IMMUNITY perk (state 2) refuses auras from enemies only
// (state 1 takes them too).
#include "CarTestSupport.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarAuraFilter_test {
namespace aurafilter_test {

class CarAuraFilter : public car_test::CarFixture {};

using T = SpellAuraType;

TEST_F(CarAuraFilter, LeviathansNestedCarsAndImmunity) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(10, 0.3f, 0), false, false);
  Car* ally = MakeCar(Vec3(-10, 0.3f, 0), false, false);
  ASSERT_TRUE(car && enemy && ally);
  const T types[] = {T::CONTROL_DISABLE, T::DISABLE_WEAPONS, T::STUN, T::INVULNERABILITY};
  for (T t : types) EXPECT_TRUE(CarAcceptsAura(*car, t, nullptr));
  car->m_carClass = 1;
  EXPECT_FALSE(CarAcceptsAura(*car, T::CONTROL_DISABLE, nullptr));
  EXPECT_FALSE(CarAcceptsAura(*car, T::DISABLE_WEAPONS, nullptr));
  EXPECT_TRUE(CarAcceptsAura(*car, T::STUN, nullptr));
  car->m_carClass = 0;
  car->m_nestedCar = true;
  EXPECT_FALSE(CarAcceptsAura(*car, T::DISABLE_WEAPONS, nullptr));
  EXPECT_TRUE(CarAcceptsAura(*car, T::CONTROL_DISABLE, nullptr));
  car->m_nestedCar = false;

  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  car->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(2);
  ally->SetRelationshipGroup(1);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  PerkDef immunity;
  immunity.mechanics = PerkMechanic::IMMUNITY;
  car->perk.def = &immunity;
  car->perk.stack = 1;  // ready, not active: enemies' auras land
  EXPECT_TRUE(CarAcceptsAura(*car, T::STUN, enemy));
  car->perk.stack = 2;
  EXPECT_FALSE(CarAcceptsAura(*car, T::STUN, enemy));
  EXPECT_TRUE(CarAcceptsAura(*car, T::HEAL_PERIODIC, ally));
  EXPECT_TRUE(CarAcceptsAura(*car, T::STUN, nullptr));
  car->perk.def = nullptr;
}

}  // namespace aurafilter_test
}  // namespace Game_Car_CarAuraFilter_test
