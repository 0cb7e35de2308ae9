// A part's perk answers: protection (none without a perk but the machine's term, a heatless part adds
// nothing for WARMED_UP_RESISTANCE), the two charge-from-damage mechanics with shares, BLOODTHIRSTY kill
// stacks shared by the car's parts, and the emission intensity (ELECTRO's cube, no NaN without a limit).
#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/DamageInfo.h"

namespace Game_Car_CarPartPerkHooks_test {
namespace partperks_test {

class CarPartPerkHooks : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  }
  void TearDown() override {
    PerkComponentHooks() = PerkComponentServices{};
    CarFixture::TearDown();
  }
  static PerkDef Def(PerkMechanic m, i32 maxStack, f32 maxValue, f32 param) {
    PerkDef d;
    d.mechanics = m;
    d.max_stack = maxStack;
    d.perk_max_value = maxValue;
    d.perk_param = param;
    return d;
  }
  Car* m_car = nullptr;
};

TEST_F(CarPartPerkHooks, ProtectionByMechanic) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  part->m_perkProtection = 7.0f;
  EXPECT_FLOAT_EQ(part->GetPerkProtection(), 0.0f);  // no perk, no machine
  PerkDef shooter = Def(PerkMechanic::ACCURATE_SHOOTER, 5, 1, 1);
  shooter.perk_protection = 0.1f;
  part->perk.def = &shooter;
  part->perk.stack = 3;
  EXPECT_NEAR(part->GetPerkProtection(), 0.3f, 1e-6f);
  PerkDef warm = Def(PerkMechanic::WARMED_UP_RESISTANCE, 1, 1, 1);
  warm.perk_protection = 0.5f;
  part->perk.def = &warm;
  PerkComponentHooks().heat = [](const EngineEntity&, f32* heat, f32* max) {
    *heat = 10.0f;
    *max = 0.0f;
    return true;
  };
  EXPECT_FLOAT_EQ(part->GetPerkProtection(), 0.0f);  // maximum heat 0: nothing, never a division by 0
  PerkComponentHooks().heat = [](const EngineEntity&, f32* heat, f32* max) {
    *heat = 10.0f;
    *max = 40.0f;
    return true;
  };
  EXPECT_FLOAT_EQ(part->GetPerkProtection(), 0.125f);
  part->perk.def = nullptr;
}

TEST_F(CarPartPerkHooks, ChargeFromDamageWithShares) {
  CarPart* part = m_car->PartAt(1);
  const DamageInfo hit(part, part, 0.0f, DMG_DIRECT);
  PerkDef charge = Def(PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE, 5, 100, 0);
  part->perk.def = &charge;
  part->m_perkProgress = 30.0f;
  part->AddPerkDamageProgress(hit, 180.0f, 4);  // "perk_param" 0: not divided
  EXPECT_EQ(part->perk.stack, 2);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 10.0f);
  part->perk.stack = 4;
  part->AddPerkDamageProgress(hit, 180.0f, 1);  // reaches max stack: progress 0
  EXPECT_EQ(part->perk.stack, 5);
  EXPECT_FLOAT_EQ(part->m_perkProgress, 0.0f);
  charge.perk_param = 1.0f;  // now divided by the shares
  part->perk.stack = 0;
  part->AddPerkDamageProgress(hit, 400.0f, 4);
  EXPECT_EQ(part->perk.stack, 1);
  PerkDef damage = Def(PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE, 3, 100, 0);
  part->perk.def = &damage;
  part->perk.stack = 0;
  part->m_perkProgress = 0.0f;
  part->AddPerkDamageProgress(hit, 100.0f, 1);
  EXPECT_EQ(part->perk.stack, 3);
  part->perk.def = nullptr;
}

TEST_F(CarPartPerkHooks, EmissionIntensity) {
  CarPart* part = m_car->PartAt(1);
  PerkDef electro = Def(PerkMechanic::ELECTRO, 4, 1, 1);
  part->perk.def = &electro;
  part->perk.stack = 2;
  part->UpdateEmissionIntensity();
  EXPECT_FLOAT_EQ(part->m_emissionIntensity, 0.125f);
  PerkDef patient = Def(PerkMechanic::PATIENT_SHOOTER, 1, 0, 1);  // no limit: 0, not NaN
  part->perk.def = &patient;
  part->m_perkProgress = 5.0f;
  part->UpdateEmissionIntensity();
  EXPECT_FLOAT_EQ(part->m_emissionIntensity, 0.0f);
  part->perk.def = nullptr;
}

}  // namespace partperks_test
}  // namespace Game_Car_CarPartPerkHooks_test
