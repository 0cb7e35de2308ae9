#include "Engine/Physics/PhysicsMaterial.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <new>

#include "Core/Memory/GlobalHeap.h"

namespace Physics {

Material* DefaultMaterial() {
  static Material s_default = [] {
    Material m;
    m.friction = 0.5f;
    m.staticFriction = 0.5f;
    return m;
  }();
  return &s_default;
}

Material* AllocMaterial() { return new (GlobalHeap::Alloc(sizeof(Material))) Material(); }
void FreeMaterial(Material* material) { GlobalHeap::Free(material); }

const Material* ShapeMaterial(const btCollisionShape* shape) {
  return shape ? static_cast<const Material*>(shape->getUserPointer()) : nullptr;
}

void SetShapeMaterial(btCollisionShape* shape, const Material* material) {
  shape->setUserPointer(const_cast<Material*>(material));
}

CombinedMaterial CombineShapeMaterials(const btCollisionShape* shape) {
  CombinedMaterial out;
  if (!shape) return out;
  if (shape->isCompound()) {
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
      const Material* m = ShapeMaterial(compound->getChildShape(i));
      if (!m) continue;
      out.friction = std::max(out.friction, m->friction);
      out.restitution = std::max(out.restitution, m->restitution);
      out.rollingFriction = std::max(out.rollingFriction, m->rollingFriction);
    }
    return out;
  }
  if (const Material* m = ShapeMaterial(shape)) {
    out.friction = m->friction;
    out.restitution = m->restitution;
    out.rollingFriction = m->rollingFriction;
  }
  return out;
}

}  // namespace Physics
