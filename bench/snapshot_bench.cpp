// The server's snapshot step for 32 clients over 2,000 replicated entities of which a tenth move every
// frame, beside a plain writer that sends every entity's full state to every client at the same rate,
// once for bodies whose records each client's build writes and once for bodies whose records are
// shared by every client (written once a frame).
// Both run in the same process over the same entities; the counters give the bytes each sends per
// client and build, and the heap blocks the manager takes per frame once warm.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

namespace snapshotbench {

constexpr u32 kEntities = 2000;
constexpr u32 kClients = 32;

// A body's placement and a few state flags, as a moving prop writes them.
class Body : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override {
    out.WriteFloat(x);
    out.WriteFloat(y);
    out.WriteFloat(z);
    out.WriteU16(heading);
    out.WriteU8(flags);
    out.WriteBool(alive);
  }
  f32 x = 0, y = 0, z = 0;
  u16 heading = 0;
  u8 flags = 0;
  bool alive = true;
};
DURN_RTTI_CLASS(Body, BaseEntity);

// The same body, of a class whose records the manager shares between clients (nothing in them
// depends on the client).
class SharedBody : public Body {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(SharedBody, Body);

// Every client ready, the chunks counted and dropped.
class Sink : public NetworkSystem {
 public:
  bool IsActive() const override { return true; }
  bool IsServer() const override { return true; }
  bool IsConnected() const override { return true; }
  bool IsDedicated() const override { return true; }
  bool SendToClient(u32, const BitStream&, u32, u32) override { return true; }
  bool Broadcast(u32, const BitStream&, u32, u32, bool) override { return true; }
  bool SendToServer(const BitStream&, u32, u32) override { return true; }
  bool IsClientConnected(u32) const override { return true; }
  bool IsClientReady(u32) const override { return true; }
  i32 GetMtu(u32) const override { return 1200; }
  bool SendSnapshot(u32 client, const BitStream& chunk, bool, u32 number, bool& fits) override {
    bytes += chunk.BytesUsed();
    sent[client].push_back(number);
    fits = true;
    return true;
  }
  // The chunks each client acknowledges next (all of them, as a client on a clean path does).
  std::vector<u32> sent[32];
  f32 ClientPing(u32) const override { return 0; }
  f32 ClientValue(u32, u32) const override { return 0; }
  void SendControlState() override {}
  void SendClientSamples(const Vector<f32>&) override {}
  bool ClientSampleActive() const override { return false; }
  f32 ClientSample() const override { return 0; }
  void ClearPendingObjects() override {}
  u64 bytes = 0;
};

void AcknowledgeAll(SnapshotManager& manager, Sink& sink) {
  for (u32 c = 0; c < kClients; ++c) {
    for (u32 number : sink.sent[c]) manager.OnSnapshotAck(c, number);
    sink.sent[c].clear();
  }
}

struct World {
  explicit World(const ClassDescriptor& cls = Body::s_class) {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Body::s_class);
    Rtti::RegisterClass(&SharedBody::s_class);
    SnapshotManager::ShareRecordsOf(SharedBody::s_class);
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    world.Init(nullptr, nullptr);
    world.SetNetworkSystem(&marker);
    def.classRecord = &cls;
    def.nameId = NameTable::Intern(StringView("bench_body"));
    def.networkKind = 1;
    for (u32 i = 0; i < kEntities; ++i) {
      EngineEntity* e = world.Container().CreateEntity(&def, cls, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
      Body* b = static_cast<Body*>(e);
      b->x = f32(i);
      b->heading = u16(i * 13);
      bodies.push_back(b);
    }
  }
  ~World() {
    for (Body* b : bodies) b->Remove();
    world.Container().SweepPendingDeletes();
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  // A tenth of the bodies move.
  void Move(u32 frame) {
    for (u32 i = frame % 10; i < kEntities; i += 10) {
      bodies[i]->x += 0.25f;
      bodies[i]->heading = u16(bodies[i]->heading + 3);
    }
  }
  int marker = 0;
  EntityDef def;
  EntityWorld world;
  std::vector<Body*> bodies;
};

// Frames of 1/16 s, so that every client is built each frame. Argument 1: the bodies' class shares
// its records between clients (written once a frame); 0: each client's build writes its own.
void BM_SnapshotManager_SV_Update(benchmark::State& state) {
  World w(state.range(0) ? SharedBody::s_class : Body::s_class);
  Sink sink;
  SnapshotManager manager;
  manager.SetNetwork(&sink);
  for (u32 c = 0; c < kClients; ++c) manager.StartClient(c);
  f64 now = 1.0;
  u32 frame = 0;
  // Warm-up: the first snapshots and deltas, acknowledged, until every body moved once (a tenth moves
  // per frame); ending on the same frame of that cycle as a shorter warm-up keeps the byte figure.
  for (; frame < 18; ++frame, now += 1.0 / 16) {
    w.Move(frame);
    manager.SV_Update(now, now, 1.0f / 16);
    AcknowledgeAll(manager, sink);
  }
  sink.bytes = 0;
  u64 builds = 0;
  const u64 heapBefore = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (auto _ : state) {
    w.Move(frame++);
    manager.SV_Update(now, now, 1.0f / 16);
    now += 1.0 / 16;
    AcknowledgeAll(manager, sink);
    builds += kClients;
  }
  const u64 heapAllocs = GlobalMemoryHeap::ThreadCounters().allocCount - heapBefore;
  state.counters["bytes_per_client_build"] = f64(sink.bytes) / f64(builds ? builds : 1);
  state.counters["heap_allocs_per_frame"] = f64(heapAllocs) / f64(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(BM_SnapshotManager_SV_Update)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peer: every body's full state, for every client, every frame.
void BM_PlainFullStateWriter(benchmark::State& state) {
  World w;
  BitStream out;
  u32 frame = 0;
  u64 bytes = 0, builds = 0;
  SnapshotContext context;
  for (auto _ : state) {
    w.Move(frame++);
    for (u32 c = 0; c < kClients; ++c) {
      out.bitsUsed = out.readOffset = 0;
      BitStreamDelta d(nullptr, nullptr, &out, nullptr);
      for (Body* b : w.bodies) {
        out.WriteCompactIndex(i32(b->NetworkId()));
        b->WriteNetState(context, d);
      }
      bytes += out.BytesUsed();
      benchmark::DoNotOptimize(out.data);
    }
    builds += kClients;
  }
  state.counters["bytes_per_client_build"] = f64(bytes) / f64(builds ? builds : 1);
}
BENCHMARK(BM_PlainFullStateWriter)->Unit(benchmark::kMillisecond);

}  // namespace snapshotbench

BENCHMARK_MAIN();
