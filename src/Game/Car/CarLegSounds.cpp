// The step sounds of walking cars: a one-shot step cue on the leg part for each foot put down (at most
// ten of a kind playing per car and channel), quieter for feet above the car's lowest foot when the
// contact moves fast; for vertical legs also the slipping loop on the surface most stepping legs stand
// on while the gait controller slips (state 3), and the landing one-shot after a fall; and the vertical
// legs' jets with their loop while the gait slips, a dash or jetpack works or the movement controller
// thrusts. Fixed-size vote list: a frame allocates nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"

using namespace carsoundkeys;

namespace carlegsounds {
constexpr u32 kBudget = 10;
constexpr u32 kMaxVotes = 32;

struct Names {
  u32 speed = NameTable::Intern(StringView("speed")), zoom = NameTable::Intern(StringView("zoom"));
  u32 surface = NameTable::Intern(StringView("surface")), occlusion = NameTable::Intern(StringView("occlusion"));
  u32 landingPower = NameTable::Intern(StringView("landing_power")), water = NameTable::Intern(StringView("water"));
};
const Names& N() {
  static const Names names;
  return names;
}

Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

using cargear::MaterialAt;
f32 Surface(const Car& car, i32 material) {
  const GameMaterial* m = MaterialAt(car, material);
  return m ? GameMaterialSound::GetTireSoundType(*m, NameTable::GetText(m->name)) : 10.0f;
}

EngineEntity* LegPart(const CarLegOwner& owner) {
  return EntityIdTable::Get(owner.hasSubPart ? owner.subPart : owner.part);
}

// The foot's height over the car's bounding-box centre along the car's up axis.
f32 FootLevel(const Car& car, const Vec3& foot, const Vec3& up) {
  const Vec3 centre = car.GetTransform().TransformPoint((car.m_localBoundsMin + car.m_localBoundsMax) * 0.5f);
  return Dot(foot - centre, up);
}

f32 StepVolume(f32 speed, f32 decrease, f32 level, f32 lowest) {
  return std::clamp(1.0f / (1.0f + speed * decrease * (level - lowest)), 0.0f, 1.0f);
}

struct Vote {
  i32 material = -1;
  u32 count = 0;
};
}  // namespace carlegsounds

using namespace carlegsounds;

void Car::TakeLegSteps() {
  for (CarLegRecord& r : m_legs) r.stepped = r.unit && r.unit->TakeStepped();
}

namespace carlegsounds {
// The part's step cue with its parameters; true when one started (one unit of the budget).
bool StartStepCue(Car& car, EngineEntity& part, u32 stepSound, i32 channel, bool viewed, f32 speed, i32 material,
                  f32 volume) {
  SoundSystem* s = SoundSystem::Get();
  if (!s || !s->Enabled()) return false;
  const i32 cue = part.PlaySound(channel, Car::ViewedCueName(NameTable::GetText(stepSound), viewed));
  if (cue < 0 || !s->IsLive(cue) || !s->IsEventValid(cue)) return false;
  if (s->HasParam(cue, N().speed)) {
    const f32 scale = car.VehicleSpeedScale();
    s->SetParamValue(cue, N().speed, scale > 0.0f ? std::clamp(speed / scale, 0.0f, 1.0f) : 0.0f);
  }
  if (viewed) s->SetParamValue(cue, N().zoom, car.GetSoundZoom());
  s->SetParamValue(cue, N().surface, Surface(car, material));
  s->SetParamValue(cue, N().occlusion, car.m_presentation.occlusion);
  s->SetVolume(cue, volume);
  return true;
}

// Finds the lowest foot, stops the other channel's cues on every leg part and counts the cues still
// playing on this one, so the new steps stay within the budget.
template <class Records, class FootOf>
u32 ScanLegCues(Car& car, const Records& records, FootOf footOf, bool viewed, i32 channel, const Vec3& up,
                f32& lowest) {
  u32 playing = 0;
  lowest = 0.0f;
  for (const auto& r : records) {
    if (r.unit) lowest = std::min(lowest, FootLevel(car, footOf(r), up));
    EngineEntity* part = LegPart(r.owner);
    if (!part) continue;
    if (part->IsSoundEventPlaying(viewed ? 21 : 22)) car.StopChannelSounds(viewed ? 21 : 22);
    if (playing <= kBudget && part->IsSoundEventPlaying(channel)) ++playing;
  }
  return playing;
}
}  // namespace carlegsounds

void Car::UpdateLegStepSounds(bool audible) {
  if (!m_vehicle || IsRemoved() || !audible || IsControlBlocked()) {
    StopChannelSounds(21);
    StopChannelSounds(22);
    return;
  }
  const bool viewed = IsViewedCar();
  const i32 channel = viewed ? 22 : 21;
  const Vec3 up = V(m_vehicle->GetWorldUpAxis());
  f32 lowest = 0.0f;
  u32 playing = ScanLegCues(
      *this, m_legs, [](const CarLegRecord& r) { return V(r.unit->GetFootPoint()); }, viewed, channel, up, lowest);
  const Vec3 carUp = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
  for (u32 i = 0; i < m_legs.Size() && playing < kBudget; ++i) {
    const CarLegRecord& r = m_legs[i];
    EngineEntity* part = LegPart(r.owner);
    if (!r.unit || !part || i >= m_contacts.legs.Size()) continue;
    const CarContactRecord* c = Contact::SelectForCar(m_contacts.legs[i], carUp, false);
    if (!c || !r.stepped || r.stepSound == 0) continue;
    const f32 speed = GetPointVelocity(c->position).Length();
    const f32 volume = StepVolume(speed, r.soundVolumeDecrease, FootLevel(*this, V(r.unit->GetFootPoint()), up), lowest);
    if (!(volume > r.soundVolumeThreshold)) continue;
    if (StartStepCue(*this, *part, r.stepSound, channel, viewed, speed, c->material, volume)) ++playing;
  }
}

void Car::UpdateVerticalLegSounds() {
  if (!m_vehicle || IsRemoved() || IsControlBlocked()) {
    StopChannelSounds(21);
    StopChannelSounds(22);
    return;
  }
  const bool viewed = IsViewedCar();
  const i32 channel = viewed ? 22 : 21;
  const Vec3 up = V(m_vehicle->GetWorldUpAxis());
  f32 lowest = 0.0f;
  u32 playing = ScanLegCues(
      *this, m_verticalLegs, [](const CarVerticalLegRecord& r) { return V(r.unit->GetWorldFoot()); }, viewed, channel,
      up, lowest);
  const WalkerController* walker = m_vehicle->GetWalkerController();
  const i32 state = walker ? walker->gaitState : 0;
  const Vec3 carUp = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
  bool water = false, ground = false;
  Vote votes[kMaxVotes];
  u32 voteCount = 0;
  for (u32 i = 0; i < m_verticalLegs.Size() && playing < kBudget; ++i) {
    const CarVerticalLegRecord& r = m_verticalLegs[i];
    EngineEntity* part = LegPart(r.owner);
    if (!r.unit || !part || i >= m_contacts.verticalLegs.Size()) continue;
    const CarContactPair& pair = m_contacts.verticalLegs[i];
    const CarContactRecord* c = Contact::SelectForCar(pair, carUp, false);
    if (!c || r.stepSound == 0 || !r.stepped) continue;
    if (pair.water.touching && (!pair.ground.touching || pair.water.position.y > pair.ground.position.y)) water = true;
    if (pair.ground.touching) ground = true;
    u32 v = 0;
    while (v < voteCount && votes[v].material != c->material) ++v;
    if (v < voteCount)
      ++votes[v].count;
    else if (voteCount < kMaxVotes)
      votes[voteCount++] = Vote{c->material, 1};
    if (state == 3 || !r.stepEffects) continue;
    const f32 speed = GetPointVelocity(c->position).Length();
    const f32 volume = StepVolume(speed, r.soundVolumeDecrease, FootLevel(*this, V(r.unit->GetWorldFoot()), up), lowest);
    if (!(volume > r.soundVolumeThreshold) && state != 2) continue;
    if (StartStepCue(*this, *part, r.stepSound, channel, viewed, speed, c->material, volume)) ++playing;
  }
  // The slipping surface: the material most stepping legs stand on (the first of equal counts); a
  // contact without a known material still slips, on surface 10.
  i32 surface = -1;
  u32 best = 0;
  for (u32 v = 0; v < voteCount; ++v)
    if (votes[v].count > best) {
      best = votes[v].count;
      surface = votes[v].material;
    }
  SoundSystem* s = SoundSystem::Get();
  const bool wanted = state == 3 && voteCount > 0;
  const bool slipping = s && m_verticalLegSlippingCue >= 0 && s->IsLive(m_verticalLegSlippingCue);
  if (slipping && !wanted) {
    StopPartLoop(this, kDefSounds[kVerticalLegSlipping]);
    m_verticalLegSlippingCue = -1;
  } else if (!slipping && wanted) {
    m_verticalLegSlippingCue = StartPartLoop(this, kDefSounds[kVerticalLegSlipping], false, 0.0f, 0);
  }
  if (wanted && s && m_verticalLegSlippingCue >= 0 && s->IsLive(m_verticalLegSlippingCue)) {
    if (viewed) s->SetParamValue(m_verticalLegSlippingCue, N().zoom, GetSoundZoom());
    s->SetParamValue(m_verticalLegSlippingCue, N().surface, Surface(*this, surface));
    s->SetParamValue(m_verticalLegSlippingCue, N().occlusion, m_presentation.occlusion);
  }
  // Landing on the legs after a fall, upright.
  if (m_airborne && ground && m_vehicle->GetWorldUpAxis().y() > 0.0f) {
    const i32 cue = PlayPartSound(this, kDefSounds[kLandingOnLegs], nullptr, false);
    if (s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue)) {
      const f32 vy = GetLinearVelocity().y;
      s->SetParamValue(cue, N().landingPower, std::clamp(std::fabs(std::min(vy, 0.0f)) * 0.015f, 0.0f, 1.0f));
      s->SetParamValue(cue, N().water, water ? 1.0f : 0.0f);
      if (viewed) s->SetParamValue(cue, N().zoom, GetSoundZoom());
    }
  }
}

namespace carlegsounds {
constexpr const char* kJetsSound = kDefSounds[kVerticalLegJets];
}  // namespace carlegsounds

void Car::UpdateVerticalLegJets(bool near) {
  if (m_verticalLegs.Empty()) return;
  if (!m_vehicle || IsRemoved() || !near) {
    for (CarVerticalLegRecord& r : m_verticalLegs) LegJetEffects::StopAll(r.jetEffects);
    // The handle stays: the next start is decided by whether that cue still plays.
    StopPartLoop(this, kJetsSound);
    return;
  }
  const WalkerController* walker = m_vehicle->GetWalkerController();
  const CarWheelHeightHooks& skills = CarWheelHeights();
  const bool on = (walker && walker->gaitState == 3) || (skills.physicsSkillActive && skills.physicsSkillActive(*this)) ||
                  m_vehicle->movementController.JetThrust();
  bool anyJets = false;
  for (CarVerticalLegRecord& r : m_verticalLegs) {
    LegJetEffects::Update(r.jetEffects, on);
    anyJets = anyJets || r.HasJets();
  }
  if (!anyJets) return;
  SoundSystem* s = SoundSystem::Get();
  const bool playing = s && m_verticalLegJetsCue >= 0 && s->IsLive(m_verticalLegJetsCue);
  if (playing && !on) {
    StopPartLoop(this, kJetsSound);
    m_verticalLegJetsCue = -1;
  } else if (!playing && on) {
    m_verticalLegJetsCue = StartPartLoop(this, kJetsSound, false, 0.0f, 0);
  }
}
