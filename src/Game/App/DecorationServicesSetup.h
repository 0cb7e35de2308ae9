// Fills the decorative parts' services from the systems of the running game: the scene's active
// views and the projectiles' blast sounds. Called once at start-up, after the decorations register.
#pragma once

void InstallDecorationServices();
