// Server and client copies of a coupled pair of cars, a rope and a dash over two peers on 127.0.0.1,
// through a relay that drops a fifth of the datagrams: the link's and the rope's states reach the
// client, which builds the same joint between its own cars and its own soft body between its own ends
// on Bullet; the server's dash push reaches the client's car as the named call, and a forged push
// from the client is not run by the server.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/CarJointSkill.h"
#include "Game/Skills/PhysicsCarSkillLogic.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_PhysicsLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kNamedCall = 164;

const char* const kLoopDefs = R"(
Def.FixedCarJointEntity = { class = "FixedCarJointEntity" }
Def.Coupler = { class = "CarJointSkill" }
Def.LoopRope = { class = "Rope", rope_max_relative_stretch = 1, rope_max_absolute_stretch = 10 }
)";

using IdMap = std::map<u32, EngineEntity*>;
EngineEntity* Resolve(void* ctx, u32 id) {
  const IdMap& ids = *static_cast<const IdMap*>(ctx);
  auto it = ids.find(id);
  return it == ids.end() ? nullptr : it->second;
}

class PhysicsLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLoopDefs);
    AddBone(m_ropeModel, "root", Vec3());
    char name[16];
    for (u32 i = 1; i <= 8; ++i) {
      std::snprintf(name, sizeof(name), "joint%u", i);
      AddBone(m_ropeModel, name, Vec3(0, 0, -static_cast<f32>(i)));
    }
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    m_key = CarJointSkill::s_pairingKey;
    CarJointSkill::s_pairingKey = [](const CarJointSkill&) { return 7u; };
  }
  void TearDown() override {
    CarJointSkill::s_pairingKey = m_key;
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    m_numbered.clear();
    CarFixture::TearDown();
  }
  void Number(EngineEntity* e, u32 id) {
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e);
  }
  // Two cars 5.3 m apart with facing couplers, the third 12 m behind; x shifts the whole set.
  struct Set {
    Car* a;
    Car* b;
    Car* c;
    CarJointSkill* ca;
    CarJointSkill* cb;
  };
  Set MakeSet(f32 x, u32 firstId, bool replica) {
    Set s;
    s.a = MakeCar(Vec3(x, 1, 0));
    s.b = MakeCar(Vec3(x, 1, -5.3f));
    s.c = MakeCar(Vec3(x, 1, 12));
    Transform front = At(Vec3(x, 1, -2.5f));
    Transform back = At(Vec3(x, 1, -2.8f));
    back.rotation = Quat::FromYawPitchRoll(180.0f, 0.0f, 0.0f);
    s.ca = AsCarJointSkill(Make("Coupler", front, nullptr));
    s.cb = AsCarJointSkill(Make("Coupler", back, nullptr));
    EXPECT_TRUE(s.a->AddPart(s.ca));
    EXPECT_TRUE(s.b->AddPart(s.cb));
    u32 id = firstId;
    for (EngineEntity* e : {static_cast<EngineEntity*>(s.a), static_cast<EngineEntity*>(s.b), static_cast<EngineEntity*>(s.c),
                            static_cast<EngineEntity*>(s.ca), static_cast<EngineEntity*>(s.cb)}) {
      Number(e, id++);
      if (replica) e->m_stateFlags |= ENTITY_REPLICA;
    }
    return s;
  }
  u32 (*m_key)(const CarJointSkill&) = nullptr;
  std::vector<EngineEntity*> m_numbered;
  RenderModel m_ropeModel;
};

TEST_F(PhysicsLoopback, JointRopeAndPushReachTheClient) {
  Set server = MakeSet(0.0f, 901, false);
  Set client = MakeSet(40.0f, 911, true);
  IdMap ids;
  for (u32 i = 0; i < 5; ++i) ids[901 + i] = EntityList::GetByNetworkId(911 + i);

  // The server links its cars and ropes its first car to its third.
  server.ca->wantsLink = server.cb->wantsLink = true;
  server.ca->LinkTo(*server.cb);
  FixedCarJointEntity* linkS = AsFixedCarJointEntity(EntityIdTable::Get(server.ca->link));
  ASSERT_NE(linkS, nullptr);
  ASSERT_NE(linkS->GetJoint(), nullptr);
  Rope* ropeS = AsRope(Make("LoopRope", At(Vec3()), &m_ropeModel));
  ASSERT_NE(ropeS, nullptr);
  RopeHit hit;
  hit.entity = server.c;
  hit.point = Vec3(0, 1.5f, 12);
  hit.normal = Vec3(0, 0, -1);
  ropeS->Attach(*server.a, hit, Vec3(0, 0, 1), -1, 0.0f);
  ASSERT_NE(ropeS->PhysicsRope(), nullptr);
  // The client's copies of the link and the rope, made by replication.
  FixedCarJointEntity* linkC = AsFixedCarJointEntity(Make("FixedCarJointEntity", At(Vec3()), nullptr));
  Rope* ropeC = AsRope(Make("LoopRope", At(Vec3()), &m_ropeModel));
  ASSERT_TRUE(linkC && ropeC);
  linkC->m_stateFlags |= ENTITY_REPLICA;
  ropeC->m_stateFlags |= ENTITY_REPLICA;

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
  const RelNetGUID toClient = clientPeer->GetMyGuid(), toServer = serverPeer->GetMyGuid();
  auto sendReliable = [&](const ::BitStream& m, PeerTarget to, RelPeer& from) {
    from.Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0, to, false);
  };

  u32 snapshotsRead = 0, callsHandled = 0, forgedHandled = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kNamedCall) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        forgedHandled += GameRpcManager::ServerReceive(in, 0) ? 1u : 0u;
      }
      serverPeer->ReleasePacket(p);
    }
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.serverTime = g_FrameTimer.gameTime;
        context.lookup.find = &Resolve;
        context.lookup.context = &ids;
        ::BitStream copy;
        BitStreamDelta r(nullptr, &copy, nullptr, &in);
        EXPECT_TRUE(linkC->ReadNetState(context, r));
        EXPECT_TRUE(ropeC->ReadNetState(context, r));
        ++snapshotsRead;
      } else if (p->length > 1 && p->data[0] == kNamedCall) {
        callsHandled += GameRpcManager::ClientReceive(in) ? 1u : 0u;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto tick = [&] {
    g_FrameTimer.gameTime += 1.0 / 30.0;
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    linkS->WriteNetState(context, w);
    ropeS->WriteNetState(context, w);
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(toClient), false);
    pump();
    linkC->Think();
    ropeC->Think();
  };

  // The dash's velocity change the server applied to its car goes to the client's copy (id 911).
  btRigidBody* clientBody = client.a->Vehicle()->body->body;
  clientBody->setLinearVelocity(btVector3(0, 0, 0));
  {
    ::BitStream m;
    WritePhysicsSkillAction(m, PhysicsSkillAction{911, Vec3(0, 0, -4), Vec3(), 2, false});
    sendReliable(m, PeerTarget(toClient), *serverPeer);
  }
  // The same push forged by the client for the server's car: the server runs no such call.
  {
    ::BitStream m;
    WritePhysicsSkillAction(m, PhysicsSkillAction{901, Vec3(0, 0, -400), Vec3(), 2, false});
    sendReliable(m, PeerTarget(toServer), *clientPeer);
  }
  ASSERT_TRUE(WaitFor(
      [&] {
        tick();
        return linkC->GetJoint() != nullptr && ropeC->PhysicsRope() != nullptr && callsHandled == 1;
      },
      30000));
  // The client's joint holds its own cars, its rope its own ends.
  EXPECT_EQ(linkC->GetJoint()->GetObjectA(), client.a->Vehicle()->body);
  EXPECT_EQ(linkC->GetJoint()->GetObjectB(), client.b->Vehicle()->body);
  EXPECT_EQ(ropeC->PhysicsRope()->AnchoredBody(0), client.a->Vehicle()->body);
  EXPECT_EQ(ropeC->PhysicsRope()->AnchoredBody(1), client.c->Vehicle()->body);
  EXPECT_EQ(ropeC->PhysicsRope()->NodeCount(), ropeS->PhysicsRope()->NodeCount());
  EXPECT_NEAR(ropeC->GetTargetPoint().x, ropeS->GetTargetPoint().x + 40.0f, 1e-2f);
  EXPECT_NEAR(clientBody->getLinearVelocity().z(), -4.0f, 0.5f);
  for (int i = 0; i < 30; ++i) pump();
  EXPECT_EQ(forgedHandled, 0u);
  EXPECT_LT(std::fabs(server.a->Vehicle()->body->body->getLinearVelocity().z()), 50.0f);
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 0u);
}

}  // namespace
}  // namespace Game_Skills_PhysicsLoopback_test
