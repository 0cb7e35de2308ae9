// The debriefing's presentation pose of a car: a propeller-only car hovers 2 m up with its rotors
// running and is held in place, every part's effects are forced on (or let go), and the car fades in
// over one second.
#include <cmath>

#include "Core/Base/Assert.h"
#include "Game/Car/Car.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Entity/FadeAndRemove.h"

namespace carpresentationmode {
constexpr f32 kLift = 2.0f;      // metres along world +Y
constexpr f32 kFadeIn = 1.0f;    // seconds
}  // namespace carpresentationmode

void Car::SetPresentationMode(bool on) {
  using namespace carpresentationmode;
  const bool propellers = !m_propellers.Empty() || !m_propellerGroups.Empty();
  const bool ground = !m_wheels.Empty() || !m_tracks.Empty() || !m_hovers.Empty() || !m_legs.Empty() ||
                      !m_verticalLegs.Empty();
  if (propellers && !ground) {
    for (u32 i = 0; i < PartCount(); ++i) {
      HelicoptersPropeller* rotor = AsHelicoptersPropeller(PartAt(i));
      if (rotor && rotor->IsToggledOn() != on) rotor->RequestActivation();
    }
    if (on) {
      Transform t = GetTransform();
      t.position.y += kLift;
      CORE_CHECK(std::isfinite(t.position.x) && std::isfinite(t.position.y) && std::isfinite(t.position.z));
      SetTransform(t);
    }
    m_immobilised = on;
  }
  CarPartActivation* parts = CarPartActivation::Get();
  if (parts) {
    parts->SetEffectsLogicForced(*this, on);
    for (u32 i = 0; i < PartCount(); ++i) {
      CarPart* part = PartAt(i);
      if (!part) continue;
      if (!parts->SetEffectsLogicForced(*part, on) && parts->ClassOf(*part) == CarPartClass::ActiveDecor)
        parts->SetActiveDecorActive(*part, on);
    }
  }
  FadeIn(kFadeIn);
}

void Car::FadeIn(f32 seconds) {
  // Every spawned car has one; a car made otherwise gets it here.
  if (!FadeAndRemoveComponentType::StorageOf(this)) return;
  if (FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::GetOrAdd(this))
    fade->FadeIn(std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f);
}
