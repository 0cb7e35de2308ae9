// The level's classes and component types, registered first by the game's start-up (before the
// game's other types), once per process: the level and world classes with their precache handlers,
// then the level's component types in a fixed order, so that their ids come first and in that order
// among the game's, then the content storages of LevelComponents.h. Later calls change nothing. Main
// thread, start-up only.
//
// Not here yet, for their owners to add in their place of the order: the cinematic classes and
// command types and their component, the entity physics pre/post-step system and component, the
// physics state history and net-state extrapolation and prediction components, the auto-remove,
// delayed stop-and-kill and glow animation components, the area effect and random effect zones, the
// scene collision, camera and tracer entities.
#pragma once

void RegisterLevelClassesAndComponents();
