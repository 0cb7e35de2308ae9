/*
 * Holds the installed sound system's pointer without deleting the object, and passes the tag calls
 * straight on to Soundscape.
 */
#include "Engine/Sound/SoundSystem.h"

#include "Engine/Sound/Soundscape.h"

namespace {
SoundSystem* s_system = nullptr;
}

SoundSystem* SoundSystem::Get() { return s_system; }
void SoundSystem::Set(SoundSystem* system) { s_system = system; }

void SoundSystem::AddTags(const u32* tags, u32 count) { Soundscape::AddTags(tags, count); }
void SoundSystem::RemoveTags(const u32* tags, u32 count) { Soundscape::RemoveTags(tags, count); }
