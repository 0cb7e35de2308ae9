/*
 * Chooses what is laid over the view at the camera's position and keeps the matching effect
 * entities, remap texture and mutator alive from one frame to the next. The environment pass
 * collects candidates in one choice record, where a later source overwrites an earlier one, and
 * then applies the result. The car pass follows and may replace the remap texture, which is why a
 * texture given up is parked before it is released. Effects are held by handle and looked up anew
 * at each use, so one that died elsewhere is simply made again. Outside systems are reached
 * through the shared hook table, whose entries are tested before use.
 */
#include "Game/WorldEntities/ViewEffects.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/RendererVariables.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/WarningVolume.h"

namespace {

ViewEffectsHooks g_hooks;
bool g_preloaded = false;

// Effect names compare with backslashes read as slashes, over at most 260 characters (a path).
bool SameEffectName(u32 a, u32 b) {
  if (a == b) return true;
  const char* x = NameTable::GetText(a);
  const char* y = NameTable::GetText(b);
  if (!x || !y) return false;
  for (u32 i = 0; i < 260; ++i) {
    const char cx = x[i] == '\\' ? '/' : x[i];
    const char cy = y[i] == '\\' ? '/' : y[i];
    if (cx != cy) return false;
    if (!cx) return true;
  }
  return true;
}

u32 CarScreenEffectId(u32 row) {
  // Zero marks a name not interned yet, so each row's name is interned on its first use; the row
  // must be below kCarScreenEffectRows.
  static u32 ids[kCarScreenEffectRows] = {};
  if (!ids[row]) ids[row] = NameTable::Intern(StringView(CarScreenEffectName(row)));
  return ids[row];
}

i32 CvarInt(const char* name, i32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  return v->Type() == CVAR_FLOAT ? static_cast<i32>(v->Float()) : v->Int();
}

// A colour variable as the HUD takes it: a float one converted to an integer, others as stored.
u32 HudColour(CVar& v) {
  switch (v.Type()) {
    // Goes through a signed integer because converting a negative float straight to unsigned is
    // undefined in C++: -1.0 becomes -1 and then 0xFFFFFFFF.
    case CVAR_FLOAT: return static_cast<u32>(static_cast<i32>(v.Float()));
    case CVAR_COLOR: return v.Color();
    default: return static_cast<u32>(v.Int());
  }
}

EngineEntity* LocalPlayerEntity() {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  return slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
}

const void* ActiveCamera() { return g_hooks.activeCamera ? g_hooks.activeCamera() : nullptr; }
bool ViewFrozen() { return g_hooks.viewFrozen && g_hooks.viewFrozen(); }

void PlaceAtCamera(EffectEntity* fx, const Transform& at) {
  if (fx->BindToCamera(ActiveCamera())) fx->SetTransform(at);
}

EffectEntity* MakeRunningEffect(EntityWorld& world, u32 effect) {
  EffectEntity* fx = EffectEntity::Create(world, 3, Transform::Identity());
  if (!fx) return nullptr;
  fx->SetEffect(effect);
  fx->Play();
  fx->SetEmitting(false, 0.0f);
  return fx;
}

// A rotation whose forward axis is `axis`, with (0, 1, 0) as up, or (1, 0, 0) when the axis is
// within 0.01 of vertical.
Quat FacingAxis(const Vec3& axis) {
  const Vec3 forward = axis.Normalized();
  // An up vector parallel to the axis would make the cross product zero and leave no right axis to
  // normalize. For the axis (0, 0, -1), up stays (0, 1, 0) and right becomes (-1, 0, 0).
  const Vec3 up = std::fabs(std::fabs(forward.y) - 1.0f) < 0.01f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  const Vec3 right = Cross(up, forward).Normalized();
  return Quat::FromRows(right, Cross(forward, right), forward);
}

// Zero means none in the name fields, so a default record asks for nothing.
struct EnvironmentChoice {
  u32 zoneEffect = 0;
  Transform zoneAt;
  u32 remap = 0;
  f32 remapStrength = 0.0f;
  u32 mutator = 0;
};

void ChooseSuddenDeath(const EntityWorld& world, const Vec3& p, EnvironmentChoice& c) {
  const u32 mask = g_hooks.entityModeMask ? g_hooks.entityModeMask() : 0xFFFFFFFFu;
  const SuddenDeathAreaView* areas = nullptr;
  const u32 n = g_hooks.suddenDeathAreas ? g_hooks.suddenDeathAreas(&world, &areas) : 0;
  for (u32 i = 0; i < n; ++i) {
    const SuddenDeathAreaView& a = areas[i];
    if (!(a.modeBits & mask)) continue;
    const Vec3 axis = a.rotation.Rotate(Vec3(0, 0, -1));
    // Signed distance from the plane along its axis, negative once the camera is behind it. For an
    // unrotated area at the origin with remap distance 20, a camera at (0, 0, -5) gives 5 and gets
    // the remap alone; at (0, 0, 5) it gives -5 and also gets the mutator and the storm.
    const f32 r = Dot(axis, p - a.position);
    if (!(a.remapDistance > r)) continue;
    c.remap = a.remapTexture;
    c.remapStrength = SuddenDeathRemapStrength(r, a.remapDistance);
    if (r < 0.0f) {
      c.mutator = a.envMutator;
      if (a.stormEffect) {
        c.zoneEffect = a.stormEffect;
        c.zoneAt = Transform::Identity();
        c.zoneAt.SetPositionAndRotation(p, FacingAxis(axis));
      }
    }
    // The first plane area in range decides. The round areas below are all visited, so a later one
    // overwrites an earlier one and the plane's choice.
    break;
  }
  const RoundSuddenDeathAreaView* rounds = nullptr;
  const u32 m = g_hooks.roundSuddenDeathAreas ? g_hooks.roundSuddenDeathAreas(&world, &rounds) : 0;
  for (u32 i = 0; i < m; ++i) {
    const RoundSuddenDeathAreaView& a = rounds[i];
    if (!(a.modeBits & mask)) continue;
    Vec3 out(p.x - a.centre.x, 0.0f, p.z - a.centre.z);
    // Distance left to the rim, ignoring height: with radius 100, a camera 90 away from the centre
    // gives 10 and one 110 away gives -10. The remap starts inside the rim, the storm outside it.
    const f32 d = a.radius - out.Length();
    if (d < a.remapDistance) {
      c.remap = a.remapTexture;
      c.remapStrength = SuddenDeathRemapStrength(d, a.remapDistance);
    }
    if (d < 0.0f && a.stormEffect) {
      c.zoneEffect = a.stormEffect;
      c.zoneAt = Transform::Identity();
      c.zoneAt.SetPositionAndRotation(p, FacingAxis(out.LengthSq() > 0.0f ? out : Vec3(0, 0, -1)));
    }
    // A positive offset brings the mutator in before the rim: with radius 100 and offset 15 it
    // starts beyond 85 from the centre. An area without a mutator leaves the earlier choice alone.
    if (a.envMutator && d < a.envMutatorOffset) c.mutator = a.envMutator;
  }
}

}  // namespace

ViewEffectsHooks& ViewHooks() { return g_hooks; }

ViewEffects& GlobalViewEffects() {
  static ViewEffects s_effects;
  return s_effects;
}

// Gives back textures only, and only while a texture manager exists; effect entities are left to
// their world, so Reset has to run first if they should stop.
ViewEffects::~ViewEffects() {
  ReleaseParkedRemap();
  if (m_remapTexture && TextureManager::Get()) TextureManager::Get()->Release(m_remapTexture);
}

void ViewEffects::Reset() {
  ReleaseEffectHandle(m_zoneEffect);
  ReleaseEffectHandle(m_ambientEffect);
  for (u32& slot : m_screenSlots) ReleaseEffectHandle(slot);
  // Clearing the remap parks the current texture instead of releasing it, so ReleaseParkedRemap
  // must come after this call.
  SetRemapTexture(0, 0.0f);
  ReleaseParkedRemap();
  m_mutator = 0;
  m_forceMask = 0;
  m_timedEffect = 0;
  m_carEffects = CarScreenEffects();
}

void ViewEffects::Update(EntityWorld& world, const Transform& camera, f32 dt) {
  // Must run before the car pass: it clears or replaces the remap texture, and the car's choice is
  // then laid on top.
  UpdateEnvironmentEffects(world, camera, dt);
  EffectZonesAt zones;
  if (g_hooks.zonesAt) g_hooks.zonesAt(&world, camera.position, &zones);
  SetScreenEffect(world, camera, 0, zones.screenEffect, -1.0f);
  UpdateCarScreenEffects(world, camera);
  ViewEffectsFigures& shown = GetViewEffectsFigures();
  ++shown.frames;
  if (m_zoneEffect != kNoEffect) ++shown.zoneEffectFrames;
  if (m_remapStrength > 0.0f && m_remapName) ++shown.remapFrames;
  // Slot 0 belongs to the effect zone and is not counted; slot 1 counts even when it shows the
  // mode's or the timed effect.
  if (m_screenSlots[1] != kNoEffect || m_screenSlots[2] != kNoEffect) ++shown.screenEffectFrames;
}

ViewEffectsFigures& GetViewEffectsFigures() {
  static ViewEffectsFigures figures;
  return figures;
}

void ViewEffects::SetView(ViewRenderSettings* view) {
  // Setting the same view again does nothing, so changed colour variables reach it only through
  // ApplyViewSettings.
  const bool changed = view != m_view;
  m_view = view;
  if (changed && view) ApplyViewSettings();
}

void ViewEffects::ApplyViewSettings() {
  if (m_view) ApplyHudColours(*m_view);
}

void ViewEffects::ApplyHudColours(ViewRenderSettings& settings) {
  const bool editor =
      g_hooks.levelIsHangar && g_hooks.levelIsHangar() && !(g_hooks.clientMode && g_hooks.clientMode() == 3);
  settings.hudColors[0] = 0xFFFFFFFFu;
  settings.hudColors[1] = HudColour(editor ? cl_hudColorCarEditorGreen : cl_hudColorAlly);
  settings.hudColors[2] = HudColour(cl_hudColorEnemy);
  settings.hudColors[3] = HudColour(cl_hudColorCarEditorOrange);
}

void ViewEffects::ReleaseEffectHandle(u32& handle) {
  if (EffectEntity* fx = EffectEntity::FromHandle(handle)) fx->StopAndKill(0.0f);
  handle = kNoEffect;
}

void ViewEffects::SetScreenEffect(EntityWorld& world, const Transform& camera, u32 slot, u32 effectId, f32 strength) {
  CORE_CHECK(slot < kScreenSlots);
  u32& handle = m_screenSlots[slot];
  EffectEntity* fx = EffectEntity::FromHandle(handle);
  // An id of 0 differs from the id of a running effect, so asking for no effect empties the slot
  // here and nothing is made below.
  if (fx && fx->RequestedEffect() != effectId) {
    ReleaseEffectHandle(handle);
    fx = nullptr;
  }
  if (!fx) handle = kNoEffect;
  if (!fx && effectId) {
    if (ParticlesLibrary* library = ParticlesLibrary::Get()) {
      // The effect is fetched only to check that it loops and is given back at once; one that is
      // not loaded yet is not reported.
      if (ParticleEffect* effect = library->GetEffect(effectId)) {
        // A one-shot effect would end while the state it shows lasts; it is still shown.
        if (effect->IsLoaded() && !effect->IsLooped())
          CORE_LOG(LOG_ERROR, "Screen effect '%s' is not looped.", NameTable::GetText(effectId));
        library->Release(effect);
      }
    }
    fx = MakeRunningEffect(world, effectId);
    if (fx) handle = fx->Handle();
  }
  // Without a camera binding the effect stays in its slot but gets neither strength nor position
  // this frame.
  if (!fx || !fx->BindToCamera(ActiveCamera())) return;
  if (strength >= 0.0f) fx->SetUserParam(0, ScreenEffectParameter(strength, 0.0f));
  fx->SetTransform(camera);
}

void ViewEffects::UpdateCarScreenEffects(EntityWorld& world, const Transform& camera) {
  if (CvarInt("Game.Car.ScreenEffects.Debug", 0) != 0) {
    const char* labels[kCarScreenEffectRows];
    for (u32 row = 0; row < kCarScreenEffectRows; ++row) labels[row] = CarScreenEffectName(row);
    u32 mask = m_forceMask;
    const bool open =
        !g_hooks.debugWindow || g_hooks.debugWindow("Car Screen Effects", labels, kCarScreenEffectRows, &mask);
    SetForceMask(mask);
    // Closing the window clears the variable, so it does not reopen on the next frame; the ticked
    // mask stays in force.
    if (!open)
      if (CVar* v = CVar::Find(StringView("Game.Car.ScreenEffects.Debug"))) v->SetString(StringView("0"));
  }

  EngineEntity* player = LocalPlayerEntity();
  CarViewState state;
  // The state is filled by the last test, so its fields count only when haveCar is true.
  const bool haveCar = player && IsCarEntity(player) && g_hooks.carState && g_hooks.carState(player, &state);
  f32 strength = -1.0f;
  const i32 row = m_carEffects.Update(haveCar ? &state.screen : nullptr, m_forceMask, strength);
  SetScreenEffect(world, camera, 2, row >= 0 ? CarScreenEffectId(static_cast<u32>(row)) : 0, strength);

  u32 own = 0;
  f32 ownStrength = -1.0f;
  // First match wins: the car's own effect, then the mode's unless the car is being removed, then
  // the timed one until its expiry. Only the car's own effect brings a strength.
  if (haveCar && state.ownScreenEffect) {
    own = state.ownScreenEffect;
    ownStrength = state.ownScreenEffectStrength;
  } else if (haveCar && !state.beingRemoved && g_hooks.modeScreenEffect && g_hooks.modeScreenEffect()) {
    own = g_hooks.modeScreenEffect();
  } else if (m_timedEffect && m_timedEffectExpiry > g_FrameTimer.gameTime) {
    own = m_timedEffect;
  }
  SetScreenEffect(world, camera, 1, own, ownStrength);

  // The car's texture replaces whatever the environment pass chose. If both name the same texture,
  // the environment's strength stays, for example 0.4 instead of 1.
  if (haveCar && state.remapTexture && state.remapTexture != m_remapName) SetRemapTexture(state.remapTexture, 1.0f);
}

void ViewEffects::ReleaseParkedRemap() {
  if (m_parkedRemap && TextureManager::Get()) TextureManager::Get()->Release(m_parkedRemap);
  m_parkedRemap = nullptr;
  m_parkedRemapName = 0;
}

void ViewEffects::SetRemapTexture(u32 name, f32 strength) {
  TextureManager* textures = TextureManager::Get();
  // Written as a negated comparison so that a NaN strength also counts as none.
  const bool none = !name || !(strength > 0.0f);
  if (none || name != m_remapName) {
    // The environment pass clears what the car pass sets again in the same frame: the texture given
    // up is parked until the next environment pass instead of being released and loaded anew.
    if (m_remapTexture) {
      // There is one parking place, so its previous occupant is released before the current
      // texture moves in.
      ReleaseParkedRemap();
      m_parkedRemap = m_remapTexture;
      m_parkedRemapName = m_remapName;
    }
    m_remapTexture = nullptr;
    m_remapName = 0;
    m_remapStrength = 0.0f;
  }
  if (none) return;
  if (!m_remapName) {
    // A car texture with no environment remap takes this path each frame: parked by the
    // environment pass, then taken back here without a new request.
    if (name == m_parkedRemapName) {
      m_remapTexture = m_parkedRemap;
      m_parkedRemap = nullptr;
      m_parkedRemapName = 0;
    } else {
      m_remapTexture = textures ? textures->Request(name) : nullptr;
    }
    m_remapName = name;
  }
  m_remapStrength = strength;
}

void ViewEffects::KeepEffect(EntityWorld& world, u32& handle, u32 effect) {
  EffectEntity* fx = EffectEntity::FromHandle(handle);
  // Two spellings of one path count as the same effect; otherwise a change of slashes would
  // restart it. If making a new effect fails, the handle stays empty and the next call tries
  // again.
  if (fx && SameEffectName(fx->RequestedEffect(), effect)) return;
  ReleaseEffectHandle(handle);
  if (EffectEntity* made = MakeRunningEffect(world, effect)) handle = made->Handle();
}

void ViewEffects::UpdateEnvironmentEffects(EntityWorld& world, const Transform& camera, f32) {
  // What is still parked was not asked for again since the last environment pass, so it can go
  // now.
  ReleaseParkedRemap();
  const Vec3 p = camera.position;
  const bool particles = Particles_RateFactorPreset.Int() >= 1;
  EffectZonesAt zones;
  if (g_hooks.zonesAt) g_hooks.zonesAt(&world, p, &zones);

  EnvironmentChoice c;
  if (particles) {
    c.zoneEffect = zones.randomZoneEffect ? zones.randomZoneEffect : zones.areaEffect;
    c.zoneAt = camera;
  }
  const i32 rulesState = g_hooks.rulesState ? g_hooks.rulesState() : -1;
  // States 6 to 8 skip the sudden-death areas; -1, for no rules, still checks them.
  if (rulesState < 6 || rulesState > 8) ChooseSuddenDeath(world, p, c);
  u32 overlay = 0;
  // From here on the last writer wins: the camera overlay replaces a sudden-death remap, and a
  // warning volume around the player replaces both, each at full strength.
  if (g_hooks.carCameraOverlay && g_hooks.carCameraOverlay(&overlay) && overlay) {
    c.remap = overlay;
    c.remapStrength = 1.0f;
  }
  if (const WarningVolumeSystem* warnings = WarningVolumeSystem::Of(&world)) {
    EngineEntity* player = LocalPlayerEntity();
    const WarningVolume* v = player ? warnings->FindWarningVolume(player) : nullptr;
    if (v && v->m_remapTexture) {
      c.remap = v->m_remapTexture;
      c.remapStrength = 1.0f;
    }
  }

  if (c.zoneEffect) {
    KeepEffect(world, m_zoneEffect, c.zoneEffect);
    // While the view is frozen the effect is kept alive but left where it was.
    if (EffectEntity* fx = EffectEntity::FromHandle(m_zoneEffect); fx && !ViewFrozen()) fx->SetTransform(c.zoneAt);
  } else {
    ReleaseEffectHandle(m_zoneEffect);
  }

  SetRemapTexture(c.remap, c.remapStrength);

  const u32 override = g_hooks.overrideMutator ? g_hooks.overrideMutator() : 0;
  const u32 mutator = override ? override : c.mutator;
  if (mutator != m_mutator) {
    if (mutator && g_hooks.applyMutator && g_hooks.applyMutator(&world, mutator)) {
      // The name is recorded only once the mutator was applied, so a refused one is tried again on
      // the next update.
      m_mutator = mutator;
    } else {
      if (g_hooks.fadeOutMutator) g_hooks.fadeOutMutator(&world);
      if (!mutator) m_mutator = 0;
    }
  }

  u32 ambient = 0;
  if (CvarInt("g_showAreaEffects", 1) != 0 && particles && !zones.turnOffGlobalEffect)
    ambient = g_hooks.ambientEffect ? g_hooks.ambientEffect(&world) : 0;
  // Unlike the zone effect, the ambient one is bound to the active camera before it is placed.
  if (ambient) {
    KeepEffect(world, m_ambientEffect, ambient);
    if (EffectEntity* fx = EffectEntity::FromHandle(m_ambientEffect); fx && !ViewFrozen()) PlaceAtCamera(fx, camera);
  } else {
    ReleaseEffectHandle(m_ambientEffect);
  }
}

void ViewEffects::PreloadCarScreenEffects() {
  CORE_CHECK(!g_preloaded);
  // Set before the loop, so the check above traps a repeated call even when no asset hook is
  // installed.
  g_preloaded = true;
  for (u32 row = 0; row < kCarScreenEffectRows; ++row)
    if (g_hooks.holdAsset) g_hooks.holdAsset(CarScreenEffectId(row));
  GlobalViewEffects().ApplyViewSettings();
}

void ViewEffects::ResetPreload() { g_preloaded = false; }

EntityWorldSystem* ViewEffects::GetCarEditorSystem(const EntityWorld* world) {
  // Looked up by name, so an unregistered class gives null; IsA also accepts a system derived from
  // it.
  const ClassDescriptor* editor = ClassRegistry::FindByName("GameplayCarEditorSystem");
  if (!world || !editor) return nullptr;
  for (EntityWorldSystem* s : world->Systems())
    if (s && s->IsA(*editor)) return s;
  return nullptr;
}
