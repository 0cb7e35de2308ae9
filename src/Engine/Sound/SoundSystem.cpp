#include "Engine/Sound/SoundSystem.h"

namespace {
SoundSystem* s_system = nullptr;
}

SoundSystem* SoundSystem::Get() { return s_system; }
void SoundSystem::Set(SoundSystem* system) { s_system = system; }
