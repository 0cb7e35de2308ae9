// The collision shape factory: one valid `ShapeDesc` gives one physics-library shape, a list gives one
// shape or a compound, and every shape made here is released here.
//
// Kinds: sphere, box (margin 0.04, lowered by Bullet for thin boxes), cylinder and cone and capsule along
// y, the scaled mesh and the in-place hull over a collision model's blocks (ScaledMeshShape.h,
// BlockHullShape.h), a convex hull over a copy of a point cloud, and the heightfield terrain
// (TerrainShape.h). Every shape but the terrain carries the description's material as its material
// reference (`Physics::ShapeMaterial`); the terrain answers per triangle. No shared state: shapes may be
// built on several threads, each used by one thread until it is built.
#pragma once
#include <new>
#include <utility>

#include <LinearMath/btAlignedAllocator.h>

#include "Core/Base/Types.h"

class btCollisionShape;
struct ShapeDesc;

namespace Physics {
// A primitive shape from the library's allocation hooks (BulletHooks.h), whose kept blocks of its size
// serve it: the library's delete gives the block back there, on whatever thread frees it.
template <class Shape, class... Args>
Shape* NewSmallShape(Args&&... args) {
  static_assert(sizeof(Shape) <= 256 && alignof(Shape) <= 16, "only small shapes come from the kept blocks");
  return new (btAlignedAlloc(sizeof(Shape), 16)) Shape(std::forward<Args>(args)...);
}
// Null when the description is invalid (its message is logged) or names no geometry.
btCollisionShape* CreateShape(const ShapeDesc& desc);
// None: an empty compound; one: that shape itself (its pose is the caller's); more: a compound of
// the valid ones at their local poses (invalid ones are left out).
btCollisionShape* CreateShapeFromList(const ShapeDesc* descs, u32 count);
// Compound children first, recursively. Null is ignored.
void ReleaseShape(btCollisionShape* shape);
}  // namespace Physics
