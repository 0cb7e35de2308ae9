/*
 * Shows a particle effect at an entity and ends the entity with it when asked. The effect may
 * still be loading, so the entity has either an item in the scene's `ParticleEffectContainer` or a
 * pending load component that holds an `EffectLoadState` packed into four vectors. `SetEffect`
 * chooses between the two, and `OnParticleEffectLoaded` later builds the item from the packed
 * state. The playback and parameter setters go to the item if there is one and otherwise edit the
 * pending state, so they must come after `SetEffect`. `Think` handles removal after play and the
 * emitter velocity derived from motion.
 */
#include "Engine/Entity/EffectEntity.h"

#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Core/Text/TextTime.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/ParticleEffectContainer.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/Scene.h"

DURN_RTTI_CLASS_RECYCLED(EffectEntity, EngineEntity, "EffectEntity");

namespace {
bool Is(StringView a, const char* b) { return a == StringView(b); }

void WorldRows(const Transform& t, Vec4 out[4]) {
  const Matrix4 m = t.ToMatrixWithScale();
  for (u32 r = 0; r < 4; ++r) out[r] = Vec4(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
}

// Id 0 stands for no name and gives an empty text, without asking the name table.
StringView NameOf(u32 id) { return id ? StringView(NameTable::GetText(id), NameTable::GetLength(id)) : StringView(""); }

EffectEntity* Self(EngineEntity* e) { return static_cast<EffectEntity*>(e); }

// Attribute rows hand out the address of the member itself, while action rows call the same public
// methods as the script functions below.
const PropertyRow kEffectRows[] = {
    {"isPlayed", PropertyRow::kLevelAttribute, nullptr, "m_startupPlay",
     [](EngineEntity* self) -> void* { return &Self(self)->m_startupPlay; }, PropertyKind::Bool},
    {"env_scale", PropertyRow::kLevelAttribute, nullptr, "m_envScale",
     [](EngineEntity* self) -> void* { return &Self(self)->m_envScale; }, PropertyKind::Float},
    {"Start", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { Self(self)->Start(false); },
     "ActionStart"},
    {"StartKillAfterPlay", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { Self(self)->Start(true); }, "ActionStartKillAfterPlay"},
    {"Stop", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { Self(self)->Stop(); },
     "ActionStop"},
    {"StopImmediately", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { Self(self)->StopImmediately(); }, "ActionStopImmediately"},
    {"Restart", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) { Self(self)->Restart(false); }, "ActionRestart"},
    {"Pause", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { Self(self)->Pause(); },
     "ActionPause"},
    {"Toggle", PropertyRow::kActionRow,
     [](EngineEntity* self, const ActionCallContext&) {
       EffectEntity* e = Self(self);
       // A pending load that is set to play counts as playing, so toggling during the load stops
       // it. `Start(false)` also clears an earlier request to remove the entity after play.
       if (e->IsPlaying())
         e->Stop();
       else
         e->Start(false);
     },
     "ActionToggle"},
};

// ---- script methods ----
EffectEntity* ScriptSelf(ScriptMethodArgs& a) {
  // Argument 0 is the entity the method is called on. The result can be null, which the methods
  // below test before they use it.
  return static_cast<EffectEntity*>(a.GetObject(0, EffectEntity::s_class));
}
void IsPlayingMethod(ScriptMethodArgs& a) {
  if (EffectEntity* e = ScriptSelf(a)) a.PushBool(e->IsPlaying());
}
void StartMethod(ScriptMethodArgs& a) {
  EffectEntity* e = ScriptSelf(a);
  const bool kill = a.GetBool(1);
  if (e) e->Start(kill);
}
void RestartMethod(ScriptMethodArgs& a) {
  EffectEntity* e = ScriptSelf(a);
  const bool kill = a.GetBool(1);
  if (e) e->Restart(kill);
}
void StopMethod(ScriptMethodArgs& a) {
  if (EffectEntity* e = ScriptSelf(a)) e->Stop();
}
void StopAndKillMethod(ScriptMethodArgs& a) {
  if (EffectEntity* e = ScriptSelf(a)) e->StopAndKill(0.0f);
}
void SetUserParamMethod(ScriptMethodArgs& a) {
  EffectEntity* e = ScriptSelf(a);
  const f32 index = a.GetFloat(1);
  const f32 value = a.GetFloat(2);
  // The range is tested on the float, before the cast: a negative value or NaN fails here, where
  // converting it to unsigned would be undefined. An index of 3.7 passes and becomes 3.
  if (e && index >= 0.0f && index < 4.0f) e->SetUserParam(static_cast<u32>(index), value);
}
const ScriptMethodDesc kEffectMethods[] = {{"IsPlaying", &IsPlayingMethod},
                                           {"Start", &StartMethod},
                                           {"Restart", &RestartMethod},
                                           {"Stop", &StopMethod},
                                           {"StopAndKill", &StopAndKillMethod},
                                           {"SetUserParam", &SetUserParamMethod},
                                           {nullptr, nullptr}};
ScriptMethodRegistration s_effectMethods(&EffectEntity::s_class, kEffectMethods);
}  // namespace

const PropertyTable EffectEntity::s_properties = {kEffectRows, sizeof kEffectRows / sizeof kEffectRows[0], nullptr};

// ---- the pending state in a load record ----

void EffectLoadState::ToParams(Vec4 out[4]) const {
  out[0] = Vec4(params[0], params[1], params[2], params[3]);
  out[1] = colour;
  out[2] = emitterVelocity;
  // The small whole numbers survive the trip through floats exactly. A timer of 2.5, play state 2,
  // static behaviour 0 and both flags set pack into (2.5, 2, 0, 3).
  out[3] = Vec4(killTimer, static_cast<f32>(playState), static_cast<f32>(staticBehavior),
                static_cast<f32>((killAfterPlay ? 1 : 0) | (autoEmitterVelocity ? 2 : 0)));
}

// Must mirror `ToParams` component by component, since pending edits unpack and repack the whole
// state. Null input gives the default state.
EffectLoadState EffectLoadState::FromParams(const Vec4* in) {
  EffectLoadState s;
  if (!in) return s;
  s.params[0] = in[0].x;
  s.params[1] = in[0].y;
  s.params[2] = in[0].z;
  s.params[3] = in[0].w;
  s.colour = in[1];
  s.emitterVelocity = in[2];
  s.killTimer = in[3].x;
  s.playState = static_cast<u8>(in[3].y);
  s.staticBehavior = static_cast<u8>(in[3].z);
  // A packed 3 sets both flags, 2 only the automatic emitter velocity, and 1 only the removal
  // after play.
  const u32 flags = static_cast<u32>(in[3].w);
  s.killAfterPlay = (flags & 1) != 0;
  s.autoEmitterVelocity = (flags & 2) != 0;
  return s;
}

// ==== EffectEntity ====

EffectEntity::~EffectEntity() {
  // `Items` checks scene, kind and handle first, so an entity that never got an item, or lost its
  // scene, removes nothing.
  if (ParticleEffectContainer* c = Items()) c->RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
}

// The one gate to the live item: null without a scene, for a handle of another kind, or for one
// the container no longer accepts. The kind is compared first because the container should only be
// asked about its own handles.
ParticleEffectContainer* EffectEntity::Items() const {
  Scene* scene = GetScene();
  if (!scene || SceneItemKind(m_sceneItem) != SCENE_KIND_PARTICLE_EFFECTS) return nullptr;
  ParticleEffectContainer& c = scene->ParticleEffects();
  return c.IsValidHandle(m_sceneItem) ? &c : nullptr;
}

ParticleEffectLoadComponent* EffectEntity::Pending() const {
  return FindEngineComponent<ParticleEffectLoadComponent>(this);
}

// Unpacks the pending state, lets `fn` change it and packs it back into the load component, where
// it waits for the item. Returns false when no load is pending; `fn` has then not run.
template <class Fn>
bool EffectEntity::EditPending(Fn&& fn) {
  ParticleEffectLoadComponent* r = Pending();
  if (!r) return false;
  EffectLoadState s = EffectLoadState::FromParams(r->params);
  fn(s);
  s.ToParams(r->params);
  return true;
}

// The entity's own name wins, then the name of the shown or loading effect, then a fixed text.
StringView EffectEntity::GetNameVirtual() const {
  if (m_name) return GetName();
  if (const u32 id = GetEffectId()) return NameOf(id);
  return StringView("EffectEntity w/o effect");
}

// Returns the effect only when it can be shown at once, and the caller must then release it. Null
// means that a load was started, that the id is 0, or that the library has no such effect.
ParticleEffect* RequestEntityEffect(EngineEntity* entity, u32 effectId, const EffectLoadState& state) {
  // An earlier pending load goes first, so that its state cannot be mistaken for the new
  // request's. The type id is compared with `kUnregistered` before it is used to query the entity
  // or the world.
  if (EntityWorld* w = entity->World())
    if (ParticleEffectLoadComponent::s_typeId != ComponentKind::kUnregistered &&
        entity->HasComponent(ParticleEffectLoadComponent::s_typeId))
      if (ComponentStorage* s = w->Storage(ParticleEffectLoadComponent::s_typeId)) s->Remove(entity);
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  ParticleEffect* effect = lib && effectId ? lib->GetEffect(effectId) : nullptr;
  if (!effect || effect->IsLoaded()) return effect;
  // The old item, if any, keeps taking requests until the new effect has loaded.
  Vec4 params[4];
  state.ToParams(params);
  BeginParticleEffectLoad(entity, effect, params);
  // The reference from `GetEffect` is given back only after the load has been started with the
  // effect.
  lib->Release(effect);
  return nullptr;
}

// Falls back to the library's substitute when the effect is null or not loaded; still null when
// there is no library or no substitute.
ParticleEffect* ShownEffect(ParticleEffect* effect) {
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  return effect && effect->IsLoaded() ? effect : (lib ? lib->Fallback() : nullptr);
}

void EffectEntity::SetEffect(u32 effectId) {
  m_requestedEffect = effectId;
  EffectLoadState state;
  // Play states: 0 stopped, 1 paused, 2 playing. A new effect thus starts by itself only when
  // `m_startupPlay` is set.
  state.playState = m_startupPlay ? 2 : 0;
  if (ParticleEffect* effect = RequestEntityEffect(this, effectId, state)) {
    CreateSceneItem(effect, state);
    ParticlesLibrary::Get()->Release(effect);
  }
}

// The second way to an item, taken when the effect was not yet loaded in `SetEffect`. The vectors
// carry the setters' edits made in the meantime.
void EffectEntity::OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) {
  CreateSceneItem(effect, EffectLoadState::FromParams(params));
}

// Replaces the entity's item with one for the effect, or for its substitute, and brings it to the
// given state. Without a scene nothing changes; without an effect to show the old item still goes.
void EffectEntity::CreateSceneItem(ParticleEffect* effect, const EffectLoadState& state) {
  Scene* scene = GetScene();
  if (!scene) return;
  ParticleEffectContainer& c = scene->ParticleEffects();
  if (Items()) c.RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
  ParticlesLibrary* lib = ParticlesLibrary::Get();
  ParticleEffect* e = ShownEffect(effect);
  if (!e) return;
  // The substitute comes from `ShownEffect` without a reference of its own, so one is held here
  // until the end of the method, past the last use of `e`.
  if (lib) lib->AddRef(e);
  ParticleEffectItemDesc desc;
  desc.userFlags = m_extraLayerMask | m_layerMask;
  desc.lodClass = static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  WorldRows(m_transform, desc.transform);
  const SceneItemHandle h = c.AllocateOrGrow();
  c.AddItem(h, desc, e);
  m_sceneItem = h;
  // A hide request made before the item existed is only in the entity's flags and has to be
  // applied now.
  if (m_sceneFlags & ENTITY_SCENE_HIDDEN) c.SetHidden(h, true);
  c.SetScale(h, m_transform.scale.y * m_envScale);
  // Works through `Items`, so it must follow the assignment of `m_sceneItem`.
  ApplyEnvScale();
  if (state.playState == 1)
    c.Stop(h, PARTICLE_STOP_PAUSE);
  else if (state.playState == 2)
    c.Play(h);
  else
    c.Stop(h, PARTICLE_STOP_KILL);
  // 1 forces static behaviour on and 2 forces it off; with 0 it follows the effect, so a looped
  // one becomes static.
  c.SetStaticBehavior(h, state.staticBehavior == 1 ? true : state.staticBehavior == 2 ? false : e->IsLooped());
  c.SetColor(h, Vec3(state.colour.x, state.colour.y, state.colour.z));
  for (u32 i = 0; i < 4; ++i) c.SetParam(h, i, state.params[i]);
  c.SetVelocity(h, state.emitterVelocity);
  m_autoEmitterVelocity = state.autoEmitterVelocity;
  // The velocity measurement starts at the current place. With an old point left here, the first
  // think would report a jump.
  m_lastPosition = Vec4(m_transform.position, 0.0f);
  m_killAfterPlay = state.killAfterPlay;
  m_killTimer = state.killTimer;
  UpdateThink();
  if (lib) lib->Release(e);
}

// The live item is asked first, so while a replacement loads this still names the old effect.
u32 EffectEntity::GetEffectId() const {
  if (ParticleEffectContainer* c = Items()) return c->GetEffectId(m_sceneItem);
  if (ParticleEffectLoadComponent* r = Pending()) return r->effect ? r->effect->name : 0;
  return 0;
}

bool EffectEntity::HasEffect() const {
  return Items() != nullptr || (ParticleEffectLoadComponent::s_typeId != ComponentKind::kUnregistered &&
                                HasComponent(ParticleEffectLoadComponent::s_typeId));
}

void EffectEntity::Play() {
  if (ParticleEffectContainer* c = Items())
    c->Play(m_sceneItem);
  else
    EditPending([](EffectLoadState& s) { s.playState = 2; });
}

void EffectEntity::Pause() {
  if (ParticleEffectContainer* c = Items())
    c->Stop(m_sceneItem, PARTICLE_STOP_PAUSE);
  else
    EditPending([](EffectLoadState& s) { s.playState = 1; });
}

// A live item is told to play out, while `StopImmediately` kills it. During a load there is
// nothing to play out, so both just record state 0.
void EffectEntity::Stop() {
  if (ParticleEffectContainer* c = Items())
    c->Stop(m_sceneItem, PARTICLE_STOP_PLAY_OUT);
  else
    EditPending([](EffectLoadState& s) { s.playState = 0; });
}

void EffectEntity::StopImmediately() {
  if (ParticleEffectContainer* c = Items())
    c->Stop(m_sceneItem, PARTICLE_STOP_KILL);
  else
    EditPending([](EffectLoadState& s) { s.playState = 0; });
}

// A load that is set to play counts as playing although nothing is visible yet.
bool EffectEntity::IsPlaying() const {
  if (ParticleEffectContainer* c = Items()) return c->IsPlaying(m_sceneItem);
  if (ParticleEffectLoadComponent* r = Pending()) return EffectLoadState::FromParams(r->params).playState == 2;
  return false;
}

// With an item the request is kept in the entity for `Think`, and with a pending load in its
// state. Zero seconds means no time limit. Callers must expect that the entity may be removed
// within this call.
void EffectEntity::SetKillAfterPlay(bool kill, f32 seconds) {
  if (Items()) {
    m_killTimer = seconds;
    m_killAfterPlay = kill;
    UpdateThink();
    return;
  }
  if (EditPending([&](EffectLoadState& s) {
        s.killTimer = seconds;
        s.killAfterPlay = kill;
      }))
    return;
  // Neither an item nor a load: an effect that could never end would live for ever.
  if (kill) Remove();
}

// The result tells whether there is an item, even when `camera` is null. A pending load does not
// remember the camera, so the caller has to bind again once the item exists.
bool EffectEntity::BindToCamera(const void* camera) {
  ParticleEffectContainer* c = Items();
  if (c && camera) c->SetCamera(m_sceneItem, camera);
  return c != nullptr;
}

// Lets a live effect play out and then removes the entity, after `seconds` at the latest when that
// is above zero. An entity that is still loading, or whose container is being cleared, is removed
// at once.
void EffectEntity::StopAndKill(f32 seconds) {
  if (IsRemoved()) return;
  if (Items() && !(World() && World()->Container().IsClearing())) {
    Stop();
    SetKillAfterPlay(true, seconds);
    return;
  }
  Remove();
}

void EffectEntity::SetUserParam(u32 index, f32 value) {
  // Both the item and the pending state hold four parameters; a larger index would write past the
  // pending array.
  if (index >= 4) return;
  if (ParticleEffectContainer* c = Items())
    c->SetParam(m_sceneItem, index, value);
  else
    EditPending([&](EffectLoadState& s) { s.params[index] = value; });
}

f32 EffectEntity::GetFirstUserParam() const {
  if (ParticleEffectContainer* c = Items()) return c->Item(m_sceneItem).params[0];
  if (ParticleEffectLoadComponent* r = Pending()) return EffectLoadState::FromParams(r->params).params[0];
  return 1.0f;
}

void EffectEntity::SetColor(const Vec4& rgba) {
  if (ParticleEffectContainer* c = Items())
    c->SetColor(m_sceneItem, Vec3(rgba.x, rgba.y, rgba.z));
  else
    EditPending([&](EffectLoadState& s) { s.colour = rgba; });
}

void EffectEntity::SetEmitterParams(const Vec4& velocity) {
  if (ParticleEffectContainer* c = Items()) {
    // A velocity set by hand ends the automatic one, as the next think would overwrite it.
    // Thinking is then needed only for the removal after play.
    m_autoEmitterVelocity = false;
    c->SetVelocity(m_sceneItem, velocity);
    SetThinkEnabled(m_killAfterPlay);
    return;
  }
  EditPending([&](EffectLoadState& s) {
    s.autoEmitterVelocity = false;
    s.emitterVelocity = velocity;
  });
}

void EffectEntity::ForceStaticBehavior() {
  if (ParticleEffectContainer* c = Items())
    c->SetStaticBehavior(m_sceneItem, true);
  else
    EditPending([](EffectLoadState& s) { s.staticBehavior = 1; });
}

// The bounds take only the environment scale, the item takes it times the entity's y scale. With
// an environment scale of 1.5 and a y scale of 2, a lower bound of -2 becomes -3 and the item's
// scale is 3. Without an item nothing happens, and `CreateSceneItem` calls this again.
void EffectEntity::ApplyEnvScale() {
  ParticleEffectContainer* c = Items();
  if (!c) return;
  Vec4 lo, hi;
  c->GetLocalBounds(m_sceneItem, lo, hi);
  m_localBoundsMin = Vec3(lo.x, lo.y, lo.z) * m_envScale;
  m_localBoundsMax = Vec3(hi.x, hi.y, hi.z) * m_envScale;
  c->SetScale(m_sceneItem, m_envScale * m_transform.scale.y);
}

void EffectEntity::Start(bool killAfterPlay) {
  Play();
  // Zero seconds sets no limit, so the entity waits for its effect to end. Passing false also
  // cancels an earlier removal request and its timer.
  SetKillAfterPlay(killAfterPlay, 0.0f);
}

// Unlike `Start`, kills the running effect before it plays again. During a load the two steps
// merely leave the pending state at 2.
void EffectEntity::Restart(bool killAfterPlay) {
  StopImmediately();
  Play();
  SetKillAfterPlay(killAfterPlay, 0.0f);
}

void EffectEntity::ApplyHidden(bool hidden) {
  // An unchanged state is not sent to the container again. A change is kept in the flag even
  // without an item.
  if (((m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0) == hidden) return;
  m_sceneFlags = static_cast<u8>(hidden ? (m_sceneFlags | ENTITY_SCENE_HIDDEN) : (m_sceneFlags & ~ENTITY_SCENE_HIDDEN));
  if (ParticleEffectContainer* c = Items()) c->SetHidden(m_sceneItem, hidden);
}

void EffectEntity::SetOpacity(f32 opacity) {
  EngineEntity::SetOpacity(opacity);
  // The negated comparison also catches NaN, which becomes 0 instead of passing through both
  // tests.
  const f32 o = !(opacity > 0.0f) ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
  // The cube makes low opacities fade faster: 0.5 gives an alpha of 0.125.
  const f32 alpha = o * o * o;
  if (ParticleEffectContainer* c = Items())
    c->SetAlpha(m_sceneItem, alpha);
  else
    EditPending([&](EffectLoadState& s) { s.colour.w = alpha; });
}

void EffectEntity::Think() {
  ParticleEffectContainer* c = Items();
  const bool playing = c && c->IsPlaying(m_sceneItem);
  const bool hasParticles = c && c->HasParticles(m_sceneItem);
  const f32 dt = g_FrameTimer.gameDelta;
  if (m_killAfterPlay) {
    bool expired = false;
    // Only a timer above zero counts down, so 0 never expires. A timer of 0.05 with steps of 0.02
    // goes to 0.03, 0.01 and -0.01, and expires in the third think.
    if (m_killTimer > 0.0f) {
      m_killTimer -= dt;
      expired = m_killTimer <= 0.0f;
    }
    if (!playing) {
      Scene* scene = GetScene();
      // Once playback has ended, leftover particles keep the entity only while the scene reports
      // the item as visible. Without an item both flags are false and the entity goes at once.
      if (!hasParticles || !scene || !scene->IsItemVisible(m_sceneItem)) {
        Remove();
        return;
      }
    }
    // Reached while the effect still plays or its last particles are visible: the time limit ends
    // the entity regardless.
    if (expired) {
      Remove();
      return;
    }
  }
  if (m_autoEmitterVelocity) {
    // A zero delta would divide by zero, so 1 is used instead. Moving 0.5 units in a step of 0.025
    // gives a velocity of 20.
    const f32 step = dt > 0.0f ? dt : 1.0f;
    const Vec4 position(m_transform.position, 0.0f);
    const Vec4 v((position.x - m_lastPosition.x) / step, (position.y - m_lastPosition.y) / step,
                 (position.z - m_lastPosition.z) / step, (position.w - m_lastPosition.w) / step);
    m_lastPosition = position;
    if (c) c->SetVelocity(m_sceneItem, v);
  }
}

void EffectEntity::OnTransformChanged(bool moved, const Transform& transform) {
  // A placement (the entity jumped) starts the velocity afresh; motion keeps the think's last point.
  if (!moved)
    m_lastPosition = Vec4(m_transform.position, 0.0f);
  else if (!IsThinkEnabled())
    m_lastPosition = Vec4(transform.position, 0.0f);
  ParticleEffectContainer* c = Items();
  if (!c) return;
  // The environment scale is not part of the transform, so the rows below do not carry it and it
  // is passed as the item's scale.
  c->SetScale(m_sceneItem, m_transform.scale.y * m_envScale);
  Vec4 rows[4];
  WorldRows(m_transform, rows);
  // Travelling carries every particle along; a jump leaves those that do not follow their owner.
  if (moved)
    c->SetTransform(m_sceneItem, rows);
  else
    c->Teleport(m_sceneItem, rows);
}

bool EffectEntity::SetAttribute(StringView name, StringView text) {
  if (Is(name, "effect")) {
    if (!text.len) return false;
    SetEffect(NameTable::Intern(text));
    return true;
  }
  if (Is(name, "isPlayed")) {
    char buffer[64];
    // `text` has a length but need not end in a zero, which `ParseBool` gets no length to replace.
    // At most 63 characters are copied, leaving room for the terminator.
    const u32 n = text.len < sizeof buffer - 1 ? text.len : static_cast<u32>(sizeof buffer - 1);
    if (n) std::memcpy(buffer, text.ptr, n);
    buffer[n] = '\0';
    m_startupPlay = ParseBool(buffer);
    if (Items()) {
      if (m_startupPlay)
        Play();
      else
        StopImmediately();
    }
    return true;
  }
  if (Is(name, "env_scale")) {
    m_envScale = static_cast<f32>(ParseDouble(text));
    ApplyEnvScale();
    return EngineEntity::SetAttribute(name, text);
  }
  return EngineEntity::SetAttribute(name, text);
}

bool EffectEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (Is(name, "effect")) {
    value.SetText(NameOf(GetEffectId()));
    return true;
  }
  return EngineEntity::GetAttribute(name, value);
}

// Chooses the effect: the definition's name is the default, and an `Effect` attribute in the XML
// replaces it unless it is "@", which `Save` writes for the definition's own effect. Without a
// name the entity stays without an effect.
void EffectEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  EngineEntity::Spawn(transform, defTable, xmlNode);
  const XmlNode* element = xmlNode && !xmlNode->IsNull() ? xmlNode : nullptr;
  const char* name = nullptr;
  if (defTable) defTable->GetString("effect", name);
  if (element && element->HasAttribute("Effect")) {
    const char* v = element->GetAttribute("Effect");
    if (v && std::strcmp(v, "@") != 0) name = v;
  }
  if (!name || !name[0]) return;
  SetEffect(NameTable::Intern(StringView(name)));
  if (element) {
    // An effect that was already loaded has its item by now; otherwise state 0 makes
    // `CreateSceneItem` take the same choice from the effect's looping.
    if (ParticleEffectContainer* c = Items()) {
      const ParticleEffect* e = c->Item(m_sceneItem).effect;
      c->SetStaticBehavior(m_sceneItem, e && e->IsLooped());
    } else {
      EditPending([](EffectLoadState& s) { s.staticBehavior = 0; });
    }
  } else {
    bool staticBehaviour = false;
    if (defTable) defTable->GetBool("static_behavior", staticBehaviour);
    if (ParticleEffectContainer* c = Items())
      c->SetStaticBehavior(m_sceneItem, staticBehaviour);
    else if (staticBehaviour)
      EditPending([](EffectLoadState& s) { s.staticBehavior = 1; });
  }
  if (!m_startupPlay) StopImmediately();
}

void EffectEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  EngineEntity::Save(xmlNode, transformOmitted);
  if (!xmlNode) return;
  // A pending effect counts too, so saving during a load does not lose the name.
  const StringView current = NameOf(GetEffectId());
  char own[kMaxPath + 1] = {};
  const char* defEffect = nullptr;
  if (m_def && m_def->scriptTable) m_def->scriptTable->GetString("effect", defEffect);
  if (defEffect) {
    std::strncpy(own, defEffect, kMaxPath);
    // The names are compared byte for byte below, so a definition's "fx\fire" first becomes
    // "fx/fire".
    for (char* p = own; *p; ++p)
      if (*p == '\\') *p = '/';
  }
  // Also true when neither the entity nor its definition has an effect: both texts are empty and
  // "@" is written.
  const bool same = current.len == std::strlen(own) && std::memcmp(current.ptr, own, current.len) == 0;
  if (same) {
    xmlNode->SetAttribute("Effect", "@");
  } else {
    char text[kMaxPath + 1] = {};
    // The buffer is zeroed and one byte longer than the limit, so a cut name still ends in a zero.
    const u32 n = current.len < kMaxPath ? current.len : kMaxPath;
    if (n) std::memcpy(text, current.ptr, n);
    xmlNode->SetAttribute("Effect", text);
  }
}

// ---- creation ----

EffectEntity* EffectEntity::FromHandle(EntityHandle handle) { return FromEntity(EntityIdTable::Get(handle)); }

// Null for a null, removed or differently typed entity, so the cast is made only after the class
// check.
EffectEntity* EffectEntity::FromEntity(EngineEntity* e) {
  return e && !e->IsRemoved() && e->IsA(s_class) ? static_cast<EffectEntity*>(e) : nullptr;
}

// Makes the bare entity, without an effect. Returns null when the definition table or its
// "EffectEntity" entry is missing, and callers also test the result of the creation itself.
EffectEntity* EffectEntity::Create(EntityWorld& world, u32 layerMask, const Transform& transform) {
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView("EffectEntity"))) : nullptr;
  if (!def) return nullptr;
  return static_cast<EffectEntity*>(world.Container().CreateEntity(def, EffectEntity::s_class, Guid(), 0, layerMask,
                                                                   nullptr, transform, 0, nullptr, false));
}

EffectEntity* EffectEntity::Spawn(u32 effectId, EntityWorld& world, u32 layerMask, bool killAfterPlay,
                                  EngineEntity* parent, i32 bone) {
  if (!effectId) return nullptr;
  EffectEntity* e = Create(world, layerMask, Transform::Identity());
  if (!e) return nullptr;
  // Attached first: it starts at the bone, also when it has played out at once.
  if (parent) parent->AttachChild(e, bone);
  e->SetEffect(effectId);
  // Plays whatever `m_startupPlay` says, on the item or in the pending state that `SetEffect` has
  // just made.
  e->Play();
  // If the effect is unknown there is neither item nor load, so with `killAfterPlay` the returned
  // entity is already removed.
  e->SetKillAfterPlay(killAfterPlay, 0.0f);
  return e;
}

EffectEntity* EffectEntity::SpawnWithParams(u32 effectId, EntityWorld& world, u32 layerMask, const Matrix4& matrix,
                                            const Vec4& velocity, const Vec4& colour, f32 p0, f32 p1, f32 p2, f32 p3,
                                            i32 fadeGroup) {
  if (!effectId) return nullptr;
  EffectEntity* e = Create(world, layerMask, Transform::Decompose(matrix));
  if (!e) return nullptr;
  e->SetEffect(effectId);
  // This and the following setters need the item or the pending load from `SetEffect`; called
  // before it, their values would be lost.
  e->SetEmitterParams(velocity);
  e->SetColor(colour);
  const f32 p[4] = {p0, p1, p2, p3};
  for (u32 i = 0; i < 4; ++i) e->SetUserParam(i, p[i]);
  e->SetFadeGroup(fadeGroup);
  e->Play();
  // Such an entity is always set to end with its effect, so callers should not count on it staying
  // alive.
  e->SetKillAfterPlay(true, 0.0f);
  return e;
}
