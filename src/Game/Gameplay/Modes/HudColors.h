// The change handler of the thirteen HUD colour variables (cl_hudColor*, cl_hudAimColor): a new
// colour shows everywhere at once. Main thread only.
#pragma once

class CVar;

namespace HudColors {
// Tells the HUD colour listener (the game UI) which variable changed, has the UI rebuild its styles
// while it exists, and has the current rules recolour their objective points. Installed as the
// game module's colour hook at start-up.
void OnVariableChanged(CVar* variable);
}  // namespace HudColors
