// The physics skill car part: its kind and fades, the owner registration, the forwarded activation and
// queries, and the work sound while its effects are on.
#include "Game/Skills/PhysicsCarSkill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Skills/PhysicsCarSkillComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WeaponGroupComponent.h"

// The part is a front for a skill logic that lives in its car's component. ReadPartParams and
// RequestActivation join the part to that logic as an owner, and the queries look the logic up
// anew on each call. Spawn builds the effect and light children stopped and hidden. Think then
// turns the logic's working state into two fade levels, which UpdateEffects applies to those
// children. The children are held by handle and resolved at each use, so one that has gone is
// skipped. OnDetached is the stop path shared by Remove and OnDestroyed.
DURN_RTTI_CLASS_RECYCLED(PhysicsCarSkill, CarPart, "PhysicsCarSkill");

PhysicsCarSkill* AsPhysicsCarSkill(EngineEntity* e) {
  return e && e->IsA(PhysicsCarSkill::s_class) ? static_cast<PhysicsCarSkill*>(e) : nullptr;
}

PhysicsCarSkill::PhysicsCarSkill() {
  SetClass(&s_class);
  // The arrays' empty braces value-initialise their elements, so the no-entity value is written
  // out here and does not depend on which number it is.
  for (EntityHandle& h : effects) h = kNoEntityHandle;
  for (EntityHandle& h : lights) h = kNoEntityHandle;
}

namespace {
// A missing key and an empty text both give 0, which the callers take as "no name" and skip.
u32 NameOf(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  return t.GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0u;
}

// The bone named by the entry's "bone" in the part's model; 0 without a model, a name or such a bone.
i32 EntryBone(const EngineEntity& part, const ScriptTable& entry) {
  const u32 bone = NameOf(entry, "bone");
  // The -1 stands for a lookup that was not tried, so the test below covers it together with
  // FindBone's negative result. The child is then attached at bone 0, not dropped.
  const i32 index = bone && part.m_renderModel ? part.m_renderModel->FindBone(bone) : -1;
  return index < 0 ? 0 : index;
}

// An entity can still be in the id table after it is marked removed, so both cases are folded into
// one null result for the callers.
EngineEntity* Live(EntityHandle h) {
  EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
  return e && !e->IsRemoved() ? e : nullptr;
}
}  // namespace

void PhysicsCarSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  // ReadPartParams and RequestActivation read this group back when they pass the part to AddOwner.
  WeaponGroupComponentType::GetOrAdd(this)->SetGroup(5);
  const char* type = "";
  if (defTable) defTable->GetString("physics_skill_type", type);
  skillKind = PhysicsSkillKindFromName(StringView(type ? type : ""));
  if (skillKind == PhysicsSkillKind::Invalid) {
    CORE_LOG(LOG_ERROR, "[PhysicsCarSkill::Spawn]: Invalid physics skill type `%s`!", type ? type : "");
    // KindOf in the component's file falls back to the same kind, so the rebuild joins the part to
    // the logic that Logic() later asks.
    skillKind = PhysicsSkillKind::PhysicsModifiers;
  }
  // Without a table the part has no children and its fade times stay 0, which FadeLevel treats as
  // an instant switch.
  if (!defTable || !defTable->IsTable()) return;
  const char* hint = nullptr;
  if (defTable->GetString("ai_activation_hint", hint) && hint) aiHint = CarSkill::ParseAiActivationHint(hint);
  // A NaN compares false with 0, so the sign test alone would let it through; isfinite rejects it
  // and the infinities first.
  if (!defTable->GetFloat("ai_optimal_dist", aiOptimalDistance) || !std::isfinite(aiOptimalDistance) ||
      aiOptimalDistance < 0.0f)
    aiOptimalDistance = 0.0f;
  EntityWorld* world = World();
  ScriptTable list;
  if (world && defTable->GetTable("physics_skill_fx", list)) {
    const i32 n = list.Length();
    // The cap counts effects made, not entries read. Of 20 entries with 5 lacking "fx", 15 effects
    // are made; with 20 good ones the loop ends after 16.
    for (i32 i = 0; i < n && effectCount < kMaxEffects; ++i) {
      ScriptTable entry;
      const u32 fx = list.GetTableAt(i, entry) ? NameOf(entry, "fx") : 0u;
      if (!fx) continue;
      EffectEntity* e = EffectEntity::Create(*world, m_layerMask, GetTransform());
      if (!e) continue;
      e->SetEffect(fx);
      AttachChild(e, EntryBone(*this, entry));
      e->Stop();
      effects[effectCount++] = e->Handle();
    }
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  // The lights are plain entities that only carry a model, so they need this general definition;
  // when it is not found the whole light list is skipped.
  const EntityDef* plain = defs ? defs->Find(NameTable::Intern(StringView("BaseEntity"))) : nullptr;
  const u32 model = Def() ? Def()->model : 0u;
  if (world && world->HasContainer() && plain && defTable->GetTable("physics_skill_light_model", list)) {
    const i32 n = list.Length();
    for (i32 i = 0; i < n && lightCount < kMaxLights; ++i) {
      ScriptTable entry;
      const u32 skin = list.GetTableAt(i, entry) ? NameOf(entry, "perk_light") : 0u;
      if (!skin) continue;
      // The light is made without a network id, and its visibility and glow follow this copy's own
      // glowLevel.
      EngineEntity* light = world->Container().CreateEntity(plain, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                            GetTransform(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
      if (!light) continue;
      // The glowing look is the part's own model in the light's skin.
      if (model) light->SetModelNow(model, SkinRequest{1, skin});
      AttachChild(light, EntryBone(*this, entry));
      // This matches the initial lightsHidden; UpdateEffects shows the light once glowLevel rises
      // above 0.
      light->SetHidden(true);
      lights[lightCount++] = light->Handle();
    }
  }
  if (const u32 jet = NameOf(*defTable, "skill_jet_effect")) JetEffectSet::CreateEffect(jets, jet, nullptr, this);
  defTable->GetFloat("effect_fade_in_time", effectFadeIn);
  defTable->GetFloat("effect_fade_out_time", effectFadeOut);
  defTable->GetFloat("glow_fade_in_time", glowFadeIn);
  defTable->GetFloat("glow_fade_out_time", glowFadeOut);
}

// The keys read here are those Spawn reads for its assets, so an asset key added to one has to be
// added to the other.
void PhysicsCarSkill::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The handler is looked up by class, so the base's has to be called by hand. The comparison with
  // this function prevents endless recursion if the lookup returns it.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&CarPart::s_class); base && base != &Precache)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  ScriptTable list;
  if (def.model && t->GetTable("physics_skill_light_model", list))
    for (i32 i = 0, n = list.Length(); i < n; ++i) {
      ScriptTable entry;
      if (const u32 skin = list.GetTableAt(i, entry) ? NameOf(entry, "perk_light") : 0u) set.AddModelSkin(def.model, skin);
    }
  if (t->GetTable("physics_skill_fx", list))
    for (i32 i = 0, n = list.Length(); i < n; ++i) {
      ScriptTable entry;
      if (const u32 fx = list.GetTableAt(i, entry) ? NameOf(entry, "fx") : 0u) set.AddEffect(fx);
    }
  if (const u32 jet = NameOf(*t, "skill_jet_effect")) set.AddEffect(jet);
}

void PhysicsCarSkill::ReadPartParams() {
  Car* owner = ModuleBodies::CarUp(this);
  car = owner ? owner->Handle() : kNoEntityHandle;
  PhysicsCarSkillComponent* c = owner ? PhysicsCarSkillComponent::Get(owner) : nullptr;
  // A car without a component is left as it is: RefreshPhysicsCarSkills makes one and joins the
  // parts that are not yet owners. A removed part must not join, since Remove has already taken
  // its handle out of the logic.
  if (PhysicsCarSkillLogic* logic = c ? c->Logic(skillKind) : nullptr; logic && !IsRemoved())
    logic->AddOwner(*this, static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
}

// The owner entry in the logic is not touched here; Remove drops it separately before it calls
// this.
void PhysicsCarSkill::OnDetached() {
  for (u32 i = 0; i < effectCount; ++i)
    if (EffectEntity* fx = EffectEntity::FromHandle(effects[i])) fx->Stop();
  JetEffectSet::Release(jets);
  for (u32 i = 0; i < lightCount; ++i)
    if (EngineEntity* light = Live(lights[i])) light->SetHidden(true);
  effectsOn = false;
  lightsHidden = true;
}

void PhysicsCarSkill::OnDestroyed(const DamageInfo& killingDamage) {
  OnDetached();
  CarPart::OnDestroyed(killingDamage);
}

// The result must not be kept for later: the logic is stored inside the component, and
// RefreshPhysicsCarSkills destroys that when the car's last skill part is gone.
PhysicsCarSkillLogic* PhysicsCarSkill::Logic() const {
  Car* car = ModuleBodies::CarUp(const_cast<PhysicsCarSkill*>(this));
  PhysicsCarSkillComponent* c = car ? PhysicsCarSkillComponent::Get(car) : nullptr;
  return c ? c->Logic(skillKind) : nullptr;
}

bool PhysicsCarSkill::RequestActivation(bool pressed, bool* started) {
  CORE_CHECK(!IsReplica());
  // Cleared before the early returns, so the caller reads false when there is no car, component or
  // logic.
  if (started) *started = false;
  // The pressed state is not asked: a group command comes only with a press, its flag telling a gamepad's
  // press from a key's (a key's press must start the skill too).
  (void)pressed;
  Car* car = ModuleBodies::CarUp(this);
  if (!car) return true;
  // The car's structure rebuild makes the component for the parts that carry a physics skill; one made
  // here, later in the car's life, would lengthen the car's replicated record against the baselines
  // its clients hold (every client's snapshots fail from then on).
  PhysicsCarSkillComponent* c = PhysicsCarSkillComponent::Get(car);
  PhysicsCarSkillLogic* logic = c ? c->Logic(skillKind) : nullptr;
  if (!logic) return true;
  // Joining again covers a part that is not yet in the owner list when the press comes; one
  // already held stays single.
  logic->AddOwner(*this, static_cast<i32>(WeaponGroupComponent::GetGroup(this)));
  const bool began = logic->Activate();
  if (started) *started = began;
  return true;
}

void PhysicsCarSkill::Remove() {
  // The guard lets a repeated Remove skip the clean-up. The logic and the sound are both reached
  // through the car, so they are dealt with before the base class removes the part.
  if (!IsRemoved()) {
    if (PhysicsCarSkillLogic* logic = Logic()) logic->RemoveOwner(Handle());
    if (Car* owner = ModuleBodies::CarUp(this)) owner->StopPartSound(this, "work_sound");
    OnDetached();
  }
  CarPart::Remove();
}

// The level comes from the time left, not from a step per frame, so the frame rate does not change
// it. Fading in over 2 s with 0.5 s left gives 1 - 0.5 / 2 = 0.75; fading out over 4 s with 1 s
// left gives 0.25. A time of 0 or less skips the division and gives the end value at once.
f32 PhysicsCarSkill::FadeLevel(bool working, f64 fadeEnd, f64 now, f32 fadeIn, f32 fadeOut) {
  const f32 left = static_cast<f32>(std::max(fadeEnd - now, 0.0));
  const f32 level = working ? (fadeIn > 0.0f ? 1.0f - left / fadeIn : 1.0f) : (fadeOut > 0.0f ? left / fadeOut : 0.0f);
  return std::clamp(level, 0.0f, 1.0f);
}

void PhysicsCarSkill::Think() {
  CarPart::Think();
  const f64 now = g_FrameTimer.gameTime;
  const bool working = IsToggledOn();
  // On a change of state the end time is worked out from the present level, so a reversed fade
  // goes on without a jump. At level 0.25 with a 2 s fade in, the end is 1.5 s away and FadeLevel
  // again gives 1 - 1.5 / 2 = 0.25.
  if (working != wasWorking) {
    effectFadeEnd = now + std::max(working ? (1.0f - effectLevel) * effectFadeIn : effectLevel * effectFadeOut, 0.0f);
    glowFadeEnd = now + std::max(working ? (1.0f - glowLevel) * glowFadeIn : glowLevel * glowFadeOut, 0.0f);
  }
  effectLevel = FadeLevel(working, effectFadeEnd, now, effectFadeIn, effectFadeOut);
  glowLevel = FadeLevel(working, glowFadeEnd, now, glowFadeIn, glowFadeOut);
  wasWorking = working;
  const bool destroyed = (m_stateFlags & ENTITY_REMOVED) != 0;
  // This follows the level and not the working state, so the effects and the work sound last until
  // the fade out has ended. The lights have their own level and may go dark earlier or later.
  effectsOn = effectLevel > 0.0f && !destroyed;
  lightsHidden = glowLevel <= 0.0f || destroyed;
  UpdateEffects();
  if (Car* owner = ModuleBodies::CarUp(this)) {
    if (effectsOn)
      owner->PlayPartSound(this, "work_sound", nullptr, true);
    else
      owner->StopPartSound(this, "work_sound");
  }
}

void PhysicsCarSkill::UpdateEffects() {
  for (u32 i = 0; i < effectCount; ++i) {
    EffectEntity* fx = EffectEntity::FromHandle(effects[i]);
    if (!fx) continue;
    const bool playing = fx->IsPlaying();
    // An effect started here gets its level from the next call on; one that was already playing
    // gets it now, also in the call that stops it.
    if (effectsOn && !playing) {
      fx->Play();
    } else if (playing) {
      if (!effectsOn) fx->Stop();
      fx->SetUserParam(0, effectLevel);
    }
  }
  JetEffectSet::Update(jets, effectsOn);
  for (u32 i = 0; i < lightCount; ++i) {
    EngineEntity* light = Live(lights[i]);
    if (!light) continue;
    // The flag is read from the light itself, so SetHidden is called only when the light differs
    // from the wanted state.
    if (((light->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) != lightsHidden) light->SetHidden(lightsHidden);
    if (MeshContainer* items = MeshesOf(*light)) {
      u32 word = 0;
      // The slot takes a 32-bit word, so the float's bits are copied unchanged; a numeric cast
      // would turn 0.75 into 0.
      std::memcpy(&word, &glowLevel, sizeof(word));
      items->SetItemCustomData(light->m_sceneItem, SubEntitiesComponent::kGlowSlot, &word);
    }
  }
}

// ---- queries ----

f32 PhysicsCarSkill::GetCooldownTime() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->cooldown : 0.0f;
}
f32 PhysicsCarSkill::GetCooldownLeft() const {
  const PhysicsCarSkillLogic* l = Logic();
  // The subtraction is done in f64 and narrowed afterwards, which keeps short times exact late in
  // a long game. A cooldown already over gives 0.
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
f32 PhysicsCarSkill::GetHeatDecRate() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->heatDecrease : 0.0f;
}
f32 PhysicsCarSkill::GetHeatIncRate() const {
  const PhysicsCarSkillLogic* l = Logic();
  return l ? l->heatIncrease : 0.0f;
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
  // A loaded clip is reported before the reserve: clip 3 with ammo 10 gives 3, and clip 0 gives
  // 10. Without a logic the answer is -1.
  return l ? (l->clip != 0 ? l->clip : l->ammo) : -1;
}
bool PhysicsCarSkill::HasAmmo() const {
  const PhysicsCarSkillLogic* l = Logic();
  if (!l) return true;
  // An empty clip still counts as having ammo while the reserve is not 0, and a negative reserve
  // passes this test too.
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
  // Think drives the fades from this, so a part that loses its logic reads as off and its effects
  // fade out.
  return l && l->IsWorking();
}
