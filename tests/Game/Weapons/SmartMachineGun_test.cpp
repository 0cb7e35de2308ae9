// The smart machine gun: the lock radius (3 m by default) and the running lock's stickiness to
// 4.5 m, the lock that completes only at its end and is cancelled by releasing fire, the unseen
// target dropped at once with no forget time, and the record with its refusal of a non-finite lock end.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/SmartMachineGun.h"

namespace Game_Weapons_SmartMachineGun_test {
namespace {

const char* const kDefs = R"(
Def.Smart = { class = "SmartMachineGun", fire_rate = 600, ammo = 100, charging_time = 1, charging_need_hold = true,
              max_range = 200 }
Def.SmartAi = { class = "SmartMachineGun", fire_rate = 600, ammo = 100, innate_ai = true, max_range = 200,
                ai_optimal_dist = 150 }
Def.SmartFx = { class = "SmartMachineGun", fire_rate = 600, ammo = 100, charging_time = 1, charging_need_hold = true,
                shot2_effect = "smart_flash", shot2_effect_time = 2 }
)";

std::vector<std::string> g_sounds;
Car* g_localCar = nullptr;

bool g_seen = true;

class SmartGunTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    g_FrameTimer.gameTime = 40.0;
    g_seen = true;
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    GetWeaponServices().targetSeen = [](const Car&, EngineEntity&) { return g_seen; };
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  SmartMachineGun* Gun(Car* car) {
    SmartMachineGun* g = AsSmartMachineGun(Make("Smart", At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(g, nullptr);
    if (g && car) {
      EXPECT_TRUE(car->AddPart(g));
    }
    return g;
  }
  Car* Enemy(const Vec3& at) {
    Car* c = MakeCar(at, false, false);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->SetRelationshipGroup(2);
    AggroTargetComponentType::GetOrAdd(c);
    return c;
  }
};

TEST_F(SmartGunTest, StickinessReachesOneAndAHalfLockRadii) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* gun = Gun(car);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1) && gun);
  EXPECT_EQ(gun->LockRadiusSquared(), 9.0f);
  const Vec3 o(0, 0, 0), u(0, 0, -1);
  Car* near = Enemy(Vec3(2.0f, 0, -40));
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(gun->SearchTarget(o, u), near) << "2 m from the ray";
  near->SetTransform(At(Vec3(4.0f, 0, -40)));
  EXPECT_EQ(gun->SearchTarget(o, u), nullptr) << "a new target 4 m away is not taken";
  // A running lock on it keeps it up to 4.5 m.
  near->SetTransform(At(Vec3(2.0f, 0, -40)));
  gun->SetTrigger(true);
  car->m_controlState.aimOffset = Vec3(0, 0, -40) - car->GetTransform().position;
  gun->ChooseTarget();
  ASSERT_EQ(gun->GetCandidateTarget(), near);
  ASSERT_TRUE(gun->OnTriggerPressed());
  gun->ChooseTarget();
  ASSERT_TRUE(gun->IsLocking());
  near->SetTransform(At(Vec3(4.0f, 0, -40)));
  EXPECT_EQ(gun->SearchTarget(o, u), near) << "sticks at 4 m";
  near->SetTransform(At(Vec3(4.6f, 0, -40)));
  EXPECT_EQ(gun->SearchTarget(o, u), nullptr) << "not past 4.5 m";
  near->SetTransform(At(Vec3(0, 0, 40)));
  EXPECT_EQ(gun->SearchTarget(o, u), nullptr) << "behind the gun";
}

TEST_F(SmartGunTest, LockCompletesAtItsEndAndReleaseCancelsIt) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* gun = Gun(car);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1) && gun);
  Car* enemy = Enemy(Vec3(0.5f, 0, -40));
  ASSERT_NE(enemy, nullptr);
  car->m_controlState.aimOffset = Vec3(0, 0, -40) - car->GetTransform().position;
  gun->SetTrigger(true);
  gun->ChooseTarget();
  ASSERT_TRUE(gun->OnTriggerPressed());
  gun->ChooseTarget();
  ASSERT_TRUE(gun->IsLocking());
  EXPECT_EQ(gun->LockEnd(), 41.0);
  g_FrameTimer.gameTime = 40.5;
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetLockedTarget(), nullptr) << "not before its end";
  gun->SetTrigger(false);
  gun->ChooseTarget();
  EXPECT_FALSE(gun->IsLocking()) << "released: cancelled";
  gun->SetTrigger(true);
  ASSERT_TRUE(gun->OnTriggerPressed());
  gun->ChooseTarget();
  g_FrameTimer.gameTime = 41.5;
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetLockedTarget(), enemy);
  EXPECT_FALSE(gun->IsLocking());
  // Unseen with no forget time: dropped on the next step.
  g_seen = false;
  gun->AiFireStep();
  EXPECT_EQ(gun->GetLockedTarget(), nullptr);
}

// A client copy plays what the record says: the shot loop while firing, the tail when firing ends,
// the shot2 window after a burst starts, and for the local player the charge loop while locking and
// the end sound when a lock on a new target completes.
TEST_F(SmartGunTest, ClientCopyPlaysTheLockAndShotSounds) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* gun = AsSmartMachineGun(Make("SmartFx", At(Vec3(0, 2, 0)), nullptr));
  Car* enemy = Enemy(Vec3(0, 0, -40));
  ASSERT_TRUE(car && gun && enemy && car->AddPart(gun));
  gun->m_stateFlags |= ENTITY_REPLICA;
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);  // ids are forced only where the server hands them out
  EntityList::AddForceId(enemy, 77, 0);
  EngineFlags::SetBattleClient(wasClient);
  ASSERT_EQ(enemy->NetworkId(), 77u);
  g_sounds.clear();
  g_localCar = car;
  const GameplayHooks saved = Gameplay();
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? g_localCar : nullptr; };
  GetWeaponServices().playPartSound = [](Car&, Weapon&, const char* key) { g_sounds.push_back(key); };
  GetWeaponServices().playPartLoop = [](Car&, Weapon&, const char* key) { g_sounds.push_back(std::string("+") + key); };
  GetWeaponServices().stopPartLoop = [](Car&, Weapon&, const char* key) { g_sounds.push_back(std::string("-") + key); };
  auto state = [&](bool firing, bool locking, u32 lockedId, u32 candidateId) {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    gun->Weapon::WriteNetState(context, w);
    w.WriteBool(firing);
    w.WriteBool(locking);
    w.WriteFloat(0.0f);
    w.WriteVarUInt32(lockedId);
    w.WriteVarUInt32(candidateId);
    BitStream in(out.data, out.BytesUsed()), copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = g_FrameTimer.gameTime;
    ASSERT_TRUE(gun->ReadNetState(read, r));
    gun->UpdateEffectsAndSounds();
  };
  state(false, true, 0, 78);  // locking on the enemy (id 77 + 1)
  state(false, false, 78, 78);  // the lock completed on it
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"+charge_loop_sound", "-charge_loop_sound", "charge_end_sound"}));
  g_sounds.clear();
  state(true, false, 78, 78);
  EXPECT_EQ(gun->Shot2WindowEnd(), g_FrameTimer.gameTime + 2.0) << "the burst opens the shot2 window";
  state(true, false, 78, 78);
  state(false, false, 78, 78);
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"+shot_loop_sound", "shot_tail_sound", "-shot_loop_sound"}));
  g_sounds.clear();
  state(false, true, 78, 79);  // locking on another candidate,
  state(false, false, 78, 79);  // which never became the locked target: no end sound
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"+charge_loop_sound", "-charge_loop_sound"}));
  Gameplay() = saved;
  g_localCar = nullptr;
  EntityList::Remove(enemy);
}

// The car's fire press reaches the gun: a press while a candidate is shown starts the lock, a press
// before there was one does not.
TEST_F(SmartGunTest, FirePressOnACandidateStartsTheLock) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* gun = Gun(car);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1) && gun);
  car->m_controlState.aimOffset = Vec3(0, 0, -40) - car->GetTransform().position;
  gun->SetTrigger(true);
  gun->ChooseTarget();  // pressed with nothing shown yet
  ASSERT_EQ(gun->GetCandidateTarget(), nullptr);
  Car* enemy = Enemy(Vec3(0.5f, 0, -40));
  ASSERT_NE(enemy, nullptr);
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetCandidateTarget(), enemy);
  EXPECT_FALSE(gun->IsLocking()) << "held since before the candidate: no request";
  gun->SetTrigger(false);
  gun->ChooseTarget();
  gun->SetTrigger(true);
  gun->ChooseTarget();
  EXPECT_TRUE(gun->IsLocking());
  g_FrameTimer.gameTime += 1.5;
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetLockedTarget(), enemy);
}

// An AI-driven gun takes the weapon AI's choice as its target and locks it (no hold: at once).
TEST_F(SmartGunTest, AiGunLocksTheWeaponAisChoice) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* gun = AsSmartMachineGun(Make("SmartAi", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(car && car->SetRelationshipGroup(1) && gun && car->AddPart(gun));
  ASSERT_TRUE(gun->IsAiDriven());
  Car* enemy = Enemy(Vec3(0, 0.3f, -60));
  ASSERT_NE(enemy, nullptr);
  CVar* dynAngle = CVar::Find(StringView("sv_weaponDynAngle"));
  ASSERT_NE(dynAngle, nullptr);
  dynAngle->SetInt(0);  // every direction reachable: the choice alone is under test
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetCandidateTarget(), enemy);
  EXPECT_EQ(gun->GetLockedTarget(), enemy);
  enemy->SetRelationshipGroup(1);  // no longer an enemy: the AI looks again and finds none
  gun->ChooseTarget();
  EXPECT_EQ(gun->GetCandidateTarget(), nullptr);
  dynAngle->SetInt(1);
}

TEST_F(SmartGunTest, RecordCarriesTheLockAndRefusesANonFiniteLockEnd) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  SmartMachineGun* server = Gun(car);
  SmartMachineGun* client = Gun(nullptr);
  ASSERT_TRUE(car && car->SetRelationshipGroup(1) && server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_NE(Enemy(Vec3(0.5f, 0, -40)), nullptr);
  car->m_controlState.aimOffset = Vec3(0, 0, -40) - car->GetTransform().position;
  server->SetTrigger(true);
  server->ChooseTarget();
  ASSERT_TRUE(server->OnTriggerPressed());
  server->ChooseTarget();
  ASSERT_TRUE(server->IsLocking());
  SnapshotContext context;
  context.clientSlot = 32;
  {
    BitStream out, copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    server->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), copy2;
    BitStreamDelta r(nullptr, &copy2, nullptr, &in);
    SnapshotContext read;
    read.serverTime = g_FrameTimer.gameTime;
    ASSERT_TRUE(client->ReadNetState(read, r));
    EXPECT_TRUE(client->IsLocking());
    EXPECT_NEAR(client->LockEnd(), server->LockEnd(), 1e-3);
  }
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  server->Weapon::WriteNetState(context, w);
  w.WriteBool(true);
  w.WriteBool(false);
  w.WriteFloat(std::numeric_limits<f32>::quiet_NaN());
  w.WriteVarUInt32(0);
  w.WriteVarUInt32(0);
  BitStream in(out.data, out.BytesUsed()), copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  SnapshotContext read;
  EXPECT_FALSE(client->ReadNetState(read, r));
  EXPECT_TRUE(client->IsLocking()) << "the refused record changed nothing";
}

}  // namespace
}  // namespace Game_Weapons_SmartMachineGun_test
