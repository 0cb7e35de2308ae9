// The single-shot family's cycle: tension releases below and above the minimum charge with the
// floating burst, the over-pull burst, hold-to-charge cancels, the per-burst shared draw, a charge's
// record on the wire and the charge notification a client copy hears.
#include <gtest/gtest.h>

#include <string>

#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SingleShotWeapon.h"

namespace Game_Weapons_SingleShotWeapon_test {
namespace {

const char* const kSingleDefs = R"(
Def.Bow = { class = "SingleShotWeapon", charging_time = 1, tension_mechanic = true, tension_min_charge = 0.5,
            floating_burst_size = 2, burst_size = 7, ammo = 10, fire_rate = 600, shooting_cooldown = 1,
            pull_trigger_time = 1 }
Def.Holder = { class = "SingleShotWeapon", charging_time = 1, charging_need_hold = true, burst_size = 2, ammo = 10,
               fire_rate = 600, shooting_cooldown = 1 }
Def.Cannon = { class = "SingleShotWeapon", burst_size = 3, ammo = 10, fire_rate = 600, shooting_cooldown = 1 }
)";

class SingleShot : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSingleDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    ASSERT_NE(m_car, nullptr);
  }
  SingleShotWeapon* Gun(const char* def, bool onCar = true) {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(SingleShotWeapon::s_class)) << def;
    if (!e || !e->IsA(SingleShotWeapon::s_class)) return nullptr;
    if (onCar) {
      EXPECT_TRUE(m_car->AddPart(e));
    }
    return static_cast<SingleShotWeapon*>(e);
  }
  static void Run(SingleShotWeapon& w, f64 seconds) {
    const f32 dt = 1.0f / 60.0f;
    for (f64 t = 0.0; t < seconds - 1e-6; t += dt) {
      g_FrameTimer.gameTime += dt;
      w.Cooldown().Update(dt, 0.0f);
      w.StepCycle(dt);
    }
  }
  Car* m_car = nullptr;
};

TEST_F(SingleShot, TensionReleases) {
  SingleShotWeapon* bow = Gun("Bow");
  ASSERT_NE(bow, nullptr);
  EXPECT_TRUE(bow->HasTensionMechanic());
  // Released at 40 % of the charge with a minimum of 50 %: nothing fires and nothing is paid.
  bow->SetTrigger(true);
  Run(*bow, 0.4);
  ASSERT_TRUE(bow->IsCharging());
  bow->SetTrigger(false);
  Run(*bow, 0.1);
  EXPECT_EQ(bow->ShotsFired(), 0u);
  EXPECT_FALSE(bow->IsCoolingDown());
  // At 60 %: the floating burst, 2 + (7 - 2) x 0.6 = 5 shots, then a full cooldown.
  bow->SetTrigger(true);
  Run(*bow, 0.6);
  bow->SetTrigger(false);
  Run(*bow, 0.5);
  EXPECT_EQ(bow->BurstSize(), 5);
  EXPECT_EQ(bow->ShotsFired(), 5u);
  EXPECT_TRUE(bow->IsCoolingDown());
  // Held past the pull time after a full charge: the full burst goes by itself.
  Run(*bow, 1.5);
  ASSERT_FALSE(bow->IsCoolingDown());
  const u32 before = bow->ShotsFired();
  bow->SetTrigger(true);
  Run(*bow, 3.0);  // 1 s of charge, 1 s of pull, 7 shots 0.1 s apart
  EXPECT_EQ(bow->ShotsFired(), before + 7);
}

TEST_F(SingleShot, HoldToChargeAndPlainBursts) {
  SingleShotWeapon* holder = Gun("Holder");
  holder->SetTrigger(true);
  Run(*holder, 0.5);
  holder->SetTrigger(false);
  Run(*holder, 0.1);
  EXPECT_FALSE(holder->IsCharging()) << "let go early: cancelled";
  EXPECT_EQ(holder->ShotsFired(), 0u);
  EXPECT_FALSE(holder->IsCoolingDown());
  holder->SetTrigger(true);
  Run(*holder, 1.3);
  EXPECT_EQ(holder->ShotsFired(), 2u);
  SingleShotWeapon* cannon = Gun("Cannon");
  cannon->SetTrigger(true);
  Run(*cannon, 0.5);
  EXPECT_EQ(cannon->ShotsFired(), 3u) << "a press is one burst";
  EXPECT_TRUE(cannon->IsCoolingDown());
  // The per-burst draw from the shared generator: seed 1 gives (279470273 - 1) x 2^-31 - 1.
  SingleShotWeapon* drawn = Gun("Cannon");
  SharedRandom::Seed(1);
  ASSERT_TRUE(drawn->BeginBurst());
  EXPECT_NEAR(drawn->BurstRandom(), -0.8698f, 1e-4f);
}

TEST_F(SingleShot, WireAndNotifications) {
  SingleShotWeapon* bow = Gun("Bow");
  SingleShotWeapon* copy = Gun("Bow", false);
  copy->m_stateFlags |= ENTITY_REPLICA;
  // A charge under way travels with its end time on the server's clock, read back on the local one.
  const auto roundTrip = [&] {
    bow->SetTrigger(true);
    Run(*bow, 0.05);
    bow->SetTrigger(false);
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    bow->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = g_FrameTimer.gameTime;
    return copy->ReadNetState(read, r);
  };
  ASSERT_TRUE(roundTrip());
  EXPECT_TRUE(copy->IsCharging());
  EXPECT_NEAR(copy->ChargeEndTime(), bow->ChargeEndTime(), 1e-2);
  // Notification 6 starts the charge on the copy; a short payload is refused.
  SingleShotWeapon* client = Gun("Bow", false);
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream shortPayload;
  client->OnEntityNotification(6, shortPayload);
  EXPECT_FALSE(client->IsCharging());
  BitStream payload;
  payload.WriteFloat(0.75f);
  BitStream in(payload.data, payload.BytesUsed());
  client->OnEntityNotification(6, in);
  EXPECT_TRUE(client->IsCharging());
  EXPECT_FLOAT_EQ(client->ChargeTime(), 0.75f);
}

}  // namespace
}  // namespace Game_Weapons_SingleShotWeapon_test
