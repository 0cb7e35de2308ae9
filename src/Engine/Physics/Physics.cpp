#include "Engine/Physics/Physics.h"

namespace {
bool s_started = false;
u32 s_startCount = 0;
}  // namespace

namespace Physics {
void Start() {
  s_started = true;
  ++s_startCount;
}
void Shutdown() { s_started = false; }
bool IsStarted() { return s_started; }
u32 StartCount() { return s_startCount; }

f32 FrameTimeStep(f32 frameSeconds, bool) {
  constexpr f32 kLongestStep = 0.1f;
  if (!(frameSeconds > 0.0f)) return 0.0f;
  return frameSeconds < kLongestStep ? frameSeconds : kLongestStep;
}

void StepRegisteredWorlds(f32) {}
}  // namespace Physics
