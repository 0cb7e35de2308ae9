// The car effect overlay settings file over arbitrary bytes.
//
// Input: an XML text read as "gamedata/car_effects_settings.xml" into the overlay table.
// Invariants: no crash or hang; whatever the text, every number held is finite, every pattern ends
// within its 64 letters, and the three blinking styles keep a period above 0 (the animators divide
// by it).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/StringView.h"
#include "FuzzSupport.h"
#include "Game/Car/CarEffectsSettings.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!CarEffectsSettings::Exists()) CarEffectsSettings::Create();
  CarEffectsSettings& s = *CarEffectsSettings::Get();
  s.LoadFromText(reinterpret_cast<const char*>(data), size, StringView("gamedata/car_effects_settings.xml"));
  for (i32 k = 0; k < kCarEffectKinds; ++k) {
    const CarEffectOverlaySettings& o = s.Overlay(k);
    const f32 values[] = {o.colorR, o.colorG, o.colorB, o.luminanceEv100, o.width,
                          o.fresnel, o.scrollSpeed, o.tiling, o.animTime, o.fadeTime};
    for (f32 v : values) Require(std::isfinite(v));
    Require(std::memchr(o.animPattern, 0, sizeof o.animPattern) != nullptr);
  }
  for (i32 k : {kCarEffectAimDisable, kCarEffectInvulnerability, kCarEffectEquipPart}) Require(s.Overlay(k).animTime > 0.0f);
  return 0;
}
