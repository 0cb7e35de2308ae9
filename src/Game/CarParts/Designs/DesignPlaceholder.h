// A car design shown without a car: its box in the design's own frame (the chassis at the origin),
// from the models of the chassis and of the welded parts placed by their welds, and a static stand-in
// made of plain entities: the chassis model at the root and each present welded part's model as a
// child at its weld placement, with no bodies, no thinking and no network id. Socket parts have no
// place of their own in a layout and are left out of both. The stand-in is the design preview
// (local, not animated). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class EntityContainer;
struct CarDesignLayout;
struct Transform;

namespace DesignPlaceholder {
// False when no model of the design gives a box.
bool Bounds(const CarDesignLayout& layout, Vec3& min, Vec3& max);
// The stand-in's root at `at`, or null without the plain entity definition ("BaseEntity") or a chassis
// definition.
EngineEntity* Create(EntityContainer& container, const CarDesignLayout& layout, const Transform& at, u32 layerMask);
}  // namespace DesignPlaceholder
