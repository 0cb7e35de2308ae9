// A server copy and a client copy of two deployers over two peers on 127.0.0.1, through a relay that
// drops a fifth of the datagrams: a three-slot deployer places three turrets on the yard and a
// manual-lock deployer a drone; the client's copies see the slots, the current slot, the placed units
// and the lock candidate through unreliable snapshot records, and the slot signal arrives as a named
// call whose forged copy with a slot past the count is refused.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Modules_DeployerLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kNamedCall = 164;

const char* const kLoopDefs = R"(
Def.LoopTurret = { class = "Turret" }
Def.LoopDrone = { class = "Quadrocopter", health = 50, behavior = "static", fly_height = 5 }
Def.ThreeSlots = { class = "DeployerSkill", deploy_def = "LoopTurret", deployment_slots = 3,
                   hud_deployment_slots = true, multi_slot_launch_time = 0.1, physics = { mass = 10 } }
Def.DroneLock = { class = "DeployerSkill", deploy_def = "LoopDrone", manual_lock = true, lock_angle = 40,
                  max_range = 200, physics = { mass = 10 } }
)";

// The client world's entities by the server's network ids.
std::map<u32, EngineEntity*>* g_ids = nullptr;
EngineEntity* Resolve(void*, u32 id) {
  auto it = g_ids->find(id);
  return it == g_ids->end() ? nullptr : it->second;
}

class DeployerLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLoopDefs);
    StartYard();
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    g_ids = &m_ids;
    // The yard's car has no player slot: it deploys as a player's does (the bot rule has its own test).
    m_savedBotRule = GetDeployerServices().botMayUseModule;
    GetDeployerServices().botMayUseModule = nullptr;
  }
  void TearDown() override {
    GetDeployerServices().botMayUseModule = m_savedBotRule;
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    m_numbered.clear();
    g_ids = nullptr;
    CarFixture::TearDown();
  }
  bool (*m_savedBotRule)(const Car&, i32) = nullptr;
  void Number(EngineEntity* e, u32 id) {
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e);
  }
  DeployerSkill* Module(Car* car, const char* def, const Vec3& at) {
    DeployerSkill* d = AsDeployerSkill(Make(def, At(at), nullptr));
    EXPECT_TRUE(d && car->AddPart(d));
    return d;
  }
  std::map<u32, EngineEntity*> m_ids;
  std::vector<EngineEntity*> m_numbered;
};

TEST_F(DeployerLoopback, SlotsUnitsAndTheLockCandidateReachTheClient) {
  Car* carS = MakeCar(Vec3(0, 1, 0), false, false);
  ASSERT_TRUE(carS && carS->SetRelationshipGroup(1));
  DeployerSkill* slotsS = Module(carS, "ThreeSlots", Vec3(0, 2, 0));
  DeployerSkill* droneS = Module(carS, "DroneLock", Vec3(0, 1, 2));
  ASSERT_TRUE(slotsS && droneS);
  Number(slotsS, 901);
  Number(droneS, 902);
  Car* carC = MakeCar(Vec3(50, 1, 50), false, false);
  DeployerSkill* slotsC = Module(carC, "ThreeSlots", Vec3(50, 2, 50));
  DeployerSkill* droneC = Module(carC, "DroneLock", Vec3(50, 1, 52));
  ASSERT_TRUE(slotsC && droneC);
  Number(slotsC, 911);
  slotsC->m_stateFlags |= ENTITY_REPLICA;
  droneC->m_stateFlags |= ENTITY_REPLICA;
  m_ids[901] = slotsC;
  auto* enemy = static_cast<BaseEntity*>(Make("TestCar", At(Vec3(0, 1, -40)), nullptr));
  ASSERT_TRUE(enemy && enemy->SetRelationshipGroup(2));
  ASSERT_NE(AggroTargetComponentType::GetOrAdd(enemy), nullptr);
  Number(enemy, 950);
  EngineEntity* enemyC = Make("TestCar", At(Vec3(60, 1, 60)), nullptr);
  m_ids[950] = enemyC;

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 4747);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid();

  u32 callsHandled = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.serverTime = g_FrameTimer.gameTime;
        context.lookup.find = &Resolve;
        ::BitStream copy;
        BitStreamDelta r(nullptr, &copy, nullptr, &in);
        EXPECT_TRUE(slotsC->ReadNetState(context, r));
        EXPECT_TRUE(droneC->ReadNetState(context, r));
      } else if (p->length > 1 && p->data[0] == kNamedCall) {
        callsHandled += GameRpcManager::ClientReceive(in) ? 1u : 0u;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto tick = [&] {
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    g_FrameTimer.gameTime += 1.0 / 30.0;
    slotsS->Think();
    droneS->Think();
    g_FrameTimer.gameDelta = 0.0f;
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;  // a receiver without a player slot gets the detail
    slotsS->WriteNetState(context, w);
    droneS->WriteNetState(context, w);
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(toClient), false);
    pump();
  };

  // Three presses place three turrets, one per slot, each on the yard ahead of the car.
  std::vector<EngineEntity*> placed;
  for (int press = 0; press < 3; ++press) {
    ASSERT_TRUE(slotsS->RequestActivation(true));
    for (int i = 0; i < 6; ++i) tick();
  }
  for (u32 i = 0; i < 3; ++i) {
    EngineEntity* unit = slotsS->logic.GetUnit(i);
    ASSERT_NE(unit, nullptr) << i;
    ASSERT_EQ(unit->NetworkId(), kNoNetworkId);
    Number(unit, 920 + i);
    m_ids[920 + i] = Make("LoopTurret", At(Vec3(70, 0, 70 + 5.0f * i)), nullptr);
    placed.push_back(unit);
  }
  EXPECT_EQ(slotsS->logic.RemainingCapacity(), 0);
  // The drone, then the enemy under its aim becomes the lock candidate.
  ASSERT_TRUE(droneS->RequestActivation(true));
  for (int i = 0; i < 3; ++i) tick();
  EngineEntity* drone = droneS->logic.GetUnit(0);
  ASSERT_NE(drone, nullptr);
  ASSERT_EQ(drone->NetworkId(), kNoNetworkId);
  Number(drone, 930);
  m_ids[930] = Make("LoopDrone", At(Vec3(80, 5, 80)), nullptr);
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(droneS->logic.GetLockCandidate(false), enemy);

  ASSERT_TRUE(WaitFor(
      [&] {
        tick();
        bool units = slotsC->logic.units.Size() == 3;
        for (u32 i = 0; units && i < 3; ++i) units = slotsC->logic.GetUnit(i) == m_ids[920 + i];
        return units && droneC->logic.GetLockCandidate(false) == enemyC && droneC->logic.GetUnit(0) == m_ids[930];
      },
      30000));
  ASSERT_EQ(slotsC->logic.slots.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(slotsC->logic.slots[i].unitsDeployed, 1) << i;
    EXPECT_EQ(slotsC->logic.slots[i].state, slotsS->logic.slots[i].state) << i;
  }
  EXPECT_EQ(slotsC->logic.currentSlot, slotsS->logic.currentSlot);

  // The slot signal as the server sends it reaches the client's copy; a forged one with a slot past
  // the count is refused by the handler.
  auto signal = [&](u32 slot, u32 state) {
    ::BitStream m;
    m.WriteU8(kNamedCall);
    m.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitPreparationEffect")));
    m.WriteCompactIndex(901);
    m.WriteUInt32(slot);
    m.WriteUInt32(state);
    serverPeer->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(toClient), false);
  };
  signal(1, kSlotEmpty);
  EXPECT_TRUE(WaitFor(
      [&] {
        pump();
        return callsHandled >= 1;
      },
      20000));
  LogCapture log;
  signal(7, kSlotReady);
  EXPECT_TRUE(WaitFor(
      [&] {
        pump();
        return log.Has(LOG_ERROR, "EmitPreparationEffect: slot 7 of 3");
      },
      20000));
  EXPECT_GT(relay.Dropped(), 0u);
}

}  // namespace
}  // namespace Game_Modules_DeployerLoopback_test
