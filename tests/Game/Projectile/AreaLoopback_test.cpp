// A server spreading fire area and its client replica over two peers on 127.0.0.1, through a relay that
// drops a fifth of the datagrams: the server grows the cluster one sphere a second and sends its net
// state every frame (unreliable); the replica reads what gets through and places its spheres itself
// over the same ground, so once a state of the full count arrives both clusters are the same, a
// wall and a drop included.
#include <gtest/gtest.h>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/AreaGroundScene.h"
#include "Game/Projectile/SpreadingArea.h"

namespace Game_Projectile_AreaLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;

class AreaLoopback : public AreaGroundScene {
 protected:
  void SetUp() override {
    AreaGroundScene::SetUp();
    ASSERT_EQ(Run("Def = { spread = { damage = 100, height = 2, spread_time = 1, life_time = 60 } }"), "ok");
    Rtti::RegisterClass(&SpreadingArea::s_class);
    Rtti::RegisterClass(&SpreadingFireArea::s_class);
    AddScriptDefs(L, defs, {"spread"}, &SpreadingFireArea::s_class);
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    AreaGroundScene::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
};

TEST_F(AreaLoopback, ASpreadingAreaGrowsAlikeOnBothSidesThroughLoss) {
  // Open floor with a wall 3 m to the -x side and a drop beyond +x 5 m.
  Box(Vec3(-10, -1, 0), Vec3(15, 1, 30));
  Box(Vec3(-3.25f, 2, 0), Vec3(0.25f, 3, 3));
  auto* server = static_cast<SpreadingArea*>(Make("spread", SpreadingFireArea::s_class));
  auto* client = static_cast<SpreadingArea*>(Make("spread", SpreadingFireArea::s_class));
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  server->radiusScale = 1.5f;
  server->colourVariant = true;

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  LossRelay relay(PortOf(*serverPeer), rates, 4712);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID clientGuid = clientPeer->GetMyGuid();

  u32 statesRead = 0;
  u32 frame = 0;
  auto step = [&](f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    server->Think();
    ++frame;
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    out.WriteUInt32(frame);
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    server->WriteNetState(SnapshotContext(), w);
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced,
                     1, PeerTarget(clientGuid), false);
    bool got = false;
    WaitFor(
        [&] {
          while (PeerPacket* p = clientPeer->Receive()) {
            if (p->length > 1 && p->data[0] == kSnapshot) {
              ::BitStream in(p->data, p->length);
              in.readOffset = 8;
              const u32 sent = in.ReadUInt32Value();
              ::BitStream c;
              BitStreamDelta r(nullptr, &c, nullptr, &in);
              EXPECT_TRUE(client->ReadNetState(SnapshotContext(), r));
              ++statesRead;
              got = got || sent == frame;
            }
            clientPeer->ReleasePacket(p);
          }
          return got;
        },
        40);
    client->Think();
  };

  // Eight seconds in quarter-second frames: the seven steps are done after six.
  for (u32 i = 0; i < 32; ++i) {
    step(0.25f);
    EXPECT_LE(client->spreadCount, server->spreadCount) << "a replica is never ahead";
  }
  EXPECT_GT(statesRead, 10u);
  ASSERT_EQ(server->spreadCount, 7u);
  // States keep coming; once one gets through, the replica holds the full count and the clusters match.
  for (u32 i = 0; i < 40 && (client->spreadCount != 7u || client->placedCount != 7u); ++i) step(0.05f);
  EXPECT_EQ(client->spreadCount, 7u);
  EXPECT_FLOAT_EQ(client->radiusScale, 1.5f);
  EXPECT_TRUE(client->colourVariant);
  ASSERT_EQ(client->SpreadPoints().Size(), server->SpreadPoints().Size());
  EXPECT_LT(server->SpreadPoints().Size(), 7u) << "the wall or the drop left a gap";
  for (u32 i = 0; i < server->SpreadPoints().Size(); ++i) {
    EXPECT_NEAR(client->SpreadPoints()[i].position.x, server->SpreadPoints()[i].position.x, 1e-4f) << i;
    EXPECT_NEAR(client->SpreadPoints()[i].position.y, server->SpreadPoints()[i].position.y, 1e-4f) << i;
    EXPECT_NEAR(client->SpreadPoints()[i].position.z, server->SpreadPoints()[i].position.z, 1e-4f) << i;
  }
  EXPECT_TRUE(client->Targets().empty()) << "a replica ticks nobody";
  client->m_stateFlags &= ~ENTITY_REPLICA;
}

}  // namespace
}  // namespace Game_Projectile_AreaLoopback_test
