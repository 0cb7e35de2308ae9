// What marks the firing cycle on the weapon's model beyond its sounds: the special effects on the
// "fx_01".."fx_16" bones (a ring or a star of beams with a sphere at each bone) that show the work,
// the cooldown or a minigun's spin, the reload sound that follows the clip refill, and the tilt
// limits the firing loops ask. Main thread only.
#include <algorithm>
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace {
// SpecialEffectState compares these with CurrentActivity cast to an integer, so they must follow
// that type's values.
constexpr i32 kActivityRefill = 4, kActivityFire = 16;

// Gives an empty string, not null, for a missing definition, table or key, so callers can test the
// first character directly.
const char* DefText(const Weapon& w, const char* key) {
  const ScriptTable* d = w.Def() ? w.Def()->scriptTable : nullptr;
  const char* text = nullptr;
  return d && d->IsTable() && d->GetString(key, text) && text ? text : "";
}
}  // namespace

void Weapon::SpawnSpecialEffects() {
  // Releasing first lets this be called again without leaving the earlier beams and spheres
  // behind.
  ReleaseSpecialEffects();
  if (!m_specialPlan.anyBone || !World()) return;
  const char* beamEffect = DefText(*this, "special_beam_effect");
  if (*beamEffect) {
    const u32 effect = NameTable::Intern(StringView(beamEffect));
    for (u32 i = 0; i < m_specialPlan.beamCount; ++i) {
      const WeaponSpecialPlan::Beam& b = m_specialPlan.beams[i];
      // The slot indexes m_specialBeams, so a beam outside 0..15 is skipped.
      if (b.slot < 0 || b.slot >= 16) continue;
      const Vec4 at(GetTransform().position, 1.0f);
      BeamEffectEntity* beam = BeamEffectEntity::Between(effect, *World(), m_layerMask, at, at, 0);
      if (!beam) continue;
      // Both ends hang on the weapon's bones with no offset, for ever; hidden until shown.
      beam->m_startEntity = beam->m_endEntity = Handle();
      beam->m_startBone = b.from;
      beam->m_endBone = b.to;
      beam->m_startOffset = beam->m_endOffset = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
      beam->m_endTime = 1.0e300;
      beam->UpdateEndpoints();
      beam->SetHidden(true);
      m_specialBeams[b.slot] = beam->Handle();
    }
  }
  if (*DefText(*this, "special_sphere_effect"))
    for (u32 i = 0; i < m_specialPlan.sphereCount; ++i)
      if (EffectEntity* e = CreateEffectFromDefKey("special_sphere_effect", false, m_specialPlan.spheres[i])) {
        // Held stopped until UpdateSpecialEffects finds the state running and restarts it.
        e->Stop();
        m_specialSpheres.PushBack(e->Handle());
      }
}

// Effects are looked up by handle, so one that has already gone is passed over. The beam slots are
// reset in place and the sphere list is emptied, ready for another spawn.
void Weapon::ReleaseSpecialEffects() {
  for (EntityHandle& h : m_specialBeams) {
    if (EngineEntity* beam = EntityIdTable::GetAs(h, BeamEffectEntity::s_class)) beam->Remove();
    h = kNoEntityHandle;
  }
  for (EntityHandle h : m_specialSpheres)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->StopAndKill(0.0f);
  m_specialSpheres.Clear();
}

f32 Weapon::ActivityPhase() const {
  // The controller keeps its time normalised to the running sequence's length.
  const auto* c = Controller();
  return c && c->Current() ? std::clamp(c->Time(), 0.0f, 1.0f) : 0.0f;
}

// Turns the weapon's condition into the values UpdateSpecialEffects applies: `run` starts or stops
// the spheres, `show` reveals the beams, and `e` and `d` are the effects' parameters. It changes
// nothing on the weapon.
WeaponSpecialState Weapon::SpecialEffectState() const {
  WeaponSpecialState st;
  const bool loaded = HasAmmo();
  const bool hidden = (m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  const i32 a = static_cast<i32>(CurrentActivity());
  switch (m_specialUpdate) {
    case kSpecialWork: {
      const f32 p = ActivityPhase();
      st.run = loaded;
      st.show = loaded && a != kActivityFire && !hidden;
      // While firing, e follows the phase and d is 0. Otherwise e is 0 and d is the refill's
      // phase, or 1 when not refilling: halfway through a refill gives e 0 and d 0.5.
      if (a == kActivityFire) {
        st.e = p, st.d = 0.0f;
      } else {
        st.e = 0.0f, st.d = a == kActivityRefill ? p : 1.0f;
      }
      break;
    }
    case kSpecialCooldown:
      st.run = loaded && (m_params.revolver ? IsRefilling() : IsCoolingDown());
      st.show = st.run && !hidden;
      // Counts down to 0 as the wait ends: a revolver a quarter through its refill gives 0.75.
      // Other weapons use the cooldown fraction the same way.
      st.d = !st.run ? 0.0f : m_params.revolver ? 1.0f - m_ammo.refillProgress : 1.0f - m_cooldown.fraction;
      break;
    case kSpecialMinigun:
      st.run = loaded;
      st.e = std::clamp(GetFamilyValue(), 0.0f, 1.0f);
      break;
    default:
      st.active = false;
      break;
  }
  return st;
}

void Weapon::UpdateSpecialEffects() {
  const WeaponSpecialState st = SpecialEffectState();
  // An update kind without special effects leaves here, before any effect is touched.
  if (!st.active) return;
  for (u32 i = 0; i < m_specialSpheres.Size(); ++i) {
    EffectEntity* e = EffectEntity::FromEntity(GetHandleEntity(m_specialSpheres, i));
    if (!e) continue;
    // Restart and Stop are called only when the playing state differs, so a running sphere is not
    // restarted on each update.
    if (st.run && !e->IsPlaying()) e->Restart(false);
    else if (!st.run && e->IsPlaying()) e->Stop();
    e->SetUserParam(0, st.e);
    e->SetUserParam(1, st.d);
  }
  for (EntityHandle h : m_specialBeams) {
    auto* beam = static_cast<BeamEffectEntity*>(EntityIdTable::GetAs(h, BeamEffectEntity::s_class));
    if (!beam) continue;
    // True when the beam's hidden flag disagrees with the wanted state, so SetHidden runs only on
    // a change.
    if (((beam->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) == st.show) beam->SetHidden(!st.show);
    if (st.show) beam->SetParam(1, st.d);
    // Hidden beams follow the bones too, so one that is revealed is already in place.
    beam->UpdateEndpoints();
  }
}

// Starts the reload sound once per refill. m_reloadRestartPending is raised while no refill runs
// and taken down by the first call that sees one, so later calls in the same refill do not start
// the sound again.
void Weapon::UpdateReloadSound() {
  // Written as a negated comparison so that a NaN refill time leaves here as well.
  if (!(m_ammo.effectiveRefillTime > 0.0f)) return;
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  const bool looped = m_presentation.loopedReloadSound;
  if (!IsRefilling()) {
    m_reloadRestartPending = true;
    if (looped && m_reloadSoundRunning) {
      if (car && s.stopPartLoop) s.stopPartLoop(*car, *this, "reload_sound");
      m_reloadSoundRunning = false;
    }
    return;
  }
  // A loop stopped because the part is blocked stays silent for the rest of this refill, as the
  // pending flag is raised again only once refilling ends.
  if (looped && m_reloadSoundRunning && IsPartBlocked()) {
    if (car && s.stopPartLoop) s.stopPartLoop(*car, *this, "reload_sound");
    m_reloadSoundRunning = false;
  }
  if (m_reloadRestartPending) {
    m_reloadRestartPending = false;
    if (car) {
      if (looped && s.playPartLoop) s.playPartLoop(*car, *this, "reload_sound");
      else if (!looped && s.playPartSound) s.playPartSound(*car, *this, "reload_sound");
    }
    // Set for one-shot sounds too, but read only for looped ones.
    m_reloadSoundRunning = true;
  }
  // The refill's speed-up reaches the reload: its cue's "reload_speed" and the model's pace.
  if (m_presentation.reloadSoundAdjust && m_ammo.refillTime > 0.0f) {
    // A refill of 2 s against a nominal 4 s gives 0.5 and an animation pace of 2. The clamp at 1
    // means a longer refill does not slow the model.
    const f32 e = std::clamp(m_ammo.currentRefillDuration / m_ammo.refillTime, 0.0f, 1.0f);
    if (car && s.partSoundParam) s.partSoundParam(*car, *this, "reload_sound", "reload_speed", e);
    // A refill that takes no time at all leaves the pace as it is.
    if (e > 0.0f && std::isfinite(e)) SetAnimationSpeed(1.0f / e);
  }
}

// One bad fire bone is enough. Each bone's local -Z axis is rotated, and its y part is the cosine
// of its angle from +Y: with a limit of 0.5, an axis 60 degrees away passes and one 70 degrees
// away (0.34) is bad.
bool Weapon::IsFireBoneTiltBad() const {
  // Without fire bones, index 0 is still asked for, so one direction is checked.
  const u32 n = std::max<u32>(m_fireBones.Size(), 1u);
  for (u32 i = 0; i < n; ++i) {
    const Vec3 f = GetFireBoneTransform(i).rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    if (f.y < m_goodPitchCos) return true;
  }
  return false;
}

namespace {
// The aura kinds that mark a weapon, with the bone they mark and the share of the weapon's half size
// the effect's size parameters take.
struct AuraMark {
  SpellAuraType kind;
  f32 factor;
};
// The position in this table is the slot number. UpdateAuraEffects tests slots 0, 1 and 2 by
// number for its filters and bones, so entries cannot be reordered alone.
constexpr AuraMark kAuraMarks[Weapon::kAuraEffectSlots] = {
    {SpellAuraType::CHAIN_SAW_DAMAGE_MOD, 0.3f},
    {SpellAuraType::SLOW_AIM, 0.2f},
    {SpellAuraType::DISABLE_ENERGY_WEAPONS, 0.07f},
    {SpellAuraType::DISABLE_WEAPONS, 0.3f},
};
constexpr u32 kEnergyDamage = 32;

void ReleaseAuraEffect(EntityHandle& handle) {
  if (EffectEntity* e = EffectEntity::FromHandle(handle)) e->StopAndKill(0.0f);
  handle = kNoEntityHandle;
}
}  // namespace

// Matches the car's auras to the weapon's effect slots, creating, resizing or releasing one effect
// per slot. Slots that no aura claimed in this pass are released at the end; a weapon without a
// car or aura holder therefore loses all its aura effects.
void Weapon::UpdateAuraEffects() {
  if (IsRemoved() || (m_stateFlags & ENTITY_DEAD)) return;
  bool seen[kAuraEffectSlots] = {};
  Car* car = OwnerCar();
  const AuraHolderComponent* holder = car ? AuraHolderComponent::Get(car) : nullptr;
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  bool contact = false;
  if (d && d->IsTable()) d->GetBool("contact_damage", contact);
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  for (u32 i = 0; holder && i < holder->auras.Size(); ++i) {
    const EngineEntity* e = EntityIdTable::Get(holder->auras[i]);
    if (!e || !e->IsA(SpellAuraEntity::s_class)) continue;
    const SpellDef* spell = static_cast<const SpellAuraEntity*>(e)->m_spell;
    if (!spell) continue;
    u32 slot = kAuraEffectSlots;
    for (u32 k = 0; k < kAuraEffectSlots; ++k)
      if (kAuraMarks[k].kind == spell->aura.auraType) slot = k;
    if (slot == kAuraEffectSlots) continue;
    // The saw mark applies only to weapons whose definition sets "contact_damage", and the energy
    // mark below only to those with that damage type. Skipping before `seen` is set lets the final
    // loop release an effect that no longer applies.
    if (slot == 0 && !contact) continue;
    if (slot == 2 && !m_params.HasDamageType(kEnergyDamage)) continue;
    seen[slot] = true;
    EntityHandle& handle = m_auraEffects[slot];
    if (!spell->aura.weapon_effect) {
      ReleaseAuraEffect(handle);
      continue;
    }
    // A live effect is reused, so several auras of one kind share a single effect, and one that
    // has ended is spawned again.
    EffectEntity* effect = EffectEntity::FromHandle(handle);
    if (!effect && World()) {
      // Slot 1 uses the eye bone, slot 0 "rot_v", slot 2 "fire_01" and slot 3 "root"; a negative
      // index becomes bone 0 at the spawn.
      i32 bone = slot == 1 ? m_eyeBone : GetBoneIndex(NameTable::Intern(slot == 0 ? "rot_v" : slot == 2 ? "fire_01" : "root"));
      effect = EffectEntity::Spawn(spell->aura.weapon_effect, *World(), m_layerMask, false, this, std::max(bone, 0));
      if (effect) effect->Start(false);
      handle = effect ? effect->Handle() : kNoEntityHandle;
    }
    if (effect) {
      const f32 f = kAuraMarks[slot].factor;
      // A half width of 2 with factor 0.3 gives 0.6. The sizes are set on each pass, so they
      // follow a change of the bounds.
      effect->SetUserParam(0, half.x * f);
      effect->SetUserParam(1, half.y * f);
      effect->SetUserParam(2, half.z * f);
    }
  }
  for (u32 k = 0; k < kAuraEffectSlots; ++k)
    if (!seen[k]) ReleaseAuraEffect(m_auraEffects[k]);
}
