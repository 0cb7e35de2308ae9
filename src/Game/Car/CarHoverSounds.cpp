// The hover loops of a car: one for its ordinary hovers ("hover_sound", channels 29/30), one for its
// hover platforms ("hover_platform_sound", channels 31/32; the higher channel for the viewed car), fed
// with the drive offload, the jets' height, the speeds and the yaw rate; and the platforms' landing
// one-shot after a flight.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"

using namespace carsoundkeys;

// Both update methods follow one path: stop both channels and leave when the loop must be silent,
// otherwise silence the channel of the other view, start the loop if its channel is idle, then
// push fresh parameters. The loops share the helpers for placement, jet height and drive input,
// and their cue handles live in m_presentation between calls. The platform update also polls the
// touching jets for their ground material, and those votes both trigger the landing sound and
// choose its surface.
CVar car_hoverSteerCoef("car_hoverSteerCoef", CVAR_FLOAT, "0.5", 0);
CVar car_hoverPlatformMaxAngularSpeed("car_hoverPlatformMaxAngularSpeed", CVAR_FLOAT, "2.5", 0);

namespace carhoversounds {
struct Names {
  u32 offload = NameTable::Intern(StringView("offload")), height = NameTable::Intern(StringView("height"));
  u32 speed = NameTable::Intern(StringView("speed")), angular = NameTable::Intern(StringView("angular_speed"));
  u32 zoom = NameTable::Intern(StringView("zoom")), occlusion = NameTable::Intern(StringView("occlusion"));
  u32 perkActive = NameTable::Intern(StringView("perk_active")), power = NameTable::Intern(StringView("landing_power"));
  u32 surface = NameTable::Intern(StringView("surface"));
};
// The names are interned on the first call, not during static initialisation, and the same ids are
// reused afterwards.
const Names& N() {
  static const Names names;
  return names;
}

// A loop sounds from the middle of the car's box, wherever the car's origin sits.
void PlaceLoop(const Car& car, i32 cue) {
  SoundSystem* s = SoundSystem::Get();
  if (s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue))
    s->SetPosition(cue, car.GetBoundsCentre() * Sound_HackDistanceScale.value.f);
}

// The jets' mean height over the hovers of one kind: 1 + 0.5 × distance / reach per touching jet,
// averaged, held to 0..1 (1 without a touching jet).
f32 JetHeight(const Car& car, bool platforms) {
  // The starting 1 enters the sum once, not once per jet. Two touching jets at half their reach
  // give (1 + 0.25 + 0.25) / 2 = 0.75, while a single one gives 1.25, which is clamped to 1.
  f32 c = 1.0f;
  u32 n = 0;
  for (const CarHoverRecord& h : car.Hovers()) {
    if (h.platform != platforms || !h.unit) continue;
    for (u32 j = 0; j < h.unit->GetJetCount(); ++j) {
      const HoverJet& jet = h.unit->Jet(j);
      if (!jet.groundObject) continue;
      const f32 reach = jet.curMaxHeight > 0.0f ? jet.curMaxHeight : h.unit->Params().height;
      // A jet without a positive reach adds no distance, which avoids dividing by zero, but it
      // still counts in the average.
      if (reach > 0.0f) c += 0.5f * jet.hitDistance / reach;
      ++n;
    }
  }
  if (n >= 1) c /= static_cast<f32>(n);
  return std::clamp(c, 0.0f, 1.0f);
}

struct Drive {
  f32 throttle = 0.0f, steer = 0.0f, strafe = 0.0f;
};
// The control state's drive with the heading hold in place of a zero throttle or steer.
Drive DriveOf(const Car& car) {
  const CarControlState& cs = car.m_controlState;
  Drive d{cs.axes[0], cs.axes[1], cs.axes[2]};
  // The camera heading fills in only while axes[4] is positive, and only for an input that is
  // exactly zero, so the driver's own throttle or steer takes precedence. Strafe is never
  // replaced.
  if (cs.axes[4] > 0.0f) {
    if (d.throttle == 0.0f) d.throttle = car.CameraRelativeThrottle(cs.driveCameraYaw, cs.axes[4]);
    if (d.steer == 0.0f) d.steer = car.CameraSteer(cs.driveCameraYaw);
  }
  return d;
}
}  // namespace carhoversounds

using namespace carhoversounds;

void Car::UpdateHoverSound(bool audible) {
  u32 ordinary = 0;
  for (const CarHoverRecord& h : m_hovers) ordinary += h.platform ? 0u : 1u;
  if (!m_vehicle || IsRemoved() || !audible || IsControlBlocked() || ordinary == 0) {
    StopChannelSounds(29);
    StopChannelSounds(30);
    return;
  }
  const bool viewed = IsViewedCar();
  const i32 channel = viewed ? 30 : 29;
  // The viewed state can change between updates, so the other channel is stopped first; otherwise
  // the old loop would go on beside the new one.
  StopChannelSounds(viewed ? 29 : 30);
  if (!IsSoundEventPlaying(channel)) m_presentation.hoverCue = StartViewedDefSound(channel, kDefSounds[kHover]);
  // The second check catches a start that failed; the next update tries again.
  if (!IsSoundEventPlaying(channel)) return;
  PlaceLoop(*this, m_presentation.hoverCue);
  const Drive d = DriveOf(*this);
  Vec3 v = GetLinearVelocity();
  // Dropping the vertical part keeps falls and jumps out of the speed parameter.
  v.y = 0.0f;
  const f32 top = m_vehicle->maxSpeed;
  const Vec3 up = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
  const f32 yaw = std::fabs(Dot(up, GetAngularVelocity()));
  // The strongest input decides, whatever its sign: steer 0.2, throttle -0.7 and strafe 0 give 1 -
  // 0.7 = 0.3.
  SetSoundParameter(channel, N().offload, 1.0f - std::max({std::fabs(d.steer), std::fabs(d.throttle), std::fabs(d.strafe)}));
  SetSoundParameter(channel, N().height, JetHeight(*this, false));
  SetSoundParameter(channel, N().speed, top > 0.0f ? std::clamp(std::sqrt(Dot(v, v)) / top, 0.0f, 1.0f) : 0.0f);
  // With the default factor of 0.5, a yaw rate of 1 gives 0.5, and rates from 2 up give 1.
  SetSoundParameter(channel, N().angular, std::clamp(yaw * car_hoverSteerCoef.Float(), 0.0f, 1.0f));
  if (viewed) SetSoundParameter(channel, N().zoom, GetSoundZoom());
  SetSoundParameter(channel, N().occlusion, m_presentation.occlusion);
  // A live hover that the car's third physics skill drives makes the loop sound boosted.
  bool perkActive = false;
  const CarPresentationHooks& hooks = CarPresentation();
  for (const CarHoverRecord& h : m_hovers) {
    // Platforms are skipped, as are hovers without a part handle; without the hook the parameter
    // stays 0.
    if (h.platform || !hooks.thirdPhysicsSkill || h.part == kNoEntityHandle) continue;
    const EngineEntity* part = EntityIdTable::Get(h.part);
    if (part && !part->IsRemoved() && !(part->m_stateFlags & ENTITY_DEAD) && hooks.thirdPhysicsSkill(*this, *part))
      perkActive = true;
  }
  SetSoundParameter(channel, N().perkActive, perkActive ? 1.0f : 0.0f);
}

void Car::UpdateHoverPlatformSound(bool audible) {
  if (!m_vehicle || IsRemoved() || !audible || IsControlBlocked() || m_hovers.Empty() || m_hoverPlatformCount == 0) {
    StopChannelSounds(31);
    StopChannelSounds(32);
    return;
  }
  const bool viewed = IsViewedCar();
  const i32 channel = viewed ? 32 : 31;
  StopChannelSounds(viewed ? 31 : 32);
  if (!IsSoundEventPlaying(channel)) {
    m_presentation.platformCue = StartViewedDefSound(channel, kDefSounds[kHoverPlatform]);
    // A new loop starts its smoothed turn value from rest instead of inheriting the last one.
    m_presentation.platformAngular = 0.0f;
  }
  // Landing votes: the touching platform jets after a flight.
  constexpr u32 kMaxVotes = 16;
  i32 materials[kMaxVotes];
  u32 counts[kMaxVotes];
  u32 votes = 0;
  // Votes are gathered only while m_airborne is still set, so this must run before that flag is
  // cleared for the landing, or no landing sound plays.
  if (m_airborne)
    for (u32 h = 0; h < m_hovers.Size(); ++h) {
      if (!m_hovers[h].platform) continue;
      for (u32 j = 0; j < m_hovers[h].jetCount && j < CarGroundContacts::kJetSlots; ++j) {
        // The contact array is flat, with kJetSlots entries per hover. The hover index counts
        // ordinary hovers too, so skipping them must not shift it.
        const u32 index = h * CarGroundContacts::kJetSlots + j;
        if (index >= m_contacts.hoverJets.Size() || !m_contacts.hoverJets[index].touching) continue;
        const i32 m = m_contacts.hoverJets[index].material;
        u32 k = 0;
        while (k < votes && materials[k] != m) ++k;
        if (k < votes)
          ++counts[k];
        else if (votes < kMaxVotes) {
          materials[votes] = m;
          counts[votes++] = 1;
        }
      }
    }
  const f32 dt = g_FrameTimer.gameDelta;
  if (IsSoundEventPlaying(channel)) {
    PlaceLoop(*this, m_presentation.platformCue);
    const Drive d = DriveOf(*this);
    Vec3 v = GetLinearVelocity();
    v.y = 0.0f;
    const f32 top = m_vehicle->maxSpeed;
    const Vec3 up = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
    const f32 yaw = std::fabs(Dot(up, GetAngularVelocity()));
    const f32 limit = car_hoverPlatformMaxAngularSpeed.Float();
    // At the default limit of 2.5, a yaw rate of 1.25 gives 0.5. With a limit of zero or less any
    // turn counts as full, which also avoids the division.
    const f32 target = yaw == 0.0f ? 0.0f : (limit <= 0.0f || yaw >= limit) ? 1.0f : yaw / limit;
    f32& angular = m_presentation.platformAngular;
    // The value closes part of the gap each update: a step of 0.1 s covers 20% of it, so 0 moves
    // to 0.2 when the target is 1.
    angular += (target - angular) * 2.0f * dt;
    // Unlike in the ordinary loop, steering does not lower the offload here.
    SetSoundParameter(channel, N().offload, 1.0f - std::max(std::fabs(d.strafe), std::fabs(d.throttle)));
    SetSoundParameter(channel, N().height, JetHeight(*this, true));
    SetSoundParameter(channel, N().speed, top > 0.0f ? std::clamp(std::sqrt(Dot(v, v)) / top, 0.0f, 1.0f) : 0.0f);
    SetSoundParameter(channel, N().angular, angular);
    if (viewed) SetSoundParameter(channel, N().zoom, GetSoundZoom());
    SetSoundParameter(channel, N().occlusion, m_presentation.occlusion);
  }
  // Landing on the platforms, right side up.
  if (votes > 0 && m_airborne && m_vehicle->GetWorldUpAxis().y() > 0.0f) {
    u32 top = 0;
    // The strict comparison lets the material found first win a tie.
    for (u32 k = 1; k < votes; ++k)
      if (counts[k] > counts[top]) top = k;
    const i32 cue = PlayPartSound(this, kDefSounds[kLandingOnHoverPlatform], nullptr, false);
    SoundSystem* s = SoundSystem::Get();
    if (s && cue >= 0 && s->IsLive(cue)) {
      const f32 vy = GetLinearVelocity().y;
      // Only downward speed counts: -20 gives 0.3, about -67 and faster gives 1, and a rising car
      // gives 0.
      s->SetParamValue(cue, N().power, std::clamp(std::fabs(std::min(vy, 0.0f)) * 0.015f, 0.0f, 1.0f));
      const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
      const GameMaterialManager* table = services ? services->materials : nullptr;
      // Surface 10 remains when the material table is missing or the index is negative or out of
      // range.
      f32 surface = 10.0f;
      if (table && materials[top] >= 0 && static_cast<u32>(materials[top]) < table->Count()) {
        const GameMaterial& m = table->At(static_cast<u32>(materials[top]));
        surface = GameMaterialSound::GetTireSoundType(m, NameTable::GetText(m.name));
      }
      s->SetParamValue(cue, N().surface, surface);
      if (viewed) s->SetParamValue(cue, N().zoom, GetSoundZoom());
    }
  }
}
