// The physics module as the application's stages and frame jobs see it: start-up and shutdown, the
// per-frame maintenance and the step length of a frame.
//
// `Init` (main thread, once before the first level) routes the physics library's allocations to the
// global heap, sets the module tables, the default material and the object manager, and installs the
// task scheduler over the task graph of that moment; `Shutdown` undoes it. `EndFrame` frees the
// records destroyed since the last frame.
#pragma once
#include "Core/Base/Types.h"

class PhysicsWorld;
struct HitCollisionWorld;

namespace Physics {
void Init();
void Shutdown();
bool IsStarted();
// Times Init ran in this process (tests read the stage order through it).
u32 StartCount();
// The frame's physics maintenance: frees every queued record and publishes the frame's ray counters.
// Main thread.
void EndFrame();
// The physics time step of a frame in seconds: the frame time, held to (0, 0.1] so a stalled frame
// never asks the solver for a giant step.
f32 FrameTimeStep(f32 frameSeconds, bool networkActive);
// The worlds the frame's physics job steps, in the order they were registered (the game's level world).
// Registering a world twice, or letting go of one that is not registered, is a broken invariant; a world
// must leave the list before it is destroyed. Main thread.
void RegisterFrameWorld(PhysicsWorld* world);
void UnregisterFrameWorld(PhysicsWorld* world);
bool IsFrameWorld(const PhysicsWorld* world);
// The hit worlds whose broadphase the frame's physics step keeps up (the game's level hit world), under
// the same rules as the stepped worlds.
void RegisterFrameHitWorld(HitCollisionWorld* world);
void UnregisterFrameHitWorld(HitCollisionWorld* world);
bool IsFrameHitWorld(const HitCollisionWorld* world);
// The frame's physics step: the pair update of every registered hit world (its moved boxes go back to
// the fixed tree once they rest, and the trees stay balanced), then every registered world advances by
// `seconds`, once. On one thread (the frame's job runs it on a task-graph worker), with no query
// running and the world lists unchanged meanwhile.
void StepRegisteredWorlds(f32 seconds);
}  // namespace Physics
