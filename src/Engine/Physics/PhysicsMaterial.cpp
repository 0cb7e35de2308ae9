#include "Engine/Physics/PhysicsMaterial.h"

#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>

#include "Engine/Physics/PhysicsVariables.h"

namespace Physics {

// A record of its own rather than one from the pool: shapes made before the module starts (tools,
// tests) and after it ends keep a valid material, and the pool's leak check at exit never sees it.
Material* DefaultMaterial() {
  static Material s_default = [] {
    Material m;
    m.friction = 0.5f;
    m.staticFriction = 0.5f;
    return m;
  }();
  return &s_default;
}

Material* AllocMaterial() { return MaterialPool().New<Material>(); }
void FreeMaterial(Material* material) { MaterialPool().Delete(material); }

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
