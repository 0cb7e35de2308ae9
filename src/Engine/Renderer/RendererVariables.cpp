/*
 * Defines the scene renderer's console variables with their text defaults and, for two of them,
 * ranges; the rate preset's callback hands its value on to the particle effect container.
 */
#include "Engine/Renderer/RendererVariables.h"

#include "Core/Console/CVar.h"
#include "Engine/Renderer/ParticleEffectContainer.h"

CVar Entity_MaxViewDist("Entity.MaxViewDist", CVAR_FLOAT, "1000");
CVar Engine_Scene_ImportantFadeGroupPercentage("Engine.Scene.ImportantFadeGroupPercentage", CVAR_FLOAT, "0.016");
CVar Engine_DisableParticlesSimulation("Engine.DisableParticlesSimulation", "0", 0, 1);
CVar Particles_RateFactorPreset("Particles.RateFactorPreset", "2", 0, 2, CVAR_ARCHIVE, [](CVar* v, void*) {
  ParticleEffectContainer::SetRatePreset(v->Int());
  return true;
});
