// Bodies that level entities build from shapes of their own (clips, clip volumes, water) rather than
// from their definition's solid: the game material they name, and the one main body they hold, made by
// the entities' body maker at the entity's frame. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class BaseEntity;
struct Material;
struct ShapeDesc;

// The physics material of the game material `name`; null when the game's list does not know it. Without
// a list only "Default" is known (the physics module's default material).
const Material* FindGameMaterialPhysics(const char* name);

// The entity's main body of `shapes` (several make one compound) at the entity's position and rotation,
// scaled by `scale`, in collision group `group`, through the body maker; the entity owns it. False when
// there is no maker, the entity already has a main body, or the maker refuses.
bool CreateShapedMainBody(BaseEntity& entity, const ShapeDesc* shapes, u32 count, const Vec3& scale, i32 group,
                          u32 physicsFlags);

// One convex point cloud per hull, each with `material`; the descriptions point into `hulls`, which
// must outlive them.
void HullShapes(const Vector<Vector<Vec3>>& hulls, const Material* material, Vector<ShapeDesc>& out);
