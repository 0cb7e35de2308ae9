// The car's status cues beside the horn and the beeps: the viewed car's status impact sound on channel
// 44 (acid, electro, frost, then burning: the first status that holds), its missile alarm on channel 19
// while a homing missile is locked on it, its stealth detector on channel 43 while one of its detectors
// sees a stealthed car, and every car's cabin idle-sound groups, each one cue at its group's place while
// the listener is within the cue's reach. What the car is hit by, what is locked on it and what its
// detectors see are the damage areas', the projectiles' and the modules' answers (none: nothing).
// Main thread; a steady frame allocates nothing.
#include <algorithm>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/Services/CarPresentation.h"

using namespace carsoundkeys;

extern CVar cl_missileAlarmDsit;
extern CVar car_missileAlarmNotification;

namespace carstatussounds {
constexpr i32 kAlarmChannel = 19;
constexpr i32 kDetectorChannel = 43;
constexpr i32 kImpactChannel = 44;

struct Names {
  u32 zoom = NameTable::Intern(StringView("zoom")), occlusion = NameTable::Intern(StringView("occlusion"));
  u32 spawnRate = NameTable::Intern(StringView("spawn_rate"));
};
const Names& N() {
  static const Names names;
  return names;
}

// The interned event a definition key of the car names; 0 when the key is absent or empty.
u32 DefSound(const Car& car, const char* key) {
  const EntityDef* def = car.Def();
  const char* name = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->GetString(key, name) || !name || !name[0]) return 0;
  return NameTable::Intern(StringView(name));
}

// The status bits' event key, first match: acid, electro, frost, burning.
const char* ImpactKey(u32 bits) {
  if (bits & 1u) return kDefSounds[kAcidImpact];
  if (bits & 2u) return kDefSounds[kElectroImpact];
  if (bits & 8u) return kDefSounds[kFrostImpact];
  if (bits & 4u) return kDefSounds[kBurningImpact];
  return nullptr;
}
}  // namespace carstatussounds

using namespace carstatussounds;

void Car::UpdateImpactSound() {
  const CarPresentationHooks& hooks = CarPresentation();
  u32 event = 0;
  if (IsViewedCar() && hooks.statusBits)
    if (const char* key = ImpactKey(hooks.statusBits(*this))) event = DefSound(*this, key);
  if (event != m_statusImpactSound) {
    if (IsSoundEventPlaying(kImpactChannel)) StopChannelSounds(kImpactChannel);
    m_statusImpactSound = event;
  }
  if (event == 0) return;
  if (!IsSoundEventPlaying(kImpactChannel)) PlaySound(kImpactChannel, event);
  SetSoundParameter(kImpactChannel, N().zoom, GetSoundZoom());
}

void Car::UpdateMissileAlarm() {
  const CarPresentationHooks& hooks = CarPresentation();
  f32 distance = 0.0f;
  m_missileAlarm = IsViewedCar() && hooks.lockedMissileDistance && hooks.lockedMissileDistance(*this, &distance);
  const i32 mode = car_missileAlarmNotification.Int();
  if (!m_missileAlarm || (mode != 0 && mode != 2)) {
    if (IsSoundEventPlaying(kAlarmChannel)) StopChannelSounds(kAlarmChannel);
    return;
  }
  if (!IsSoundEventPlaying(kAlarmChannel)) StartViewedDefSound(kAlarmChannel, kDefSounds[kAimingNotify]);
  const f32 reach = cl_missileAlarmDsit.Float();
  SetSoundParameter(kAlarmChannel, N().spawnRate, 1.0f - std::clamp(reach > 0.0f ? distance / reach : 1.0f, 0.0f, 1.0f));
}

void Car::UpdateStealthDetectorSound() {
  if (!IsViewedCar()) {
    StopChannelSounds(kDetectorChannel);
    return;
  }
  const CarPresentationHooks& hooks = CarPresentation();
  const f32 c = hooks.stealthDetection ? hooks.stealthDetection(*this) : 0.0f;
  if (c != 0.0f) {
    if (!IsSoundEventPlaying(kDetectorChannel)) StartViewedDefSound(kDetectorChannel, kDefSounds[kStealthDetector]);
    SetSoundParameter(kDetectorChannel, N().spawnRate, c);
  } else if (IsSoundEventPlaying(kDetectorChannel)) {
    StopChannelSounds(kDetectorChannel);
  }
}

void Car::UpdateIdleSoundGroups(bool audible) {
  SoundSystem* s = SoundSystem::Get();
  if (!s) return;
  if (!audible) {
    for (CarIdleSoundGroup& g : m_idleSoundGroups)
      if (g.cue >= 0) {
        if (s->IsLive(g.cue)) s->Stop(g.cue);
        g.cue = -1;
      }
    return;
  }
  const bool viewed = IsViewedCar();
  const f32 scale = Sound_HackDistanceScale.Float();
  const Vec3 listener = s->ListenerPosition();
  const f32 zoom = viewed ? GetSoundZoom() : 1.0f;
  for (CarIdleSoundGroup& g : m_idleSoundGroups) {
    // A group of one part (or any group while parts sound apart) sits at its first part, else on the car.
    const EngineEntity* first = g.parts.Empty() ? nullptr : EntityIdTable::Get(static_cast<EntityHandle>(g.parts[0]));
    const bool atPart = first && (g.parts.Size() == 1 || m_presentation.partSounds.perPartMode);
    const Vec3 at = atPart ? first->GetTransform().position : GetTransform().position;
    const Vec3 d = at * scale - listener;
    const f32 distSq = scale != 0.0f ? Dot(d, d) / (scale * scale) : Dot(d, d);
    const bool within = !(distSq > g.maxDistanceSq);
    if (g.cue >= 0 && s->IsLive(g.cue)) {
      if (!within) {
        s->Stop(g.cue);
        g.cue = -1;
        continue;
      }
    } else {
      g.cue = -1;
      if (!within || !s->Enabled()) continue;
      g.cue = s->StartCue(ViewedCueName(NameTable::GetText(g.sound), viewed), at * scale);
      if (g.cue < 0) continue;
      s->SetVolume(g.cue, 1.0f);
    }
    s->SetPosition(g.cue, at * scale);
    s->SetParamValue(g.cue, N().occlusion, m_presentation.occlusion);
    if (viewed) s->SetParamValue(g.cue, N().zoom, zoom);
  }
}
