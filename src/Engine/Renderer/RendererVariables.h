// Console variables of the scene renderer that entity code reads.
#pragma once

class CVar;

extern CVar Entity_MaxViewDist;                 // float "1000": the view distance of an entity without scene item
// float "0.016": an important fade group's half diagonal over its fade distance
extern CVar Engine_Scene_ImportantFadeGroupPercentage;
extern CVar Engine_DisableParticlesSimulation;  // int 0, 0..1: 1 skips the particle update
extern CVar Particles_RateFactorPreset;         // int 2, 0..2, archived: emission rate 0.5, 0.75 or 1.0
