// A part's power component: its exhaust class and priority from the definition, the switched-off answer
// (modules off by exact class, disabled weapon groups, the part's own switch, the budget's flag), the
// exhaust-first request that waits while the part is busy, and the design's mark copied at spawn.
#include <string>

#include "CarTestSupport.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Modules/BoosterSkill.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarPowerComponent_test {
namespace powercomponent_test {

// The module classes not built yet, under their names, on the real skill base.
class FakeMortarSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  FakeMortarSkill() { SetClass(&s_class); }
};
DURN_RTTI_CLASS_NAMED(FakeMortarSkill, CarSkill, "MortarSkill");

const char* const kPowerDefs = R"(
  LastGun = { class = "CarPart", exhaust_last = true, power_exhaust_priority = 4 },
  GunNamed = { class = "Weapon", power_exhaust_priority = 7 },
  BoosterNamed = { class = "BoosterSkill" },
  MortarNamed = { class = "MortarSkill" },
  UnknownNamed = { class = "NoSuchClass" },
  PlainModule = { class = "CarPart" },
)";

class PowerComponentTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), kPowerDefs);
    Put("gamedata/def/main.lua", defs.c_str());
    // Before the definitions load, which find their classes by name.
    Rtti::RegisterClass(&CarSkill::s_class);
    Rtti::RegisterClass(&BoosterSkill::s_class);
    Rtti::RegisterClass(&FakeMortarSkill::s_class);
    StartYard();
  }
  // A part of `cls` made from `def` and put on `car` (none: left alone).
  CarPart* MakePart(const char* def, const ClassDescriptor& cls, Car* car) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(def));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, cls, Guid{}, 0, 3, nullptr, At(Vec3(0, 1, 0)), ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false);
    CarPart* part = AsCarPart(e);
    EXPECT_NE(part, nullptr) << def;
    if (car && part) {
      EXPECT_TRUE(car->AddPart(part));
    }
    return part;
  }
};

TEST_F(PowerComponentTest, ExhaustClassAndPriorityFromTheDefinition) {
  struct Case {
    const char* def;
    i32 exhaustClass;
    i32 priority;
  } cases[] = {
      {"LastGun", PowerComponent::kExhaustLast, 4},  // "exhaust_last" wins; the class is not read
      {"GunNamed", PowerComponent::kExhaustWeapon, 7},
      {"BoosterNamed", PowerComponent::kExhaustCarSkill, 0},  // derives from CarSkill
      {"UnknownNamed", PowerComponent::kExhaustOther, 0},
      {"PlainModule", PowerComponent::kExhaustOther, 0},
  };
  for (const Case& c : cases) {
    PowerComponent power;
    power.Init(&DefTable(c.def));
    EXPECT_EQ(power.exhaustClass, c.exhaustClass) << c.def;
    EXPECT_EQ(power.priority, c.priority) << c.def;
    EXPECT_EQ(power.configuredPriority, c.priority) << c.def;
  }
  // A spawned part has its component, made by its spawn.
  CarPart* part = MakePart("GunNamed", CarPart::s_class, nullptr);
  ASSERT_NE(part, nullptr);
  PowerComponent* power = FindPowerComponent(part);
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->entity, part);
  EXPECT_EQ(power->exhaustClass, PowerComponent::kExhaustWeapon);
  EXPECT_EQ(CarPowerParts().component(part), power);
}

TEST_F(PowerComponentTest, ModulesOffSparesTheListedExactClassesOnly) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* plain = MakePart("PlainModule", CarPart::s_class, car);
  CarPart* booster = MakePart("BoosterNamed", BoosterSkill::s_class, car);
  CarPart* mortar = MakePart("MortarNamed", FakeMortarSkill::s_class, car);
  ASSERT_TRUE(plain && booster && mortar);
  for (CarPart* p : {plain, booster, mortar}) EXPECT_FALSE(FindPowerComponent(p)->IsDisabled());
  car->m_modulesOff = true;
  EXPECT_FALSE(FindPowerComponent(plain)->IsDisabled());
  EXPECT_FALSE(FindPowerComponent(booster)->IsDisabled());
  EXPECT_TRUE(FindPowerComponent(mortar)->IsDisabled());  // a CarSkill, but not of a listed class
}

TEST_F(PowerComponentTest, WeaponGroupOwnSwitchAndBudgetFlag) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* part = MakePart("PlainModule", CarPart::s_class, car);
  ASSERT_NE(part, nullptr);
  PowerComponent& power = *FindPowerComponent(part);
  WeaponGroupComponentType::GetOrAdd(part)->group = 3;
  car->m_netSetup.enabledGroups = 0xFF & ~(1u << 3);
  power.SwitchOn();
  EXPECT_TRUE(power.IsDisabled());  // group 3 disabled, whatever the budget says
  car->m_netSetup.enabledGroups = 0xFF;
  EXPECT_FALSE(power.IsDisabled());
  WeaponGroupComponentType::GetOrAdd(part)->group = 9;  // no bit: off
  EXPECT_TRUE(power.IsDisabled());
  WeaponGroupComponentType::GetOrAdd(part)->group = 0;
  part->m_disabled = true;
  EXPECT_TRUE(power.IsDisabled());
  part->m_disabled = false;
  power.SwitchOff();
  EXPECT_TRUE(power.IsDisabled());

  // Without a car: the part's own switch, else the budget's flag.
  CarPart* loose = MakePart("PlainModule", CarPart::s_class, nullptr);
  ASSERT_NE(loose, nullptr);
  PowerComponent& free = *FindPowerComponent(loose);
  EXPECT_FALSE(free.IsDisabled());
  loose->m_disabled = true;
  EXPECT_TRUE(free.IsDisabled());
  loose->m_disabled = false;
  free.SwitchOff();
  EXPECT_TRUE(free.IsDisabled());
  // Not a part at all: the budget's flag only.
  PowerComponent other;
  other.entity = car;
  EXPECT_FALSE(other.IsDisabled());
  other.SwitchOff();
  EXPECT_TRUE(other.IsDisabled());
}

TEST_F(PowerComponentTest, ExhaustFirstRequestWaitsWhileBusy) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* part = MakePart("GunNamed", CarPart::s_class, car);
  ASSERT_NE(part, nullptr);
  PowerComponent& power = *FindPowerComponent(part);
  power.busy = true;
  power.RequestExhaustFirst();
  EXPECT_TRUE(power.exhaustFirstRequest);
  EXPECT_FALSE(power.exhaustFirst);
  EXPECT_EQ(power.priority, 7);
  EXPECT_FALSE(car->m_powerOrderChanged);
  power.ApplyPendingExhaustFirst();  // still busy: nothing
  EXPECT_FALSE(power.exhaustFirst);
  power.busy = false;
  power.ApplyPendingExhaustFirst();
  EXPECT_TRUE(power.exhaustFirst);
  EXPECT_FALSE(power.exhaustFirstRequest);
  EXPECT_EQ(power.priority, PowerComponent::kExhaustFirstPriority);
  EXPECT_TRUE(car->m_powerOrderChanged);
  EXPECT_EQ(power.configuredPriority, 7);
}

}  // namespace powercomponent_test
}  // namespace Game_Car_CarPowerComponent_test
