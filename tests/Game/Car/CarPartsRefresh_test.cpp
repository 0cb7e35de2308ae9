// What the parts refresh derives from a car's weapons and cooldown parts: the shooting cooldown
// multiplier by the number of cooldown parts, the primary weapon (the slowest shot), the part lists, the
// summed cooldown, the average time to overheat and the weapons' initial health.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Car_CarPartsRefresh_test {
namespace carpartsrefresh_test {

using car_test::CarFixture;

// Overheating: 60 x heat_max / (heat_inc x fire_rate) = 1 s for the slow gun, 2 s for the fast one.
const char* const kDefs = R"(
Def.CooldownCar = { class = "Car", physics = { material = "Default", mass = 1500 },
                    shooting_cooldown_mul_one_weapon = 0.1, shooting_cooldown_mul_two_weapons = 0.2,
                    shooting_cooldown_mul_three_weapons = 0.3 }
Def.SlowGun = { class = "SingleShotWeapon", ammo = 10, fire_rate = 600, shooting_cooldown = 2, projectile_speed = 80,
                heat_max = 100, heat_inc = 10, health = 100 }
Def.FastGun = { class = "SingleShotWeapon", ammo = 10, fire_rate = 600, shooting_cooldown = 1, projectile_speed = 300,
                heat_max = 100, heat_inc = 5, health = 50 }
Def.CooldownDecor = { class = "CarPart", shooting_cooldown = 4, health = 30, physics = { mass = 10 } }
)";

class CarPartsRefresh : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
  }
  // A cabin, four wheels and the given parts, its physics made and (unless told not to) its parts
  // refreshed in full.
  Car* Build(const std::vector<const char*>& parts, bool refresh = true) {
    Car* car = AsCar(Make("CooldownCar", At(Vec3(0, 0.5f, 0)), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.5f, 0)), nullptr)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& at : spots) EXPECT_TRUE(car->AddPart(Make("TestWheel", At(at), &m_wheel)));
    for (const char* def : parts) EXPECT_TRUE(car->AddPart(Make(def, At(Vec3(0, 1.5f, 0)), nullptr))) << def;
    InitPhysics(car);
    car->m_shootingCooldownMul = 7.0f;  // what a car without cooldown parts keeps
    if (refresh) car->RefreshParts(true);
    return car;
  }
  static EngineEntity* PartOf(Car& car, const char* def) {
    for (u32 i = 0; i < car.PartCount(); ++i)
      if (CarPart* p = car.PartAt(i); p && p->Def() && p->Def() == EntityDefTable::Get()->Find(NameTable::Intern(def)))
        return p;
    return nullptr;
  }
};

TEST_F(CarPartsRefresh, TheCooldownMultiplierFollowsTheNumberOfCooldownParts) {
  struct Case {
    std::vector<const char*> parts;
    f32 multiplier;
    u32 cooldownParts;
  };
  const Case cases[] = {
      {{}, 7.0f, 0},
      {{"SlowGun"}, 0.1f, 1},
      {{"SlowGun", "CooldownDecor"}, 0.2f, 2},
      {{"SlowGun", "FastGun", "CooldownDecor"}, 0.3f, 3},
      {{"SlowGun", "FastGun", "CooldownDecor", "FastGun"}, 0.3f, 4},
  };
  for (const Case& c : cases) {
    Car* car = Build(c.parts);
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->m_shootingCooldownMul, c.multiplier) << c.parts.size();
    EXPECT_EQ(car->m_partLists.cooldownParts.Size(), c.cooldownParts) << c.parts.size();
    EXPECT_EQ(car->m_shootingCooldownParts, c.cooldownParts) << c.parts.size();
    car->Remove();
  }
}

TEST_F(CarPartsRefresh, WeaponsListsCooldownsAndThePrimaryWeapon) {
  Car* car = Build({"FastGun", "CooldownDecor", "SlowGun"});
  ASSERT_NE(car, nullptr);
  EngineEntity* slow = PartOf(*car, "SlowGun");
  EngineEntity* fast = PartOf(*car, "FastGun");
  ASSERT_NE(slow, nullptr);
  ASSERT_NE(fast, nullptr);
  // The slowest shot leads, wherever it sits in the list.
  EXPECT_EQ(Game::ResolveEntityReference(car->m_primaryWeapon), slow);
  ASSERT_EQ(car->m_partLists.weapons.Size(), 2u);
  EXPECT_EQ(car->m_partLists.weapons[0], fast->Handle());
  EXPECT_EQ(car->m_partLists.weapons[1], slow->Handle());
  EXPECT_EQ(car->m_partLists.overheatingWeapons.Size(), 2u);
  EXPECT_FLOAT_EQ(car->m_averageOverheatTime, 1.5f);
  // Every powered cooldown part counts in the sum: 1 + 4 + 2 s.
  EXPECT_FLOAT_EQ(car->m_summedCooldown, 7.0f);
  EXPECT_EQ(car->m_summedCooldownParts, 3u);
  EXPECT_FLOAT_EQ(car->m_initialWeaponsHealth, 150.0f);
  EXPECT_FLOAT_EQ(car->m_initialCooldownPartsHealth, 180.0f);
  EXPECT_TRUE(car->m_hasWeaponAmmunition);
  // A plain refresh keeps the initial totals and rebuilds the lists, not doubling them.
  car->RefreshParts(false);
  EXPECT_EQ(car->m_partLists.weapons.Size(), 2u);
  EXPECT_FLOAT_EQ(car->m_initialWeaponsHealth, 150.0f);
  // Without its weapons the car has no primary weapon and nothing overheats.
  Car* bare = Build({"CooldownDecor"});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(Game::ResolveEntityReference(bare->m_primaryWeapon), nullptr);
  EXPECT_TRUE(bare->m_partLists.weapons.Empty());
  EXPECT_FLOAT_EQ(bare->m_averageOverheatTime, 0.0f);
  EXPECT_FALSE(bare->m_hasWeaponAmmunition);
}

// The part lists take their room in one go, on line blocks; a wreck gives them back to the kept line
// blocks (which the allocator serves before the heap), and the next car fills its own as the first did.
TEST_F(CarPartsRefresh, AWrecksPartListsServeTheNextCarsFirstRefresh) {
  const std::vector<const char*> parts = {"FastGun", "CooldownDecor", "SlowGun"};
  struct Expect {
    const char* name;
    u32 size;
  };
  const Expect expected[] = {{"weapons", 2}, {"cooldownParts", 3}, {"overheatingWeapons", 2}, {"propellers", 0}};
  const auto list = [](Car& car, const char* name) -> Vector<EntityHandle>& {
    const std::string n = name;
    if (n == "weapons") return car.m_partLists.weapons;
    if (n == "cooldownParts") return car.m_partLists.cooldownParts;
    if (n == "overheatingWeapons") return car.m_partLists.overheatingWeapons;
    return car.m_partLists.propellers;
  };
  const auto check = [&](Car& car) {
    for (const Expect& e : expected) {
      Vector<EntityHandle>& l = list(car, e.name);
      EXPECT_EQ(l.Size(), e.size) << e.name;
      EXPECT_EQ(l.Capacity(), e.size) << e.name << ": room for its entries, taken at once";
      if (e.size) {
        EXPECT_EQ(l.Allocator(), VehicleInternal::LineAllocator()) << e.name;
      }
    }
    ASSERT_EQ(car.m_partLists.weapons.Size(), 2u);
    EXPECT_EQ(car.m_partLists.weapons[0], PartOf(car, "FastGun")->Handle());
    EXPECT_EQ(car.m_partLists.weapons[1], PartOf(car, "SlowGun")->Handle());
  };
  Car* first = Build(parts);
  ASSERT_NE(first, nullptr);
  check(*first);
  // A refresh again keeps the room the lists have.
  first->RefreshParts(true);
  check(*first);

  first->BecomeWreck();
  for (const Expect& e : expected) EXPECT_EQ(list(*first, e.name).Capacity(), 0u) << e.name << " given back";
  // A wreck refreshes nothing: its lists stay empty.
  first->RefreshParts(true);
  EXPECT_EQ(first->m_partLists.weapons.Capacity(), 0u);

  Car* second = Build(parts, false);
  ASSERT_NE(second, nullptr);
  second->RefreshParts(true);
  check(*second);
  EXPECT_FLOAT_EQ(second->m_averageOverheatTime, 1.5f);
  EXPECT_EQ(Game::ResolveEntityReference(second->m_primaryWeapon), PartOf(*second, "SlowGun"));
}

// The scaling value m of a part scales the health scale it reads by the perk rule: m = -1 halves it,
// m = 1 doubles it; the other parts read the car's own.
TEST_F(CarPartsRefresh, TheScalingValueScalesThePartsHealth) {
  struct Case {
    f32 share;
    f32 cabinHealth;
  };
  static f32 s_share = 0.0f;
  CarRefresh().scalingValue = [](const Car&, const CarPart& part) {
    return part.Def() == EntityDefTable::Get()->Find(NameTable::Intern("TestCabin")) ? s_share : 0.0f;
  };
  for (const Case& c : {Case{0.0f, 400.0f}, Case{-1.0f, 200.0f}, Case{1.0f, 800.0f}}) {
    s_share = c.share;
    Car* car = Build({"CooldownDecor"});
    ASSERT_NE(car, nullptr);
    for (const char* def : {"TestCabin", "CooldownDecor"}) {
      HealthComponent* health = HealthComponentType::GetOrAdd(PartOf(*car, def));
      ASSERT_NE(health, nullptr);
      health->InitFromDef();
    }
    car->RefreshParts(false);
    EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(PartOf(*car, "TestCabin")), c.cabinHealth) << c.share;
    EXPECT_FLOAT_EQ(HealthComponent::GetMaxHealth(PartOf(*car, "CooldownDecor")), 30.0f) << c.share;
    car->Remove();
  }
  CarRefresh().scalingValue = nullptr;
}

}  // namespace carpartsrefresh_test
}  // namespace Game_Car_CarPartsRefresh_test
