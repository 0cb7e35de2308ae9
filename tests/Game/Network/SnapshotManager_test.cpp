// Snapshots between a server's manager and a client's manager in one process: the server's chunks
// are taken from its fake network system and read by the client, whose acknowledgements go back.
#include "Game/Network/SnapshotManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/ClientViews.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/RulesStateChannel.h"
#include "Game/Network/SessionMessages.h"
#include "Net/MetricsRegistry.h"
#include "Engine/UI/ImGui.h"
#include <string>

namespace Game_Network_SnapshotManager_test {
namespace snapshotmanager_test {

// A replicated entity: a value and an optional blob of `payload` bytes; its skip query leaves it out
// while idle.
class Beacon : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override {
    ++writes;
    out.WriteUInt32(value);
    out.WriteVarUInt32(payload);
    for (u32 i = 0; i < payload; ++i) out.WriteU8(u8(i * 7 + value));
  }
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& in) override {
    ++reads;
    created |= context.created;
    // A record names others by network id (a part its car): the reader finds them through the context.
    foundSelf = context.lookup.find && context.lookup.find(context.lookup.context, NetworkId()) == this;
    value = in.ReadUInt32();
    const u32 n = in.ReadVarUInt32();
    if (n > 4096) return false;
    for (u32 i = 0; i < n; ++i) in.ReadU8();
    payload = n;
    return !in.failed;
  }
  // It notes whose snapshot is being written when asked.
  bool SkipInSnapshot(u32) const override {
    askedFor.push_back(ClientViewWriting::Client());
    return idle;
  }
  mutable std::vector<i32> askedFor;
  u32 value = 0, payload = 0, writes = 0, reads = 0;
  bool idle = false, created = false, foundSelf = false;
};
DURN_RTTI_CLASS(Beacon, BaseEntity);

// A beacon of a class whose records are shared by every client's build.
class SharedBeacon : public Beacon {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(SharedBeacon, Beacon);

// A world-state object with one value.
struct Counter : SnapshotStaticObject {
  void Write(BitStreamDelta& out) override { out.WriteUInt32(value); }
  bool Read(const SnapshotContext&, BitStreamDelta& in) override {
    value = in.ReadUInt32();
    ++reads;
    return !in.failed;
  }
  u32 value = 0, reads = 0;
};

// A world system with one channel in the mode given.
class Clock : public EntityWorldSystem {
 public:
  explicit Clock(u32 mode) {
    m_replication.channelCount = 1;
    SetReplicationChannel(0, mode);
  }
  void Update(const WorldSystemContext&) override {}
  void WriteNetState(BitStreamDelta& out) override {
    ++writes;
    out.WriteUInt32(value);
  }
  bool ReadNetState(BitStreamDelta& in, f64, f64) override {
    value = in.ReadUInt32();
    return !in.failed;
  }
  u32 value = 0, writes = 0;
};

constexpr u32 kClient = 1;

class SnapshotManagerTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the snapshot variables take their defaults
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Beacon::s_class);
    world.SetNetworkSystem(&worldNetwork);
    EntityDefEntry entry;
    entry.nameId = entitytest::Name("beacon_def");
    entry.classRecord = &Beacon::s_class;
    defs.AddDefinitions(&entry, 1);
    const_cast<EntityDef*>(defs.At(0))->networkKind = 1;
    EntityDefTable::Install(&defs);
    clientNet = std::make_unique<FakeNetworkSystem>(false);
    serverNet = std::make_unique<FakeNetworkSystem>(true);
    server = std::make_unique<SnapshotManager>();
    client = std::make_unique<SnapshotManager>();
    server->SetNetwork(serverNet.get());
    server->SetWorld(&world);
    server->InstallListeners();
    client->SetNetwork(clientNet.get());
    client->SetWorld(&world);
    SnapshotStaticObjects::Install(&serverTable);
    serverNet->clients[kClient] = true;
    g_FrameTimer.realTime = 100.0;
  }
  void TearDown() override {
    for (Beacon* b : made)
      if (!b->IsRemoved()) b->Remove();
    world.Container().SweepPendingDeletes();
    server.reset();
    client.reset();
    SnapshotStaticObjects::Install(nullptr);
    EntityDefTable::Install(nullptr);
    serverNet.reset();
    clientNet.reset();
    EngineFlags::SetBattleClient(false);
    EntityFixture::TearDown();
  }

  Beacon* Make(u32 mode, bool level = false) {
    EngineEntity* e = world.Container().CreateEntity(defs.At(0), Beacon::s_class, entitytest::MakeGuid(++seed), 0, 3,
                                                     nullptr, Transform::Identity(), 0, nullptr, level);
    EXPECT_TRUE(e && e->IsA(Beacon::s_class) && e->NetworkId() != kNoNetworkId);
    Beacon* b = static_cast<Beacon*>(e);
    b->SetReplicationChannel(0, mode);
    made.push_back(b);
    return b;
  }

  // One server frame at time t (seconds); returns the snapshot chunks it sent.
  std::vector<FakeNetworkSystem::Sent> Frame(f64 t) {
    const size_t before = serverNet->sent.size();
    g_FrameTimer.realTime = t;
    server->SV_Update(t, t, 1.0f / 60.0f);
    std::vector<FakeNetworkSystem::Sent> chunks;
    for (size_t i = before; i < serverNet->sent.size(); ++i)
      if (serverNet->sent[i].snapshot != 0) chunks.push_back(serverNet->sent[i]);
    return chunks;
  }
  // The client reads the chunk (with the client's world-state table installed); its acknowledgement
  // reaches the server when `ack`. Returns the number acknowledged (0: none sent).
  u32 Deliver(const FakeNetworkSystem::Sent& chunk, bool ack = true) {
    SnapshotStaticObjects::Install(&clientTable);
    const size_t before = clientNet->sent.size();
    BitStream in(chunk.bytes.data(), u32(chunk.bytes.size()));
    EXPECT_EQ(in.ReadU8Value(), SnapshotManager::kSnapshotId);
    client->CL_ReadSnapshot(in);
    SnapshotStaticObjects::Install(&serverTable);
    if (clientNet->sent.size() == before) return 0;
    const FakeNetworkSystem::Sent& reply = clientNet->sent.back();
    EXPECT_TRUE(reply.toServer);
    EXPECT_EQ(reply.reliability, kNetUnreliableSequenced);
    BitStream a(reply.bytes.data(), u32(reply.bytes.size()));
    EXPECT_EQ(a.ReadU8Value(), SnapshotManager::kAckId);
    const u32 number = a.ReadUInt32Value();
    if (ack) server->OnSnapshotAck(kClient, number);
    return number;
  }

  int worldNetwork = 0;
  EntityDefTable defs;
  SnapshotStaticObjects serverTable, clientTable;
  std::unique_ptr<FakeNetworkSystem> clientNet, serverNet;
  std::unique_ptr<SnapshotManager> server, client;
  std::vector<Beacon*> made;
  u8 seed = 0;
};

// The first snapshot is reliable, acknowledged by the server itself and followed by the notice (140);
// the client applies it and becomes ready once its own acknowledgement of the last initial chunk
// arrives (a late one for an initial chunk is not an error). Then only changes travel: an unchanged
// build sends nothing and gives its number back.
TEST_F(SnapshotManagerTest, TheFirstSnapshotThenOnlyChanges) {
  Counter serverCounter, clientCounter;
  ASSERT_EQ(serverTable.Register(&serverCounter), 0u);
  ASSERT_EQ(clientTable.Register(&clientCounter), 0u);
  serverCounter.value = 41;
  server->StartClient(kClient);
  entitytest::LogCapture log;

  std::vector<FakeNetworkSystem::Sent> chunks = Frame(1.0);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].snapshot, 1u);
  EXPECT_EQ(chunks[0].reliability, kNetReliableOrdered);
  const FakeNetworkSystem::Sent& notice = serverNet->sent.back();
  ASSERT_EQ(notice.bytes.size(), 1u);
  EXPECT_EQ(notice.bytes[0], SnapshotManager::kInitialStateId);
  EXPECT_EQ(notice.reliability, kNetReliableOrdered);
  const SnapshotManager::Client& record = server->ClientRecord(kClient);
  EXPECT_EQ(record.ackSnapshotNum, 1u) << "the server acknowledges its first snapshot itself";
  EXPECT_EQ(record.numInitChunks, 1u);
  EXPECT_FALSE(record.ready);

  EXPECT_EQ(Deliver(chunks[0]), 1u);
  EXPECT_EQ(clientCounter.value, 41u);
  EXPECT_TRUE(record.ready);
  EXPECT_FALSE(log.Has(LOG_WARNING, "old snapshot")) << "the late acknowledgement of an initial chunk is quiet";
  EXPECT_TRUE(Frame(1.01).empty()) << "too soon for the next build";

  EXPECT_TRUE(Frame(2.0).empty()) << "nothing changed";
  EXPECT_EQ(record.snapshotNum, 1u) << "the empty build gave its number back";
  EXPECT_EQ(server->FindChannel(kClient, 0, 0)->numSkippedUnchanged, 1);

  serverCounter.value = 42;
  chunks = Frame(3.0);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].snapshot, 2u);
  EXPECT_EQ(chunks[0].reliability, kNetUnreliableSequenced);
  EXPECT_EQ(Deliver(chunks[0]), 2u);
  EXPECT_EQ(clientCounter.value, 42u);
  EXPECT_EQ(server->FindChannel(kClient, 0, 0)->StateCount(), 1u) << "the acknowledgement pruned the history";
  EXPECT_EQ(client->CL_GetLossRate(), 0.0f);
  EXPECT_TRUE(clientNet->closes.empty());
}

// While the server writes a client's snapshot it marks that client, so an entity's skip query can
// judge by that client's view; outside the build no client is marked. An idle entity is held back.
TEST_F(SnapshotManagerTest, TheSkipQueryHearsWhoseSnapshotIsWritten) {
  Beacon* b = Make(SnapshotManager::kAuto);
  b->value = 5;
  server->StartClient(kClient);
  for (const FakeNetworkSystem::Sent& chunk : Frame(1.0)) Deliver(chunk);
  b->askedFor.clear();
  b->idle = true;
  b->value = 6;
  EXPECT_TRUE(Frame(2.0).empty()) << "the idle beacon is held back";
  ASSERT_FALSE(b->askedFor.empty());
  for (i32 c : b->askedFor) EXPECT_EQ(c, i32(kClient));
  EXPECT_EQ(ClientViewWriting::Client(), 32);
  b->idle = false;
  EXPECT_FALSE(Frame(3.0).empty());
}

// An OnDemand channel changed at chunk k goes into every build until a chunk numbered k or later is
// acknowledged; switching it to Auto offers it at every build, switching back does not mark it.
TEST_F(SnapshotManagerTest, AnOnDemandChangeTravelsUntilAcknowledged) {
  Clock serverClock(SnapshotManager::kOnDemand), clientClock(SnapshotManager::kOnDemand);
  server->RegisterWorldSystem(300, serverClock);
  client->RegisterWorldSystem(300, clientClock);
  server->StartClient(kClient);
  const std::vector<FakeNetworkSystem::Sent> first = Frame(1.0);
  ASSERT_EQ(first.size(), 1u) << "a joining client gets the system's state";
  EXPECT_EQ(serverClock.writes, 1u);
  Deliver(first[0]);
  EXPECT_TRUE(Frame(2.0).empty());
  EXPECT_EQ(serverClock.writes, 1u) << "a clean OnDemand channel is not offered";

  serverClock.value = 7;
  serverClock.MarkNetDirty();
  std::vector<FakeNetworkSystem::Sent> lost = Frame(3.0);
  ASSERT_EQ(lost.size(), 1u);
  std::vector<FakeNetworkSystem::Sent> kept = Frame(4.0);
  ASSERT_EQ(kept.size(), 1u) << "not acknowledged yet: written again";
  EXPECT_EQ(Deliver(kept[0]), kept[0].snapshot);
  EXPECT_EQ(clientClock.value, 7u);
  EXPECT_EQ(server->FindChannel(kClient, 300, 0)->dirtyNumber, 0u);
  EXPECT_TRUE(Frame(5.0).empty());
  EXPECT_EQ(server->GetLossRate(kClient), 1.0f / 3.0f) << "chunk 2 was skipped by the acknowledgements";

  ASSERT_TRUE(serverClock.SetReplicationChannel(0, SnapshotManager::kAuto));
  EXPECT_EQ(server->FindChannel(kClient, 300, 0)->mode, SnapshotManager::kAuto);
  const u32 writes = serverClock.writes;
  EXPECT_TRUE(Frame(6.0).empty()) << "offered, unchanged, rewound";
  EXPECT_EQ(serverClock.writes, writes + 1);
  ASSERT_TRUE(serverClock.SetReplicationChannel(0, SnapshotManager::kOnDemand));
  Frame(7.0);
  EXPECT_EQ(serverClock.writes, writes + 1) << "becoming OnDemand marks nothing";
}

// The channels of one entity tree stay in one chunk even past the chunk limit; world-state objects
// may end a chunk between any two of them.
TEST_F(SnapshotManagerTest, AnEntityTreeIsNeverSplit) {
  Beacon* parent = Make(SnapshotManager::kAuto);
  Beacon* child = Make(SnapshotManager::kAuto);
  ASSERT_TRUE(parent->AttachChild(child));
  parent->payload = child->payload = 700;  // together past the 1,000-byte limit of a 1,000-byte path
  serverNet->mtu = 1000;
  Counter a, b, c;
  for (Counter* k : {&a, &b, &c}) {
    k->value = 5;
    serverTable.Register(k);
  }
  server->StartClient(kClient);
  std::vector<FakeNetworkSystem::Sent> chunks = Frame(1.0);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_GT(chunks[0].bytes.size(), 1400u) << "the tree's chunk grew past the limit";
  EXPECT_LT(chunks[1].bytes.size(), 100u) << "the objects came after the tree, in a chunk of their own";
  EXPECT_EQ(server->ClientRecord(kClient).numInitChunks, 2u);
  EXPECT_EQ(server->ClientRecord(kClient).stats.overMtu, 1u);
}

// Records of every size code against their bases on both ends: ones that fit beside a state's number,
// ones kept in a pooled block and ones kept on the heap. A resting record is left out; a changed one
// is read back to the value written, and each acknowledgement leaves one state.
TEST_F(SnapshotManagerTest, RecordsOfEverySizeCodeAgainstTheirBase) {
  const u32 sizes[] = {0, 30, 200, 700};
  std::vector<Beacon*> beacons;
  for (u32 size : sizes) {
    Beacon* b = Make(SnapshotManager::kAuto);
    b->payload = size;
    b->value = size + 1;
    beacons.push_back(b);
  }
  server->StartClient(kClient);
  f64 t = 1.0;
  for (const FakeNetworkSystem::Sent& chunk : Frame(t)) Deliver(chunk);
  for (u32 round = 1; round <= 3; ++round) {
    t += 1.0;
    EXPECT_TRUE(Frame(t).empty()) << "round " << round << ": resting records are left out";
    for (u32 i = 0; i < beacons.size(); ++i) beacons[i]->value = 1000 * round + i;
    std::vector<u32> reads;
    for (Beacon* b : beacons) reads.push_back(b->reads);
    t += 1.0;
    const std::vector<FakeNetworkSystem::Sent> chunks = Frame(t);
    ASSERT_FALSE(chunks.empty());
    for (const FakeNetworkSystem::Sent& chunk : chunks) EXPECT_NE(Deliver(chunk), 0u);
    for (u32 i = 0; i < beacons.size(); ++i) {
      // Server and client share the entity here: what the client decoded is what it holds now.
      EXPECT_EQ(beacons[i]->reads, reads[i] + 1) << "payload " << sizes[i];
      EXPECT_EQ(beacons[i]->value, 1000 * round + i) << "payload " << sizes[i];
      EXPECT_EQ(beacons[i]->payload, sizes[i]);
      EXPECT_EQ(server->FindChannel(kClient, beacons[i]->NetworkId(), 0)->StateCount(), 1u) << "payload " << sizes[i];
    }
  }
  EXPECT_TRUE(clientNet->closes.empty());
}

// A client that does not know an entity creates it from the record's definition with the server's
// network id before reading its state; later records are deltas against what it acknowledged.
TEST_F(SnapshotManagerTest, AClientCreatesAnEntityItDoesNotKnow) {
  Beacon* beacon = Make(SnapshotManager::kAuto);
  beacon->value = 9;
  const u32 id = beacon->NetworkId();
  server->StartClient(kClient);
  std::vector<FakeNetworkSystem::Sent> first = Frame(1.0);
  ASSERT_EQ(first.size(), 1u);
  beacon->value = 10;
  std::vector<FakeNetworkSystem::Sent> second = Frame(2.0);
  ASSERT_EQ(second.size(), 1u);
  // The server's entity leaves this process; what arrives now builds the client's own.
  beacon->Remove();
  world.Container().SweepPendingDeletes();
  made.clear();
  ASSERT_EQ(EntityList::GetByNetworkId(id), nullptr);
  EXPECT_EQ(server->FindChannel(kClient, id, 0), nullptr) << "a removed entity's channels go";
  EngineFlags::SetBattleClient(true);
  EXPECT_EQ(Deliver(first[0], false), 1u);
  EngineEntity* copy = EntityList::GetByNetworkId(id);
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->IsA(Beacon::s_class));
  Beacon* replica = static_cast<Beacon*>(copy);
  made.push_back(replica);
  EXPECT_TRUE(replica->IsReplica());
  EXPECT_TRUE(replica->created);
  EXPECT_TRUE(replica->foundSelf) << "the reader finds replicated entities by network id";
  EXPECT_EQ(replica->value, 9u);
  EXPECT_EQ(Deliver(second[0], false), 2u) << "a delta against the first state";
  EXPECT_EQ(replica->value, 10u);
  EXPECT_TRUE(clientNet->closes.empty());
}

// Acknowledgements a client sends are checked against what was sent: a number never sent is an
// ERROR, an old one a WARNING, and a jump marks the chunks skipped over as lost.
TEST_F(SnapshotManagerTest, AcknowledgementsAreChecked) {
  Counter counter;
  serverTable.Register(&counter);
  server->StartClient(kClient);
  Frame(1.0);
  for (u32 i = 0; i < 5; ++i) {
    counter.value = i + 1;
    ASSERT_EQ(Frame(2.0 + i).size(), 1u);
  }
  const SnapshotManager::Client& record = server->ClientRecord(kClient);
  ASSERT_EQ(record.snapshotNum, 6u);
  entitytest::LogCapture log;
  // The lines name the client as the player table does.
  GameMessages::SetClientNameSource([](u32 n) { return n == kClient ? "Ann" : nullptr; });
  server->OnSnapshotAck(kClient, 3);
  server->OnSnapshotAck(kClient, 5);
  EXPECT_EQ(record.ackSnapshotNum, 5u);
  EXPECT_EQ(server->GetLossRate(kClient), 2.0f / 5.0f) << "2 and 4 were skipped over";
  server->OnSnapshotAck(kClient, 4);
  EXPECT_TRUE(log.Has(LOG_WARNING, "old snapshot. already have 5 and got 4, clientNum " + std::to_string(kClient) +
                                       " (Ann)"));
  server->OnSnapshotAck(kClient, 7);
  EXPECT_TRUE(log.Has(LOG_ERROR, "that newer was sent (max sent 6), clientNum " + std::to_string(kClient) + " (Ann)"));
  GameMessages::SetClientNameSource(nullptr);
  EXPECT_EQ(record.ackSnapshotNum, 5u);
  server->OnSnapshotAck(kClient, 0xFFFFFFF0u);
  server->OnSnapshotAck(31, 1);  // a client that is not served
  EXPECT_EQ(record.ackSnapshotNum, 5u);
  EXPECT_EQ(server->FindChannel(kClient, 0, 0)->AckStateId(), 5u);
}

// A class whose records are the same for every client is written once a frame for all clients; a
// resting channel costs no write, a changed one travels to every client, and a value that comes back
// to what a client last acknowledged is not sent to that client again. The shared record goes with
// its entity.
TEST_F(SnapshotManagerTest, ARecordTheSameForEveryClientIsWrittenOncePerFrame) {
  Rtti::RegisterClass(&SharedBeacon::s_class);
  SnapshotManager::ShareRecordsOf(SharedBeacon::s_class);
  EntityDefEntry entry;
  entry.nameId = entitytest::Name("shared_beacon_def");
  entry.classRecord = &SharedBeacon::s_class;
  defs.AddDefinitions(&entry, 1);
  const_cast<EntityDef*>(defs.At(1))->networkKind = 1;
  EngineEntity* e = world.Container().CreateEntity(defs.At(1), SharedBeacon::s_class, entitytest::MakeGuid(++seed), 0,
                                                   3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(e && e->IsA(SharedBeacon::s_class));
  SharedBeacon* b = static_cast<SharedBeacon*>(e);
  made.push_back(b);
  b->SetReplicationChannel(0, SnapshotManager::kAuto);
  b->value = 10;
  for (u32 n = 1; n <= 3; ++n) {
    serverNet->clients[n] = true;
    server->StartClient(n);
  }
  // One long frame, in which every client is built; client 1 reads its chunks, the others
  // acknowledge theirs (client 2 only when asked). Returns the clients that got a chunk.
  const auto frame = [&](f64 t, bool twoAcknowledges) {
    std::vector<i32> to;
    const size_t before = serverNet->sent.size();
    g_FrameTimer.realTime = t;
    server->SV_Update(t, t, 0.25f);
    const std::vector<FakeNetworkSystem::Sent> sent(serverNet->sent.begin() + long(before), serverNet->sent.end());
    for (const FakeNetworkSystem::Sent& chunk : sent) {
      if (chunk.snapshot == 0) continue;
      to.push_back(chunk.client);
      if (chunk.client == i32(kClient))
        Deliver(chunk);
      else if (chunk.client != 2 || twoAcknowledges)
        server->OnSnapshotAck(u32(chunk.client), chunk.snapshot);
    }
    return to;
  };
  EXPECT_EQ(frame(1.0, true), (std::vector<i32>{1, 2, 3}));
  EXPECT_EQ(server->SharedRecords(), 1u);
  u32 writes = b->writes;
  EXPECT_TRUE(frame(2.0, true).empty());
  EXPECT_EQ(b->writes - writes, 1u) << "one plain form for the three clients";

  b->value = 11;
  writes = b->writes;
  EXPECT_EQ(frame(3.0, false), (std::vector<i32>{1, 2, 3}));
  EXPECT_EQ(b->writes - writes, 2u)
      << "the shared form, then one record coded against the version the three clients acknowledged";
  EXPECT_EQ(server->FindChannel(1, b->NetworkId(), 0)->ackedVersion,
            server->FindChannel(3, b->NetworkId(), 0)->ackedVersion);

  b->value = 10;  // back to what client 2 still holds as acknowledged
  EXPECT_EQ(frame(4.0, true), (std::vector<i32>{1, 3}));
  EXPECT_TRUE(frame(5.0, true).empty());
  EXPECT_EQ(server->FindChannel(2, b->NetworkId(), 0)->numSkippedUnchanged, 2) << "frames 4 and 5";
  EXPECT_EQ(server->FindChannel(2, b->NetworkId(), 0)->ackedVersion,
            server->FindChannel(1, b->NetworkId(), 0)->ackedVersion)
      << "the bits matched, so client 2 rests on the current version from then on";

  made.pop_back();
  b->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(server->SharedRecords(), 0u);
  EXPECT_TRUE(clientNet->closes.empty());
}

// Shared records give every client the very bits its own build would write: the same scenario (three
// clients acknowledging at their own pace, a value that changes, comes back and grows past two words,
// a forced send, the entity replaced by another that takes its record's slot) once with a class whose
// records each build writes and once with the shared class, chunk for chunk, past the owner's id and
// definition (which differ between the two).
TEST_F(SnapshotManagerTest, SharedRecordsSendTheBitsEachClientsOwnBuildWould) {
  Rtti::RegisterClass(&SharedBeacon::s_class);
  SnapshotManager::ShareRecordsOf(SharedBeacon::s_class);
  EntityDefEntry entry;
  entry.nameId = entitytest::Name("shared_beacon_def");
  entry.classRecord = &SharedBeacon::s_class;
  defs.AddDefinitions(&entry, 1);
  const_cast<EntityDef*>(defs.At(1))->networkKind = 1;
  const auto make = [&](bool shared) {
    const ClassDescriptor& cls = shared ? SharedBeacon::s_class : Beacon::s_class;
    EngineEntity* e = world.Container().CreateEntity(defs.At(shared ? 1 : 0), cls, entitytest::MakeGuid(++seed), 0,
                                                     3, nullptr, Transform::Identity(), 0, nullptr, false);
    EXPECT_TRUE(e && e->GetClass() == &cls);
    Beacon* b = static_cast<Beacon*>(e);
    b->SetReplicationChannel(0, SnapshotManager::kAuto);
    made.push_back(b);
    return b;
  };
  // A chunk's number and its bits after the record's owner (and, for a creation, its definition).
  const auto cut = [](const FakeNetworkSystem::Sent& chunk) {
    BitStream in(chunk.bytes.data(), u32(chunk.bytes.size()));
    in.bitsUsed = chunk.bits;
    EXPECT_EQ(in.ReadU8Value(), SnapshotManager::kSnapshotId);
    const u32 number = in.ReadVarUInt32();
    in.Read64Value();
    in.ReadU8Value();
    std::string bits = std::to_string(chunk.client) + ":" + std::to_string(number) + ":";
    if (in.ReadCompactIndex() != -1) {
      bits += std::to_string(in.ReadU8Value()) + ":";
      const u32 delta = in.ReadVarUInt32();
      bits += std::to_string(delta) + ":";
      if (delta == number) in.readOffset += 18;
    }
    while (in.BitsLeftToRead()) bits += in.ReadBool() ? '1' : '0';
    return bits;
  };
  struct Run {
    std::vector<std::string> chunks;
    u32 writes = 0;
  };
  const auto run = [&](bool shared, f64 start) {
    Run out;
    for (u32 n = 1; n <= 3; ++n) {
      serverNet->clients[n] = true;
      server->StartClient(n);
    }
    Beacon* b = make(shared);
    b->value = 10;
    for (u32 f = 1; f <= 11; ++f) {
      if (f == 2) b->value = 11;
      if (f == 3) b->value = 12;
      if (f == 4) b->value = 10;  // back to what the slow clients hold
      if (f == 5) b->payload = 40;
      if (f == 7) {
        b->value = 13;
        server->MarkDirty(b->NetworkId(), 0);
      }
      if (f == 8) {
        out.writes += b->writes;
        made.erase(std::remove(made.begin(), made.end(), b), made.end());
        b->Remove();
        world.Container().SweepPendingDeletes();
        b = make(shared);
        b->value = 5;
      }
      if (f == 9) b->value = 6;
      const f64 t = start + f;
      g_FrameTimer.realTime = t;
      const size_t before = serverNet->sent.size();
      server->SV_Update(t, t, 0.25f);
      for (size_t i = before; i < serverNet->sent.size(); ++i) {
        const FakeNetworkSystem::Sent chunk = serverNet->sent[i];
        if (chunk.snapshot == 0) continue;
        out.chunks.push_back(cut(chunk));
        // Client 1 acknowledges all, client 2 every other frame, client 3 all but frames 3 and 4.
        const bool ack = chunk.client == 1 || (chunk.client == 2 && f % 2 == 0) ||
                         (chunk.client == 3 && f != 3 && f != 4);
        if (ack) server->OnSnapshotAck(u32(chunk.client), chunk.snapshot);
      }
    }
    out.writes += b->writes;
    made.erase(std::remove(made.begin(), made.end(), b), made.end());
    b->Remove();
    world.Container().SweepPendingDeletes();
    for (u32 n = 1; n <= 3; ++n) server->ResetClient(n);
    return out;
  };
  const Run own = run(false, 1.0);
  const Run shared = run(true, 1.0);
  ASSERT_GT(own.chunks.size(), 20u);
  EXPECT_EQ(shared.chunks, own.chunks);
  EXPECT_LT(shared.writes, own.writes) << "the shared run codes a version once for the clients that hold it";
  EXPECT_EQ(server->SharedRecords(), 0u);
}

// A client that stops acknowledging is disconnected by the time-out (after 15 s and more than 20
// builds' worth of chunks), also when it never acknowledged more than its first snapshot.
TEST_F(SnapshotManagerTest, ASilentClientIsDisconnected) {
  Counter counter;
  serverTable.Register(&counter);
  server->StartClient(kClient);
  Frame(1.0);
  f64 t = 1.0;
  for (u32 i = 0; i < 40 && serverNet->disconnects.empty(); ++i) {
    t += 1.0;
    counter.value = i + 1;
    Frame(t);
  }
  ASSERT_EQ(serverNet->disconnects.size(), 1u);
  EXPECT_EQ(serverNet->disconnects[0], std::make_pair(kClient, u32(NETWORK_FAIL)));
  EXPECT_GT(t, 16.0);
  EXPECT_FALSE(server->ClientRecord(kClient).active);
  EXPECT_EQ(server->LiveStates(), 0u) << "the record gave its states back";
}

// A client that acknowledges every chunk except those carrying one channel lets that channel's history
// grow, though it never falls silent: at the history limit it is disconnected (NETWORK_FAIL).
TEST_F(SnapshotManagerTest, AHistoryThatIsNeverAcknowledgedIsCapped) {
  struct Big : Counter {
    void Write(BitStreamDelta& out) override {
      for (u32 i = 0; i < 16; ++i) out.WriteUInt32(value + i);
    }
  };
  Big big;
  Counter small;
  serverTable.Register(&big);
  serverTable.Register(&small);
  serverNet->mtu = 60;  // the big object fills a chunk of its own
  server->StartClient(kClient);
  Frame(1.0);
  entitytest::LogCapture log;
  f64 t = 1.0;
  u32 builds = 0;
  for (; builds < 400 && serverNet->disconnects.empty(); ++builds) {
    t += 0.1;
    big.value = small.value = builds + 1;
    for (const FakeNetworkSystem::Sent& chunk : Frame(t))
      if (chunk.bytes.size() < 40) server->OnSnapshotAck(kClient, chunk.snapshot);
  }
  ASSERT_EQ(serverNet->disconnects.size(), 1u);
  EXPECT_EQ(serverNet->disconnects[0].second, u32(NETWORK_FAIL));
  EXPECT_GE(builds, SnapshotManager::kMaxStates - 1);
  EXPECT_TRUE(log.Has(LOG_WARNING, "unacknowledged states of channel 0:0"));
  EXPECT_FALSE(log.Has(LOG_WARNING, "too long time not acknowledge")) << "the client kept acknowledging";
  EXPECT_EQ(server->LiveStates(), 0u);
}

// Malformed chunks end the client's game with NETWORK_FAIL and are not acknowledged.
TEST_F(SnapshotManagerTest, MalformedChunksEndTheGame) {
  Counter serverCounter, clientCounter;
  serverTable.Register(&serverCounter);
  clientTable.Register(&clientCounter);
  server->StartClient(kClient);
  const std::vector<u8> good = Frame(1.0).at(0).bytes;
  const auto header = [](BitStream& s, u32 number) {
    s.WriteU8(SnapshotManager::kSnapshotId);
    s.WriteVarUInt32(number);
    s.Write64(0);
    s.WriteU8(60);
  };
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"cut in the header", std::vector<u8>(good.begin(), good.begin() + 3)});
  {
    BitStream s;
    header(s, 1);
    s.WriteCompactIndex(7);  // no world-state object 7 on the client
    s.WriteU8(0);
    s.WriteVarUInt32(1);
    s.WriteUInt32(1);
    s.WriteCompactIndex(-1);
    cases.push_back({"an unknown object", std::vector<u8>(s.data, s.data + s.BytesUsed())});
  }
  {
    BitStream s;
    header(s, 5);
    s.WriteCompactIndex(0);
    s.WriteU8(0);
    s.WriteVarUInt32(2);  // base 3: never received
    s.WriteUInt32(1);
    s.WriteCompactIndex(-1);
    cases.push_back({"a base it does not hold", std::vector<u8>(s.data, s.data + s.BytesUsed())});
  }
  {
    BitStream s;
    header(s, 1);
    s.WriteCompactIndex(0);
    s.WriteU8(0);
    s.WriteVarUInt32(0);  // base = the chunk itself
    s.WriteCompactIndex(-1);
    cases.push_back({"a base that is not older", std::vector<u8>(s.data, s.data + s.BytesUsed())});
  }
  {
    BitStream s;
    header(s, 1);
    s.WriteCompactIndex(5000);
    s.WriteU8(0);
    s.WriteVarUInt32(1);
    s.WriteU16(999);  // past the definitions
    s.WriteUIntBits(0, 2);
    s.WriteCompactIndex(-1);
    cases.push_back({"a definition it does not have", std::vector<u8>(s.data, s.data + s.BytesUsed())});
  }
  {
    std::vector<u8> trailing = good;
    trailing.push_back(0xAB);
    trailing.push_back(0xCD);
    cases.push_back({"bytes after the end", trailing});
  }
  EngineFlags::SetBattleClient(true);
  for (const Case& c : cases) {
    client->CL_StartClient(kClient);
    clientNet->active = true;
    clientNet->closes.clear();
    FakeNetworkSystem::Sent chunk;
    chunk.bytes = c.bytes;
    entitytest::LogCapture log;
    EXPECT_EQ(Deliver(chunk, false), 0u) << c.what;
    EXPECT_EQ(clientNet->closes, std::vector<u32>{NETWORK_FAIL}) << c.what;
    EXPECT_TRUE(log.Has(LOG_FATAL, "Previously read objects")) << c.what;
  }

  // A chunk that is not newer than the last one is reported to the server and ends the game.
  client->CL_StartClient(kClient);
  clientNet->active = true;
  clientNet->closes.clear();
  FakeNetworkSystem::Sent chunk;
  chunk.bytes = good;
  ASSERT_EQ(Deliver(chunk, false), 1u);
  EXPECT_EQ(Deliver(chunk, false), 0u);
  EXPECT_EQ(clientNet->closes, std::vector<u32>{NETWORK_FAIL});
  ASSERT_EQ(clientNet->reports.size(), 1u);
  EXPECT_NE(clientNet->reports[0].second.find("lesser that already owned"), std::string::npos);
}

// A joining client gets the state of every OnDemand channel except those of level entities that never
// changed (it loaded them with the level); Auto channels are offered at every build anyway.
TEST_F(SnapshotManagerTest, AJoiningClientGetsWhatItCannotHaveFromTheLevel) {
  Beacon* spawned = Make(SnapshotManager::kOnDemand);
  Beacon* untouched = Make(SnapshotManager::kOnDemand, true);
  Beacon* moved = Make(SnapshotManager::kOnDemand, true);
  moved->RequestNetSync(0xFFFFFFFFu);
  Beacon* automatic = Make(SnapshotManager::kAuto, true);
  server->StartClient(kClient);
  EXPECT_NE(server->FindChannel(kClient, spawned->NetworkId(), 0)->dirtyNumber, 0u);
  EXPECT_EQ(server->FindChannel(kClient, untouched->NetworkId(), 0)->dirtyNumber, 0u);
  EXPECT_NE(server->FindChannel(kClient, moved->NetworkId(), 0)->dirtyNumber, 0u);
  ASSERT_EQ(Frame(1.0).size(), 1u);
  EXPECT_EQ(spawned->writes, 1u);
  EXPECT_EQ(untouched->writes, 0u);
  EXPECT_EQ(moved->writes, 1u);
  EXPECT_EQ(automatic->writes, 1u);
  // A replicated entity made while the client is served reaches it in the next build.
  Beacon* late = Make(SnapshotManager::kOnDemand);
  late->value = 3;
  ASSERT_EQ(Frame(2.0).size(), 1u);
  EXPECT_EQ(late->writes, 1u);
}

// `SendNow` sends nothing before a client's first snapshot; afterwards it sends the owner's changed
// state in a chunk of its own at once.
TEST_F(SnapshotManagerTest, SendNowWaitsForTheFirstSnapshot) {
  Beacon* beacon = Make(SnapshotManager::kOnDemand);
  server->StartClient(kClient);
  const size_t before = serverNet->sent.size();
  server->SendNow(kClient, beacon, nullptr);
  EXPECT_EQ(serverNet->sent.size(), before);
  const std::vector<FakeNetworkSystem::Sent> first = Frame(1.0);
  ASSERT_EQ(first.size(), 1u);
  beacon->value = 77;
  beacon->RequestNetSync(0xFFFFFFFFu);
  const u32 counter = server->BuildCounter();
  server->SendNow(kClient, beacon, nullptr);
  ASSERT_EQ(serverNet->sent.size(), before + 3);  // the first snapshot, its notice, the extra chunk
  EXPECT_EQ(serverNet->sent.back().snapshot, 2u);
  EXPECT_EQ(server->BuildCounter(), counter + 1);
  EXPECT_EQ(beacon->writes, 2u);
}

// Channel 0 of an entity ends with its component record: the ids of the replicated types it holds,
// rising, each with its data, then 255. The reader runs the absent handler of every type the record
// does not name, so a component removed on the server is taken away on the client too.
TEST_F(SnapshotManagerTest, ComponentRecordsFollowChannelZero) {
  struct Calls {
    std::vector<u32> written, read, absent;
  };
  static Calls calls;
  calls = Calls{};
  const auto type = [](u32 id) {
    ReplicatedComponentType t;
    t.id = id;
    return t;
  };
  ReplicatedComponentType types[3] = {type(7), type(3), type(9)};
  // One write, read and absent handler per id, recording which ran.
  types[0].write = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { calls.written.push_back(7), d.WriteU8(70); };
  types[1].write = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { calls.written.push_back(3), d.WriteU8(30); };
  types[2].write = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { calls.written.push_back(9), d.WriteU8(90); };
  types[0].read = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { return calls.read.push_back(d.ReadU8()), true; };
  types[1].read = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { return calls.read.push_back(d.ReadU8()), true; };
  types[2].read = [](BaseEntity&, const SnapshotContext&, BitStreamDelta& d) { return calls.read.push_back(d.ReadU8()), true; };
  types[0].absent = [](BaseEntity&) { calls.absent.push_back(7); };
  types[1].absent = [](BaseEntity&) { calls.absent.push_back(3); };
  types[2].absent = [](BaseEntity&) { calls.absent.push_back(9); };
  server->SetComponentTypes(types, 3);
  client->SetComponentTypes(types, 3);
  Beacon* beacon = Make(SnapshotManager::kAuto);
  beacon->SetComponentBit(3, true);
  beacon->SetComponentBit(7, true);
  server->StartClient(kClient);
  const std::vector<FakeNetworkSystem::Sent> first = Frame(1.0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(calls.written, (std::vector<u32>{3, 7})) << "in rising id, whatever order the list came in";
  Deliver(first[0]);
  EXPECT_EQ(calls.read, (std::vector<u32>{30, 70}));
  EXPECT_EQ(calls.absent, std::vector<u32>{9});

  calls = Calls{};
  beacon->SetComponentBit(7, false);
  const std::vector<FakeNetworkSystem::Sent> second = Frame(2.0);
  ASSERT_EQ(second.size(), 1u) << "the record changed: 7 is no longer named";
  Deliver(second[0]);
  EXPECT_EQ(calls.read, std::vector<u32>{30});
  EXPECT_EQ(calls.absent, (std::vector<u32>{7, 9}));
  EXPECT_TRUE(clientNet->closes.empty());

  // A record that names its types out of order, or does not end with 255, is refused (the game ends,
  // nothing is acknowledged).
  struct Case {
    const char* what;
    std::vector<u8> ids;
  } cases[] = {{"7 before 3", {7, 3}}, {"no end marker", {3, 8}}};
  for (const Case& c : cases) {
    BitStream m;
    m.WriteU8(SnapshotManager::kSnapshotId);
    m.WriteVarUInt32(1);
    m.Write64(0);
    m.WriteU8(60);
    m.WriteCompactIndex(i32(beacon->NetworkId()));
    m.WriteU8(0);
    m.WriteVarUInt32(1);  // no base
    m.WriteU16(0);
    m.WriteUIntBits(0, 2);
    m.WriteUInt32(5);     // the beacon's value
    m.WriteVarUInt32(0);  // and no blob
    for (u8 id : c.ids) {
      m.WriteU8(id);
      m.WriteU8(1);  // the component's data
    }
    m.WriteCompactIndex(-1);
    client->CL_StartClient(kClient);
    clientNet->active = true;
    clientNet->closes.clear();
    FakeNetworkSystem::Sent chunk;
    chunk.bytes.assign(m.data, m.data + m.BytesUsed());
    entitytest::LogCapture log;
    EXPECT_EQ(Deliver(chunk, false), 0u) << c.what;
    EXPECT_EQ(clientNet->closes, std::vector<u32>{NETWORK_FAIL}) << c.what;
    EXPECT_TRUE(log.Has(LOG_ERROR, "component record of entity")) << c.what;
  }
}

// Owners are named for the logs: a live entity by its description, anything else by its number. A
// server frame rate that stays low is reported at most once every ten seconds, with the frames that
// follow the drop.
TEST_F(SnapshotManagerTest, DiagnosticsNameOwnersAndReportFrameDrops) {
  Beacon* beacon = Make(SnapshotManager::kAuto);
  char text[256];
  EXPECT_STREQ(client->DescribeOwner(300, text, sizeof(text)), "NetGuid 300");
  EXPECT_STREQ(client->DescribeOwner(70001, text, sizeof(text)), "NetGuid 70001");
  EXPECT_NE(std::strstr(client->DescribeOwner(beacon->NetworkId(), text, sizeof(text)), "beacon_def"), nullptr);

  entitytest::LogCapture log;
  for (u32 i = 0; i < 305; ++i) client->OnServerFrameRate(20 + i % 3, 0.1 * i);
  EXPECT_EQ(log.Count(LOG_WARNING, "server_fps ["), 3) << "a fourth drop report is still waiting for its frames";
  EXPECT_EQ(client->FrameRateSamples(), SnapshotManager::kFrameRateHistory);
  log.Clear();
  for (u32 i = 0; i < 100; ++i) client->OnServerFrameRate(60, 40.0 + 0.1 * i);
  client->OnServerFrameRate(60, 50.001);  // too soon after the last sample: ignored
  EXPECT_EQ(log.Count(LOG_WARNING, "server_fps ["), 1) << "the report begun before the rate recovered";
}

// The texts drawn under `prefix` (a table's or a tree node's path and "/"), in their order.
std::vector<std::string> TextsUnder(const ImGui::Context& ui, const char* prefix) {
  std::vector<std::string> out;
  const size_t n = std::strlen(prefix);
  for (const ImGui::WidgetRecord& w : ui.Widgets())
    if (w.kind == ImGui::WidgetKind::Text && w.path.Length() > n && std::strncmp(w.path.c_str(), prefix, n) == 0)
      out.emplace_back(w.label.c_str());
  return out;
}

// The developer window: a server's row per connected client (zeros before any chunk was sent, then the
// chunk sizes) and the distribution of the first client's chunks; a client's view of what it receives.
TEST_F(SnapshotManagerTest, TheDeveloperWindowShowsTheServedClientsAndWhatAClientReceives) {
  ImGui::Context* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  const auto draw = [&](const SnapshotManager& manager) {
    ui->NewFrame();
    manager.DrawDebugWindow();
    ui->EndFrame();
  };
  Counter serverCounter, clientCounter;
  serverTable.Register(&serverCounter);
  clientTable.Register(&clientCounter);
  serverCounter.value = 7;
  server->StartClient(kClient);
  draw(*server);
  std::vector<std::string> row = TextsUnder(*ui, "Clients/");
  ASSERT_EQ(row.size(), 20u);
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[1], "ready");
  EXPECT_EQ(row[3], "0 (0)");
  for (u32 i = 16; i < 20; ++i) EXPECT_EQ(row[i], "0") << "no chunk sizes yet: column " << i;
  const auto bars = [&] {
    const ImGui::WidgetRecord* histogram = ui->Find("Split chunk distribution/##Histograms");
    f32 total = 0.0f;
    if (histogram)
      for (f32 bar : histogram->plot) total += bar;
    return histogram ? total : -1.0f;
  };
  EXPECT_EQ(bars(), 0.0f) << "the first client's distribution, empty so far";

  std::vector<FakeNetworkSystem::Sent> chunks = Frame(1.0);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(Deliver(chunks[0]), 1u);
  serverNet->clients[kClient + 1] = true;  // connected, not started: a row of its own
  draw(*server);
  const std::string pool = "RepStates pool size: " + std::to_string(server->LiveStates());
  ASSERT_NE(ui->Find(StringView(pool.c_str())), nullptr);
  row = TextsUnder(*ui, "Clients/");
  ASSERT_EQ(row.size(), 40u);
  const std::string size = std::to_string(server->ClientRecord(kClient).sizes[0]);
  EXPECT_EQ(row[2], "1");
  EXPECT_EQ(row[3], "1 (0)");
  EXPECT_EQ(row[4], "0%");
  EXPECT_EQ(row[8], std::to_string(server->ClientRecord(kClient).channels.Size()));
  for (u32 i = 16; i < 20; ++i) EXPECT_EQ(row[i], size) << "one chunk: min, p50, p90 and max alike";
  EXPECT_EQ(row[20], "2");
  const ImGui::WidgetRecord* histogram = ui->Find("Split chunk distribution/##Histograms");
  ASSERT_NE(histogram, nullptr);
  ASSERT_EQ(histogram->plot.Size(), 64u);
  EXPECT_EQ(bars(), 1.0f);
  EXPECT_EQ(std::string(histogram->format.c_str()),
            "bytes (limit " + std::to_string(server->ChunkSizeLimit(kClient)) + ")");

  draw(*client);
  EXPECT_EQ(TextsUnder(*ui, ""), (std::vector<std::string>{
                                     "RepStates pool size: " + std::to_string(client->LiveStates()),
                                     "Last got snapshot: 1", "Missed snapshots: 0.0%",
                                     "Replication channel: " + std::to_string(client->ClientRecord(0).channels.Size())}));
  clientNet->active = false;
  draw(*client);
  EXPECT_EQ(TextsUnder(*ui, "").size(), 1u) << "an inactive network shows the pool only";
  ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(ui);
}

// A served client's telemetry, labelled with its number: chunk sizes, the unacknowledged chunks, and
// the channels and states made and given back.
TEST_F(SnapshotManagerTest, EachClientHasItsTelemetry) {
  MetricsRegistry::Get().Start();
  struct Stop {
    ~Stop() { MetricsRegistry::Get().Stop(); }
  } stop;
  Counter counter;
  serverTable.Register(&counter);
  server->StartClient(kClient);
  counter.value = 1;
  Frame(1.0);
  counter.value = 2;
  ASSERT_EQ(Frame(2.0).size(), 1u);
  server->ResetClient(kClient);
  std::lock_guard<std::recursive_mutex> lock(MetricsRegistry::Get().Lock());
  const auto series = [](const char* family) {
    MetricsFamily* f = MetricsRegistry::Get().FindFamily(family);
    return f ? f->GetSeries("session=\"1\"") : nullptr;
  };
  ASSERT_NE(series("game_net_sm_snapshot_size_bytes"), nullptr);
  EXPECT_EQ(series("game_net_sm_snapshot_size_bytes")->count.load(), 2u);
  EXPECT_EQ(series("game_net_sm_snapshots_history_len")->sum.load(), 1.0) << "chunk 2 was not acknowledged";
  EXPECT_EQ(series("game_net_sm_repchans_created")->sum.load(), 1.0);
  EXPECT_EQ(series("game_net_sm_repchans_destroyed")->sum.load(), 1.0);
  EXPECT_EQ(series("game_net_sm_repstates_created")->sum.load(), 2.0);
  EXPECT_EQ(series("game_net_sm_repstates_destroyed")->sum.load(), 2.0);
  EXPECT_EQ(series("game_net_sm_repchan_stored_bytes")->sum.load(), 2.0 * SnapshotManager::kStateStatBytes);
  EXPECT_EQ(series("game_net_sm_repchan_released_bytes")->sum.load(), 2.0 * 64) << "freed with the channel";
}

// The rules' record: written for each served client's own slot, read back with the chunk's server time,
// sent only when it changed; a client with no rules to read it refuses the snapshot.
u32 s_rulesValue[SnapshotManager::kMaxClients] = {};
u32 s_rulesRead = 0;
f64 s_rulesServerTime = 0.0;
void WriteRules(u32 slot, BitStreamDelta& out) { out.WriteUInt32(s_rulesValue[slot]); }
bool ReadRules(BitStreamDelta& in, f64 serverTime, f64) {
  s_rulesRead = in.ReadUInt32();
  s_rulesServerTime = serverTime;
  return !in.failed;
}

TEST_F(SnapshotManagerTest, EachClientGetsItsOwnRulesRecord) {
  const RulesStateChannel saved = RulesState();
  RulesState().write = &WriteRules;
  RulesState().read = &ReadRules;
  serverNet->clients[2] = true;
  s_rulesValue[kClient] = 11;
  s_rulesValue[2] = 22;
  server->StartClient(kClient);
  server->StartClient(2);
  // The builds take turns: two frames serve both clients.
  std::vector<FakeNetworkSystem::Sent> chunks = Frame(1.0);
  for (const FakeNetworkSystem::Sent& c : Frame(1.02)) chunks.push_back(c);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_NE(chunks[0].client, chunks[1].client);
  for (const FakeNetworkSystem::Sent& c : chunks) {
    // Each client's chunk, read by a client of its own.
    SnapshotManager reader;
    FakeNetworkSystem readerNet(false);
    reader.SetNetwork(&readerNet);
    BitStream in(c.bytes.data(), u32(c.bytes.size()));
    in.ReadU8Value();
    reader.CL_ReadSnapshot(in);
    EXPECT_TRUE(readerNet.closes.empty());
    EXPECT_EQ(s_rulesRead, s_rulesValue[c.client]) << c.client;
    EXPECT_GE(s_rulesServerTime, 1.0);
  }
  ASSERT_NE(server->FindChannel(kClient, SnapshotManager::kRulesOwner, 0), nullptr);
  EXPECT_EQ(server->FindChannel(kClient, SnapshotManager::kRulesOwner, 0)->mode, SnapshotManager::kAuto);

  // The first chunk reaches the client of the fixture; unchanged, the record stays out.
  const FakeNetworkSystem::Sent& mine = chunks[0].client == i32(kClient) ? chunks[0] : chunks[1];
  EXPECT_EQ(Deliver(mine), 1u);
  // A few frames from t: what was sent to the fixture's client.
  const auto frames = [&](f64 t) {
    std::vector<FakeNetworkSystem::Sent> got;
    for (u32 i = 0; i < 4; ++i)
      for (const FakeNetworkSystem::Sent& c : Frame(t + 0.02 * i))
        if (c.client == i32(kClient)) got.push_back(c);
    return got;
  };
  EXPECT_TRUE(frames(2.0).empty());
  s_rulesValue[kClient] = 12;
  chunks = frames(3.0);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(Deliver(chunks[0]), 2u);
  EXPECT_EQ(s_rulesRead, 12u);

  // No rules on the client: the record cannot be walked and the game ends.
  s_rulesValue[kClient] = 13;
  chunks = frames(4.0);
  ASSERT_EQ(chunks.size(), 1u);
  RulesState().read = nullptr;
  {
    entitytest::LogCapture log;
    EXPECT_EQ(Deliver(chunks[0]), 0u);
    EXPECT_TRUE(log.Has(LOG_ERROR, "no rules to read it"));
  }
  EXPECT_EQ(clientNet->closes, std::vector<u32>{NETWORK_FAIL});
  RulesState() = saved;
}

// Chunk numbers skip 0 when they wrap, and distances across the wrap do too.
// A served client's snapshots keep room for kClientChannelRoom channels from its start: the entities
// registered up to there take no heap block for their channels (the pool, the sets, the index), and a
// build over all of them moves neither the client's work list nor the build's. Past the room the heap
// serves as before, and a second client's start makes the pool's room for both.
TEST_F(SnapshotManagerTest, AClientsChannelsUpToItsRoomTakeNoHeapBlock) {
  constexpr u32 kRoom = SnapshotManager::kClientChannelRoom;
  server->StartClient(kClient);
  const SnapshotManager::Client& record = server->ClientRecord(kClient);
  EXPECT_GE(server->ChannelRoom(), kRoom);
  EXPECT_GE(server->BuildRoom(), kRoom);
  ASSERT_LT(record.channels.Size(), kRoom);
  // Made with the listeners off and registered after, so that only the manager's part is counted.
  server->RemoveListeners();
  std::vector<Beacon*> beacons;
  while (record.channels.Size() + beacons.size() < kRoom + 1) beacons.push_back(Make(SnapshotManager::kAuto));
  for (Beacon* b : beacons) ASSERT_EQ(b->Replication().channelCount, 1);
  server->InstallListeners();
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i + 1 < beacons.size(); ++i) server->RegisterEntity(*beacons[i]);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(record.channels.Size(), kRoom);
  const SnapshotManager::WorkEntry* work = record.work.Data();
  const u32 buildRoom = server->BuildRoom();
  ASSERT_FALSE(Frame(1.0).empty());
  EXPECT_EQ(record.work.Size(), record.autoSet.Size() + record.dirtySet.Size());
  EXPECT_EQ(record.work.Data(), work) << "the client's work list held the room";
  EXPECT_EQ(server->BuildRoom(), buildRoom) << "the build's list held the room";
  server->RegisterEntity(*beacons.back());
  EXPECT_EQ(record.channels.Size(), kRoom + 1) << "past the room the channel comes as before";
  EXPECT_NE(server->FindChannel(kClient, beacons.back()->NetworkId(), 0), nullptr);
  serverNet->clients[kClient + 1] = true;
  server->StartClient(kClient + 1);
  EXPECT_GE(server->ChannelRoom(), 2 * kRoom);
}

TEST(SnapshotSerialNumbers, WrapSkipsZero) {
  struct Case {
    u32 a, b;
    bool newer;
    u32 distance;
  } cases[] = {
      {1, 2, true, 1},           {2, 1, false, 0},          {0xFFFFFFFFu, 1, true, 1},
      {0xFFFFFFFEu, 2, true, 3}, {5, 5, false, 0},          {1, 0x7FFFFFFFu, true, 0x7FFFFFFEu},
      {1, 0x80000000u, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnapshotSerial::Newer(c.a, c.b), c.newer) << c.a << " " << c.b;
    if (c.newer) {
      EXPECT_EQ(SnapshotSerial::Distance(c.a, c.b), c.distance) << c.a << " " << c.b;
    }
  }
  EXPECT_EQ(SnapshotSerial::Next(0xFFFFFFFFu), 1u);
  EXPECT_EQ(SnapshotSerial::Next(7), 8u);
}

}  // namespace snapshotmanager_test
}  // namespace Game_Network_SnapshotManager_test
