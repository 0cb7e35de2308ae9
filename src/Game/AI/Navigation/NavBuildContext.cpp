/*
 * Hooks Recast and Detour into the program's heap, log and clock. InstallNavAllocHooks has to run
 * before either library allocates, since a block from a library's default allocator would
 * otherwise end up in NavFree and go to the wrong heap. Phase timing keeps two arrays indexed by
 * label: StartAt stamps a time and StopAt adds the seconds since that stamp, for library labels
 * and the program's own alike.
 */
#include "Game/AI/Navigation/NavBuildContext.h"

#include <DetourAlloc.h>
#include <DetourStatus.h>
#include <RecastAlloc.h>

#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/Timer.h"

namespace {
// Only the address matters. It lets a zero-size request answer non-null, so a caller that reads
// null as out of memory carries on.
alignas(16) u8 s_emptyMarker[16];

// Indexed by label, so the order must follow NavTimerLabel: entry 13 is the erosion phase and 28
// the first of the program's own.
constexpr const char* kLabelNames[NAV_TIMER_COUNT] = {
    "RC_TIMER_TOTAL", "RC_TIMER_TEMP", "RC_TIMER_RASTERIZE_TRIANGLES", "RC_TIMER_BUILD_COMPACTHEIGHTFIELD",
    "RC_TIMER_BUILD_CONTOURS", "RC_TIMER_BUILD_CONTOURS_TRACE", "RC_TIMER_BUILD_CONTOURS_SIMPLIFY",
    "RC_TIMER_FILTER_BORDER", "RC_TIMER_FILTER_WALKABLE", "RC_TIMER_MEDIAN_AREA", "RC_TIMER_FILTER_LOW_OBSTACLES",
    "RC_TIMER_BUILD_POLYMESH", "RC_TIMER_MERGE_POLYMESH", "RC_TIMER_ERODE_AREA", "RC_TIMER_MARK_BOX_AREA",
    "RC_TIMER_MARK_CYLINDER_AREA", "RC_TIMER_MARK_CONVEXPOLY_AREA", "RC_TIMER_BUILD_DISTANCEFIELD",
    "RC_TIMER_BUILD_DISTANCEFIELD_DIST", "RC_TIMER_BUILD_DISTANCEFIELD_BLUR", "RC_TIMER_BUILD_REGIONS",
    "RC_TIMER_BUILD_REGIONS_WATERSHED", "RC_TIMER_BUILD_REGIONS_EXPAND", "RC_TIMER_BUILD_REGIONS_FLOOD",
    "RC_TIMER_BUILD_REGIONS_FILTER", "RC_TIMER_BUILD_LAYERS", "RC_TIMER_BUILD_POLYMESHDETAIL",
    "RC_TIMER_MERGE_POLYMESHDETAIL", "GENERATE_TOTAL", "PREPARE_GEOMETRY", "BUILD_TILE_MESHES",
    "BUILD_CONVEX_HULLS", "RASTERIZE_LANDSCAPE", "RASTERIZE_COVNEXES", "RASTERIZE_BOXES",
    "REMOVE_UNREACHABLE_TILES", "LOAD", "BUILD_TILES_ON_LOAD", "CALCULATE_TILE_HASHES", "UPDATE_TILE_CACHE",
    "FLOOD_FILL", "FLOOD_FILL_PARTIAL", "BUILD_ROUTE", "BUILD_ANY_ROUTE", "GET_DISTANCE",
};

// StopAt only subtracts two of these readings, so the starting point cancels out.
f64 NowSeconds() {
  return static_cast<f64>(Timer::ReadCounter() - Timer::StartCounter) * TimerMsPerTick * 0.001;
}

// The two libraries use different hint types, so each needs its own adapter.
void* RecastAlloc(size_t size, rcAllocHint hint) { return NavAlloc(size, static_cast<int>(hint)); }
void* DetourAlloc(size_t size, dtAllocHint hint) { return NavAlloc(size, static_cast<int>(hint)); }
}  // namespace

const char* NavTimerLabelName(i32 label) {
  return label >= 0 && label < NAV_TIMER_COUNT ? kLabelNames[label] : nullptr;
}

void* NavAlloc(size_t size, int) {
  if (size == 0) return s_emptyMarker;
  // Adding 15 and clearing the low four bits rounds up: 20 becomes 32, while 16 stays 16.
  return GlobalHeap::Alloc((size + 15) & ~static_cast<size_t>(15), 16);
}

void NavFree(void* block) {
  // The marker is static storage that the heap never handed out, so it must not be given back to
  // it.
  if (!block || block == s_emptyMarker) return;
  GlobalHeap::Free(block);
}

void InstallNavAllocHooks() {
  // Once per process: the hooks stay for the rest of it.
  static const bool installed = [] {
    rcAllocSetCustom(RecastAlloc, NavFree);
    dtAllocSetCustom(DetourAlloc, NavFree);
    return true;
  }();
  (void)installed;
}

const char* NavStatusDetailText(u32 status) {
  static constexpr const char* kTexts[8] = {"Wrong magic",      "Wrong version", "Out of memory",
                                            "Invalid param",    "Buffer too small", "Out of nodes",
                                            "Partial result",   "Already occupied"};
  // The lowest bit wins: 0x48 has bits 3 and 6 set and answers "Invalid param". Higher bits are
  // not looked at.
  for (u32 bit = 0; bit < 8; ++bit) {
    if (status & (1u << bit)) return kTexts[bit];
  }
  return "";
}

NavBuildContext::NavBuildContext() : rcContext(true) {
  // The arrays have no initialisers, so they are cleared here before a timer can read them.
  doResetTimers();
  m_logEnabled = true;
  m_timerEnabled = false;
}

void NavBuildContext::doLog(const rcLogCategory category, const char* message, const int) {
  u32 level = 0;
  switch (category) {
    case RC_LOG_PROGRESS: level = LOG_INFO; break;
    case RC_LOG_WARNING: level = LOG_WARNING; break;
    case RC_LOG_ERROR: level = LOG_ERROR; break;
    // A category without a log level here is dropped.
    default: return;
  }
  LogPrint("", 0, level, "NavMesh::%s", message);
}

void NavBuildContext::doResetTimers() {
  for (i32 i = 0; i < NAV_TIMER_COUNT; ++i) m_accumulated[i] = m_started[i] = 0.0;
}

void NavBuildContext::doStartTimer(const rcTimerLabel label) { StartAt(static_cast<i32>(label)); }

void NavBuildContext::doStopTimer(const rcTimerLabel label) { StopAt(static_cast<i32>(label)); }

void NavBuildContext::StartAt(i32 label) {
  if (label < 0 || label >= NAV_TIMER_COUNT) return;
  m_started[label] = NowSeconds();
}

void NavBuildContext::StopAt(i32 label) {
  if (label < 0 || label >= NAV_TIMER_COUNT) return;
  const f64 now = NowSeconds();
  // Needs a StartAt first: a start at 5.0 and a stop at 7.0 add 2.0. Moving the start to now makes
  // a second stop add only the time since the first.
  m_accumulated[label] += now - m_started[label];
  m_started[label] = now;
}
