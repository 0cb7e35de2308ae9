// A part's values from its item, perks, hero and car (maximum health, death blast, collision factor,
// wheel perk share), and what the part takes of the damage aimed at it.
#include <cmath>
#include <cstring>
#include <string>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/FileSystem/TempDir.h"
#include "Game/CarParts/Hooks/CarPerkNumbers.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Skills/SquibSkill.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarPartParams_test {
namespace carpartparams_test {

using car_test::CarFixture;

// The perk table as the item services answer it: a few perks by name.
struct PerkValue {
  // Matched by text against the item's qualifier, so it has to spell the perk exactly as the
  // definitions in SetUp do.
  const char* perk;
  const char* key;
  f32 value;
};
// Positive health sums multiply by 1 + value, negative ones divide by 1 - value: 0.5 turns 1000
// into 1500, -1.0 turns it into 500. "Spokes" has no row, so that perk yields no numbers here and
// matters only as a perk shared between wheels.
constexpr PerkValue kPerks[] = {
    {"Tough", "health_mul", 0.5f},           {"Frail", "health_mul", -1.0f},
    {"Wide", "death_blast_radius_mul", 0.5f}, {"Hard", "collision_damage_mul", 1.0f},
    {"Guard", "self_protection_mul", 0.25f},
};
// A qualifier of 0 means the item has no perk. On every false return *out is left unwritten, so
// the caller's own starting value stands.
bool FakePerkNumber(const DamageItems::ItemRef& item, const char* key, f32* out) {
  const char* perk = item.qualifier ? NameTable::GetText(item.qualifier) : nullptr;
  if (!perk) return false;
  for (const PerkValue& p : kPerks)
    if (std::strcmp(p.perk, perk) == 0 && std::strcmp(p.key, key) == 0) {
      *out = p.value;
      return true;
    }
  return false;
}
// Shared between the tests and FakeHeroNumber, which is a plain function and cannot see the
// fixture. SetUp puts it back to 0 so that one test's hero does not change the next one's health.
f32 s_heroHealthMul = 0.0f;
// Answers true for "health_mul" even while the value is 0, which adds nothing to the sum. The car
// and the item are ignored, so a test chooses the hero's effect through s_heroHealthMul alone.
bool FakeHeroNumber(const Car&, const DamageItems::ItemRef&, const char* key, f32* out) {
  if (std::strcmp(key, "health_mul") != 0) return false;
  *out = s_heroHealthMul;
  return true;
}

// Starts a yard with extra part definitions and swaps the item services for the fakes above. Parts
// read their values while they spawn, so definitions and fakes must both be in place before the
// first call of Part.
class CarPartParams : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    // The last closing brace in kDefs ends its table, so the text lands inside that table as
    // further entries. The entry before it must therefore end with a separator, and the trailing
    // comma here is legal Lua.
    defs.insert(defs.rfind('}'), R"(
      Armour = { class = "CarPart", damageable = true, health = 1000 },
      ToughArmour = { class = "CarPart", damageable = true, health = 1000, perk = "Tough" },
      FrailArmour = { class = "CarPart", damageable = true, health = 1000, perk = "Frail" },
      Bomb = { class = "CarPart", damageable = true, health = 100, death_blast_damage = 40, death_blast_radius = 8,
               perk = "Wide", death_blast_impulse_to_self = 3 },
      Bumper = { class = "CarPart", damageable = true, health = 100, collision_damage = 2, perk = "Hard" },
      Guarded = { class = "CarPart", damageable = true, health = 100, perk = "Guard" },
      Shell = { class = "CarPart", health = 100, damageable = false },
      SpokeWheel = { class = "CarPart", damageable = true, health = 100, type = "Regular", perk = "Spokes",
                     physics = { mass = 60 } },
      PlainWheel = { class = "CarPart", damageable = true, health = 100, type = "Regular", physics = { mass = 60 } },
      WeakSpot = { class = "CarPart", damageable = true, health = 100, is_weak_point_important = false },
      BoundGun = { class = "CarPart", damageable = true, health = 100, editor_bind_group = 3 },
      OtherGun = { class = "CarPart", damageable = true, health = 100, editor_bind_group = 4 },
    )");
    // Written before StartYard, so the yard starts with the added definitions.
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    // The whole service set is copied, not just the two members replaced below, so a test may swap
    // others as well and TearDown still undoes it.
    m_saved = CarItems();
    CarItems().perkNumber = &FakePerkNumber;
    CarItems().heroNumber = &FakeHeroNumber;
    s_heroHealthMul = 0.0f;
  }
  void TearDown() override {
    CarItems() = m_saved;
    CarFixture::TearDown();
  }
  // The part is made on its own, not added to a car. Tests that need an owner call AddPart
  // themselves, and they check the result for null before using it.
  CarPart* Part(const char* def) { return AsCarPart(Make(def, At(Vec3(0, 2, 0)), nullptr)); }
  // Dereferences without a check: the part must exist and have a health component.
  static HealthComponent& Health(CarPart* p) { return *HealthComponentType::Get(p); }
  CarItemServices m_saved;
};

TEST_F(CarPartParams, HealthAndBlastFromTheItemAndItsPerks) {
  // The part's own spawn made the first read.
  CarPart* plain = Part("Armour");
  CarPart* tough = Part("ToughArmour");
  CarPart* frail = Part("FrailArmour");
  ASSERT_TRUE(plain && tough && frail);
  EXPECT_FLOAT_EQ(Health(plain).MaxHealth(), 1000.0f);
  EXPECT_FLOAT_EQ(Health(tough).MaxHealth(), 1500.0f);
  EXPECT_FLOAT_EQ(Health(frail).MaxHealth(), 500.0f);  // divided by 1 + 1, never 0
  EXPECT_FLOAT_EQ(Health(frail).Health(), 500.0f);
  EXPECT_FLOAT_EQ(plain->m_itemHealth, 1000.0f);
  EXPECT_FLOAT_EQ(plain->m_collisionDamageFactor, 1.0f);  // no base, no sums

  // A radius of 8 × 1.5 is cut to 10 with the error.
  LogCapture log(LOG_ERROR);
  // The radius is read during the spawn, so the log capture has to be open before the part is
  // made.
  CarPart* bomb = Part("Bomb");
  ASSERT_NE(bomb, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "has too large 'death_blast_radius' = 12.0"));
  EXPECT_FLOAT_EQ(bomb->m_deathBlastRadius, 10.0f);
  EXPECT_FLOAT_EQ(bomb->m_deathBlastDamage, 40.0f);
  EXPECT_FLOAT_EQ(bomb->m_deathBlastCarImpulse, 3.0f);
  EXPECT_TRUE(bomb->CanEmitDeathBlow());

  CarPart* bumper = Part("Bumper");
  CarPart* guarded = Part("Guarded");
  ASSERT_TRUE(bumper && guarded);
  // The plain part's factor of 1 fits the same formula with nothing to add: 0 × 1 + 1.
  EXPECT_FLOAT_EQ(bumper->m_collisionDamageFactor, 5.0f);  // 2 × (1 + 1) + 1
  EXPECT_FLOAT_EQ(guarded->m_selfProtection, 0.25f);

  // The hero's −0.5 against the perk's +0.5: the sums meet at 0.
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Static because the car holds only a pointer to it; the pointer is cleared again at the end of
  // the test.
  static CarHeroDef hero;
  car->m_hero.def = &hero;
  s_heroHealthMul = -0.5f;
  PartParamsArgs args;
  // The part was never added to this car, so the hero's number can reach it only through the
  // arguments.
  args.heroCar = car;
  tough->ReadPartParams(args);
  EXPECT_FLOAT_EQ(Health(tough).MaxHealth(), 1000.0f);
  car->m_hero.def = nullptr;
}

// A read with initial = false scales current health along with the maximum, while the default
// arguments count as an initial read and fill the part up.
TEST_F(CarPartParams, ALaterReadKeepsTheHealthRatioAndAnInitialOneFillsUp) {
  CarPart* p = Part("Armour");
  ASSERT_NE(p, nullptr);
  // Set directly instead of through damage, so the ratio is exactly 750 / 1000 whatever the damage
  // rules do.
  Health(p).resists.health = 750.0f;
  PartParamsArgs later;
  later.initial = false;
  later.healthScale = 0.5f;
  p->ReadPartParams(later);
  EXPECT_FLOAT_EQ(Health(p).MaxHealth(), 500.0f);
  EXPECT_FLOAT_EQ(Health(p).Health(), 375.0f);  // 75 % of the new maximum
  // A scale of 0 counts as 0.001, never a zero maximum.
  later.healthScale = 0.0f;
  p->ReadPartParams(later);
  EXPECT_FLOAT_EQ(Health(p).MaxHealth(), 1.0f);
  PartParamsArgs initial;
  // With the maximum at 1 this is a ratio of 0.2. Keeping it would give 200 of 1000, so the full
  // 1000 below shows that an initial read ignores the ratio.
  Health(p).resists.health = 0.2f;
  p->ReadPartParams(initial);
  EXPECT_FLOAT_EQ(Health(p).MaxHealth(), 1000.0f);
  EXPECT_FLOAT_EQ(Health(p).Health(), 1000.0f);
  // Every read lists the part's absorbing parts again from scratch.
  DamageAbsorptionComponent* absorption = DamageAbsorptionComponent::GetOrAdd(p);
  ASSERT_NE(absorption, nullptr);
  // The part's own handle serves as a leftover entry; what matters is only that the list is not
  // empty before the read.
  absorption->absorbers.PushBack(p->Handle());
  p->ReadPartParams(later);
  EXPECT_TRUE(DamageAbsorptionComponent::Get(p)->absorbers.Empty());
  // An item that names no definition changes nothing.
  DamageItems::ItemRef unknown;
  unknown.name = NameTable::Intern("NoSuchItem");
  SetEntityKepItem(p, unknown);
  // A marker value: a read that went through would replace it with the 1000 of "Armour".
  Health(p).resists.maxHealth = 7.0f;
  p->ReadPartParams(initial);
  EXPECT_FLOAT_EQ(Health(p).MaxHealth(), 7.0f);
}

TEST_F(CarPartParams, TheCarsHealthModifiersReachTheItemsTheyName) {
  // The start-up's item services name each part's definition, so a modifier listing an item applies.
  CarPerkNumbers::Install();
  CarModifierSet modifiers;
  CarModifier boost;
  boost.value = 0.5f;
  boost.items.PushBack(NameTable::Intern("Armour"));
  modifiers.Add("health").modifiers.PushBack(boost);
  CarPart* listed = Part("Armour");
  // "Bumper" is not in the modifier's list and its perk "Hard" carries no health number, so its
  // 100 must come through unchanged.
  CarPart* other = Part("Bumper");
  ASSERT_TRUE(listed && other);
  PartParamsArgs args;
  args.modifiers = &modifiers;
  listed->ReadPartParams(args);
  other->ReadPartParams(args);
  EXPECT_FLOAT_EQ(Health(listed).MaxHealth(), 1500.0f);
  EXPECT_FLOAT_EQ(Health(other).MaxHealth(), 100.0f);
  args.modifierClass = 3;  // a class past the modifiers' reach
  listed->ReadPartParams(args);
  EXPECT_FLOAT_EQ(Health(listed).MaxHealth(), 1000.0f);
  u32 def = 0;
  i32 subtype = 0;
  // An empty reference and a name without a definition both have to fail instead of yielding a
  // definition.
  EXPECT_FALSE(CarPerkNumbers::ItemDefinition(DamageItems::ItemRef{}, &def, &subtype));
  DamageItems::ItemRef unknown;
  unknown.name = NameTable::Intern("NoSuchItem");
  EXPECT_FALSE(CarPerkNumbers::ItemDefinition(unknown, &def, &subtype));
  CarPerkNumbers::Remove();
}

i32 s_itemSubtype = -1;
// Succeeds for any item and uses its name as the definition, so only the subtype set by the test
// decides the outcome.
bool FakeItemDefinition(const DamageItems::ItemRef& item, u32* def, i32* subtype) {
  *def = item.name;
  *subtype = s_itemSubtype;
  return true;
}

// A mask of 0 restricts nothing, even for subtype -1. Otherwise bit n admits subtype n: 1 << 2
// lets subtype 2 in, 1 << 5 keeps it out, and -1 has no bit and is refused.
TEST_F(CarPartParams, TheHerosThresholdBonusCountsForTheSubtypesItsRestrictionLets) {
  // TearDown's copy of m_saved takes this fake out again.
  CarItems().itemDefinition = &FakeItemDefinition;
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  CarPart* p = Part("Armour");
  ASSERT_TRUE(car && p);
  static CarHeroDef hero;
  car->m_hero.def = &hero;
  const struct {
    u64 mask;
    i32 subtype;
    bool expected;
  } cases[] = {{0, 2, true}, {0, -1, true}, {u64{1} << 2, 2, true}, {u64{1} << 5, 2, false}, {u64{1} << 5, -1, false}};
  PartParamsArgs args;
  args.heroCar = car;
  for (const auto& c : cases) {
    hero.restrictions.Clear();
    hero.restrictions.PushBack({NameTable::Intern("threshold_speed_and_odometer_mul"), c.mask});
    s_itemSubtype = c.subtype;
    // Starts from the opposite of the expected answer, so a read that left the flag alone would
    // fail in either direction.
    p->m_useThresholdSpeedMul = !c.expected;
    p->ReadPartParams(args);
    EXPECT_EQ(p->m_useThresholdSpeedMul, c.expected) << c.mask << " " << c.subtype;
  }
  // Without a hero the flag stays as it was.
  car->m_hero.def = nullptr;
  p->m_useThresholdSpeedMul = false;
  p->ReadPartParams(args);
  EXPECT_FALSE(p->m_useThresholdSpeedMul);
  // The definition is static and outlives the test, so its list is emptied for a repeated run.
  hero.restrictions.Clear();
}

// The read goes through the views in order and takes the fire group of the last part that has the
// same bind group and a fire group of its own.
TEST_F(CarPartParams, PartsBoundInTheEditorTakeTheLastBoundPartsFireGroup) {
  CarPart* a = Part("BoundGun");
  CarPart* b = Part("BoundGun");
  CarPart* c = Part("OtherGun");
  CarPart* d = Part("BoundGun");
  CarPart* bare = Part("BoundGun");  // no fire group of its own: none is made for it
  ASSERT_TRUE(a && b && c && d && bare);
  // All different, so the group a part ends up with tells which part it came from.
  const u32 groups[4] = {1, 2, 5, 7};
  CarPart* grouped[4] = {a, b, c, d};
  for (u32 i = 0; i < 4; ++i) WeaponGroupComponentType::GetOrAdd(grouped[i])->SetGroup(groups[i]);
  // The order matters: "bare" stands after b but has no fire group, so with four views the search
  // must still settle on b's 2. The fifth view brings in d and its 7.
  CarPart* views[5] = {a, b, c, bare, d};
  PartParamsArgs args;
  args.parts = views;
  args.partCount = 4;  // d left out: b is the last bound part with a group
  a->ReadPartParams(args);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(a), 2u);
  args.partCount = 5;
  a->ReadPartParams(args);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(a), 7u);
  c->ReadPartParams(args);  // another bind group: only its own view matches
  EXPECT_EQ(WeaponGroupComponent::GetGroup(c), 5u);
  // Here d matches and offers 7, yet the part must not gain a component just to hold it.
  bare->ReadPartParams(args);
  EXPECT_EQ(WeaponGroupComponentType::Get(bare), nullptr);
}

// The coefficient depends on the share of the car's wheels that have the same innate perk, counted
// over the views passed in.
TEST_F(CarPartParams, WheelsSharingAnInnatePerkSplitItsCoefficient) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  // Added before the wheels, so it is the part that PartAt(0) returns for the views below.
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  CarPart* wheels[4];
  for (u32 i = 0; i < 4; ++i) {
    wheels[i] = AsCarPart(Make(i < 2 ? "SpokeWheel" : "PlainWheel", At(Vec3(0, 0.3f, 0)), &m_wheel));
    ASSERT_NE(wheels[i], nullptr);
    ASSERT_TRUE(car->AddPart(wheels[i]));
  }
  // The cabin is among the views but is no wheel: the share is 2 of 4, not 2 of 5.
  CarPart* views[5] = {car->PartAt(0), wheels[0], wheels[1], wheels[2], wheels[3]};
  PartParamsArgs args;
  args.parts = views;
  args.partCount = 5;
  wheels[0]->ReadPartParams(args);
  // 2 of 4 wheels: (2 / 4)^1.5 / 2.
  EXPECT_NEAR(wheels[0]->m_wheelPerkCoef, std::pow(0.5f, 1.5f) / 2.0f, 1e-5f);
  // The same result as a plain number, 0.3536 / 2, which does not lean on the formula repeated
  // above.
  EXPECT_NEAR(wheels[0]->m_wheelPerkCoef, 0.1768f, 1e-4f);
  wheels[2]->ReadPartParams(args);
  EXPECT_EQ(wheels[2]->m_wheelPerkCoef, 0.0f);  // no innate perk to share
}

TEST_F(CarPartParams, IncomingDamageTable) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* p = Part("Armour");
  ASSERT_NE(p, nullptr);
  // The part needs an owner for the cases that follow, as a loose one passes its damage on.
  ASSERT_TRUE(car->AddPart(p));
  // The result starts as a copy of the request, so whatever the part does not touch keeps the
  // requested value. Only the part's own step runs here; no damage is applied through the health
  // component.
  auto prepare = [&](CarPart* part, f32 amount, u32 flags) {
    DamageInfo request(nullptr, nullptr, amount, flags);
    DamageInfo result = request;
    part->PrepareIncomingDamage(request, result);
    return result;
  };
  // A plain hit is taken whole; without a blow to come or a weak point it is no HUD event.
  DamageInfo r = prepare(p, 20.0f, DMG_DIRECT);
  EXPECT_FLOAT_EQ(r.amount, 20.0f);
  EXPECT_FALSE(r.Has(DMG_HUD_IMPORTANT));
  EXPECT_EQ(r.redirectTarget, nullptr);
  // A weak-point hit is, unless the definition says the weak point does not matter.
  EXPECT_TRUE(prepare(p, 20.0f, DMG_DIRECT | DMG_WEAK_POINT).Has(DMG_HUD_IMPORTANT));
  CarPart* weak = Part("WeakSpot");
  ASSERT_TRUE(car->AddPart(weak));
  EXPECT_FALSE(prepare(weak, 20.0f, DMG_DIRECT | DMG_WEAK_POINT).Has(DMG_HUD_IMPORTANT));
  // A no-damage phase takes nothing and passes nothing on.
  p->m_damageAllowed = false;
  r = prepare(p, 20.0f, DMG_DIRECT);
  EXPECT_EQ(r.amount, 0.0f);
  EXPECT_EQ(r.restDamage, 0.0f);
  p->m_damageAllowed = true;
  // The shield perk absorbs up to its value while it has no stacks.
  p->m_perkMechanics = 116;
  // The value is a limit for each hit and is not used up by this step: 20 is absorbed whole, and
  // the next hit of 50 still loses the full 30 and leaves 20. Without DMG_NO_AURA_BONUS the shield
  // stays out of it and all 50 remain.
  p->perk.value = 30.0f;
  EXPECT_FLOAT_EQ(prepare(p, 20.0f, DMG_DIRECT | DMG_NO_AURA_BONUS).amount, 0.0f);
  EXPECT_FLOAT_EQ(prepare(p, 50.0f, DMG_DIRECT | DMG_NO_AURA_BONUS).amount, 20.0f);
  EXPECT_FLOAT_EQ(prepare(p, 50.0f, DMG_DIRECT).amount, 50.0f);
  p->perk.stack = 1;
  EXPECT_FLOAT_EQ(prepare(p, 50.0f, DMG_DIRECT | DMG_NO_AURA_BONUS).amount, 50.0f);
  p->m_perkMechanics = 0;
  // A part that cannot be damaged hands the damage to its car.
  CarPart* shell = Part("Shell");
  ASSERT_TRUE(car->AddPart(shell));
  EXPECT_EQ(prepare(shell, 20.0f, DMG_DIRECT).redirectTarget, car);
  // A part on no car passes the whole amount on.
  CarPart* loose = Part("Armour");
  r = prepare(loose, 20.0f, DMG_DIRECT);
  EXPECT_FLOAT_EQ(r.restDamage, 20.0f);
  // A part with a death blow to come is worth the HUD's notice.
  CarPart* bomb = Part("Bomb");
  ASSERT_TRUE(car->AddPart(bomb));
  EXPECT_TRUE(prepare(bomb, 5.0f, DMG_DIRECT).Has(DMG_HUD_IMPORTANT));
  // Once the blow has been emitted there is none to come, so the same hit stops being a HUD event.
  bomb->m_deathBlowEmitted = true;
  EXPECT_FALSE(prepare(bomb, 5.0f, DMG_DIRECT).Has(DMG_HUD_IMPORTANT));
}

// Checks that ApplyDamageToEntity respects the part's answer, where the table above calls
// PrepareIncomingDamage directly.
TEST_F(CarPartParams, TheHealthRoadAsksThePartFirst) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* p = Part("Armour");
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(car->AddPart(p));
  p->m_damageAllowed = false;
  HealthComponent::ApplyDamageToEntity(p, DamageInfo(car, car, 100.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(Health(p).Health(), 1000.0f);
  p->m_damageAllowed = true;
  HealthComponent::ApplyDamageToEntity(p, DamageInfo(car, car, 100.0f, DMG_DIRECT));
  // Only the drop is checked, not its size; together with the refused hit above it shows that
  // m_damageAllowed made the difference.
  EXPECT_LT(Health(p).Health(), 1000.0f);
}

// Here the perk arrives through the spawn, where the damage table sets the mechanic number and the
// value by hand.
TEST_F(CarPartParams, AShieldPerkPartStartsFullAndAbsorbsUpToItsCapacity) {
  // Static for two reasons: the lambda below can use it without a capture, and the part keeps a
  // pointer to it after the hook is gone.
  static PerkDef shield;
  shield.mechanics = PerkMechanic::FUNC_SPOT_DAMAGE_ABSORPTION;
  shield.perk_max_value = 30.0f;
  const PerkComponentServices saved = PerkComponentHooks();
  // Picks by definition name, so the parts that MakeCar spawns under this hook get no shield
  // unless they are called "Armour" too.
  PerkComponentHooks().itemPerks = [](const EngineEntity& part, const PerkDef** innate, const PerkDef** qualifier,
                                      StaticString512_t&) {
    *innate = part.Def() && part.Def()->Name() == StringView("Armour") ? &shield : nullptr;
    *qualifier = nullptr;
  };
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* p = Part("Armour");
  // Restored as soon as the part exists and before the next ASSERT, which could leave the test
  // early. The part keeps the perk it was given at its spawn.
  PerkComponentHooks() = saved;
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(car->AddPart(p));
  EXPECT_EQ(p->perk.def, &shield);
  EXPECT_EQ(p->m_perkMechanics, 116u);
  EXPECT_FLOAT_EQ(p->perk.value, 30.0f);
  DamageInfo request(nullptr, nullptr, 50.0f, DMG_DIRECT | DMG_NO_AURA_BONUS);
  DamageInfo result = request;
  p->PrepareIncomingDamage(request, result);
  // The full 30 is taken off the 50, so the part started with its capacity filled and no stacks.
  EXPECT_FLOAT_EQ(result.amount, 20.0f);
}

// The two refusals differ in severity: a passing no-damage phase is a warning, a part that can
// never be damaged is an error. Each block captures its own level.
TEST_F(CarPartParams, ASuicideThatADamagePhaseStopsIsReported) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  CarPart* p = Part("Armour");
  CarPart* shell = Part("Shell");
  ASSERT_TRUE(p && shell && car->AddPart(p) && car->AddPart(shell));
  {
    LogCapture log(LOG_WARNING);
    p->m_damageAllowed = false;
    EXPECT_FALSE(CarPartSuicide(*p));
    EXPECT_TRUE(log.Has(LOG_WARNING, "suicides but survives"));
    EXPECT_FLOAT_EQ(Health(p).Health(), 1000.0f);
  }
  {
    LogCapture log(LOG_ERROR);
    EXPECT_FALSE(CarPartSuicide(*shell));  // it takes no damage
    EXPECT_TRUE(log.Has(LOG_ERROR, "suicides but undamageable"));
  }
  p->m_damageAllowed = true;
  // With damage allowed the same part dies, so it was the phase alone that stopped the first
  // attempt.
  EXPECT_TRUE(CarPartSuicide(*p));
  EXPECT_TRUE(p->m_stateFlags & ENTITY_DEAD);
  EXPECT_FALSE(CarPartSuicide(*p));  // already dead: nothing
}

}  // namespace carpartparams_test
}  // namespace Game_Car_CarPartParams_test
