// The classes of the objects level designers place, as the program registers them at the game logic's
// start: the level content classes, the path object and the world entities. Until a class is
// registered, a definition naming it is refused and its placements never spawn.
#pragma once
// Registers every placed class (each after its base) and the world entities' component kinds (before
// any world takes its storages); a second call changes nothing. Main thread.
void RegisterWorldEntityClasses();
