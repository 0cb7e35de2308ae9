// Collision chunks of any bytes through the loader: it must refuse (null) or give a model whose every
// record reads inside its own block, and every shape the factory makes from those records must answer
// triangle walks and rays without touching memory outside the model.
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"
#include "Engine/Physics/TerrainShape.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

struct CountTriangles : btTriangleCallback {
  u32 m_n = 0;
  void processTriangle(btVector3*, int, int) override { ++m_n; }
};

void Exercise(const CollisionModel& model) {
  static Material materials[4];
  static const Material* list[4] = {&materials[0], &materials[1], &materials[2], &materials[3]};
  for (u32 i = 0; i < model.ShapeCount(); ++i) {
    const CollisionShapeRecord& r = model.Shape(i);
    Require(r.m_materialName != nullptr);
    Require(r.m_type <= kCollisionHeightfield);
    (void)CollisionShapeRecord::GetGeometryStats(r);
    ShapeDesc d;
    ShapeDesc::FromRecord(&d, r, nullptr, list, 4);
    btCollisionShape* shape = Physics::CreateShape(d);
    if (!shape) continue;
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    if (shape->isConcave()) {
      CountTriangles count;
      // A bounded box so that a huge terrain costs bounded time.
      static_cast<btConcaveShape*>(shape)->processAllTriangles(&count, btVector3(-8, -1e4f, -8), btVector3(8, 1e4f, 8));
    }
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
      auto* terrain = static_cast<TerrainShape*>(shape);
      btCollisionObject object;
      object.setCollisionShape(shape);
      btCollisionWorld::ClosestRayResultCallback ray(btVector3(1, 100, 1), btVector3(3, -100, 2));
      terrain->RayTest(ray.m_rayFromWorld, ray.m_rayToWorld, &object, btTransform::getIdentity(), ray);
      (void)terrain->GetTriangleMaterial(0, 0);
    }
    Physics::ReleaseShape(shape);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the end is caught.
  uint8_t* chunk = new uint8_t[size ? size : 1];
  std::memcpy(chunk, input, size);
  static const u32 name = NameTable::Intern(StringView("fuzz"));
  CollisionModel* model = CollisionModel::Load(chunk, static_cast<u32>(size), name);
  delete[] chunk;  // the model keeps nothing of the chunk
  if (model) {
    Exercise(*model);
    Require(model->References() == 0);
    CollisionModel::Release(model);
  }
  CollisionModel::PurgeReleased();
  Require(CollisionModel::ReleasedCount() == 0);
  return 0;
}
