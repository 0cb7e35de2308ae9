// Fills the decorative parts' services from the systems of the running game: the scene's active
// views, the projectiles' blast sounds and the listener's distance against a part's work-sound range. Called once at start-up, after the decorations register.
#pragma once

void InstallDecorationServices();
