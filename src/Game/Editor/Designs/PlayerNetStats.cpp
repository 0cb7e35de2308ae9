/*
 * Collects client frame times and loading times for each slot on the receiving side of two named
 * calls. The static registrations tie each call name to a handler that checks the slot and the
 * read, then passes plain numbers to the PlayerNetStats functions, which filter them and fold them
 * into one process-wide table. Frame times are handed out as a reference into that table, so a
 * reader sees later reports and resets too.
 */
#include "Game/Editor/Designs/PlayerNetStats.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Entity/GameRpc.h"

namespace {
struct Records {
  FrameTimeStats frames[PlayerNetStats::kSlots];
  f32 loading[PlayerNetStats::kSlots] = {};
};
Records& R() {
  static Records r;
  return r;
}

// One report's times, read in batches so that a long report needs no buffer of its size.
void OnFrameStatsCall(const RpcCall& call) {
  BitStream& s = *call.rest;
  const u32 slot = u32(call.clientNum);
  const u32 count = s.ReadVarUInt32();
  // Each time takes 32 bits, so the count is checked before any is read. The product is 64-bit
  // because 0x08000000 × 32 would wrap to 0 in 32 bits and pass. A negative clientNum turns into a
  // huge slot and fails as well.
  if (!s.m_lastReadOK || slot >= PlayerNetStats::kSlots || u64(count) * 32u > s.BitsLeftToRead()) {
    CORE_LOG(LOG_WARNING, "ReportFrameStats from clientNum %d: %u frame times do not fit the message; refused",
             call.clientNum, count);
    // Marks the message as read to its end, so the refused times are not taken for further data.
    s.readOffset = s.bitsUsed;
    return;
  }
  f32 batch[64];
  for (u32 done = 0; done < count;) {
    const u32 n = count - done < 64 ? count - done : 64;
    for (u32 i = 0; i < n; ++i) batch[i] = s.ReadFloat();
    PlayerNetStats::OnReportFrameStats(slot, batch, n);
    done += n;
  }
}

void OnLoadingTimeCall(const RpcCall& call) {
  BitStream& s = *call.rest;
  const f32 seconds = s.ReadFloat();
  if (!s.m_lastReadOK || u32(call.clientNum) >= PlayerNetStats::kSlots) return;
  PlayerNetStats::OnReportLoadingTime(u32(call.clientNum), seconds);
}

RpcHandlerCell s_frameCell{&OnFrameStatsCall, 0};
RpcHandlerCell s_loadingCell{&OnLoadingTimeCall, 0};
GameRpcRegistration s_frameCall("ReportFrameStats", RpcSide::ToServer, "R", nullptr, &s_frameCell);
GameRpcRegistration s_loadingCall("ReportLoadingTime", RpcSide::ToServer, "R", nullptr, &s_loadingCell);
}  // namespace

namespace PlayerNetStats {
void OnReportFrameStats(u32 slot, const f32* times, u32 count) {
  CORE_CHECK(slot < kSlots);
  FrameTimeStats& f = R().frames[slot];
  f.bins.Reserve(kBinRoomMs);
  u32 refused = 0;
  for (u32 i = 0; i < count; ++i) {
    const f32 x = times[i];
    // NaN compares false with both bounds, so it needs the finite test.
    if (!std::isfinite(x) || x < 0.0f || x > kMaxFrameSeconds) {
      ++refused;
      continue;
    }
    // Counted before the mean is updated: the first sample divides by 1 and becomes the mean;
    // 0.010 then 0.020 gives 0.010 + 0.010 / 2 = 0.015.
    ++f.count;
    if (x > f.max) f.max = x;
    f.mean += (x - f.mean) / f32(f.count);
    const u32 key = u32(x * 1000.0f);
    f.sumMs += key;
    if (x < f.min) f.min = x;
    // Ends at the first bin whose key is not below the sample's: the match, or the place that
    // keeps the bins sorted. With keys 5, 16, 33 a sample of 20 ends at index 2, before 33.
    u32 lo = 0, hi = f.bins.Size();
    while (lo < hi) {
      const u32 mid = (lo + hi) / 2;
      if (f.bins[mid].key < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < f.bins.Size() && f.bins[lo].key == key)
      ++f.bins[lo].count;
    else
      f.bins.Insert(lo, FrameTimeStats::Bin{key, 1});
  }
  if (refused)
    CORE_LOG(LOG_WARNING, "ReportFrameStats for player %u: %u frame times outside 0..%g s dropped", slot, refused,
             f64(kMaxFrameSeconds));
}

void OnReportLoadingTime(u32 slot, f32 seconds) {
  CORE_CHECK(slot < kSlots);
  // A dropped report leaves the slot's earlier time in place.
  if (!std::isfinite(seconds) || seconds < 0.0f || seconds > kMaxLoadingSeconds) {
    CORE_LOG(LOG_WARNING, "ReportLoadingTime for player %u: %g s is no loading time; dropped", slot, f64(seconds));
    return;
  }
  R().loading[slot] = seconds;
}

const FrameTimeStats& FrameTimes(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return R().frames[slot];
}

f32 LoadingTime(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return R().loading[slot];
}

void ResetSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  FrameTimeStats& f = R().frames[slot];
  f.bins.Free();
  f.mean = f.max = 0.0f;
  // Back to the largest float, so that the next accepted sample becomes the minimum.
  f.min = FLT_MAX;
  f.count = 0;
  f.sumMs = 0;
  R().loading[slot] = 0.0f;
}

void ResetAll() {
  for (u32 slot = 0; slot < kSlots; ++slot) ResetSlot(slot);
}
}  // namespace PlayerNetStats
