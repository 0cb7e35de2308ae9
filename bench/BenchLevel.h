// The end of a bench's game level, made once in a static: the level, the scripts and the physics go
// before the pools their records came from (those were made while the level was built, so they outlive
// it, and a pool still holding records at exit stops the program there), then the scratch folder.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

#include "Core/Script/ScriptSystem.h"
#include "Engine/Physics/Physics.h"
#include "Game/App/GameLogic.h"

inline void EndBenchLevel(const std::string& folder) {
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  ScriptSystem::Shutdown();
  Physics::Shutdown();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}
