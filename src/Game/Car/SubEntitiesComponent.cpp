/*
 * Spawns a part's animated sub-models from its definition, keeps their handles and drives their
 * visibility, glow, dye and overlay. CreateForPart adds the component and Init spawns the
 * entities, then writes the results into the record, which has to be fetched again because
 * spawning can move it. Later calls resolve each stored handle afresh, so a sub-entity that has
 * since been removed is skipped. Perk lights carry extra state: a fade end time shared between
 * repeated SetPerkLightHidden calls, and a glow that lives in the model item's custom data instead
 * of in the component.
 */
#include "Game/Car/SubEntitiesComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityMeshItem.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/FadeInEffect.h"

u32 SubEntitiesComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind SubEntitiesComponent::s_kind = SubEntitiesComponentType::Describe("SubEntitiesComponent");

namespace {
// Up to four model names: an array's first four elements (empty ones leave their slot empty), or one
// name for all four.
void ReadModels(const ScriptTable& def, const char* key, u32 out[SubEntitiesComponent::kSlots]) {
  // Zero marks an empty slot, so callers may read all four entries whatever the definition holds.
  for (u32 i = 0; i < SubEntitiesComponent::kSlots; ++i) out[i] = 0;
  ScriptTable list;
  if (def.GetTable(key, list)) {
    const i32 n = std::min<i32>(list.Length(), SubEntitiesComponent::kSlots);
    for (i32 i = 0; i < n; ++i) {
      const char* name = nullptr;
      if (list.GetStringAt(i, name) && name && *name) out[i] = NameTable::Intern(name);
    }
    // A table under the key settles the result even when it is empty; the single-name form is not
    // tried after it.
    return;
  }
  const char* name = nullptr;
  if (def.GetString(key, name) && name && *name)
    for (u32 i = 0; i < SubEntitiesComponent::kSlots; ++i) out[i] = NameTable::Intern(name);
}

// Slots count from 0 but bone names from 1: slot 0 of "perk_light_%d" looks up "perk_light_1". A
// missing model or bone gives index 0, so the sub-entity is still attached.
i32 SlotBone(const EngineEntity& part, const char* pattern, u32 slot) {
  char bone[32];
  std::snprintf(bone, sizeof(bone), pattern, slot + 1);
  const RenderModel* model = part.m_renderModel;
  const i32 index = model ? model->FindBone(NameTable::Intern(bone)) : -1;
  return index < 0 ? 0 : index;
}

// One sub-entity with its model at the bone; null when the definition or the creation failed.
EngineEntity* SpawnSub(EngineEntity& part, u32 model, i32 bone, bool animate) {
  EngineEntity* sub = Car::SpawnEntityByDefName(StringView("AnimatedEntity"), part.World(), part.m_layerMask,
                                                Transform(), ENTITY_CREATE_NO_NETWORK_ID, AnimatedEntity::s_class);
  if (!sub) return nullptr;
  sub->SetModelNow(model, SkinRequest{});
  AnimatedEntity* animated = static_cast<AnimatedEntity*>(sub);
  // The model is set before this test, and a model without an idle sequence is left without an
  // activity.
  if (animate && animated->HasSequenceForActivity(kActivityIdle)) animated->StartActivity(kActivityIdle, true);
  part.AttachChild(sub, bone);
  return sub;
}

// Resolves a stored handle, giving null for an unset handle, an unknown one or an entity already
// marked removed. Handles outlive their entities here, so each use goes through this.
EngineEntity* Live(EntityHandle h) {
  EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
  return e && !e->IsRemoved() ? e : nullptr;
}

bool IsHidden(const EngineEntity& e) { return (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
}  // namespace

void SubEntitiesComponent::PrecacheModels(PreservedAssetSet& set, const ScriptTable& def) {
  for (const char* key : {"part_animated_model", "perk_animated_model", "perk_light_model"}) {
    u32 models[kSlots];
    ReadModels(def, key, models);
    for (u32 model : models)
      if (model) set.AddModel(model);
  }
}

SubEntitiesComponent* SubEntitiesComponent::CreateForPart(const ScriptTable& def, EngineEntity& part) {
  if (!def.IsTable() || !SubEntitiesComponentType::StorageOf(&part)) return nullptr;
  if (!def.HasKey("part_animated_model") && !def.HasKey("perk_animated_model") && !def.HasKey("perk_light_model"))
    return nullptr;
  SubEntitiesComponent* c = SubEntitiesComponentType::GetOrAdd(&part);
  c->Init(def);
  // Fetched again because the pointer taken before Init may no longer point at this component.
  return SubEntitiesComponentType::Get(&part);  // the spawns may have moved the packed record
}

void SubEntitiesComponent::Init(const ScriptTable& def) {
  // Taken before any spawn: the part reference stays usable below, while `this` must not be
  // touched once the loop has begun.
  EngineEntity& part = *entity;
  u32 models[3][kSlots];
  ReadModels(def, "part_animated_model", models[0]);
  ReadModels(def, "perk_animated_model", models[1]);
  ReadModels(def, "perk_light_model", models[2]);
  // Spawning creates entities (and may move this packed record): collect first, store after.
  EntityHandle made[3][kSlots];
  u32 counts[3] = {};
  const char* bones[3] = {"part_entity_%d", "perk_entity_%d", "perk_light_%d"};
  for (u32 list = 0; list < 3; ++list)
    for (u32 i = 0; i < kSlots; ++i) {
      const i32 bone = SlotBone(part, bones[list], i);
      // Models {A, empty, B} therefore spawn only A; B is never reached. A failed spawn ends its
      // list the same way, which keeps the handles packed from index 0 and lets each count serve
      // as the loop bound.
      if (!models[list][i]) break;  // an empty slot ends the list
      EngineEntity* sub = SpawnSub(part, models[list][i], bone, list < 2);
      if (!sub) break;
      if (list == 2) sub->SetHidden(true);
      made[list][counts[list]++] = sub->Handle();
    }
  // From here on only `self` is written, since the spawns above may have left `this` pointing at a
  // stale slot.
  SubEntitiesComponent* self = SubEntitiesComponentType::Get(&part);
  if (!self) return;
  for (u32 i = 0; i < counts[0]; ++i) self->partEntities[i] = made[0][i];
  self->partEntityCount = counts[0];
  for (u32 i = 0; i < counts[1]; ++i) self->perkEntities[i] = made[1][i];
  self->perkEntityCount = counts[1];
  for (u32 i = 0; i < counts[2]; ++i) self->perkLights[i] = PerkLight{made[2][i], 0.0};
  self->perkLightCount = counts[2];
  // The remaining settings concern perk lights alone, so without any the defaults stay.
  if (self->perkLightCount == 0) return;
  def.GetBool("hide_perk_light_in_preview", self->hidePerkLightsInPreview);
  f32 glow = 0.0f;
  if (def.GetFloat("perk_light_glow_in_preview", glow) && std::isfinite(glow))
    self->perkLightGlowInPreview = std::clamp(glow, 0.0f, 1.0f);
  ScriptTable prep;
  // Without this table the duration stays 0, and SetPerkLightHidden then switches lights at once
  // even when asked for preparation.
  if (!def.GetTable("preparationEffect", prep)) return;
  f32 duration = 0.1f, border = 0.01f;
  if (!prep.GetFloat("duration", duration) || !std::isfinite(duration)) duration = 0.1f;
  // A negative duration becomes 0, which turns the fade off; a missing or non-finite one has
  // already become 0.1.
  self->preparationDuration = std::max(duration, 0.0f);
  if (!prep.GetFloat("border_width", border) || !std::isfinite(border)) border = 0.01f;
  self->preparationBorderWidth = std::clamp(border, 0.0f, 0.99999f);
  i64 intensity = 1;
  if (!prep.GetInt("intensity", intensity)) intensity = 1;
  // Clamped before the narrowing cast, which would otherwise wrap: 70000 is stored as 65535, not
  // 4464.
  self->preparationIntensity = static_cast<u16>(std::clamp<i64>(intensity, 0, 65535));
  const char* colour = "0xFF0000FF";
  prep.GetString("color", colour);
  const StringView text(colour ? colour : "");
  NamedColor named;
  u32 bytes = 0;
  if (NamedColor::Parse(text, named)) bytes = named.color;
  // A recognised colour name wins and the text is not parsed again; only without a name id is it
  // read as colour bytes. When both fail the colour is white.
  if (named.nameId != 0 || ParseColorBytes(text, bytes)) {
    // The low three bytes become x, y and z from high to low, each divided by 255, and the top
    // byte is ignored: 0x00FF8000 gives about (1.0, 0.5, 0.0).
    self->preparationColour = Vec3(static_cast<f32>((bytes >> 16) & 0xFF) / 255.0f,
                                   static_cast<f32>((bytes >> 8) & 0xFF) / 255.0f,
                                   static_cast<f32>(bytes & 0xFF) / 255.0f);
  } else {
    self->preparationColour = Vec3(1.0f, 1.0f, 1.0f);
  }
}

// Showing with preparation starts the fade and unhides the light in the same call. Hiding takes
// several calls: with a duration of 0.5 at game time 10, the first starts the fade and stores
// 10.5, calls before 10.5 return with the light still visible, and the first call from 10.5 on
// hides it and resets the end time to 0.
void SubEntitiesComponent::SetPerkLightHidden(u32 index, bool hidden, bool withPreparation) {
  if (index >= perkLightCount) return;
  EngineEntity* light = Live(perkLights[index].entity);
  if (!light || IsHidden(*light) == hidden) return;
  PerkLight& record = perkLights[index];
  if (withPreparation && preparationDuration > 0.0f) {
    const f64 now = g_FrameTimer.gameTime;
    // Zero means no fade is pending, so repeated calls during a hide do not restart the effect.
    if (record.preparationEnd == 0.0) {
      FadeInEffect::Start(*light, preparationDuration, hidden ? 2 : 1, preparationColour, preparationIntensity,
                          preparationBorderWidth);
      record.preparationEnd = now + preparationDuration;
    }
    if (hidden && record.preparationEnd > now) return;  // visible until the fade has run
    light->SetHidden(hidden);
    record.preparationEnd = 0.0;
    return;
  }
  light->SetHidden(hidden);
}

f32 SubEntitiesComponent::PerkLightGlow(u32 index) const {
  EngineEntity* light = index < perkLightCount ? Live(perkLights[index].entity) : nullptr;
  MeshItem* item = light ? MeshItemOf(*light) : nullptr;
  // Glow is stored within 0..1, so a negative result can stand for "no item" and SetPerkLightGlow
  // tests for it.
  if (!item) return -1.0f;
  f32 v = 0.0f;
  // The record is a flat array with four words to a row, so row 3, column 1 is word 13. The word
  // holds the float's bits, hence the copy in place of a numeric conversion.
  std::memcpy(&v, &item->customData[4 * kGlowSlot.row + kGlowSlot.column], sizeof(v));
  return v;
}

void SubEntitiesComponent::SetPerkLightGlow(u32 index, f32 target, f32 transitionTime, f32 dt) {
  EngineEntity* light = index < perkLightCount ? Live(perkLights[index].entity) : nullptr;
  // A hidden light keeps its glow unchanged, so a caller has to show it before setting one.
  if (!light || IsHidden(*light) || !std::isfinite(target)) return;
  MeshContainer* items = MeshesOf(*light);
  const f32 current = PerkLightGlow(index);
  if (!items || current < 0.0f || current == target) return;
  f32 glow = target;
  if (transitionTime > 0.0f) {
    // Never past the target: a step that would cross it lands on it.
    const f32 step = dt / transitionTime;
    glow = target > current ? std::min(current + step, target) : std::max(current - step, target);
  }
  glow = std::clamp(glow, 0.0f, 1.0f);
  u32 word = 0;
  std::memcpy(&word, &glow, sizeof(word));
  items->SetItemCustomData(light->m_sceneItem, kGlowSlot, &word);
}

void SubEntitiesComponent::ApplyPreview() {
  for (u32 i = 0; i < perkLightCount; ++i) {
    EngineEntity* light = Live(perkLights[i].entity);
    // Visibility goes first because the glow call below ignores hidden lights. Its transition time
    // of 0 makes the glow jump straight to the preview value.
    if (light && IsHidden(*light) != hidePerkLightsInPreview) light->SetHidden(hidePerkLightsInPreview);
    SetPerkLightGlow(i, perkLightGlowInPreview, 0.0f, 0.0f);
  }
}

void SubEntitiesComponent::ApplyDye(const char* dyeName) {
  if (!dyeName || !*dyeName) return;
  const EntityHandle* lists[2] = {partEntities, perkEntities};
  const u32 counts[2] = {partEntityCount, perkEntityCount};
  for (u32 list = 0; list < 2; ++list)
    for (u32 i = 0; i < counts[list] && i < kSlots; ++i)
      if (EngineEntity* e = Live(lists[list][i])) ApplyDyeByName(dyeName, *e);
}

// Clearing resets only the flag and leaves the data words and texture as last written. Likewise,
// passing data without a texture keeps whichever texture was set before.
void WriteAnimatedItemOverlay(EngineEntity* e, const u32* data, RenderTexture* texture) {
  // Only a model with bones carries the overlay's material (a static model has no such pass).
  MeshContainer* items =
      e && !e->IsRemoved() && e->m_renderModel && e->m_renderModel->BoneCount() > 0 ? MeshesOf(*e) : nullptr;
  if (!items) return;
  if (!data) {
    items->SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, 0);
    return;
  }
  items->SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, 4);
  items->SetItemCustomData(e->m_sceneItem, kSceneItemMaterialEffectData, data);
  if (texture) items->SetItemTexture(e->m_sceneItem, kSceneItemMaterialEffectTexture, texture);
}

// Perk lights are included here, hidden ones too, unlike in ApplyDye.
void SubEntitiesComponent::ApplyOverlay(EngineEntity& part, const u32* data, RenderTexture* resource) {
  const SubEntitiesComponent* c = SubEntitiesComponentType::Get(&part);
  if (!c) return;
  auto apply = [&](EntityHandle h) { WriteAnimatedItemOverlay(Live(h), data, resource); };
  for (u32 i = 0; i < c->partEntityCount && i < kSlots; ++i) apply(c->partEntities[i]);
  for (u32 i = 0; i < c->perkEntityCount && i < kSlots; ++i) apply(c->perkEntities[i]);
  for (u32 i = 0; i < c->perkLightCount && i < kSlots; ++i) apply(c->perkLights[i].entity);
}

void PrecacheSubEntityModels(PreservedAssetSet& set, const ScriptTable& def) {
  if (!def.IsTable()) return;
  // These keys must match the ones Init reads, or a sub-model would be spawned without having been
  // precached.
  for (const char* key : {"part_animated_model", "perk_animated_model", "perk_light_model"}) {
    u32 models[SubEntitiesComponent::kSlots];
    ReadModels(def, key, models);
    for (u32 model : models)
      if (model) set.AddModel(model);  // the set keeps each name once
  }
}
