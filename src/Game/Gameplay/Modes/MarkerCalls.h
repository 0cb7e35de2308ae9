// The running program's side of the custom HUD markers: what the store asks of this process (its
// role, its player slot, the rules' team layout, which entities are cars, the UI's notice) and the
// handlers of messages 200 and 201.
//
// Main thread only.
#pragma once

namespace MarkerCalls {
// Installs the program hooks of the marker store and the message handlers (start-up; again does no harm).
void Install();
void Uninstall();
// Entities whose definition sets "custom_hud_marker" get the marker component when they spawn; runs
// after the game entities' own spawn hook is in place and calls it first.
void InstallSpawnRule();
}  // namespace MarkerCalls
