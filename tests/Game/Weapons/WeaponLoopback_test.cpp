// A server copy and a client copy of the same weapons over two peers on 127.0.0.1, through a relay
// that drops a fifth of the datagrams: bursts of a machine gun and shots of a cooldown gun reach the
// client as shot records (reliable) and snapshot records (unreliable); the client launches copies
// with the server's ids and quantised transforms, and clip, cooldown, heat and turret converge. The
// server's "SetForceRefillActivity" reaches the client; the same call forged by the client is dropped
// by the server, and so is the alternate-mode call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "../Network/FakeNetworkSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarTestSupport.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/BallLightningComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/HomingMissileLauncher.h"
#include "Game/Network/GameMessages.h"
#include "Game/Weapons/LightningGun.h"
#include "Game/Weapons/PlayerInfoRecord.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponAltMode.h"

namespace Game_Weapons_WeaponLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kShot = MessageId::FirstUserId + 1;
constexpr u8 kNamedCall = 164;

const char* const kLoopDefs = R"(
Def.MachineGun = { class = "Weapon", fire_rate = 600, ammo = 300, clip_capacity = 30, one_ammo_is_clip = false,
                   ammo_refill_time = 0.5, heat_inc = 3, heat_max = 100, heat_dec = 20, rot_speed = 90,
                   innate_ai = true }
Def.CannonGun = { class = "Weapon", fire_rate = 60, ammo = 20, shooting_cooldown = 1.5, heat_inc = 10,
                  heat_max = 100, heat_dec = 5, recoil_impulse = 500, rot_speed = 45, innate_ai = true,
                  alt_mode_modifiers = { { fire_rate_mul = 1 } } }
Def.LoopBall = { class = "LoopBallEntity", ball_lightning_merge_range = 2, ball_lightning_merge_distance = 0 }
Def.LoopAnchor = { class = "LoopBallEntity" }
Def.LoopHarpoon = { class = "HarpoonGun", ammo = 10, fire_rate = 600, shooting_cooldown = 1 }
Def.LoopRope = { class = "CarPart" }
Def.LoopZapper = { class = "LightningGun", fire_rate = 120, ammo = 1000, damage = 1, cone_height = 30, cone_angle = 30 }
Def.LoopLauncher = { class = "HomingMissileLauncher", ammo = 10, lock_angle = 30 }
Def.LoopTarget = { class = "CarPart", damageable = true }
Def.LoopHowitzer = { class = "ArtilleryWeapon", charging_time = 1, direct_fire_mode_charge_limit = 0.3, burst_size = 3,
                     direct_burst_size = 1, fire_rate = 600, ammo = 10, zero_pitch = 10, min_pitch = 10,
                     max_pitch = 60, intermediate_min_pitch = 20 }
)";

// A projectile stand-in that answers its owner.
class LoopBallEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  LoopBallEntity() { SetClass(&s_class); }
  EntityHandle GetOwnerHandle() const override { return owner; }
  EntityHandle owner = kNoEntityHandle;
};
DURN_RTTI_CLASS(LoopBallEntity, BaseEntity);

// What the projectile code saw: on the server the launches with their ids and positions, on the
// client the copies.
struct Launches {
  std::vector<i32> serverIds, clientIds;
  std::vector<Vec3> serverAt, clientAt;
  i32 nextId = 5000;
};
Launches g_launches;

u32 LaunchHook(Weapon& weapon, u32 pellets, WeaponShotRecord& shot) {
  if (!weapon.IsReplica()) {
    for (u32 i = 0; i < pellets && i < kWeaponMaxShotProjectiles; ++i) {
      WeaponShotProjectile& p = shot.projectiles[i];
      p.networkId = g_launches.nextId++;
      p.position = Vec3(weapon.GetTransform().position.x + 0.25f * static_cast<f32>(i), 3.0f, -7.5f);
      g_launches.serverIds.push_back(p.networkId);
      g_launches.serverAt.push_back(p.position);
    }
    return pellets;
  }
  for (u32 i = 0; i < shot.count; ++i) {
    g_launches.clientIds.push_back(shot.projectiles[i].networkId);
    g_launches.clientAt.push_back(shot.projectiles[i].position);
  }
  return shot.count;
}

class WeaponLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Rtti::RegisterClass(&LoopBallEntity::s_class);
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLoopDefs);
    StartYard();
    g_launches = Launches{};
    GetWeaponServices().launchProjectiles = &LaunchHook;
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    m_numbered.clear();
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  std::vector<EngineEntity*> m_numbered;
  Weapon* NetGun(const char* def, u32 networkId, bool replica, Car* car = nullptr) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    if (!w) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(w));
    }
    // Both copies live in this one world, each under its own id in the network-id list.
    // The list takes a given id as a client does.
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(w, networkId, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(w);
    if (replica) w->m_stateFlags |= ENTITY_REPLICA;
    return w;
  }
};

std::vector<u8> Snapshot(Weapon& a, Weapon& b) {
  ::BitStream out, copy;
  out.WriteU8(kSnapshot);
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  a.WriteNetState(context, w);
  b.WriteNetState(context, w);
  return std::vector<u8>(out.data, out.data + out.BytesUsed());
}

TEST_F(WeaponLoopback, BurstsConvergeAndCallsAreOneWay) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Weapon* gunS = NetGun("MachineGun", 901, false, car);
  Weapon* cannonS = NetGun("CannonGun", 902, false, car);
  ASSERT_TRUE(gunS && cannonS && gunS->Parent() == car && cannonS->Parent() == car);
  // The client's copy of the car, in the same place (without a body of its own).
  Car* carC = MakeCar(Vec3(0, 1, 0), false, false);
  Weapon* gunC = NetGun("MachineGun", 911, true, carC);
  Weapon* cannonC = NetGun("CannonGun", 912, true, carC);
  ASSERT_TRUE(gunC && cannonC);

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 4242);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid(), toServer = serverPeer->GetMyGuid();

  auto sendShot = [&](u8 which, Weapon& w) {
    ::BitStream m;
    m.WriteU8(kShot);
    m.WriteU8(which);
    WriteWeaponShotRecord(w.LastShot(), w.Params().recoilImpulse != 0.0f, m);
    serverPeer->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(toClient), false);
  };
  u32 snapshotsRead = 0, shotsRead = 0, forgedHandled = 0;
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
        context.clientSlot = 32;
        ::BitStream copy;
        BitStreamDelta r(nullptr, &copy, nullptr, &in);
        EXPECT_TRUE(gunC->ReadNetState(context, r) && cannonC->ReadNetState(context, r));
        ++snapshotsRead;
      } else if (p->length > 2 && p->data[0] == kShot) {
        const u8 which = p->data[1];
        in.readOffset = 16;
        (which == 0 ? gunC : cannonC)->OnEntityNotification(0, in);
        ++shotsRead;
      } else if (p->length > 1 && p->data[0] == kNamedCall) {
        EXPECT_TRUE(GameRpcManager::ClientReceive(in));
      }
      clientPeer->ReleasePacket(p);
    }
  };
  u32 frame = 0;
  auto tick = [&](bool firing) {
    g_FrameTimer.gameDelta = 1.0f / 30.0f;
    ++g_FrameTimer.frameCounter;
    g_FrameTimer.gameTime += 1.0 / 30.0;
    GameLogic::Update(1.0f / 30.0f);
    g_FrameTimer.gameDelta = 0.0f;
    gunS->SetTrigger(firing);
    const u32 before = gunS->ShotsFired();
    gunS->AutomaticFireStep(1.0f / 30.0f);
    if (gunS->ShotsFired() != before) sendShot(0, *gunS);
    if (firing && frame % 20 == 0 && !cannonS->IsCoolingDown() && cannonS->Ammo().Consume()) {
      cannonS->Fire(0, 0, 1);
      sendShot(1, *cannonS);
    }
    ++frame;
    const std::vector<u8> bytes = Snapshot(*gunS, *cannonS);
    serverPeer->Send(bytes.data(), static_cast<int>(bytes.size()), SendPriority::High,
                     DeliveryMode::UnreliableSequenced, 1, PeerTarget(toClient), false);
    pump();
  };

  // Three bursts of a second with pauses, the turrets turning toward an enemy off to the side that
  // the server's weapon AI finds (the copies have no AI of their own).
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  ASSERT_TRUE(car->SetRelationshipGroup(1));
  car->EnableAiThink(true);
  Car* enemy = MakeCar(Vec3(30, 1, -40), false, false);
  ASSERT_NE(enemy, nullptr);
  enemy->SetRelationshipGroup(2);
  AggroTargetComponentType::GetOrAdd(enemy);
  for (int burst = 0; burst < 3; ++burst) {
    for (int i = 0; i < 30; ++i) tick(true);
    for (int i = 0; i < 15; ++i) tick(false);
  }
  ASSERT_GT(gunS->ShotsFired(), 0u);
  ASSERT_GT(cannonS->ShotsFired(), 1u);
  // Settle: every reliable shot record arrives, and later snapshots bring the state over.
  ASSERT_TRUE(WaitFor(
      [&] {
        tick(false);
        return gunC->ShotsFired() == gunS->ShotsFired() && cannonC->ShotsFired() == cannonS->ShotsFired() &&
               g_launches.clientIds.size() == g_launches.serverIds.size();
      },
      20000));
  // The server's clocks come to rest (clip refilled, heat and cooldown run out); the snapshots then
  // bring the client copies to the same state through the loss.
  EXPECT_TRUE(WaitFor(
      [&] {
        tick(false);
        return !gunS->IsRefilling() && gunS->GetHeat() == 0.0f && cannonS->GetHeat() == 0.0f &&
               !cannonS->IsCoolingDown() && gunC->Ammo().clip == gunS->Ammo().clip &&
               gunC->Ammo().count == gunS->Ammo().count && gunC->GetHeat() == 0.0f && !cannonC->IsCoolingDown() &&
               std::fabs(gunC->TurretYaw() - gunS->TurretYaw()) < 0.1f;
      },
      30000));

  EXPECT_EQ(g_launches.clientIds, g_launches.serverIds);
  for (size_t i = 0; i < g_launches.serverAt.size(); ++i) {
    const Vec3 q = ShortVec3::Unpack(ShortVec3::Pack(g_launches.serverAt[i]));
    EXPECT_EQ(g_launches.clientAt[i].x, q.x);
    EXPECT_EQ(g_launches.clientAt[i].z, q.z);
  }
  EXPECT_EQ(gunC->Ammo().clip, gunS->Ammo().clip);
  EXPECT_EQ(gunC->Ammo().count, gunS->Ammo().count);
  EXPECT_EQ(gunC->IsRefilling(), gunS->IsRefilling());
  EXPECT_NEAR(cannonC->Cooldown().fraction, cannonS->Cooldown().fraction, 1.0f / 255.0f + 0.05f);
  EXPECT_NEAR(gunC->GetHeat(), gunS->GetHeat(), 1.0f);
  EXPECT_NEAR(cannonC->GetHeat(), cannonS->GetHeat(), 1.0f);
  EXPECT_NEAR(gunC->TurretYaw(), gunS->TurretYaw(), 0.1f);
  EXPECT_NEAR(gunC->TurretPitch(), gunS->TurretPitch(), 0.1f);
  EXPECT_NE(gunS->TurretYaw(), 0.0f);  // the turret did turn
  EXPECT_EQ(gunS->AiTarget(), enemy->Handle());
  EXPECT_EQ(cannonS->AiTarget(), enemy->Handle());
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 0u);
  EXPECT_GE(shotsRead, gunS->ShotsFired());

  // The server's call reaches the client's copy; the same call sent by the client is dropped.
  ::BitStream call;
  WriteSetForceRefillActivity(call, cannonC->NetworkId(), 77);
  serverPeer->Send(call.data, static_cast<int>(call.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                   PeerTarget(toClient), false);
  ::BitStream forged;
  WriteSetForceRefillActivity(forged, cannonS->NetworkId(), 99);
  clientPeer->Send(forged.data, static_cast<int>(forged.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered,
                   0, PeerTarget(toServer), false);
  ASSERT_TRUE(WaitFor(
      [&] {
        pump();
        return cannonC->ForceRefillValue() == 77;
      },
      20000));
  for (int i = 0; i < 30; ++i) pump();
  EXPECT_EQ(cannonS->ForceRefillValue(), 0u);
  EXPECT_EQ(forgedHandled, 0u);

  // The alternate-mode call likewise: the client's copy (a battle client's view) switches, the
  // client's forgery changes nothing on the server.
  const auto savedView = Gameplay().remoteView;
  Gameplay().remoteView = [] { return true; };
  ::BitStream modeCall;
  WriteEmitSwitchFireMode(modeCall, cannonC->NetworkId(), 1);
  serverPeer->Send(modeCall.data, static_cast<int>(modeCall.BytesUsed()), SendPriority::High,
                   DeliveryMode::ReliableOrdered, 0, PeerTarget(toClient), false);
  ::BitStream forgedMode;
  WriteEmitSwitchFireMode(forgedMode, cannonS->NetworkId(), 1);
  clientPeer->Send(forgedMode.data, static_cast<int>(forgedMode.BytesUsed()), SendPriority::High,
                   DeliveryMode::ReliableOrdered, 0, PeerTarget(toServer), false);
  const bool switched = WaitFor(
      [&] {
        pump();
        return cannonC->AltModes().activeMode == 1;
      },
      20000);
  for (int i = 0; i < 30; ++i) pump();
  Gameplay().remoteView = savedView;
  EXPECT_TRUE(switched);
  EXPECT_EQ(cannonS->AltModes().activeMode, 0);
  EXPECT_EQ(forgedHandled, 0u);
}

// One server-to-client link through the lossy relay: snapshots of one weapon go unreliable, shot
// records reliable; the client copy reads them as they arrive.
struct Link {
  std::unique_ptr<RelPeer> server, client;
  std::unique_ptr<LossRelay> relay;
  Collected cc, sc;
  RelNetGUID toClient;
  LightningGun* hitsCopy = nullptr;  // the copy that reads message 199
  bool Open() {
    server = StartPeer(2, 2);
    client = StartPeer(1, 0);
    LossRelay::Rates rates;
    rates.drop = 0.20;
    rates.reorder = 0.05;
    relay = std::make_unique<LossRelay>(PortOf(*server), rates, 777);
    if (client->Connect("127.0.0.1", relay->FrontPort(), nullptr, 0, nullptr, 0, 30, 100) != ConnectResult::Started)
      return false;
    if (!PumpUntil(*client, cc, *server, sc,
                   [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000))
      return false;
    toClient = client->GetMyGuid();
    return true;
  }
  void Send(const ::BitStream& m, bool reliable) {
    server->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High,
                 reliable ? DeliveryMode::ReliableOrdered : DeliveryMode::UnreliableSequenced, reliable ? 0 : 1,
                 PeerTarget(toClient), false);
  }
  void SendSnapshot(Weapon& w) {
    ::BitStream out, copy;
    out.WriteU8(kSnapshot);
    BitStreamDelta d(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.clientSlot = 32;
    w.WriteNetState(context, d);
    Send(out, false);
  }
  void SendShot(Weapon& w) {
    ::BitStream m;
    m.WriteU8(kShot);
    m.WriteU8(0);
    WriteWeaponShotRecord(w.LastShot(), w.Params().recoilImpulse != 0.0f, m);
    Send(m, true);
  }
  // What reached the client: snapshots into `copy`, shot records to its notification 0; `afterRead`
  // sees the copy after each snapshot (several may arrive in one pump when the machine is busy).
  u32 Pump(Weapon& copy, const std::function<void()>& afterRead = {}) {
    u32 read = 0;
    while (PeerPacket* p = server->Receive()) server->ReleasePacket(p);
    while (PeerPacket* p = client->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        SnapshotContext context;
        context.clientSlot = 32;
        context.serverTime = g_FrameTimer.gameTime;
        ::BitStream c;
        BitStreamDelta r(nullptr, &c, nullptr, &in);
        EXPECT_TRUE(copy.ReadNetState(context, r));
        if (afterRead) afterRead();
        ++read;
      } else if (p->length > 1 && p->data[0] == LightningGun::kHitsMessage && hitsCopy) {
        in.ReadCompactIndex();  // the server gun's id: this one world holds the copy under its own
        LightningGun::ReadHits(in, hitsCopy);
      } else if (p->length > 2 && p->data[0] == kShot) {
        in.readOffset = 16;
        copy.OnEntityNotification(0, in);
      }
      client->ReleasePacket(p);
    }
    return read;
  }
};

void Step() {
  g_FrameTimer.gameDelta = 1.0f / 30.0f;
  ++g_FrameTimer.frameCounter;
  g_FrameTimer.gameTime += 1.0 / 30.0;
  GameLogic::Update(1.0f / 30.0f);
  g_FrameTimer.gameDelta = 0.0f;
}

// A harpoon's rope reaches the client copy as the rope's id through the loss, and so does its release.
TEST_F(WeaponLoopback, RopeReplicates) {
  GetWeaponServices().releaseRope = [](EngineEntity& rope, bool, bool) { rope.Remove(); };
  Car* car = MakeCar(Vec3(0, 1, 0));
  Car* carC = MakeCar(Vec3(0, 1, 0), false, false);
  auto* gunS = static_cast<HarpoonGun*>(NetGun("LoopHarpoon", 921, false, car));
  auto* gunC = static_cast<HarpoonGun*>(NetGun("LoopHarpoon", 922, true, carC));
  ASSERT_TRUE(gunS && gunC && gunS->IsA(HarpoonGun::s_class) && gunC->IsA(HarpoonGun::s_class));
  EngineEntity* rope = Make("LoopRope", At(Vec3(0, 1, 5)), nullptr);
  ASSERT_NE(rope, nullptr);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(rope, 931, 0);
  EngineFlags::SetBattleClient(wasClient);
  Link link;
  ASSERT_TRUE(link.Open());
  gunS->AttachRope(rope);
  ASSERT_TRUE(gunS->RopeAttached());
  ASSERT_TRUE(WaitFor(
      [&] {
        Step();
        link.SendSnapshot(*gunS);
        link.Pump(*gunC);
        return gunC->RopeAttached() && gunC->GetRope() == rope;
      },
      20000));
  // The press lets the rope go; the copy hears it from the next records that arrive.
  EXPECT_TRUE(gunS->OnTriggerPressed());
  ASSERT_TRUE(WaitFor(
      [&] {
        Step();
        link.SendSnapshot(*gunS);
        link.Pump(*gunC);
        return !gunS->RopeAttached() && !gunC->RopeAttached() && gunC->GetRope() == nullptr;
      },
      20000));
  EXPECT_TRUE(rope->IsRemoved()) << "the release removes the rope";
}

// A full charge at 30 degrees fires a burst of three; the client copy sees the charge on the way and
// launches the three copies with the server's ids through the loss.
TEST_F(WeaponLoopback, ArtilleryBurstReplicates) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  Car* carC = MakeCar(Vec3(0, 1, 0), false, false);
  auto* gunS = static_cast<ArtilleryWeapon*>(NetGun("LoopHowitzer", 941, false, car));
  auto* gunC = static_cast<ArtilleryWeapon*>(NetGun("LoopHowitzer", 942, true, carC));
  ASSERT_TRUE(gunS && gunC && gunS->IsA(ArtilleryWeapon::s_class) && gunC->IsA(ArtilleryWeapon::s_class));
  gunS->BuildRangeModel(50.0f, -9.81f);
  Link link;
  ASSERT_TRUE(link.Open());
  bool clientSawCharge = false;
  u32 sent = 0;
  const auto frame = [&] {
    Step();
    gunS->StepFiring(1.0f / 30.0f);
    for (; sent < gunS->ShotsFired(); ++sent) link.SendShot(*gunS);
    link.SendSnapshot(*gunS);
    link.Pump(*gunC, [&] { clientSawCharge = clientSawCharge || (gunC->IsAiming() && gunC->IsCharging()); });
  };
  gunS->SetTrigger(true);
  for (int i = 0; i < 40; ++i) frame();
  gunS->SetTurretAngles(0.0f, 30.0f);
  gunS->SetTrigger(false);
  for (int i = 0; i < 30; ++i) frame();
  ASSERT_EQ(gunS->ShotsFired(), 3u) << "an artillery burst";
  ASSERT_TRUE(WaitFor(
      [&] {
        frame();
        return gunC->ShotsFired() == 3u && g_launches.clientIds.size() == 3u;
      },
      20000));
  EXPECT_EQ(g_launches.clientIds, g_launches.serverIds);
  EXPECT_TRUE(clientSawCharge);
  EXPECT_TRUE(WaitFor(
      [&] {
        frame();
        return !gunC->IsCharging() && !gunC->IsAiming();
      },
      20000));
}

// Two balls of one owner merge on the server into one projectile; the server's call crosses the loss
// and the client spawns the same projectile under the server's id from its copy of the first ball.
struct MergeSpawns {
  std::vector<u32> server, client;  // the merged projectiles' network ids
  std::vector<f32> serverContact, clientContact;
  std::vector<EngineEntity*> made;
  std::function<EngineEntity*(const Vec3&)> make;  // the server's projectile
};
MergeSpawns g_merges;

TEST_F(WeaponLoopback, BallMergeSpawnsOneShotOnBothSides) {
  g_merges = MergeSpawns{};
  g_merges.make = [this](const Vec3& p) { return Make("LoopAnchor", At(p), nullptr); };
  const auto previousView = Gameplay().remoteView;
  Gameplay().remoteView = [] { return false; };
  GetWeaponServices().spawnMergedProjectile = [](EngineEntity& ball, const BallLightningPayload& p, u32, i32,
                                                 const Transform& at, u32 id) -> EngineEntity* {
    if (Gameplay().remoteView()) {
      g_merges.client.push_back(id);
      g_merges.clientContact.push_back(p.shot[0]);
      return &ball;
    }
    // The server's projectile takes the next free id.
    EngineEntity* e = g_merges.make(at.position);
    if (!e) return nullptr;
    const bool was = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, 960, 0);
    EngineFlags::SetBattleClient(was);
    g_merges.server.push_back(e->NetworkId());
    g_merges.serverContact.push_back(p.shot[0]);
    g_merges.made.push_back(e);
    return e;
  };
  const auto ball = [&](const Vec3& at, u32 networkId, f32 contact, bool replica) -> BallLightningComponent* {
    EngineEntity* made = Make("LoopBall", At(at), nullptr);
    EngineEntity* anchor = Make("LoopAnchor", At(at + Vec3(0, 0, 1)), nullptr);
    if (!made || !made->IsA(LoopBallEntity::s_class) || !anchor) return nullptr;
    static_cast<LoopBallEntity*>(made)->owner = 7;
    const bool was = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(made, networkId, 0);
    EngineFlags::SetBattleClient(was);
    if (replica) made->m_stateFlags |= ENTITY_REPLICA;
    BallLightningComponent* c = BallLightningComponent::GetOrAdd(made);
    if (!c) return nullptr;
    c->anchor = Game::MakeEntityReference(anchor);
    c->payload.projectileDef = NameTable::Intern("Merged");
    c->payload.shot[0] = contact;
    c->direction = Vec3(1, 0, 0);
    return c;
  };
  Link link;
  ASSERT_TRUE(link.Open());
  FakeNetworkSystem net(true);
  BallLightningComponent* a = ball(Vec3(0, 2, 0), 951, 2.0f, false);
  BallLightningComponent* b = ball(Vec3(3, 2, 0), 952, 4.0f, false);
  ASSERT_TRUE(a && b);
  EngineEntity* ea = a->entity;
  EngineEntity* eb = b->entity;
  GameLogic::MainWorld()->UpdateStorages(1.0f / 30.0f);
  ASSERT_EQ(g_merges.server.size(), 1u) << "one merged projectile on the server";
  EXPECT_FLOAT_EQ(g_merges.serverContact[0], 3.0f);
  // Among the server's sends, one named call: the merge to every client.
  const FakeNetworkSystem::Sent* merge = nullptr;
  u32 calls = 0;
  for (const FakeNetworkSystem::Sent& sent : net.sent)
    if (!sent.bytes.empty() && sent.bytes[0] == NamedCallSend::kMessageId) merge = &sent, ++calls;
  ASSERT_EQ(calls, 1u);
  EXPECT_EQ(merge->client, -1);
  // The server's side leaves the shared id list before the client's copies take the same ids.
  GameLogic::MainWorld()->UpdateStorages(1.0f / 30.0f);
  EXPECT_TRUE(ea->IsRemoved() && eb->IsRemoved());
  EXPECT_EQ(g_merges.server.size(), 1u);
  const auto unlist = [](EngineEntity* e) {
    if (e->NetworkId() != kNoNetworkId && EntityList::GetByNetworkId(e->NetworkId()) == e) EntityList::Remove(e);
  };
  unlist(ea);
  unlist(eb);
  for (EngineEntity* e : g_merges.made) unlist(e);
  BallLightningComponent* copy = ball(Vec3(0, 2, 0), 951, 2.0f, true);
  ASSERT_NE(copy, nullptr);
  m_numbered.push_back(copy->entity);
  ::BitStream call;
  call.WriteBits(merge->bytes.data(), merge->bits);
  link.Send(call, true);
  Gameplay().remoteView = [] { return true; };
  ASSERT_TRUE(WaitFor(
      [&] {
        while (PeerPacket* p = link.client->Receive()) {
          if (p->length > 1 && p->data[0] == kNamedCall) {
            ::BitStream in(p->data, p->length);
            in.readOffset = 8;
            EXPECT_TRUE(GameRpcManager::ClientReceive(in));
          }
          link.client->ReleasePacket(p);
        }
        return !g_merges.client.empty();
      },
      20000));
  Gameplay().remoteView = previousView;
  ASSERT_EQ(g_merges.client.size(), 1u) << "one shot on the client";
  EXPECT_EQ(g_merges.client[0], g_merges.server[0]) << "under the server's id";
  EXPECT_FLOAT_EQ(g_merges.clientContact[0], 2.0f) << "the copy's own values stand for the unlinked partner";
}

// A lightning gun striking two targets: one copy follows the snapshots, the other message 199 (sent
// reliably, only when the references change); both end with the server's hits.
TEST_F(WeaponLoopback, LightningHitsAgreeBySnapshotAndMessage) {
  std::vector<LightningContact>* contacts = new std::vector<LightningContact>();
  static std::vector<LightningContact>* s_contacts;
  s_contacts = contacts;
  GetWeaponServices().coneContacts = [](Weapon&, const Vec3&, const Vec3&, f32, f32, LightningContact* out, u32 max) {
    u32 n = 0;
    for (const LightningContact& c : *s_contacts)
      if (n < max) out[n++] = c;
    return n;
  };
  Car* car = MakeCar(Vec3(0, 1, 0));
  auto* gunS = AsLightningGun(NetGun("LoopZapper", 941, false, car));
  auto* bySnapshot = AsLightningGun(NetGun("LoopZapper", 942, true));
  auto* byMessage = AsLightningGun(NetGun("LoopZapper", 943, true));
  ASSERT_TRUE(gunS && bySnapshot && byMessage);
  EngineEntity* a = Make("LoopTarget", At(Vec3(2, 1, -10)), nullptr);
  EngineEntity* b = Make("LoopTarget", At(Vec3(-2, 1, -12)), nullptr);
  ASSERT_TRUE(a && b);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(a, 951, 0);
  EntityList::AddForceId(b, 952, 0);
  EngineFlags::SetBattleClient(wasClient);
  m_numbered.push_back(a);
  m_numbered.push_back(b);
  *contacts = {{a, -1}, {b, -1}};
  gunS->SetTrigger(true);
  Link link;
  ASSERT_TRUE(link.Open());
  link.hitsCopy = byMessage;
  std::vector<u8> lastSent;
  auto same = [](const LightningGun& x, const LightningGun& y) {
    if (x.Hits().size() != y.Hits().size() || x.Hits().empty()) return false;
    for (u32 i = 0; i < x.Hits().size(); ++i)
      if (x.Hits()[i].target.index != y.Hits()[i].target.index || x.Hits()[i].source.index != y.Hits()[i].source.index ||
          (x.Hits()[i].point - y.Hits()[i].point).Length() > 0.01f)
        return false;
    return true;
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        Step();
        gunS->SetTrigger(true);
        link.SendSnapshot(*gunS);
        // What the server's message path would broadcast, when the references changed.
        ::BitStream m;
        gunS->WriteHitsMessage(m);
        std::vector<u8> now(m.data, m.data + m.BytesUsed());
        if (now != lastSent) {
          link.Send(m, true);
          lastSent = now;
        }
        link.Pump(*bySnapshot);
        return gunS->Hits().size() == 2 && same(*gunS, *bySnapshot) && same(*gunS, *byMessage);
      },
      20000));
  EXPECT_EQ(byMessage->Hits()[0].target.index, 951);
  EXPECT_EQ(bySnapshot->Hits()[1].target.index, 952);
  delete contacts;
}

// A harpoon's rope and a launcher's lock reach the client as references of this level; after a level
// change the same references name nothing.
TEST_F(WeaponLoopback, RopeAndLockGoStaleAfterALevelChange) {
  GetWeaponServices().releaseRope = [](EngineEntity& rope, bool, bool) { rope.Remove(); };
  Car* car = MakeCar(Vec3(0, 1, 0));
  auto* harpoonS = static_cast<HarpoonGun*>(NetGun("LoopHarpoon", 961, false, car));
  auto* harpoonC = static_cast<HarpoonGun*>(NetGun("LoopHarpoon", 962, true));
  auto* launcherS = static_cast<HomingMissileLauncher*>(NetGun("LoopLauncher", 963, false, car));
  auto* launcherC = static_cast<HomingMissileLauncher*>(NetGun("LoopLauncher", 964, true));
  ASSERT_TRUE(harpoonS && harpoonC && launcherS && launcherC && launcherS->IsA(HomingMissileLauncher::s_class));
  Car* enemy = MakeCar(Vec3(0, 1, -30), false, false);
  EngineEntity* rope = Make("LoopRope", At(Vec3(0, 1, 5)), nullptr);
  ASSERT_TRUE(enemy && rope);
  const bool wasClient = EngineFlags::IsBattleClient();
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(rope, 971, 0);
  EntityList::AddForceId(enemy, 972, 0);
  EngineFlags::SetBattleClient(wasClient);
  m_numbered.push_back(rope);
  m_numbered.push_back(enemy);
  harpoonS->AttachRope(rope);
  launcherS->OnTargetCandidate(enemy);
  ASSERT_EQ(launcherS->GetLockedTarget(), enemy);
  // One link per copy: each copy reads only its own gun's records.
  Link ropeLink, lockLink;
  ASSERT_TRUE(ropeLink.Open() && lockLink.Open());
  ASSERT_TRUE(WaitFor(
      [&] {
        Step();
        launcherS->OnTargetCandidate(enemy);  // held against the frame's own search
        ropeLink.SendSnapshot(*harpoonS);
        ropeLink.Pump(*harpoonC);
        lockLink.SendSnapshot(*launcherS);
        lockLink.Pump(*launcherC);
        return harpoonC->GetRope() == rope && launcherC->GetLockedTarget() == enemy;
      },
      20000));
  // The next level: the network list starts over under a new serial.
  const u32 serial = EntityList::LevelSerial();
  for (EngineEntity* e : m_numbered) EntityList::Remove(e);
  m_numbered.clear();
  EntityList::Reset();
  GameRpcManager::SetLevelSerial(EntityList::LevelSerial());
  ASSERT_NE(EntityList::LevelSerial(), serial);
  EXPECT_EQ(harpoonC->GetRope(), nullptr) << "the rope's reference is of the old level";
  EXPECT_EQ(launcherC->GetLockedTarget(), nullptr) << "so is the lock";
}


// Two players leave on the server; each record reaches the client as message 178 through the loss and
// lands in its list of left players by the handler the weapons register. A record sent again (the
// init message of a rejoin) replaces the stored one.
TEST_F(WeaponLoopback, LeavingPlayersArriveAs178) {
  PlayerInfoList server;
  LeftPlayerInfos().Clear();
  PlayerInfo a;
  a.userId = 0x1122334455667788ull;
  a.leaveCode = 4;
  a.team = 2;
  a.platform = EClientPlatform::Ps5;
  a.name = String("Rusty");
  a.ruleCounters[1][6] = 77;
  PlayerInfo b = a;
  b.userId = 9;
  b.platform = EClientPlatform::XBoxSeries;
  ASSERT_TRUE(server.Add(a) && server.Add(b));
  Link link;
  ASSERT_TRUE(link.Open());
  auto sendAll = [&] {
    for (u32 i = 0; i < server.Records().Size(); ++i) {
      ::BitStream m;
      server.WriteMessage(i, m);
      link.Send(m, true);
    }
  };
  auto pump = [&] {
    while (PeerPacket* p = link.server->Receive()) link.server->ReleasePacket(p);
    while (PeerPacket* p = link.client->Receive()) {
      ::BitStream in(p->data, p->length);
      if (p->length > 1 && p->data[0] == PlayerInfo::kMessage) {
        EXPECT_TRUE(GameMessages::CL_OnMsg(in));
      }
      link.client->ReleasePacket(p);
    }
    return LeftPlayerInfos().Records().Size();
  };
  sendAll();
  ASSERT_TRUE(WaitFor([&] { return pump() == 2; }, 20000));
  const Vector<PlayerInfo>& got = LeftPlayerInfos().Records();
  EXPECT_EQ(got[0].recordNumber, 1u);
  EXPECT_EQ(got[0].userId, a.userId);
  EXPECT_EQ(got[0].platform, EClientPlatform::Ps5);
  EXPECT_STREQ(got[0].name.c_str(), "Rusty");
  EXPECT_EQ(got[0].ruleCounters[1][6], 77u);
  EXPECT_EQ(got[1].recordNumber, 2u);
  EXPECT_EQ(got[1].platform, EClientPlatform::XBoxSeries);
  sendAll();
  for (int i = 0; i < 60; ++i) pump();
  EXPECT_EQ(LeftPlayerInfos().Records().Size(), 2u) << "a record sent again replaces, never appends";
  LeftPlayerInfos().Clear();
}

}  // namespace
}  // namespace Game_Weapons_WeaponLoopback_test
