// The weapons' rows of the car debug window's part nodes (ammunition, ranges, spread, heat, cooldown),
// installed with the weapons' services at start-up.
#pragma once

void InstallWeaponDebugRows();
