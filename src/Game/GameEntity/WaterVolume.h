// `WaterVolume`: a body of water placed as a closed path whose polygon is the surface, at the height
// of the first point, reaching `depth` below it. It keeps its material, the surface mesh handed to the
// water renderer and the hull points of its physics bodies (one per convex piece), and keeps them
// current when its points, depth or transform change.
#pragma once
#include "Engine/Renderer/SceneContainer.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/WaterMaterial.h"
#include "Game/GameEntity/WaterSurface.h"

struct EntityDef;
struct GameMaterial;
struct PreservedAssetSet;

// What a contact with water shows. A car gets the material's "car_collision_water_fx_flat", only when
// it moves up or down faster than `car_flatCollisionEffectSpeed` (km/h), with the material's effect
// colour as its parameters; anything else gets "water_splash_effect" with a size parameter of a third
// of its local box's diagonal, at most 1. False when the material names no such effect.
struct WaterSplash {
  u32 effect = 0;  // name id of the particle effect
  f32 params[4] = {};
};
bool ChooseWaterSplash(const GameMaterial& material, bool isCar, f32 verticalSpeed, const Vec3& otherBoundsMin,
                       const Vec3& otherBoundsMax, WaterSplash& out);

class DebugDrawView;

class WaterVolume : public PathObject {
 public:
  static ClassDescriptor s_class;

  // Takes the water out of the renderer.
  ~WaterVolume() override;

  // Whether the renderer offers layered water (decided once per spawn).
  static void SetLayeredWaterAvailable(bool available);
  static bool LayeredWaterAvailable();

  // The class's precache routine: the base entity's, then every texture the level node's water may
  // draw with (WaterPrecachePaths), so that the spawn finds them loaded.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // The water's keys (SetWaterProperty); a texture key set to its current value and every other name
  // go to the base entity.
  bool SetAttribute(StringView name, StringView text) override;
  // Spawn reads the whole element (the water material and the path).
  bool SpawnReadsAttribute(StringView) const override { return true; }
  void UpdatePoints(bool recreatePhysics) override;
  // One static body of the convex hulls (a compound when there are several) at the entity's frame,
  // scaled by its scale, that reports touches and pushes nothing back, in the water group with the
  // water type's game material (the default one, with an ERROR, for a material the game lacks). Once
  // asked for, the bodies are rebuilt when the water moves.
  void InitPhysics() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // The base entity's reaction, then a splash (ChooseWaterSplash) where the other entity met the
  // water, moving with the other's velocity, as the other enters; nothing for a handled contact (a stay
  // or an end), another touch-only body or a contact whose water side has no game material.
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;

  static constexpr i32 kBodyGroup = 15;

  // The hull points of every convex piece in the entity's frame; false (nothing) without collision
  // depth (below 0.001), without a valid area, or for an entity whose scale cannot express them.
  bool BuildHulls(Vector<Vector<Vec3>>& out) const;
  // "Water", "Acid" or "WaterRusty"; an unknown type logs the undefined-material line and gives "".
  const char* PhysicsMaterialName() const;

  // Registers the water with its scene's water container (the instance record: the entity's scene
  // mask and item parameter, the material, the surface grid and mesh, an identity transform), or
  // refreshes the registration; an invalid polygon takes it out instead, and without an area nothing
  // happens. A world without a scene only notes the registration.
  void UpdateRenderInstance();
  void RemoveRenderInstance();
  bool HasRenderInstance() const { return m_renderRegistered; }
  SceneItemHandle RenderInstance() const { return m_renderInstance; }
  // The surface for debugging: its triangles, lifted a little above the water by the camera's
  // height (`cameraHeight`), filled with the instance's resource, then outlined in red; nothing
  // before the instance has its resource.
  void DrawDebugSurface(DebugDrawView& view, f32 cameraHeight) const;

  const WaterMaterialState& Material() const { return m_material; }
  const WaterSurfaceMesh& Surface() const { return m_surface; }
  const WaterSurfaceGrid& SurfaceGrid() const { return m_grid; }

 private:
  void UpdateSurface();
  // A registered instance takes the edited material.
  void UpdateRenderMaterial();
  // Requests the material's textures; the water is drawn once they have all loaded (at once when they
  // already have, else by the completion pass, after waiting in a WaterLoadTextureComponent).
  void LoadTextures(bool spawning);

  WaterMaterialState m_material;
  WaterSurfaceGrid m_grid;
  WaterSurfaceMesh m_surface;
  bool m_physicsRequested = false;
  bool m_renderRegistered = false;
  SceneItemHandle m_renderInstance = kNoSceneItem;
  bool m_texturesRequested = false;  // the spawn has asked for them
};
