// The client's other start-up registrations: the shader techniques of the system loading screen and
// the screenshot maker, the two UI sound events, and the car screen effects table (particle effects
// with the activation test that gives each one's intensity for the player's car, −1 when off).
// Filled by static initialisers; read on the main thread.
#pragma once
#include "Core/Base/Types.h"

// Interned names of the click and hover sounds of the UI's controls.
u32 UiClickSoundName();
u32 UiHoverSoundName();

// What the activation tests read of the player's car: each effect's level (freezing for frost),
// 0 or below when the effect does not apply.
struct CarScreenEffectInputs {
  f32 stealthBreakerAlert = 0;
  f32 heat = 0;
  f32 acid = 0;
  f32 electro = 0;
  f32 freezing = 0;
};

struct CarScreenEffect {
  const char* particleEffect;
  u32 nameId;  // interned at start-up
  f32 (*activation)(const CarScreenEffectInputs& car);
};
constexpr u32 kCarScreenEffectCount = 5;
const CarScreenEffect* CarScreenEffects();
