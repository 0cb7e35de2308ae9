/*
 * Holds the one installed manager pointer, null until Set is called.
 */
#include "Game/GameEntity/CinematicManager.h"

namespace {
CinematicManager* s_manager = nullptr;
}  // namespace

CinematicManager* CinematicManager::Get() { return s_manager; }
void CinematicManager::Set(CinematicManager* manager) { s_manager = manager; }
