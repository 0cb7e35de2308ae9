/*
 * Adjusts single properties of existing physics records and creates, edits and reads soft bodies.
 * Most rigid-body calls go through one helper that yields the body of a moving object; for other
 * objects the setters do nothing and the getters return a neutral answer. Soft bodies are checked
 * completely, built in local space, moved to their pose, and then tied to a record that joins the
 * world. Node masses are stored as inverses, with 0 for a pinned node, and the functions that read
 * or write masses convert between the two. A null object is accepted just by GetAngularFactor,
 * IsAwake and SetAwake.
 */
#include "Engine/Physics/PhysicsObjectInterface.h"

#include <BulletSoftBody/btSoftBody.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

constexpr int kCollisionFlag0x800 = 0x800;
constexpr f32 kBendingStiffness = 0.4f;
constexpr f32 kSoftBodyMargin = 0.05f;
// The creation names no layer: a soft body meets every layer and the groups decide.
constexpr u32 kSoftBodyLayers = 0xFFFFFFFFu;

// Stops at the first bad index and logs it. An empty list passes without its pointer being read,
// so a caller may give null with count 0.
bool IndicesWithin(const u32* indices, u32 count, u32 nodeCount, const char* what) {
  for (u32 i = 0; i < count; ++i) {
    if (indices[i] < nodeCount) continue;
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::CreateSoftBody: %s index %u is node %u of %u; no soft body made", what,
             i, indices[i], nodeCount);
    return false;
  }
  return true;
}

// Tests the moving flag and not the kinematic one, so callers that must leave kinematic bodies
// alone need their own check.
btRigidBody* MovingBody(RigidObject* o) { return o->body && (o->flags & kObjectMoving) ? o->body : nullptr; }

}  // namespace

namespace PhysicsObjectInterface {

void SetPairFilter(RigidObject* object, bool on) {
  if (!object->body && !object->ghost) return;
  if (on) {
    object->flags |= kObjectPairFilter;
  } else {
    object->flags &= ~kObjectPairFilter;
  }
}

// The entry goes into a's list and not into b's, so lifting the exclusion needs the two objects in
// the same order as when it was set.
void SetIgnoreCollision(RigidObject* a, RigidObject* b, bool ignore) {
  btCollisionObject* ca = a->CollisionObject();
  btCollisionObject* cb = b->CollisionObject();
  if (!ca || !cb) return;
  // The library's own exclusion list sets its check state from the list's size.
  ca->setIgnoreCollisionCheck(cb, ignore);
}

void SetCollisionFlag0x800(RigidObject* object, bool on) {
  btCollisionObject* co = object->CollisionObject();
  if (!co) return;
  const int f = co->getCollisionFlags();
  co->setCollisionFlags(on ? (f | kCollisionFlag0x800) : (f & ~kCollisionFlag0x800));
  // `f` holds the flags from before the change, which is fine here because 0x800 overlaps neither
  // the static nor the kinematic bit. Such objects belong to no simulation island, and the tag -1
  // and companion -2 are the values the library itself gives them.
  if (f & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)) {
    co->setIslandTag(-1);
    co->setCompanionId(-2);
    co->setHitFraction(1.0f);
  }
}

// A body that is not moving is left alone unless the record also has a soft body or a ghost. The
// state is forced because the plain setter refuses to replace some states.
void DisableDeactivation(RigidObject* object) {
  btCollisionObject* target = nullptr;
  if (MovingBody(object)) {
    target = object->body;
  } else if (object->softBody || object->ghost) {
    target = object->body ? static_cast<btCollisionObject*>(object->body) : object->CollisionObject();
  }
  if (target) target->forceActivationState(DISABLE_DEACTIVATION);
}

void SetCcdSweptSphereRadius(RigidObject* object, f32 radius) {
  if (btCollisionObject* co = object->CollisionObject()) co->setCcdSweptSphereRadius(radius);
}

// A threshold of 0 turns continuous detection off for the object; otherwise the library uses it in
// steps whose motion exceeds the threshold.
void SetCcdMotionThreshold(RigidObject* object, f32 threshold) {
  if (btCollisionObject* co = object->CollisionObject()) co->setCcdMotionThreshold(threshold);
}

void SetAngularFactor(RigidObject* object, const Vec3& factor) {
  if (btRigidBody* body = MovingBody(object)) body->setAngularFactor(btVector3(factor.x, factor.y, factor.z));
}

Vec3 GetAngularFactor(const RigidObject* object) {
  const btRigidBody* body = object ? MovingBody(const_cast<RigidObject*>(object)) : nullptr;
  if (!body) return Vec3(1.0f, 1.0f, 1.0f, 0.0f);
  const btVector3& f = body->getAngularFactor();
  return Vec3(f.x(), f.y(), f.z(), 0.0f);
}

// Null and objects without a moving body count as awake. A body that merely wants to deactivate is
// still awake; it must have reached ISLAND_SLEEPING to count as asleep.
bool IsAwake(const RigidObject* object) {
  const btRigidBody* body = object ? MovingBody(const_cast<RigidObject*>(object)) : nullptr;
  return !body || body->getActivationState() != ISLAND_SLEEPING;
}

void SetAwake(RigidObject* object, bool awake) {
  btRigidBody* body = object ? MovingBody(object) : nullptr;
  // Returning when nothing changes keeps a repeated wake call from resetting the deactivation
  // timer of a body that is already awake.
  if (!body || IsAwake(object) == awake) return;
  if (awake)
    body->activate(true);
  else
    body->setActivationState(ISLAND_SLEEPING);
}

void SetLinearFactor(RigidObject* object, const Vec3& factor) {
  // The library recomputes the per-axis inverse mass from the factor.
  if (btRigidBody* body = MovingBody(object)) body->setLinearFactor(btVector3(factor.x, factor.y, factor.z));
}

void SetGravityScale(RigidObject* object, f32 scale) {
  btRigidBody* body = MovingBody(object);
  if (!body || !object->world) return;
  if (!std::isfinite(scale)) {
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::SetGravityScale: scale %g is not finite; gravity kept", scale);
    return;
  }
  // The scale applies to the world's gravity, not to the body's present one, so calls do not add
  // up: 0.5 given twice still means half gravity. The record does not keep the scale.
  body->setGravity(scale * object->world->Gravity());  // force = acceleration / inverse mass
}

RigidObject* CreateSoftBody(PhysicsWorld* world, const Pose& pose, const Vec3* positions, u32 positionCount,
                            const u32* faces, u32 faceIndexCount, const u32* links, u32 linkIndexCount,
                            const u32* bendingLinks, u32 bendingIndexCount, u32 group, void* owner,
                            const Material* material) {
  // Everything that can be refused is checked before the soft body is allocated, so the early
  // returns have nothing to free.
  CORE_CHECK(world != nullptr);
  CORE_CHECK(faceIndexCount % 3 == 0 && linkIndexCount % 2 == 0 && bendingIndexCount % 2 == 0);
  if (positionCount == 0) {
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::CreateSoftBody: no nodes; no soft body made");
    return nullptr;
  }
  for (u32 i = 0; i < positionCount; ++i) {
    const Vec3& p = positions[i];
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) continue;
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::CreateSoftBody: node %u is not finite; no soft body made", i);
    return nullptr;
  }
  if (!IndicesWithin(faces, faceIndexCount, positionCount, "face") ||
      !IndicesWithin(links, linkIndexCount, positionCount, "link") ||
      !IndicesWithin(bendingLinks, bendingIndexCount, positionCount, "bending link"))
    return nullptr;

  btSoftBody* soft = new btSoftBody(&world->Dynamics()->getWorldInfo(), 0, nullptr, nullptr);
  // Reserving room for all nodes up front keeps appendNode from growing the array, which would
  // force the library to rebuild its node pointers each time.
  soft->m_nodes.reserve(static_cast<int>(positionCount));
  for (u32 i = 0; i < positionCount; ++i)
    soft->appendNode(btVector3(positions[i].x, positions[i].y, positions[i].z), 1.0f);
  // appendLink measures each rest length from the nodes' present (given) places.
  for (u32 i = 0; i < linkIndexCount; i += 2)
    soft->appendLink(static_cast<int>(links[i]), static_cast<int>(links[i + 1]));
  // A new material starts as a copy of the body's first one, so bending links differ from ordinary
  // links in linear stiffness alone.
  btSoftBody::Material* bending = soft->appendMaterial();
  bending->m_kLST = kBendingStiffness;
  for (u32 i = 0; i < bendingIndexCount; i += 2)
    soft->appendLink(static_cast<int>(bendingLinks[i]), static_cast<int>(bendingLinks[i + 1]), bending);
  for (u32 i = 0; i < faceIndexCount; i += 3)
    soft->appendFace(static_cast<int>(faces[i]), static_cast<int>(faces[i + 1]), static_cast<int>(faces[i + 2]));
  btCollisionShape* shape = soft->getCollisionShape();
  shape->setMargin(kSoftBodyMargin);
  Physics::SetShapeMaterial(shape, material ? material : Physics::DefaultMaterial());
  const btTransform placed = ToBullet(pose);
  // Setting the world transform only records the pose on the collision object; `transform` is what
  // moves the nodes. From here on node positions are in world space, which is also what the
  // reading functions return.
  soft->setWorldTransform(placed);
  soft->transform(placed);

  RigidObject* object = Physics::AllocRigidObject(pose, Pose{Vec3::Zero(), Quat::Identity()}, group, kSoftBodyLayers);
  object->owner = owner;
  object->softBody = soft;
  // The back pointer and the record's fields are set before AddObject, so the world receives a
  // complete record.
  soft->setUserPointer(object);
  world->AddObject(object);
  return object;
}

SoftBodyList GetSoftBodyObjects(const PhysicsWorld* world) {
  return SoftBodyList{world->SoftBodyObjects(), world->SoftBodyCount()};
}

void ResetSoftBodyNodeMasses(RigidObject* object) {
  btSoftBody* soft = object->softBody;
  if (!soft) return;
  for (int i = 0; i < soft->m_nodes.size(); ++i) soft->m_nodes[i].m_im = 1.0f;
  // Link constants depend on the nodes' inverse masses; this flag makes the library recompute them
  // at the next step instead of solving with the old ones.
  soft->m_bUpdateRtCst = true;
}

void SetSoftBodyNodeMass(RigidObject* object, i32 node, f32 mass) {
  btSoftBody* soft = object->softBody;
  if (!soft || node < 0 || node >= soft->m_nodes.size()) return;
  if (!std::isfinite(mass)) {
    CORE_LOG(LOG_ERROR, "PhysicsObjectInterface::SetSoftBodyNodeMass: mass %g of node %d is not finite; kept", mass,
             node);
    return;
  }
  // Mass 4 is stored as 0.25. Zero or a negative mass gives inverse mass 0, which pins the node so
  // that forces and links no longer move it.
  soft->m_nodes[node].m_im = mass > 0.0f ? 1.0f / mass : 0.0f;
  soft->m_bUpdateRtCst = true;
}

void GetInterpolatedSoftBodyNodes(const RigidObject* object, f32 t, Vec4* out, u32 count) {
  const btSoftBody* soft = object->softBody;
  // The count must match the node count exactly; otherwise `out` is left untouched, and the caller
  // gets no sign of it.
  if (!soft || count == 0 || static_cast<int>(count) != soft->m_nodes.size()) return;
  for (u32 i = 0; i < count; ++i) {
    const btSoftBody::Node& n = soft->m_nodes[static_cast<int>(i)];
    // Blends from the position before the last step to the present one: 2 and 4 with t = 0.25 give
    // 2.5. `t` is not clamped, so values outside 0 to 1 extrapolate.
    const btVector3 p = (1.0f - t) * n.m_q + t * n.m_x;
    out[i] = Vec4(p.x(), p.y(), p.z(), 0.0f);
  }
}

void GetSoftBodyNodes(const RigidObject* object, Vector<Vec4>& positions, Vector<f32>* masses) {
  // Clearing comes before the soft body check, so an object without one yields empty lists, not
  // leftovers from an earlier call.
  positions.Clear();
  if (masses) masses->Clear();
  const btSoftBody* soft = object->softBody;
  if (!soft) return;
  for (int i = 0; i < soft->m_nodes.size(); ++i) {
    const btSoftBody::Node& n = soft->m_nodes[i];
    positions.PushBack(Vec4(n.m_x.x(), n.m_x.y(), n.m_x.z(), 0.0f));
    // A pinned node reports mass 0, the value that SetSoftBodyNodeMass turns back into a pinned
    // node.
    if (masses) masses->PushBack(n.m_im > 0.0f ? 1.0f / n.m_im : 0.0f);
  }
}

bool HasGhost(const RigidObject* object) { return object->ghost != nullptr; }

bool UsesShape(const RigidObject* object, const btCollisionShape* shape) {
  if (!object->body) return false;
  const btCollisionShape* own = object->body->getCollisionShape();
  if (own == shape) return true;
  // The search goes one level deep: a shape inside a compound that is itself a child of the body's
  // compound is not found.
  if (!own->isCompound()) return false;
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(own);
  for (int i = 0; i < compound->getNumChildShapes(); ++i)
    if (compound->getChildShape(i) == shape) return true;
  return false;
}

}  // namespace PhysicsObjectInterface
