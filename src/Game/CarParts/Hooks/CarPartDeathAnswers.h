// The answers a part's death and detachment ask of the rest of the game: its death spells from the
// spell table, the hero that loses a weapon, the death blast's effect, sound, camera shake and push of
// the car, and which kind of part flies off with which detach velocity. Installed at start-up beside
// the car's hooks; answers a test installed stay in place. Main thread only.
#pragma once

class CarPart;

namespace CarPartDeathAnswers {
// A weapon, a chain saw or an exploding spear.
bool IsWeapon(const CarPart& part);
// The part's item tags hold "module".
bool HasModuleTag(const CarPart& part);
void Install();
void Remove();
}  // namespace CarPartDeathAnswers
