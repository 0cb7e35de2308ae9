/*
 * Turns a confirmed restart into a quit event.
 */
#include "Game/UI/SettingsWindow.h"

#include "Core/Events/EventDispatcher.h"
#include "Core/Events/QuitState.h"

void RequestGameRestart() { PostQuitEvent(kQuitExitRestart); }
