/*
 * Bounds the physics world with six static planes owned by one entity, and computes the centres of
 * terrain tiles on a grid around the origin.
 */
#include "Game/Entity/SceneCollisionEntity.h"

#include <cstring>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Game/Entity/PhysicsCreation.h"

DURN_RTTI_CLASS(SceneCollisionEntity, BaseEntity);

SceneCollisionEntity::SceneCollisionEntity() { SetClass(&s_class); }

// The qualified name fixes which version runs, as virtual dispatch in a destructor would not reach
// a derived class anyway.
SceneCollisionEntity::~SceneCollisionEntity() { SceneCollisionEntity::ReleasePhysics(); }

f32 SceneCollisionEntity::WorldPlaneConstant() {
  f32 f;
  const u32 bits = kWorldPlaneBits;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

bool SceneCollisionEntity::CreateWorldPlanes(PhysicsWorld* world, RigidObject* (&out)[kPlaneCount]) {
  for (RigidObject*& p : out) p = nullptr;
  if (!world) return false;
  // A static plane keeps bodies on its positive side: normals +X, -X, +Y, -Y, +Z, -Z.
  const f32 d = WorldPlaneConstant();
  // Each axis takes two turns: `i` = 3 gives axis 1 with sign -1, the -Y plane.
  for (u32 i = 0; i < kPlaneCount; ++i)
    out[i] = Physics::CreateAxisPlane(world, static_cast<i32>(i / 2), (i & 1) ? -1.0f : 1.0f, d, ~0u);
  return true;
}

void SceneCollisionEntity::InitPhysics() {
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  // The first plane stands for the whole set, so a repeated call does not create a second one.
  if (!world || m_planes[0]) return;
  CreateWorldPlanes(world, m_planes);
  for (RigidObject* p : m_planes)
    if (p) p->owner = this;
}

void SceneCollisionEntity::ReleasePhysics() {
  BaseEntity::ReleasePhysics();
  for (RigidObject*& p : m_planes) {
    if (p) p->Destroy();
    // Nulling the slots lets `InitPhysics` build the planes again.
    p = nullptr;
  }
}

Vec2 SceneCollisionEntity::TileCentre(u32 index, u32 columns, u32 rows, f32 tileSize) {
  const f32 size = tileSize * 16.0f;
  // Signed values allow tiles left of the middle. With 4 columns and a `tileSize` of 2, index 5 is
  // column 1 and x is (1 - 2 + 0.5) * 32 = -16. `columns` must not be 0.
  const i32 column = static_cast<i32>(index % columns), row = static_cast<i32>(index / columns);
  const f32 x = (static_cast<f32>(column - static_cast<i32>(columns / 2)) + 0.5f) * size;
  const f32 z = (static_cast<f32>(row - static_cast<i32>(rows / 2)) + 0.5f) * size;
  return Vec2(x, z);
}
