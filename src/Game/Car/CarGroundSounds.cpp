// The sounds of the running gear on the ground: one rolling (tire) cue and one slip cue per car, named
// by the definition for wheels, tracks or hover platforms, the surface they report chosen by the votes
// of the touching wheels, track rollers and platform jets; up to two track "work" cues, one per track
// sound name; the water entry above 10 km/h with the pad feedback of the client's own car.
// Fixed-size lists throughout (16 votes, 4 work pairs, 2 work cues): a frame allocates nothing.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"

using namespace carsoundkeys;

// Each update walks the car's wheels, tracks and hover platforms once and gathers three things:
// material votes, the largest rim speed and the speed of each track work sound. UpdateGroundSounds
// uses them to match the running work cues to the moving tracks and to handle water entry and
// rumble, then hands the winning material to UpdateTireAndSlipCues. The cue handles live in
// m_presentation.ground between frames, with -1 for no cue. StopGroundSounds clears that state, so
// the next audible update starts the cues afresh.
CVar car_soundWaterStartMinSpeed("car_soundWaterStartMinSpeed", CVAR_FLOAT, "10", 0);
CVar Car_TracksSlippageSoundEnable("Car.TracksSlippageSoundEnable", "0", 0, 1, 0);
CVar Car_Wheels_SlippageEffectMaxSpeedDiff("Car.Wheels.SlippageEffectMaxSpeedDiff", "70", 0.0f, FLT_MAX, 0);

namespace cargroundsounds {
constexpr f32 kKmh = 3.6f;
constexpr f32 kMs = 0.2777778f;
constexpr f32 kSlipFloor = 1.388889f;  // 5 km/h
constexpr u32 kMaxVotes = 16;
constexpr u32 kMaxPairs = 4;
constexpr i32 kWaterEntryChannel = 0;

struct Vote {
  i32 material = -1;
  u32 count = 0;
};
// A tally of materials without duplicates. The votes 3, 7, 7 become two entries, and Top returns 7
// with its count of 2.
struct Votes {
  Vote v[kMaxVotes];
  u32 n = 0;
  void Add(i32 material) {
    // A negative material means none was reported, so it must not take a slot or win the vote.
    if (material < 0) return;
    for (u32 i = 0; i < n; ++i)
      if (v[i].material == material) {
        ++v[i].count;
        return;
      }
    if (n < kMaxVotes) v[n++] = Vote{material, 1};  // a seventeenth material is not counted
  }
  // Sorts the entries in place, which later Add calls tolerate because they search the whole list.
  // The sort is not stable, so which of two equal counts wins is unspecified. Returns -1 without
  // votes.
  i32 Top() {
    if (n == 0) return -1;
    std::sort(v, v + n, [](const Vote& a, const Vote& b) { return a.count > b.count; });
    return v[0].material;
  }
};
// A work cue wanted this frame: its interned name and the highest speed, in km/h, of the tracks
// sharing it.
struct Pair {
  u32 name = 0;
  f32 speed = 0.0f;
};

struct Names {
  u32 speed = NameTable::Intern(StringView("speed")), side = NameTable::Intern(StringView("side"));
  u32 zoom = NameTable::Intern(StringView("zoom")), occlusion = NameTable::Intern(StringView("occlusion"));
  u32 surface = NameTable::Intern(StringView("surface")), metalWheel = NameTable::Intern(StringView("metalWheel"));
  u32 accel = NameTable::Intern(StringView("accel")), latSpeed = NameTable::Intern(StringView("lat_speed"));
  u32 waterStart = NameTable::Intern(StringView("event:/wheels/water_start"));
};
// The names are interned once, on the first call, rather than during static initialisation, when
// the name table might not be constructed yet.
const Names& N() {
  static const Names names;
  return names;
}

bool Valid(const SoundSystem* s, i32 cue) { return s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue); }
// Unlike Valid, this does not ask for a valid event, so a live cue with an invalid event is still
// stopped. The handle becomes -1 even without a sound system, which makes a second call harmless.
void StopCue(SoundSystem* s, i32& cue) {
  if (s && cue >= 0 && s->IsLive(cue)) s->Stop(cue);
  cue = -1;
}
// Share of the speed scale, capped at 1; both arguments must be in the same unit. A scale of zero
// or less gives 0 instead of a division by zero.
f32 Ratio(f32 speed, f32 scale) { return scale > 0.0f ? std::min(speed / scale, 1.0f) : 0.0f; }
const GameMaterialManager* Materials(const Car& car) {
  const GameEntityServices* s = car.World() ? FindGameEntityServices(car.World()) : nullptr;
  return s ? s->materials : nullptr;
}
}  // namespace cargroundsounds

using namespace cargroundsounds;

// Runs on every update in which the car may not sound, so it has to be repeatable. Clearing
// cueSetStarted is what makes UpdateTireAndSlipCues start its two cues again later.
void Car::StopGroundSounds() {
  CarGroundSoundState& g = m_presentation.ground;
  SoundSystem* s = SoundSystem::Get();
  StopCue(s, g.tireCue);
  StopCue(s, g.slipCue);
  g.cueSetStarted = false;
  StopCue(s, g.waterEntryCue);
  for (u32 i = 0; i < g.workCount; ++i) StopCue(s, g.work[i].cue);
  g.workCount = 0;
  if (IsLocalCarOrChild())
    if (RumbleSystem* rumble = RumbleSystem::Get()) rumble->StopContinuous(CONTINUOUS_CROSSING_WATER);
}

void Car::UpdateGroundSounds(bool audible) {
  if (!m_vehicle || IsRemoved() || !audible || IsControlBlocked()) {
    StopGroundSounds();
    return;
  }
  CarGroundSoundState& g = m_presentation.ground;
  SoundSystem* s = SoundSystem::Get();
  const bool viewed = IsViewedCar();
  const f32 scale = VehicleSpeedScale();
  const f32 zoom = GetSoundZoom();
  // Surface votes, the largest rim speed, the moving tracks' work sounds.
  Votes votes;
  f32 rim = 0.0f;
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    const VehicleWheel* w = m_wheels[i].unit;
    if (!w) continue;
    const f32 r = std::fabs(w->GetRadius() * w->GetAngularSpeed());
    // Taken before the contact test, so wheels spinning in the air still raise the rim speed.
    rim = std::max(rim, r);
    // Contacts run parallel to m_wheels by index. A wheel that does not turn casts no vote, so a
    // car sliding on fully locked wheels may end up with no surface.
    if (r > 0.0f && i < m_contacts.wheels.Size() && m_contacts.wheels[i].ground.touching)
      votes.Add(m_contacts.wheels[i].ground.material);
  }
  Pair pairs[kMaxPairs];
  u32 pairCount = 0;
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    const VehicleTrack* unit = m_tracks[t].unit;
    if (!unit) continue;
    const f32 kmh = kKmh * std::fabs(unit->GetTrackSpeed());
    if (kmh > 0.001f && m_tracks[t].workSound != 0) {
      // The viewed state goes into the name. If a change of view yields another name, the matching
      // below stops the old cue and starts the new one.
      const u32 name = ViewedCueName(NameTable::GetText(m_tracks[t].workSound), viewed);
      u32 k = 0;
      while (k < pairCount && pairs[k].name != name) ++k;
      // Tracks with the same name share one pair at the faster speed: 12 and 20 km/h give one cue
      // at 20.
      if (k < pairCount)
        pairs[k].speed = std::max(pairs[k].speed, kmh);
      else if (pairCount < kMaxPairs)
        pairs[pairCount++] = Pair{name, kmh};
    }
    if (kmh > 0.0f)
      for (u32 k = 0; k < CarGroundContacts::kTrackSlots; ++k) {
        // Roller contacts form one flat list with kTrackSlots entries per track; slot 2 of track 1
        // is at kTrackSlots + 2.
        const u32 index = t * CarGroundContacts::kTrackSlots + k;
        if (index < m_contacts.trackRollers.Size() && m_contacts.trackRollers[index].ground.touching)
          votes.Add(m_contacts.trackRollers[index].ground.material);
      }
  }
  for (u32 h = 0; h < m_hovers.Size(); ++h) {
    const CarHoverRecord& hover = m_hovers[h];
    if (!hover.platform || hover.jetCount == 0) continue;
    const EngineEntity* part = EntityIdTable::Get(hover.part);
    // Without the platform's own entity, the car's position stands in for the velocity test.
    const Vec3 at = part ? part->GetTransform().position : GetTransform().position;
    const Vec3 pv = GetPointVelocity(at);
    // Written as a negated comparison so that a NaN velocity is skipped as well as a zero one.
    if (!(Dot(pv, pv) > 0.0f)) continue;
    for (u32 j = 0; j < hover.jetCount && j < CarGroundContacts::kJetSlots; ++j) {
      const u32 index = h * CarGroundContacts::kJetSlots + j;
      if (index < m_contacts.hoverJets.Size() && m_contacts.hoverJets[index].touching)
        votes.Add(m_contacts.hoverJets[index].material);
    }
  }
  // Work cues: the list follows the pairs, two at most.
  for (u32 i = 0; i < g.workCount;) {
    u32 k = 0;
    while (k < pairCount && pairs[k].name != g.work[i].name) ++k;
    if (k < pairCount) {
      g.work[i].speed = pairs[k].speed;
      // Removing the matched pair leaves only names without a running cue for the start loop.
      pairs[k] = pairs[--pairCount];
      ++i;
    } else {
      StopCue(s, g.work[i].cue);
      // The last entry fills the gap and i stays put, so the moved entry is examined too.
      g.work[i] = g.work[--g.workCount];
    }
  }
  const Vec3 centre = GetBoundsCentre();
  for (u32 k = 0; k < pairCount && g.workCount < CarGroundSoundState::kMaxWork; ++k) {
    CarGroundSoundState::Work& w = g.work[g.workCount++];
    w.name = pairs[k].name;
    w.speed = pairs[k].speed;
    w.cue = -1;
    if (s && s->Enabled()) {
      CuePlayParams params;
      params.position = centre;
      params.forward = Vec3(0, 0, -1);
      params.up = Vec3(0, 1, 0);
      params.entityId = static_cast<i32>(Handle());
      w.cue = s->InitInstance(w.name, params);
    }
  }
  const Vec3 v = GetLinearVelocity();
  const Vec3 right = GetTransform().rotation.Rotate(Vec3(1, 0, 0));
  const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const f32 vv = Dot(v, v);
  // Sideways share of the direction of travel, 0 straight ahead and 1 fully sideways. An unrotated
  // car moving at (3, 0, -4) gives 3 / 5 = 0.6. The threshold avoids normalising a near-zero
  // velocity.
  const f32 side = vv > 1e-12f ? std::fabs(Dot(v * (1.0f / std::sqrt(vv)), right)) : 0.0f;
  for (u32 i = 0; i < g.workCount;) {
    CarGroundSoundState::Work& w = g.work[i];
    // Entries whose cue failed to start or has ended are dropped here. If the track still moves
    // next frame, its name counts as new and the start is tried again.
    if (!Valid(s, w.cue)) {
      StopCue(s, w.cue);
      g.work[i] = g.work[--g.workCount];
      continue;
    }
    s->SetPosition(w.cue, centre * Sound_HackDistanceScale.value.f);
    s->SetParamValue(w.cue, N().speed, Ratio(w.speed * kMs, scale));
    s->SetParamValue(w.cue, N().side, side);
    if (viewed) s->SetParamValue(w.cue, N().zoom, zoom);
    ++i;
  }
  // Ground speed, km/h.
  const f32 d = std::max(kKmh * rim, kKmh * std::min(scale, std::fabs(Dot(forward, v))));
  const bool local = IsLocalCarOrChild();
  const bool inWater = m_contacts.inWater, wasInWater = m_contacts.wasInWater;
  const f32 minSpeed = car_soundWaterStartMinSpeed.Float();
  const f32 strength = Ratio(d * kMs, scale);
  RumbleSystem* rumble = RumbleSystem::Get();
  // Needs both water flags, so the frame of entry gets the single feedback below and the
  // continuous rumble follows from then on.
  if (local && inWater && wasInWater && d > minSpeed && rumble) {
    RumbleSystem::Request request;
    request.strength = strength;
    request.position = m_contacts.waterSurface;
    request.entity = Handle();
    request.layer = m_layerMask;
    rumble->UpdateContinuous(CONTINUOUS_CROSSING_WATER, request);
  }
  // Dry-to-wet change and speed must coincide: a car that creeps in and speeds up while both flags
  // are set does not trigger the entry sound.
  if (!wasInWater && inWater && d > minSpeed) {
    g.waterEntryCue = PlaySound(kWaterEntryChannel, viewed || IsViewedCarOrChild() ? ViewedCueName("event:/wheels/water_start", true)
                                                                                    : N().waterStart);
    if (local && rumble) {
      RumbleSystem::Request request;
      request.strength = strength;
      request.position = m_contacts.waterSurface;
      request.entity = Handle();
      request.layer = m_layerMask;
      rumble->PostFeedback(8, request);
    }
  }
  // Repeated every frame while the cue lives, so the splash follows the car's present speed rather
  // than its entry speed.
  if (Valid(s, g.waterEntryCue)) {
    if (viewed) s->SetParamValue(g.waterEntryCue, N().zoom, zoom);
    s->SetParamValue(g.waterEntryCue, N().speed, strength);
    s->SetParamValue(g.waterEntryCue, N().occlusion, m_presentation.occlusion);
  }
  const i32 surface = votes.Top();
  const Vec3 w = GetAngularVelocity();
  // A car at rest in water reports the ground under it; slight travel or rotation switches it to
  // the water surface.
  const bool waterCues = inWater && wasInWater && (d > 0.1f || std::sqrt(Dot(w, w)) > 0.1f);
  UpdateTireAndSlipCues(surface, waterCues, zoom);
}

// Expects the winning material, or -1 for none. It restarts the cue pair when the car's kind or
// view has changed, then feeds both cues their parameters.
void Car::UpdateTireAndSlipCues(i32 material, bool inWater, f32 zoom) {
  CarGroundSoundState& g = m_presentation.ground;
  SoundSystem* s = SoundSystem::Get();
  const GameMaterialManager* materials = Materials(*this);
  // The surface value of the cues: 0..9, 10 for none.
  f32 surface = 10.0f;
  // Water overrides the voted material. If the material is missing or its type exceeds 9, the
  // surface stays at 10.
  if (inWater) {
    const i32 water = materials ? materials->FindByName(StringView("Water")) : -1;
    if (water >= 0 && materials->At(static_cast<u32>(water)).tire_sound_type <= 9)
      surface = static_cast<f32>(materials->At(static_cast<u32>(water)).tire_sound_type);
  } else if (material >= 0 && materials && static_cast<u32>(material) < materials->Count()) {
    const GameMaterial& m = materials->At(static_cast<u32>(material));
    surface = GameMaterialSound::GetTireSoundType(m, NameTable::GetText(m.name));
  }
  const bool local = IsViewedCar();
  bool tracked = false;
  // One track without wheelSounds makes the whole car count as tracked, and tracked takes
  // precedence over hover platforms.
  for (const CarTrackRecord& t : m_tracks) tracked = tracked || !t.wheelSounds;
  const bool platform = !tracked && m_hoverPlatformCount > 0;
  // These three flags choose the definition keys and the cue names, so a change in any of them
  // means other events and a restart.
  if (!g.cueSetStarted || tracked != g.startedTracked || platform != g.startedPlatform || local != g.startedLocal) {
    if (s) {
      if (g.tireCue >= 0 && s->IsLive(g.tireCue)) s->Stop(g.tireCue);
      if (g.slipCue >= 0 && s->IsLive(g.slipCue)) s->Stop(g.slipCue);
    }
    g.tireCue = g.slipCue = -1;
    const ScriptTable* table = Def() ? Def()->scriptTable : nullptr;
    const char* tireKey = kDefSounds[platform ? kHoverPlatformTire : tracked ? kTrackTire : kWheelTire];
    const char* slipKey = kDefSounds[platform ? kHoverPlatformSlip : tracked ? kTrackSlip : kWheelSlip];
    // Returns -1 if the definition has no table or name for the key, or sound is disabled.
    // cueSetStarted is set regardless, so a failed start is not retried until a flag changes or
    // StopGroundSounds runs.
    const auto start = [&](const char* key) -> i32 {
      const char* name = nullptr;
      if (!table || !s || !s->Enabled() || !table->GetString(key, name) || !name || !name[0]) return -1;
      CuePlayParams params;
      params.position = GetTransform().position;
      params.velocity = GetLinearVelocity();
      params.forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
      params.entityId = static_cast<i32>(Handle());
      return s->InitInstance(ViewedCueName(name, local), params);
    };
    g.tireCue = start(tireKey);
    // The console variable is read only at a start, so changing it does not affect a tracked car's
    // running cue set.
    if (!tracked || Car_TracksSlippageSoundEnable.Int() != 0) g.slipCue = start(slipKey);
    g.cueSetStarted = true;
    g.startedTracked = tracked;
    g.startedPlatform = platform;
    g.startedLocal = local;
  }
  const f32 scale = VehicleSpeedScale();
  const Vec3 v = GetLinearVelocity();
  const Vec3 w = GetAngularVelocity();
  const f32 metal = m_metalSoundUnits > 0 ? 1.0f : 0.0f;
  const Vec3 at = GetTransform().position * Sound_HackDistanceScale.value.f;
  if (Valid(s, g.tireCue)) {
    if (!local) s->SetPosition(g.tireCue, at);
    s->SetParamValue(g.tireCue, N().zoom, zoom);
    // Takes the larger of travel and rotation so that turning on the spot is heard. The factor is
    // 1 / (2 pi), turning radians into revolutions: 3.14 rad/s gives 0.5.
    s->SetParamValue(g.tireCue, N().speed,
                     std::max(Ratio(std::sqrt(Dot(v, v)), scale), std::min(std::sqrt(Dot(w, w)) * 0.15915494f, 1.0f)));
    s->SetParamValue(g.tireCue, N().surface, surface);
    s->SetParamValue(g.tireCue, N().occlusion, m_presentation.occlusion);
    if (!tracked) s->SetParamValue(g.tireCue, N().metalWheel, metal);
  }
  if (Valid(s, g.slipCue)) {
    if (!local) s->SetPosition(g.slipCue, at);
    const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
    const f32 f = Dot(forward, m_capturedLinearVelocity);
    // Positive when the drive outruns the car's forward speed. Wheels turning slower than a car
    // moving forward give a negative value and so add nothing.
    const f32 slip = (m_wheels.Empty() && m_tracks.Empty() ? 0.0f : m_wheelDriveSpeed[0]) - f;
    f32 a = 0.0f;
    if (slip > kSlipFloor) {
      const f32 top = std::max(Car_Wheels_SlippageEffectMaxSpeedDiff.Float() * kMs, kSlipFloor);
      // Linear from 5 km/h up to the configured difference. With 70 km/h, a slip of 37.5 km/h
      // gives 32.5 / 65 = 0.5. A setting at or below the floor jumps straight to 1, which also
      // avoids dividing by zero.
      a = slip >= top || top <= kSlipFloor ? 1.0f : (slip - kSlipFloor) / (top - kSlipFloor);
    }
    f32 e = 0.0f;
    if (m_vehicle && m_vehicle->driveState.forward.sign >= 0) {
      const f32 x = m_vehicle->driveState.forward.acceleration;
      // Forward acceleration ramps from 0 at 5 to 1 at 20, so 12.5 gives 0.5. A negative drive
      // sign leaves it at 0.
      e = x <= 5.0f ? 0.0f : x >= 20.0f ? 1.0f : (x - 5.0f) * 0.0666667f;
    }
    bool sliding = false;
    for (const CarWheelRecord& r : m_wheels) sliding = sliding || (r.unit && (r.unit->IsSkidding() || r.unit->IsSideSliding()));
    f32 u = 0.0f, wl = 0.0f;
    if (sliding) {
      // Without a speed scale only the sideways share is unknown; the spin still counts.
      const Vec3 right = GetTransform().rotation.Rotate(Vec3(1, 0, 0));
      if (scale > 0.0f) u = std::min(std::fabs(Dot(v, right)), scale) / scale;
      // Rotation saturates at 4 rad/s.
      wl = std::min(std::sqrt(Dot(w, w)) * 0.25f, 1.0f);
    }
    s->SetParamValue(g.slipCue, N().zoom, zoom);
    s->SetParamValue(g.slipCue, N().surface, surface);
    // Wheelspin and hard acceleration are alternatives, so the stronger one sets the value and
    // they do not add up.
    s->SetParamValue(g.slipCue, N().accel, std::max(a, e));
    // Here the two shares do add up: a sideways share of 0.5 and a rotation of 3 rad/s, worth
    // 0.75, clamp to 1. Both are 0 unless some wheel skids or slides.
    s->SetParamValue(g.slipCue, N().latSpeed, std::clamp(wl + u, 0.0f, 1.0f));
    if (!tracked) s->SetParamValue(g.slipCue, N().metalWheel, metal);
  }
}
