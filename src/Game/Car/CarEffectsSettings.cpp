// The car effect settings and the overlay styles' file (see CarEffectsSettings.h).
#include "Game/Car/CarEffectsSettings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/Car.h"

namespace careffectssettings {
constexpr const char* kPath = "gamedata/car_effects_settings.xml";
// Indexed by `CarEffectKind`, so the order must follow the enum: entry 3 has to be the element
// read for `kCarEffectEquipPart`. A swapped pair would load one style's values into another
// without any error.
const char* const kKindNames[kCarEffectKinds] = {"AimDisable", "Calcination", "Invulnerability",
                                                 "EquipPart",  "Ignition",    "Frost"};

void SetPattern(CarEffectOverlaySettings& s, const char* text) {
  // Text beyond 64 letters is cut off. The array holds one char more than that, so the terminator
  // written at `n` fits even at full length.
  const size_t n = text ? std::min<size_t>(std::strlen(text), CarEffectOverlaySettings::kMaxPattern) : 0;
  if (n) std::memcpy(s.animPattern, text, n);
  s.animPattern[n] = 0;
}

// The leading decimal number of the text, 0 when it has none; absent keeps `value`.
void ReadNumber(const XmlNode& node, const char* name, f32& value, StringView path, const char* kind) {
  if (!node.HasAttribute(name)) return;
  // "1.5abc" gives 1.5, and "abc" gives 0, which replaces the old value. Only texts such as "inf",
  // "nan" or an overflowing "1e50" reach the refusal below.
  const f32 v = std::strtof(node.GetAttribute(name), nullptr);
  if (!std::isfinite(v)) {
    CORE_LOG(LOG_ERROR, "Car::LoadEffectsSettings: '%.*s': %s %s is not a finite number; the built-in value stays",
             static_cast<int>(path.len), path.ptr, kind, name);
    return;
  }
  value = v;
}
}  // namespace careffectssettings

using namespace careffectssettings;

void CarEffectsSettings::BuiltIn(CarEffectOverlaySettings (&out)[kCarEffectKinds]) {
  struct Row {
    f32 r, g, b, ev, width, fresnel, scroll, tiling, animTime;
    const char* pattern;
    f32 fade;
  };
  // Rows stand in `CarEffectKind` order. The fourth column is an exponent: Ignition's 14 gives
  // 2^14 × 0.125 = 2048 in `ComputeEffectLook`, where the other rows' 1 gives 0.25.
  static const Row kRows[kCarEffectKinds] = {
      {0.04f, 0.14f, 1.6f, 1, 0.4f, 1.1f, 0.5f, 1, 1, "zzhhzzhhrrolm", 1},
      {2.72f, 0.27f, 0.02f, 1, 3.2f, 0.9f, 0.5f, 1, 0, "", 1.5f},
      {1, 1, 1, 1, 1, 1, 0.5f, 1, 1, "azzeeeee", 1},
      {1, 1, 1, 1, 1, 1, 0.5f, 1, 1, "azzeeeee", 1},
      {1, 0.2f, 0.05f, 14, 1, 1, 0.5f, 1, 0, "", 1},
      {1, 1, 1, 1, 1, 1, 0.5f, 1, 0, "", 1},
  };
  for (i32 k = 0; k < kCarEffectKinds; ++k) {
    const Row& r = kRows[k];
    CarEffectOverlaySettings& s = out[k];
    s = CarEffectOverlaySettings{};
    s.kind = k;
    s.colorR = r.r;
    s.colorG = r.g;
    s.colorB = r.b;
    s.luminanceEv100 = r.ev;
    s.width = r.width;
    s.fresnel = r.fresnel;
    s.scrollSpeed = r.scroll;
    s.tiling = r.tiling;
    s.animTime = r.animTime;
    SetPattern(s, r.pattern);
    s.fadeTime = r.fade;
  }
}

// Filling the table here gives `Overlay` usable styles before a file is read, and also when
// reading it fails.
CarEffectsSettings::CarEffectsSettings() { BuiltIn(m_overlays); }

// Works on a copy of the current table, and both failing returns come before the copy is stored. A
// single bad number does not fail the load: that field keeps its value and the rest are still
// taken.
bool CarEffectsSettings::LoadFromText(const char* text, size_t length, StringView path) {
  XmlDocument doc;
  if (!text || !doc.LoadBuffer(text, length)) return false;
  XmlNode root = doc.Child("CarEffectsSetting");
  if (!root) return false;
  CarEffectOverlaySettings table[kCarEffectKinds];
  for (i32 k = 0; k < kCarEffectKinds; ++k) table[k] = m_overlays[k];
  for (i32 k = 0; k < kCarEffectKinds; ++k) {
    CarEffectOverlaySettings& s = table[k];
    const XmlNode e = root.Child(kKindNames[k]);
    // The pattern is always taken: an absent element or attribute leaves it empty.
    SetPattern(s, e && e.HasAttribute("animPattern") ? e.GetAttribute("animPattern") : nullptr);
    if (!e) continue;
    const char* kind = kKindNames[k];
    ReadNumber(e, "colorR", s.colorR, path, kind);
    ReadNumber(e, "colorG", s.colorG, path, kind);
    ReadNumber(e, "colorB", s.colorB, path, kind);
    ReadNumber(e, "luminanceEv100", s.luminanceEv100, path, kind);
    ReadNumber(e, "width", s.width, path, kind);
    ReadNumber(e, "fresnel", s.fresnel, path, kind);
    ReadNumber(e, "scrollSpeed", s.scrollSpeed, path, kind);
    ReadNumber(e, "tiling", s.tiling, path, kind);
    ReadNumber(e, "fadeTime", s.fadeTime, path, kind);
    // Read into a local so the period can be judged before it is stored. For AimDisable, "abc"
    // reads as 0 and is refused, while Ignition, which does not blink, would store that 0.
    f32 animTime = s.animTime;
    ReadNumber(e, "animTime", animTime, path, kind);
    // These are the three kinds for which `InitEffectAnimators` builds an animator with `animTime`
    // as its period.
    const bool blinks = k == kCarEffectAimDisable || k == kCarEffectInvulnerability || k == kCarEffectEquipPart;
    if (blinks && !(animTime > 0.0f)) {
      // A blinking style needs a period: the data's error, not the program's.
      CORE_LOG(LOG_ERROR, "Car::LoadEffectsSettings: '%.*s': %s animTime %g is not above 0; the built-in %g stays",
               static_cast<int>(path.len), path.ptr, kind, static_cast<double>(animTime), static_cast<double>(s.animTime));
    } else {
      s.animTime = animTime;
    }
  }
  for (i32 k = 0; k < kCarEffectKinds; ++k) m_overlays[k] = table[k];
  return true;
}

// A repeated call reads into the existing settings. `ComputeEffectLook` takes colours from the
// table on each call, but a car's animators get pattern and period only in `InitEffectAnimators`,
// which `UpdateEffectOverlays` skips once they are ready.
void Car::LoadEffectsSettings() {
  if (!CarEffectsSettings::Exists()) CarEffectsSettings::Create();
  // The raw bytes: a parsed document keeps its text cut up by the parse, which cannot be parsed again.
  u8* bytes = nullptr;
  u64 size = 0;
  const bool read = FileSystem::ReadWholeFile(StringView(kPath), &bytes, &size);
  if (!read ||
      !CarEffectsSettings::Get()->LoadFromText(reinterpret_cast<const char*>(bytes), size_t(size), StringView(kPath)))
    CORE_LOG(LOG_ERROR, "Car::LoadEffectsSettings: Failed to read file '%s'", kPath);
  // Freed whether or not the parse succeeded. The table holds numbers and copied pattern letters,
  // so nothing in it points into this buffer.
  GlobalHeap::Free(bytes);
}
