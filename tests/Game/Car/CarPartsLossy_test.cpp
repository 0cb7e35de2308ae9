// A server's tree of twelve parts and a client's copies over two peers on 127.0.0.1, through a relay
// that drops a fifth of the datagrams and reorders some: each snapshot carries the parts' battle
// channels in a shuffled order, the client finds parents by network id and builds the same tree; a
// middle part's death blow on the server goes out as message 185 and plays on the client's copy of
// that part only.
#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "../Network/FakeNetworkSystem.h"
#include "CarTestSupport.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/BlastDamage.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

namespace Game_Car_CarPartsLossy_test {
namespace carpartslossy_test {
using namespace RelNetTest;
using car_test::CarFixture;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u32 kParts = 12;

struct NoBlasts final : BlastServices {
  u32 blasts = 0;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams&) override { ++blasts; }
};

std::vector<CarPart*> s_played;

class CarPartsLossy : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_context.lookup.find = [](void* ctx, u32 id) -> EngineEntity* {
      auto& ids = *static_cast<std::map<u32, EngineEntity*>*>(ctx);
      auto it = ids.find(id);
      return it == ids.end() ? nullptr : it->second;
    };
    m_context.lookup.context = &m_clientIds;
    BlastServices::Set(&m_blasts);
    s_played.clear();
    CarPartDeathHooks().playEffect = [](CarPart& part, const Vec3&) { s_played.push_back(&part); };
  }
  void TearDown() override {
    BlastServices::Set(nullptr);
    CarPartDeathHooks() = CarPartDeathHookTable();
    CarPartNetBlocks() = CarPartNetBlockHooks();
    CarFixture::TearDown();
  }
  CarPart* Part(u32 networkId, std::map<u32, EngineEntity*>& ids, const Vec3& at) {
    CarPart* p = AsCarPart(Make("Decor", At(at), nullptr));
    EXPECT_NE(p, nullptr);
    p->m_networkId = networkId;
    ids[networkId] = p;
    return p;
  }
  std::map<u32, EngineEntity*> m_serverIds, m_clientIds;
  SnapshotContext m_context;
  NoBlasts m_blasts;
};

TEST_F(CarPartsLossy, ATwelvePartTreeComesThroughLossAndAKilledPartsBlowFollows) {
  // Server: part i hangs on part (i - 1) / 2, ids 300 + i; the client has its copies loose.
  std::vector<CarPart*> server, client;
  for (u32 i = 0; i < kParts; ++i) server.push_back(Part(300 + i, m_serverIds, Vec3(static_cast<f32>(i), 3, 0)));
  for (u32 i = 1; i < kParts; ++i) {
    ASSERT_TRUE(server[(i - 1) / 2]->AttachChild(server[i], 0));
    server[i]->m_orientationIndex = static_cast<i32>(i);
    Transform t;
    t.position = Vec3(0, 0.25f * static_cast<f32>(i), 0);
    t.rotation = Quat::FromMatrix(PartOrientationTable::Get(static_cast<i32>(i)));
    ASSERT_TRUE(server[i]->SetLocalTransform(t));
  }
  for (u32 i = 0; i < kParts; ++i) client.push_back(Part(300 + i, m_clientIds, Vec3(static_cast<f32>(i), 9, 0)));
  CarPart* middle = server[2];
  middle->m_deathBlastDamage = 50.0f;
  middle->m_deathBlastRadius = 2.0f;

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 6262);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid();

  FakeNetworkSystem net(true);
  u32 snapshotsRead = 0, blowsRead = 0;
  auto pump = [&] {
    while (PeerPacket* p = clientPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kSnapshot) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        for (u32 k = 0; k < kParts; ++k) {
          const u8 index = in.ReadU8Value();
          ASSERT_TRUE(in.m_lastReadOK && index < kParts);
          ::BitStream copy;
          BitStreamDelta r(nullptr, &copy, nullptr, &in);
          SnapshotContext c = m_context;
          c.channel = 0;
          EXPECT_TRUE(client[index]->ReadNetState(c, r) && !r.failed);
        }
        ++snapshotsRead;
      } else if (p->length > 1 && p->data[0] == CarPartDeathMessage::kId) {
        // The client's reader, resolving the id as this client's lookup does (the server's parts
        // share the process).
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        const i32 id = in.ReadCompactIndex();
        auto it = m_clientIds.find(static_cast<u32>(id));
        ASSERT_NE(it, m_clientIds.end());
        net.server = false;
        AsCarPart(it->second)->PlayDeathBlast();
        net.server = true;
        ++blowsRead;
      }
      clientPeer->ReleasePacket(p);
    }
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
  };
  std::mt19937 order(77);
  std::vector<u32> indices(kParts);
  auto snapshot = [&] {
    for (u32 i = 0; i < kParts; ++i) indices[i] = i;
    std::shuffle(indices.begin(), indices.end(), order);
    ::BitStream out;
    out.WriteU8(kSnapshot);
    for (u32 i : indices) {
      out.WriteU8(static_cast<u8>(i));
      ::BitStream copy;
      BitStreamDelta w(nullptr, &copy, &out, nullptr);
      SnapshotContext c;
      c.channel = 0;
      server[i]->WriteNetState(c, w);
      EXPECT_FALSE(w.failed);
    }
    serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High, DeliveryMode::UnreliableSequenced, 1,
                     PeerTarget(toClient), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pump();
  };
  auto sameTree = [&] {
    for (u32 i = 1; i < kParts; ++i)
      if (client[i]->Parent() != client[(i - 1) / 2]) return false;
    return true;
  };
  bool same = false;
  for (u32 frame = 0; frame < 400 && !same; ++frame) {
    snapshot();
    same = snapshotsRead >= 3 && sameTree();
  }
  ASSERT_TRUE(same) << snapshotsRead << " snapshots read";
  for (u32 i = 1; i < kParts; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(client[i]->m_orientationIndex, static_cast<i32>(i));
    EXPECT_NEAR(client[i]->GetLocalTransform().position.y, 0.25f * static_cast<f32>(i), 1e-3f);
  }
  EXPECT_EQ(client[0]->Parent(), nullptr);

  // The middle part dies on the server: its blow blasts once and is broadcast reliably.
  Car* car = MakeCar(Vec3(0, 0.3f, 20));
  ASSERT_NE(car, nullptr);
  const DamageInfo hit(car, car, 500.0f, 0);
  middle->EmitDeathBlow(*car, hit);
  EXPECT_EQ(m_blasts.blasts, 1u);
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].reliability, kNetReliableOrdered);
  EXPECT_EQ(net.sent[0].client, -1);
  serverPeer->Send(net.sent[0].bytes.data(), static_cast<int>(net.sent[0].bytes.size()), SendPriority::High,
                   DeliveryMode::ReliableOrdered, 0, PeerTarget(toClient), false);
  s_played.clear();
  for (u32 frame = 0; frame < 400 && blowsRead == 0; ++frame) snapshot();
  EXPECT_EQ(blowsRead, 1u);
  ASSERT_EQ(s_played.size(), 1u);
  EXPECT_EQ(s_played[0], client[2]);
  EXPECT_EQ(net.sent.size(), 1u);  // the client's copy plays the blast and sends nothing
  EXPECT_GT(relay.Dropped(), 0u);
  // A second blow of the same life does not happen.
  middle->EmitDeathBlow(*car, hit);
  EXPECT_EQ(m_blasts.blasts, 1u);
}

}  // namespace carpartslossy_test
}  // namespace Game_Car_CarPartsLossy_test
