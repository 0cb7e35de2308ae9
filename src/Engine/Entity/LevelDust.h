// The level environment's dust: whether the loaded level raises dust and the game material (by name)
// that colours it. The level loader sets it with the environment; until then there is no dust.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

struct LevelDustSettings {
  bool enabled = false;
  u32 material = 0;  // NameTable id of a game material's name, 0 for none
};

namespace LevelDust {
const LevelDustSettings& Get();
void Set(const LevelDustSettings& settings);
}  // namespace LevelDust
