// What the navigation-mesh builder takes from the static physical world: which static objects of a
// world count as obstacles, and the triangles of their shapes in world space. Boxes and convex hulls
// are emitted as they are; a capsule stands in as its bounding box; compounds emit their supported
// children; other shapes emit nothing. Main thread, while no step runs.
//
// Output arrays grow by appending: vertices (x, y, z in world space), indices counted from the first
// vertex of their own part, and per emitted shape one part entry (index count, vertex count).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class btCollisionShape;
class btTransform;
struct RigidObject;

struct NavTrianglePart {
  u32 indexCount = 0;
  u32 vertexCount = 0;
};

// Collision groups 0, 1, 2, 3, 8, 10, 16, 21 and 22.
constexpr u32 kObstacleGroupBits = 0x61050Fu;
// Secondary flags that keep a static object out of the obstacles.
constexpr u32 kNotObstacleFlags = 0x10u | 0x80u | 0x100u;

namespace Physics {
// The triangles of a static object: its whole shape, or `shape` when it is one child of the object's
// compound. `largestPart` starts at 0 and ends at the largest index count of a part emitted. A moving
// object emits nothing.
void ObjectToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                       const RigidObject* object, const btCollisionShape* shape);
// True when the kind is supported (a compound: when any child was).
bool ShapeToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                      const btTransform& transform, const btCollisionShape* shape);
bool BoxToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                    const btTransform& transform, const btCollisionShape* shape);
// The hull's prepared triangles (a collision model's hull block); a hull without them emits the convex
// hull built from its scaled points, or nothing when none can be built. Always supported.
bool ConvexHullToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts,
                           u32& largestPart, const btTransform& transform, const btCollisionShape* shape);
bool CapsuleToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                        const btTransform& transform, const btCollisionShape* shape);
}  // namespace Physics
