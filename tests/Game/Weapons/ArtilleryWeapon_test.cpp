// The artillery weapon: the range model between its pitch limits (refused when both ends reach as far),
// the direct-fire charge limit (an early release fires directly, a release between fires nothing, a
// full charge an artillery burst once the pitch is high enough), the HUD's direct aim type and the
// replicated record of a burst.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/GameEntity/FrameCommands.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_ArtilleryWeapon_test {
namespace {

const char* const kArtilleryDefs = R"(
Def.Howitzer = { class = "ArtilleryWeapon", charging_time = 2, direct_fire_mode_charge_limit = 0.3, burst_size = 3,
                 direct_burst_size = 1, fire_rate = 600, direct_fire_rate = 120, ammo = 10, ui_direct_aim_type = "mortar",
                 zero_pitch = 10, min_pitch = 10, max_pitch = 60, intermediate_min_pitch = 20 }
Def.TwoShellHowitzer = { class = "ArtilleryWeapon", charging_time = 2, direct_fire_mode_charge_limit = 0.3,
                         burst_size = 2, direct_burst_size = 1, fire_rate = 600, direct_fire_rate = 120, ammo = 10,
                         zero_pitch = 10, min_pitch = 10, max_pitch = 60, intermediate_min_pitch = 20,
                         special_params = { { damage = 5 } } }
Def.FlatMortar = { class = "ArtilleryWeapon", zero_pitch = 30, min_pitch = 30, max_pitch = 60 }
Def.QuickMortar = { class = "ArtilleryWeapon", ammo = 10, zero_pitch = 10, min_pitch = 10, max_pitch = 60 }
Def.LeaningHowitzer = { class = "ArtilleryWeapon", charging_time = 2, burst_size = 3, wrecked_burst_size = 2,
                        fire_rate = 600, ammo = 10, zero_pitch = 10, min_pitch = 10, max_pitch = 60, max_good_pitch = 45 }
)";

class ArtilleryWeaponTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kArtilleryDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  ArtilleryWeapon* Gun(const char* def, Car* car) {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(ArtilleryWeapon::s_class)) << def;
    if (!e || !e->IsA(ArtilleryWeapon::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<ArtilleryWeapon*>(e);
  }
  // Frames of the firing cycle over `seconds`.
  static void Run(ArtilleryWeapon& w, f64 seconds) {
    const f32 dt = 1.0f / 30.0f;
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.StepFiring(dt);
    }
  }
};

TEST_F(ArtilleryWeaponTest, RangeModel) {
  ArtilleryWeapon* gun = Gun("Howitzer", nullptr);
  ASSERT_NE(gun, nullptr);
  EXPECT_FALSE(gun->HasRangeModel()) << "no ballistics without the projectiles";
  const f32 v = 50.0f;
  gun->BuildRangeModel(v, -9.81f);
  ASSERT_TRUE(gun->HasRangeModel());
  const f32 r10 = v * v * std::sin(20.0f * 0.017453292f) / 9.81f;
  const f32 r60 = v * v * std::sin(120.0f * 0.017453292f) / 9.81f;
  EXPECT_NEAR((r10 + gun->RangeOffset()) / gun->RangeSlope(), 10.0f, 1e-3f);
  EXPECT_NEAR((r60 + gun->RangeOffset()) / gun->RangeSlope(), 60.0f, 1e-3f);
  EXPECT_NEAR(((r10 + r60) * 0.5f + gun->RangeOffset()) / gun->RangeSlope(), 35.0f, 1e-3f) << "linear between";
  // 30 and 60 degrees reach equally far: no slope to divide by, so the weapon aims directly.
  ArtilleryWeapon* flat = Gun("FlatMortar", nullptr);
  flat->BuildRangeModel(v, -9.81f);
  EXPECT_FALSE(flat->HasRangeModel());
  EXPECT_TRUE(flat->UsesDirectAim());
  flat->BuildRangeModel(v, 0.0f);
  EXPECT_FALSE(flat->HasRangeModel()) << "no gravity";
}

TEST_F(ArtilleryWeaponTest, DirectFireChargeLimit) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("Howitzer", car);
  ASSERT_TRUE(car && gun);
  gun->BuildRangeModel(50.0f, -9.81f);
  EXPECT_EQ(gun->DirectAimType(), 7) << "lower-case mortar";
  EXPECT_EQ(gun->GetHudAimType(), 7) << "not aiming: direct fire now";
  // A release 0.5 s into the 2 s charge (25%, below 30%): one direct shot.
  gun->SetTrigger(true);
  Run(*gun, 0.1);
  ASSERT_TRUE(gun->IsAiming());
  ASSERT_TRUE(gun->IsCharging());
  Run(*gun, 0.4);
  const u32 before = gun->ShotsFired();
  gun->SetTrigger(false);
  Run(*gun, 0.2);
  EXPECT_EQ(gun->ShotsFired(), before + 1);
  EXPECT_FALSE(gun->IsAiming());
  EXPECT_TRUE(gun->IsCoolingDown()) << "a burst ends in a full cooldown";
  // A release at 1 s (50%): nothing fires.
  gun->ResetCooldown();
  gun->SetTrigger(true);
  Run(*gun, 1.0);
  const u32 mid = gun->ShotsFired();
  gun->SetTrigger(false);
  Run(*gun, 0.2);
  EXPECT_EQ(gun->ShotsFired(), mid);
  EXPECT_FALSE(gun->IsCoolingDown());
  // A full charge at a pitch below the intermediate minimum fires nothing; at 30 degrees a burst of 3.
  gun->SetTrigger(true);
  Run(*gun, 2.2);
  gun->SetTurretAngles(0.0f, 30.0f);
  gun->SetTrigger(false);
  Run(*gun, 1.0);
  EXPECT_EQ(gun->ShotsFired(), mid + 3);
}

TEST_F(ArtilleryWeaponTest, RecordOfABurst) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* server = Gun("Howitzer", car);
  ArtilleryWeapon* client = Gun("Howitzer", nullptr);
  ASSERT_TRUE(server && client);
  server->BuildRangeModel(50.0f, -9.81f);
  server->SetTrigger(true);
  Run(*server, 0.5);
  ASSERT_TRUE(server->IsCharging());
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  server->WriteNetState(context, w);
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  ASSERT_TRUE(client->ReadNetState(read, r));
  EXPECT_TRUE(client->IsAiming());
  EXPECT_TRUE(client->IsCharging());
  EXPECT_NEAR(client->ChargeEndTime(), server->ChargeEndTime(), 1e-2);
  EXPECT_NEAR(client->GetRemainingChargeFraction(), server->GetRemainingChargeFraction(), 1e-2f);
  // A record claiming more shots than a burst can hold is dropped whole.
  BitStream bad, copy3;
  BitStreamDelta wb(nullptr, &copy3, &bad, nullptr);
  server->Weapon::WriteNetState(context, wb);
  wb.WriteBool(false);
  wb.WriteBool(false);
  wb.WriteBool(false);
  wb.WriteUInt32(100000u);
  wb.WriteFloat(0.0f);
  BitStream badIn(bad.data, bad.BytesUsed()), copy4;
  BitStreamDelta rb(nullptr, &copy4, nullptr, &badIn);
  EXPECT_FALSE(client->ReadNetState(read, rb));
  EXPECT_TRUE(client->IsCharging()) << "what was held stays";
}

// Who forces a direct shot before the charge limit, and what a look-around does to a raise past it:
// a car its own AI drives fires at once though the trigger stays held; a player looking around who
// lets go early fires directly; one who looks around past the limit drops the raise, and the held
// trigger raises nothing until it is let go.
TEST_F(ArtilleryWeaponTest, ForcedDirectShotsAndTheLookAroundDrop) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("Howitzer", car);
  ASSERT_TRUE(car && gun);
  gun->BuildRangeModel(50.0f, -9.81f);
  car->m_aiActive = true;
  gun->SetTrigger(true);
  Run(*gun, 0.2);
  EXPECT_EQ(gun->ShotsFired(), 1u) << "the car's AI does not wait for the charge";
  car->m_aiActive = false;
  gun->SetTrigger(false);
  Run(*gun, 0.1);
  gun->ResetCooldown();

  // Looking around past the limit (50% of the charge, not early): the raise drops, nothing fires.
  gun->SetTrigger(true);
  Run(*gun, 1.0);
  ASSERT_TRUE(gun->IsAiming());
  const u32 before = gun->ShotsFired();
  car->m_controlState.lookAround = true;
  Run(*gun, 0.1);
  EXPECT_FALSE(gun->IsAiming());
  EXPECT_EQ(gun->ShotsFired(), before);
  car->m_controlState.lookAround = false;
  Run(*gun, 0.5);
  EXPECT_FALSE(gun->IsAiming()) << "the held trigger does not raise it again";
  gun->SetTrigger(false);
  Run(*gun, 0.1);
  gun->SetTrigger(true);
  Run(*gun, 0.1);
  EXPECT_TRUE(gun->IsAiming()) << "a fresh press raises it";

  // Looking around while still early: a direct shot at once.
  car->m_controlState.lookAround = true;
  Run(*gun, 0.1);
  EXPECT_EQ(gun->ShotsFired(), before + 1);
  EXPECT_FALSE(gun->IsCharging());
}

// Raised past the charge limit, a player elevates the barrel with the pitch input (from the frame's
// tilt, within [intermediate minimum, maximum]); the car's own AI elevates along the direction.
TEST_F(ArtilleryWeaponTest, APlayerElevatesWithThePitchInput) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("Howitzer", car);
  ASSERT_TRUE(car && gun);
  gun->BuildRangeModel(50.0f, -9.81f);
  gun->SetTrigger(true);
  Run(*gun, 1.0);
  ASSERT_TRUE(gun->IsAiming());
  ASSERT_FALSE(gun->UsesDirectAim());
  const Vec3 level = gun->GetEyePosition() + Vec3(0.0f, 0.0f, -50.0f);
  struct Case { f32 input; bool ai; f32 pitch; };
  const Case cases[] = {{30.0f, false, 40.0f}, {-20.0f, false, 20.0f}, {80.0f, false, 60.0f}, {30.0f, true, 20.0f}};
  for (const Case& c : cases) {
    car->m_controlState.pitch = c.input;
    car->m_aiActive = c.ai;
    f32 yaw = 0.0f, pitch = 0.0f;
    ASSERT_TRUE(gun->ComputeAimAngles(level, &yaw, &pitch));
    EXPECT_NEAR(pitch, c.pitch, 1e-3f) << "input " << c.input << (c.ai ? " by the AI" : "");
  }
  car->m_aiActive = false;
}

// A barrel leaning past "max_good_pitch" makes the release weak: one shot, counted with the wrecked
// burst size, whatever the weapon's roll; the family flag shows the lean.
TEST_F(ArtilleryWeaponTest, ALeaningBarrelMakesTheReleaseWeak) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("LeaningHowitzer", car);
  ASSERT_TRUE(car && gun);
  gun->BuildRangeModel(50.0f, -9.81f);
  ASSERT_TRUE(gun->IsFireBoneTiltBad()) << "a level barrel is 90 degrees off the up axis";
  ASSERT_FALSE(gun->IsWeaponTiltBad());
  gun->Think();
  EXPECT_TRUE(gun->IsFamilyFlagSet());
  gun->SetTrigger(true);
  Run(*gun, 2.2);
  const u32 before = gun->ShotsFired();
  gun->SetTrigger(false);
  Run(*gun, 1.0);
  EXPECT_EQ(gun->ShotsFired(), before + 1) << "a weak burst is a single shot";
}

// The car's fire-rate aura speeds both rates: the arced burst's "fire_rate" and, while the direct flag
// is set (here from a record), "direct_fire_rate".
TEST_F(ArtilleryWeaponTest, TheCarsFireRateAuraSpeedsTheArcedAndTheDirectRate) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("Howitzer", car);
  ASSERT_TRUE(car && gun);
  car->m_auraModifiers.fireRateMul = 2.0f;
  ASSERT_FALSE(gun->IsDirect());
  EXPECT_FLOAT_EQ(gun->UpdateFireInterval(), 1200.0f);
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.05f);
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  gun->Weapon::WriteNetState(context, w);
  w.WriteBool(false);
  w.WriteBool(false);
  w.WriteBool(true);  // direct
  w.WriteUInt32(1u);
  w.WriteFloat(0.0f);
  gun->m_stateFlags |= ENTITY_REPLICA;
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  ASSERT_TRUE(gun->ReadNetState(read, r));
  ASSERT_TRUE(gun->IsDirect());
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.25f) << "120 a minute, doubled";
  car->m_auraModifiers.fireRateMul = 1.0f;
  EXPECT_FLOAT_EQ(gun->UpdateFireInterval(), 120.0f);
  EXPECT_FLOAT_EQ(gun->ShotPeriod(), 0.5f);
}

}  // namespace
// The raise follows the charge at 1 / "charging_time" a second and sinks back once it ends; it moves
// at 5 a second without a charge time, and only for a model whose IDLE pose carries attack_start.
TEST_F(ArtilleryWeaponTest, TheRaiseFollowsTheCharge) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* other = MakeCar(Vec3(10, 0.3f, 0), false, false);
  Car* third = MakeCar(Vec3(-10, 0.3f, 0), false, false);
  ASSERT_TRUE(car && other && third);
  ArtilleryWeapon* gun = Gun("Howitzer", car);
  ArtilleryWeapon* quick = Gun("QuickMortar", other);
  ArtilleryWeapon* plain = Gun("Howitzer", third);
  ASSERT_TRUE(gun && quick && plain);
  AnimSequence idle;
  idle.activity = 1;
  static const FrameCommand attack{0.0f, EFrameCommand::AttackStart, nullptr};
  gun->SetFrameCommands(&idle, &attack, 1);
  quick->SetFrameCommands(&idle, &attack, 1);
  const f32 dt = 1.0f / 32.0f;  // exact in binary: the sums below carry no rounding
  const auto frames = [&](f64 seconds) {
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      g_FrameTimer.gameDelta = dt;
      for (ArtilleryWeapon* w : {gun, quick, plain}) w->Think();
    }
  };
  for (ArtilleryWeapon* w : {gun, quick, plain}) w->SetTrigger(true);
  frames(0.125);
  ASSERT_TRUE(quick->IsCharging());
  EXPECT_FLOAT_EQ(quick->RaiseProgress(), 0.625f) << "5 a second without a charge time";
  frames(0.875);
  ASSERT_TRUE(gun->IsCharging());
  EXPECT_FLOAT_EQ(gun->RaiseProgress(), 0.5f) << "half of the 2 s charge";
  EXPECT_FLOAT_EQ(quick->RaiseProgress(), 1.0f) << "held at the top";
  ASSERT_TRUE(plain->IsCharging());
  EXPECT_FLOAT_EQ(plain->RaiseProgress(), 0.0f) << "a model without the command is not raised";
  frames(1.5);
  EXPECT_FLOAT_EQ(gun->RaiseProgress(), 1.0f);
  gun->SetTrigger(false);
  frames(0.5);
  EXPECT_FALSE(gun->IsCharging());
  EXPECT_FLOAT_EQ(gun->RaiseProgress(), 0.75f) << "sinks at the charge's rate";
  frames(2.0);
  EXPECT_FLOAT_EQ(gun->RaiseProgress(), 0.0f);
}

// With a charge limit a direct burst fires the last projectile and an arced one the first.
TEST_F(ArtilleryWeaponTest, ADirectBurstFiresTheLastProjectile) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ArtilleryWeapon* gun = Gun("TwoShellHowitzer", car);
  ASSERT_TRUE(car && gun);
  ASSERT_EQ(gun->ProjectileDescriptionCount(), 2u);
  gun->BuildRangeModel(50.0f, -9.81f);
  gun->SetTrigger(true);
  Run(*gun, 0.3);
  gun->SetTrigger(false);
  Run(*gun, 0.2);
  ASSERT_EQ(gun->ShotsFired(), 1u) << "an early release: one direct shot";
  EXPECT_EQ(gun->LastShot().projectileIndex, 1u);
  gun->ResetCooldown();
  gun->SetTrigger(true);
  Run(*gun, 2.2);
  gun->SetTurretAngles(0.0f, 30.0f);
  gun->SetTrigger(false);
  Run(*gun, 1.0);
  ASSERT_EQ(gun->ShotsFired(), 3u) << "a full charge: an arced burst of 2";
  EXPECT_EQ(gun->LastShot().projectileIndex, 0u);
}

// The AI lets a raised, charged gun go when the target's predicted place lies along its aim and asks
// an arc near the aim point's; the request releases the burst with the trigger still held. A target on
// level ground at the aim's distance is let go at: its straight-line elevation is far below the arc.
TEST_F(ArtilleryWeaponTest, TheAiReleasesWhenItsAimMatchesTheTarget) {
  struct Case {
    const char* name;
    f32 sideways, elevation;  // of the predicted place: metres to the side, degrees up
    f32 share;                // of the aim's distance
    bool fires;
  };
  const Case cases[] = {{"on the aim", 0.0f, 10.0f, 1.0f, true},
                        {"level, at the aim's distance", 0.0f, 0.0f, 1.0f, true},
                        {"off to the side", 60.0f, 10.0f, 1.0f, false},
                        {"well short of the aim", 0.0f, 0.0f, 0.3f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    ArtilleryWeapon* gun = Gun("Howitzer", car);
    ASSERT_TRUE(car && gun);
    gun->BuildRangeModel(50.0f, -9.81f);
    const Vec3 eye = gun->GetEyePosition();
    // The distance the range model reaches at 20 degrees: the aim asks 20 - zero_pitch = 10 of the turret.
    const f32 d = 20.0f * gun->RangeSlope() - gun->RangeOffset();
    const Vec3 aim = eye + Vec3(0.0f, 0.0f, -d);
    ASSERT_NEAR(gun->GetArtilleryAim(aim, nullptr), 10.0f, 0.01f);
    gun->SetAiAimPoint(aim);
    gun->SetTrigger(true);
    Run(*gun, 2.2);
    ASSERT_TRUE(gun->IsAiming());
    const f32 up = c.elevation * 0.017453292f;
    const f32 r = d * c.share;
    gun->AiReleaseStep(eye + Vec3(c.sideways, r * std::sin(up), -r * std::cos(up)));
    EXPECT_EQ(gun->FireRequestPending(), c.fires);
    gun->SetTurretAngles(0.0f, 30.0f);
    Run(*gun, 1.0);
    EXPECT_EQ(gun->ShotsFired(), c.fires ? 3u : 0u) << "the trigger is still held";
    gun->SetTrigger(false);
    car->Remove();
  }
}

}  // namespace Game_Weapons_ArtilleryWeapon_test
