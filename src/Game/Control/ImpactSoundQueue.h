// The game audio's side of a world's impact sounds (the pool of GameEntity/ImpactSoundPool.h, which the
// contacts of the frame report into). Once per game-logic update the listener step tells the pool where
// the sound listener stands, at which world scale, and how far an impact carries; the flush then plays the
// sounds reported since the last one, nearest to the listener first and at most four, each with its
// merged strength as the cue parameter "power", and empties the pool whether they played or not.
//
// Without a sound service the listener stays where it was and nothing plays; the pool is emptied all the
// same. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class ImpactSoundPool;

namespace ImpactSoundQueue {
constexpr u32 kPlayedPerFrame = 4;

// The listener's position and world scale (`Sound.HackDistanceScale`) from the sound service, and as the
// audible distance the farthest that any of the pool's known impact cues carries (a cue is not started
// beyond its own maximum distance, so nothing farther is worth keeping).
void UpdateListener(ImpactSoundPool& pool);
// Plays the nearest pending sounds and empties the pool; each played sound's known entry takes the
// application clock (`realTime`, which runs on while the game is paused) as its last-played time.
void Flush(ImpactSoundPool& pool);
}  // namespace ImpactSoundQueue
