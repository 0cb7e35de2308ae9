// The running program's side of the stripe credits: authority and the local slot from the game logic,
// the stripe source from the current gameplay's game module, player names from the player table, the
// combat log, and "OnStipeAdded" sent to every client and handled there.
//
// Main thread only.
#pragma once

namespace StripeCalls {
// Installs the hooks and fills the call's client handler (start-up; again does no harm).
void Install();
void Uninstall();
}  // namespace StripeCalls
