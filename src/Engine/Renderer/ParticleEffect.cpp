#include "Engine/Renderer/ParticleEffect.h"

namespace {
ParticlesLibrary* s_library = nullptr;
thread_local u64 t_phaseSeed = 1;
}  // namespace

ParticlesLibrary* ParticlesLibrary::Get() { return s_library; }
void ParticlesLibrary::Set(ParticlesLibrary* library) { s_library = library; }

f32 NextParticlePhase() {
  t_phaseSeed = (t_phaseSeed * 279470273u) % 4294967291u;
  return static_cast<f32>(static_cast<f64>(t_phaseSeed - 1) * (1.0 / 4294967296.0));
}
