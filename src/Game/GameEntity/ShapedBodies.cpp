/*
 * Helpers that turn hulls into shape descriptions, find their material and give an entity its main
 * body through the shared body maker.
 */
#include "Game/GameEntity/ShapedBodies.h"

#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/BaseEntity.h"

const Material* FindGameMaterialPhysics(const char* name) {
  const GameMaterialTable* table = Physics::GameMaterials();
  if (!table) return std::strcmp(name, "Default") == 0 ? Physics::DefaultMaterial() : nullptr;
  // The name is interned because the table is searched by name id; a negative index means it is
  // not listed.
  const i32 index = table->FindMaterial(NameTable::Intern(StringView(name)));
  if (index < 0) return nullptr;
  return Physics::GameMaterialPhysics(index);
}

bool CreateShapedMainBody(BaseEntity& entity, const ShapeDesc* shapes, u32 count, const Vec3& scale, i32 group,
                          u32 physicsFlags) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  if (!maker || count == 0) return false;
  RigidObjectComponent* c = entity.GetRigidObject();
  // An existing main body is never replaced, since overwriting the pointer would lose it.
  if (!c || c->mainBody) return false;
  const Transform& t = entity.GetTransform();
  RigidObject* body = maker->MakeShapeBody(shapes, count, Pose{t.position, t.rotation}, scale, group, physicsFlags);
  if (!body) return false;
  // The owner link lets physics queries get from a body back to its entity, so it is set before
  // the component publishes the body.
  body->owner = &entity;
  c->mainBody = body;
  return true;
}

// Earlier contents of `out` are discarded. Description i belongs to hull i, and an empty hull
// still gets one, with a point count of 0.
void HullShapes(const Vector<Vector<Vec3>>& hulls, const Material* material, Vector<ShapeDesc>& out) {
  out.Clear();
  for (const Vector<Vec3>& hull : hulls) {
    ShapeDesc& d = out.EmplaceBack();
    d.m_kind = kShapeConvexCloud;
    d.m_points = hull.Data();
    d.m_pointCount = hull.Size();
    d.m_material = material;
  }
}
