// The core's start and end: CoreStartup runs on the main thread before any other engine code,
// CoreShutdown after the last of it. Both are called once, by the program's entry.
#pragma once

// Creates the thread list (its critical section, spin count 500) with the main thread's record first
// ("Main Thread", priority index 1, bound) and records MainThreadId, points the TLSF heaps at the
// engine clock and builds the text folding table. A second call does nothing.
void CoreStartup();
// Releases what the core start made for the process' lifetime.
void CoreShutdown();
