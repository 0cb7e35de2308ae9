// The lock sounds of a car sliding on a wheel or track that does not turn: three slots (wheels, metal
// wheels, tracks), the cue of each from the game material under the stopped wheel, at most the first
// slot that can play sounding. A change of material lets the old cue fade through its key-off while the
// new one starts; a change of the viewer variant restarts at once.
#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace carlocksounds {
constexpr f32 kPlaySpeed = 4.0f;  // m/s of longitudinal speed
constexpr f32 kSpeedFactor = 0.1f;

bool Valid(const SoundSystem* s, i32 cue) { return s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue); }
void StopNowCue(SoundSystem* s, i32& cue) {
  if (Valid(s, cue)) s->Stop(cue);
  cue = -1;
}
void Release(SoundSystem* s, i32 cue) {
  if (!Valid(s, cue)) return;
  if (s->HasKeyOff(cue))
    s->KeyOff(cue);
  else
    s->Stop(cue);
}
}  // namespace carlocksounds

using namespace carlocksounds;

void CarLockSound::SetParam(u32 name, f32 value) const {
  SoundSystem* s = SoundSystem::Get();
  if (Valid(s, currentCue)) s->SetParamValue(currentCue, name, value);
  if (Valid(s, releasingCue)) s->SetParamValue(releasingCue, name, value);
}

void CarLockSound::StopNow() {
  SoundSystem* s = SoundSystem::Get();
  StopNowCue(s, currentCue);
  StopNowCue(s, releasingCue);
}

void CarLockSound::Update(bool play, i32 requested, bool viewerNow, const Vec3& position) {
  SoundSystem* s = SoundSystem::Get();
  bool stop = !play, restart = false;
  if (play) {
    if (requested == material) {
      if (material == -1)
        stop = true;
      else
        restart = !Valid(s, currentCue);
    } else {
      material = requested;
      stop = true;
      restart = material != -1;
    }
  }
  if (stop && Valid(s, currentCue)) {
    StopNowCue(s, releasingCue);
    releasingCue = currentCue;
    currentCue = -1;
    Release(s, releasingCue);
  }
  if (Valid(s, currentCue) && viewerNow != viewer) {
    StopNowCue(s, currentCue);
    restart = true;
  }
  if (restart) {
    CORE_CHECK(material != -1);
    if (cueName != 0) {
      viewer = viewerNow;
      currentCue = -1;
      const char* text = NameTable::GetText(cueName);
      if (s && s->Enabled() && text && text[0]) {
        CuePlayParams params;
        params.position = position;
        params.forward = Vec3(0, 0, -1);
        params.up = Vec3(0, 1, 0);
        currentCue = s->InitInstance(Car::ViewedCueName(text, viewerNow), params);
      }
    }
  }
  const Vec3 at = position * Sound_HackDistanceScale.value.f;
  if (Valid(s, currentCue)) s->SetPosition(currentCue, at);
  if (Valid(s, releasingCue)) s->SetPosition(releasingCue, at);
}

void Car::UpdateLockSounds(bool audible) {
  CarLockSound* slots = m_presentation.lockSounds;
  if (!m_vehicle || IsRemoved() || !audible || IsControlBlocked()) {
    for (u32 i = 0; i < 3; ++i) slots[i].StopNow();
    return;
  }
  // The lock material: a stopped track's first touching roller, else a stopped touching wheel.
  i32 a = -1;
  for (u32 t = 0; t < m_tracks.Size() && a == -1; ++t) {
    const VehicleTrack* unit = m_tracks[t].unit;
    if (!unit || unit->GetTrackSpeed() != 0.0f) continue;
    for (u32 k = 0; k < CarGroundContacts::kTrackSlots; ++k) {
      const u32 index = t * CarGroundContacts::kTrackSlots + k;
      if (index < m_contacts.trackRollers.Size() && m_contacts.trackRollers[index].ground.touching) {
        a = m_contacts.trackRollers[index].ground.material;
        break;
      }
    }
  }
  for (u32 i = 0; i < m_wheels.Size() && a == -1; ++i) {
    const VehicleWheel* unit = m_wheels[i].unit;
    if (!unit || unit->GetAngularSpeed() * unit->GetRadius() != 0.0f || i >= m_contacts.wheels.Size()) continue;
    if (m_contacts.wheels[i].ground.touching) a = m_contacts.wheels[i].ground.material;
  }
  if (a < -1) a = -1;
  const Vec3 v = GetLinearVelocity();
  const Vec3 backward = GetTransform().rotation.Rotate(Vec3(0, 0, 1));
  const f32 h = std::fabs(Dot(v, backward));
  if (a != -1) {
    const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
    const GameMaterialManager* materials = services ? services->materials : nullptr;
    if (materials && static_cast<u32>(a) < materials->Count()) {
      const GameMaterial& m = materials->At(static_cast<u32>(a));
      slots[0].cueName = m.NameOf("lock_sound");
      slots[1].cueName = m.NameOf("metal_lock_sound");
      slots[2].cueName = m.NameOf("track_lock_sound");
    }
  }
  const Vec3 position = GetBoundsCentre();
  const bool viewer = IsViewedCar();
  bool wheelSoundingTrack = false;
  for (const CarTrackRecord& t : m_tracks) wheelSoundingTrack = wheelSoundingTrack || t.wheelSounds;
  u32 metalWheels = 0;
  for (const CarWheelRecord& w : m_wheels) metalWheels += w.metalSounds ? 1u : 0u;
  // With no wheels at all every wheel is metal: a tracked car that sounds no wheels goes to its tracks.
  const bool allMetal = metalWheels == m_wheels.Size();
  SoundSystem* s = SoundSystem::Get();
  const bool play1 = h > kPlaySpeed;
  slots[0].Update(play1, allMetal && !wheelSoundingTrack ? -1 : a, viewer, position);
  const bool play2 = play1 && !Valid(s, slots[0].currentCue);
  slots[1].Update(play2, m_metalSoundUnits == 0 ? -1 : a, viewer, position);
  const bool play3 = play2 && !Valid(s, slots[1].currentCue);
  slots[2].Update(play3, a, viewer, position);
  static const u32 lngSpeed = NameTable::Intern(StringView("lng_speed"));
  static const u32 occlusion = NameTable::Intern(StringView("occlusion"));
  static const u32 zoom = NameTable::Intern(StringView("zoom"));
  const f32 scale = VehicleSpeedScale();
  // Never above 0.01: the speed is capped at a tenth of the scale, then scaled by a tenth.
  const f32 lng = scale > 0.0f ? std::min(kSpeedFactor * scale, h) / scale * kSpeedFactor : 0.0f;
  const f32 z = viewer ? GetSoundZoom() : 1.0f;
  for (u32 i = 0; i < 3; ++i) {
    slots[i].SetParam(lngSpeed, lng);
    slots[i].SetParam(occlusion, m_presentation.occlusion);
    if (viewer) slots[i].SetParam(zoom, z);
    Release(s, slots[i].releasingCue);
  }
}
