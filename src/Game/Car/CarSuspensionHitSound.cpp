// The car's shared presentation queries (whose view it is in, the camera-distance zoom, the vehicle's
// speed scale) and the suspension hit sound: a hard landing above 5 m/s plays the definition's track or
// wheel hit on channel 6, one at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameplayHooks.h"

using namespace carsoundkeys;

// Answers questions about the camera and the viewed player through replaceable hooks, and uses the
// answers to drive one impact sound on the car. The update measures how hard tracks, then wheels,
// were hit, starts a cue from the car's definition on a shared channel, and sets its intensity
// once at the start. Later calls keep refreshing occlusion and zoom for as long as that cue plays.
// The channel itself is the only memory of a running hit, so no other flag needs resetting.
CVar car_trackSuspHitAccelMin("car_trackSuspHitAccelMin", CVAR_FLOAT, "75", 0);
CVar car_trackSuspHitAccelMax("car_trackSuspHitAccelMax", CVAR_FLOAT, "250", 0);
CVar car_wheelSuspHitAccelMin("car_wheelSuspHitAccelMin", CVAR_FLOAT, "50", 0);
CVar car_wheelSuspHitAccelMax("car_wheelSuspHitAccelMax", CVAR_FLOAT, "100", 0);

CarPresentationHooks& CarPresentation() {
  static CarPresentationHooks hooks;
  return hooks;
}

// Without a camera hook, or when the hook reports no camera, the answer is false. Both sides are
// squared, which saves a square root; a point exactly at the distance counts as outside.
bool MainCameraWithin(const Vec3& at, f32 distance) {
  Vec3 camera;
  const CarPresentationHooks& view = CarPresentation();
  return view.mainCameraPosition && view.mainCameraPosition(&camera) && (camera - at).LengthSq() < distance * distance;
}

namespace carsuspensionhit {
// The zoom's near and far camera distances, metres.
constexpr f32 kZoomNear = 2.0f;
constexpr f32 kZoomFar = 9.0f;
constexpr i32 kHitChannel = 6;

// Slots run from 0 to 31. Anything else, such as the -1 used for no local player, gives null,
// which callers take as no match.
const EngineEntity* SlotEntity(i32 slot) {
  return slot >= 0 && slot < 32 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
}
bool IsOrUnder(const EngineEntity* entity, const EngineEntity* ancestor) {
  if (!ancestor) return false;
  for (const EngineEntity* e = entity; e; e = e->Parent())
    if (e == ancestor) return true;
  return false;
}
// (s - min) / (max - min) held to 0..1; a range without width gives 1 above its minimum.
f32 Intensity(f32 s, f32 lo, f32 hi) {
  // Written as a negation so that a NaN bound also ends here instead of reaching the division.
  if (!(hi > lo)) return 1.0f;
  return std::clamp((s - lo) / (hi - lo), 0.0f, 1.0f);
}
}  // namespace carsuspensionhit

using namespace carsuspensionhit;

bool Car::IsViewedCar() const {
  const EngineEntity* viewed = SlotEntity(GetClientViewedSlot());
  return viewed && viewed == this;
}

// Unlike IsViewedCar, this also holds when the car hangs at any depth below the viewed entity.
bool Car::IsViewedCarOrChild() const { return IsOrUnder(this, SlotEntity(GetClientViewedSlot())); }

bool Car::IsLocalCarOrChild() const {
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  return IsOrUnder(this, SlotEntity(local));
}

f32 Car::VehicleSpeedScale() const {
  if (!m_vehicle) return 0.0f;
  // The speed the car is built for: its top speed as the parameters hand it to the vehicle.
  const f32 s = m_vehicle->maxSpeed;
  return std::isfinite(s) && s > 0.0f ? s : 0.0f;
}

Vec3 Car::GetBoundsCentre() const { return GetTransform().TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f); }

// Gives 0 at 2 m or nearer and 1 from 9 m on; 5.5 m gives 3.5 / 7 = 0.5. A car that is not viewed,
// or a missing camera, counts as far.
f32 Car::GetSoundZoom() const {
  if (!(kZoomFar > kZoomNear) || !IsViewedCar()) return 1.0f;
  Vec3 camera;
  if (!CarPresentation().mainCameraPosition || !CarPresentation().mainCameraPosition(&camera)) return 1.0f;
  const Vec3 d = GetBoundsCentre() - camera;
  const f32 distance = std::sqrt(Dot(d, d));
  return (std::clamp(distance, kZoomNear, kZoomFar) - kZoomNear) / (kZoomFar - kZoomNear);
}

void Car::UpdateSuspensionHitSound(bool audible) {
  if (!audible || !m_vehicle || !m_vehicle->body) {
    StopChannelSounds(kHitChannel);
    return;
  }
  // A kinematic car moves with its parent.
  Vec3 v;
  if (m_kinematicPhysics) {
    if (EngineEntity* parent = Parent()) v = parent->GetLinearVelocity();
  } else {
    v = GetLinearVelocity();
  }
  // Squared speed in any direction. Slowing below the limit only prevents new hits; one already
  // playing runs on.
  if (Dot(v, v) > 25.0f) {
    const btVector3 up = m_vehicle->GetWorldUpAxis();
    if (!IsSoundEventPlaying(kHitChannel)) {
      const f32 lo = car_trackSuspHitAccelMin.Float(), hi = car_trackSuspHitAccelMax.Float();
      for (const CarTrackRecord& t : m_tracks) {
        // With the default limits a hit of 5 gives s = 150 and an intensity of (150 - 75) / 175,
        // about 0.43.
        const f32 s = t.unit ? 30.0f * t.unit->GetSuspensionHit() : 0.0f;
        if (s > lo) {
          StartViewedDefSound(kHitChannel, kDefSounds[kTrackSuspensionHit]);
          SetSoundParameter(kHitChannel, NameTable::Intern(StringView("intensity")), Intensity(s, lo, hi));
          // The first track over the minimum wins, even if a later one was hit harder.
          break;
        }
      }
    }
    // Asked again because a track may just have taken the channel; wheels get their turn only if
    // it is still free.
    if (!IsSoundEventPlaying(kHitChannel)) {
      const f32 lo = car_wheelSuspHitAccelMin.Float(), hi = car_wheelSuspHitAccelMax.Float();
      for (u32 i = 0; i < m_wheels.Size(); ++i) {
        const VehicleWheel* w = m_wheels[i].unit;
        // Contacts are matched to wheels by index and the list may be shorter, so the bound is
        // checked before the read.
        if (!w || i >= m_contacts.wheels.Size() || !m_contacts.wheels[i].ground.touching) continue;
        // Only the part of the hit along the car's up axis counts, so a sideways knock adds
        // nothing.
        const f32 s = 30.0f * w->GetSuspensionHit().dot(up);
        if (s > lo) {
          StartViewedDefSound(kHitChannel, kDefSounds[kSuspensionHit]);
          SetSoundParameter(kHitChannel, NameTable::Intern(StringView("intensity")), Intensity(s, lo, hi));
          break;
        }
      }
    }
  }
  if (IsSoundEventPlaying(kHitChannel)) {
    SetSoundParameter(kHitChannel, NameTable::Intern(StringView("occlusion")), m_presentation.occlusion);
    if (IsViewedCar()) SetSoundParameter(kHitChannel, NameTable::Intern(StringView("zoom")), GetSoundZoom());
  }
}

// Returns -1 and plays nothing when the definition, the key or a non-empty cue name is absent. The
// viewer's variant is chosen here, at the start, so a later change of view does not swap a playing
// cue.
i32 Car::StartViewedDefSound(i32 channel, const char* key) {
  const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
  const char* cue = nullptr;
  if (!table || !key || !table->GetString(key, cue) || !cue || !cue[0]) return -1;
  return PlaySound(channel, ViewedCueName(cue, IsViewedCarOrChild()));
}

// For the viewer "hit" becomes "hit_p"; the buffer cuts the result at 511 characters.
u32 Car::ViewedCueName(const char* name, bool viewer) {
  if (!viewer) return NameTable::Intern(StringView(name));
  char text[512];
  std::snprintf(text, sizeof text, "%s_p", name);
  return NameTable::Intern(StringView(text));
}
