// Installs the running game's hit presentation (effects, lights, cues, the local player, the level's
// physics), the projectiles' event hooks and the client handlers of messages 180 to 183, and removes
// them. Called from the projectile services' start-up and shutdown. Main thread.
#pragma once

void InstallProjectilePresentation();
void RemoveProjectilePresentation();
