// The weapons' rows of the car debug window's part nodes (ammunition, aiming, projectile speeds, spread,
// heat, cooldown, charge, clip refill and refund, a saw's work time),
// installed with the weapons' services at start-up.
#pragma once

void InstallWeaponDebugRows();
