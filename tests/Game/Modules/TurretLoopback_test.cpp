// A server turret and its client replica over two peers on 127.0.0.1, through a relay that drops a
// fifth of the datagrams: the shot notifications (reliable) make the replica launch the same shots
// from the same barrels with the server's ids and quantised frames, and the snapshots (unreliable)
// bring its target, shooting flag and health over.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityList.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Modules/Turret.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Modules_TurretLoopback_test {
namespace {
using namespace RelNetTest;

// Both ids start at the first user id, so they can't clash with the peer's own messages such as
// ConnectAccepted, which are told apart by the same leading byte.
constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kShot = MessageId::FirstUserId + 1;

const char* const kDefs = R"(
Def.LoopShot = { class = "CarPart" }
Def.LoopDrone = { class = "Quadrocopter", health = 40, damageable = true, behavior = "circle_owner", fly_height = 6,
                  lin_speed = 40, projectile = "LoopShot" }
Def.LoopTurret = { class = "Turret", fire_rate = 300, rot_speed = 90, health = 100, damageable = true,
                   projectile = "LoopShot" }
)";

// One launch as one side saw it. Server and replica each fill their own list in launch order, so
// entry i of one is compared with entry i of the other.
struct Shot {
  i32 id;
  u32 barrel;
  Vec3 at;
  Quat rotation;
};
std::vector<Shot> g_server, g_client;
i32 g_nextId = 9000;
EngineEntity* g_target = nullptr;
RelPeer* g_serverPeer = nullptr;
RelNetGUID g_toClient;

// One hook serves both turrets and splits on the replica flag. The server ignores the id passed in
// and hands out its own, 9000 first, then 9001; the replica records and returns the id it was
// given, so matching ids mean the number crossed the wire.
i32 LoopLaunch(Turret& t, const EntityDef&, const Transform& frame, i32 id) {
  if (t.IsReplica()) {
    g_client.push_back({id, t.CurrentBarrel(), frame.position, frame.rotation});
    return id;
  }
  g_server.push_back({g_nextId, t.CurrentBarrel(), frame.position, frame.rotation});
  return g_nextId++;
}
// A null g_target gives the turret nothing to shoot at, which is how a test stops the firing.
EngineEntity* LoopChooser(Turret&, u32, f32, EngineEntity*, EngineEntity*) { return g_target; }
// Stands in for the game's notification sender. The message is the id byte, the notification
// number, then the payload bits from bit 16. The entity isn't written, so the receiving side must
// know which object the message belongs to.
bool LoopSend(EngineEntity*, u32 number, const ::BitStream* payload) {
  ::BitStream m;
  m.WriteU8(kShot);
  m.WriteU8(static_cast<u8>(number));
  // Without a payload the message is just two bytes, which decides the length checks in the
  // receivers below.
  if (payload) m.WriteBits(payload->data, payload->bitsUsed);
  g_serverPeer->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(g_toClient), false);
  return true;
}

class TurretLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDefs);
    StartYard();
    // The services and the send hook are global, so the old values are kept here and put back in
    // TearDown; otherwise later tests would launch through these fakes.
    saved = GetTurretServices();
    GetTurretServices() = TurretServices{};
    GetTurretServices().launch = &LoopLaunch;
    GetTurretServices().chooseTarget = &LoopChooser;
    savedSend = Gameplay().sendEntityNotification;
    Gameplay().sendEntityNotification = &LoopSend;
    g_server.clear();
    g_client.clear();
    AddBone(m_model, "root", Vec3());
    // Two fire bones give the turret barrels 0 and 1, so a wrong barrel on the replica shows up.
    AddBone(m_model, "fire_01", Vec3(-0.4f, 1, 0));
    AddBone(m_model, "fire_02", Vec3(0.4f, 1, 0));
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    GetTurretServices() = saved;
    Gameplay().sendEntityNotification = savedSend;
    CarFixture::TearDown();
  }
  Turret* Numbered(const Vec3& at, u32 id, bool replica) {
    Turret* t = AsTurret(Make("LoopTurret", At(at), &m_model));
    EXPECT_NE(t, nullptr);
    if (!t) return nullptr;
    t->OnRenderModelChanged();
    const bool wasClient = EngineFlags::IsBattleClient();
    // The client flag is up only for the AddForceId call and then restored, so the turret thinks
    // under the mode the fixture had set.
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(t, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(t);
    if (replica) t->m_stateFlags |= ENTITY_REPLICA;
    return t;
  }
  TurretServices saved;
  bool (*savedSend)(EngineEntity*, u32, const ::BitStream*) = nullptr;
  RenderModel m_model;
  std::vector<EngineEntity*> m_numbered;
};

TEST_F(TurretLoopback, ShotsAndStateReachTheReplicaThroughLoss) {
  Turret* server = Numbered(Vec3(0, 0, 0), 5101, false);
  // Both copies live in one process and one entity list, so they need different ids; the pump
  // hands each packet straight to the client copy instead of looking it up.
  Turret* client = Numbered(Vec3(0, 0, 0), 5102, true);
  Turret* enemy = Numbered(Vec3(25, 0, -25), 5103, false);
  ASSERT_TRUE(server && client && enemy);
  enemy->SetRelationshipGroup(3);

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  // The client connects to the relay's front port, not to the server's, so the traffic passes
  // through the loss.
  LossRelay relay(PortOf(*serverPeer), rates, 5151);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  // LoopSend uses this pointer unchecked, so it must be set before the server's first think can
  // fire.
  g_serverPeer = serverPeer.get();
  g_toClient = clientPeer->GetMyGuid();

  u32 snapshotsRead = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      // Offsets count bits: 8 skips the message id, and 16 further down skips the id and the
      // notification number.
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.serverTime = g_FrameTimer.gameTime;
        ::BitStream base;
        // Reader and writer both get a null first stream and a fresh empty second one, so no
        // snapshot builds on an earlier one and a dropped one doesn't spoil the next.
        BitStreamDelta r(nullptr, &base, nullptr, &in);
        EXPECT_TRUE(client->ReadNetState(context, r));
        ++snapshotsRead;
      } else if (p->length > 2 && p->data[0] == kShot) {
        in.readOffset = 16;
        client->OnEntityNotification(p->data[1], in);
      }
      clientPeer->ReleasePacket(p);
    }
  };
  // The replica never thinks here: whatever it shows came from a message. Shots are sent during
  // the server's think, before that tick's snapshot is written.
  auto tick = [&] {
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    g_FrameTimer.gameTime += 1.0 / 30.0;
    server->Think();
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    server->WriteNetState(context, w);
    // Snapshots use channel 1, apart from the reliable notifications on channel 0.
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(g_toClient), false);
    pump();
  };

  g_target = enemy;
  // The definition starts at 100, so reading 64 on the replica can only come from a snapshot.
  HealthComponent::SetHealth(server, 64.0f);
  for (int i = 0; i < 90; ++i) tick();
  // Ninety ticks make three seconds of fire. Dropping the target then lets the server's list stop
  // growing, so the replica can catch up.
  g_target = nullptr;
  ASSERT_GT(g_server.size(), 10u);
  ASSERT_TRUE(WaitFor(
      [&] {
        // Waiting must keep ticking: a lost snapshot isn't repeated, so only a new one can bring
        // the cleared target and shooting flag.
        tick();
        return g_client.size() == g_server.size() && !client->IsShooting() && client->CurrentTarget() == nullptr;
      },
      20000));
  for (size_t i = 0; i < g_server.size(); ++i) {
    EXPECT_EQ(g_client[i].id, g_server[i].id) << i;
    EXPECT_EQ(g_client[i].barrel, g_server[i].barrel) << i;
    // The frame travels packed, so the server's value goes through the same pack and unpack, which
    // allows exact comparison instead of a tolerance.
    const Vec3 q = ShortVec3::Unpack(ShortVec3::Pack(g_server[i].at));
    EXPECT_EQ(g_client[i].at.x, q.x) << i;
    EXPECT_EQ(g_client[i].at.y, q.y) << i;
    EXPECT_EQ(g_client[i].at.z, q.z) << i;
    const Quat r = UnpackQuaternion32(PackQuaternion32(g_server[i].rotation));
    EXPECT_EQ(g_client[i].rotation.w, r.w) << i;
    EXPECT_EQ(g_client[i].rotation.y, r.y) << i;
  }
  EXPECT_EQ(g_server[0].barrel, 0u);
  EXPECT_EQ(g_server[1].barrel, 1u);
  EXPECT_NEAR(HealthComponent::GetHealth(client), 64.0f, 0.01f);
  // Without a dropped datagram the run would prove nothing about loss.
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 0u);
}

// A circling drone: the replica takes its body, placement, yaw byte, circle slot and target point from
// the snapshots through the loss, and its launch-finished notification.
TEST_F(TurretLoopback, DroneBodyYawAndTargetPointReachTheReplica) {
  Turret* owner = Numbered(Vec3(0, 0, 0), 5201, false);
  ASSERT_TRUE(owner);
  Quadrocopter* server = AsQuadrocopter(Make("LoopDrone", At(Vec3(4, 1, 4)), nullptr));
  // The replica starts at the origin and the server at (4, 1, 4), so agreeing positions must have
  // been received.
  Quadrocopter* client = AsQuadrocopter(Make("LoopDrone", At(Vec3(0, 0, 0)), nullptr));
  ASSERT_TRUE(server && client);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(server, 5202, 0);
  EngineFlags::SetBattleClient(wasClient);
  m_numbered.push_back(server);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->SetOwner(owner);
  server->SetChief(owner);
  // The launch time lies 0.3 s ahead, about nine ticks of 1/30 s, well inside the four seconds
  // simulated below.
  server->SetLaunch(Vec3(0, 5, 0), g_FrameTimer.gameTime + 0.3);

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  LossRelay relay(PortOf(*serverPeer), rates, 6262);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  g_serverPeer = serverPeer.get();
  g_toClient = clientPeer->GetMyGuid();
  u32 launchNotices = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.serverTime = g_FrameTimer.gameTime;
        ::BitStream base;
        BitStreamDelta r(nullptr, &base, nullptr, &in);
        // Applied to the replica at once; the clock in the context is the shared game clock, as
        // both sides run in one process.
        EXPECT_TRUE(client->ReadNetState(context, r));
      } else if (p->length > 1 && p->data[0] == kShot) {
        in.readOffset = 16;
        // Counted from the raw message, before the drone handles it, so a repeated delivery would
        // show up in the final count.
        launchNotices += p->data[1] == Quadrocopter::kNotifyLaunchFinished ? 1u : 0u;
        client->OnEntityNotification(p->data[1], in);
      }
      clientPeer->ReleasePacket(p);
    }
  };
  // Sends the state without thinking or moving the clock, so the wait below can repeat it while
  // the server's drone stands still.
  auto snapshot = [&] {
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    server->WriteNetState(context, w);
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(g_toClient), false);
    pump();
  };
  for (int i = 0; i < 120; ++i) {
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    g_FrameTimer.gameTime += 1.0 / 30.0;
    server->Think();
    snapshot();
  }
  ASSERT_TRUE(server->HasBody());
  EXPECT_EQ(server->Machine().State(), DRONE_CIRCLE_CHIEF);
  // The server holds still (its snapshots keep coming) until the replica has caught up and the launch
  // notice came: a reliable message lost on the way comes again later than the unreliable snapshots.
  ASSERT_TRUE(WaitFor(
      [&] {
        snapshot();
        return client->HasBody() && (client->TargetPoint() - server->TargetPoint()).Length() < 0.05f &&
               (client->GetTransform().position - server->GetTransform().position).Length() < 0.05f &&
               launchNotices > 0;
      },
      20000));
  EXPECT_EQ(client->CircleSlot(), server->CircleSlot());
  // Yaw is compared as the packed byte, since the snapshot carries no finer angle.
  EXPECT_EQ(PackDroneYaw(client->Yaw()), PackDroneYaw(server->Yaw()));
  // Exactly one: the resends of the reliable message must not reach the drone twice.
  EXPECT_EQ(launchNotices, 1u);
  EXPECT_GT(relay.Dropped(), 0u);
}

}  // namespace
}  // namespace Game_Modules_TurretLoopback_test
