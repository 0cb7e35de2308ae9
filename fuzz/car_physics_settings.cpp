// The car physics settings file over arbitrary bytes.
//
// Input: an XML text read as "gamedata/car_physics_settings.xml" into the global settings.
// Invariants: no crash or hang; whatever the text, every value held afterwards is finite and both
// smoothing times of every group are not negative (the solver divides by and steps with them).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/CarPhysicsSettings.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  CarPhysicsSettings::LoadFromDocument(doc, CarPhysicsSettings::kPath);
  const CarPhysicsSettings& s = CarPhysicsSettings::Global();
  for (const CarPhysicsSettings::SteerSmoothing* g :
       {&s.wheelSteering, &s.trackSteering, &s.hoverSteering, &s.legsSteering, &s.propellerSteering}) {
    const f32 values[] = {g->smoothingTime,
                          g->speedInfluenceThreshold,
                          g->returnSmoothingTime,
                          g->returnSpeedInfluenceCoef,
                          g->speedForSlowingCoef,
                          g->slowingCoef,
                          g->massInfluence.targetMass,
                          g->massInfluence.value};
    for (f32 v : values) Require(std::isfinite(v));
    Require(g->smoothingTime >= 0.0f && g->returnSmoothingTime >= 0.0f);
  }
  return 0;
}
