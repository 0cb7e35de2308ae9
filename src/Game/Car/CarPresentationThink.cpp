// Where the car's presentation joins the think pass. The sound block (a car that is not a wreck) runs
// the sound mode and the shared part sounds, the suspension hit, the ground and hover sounds, the
// collision sound, the lock sounds, the skid marks, the walker legs' jets, the horn, the status impact,
// the bomb beep, the missile alarm, the stealth detector, the idle-sound groups and the countdown
// beeps; the part-visuals step the mover animation; the feedback step the rumble; the remaining-effects
// step the flame rocket lights (and a wreck's end of its dust, marks and jets). The hook chains in front
// of whatever step hook was installed before it, as the damage hooks do. Chain sounds hung on a car
// take its speed share from here.
#include <algorithm>
#include <cmath>

#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/GameEntity/ChainSound.h"

namespace carpresentationthink {
void (*s_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
bool s_installed = false;

void PresentationStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  // Audible: near the listener (or forced) and shown.
  const bool audible = frame.nearSound && (frame.onScreen || car.m_forcedAudible);
  switch (step) {
    case CarThinkStep::Sounds:
      car.TakeLegSteps();
      car.UpdateSoundMode();
      car.UpdateSharedSounds(true);
      car.UpdateSuspensionHitSound(audible);
      car.UpdateGroundSounds(audible);
      car.UpdateHoverSound(audible);
      car.UpdateHoverPlatformSound(audible);
      car.UpdateLegStepSounds(audible);
      car.UpdateVerticalLegSounds();
      car.UpdateCollisionSound(audible);
      car.UpdateLockSounds(audible);
      car.UpdateSkidMarks(frame.onScreen);
      car.UpdateVerticalLegJets(frame.onScreen);
      {
        // The car's own cues reach this viewer only when the server shows it the car; a car whose
        // parts sound apart is heard as they are.
        const bool shown = !car.m_hiddenFromView;
        const bool always = car.m_forcedAudible || car.m_presentation.partSounds.perPartMode;
        car.UpdateHornSound((frame.farSound && shown) || always);
        car.UpdateImpactSound();
        car.UpdateBombBeep((frame.midSound && shown) || always);
        car.UpdateMissileAlarm();
        car.UpdateStealthDetectorSound();
        car.UpdateIdleSoundGroups((frame.nearSound && shown) || always);
      }
      car.UpdateSuicideCountdownBeeps();
      // The effects of the running gear come after its sounds; a car close to a camera shows them.
      // The hover smoke fade already falls with the car's stealth for this viewer.
      car.UpdateGroundEffects(frame.onScreen, car.GetHoverSmokeFade());
      break;
    case CarThinkStep::PartVisuals:
      // After the ground contacts, for a car drawn close enough (or always animated).
      if (car.Vehicle()) car.UpdateMoverAnimation(frame.dt);
      break;
    case CarThinkStep::Feedback: car.UpdateRumble(); break;
    case CarThinkStep::RemainingEffects:
      if (car.m_wreck) {
        // A wreck's running gear raises no dust and lays no marks.
        car.ReleaseGroundEffects();
        car.EndSkidMarks();
        car.UpdateVerticalLegJets(false);
      }
      car.UpdateEffectOverlays();
      car.UpdateFlameRocketLights(frame.onScreen && frame.animate);
      break;
    default: break;
  }
  if (s_otherStep) s_otherStep(car, step, frame);
}
}  // namespace carpresentationthink

using namespace carpresentationthink;

void InstallCarPresentationHooks() {
  if (s_installed) return;
  s_installed = true;
  s_otherStep = CarThink().step;
  CarThink().step = &PresentationStep;
  InstallCarSoundCueNotifications();
  ChainSound::InstallCarSpeedShare(&Car::ChainSoundSpeedShare);
}

void RemoveCarPresentationHooks() {
  if (!s_installed) return;
  RemoveCarSoundCueNotifications();
  if (ChainSound::InstalledCarSpeedShare() == &Car::ChainSoundSpeedShare) ChainSound::InstallCarSpeedShare(nullptr);
  if (CarThink().step == &PresentationStep) CarThink().step = s_otherStep;
  s_otherStep = nullptr;
  s_installed = false;
}

f32 Car::ChainSoundSpeedShare(const EngineEntity* entity) {
  if (!entity || !entity->IsA(Car::s_class)) return 0.0f;
  Car& car = *const_cast<Car*>(static_cast<const Car*>(entity));
  if (car.IsRemoved() || (car.m_stateFlags & ENTITY_DEAD) || car.m_damage.exploded) return 0.0f;
  const IVehiclePhysics* vehicle = car.Vehicle();
  if (!vehicle || !(vehicle->maxSpeed > 0.0f)) return 0.0f;
  const f32 share = car.GetLinearVelocity().Length() / vehicle->maxSpeed;
  return std::isfinite(share) ? std::clamp(share, 0.0f, 1.0f) : 0.0f;
}
