// The quit state the main loop watches: a static listener of event type 2 sets the quit flag and keeps
// the event's payload as the exit code (0 normal, 1 failure, 251 restart).
//
// The listener subscribes itself to the process-wide dispatcher during static initialisation;
// `InstallQuitListener` subscribes it again after the dispatcher was reset (tests). Main thread.
#pragma once
#include "Core/Base/Types.h"

// The exit code that makes the program start itself again with the same arguments.
constexpr u32 kQuitExitRestart = 251;

struct QuitState {
  bool requested = false;
  u32 exitCode = 0;
};

const QuitState& GetQuitState();
inline bool IsQuitRequested() { return GetQuitState().requested; }
// Clears the flag and the code (a new run of the loop).
void ResetQuitState();
void InstallQuitListener();
