// Console variables of the main loop's frame step: the precise frame limiter and the memory
// diagnostics with the artificial out-of-memory trigger (step 5 of every frame).
#include "Core/Console/CVar.h"
#include "Core/Frame/FrameStep.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

bool OnPreciseFpsLimiter(CVar* variable, void*) {
  g_FrameCapSettings.preciseFpsLimiter = variable->Int();
  return true;
}

}  // namespace

// 1: sleep the remaining frame time less 2 ms, then yield until it is reached; 0: sleep it rounded up.
CVar cl_preciseFpsLimiter("cl_preciseFpsLimiter", "1", 0, 1, 0, OnPreciseFpsLimiter);
// Set to 1 to end the process through the out-of-memory report in the next frame (tests the crash path).
CVar Memory_TriggerOutOfMemory("Memory.TriggerOutOfMemory", "0", 0, 1, 0, nullptr);

namespace {

void MemoryDiagnostics(void*) {
  if (Memory_TriggerOutOfMemory.Int() != 0) GlobalHeap::OutOfMemory(0);
}

}  // namespace

void InstallFrameMemoryDiagnostics() { SetFrameMemoryDiagnosticsHook(MemoryDiagnostics, nullptr); }

namespace {

// Installed before the entry point like the variables themselves.
struct InstallDiagnostics {
  InstallDiagnostics() { InstallFrameMemoryDiagnostics(); }
} g_installDiagnostics;

}  // namespace
