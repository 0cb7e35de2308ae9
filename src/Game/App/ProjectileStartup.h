// The projectiles' services as the game logic installs them at start-up and takes them back at
// shutdown: the heat road behind the world entities' calcination service, the cars' replicated
// heat blocks, the level ray by which replica projectiles meet walls, the blasts of every explosion
// (death blasts of cars and parts included) and the shot road between the weapons and the
// projectiles. Main thread only.
#pragma once

void InstallProjectileServices();
void RemoveProjectileServices();
