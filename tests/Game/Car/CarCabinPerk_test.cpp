// The cabin perk on a fake clock: the activation key by mechanic (a mechanic without a rule goes to the
// skill), the repair cabin's plan of 3 ticks over restorable parts, frame steps (charge by distance, power-is-power flips, spy
// cabin, activate boost), the part perks' shares with no movement units, the unshaken impulse rule, and the
// presentation's notifications (a deploy without "deploy_sound" sends nothing).
#include <algorithm>
#include <cmath>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarCabinPerk_test {
namespace carperk_test {

using car_test::CarFixture;
using M = PerkMechanic;

std::vector<u32> s_notes;
std::vector<std::string> s_sounds;
u32 s_skills = 0;
const char* s_deploySound = nullptr;

class CarCabinPerk : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    s_notes.clear();
    s_sounds.clear();
    s_skills = 0;
    s_deploySound = nullptr;
    m_saved = Gameplay().sendEntityNotification;
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream*) {
      s_notes.push_back(number);
      return true;
    };
    CarCabinPerkServices& h = CarCabinPerkHooks();
    h.playSound = [](Car&, const char* key) { s_sounds.push_back(key); };
    h.activateSkill = [](Car&) { ++s_skills; };
    h.defString = [](const Car&, const char*) { return s_deploySound; };
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    m_car->m_networkId = 77;
  }
  void TearDown() override {
    Gameplay().sendEntityNotification = m_saved;
    CarCabinPerkHooks() = CarCabinPerkServices{};
    CarFixture::TearDown();
  }
  void Use(M mechanic) {
    m_def = PerkDef{};
    m_def.mechanics = mechanic;
    m_def.perk_time = 4.0f;
    m_def.perk_duration = 10.0f;
    m_def.perk_max_value = 100.0f;
    m_def.perk_param = 50.0f;
    m_car->SetCabinPerk(&m_def);
  }
  static f64 Now() { return g_FrameTimer.gameTime; }
  bool (*m_saved)(EngineEntity*, u32, const BitStream*) = nullptr;
  Car* m_car = nullptr;
  PerkDef m_def;
};

TEST_F(CarCabinPerk, TheKeyActsByMechanicOrGoesToTheSkill) {
  // No cabin perk, and a mechanic without an activation rule: the skill.
  m_car->ActivateCabinPerk();
  Use(M::PIERCING);
  m_car->ActivateCabinPerk();
  EXPECT_EQ(s_skills, 2u);
  EXPECT_TRUE(m_car->m_activationRequested);
  struct Case {
    M mechanic;
    i32 stackBefore;
    i32 stackAfter;
    f64 timerFromNow;  // -1: not set by the key
    bool activates;
  } cases[] = {
      {M::FIRE_GOD, 1, 0, 4.0, true},      {M::FIRE_GOD, 0, 0, -1, false},     {M::RATMASTER, 1, 2, 10.0, true},
      {M::WALL_HACK, 2, 2, -1, false},     {M::ACTIVATE_BOOST, 0, 1, 10.0, true}, {M::UNSHAKEN, 1, 2, 10.0, true},
      {M::IMMUNITY, 1, 2, 4.0, true},      {M::SPY_CABIN, 0, 1, 10.0, false},  {M::DMG_DIST_PIERCING, 1, 2, 10.0, true},
      {M::FROZEN_HEART, 1, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    Use(c.mechanic);
    m_car->perk.stack = c.stackBefore;
    s_notes.clear();
    s_skills = 0;
    m_car->ActivateCabinPerk();
    EXPECT_EQ(m_car->perk.stack, c.stackAfter) << PerkMechanicName(c.mechanic);
    const f64 expected = c.timerFromNow >= 0.0 ? Now() + c.timerFromNow : 0.0;  // -1: left unset
    EXPECT_NEAR(m_car->perk.timer, expected, 1e-9) << PerkMechanicName(c.mechanic);
    EXPECT_EQ(!s_notes.empty() && s_notes[0] == kCarNotePerkActivated, c.activates) << PerkMechanicName(c.mechanic);
    EXPECT_EQ(s_skills, 0u) << "the perk took the key";
  }
  // The revolver refill keeps the key when no revolver can refill; one that refills starts the perk, and
  // while its time runs the key does nothing.
  static u32 revolvers;
  revolvers = 0;
  CarCabinPerkHooks().refillRevolvers = [](Car&) { return revolvers; };
  Use(M::REFILL_REVOLVER_FOR_POWER);
  m_car->perk.stack = 1;
  s_notes.clear();
  s_skills = 0;
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_TRUE(s_notes.empty());
  revolvers = 2;
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_NEAR(m_car->perk.timer, Now() + 4.0, 1e-9);
  EXPECT_EQ(s_notes, std::vector<u32>{kCarNotePerkActivated});
  m_car->ActivateCabinPerk();
  EXPECT_EQ(s_notes.size(), 1u) << "the perk's time runs";
  EXPECT_EQ(s_skills, 0u) << "the perk took the key";

  // Skills disabled: nothing at all.
  Use(M::FIRE_GOD);
  m_car->perk.stack = 1;
  m_car->m_netSetup.skillsDisabled = true;
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 1);
}

TEST_F(CarCabinPerk, TheRepairCabinPlansThreeTicksThatBringBackRestorableParts) {
  Use(M::REPAIR_CABIN);
  m_def.perk_param = 0.3f;  // the share of a part's maximum over the whole repair
  m_car->m_perkRepairTickLength = 3.0f;
  // The cabin is restorable and was destroyed in place; the first wheel is damaged but not restorable.
  CarPart* cabin = m_car->PartAt(0);
  CarPart* wheel = m_car->PartAt(1);
  ASSERT_TRUE(cabin && wheel);
  HealthComponent* cabinHealth = HealthComponentType::GetOrAdd(cabin);
  ASSERT_NE(cabinHealth, nullptr);
  const f32 full = 400.0f;
  cabinHealth->resists.maxHealth = full;
  cabin->m_repairableAfterDestroy = true;
  cabin->destroyedInPlace = true;
  cabin->m_disabled = true;
  cabin->m_stateFlags = static_cast<u8>(cabin->m_stateFlags | ENTITY_DEAD);
  cabinHealth->resists.health = 0.0f;
  HealthComponent* wheelHealth = HealthComponentType::GetOrAdd(wheel);
  ASSERT_NE(wheelHealth, nullptr);
  wheelHealth->resists.maxHealth = 100.0f;
  wheelHealth->resists.health = 10.0f;
  const f64 t0 = Now();
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_EQ(m_car->m_perkRepair.ticksLeft, 3u);
  EXPECT_FLOAT_EQ(m_car->m_perkRepair.perTick, 0.1f);
  EXPECT_NEAR(m_car->m_perkRepair.nextTick, t0 + 3.0, 1e-9);
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(cabinHealth->resists.health, 0.0f) << "no tick before its time";
  EXPECT_TRUE(cabin->destroyedInPlace);
  g_FrameTimer.gameTime = t0 + 3.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FALSE(cabin->destroyedInPlace || cabin->m_disabled || (cabin->m_stateFlags & ENTITY_DEAD))
      << "the first tick brings the part back";
  EXPECT_FLOAT_EQ(cabinHealth->resists.health, 0.1f * full);
  // Ticks that come due together run together; the plan stops at its third.
  for (f64 t : {9.0, 12.0, 15.0}) {
    g_FrameTimer.gameTime = t0 + t;
    m_car->UpdateCabinPerk(0.016f);
  }
  EXPECT_FLOAT_EQ(cabinHealth->resists.health, 0.3f * full);
  EXPECT_EQ(m_car->m_perkRepair.done, 3u);
  EXPECT_FLOAT_EQ(wheelHealth->resists.health, 10.0f) << "a part that is not restorable is left alone";
  EXPECT_EQ(m_car->perk.stack, 0) << "the timer passed: back to ready";
}

TEST_F(CarCabinPerk, FrameSteps) {
  // Charge by distance: 10 m/s for 3 s of 1 s frames reaches 30.
  Use(M::OVERHEAT_RESET);
  m_def.perk_param = 25.0f;
  m_car->SetLinearVelocity(Vec3(10, 0, 0));
  for (int i = 0; i < 3; ++i) m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_FLOAT_EQ(m_car->perk.value, 25.0f);
  m_car->SetLinearVelocity(Vec3());
  // Power is power flips when its timer passes and feeds the engine in stack 0.
  Use(M::POWER_IS_POWER);
  m_def.enginePowerMul = 0.4f;
  m_def.cooldownMul = 0.2f;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.enginePower, 0.4f);
  EXPECT_FLOAT_EQ(m_car->m_driveModifierInputs.perkEnginePower, 0.4f);
  m_car->perk.timer = Now() - 0.01;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_EQ(m_car->perk.timer, 0.0);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.weaponCooldown, 0.2f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.enginePower, 0.0f);
  // The activate boost: on while its timer runs, then a cooldown stage.
  Use(M::ACTIVATE_BOOST);
  m_def.perk_protection = 12.0f;
  m_car->ActivateCabinPerk();
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.protection, 12.0f);
  g_FrameTimer.gameTime += 10.0;
  s_notes.clear();
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 2);
  ASSERT_FALSE(s_notes.empty());
  EXPECT_EQ(s_notes[0], static_cast<u32>(kCarNotePerkDeactivated));
  g_FrameTimer.gameTime += 4.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 0);
  // A client copy keeps the replicated state: no reset, no step.
  Use(M::ENRAGE);
  m_def.perk_param = 1.0f;
  m_car->perk.value = 5.0f;
  m_car->m_stateFlags |= ENTITY_REPLICA;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 5.0f);
  m_car->m_stateFlags &= ~ENTITY_REPLICA;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 4.0f);
}

// An enraging cabin gathers the damage its car takes up to "max_stack"; other mechanics gather nothing.
TEST_F(CarCabinPerk, AnEnragedCabinGathersTheDamageTakenUpToItsStackLimit) {
  const struct {
    M mechanic;
    f32 before, amount, after;
  } rows[] = {
      {M::ENRAGE, 0.0f, 3.0f, 3.0f},
      {M::ENRAGE, 3.0f, 4.0f, 5.0f},  // the limit
      {M::ENRAGE, 2.0f, 0.0f, 2.0f},  // nothing taken
      {M::PIERCING, 0.0f, 3.0f, 0.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(PerkMechanicName(row.mechanic));
    Use(row.mechanic);
    m_def.max_stack = 5;
    m_car->perk.value = row.before;
    DamageInfo result(m_car, nullptr, row.amount, DMG_DIRECT);
    m_car->OnDamaged(result);
    EXPECT_FLOAT_EQ(m_car->perk.value, row.after);
  }
}

// A protecting cabin gains a stack for each hit on the body once its cooldown ("perk_time") has passed,
// up to "max_stack"; a hit on a part, or a hit that deals nothing, gains none. The stacks last
// "perk_duration" from the last one and protect by "perk_protection" each.
TEST_F(CarCabinPerk, AProtectingCabinStacksOnBodyHitsAfterItsCooldownUpToItsLimit) {
  Use(M::PROTECTION_ON_DAMAGE);
  m_def.max_stack = 2;
  m_def.perk_time = 0.5f;
  m_def.perk_duration = 4.0f;
  m_def.perk_protection = 0.1f;
  ASSERT_GT(m_car->PartCount(), 0u);
  const struct {
    f64 after;  // seconds since the previous row
    bool onPart;
    f32 amount;
    i32 stack;
  } rows[] = {
      {0.0, false, 10.0f, 1},
      {0.2, false, 10.0f, 1},  // still cooling down
      {0.4, true, 10.0f, 1},   // a part hit
      {0.0, false, 0.0f, 1},   // nothing dealt
      {0.0, false, 10.0f, 2},
      {1.0, false, 10.0f, 2},  // the limit
  };
  const f64 start = Now();
  for (const auto& row : rows) {
    g_FrameTimer.gameTime += row.after;
    DamageInfo result(m_car, nullptr, row.amount, DMG_DIRECT);
    if (row.onPart) result.hitPart = m_car->PartAt(0);
    m_car->OnDamaged(result);
    EXPECT_EQ(m_car->perk.stack, row.stack) << "at " << Now() - start;
  }
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.protection, 0.2f);
  // The stacks end 4 s after the last one was gained (the hit at 0.6 s).
  g_FrameTimer.gameTime = start + 0.6 + 4.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.protection, 0.0f);
  g_FrameTimer.gameTime = start;
}

TEST_F(CarCabinPerk, PartPerksWithoutMovementUnitsAddNoShares) {
  Car* bare = AsCar(Make("TestCar", At(Vec3(20, 0.3f, 0)), &m_chassis));
  ASSERT_NE(bare, nullptr);
  ASSERT_EQ(bare->Wheels().Size(), 0u);
  CarCabinPerkHooks().partPerks = [](Car&, CarPartPerkSums& s) {
    s.escapeCount = 2;
    s.escapeSpeed = 1.0f;
    s.hitAndRunCount = 1;
    s.hitAndRunPower = 1.0f;
    s.structure = 8.0f;
    s.flatPower = 0.25f;
  };
  bare->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(bare->m_perkOutputs.maxSpeed, 0.0f);
  EXPECT_FLOAT_EQ(bare->m_perkOutputs.enginePower, 0.25f) << "only the flat sum";
  EXPECT_FLOAT_EQ(bare->m_perkOutputs.structureProtection, 0.0f);
  // Four wheels: the escape share (2/4)^1.5, the hit-and-run share 1/4.
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_NEAR(m_car->m_perkOutputs.maxSpeed, 0.35355339f, 1e-6f);
  EXPECT_NEAR(m_car->m_perkOutputs.enginePower, 0.25f + 0.25f, 1e-6f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.structureProtection, 2.0f);
}

// The wheel perks of real parts, through the frame: two of the four wheels escape at 2 stacks (0.1 speed
// and 0.2 power a stack) and one hits and runs (0.5 power): (2/4)^1.5 of the escape values, 1/4 of the
// other; a destroyed escape wheel no longer counts.
TEST_F(CarCabinPerk, WheelPerkPartsCountByTheirShareOfTheMovementUnits) {
  m_car->UpdateCabinPerk(0.016f);
  const CarPerkOutputs before = m_car->m_perkOutputs;
  PerkDef escape, hitAndRun;
  escape.mechanics = M::ESCAPE_WHEELS;
  escape.max_stack = 3;
  escape.perk_param = 0.1f;
  escape.perk_max_value = 0.2f;
  hitAndRun.mechanics = M::HIT_AND_RUN;
  hitAndRun.max_stack = 3;
  hitAndRun.perk_param = 0.5f;
  hitAndRun.perk_time = 100.0f;
  CarPart* wheels[3] = {m_car->PartAt(1), m_car->PartAt(2), m_car->PartAt(3)};
  for (u32 i = 0; i < 3; ++i) {
    ASSERT_NE(wheels[i], nullptr);
    wheels[i]->perk.def = i < 2 ? &escape : &hitAndRun;
    wheels[i]->perk.stack = i < 2 ? 2 : 1;
    wheels[i]->perk.value = 0.0f;
  }
  m_car->UpdateCabinPerk(0.016f);
  const f32 e = std::pow(0.5f, 1.5f);
  EXPECT_NEAR(m_car->m_perkOutputs.maxSpeed - before.maxSpeed, e * 0.2f, 1e-6f);
  EXPECT_NEAR(m_car->m_perkOutputs.enginePower - before.enginePower, e * 0.4f + 0.25f * 0.5f, 1e-6f);
  wheels[1]->m_stateFlags |= ENTITY_DEAD;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_NEAR(m_car->m_perkOutputs.maxSpeed - before.maxSpeed, std::pow(0.25f, 1.5f) * 0.2f, 1e-6f);
  wheels[1]->m_stateFlags &= ~ENTITY_DEAD;
  for (CarPart* w : wheels) w->perk.def = nullptr;

  // The stage machines' percent modifiers aimed at the car reach the outputs of the same meaning; a client
  // copy, whose outputs are not reset, adds nothing.
  PerkCarModifierTable& t = m_car->m_perkComponentModifiers;
  t.values[PerkCarModifierSlot(PerkModValueType::engine_power)].multiply = 0.3f;
  t.values[PerkCarModifierSlot(PerkModValueType::max_speed)].multiply = 0.1f;
  t.values[PerkCarModifierSlot(PerkModValueType::protection)].multiply = 0.2f;
  t.values[PerkCarModifierSlot(PerkModValueType::cooldown)].multiply = -0.5f;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_NEAR(m_car->m_perkOutputs.enginePower - before.enginePower, 0.3f, 1e-6f);
  EXPECT_NEAR(m_car->m_perkOutputs.maxSpeed - before.maxSpeed, 0.1f, 1e-6f);
  EXPECT_NEAR(m_car->m_perkOutputs.protection - before.protection, 0.2f, 1e-6f);
  EXPECT_NEAR(m_car->m_perkOutputs.weaponCooldown - before.weaponCooldown, -0.5f, 1e-6f);
  const CarPerkOutputs server = m_car->m_perkOutputs;
  m_car->m_stateFlags |= ENTITY_REPLICA;
  m_car->UpdateCabinPerk(0.016f);
  m_car->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.enginePower, server.enginePower);
  t.Reset();
}

TEST_F(CarCabinPerk, UnshakenGainsOnlyWithAResistingImpulseModifier) {
  Use(M::UNSHAKEN);
  m_def.max_stack = 5;
  m_def.perk_param = 10.0f;
  m_car->m_incomingImpulseMultiplier = 1.0f;  // modifier 0
  CarPerkImpulseHook(*m_car, 20.0f);
  EXPECT_EQ(m_car->perk.value, 0.0f);
  EXPECT_EQ(m_car->perk.aux, 1.0f);
  m_car->m_incomingImpulseMultiplier = 0.0f;  // modifier -1: f = 0.5
  CarPerkImpulseHook(*m_car, 20.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 10.0f);
  CarPerkImpulseHook(*m_car, 5.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 10.0f) << "below perk_param";
  m_def.perk_max_value = 15.0f;
  CarPerkImpulseHook(*m_car, 20.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 15.0f);
  EXPECT_EQ(m_car->perk.stack, 1);
}

TEST_F(CarCabinPerk, PresentationSendsItsNotifications) {
  m_car->CarPerkDeactivate(true, nullptr);
  m_car->CarPerkReactivate();
  ASSERT_EQ(s_notes.size(), 2u);
  EXPECT_EQ(s_notes[0], static_cast<u32>(kCarNotePerkDeactivated));
  EXPECT_EQ(s_notes[1], static_cast<u32>(kCarNotePerkReactivated));
  ASSERT_EQ(s_sounds.size(), 2u);
  EXPECT_EQ(s_sounds[0], "deactivate_alternate_sound");
  EXPECT_EQ(s_sounds[1], "reactivate_sound");
  s_notes.clear();
  s_deploySound = "";
  m_car->CarPerkDeploy(Vec3(1, 2, 3));
  EXPECT_TRUE(s_notes.empty()) << "an empty deploy sound sends nothing";
  s_deploySound = "deploy_snd";
  m_car->CarPerkDeploy(Vec3(1, 2, 3));
  ASSERT_EQ(s_notes.size(), 1u);
  EXPECT_EQ(s_notes[0], static_cast<u32>(kCarNotePerkDeployed));
  // A client copy plays, never sends.
  s_notes.clear();
  m_car->m_stateFlags |= ENTITY_REPLICA;
  m_car->CarPerkActivate();
  EXPECT_TRUE(s_notes.empty());
  EXPECT_EQ(s_sounds.back(), "activate_sound");
  m_car->m_stateFlags &= ~ENTITY_REPLICA;
}

// The deploy position goes out as a packed 64-bit position and a client reads the same form back:
// the cue plays where the server deployed, within the packing's step, for near and far positions.
TEST_F(CarCabinPerk, TheDeployPositionSurvivesTheWire) {
  static BitStream* sent;
  BitStream wire;
  sent = &wire;
  static std::vector<Vec3> played;
  played.clear();
  Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream* payload) {
    s_notes.push_back(number);
    if (payload) sent->AppendRange(*payload, 0, payload->bitsUsed);
    return true;
  };
  CarCabinPerkHooks().playSoundAt = [](Car&, const char*, const Vec3& at) { played.push_back(at); };
  s_deploySound = "deploy_snd";
  const Vec3 positions[] = {Vec3(12.5f, -3.0f, 40.25f), Vec3(0, 0, 0), Vec3(-1800.0f, 35.0f, 2200.0f)};
  for (const Vec3& at : positions) {
    s_notes.clear();
    played.clear();
    BitStream fresh;
    wire.Swap(fresh);
    m_car->CarPerkDeploy(at);
    ASSERT_EQ(s_notes.size(), 1u);
    ASSERT_EQ(wire.bitsUsed, 64u);
    m_car->m_stateFlags |= ENTITY_REPLICA;
    m_car->OnEntityNotification(kCarNotePerkDeployed, wire);
    m_car->m_stateFlags &= ~ENTITY_REPLICA;
    ASSERT_EQ(played.size(), 2u) << "the server's cue and the client's replay";
    EXPECT_EQ(s_notes.size(), 1u) << "a client never sends the notification on";
    // Each component is a 16-bit fraction of the rounded-up length.
    const f32 step = std::ceil(at.Length()) * 2.0f / 65535.0f + 1e-4f;
    EXPECT_NEAR(played[1].x, at.x, step);
    EXPECT_NEAR(played[1].y, at.y, step);
    EXPECT_NEAR(played[1].z, at.z, step);
  }
}

// Damage a car takes reaches the dealing car's perk components (through its part, too); an electro ram
// that hits itself loses its stack; a hit without an attacker, or of no amount, deals nothing.
TEST_F(CarCabinPerk, DealtDamageReachesTheDealersPerk) {
  struct Dealt {
    Car* dealer;
    Car* target;
    f32 amount;
  };
  static std::vector<Dealt> dealt;
  dealt.clear();
  CarCabinPerkHooks().perkComponentDamage = [](Car& car, Car* target, f32 amount) { dealt.push_back({&car, target, amount}); };
  Car* victim = MakeCar(Vec3(6, 0.3f, 0));
  ASSERT_NE(victim, nullptr);
  victim->OnDamaged(DamageInfo(m_car, m_car, 30.0f, DMG_DIRECT));
  victim->OnDamaged(DamageInfo(m_car->PartAt(1), m_car->PartAt(1), 5.0f, DMG_DIRECT));
  victim->OnDamaged(DamageInfo(nullptr, nullptr, 7.0f, DMG_DIRECT));
  victim->OnDamaged(DamageInfo(m_car, m_car, 0.0f, DMG_DIRECT));
  ASSERT_EQ(dealt.size(), 2u);
  EXPECT_EQ(dealt[0].dealer, m_car);
  EXPECT_EQ(dealt[0].target, victim);
  EXPECT_EQ(dealt[0].amount, 30.0f);
  EXPECT_EQ(dealt[1].dealer, m_car) << "a part's damage is its car's";
  EXPECT_EQ(dealt[1].amount, 5.0f);
  Use(M::ELECTRO_RAM);
  m_car->perk.stack = 3;
  victim->OnDamaged(DamageInfo(m_car, m_car, 10.0f, DMG_DIRECT));
  EXPECT_EQ(m_car->perk.stack, 3) << "another car hit";
  m_car->OnDamaged(DamageInfo(m_car, m_car, 10.0f, DMG_DIRECT));
  EXPECT_EQ(m_car->perk.stack, 0) << "the car hit itself";
  // A client copy deals nothing: the server decides.
  dealt.clear();
  victim->m_stateFlags |= ENTITY_REPLICA;
  victim->OnDamaged(DamageInfo(m_car, m_car, 10.0f, DMG_DIRECT));
  victim->m_stateFlags &= ~ENTITY_REPLICA;
  EXPECT_TRUE(dealt.empty());
}

// The enemies-around rules: only other cars that are hostile, alive and closer than the range count;
// the damager's two phases hand over the rest of each other's time, and a zero phase length takes the
// whole phase rather than dividing by it.
TEST_F(CarCabinPerk, EnemiesAroundCountOnlyNearHostileCars) {
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  ASSERT_TRUE(m_car->SetRelationshipGroup(1));
  Car* near1 = MakeCar(Vec3(8, 0.3f, 0));
  Car* near2 = MakeCar(Vec3(-8, 0.3f, 0));
  Car* friendly = MakeCar(Vec3(0, 0.3f, 8));
  Car* far = MakeCar(Vec3(40, 0.3f, 0));
  Car* dead = MakeCar(Vec3(0, 0.3f, -8));
  for (Car* c : {near1, near2, far, dead}) ASSERT_TRUE(c->SetRelationshipGroup(2));
  ASSERT_TRUE(friendly->SetRelationshipGroup(1));
  dead->m_stateFlags |= ENTITY_DEAD;
  Use(M::ENEMIES_AROUND_CAST_SPELL);
  m_def.perk_param = 20.0f;  // the range
  m_def.perk_max_value = 3.0f;
  m_car->UpdateCabinPerk(0.5f);
  EXPECT_EQ(m_car->perk.aux, 2.0f) << "two near enemies";
  EXPECT_FLOAT_EQ(m_car->perk.value, 1.0f);
  m_car->UpdateCabinPerk(0.5f);
  m_car->UpdateCabinPerk(0.5f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_FLOAT_EQ(m_car->perk.value, 3.0f);
  m_car->UpdateCabinPerk(0.5f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 3.0f) << "no charge once stacked";

  Use(M::ENEMIES_AROUND_DAMAGER);
  m_def.perk_range = 20.0f;
  m_def.perk_time = 4.0f;   // the active phase
  m_def.perk_param = 8.0f;  // the cooling phase
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 4.0) << "a full active phase from rest";
  g_FrameTimer.gameTime += 1.0;  // a quarter of the active phase gone
  for (Car* c : {near1, near2}) c->m_stateFlags |= ENTITY_DEAD;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_NEAR(m_car->perk.timer, Now() + 2.0, 1e-4) << "cooling for the quarter's share of 8 s";
  for (Car* c : {near1, near2}) c->m_stateFlags &= ~ENTITY_DEAD;
  m_def.perk_param = 0.0f;  // no cooling phase: the whole active phase at once
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_NEAR(m_car->perk.timer, Now(), 1e-4);
  EXPECT_TRUE(std::isfinite(m_car->perk.timer));
}

// Cooldown addiction stacks by cooling weapons, capped by the weapon count below max_stack; deployer
// pets add a stack each, a drone that is no pet adds none, and destroyed pets never take it below 0.
TEST_F(CarCabinPerk, CoolingWeaponsAndPetsStack) {
  static u32 weapons, cooling;
  CarCabinPerkHooks().weaponCount = [](const Car&) { return weapons; };
  CarCabinPerkHooks().weaponsCooling = [](const Car&) { return cooling; };
  Use(M::COOLDOWN_ADDICTION);
  m_def.max_stack = 5;
  m_def.perk_protection = 30.0f;
  struct Case {
    u32 weapons, cooling;
    i32 stack;
    f32 value, protection;
  } cases[] = {{2, 2, 2, 1.0f, 30.0f}, {4, 1, 1, 0.25f, 7.5f}, {8, 7, 5, 1.0f, 30.0f}, {3, 0, 0, 0.0f, 0.0f}, {0, 2, 0, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    weapons = c.weapons;
    cooling = c.cooling;
    m_car->UpdateCabinPerk(0.016f);
    EXPECT_EQ(m_car->perk.stack, c.stack) << c.weapons << " " << c.cooling;
    EXPECT_FLOAT_EQ(m_car->perk.value, c.value) << c.weapons << " " << c.cooling;
    EXPECT_FLOAT_EQ(m_car->m_perkOutputs.protection, c.protection) << c.weapons << " " << c.cooling;
  }
  Use(M::DEPLOYER);
  Car* drone = MakeCar(Vec3(6, 0.3f, 0));
  Car* drone2 = MakeCar(Vec3(-6, 0.3f, 0));
  EXPECT_TRUE(OnPetSpawned(*m_car, *drone));
  EXPECT_TRUE(OnPetSpawned(*m_car, *drone2));
  EXPECT_EQ(m_car->perk.stack, 2);
  drone2->Remove();
  EXPECT_EQ(m_car->perk.stack, 1) << "a removed pet gives its stack back";
  OnPetDestroyed(*m_car);
  OnPetDestroyed(*m_car);
  EXPECT_EQ(m_car->perk.stack, 0);
  Use(M::PIERCING);
  EXPECT_FALSE(OnPetSpawned(*m_car, *drone)) << "only a deployer cabin counts pets";
}

// What a car deals charges its cabin perk: only friendly-sourced hits of a known weapon, never contact
// or suicide damage; an angel car stacks by whole charges and activates on a change; a pet's hits count
// for its owner; a fender bender's ram lengthens its time. Damage dealt through the health road reaches
// the car from its parts' damage feedback, heard from the weld on; a structure refresh adds no listener.
TEST_F(CarCabinPerk, DealtDamageChargesTheCabinPerk) {
  static bool knownWeapon;
  knownWeapon = true;
  CarCabinPerkHooks().weaponItemClass = [](const DamageInfo&, u32* itemClass) {
    *itemClass = 2;
    return knownWeapon;
  };
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  ASSERT_TRUE(m_car->SetRelationshipGroup(1));
  Car* victim = MakeCar(Vec3(8, 0.3f, 0));
  ASSERT_TRUE(victim->SetRelationshipGroup(2));
  Use(M::ANGEL_CAR);
  m_def.max_stack = 3;
  m_def.perk_max_value = 100.0f;
  m_def.perk_time = 5.0f;
  m_def.classFactors[2] = 2.0f;
  const DamageInfo shot(m_car->PartAt(1), m_car, 30.0f, DMG_DIRECT);
  m_car->OnCarDealtDamage(victim, shot, 30.0f);  // 60 of 100
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_FLOAT_EQ(m_car->perk.value, 60.0f);
  m_car->OnCarDealtDamage(victim, shot, 30.0f);  // 120: one stack, the perk activates
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 5.0);
  EXPECT_EQ(s_sounds.back(), "activate_sound");
  m_car->OnCarDealtDamage(victim, shot, 30.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 120.0f) << "no growth while the perk's time runs";
  g_FrameTimer.gameTime += 6.0;
  m_car->OnCarDealtDamage(victim, DamageInfo(m_car->PartAt(1), m_car, 50.0f, DMG_DIRECT | DMG_CONTACT), 50.0f);
  knownWeapon = false;
  m_car->OnCarDealtDamage(victim, shot, 50.0f);
  knownWeapon = true;
  m_car->OnCarDealtDamage(victim, DamageInfo(victim, victim, 50.0f, DMG_DIRECT), 50.0f);  // a hostile source
  EXPECT_FLOAT_EQ(m_car->perk.value, 120.0f) << "contact, unknown weapon and hostile source charge nothing";
  EXPECT_FLOAT_EQ(m_car->m_totalDealtDamage, 30.0f * 3 + 150.0f) << "but every record counts as dealt";

  // A pet's hits count for its owner as well.
  Car* pet = MakeCar(Vec3(-8, 0.3f, 0));
  ASSERT_TRUE(pet->SetRelationshipGroup(1));
  pet->m_deployedBySkill = true;
  pet->m_ownerCar = m_car->Handle();
  const f32 before = m_car->m_totalDealtDamage;
  pet->OnCarDealtDamage(victim, DamageInfo(pet, pet, 10.0f, DMG_DIRECT), 10.0f);
  EXPECT_FLOAT_EQ(pet->m_totalDealtDamage, 10.0f);
  EXPECT_FLOAT_EQ(m_car->m_totalDealtDamage, before + 10.0f);

  // The fender bender: the ram's share of perk_max_value of perk_time, added to what is left, capped.
  Use(M::FENDER_BENDER);
  m_def.perk_max_value = 100.0f;
  m_def.perk_time = 8.0f;
  const DamageInfo ram(m_car, m_car, 25.0f, DMG_CONTACT);
  m_car->OnCarDealtDamage(victim, ram, 25.0f);
  EXPECT_NEAR(m_car->perk.timer, Now() + 2.0, 1e-6);
  m_car->OnCarDealtDamage(victim, ram, 75.0f);
  EXPECT_NEAR(m_car->perk.timer, Now() + 8.0, 1e-6);
  m_def.perk_max_value = 0.0f;  // no charge scale: a full time, never a division by zero
  m_car->perk.timer = 0.0;
  m_car->OnCarDealtDamage(victim, ram, 5.0f);
  EXPECT_NEAR(m_car->perk.timer, Now() + 8.0, 1e-6);

  // Through the health road: a part's damage reaches its car, and a refresh does not make it count twice.
  HealthComponentType::GetOrAdd(victim);
  victim->m_setupFlags |= kEntityDamageable;
  HealthComponent::SetMaxHealth(victim, 1000.0f);
  HealthComponent::SetHealth(victim, 1000.0f);
  m_car->OnStructureChanged();
  const f32 total = m_car->m_totalDealtDamage;
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(m_car->PartAt(1), m_car->PartAt(1), 40.0f, DMG_DIRECT));
  EXPECT_GT(m_car->m_totalDealtDamage, total);
  m_car->OnStructureChanged();  // listening twice would count twice
  const f32 again = m_car->m_totalDealtDamage;
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(m_car->PartAt(1), m_car->PartAt(1), 40.0f, DMG_DIRECT));
  EXPECT_FLOAT_EQ(m_car->m_totalDealtDamage - again, again - total);
}

// Overcalcination heats from the hostile cars around, each scored by its distance between perk_range and
// perk_max_range; with none around it waits perk_time, then cools; in its spending phase it boosts the
// engine and, when its time is up, clears the calcination.
TEST_F(CarCabinPerk, OvercalcinationHeatsFromHostileCarsAround) {
  static u32 cleared;
  cleared = 0;
  CarCabinPerkHooks().clearCalcination = [](Car&) { ++cleared; };
  RelationshipTable* rel = RelationshipTable::Get();
  ASSERT_NE(rel, nullptr);
  rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  ASSERT_TRUE(m_car->SetRelationshipGroup(1));
  Car* close = MakeCar(Vec3(8, 0.3f, 0));
  Car* mid = MakeCar(Vec3(0, 0.3f, 30));
  Car* beyond = MakeCar(Vec3(-60, 0.3f, 0));
  Car* friendly = MakeCar(Vec3(0, 0.3f, -20));
  for (Car* c : {close, mid, beyond}) ASSERT_TRUE(c->SetRelationshipGroup(2));
  ASSERT_TRUE(friendly->SetRelationshipGroup(1));
  Use(M::OVERCALCINATION);
  m_def.perk_range = 10.0f;
  m_def.perk_max_range = 50.0f;
  m_def.perk_max_score = 4.0f;  // at perk_range
  m_def.perk_score = 0.0f;      // at perk_max_range
  m_def.perk_max_value = 100.0f;
  m_def.perk_time = 2.0f;
  m_def.perk_param = 5.0f;  // cooling per second
  m_def.enginePowerMul = 0.3f;
  m_car->UpdateCabinPerk(1.0f);
  // 8 m scores 4.2 and 30 m scores 2 (positions are the cars' origins, 0.3 m up alike).
  EXPECT_NEAR(m_car->perk.value, 6.2f, 1e-3f);
  mid->m_immobilised = true;
  close->m_stateFlags |= ENTITY_DEAD;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_NEAR(m_car->perk.value, 6.2f, 1e-3f) << "nobody around: the wait starts";
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 2.0);
  g_FrameTimer.gameTime += 2.0;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_NEAR(m_car->perk.value, 1.2f, 1e-3f) << "then it cools";
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.value, 0.0f) << "never below 0";
  // A zero range span scores perk_max_score for every car in range.
  mid->m_immobilised = false;
  m_def.perk_range = 50.0f;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_NEAR(m_car->perk.value, 4.0f, 1e-3f);
  // The spending phase.
  m_car->perk.stack = 2;
  m_car->perk.timer = Now() + 1.0;
  m_car->UpdateCabinPerk(0.1f);
  EXPECT_FLOAT_EQ(m_car->m_perkOutputs.enginePower, 0.3f);
  EXPECT_EQ(cleared, 0u);
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateCabinPerk(0.1f);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_EQ(cleared, 1u);
  close->m_stateFlags &= ~ENTITY_DEAD;
}

// The unicorn ride charges by distance while the car rolls above 8 km/h without a hold or steering, and
// standing (8 km/h exactly counts) drains the charge over perk_time, then a stack at a time.
TEST_F(CarCabinPerk, UnicornRideChargesWhileRollingFree) {
  IVehiclePhysics* v = m_car->Vehicle();
  ASSERT_NE(v, nullptr);
  Use(M::UNICORN_RIDE);
  m_def.max_stack = 2;
  m_def.perk_param = 25.0f;
  m_def.perk_time = 5.0f;
  // The body flies at 10 m/s while the wheels stand: no ride.
  m_car->SetLinearVelocity(Vec3(10, 0, 0));
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.value, 0.0f) << "off the ground";
  const auto roll = [this](f32 speed) {
    m_car->SetLinearVelocity(Vec3(speed, 0, 0));
    m_car->m_wheelDriveSpeed[0] = speed;
  };
  roll(10.0f);
  for (int i = 0; i < 3; ++i) m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.stack, 1);
  EXPECT_EQ(m_car->perk.value, 0.0f);
  v->steeringInput = 0.5f;  // steering stops the ride
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.stack, 0) << "the stack drains back into the value";
  EXPECT_FLOAT_EQ(m_car->perk.value, 20.0f);
  v->steeringInput = 0.0f;
  v->brake = true;
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 15.0f);
  v->brake = false;
  roll(2.2222223f);
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 10.0f) << "8 km/h is standing";
  m_def.perk_time = 0.0f;  // no drain time: the charge goes at once
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_EQ(m_car->perk.value, 0.0f);
  roll(0.0f);
}

TEST_F(CarCabinPerk, StageEffectsAndTheChargeSound) {
  struct Case {
    M mechanic;
    i32 stack;
    f64 timer;
    i32 stage;
  } cases[] = {{M::POWER_IS_POWER, 1, 0, 1}, {M::FROZEN_HEART, 0, 1e9, 1}, {M::FROZEN_HEART, 1, 0, 0},
               {M::WALL_HACK, 2, 0, 0},      {M::WALL_HACK, 1, 0, -1},       {M::SPEED_VS_DAMAGE, 1, 0, 0},
               {M::SPEED_VS_DAMAGE, 1, 1e9, -1}, {M::ELECTRO_RAM, 3, 0, -1},  {M::DEPLOYER, 0, 0, -1},
               {M::DEPLOYER, 4, 0, 3}};
  for (const Case& c : cases) EXPECT_EQ(PerkEffectStage(c.mechanic, c.stack, c.timer, Now()), c.stage) << PerkMechanicName(c.mechanic);
  // A list shorter than the stage uses its last entry; beyond 50 m of every camera there is none.
  static u32 shown;
  static f32 camera;
  shown = 0;
  camera = 100.0f;
  CarCabinPerkHooks().spawnPerkEffect = [](Car&, u32 id) { shown = id; };
  CarCabinPerkHooks().destroyPerkEffect = [](Car&) { shown = 0; };
  CarCabinPerkHooks().cameraDistanceSq = [](const Car&) { return camera; };
  Use(M::DEPLOYER);
  m_def.effects[0] = 11;
  m_def.effects[1] = 12;
  m_def.effectCount = 2;
  m_car->perk.stack = 4;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(shown, 12u);
  camera = 2600.0f;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(shown, 0u);
  // The fire god's charge sound plays once per charge.
  Use(M::FIRE_GOD);
  m_car->perk.stack = 1;
  s_sounds.clear();
  for (int i = 0; i < 3; ++i) m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(std::count(s_sounds.begin(), s_sounds.end(), "charge_sound"), 1);
  m_car->perk.stack = 0;
  m_car->UpdateCabinPerk(0.016f);
  m_car->perk.stack = 1;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(std::count(s_sounds.begin(), s_sounds.end(), "charge_sound"), 2);
}

// Gives every part of the car 100 health of which `health` is left.
void WoundParts(Car& car, f32 health) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* p = car.PartAt(i);
    HealthComponentType::GetOrAdd(p);
    p->m_setupFlags |= kEntityDamageable;
    HealthComponent::SetMaxHealth(p, 100.0f);
    HealthComponent::SetHealth(p, health);
  }
}

// The warm heart heats the car while it charges (value by time, capped), spends the charge when its time
// is up healing every part by a share of its maximum health, cools down and becomes ready again.
TEST_F(CarCabinPerk, WarmHeartChargesHeatsAndHeals) {
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(m_car);
  ASSERT_NE(heat, nullptr);
  WoundParts(*m_car, 10.0f);
  Use(M::FUNC_SPOT_WARM_HEART);
  m_def.perk_max_value = 3.0f;  // charge cap, seconds
  m_def.perk_range = 6.0f;      // heat per second over the cap: 2 hundredths
  m_def.perk_param = 0.1f;      // healing share
  m_def.perk_duration = 10.0f;
  m_def.perk_time = 4.0f;
  m_car->ActivateCabinPerk();
  ASSERT_EQ(m_car->perk.stack, 2);
  for (int i = 0; i < 4; ++i) m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 3.0f) << "capped at perk_max_value";
  EXPECT_NEAR(heat->Level(Now()), 0.08f, 1e-5f);
  EXPECT_EQ(m_car->perk.stack, 2) << "charging until its time is up";
  g_FrameTimer.gameTime += 10.0;
  s_notes.clear();
  m_car->UpdateCabinPerk(0.0f);
  EXPECT_EQ(m_car->perk.stack, 3);
  EXPECT_FLOAT_EQ(m_car->perk.aux, 3.0f);
  EXPECT_FALSE(s_notes.empty()) << "the charge's end is deactivated";
  // Discharging: V falls by dt × A / 5; each part heals (min(V, 0) + dt) × 0.1 × A / 5 of 100.
  m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 2.4f);
  for (u32 i = 0; i < m_car->PartCount(); ++i) EXPECT_NEAR(HealthComponent::GetHealth(m_car->PartAt(i)), 16.0f, 1e-3f) << i;
  for (int i = 0; i < 4; ++i) m_car->UpdateCabinPerk(1.0f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 0.0f);
  EXPECT_EQ(m_car->perk.stack, 4) << "spent: the cooldown";
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 4.0);
  g_FrameTimer.gameTime += 4.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 1);
}

// The wreck parasite charges from a wreck ahead (not one behind, too far or too far above) once a period,
// drains a charge a period healing every part by perk_param of its maximum health, stretches its period
// after a recent hit, and a stun ends the draining phase.
TEST_F(CarCabinPerk, WreckParasiteFeedsOnWrecksAhead) {
  WoundParts(*m_car, 10.0f);
  Use(M::FUNC_SPOT_WRECK_PARASITE);
  m_def.perk_range = 20.0f;
  m_def.perk_max_score = 60.0f;  // height at most 20 × sin 30° = 10
  m_def.perk_max_range = 45.0f;  // cone half-angle
  m_def.perk_protection = 2.0f;  // charge per feed
  m_def.perk_max_value = 5.0f;
  m_def.perk_time = 1.0f;
  m_def.perk_param = 0.2f;
  m_def.perk_duration = 3.0f;
  m_def.max_stack = 4;
  Car* wreck = MakeCar(Vec3(0, 0.3f, 30));  // behind the car (it faces -z), then moved
  ASSERT_NE(wreck, nullptr);
  wreck->m_wreck = true;
  const auto place = [wreck](const Vec3& at) {
    Transform t = wreck->GetTransform();
    t.position = at;
    wreck->SetTransform(t);
  };
  struct Case {
    Vec3 at;
    bool feeds;
  } cases[] = {{Vec3(0, 0.3f, 10), false},   {Vec3(0, 0.3f, -10), true}, {Vec3(0, 0.3f, -25), false},
               {Vec3(0, 12.3f, -8), false}, {Vec3(8, 0.3f, -10), true}, {Vec3(12, 0.3f, -8), false}};
  for (const Case& c : cases) {
    place(c.at);
    m_car->perk.stack = 1;
    m_car->perk.value = 0.0f;
    m_car->perk.timer = 0.0;
    m_car->UpdateCabinPerk(0.016f);
    EXPECT_FLOAT_EQ(m_car->perk.value, c.feeds ? 2.0f : 0.0f) << c.at.x << " " << c.at.y << " " << c.at.z;
  }
  place(Vec3(0, 0.3f, -10));
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 2.0f) << "once a period";
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateCabinPerk(0.016f);
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 5.0f) << "capped";
  // Draining (the key), the wreck gone: one charge a period, each healing 20 of 100.
  wreck->m_wreck = false;
  m_car->ActivateCabinPerk();
  ASSERT_EQ(m_car->perk.stack, 2);
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_FLOAT_EQ(m_car->perk.value, 4.0f);
  EXPECT_NEAR(HealthComponent::GetHealth(m_car->PartAt(1)), 30.0f, 1e-3f);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 1.0);
  m_car->m_damage.lastDamageTime = Now();
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_DOUBLE_EQ(m_car->perk.timer, Now() + 4.0) << "a recent hit: max_stack periods";
  m_car->m_stunned = true;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_FLOAT_EQ(m_car->perk.aux, 1.0f);
  m_car->m_stunned = false;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 1) << "idle becomes ready";
}

// An energy hit spends every charged energy rider of the car; parts that share their progress split each
// hit of one of them between all the car's parts of that definition.
TEST_F(CarCabinPerk, DealtDamageRestartsRidersAndSharesProgress) {
  PerkDef rider;
  rider.mechanics = M::ENERGY_RIDER;
  rider.perk_time = 3.0f;
  rider.perk_max_value = 50.0f;
  CarPart* charged = m_car->PartAt(1);
  CarPart* cooling = m_car->PartAt(2);
  for (CarPart* p : {charged, cooling}) {
    p->perk.def = &rider;
    p->perk.stack = 1;
    p->perk.value = 1.0f;
    p->m_perkProgress = 50.0f;
  }
  cooling->m_perkTimer = Now() + 1.0;
  m_car->OnCarDealtDamage(nullptr, DamageInfo(m_car, m_car, 10.0f, DMG_DIRECT), 10.0f);
  EXPECT_EQ(charged->perk.stack, 1) << "only an energy hit spends it";
  m_car->OnCarDealtDamage(nullptr, DamageInfo(m_car, m_car, 10.0f, DMG_ENERGY), 10.0f);
  EXPECT_EQ(charged->perk.stack, 0);
  EXPECT_EQ(charged->perk.value, 0.0f);
  EXPECT_DOUBLE_EQ(charged->m_perkTimer, Now() + 3.0);
  EXPECT_EQ(cooling->perk.stack, 1) << "its timer still runs";
  // The rider charges again after its time.
  m_car->SetLinearVelocity(Vec3(10, 0, 0));
  g_FrameTimer.gameTime += 3.0;
  const f32 savedDelta = g_FrameTimer.gameDelta;
  g_FrameTimer.gameDelta = 1.0f;  // the parts step by the frame's time
  for (int i = 0; i < 5; ++i) m_car->UpdateCabinPerk(1.0f);
  g_FrameTimer.gameDelta = savedDelta;
  EXPECT_EQ(charged->perk.stack, 1);
  m_car->SetLinearVelocity(Vec3());
  for (CarPart* p : {charged, cooling}) p->perk.def = nullptr;

  // Shared progress: the two rear wheels share a definition, the front ones another.
  PerkDef shared;
  shared.mechanics = M::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE;
  shared.max_stack = 5;
  shared.perk_max_value = 100.0f;
  shared.perk_param = 1.0f;  // split by the shares
  shared.shared_progress = true;
  for (u32 i = 1; i <= 4; ++i) {
    m_car->PartAt(i)->perk.def = &shared;
    m_car->PartAt(i)->m_perkProgress = 0.0f;
  }
  ASSERT_EQ(m_car->PartAt(3)->Def(), m_car->PartAt(4)->Def());
  ASSERT_NE(m_car->PartAt(1)->Def(), m_car->PartAt(3)->Def());
  m_car->OnCarDealtDamage(nullptr, DamageInfo(m_car->PartAt(3), m_car, 60.0f, DMG_DIRECT), 60.0f);
  const f32 expected[] = {0.0f, 0.0f, 30.0f, 30.0f};
  for (u32 i = 1; i <= 4; ++i) EXPECT_FLOAT_EQ(m_car->PartAt(i)->m_perkProgress, expected[i - 1]) << i;
  shared.shared_progress = false;
  m_car->OnCarDealtDamage(nullptr, DamageInfo(m_car->PartAt(3), m_car, 60.0f, DMG_DIRECT), 60.0f);
  EXPECT_FLOAT_EQ(m_car->PartAt(4)->m_perkProgress, 30.0f) << "unshared: the car splits nothing";
  for (u32 i = 1; i <= 4; ++i) m_car->PartAt(i)->perk.def = nullptr;
}

}  // namespace carperk_test
}  // namespace Game_Car_CarCabinPerk_test
