// A server's two cars and a client's copies of them over two peers on 127.0.0.1, through a relay that
// drops a fifth of the datagrams. The client drives both cars with its control states (the
// controller's wire form, unreliable and sequenced); the server applies them, steps its world and
// sends both replication channels of each car; the copies follow and come to rest where the server's
// cars stand. A receiver the second car is hidden from sees it parked at (0, -20, 0). A car that rams
// another at 250 km/h dies on the server; the client replays its death blow, its blast push and its
// wreck push from the entity notifications, takes the wreck flag from the state and throws off the
// parts the wreck lost as debris. A car flipped on its roof lifts itself with the jack: the server's
// notifications of the lift and of its heading reach the client's copy over the same relay, and both
// end upright.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "CarTestSupport.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Control/CarController.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/EntityNotifications.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Projectile/BlastDamage.h"

namespace Game_Car_CarLoopback_test {
namespace carloopback_test {
using namespace RelNetTest;
using car_test::CarFixture;

constexpr u8 kControl = MessageId::FirstUserId;
constexpr u8 kSnapshot = MessageId::FirstUserId + 1;
constexpr i32 kClientSlot = 1;
constexpr i32 kHiddenSlot = 5;

const char* const kRamDefs = R"(
Def.RamCar = { class = "Car", damageable = true, health = 1000, explode_on_killed = true, suicide_blast_impulse = 40,
               suicide_blast_radius = 6, physics = { material = "Default", mass = 1500 } }
Def.RamCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, suicide_blast_damage = 200,
                 suicide_blast_radius = 8 }
)";

class CarLoopback : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRamDefs);
    StartYard();
  }
  void TearDown() override {
    Car::s_hiddenFrom = nullptr;
    // Parts the wreck destroyed are gone already.
    for (EntityHandle h : m_numbered)
      if (EngineEntity* e = EntityIdTable::Get(h)) EntityList::Remove(e);
    m_numbered.clear();
    CarFixture::TearDown();
  }
  void Number(EngineEntity* e, u32 id) {
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e->Handle());
  }
  static void Write(Car& car, i32 channel, i32 slot, ::BitStream& out) {
    ::BitStream copy;
    BitStreamDelta w(nullptr, &copy, &out, nullptr);
    SnapshotContext context;
    context.channel = channel;
    context.clientSlot = slot;
    car.WriteNetState(context, w);
    EXPECT_FALSE(w.failed);
  }
  static bool Read(Car& car, i32 channel, ::BitStream& in) {
    ::BitStream copy;
    BitStreamDelta r(nullptr, &copy, nullptr, &in);
    SnapshotContext context;
    context.channel = channel;
    context.serverTime = g_FrameTimer.gameTime;
    return car.ReadNetState(context, r);
  }
  static f32 Apart(const Car& a, const Car& b) { return (a.GetTransform().position - b.GetTransform().position).Length(); }
  std::vector<EntityHandle> m_numbered;
};

TEST_F(CarLoopback, TheClientDrivesTwoCarsAndItsCopiesComeToRestWhereTheServersStand) {
  Car* server[2] = {MakeCar(Vec3(0, 0.3f, 0)), MakeCar(Vec3(8, 0.3f, 0))};
  Car* copy[2] = {MakeCar(Vec3(0, 0.3f, 40)), MakeCar(Vec3(8, 0.3f, 40))};
  Car* hiddenCopy = MakeCar(Vec3(16, 0.3f, 40));
  for (Car* c : {server[0], server[1], copy[0], copy[1], hiddenCopy}) ASSERT_TRUE(c && c->Vehicle());
  for (u32 i = 0; i < 2; ++i) {
    Number(server[i], 1301 + i);
    Number(copy[i], 1311 + i);
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server[i], static_cast<i32>(2 + i)));
  }
  Number(hiddenCopy, 1321);
  // The copies share the process's world: their bodies are kept out of the server cars' layer.
  for (Car* c : {copy[0], copy[1], hiddenCopy}) {
    c->m_stateFlags |= ENTITY_REPLICA;
    c->Vehicle()->body->layerMask = 1u << 9;
  }
  Frames(30, true);  // all settle on their wheels
  Car::s_hiddenFrom = [](const Car& car, i32 slot) { return slot == kHiddenSlot && car.NetworkId() == 1302; };

  // The client's controllers and the server's, each server one holding its car.
  CarController clientControl[2], serverControl[2];
  for (u32 i = 0; i < 2; ++i) serverControl[i].carHandle = server[i]->Handle();

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 5858);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid(), toServer = serverPeer->GetMyGuid();

  u32 controlsRead = 0, snapshotsRead = 0;
  Vec3 hiddenSeenAt = hiddenCopy->GetTransform().position;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kControl) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        for (u32 i = 0; i < 2; ++i) {
          const u8 which = in.ReadU8Value();
          ::BitStream copyIn;
          BitStreamDelta r(nullptr, &copyIn, nullptr, &in);
          if (!in.m_lastReadOK || which > 1 || !serverControl[which].ReadState(r)) break;
          serverControl[which].ApplyToCar(false, g_FrameTimer.gameTime);
          ++controlsRead;
        }
      }
      serverPeer->ReleasePacket(p);
    }
    while (PeerPacket* p = clientPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kSnapshot) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        bool ok = true;
        for (u32 i = 0; i < 2 && ok; ++i) ok = Read(*copy[i], 1, in) && Read(*copy[i], 0, in);
        ok = ok && Read(*hiddenCopy, 0, in);
        EXPECT_TRUE(ok);
        hiddenSeenAt = hiddenCopy->GetTransform().position;
        ++snapshotsRead;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  // One frame: the client's control states out, the server's world stepped, its snapshot out.
  auto frame = [&](f32 throttle, f32 steer, bool brake) {
    ::BitStream controls;
    controls.WriteU8(kControl);
    for (u32 i = 0; i < 2; ++i) {
      CarControlState& s = clientControl[i].state;
      s.axes[0] = throttle;
      s.axes[1] = i == 1 ? steer : 0.0f;
      s.flags[kControlHandbrake] = brake;
      controls.WriteU8(static_cast<u8>(i));
      ::BitStream copyOut;
      BitStreamDelta w(nullptr, &copyOut, &controls, nullptr);
      clientControl[i].WriteState(w);
    }
    clientPeer->Send(controls.data, static_cast<int>(controls.BytesUsed()), SendPriority::High,
                     DeliveryMode::UnreliableSequenced, 0, PeerTarget(toServer), false);
    pump();
    Frames(1, true);
    ::BitStream snapshot;
    snapshot.WriteU8(kSnapshot);
    for (Car* s : server) {
      Write(*s, 1, kClientSlot, snapshot);
      Write(*s, 0, kClientSlot, snapshot);
    }
    Write(*server[1], 0, kHiddenSlot, snapshot);
    serverPeer->Send(snapshot.data, static_cast<int>(snapshot.BytesUsed()), SendPriority::High,
                     DeliveryMode::UnreliableSequenced, 1, PeerTarget(toClient), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pump();
  };

  const Vec3 start[2] = {server[0]->GetTransform().position, server[1]->GetTransform().position};
  // Drive: full throttle, the second car steering; the server's cars move only by the client's input.
  for (u32 i = 0; i < 150; ++i) frame(1.0f, 0.6f, false);
  EXPECT_GT(controlsRead, 0u);
  EXPECT_GT(server[0]->m_controlState.axes[0], 0.99f);
  for (u32 i = 0; i < 2; ++i) EXPECT_GT((server[i]->GetTransform().position - start[i]).Length(), 8.0f) << i;
  // The second car turned away from the first's heading.
  const Vec3 f0 = server[0]->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const Vec3 f1 = server[1]->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_LT(Dot(f0, f1), 0.9f);
  // Stop: the handbrake and no throttle, until the server's cars rest and the copies stand with them.
  bool together = false;
  for (u32 i = 0; i < 600 && !together; ++i) {
    frame(0.0f, 0.0f, true);
    together = i > 240 && Apart(*copy[0], *server[0]) < 0.1f && Apart(*copy[1], *server[1]) < 0.1f;
  }
  EXPECT_TRUE(together) << Apart(*copy[0], *server[0]) << " " << Apart(*copy[1], *server[1]);
  for (u32 i = 0; i < 2; ++i) {
    const Quat a = copy[i]->GetTransform().rotation, b = server[i]->GetTransform().rotation;
    EXPECT_GT(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 0.999f) << i;
    // The driver's input came along too.
    EXPECT_TRUE(copy[i]->m_controlState.flags[kControlHandbrake]) << i;
    EXPECT_EQ(GetEntityPlayerIndex(copy[i]), static_cast<i32>(2 + i));
  }
  // The receiver the second car is hidden from has it parked away.
  EXPECT_TRUE(hiddenCopy->m_hiddenFromView);
  EXPECT_NEAR((hiddenSeenAt - Vec3(0, -20, 0)).Length(), 0.0f, 1e-3f);
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(snapshotsRead, 100u);
}


// What the death's presentation and the blasts were asked for, and by which side.
struct RamDeath : CarDeathServices {
  u32 clientBlows = 0, clientDebris = 0, serverDebris = 0;
  bool clientBlowLeavesWreck = false;
  void PlayBlowEffect(Car& car, const Vec3&, bool) override {
    if (car.IsReplica()) ++clientBlows;
  }
  void SpawnDebris(Car& car, CarPart&, CarPart*, bool, i32) override { ++(car.IsReplica() ? clientDebris : serverDebris); }
};
struct RamBlasts : BlastServices {
  u32 serverBlasts = 0, clientPushes = 0;
  Vec3 clientPushAt;
  f32 clientPushStrength = 0.0f;
  bool onClient = false;  // set while the client handles a message
  void ApplyBlastImpulse(const BlastImpulseParams& p) override {
    if (!onClient) return;
    ++clientPushes;
    clientPushAt = p.point;
    clientPushStrength = p.strength;
  }
  Vec3 serverBlastAt;
  void DoBlastDamage(const BlastDamageParams& p) override {
    ++serverBlasts;
    serverBlastAt = p.position;
  }
};

// The server's notifications go out as the network system frames them, reliable and ordered. Server
// and client share one process here, so each network id is turned into the client's copy's id on the
// way, the one thing separate processes would not need.
struct NotificationWire {
  RelPeer* peer = nullptr;
  RelNetGUID to;
  std::map<i32, i32> clientIdOf;
  i32 Map(i32 id) const {
    const auto it = clientIdOf.find(id);
    return it == clientIdOf.end() ? -1 : it->second;
  }
};
NotificationWire* s_wire = nullptr;

bool SendOverTheWire(EngineEntity* entity, u32 number, const ::BitStream* payload) {
  if (!s_wire || !entity || number >= kCarNoteCount) return false;
  CarNotificationEvent& e = CarNotificationScratch();
  ::BitStream in;
  if (payload) in.AppendRange(*payload, 0, payload->bitsUsed);
  if (!ReadCarNotification(number, in, e)) return false;
  e.entity = s_wire->Map(e.entity);
  for (u32 i = 0; i < e.entityCount; ++i) e.entities[i] = s_wire->Map(e.entities[i]);
  ::BitStream m;
  m.WriteU8(EntityNotification::kNotificationId);
  m.WriteCompactIndex(s_wire->Map(static_cast<i32>(entity->NetworkId())));
  m.WriteU16(static_cast<u16>(entity->Def() ? entity->Def()->index : 0));
  m.WriteU8(static_cast<u8>(number));
  if (!WriteCarNotification(e, m)) return false;
  return s_wire->peer->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High, DeliveryMode::ReliableOrdered, 2,
                            PeerTarget(s_wire->to), false) != 0;
}

TEST_F(CarLoopback, ARamAt250KmhKillsTheCarAndTheClientReplaysItsDeathAndWreck) {
  // A car with a cabin and four wheels that can be destroyed, and its copy with parts of its own.
  auto ramCar = [&](const char* def, const char* cabin, const Vec3& at) {
    Car* car = AsCar(Make(def, At(at), &m_chassis));
    if (!car) return car;
    EXPECT_TRUE(car->AddPart(Make(cabin, At(at), &m_cabin)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& spot : spots) {
      EngineEntity* wheel = Make("TestWheel", At(at + spot), &m_wheel);
      HealthComponent* h = HealthComponentType::GetOrAdd(wheel);
      h->resists.health = h->resists.maxHealth = 10.0f;
      EXPECT_TRUE(car->AddPart(wheel));
    }
    InitPhysics(car);
    return car;
  };
  Car* rammer = ramCar("RamCar", "RamCabin", Vec3(0, 0.3f, 0));
  Car* wall = ramCar("TestCar", "TestCabin", Vec3(0, 0.3f, 14));
  Car* copy = ramCar("RamCar", "RamCabin", Vec3(30, 0.3f, 40));
  for (Car* c : {rammer, wall, copy}) ASSERT_TRUE(c && c->Vehicle());
  NotificationWire wire;
  auto number = [&](EngineEntity* server, EngineEntity* client, u32 id) {
    Number(server, id);
    Number(client, id + 50);
    wire.clientIdOf[static_cast<i32>(id)] = static_cast<i32>(id + 50);
  };
  number(rammer, copy, 1401);
  ASSERT_EQ(rammer->PartCount(), copy->PartCount());
  for (u32 i = 0; i < rammer->PartCount(); ++i) number(rammer->PartAt(i), copy->PartAt(i), 1410 + i);
  copy->m_stateFlags |= ENTITY_REPLICA;
  copy->Vehicle()->body->layerMask = 1u << 9;
  Frames(30, true);

  RamDeath death;
  RamBlasts blasts;
  CarDeathServices::Set(&death);
  BlastServices* savedBlasts = BlastServices::Get();
  BlastServices::Set(&blasts);
  EntityNotification::Install();  // the client's reader of message 163
  auto savedSend = Gameplay().sendEntityNotification;
  Gameplay().sendEntityNotification = SendOverTheWire;
  s_wire = &wire;
  struct Restore {
    BlastServices* blasts;
    bool (*send)(EngineEntity*, u32, const ::BitStream*);
    ~Restore() {
      s_wire = nullptr;
      Gameplay().sendEntityNotification = send;
      EntityNotification::Remove();
      BlastServices::Set(blasts);
      CarDeathServices::Set(nullptr);
    }
  } restore{savedBlasts, savedSend};

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 4242);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  wire.peer = serverPeer.get();
  wire.to = clientPeer->GetMyGuid();
  const RelNetGUID toClient = wire.to;

  std::vector<u32> replayed;  // notification numbers the client handled, in order
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      if (p->length > 1 && p->data[0] == kSnapshot) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        EXPECT_TRUE(Read(*copy, 1, in) && Read(*copy, 0, in));
      } else if (p->length > 1 && p->data[0] == EntityNotification::kNotificationId) {
        ::BitStream in(p->data, p->length);
        ::BitStream peek(p->data, p->length);
        peek.readOffset = 8;
        peek.ReadCompactIndex();
        peek.ReadU16Value();
        replayed.push_back(peek.ReadU8Value());
        blasts.onClient = true;
        EXPECT_TRUE(GameMessages::CL_OnMsg(in));
        blasts.onClient = false;
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto frame = [&] {
    Frames(1, true);
    ::BitStream snapshot;
    snapshot.WriteU8(kSnapshot);
    Write(*rammer, 1, kClientSlot, snapshot);
    Write(*rammer, 0, kClientSlot, snapshot);
    serverPeer->Send(snapshot.data, static_cast<int>(snapshot.BytesUsed()), SendPriority::High,
                     DeliveryMode::UnreliableSequenced, 1, PeerTarget(toClient), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pump();
  };

  SharedRandom::Seed(59);
  // 250 km/h into a standing car: the contact as the physics step hands it to the car.
  rammer->SetLinearVelocity(Vec3(0, 0, 250.0f / 3.6f));
  {
    LogCapture log(LOG_INFO);
    ContactEvent contact{};
    contact.state = ContactRecord::BEGIN;
    contact.first = rammer->Handle();
    contact.second = wall->Handle();
    rammer->OnCollision(contact, 0, 1);
    ASSERT_TRUE(rammer->IsKilled());
    EXPECT_TRUE(log.Has(LOG_INFO, "critical collision speed 250.0 km/h"));
  }
  EXPECT_FALSE(wall->IsKilled());
  EXPECT_TRUE(rammer->m_wreck);
  EXPECT_LT(rammer->PartCount(), 5u);  // the wreck lost its share of parts
  EXPECT_EQ(blasts.serverBlasts, 1u);  // its definition explodes it on death
  auto has = [&](u32 n) {
    for (u32 r : replayed)
      if (r == n) return true;
    return false;
  };
  for (u32 i = 0; i < 2000 && !(has(kCarNoteDeathBlow) && has(kCarNoteBlastPush) && has(kCarNoteWreck) &&
                                 has(kCarNotePartsDetached) && copy->m_wreck && copy->IsKilled());
       ++i)
    frame();
  EXPECT_TRUE(has(kCarNoteDeathBlow));
  EXPECT_TRUE(has(kCarNoteBlastPush));
  EXPECT_TRUE(has(kCarNoteWreck));
  EXPECT_TRUE(has(kCarNotePartsDetached));
  // The death blow's presentation ran on the copy, the blast pushed where the server's car stood, and
  // the parts the server's wreck lost flew off the copy.
  EXPECT_EQ(death.clientBlows, 1u);
  EXPECT_EQ(blasts.clientPushes, 1u);
  EXPECT_FLOAT_EQ(blasts.clientPushStrength, 40.0f);
  EXPECT_NEAR((blasts.clientPushAt - blasts.serverBlastAt).Length(), 0.0f, 0.05f);
  EXPECT_EQ(death.clientDebris, death.serverDebris);
  EXPECT_GT(death.clientDebris, 0u);
  EXPECT_TRUE(copy->m_wreck);
  EXPECT_TRUE(copy->IsKilled());
  EXPECT_GT(relay.Dropped(), 0u);
}

TEST_F(CarLoopback, AFlippedCarLiftsItselfAndItsCopyIsUprightToo) {
  Car* server = MakeCar(Vec3(0, 1.0f, 0));
  Car* copy = MakeCar(Vec3(0, 1.0f, 40));
  ASSERT_TRUE(server && server->Vehicle() && copy && copy->Vehicle());
  Number(server, 1401);
  Number(copy, 1411);
  copy->m_stateFlags |= ENTITY_REPLICA;
  copy->Vehicle()->body->layerMask = 1u << 9;
  for (Car* c : {server, copy}) {
    Transform t = c->GetTransform();
    t.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f);
    c->SetTransform(t);
  }
  // The server's notifications are written by the game's own sender; the network under it hands the
  // bytes to the peer here instead of its own sockets.
  FakeNetworkSystem net(true);
  EntityNotification::Install();

  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  LossRelay relay(PortOf(*serverPeer), rates, 7171);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid();

  std::vector<u32> heard;
  // The copy lives in this same process under its own id: the client's reader takes the message's
  // head as the game's reader does and hands the rest to the copy of the car it names.
  auto pump = [&] {
    for (const FakeNetworkSystem::Sent& m : net.sent)
      serverPeer->Send(m.bytes.data(), static_cast<int>(m.bytes.size()), SendPriority::High,
                       DeliveryMode::ReliableOrdered, 0, PeerTarget(toClient), false);
    net.sent.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      if (p->length > 1 && p->data[0] == EntityNotification::kNotificationId) {
        ::BitStream in(p->data, p->length);
        in.readOffset = 8;
        const u32 id = static_cast<u32>(in.ReadCompactIndex());
        in.ReadU16Value();
        const u32 number = in.ReadU8Value();
        EXPECT_TRUE(in.m_allReadOk);
        if (id == 1401u) {
          copy->OnEntityNotification(number, in);
          heard.push_back(number);
        }
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto tick = [&](u32 n) {
    for (u32 i = 0; i < n; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
      pump();
    }
  };
  tick(150);  // both settle on their roofs; the need is confirmed after a second
  ASSERT_TRUE(server->m_netSetup.needsJack);
  EXPECT_LT(copy->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, -0.9f);
  g_FrameTimer.gameTime += 21.0;  // the self-lift waits 20 s
  ASSERT_EQ(server->GetUseAction(), CarUseAction::LiftSelf);
  server->Use();
  for (u32 i = 0; i < 400 && !(copy->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.9f && i > 240); ++i) tick(1);
  EntityNotification::Remove();
  EXPECT_NE(std::find(heard.begin(), heard.end(), static_cast<u32>(kCarNoteLiftingJack)), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), static_cast<u32>(kCarNoteLiftDirection)), heard.end());
  EXPECT_GT(server->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.9f);
  EXPECT_GT(copy->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.9f);
  EXPECT_GT(relay.Dropped(), 0u);
}

}  // namespace carloopback_test
}  // namespace Game_Car_CarLoopback_test
