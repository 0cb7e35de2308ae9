// The flight side of the car's per-step drive: which rotors run, the helicopter mapping of the
// driver's inputs, and the rotors' share of the craft's thrust. Runs inside the pre-update (possibly on
// a task-graph worker): it reads the car's parts and writes only this car's propellers.
#include <algorithm>
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Game/Car/Car.h"
#include "Game/Car/HelicoptersPropeller.h"

namespace carflight {
constexpr f32 kDegToRad = 0.0174532925f;
constexpr f32 kRadToDeg = 57.2957795f;

const HelicoptersPropeller* LiveRotor(EntityHandle handle) {
  const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(handle));
  return p && !p->IsRemoved() ? p : nullptr;
}
}  // namespace carflight

using namespace carflight;

u32 Car::CountActivePropellers() const {
  u32 n = 0;
  for (const CarPropellerRecord& r : m_propellers)
    if (const HelicoptersPropeller* p = LiveRotor(r.part); p && p->GetState() != HelicoptersPropeller::kOff) ++n;
  return n;
}

bool Car::HasActivePropeller() const {
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* part = PartAt(i);
    if (!part || part->kind != kWheelPropeller) continue;
    if (const HelicoptersPropeller* p = LiveRotor(part->Handle()); p && p->GetState() != HelicoptersPropeller::kOff)
      return true;
  }
  return false;
}

f32 Car::StoppedPropellerLift() const {
  f32 sum = 0.0f;
  for (const CarPropellerRecord& r : m_propellers)
    if (const HelicoptersPropeller* p = LiveRotor(r.part); p && p->GetState() == HelicoptersPropeller::kOff)
      sum += r.flightTonnageAdd;
  return sum;
}

void Car::ApplyHelicopterInputs(HelicopterInputs& in, bool bot, bool noCamera, f32 headingError) const {
  const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const f32 carPitch = std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * kRadToDeg;
  // Above a pitch angle of 0 the driver's push shifts the attitude the craft is held at.
  f32 target = carPitch;
  if (in.pitch > 0.0f)
    target += (bot ? std::clamp(in.fourth + in.throttle, -1.0f, 1.0f) : in.throttle) * m_helicopterPitchGain;
  const f32 attitude =
      noCamera ? 0.0f : -std::clamp(std::sin(in.pitch * kDegToRad) - std::sin(target * kDegToRad), -1.0f, 1.0f);
  if (bot) {
    in.verticalHold = attitude;
  } else {
    in.fourth = in.throttle;
    in.throttle = attitude;
  }
  // The steer slot holds the driver's strafe after the swap: it turns the craft about its rotor axis.
  in.yaw = in.steer != 0.0f ? in.steer : 0.0f;
  in.steer = noCamera ? 0.0f : std::clamp(headingError, -1.0f, 1.0f);
}

void Car::UpdatePropellerThrustShares() {
  if (m_propellers.Empty()) return;
  const f64 now = g_FrameTimer.gameTime;
  // The running rotors share the craft's weight: each carries its spin over the number of rotors.
  const f32 share = 1.0f / static_cast<f32>(m_propellers.Size());
  for (const CarPropellerRecord& r : m_propellers) {
    if (!r.unit) continue;
    const HelicoptersPropeller* p = LiveRotor(r.part);
    f32 spin = 0.0f;
    if (p) {
      switch (p->GetState()) {
        case HelicoptersPropeller::kOff: spin = 0.0f; break;
        case HelicoptersPropeller::kStarting: spin = 1.0f - p->SwitchShareLeft(now); break;
        case HelicoptersPropeller::kStopping: spin = p->SwitchShareLeft(now); break;
        default: spin = 1.0f; break;
      }
    }
    r.unit->SetThrustShare(spin * share);
    r.unit->SetMarkFlag(p && p->IsToggledOn());
  }
}
