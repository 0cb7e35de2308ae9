// The car's battle record (replication channel 0) written through the delta stream beside a plain
// bit stream that writes the same fields at the same widths, in the same run: a first record (no
// baseline) and an unchanged one against its baseline (the peer: one bit per field, the least an
// unchanged record can take). The "vs_plain" counter is the record's time over the plain writer's.
#include <benchmark/benchmark.h>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/CarNetState.h"

namespace carbench {

// Sets just the fields that should differ from the record's defaults, and the rest stay as
// CarBattleRecord initialises them. Every benchmark of the record starts from this same sample,
// because the size of the variable-length fields depends on their values and the bit counts could
// not be compared otherwise.
CarBattleRecord Sample() {
  CarBattleRecord r;
  r.playerIndex = 3;
  r.relationshipGroup = 2;
  r.axes[0] = 254;
  r.aimOffset = PackPolarVec(Vec3(0, 1, -20));
  r.aimTarget = 70001;
  r.maxHealth = 800.0f;
  r.health = 40000;
  r.transformFlags = kCarNetPhysics;
  r.transform.position = Vec3(100, 3, -250);
  r.transform.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.7f);
  r.transform.scale = Vec3(1, 1, 1);
  r.linearVelocity = Vec3(3, 0, -20);
  r.speed = 200;
  return r;
}

// The same fields at the same widths, written plainly.
void PlainWrite(BitStream& s, const CarBattleRecord& r) {
  // The + 1 after the unsigned cast moves an index of -1 to 0, so a reference to nothing becomes
  // the smallest variable-length value. The sample's playerIndex of 3 goes out as 4, and its
  // aimTarget of 70001 as 70002.
  s.WriteVarUInt32(static_cast<u32>(r.playerIndex) + 1u);
  s.WriteU8(r.relationshipGroup);
  s.WriteUInt32(r.mobIndex);
  s.WriteVarUInt32(static_cast<u32>(r.heroDef) + 1u);
  s.WriteFloat(r.heroEnergy);
  s.WriteVarUInt32(static_cast<u32>(r.heroTarget) + 1u);
  s.WriteBool(r.heroActive);
  s.WriteBool(r.heroPenalty);
  s.WriteVarUInt32(static_cast<u32>(r.ref10) + 1u);
  s.WriteVarUInt32(static_cast<u32>(r.rider) + 1u);
  for (u8 a : r.axes) s.WriteU8(a);
  s.WriteU8(r.cameraYaw);
  s.WriteU8(r.driveCameraYaw);
  s.WriteU8(r.value01);
  s.Write64(r.aimOffset);
  s.WriteVarUInt32(static_cast<u32>(r.aimTarget) + 1u);
  // A 48-bit value goes out in two pieces, the low 32 bits and then bits 32 to 47. Bits 48 to 63
  // are not written.
  s.WriteUIntBits(static_cast<u32>(r.aimTargetOffset), 32);
  s.WriteUIntBits(static_cast<u32>(r.aimTargetOffset >> 32), 16);
  s.WriteU8(r.fireMask);
  for (bool f : r.controlFlags) s.WriteBool(f);
  s.WriteU16(r.pitch);
  s.WriteVarUInt32(static_cast<u32>(r.controlEntity) + 1u);
  s.WriteFloat(r.maxHealth);
  s.WriteU16(r.health);
  s.WriteBool(r.repairActive);
  s.WriteBool(r.killed);
  s.WriteBool(r.notTargetable);
  s.WriteBool(r.immobilized);
  s.WriteBool(r.flags30[0]);
  s.WriteBool(r.flags30[1]);
  s.WriteU8(r.chargePresent);
  s.WriteU8(r.stealthPresent);
  s.WriteU8(r.nonWeaponPower);
  for (f32 m : r.enginePowerMul) s.WriteFloat(m);
  s.WriteFloat(r.engineValue);
  s.WriteFloat(r.float38);
  s.WriteVarUInt32(static_cast<u32>(r.ref39) + 1u);
  s.WriteVarUInt32(0);  // empty radar list
  // Three bits hold 0 to 7. A wider value would need a wider field here and in the record's own
  // writer, or the two sizes stop being comparable.
  s.WriteUIntBits(r.visionType, 3);
  s.WriteBool(r.visionDiscovered);
  s.WriteFloat(r.fadeStart);
  s.WriteFloat(r.fadeDuration);
  s.WriteBool(r.fadeFlag);
  s.WriteBool(r.resting);
  s.WriteUIntBits(r.value45, 4);
  s.WriteBool(r.hasPhysicsSkills);
  s.WriteBool(r.kinematic);
  s.WriteU8(r.transformFlags);
  s.WriteBool(r.vehicleFlag);
  s.WriteU8(r.speed);
  s.Write64(ShortVec3::Pack(r.transform.position));
  s.WriteUInt32(PackQuaternion32(r.transform.rotation));
  s.WriteFloat(r.transform.scale.x);
  s.WriteFloat(r.transform.scale.y);
  s.WriteFloat(r.transform.scale.z);
  // Each packed velocity takes 48 bits, split 32 and 16 like the aim offset. The packing runs
  // inside the timed call, so its cost counts as part of the plain writer's time.
  const u64 v = ShortVec3ex::Pack(r.linearVelocity), w = ShortVec3ex::Pack(r.angularVelocity);
  s.WriteUIntBits(static_cast<u32>(v), 32);
  s.WriteUIntBits(static_cast<u32>(v >> 32), 16);
  s.WriteUIntBits(static_cast<u32>(w), 32);
  s.WriteUIntBits(static_cast<u32>(w >> 32), 16);
  s.WriteU8(r.componentMask);
}

void BM_CarBattleRecordFirst(benchmark::State& state) {
  const CarBattleRecord r = Sample();
  BitStream out, copy;
  SnapshotContext context;
  for (auto _ : state) {
    // Both streams restart at bit 0, so each pass writes one record and the counter below shows
    // the size of one record, not a running total.
    out.bitsUsed = copy.bitsUsed = 0;
    // The null first argument means there is no baseline. The second stream receives the copy that
    // could serve as the next baseline, which is how the unchanged benchmark fills its own.
    BitStreamDelta d(nullptr, &copy, &out, nullptr);
    WriteCarBattleRecord(r, CarNetShape{}, nullptr, context, d);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
  state.counters["bits"] = static_cast<double>(out.bitsUsed);
}
BENCHMARK(BM_CarBattleRecordFirst);

void BM_PlainSameWidths(benchmark::State& state) {
  const CarBattleRecord r = Sample();
  BitStream out;
  for (auto _ : state) {
    out.bitsUsed = 0;
    PlainWrite(out, r);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
  state.counters["bits"] = static_cast<double>(out.bitsUsed);
}
BENCHMARK(BM_PlainSameWidths);

void BM_CarBattleRecordUnchanged(benchmark::State& state) {
  const CarBattleRecord r = Sample();
  BitStream first, base;
  {
    // This untimed write exists for base, which becomes the baseline of the timed loop. The output
    // in first is not used again.
    BitStreamDelta d(nullptr, &base, &first, nullptr);
    WriteCarBattleRecord(r, CarNetShape{}, nullptr, SnapshotContext{}, d);
  }
  BitStream out, copy;
  for (auto _ : state) {
    out.bitsUsed = copy.bitsUsed = 0;
    // Writing against the baseline reads it, so it is rewound before each pass. Without this, the
    // second pass would not compare the record with the baseline's beginning.
    base.readOffset = 0;
    BitStreamDelta d(&base, &copy, &out, nullptr);
    WriteCarBattleRecord(r, CarNetShape{}, nullptr, SnapshotContext{}, d);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
  state.counters["bits"] = static_cast<double>(out.bitsUsed);
}
BENCHMARK(BM_CarBattleRecordUnchanged);

// The limit of an unchanged record: one bit per field written, nothing else.
void BM_AlwaysSentBits(benchmark::State& state) {
  BitStream out;
  for (auto _ : state) {
    out.bitsUsed = 0;
    // The 84 is a fixed count, not derived from the record. If the number of fields written
    // changes, it has to be changed by hand for this limit to stay meaningful.
    for (int i = 0; i < 84; ++i) out.WriteBool(false);
    benchmark::DoNotOptimize(out.bitsUsed);
  }
  state.counters["bits"] = static_cast<double>(out.bitsUsed);
}
BENCHMARK(BM_AlwaysSentBits);

}  // namespace carbench

BENCHMARK_MAIN();
