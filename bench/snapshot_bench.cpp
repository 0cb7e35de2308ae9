// The server's snapshot step beside plain writers of the same states, in one run; medians of five,
// ratio manager/peer, 2027-01-04. The counters give the bytes each sends per client and build, and the
// heap blocks the manager takes per frame once warm (0 in both SV_Update rows).
//
//   SV_Update/1 vs PlainFullStateWriter: 32 clients over 2,000 bodies of a class whose records the
//     manager shares between clients (a tenth move every frame) against every body's full state for
//     every client (goal <= 1.5x): 1.01x (1.27x before the coded records were shared). Each body's
//     plain form is written once a frame, and its record coded once per acknowledged version: the
//     clients that hold the same baseline take the same bits.
//   SV_Update/0 vs PlainFullStateWriter: the same bodies of a class whose records each client's build
//     must write, for the manager cannot know that they read nothing of the client (goal <= 1.5x):
//     2.16x (2.24x before), missed. What bounds it, measured (perf, self time of this row): the
//     writes themselves take 55% (1.10 ms a frame, 1.19x the peer's whole frame: the same 64,000
//     records and 6,400 more coded against their bases), so the 1.5x leaves 0.29 ms for 64,000
//     channel visits that each read that client's own channel and acknowledged state (64 bytes a
//     state, per client); they take 0.85 ms (the state held against the record 10%, the work list
//     and channel 27%, the acknowledgements and states 5%), 13.2 ns a visit. Only a record the
//     manager may share leaves that per-client walk.
//   SV_Update/0 vs PlainPerClientDeltaWriter: the peer given the per-client part of that work (each
//     client's copy of every body, only the changed sent): 1.98x; the manager also codes each changed
//     record field by field against the base (2.24 kB against the peer's 3.45 kB a build).
//   Cars/<clients>/<shared> vs PlainCarWriter/<clients>: a battle's 30 cars, all moving every frame,
//     for 1, 4 and 16 clients, against each car's full state written once per client:
//       shared records: 4.47x, 2.12x, 1.39x; records each build writes: 4.20x, 4.16x, 4.16x.
//     A shared car costs one plain write and one coded write a frame, then a copy of the coded bits
//     per client, so the ratio falls with the clients; with one client the manager writes the plain
//     form to learn the record changed and then codes it against the base (the coder reads every
//     field of the base), which the peer's one plain write does not (886 bytes against 1,208).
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

void AcknowledgeAll(SnapshotManager& manager, Sink& sink, u32 clients = kClients) {
  for (u32 c = 0; c < clients; ++c) {
    for (u32 number : sink.sent[c]) manager.OnSnapshotAck(c, number);
    sink.sent[c].clear();
  }
}

// A car's battle record in small: its placement, rotation, velocities, health, ammunition and flags.
class CarBody : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override {
    out.WriteFloat(x);
    out.WriteFloat(y);
    out.WriteFloat(z);
    for (u16 q : rotation) out.WriteU16(q);
    out.Write48(velocity);
    out.Write48(spin);
    out.WriteU16(health);
    out.WriteU16(ammo);
    out.WriteU8(speed);
    out.WriteU8(flags);
    out.WriteBool(alive);
  }
  f32 x = 0, y = 0, z = 0;
  u16 rotation[4] = {};
  u64 velocity = 0, spin = 0;
  u16 health = 1000, ammo = 200;
  u8 speed = 0, flags = 0;
  bool alive = true;
};
DURN_RTTI_CLASS(CarBody, BaseEntity);

// The car of a class whose records the manager shares between clients.
class SharedCarBody : public CarBody {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(SharedCarBody, CarBody);

template <class T>
struct WorldOf {
  explicit WorldOf(const ClassDescriptor& cls, u32 count) {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Body::s_class);
    Rtti::RegisterClass(&SharedBody::s_class);
    Rtti::RegisterClass(&CarBody::s_class);
    Rtti::RegisterClass(&SharedCarBody::s_class);
    SnapshotManager::ShareRecordsOf(SharedBody::s_class);
    SnapshotManager::ShareRecordsOf(SharedCarBody::s_class);
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    world.Init(nullptr, nullptr);
    world.SetNetworkSystem(&marker);
    def.classRecord = &cls;
    def.nameId = NameTable::Intern(StringView("bench_body"));
    def.networkKind = 1;
    for (u32 i = 0; i < count; ++i) {
      EngineEntity* e = world.Container().CreateEntity(&def, cls, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
      T* b = static_cast<T*>(e);
      b->x = f32(i);
      bodies.push_back(b);
    }
  }
  ~WorldOf() {
    for (T* b : bodies) b->Remove();
    world.Container().SweepPendingDeletes();
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  int marker = 0;
  EntityDef def;
  EntityWorld world;
  std::vector<T*> bodies;
};

struct World : WorldOf<Body> {
  explicit World(const ClassDescriptor& cls = Body::s_class) : WorldOf<Body>(cls, kEntities) {
    for (u32 i = 0; i < kEntities; ++i) bodies[i]->heading = u16(i * 13);
  }
  // A tenth of the bodies move.
  void Move(u32 frame) {
    for (u32 i = frame % 10; i < kEntities; i += 10) {
      bodies[i]->x += 0.25f;
      bodies[i]->heading = u16(bodies[i]->heading + 3);
    }
  }
};

// Every car drives every frame; every fourth one also fires (its ammunition goes down).
struct CarWorld : WorldOf<CarBody> {
  CarWorld(const ClassDescriptor& cls, u32 count) : WorldOf<CarBody>(cls, count) {}
  void Move(u32 frame) {
    for (u32 i = 0; i < bodies.size(); ++i) {
      CarBody& c = *bodies[i];
      c.x += 0.5f;
      c.z += 0.125f;
      c.rotation[1] = u16(c.rotation[1] + 7);
      c.velocity = (u64(frame) << 16) ^ u64(i);
      c.spin = u64(frame * 3 + i) & 0xFFFFFFFFFFFFull;
      c.speed = u8(40 + (frame + i) % 8);
      if ((frame + i) % 4 == 0 && c.ammo) --c.ammo;
    }
  }
};

// The manager's loop over a world of `clients` clients: the warm-up (the first snapshots and deltas,
// acknowledged, until every body moved once: a tenth moves per frame; ending on the same frame of that
// cycle as a shorter warm-up keeps the byte figure), then one frame an iteration.
template <class W>
void ManagerFrames(benchmark::State& state, W& w, u32 clients) {
  Sink sink;
  SnapshotManager manager;
  manager.SetNetwork(&sink);
  for (u32 c = 0; c < clients; ++c) manager.StartClient(c);
  f64 now = 1.0;
  u32 frame = 0;
  for (; frame < 18; ++frame, now += 1.0 / 16) {
    w.Move(frame);
    manager.SV_Update(now, now, 1.0f / 16);
    AcknowledgeAll(manager, sink, clients);
  }
  sink.bytes = 0;
  u64 builds = 0;
  const u64 heapBefore = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (auto _ : state) {
    w.Move(frame++);
    manager.SV_Update(now, now, 1.0f / 16);
    now += 1.0 / 16;
    AcknowledgeAll(manager, sink, clients);
    builds += clients;
  }
  const u64 heapAllocs = GlobalMemoryHeap::ThreadCounters().allocCount - heapBefore;
  state.counters["bytes_per_client_build"] = f64(sink.bytes) / f64(builds ? builds : 1);
  state.counters["heap_allocs_per_frame"] = f64(heapAllocs) / f64(state.iterations() ? state.iterations() : 1);
}

// Frames of 1/16 s, so that every client is built each frame. Argument 1: the bodies' class shares
// its records between clients (written once a frame); 0: each client's build writes its own.
void BM_SnapshotManager_SV_Update(benchmark::State& state) {
  World w(state.range(0) ? SharedBody::s_class : Body::s_class);
  ManagerFrames(state, w, kClients);
}
BENCHMARK(BM_SnapshotManager_SV_Update)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The peers' loop: every body's full state of the world, for each of `clients`, every frame.
template <class W>
void PlainWriterFrames(benchmark::State& state, W& w, u32 clients) {
  BitStream out;
  u32 frame = 0;
  u64 bytes = 0, builds = 0;
  SnapshotContext context;
  for (auto _ : state) {
    w.Move(frame++);
    for (u32 c = 0; c < clients; ++c) {
      out.bitsUsed = out.readOffset = 0;
      BitStreamDelta d(nullptr, nullptr, &out, nullptr);
      for (auto* b : w.bodies) {
        out.WriteCompactIndex(i32(b->NetworkId()));
        b->WriteNetState(context, d);
      }
      bytes += out.BytesUsed();
      benchmark::DoNotOptimize(out.data);
    }
    builds += clients;
  }
  state.counters["bytes_per_client_build"] = f64(bytes) / f64(builds ? builds : 1);
}

// The peer: every body's full state, for every client, every frame.
void BM_PlainFullStateWriter(benchmark::State& state) {
  World w;
  PlainWriterFrames(state, w, kClients);
}
BENCHMARK(BM_PlainFullStateWriter)->Unit(benchmark::kMillisecond);

// The peer with the manager's own work for records that each client's build writes: every body's
// state for every client, held against the copy of it that client was last sent, and only those that
// differ sent (and kept as the client's new copy).
void BM_PlainPerClientDeltaWriter(benchmark::State& state) {
  World w;
  BitStream out, scratch;
  constexpr u32 kSlot = 32;
  std::vector<u8> copies(size_t(kClients) * kEntities * kSlot, 0);
  std::vector<u32> copyBits(size_t(kClients) * kEntities, 0);
  u32 frame = 0;
  u64 bytes = 0, builds = 0;
  SnapshotContext context;
  const auto build = [&](u32 c) {
    out.bitsUsed = out.readOffset = 0;
    for (u32 i = 0; i < kEntities; ++i) {
      Body* b = w.bodies[i];
      scratch.bitsUsed = scratch.readOffset = 0;
      BitStreamDelta d(nullptr, nullptr, &scratch, nullptr);
      b->WriteNetState(context, d);
      const size_t at = size_t(c) * kEntities + i;
      u8* copy = copies.data() + at * kSlot;
      const u32 n = scratch.BytesUsed();
      if (copyBits[at] == scratch.bitsUsed && std::memcmp(copy, scratch.data, n) == 0) continue;
      out.WriteCompactIndex(i32(b->NetworkId()));
      out.AppendRange(scratch, 0, scratch.bitsUsed);
      std::memcpy(copy, scratch.data, n);
      copyBits[at] = scratch.bitsUsed;
    }
    return out.BytesUsed();
  };
  // Warm-up as the manager's: every client holds a copy of every body.
  for (; frame < 18; ++frame) {
    w.Move(frame);
    for (u32 c = 0; c < kClients; ++c) build(c);
  }
  for (auto _ : state) {
    w.Move(frame++);
    for (u32 c = 0; c < kClients; ++c) {
      bytes += build(c);
      benchmark::DoNotOptimize(out.data);
    }
    builds += kClients;
  }
  state.counters["bytes_per_client_build"] = f64(bytes) / f64(builds ? builds : 1);
}
BENCHMARK(BM_PlainPerClientDeltaWriter)->Unit(benchmark::kMillisecond);

constexpr u32 kCars = 30;

// A full battle's cars: 30 of them, all moving, for 1, 4 and 16 clients. Argument 2: the cars' class
// shares its records between clients (1) or each client's build writes its own (0).
void BM_SnapshotManager_Cars(benchmark::State& state) {
  CarWorld w(state.range(1) ? SharedCarBody::s_class : CarBody::s_class, kCars);
  ManagerFrames(state, w, u32(state.range(0)));
}
BENCHMARK(BM_SnapshotManager_Cars)
    ->ArgsProduct({{1, 4, 16}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The cars' peer: every car's full state, for every client, every frame.
void BM_PlainCarWriter(benchmark::State& state) {
  CarWorld w(CarBody::s_class, kCars);
  PlainWriterFrames(state, w, u32(state.range(0)));
}
BENCHMARK(BM_PlainCarWriter)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace snapshotbench

BENCHMARK_MAIN();
