// The car effect settings (destruction, sounds, effects of cars), made by `Car::LoadEffectsSettings`
// when the world systems are created and dropped with them. The car behaviour code reads them.
//
// The effect overlays: six styles (`CarEffectKind`) that a car and its parts are drawn with to tell a
// state (cannot aim, invulnerable, a part just equipped, heated, ignited core, frozen). Their values
// come from "gamedata/car_effects_settings.xml":
//   <CarEffectsSetting> (the first top-level element of that name)
//     <AimDisable|Calcination|Invulnerability|EquipPart|Ignition|Frost  (the first of each name)
//        colorR= colorG= colorB= luminanceEv100= width= fresnel= scrollSpeed= tiling= animTime=
//        animPattern= fadeTime= />
// A numeric attribute is the leading decimal number of its text (0 when there is none) and keeps the
// built-in value when absent; the pattern is always taken (empty when absent, at most 64 letters
// 'a' = 0 .. 'z' = 1). A file that cannot be read or parsed leaves the built-in table with one ERROR.
// An animTime of the three blinking kinds that is not above 0 keeps the built-in value with an ERROR,
// and so does a value that is not finite.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Base/StringView.h"
#include "Core/Memory/GlobalSystem.h"

enum CarEffectKind : i32 {
  kCarEffectAimDisable = 0,
  kCarEffectCalcination = 1,
  kCarEffectInvulnerability = 2,
  kCarEffectEquipPart = 3,
  kCarEffectIgnition = 4,
  kCarEffectFrost = 5,
  kCarEffectKinds = 6,
};

struct CarEffectOverlaySettings {
  static constexpr u32 kMaxPattern = 64;
  i32 kind = 0;
  f32 colorR = 1.0f, colorG = 1.0f, colorB = 1.0f;
  f32 luminanceEv100 = 1.0f;  // target luminance 2^ev × 0.125
  f32 width = 1.0f;
  f32 fresnel = 1.0f;
  f32 scrollSpeed = 0.5f;
  f32 tiling = 1.0f;
  f32 animTime = 0.0f;  // seconds, the blink pattern's period
  char animPattern[kMaxPattern + 1] = {};
  f32 fadeTime = 1.0f;  // seconds
};

class CarEffectsSettings : public GlobalSystem<CarEffectsSettings> {
 public:
  CarEffectsSettings();
  // Whether screen effects of cars follow the local player only.
  bool localPlayerOnly = false;

  const CarEffectOverlaySettings& Overlay(i32 kind) const { return m_overlays[kind >= 0 && kind < kCarEffectKinds ? kind : 0]; }
  // The built-in table.
  static void BuiltIn(CarEffectOverlaySettings (&out)[kCarEffectKinds]);
  // Reads the settings from the file's text into the table; false (table unchanged) when it does not
  // parse. `path` names the source in the log lines.
  bool LoadFromText(const char* text, size_t length, StringView path);

 private:
  CarEffectOverlaySettings m_overlays[kCarEffectKinds];
};
