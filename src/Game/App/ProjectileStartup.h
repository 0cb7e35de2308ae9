// The projectiles' services as the game logic installs them at start-up and takes them back at
// shutdown: the heat road behind the world entities' calcination service, the cars' replicated
// heat blocks and the level ray by which replica projectiles meet walls. Main thread only.
#pragma once

void InstallProjectileServices();
void RemoveProjectileServices();
