// The effect overlays of a car and its parts: each frame the car decides which style shows on itself
// and on each part, and how strongly, and writes the style into the entity's mesh item as the material
// effect (flag 15 = 4, the four words of packed colour, intensity and shading halves, and the noise
// texture), and the same into the entity's sub-entities and multi-part sub-parts. Priority, low to high:
// cannot aim, invulnerable, heated, frozen, a burning leviathan core, the part just equipped. While the
// car's stealth overlay shows, no style is written. No allocation; main thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarEffectsSettings.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Core/Utils/Misc/PackedFloat.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/ColorLuminance.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/FadeAndRemove.h"

namespace careffectoverlays {
constexpr u32 kAuraInvulnerability = 7;
constexpr u32 kOverlayFlagValue = 4;

const CarEffectOverlaySettings& Style(i32 kind) {
  static CarEffectOverlaySettings builtIn[kCarEffectKinds];
  static const bool filled = (CarEffectsSettings::BuiltIn(builtIn), true);
  (void)filled;
  const CarEffectsSettings* settings = CarEffectsSettings::Get();
  return settings ? settings->Overlay(kind) : builtIn[kind];
}

constexpr f32 kStealthModuleParameter = 25.0f;
constexpr f32 kStealthOtherParameter = 1.0f;

// The style's flag, words and texture on one entity's mesh item (null look: the flag cleared); an
// entity without a live mesh item is skipped.
void WriteOverlay(EngineEntity* e, const CarEffectLook* look, RenderTexture* texture) {
  MeshContainer* items = e ? MeshesOf(*e) : nullptr;
  if (!items) return;
  if (!look) {
    items->SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, 0);
    return;
  }
  items->SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, kOverlayFlagValue);
  items->SetItemCustomData(e->m_sceneItem, kSceneItemMaterialEffectData, look->words);
  if (texture) items->SetItemTexture(e->m_sceneItem, kSceneItemMaterialEffectTexture, texture);
}

// The entity's sub-entities (part and perk models, perk lights) and its multi-part sub-parts (with
// their decors) take the entity's overlay.
void WriteAttached(EngineEntity& x, const CarEffectLook* look, RenderTexture* texture) {
  SubEntitiesComponent::ApplyOverlay(x, look ? look->words : nullptr, texture);
  if (const MultiPartComponent* multi = MultiPartComponentType::Get(&x))
    multi->SetHighlight(look ? look->words : nullptr, texture);
}

// A live invulnerability aura whose spell does not hide its effect.
bool ShowsInvulnerability(const AuraHolderComponent* auras) {
  if (!auras) return false;
  for (EntityHandle h : auras->auras)
    if (const AuraEntity* a = ResolveAura(h))
      if (a->m_auraDef && a->m_auraDef->kind == kAuraInvulnerability && !a->m_auraDef->hideEffect) return true;
  return false;
}

bool FadeRunning(EngineEntity& e) {
  const FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(&e);
  return fade && g_FrameTimer.gameTime < fade->fadeEnd;
}
}  // namespace careffectoverlays

using namespace careffectoverlays;

void Car::InitEffectAnimators() {
  const i32 kinds[3] = {kCarEffectAimDisable, kCarEffectInvulnerability, kCarEffectEquipPart};
  for (u32 i = 0; i < 3; ++i) {
    const CarEffectOverlaySettings& s = Style(kinds[i]);
    // The settings keep a blinking style's period above 0 (a file's bad value is refused there).
    m_presentation.overlayAnimators[i].Init(s.animPattern, s.animTime > 0.0f ? s.animTime : 1.0f);
  }
  m_presentation.overlayAnimatorsReady = true;
}

CarEffectLook Car::ComputeEffectLook(i32 kind, f32 intensity) {
  const CarEffectOverlaySettings& s = Style(kind);
  const ColorLuminance c = EncodeColorLuminance(s.colorR, s.colorG, s.colorB, std::exp2(s.luminanceEv100) * 0.125f);
  const f32 scaled = c.scale * intensity;
  CarEffectLook out;
  out.words[0] = c.packed;
  std::memcpy(&out.words[1], &scaled, 4);
  out.words[2] = static_cast<u32>(FloatToHalf(s.width)) << 16 | FloatToHalf(s.fresnel);
  out.words[3] = static_cast<u32>(FloatToHalf(s.scrollSpeed)) << 16 | FloatToHalf(s.tiling);
  return out;
}

void Car::UpdateEffectOverlays() {
  if (!m_presentation.overlayAnimatorsReady) InitEffectAnimators();
  const f32 dt = g_FrameTimer.gameDelta;
  // The stealth's overlay owns the channel while it shows: the heat and frost levels still run (they
  // are read from the game time), but no style is written.
  // Its shimmer parameter: 25 for the car's own stealth module, 1 for the other stealth sources.
  HighlightFade& stealth = m_presentation.stealthOverlay;
  stealth.owner = this;
  const bool module = m_stealth.active && m_stealth.hasModule;
  UpdateHighlightFade(stealth, IsInStealth(), module ? kStealthModuleParameter : kStealthOtherParameter, dt);
  m_stealth.level = stealth.level;
  if (stealth.level != 0.0f) return;
  const AuraHolderComponent* auras = AuraHolderComponent::Get(this);
  CarOverlayFrame f;
  f32 v = 0.0f;
  // A Leviathan car is never shown as unable to aim (the car's own aim query says so).
  if (m_presentation.overlayAnimators[0].Update(dt, Style(kCarEffectAimDisable).fadeTime, IsAimDisabled(*this), &v)) {
    f.intensity = v;
    f.style = kCarEffectAimDisable;
    f.active = true;
  }
  if (m_presentation.overlayAnimators[1].Update(dt, Style(kCarEffectInvulnerability).fadeTime,
                                                ShowsInvulnerability(auras), &v)) {
    f.intensity = v;
    f.style = kCarEffectInvulnerability;
    f.active = true;
  }
  const EntityHandle equipped = m_presentation.equippedEntity;
  const bool equipOn = equipped != kNoEntityHandle && EntityIdTable::Get(equipped) &&
                       g_FrameTimer.gameTime < m_presentation.equipHighlightUntil;
  f.equipActive = m_presentation.overlayAnimators[2].Update(dt, Style(kCarEffectEquipPart).fadeTime, equipOn, &f.equipValue);
  ApplyEffectOverlay(f, *this);
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* part = PartAt(i)) ApplyEffectOverlay(f, *part);
}

void Car::ApplyEffectOverlay(const CarOverlayFrame& f, EngineEntity& x) {
  MeshContainer* items = MeshesOf(x);
  if (!items) return;
  i32 style = f.intensity > 0.0f ? f.style : -1;
  f32 intensity = f.intensity;
  bool active = f.active;
  if (const CalcinationComponent* heat = CalcinationComponentType::Get(&x)) {
    const f32 level = heat->Level(g_FrameTimer.gameTime);
    if (level > 0.0f) {
      style = kCarEffectCalcination;
      intensity = level;
      active = true;
    } else if (level < 0.0f) {
      style = kCarEffectFrost;
      intensity = -level;
      active = true;
    }
  }
  // A leviathan core burns brighter as its coolers go.
  const CarPresentationHooks& hooks = CarPresentation();
  if (hooks.ignition) {
    const f32 burn = hooks.ignition(x);
    if (burn > 1.1920929e-7f) {
      style = kCarEffectIgnition;
      intensity = burn;
      active = true;
    }
  }
  if (f.equipActive && x.Handle() == m_presentation.equippedEntity) {
    style = kCarEffectEquipPart;
    intensity = f.equipValue;
    active = true;
  }
  if (style >= 0 && active) {
    const CarEffectLook look = ComputeEffectLook(style, intensity);
    // Without its noise texture the overlay is still shown; only the bind is skipped. A program with
    // no texture manager (a headless one) loads no textures at all and has nothing to report.
    if (!m_materialFxTextures[0] && TextureManager::Get() && !m_presentation.overlayTextureMissingReported) {
      m_presentation.overlayTextureMissingReported = true;
      CORE_LOG(LOG_ERROR, "Car: the overlay noise texture is not loaded; overlays are drawn without it");
    }
    WriteOverlay(&x, &look, m_materialFxTextures[0]);
    WriteAttached(x, &look, m_materialFxTextures[0]);
  } else if (!FadeRunning(*this)) {
    WriteOverlay(&x, nullptr, nullptr);
    WriteAttached(x, nullptr, nullptr);
  }
}
