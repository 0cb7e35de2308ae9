// The ground navigation library's hooks into the program: its allocations go to the global heap, its
// log calls become "NavMesh::" lines and its build phases are timed in a table of named labels that
// the program's own phases share. One context per navigation owner; main thread.
#pragma once
#include <Recast.h>

#include "Core/Base/Types.h"

// The library's labels 0-27 in its order, then the program's.
enum NavTimerLabel : i32 {
  NAV_TIMER_ERODE_AREA = 13,
  NAV_TIMER_FILTER_WALKABLE = 8,
  NAV_TIMER_FILTER_LOW_OBSTACLES = 10,
  NAV_TIMER_GENERATE_TOTAL = 28,
  NAV_TIMER_PREPARE_GEOMETRY,
  NAV_TIMER_BUILD_TILE_MESHES,
  NAV_TIMER_BUILD_CONVEX_HULLS,
  NAV_TIMER_RASTERIZE_LANDSCAPE,
  NAV_TIMER_RASTERIZE_CONVEXES,
  NAV_TIMER_RASTERIZE_BOXES,
  NAV_TIMER_REMOVE_UNREACHABLE_TILES,
  NAV_TIMER_LOAD,
  NAV_TIMER_BUILD_TILES_ON_LOAD,
  NAV_TIMER_CALCULATE_TILE_HASHES,
  NAV_TIMER_UPDATE_TILE_CACHE,
  NAV_TIMER_FLOOD_FILL,
  NAV_TIMER_FLOOD_FILL_PARTIAL,
  NAV_TIMER_BUILD_ROUTE,
  NAV_TIMER_BUILD_ANY_ROUTE,
  NAV_TIMER_GET_DISTANCE,
  NAV_TIMER_COUNT
};
static_assert(NAV_TIMER_COUNT == 45);

// The dump name of a label ("RC_TIMER_TOTAL" ... "GET_DISTANCE"); null outside the table.
const char* NavTimerLabelName(i32 label);

// Size 0 answers one shared marker; anything else a 16-aligned global-heap block of the size rounded up
// to 16. The hint is ignored.
void* NavAlloc(size_t size, int hint);
// Ignores null and the shared marker.
void NavFree(void* block);
// Installs both hooks for both libraries, once per process.
void InstallNavAllocHooks();

// The text of a status word's lowest detail bit ("Wrong magic" ... "Already occupied"), else "".
const char* NavStatusDetailText(u32 status);

class NavBuildContext : public rcContext {
 public:
  // Logging on, timing off, every timer 0.
  NavBuildContext();
  f64 Accumulated(i32 label) const { return m_accumulated[label]; }
  void ClearAccumulated(i32 label) { m_accumulated[label] = 0.0; }
  bool TimersOn() const { return m_timerEnabled; }
  // Any label of the table, while timing is on.
  void Start(i32 label) {
    if (m_timerEnabled) StartAt(label);
  }
  void Stop(i32 label) {
    if (m_timerEnabled) StopAt(label);
  }
  // Every accumulated and start time to 0, whether timing is on or not.
  void ResetAllTimers() { doResetTimers(); }

 protected:
  void doLog(const rcLogCategory category, const char* message, const int length) override;
  void doResetTimers() override;
  void doStartTimer(const rcTimerLabel label) override;
  void doStopTimer(const rcTimerLabel label) override;

 private:
  void StartAt(i32 label);
  void StopAt(i32 label);
  f64 m_accumulated[NAV_TIMER_COUNT];
  f64 m_started[NAV_TIMER_COUNT];
};

