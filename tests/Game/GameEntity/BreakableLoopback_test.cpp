// A server world and a client world over two peers on 127.0.0.1, through a relay that drops a fifth
// of the datagrams: the client's own collision breaks a breakable on the server through the destroy
// message, a reset restores it through the snapshots, the server's hit breaks the client's replica,
// and an animated gate's activity and time follow the server's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "AnimatedFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

namespace Game_GameEntity_BreakableLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u32 kBreakableId = 1, kGateId = 2, kCarId = 3;

// One side's view of the connection: the server has one client in slot 0.
class PeerNetwork : public BreakableNetwork {
 public:
  PeerNetwork(RelPeer& peer, bool authority) : m_peer(peer), m_authority(authority) {}
  bool IsAuthority() const override { return m_authority; }
  i32 LocalSlot() const override { return m_authority ? -1 : 0; }
  void SendToServer(const ::BitStream& m) override { Send(m); }
  void SendToClients(const ::BitStream& m, i32 except) override {
    if (except != 0) Send(m);
  }
  EngineEntity* FindByNetworkId(u32 id) override {
    for (EngineEntity* e : entities)
      if (e->NetworkId() == id) return e;
    return nullptr;
  }
  EngineEntity* EntityOfSlot(i32 slot) override { return slot == 0 ? clientCar : nullptr; }
  f64 Now() const override { return 0.0; }

  RelNetGUID other{};
  std::vector<EngineEntity*> entities;
  EngineEntity* clientCar = nullptr;

 private:
  void Send(const ::BitStream& m) {
    m_peer.Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                PeerTarget(other), false);
  }
  RelPeer& m_peer;
  bool m_authority;
};

class BreakableLoopback : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    clientWorld.Init(nullptr, nullptr);
  }
  void TearDown() override {
    for (EngineEntity* e : numbered) e->m_networkId = kNoNetworkId;
    numbered.clear();
    Breakable::SetNetwork(&clientWorld, nullptr);
    clientWorld.Shutdown();
    GameWorldFixture::TearDown();
  }
  EntityWorld clientWorld;
};

struct Side {
  Breakable* pine = nullptr;
  AnimatedEntity* gate = nullptr;
  BaseEntity* car = nullptr;
};

std::vector<u8> WriteSnapshot(const Side& s) {
  ::BitStream out, copy;
  out.WriteU8(kSnapshot);
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  s.pine->WriteNetState(SnapshotContext(), w);
  s.gate->WriteActivityState(w, true);
  return std::vector<u8>(out.data, out.data + out.BytesUsed());
}

bool ReadSnapshot(Side& s, const u8* data, u32 length) {
  ::BitStream in(data, length);
  in.readOffset = 8;
  ::BitStream copy;
  BitStreamDelta r(nullptr, &copy, nullptr, &in);
  return s.pine->ReadNetState(SnapshotContext(), r) && s.gate->ReadActivityState(r, true);
}

TEST_F(BreakableLoopback, BreaksRestoresAndActivitiesReplicateThroughLoss) {
  Side server, client;
  server.pine = MakeBreakable("pine", kBreakableId);
  server.gate = Make<AnimatedEntity>(world, animatedDef, "gate", nullptr, kGateId);
  server.car = Make<BaseEntity>(world, animatedDef, "car", nullptr, kCarId);
  client.pine = Make<Breakable>(clientWorld, breakableDef, "pine", nullptr, kBreakableId);
  client.gate = Make<AnimatedEntity>(clientWorld, animatedDef, "gate", nullptr, kGateId);
  client.car = Make<BaseEntity>(clientWorld, animatedDef, "car", nullptr, kCarId);
  for (EngineEntity* e : {static_cast<EngineEntity*>(client.pine), static_cast<EngineEntity*>(client.gate)})
    e->m_stateFlags |= ENTITY_REPLICA;
  server.gate->SetAnimationModel(&rig.model);
  client.gate->SetAnimationModel(&rig.model);
  server.car->SetPos(Vec3(1, 0, 0));
  client.car->SetPos(Vec3(1, 0, 0));

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 977);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));

  PeerNetwork serverNet(*serverPeer, true), clientNet(*clientPeer, false);
  serverNet.other = clientPeer->GetMyGuid();
  clientNet.other = serverPeer->GetMyGuid();
  serverNet.entities = {server.pine, server.gate, server.car};
  clientNet.entities = {client.pine, client.gate, client.car};
  serverNet.clientCar = server.car;
  Breakable::SetNetwork(&world, &serverNet);
  Breakable::SetNetwork(&clientWorld, &clientNet);

  u32 serverApplied = 0, clientApplied = 0, clientReceived = 0, snapshotsRead = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kMsgDestroyBreakable) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        serverApplied += Breakable::OnDestroyMessage(in, 0, serverNet);
      }
      serverPeer->ReleasePacket(p);
    }
    while (PeerPacket* p = clientPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kMsgDestroyBreakable) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        ++clientReceived;
        clientApplied += Breakable::OnDestroyMessage(in, -1, clientNet);
      } else if (p->length > 1 && p->data[0] == kSnapshot) {
        EXPECT_TRUE(ReadSnapshot(client, p->data, p->length));
        ++snapshotsRead;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto tick = [&](f32 dt) {
    server.gate->ThinkFor(dt);
    client.gate->ThinkFor(dt);
    const std::vector<u8> bytes = WriteSnapshot(server);
    serverPeer->Send(bytes.data(), static_cast<int>(bytes.size()), SendPriority::High,
                     DeliveryMode::UnreliableSequenced, 1, PeerTarget(serverNet.other), false);
    pump();
  };
  auto until = [&](const std::function<bool()>& done) {
    return WaitFor(
        [&] {
          tick(0.01f);
          return done();
        },
        20000);
  };

  // The client rams its copy: it breaks at once, and the server's breaks through the message.
  BreakableHit ram;
  ram.kind = BreakableHitKind::Collision;
  ram.direction = Vec3(-1, 0, 0);
  ram.speed = 15.0f;
  ram.playerSlot = 0;
  ram.contactPoint = Vec3(0.5f, 0, 0);
  ram.rammer = client.car;
  client.pine->Destroy(0, ram);
  EXPECT_TRUE(client.pine->IsDestroyed());
  ASSERT_TRUE(until([&] { return server.pine->IsDestroyed(); }));
  EXPECT_EQ(serverApplied, 1u);

  // A gameplay reset restores it; the snapshots bring the new life to the client.
  Breakable::RestoreAll();
  EXPECT_EQ(server.pine->RestoreCounter(), 1u);
  ASSERT_TRUE(until([&] { return !client.pine->IsDestroyed() && client.pine->RestoreCounter() == 1; }));

  // The server's own hit breaks the client's replica through the message.
  BreakableHit shot;
  shot.position = Vec3(0, 1, 0);
  shot.direction = Vec3(0, 0, 1);
  shot.impulse = 4.0f;
  server.pine->Destroy(-1, shot);
  // Through the loss a snapshot's destroyed state may reach the client before the message does; the
  // message then finds the replica broken and applies nothing. Either way it breaks once.
  ASSERT_TRUE(until([&] { return client.pine->IsDestroyed() && clientReceived >= 1; }));
  EXPECT_EQ(clientReceived, 1u);
  EXPECT_LE(clientApplied, 1u);

  // The gate opens on the server; the client follows, its time within the correction's reach.
  server.gate->StartActivity(kActivityOpen, true);
  ASSERT_TRUE(until([&] { return client.gate->CurrentActivity() == kActivityOpen; }));
  // The replica drifts 3 s ahead; the server's time brings it back within the 0.3 s the correction
  // allows.
  auto drift = [&] {
    const f32 d = ActivityTimeDifference(client.gate->Controller()->Time(), server.gate->Controller()->Time(), true);
    return std::fabs(d) * rig.open.duration;
  };
  client.gate->ThinkFor(3.0f);
  EXPECT_GT(drift(), 2.5f);
  ASSERT_TRUE(until([&] { return drift() <= kActivityTimeCorrection + 0.05f; }));
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 0u);
}

}  // namespace
}  // namespace Game_GameEntity_BreakableLoopback_test
