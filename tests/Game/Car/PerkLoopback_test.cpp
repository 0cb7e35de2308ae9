// A part's perk stage machine on the server and the client's copy of the part, over two peers on
// 127.0.0.1 through a relay that drops a fifth of the datagrams. The server's machine gains a level for
// every 5 m its car travels; each level's stack-change call (reliable) reaches the copy, which plays
// its stack effect in the server's order; the snapshots' component record (unreliable) brings the copy
// the server's stacks and stage, and the stage's end time arrives on the client's own clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

namespace Game_Car_PerkLoopback_test {
namespace {
using namespace RelNetTest;

constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u32 kServerId = 2101, kCopyId = 2151;
// The client's clock runs this far behind the server's.
constexpr f64 kClientBehind = 40.0;

const char* const kPerks = R"(
Perk = {
  Travelled = { perk_stages = {
    { stage_type = "PATH_TRAVELED", max_stack = 3, max_value = 5, triggers = {
      { trigger_type = "TARGET_STACK", max_stack = 3, result_type = "JUMP_TO_STAGE", stage_idx = 2 } } },
    { stage_type = "WAIT_ACTIVE_PERK_TIME", max_param = 5, max_param2 = 8 } } },
}
)";

// Who played a stack effect, and which way.
std::vector<std::pair<EngineEntity*, bool>> g_played;

class PerkLoopback : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPerks);
    StartYard();
    g_played.clear();
    m_savedTime = g_FrameTimer.gameTime;
    g_FrameTimer.gameTime = 100.0;
    PerkComponentHooks().travelSpeed = [](const Car&) { return 20.0f; };
    PerkComponentHooks().playStackChange = [](PerkComponent& c, bool increment) {
      g_played.emplace_back(c.entity, increment);
    };
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered)
      if (e->NetworkId() != kNoNetworkId && EntityList::GetByNetworkId(e->NetworkId()) == e) EntityList::Remove(e);
    m_numbered.clear();
    PerkComponentHooks() = PerkComponentServices{};
    g_FrameTimer.gameTime = m_savedTime;
    CarFixture::TearDown();
  }
  void Number(EngineEntity* e, u32 id) {
    // Both sides live in this one world, each under its own id; the list takes a given id as a client does.
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e);
  }
  f64 m_savedTime = 0.0;
  std::vector<EngineEntity*> m_numbered;
};

// The stack-change call as the server wrote it, readdressed from the server's part to its copy (the two
// share this process's id list).
bool Readdress(const FakeNetworkSystem::Sent& sent, ::BitStream& out) {
  ::BitStream in(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
  in.bitsUsed = sent.bits;
  if (in.ReadU8Value() != NamedCallSend::kMessageId) return false;
  const u32 hash = in.ReadUInt32Value();
  const i32 id = in.ReadCompactIndex();
  const bool increment = in.ReadBool();
  if (id != static_cast<i32>(kServerId)) return false;
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(hash);
  out.WriteCompactIndex(static_cast<i32>(kCopyId));
  out.WriteBool(increment);
  return true;
}

TEST_F(PerkLoopback, StacksTheirEffectsAndTheStagesEndReachTheCopy) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* copyCar = MakeCar(Vec3(30, 0.3f, 0), false, false);
  ASSERT_TRUE(car && copyCar);
  CarPart* part = car->PartAt(1);
  CarPart* copy = copyCar->PartAt(1);
  ASSERT_TRUE(part && copy);
  Number(part, kServerId);
  Number(copy, kCopyId);
  copy->m_stateFlags |= ENTITY_REPLICA;
  const PerkDef* perk = PerkDefTable::Get().Find(NameTable::Intern("Travelled"));
  ASSERT_NE(perk, nullptr);
  PerkComponent* machine = PerkComponent::CreateForPart(perk, *part);
  ASSERT_NE(machine, nullptr);
  SnapshotManager* snapshots = SnapshotManager::Get();
  ASSERT_NE(snapshots, nullptr);

  FakeNetworkSystem net(true);  // the server's named calls are written down here, then sent for real
  auto serverPeer = StartPeer(2, 2);
  auto clientPeer = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*serverPeer), rates, 6363);
  Collected cc, sc;
  ASSERT_EQ(clientPeer->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100),
            ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *clientPeer, cc, *serverPeer, sc,
      [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); }, 20000));
  const RelNetGUID toClient = clientPeer->GetMyGuid();
  auto send = [&](const ::BitStream& m, bool reliable) {
    serverPeer->Send(m.data, static_cast<int>(m.BytesUsed()), SendPriority::High,
                     reliable ? DeliveryMode::ReliableOrdered : DeliveryMode::UnreliableSequenced, reliable ? 0 : 1,
                     PeerTarget(toClient), false);
  };

  PerkComponent* copied = nullptr;  // the copy's machine, made by its first record
  u32 recordsRead = 0;
  auto pump = [&] {
    while (PeerPacket* p = serverPeer->Receive()) serverPeer->ReleasePacket(p);
    while (PeerPacket* p = clientPeer->Receive()) {
      ::BitStream in(p->data, p->length);
      in.readOffset = 8;
      if (p->length > 1 && p->data[0] == kSnapshot) {
        u64 bits = 0;
        EXPECT_TRUE(in.Read64(bits));
        f64 serverTime = 0.0;
        std::memcpy(&serverTime, &bits, sizeof serverTime);
        ::BitStream scratch;
        BitStreamDelta d(nullptr, &scratch, nullptr, &in);
        SnapshotContext context;
        context.channel = 0;
        context.serverTime = serverTime;
        EXPECT_TRUE(copy->ReadNetState(context, d));
        EXPECT_EQ(d.ReadU8Sticky(), PerkComponent::s_typeId);
        if (!copied) copied = PerkComponentType::GetOrAdd(copy);
        EXPECT_TRUE(copied->ReadNetState(d, serverTime, g_FrameTimer.gameTime - kClientBehind));
        EXPECT_EQ(d.ReadU8Sticky(), 255u) << "the record's end";
        EXPECT_FALSE(d.failed);
        ++recordsRead;
      } else if (p->length > 1 && p->data[0] == NamedCallSend::kMessageId) {
        EXPECT_TRUE(GameRpcManager::ClientReceive(in));
      }
      clientPeer->ReleasePacket(p);
    }
  };
  auto frame = [&](bool advance) {
    g_FrameTimer.gameDelta = advance ? 1.0f / 30.0f : 0.0f;
    if (advance) g_FrameTimer.gameTime += 1.0 / 30.0;
    machine->Update(nullptr);
    if (copied) copied->Update(nullptr);  // a replica's machine stands still: its state is the server's
    for (const FakeNetworkSystem::Sent& sent : net.sent) {
      ::BitStream call;
      if (Readdress(sent, call)) send(call, true);
    }
    net.sent.clear();
    ::BitStream snapshot, scratch;
    snapshot.WriteU8(kSnapshot);
    f64 now = g_FrameTimer.gameTime;
    u64 bits = 0;
    std::memcpy(&bits, &now, sizeof bits);
    snapshot.Write64(bits);
    BitStreamDelta w(nullptr, &scratch, &snapshot, nullptr);
    SnapshotContext context;
    context.channel = 0;
    snapshots->WriteEntityRecord(*part, context, w);
    EXPECT_FALSE(w.failed);
    send(snapshot, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pump();
  };

  // Three levels in 15 m (a little under a second at 20 m/s), then the jump into the timed stage.
  auto played = [](EngineEntity* on) {
    std::vector<bool> ways;
    for (const auto& [entity, increment] : g_played)
      if (entity == on) ways.push_back(increment);
    return ways;
  };
  auto agreed = [&] {
    return copied && machine->stage == 1 && copied->stage == machine->stage && copied->stacks == machine->stacks &&
           played(copy).size() == played(part).size() &&
           std::fabs(copied->stageTimer + kClientBehind - machine->stageTimer) < 1e-3;
  };
  // Once the machine is in the timed stage the game clock stands while the copy catches up: resends of
  // lost calls take real time, and the stage must not run out meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (u32 i = 0; i < 100 && machine->stage != 1; ++i) frame(true);
  ASSERT_EQ(machine->stage, 1) << "the third level jumps into the timed stage";
  while (!agreed() && std::chrono::steady_clock::now() < deadline) frame(false);

  const std::vector<bool> server = played(part);
  ASSERT_EQ(server, std::vector<bool>({true, true, true})) << "three levels gained on the server";
  EXPECT_EQ(played(copy), server) << "every stack-change call reached the copy, in order";
  EXPECT_EQ(net.sent.size(), 0u);
  ASSERT_NE(copied, nullptr);
  EXPECT_GT(recordsRead, 0u);
  EXPECT_EQ(copied->def, machine->def);
  EXPECT_EQ(copied->stage, machine->stage);
  EXPECT_EQ(copied->stacks, machine->stacks);
  ASSERT_GT(machine->stageTimer, g_FrameTimer.gameTime) << "the timed stage still runs";
  // The server's end time, on the clock of a client 40 s behind.
  EXPECT_NEAR(copied->stageTimer, machine->stageTimer - kClientBehind, 1e-3);
  EXPECT_GT(relay.Dropped(), 0u);
}

}  // namespace
}  // namespace Game_Car_PerkLoopback_test
