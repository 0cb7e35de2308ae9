// Shape descriptions: the one form in which callers ask for a collision shape (a local pose, a kind
// with its sizes or geometry, a material and a share of the body's mass). Descriptions come from the
// records of a collision model (`ShapeDesc::FromRecord`) or are filled by hand; the shape factory
// (ShapeFactory.h) turns a valid one into a physics-library shape. `ShapeDesc::IsValid` logs the first
// problem it finds at ERROR and never changes the description.
//
// Also here: putting a material onto a physics-library collision object and recomputing an object's
// contact values from every material of its shape. Plain values; no thread rules of their own.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class btCollisionObject;
struct CollisionHeightfieldGeometry;
struct CollisionHullGeometry;
struct CollisionMeshGeometry;
struct CollisionShapeRecord;
struct Material;

enum ShapeKind : u32 {
  kShapeSphere = 0,
  kShapeBox = 1,
  kShapeCylinder = 2,  // cylinder, cone and capsule stand along the local y axis
  kShapeCone = 3,
  kShapeCapsule = 4,
  kShapeTriangleMesh = 5,
  kShapeConvexHull = 6,
  kShapeConvexCloud = 7,
  kShapeHeightfield = 8,
};

struct ShapeDesc {
  Vec3 m_position;  // w must be 0
  Quat m_rotation;
  u32 m_kind = kShapeSphere;
  f32 m_massShare = 1.0f;  // > 0
  const Material* m_material = nullptr;
  // Per-cell materials of a heightfield (indexed by the 7-bit material numbers of its samples).
  const Material* const* m_materials = nullptr;
  u32 m_materialCount = 0;

  // Sphere, cylinder, cone, capsule.
  f32 m_radius = 0.0f;
  f32 m_height = 0.0f;  // cylinder, cone, capsule: full height
  Vec3 m_halfExtents;   // box
  // Triangle mesh, convex hull, heightfield: the collision model's geometry (one of these is set).
  const CollisionMeshGeometry* m_mesh = nullptr;
  const CollisionHullGeometry* m_hull = nullptr;
  const CollisionHeightfieldGeometry* m_heightfield = nullptr;
  u64 m_slots[2] = {0, 0};  // run-time slots carried from the record
  // Convex point cloud: points of four floats each.
  const Vec3* m_points = nullptr;
  u32 m_pointCount = 0;
  // Geometry scale of a mesh or hull, cloud scale of a point cloud; signs kept (mirrored geometry).
  Vec3 m_scale{1.0f, 1.0f, 1.0f};
  f32 m_heightScale = 0.0f;  // heightfield: ≥ 0.000005
  f32 m_rowScale = 0.0f;     // ≥ 0.001, along x
  f32 m_columnScale = 0.0f;  // ≥ 0.001, along z

  // Fills `out` from a collision-model record. Without a material every kind but the heightfield
  // takes `DefaultMaterial`.
  static void FromRecord(ShapeDesc* out, const CollisionShapeRecord& record, const Material* material,
                         const Material* const* materials, u32 materialCount);
  // Rotation finite and of length within 0.01 of 1, position finite with w 0.
  static bool IsPoseValid(const ShapeDesc& desc);
  static bool IsValid(const ShapeDesc& desc);
  // Position × s per component; sizes by |s| (radius by |s.x|, height by |s.y|); mesh, hull and cloud
  // scales × s with their signs; heightfields keep their scales.
  static void Scale(ShapeDesc* desc, const Vec3& s);
};

namespace Physics {
// The object's shape takes the material (each child of a compound, every cell of a terrain), and the
// object its friction, restitution and rolling friction.
void SetObjectMaterial(btCollisionObject* object, const Material* material);
// The object's friction, restitution and rolling friction become the largest of each over its
// shape's materials: a compound's children, a terrain's material list, another shape's own material.
void UpdateCombinedMaterial(btCollisionObject* object);
}  // namespace Physics
