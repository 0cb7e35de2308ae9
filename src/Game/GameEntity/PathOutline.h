// Containment in a path's outline, read from its world points in place: no copy is made, so the test
// may run every frame for every car.
#pragma once
#include "Core/Math/Vector.h"

class EntityPath;

// Even-odd crossings on x and z over the path's world points, the same test as `PolygonContainsPoint`;
// points on the boundary have no fixed answer, and a path of fewer than three points holds nothing.
bool PathOutlineContains(const EntityPath& path, const Vec3& q);
