/*
 * Steps a rotor through its switching cycle where it is not a replica, and turns, skins and voices
 * it on every machine. Think runs switching, rotation, skin and sounds in that order: the rotation
 * derives m_spinFactor from state, timers and throttle, and skin and sounds then read it.
 * RequestActivation opens a switch by setting m_switchEnd, and UpdateSwitching closes it once the
 * game clock passes that time. Both ask for a net sync when they change the state, and a replica's
 * cycle moves by what ReadNetState delivers.
 */
#include "Game/Car/HelicoptersPropeller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/SceneContainer.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/FamilyTally.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/ServerTimes.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS(HelicoptersPropeller, CarPart);

// At full throttle a starting rotor keeps its still blades until about 57 % of the switch time has
// run, as 0.574 squared is about 0.33.
CVar Car_HelicopterPropeller_SkinTransitionLowerBound("Car.HelicopterPropeller.SkinTransitionLowerBound", "0.33", 0.0f,
                                                      1.0f);
// From this spin on the second blur skin shows; with the defaults a spin of 0.36 lies between the
// bounds and shows the first.
CVar Car_HelicopterPropeller_SkinTransitionUpperBound("Car.HelicopterPropeller.SkinTransitionUpperBound", "0.4", 0.0f,
                                                      1.0f);
// Multiplies the spin before the blend is clamped to 1: at 3 the blades are fully blended from a
// spin of one third.
CVar Car_HelicopterPropeller_BladeStraighteningRatio("Car.HelicopterPropeller.BladeStraighteningRatio", "3", 0.0f,
                                                     FLT_MAX);
// When not 0, a frame with no game time passing shows the still blades instead of the blur.
CVar Car_HelicopterPropeller_BladePauseSkinMode("Car.HelicopterPropeller.BladePauseSkinMode", "0", 0, 1);

namespace {
bool Playing(const SoundSystem* s, i32 cue) { return s && cue >= 0 && s->IsLive(cue) && s->IsEventValid(cue); }
}  // namespace

HelicoptersPropeller::HelicoptersPropeller() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;  // the container adds it to the thinking set once it has a handle
}

void HelicoptersPropeller::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  m_tail = kind == kWheelTailPropeller;
  bool startOnSpawn = false;
  bool fixed = false;
  if (defTable && defTable->IsTable()) {
    defTable->GetBool("disable_state_swithing", fixed);
    defTable->GetFloat("switch_time", m_switchTime);
    defTable->GetFloat("cooldown_time", m_cooldownTime);
    defTable->GetFloat("work_time", m_workTime);
    defTable->GetBool("start_on_spawn", startOnSpawn);
    defTable->GetFloat("rotation_pose_delta_per_frame", m_poseStep);
    defTable->GetBool("ignore_ai_check", m_ignoreAiCheck);
    const char* effect = nullptr;
    if (defTable->GetString("blade_collision_effect", effect) && effect && effect[0])
      m_bladeCollisionEffect = NameTable::Intern(StringView(effect));
  }
  // Negative times count as 0. A work time of 0 means no limit, because UpdateSwitching ends the
  // working state by itself only for a work time above 0.
  m_switchTime = std::max(m_switchTime, 0.0f);
  m_cooldownTime = std::max(m_cooldownTime, 0.0f);
  m_workTime = std::max(m_workTime, 0.0f);
  if (startOnSpawn || m_tail) m_state = kWorking;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(m_tail || fixed ? 6 : 5);
  if (m_state == kWorking) {
    m_bladesStill = false;
    // m_skinState already starts at 2, so UpdateSkin would see no change here; the skin has to be
    // applied directly. For a rotor that starts off, the same initial value makes the first
    // UpdateSkin set the default skin.
    ApplySkinState(2, true);
    // A lift rotor running from the spawn is one set going, as a switch on is.
    if (!m_tail && !IsReplica()) FamilyTally::CountActivationOf(this);
  }
  // Removing the handle first keeps a single registration if Spawn runs again on the same rotor.
  if (HealthComponent* health = HealthComponentType::Get(this)) {
    health->diedListeners.Remove(Handle());
    health->diedListeners.Add(Handle(), &HelicoptersPropeller::OnDied);
  }
  if (m_bladeCollisionEffect != 0)
    if (AssetsHolderComponent* assets = AssetsHolderComponent::GetOrAdd(this)) assets->Preload(m_bladeCollisionEffect);
}

void HelicoptersPropeller::OnDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  HelicoptersPropeller* rotor = AsHelicoptersPropeller(listener);
  // The server blows it up and tells the clients; a replica waits for that message.
  if (!rotor || rotor->IsRemoved() || rotor->IsReplica()) return;
  PlayEntityBlowEffect(rotor, BlowEffectParams{});
}

// Without a car `wrecked` is false, so the timers still run out, while UpdateSounds returns at
// once.
void HelicoptersPropeller::Think() {
  CarPart::Think();
  Car* car = GetOwnerCar(Parent());
  const bool wrecked = car && car->m_wreck;
  if (!IsReplica()) UpdateSwitching(wrecked);
  UpdateRotation(car, wrecked);
  UpdateSkin(wrecked);
  UpdateSounds(car, wrecked);
}

void HelicoptersPropeller::UpdateSwitching(bool wrecked) {
  const f64 now = g_FrameTimer.gameTime;
  if (wrecked) {
    // Synced only on the think that turns the rotor off; later thinks of the wreck find it off
    // already.
    if (m_state != kOff) RequestNetSync(0xFFFFFFFFu);
    m_state = kOff;
    throttle = 0.0f;
    return;
  }
  // An m_switchEnd of 0 means no switch is under way. A stop that completes early is charged for
  // the work used: with a work time of 20, a cooldown of 10 and 8 seconds of work left, the
  // cooldown lasts 10 - 8 × 0.5 = 6 seconds. With a work time of 0 no cooldown is set.
  if (m_switchEnd != 0.0 && now >= m_switchEnd) {
    if (m_state == kStarting) {
      m_workEnd = now + m_workTime;
    } else if (m_state == kStopping) {
      // An early stop shortens the cooldown in proportion to the work time left over.
      if (m_cooldownTime > 0.0f && m_workTime > 0.0f)
        m_cooldownEnd = now + m_cooldownTime - std::max(m_workEnd - now, 0.0) * (m_cooldownTime / m_workTime);
      // Cleared only after the cooldown was computed from it. Left in the future, it would keep
      // IsCoolingDown true for a rotor that is off.
      m_workEnd = 0.0;
    }
    m_switchEnd = 0.0;
    // Relies on the order of the State values: starting (1) becomes working (2), and stopping (3)
    // wraps around to off (0).
    m_state = static_cast<State>((m_state + 1) % 4);
    RequestNetSync(0xFFFFFFFFu);
  }
  // Runs after the switch block, so a rotor that has just begun working already has its new
  // m_workEnd. The cooldown end set here is replaced when stopping completes: no work is left
  // then, so the full cooldown counts from that moment. With a switch time of 2 and a cooldown of
  // 10, the rotor is free 12 seconds after its work ran out.
  if (m_workTime > 0.0f && m_state == kWorking && now >= m_workEnd) {
    m_cooldownEnd = now + m_cooldownTime;
    m_state = kStopping;
    m_switchEnd = now + m_switchTime;
    RequestNetSync(0xFFFFFFFFu);
  }
}

bool HelicoptersPropeller::RequestActivation() {
  if (IsReplica()) return false;
  const f64 now = g_FrameTimer.gameTime;
  const Car* car = GetOwnerCar(Parent());
  // Past this test the state is off or working, so adding 1 below gives starting or stopping and
  // cannot leave the enum.
  if (m_state == kStarting || m_state == kStopping || now < m_switchEnd || now < m_cooldownEnd || !car || car->m_wreck)
    return false;
  const bool fromOff = m_state == kOff;
  m_state = static_cast<State>(m_state + 1);
  m_switchEnd = now + m_switchTime;
  RequestNetSync(0xFFFFFFFFu);
  if (fromOff) {
    FamilyTally::CountActivationOf(this);
    PlayActivate();
  } else
    PlayDeactivate();
  return true;
}

// The sound plays on this machine's car directly; notification 1 makes OnEntityNotification play
// the same sound where it arrives.
void HelicoptersPropeller::PlayActivate() {
  if (Car* car = GetOwnerCar(Parent())) car->PlayPartSound(this, "activate_sound", nullptr, false);
  if (!IsReplica()) SendNotification(1);
}

void HelicoptersPropeller::PlayDeactivate() {
  if (Car* car = GetOwnerCar(Parent())) car->PlayPartSound(this, "deactivate_sound", nullptr, false);
  if (!IsReplica()) SendNotification(0);
}

void HelicoptersPropeller::OnEntityNotification(u32 number, BitStream& payload) {
  (void)payload;
  Car* car = GetOwnerCar(Parent());
  // Only 0 and 1 belong to the rotor; higher numbers go to the base entity, which gets the payload
  // unread.
  if (number > 1) {
    BaseEntity::OnEntityNotification(number, payload);
    return;
  }
  if (car) car->PlayPartSound(this, number == 1 ? "activate_sound" : "deactivate_sound", nullptr, false);
}

void HelicoptersPropeller::Remove() {
  // The loop is stopped before the base removal, while Parent() can still lead to the car that
  // plays it. A repeated call goes straight to the base.
  if (!IsRemoved()) {
    if (Car* car = GetOwnerCar(Parent())) car->StopPartLoop(this, "work_sound");
    m_workCue = -1;
    OnDetached();
  }
  CarPart::Remove();
}

// Zero ends lie in the past, so neither a switch nor a cooldown holds back the next
// RequestActivation.
void HelicoptersPropeller::OnDetached() {
  m_cooldownEnd = 0.0;
  m_workEnd = 0.0;
  m_switchEnd = 0.0;
  m_state = kOff;
}

void HelicoptersPropeller::OnDestroyed(const DamageInfo& killingDamage) {
  Car* car = GetOwnerCar(Parent());
  // The state must be read before OnDetached clears it, or a running rotor would break off without
  // its sound.
  if (!IsReplica() && car && m_state != kOff) {
    const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
    const char* sound = nullptr;
    if (def && def->GetString("propeller_detach_sound", sound) && sound && sound[0]) {
      // Slot 13, or 14 while 13 still plays; none when both do.
      const i32 slot = !car->IsSoundEventPlaying(13) ? 13 : !car->IsSoundEventPlaying(14) ? 14 : -1;
      if (slot >= 0) car->PlaySound(slot, Car::ViewedCueName(sound, car->IsLocalCarOrChild()));
    }
  }
  OnDetached();
  CarPart::OnDestroyed(killingDamage);
}

// Order and widths must match ReadNetState. The times narrow to 32-bit floats, so they get coarser
// as the clock grows: near 100000 seconds the steps are 1/128 second. Two bits hold the four
// states.
void HelicoptersPropeller::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  s.WriteFloat(static_cast<f32>(m_switchEnd));
  s.WriteFloat(static_cast<f32>(m_workEnd));
  s.WriteFloat(static_cast<f32>(m_cooldownEnd));
  s.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
  s.WriteBits(static_cast<u32>(m_state) & 3u, 2);
}

bool HelicoptersPropeller::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  const f32 switchEnd = s.ReadFloat();
  const f32 workEnd = s.ReadFloat();
  const f32 cooldownEnd = s.ReadFloat();
  const u8 group = s.ReadU8();
  const u32 state = s.ReadBits(2);
  // Every field is read before one is applied, so a short stream or a bad time leaves the rotor's
  // timers, group and state as they were.
  if (s.failed) return false;
  if (!std::isfinite(switchEnd) || !std::isfinite(workEnd) || !std::isfinite(cooldownEnd)) {
    CORE_LOG(LOG_ERROR, "HelicoptersPropeller::ReadNetState: entity %u: a time that is not finite; state kept",
             NetworkId());
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  m_switchEnd = ServerToLocalTime(switchEnd, context.serverTime, now);
  m_workEnd = ServerToLocalTime(workEnd, context.serverTime, now);
  m_cooldownEnd = ServerToLocalTime(cooldownEnd, context.serverTime, now);
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(group);
  m_state = static_cast<State>(state);
  return true;
}

// With a switch time of 4 and 1 second left the share is 0.25. The test on m_switchTime avoids a
// division by 0, and the clamp covers an end further ahead than one switch time.
f32 HelicoptersPropeller::SwitchShareLeft(f64 now) const {
  if (m_switchEnd == 0.0 || !(m_switchTime > 0.0f)) return 0.0f;
  return std::clamp(static_cast<f32>(std::max(m_switchEnd - now, 0.0)) / m_switchTime, 0.0f, 1.0f);
}

// At a share left of 0.25 a starting rotor gives 0.75² = 0.5625 and a stopping one 0.0625. The
// curves meet the steady states at both ends, so the spin does not jump when a switch completes.
f32 HelicoptersPropeller::GetSpinFactor(f64 now) const {
  const f32 r = SwitchShareLeft(now);
  switch (m_state) {
    case kOff: return 0.0f;
    case kStarting: return (1.0f - r) * (1.0f - r);
    case kStopping: return r * r;
    default: return 1.0f;
  }
}

// Tests switch before cooldown, as GetCooldownLeft does, so both describe the same period. A
// shortened cooldown still reports the full length: 6 seconds left of 10 at its start.
f32 HelicoptersPropeller::GetCooldownTime(f64 now) const {
  if (now < m_switchEnd) return m_switchTime;
  if (now < m_cooldownEnd) return m_cooldownTime;
  return 0.0f;
}

// The lower bound itself still gives 0 and the upper bound gives 2. If the upper bound is not
// above the lower, state 1 never occurs.
i32 HelicoptersPropeller::SkinStateFor(f32 spinFactor) {
  if (spinFactor <= Car_HelicopterPropeller_SkinTransitionLowerBound.value.f) return 0;
  if (spinFactor < Car_HelicopterPropeller_SkinTransitionUpperBound.value.f) return 1;
  return 2;
}

bool HelicoptersPropeller::SetSkin(const char* name) {
  const u32 item = SceneItemKind(m_sceneItem);
  const bool mesh = item == SCENE_KIND_MESHES_STATIC || item == SCENE_KIND_MESHES_DYNAMIC;
  if (!m_renderModel || (!mesh && item != SCENE_KIND_TREES)) return false;
  const i32 index = m_renderModel->FindSkin(NameTable::Intern(StringView(name)));
  if (index < 0) return false;
  if (mesh) SetSkinIndex(static_cast<u32>(index));
  return true;
}

void HelicoptersPropeller::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with Precache prevents endless recursion should the lookup for CarPart return
  // this very handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class); base && base != &Precache)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  const char* type = nullptr;
  if (def.model == 0 || !t || !t->IsTable() || !t->GetString("type", type) || !type) return;
  const u32 kind = WheelTypeFromName(StringView(type));
  if (kind != kWheelPropeller && kind != kWheelTailPropeller) return;
  for (const char* skin : {"blades_motion_1", "blades_motion_2"}) set.AddModelSkin(def.model, NameTable::Intern(skin));
}

void HelicoptersPropeller::UpdateRotation(Car* car, bool wrecked) {
  // While no game time passes, the angle, blend and spin factor hold their last values.
  if (g_FrameTimer.gameDelta == 0.0f) return;
  f32 advance = 0.0f;
  if (wrecked) {
    // A wreck whose rotors idle turns its blades slowly; once they stop they stay still.
    if (m_wreckSpin && car && car->m_rotorsIdleOnWreck) {
      // With the default step of 36 degrees this is 7.2 degrees per think.
      advance = 0.2f * m_poseStep;
      m_bladeBlend = 0.2f;
    } else {
      m_wreckSpin = false;
      m_bladeBlend = 0.0f;
    }
  } else {
    const f64 now = g_FrameTimer.gameTime;
    f32 spin = GetSpinFactor(now);
    // The average replaces the tail's own ramp. A record whose entity is gone adds 0 but still
    // counts in the divisor: one of two rotors left at full spin gives 0.5.
    if (m_tail && car) {
      // The tail rotor follows the main rotors' average ramp.
      const auto& rotors = car->Propellers();
      f32 sum = 0.0f;
      for (const CarPropellerRecord& r : rotors)
        if (const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(r.part))) sum += p->GetSpinFactor(now);
      spin = rotors.Empty() ? 0.0f : std::clamp(sum / static_cast<f32>(rotors.Size()), 0.0f, 1.0f);
    }
    // Half throttle on a working rotor gives 0.25: with the defaults, 9 degrees per think and a
    // blend of 0.75. The step is per think and not scaled by the frame time.
    m_spinFactor = throttle * throttle * spin;
    advance = m_spinFactor * m_poseStep;
    m_bladeBlend = std::clamp(m_spinFactor * Car_HelicopterPropeller_BladeStraighteningRatio.value.f, 0.0f, 1.0f);
  }
  // The remainder wraps the angle: 170 + 36 = 206 becomes -154. A non-finite advance is dropped,
  // since it would spoil the stored angle for good.
  if (std::isfinite(advance)) m_poseAngle = std::remainder(m_poseAngle + advance, 360.0f);
}

void HelicoptersPropeller::UpdateSkin(bool wrecked) {
  const bool paused = Car_HelicopterPropeller_BladePauseSkinMode.value.i != 0 && g_FrameTimer.gameDelta == 0.0f;
  // A wreck is forced to 0 because UpdateRotation leaves m_spinFactor at its last value from
  // before the wreck.
  const i32 wanted = wrecked || paused ? 0 : SkinStateFor(m_spinFactor);
  if (wanted == m_skinState) {
    // A model that was still loading when the skin changed gets it now.
    if (m_skinPending && m_renderModel) ApplySkinState(m_skinState, false);
    return;
  }
  // Stored even if the model lacks the skin, so a failed lookup is not repeated each think; only a
  // missing model counts as pending.
  m_skinState = wanted;
  m_bladesStill = wanted == 0;
  ApplySkinState(wanted, false);
}

void HelicoptersPropeller::ApplySkinState(i32 state, bool fallBack) {
  m_skinPending = m_renderModel == nullptr;
  if (m_skinPending) return;
  const char* name = state == 1 ? "blades_motion_1" : state == 2 ? "blades_motion_2" : "default";
  if (!SetSkin(name) && fallBack && state == 2) SetSkin("blades_motion_1");
}

void HelicoptersPropeller::UpdateSounds(Car* car, bool wrecked) {
  if (!car || wrecked) return;
  SoundSystem* s = SoundSystem::Get();
  // The tail is judged by throttle alone, without squaring or the ramp.
  const f32 g = m_tail ? throttle : m_spinFactor;
  // Marking both sounds as played keeps a rotor from sounding them while it spins up from 0; they
  // arm once the spin has risen far enough. The engine loop runs on through stopping and ends when
  // the rotor is off.
  if (m_state == kOff || m_state == kStopping) {
    m_collisionPlayed = true;
    m_alarmPlayed = true;
    m_collisionTracker = 0.0f;
    if (m_state == kOff && m_workCue >= 0) {
      car->StopPartLoop(this, "work_sound");
      m_workCue = -1;
    }
    return;
  }
  if (!Playing(s, m_workCue)) m_workCue = car->StartPartLoop(this, "work_sound", false, 0.0f, 1);
  if (m_tail && !car->AnyMovementPartFlagged()) return;
  bool rearmed = false;
  // Plays once per drop below 0.5. If the spin then sinks to 0.3, the sound is armed again above
  // 0.6; after a low of 0.1, reaching 0.5 is enough.
  if (g < 0.5f && !Playing(s, m_collisionCue) && !m_collisionPlayed) {
    m_collisionCue = car->PlayPartSound(this, "blades_collision_sound", nullptr, false);
    m_collisionPlayed = true;
  } else if (m_collisionPlayed) {
    // Armed again only once the spin has clearly recovered from its lowest point.
    m_collisionTracker = std::min(m_collisionTracker, g);
    if (std::fabs(m_collisionTracker - g) > 0.3f && g >= 0.5f) {
      m_collisionPlayed = false;
      m_collisionTracker = 1.0f;
      rearmed = true;
    }
  }
  // Sounds below 0.1 and arms again only above 0.6, so a spin wavering around 0.1 does not repeat
  // it.
  if (!rearmed && g < 0.1f && !Playing(s, m_alarmCue) && !m_alarmPlayed && car->IsLocalCarOrChild()) {
    m_alarmCue = car->PlayPartSound(this, "blades_locked_alarm", nullptr, false);
    m_alarmPlayed = true;
  }
  if (g > 0.6f) m_alarmPlayed = false;
}

f32 HelicoptersPropeller::GetCooldownLeft(f64 now) const {
  if (m_switchEnd > now) return static_cast<f32>(m_switchEnd - now);
  if (m_cooldownEnd > now) return static_cast<f32>(m_cooldownEnd - now);
  return 0.0f;
}

// Null or an entity of another class gives null, so callers can pass a table lookup straight in.
HelicoptersPropeller* AsHelicoptersPropeller(EngineEntity* entity) {
  return entity && entity->IsA(HelicoptersPropeller::s_class) ? static_cast<HelicoptersPropeller*>(entity) : nullptr;
}
