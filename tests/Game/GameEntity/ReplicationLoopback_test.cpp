// A server world and a client world replicate entity transforms over two peers on 127.0.0.1 through a
// relay that drops a fifth of the datagrams. Snapshots go unreliable and sequenced; each is coded
// against the last snapshot the client acknowledged, so a lost one costs nothing but freshness.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "../../Net/RelNet/PeerTestSupport.h"
#include "Core/Math/Quat.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/GameEntity/EntityTransformRecord.h"

namespace Game_GameEntity_ReplicationLoopback_test {
namespace {
using namespace RelNetTest;

// The test's own message numbers start where the network library's end, so neither can be taken
// for one of its connection messages.
constexpr u8 kSnapshot = MessageId::FirstUserId;
constexpr u8 kAck = MessageId::FirstUserId + 1;
// How many snapshots each side remembers. An acknowledged snapshot older than that can no longer
// serve as a baseline, and the server then writes a full one.
constexpr u32 kKeptSnapshots = 64;

using Copies = std::vector<std::unique_ptr<::BitStream>>;

// Makes one empty stream for each entity. Streams are matched by position, so stream i belongs to
// entity i in both worlds, and the two entity lists must keep the same order.
Copies MakeCopies(size_t n) {
  Copies c;
  for (size_t i = 0; i < n; ++i) c.push_back(std::make_unique<::BitStream>());
  return c;
}

// The copies of recent snapshots, by snapshot number.
struct History {
  std::map<u32, Copies> snapshots;
  // The pointer is good only until Keep drops that snapshot.
  Copies* Find(u32 id) {
    auto it = snapshots.find(id);
    return it == snapshots.end() ? nullptr : &it->second;
  }
  // The map is sorted by number, so its first entry is the oldest: keeping snapshot 65 after 1 to
  // 64 drops snapshot 1.
  void Keep(u32 id, Copies copies) {
    snapshots[id] = std::move(copies);
    while (snapshots.size() > kKeptSnapshots) snapshots.erase(snapshots.begin());
  }
};

// The server's entities live in the base fixture's world and the replicas in a second one. The two
// share nothing but the datagrams, as both run in one process.
class ReplicationLoopback : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    clientWorld.Init(nullptr, nullptr);
  }
  void TearDown() override {
    // The test wrote these ids into the entities by hand, so it also takes them back before the
    // worlds are shut down.
    for (EngineEntity* e : serverEntities) e->m_networkId = kNoNetworkId;
    for (EngineEntity* e : clientEntities) e->m_networkId = kNoNetworkId;
    clientWorld.Shutdown();
    EntityFixture::TearDown();
  }
  // Searches the replicas only. The server's entities carry the same ids, so a search across both
  // worlds could attach a replica to the wrong parent.
  static EngineEntity* FindReplica(void* context, u32 id) {
    auto* self = static_cast<ReplicationLoopback*>(context);
    for (EngineEntity* e : self->clientEntities)
      if (e->NetworkId() == id) return e;
    return nullptr;
  }

  // The server's snapshot `id` against its copies of `base` (0: none).
  std::vector<u8> WriteSnapshot(u32 id, u32 base, Copies& copiesOut) {
    Copies* baseline = base ? serverHistory.Find(base) : nullptr;
    // The header must name the baseline really used. If the wanted one is gone, writing 0 tells
    // the client to read a full snapshot.
    if (!baseline) base = 0;
    ::BitStream out;
    out.WriteU8(kSnapshot);
    out.WriteUInt32(id);
    out.WriteUInt32(base);
    copiesOut = MakeCopies(serverEntities.size());
    for (size_t i = 0; i < serverEntities.size(); ++i) {
      ::BitStream* b = baseline ? (*baseline)[i].get() : nullptr;
      // Coding against a copy reads through it. The same copy serves again until a newer
      // acknowledgement arrives, so it is rewound each time.
      if (b) b->readOffset = 0;
      BitStreamDelta w(b, copiesOut[i].get(), &out, nullptr);
      WriteTransformRecord(w, CaptureTransformRecord(*serverEntities[i], nullptr));
      EXPECT_FALSE(w.failed);
    }
    return std::vector<u8>(out.data, out.data + out.BytesUsed());
  }

  // The client's read: false when its baseline is gone (the snapshot is dropped, not acknowledged).
  bool ReadSnapshot(const u8* data, u32 length, u32& id) {
    ::BitStream in(data, length);
    // Skips the message number, which the caller has checked already. The two reads after it
    // follow the order in which WriteSnapshot writes.
    in.ReadU8Value();
    id = in.ReadUInt32Value();
    const u32 base = in.ReadUInt32Value();
    Copies* baseline = base ? clientHistory.Find(base) : nullptr;
    if (base && !baseline) return false;
    if (baseline) ++deltaCoded;
    Copies copies = MakeCopies(clientEntities.size());
    // All records are read before the first is applied, so a snapshot that fails halfway leaves
    // the replicas as they were.
    std::vector<EntityTransformRecord> records(clientEntities.size());
    for (size_t i = 0; i < clientEntities.size(); ++i) {
      ::BitStream* b = baseline ? (*baseline)[i].get() : nullptr;
      if (b) b->readOffset = 0;
      BitStreamDelta r(b, copies[i].get(), nullptr, &in);
      if (ReadTransformRecord(r, records[i], "replica") != TransformRecordRead::Ok) return false;
    }
    const NetworkEntityLookup lookup{&FindReplica, this};
    for (size_t i = 0; i < clientEntities.size(); ++i)
      EXPECT_TRUE(ApplyTransformRecord(*clientEntities[i], records[i], lookup));
    // Kept only once everything was read, and before the caller acknowledges it: from then on the
    // server may code against this snapshot.
    clientHistory.Keep(id, std::move(copies));
    return true;
  }

  EntityWorld clientWorld;
  std::vector<EngineEntity*> serverEntities, clientEntities;
  History serverHistory, clientHistory;
  u32 deltaCoded = 0;  // snapshots the client read against a baseline
};

TEST_F(ReplicationLoopback, ClientConvergesThroughLoss) {
  // Server: eight movers with network ids 1..8 and a turret attached to the first.
  for (u32 i = 0; i < 8; ++i) {
    entitytest::TestEntity* e = Create();
    e->m_networkId = i + 1;
    serverEntities.push_back(e);
    entitytest::TestEntity* r = Create(nullptr, Guid(), nullptr, &clientWorld);
    r->m_networkId = i + 1;
    clientEntities.push_back(r);
  }
  // The turret gets no network id. It is last in both lists and is matched by that place alone,
  // while its parent is found by id.
  entitytest::TestEntity* turret = Create("turret");
  ASSERT_TRUE(serverEntities[0]->AttachChild(turret, 0));
  Transform mount = Transform::Identity();
  mount.position = Vec3(0, 1.5f, -0.5f);
  ASSERT_TRUE(turret->SetLocalTransform(mount));
  serverEntities.push_back(turret);
  clientEntities.push_back(Create("turret_replica", Guid(), nullptr, &clientWorld));

  auto server = StartPeer(2, 2);
  auto client = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  LossRelay relay(PortOf(*server), rates, 4321);
  Collected cc, sc;
  ASSERT_EQ(client->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); },
      20000));
  const RelNetGUID serverGuid = server->GetMyGuid();
  const RelNetGUID clientGuid = client->GetMyGuid();

  u32 acked = 0, applied = 0;
  u32 lastApplied = 0;
  auto pump = [&] {
    while (PeerPacket* p = client->Receive()) {
      u32 id = 0;
      // The header takes nine bytes, one for the message number and four each for the two snapshot
      // numbers, so anything longer carries record data.
      if (p->length > 9 && p->data[0] == kSnapshot) {
        if (ReadSnapshot(p->data, p->length, id)) {
          ++applied;
          lastApplied = id;
          // The number goes out with its lowest byte first, 300 as 44, 1, 0, 0, and the server
          // puts it together the same way.
          u8 ack[5] = {kAck, u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
          client->Send(ack, 5, SendPriority::High, DeliveryMode::Unreliable, 0, PeerTarget(serverGuid), false);
        }
      }
      client->ReleasePacket(p);
    }
    while (PeerPacket* p = server->Receive()) {
      if (p->length == 5 && p->data[0] == kAck) {
        const u32 id = u32(p->data[1]) | u32(p->data[2]) << 8 | u32(p->data[3]) << 16 | u32(p->data[4]) << 24;
        // Acknowledgements can be lost or overtake each other. Keeping the highest means that the
        // baseline never moves backwards.
        if (id > acked) acked = id;
      }
      server->ReleasePacket(p);
    }
  };

  u32 snapshot = 0;
  auto sendSnapshot = [&] {
    ++snapshot;
    Copies copies;
    const std::vector<u8> bytes = WriteSnapshot(snapshot, acked, copies);
    // Kept whether or not the datagram arrives, since an acknowledgement may come for it. Until
    // the first one comes the base is 0 and snapshots are full.
    serverHistory.Keep(snapshot, std::move(copies));
    server->Send(bytes.data(), static_cast<int>(bytes.size()), SendPriority::High, DeliveryMode::UnreliableSequenced, 1,
                 PeerTarget(clientGuid), false);
  };
  // Moving for 150 snapshots, then at rest until the client has applied a snapshot made after the stop.
  for (int tick = 0; tick < 150; ++tick) {
    // Leaves out the turret, which moves only because its parent does. The others circle with a
    // radius of 20 around centres 30 apart.
    for (size_t i = 0; i + 1 < serverEntities.size(); ++i) {
      Transform t = Transform::Identity();
      const f32 a = 0.05f * static_cast<f32>(tick) + static_cast<f32>(i);
      t.position = Vec3(20.0f * std::cos(a) + static_cast<f32>(i) * 30.0f, 1.0f, 20.0f * std::sin(a));
      t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), a);
      ASSERT_TRUE(serverEntities[i]->SetTransform(t));
    }
    sendSnapshot();
    // The condition is always false, so the wait runs for its full time and keeps both peers
    // served between two snapshots.
    WaitFor(
        [&] {
          pump();
          return false;
        },
        2);
  }
  const u32 stopped = snapshot;
  ASSERT_TRUE(WaitFor(
      [&] {
        sendSnapshot();
        pump();
        // Snapshots are sent until one gets through, since any single one may be dropped. If
        // motion ended with snapshot 150, the first number accepted is 152.
        return lastApplied > stopped + 1;
      },
      20000));

  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(applied, 0u);
  EXPECT_GT(deltaCoded, applied / 2) << "most snapshots travel against an acknowledged baseline";
  for (size_t i = 0; i < serverEntities.size(); ++i) {
    const bool attached = i + 1 == serverEntities.size();
    const Transform& s = attached ? serverEntities[i]->GetLocalTransform() : serverEntities[i]->GetTransform();
    const Transform& c = attached ? clientEntities[i]->GetLocalTransform() : clientEntities[i]->GetTransform();
    // Exact equality is right here: the expected value goes through the same packing, so only the
    // rounding of the format separates it from the server's value.
    EXPECT_EQ(c.position, ShortVec3::Unpack(ShortVec3::Pack(s.position))) << i;
    EXPECT_EQ(c.rotation, UnpackQuaternion32(PackQuaternion32(s.rotation))) << i;
  }
  EXPECT_EQ(clientEntities.back()->Parent(), clientEntities[0]);
  const Vec3 at = clientEntities.back()->GetTransform().position;
  const Vec3 want = serverEntities.back()->GetTransform().position;
  // The turret's world position builds on its parent's rounded position and rotation, so these
  // errors add up and a tolerance is needed.
  EXPECT_NEAR(at.x, want.x, 0.05f);
  EXPECT_NEAR(at.z, want.z, 0.05f);
}

}  // namespace
}  // namespace Game_GameEntity_ReplicationLoopback_test
