// The car's aura modifiers: the multipliers return to exactly 1 without auras, a sum of -1 gives 0.5, the
// diminishing sums, the engine limiter of the definition and its clamp, stealth from applied auras only,
// the class-dependent protection, the aura name table.
#include <deque>
#include <string>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/AuraHolder.h"

namespace Game_Car_CarAuraModifiers_test {
namespace carauras_test {

using car_test::CarFixture;
using T = SpellAuraType;

class CarAuras : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    defs.replace(defs.rfind('}'), 1,
                 "  LimitedCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 }, "
                 "aura_engine_mod_min_mul = 0.5 },\n"
                 "  VulnerableCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 }, "
                 "vulnerability_effect = \"fx_vulnerable\", vulnerability_sound = \"vulnerable_loop\" },\n"
                 "  EffectEntity = { class = \"EffectEntity\" },\n}");
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    m_record.classRecord = &AuraEntity::s_class;
    m_record.nameId = NameTable::Intern(StringView("aura"));
  }
  AuraEntity* Apply(Car* car, T type, f32 value, u32 stacks = 1, f32 param2 = 0.0f, bool held = false,
                    bool hideEffect = false) {
    AuraDef& def = m_defs.emplace_back();
    def.kind = static_cast<u32>(type);
    def.hideEffect = hideEffect;
    def.classValues[1][2] = 40.0f;  // class 2 protection
    def.classValues[0][0] = 0.3f;   // class 1 speed
    def.engineBuff[2] = 7.0f;
    AuraEntity* a = static_cast<AuraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        &m_record, AuraEntity::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false));
    EXPECT_NE(a, nullptr);
    a->m_auraDef = &def;
    a->m_value = value;
    a->m_stacks = stacks;
    a->m_param2 = param2;
    AuraHolderComponent* holder = AuraHolderComponentType::GetOrAdd(car);
    (held ? holder->attachedAuras : holder->auras).PushBack(a->Handle());
    RecomputeAuraModifiers(*car, type);
    return a;
  }
  void Leave(Car* car, AuraEntity* a) {
    const T type = static_cast<T>(a->m_auraDef->kind);
    a->Remove();
    RecomputeAuraModifiers(*car, type);
  }
  EntityDef m_record;
  std::deque<AuraDef> m_defs;
};

TEST_F(CarAuras, AnInvulnerabilityOverlayShowsUnlessItsSpellHidesIt) {
  struct Case {
    bool hidden;
    bool shows;
    const char* what;
  } cases[] = {
      {false, true, "a shown invulnerability"},
      {true, false, "a spell that hides its aura's effect"},
  };
  for (const Case& c : cases) {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(car, nullptr);
    g_FrameTimer.gameDelta = 0.1;
    Apply(car, T::INVULNERABILITY, 0.0f, 1, 0.0f, false, c.hidden);
    car->UpdateEffectOverlays();
    EXPECT_EQ(car->m_presentation.overlayAnimators[1].Running(), c.shows) << c.what;
    // A hidden one beside a shown one still shows.
    Apply(car, T::INVULNERABILITY, 0.0f);
    car->UpdateEffectOverlays();
    EXPECT_TRUE(car->m_presentation.overlayAnimators[1].Running()) << c.what;
  }
}

TEST_F(CarAuras, SumsFormulaAndReturnToOne) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  AuraEntity* weak = Apply(car, T::WEAPON_DAMAGE_MOD, -0.5f, 2);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.weaponDamageMul, 0.5f) << "a sum of -1 is 1 / 2, not 0";
  AuraEntity* strong = Apply(car, T::WEAPON_DAMAGE_MOD, 1.5f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.weaponDamageMul, 1.5f);
  Leave(car, weak);
  Leave(car, strong);
  EXPECT_EQ(car->m_auraModifiers.weaponDamageMul, 1.0f);
  // Later auras of a diminishing type count by the earlier ones' second values.
  Apply(car, T::PROJECTILE_SPEED_MOD, 0.2f, 1, 0.5f);
  Apply(car, T::PROJECTILE_SPEED_MOD, 0.2f, 1, 0.5f);
  EXPECT_NEAR(car->m_auraModifiers.projectileSpeedMul, 1.3f, 1e-6f);
  EXPECT_EQ(car->m_auraModifiers.chainsawDamageMul, 1.0f);
  Apply(car, T::SLOW_AIM, 1.0f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.aimSpeedMul, 0.5f);
  // Protection: the largest; a car of class 2 takes its class's value, not the aura's.
  Apply(car, T::FLAME_PROTECTION, 10.0f);
  AuraEntity* flame = Apply(car, T::FLAME_PROTECTION, 25.0f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.flameProtection, 25.0f);
  Apply(car, T::PROTECTION, 15.0f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.protection, 15.0f) << "no class: the value";
  car->m_cabinType = ECabinType::Medium;
  RecomputeAuraModifiers(*car, T::PROTECTION);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.protection, 40.0f);
  Leave(car, flame);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.flameProtection, 10.0f);
}

TEST_F(CarAuras, EngineModifiersAreLimitedAndReachTheDrive) {
  Car* plain = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(plain, nullptr);
  Apply(plain, T::SLOW_MOVEMENT, 0.5f);
  EXPECT_FLOAT_EQ(plain->m_auraModifiers.maxSpeedModifier, -0.5f);
  EXPECT_FLOAT_EQ(plain->m_driveModifierInputs.auraMaxSpeed, -0.5f);
  Apply(plain, T::REDUCING_ENGINE_POWER, 0.1f, 2, 0.05f);
  EXPECT_NEAR(plain->m_auraModifiers.enginePowerModifier, -0.7f - 0.1f, 1e-6f);
  EXPECT_FLOAT_EQ(plain->m_auraModifiers.maxSpeedModifier, -0.5f);
  Apply(plain, T::RELOAD_MOD, 0.25f);
  EXPECT_FLOAT_EQ(plain->m_auraModifiers.reloadSum, 0.25f);
  EXPECT_FLOAT_EQ(plain->m_auraModifiers.shootingCooldownSum, 0.25f);
  // With "aura_engine_mod_min_mul" 0.5 a speed sum of -1 scales to -1.5 and is held at -0.75.
  Car* limited = AsCar(Make("LimitedCar", At(Vec3(10, 0.3f, 0)), &m_chassis));
  ASSERT_NE(limited, nullptr);
  Apply(limited, T::SLOW_MOVEMENT, 1.0f);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.maxSpeedModifier, -0.75f);
  // An engine buff of a class-1 car: its speed, and the last buff's values.
  limited->m_cabinType = ECabinType::Light;
  Apply(limited, T::ENGINE_BUFF, 0.0f);
  EXPECT_TRUE(limited->m_auraModifiers.engineBuff);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.engineBuffValues[2], 7.0f);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.maxSpeedModifier, -0.75f) << "-1 + 0.3, scaled 1.5, held";
}

// The battle's tally: every movement aura that comes or goes counts, and acts when the car's drive
// changed with it (a second aura held at the limit changes nothing); other kinds do not count.
TEST_F(CarAuras, TheTallyCountsMovementAurasAndTheDriveChangesTheyMade) {
  CarPartsTally::Reset();
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::AuraMovement);
  Car* limited = AsCar(Make("LimitedCar", At(Vec3(10, 0.3f, 0)), &m_chassis));
  ASSERT_NE(limited, nullptr);
  AuraEntity* slow = Apply(limited, T::SLOW_MOVEMENT, 1.0f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  // A second one: speed and power stay held at the limit, so the drive does not change.
  AuraEntity* held = Apply(limited, T::SLOW_MOVEMENT, 1.0f);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.maxSpeedModifier, -0.75f);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.enginePowerModifier, -0.75f);
  EXPECT_EQ(counts.carried, 2u);
  EXPECT_EQ(counts.acted, 1u);
  Apply(limited, T::RELOAD_MOD, 0.25f);
  EXPECT_EQ(counts.carried, 2u);
  Leave(limited, held);
  EXPECT_EQ(counts.acted, 1u);
  Leave(limited, slow);
  EXPECT_EQ(counts.carried, 4u);
  EXPECT_FLOAT_EQ(limited->m_auraModifiers.maxSpeedModifier, 0.0f);
  EXPECT_EQ(counts.acted, 2u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::AuraMovement), "auraMovement");
  CarPartsTally::Reset();
}

// The tally of the modifier auras (damage, shells, protection): each that comes or goes counts, and acts
// when one of the car's modifiers changed with it (a weaker blast ward under a stronger one changes nothing;
// a movement aura is not one of them).
TEST_F(CarAuras, TheTallyCountsModifierAurasAndTheChangesTheyMade) {
  CarPartsTally::Reset();
  const CarPartsTally::Counts& counts = CarPartsTally::Of(CarPartsTally::Kind::AuraModifier);
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  AuraEntity* ward = Apply(car, T::BLAST_PROTECTION, 0.25f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.blastProtection, 0.25f);
  EXPECT_EQ(counts.carried, 1u);
  EXPECT_EQ(counts.acted, 1u);
  AuraEntity* weak = Apply(car, T::BLAST_PROTECTION, 0.1f);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.blastProtection, 0.25f);
  EXPECT_EQ(counts.carried, 2u);
  EXPECT_EQ(counts.acted, 1u);
  Apply(car, T::SLOW_MOVEMENT, 0.5f);
  EXPECT_EQ(counts.carried, 2u);
  Apply(car, T::WEAPON_DAMAGE_MOD, 0.2f);
  EXPECT_GT(car->m_auraModifiers.weaponDamageMul, 1.0f);
  EXPECT_EQ(counts.acted, 2u);
  Leave(car, ward);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.blastProtection, 0.1f) << "the weaker ward holds";
  EXPECT_EQ(counts.acted, 3u);
  Leave(car, weak);
  EXPECT_FLOAT_EQ(car->m_auraModifiers.blastProtection, 0.0f);
  EXPECT_EQ(counts.carried, 5u);
  EXPECT_EQ(counts.acted, 4u);
  EXPECT_STREQ(CarPartsTally::Name(CarPartsTally::Kind::AuraModifier), "auraModifier");
  CarPartsTally::Reset();
}

TEST_F(CarAuras, StealthComesFromAppliedAurasThatHaveNotEnded) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  AuraEntity* held = Apply(car, T::STEALTH, 1.0f, 1, 0.0f, true);
  EXPECT_FALSE(car->m_auraModifiers.stealth) << "a held aura does not hide its holder";
  EXPECT_TRUE(HoldsAura(car, T::STEALTH));
  EXPECT_FALSE(HoldsAura(car, T::RADAR_JAMMING));
  AuraEntity* timed = Apply(car, T::STEALTH, 1.0f);
  timed->m_duration = 5.0f;
  timed->m_endTime = g_FrameTimer.gameTime + 5.0;
  RecomputeAuraModifiers(*car, T::STEALTH);
  EXPECT_TRUE(car->m_auraModifiers.stealth);
  timed->m_endTime = g_FrameTimer.gameTime - 0.1;
  RecomputeAuraModifiers(*car, T::STEALTH);
  EXPECT_FALSE(car->m_auraModifiers.stealth) << "ended";
  timed->m_duration = 0.0f;
  RecomputeAuraModifiers(*car, T::STEALTH);
  EXPECT_TRUE(car->m_auraModifiers.stealth) << "unlimited";
  (void)held;
  // Disabled aim: not for a leviathan.
  Apply(car, T::DISABLE_AIM, 0.0f);
  EXPECT_TRUE(IsAimDisabled(*car));
  car->m_carClass = 1;
  EXPECT_FALSE(IsAimDisabled(*car));
}

TEST_F(CarAuras, AVulnerableCarShowsItsEffectAndPlaysItsSoundOnlyWhileTheAuraHolds) {
  FakeSoundSystem sound;
  particletest::FakeParticles particles;
  particles.Add("fx_vulnerable", false);
  Car* car = AsCar(Make("VulnerableCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  const u32 loop = NameTable::Intern(StringView("vulnerable_loop"));
  auto loops = [&]() {
    u32 n = 0;
    for (const FakeSoundSystem::Instance* i : sound.Started()) n += i->cue == loop && sound.IsEventValid(i->handle);
    return n;
  };
  auto effect = [&]() { return EffectEntity::FromHandle(car->m_presentation.vulnerabilityEffect); };
  car->Think();
  EXPECT_EQ(effect(), nullptr);
  EXPECT_EQ(loops(), 0u);

  AuraEntity* aura = Apply(car, T::VULNERABILITY, 0.5f);
  car->Think();
  EffectEntity* fx = effect();
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Parent(), car);
  EXPECT_TRUE(fx->IsPlaying());
  EXPECT_EQ(loops(), 1u);
  car->Think();
  EXPECT_EQ(effect(), fx) << "made once";
  EXPECT_EQ(loops(), 1u) << "a running loop is kept, not started again";

  Leave(car, aura);
  car->Think();
  EXPECT_FALSE(fx->IsPlaying());
  EXPECT_EQ(loops(), 0u);
  // Another aura of another kind shows nothing.
  Apply(car, T::SLOW_MOVEMENT, 0.5f);
  car->Think();
  EXPECT_FALSE(fx->IsPlaying());
  EXPECT_EQ(loops(), 0u);
}

TEST_F(CarAuras, NamesParseByTheTable) {
  SpellAuraType t = T::NONE;
  EXPECT_TRUE(ParseSpellAuraType(StringView("INFINITY_WEAPON_AMMO"), &t));
  EXPECT_EQ(static_cast<i32>(t), 41);
  EXPECT_TRUE(ParseSpellAuraType(StringView("STEALTH"), &t));
  EXPECT_EQ(static_cast<i32>(t), 21);
  EXPECT_FALSE(ParseSpellAuraType(StringView("stealth"), &t));
  EXPECT_STREQ(SpellAuraTypeName(T::CAR_HERO_ALLIES_DAMAGE_BONUS), "CAR_HERO_ALLIES_DAMAGE_BONUS");
}

}  // namespace carauras_test
}  // namespace Game_Car_CarAuraModifiers_test
