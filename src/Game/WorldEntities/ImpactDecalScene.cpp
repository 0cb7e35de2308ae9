/*
 * Turns a preset id into decal settings and a decal entity into one item of its scene's decal
 * container. `ApplyPreset` makes the item and stores its handle in the entity; the sort key, fade
 * and glow calls find the item again through that handle and do nothing when it no longer
 * resolves. `ApplyPreset` therefore has to succeed before those three have any effect.
 */
#include "Game/WorldEntities/ImpactDecalScene.h"

#include <cmath>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
const DecalPresetSettings* PresetOf(i32 presetId) {
  return presetId < 0 ? nullptr : DecalPresets::Find(static_cast<u32>(presetId));
}

// The decal's item in its scene's decal container, or null.
DecalContainer* ItemsOf(const DecalEntity& decal) {
  Scene* scene = decal.GetScene();
  if (!scene || SceneItemKind(decal.m_sceneItem) != SCENE_KIND_DECALS) return nullptr;
  DecalContainer& decals = scene->Decals();
  return decals.IsValidHandle(decal.m_sceneItem) ? &decals : nullptr;
}
}  // namespace

bool SceneDecalServices::FindPreset(i32 presetId, DecalPresetInfo& out) {
  const DecalPresetSettings* preset = PresetOf(presetId);
  if (!preset) return false;
  out = DecalPresetInfo{};
  out.glowIntensity = preset->useGlow ? 1.0f : 0.0f;
  out.textures[0] = preset->normalPath;
  out.textures[1] = preset->albedoPath;
  out.textures[2] = preset->specularPath;
  return true;
}

bool SceneDecalServices::ApplyPreset(DecalEntity& decal, u32 layer) {
  Scene* scene = decal.GetScene();
  if (!scene || !PresetOf(decal.m_presetIndex)) return false;
  DecalContainer& decals = scene->Decals();
  const SceneItemHandle item = decals.AllocateOrGrow();
  if (!decals.IsValidHandle(item)) {
    CORE_LOG(LOG_ERROR, "SceneDecalServices: no free decal item after growing; the decal has none");
    return false;
  }
  // The old item goes only once a new one is allocated, so a failed allocation leaves the entity's
  // handle as it was.
  if (DecalContainer* old = ItemsOf(decal)) old->RemoveItem(decal.m_sceneItem);
  const Transform& t = decal.GetTransform();
  DecalDesc desc;
  desc.position[0] = t.position.x;
  desc.position[1] = t.position.y;
  desc.position[2] = t.position.z;
  desc.rotation = t.rotation;
  // The entity's box is the unit cube: the scale gives the box.
  desc.halfExtents[0] = 0.5f * std::fabs(t.scale.x);
  // The absolute value keeps a mirrored scale from giving a negative extent: −3 gives 1.5.
  desc.halfExtents[1] = 0.5f * std::fabs(t.scale.y);
  desc.halfExtents[2] = 0.5f * std::fabs(t.scale.z);
  desc.presetId = static_cast<u32>(decal.m_presetIndex);
  desc.layer = DecalDrawOrder(static_cast<i32>(layer), 0);
  decals.AddDecal(item, desc);
  decal.m_sceneItem = item;
  return true;
}

void SceneDecalServices::SetSceneDecalSortKey(DecalEntity& decal, u16 sortKey) {
  if (DecalContainer* decals = ItemsOf(decal)) decals->SetLayer(decal.m_sceneItem, sortKey);
}

void SceneDecalServices::SetFade(DecalEntity& decal, f32 fade) {
  if (DecalContainer* decals = ItemsOf(decal))
    decals->SetOpacity(decal.m_sceneItem, fade > 0.0f ? fade < 1.0f ? fade : 1.0f : 0.0f);
}

void SceneDecalServices::SetGlow(DecalEntity& decal, f32 glow) {
  DecalContainer* decals = ItemsOf(decal);
  const DecalPresetSettings* preset = PresetOf(decal.m_presetIndex);
  if (!decals || !preset) return;
  const SceneItemHandle item = decal.m_sceneItem;
  // Written as a negation so that a NaN share also ends here and never reaches the logarithm
  // below.
  if (!(glow > 0.0f)) {
    decals->SetGlowColourOverride(item, true, 0);  // a colour without luminance packs as no glow
    return;
  }
  // Takes back the colour override that an earlier share of 0 may have set, or the glow could not
  // return.
  decals->SetGlowColourOverride(item, false, 0);
  // Each halving of the share lowers the luminance by one: 0.25 gives the preset's value minus 2.
  // From 1 upwards the override is switched off.
  decals->SetGlowEv100Override(item, glow < 1.0f, preset->glowLuminance + std::log2(glow < 1.0f ? glow : 1.0f));
}

f32 SceneDecalServices::NearestViewerDistanceSq(const Vec3& position) {
  GameEntityServices* services = FindGameEntityServices(&m_world);
  // Infinity fails every "nearer than" test, so without a view hook the manager places no decals
  // near viewers and culls those it has.
  if (!services || !services->nearestViewDistanceSq) return std::numeric_limits<f32>::infinity();
  return services->nearestViewDistanceSq(position);
}

void SceneDecalServices::AttachToBone(DecalEntity& decal, EngineEntity& hit, i32 bone) {
  const i32 nearest = bone >= 0 && bone < hit.PoseBoneCount() ? bone : 0;
  // Matrices act on row vectors, so world = local * bone, and the local placement is the world one
  // times the bone's inverse.
  const Matrix4 local = decal.GetTransform().ToMatrixWithScale() * Matrix4::Inverse(hit.BoneWorldMatrix(nearest));
  decal.SetLocalTransform(Transform::Decompose(local));
  hit.AttachChild(&decal, nearest);
}

f64 SceneDecalServices::NowSeconds() { return g_FrameTimer.gameTime; }

void SceneDecalServices::DrawBox(const Transform& placement, const Vec3& size, u32 argb) {
  if (m_debug) m_debug->AddOrientedBox(placement.ToMatrixWithScale(), size * -0.5f, size * 0.5f, argb);
}
