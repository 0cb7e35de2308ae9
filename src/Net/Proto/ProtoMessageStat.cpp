/*
 * Adds up counts and sizes under each message name and prints them as a table. Add creates a
 * record the first time a name appears, and Print works from the sums without changing them.
 */
#include "Net/Proto/ProtoMessageStat.h"

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/Format.h"

void ProtoMessageStat::Init() { m_records.Reserve(128); }

void ProtoMessageStat::Add(StringView name, u32 size, u32 wireSize) {
  ProtoMessageStatRecord& r = m_records[SharedString(name)];
  // A record just created by the lookup has no name yet; it is filled in once for Print.
  if (r.count == 0 && r.name.Empty()) r.name = SharedString(name);
  ++r.count;
  r.bytesTotal += size;
  if (size > r.bytesMax) r.bytesMax = size;
  r.wireTotal += wireSize;
  // Equal sizes count as not compressed and stay out of the packed sums. One message of 1000 bytes
  // sent as 400 gives a cRateLZ4 of 2.5.
  if (size != wireSize) {
    r.packedWire += wireSize;
    r.packedRaw += size;
    ++r.packedCount;
  }
}

const ProtoMessageStatRecord* ProtoMessageStat::Find(StringView name) const {
  auto* e = m_records.Find(SharedString(name));
  return e ? &e->value : nullptr;
}

void ProtoMessageStat::Print(i64 nowMs, i64 startMs) const {
  if (m_records.Empty()) return;
  // Pointers are sorted instead of records, which leaves the table in its own order.
  Vector<const ProtoMessageStatRecord*> order;
  order.Reserve(m_records.Size());
  for (const auto& e : m_records) order.PushBack(&e.value);
  std::sort(order.begin(), order.end(), [](const ProtoMessageStatRecord* a, const ProtoMessageStatRecord* b) {
    return a->bytesTotal > b->bytesTotal;
  });
  // The added millisecond keeps the divisor above zero when both times are equal.
  const f32 minutes = f32(nowMs - startMs + 1) / 60000.0f;
  CORE_LOG(LOG_INFO, "%3s: %50s %10s %10s %10s %10s %14s %5s %10s %15s", "n", "name", "count", "cpm", "bytesMax",
           "bytesAvg", "bytesTotal", "cRateTotal", "cRateLZ4", "cPart");
  u32 n = 0;
  for (const ProtoMessageStatRecord* r : order) {
    const f32 cRateTotal = r->wireTotal ? f32(r->bytesTotal) / f32(r->wireTotal) : 0.0f;
    const f32 cRateLz4 = r->packedWire ? f32(r->packedRaw) / f32(r->packedWire) : 0.0f;
    const f32 cPart = r->count ? f32(r->packedCount) / f32(r->count) : 0.0f;
    CORE_LOG(LOG_INFO, "%3u: %50s %10s %10s %10s %10s %14s %5.3f %10.3f %10.3f", n++, r->name.c_str(),
             FormatSize(r->count, false).c_str(), FormatNumber(f64(r->count) / f64(minutes)).c_str(),
             FormatSize(r->bytesMax, true).c_str(), FormatSize(r->count ? r->bytesTotal / r->count : 0, true).c_str(),
             FormatSize(r->bytesTotal, true).c_str(), f64(cRateTotal), f64(cRateLz4), f64(cPart));
  }
}
