// Console variables of the core's own settings records (CoreVariables.cpp): each accepted change is
// copied into the record the core reads. Main thread.
#pragma once
#include "Core/Console/CVar.h"

// float, "0": frame cap of the main loop (g_FrameCapSettings.maxFps); 0 = none.
extern CVar cl_maxFps;
// float, "1", 0..1000: speed of the game clock (g_FrameTimer.timeScale).
extern CVar timer_timeScale;
// int, "0", 0..1: the game clock stands still while on (g_FrameTimer.paused).
extern CVar timer_sysPause;
// int, "0", 0..2147483647: limit of the global heap in megabytes (GlobalHeap::SetLimitMB); 0 = none.
extern CVar Memory_GlobalHeapLimitMB;
