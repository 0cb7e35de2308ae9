// The car's named calls: their names, hashes and delivery, what a client does with each, and the
// senders' local run.
#include <cmath>
#include <cstring>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/GameplayHooks.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Entity/GameRpc.h"

namespace Game_Car_CarRemoteCalls_test {
namespace carcalls_test {

using car_test::CarFixture;

struct Forwarded {
  CarRemoteCall call;
  Car* car;
  i32 value;
};
std::vector<Forwarded>* s_forwarded = nullptr;

class CarCalls : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    s_forwarded = &m_forwarded;
    CarThink().remoteCall = [](CarRemoteCall call, Car* car, i32 value) { s_forwarded->push_back({call, car, value}); };
    GameRpcManager::BuildIndexes();
  }
  void TearDown() override {
    CarThink().remoteCall = nullptr;
    s_forwarded = nullptr;
    CarFixture::TearDown();
  }
  bool Receive(CarRemoteCall call, u32 carId, std::vector<u32> values) {
    BitStream s;
    WriteCarCall(s, call, carId, values.data(), static_cast<u32>(values.size()));
    return GameRpcManager::ClientReceive(s);
  }
  static u32 Bits(f32 v) {
    u32 u;
    std::memcpy(&u, &v, 4);
    return u;
  }
  std::vector<Forwarded> m_forwarded;
};

TEST(CarRemoteCallNames, HashesAndDelivery) {
  struct Row {
    CarRemoteCall call;
    const char* name;
    u32 hash;
    bool reliable;
  } rows[] = {{CarRemoteCall::ToggleCarCameraOnGameplayFinish, "ToggleCarCameraOnGameplayFinish", 0x24362360u, true},
              {CarRemoteCall::InvalidatePlayerEntityPtr, "InvalidatePlayerEntityPtr", 0x207c31e4u, true},
              {CarRemoteCall::CarStartPrecisePhysicsCorrection, "CarStartPrecisePhysicsCorrection", 0x57e4ef4du, false},
              {CarRemoteCall::EmitCarPerkStackEffect, "EmitCarPerkStackEffect", 0x55ccac69u, false},
              {CarRemoteCall::SetContinuousVelocityRpc, "SetContinuousVelocityRpc", 0x94547966u, false},
              {CarRemoteCall::HudSetTask, "HudSetTask", 0x83b78683u, false},
              {CarRemoteCall::HudClearCharacterMsgQueue, "HudClearCharacterMsgQueue", 0x69b7919au, true}};
  GameRpcManager::BuildIndexes();
  for (const Row& r : rows) {
    EXPECT_STREQ(CarRemoteCallName(r.call), r.name);
    EXPECT_EQ(CarRemoteCallHash(r.call), r.hash) << r.name;
    EXPECT_EQ(CarRemoteCallReliable(r.call), r.reliable) << r.name;
    EXPECT_NE(GameRpcManager::Find(RpcSide::ToClient, r.hash), nullptr) << r.name;
  }
}

TEST_F(CarCalls, AClientRunsEachCall) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EntityList::AddForceId(car, EntityList::kNone, 0);
  const u32 id = car->NetworkId();
  ASSERT_NE(id, kNoNetworkId);
  ASSERT_EQ(EntityList::GetByNetworkId(id), car);
  // The held velocity arrives in the car's frame and is kept in the world's.
  Transform t = car->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  car->SetTransform(t);
  g_FrameTimer.gameTime = 5.0;
  EXPECT_TRUE(Receive(CarRemoteCall::SetContinuousVelocityRpc, id, {Bits(0.0f), Bits(0.0f), Bits(-3.0f), Bits(1.5f)}));
  EXPECT_NEAR((car->m_heldVelocity - t.rotation.Rotate(Vec3(0, 0, -3))).Length(), 0.0f, 1e-4f);
  EXPECT_DOUBLE_EQ(car->m_heldVelocityEnd, 6.5);
  // The calls owned elsewhere reach their hook with the car and the value.
  EXPECT_TRUE(Receive(CarRemoteCall::EmitCarPerkStackEffect, id, {7}));
  EXPECT_TRUE(Receive(CarRemoteCall::ToggleCarCameraOnGameplayFinish, id, {}));
  EXPECT_TRUE(Receive(CarRemoteCall::InvalidatePlayerEntityPtr, 0, {40}));  // refused slot
  ASSERT_EQ(m_forwarded.size(), 2u);
  EXPECT_EQ(m_forwarded[0].call, CarRemoteCall::EmitCarPerkStackEffect);
  EXPECT_EQ(m_forwarded[0].car, car);
  EXPECT_EQ(m_forwarded[0].value, 7);
  EXPECT_EQ(m_forwarded[1].call, CarRemoteCall::ToggleCarCameraOnGameplayFinish);
  EntityList::Remove(car);
}

// The stack value reaches every part of the car: those whose perk shows stacks play the effect of
// that stack, the others pass.
struct SpawnedEffect {
  CarPart* part;
  u32 effect;
};
std::vector<SpawnedEffect>* s_effects = nullptr;

TEST_F(CarCalls, ThePerkStackCallPlaysThePartsStackEffect) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EntityList::AddForceId(car, EntityList::kNone, 0);
  std::vector<SpawnedEffect> effects;
  s_effects = &effects;
  const CarPartPerkPresentationServices saved = CarPartPerkPresentation();
  CarPartPerkPresentation().viewerDistanceSq = [](const EngineEntity&, const Vec3&) { return 0.0f; };
  CarPartPerkPresentation().spawnEffect = [](CarPart& part, u32 effect, bool) {
    s_effects->push_back({&part, effect});
    return 1u;
  };
  PerkDef shows, hides;
  shows.mechanics = PerkMechanic::DMG_DIST_PIERCING;
  shows.effects[0] = 11;
  shows.effects[1] = 22;
  shows.effectCount = 2;
  hides = shows;
  hides.mechanics = PerkMechanic::ELECTRO;
  CarPart* showing = car->PartAt(1);
  car->PartAt(2)->perk.def = &hides;
  showing->perk.def = &shows;
  struct Case {
    i32 stack;
    u32 effect;  // 0: none
  } cases[] = {{1, 11}, {2, 22}, {5, 22}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    effects.clear();
    EXPECT_TRUE(Receive(CarRemoteCall::EmitCarPerkStackEffect, car->NetworkId(), {static_cast<u32>(c.stack)}));
    if (c.effect == 0) {
      EXPECT_TRUE(effects.empty()) << c.stack;
      continue;
    }
    ASSERT_EQ(effects.size(), 1u) << c.stack;
    EXPECT_EQ(effects[0].part, showing);
    EXPECT_EQ(effects[0].effect, c.effect) << c.stack;
  }
  showing->perk.def = nullptr;
  car->PartAt(2)->perk.def = nullptr;
  CarPartPerkPresentation() = saved;
  s_effects = nullptr;
  EntityList::Remove(car);
}

TEST_F(CarCalls, SendersRunHereAndSendNothingWithoutAServer) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // A car turned a quarter to the left: a car-frame velocity along -z is world -x.
  Transform t = car->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  car->SetTransform(t);
  g_FrameTimer.gameTime = 20.0;
  EXPECT_FALSE(SendSetContinuousVelocity(*car, Vec3(0, 0, -3), 2.0f));
  EXPECT_NEAR((car->m_heldVelocity - t.rotation.Rotate(Vec3(0, 0, -3))).Length(), 0.0f, 1e-4f);
  EXPECT_DOUBLE_EQ(car->m_heldVelocityEnd, 22.0);
  EXPECT_FALSE(SendSetContinuousVelocity(*car, Vec3(1, 0, 0), -5.0f));
  EXPECT_DOUBLE_EQ(car->m_heldVelocityEnd, 20.0);  // a negative duration counts as 0
  // The integer calls: slots outside 0..31 are refused, -1 is none.
  struct Row {
    i32 slot;
    bool forwarded;
  } rows[] = {{3, true}, {31, true}, {-1, false}, {32, false}, {-7, false}, {1000000, false}};
  for (const Row& r : rows) {
    m_forwarded.clear();
    SendInvalidatePlayerEntityPtr(r.slot);
    EXPECT_EQ(m_forwarded.size(), r.forwarded ? 1u : 0u) << r.slot;
  }
  m_forwarded.clear();
  EXPECT_FALSE(SendCarCall(CarRemoteCall::CarStartPrecisePhysicsCorrection, *car));
  EXPECT_FALSE(SendEmitCarPerkStackEffect(*car, 4));
  // The character message queue's clearing is the HUD's own call: the game's start-up gives it there.
  SendHudClearCharacterMsgQueue(-1);
  ASSERT_EQ(m_forwarded.size(), 2u);
  EXPECT_EQ(m_forwarded[0].call, CarRemoteCall::CarStartPrecisePhysicsCorrection);
  EXPECT_EQ(m_forwarded[0].car, car);
  EXPECT_EQ(m_forwarded[1].value, 4);
}

TEST_F(CarCalls, ACallNamingNoCarIsDroppedWithItsArgumentsConsumed) {
  StartYard();
  m_forwarded.clear();
  BitStream s;
  const u32 values[1] = {9};
  WriteCarCall(s, CarRemoteCall::EmitCarPerkStackEffect, 777777, values, 1);
  GameRpcManager::ClientReceive(s);
  EXPECT_TRUE(m_forwarded.empty());
  EXPECT_EQ(s.BitsLeftToRead(), 0u);
  // A velocity call for no car, and one whose values are not finite, change nothing.
  BitStream v;
  const u32 vel[4] = {Bits(1.0f), Bits(0.0f), Bits(0.0f), Bits(1.0f)};
  WriteCarCall(v, CarRemoteCall::SetContinuousVelocityRpc, 777777, vel, 4);
  GameRpcManager::ClientReceive(v);
  EXPECT_TRUE(m_forwarded.empty());
  // The integer calls reach their owners as they stand ("HudSetTask" belongs to the HUD state's calls,
  // the character message queue's clearing to the HUD's character messages).
  EXPECT_TRUE(Receive(CarRemoteCall::InvalidatePlayerEntityPtr, 0, {5}));
  ASSERT_EQ(m_forwarded.size(), 1u);
  EXPECT_EQ(m_forwarded[0].call, CarRemoteCall::InvalidatePlayerEntityPtr);
  EXPECT_EQ(m_forwarded[0].value, 5);
}

// What the correction registry was asked.
struct CorrectionAsk {
  EngineEntity* car = nullptr;
  bool advanced = false;
  f32 coefs[4] = {};
  f32 precise = -1.0f;
  u32 configures = 0, precises = 0;
} s_ask;

TEST_F(CarCalls, ThePreciseCallAndTheSettingsReachTheCarsCorrection) {
  StartYard();
  const CarCorrectionRegistry saved = CarCorrection();
  s_ask = CorrectionAsk();
  CarCorrection().configure = [](EngineEntity* car, bool advanced, f32 a, f32 b, f32 c, f32 d) {
    s_ask.car = car;
    s_ask.advanced = advanced;
    const f32 v[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) s_ask.coefs[i] = v[i];
    ++s_ask.configures;
  };
  CarCorrection().precise = [](EngineEntity* car, f32 seconds) {
    s_ask.car = car;
    s_ask.precise = seconds;
    ++s_ask.precises;
  };
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EntityList::AddForceId(car, EntityList::kNone, 0);
  const u32 id = car->NetworkId();
  ASSERT_NE(id, kNoNetworkId);
  // The server's call gives the car its precise boost of PreciseDuration seconds (never negative).
  CVar* duration = CVar::Find("Client.Correction.Advanced.PreciseDuration");
  ASSERT_NE(duration, nullptr);
  EXPECT_TRUE(Receive(CarRemoteCall::CarStartPrecisePhysicsCorrection, id, {}));
  EXPECT_EQ(s_ask.precises, 1u);
  EXPECT_EQ(s_ask.car, car);
  EXPECT_FLOAT_EQ(s_ask.precise, 0.3f);
  duration->SetFloat(-2.0f);
  car->StartPreciseCorrection();
  EXPECT_FLOAT_EQ(s_ask.precise, 0.0f);
  duration->SetFloat(0.3f);
  // Advanced blending: only where enabled, and with OnlySpectator only for the local player's car.
  CVar* enabled = CVar::Find("Client.Correction.Advanced.Enabled");
  CVar* onlySpectator = CVar::Find("Client.Correction.Advanced.OnlySpectator");
  ASSERT_TRUE(enabled && onlySpectator);
  const GameplayHooks savedGameplay = Gameplay();
  static Car* s_local = nullptr;
  Gameplay().localPlayerSlot = [] { return 2; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 2 ? s_local : nullptr; };
  const struct {
    i32 enabled, onlySpectator;
    bool local, advanced;
  } rows[] = {{0, 0, true, false}, {1, 0, false, true}, {1, 1, false, false}, {1, 1, true, true}};
  for (const auto& r : rows) {
    enabled->SetInt(r.enabled);
    onlySpectator->SetInt(r.onlySpectator);
    s_local = r.local ? car : nullptr;
    car->ApplyCorrectionSettings();
    EXPECT_EQ(s_ask.advanced, r.advanced) << r.enabled << r.onlySpectator << r.local;
  }
  EXPECT_FLOAT_EQ(s_ask.coefs[0], 6.0f);
  EXPECT_FLOAT_EQ(s_ask.coefs[1], 0.6f);
  EXPECT_FLOAT_EQ(s_ask.coefs[2], 0.6f);
  EXPECT_FLOAT_EQ(s_ask.coefs[3], 3.0f);
  // A change of the settings reaches a replica car with a vehicle at once, and leaves the server's alone.
  ASSERT_NE(car->Vehicle(), nullptr);
  u32 before = s_ask.configures;
  enabled->SetInt(0);
  EXPECT_EQ(s_ask.configures, before);
  car->m_stateFlags |= ENTITY_REPLICA;
  before = s_ask.configures;
  enabled->SetInt(1);
  EXPECT_EQ(s_ask.configures, before + 1);
  CVar::Find("Client.Correction.Advanced.RotCoef")->SetFloat(7.0f);
  EXPECT_EQ(s_ask.configures, before + 2);
  EXPECT_FLOAT_EQ(s_ask.coefs[0], 7.0f);
  CVar::Find("Client.Correction.Advanced.RotCoef")->SetFloat(6.0f);
  car->m_stateFlags &= ~ENTITY_REPLICA;
  enabled->SetInt(0);
  onlySpectator->SetInt(0);
  Gameplay() = savedGameplay;
  s_local = nullptr;
  CarCorrection() = saved;
}

}  // namespace carcalls_test
}  // namespace Game_Car_CarRemoteCalls_test
