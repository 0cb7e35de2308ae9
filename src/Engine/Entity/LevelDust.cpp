/*
 * Keeps one program-wide copy of the dust settings, replaced as a whole.
 */
#include "Engine/Entity/LevelDust.h"

namespace {
LevelDustSettings s_dust;
}

const LevelDustSettings& LevelDust::Get() { return s_dust; }
void LevelDust::Set(const LevelDustSettings& settings) { s_dust = settings; }
