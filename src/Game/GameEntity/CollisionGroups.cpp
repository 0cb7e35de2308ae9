#include "Game/GameEntity/CollisionGroups.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Engine/Physics/PhysicsObject.h"

namespace {
// Only the bits at or above a row's own group are read; row 19's bits 8 and 16 repeat pairs rows 8
// and 16 hold.
constexpr u32 kRows[kCollisionGroupCount] = {
    0x03ed839f, 0x036d03e0, 0x036d03e0, 0x036d03e0, 0x00e50300, 0x00008000, 0x000080c0, 0x01e18380, 0x03ed8500,
    0x03e00400, 0x00810000, 0x00050000, 0x00000000, 0x00000000, 0x00000000, 0x01e50000, 0x03ed0000, 0x00000000,
    0x01e40000, 0x01e10100, 0x00000000, 0x00400000, 0x00000000, 0x03000000, 0x01000000, 0x02000000,
};
}  // namespace

bool CollisionGroupsCollide(u32 a, u32 b) {
  CORE_CHECK(a < kCollisionGroupCount && b < kCollisionGroupCount);
  const u32 lo = std::min(a, b);
  const u32 hi = std::max(a, b);
  return (kRows[lo] >> hi) & 1u;
}

void LoadCollisionGroupMasks(CollisionGroupMasks& masks) {
  masks.Fill([](u32 i, u32 j, void*) { return CollisionGroupsCollide(i, j); }, nullptr);
}
