// Bits and time per entity and snapshot of the entity transform record, coded against the client's
// acknowledged baseline, beside a plain writer of the full state (position, rotation and scale as
// floats: 320 bits; a body adds both velocities: 192 more) over the same entities in the same run.
// The "vs_plain" counter is the record's bits over the plain writer's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Core/Math/Quat.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/GameEntity/EntityTransformRecord.h"

namespace {

constexpr int kEntities = 256;

enum class Motion { Still, Moving, Body };

std::vector<EntityTransformRecord> Entities(Motion motion, int frame) {
  std::vector<EntityTransformRecord> out(kEntities);
  for (int i = 0; i < kEntities; ++i) {
    EntityTransformRecord& r = out[i];
    const f32 t = motion == Motion::Still ? 0.0f : static_cast<f32>(frame) * 0.05f;
    r.flags = motion == Motion::Body ? kTransformModeBody : kTransformModeWorld;
    r.transform.position = Vec3(static_cast<f32>(i % 16) * 20.0f + t * 10.0f, 2.0f, static_cast<f32>(i / 16) * 20.0f);
    r.transform.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.3f * static_cast<f32>(i) + t);
    if (motion == Motion::Body) {
      r.linearVelocity = Vec3(10.0f, std::sin(t), 0.0f);
      r.angularVelocity = Vec3(0.0f, 1.0f + 0.1f * std::cos(t), 0.0f);
    }
  }
  return out;
}

void PlainWrite(BitStream& out, const EntityTransformRecord& r) {
  out.WriteVec3(r.transform.position);
  out.WriteFloat(r.transform.rotation.x);
  out.WriteFloat(r.transform.rotation.y);
  out.WriteFloat(r.transform.rotation.z);
  out.WriteFloat(r.transform.rotation.w);
  out.WriteVec3(r.transform.scale);
  if (r.Mode() == kTransformModeBody) {
    out.WriteVec3(r.linearVelocity);
    out.WriteVec3(r.angularVelocity);
  }
}

// One snapshot of all entities, each against its own baseline (the previous acknowledged copy), and
// the client's read of it. The streams are reused: rewinding is setting their counters.
struct Channels {
  std::vector<BitStream> serverBase, clientBase, serverCopy, clientCopy;
  BitStream wire;
  Channels() : serverBase(kEntities), clientBase(kEntities), serverCopy(kEntities), clientCopy(kEntities) {}
};

void Rewind(BitStream& s) {
  s.bitsUsed = 0;
  s.readOffset = 0;
}

u64 CodeSnapshot(const std::vector<EntityTransformRecord>& now, Channels& c) {
  u64 bits = 0;
  for (int i = 0; i < kEntities; ++i) {
    Rewind(c.wire);
    Rewind(c.serverCopy[i]);
    Rewind(c.clientCopy[i]);
    c.serverBase[i].readOffset = 0;
    c.clientBase[i].readOffset = 0;
    BitStreamDelta w(&c.serverBase[i], &c.serverCopy[i], &c.wire, nullptr);
    WriteTransformRecord(w, now[i]);
    bits += c.wire.bitsUsed;
    BitStreamDelta r(&c.clientBase[i], &c.clientCopy[i], nullptr, &c.wire);
    EntityTransformRecord back;
    ReadTransformRecord(r, back, "bench");
    c.serverBase[i].Swap(c.serverCopy[i]);
    c.clientBase[i].Swap(c.clientCopy[i]);
  }
  return bits;
}

void Prime(Motion motion, Channels& c) {
  const std::vector<EntityTransformRecord> first = Entities(motion, 0);
  for (int i = 0; i < kEntities; ++i) {
    BitStreamDelta w(nullptr, &c.serverBase[i], nullptr, nullptr);
    BitStream wire;
    w.outStream = &wire;
    WriteTransformRecord(w, first[i]);
    BitStreamDelta r(nullptr, &c.clientBase[i], nullptr, &wire);
    EntityTransformRecord back;
    ReadTransformRecord(r, back, "bench");
  }
}

void BM_TransformRecord(benchmark::State& state) {
  const Motion motion = static_cast<Motion>(state.range(0));
  Channels channels;
  Prime(motion, channels);
  int frame = 1;
  u64 bits = 0, snapshots = 0, plainBits = 0;
  for (auto _ : state) {
    const std::vector<EntityTransformRecord> now = Entities(motion, frame++);
    bits += CodeSnapshot(now, channels);
    ++snapshots;
    if (snapshots == 1) {
      BitStream plain;
      for (const EntityTransformRecord& r : now) PlainWrite(plain, r);
      plainBits = plain.bitsUsed;
    }
  }
  const f64 perEntity = static_cast<f64>(bits) / static_cast<f64>(snapshots * kEntities);
  state.counters["bits_per_entity"] = perEntity;
  state.counters["vs_plain"] = perEntity / (static_cast<f64>(plainBits) / kEntities);
  state.SetItemsProcessed(static_cast<i64>(snapshots) * kEntities);
}
BENCHMARK(BM_TransformRecord)
    ->Arg(static_cast<int>(Motion::Still))
    ->Arg(static_cast<int>(Motion::Moving))
    ->Arg(static_cast<int>(Motion::Body));

// The peer: the plain full-state writer and a plain read back, over the same entities.
void BM_PlainFullState(benchmark::State& state) {
  const Motion motion = static_cast<Motion>(state.range(0));
  int frame = 1;
  u64 bits = 0, snapshots = 0;
  for (auto _ : state) {
    const std::vector<EntityTransformRecord> now = Entities(motion, frame++);
    BitStream plain;
    for (const EntityTransformRecord& r : now) PlainWrite(plain, r);
    f32 sum = 0.0f;
    const u32 floats = plain.bitsUsed / 32;
    for (u32 k = 0; k < floats; ++k) sum += plain.ReadFloat();
    benchmark::DoNotOptimize(sum);
    bits += plain.bitsUsed;
    ++snapshots;
  }
  state.counters["bits_per_entity"] = static_cast<f64>(bits) / static_cast<f64>(snapshots * kEntities);
  state.SetItemsProcessed(static_cast<i64>(snapshots) * kEntities);
}
BENCHMARK(BM_PlainFullState)
    ->Arg(static_cast<int>(Motion::Still))
    ->Arg(static_cast<int>(Motion::Moving))
    ->Arg(static_cast<int>(Motion::Body));

}  // namespace

BENCHMARK_MAIN();
