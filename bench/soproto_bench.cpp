// One 20-field record encoded and decoded three ways in the same run: through the field tables and
// our bit coder, through a hand-written memcpy packer of the same fields (the floor: no bit shifts,
// no per-field dispatch), and through our JSON path (Dict, JSON text, parse, Dict read). Each case
// reports ns per message (encode + decode) and its size as "bits".
#include <benchmark/benchmark.h>

#include <cstring>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOFieldCodecs.h"
#include "GameShared/ServerObject/SOMessageTable.h"

namespace {

// Carries one sample record through three codings, each of which decodes into a second record that
// is kept across passes. The bit coder and the JSON path are both driven by the record's field
// table, while Pack and Unpack name each member themselves. A new member therefore has to be added
// to the table, to Pack and to Unpack at the same place. After its loop, each benchmark compares
// the rating and the name from the last pass with the sample and reports an error if they differ.
struct Record20 {
  i64 uid = 0;
  i64 clanId = 0;
  i64 createdAt = 0;
  i64 money = 0;
  i32 level = 0;
  i32 rating = 0;
  i32 wins = 0;
  i32 losses = 0;
  i32 region = 0;
  u32 streak = 0;  // compact on the wire
  f32 kd = 0;
  f32 accuracy = 0;
  u16 vehicle = 0;
  u16 map = 0;
  u8 tier = 0;
  u8 faction = 0;
  bool premium = false;
  bool banned = false;
  bool online = false;
  SharedString name;
  static const SOFieldTable& Fields();
};

// Each entry ties a member to the key it has in the Dict. The streak entry names its codec
// explicitly, where the others take the default for their type.
SO_FIELDS(Record20, SOField<&Record20::uid>("uid"), SOField<&Record20::clanId>("clanId"),
          SOField<&Record20::createdAt>("createdAt"), SOField<&Record20::money>("money"),
          SOField<&Record20::level>("level"), SOField<&Record20::rating>("rating"), SOField<&Record20::wins>("wins"),
          SOField<&Record20::losses>("losses"), SOField<&Record20::region>("region"),
          SOField<&Record20::streak, SOCompact<u32>>("streak"), SOField<&Record20::kd>("kd"),
          SOField<&Record20::accuracy>("accuracy"), SOField<&Record20::vehicle>("vehicle"),
          SOField<&Record20::map>("map"), SOField<&Record20::tier>("tier"), SOField<&Record20::faction>("faction"),
          SOField<&Record20::premium>("premium"), SOField<&Record20::banned>("banned"),
          SOField<&Record20::online>("online"), SOField<&Record20::name>("name"))

Record20 Sample() {
  Record20 r;
  r.uid = 1234567890123;
  r.clanId = 998877;
  r.createdAt = 1700000000123;
  r.money = 45000000;
  r.level = 42;
  r.rating = 2150;
  r.wins = 812;
  r.losses = 640;
  r.region = 3;
  r.streak = 5;
  // 1.375 and 0.25 are exact in binary, so the sample itself brings in no rounding.
  r.kd = 1.375f;
  r.accuracy = 0.25f;
  r.vehicle = 311;
  r.map = 17;
  r.tier = 8;
  r.faction = 2;
  r.premium = true;
  r.online = true;
  r.name = SharedString("Commander-Seven");
  return r;
}

// The same fields at their full widths, byte aligned, the text as a length byte and its bytes.
template <class T>
u8* Put(u8* p, const T& v) {
  // The copy works at any address, which matters because a byte buffer promises no alignment for
  // wider types. The width on the wire is the member's own size, so changing a member's type
  // changes the layout.
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}
template <class T>
const u8* Get(const u8* p, T& v) {
  std::memcpy(&v, p, sizeof v);
  return p + sizeof v;
}

// Returns the bytes written. The fixed part takes 72: 32 for the four i64, 20 for the five i32, 12
// for streak and the two floats, 4 for the two u16, and 4 for tier, faction, flags and length. The
// 15 letters of the sample name make 87.
u32 Pack(const Record20& r, u8* out) {
  u8* p = out;
  p = Put(p, r.uid), p = Put(p, r.clanId), p = Put(p, r.createdAt), p = Put(p, r.money);
  p = Put(p, r.level), p = Put(p, r.rating), p = Put(p, r.wins), p = Put(p, r.losses), p = Put(p, r.region);
  p = Put(p, r.streak), p = Put(p, r.kd), p = Put(p, r.accuracy), p = Put(p, r.vehicle), p = Put(p, r.map);
  p = Put(p, r.tier), p = Put(p, r.faction);
  // The sample is premium and online but not banned, which gives 1 + 0 + 4 = 5.
  const u8 flags = u8(r.premium | (r.banned << 1) | (r.online << 2));
  p = Put(p, flags);
  // The length has to fit in one byte, so a longer name is cut to its first 255 bytes.
  const u8 len = u8(r.name.Length() < 255 ? r.name.Length() : 255);
  p = Put(p, len);
  std::memcpy(p, r.name.c_str(), len);
  // p still stands at the start of the text here, so len is added to count it.
  return u32(p + len - out);
}

// Expects a complete record from Pack, since it takes no size and follows the same order.
void Unpack(const u8* in, Record20& r) {
  const u8* p = in;
  p = Get(p, r.uid), p = Get(p, r.clanId), p = Get(p, r.createdAt), p = Get(p, r.money);
  p = Get(p, r.level), p = Get(p, r.rating), p = Get(p, r.wins), p = Get(p, r.losses), p = Get(p, r.region);
  p = Get(p, r.streak), p = Get(p, r.kd), p = Get(p, r.accuracy), p = Get(p, r.vehicle), p = Get(p, r.map);
  p = Get(p, r.tier), p = Get(p, r.faction);
  u8 flags = 0, len = 0;
  p = Get(p, flags);
  // Conversion to bool turns any nonzero value into true, so the masked bits need no shift back.
  r.premium = flags & 1, r.banned = flags & 2, r.online = flags & 4;
  p = Get(p, len);
  // Pack stores no terminator, so the length has to be passed along.
  r.name = SharedString::FromText(reinterpret_cast<const char*>(p), len);
}

void BM_BitCoder(benchmark::State& state) {
  const Record20 in = Sample();
  Record20 out;
  u32 bits = 0;
  for (auto _ : state) {
    BitStream s;
    SOWriteFields(Record20::Fields(), &in, s);
    BitStream r(s.data, s.BytesUsed());
    SOReadFields(Record20::Fields(), &out, r);
    // Takes the exact bit count, while the reader above was given whole bytes.
    bits = s.bitsUsed;
    benchmark::DoNotOptimize(out.uid);
  }
  if (out.rating != in.rating || out.name != in.name) state.SkipWithError("the record did not read back");
  state.counters["bits"] = bits;
}

void BM_MemcpyPacker(benchmark::State& state) {
  const Record20 in = Sample();
  Record20 out;
  // The largest record Pack can write is 72 + 255 = 327 bytes, so it fits.
  u8 buffer[512];
  u32 bytes = 0;
  for (auto _ : state) {
    bytes = Pack(in, buffer);
    benchmark::ClobberMemory();
    Unpack(buffer, out);
    benchmark::DoNotOptimize(out.uid);
  }
  if (out.rating != in.rating || out.name != in.name) state.SkipWithError("the record did not read back");
  state.counters["bits"] = bytes * 8;
}

void BM_JsonPath(benchmark::State& state) {
  const Record20 in = Sample();
  Record20 out;
  u32 bits = 0;
  for (auto _ : state) {
    // Both trees and the text are made inside the loop, so building and freeing them is part of
    // the time.
    Dict d;
    SOWriteFieldsToDict(Record20::Fields(), &in, d);
    String text;
    d.WriteJson(text);
    Dict parsed;
    ParseJSONToDict(text.View(), parsed);
    SOReadFieldsFromDict(Record20::Fields(), &out, parsed);
    bits = text.Length() * 8;
    benchmark::DoNotOptimize(out.uid);
  }
  if (out.rating != in.rating || out.name != in.name) state.SkipWithError("the record did not read back");
  state.counters["bits"] = bits;
}

}  // namespace

BENCHMARK(BM_BitCoder)->Name("Record20/BitCoder");
BENCHMARK(BM_MemcpyPacker)->Name("Record20/MemcpyPacker");
BENCHMARK(BM_JsonPath)->Name("Record20/JsonPath");
BENCHMARK_MAIN();
