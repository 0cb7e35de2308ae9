// Installs the running game's hit presentation (effects, lights, cues, the local player, the level's
// physics), the projectiles' event hooks and the client handlers of messages 180 to 183, and removes
// them. Called from the projectile services' start-up and shutdown. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"


void InstallProjectilePresentation();
void RemoveProjectilePresentation();
// A one-shot cue through the game's combined sound list (nothing without the list), its obstruction
// and occlusion measured in the level's physics.
void PlayCombinedSound(u32 cueName, i32 channelMask, const Vec3& position);
