#include "Engine/Renderer/ParticleEffect.h"

namespace {
ParticlesLibrary* s_library = nullptr;
}  // namespace

ParticlesLibrary* ParticlesLibrary::Get() { return s_library; }
void ParticlesLibrary::Set(ParticlesLibrary* library) { s_library = library; }
