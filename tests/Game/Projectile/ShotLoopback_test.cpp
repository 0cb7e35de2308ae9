// A server shell and its client replica over two peers on 127.0.0.1, through a relay that drops a fifth
// of the datagrams: a shell flies 200 m on the server through three parts into a wall, its net state
// reaching the client's replica each frame it gets through; the replica matches every state it gets,
// extrapolates across the lost ones, hears of the hit in the hit message and hides for 0.2 s where it
// meets the wall itself.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"

namespace Game_Projectile_ShotLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr f32 kWallZ = -200.0f;

std::vector<std::vector<u8>> g_hitMessages;

struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

class ShotLoopback : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    PhysicsWorldFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    EntityDefEntry entry;
    entry.nameId = NameTable::Intern(StringView("loop_shell"));
    entry.classRecord = &Projectile::s_class;
    defs.AddDefinitions(&entry, 1);
    shotDef.classRecord = &Projectile::s_class;
    shotDef.nameId = entry.nameId;
    shotDef.index = defs.At(0)->index;
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    BlastServices::Set(&blasts);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);
    g_hitMessages.clear();
    // The server describes each hit in the hit message.
    ProjectileEvents().presentHit = [](u32, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast) {
      ::BitStream s;
      HitEventMessage::WriteHit(s, e, hit, blast, false, false);
      g_hitMessages.emplace_back(s.data, s.data + s.BytesUsed());
    };
    // The client's level: a wall across the flight at 200 m.
    ProjectileWorld().replicaWallRay = [](EntityWorld&, const Vec3& from, const Vec3& to, Vec3* at) {
      if (!(from.z > kWallZ && to.z <= kWallZ)) return false;
      const f32 t = (from.z - kWallZ) / (from.z - to.z);
      *at = from + (to - from) * t;
      return true;
    };
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    ProjectileEvents() = ProjectileEventHookTable{};
    ProjectileWorld().replicaWallRay = nullptr;
    BlastServices::Set(nullptr);
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    EntityDefTable::Install(nullptr);
    ProjectileList::Clear();
    PhysicsWorldFixture::TearDown();
    defs.Clear();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  EngineEntity* Part(const char* name, f32 z, f32 health) {
    EngineEntity* e = Entity(name, Vec3(0, 0, z));
    const ShapeDesc d = Box(Vec3(2, 2, 0.5f));
    Body(e, Vec3(0, 0, z), &d, 1);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(2);
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.maxHealth = h->resists.health = health;
    }
    return e;
  }
  Projectile* Shell(EntityWorld& w, bool replica) {
    Transform t = Transform::Identity();
    Projectile* p = AsProjectile(w.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr, t,
                                                            0, nullptr, false));
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    if (replica) {
      p->m_stateFlags |= ENTITY_REPLICA;
      p->SetOwner(kNoEntityHandle);
    } else {
      p->SetOwner(Entity("owner", Vec3(0, 50, 0))->Handle());
    }
    p->SetRelationshipGroup(1);
    p->params.damage = 100.0f;
    p->params.projectile_speed = 200.0f;
    p->params.optimal_range = p->params.max_range = 1000.0f;
    p->params.penetration_limit_add = 1.0f;  // only an exhausted pool stops it
    p->params.blast_radius = 4.0f;
    p->params.blast_damage = 50.0f;
    p->params.blast_optimal_range = p->params.blast_max_range = 1000.0f;
    p->projectileRadius = 0.0f;
    p->expiryTime = g_FrameTimer.gameTime + 5.0;
    return p;
  }
  EntityDefTable defs;
  EntityDef shotDef;
  std::unique_ptr<WorldBodyMaker> maker;
  RecordingBlasts blasts;
  RelationshipTable table;
};

TEST_F(ShotLoopback, AShellFliesThroughThreePartsAndTheReplicaFollowsAndHidesAtTheWall) {
  EngineEntity* parts[] = {Part("a", -50.5f, 10.0f), Part("b", -100.5f, 10.0f), Part("c", -150.5f, 10.0f)};
  Part("wall", kWallZ - 0.5f, 0.0f);
  Projectile* server = Shell(world, false);
  Projectile* client = Shell(world, true);
  ASSERT_TRUE(server && client);

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  LossRelay relay(PortOf(*serverPeer), rates, 4711);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID clientGuid = clientPeer->GetMyGuid();
  EntityDefTable::Install(&defs);

  u32 statesRead = 0, framesLost = 0, hitsRead = 0;
  HitEventMessage::Decoded hit;
  u32 frame = 0;
  f64 hiddenAt = -1.0;  // when the replica met its wall
  // One frame: the server steps and sends its state (unreliable) and any hit message (reliable); the
  // client takes what arrives within the frame's wait, then steps its replica.
  auto step = [&](f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    const size_t hitsBefore = g_hitMessages.size();
    const bool flying = !server->IsRemoved();
    if (flying) {
      server->Think();
      ++frame;
    }
    for (size_t i = hitsBefore; i < g_hitMessages.size(); ++i)
      serverPeer->Send(g_hitMessages[i].data(), static_cast<int>(g_hitMessages[i].size()), SendPriority::High,
                       DeliveryMode::ReliableOrdered, 0, PeerTarget(clientGuid), false);
    if (flying && !server->IsRemoved()) {
      ::BitStream out, copy;
      out.WriteU8(kSnapshot);
      out.WriteUInt32(frame);
      BitStreamDelta w(nullptr, &copy, &out, nullptr);
      server->WriteNetState(SnapshotContext(), w);
      serverPeer->Send(out.data, static_cast<int>(out.BytesUsed()), SendPriority::High,
                       DeliveryMode::UnreliableSequenced, 1, PeerTarget(clientGuid), false);
    }
    bool gotState = false;
    WaitFor(
        [&] {
          while (PeerPacket* p = clientPeer->Receive()) {
            ::BitStream in(p->data, p->length);
            in.readOffset = 8;
            if (p->length > 1 && p->data[0] == kSnapshot) {
              const u32 sent = in.ReadUInt32Value();
              ::BitStream copy;
              BitStreamDelta r(nullptr, &copy, nullptr, &in);
              EXPECT_TRUE(client->ReadNetState(SnapshotContext(), r));
              if (sent == frame) {
                gotState = true;
                ++statesRead;
                EXPECT_LT(Distance(client->GetTransform().position, server->GetTransform().position), 0.05f)
                    << "frame " << frame;
              }
            } else if (p->length > 1 && p->data[0] == HitEventMessage::kId) {
              EXPECT_TRUE(HitEventMessage::Read(in, 8, hit));
              ++hitsRead;
            }
            clientPeer->ReleasePacket(p);
          }
          return gotState || !flying;
        },
        40);
    if (flying && !server->IsRemoved() && !gotState) ++framesLost;
    client->Think();
    if (client->hiddenUntil != 0.0 && hiddenAt < 0.0) hiddenAt = g_FrameTimer.gameTime;
  };

  // 9.4 m a frame, so that no step ends on a face.
  for (u32 i = 0; i < 25 && !server->IsRemoved(); ++i) step(0.047f);
  ASSERT_TRUE(server->IsRemoved()) << "the wall ended the flight";
  for (EngineEntity* e : parts) EXPECT_FLOAT_EQ(HealthComponent::GetHealth(e), 0.0f) << "each part took its share";
  ASSERT_EQ(blasts.blasts.size(), 1u);
  EXPECT_NEAR(blasts.blasts[0].position.z, kWallZ, 0.05f);
  EXPECT_GT(statesRead, 5u);
  (void)framesLost;  // the relay's losses vary with timing; the replica extrapolates across them

  // The hit message arrives reliably and names the wall's hit point.
  ASSERT_TRUE(WaitFor(
      [&] {
        step(0.0f);
        return hitsRead > 0;
      },
      20000));
  EXPECT_EQ(hitsRead, 1u);
  EXPECT_FALSE(hit.blast);
  EXPECT_NEAR(hit.hit.position.z, kWallZ, 0.05f);
  EXPECT_FLOAT_EQ(hit.blastCentre.radius, 4.0f);

  // The replica, a frame ahead of the last state it got, met the wall of its own level: it waits
  // there, hidden, for 0.2 s.
  for (u32 i = 0; i < 10 && hiddenAt < 0.0; ++i) step(0.047f);
  ASSERT_GE(hiddenAt, 0.0);
  EXPECT_NEAR(client->hiddenUntil - hiddenAt, 0.2, 1e-6);
  EXPECT_NEAR(client->GetTransform().position.z, kWallZ, 0.01f);
  const f64 shownAt = client->hiddenUntil;
  while (g_FrameTimer.gameTime + 0.05 < shownAt) {
    step(0.05f);
    EXPECT_NE(client->hiddenUntil, 0.0) << "still hidden";
    EXPECT_NEAR(client->GetTransform().position.z, kWallZ, 0.01f) << "and not moving";
  }
  step(0.1f);
  EXPECT_EQ(client->hiddenUntil, 0.0) << "shown again once the 0.2 s are over";
  EXPECT_TRUE(blasts.blasts.size() == 1u) << "a replica never blasts";
}

}  // namespace
}  // namespace Game_Projectile_ShotLoopback_test
