/*
 * Fills shape descriptions from model records, checks and scales them, and puts material values on
 * collision objects. FromRecord resets the description and copies sizes and pointers without
 * checking them. Scale multiplies without checking either, so IsValid has to run after both;
 * CreateShape calls it before building. The two object functions work on finished shapes and treat
 * a terrain apart, since it holds a list of materials where other shapes hold one.
 */
#include "Engine/Physics/ShapeDesc.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/TerrainShape.h"

namespace {

// Positive and finite: NaN and infinity fail as a size of 0 would.
bool Positive(f32 v) { return v > 0.0f && std::isfinite(v); }
// NaN fails the comparison and infinity fails isfinite, so both are refused like a value below the
// limit.
bool AtLeast(f32 v, f32 least) { return v >= least && std::isfinite(v); }

// Returns false so that it can end an `||` chain: the message is logged only when the test on its
// left has failed.
bool Fail(const char* text) {
  CORE_LOG(LOG_ERROR, "%s", text);
  return false;
}

}  // namespace

// Geometry and the material list are taken as pointers, not copied, so the collision model and the
// list must outlive the description and whatever is built on them.
void ShapeDesc::FromRecord(ShapeDesc* out, const CollisionShapeRecord& r, const Material* material,
                           const Material* const* materials, u32 materialCount) {
  *out = ShapeDesc();
  out->m_position = r.m_position;
  out->m_rotation = r.m_rotation;
  out->m_massShare = 1.0f;
  out->m_materials = materials;
  out->m_materialCount = materialCount;
  out->m_material = material;
  // A heightfield keeps its null material, which lets IsValid see that it must have a per-cell
  // list instead.
  if (!material && r.m_type != kCollisionHeightfield) out->m_material = Physics::DefaultMaterial();
  const f32* f = r.m_params.m_floats;
  switch (r.m_type) {
    case kCollisionSphere:
      out->m_kind = kShapeSphere;
      out->m_radius = f[0];
      break;
    case kCollisionBox:
      out->m_kind = kShapeBox;
      out->m_halfExtents = Vec3(f[0], f[1], f[2]);
      break;
    case kCollisionCapsule:
      out->m_kind = kShapeCapsule;
      out->m_radius = f[0];
      out->m_height = f[1];
      break;
    case kCollisionConvexHull:
      out->m_kind = kShapeConvexHull;
      out->m_hull = r.m_params.m_hull.m_geometry;
      out->m_slots[0] = r.m_params.m_hull.m_slot0;
      out->m_slots[1] = r.m_params.m_hull.m_slot1;
      break;
    case kCollisionTriangleMesh:
      out->m_kind = kShapeTriangleMesh;
      out->m_mesh = r.m_params.m_mesh.m_geometry;
      out->m_slots[0] = r.m_params.m_mesh.m_slot;
      break;
    default:
      // The loader accepts no other type.
      CORE_CHECK(r.m_type == kCollisionHeightfield);
      out->m_kind = kShapeHeightfield;
      out->m_heightfield = r.m_params.m_heightfield.m_geometry;
      out->m_slots[0] = r.m_params.m_heightfield.m_slot;
      out->m_heightScale = r.m_params.m_heightfield.m_heightScale;
      out->m_rowScale = r.m_params.m_heightfield.m_rowScale;
      out->m_columnScale = r.m_params.m_heightfield.m_columnScale;
      break;
  }
  out->m_scale = Vec3(1.0f, 1.0f, 1.0f);
}

bool ShapeDesc::IsPoseValid(const ShapeDesc& d) { return d.m_rotation.IsUnit() && d.m_position.IsValid(); }

// Stops at the first failure, going from pose to mass share, material and then the sizes of the
// kind. Only a heightfield has its material checked here; for the other kinds the caller must have
// set one, as CreateShape hands it on to the shape.
bool ShapeDesc::IsValid(const ShapeDesc& d) {
  if (!IsPoseValid(d)) return Fail("Invalid shape local pose.");
  if (!Positive(d.m_massShare)) return Fail("Shape mass distribution must be > 0.");
  // One material for the whole field or a non-empty list will do; only the lack of both is
  // refused.
  if (d.m_kind == kShapeHeightfield && !d.m_material && (!d.m_materials || d.m_materialCount == 0)) {
    return Fail("Invalid shape material(s).");
  }
  switch (d.m_kind) {
    case kShapeSphere: return Positive(d.m_radius) || Fail("Sphere shape radius must be > 0.");
    case kShapeBox:
      return (Positive(d.m_halfExtents.x) && Positive(d.m_halfExtents.y) && Positive(d.m_halfExtents.z)) ||
             Fail("Box shape half extents must be > 0.");
    case kShapeCylinder:
      if (!Positive(d.m_radius)) return Fail("Cylinder radius must be > 0.");
      return Positive(d.m_height) || Fail("Cylinder height must be > 0.");
    case kShapeCone:
      if (!Positive(d.m_radius)) return Fail("Cone radius must be > 0.");
      return Positive(d.m_height) || Fail("Cone height must be > 0.");
    case kShapeCapsule:
      if (!Positive(d.m_radius)) return Fail("Capsule radius must be > 0.");
      return Positive(d.m_height) || Fail("Capsule height must be > 0.");
    case kShapeTriangleMesh:
    case kShapeConvexHull:
      if (d.m_kind == kShapeTriangleMesh ? !d.m_mesh : !d.m_hull) return Fail("Empty geometry shape.");
      return IsValidScale(d.m_scale) || Fail("Invalid geometry scale.");
    case kShapeConvexCloud:
      // Fewer than four points cannot enclose a volume.
      if (!d.m_points || d.m_pointCount < 4) return Fail("Invalid convex cloud shape.");
      // Unlike a mesh or hull, a cloud must have a positive scale on each axis. Scaling one by
      // (-1, 1, 1) through Scale keeps the sign, and the description is then refused here.
      return (IsValidScale(d.m_scale) && d.m_scale.x > 0.0f && d.m_scale.y > 0.0f && d.m_scale.z > 0.0f) ||
             Fail("Invalid convex cloud scale.");
    case kShapeHeightfield:
      if (!d.m_heightfield) return Fail("Empty heightfield geometry.");
      // The three scales start at 0 in a new description, so a heightfield whose scales were never
      // set fails these limits.
      if (!AtLeast(d.m_heightScale, 0.000005f)) return Fail("Invalid heightfield heightScale.");
      if (!AtLeast(d.m_rowScale, 0.001f)) return Fail("Invalid heightfield rowScale.");
      return AtLeast(d.m_columnScale, 0.001f) || Fail("Invalid heightfield columnScale.");
    default: CORE_LOG(LOG_ERROR, "Unknown shape type %d.", static_cast<int>(d.m_kind)); return false;
  }
}

// Position takes the sign of the scale while sizes take its absolute value. A sphere of radius 1
// at x = 2, scaled by (-3, 1, 1), moves to x = -6 and gets radius 3.
void ShapeDesc::Scale(ShapeDesc* d, const Vec3& s) {
  d->m_position = Vec3(d->m_position.x * s.x, d->m_position.y * s.y, d->m_position.z * s.z);
  switch (d->m_kind) {
    case kShapeSphere: d->m_radius *= std::fabs(s.x); break;
    case kShapeBox:
      d->m_halfExtents = Vec3(d->m_halfExtents.x * std::fabs(s.x), d->m_halfExtents.y * std::fabs(s.y),
                              d->m_halfExtents.z * std::fabs(s.z));
      break;
    case kShapeCylinder:
    case kShapeCone:
    case kShapeCapsule:
      // These shapes stay round, so only x drives the radius and the z scale has no effect on it:
      // (2, 1, 5) doubles the radius and keeps the height.
      d->m_radius *= std::fabs(s.x);
      d->m_height *= std::fabs(s.y);
      break;
    case kShapeTriangleMesh:
    case kShapeConvexHull:
    case kShapeConvexCloud: d->m_scale = Vec3(d->m_scale.x * s.x, d->m_scale.y * s.y, d->m_scale.z * s.z); break;
    // A heightfield ends here with its position scaled and its three cell scales as they were.
    default: break;
  }
}

namespace Physics {

// The material is read directly for the object's own values, so it must not be null. Those values
// are copies: changing the material afterwards needs another call here or to
// UpdateCombinedMaterial.
void SetObjectMaterial(btCollisionObject* object, const Material* material) {
  btCollisionShape* shape = object->getCollisionShape();
  if (shape->isCompound()) {
    btCompoundShape* compound = static_cast<btCompoundShape*>(shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i) SetShapeMaterial(compound->getChildShape(i), material);
  } else if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
    static_cast<TerrainShape*>(shape)->SetAllMaterials(material);
  } else {
    SetShapeMaterial(shape, material);
  }
  object->setFriction(material->friction);
  object->setRestitution(material->restitution);
  object->setRollingFriction(material->rollingFriction);
}

// Each maximum is taken on its own, so the result may mix materials. Friction 0.2 with restitution
// 0.9 and friction 0.8 with restitution 0.1 give 0.8 and 0.9, unless CombinedMaterial starts
// higher.
void UpdateCombinedMaterial(btCollisionObject* object) {
  const btCollisionShape* shape = object->getCollisionShape();
  CombinedMaterial c;
  if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
    for (const Material* m : static_cast<const TerrainShape*>(shape)->Materials()) {
      // A terrain's list may have empty entries, which add nothing.
      if (!m) continue;
      c.friction = std::max(c.friction, m->friction);
      c.restitution = std::max(c.restitution, m->restitution);
      c.rollingFriction = std::max(c.rollingFriction, m->rollingFriction);
    }
  } else {
    c = CombineShapeMaterials(shape);
  }
  object->setFriction(c.friction);
  object->setRestitution(c.restitution);
  object->setRollingFriction(c.rollingFriction);
}

}  // namespace Physics
