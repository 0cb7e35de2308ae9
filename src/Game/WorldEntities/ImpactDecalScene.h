// `SceneDecalServices`: what the impact decals ask of the scene, answered by one entity world's scene
// (its decal container), the process's decal presets, the world's viewers (the game entity services'
// view-distance hook), the poses of hit entities and the game clock. A decal becomes one item of the
// decal container, made from its preset and placed by its entity's transform; the entity's removal
// releases it. Debug boxes go to the view its owner names (none: nothing is drawn). Main thread only.
#pragma once
#include "Game/WorldEntities/Services/DecalSceneServices.h"

class DebugDrawView;
class EntityWorld;

class SceneDecalServices final : public DecalSceneServices {
 public:
  explicit SceneDecalServices(EntityWorld& world) : m_world(world) {}

  void SetDebugView(DebugDrawView* view) { m_debug = view; }

  // Glow: 1 for a preset that glows (the decals fade their glow as a share of it); no preset has a
  // sublayer of its own, so 0.
  bool FindPreset(i32 presetId, DecalPresetInfo& out) override;
  // Needs the decal's scene and its preset; the container grows once when it is full.
  bool ApplyPreset(DecalEntity& decal, u32 layer) override;
  void SetSceneDecalSortKey(DecalEntity& decal, u16 sortKey) override;
  // The scene decal's opacity.
  void SetFade(DecalEntity& decal, f32 fade) override;
  // The preset's glow scaled: its luminance plus log2 of the share; none at all at 0.
  void SetGlow(DecalEntity& decal, f32 glow) override;
  f32 NearestViewerDistanceSq(const Vec3& position) override;
  // The decal keeps its place: its local transform becomes its placement relative to the bone.
  void AttachToBone(DecalEntity& decal, EngineEntity& hit, i32 bone) override;
  f64 NowSeconds() override;
  void DrawBox(const Transform& placement, const Vec3& size, u32 argb) override;

 private:
  EntityWorld& m_world;
  DebugDrawView* m_debug = nullptr;
};
