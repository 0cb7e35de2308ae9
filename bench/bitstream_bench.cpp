// Bit stream throughput on a mixed entity-state record, and the delta coder beside a plain write of
// the same record.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"

namespace {

// A typical entity-state record: flags, small enums, counters, a position and a name.
struct Record {
  bool alive;
  u32 team;  // 3 bits
  u8 state;
  u16 ammo;
  u32 tick;
  Vec3 position;
  f32 heading;
  u64 ownerId;
  u32 score;  // compact
  i32 target;
  u64 timeMs;  // 48 bits
  // The longest generated name, "unit99999", takes ten bytes with its terminator.
  char name[12];
};

constexpr int kRecords = 1024;

// Equal seeds give equal records. The fixture below relies on this to start its two versions
// identical.
std::vector<Record> MakeRecords(u32 seed) {
  std::mt19937 rng(seed);
  std::vector<Record> v(kRecords);
  for (Record& r : v) {
    r.alive = rng() & 1;
    r.team = rng() & 7;
    r.state = u8(rng());
    r.ammo = u16(rng() % 500);
    r.tick = rng();
    // Coordinates are multiples of 0.25 or 0.5, which floats hold exactly.
    r.position = Vec3(f32(rng() % 4000) * 0.25f, f32(rng() % 400) * 0.5f, f32(rng() % 4000) * 0.25f);
    r.heading = f32(rng() % 360);
    r.ownerId = (u64(rng()) << 32) | rng();
    r.score = rng() % 70000;
    r.target = i32(rng() % 300) - 1;
    // Masked to the low 48 bits, the width that Write48 and Read48 carry.
    r.timeMs = ((u64(rng()) << 32) | rng()) & ((u64(1) << 48) - 1);
    std::snprintf(r.name, sizeof r.name, "unit%u", unsigned(rng() % 100000));
  }
  return v;
}

// Field order and widths here are a contract with ReadPlain, and also with WriteDelta, whose
// baseline stream is written by this function. Change all of them together, along with the read
// calls in BM_DeltaReadMixed.
void WritePlain(BitStream& s, const Record& r) {
  s.WriteBool(r.alive);
  // Three bits hold 0 to 7, exactly the range that the mask in MakeRecords leaves.
  s.WriteUIntBits(r.team, 3);
  s.WriteU8(r.state);
  s.WriteU16(r.ammo);
  s.WriteUInt32(r.tick);
  s.WriteVec3(r.position);
  s.WriteFloat(r.heading);
  s.Write64(r.ownerId);
  s.WriteVarUInt32(r.score);
  s.WriteInt32(r.target);
  s.Write48(r.timeMs);
  s.WriteCString(r.name, u32(std::strlen(r.name)));
}

void ReadPlain(BitStream& s, Record& r) {
  r.alive = s.ReadBool();
  r.team = s.ReadBitsValue(3);
  r.state = s.ReadU8Value();
  r.ammo = s.ReadU16Value();
  r.tick = s.ReadUInt32Value();
  r.position = s.ReadVec3();
  r.heading = s.ReadFloat();
  r.ownerId = s.Read64Value();
  r.score = s.ReadVarUInt32();
  r.target = s.ReadInt32Value();
  r.timeMs = s.Read48();
  // The reader passes the buffer's capacity, while the writer passed the string's length without
  // the terminator.
  s.ReadCString(r.name, sizeof r.name);
}

// Makes one call per field in WritePlain's order, so each value is coded against the same field of
// the previous record in the baseline.
void WriteDelta(BitStreamDelta& d, const Record& r) {
  d.WriteBool(r.alive);
  d.WriteBits(r.team, 3);
  d.WriteU8(r.state);
  d.WriteU16(r.ammo);
  d.WriteUInt32(r.tick);
  d.WriteVec3(r.position);
  d.WriteFloat(r.heading);
  d.WriteDelta64(r.ownerId);
  d.WriteVarUInt32(r.score);
  // The signed target goes through as its 32-bit pattern, so -1 is written as 0xFFFFFFFF.
  d.WriteUInt32(u32(r.target));
  d.Write48(r.timeMs);
  d.WriteCString(r.name, u32(std::strlen(r.name)));
}

void BM_BitStreamWriteMixed(benchmark::State& state) {
  std::vector<Record> recs = MakeRecords(1);
  BitStream s;
  u64 bytes = 0;
  for (auto _ : state) {
    // The stream is reused across iterations. Resetting the bit count starts each pass at the
    // beginning; without it every pass would append another 1024 records.
    s.bitsUsed = 0;
    for (const Record& r : recs) WritePlain(s, r);
    bytes += s.BytesUsed();
    benchmark::DoNotOptimize(s.data);
    // Makes the compiler treat the written buffer as observed, so the stores cannot be dropped as
    // dead.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(i64(bytes));
  state.SetItemsProcessed(i64(state.iterations()) * kRecords);
}
BENCHMARK(BM_BitStreamWriteMixed);

void BM_BitStreamReadMixed(benchmark::State& state) {
  std::vector<Record> recs = MakeRecords(1);
  BitStream s;
  for (const Record& r : recs) WritePlain(s, r);
  Record out{};
  for (auto _ : state) {
    // The records are written once before timing, and each pass only rewinds the read position.
    s.readOffset = 0;
    for (int i = 0; i < kRecords; ++i) {
      ReadPlain(s, out);
      benchmark::DoNotOptimize(out);
    }
    // Checked once per pass, outside the record loop, so the check adds almost nothing to the
    // timing of 1024 records.
    if (!s.m_allReadOk) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(i64(state.iterations()) * s.BytesUsed());
  state.SetItemsProcessed(i64(state.iterations()) * kRecords);
}
BENCHMARK(BM_BitStreamReadMixed);

// Aligned 32-bit words: the block-copy and single-store paths.
void BM_BitStreamWriteAlignedU32(benchmark::State& state) {
  BitStream s;
  for (auto _ : state) {
    s.bitsUsed = 0;
    // The unsigned product wraps modulo 2^32. As the multiplier is odd, all 8192 words are
    // distinct.
    for (u32 i = 0; i < 8192; ++i) s.WriteUInt32(i * 2654435761u);
    benchmark::DoNotOptimize(s.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(i64(state.iterations()) * 8192 * 4);
}
BENCHMARK(BM_BitStreamWriteAlignedU32);

// The same records, each written against its previous version, a quarter of the fields moving.
struct DeltaFixture {
  // Both sets come from seed 1, so they differ only where the constructor changes the current one.
  std::vector<Record> previous = MakeRecords(1), current = MakeRecords(1);
  BitStream baseline;
  DeltaFixture() {
    // A fixed seed gives every benchmark that uses the fixture the same set of changes.
    std::mt19937 rng(5);
    for (Record& r : current) {
      // Each test draws its own number, so a record may change in several fields or in none. Seven
      // of the twelve fields, among them the name and owner, never change.
      if (rng() % 4 == 0) r.tick += 16;
      if (rng() % 4 == 0) r.position.x += 0.5f;
      if (rng() % 4 == 0) r.heading += 1.0f;
      if (rng() % 4 == 0) r.ammo -= 1;
      if (rng() % 8 == 0) r.alive = !r.alive;
    }
    // The baseline holds the unchanged version in the plain layout, ready for the delta coder to
    // step through.
    for (const Record& r : previous) WritePlain(baseline, r);
  }
};

void BM_DeltaWriteMixed(benchmark::State& state) {
  DeltaFixture f;
  BitStream out, copy;
  u64 plainBytes = 0, deltaBits = 0;
  for (auto _ : state) {
    // All three streams outlive the iteration: the baseline must be read from its first record
    // again, and both outputs must start empty.
    f.baseline.readOffset = 0;
    out.bitsUsed = 0;
    copy.bitsUsed = 0;
    // The coder gets an output stream and no input here; the read benchmark passes the last two
    // arguments the other way round.
    BitStreamDelta d(&f.baseline, &copy, &out, nullptr);
    for (const Record& r : f.current) WriteDelta(d, r);
    if (d.failed) state.SkipWithError("delta write failed");
    plainBytes += copy.BytesUsed();
    // Counted in bits, so the per-record figure keeps its fraction instead of rounding each pass
    // up to bytes.
    deltaBits += out.bitsUsed;
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  // Throughput in bytes of the plain record it codes, so the figure compares with the plain write.
  state.SetBytesProcessed(i64(plainBytes));
  state.SetItemsProcessed(i64(state.iterations()) * kRecords);
  // For example, 2,048,000 bits over 10 passes is 256,000 bytes across 10,240 records, or 25 bytes
  // per record.
  state.counters["delta_bytes_per_record"] = double(deltaBits) / 8.0 / double(state.iterations() * kRecords);
  state.counters["plain_bytes_per_record"] = double(plainBytes) / double(state.iterations() * kRecords);
}
BENCHMARK(BM_DeltaWriteMixed);

// Writes the fixture's current records, the same data the delta benchmark codes, so the two rates
// differ by the coder and not by the input.
void BM_DeltaWritePlainReference(benchmark::State& state) {
  DeltaFixture f;
  BitStream out;
  u64 bytes = 0;
  for (auto _ : state) {
    out.bitsUsed = 0;
    for (const Record& r : f.current) WritePlain(out, r);
    bytes += out.BytesUsed();
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(i64(bytes));
  state.SetItemsProcessed(i64(state.iterations()) * kRecords);
}
BENCHMARK(BM_DeltaWritePlainReference);

void BM_DeltaReadMixed(benchmark::State& state) {
  DeltaFixture f;
  BitStream out, copy;
  {
    // Encodes once outside the timed loop. The same baseline serves for decoding, which is why the
    // loop rewinds it before each pass.
    BitStreamDelta d(&f.baseline, &copy, &out, nullptr);
    for (const Record& r : f.current) WriteDelta(d, r);
  }
  // Kept apart from the encoder's copy, whose size is still needed for the byte rate after the
  // loop.
  BitStream readerCopy;
  char name[12];
  for (auto _ : state) {
    f.baseline.readOffset = 0;
    out.readOffset = 0;
    readerCopy.bitsUsed = 0;
    BitStreamDelta d(&f.baseline, &readerCopy, nullptr, &out);
    for (int i = 0; i < kRecords; ++i) {
      // These reads must follow WriteDelta field by field, with the same widths.
      benchmark::DoNotOptimize(d.ReadBool());
      benchmark::DoNotOptimize(d.ReadBits(3));
      benchmark::DoNotOptimize(d.ReadU8());
      benchmark::DoNotOptimize(d.ReadU16());
      benchmark::DoNotOptimize(d.ReadUInt32());
      benchmark::DoNotOptimize(d.ReadVec3());
      benchmark::DoNotOptimize(d.ReadFloat());
      benchmark::DoNotOptimize(d.Read64());
      benchmark::DoNotOptimize(d.ReadVarUInt32());
      // Reads the target back as unsigned, matching the cast made when it was written.
      benchmark::DoNotOptimize(d.ReadUInt32());
      benchmark::DoNotOptimize(d.Read48());
      d.ReadCString(name, sizeof name);
    }
    if (d.failed) state.SkipWithError("delta read failed");
  }
  // Uses the plain size of one encoded pass, so the rate is comparable with the delta write.
  state.SetBytesProcessed(i64(state.iterations()) * copy.BytesUsed());
  state.SetItemsProcessed(i64(state.iterations()) * kRecords);
}
BENCHMARK(BM_DeltaReadMixed);

}  // namespace

BENCHMARK_MAIN();
