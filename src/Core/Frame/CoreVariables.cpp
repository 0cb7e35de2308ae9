// Console variables that drive settings the core keeps in plain records: the frame cap of the main loop,
// the game clock's speed and pause, and the global heap's limit. Each change callback copies the accepted value
// into its record (also once with the default when the registry is built).
#include "Core/Frame/CoreVariables.h"

#include <climits>

#include "Core/Frame/FrameStep.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"

namespace {

bool OnMaxFps(CVar* variable, void*) {
  g_FrameCapSettings.maxFps = variable->Float();
  return true;
}

bool OnTimeScale(CVar* variable, void*) {
  g_FrameTimer.timeScale = variable->Float();
  return true;
}

bool OnSysPause(CVar* variable, void*) {
  g_FrameTimer.paused = variable->Int() != 0;
  return true;
}

bool OnHeapLimit(CVar* variable, void*) {
  GlobalHeap::SetLimitMB(static_cast<u32>(variable->Int()));
  return true;
}

}  // namespace

// Effective frame cap of the main loop in frames per second; 0 = none.
CVar cl_maxFps("cl_maxFps", CVAR_FLOAT, "0", 0, OnMaxFps);
// Speed of the game clock; 0 stops game time.
CVar timer_timeScale("timer_timeScale", "1", 0.0f, 1000.0f, 0, OnTimeScale);
// While on, the game clock stands still (a local game's photo session).
CVar timer_sysPause("timer_sysPause", "0", 0, 1, 0, OnSysPause);
// Limit of the global heap in megabytes; 0 = none.
CVar Memory_GlobalHeapLimitMB("Memory.GlobalHeapLimitMB", "0", 0, INT_MAX, 0, OnHeapLimit);
