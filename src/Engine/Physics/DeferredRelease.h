// The release of the physics records that game code destroyed while a world step might still use
// them: the queued records are freed at a point where no step runs (the frame's physics maintenance,
// a level's unload). Asked while a step of the frame's worlds runs, the release frees nothing and the
// records wait for the next call.
//
// `ReleaseDeferredPhysics`: main thread only (another thread is a broken invariant).
#pragma once

namespace Physics {
// True from the start to the end of the frame's world step (StepRegisteredWorlds); any thread.
bool StepRunning();
}  // namespace Physics

void ReleaseDeferredPhysics();
