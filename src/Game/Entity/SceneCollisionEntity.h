// The level's scene collision entity: one per level, spawned by the level loader from the entity
// definition of that name. It owns the static collision that no placed entity provides: six planes
// that close the world at |x|, |y|, |z| = 18908.252 m, so nothing falls or flies out of it.
//
// The landscape's per-tile bodies are kept by the physics layer's landscape collision (LandscapeCollision),
// which follows the loaded landscape; the developer picker is the application's (DebugPicker), not
// this entity's.
//
// Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"

class PhysicsWorld;
struct RigidObject;

class SceneCollisionEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kWorldPlaneBits = 0xC693B881u;  // -18908.252, the planes' constant
  static constexpr u32 kPlaneCount = 6;

  SceneCollisionEntity();
  ~SceneCollisionEntity() override;

  // The six planes (+X, -X, +Y, -Y, +Z, -Z) in the level's physics world.
  void InitPhysics() override;
  void ReleasePhysics() override;

  RigidObject* Plane(u32 i) const { return i < kPlaneCount ? m_planes[i] : nullptr; }
  static f32 WorldPlaneConstant();
  // Creates the six planes in `world` (nulls where the world refuses one); false without a world.
  static bool CreateWorldPlanes(PhysicsWorld* world, RigidObject* (&out)[kPlaneCount]);
  // The centre (x, z) of landscape tile `index` of a grid of columns × rows tiles of tileSize × 16 m.
  static Vec2 TileCentre(u32 index, u32 columns, u32 rows, f32 tileSize);

 private:
  RigidObject* m_planes[kPlaneCount] = {};
};
