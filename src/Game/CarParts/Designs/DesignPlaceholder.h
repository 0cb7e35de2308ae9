// A car design shown without a car: its box in the design's own frame (the chassis at the origin),
// from the models of the chassis and of the welded parts placed by their welds. Socket parts have no
// place of their own in a layout and are left out. The static stand-in itself is the design's preview
// (SpawnCarDesignPreview, local and not animated). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct CarDesignLayout;

namespace DesignPlaceholder {
// False when no model of the design gives a box.
bool Bounds(const CarDesignLayout& layout, Vec3& min, Vec3& max);
}  // namespace DesignPlaceholder
