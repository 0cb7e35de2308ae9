// Camera-animation files over arbitrary bytes.
//
// Input: an XML text read as one camera-animation file. Invariants: no crash or hang; every animation
// appended carries the file's source, a movement type the format names, and keys whose numbers are
// finite with a rotation of unit length; each one evaluates to a finite pose at its ends and middle.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Cinematics/CinematicSystems.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  CameraAnimations list;
  const u32 added = list.LoadDocument(doc, "fuzz.xml", CameraAnimations::SOURCE_USER);
  Require(added == list.Count());
  for (u32 i = 0; i < list.Count(); ++i) {
    CameraAnimation& a = list.At(i);
    Require(a.source == CameraAnimations::SOURCE_USER);
    Require(static_cast<u32>(a.relativeMovement) <= 3);
    for (const CameraAnimationKey& k : a.keys) {
      Require(std::isfinite(k.time) && std::isfinite(k.fov) && k.position.IsValid());
      Require(k.rotation.IsUnitSq(2e-3f));
    }
    if (a.keys.Empty()) continue;
    const f32 times[] = {a.keys[0].time, a.keys[0].time + a.Duration() * 0.5f, a.keys[a.keys.Size() - 1].time};
    for (f32 t : times) {
      a.SetTime(t);
      const CameraAnimationPose p = a.Evaluate();
      Require(std::isfinite(p.fov) && p.rotation.IsFinite());
    }
  }
  return 0;
}
