/*
 * Lights a point light for each shot and drives its brightness until the flash burns out. A flash
 * owns one light item in its owner's scene: Trigger asks SetOn for it, Update ages it, and
 * SetOn(false) takes it out through the scene remembered at creation. The pool keeps flashes by
 * weapon handle, while the character weapons hold heap-made ones through a set of hooks. Init has
 * to come before Trigger, because without an owner in a scene and a positive radius no light is
 * made.
 */
#include "Game/Modules/MuzzleFlash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneLiveness.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

namespace {
constexpr f32 kLetterValue = 0.04f;
constexpr f32 kMinScale = 0.8f, kScaleSpread = 0.2f;
constexpr f64 kRandomStepSeconds = 0.08, kRandomStepSpread = 0.07;
constexpr f32 kRandomFloor = 0.56f, kRandomSpread = 0.44f;

bool LightsEnabled() {
  // Looked up until found: a flash asked for before the console registered its variables must not
  // leave the lights off for good.
  static const CVar* lights = nullptr;
  if (!lights) lights = CVar::Find(StringView("Client.LightsQuality"));
  return lights && lights->Int() > 0;
}

f32 Letter(char c) { return static_cast<f32>(c - 'a') * kLetterValue; }

Scene* SceneOf(const EngineEntity* owner) { return owner ? owner->GetScene() : nullptr; }
}  // namespace

// Spreads the letters evenly over the duration and blends linearly between neighbours; times past
// the end wrap around. With "za", t = 0.05 and duration 0.2, f is 0.25 and x is 0.25, so the
// result lies a quarter of the way from 1.0 to 0, at 0.75.
f32 FlickerPatternValue(const char* pattern, f32 t, f32 duration) {
  const size_t n = pattern ? std::strlen(pattern) : 0;
  if (n == 0) return 1.0f;
  if (n == 1) return Letter(pattern[0]);
  f32 f = duration > 0.0f ? std::fmod(t, duration) / duration : 0.0f;
  if (!std::isfinite(f)) f = 0.0f;
  // Stopping at 0.9999 keeps x below n - 1, so pattern[i + 1] is still a letter and not the
  // closing zero.
  const f32 x = std::clamp(f, 0.0f, 0.9999f) * static_cast<f32>(n - 1);
  const u32 i = static_cast<u32>(x);
  const f32 a = Letter(pattern[i]), b = Letter(pattern[i + 1]);
  return a + (b - a) * (x - static_cast<f32>(i));
}

void MuzzleFlash::Init(EngineEntity* ownerEntity, const char* defName) {
  Init(ownerEntity, ReadWeaponMuzzleFlash(defName));
}

// The old light goes out before owner and settings change, so a flash can be set up again for
// another weapon without leaving a light behind.
void MuzzleFlash::Init(EngineEntity* ownerEntity, const WeaponMuzzleFlash& flash) {
  SetOn(false);
  owner = ownerEntity;
  settings = flash;
}

void MuzzleFlash::Trigger() {
  scale = kMinScale + kScaleSpread * SharedRandom::NextFloat();
  SetOn(true);
  // SetOn(true) returns early when a light is already lit, so the phase is reset here too; a
  // second shot then restarts the running flash on the same light item.
  phase = 0.0f;
  looping = false;
}

void MuzzleFlash::SetOn(bool on) {
  if (on) {
    Scene* scene = SceneOf(owner);
    if (!LightsEnabled() || HasLight() || !(settings.radius > 0.0f) || !scene) return;
    LightDesc desc;
    desc.color = settings.color;
    desc.extents = Vec3(settings.radius, settings.radius, settings.radius);
    desc.intensity = 1.0f;
    desc.userFlags = owner->m_layerMask;
    LightContainer& lights = scene->Lights();
    light = lights.AllocateOrGrow();
    lights.SetLight(light, desc);
    lightScene = scene;
    phase = 0.0f;
    return;
  }
  if (!HasLight()) return;
  // A light whose scene went with its level is only forgotten.
  Scene* scene = lightScene;
  // The remembered scene may already be destroyed, so SceneIsLive must come first; only a live
  // scene can be asked about the handle.
  if (SceneIsLive(scene) && scene->IsItemHandleValid(light)) scene->Lights().RemoveItem(light);
  light = kNoLight;
  lightScene = nullptr;
}

void MuzzleFlash::Update(u32 ownerLayerBits, const Matrix4& ownerFrame, f32 dt, f64 now) {
  if (!HasLight()) return;
  Scene* scene = SceneOf(owner);
  if (!LightsEnabled() || !(ownerLayerBits & LightEntity::ActiveLightLayer()) || !scene ||
      !scene->IsItemHandleValid(light)) {
    SetOn(false);
    return;
  }
  // The phase is a share of the flash: with time 0.1 and dt 0.016 each update adds 0.16, and the
  // seventh reaches 1.12 and ends it. Without a positive time the phase counts plain seconds, so
  // the flash lasts one.
  phase += settings.time > 0.0f ? dt / settings.time : dt;
  if (phase >= 1.0f) {
    if (!looping) {
      SetOn(false);
      return;
    }
    phase -= std::floor(phase);
  }
  if (settings.flicker[0] == 0) {
    // The brightness holds between draws. With both draws at 0.5 the next change comes 0.115 s
    // later and the level is 0.78 of the power. This branch leaves out the per-shot scale.
    if (now >= nextRandom) {
      nextRandom = now + kRandomStepSeconds + kRandomStepSpread * SharedRandom::NextFloat();
      brightness = settings.power * (kRandomFloor + kRandomSpread * SharedRandom::NextFloat());
    }
  } else {
    brightness = FlickerPatternValue(settings.flicker, phase * settings.time, settings.time) * scale * settings.power;
  }
  LightContainer& lights = scene->Lights();
  LightDesc desc;
  lights.GetLight(light, desc);
  desc.color = settings.color;
  desc.extents = Vec3(settings.radius, settings.radius, settings.radius);
  desc.position = Vec4(ownerFrame.TransformPoint(settings.offset), 0.0f);
  desc.intensity = brightness;
  lights.SetLight(light, desc);
}

void MuzzleFlash::MoveTo(const Matrix4& ownerFrame) {
  Scene* scene = SceneOf(owner);
  if (!HasLight() || !scene || !scene->IsItemHandleValid(light)) return;
  LightContainer& lights = scene->Lights();
  LightDesc desc;
  lights.GetLight(light, desc);
  desc.position = Vec4(ownerFrame.TransformPoint(settings.offset), 0.0f);
  lights.SetLight(light, desc);
}

// Switching on starts the pattern from time 0, and it repeats while on. The first step after
// switching off samples the pattern once more without fading; each later one subtracts dt /
// falloffTime, so 0.1 s steps with a falloff of 0.5 lose 0.2 each.
bool FlickerEnvelope::Step(f32 dt, f32 falloffTime, bool on, f32* out) {
  if (on) {
    if (state == 1) {
      time += dt;
    } else {
      state = 1;
      time = 0.0f;
    }
    value = FlickerPatternValue(pattern, time, duration);
    *out = value;
    return true;
  }
  if (state == 0) {
    *out = 0.0f;
    return false;
  }
  if (state == 2) {
    // Without a positive falloff time the whole value is subtracted, which ends the fade in this
    // step.
    value -= falloffTime > 0.0f ? dt / falloffTime : value;
  } else {
    value = FlickerPatternValue(pattern, time, duration);
    state = 2;
  }
  if (value > 0.0f) {
    *out = value;
    return true;
  }
  value = 0.0f;
  state = 0;
  *out = 0.0f;
  return false;
}

// [SECTION] the weapons' pool

namespace {
// The weapon is kept as a handle and looked up again at each update, because it may go while its
// flash is still lit.
struct PooledFlash {
  EntityHandle weapon = kNoEntityHandle;
  Matrix4 frame;
  f64 started = 0.0;
  MuzzleFlash flash;
};
PooledFlash g_pool[MuzzleFlashes::kPoolSize];
u64 g_triggered = 0;
u32 g_mostLit = 0;

// The flash sits a fifth of its radius ahead of the weapon's aimed muzzle and follows it while it
// lasts, so a moving or turning weapon keeps its light at the barrel.
Matrix4 AimedFlashFrame(const Weapon& weapon, f32 radius) {
  Matrix4 m = weapon.GetAimedFireTransform().ToMatrix();
  const Vec3 ahead = m.TransformVector(Vec3(0.0f, 0.0f, -0.2f * radius));
  m.SetAxis(3, m.Translation() + ahead, 1.0f);
  return m;
}
}  // namespace

namespace MuzzleFlashes {
// The slot is chosen in order: the one this weapon used last, the first dark one, then the one
// started longest ago. Reusing the weapon's own slot keeps it to one light however fast it fires.
void Trigger(Weapon& weapon, const WeaponMuzzleFlash& settings, const Matrix4& frame) {
  if (!(settings.radius > 0.0f)) return;
  // A dedicated server shows nobody its lights: it makes no flash, and draws nothing from the shared
  // random sequence for one (its battle's own draws go on that sequence).
  if (GNetworkSystem && GNetworkSystem->IsDedicated()) return;
  PooledFlash* slot = nullptr;
  for (PooledFlash& p : g_pool)
    if (p.weapon == weapon.Handle()) slot = &p;
  if (!slot)
    for (PooledFlash& p : g_pool)
      if (!p.flash.HasLight()) {
        slot = &p;
        break;
      }
  if (!slot) {
    slot = &g_pool[0];
    for (PooledFlash& p : g_pool)
      if (p.started < slot->started) slot = &p;
  }
  // When a lit slot is taken from another weapon, Init removes that weapon's light first.
  slot->flash.Init(&weapon, settings);
  slot->weapon = weapon.Handle();
  slot->frame = frame;
  slot->started = g_FrameTimer.gameTime;
  slot->flash.Trigger();
  // A flash whose scene or lights setting gave it no light was not shown.
  if (!slot->flash.HasLight()) return;
  ++g_triggered;
  // Counted after the light was made, so this flash is part of the peak.
  g_mostLit = std::max(g_mostLit, LitCount());
}

void Update(f32 dt, f64 now) {
  for (PooledFlash& p : g_pool) {
    if (!p.flash.HasLight()) continue;
    EngineEntity* owner = EntityIdTable::Get(p.weapon);
    if (!owner || owner != p.flash.owner) {
      // The weapon went: its light is taken out of the scene that holds it.
      p.flash.owner = nullptr;
      p.flash.SetOn(false);
      continue;
    }
    if (owner->IsA(Weapon::s_class)) p.frame = AimedFlashFrame(*static_cast<Weapon*>(owner), p.flash.settings.radius);
    p.flash.Update(owner->m_layerMask, p.frame, dt, now);
  }
}

const MuzzleFlash* Find(const Weapon& weapon) {
  for (const PooledFlash& p : g_pool)
    if (p.weapon == weapon.Handle() && p.flash.HasLight()) return &p.flash;
  return nullptr;
}

// The two running totals are left alone; only the slots go back to their initial state.
void Clear() {
  for (PooledFlash& p : g_pool) {
    // Only the scene is touched: a weapon that went before this is never read.
    p.flash.owner = nullptr;
    p.flash.SetOn(false);
    p = PooledFlash{};
  }
}

u32 LitCount() {
  u32 n = 0;
  for (const PooledFlash& p : g_pool) n += p.flash.HasLight() ? 1u : 0u;
  return n;
}

u64 TriggeredTotal() { return g_triggered; }
u32 MostLit() { return g_mostLit; }

void Install() { GetWeaponServices().muzzleFlash = &Trigger; }

// The hooks pass a flash as a void pointer that the weapon's side owns: make allocates it and
// destroy frees it. A null from make means the definition gives no light.
void InstallCharacterWeapons() {
  DvCharacterWeapon::FlashHooks hooks;
  hooks.make = [](DvCharacterWeapon& weapon, const char* lightDef) -> void* {
    const WeaponMuzzleFlash settings = ReadWeaponMuzzleFlash(lightDef);
    if (!(settings.radius > 0.0f)) return nullptr;  // a flash without a light shows nothing
    auto* flash = new MuzzleFlash();
    flash->Init(&weapon, settings);
    return flash;
  };
  hooks.fire = [](void* flash, const Matrix4& at) {
    auto* f = static_cast<MuzzleFlash*>(flash);
    f->Trigger();
    // A light made by Trigger has no position set yet, so it is placed at once rather than at the
    // next follow.
    f->MoveTo(at);
  };
  hooks.follow = [](void* flash, u32 layerMask, const Matrix4& muzzle, f32 dt, f64 now) {
    static_cast<MuzzleFlash*>(flash)->Update(layerMask, muzzle, dt, now);
  };
  hooks.lightOff = [](void* flash) { static_cast<MuzzleFlash*>(flash)->SetOn(false); };
  hooks.destroy = [](void* flash) {
    auto* f = static_cast<MuzzleFlash*>(flash);
    // MuzzleFlash has no destructor that removes its light, so it must be switched off before the
    // delete.
    f->SetOn(false);
    delete f;
  };
  DvCharacterWeapon::SetFlashHooks(hooks);
}

void RemoveCharacterWeapons() { DvCharacterWeapon::SetFlashHooks(DvCharacterWeapon::FlashHooks()); }
}  // namespace MuzzleFlashes
