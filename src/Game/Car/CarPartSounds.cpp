// The shared part sounds of a car: parts that start the same one-shot within 0.095 s, or the same work
// loop, share one instance that knows how many parts it stands for ("number"). A car much larger than
// the viewed car plays each part's sound at the part (per-part mode) and shares nothing. Two fixed
// pools of 32 nodes, 16 parts a node: nothing allocates.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"

// The limit is a ratio of scale vector lengths. UpdateSoundMode squares it, because it compares
// squared lengths.
CVar Car_CombineSoundScaleRatio("Car.CombineSoundScaleRatio", "5", 1.0f, FLT_MAX, CVAR_SYNCED);

namespace carpartsounds {
// Measured from the start of the instance, so parts that join late do not extend the window.
constexpr f64 kShareWindow = 0.095;     // seconds a one-shot takes more parts
constexpr f32 kGateDistanceSq = 250000.0f;  // 500 world units
constexpr f32 kGroundSpeedFactor = 0.0996923f;

// The ids are interned once and then reused, so the updates that run for each cue pass numbers and
// look up no strings.
struct Names {
  u32 number = NameTable::Intern(StringView("number")), zoom = NameTable::Intern(StringView("zoom"));
  u32 occlusion = NameTable::Intern(StringView("occlusion")), speed = NameTable::Intern(StringView("speed"));
  u32 perkActive = NameTable::Intern(StringView("perk_active")), aimMode = NameTable::Intern(StringView("aim_mode"));
  u32 heat = NameTable::Intern(StringView("heat_effect")), rpm = NameTable::Intern(StringView("rpm"));
  u32 load = NameTable::Intern(StringView("load")), damage = NameTable::Intern(StringView("damage"));
  u32 lifting = NameTable::Intern(StringView("lifting")), heliState = NameTable::Intern(StringView("heli_state"));
};
const Names& N() {
  // Built on the first call, not during static initialization, so the name table is not needed
  // before then.
  static const Names names;
  return names;
}

// A negative cue means none. A true result also proves that s is not null, and callers rely on
// that when they use s without another test.
bool Playing(const SoundSystem* s, i32 cue) { return s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue); }
// Clears the caller's handle even when nothing was playing, so a stale number is not used again.
void StopCue(SoundSystem* s, i32& cue) {
  if (s && cue >= 0 && s->IsLive(cue)) s->Stop(cue);
  cue = -1;
}
// Ends a cue through its key-off when it has one and otherwise stops it. The handle is passed by
// value, so the caller keeps it and can follow whatever still sounds.
void Release(SoundSystem* s, i32 cue) {
  if (!Playing(s, cue)) return;
  if (s->HasKeyOff(cue))
    s->KeyOff(cue);
  else
    s->Stop(cue);
}
template <class Node>
bool Lists(const Node& n, EntityHandle part) {
  for (u32 i = 0; i < n.partCount; ++i)
    if (n.parts[i] == part) return true;
  return false;
}
// Does not look for duplicates: a caller must check Lists first where the part could already be in
// the node, or the part would count twice. A full node is left unchanged and gives false.
template <class Node>
bool NodeAdd(Node& n, EntityHandle part) {
  if (n.partCount >= CarPartSoundState::kPartsPerNode) return false;
  n.parts[n.partCount++] = part;
  return true;
}
template <class Node>
void NodeRemove(Node& n, EntityHandle part) {
  for (u32 i = 0; i < n.partCount; ++i)
    if (n.parts[i] == part) {
      // The last part fills the gap, so order is not kept and parts[0] can become another part. A
      // part that is not listed changes nothing.
      n.parts[i] = n.parts[--n.partCount];
      return;
    }
}
// Maps the part count to the "number" parameter: 1 part gives 0, 2 give 0.5, and 3 or more give 1.
// An empty node gives -0.5.
f32 Number(u32 parts) { return static_cast<f32>(std::min(parts, 3u)) * 0.5f - 0.5f; }

// A part's cue name under a key, read from its definition at the first ask.
class PartCueName {
 public:
  // Keeps references and the raw key pointer, so it must not outlive the call that created it.
  PartCueName(const Car& car, EngineEntity& part, const char* key) : m_car(car), m_part(part), m_key(key) {}
  u32 Get() {
    if (!m_read) {
      m_name = m_car.PartSoundName(m_part, m_key, nullptr);
      m_read = true;
    }
    return m_name;
  }

 private:
  const Car& m_car;
  EngineEntity& m_part;
  const char* m_key;
  u32 m_name = 0;
  // A separate flag, because 0 is a valid answer (the part has no such sound) and must not cause a
  // second read.
  bool m_read = false;
};
}  // namespace carpartsounds

using namespace carpartsounds;

bool Car::PartSoundGatePasses() const {
  if (m_hiddenFromView) return false;
  const SoundSystem* s = SoundSystem::Get();
  if (!s) return false;
  const f32 k = Sound_HackDistanceScale.value.f;
  // A scale that is zero, negative or not a number turns the distance test off.
  if (!(k > 0.0f)) return true;
  const Vec3 d = GetTransform().position * k - s->ListenerPosition();
  // The offset was taken in the scaled space of the listener, so dividing by k * k brings it back
  // to world units. With k = 0.5, the listener at the origin and a car 400 units away, the scaled
  // offset is 200, and 40000 / 0.25 = 160000 passes.
  return Dot(d, d) / (k * k) <= kGateDistanceSq;
}

// A given table replaces the part's own definition. A missing table, key or text gives 0, which
// callers treat as no sound. Names are cut at 260 characters.
u32 Car::PartSoundName(EngineEntity& part, const char* key, const ScriptTable* table) const {
  if (!table) table = part.Def() ? part.Def()->scriptTable : nullptr;
  const char* name = nullptr;
  if (!table || !key || !table->GetString(key, name) || !name || !name[0]) return 0;
  return NameTable::Intern(StringView(name, static_cast<u32>(std::min<size_t>(std::strlen(name), 260))));
}

i32 Car::StartPartCue(u32 name, EngineEntity& source, bool viewed) {
  SoundSystem* s = SoundSystem::Get();
  if (!s || !s->Enabled() || name == 0) return -1;
  CuePlayParams params;
  params.position = source.GetTransform().position;
  params.velocity = source.GetLinearVelocity();
  params.forward = source.GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  // The cue belongs to the car's handle even when the source is a single part.
  params.entityId = static_cast<i32>(Handle());
  return s->InitInstance(ViewedCueName(NameTable::GetText(name), viewed), params);
}

// Gives the cue only when this call started one. A part that joined a running sound gets -1, just
// like a part whose sound was refused, so -1 does not prove silence.
i32 Car::PlayPartSound(EngineEntity* part, const char* key, const ScriptTable* table, bool keep) {
  if (!part || !PartSoundGatePasses()) return -1;
  const u32 name = PartSoundName(*part, key, table);
  if (name == 0) return -1;
  CarPartSoundState& ps = m_presentation.partSounds;
  const f64 now = g_FrameTimer.gameTime;
  if (!ps.perPartMode) {
    for (u32 i = 0; i < ps.oneShotCount; ++i) {
      CarPartSoundState::OneShot& n = ps.oneShots[i];
      // A part already listed in the node does not join it again; firing twice within the window
      // gives it a second instance.
      if (n.name != name || now - n.startTime > kShareWindow || Lists(n, part->Handle())) continue;
      NodeAdd(n, part->Handle());
      return -1;  // the part joins the running sound
    }
  }
  if (ps.oneShotCount >= CarPartSoundState::kNodes) return -1;
  CarPartSoundState::OneShot& n = ps.oneShots[ps.oneShotCount++];
  // Slots are reused after a swap removal, so the old parts and cue have to be wiped first.
  n = CarPartSoundState::OneShot{};
  n.startTime = now;
  n.name = name;
  n.keep = keep;
  // A shared sound starts at the car, since it stands for several parts; in per-part mode it
  // starts at the part itself.
  n.cue = StartPartCue(name, ps.perPartMode ? *part : static_cast<EngineEntity&>(*this), IsViewedCar());
  NodeAdd(n, part->Handle());
  return n.cue;
}

// Takes the part out of each playing node of that name, as it may be in several. The cue stops
// only when its last part has left, so other parts keep their shared sound. The emptied node stays
// in the pool until UpdateSharedSounds drops it.
void Car::StopPartSound(EngineEntity* part, const char* key) {
  if (!part) return;
  // The key is read only once a sound is playing: a part that stops what it never started (a death's
  // detach stops every part's loops) reads no key then.
  PartCueName name(*this, *part, key);
  SoundSystem* s = SoundSystem::Get();
  for (u32 i = 0; i < m_presentation.partSounds.oneShotCount; ++i) {
    CarPartSoundState::OneShot& n = m_presentation.partSounds.oneShots[i];
    if (!Playing(s, n.cue) || n.name != name.Get()) continue;
    NodeRemove(n, part->Handle());
    if (n.partCount == 0) StopCue(s, n.cue);
  }
}

// Looks through the one-shots first, then the loops. A loop that is already being released is not
// found, because its handle has moved to stoppingCue.
i32 Car::FindPartSoundCue(EngineEntity* part, const char* key) const {
  if (!part) return -1;
  const u32 name = PartSoundName(*part, key, nullptr);
  if (name == 0) return -1;
  SoundSystem* s = SoundSystem::Get();
  const CarPartSoundState& ps = m_presentation.partSounds;
  for (u32 i = 0; i < ps.oneShotCount; ++i)
    if (ps.oneShots[i].name == name && Lists(ps.oneShots[i], part->Handle()) && Playing(s, ps.oneShots[i].cue))
      return ps.oneShots[i].cue;
  for (u32 i = 0; i < ps.loopCount; ++i)
    if (ps.loops[i].name == name && Lists(ps.loops[i], part->Handle()) && Playing(s, ps.loops[i].cue))
      return ps.loops[i].cue;
  return -1;
}

// Only the cues are stopped here; their nodes stay until the next UpdateSharedSounds.
void Car::StopKeptSounds() {
  SoundSystem* s = SoundSystem::Get();
  for (u32 i = 0; i < m_presentation.partSounds.oneShotCount; ++i)
    if (m_presentation.partSounds.oneShots[i].keep) StopCue(s, m_presentation.partSounds.oneShots[i].cue);
  for (i32 c : {35, 36, 37, 38, 0}) StopChannelSounds(c);
}

// In per-part mode a part gets its own running loop back. Otherwise it joins a playing loop with
// the same name and the same perk state, so parts with and without an active perk do not share. If
// neither is found, a new node is started.
i32 Car::StartPartLoop(EngineEntity* part, const char* key, bool perkActive, f32 heat, i32 kind) {
  if (!part || !PartSoundGatePasses()) return -1;
  const u32 name = PartSoundName(*part, key, nullptr);
  if (name == 0) return -1;
  CarPartSoundState& ps = m_presentation.partSounds;
  SoundSystem* s = SoundSystem::Get();
  if (ps.perPartMode) {
    for (u32 i = 0; i < ps.loopCount; ++i) {
      CarPartSoundState::Loop& n = ps.loops[i];
      if (n.name == name && Lists(n, part->Handle()) && Playing(s, n.cue)) return n.cue;
    }
  } else {
    for (u32 i = 0; i < ps.loopCount; ++i) {
      CarPartSoundState::Loop& n = ps.loops[i];
      if (n.name != name || n.perkActive != perkActive || !Playing(s, n.cue)) continue;
      // A seventeenth part gets no loop at all, rather than a second instance of the same one. A
      // part that is already listed still passes.
      if (n.partCount >= CarPartSoundState::kPartsPerNode && !Lists(n, part->Handle())) return -1;
      if (heat != n.heat) s->SetParamValue(n.cue, N().heat, heat);
      if (!Lists(n, part->Handle())) NodeAdd(n, part->Handle());
      return n.cue;
    }
  }
  if (ps.loopCount >= CarPartSoundState::kNodes) return -1;
  CarPartSoundState::Loop& n = ps.loops[ps.loopCount++];
  n = CarPartSoundState::Loop{};
  n.name = name;
  n.viewer = IsViewedCar();
  n.perkActive = perkActive;
  n.heat = heat;
  n.kind = kind;
  n.cue = StartPartCue(name, ps.perPartMode ? *part : static_cast<EngineEntity&>(*this), n.viewer);
  // Set at once, so the loop does not sound with unset values until the next update. If the start
  // failed, the node keeps cue -1 and UpdateSharedSounds drops it.
  if (Playing(s, n.cue)) {
    s->SetParamValue(n.cue, N().perkActive, perkActive ? 1.0f : 0.0f);
    s->SetParamValue(n.cue, N().occlusion, m_presentation.occlusion);
    s->SetParamValue(n.cue, N().aimMode, m_sniperMode.on ? 1.0f : 0.0f);  // aiming through the sniper sight
    s->SetParamValue(n.cue, N().heat, heat);
  }
  NodeAdd(n, part->Handle());
  return n.cue;
}

void Car::StopPartLoop(EngineEntity* part, const char* key) {
  if (!part) return;
  PartCueName name(*this, *part, key);  // read once a loop is playing, as a one-shot's stop does
  CarPartSoundState& ps = m_presentation.partSounds;
  SoundSystem* s = SoundSystem::Get();
  for (u32 i = 0; i < ps.loopCount; ++i) {
    CarPartSoundState::Loop& n = ps.loops[i];
    if (!Playing(s, n.cue) || n.name != name.Get()) continue;
    if (ps.perPartMode) {
      // The part stays listed in this mode, because UpdateSharedSounds uses parts[0] to keep the
      // fading sound at the part.
      if (!Lists(n, part->Handle())) continue;
    } else {
      NodeRemove(n, part->Handle());
      // Other parts still need the shared loop, so only the last one to leave releases it.
      if (n.partCount != 0) continue;
    }
    // Moving the handle before the release makes the node look idle to StartPartLoop. A restart
    // then opens a new node instead of joining a loop that is ending, while updates still follow
    // the old sound.
    n.stoppingCue = n.cue;
    n.cue = -1;
    Release(s, n.stoppingCue);
    if (ps.perPartMode) return;
  }
}

// Chooses between shared and per-part sounds, then converts what is running if the mode changed. A
// wreck keeps its last mode, and the viewed car enters per-part mode only when forced.
void Car::UpdateSoundMode() {
  if (m_wreck) return;
  CarPartSoundState& ps = m_presentation.partSounds;
  const bool before = ps.perPartMode;
  ps.perPartMode = ps.forcedPerPartMode;
  if (!ps.perPartMode && !IsViewedCar()) {
    const i32 slot = GetClientViewedSlot();
    EngineEntity* viewed = slot >= 0 && slot < 32 && Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr;
    const Vec3 mine = GetTransform().scale;
    f32 divisor = 1.0f;
    if (viewed) {
      const Vec3 theirs = viewed->GetTransform().scale;
      divisor = Dot(theirs, theirs);
    }
    const f32 ratio = viewed ? Car_CombineSoundScaleRatio.Float() : 3.0f;
    // Both sides are squared. With a viewed scale of (1,1,1) and ratio 5, a car of (5,5,5) gives
    // 75 / 3 = 25 and just switches. With no viewed entity the divisor is 1 and the limit 9, so
    // (2,2,2) with 12 switches and (1,1,1) with 3 does not.
    ps.perPartMode = divisor > 0.0f && Dot(mine, mine) / divisor >= ratio * ratio;
  }
  SoundSystem* s = SoundSystem::Get();
  if (!before && ps.perPartMode) {
    // The cues must stop before the groups are cleared, because clearing drops the handles needed
    // to stop them.
    if (CarSoundGroups().stopCue)
      for (CarIdleSoundGroup& g : m_idleSoundGroups) CarSoundGroups().stopCue(g.cue);
    m_idleSoundGroups.Clear();
    RebuildIdleSoundGroups();
  } else if (before && !ps.perPartMode) {
    // Per-part stops leave the part listed while its sound fades. Shared mode expects a released
    // node to be empty, so the lists are cleared here.
    for (u32 i = 0; i < ps.loopCount; ++i)
      if (Playing(s, ps.loops[i].stoppingCue)) ps.loops[i].partCount = 0;
  }
}

// Drops finished nodes first, then refreshes position and parameters of what remains. When
// inactive, it stops every cue outright, without key-off, and empties both pools.
void Car::UpdateSharedSounds(bool active) {
  CarPartSoundState& ps = m_presentation.partSounds;
  SoundSystem* s = SoundSystem::Get();
  if (!active) {
    for (u32 i = 0; i < ps.oneShotCount; ++i) StopCue(s, ps.oneShots[i].cue);
    for (u32 i = 0; i < ps.loopCount; ++i) {
      StopCue(s, ps.loops[i].cue);
      StopCue(s, ps.loops[i].stoppingCue);
    }
    ps.oneShotCount = ps.loopCount = 0;
    return;
  }
  // The last node moves into the freed slot, so the index advances only when a node is kept;
  // otherwise the moved node would go unchecked.
  for (u32 i = 0; i < ps.oneShotCount;)
    if (!Playing(s, ps.oneShots[i].cue))
      ps.oneShots[i] = ps.oneShots[--ps.oneShotCount];
    else
      ++i;
  // A loop node lives as long as either its running or its fading cue plays.
  for (u32 i = 0; i < ps.loopCount;)
    if (!Playing(s, ps.loops[i].cue) && !Playing(s, ps.loops[i].stoppingCue))
      ps.loops[i] = ps.loops[--ps.loopCount];
    else
      ++i;
  const bool viewed = IsViewedCar();
  const f32 zoom = GetSoundZoom();
  const f32 k = Sound_HackDistanceScale.value.f;
  // In per-part mode the sound follows the first listed part. If the node is empty or the handle
  // no longer resolves to an entity, the car takes its place.
  const auto source = [&](u32 partCount, const EntityHandle* parts) -> EngineEntity& {
    if (ps.perPartMode && partCount > 0)
      if (EngineEntity* p = EntityIdTable::Get(parts[0]); p && p->IsA(BaseEntity::s_class)) return *p;
    return *this;
  };
  for (u32 i = 0; i < ps.oneShotCount; ++i) {
    CarPartSoundState::OneShot& n = ps.oneShots[i];
    s->SetPosition(n.cue, source(n.partCount, n.parts).GetTransform().position * k);
    s->SetParamValue(n.cue, N().number, Number(n.partCount));
    if (viewed) s->SetParamValue(n.cue, N().zoom, zoom);
    s->SetParamValue(n.cue, N().occlusion, m_presentation.occlusion);
  }
  // The length of the two drive speeds, scaled and capped at 1: speeds 6 and 8 give 10 *
  // 0.0996923, about 0.997. A car without wheels and tracks gives 0.
  const f32 groundSpeed = m_wheels.Empty() && m_tracks.Empty()
                              ? 0.0f
                              : std::min(kGroundSpeedFactor * std::sqrt(m_wheelDriveSpeed[0] * m_wheelDriveSpeed[0] +
                                                                        m_wheelDriveSpeed[1] * m_wheelDriveSpeed[1]),
                                         1.0f);
  for (u32 i = 0; i < ps.loopCount; ++i) {
    CarPartSoundState::Loop& n = ps.loops[i];
    EngineEntity& at = source(n.partCount, n.parts);
    if (Playing(s, n.cue)) {
      // The cue name depends on whether the car is viewed, so a change of view needs a new
      // instance, not just a new parameter.
      if (n.viewer != viewed) {
        StopCue(s, n.cue);
        n.cue = StartPartCue(n.name, at, viewed);
        n.viewer = viewed;
      }
    }
    // Tested again, because the restart above may have returned -1.
    if (Playing(s, n.cue)) {
      s->SetPosition(n.cue, at.GetTransform().position * k);
      s->SetParamValue(n.cue, N().number, Number(n.partCount));
      s->SetParamValue(n.cue, N().speed, groundSpeed);
      if (viewed) s->SetParamValue(n.cue, N().zoom, zoom);
      s->SetParamValue(n.cue, N().occlusion, m_presentation.occlusion);
      if (n.kind == 1) UpdateHelicopterLoop(n);
    }
    // A released loop keeps moving with its source until it falls silent.
    if (Playing(s, n.stoppingCue)) {
      Release(s, n.stoppingCue);
      s->SetPosition(n.stoppingCue, at.GetTransform().position * k);
      if (viewed) s->SetParamValue(n.stoppingCue, N().zoom, zoom);
      s->SetParamValue(n.stoppingCue, N().occlusion, m_presentation.occlusion);
    }
  }
}

// Derives one set of rotor parameters from all propellers that share the loop. The caller makes
// sure that n.cue is playing.
void Car::UpdateHelicopterLoop(const CarPartSoundState::Loop& n) {
  SoundSystem* s = SoundSystem::Get();
  const f64 now = g_FrameTimer.gameTime;
  f32 rpm = 0.0f;
  i32 highest = 0;
  bool allRestingOrStopping = true;
  for (u32 i = 0; i < n.partCount; ++i) {
    const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(n.parts[i]));
    if (!p) continue;
    rpm += p->GetSpinFactor(now);
    const i32 state = static_cast<i32>(p->GetState());
    highest = std::max(highest, state);
    if (state != HelicoptersPropeller::kOff && state != HelicoptersPropeller::kStopping) allRestingOrStopping = false;
  }
  // The first propeller in the highest state supplies the switch progress used below.
  const HelicoptersPropeller* first = nullptr;
  for (u32 i = 0; i < n.partCount && !first; ++i) {
    const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(n.parts[i]));
    if (p && static_cast<i32>(p->GetState()) == highest) first = p;
  }
  // Averages over all listed parts, including those that no longer resolve to a propeller; two at
  // 1.0 and 0.5 give 0.75. The lower bound of 1 prevents a division by zero for an empty node.
  rpm /= static_cast<f32>(std::max(n.partCount, 1u));
  if (rpm < 0.1f) rpm = 0.0f;
  f32 heli;
  if (highest == 0) {
    heli = 0.0f;  // nothing above rest: the unsigned "state - 1" of a resting rotor reads as none
  } else {
    const f32 r = first ? first->SwitchShareLeft(now) : 0.0f;
    // In state 1 the value climbs from 0 to 1 as the share left shrinks: 0.25 left gives 0.75.
    // When every propeller is off or stopping, it is the highest state less one, minus that share.
    // Any other mix holds at 1.
    heli = highest == 1 ? 1.0f - r : allRestingOrStopping ? static_cast<f32>(highest - 1) - r : 1.0f;
  }
  const f32 maxHealth = HealthComponent::GetMaxHealth(this);
  // The lost share of health: 30 of 120 gives 0.75. No health component counts as full damage, a
  // maximum of zero as none.
  const f32 damage = !HealthComponentType::Get(this) ? 1.0f : maxHealth > 0.0f ? 1.0f - HealthComponent::GetHealth(this) / maxHealth : 0.0f;
  f32 load = 0.0f, lifting = 0.0f, speed = 0.0f;
  if (m_vehicle) {
    const btVector3 up = m_vehicle->GetWorldUpAxis();
    // Level flight gives 0, and so does hanging upside down; lying on the side gives 1.
    load = 1.0f - std::fabs(up.y());
    lifting = m_vehicle->smoothedLift;
  }
  if (!m_propellers.Empty()) {
    // Measured by the vehicle's own speed scale; 130 km/h without one.
    const f32 scale = VehicleSpeedScale();
    // The whole velocity counts, so climbing and sinking raise the value too.
    const Vec3 v = GetLinearVelocity();
    speed = std::clamp(std::sqrt(Dot(v, v)) / (scale > 0.0f ? scale : 36.11111f), 0.0f, 1.0f);
  }
  s->SetParamValue(n.cue, N().rpm, rpm);
  s->SetParamValue(n.cue, N().load, load);
  s->SetParamValue(n.cue, N().damage, damage);
  // Replaces the ground speed that UpdateSharedSounds has just written to this cue.
  s->SetParamValue(n.cue, N().speed, speed);
  s->SetParamValue(n.cue, N().aimMode, m_sniperMode.on ? 1.0f : 0.0f);
  s->SetParamValue(n.cue, N().lifting, lifting);
  s->SetParamValue(n.cue, N().heliState, heli);
}
