// The physics library as the application's stages and frame jobs see it: start-up and shutdown, the
// per-frame step of every registered world and the step length of a frame.
//
// Small for now: no world is registered until the physics subsystem exists, so the frame step only
// counts; `Start`/`Shutdown` keep the started state the stage rule checks. Main thread.
#pragma once
#include "Core/Base/Types.h"

namespace Physics {
void Start();
void Shutdown();
bool IsStarted();
// Times Start ran in this process (tests read the stage order through it).
u32 StartCount();
// The physics time step of a frame in seconds: the frame time, held to (0, 0.1] so a stalled frame
// never asks the solver for a giant step.
f32 FrameTimeStep(f32 frameSeconds, bool networkActive);
// Per-frame step of every registered physics world (none yet).
void StepRegisteredWorlds(f32 seconds);
}  // namespace Physics
