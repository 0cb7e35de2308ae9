/*
 * Keeps the installed manager's pointer without ever deleting the object.
 */
#include "Engine/Sound/MusicManager.h"

namespace {
MusicManager* s_manager = nullptr;
}  // namespace

MusicManager* MusicManager::Get() { return s_manager; }
void MusicManager::Set(MusicManager* manager) { s_manager = manager; }
