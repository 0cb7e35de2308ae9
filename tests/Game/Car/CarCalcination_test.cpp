// What a car hands the shots and areas that reach it, as the game's start-up wires it: the heat its
// entities take (the car's running immunity perk refuses it, and its hero's "self_calcination_dec_mul"
// scales heat and cold alike wherever the hero lets it act on the entity's item) and the item tags of
// the car itself.
#include <gtest/gtest.h>

#include "../../GameShared/FakeGameDefinitions.h"
#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "GameShared/CarHeroDef.h"

namespace Game_Car_CarCalcination_test {
namespace {

using car_test::CarFixture;

class CarCalcination : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
  }
  // The level `percent` leaves on a component at rest at 0.
  static f32 HeatAfter(EngineEntity* entity, f32 percent, bool* applied) {
    CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(entity);
    *heat = CalcinationComponent{};
    heat->entity = entity;
    *applied = ApplyCalcination(kNoEntityHandle, entity, percent);
    return heat->Level(g_FrameTimer.gameTime);
  }
};

TEST_F(CarCalcination, TheCarsHeroScalesTheHeatOfItsItemsAndItsImmunityRefusesIt) {
  settingstest::FakeGameDefinitions items;
  items.subtypes = {"None", "Plates"};
  items.AddItem("TestCar").subtype = 1;
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* cabin = car->FirstChild();
  ASSERT_NE(cabin, nullptr);
  ASSERT_EQ(GetOwnerCar(cabin), car);
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("HeatHero = { self_calcination_dec_mul = -0.5 }", "=test", false));
  static CarHeroDef hero;
  hero = CarHeroDef{};
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("HeatHero", hero.params));
  const u32 key = NameTable::Intern("self_calcination_dec_mul");
  CarHeroDef::ItemModifierRestriction banned;
  banned.modifier = key;
  banned.items.PushBack(NameTable::Intern("TestCar"));

  bool applied = false;
  const struct {
    const char* what;
    bool withHero;
    u64 mask;
    bool prohibited;
    f32 percent, expected;
  } cases[] = {
      {"no hero", false, 0, false, 30.0f, 0.3f},
      {"a hero's -0.5 gives 30 / 1.5", true, 0, false, 30.0f, 0.2f},
      {"cold alike", true, 0, false, -30.0f, -0.2f},
      {"restricted to the item's subtype", true, u64{1} << 1, false, 30.0f, 0.2f},
      {"restricted to another subtype", true, u64{1} << 0, false, 30.0f, 0.3f},
      {"the item prohibited", true, 0, true, 30.0f, 0.3f},
  };
  for (const auto& c : cases) {
    hero.restrictions.Clear();
    hero.prohibitions.Clear();
    if (c.mask) hero.restrictions.PushBack({key, c.mask});
    if (c.prohibited) hero.prohibitions.PushBack(banned);
    car->m_hero.def = c.withHero ? &hero : nullptr;
    EXPECT_NEAR(HeatAfter(car, c.percent, &applied), c.expected, 1e-6f) << c.what;
    EXPECT_TRUE(applied) << c.what;
  }
  hero.restrictions.Clear();
  hero.prohibitions.Clear();
  car->m_hero.def = &hero;
  // The cabin's own item is not in the item table: the hero does not act on it.
  EXPECT_NEAR(HeatAfter(cabin, 30.0f, &applied), 0.3f, 1e-6f);

  // The immunity perk refuses heat to the car and its parts only while it runs (stack 2).
  car->m_hero.def = nullptr;
  PerkDef immunity;
  immunity.mechanics = PerkMechanic::IMMUNITY;
  car->perk.def = &immunity;
  car->perk.stack = 2;
  EXPECT_EQ(HeatAfter(car, 30.0f, &applied), 0.0f);
  EXPECT_FALSE(applied);
  EXPECT_EQ(HeatAfter(cabin, -30.0f, &applied), 0.0f);
  EXPECT_FALSE(applied);
  car->perk.stack = 1;
  EXPECT_NEAR(HeatAfter(car, 30.0f, &applied), 0.3f, 1e-6f) << "charged, not running";
  EXPECT_TRUE(applied);
  car->perk.def = nullptr;
  hero.params.Release();
}

const char* s_askedKey = nullptr;
u64 TagsOfDefinition(const ScriptTable&, const char* key) {
  s_askedKey = key;
  return 0x24;
}

TEST_F(CarCalcination, ASpawnedCarCarriesItsDefinitionsItemTags) {
  const ItemTagDef kept = ItemTagDef::Reader();
  ItemTagDef::Reader().maskOf = &TagsOfDefinition;
  s_askedKey = nullptr;
  Car* car = MakeCar(Vec3(0, 1, 0));
  ItemTagDef::Reader() = kept;
  ASSERT_NE(car, nullptr);
  const ItemTagComponent* tags = ItemTagComponent::Get(car);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->mask, 0x24u);
  ASSERT_NE(s_askedKey, nullptr);
  EXPECT_STREQ(s_askedKey, "item_tags");
}

}  // namespace
}  // namespace Game_Car_CarCalcination_test
