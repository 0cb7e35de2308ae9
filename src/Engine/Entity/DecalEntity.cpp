/*
 * Puts a preset-based decal into the scene for an entity. `Spawn` takes the preset, layer and
 * opacity from the definition table, sizes the local bounds from the preset, and has
 * `RecreateDecal` turn bounds, transform and preset into an item of the scene's `DecalContainer`.
 * The entity keeps only the item's handle, which `Items` checks before use, so without a scene or
 * a valid item `SetLayer` just stores the value for the next decal.
 */
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/DecalRecords.h"
#include "Engine/Renderer/Scene.h"

namespace {
// The sign is tested before the cast: -1 would otherwise turn into 4294967295 and be looked up
// like a real id.
const DecalPresetSettings* PresetOf(i32 id) { return id < 0 ? nullptr : DecalPresets::Find(static_cast<u32>(id)); }

void ReportMissingPreset(const DecalEntity& decal) {
  const StringView name = decal.GetName();
  CORE_LOG(LOG_ERROR, "'%.*s': decal preset with id '%d' not found.", static_cast<int>(name.len), name.ptr,
           decal.m_presetIndex);
}
}  // namespace

void DecalEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  if (defTable && defTable->IsValid()) {
    u32 id = 0;
    if (defTable->GetUInt("decalPresetId", id)) {
      m_presetIndex = static_cast<i32>(id);
      if (!PresetOf(m_presetIndex)) ReportMissingPreset(*this);
    }
  }
  // The preset's box: its longer texture side spans its size, its thickness along local y.
  if (const DecalPresetSettings* preset = PresetOf(m_presetIndex)) {
    const Vec4& normal = preset->rects[0];
    const Vec3 extents = DecalExtentsFromPreset(preset->defaultSize, preset->defaultThickness, normal.z, normal.w);
    // The box is centred on the entity: an extent of 2 gives bounds from -1 to 1.
    m_localBoundsMin = extents * -0.5f;
    m_localBoundsMax = extents * 0.5f;
  }
  if (defTable && defTable->IsValid()) {
    i32 layer = 0;
    if (defTable->GetInt("layer", layer)) m_layer = layer;
    f32 opacity = 1.0f;
    // A NaN or infinite opacity is dropped and the member keeps its former value.
    if (defTable->GetFloat("opacity", opacity) && std::isfinite(opacity)) m_opacity = opacity;
  }
  EngineEntity::Spawn(transform, defTable, xmlNode);
  // Comes last because the decal is built from the bounds, layer and opacity set above.
  RecreateDecal();
}

DecalContainer* DecalEntity::Items() const {
  Scene* scene = GetScene();
  if (!scene || SceneItemKind(m_sceneItem) != SCENE_KIND_DECALS) return nullptr;
  DecalContainer& decals = scene->Decals();
  return decals.IsValidHandle(m_sceneItem) ? &decals : nullptr;
}

void DecalEntity::SetLayer(i32 layer) {
  m_layer = layer;
  if (DecalContainer* decals = Items()) decals->SetLayer(m_sceneItem, DecalDrawOrder(m_layer, m_sublayer));
}

void DecalEntity::RecreateDecal() {
  // `Items` needs the old handle, so the removal precedes the reset. The reset precedes the early
  // returns, so none of them leaves a stale handle behind.
  if (DecalContainer* old = Items()) old->RemoveItem(m_sceneItem);
  m_sceneItem = kNoSceneItem;
  const DecalPresetSettings* preset = PresetOf(m_presetIndex);
  Scene* scene = GetScene();
  if (!preset || !scene) return;
  DecalContainer& decals = scene->Decals();
  const SceneItemHandle item = decals.AllocateOrGrow();
  if (!decals.IsValidHandle(item)) {
    CORE_LOG(LOG_ERROR, "DecalEntity: no free decal item after growing; the decal has none");
    return;
  }
  const Transform& t = m_transform;
  DecalDesc desc;
  desc.userFlags = m_extraLayerMask | m_layerMask;
  desc.lodClass = static_cast<u32>(m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  desc.position[0] = t.position.x;
  desc.position[1] = t.position.y;
  desc.position[2] = t.position.z;
  desc.rotation = t.rotation.Normalized();
  // Bounds from -1 to 1 give a half size of 1; with a scale of -2 the half extent is 2, since
  // `fabs` keeps a mirrored scale from making it negative.
  const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  desc.halfExtents[0] = half.x * std::fabs(t.scale.x);
  desc.halfExtents[1] = half.y * std::fabs(t.scale.y);
  desc.halfExtents[2] = half.z * std::fabs(t.scale.z);
  desc.presetId = static_cast<u32>(m_presetIndex);
  desc.layer = DecalDrawOrder(m_layer, m_sublayer);
  decals.AddDecal(item, desc);
  m_sceneItem = item;
  decals.SetSharpness(item, preset->defaultSharpness);
  decals.SetHeight(item, preset->defaultHeight);
  decals.SetDrawFlags(item, preset->drawMask);
  decals.SetOpacity(item, m_opacity);
}
