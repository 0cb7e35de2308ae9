// The battle rules' view of the map objectives and the objectives' reports to the rules: the
// domination points' list for the rules' checks and scoring, their switches and capture-time
// overrides, and a completed capture reaching the rules' scoring. Installed at start-up.
#pragma once

namespace ObjectiveServices {
void Install();
}  // namespace ObjectiveServices
