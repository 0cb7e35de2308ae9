// What the battle rules ask of the modes and the game UI to show a battle's turns: the sudden-death
// storm area made from its definition and set closing in, and the named UI events (with their text
// parameters) and the brawl interface switch passed to the installed game UI, and the rules' HUD
// tasks kept in the replicated HUD state. Installed at start-up.
//
// Main thread only.
#pragma once

namespace Rules {
struct StormStart;
}
class EngineEntity;

namespace ModePresentation {
void Install();
// The storm as the rules start it, in the main world: the area entity of the definition at `placeAt`,
// then closing in on the centre and radius between the start and end frame times. Null when the
// definition or the world is missing or the entity could not be made (logged).
EngineEntity* StartStorm(const Rules::StormStart& storm);
}  // namespace ModePresentation
