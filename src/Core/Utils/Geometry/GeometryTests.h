// Self-contained geometry routines: ray against triangle, two placed boxes against each other, and the
// build of a bounding-volume tree over boxed items into a flat node array that is walked without a
// stack (skip counts).
//
// Single precision on 16-byte vectors whose fourth lane is 0. Pure functions on the caller's data;
// any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"

// Moller-Trumbore, both faces: true when the ray meets the triangle (a, b, c) at a distance above
// 1e-6 (in units of the direction's length, no upper bound), written to outDistance. A ray within
// 1e-6 of the triangle's plane in direction misses; hits on an edge count.
bool RayTriangleIntersect(const Vec3& origin, const Vec3& direction, const Vec3 triangle[3], f32& outDistance);

// Two local boxes, each placed by a transform whose rows 0-2 are its orthonormal axes and row 3 its
// translation. True when a corner of one lies in the other or an edge of one meets the other (bounds
// inclusive).
bool OrientedBoxesOverlap(const Aabb& aLocal, const Matrix4& aTransform, const Aabb& bLocal, const Matrix4& bTransform);

// An item to build over, and a node of the built tree (one layout). Leaves: skip -1 and the item's
// payload. Inner nodes: skip = the node count of the subtree, the node itself included.
struct BvhNode {
  Vec3 min;
  Vec3 max;
  i32 skip;
  u32 payload[3];  // the caller's (mesh part and triangle index for model meshes)
};
static_assert(sizeof(BvhNode) == 48, "tree items and nodes are 48 bytes");

// Nodes in depth-first order: an inner node, its left subtree, then its right subtree.
struct BvhTree {
  Vector<BvhNode> nodes;
  u32 Count() const { return nodes.Size(); }
};

// Appends the subtree over items [first, end) (which must not be empty) to the tree, reordering the
// items: split on the axis of largest centre variance at the mean centre, at the middle when that
// leaves either side with a third of the items or fewer.
void BvhBuild(BvhTree& tree, BvhNode* items, u32 first, u32 end);
// Empties the tree, reserves 2n nodes and builds over all n items (nothing for n = 0).
void BvhBuildAll(BvhTree& tree, BvhNode* items, u32 count);
