// The physics skill car part: its kind and fades, the owner registration, the forwarded activation and
// queries, and the work sound while its effects are on.
#include "Game/CarModules/PhysicsCarSkill.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/CarModules/ModuleBodies.h"
#include "Game/CarModules/PhysicsCarSkillComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS(PhysicsCarSkill, CarPart);

PhysicsCarSkill* AsPhysicsCarSkill(EngineEntity* e) {
  return e && e->IsA(PhysicsCarSkill::s_class) ? static_cast<PhysicsCarSkill*>(e) : nullptr;
}

PhysicsCarSkill::PhysicsCarSkill() { SetClass(&s_class); }

void PhysicsCarSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  WeaponGroupComponentType::GetOrAdd(this)->SetGroup(5);
  const char* type = "";
  if (defTable) defTable->GetString("physics_skill_type", type);
  skillKind = PhysicsSkillKindFromName(StringView(type ? type : ""));
  // An unknown name is logged and replaced, so that Logic() looks up a valid kind afterwards.
  if (skillKind == PhysicsSkillKind::Invalid) {
    CORE_LOG(LOG_ERROR, "[PhysicsCarSkill::Spawn]: Invalid physics skill type `%s`!", type ? type : "");
    skillKind = PhysicsSkillKind::PhysicsModifiers;
  }
  if (defTable) {
    defTable->GetFloat("effect_fade_in_time", effectFadeIn);
    defTable->GetFloat("effect_fade_out_time", effectFadeOut);
    defTable->GetFloat("glow_fade_in_time", glowFadeIn);
    defTable->GetFloat("glow_fade_out_time", glowFadeOut);
  }
}

// The skill's state lives in the car's component, one logic per kind, so this part holds none of
// it and looks it up on each call. Null without a car or component; nothing is created here.
PhysicsCarSkillLogic* PhysicsCarSkill::Logic() const {
  Car* car = ModuleBodies::CarUp(const_cast<PhysicsCarSkill*>(this));
  PhysicsCarSkillComponent* c = car ? PhysicsCarSkillComponent::Get(car) : nullptr;
  return c ? c->Logic(skillKind) : nullptr;
}

// Authoritative copy only. The result is true on every path, so whether the skill really began is
// told by `started` alone. A release of the key does nothing.
bool PhysicsCarSkill::RequestActivation(bool pressed, bool* started) {
  CORE_CHECK(!IsReplica());
  if (started) *started = false;
  Car* car = ModuleBodies::CarUp(this);
  if (!car || !pressed) return true;
  // The component is created here on a press if the car has none yet; the queries below merely
  // look it up.
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::GetOrCreate(*car);
  PhysicsCarSkillLogic* logic = c ? c->Logic(skillKind) : nullptr;
  if (!logic) return true;
  // The part registers as an owner before Activate, on each press; Remove takes it out again by
  // its handle.
  logic->AddOwner(*this, static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
  const bool began = logic->Activate();
  if (started) *started = began;
  return true;
}

void PhysicsCarSkill::Remove() {
  // The owner entry and the sound are both reached through the car, so they are dropped before the
  // base class removes the part.
  if (PhysicsCarSkillLogic* logic = Logic()) logic->RemoveOwner(Handle());
  if (Car* car = ModuleBodies::CarUp(this)) car->StopPartSound(this, "work_sound");
  CarPart::Remove();
}

// The level follows from the time left. With 0.5 s left of a 2 s fade it is 0.75 fading in and
// 0.25 fading out. A fade time of 0 or less jumps straight to 1 or 0, which also avoids the
// division.
f32 PhysicsCarSkill::FadeLevel(bool working, f64 fadeEnd, f64 now, f32 fadeIn, f32 fadeOut) {
  const f32 left = static_cast<f32>(std::max(fadeEnd - now, 0.0));
  const f32 level = working ? (fadeIn > 0.0f ? 1.0f - left / fadeIn : 1.0f) : (fadeOut > 0.0f ? left / fadeOut : 0.0f);
  return std::clamp(level, 0.0f, 1.0f);
}

void PhysicsCarSkill::Think() {
  CarPart::Think();
  const f64 now = g_FrameTimer.gameTime;
  const bool working = IsToggledOn();
  // A change in mid-fade goes on from the present level instead of jumping. At level 0.4 with a 2
  // s fade-in, the end is set 1.2 s ahead, and FadeLevel then gives 1 - 1.2 / 2 = 0.4 again. This
  // must run before the levels are recomputed below.
  if (working != wasWorking) {
    effectFadeEnd = now + std::max(working ? (1.0f - effectLevel) * effectFadeIn : effectLevel * effectFadeOut, 0.0f);
    glowFadeEnd = now + std::max(working ? (1.0f - glowLevel) * glowFadeIn : glowLevel * glowFadeOut, 0.0f);
  }
  effectLevel = FadeLevel(working, effectFadeEnd, now, effectFadeIn, effectFadeOut);
  glowLevel = FadeLevel(working, glowFadeEnd, now, glowFadeIn, glowFadeOut);
  wasWorking = working;
  const bool destroyed = (m_stateFlags & ENTITY_REMOVED) != 0;
  effectsOn = effectLevel > 0.0f && !destroyed;
  lightsHidden = glowLevel <= 0.0f || destroyed;
  if (Car* car = ModuleBodies::CarUp(this)) {
    // The sound follows the fade, not the working state, so it plays on until the fade-out has
    // reached 0.
    if (effectsOn)
      car->PlayPartSound(this, "work_sound", nullptr, true);
    else
      car->StopPartSound(this, "work_sound");
  }
}

// ---- queries ----

f32 PhysicsCarSkill::GetCooldownTime() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->cooldown : 0.0f;
}
// Without a logic the queries give neutral answers: 0 for times and heat, false for states, and
// unlimited ammunition.
f32 PhysicsCarSkill::GetCooldownLeft() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? static_cast<f32>(std::max(l->cooldownEnd - g_FrameTimer.gameTime, 0.0)) : 0.0f;
}
bool PhysicsCarSkill::IsCoolingDown() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l && g_FrameTimer.gameTime < l->cooldownEnd;
}
f32 PhysicsCarSkill::GetHeat() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->heat : 0.0f;
}
f32 PhysicsCarSkill::GetMaxHeat() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->heatMax : 0.0f;
}
f32 PhysicsCarSkill::GetWorkTime() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->GetDuration() : 0.0f;
}
f32 PhysicsCarSkill::GetWorkLeft() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->GetRemainingTime() : 0.0f;
}
i32 PhysicsCarSkill::GetAmmo() const {
  const PhysicsCarSkillLogic* l = Logic();
  // A clip that is not empty is shown first, then the reserve; -1 stands for no logic.
  return l ? (l->clip != 0 ? l->clip : l->ammo) : -1;
}
bool PhysicsCarSkill::HasAmmo() const {
  const PhysicsCarSkillLogic* l = Logic();
  if (!l) return true;
  // Any reserve other than 0 counts, so a negative one does too. An empty clip with a reserve left
  // still answers true.
  return l->clipCapacity > 0 && l->clip > 0 ? true : l->ammo != 0;
}
bool PhysicsCarSkill::IsRefilling() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l && g_FrameTimer.gameTime < l->refillEnd;
}
f32 PhysicsCarSkill::GetRefillProgress() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->refillProgress : 0.0f;
}
bool PhysicsCarSkill::HasToggleState() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l && l->IsAvailable();
}
bool PhysicsCarSkill::IsToggledOn() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l && l->IsWorking();
}
