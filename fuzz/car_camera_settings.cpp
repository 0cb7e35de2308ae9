// Car camera settings files over arbitrary bytes.
//
// Input: an XML text read as one settings file over the constructor defaults. Invariants: no crash or
// hang; every value stays finite (a text that is not a finite number keeps the value held), the two
// history times stay within [0, 2] and give history lengths of 1 to 64 samples, and what the record
// holds writes out and reads back to the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraSettings.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  CarCameraSettings s;
  FreeObserverSettings o;
  CarCameraSettingsFile::Apply(doc.Root(), s, o);
  Require(s.HistoryTime >= 0.0f && s.HistoryTime <= 2.0f);
  Require(s.ShootHistoryTime >= 0.0f && s.ShootHistoryTime <= 2.0f);
  const u32 n = CarCamera::HistoryLength(s.HistoryTime);
  Require(n >= 1 && n <= 64);
  const f32 values[] = {s.fovInit, s.backOffset, s.minPitch, s.maxPitch, s.AccelZone, s.hitShakeDuration,
                        s.shakeRollAxisZ, s.presets[1].frictionCoef, s.presets[7].assistFalloffLength, o.DirMaxDelta};
  for (f32 v : values) Require(std::isfinite(v));
  // Group A values write with nine digits and read back exactly.
  XmlDocument out;
  CarCameraSettingsFile::Build(s, o, out.Root());
  CarCameraSettings back;
  FreeObserverSettings backObserver;
  CarCameraSettingsFile::Apply(out.Root(), back, backObserver);
  Require(back.fovInit == s.fovInit && back.backOffset == s.backOffset && back.minPitch == s.minPitch);
  Require(back.presets[5].intelligentTargetSwitch == s.presets[5].intelligentTargetSwitch);
  Require(backObserver.DirMaxDelta == o.DirMaxDelta);
  return 0;
}
