// Physics materials: the contact values a shape gives the bodies made from it.
//
// A shape carries its material as the physics library's user pointer of the shape (set by whoever
// makes the shape: the shape factory, the plane maker); a shape without one reads as none. Materials
// come from the "Physics/Material" pool; the module's `DefaultMaterial` (friction and static friction
// 0.5, the rest zero) is always there. Main thread, except reads.
#pragma once
#include "Core/Base/Types.h"

class btCollisionShape;

struct Material {
  f32 friction = 0.0f;
  f32 staticFriction = 0.0f;
  f32 restitution = 0.0f;
  f32 rollingFriction = 0.0f;
  i32 surfaceType = 0;
  i32 gameMaterialIndex = -1;  // the game material whose physics part this is; -1 for none
  u8 reserved[32] = {};
};
static_assert(sizeof(Material) == 56, "the material record keeps the pool's element size");

namespace Physics {
Material* DefaultMaterial();
// From the "Physics/Material" pool, zeroed; give it back with FreeMaterial.
Material* AllocMaterial();
void FreeMaterial(Material* material);

const Material* ShapeMaterial(const btCollisionShape* shape);
void SetShapeMaterial(btCollisionShape* shape, const Material* material);

// The contact values a body takes from its shape: for a compound the largest of each value over its
// children's materials (0 without children), otherwise the shape's own material (0 without one).
struct CombinedMaterial {
  f32 friction = 0.0f;
  f32 restitution = 0.0f;
  f32 rollingFriction = 0.0f;
};
CombinedMaterial CombineShapeMaterials(const btCollisionShape* shape);
}  // namespace Physics
