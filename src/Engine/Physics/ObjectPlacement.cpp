/*
 * Moves and rescales rigid objects and hit objects and measures a rigid object's bounds. The
 * transform given to Bullet is derived, the object's frame times a local offset, so a change to
 * either factor means writing the product again. The broadphase box depends in turn on that
 * transform and on the shape, which is why refreshing it comes last, once for a combined change.
 * Hit objects also gain and lose shapes here: these live in a compound, and the child transforms
 * then do the work of the object's own offset.
 */
#include "Engine/Physics/ObjectPlacement.h"

#include <btBulletDynamicsCommon.h>

#include <bit>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/ShapeFactory.h"

namespace {

// The negated less-than makes a NaN difference count as a change. With the tolerance of 0.0001,
// 2.0 and 2.00005 are taken as equal, while 2.0 and 2.001 differ.
bool Differ(f32 a, f32 b) { return !(std::fabs(a - b) < Physics::kPoseTolerance); }

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

void RefreshObject(btCollisionWorld* world, btCollisionObject* co) {
  if (!world || !co) return;
  // A dynamic object also carries an interpolation transform. It is brought along so that Bullet
  // does not interpolate from the place the object has just left.
  if (!(co->getCollisionFlags() & (btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT)))
    co->setInterpolationWorldTransform(co->getWorldTransform());
  // Without a broadphase handle the object has no box in the world to update, and updateSingleAabb
  // needs that handle.
  if (co->getBroadphaseHandle()) world->updateSingleAabb(co);
}

// Later rescales divide by the scale stored now, so a component near zero or not finite must not
// get in. Negative components pass, since the magnitude is what is tested.
bool UsableScale(const Vec3& s) {
  for (f32 v : {s.x, s.y, s.z})
    if (!std::isfinite(v) || std::fabs(v) < 1e-6f) return false;
  return true;
}

}  // namespace

namespace Physics {

// Rotations are compared by component, so q and -q count as different although they turn a vector
// the same way.
bool PosesDiffer(const Pose& a, const Pose& b) {
  return Differ(a.rotation.x, b.rotation.x) || Differ(a.rotation.y, b.rotation.y) ||
         Differ(a.rotation.z, b.rotation.z) || Differ(a.rotation.w, b.rotation.w) ||
         Differ(a.position.x, b.position.x) || Differ(a.position.y, b.position.y) || Differ(a.position.z, b.position.z);
}

bool ScalesDiffer(const Vec3& a, const Vec3& b) { return Differ(a.x, b.x) || Differ(a.y, b.y) || Differ(a.z, b.z); }

LocalAabb GetObjectLocalAabb(const RigidObject* object) {
  const btCollisionObject* co = object->CollisionObject();
  CORE_CHECK(co != nullptr);
  const btCollisionShape* shape = co->getCollisionShape();
  const btTransform& offset = object->motionState.offset;
  btVector3 lo, hi;
  // Bullet bounds a compound by rotating its one local box, which grows under a rotated offset.
  // Joining the children's own boxes gives a tighter result, and the child count test keeps an
  // empty compound out of the loop.
  if ((object->flags & kObjectMoving) && shape->isCompound() &&
      static_cast<const btCompoundShape*>(shape)->getNumChildShapes() > 0) {
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
    // The box starts inside out so that the first child sets both corners.
    lo = btVector3(1e18f, 1e18f, 1e18f);
    hi = btVector3(-1e18f, -1e18f, -1e18f);
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
      btVector3 cmin, cmax;
      compound->getChildShape(i)->getAabb(offset * compound->getChildTransform(i), cmin, cmax);
      lo.setMin(cmin);
      hi.setMax(cmax);
    }
  } else {
    shape->getAabb(offset, lo, hi);
  }
  return LocalAabb{Vec3(lo.x(), lo.y(), lo.z()), Vec3(hi.x(), hi.y(), hi.z())};
}

}  // namespace Physics

void RigidObject::RefreshPlacement() {
  if (!world) return;
  RefreshObject(world->Dynamics(), CollisionObject());
}

namespace {

// Render pose, object frame and physics object take the pose; the slot does not glide across the jump.
void ApplyPose(RigidObject* o, const Pose& pose) {
  o->renderPosition = pose.position;
  o->renderRotation = pose.rotation;
  o->motionState.world = ToBullet(pose);
  // The broadphase box is still the old one after this; the callers refresh it when their other
  // changes are done.
  if (btCollisionObject* co = o->CollisionObject()) co->setWorldTransform(o->motionState.world * o->motionState.offset);
  if (o->world && o->interpolationSlot >= 0) o->world->SetSlotPoses(static_cast<u32>(o->interpolationSlot), pose, true);
}

}  // namespace

void RigidObject::SetPose(const Pose& pose) {
  // The comparison is with the last applied pose, so slow drift is not lost: absolute x positions
  // of 0.00004 and 0.00008 are skipped after 0, and 0.00012 is applied.
  if (!Physics::PosesDiffer(pose, Pose{renderPosition, renderRotation})) return;
  ApplyPose(this, pose);
  RefreshPlacement();
}

// Returns true only when the shape was rescaled. The broadphase box is not refreshed here, so a
// direct caller follows up with RefreshPlacement, as SetPoseAndScale does. An object without a
// body, such as a ghost, is left unchanged.
bool RigidObject::SetScale(const Vec3& newScale) {
  if (!body || !Physics::ScalesDiffer(newScale, scale)) return false;
  if (!UsableScale(newScale)) {
    CORE_LOG(LOG_ERROR, "RigidObject::SetScale: scale (%g, %g, %g) refused; the object keeps (%g, %g, %g)", newScale.x,
             newScale.y, newScale.z, scale.x, scale.y, scale.z);
    return false;
  }
  btVector3& origin = motionState.offset.getOrigin();
  // The offset is stored at the current scale, so it grows by the ratio: an offset of 1.0 going
  // from scale 2 to 3 becomes 1.5. This must run before `scale` is overwritten below.
  origin *= ToBt(newScale) / ToBt(scale);
  body->setWorldTransform(motionState.world * motionState.offset);
  btCollisionShape* shape = body->getCollisionShape();
  shape->setLocalScaling(ToBt(newScale));
  scale = Vec3(newScale.x, newScale.y, newScale.z);
  if (flags & kObjectMoving) {
    // The mass is recovered from its inverse, 0.5 giving 2. An inverse of 0 means a body that
    // forces cannot move, and it is kept as mass 0 with no inertia.
    const f32 mass = body->getInvMass() != 0.0f ? 1.0f / body->getInvMass() : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
    // setMassProps stores the inertia in the body's local axes; the world-space tensor has to be
    // rebuilt from it.
    body->updateInertiaTensor();
  }
  return true;
}

void RigidObject::SetPoseAndScale(const Pose& pose, const Vec3& newScale) {
  const bool posed = Physics::PosesDiffer(pose, Pose{renderPosition, renderRotation});
  // The pose goes first because SetScale builds the body transform from motionState.world. A
  // refused scale does not undo the pose.
  if (posed) ApplyPose(this, pose);
  const bool scaled = SetScale(newScale);
  if (posed || scaled) RefreshPlacement();
}

// Hands the new pose to the motion state and leaves the body's own world transform alone. There is
// no tolerance test, so even an unchanged pose wakes the body. The returned activation state is
// the one from before the call.
int RigidObject::MoveKinematic(const Pose& pose) {
  CORE_CHECK(body != nullptr);
  motionState.world = ToBullet(pose);
  if (world && interpolationSlot >= 0) world->SetSlotPoses(static_cast<u32>(interpolationSlot), pose, true);
  renderPosition = pose.position;
  renderRotation = pose.rotation;
  const int previous = body->getActivationState();
  // A sleeping body is woken, but the two states that switch sleeping or simulation off are
  // settings and stay.
  if (previous != DISABLE_DEACTIVATION && previous != DISABLE_SIMULATION) body->setActivationState(ACTIVE_TAG);
  body->setDeactivationTime(0.0f);
  return previous;
}

// Moves the physics side alone: the render pose stays, and SetPose will still compare against it.
// Static bodies are ignored.
void RigidObject::SetPhysicsPose(const Pose& pose, bool resetCurrent) {
  if (!(flags & kObjectMoving) && !ghost) return;
  btCollisionObject* co = CollisionObject();
  if (!co) return;
  motionState.world = ToBullet(pose);
  co->setWorldTransform(motionState.world * motionState.offset);
  RefreshPlacement();
  if (resetCurrent && world && interpolationSlot >= 0)
    world->SetSlotPoses(static_cast<u32>(interpolationSlot), pose, false);
}

Pose RigidObject::GetOffsetPose() const {
  // Static bodies report identity even when their motion state holds an offset.
  if (!((flags & kObjectMoving) && body) && !ghost) return Pose{Vec3(0, 0, 0), Quat::Identity()};
  const btVector3& o = motionState.offset.getOrigin();
  return Pose{Vec3(o.x(), o.y(), o.z()), Physics::QuatFromBasis(motionState.offset.getBasis()).Normalized()};
}

void CollisionObject::SetPoseAndScale(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  if (IsDestroyed()) return;
  bool changed = false;
  if (Physics::PosesDiffer(Pose{position, rotation}, Pose{m_position, m_rotation})) {
    m_position = position;
    m_rotation = rotation;
    changed = true;
  }
  btCollisionShape* shape = m_object.getCollisionShape();
  // Taken by value, because the offset below needs the old scaling and the shape is about to
  // change. The shape's own scaling is the reference here, not m_scale.
  const btVector3 old = shape->getLocalScaling();
  if (Physics::ScalesDiffer(scale, Vec3(old.x(), old.y(), old.z()))) {
    if (!UsableScale(scale)) {
      CORE_LOG(LOG_ERROR, "CollisionObject::SetPoseAndScale: scale (%g, %g, %g) refused", scale.x, scale.y, scale.z);
    } else {
      // Same ratio rule as for rigid objects: offset 0.5 from scale 1 to 4 becomes 2.0. A refused
      // scale skips this block, yet a changed pose is still applied below.
      const btVector3 local = ToBt(m_offsetPosition) * ToBt(scale) / old;
      m_offsetPosition = Vec3(local.x(), local.y(), local.z());
      shape->setLocalScaling(ToBt(scale));
      m_scale = Vec3(scale.x, scale.y, scale.z);
      changed = true;
    }
  }
  if (!changed) return;
  m_object.setWorldTransform(ToBullet(Pose{m_position, m_rotation}) *
                             ToBullet(Pose{m_offsetPosition, m_offsetRotation}));
  RefreshObject(m_world ? m_world->m_world : nullptr, &m_object);
}

namespace {

// Clears the object's offset, so a caller that still needs it must read it first. The previous
// shape is not released here; the caller either keeps it as a child or releases it afterwards.
void ReplaceHitShape(CollisionObject* record, btCollisionShape* shape) {
  record->m_object.setCollisionShape(shape);
  record->m_offsetPosition = Vec3(0, 0, 0);
  record->m_offsetRotation = Quat::Identity();
  record->m_object.setWorldTransform(ToBullet(Pose{record->m_position, record->m_rotation}));
}

// The compound's child list, which the library keeps to itself and doubles as children come.
struct ChildListOf : btCompoundShape {
  // The member pointer is named through the derived struct, which C++ requires for a protected
  // member, and then applied to the plain compound without casting it.
  static btAlignedObjectArray<btCompoundShapeChild>& Of(btCompoundShape* compound) {
    return compound->*(&ChildListOf::m_children);
  }
};

// Room for `more` children at once, at the capacity the list's doubling would reach: the list then
// takes that one block, not every smaller one on its way (a car's spawn adds all its shapes at once).
void KeepRoomForChildren(btCompoundShape* compound, u32 more) {
  btAlignedObjectArray<btCompoundShapeChild>& children = ChildListOf::Of(compound);
  const u32 wanted = static_cast<u32>(children.size()) + more;
  // With 5 children and 6 more, 11 rounds up to 16. A list that already has the room is left
  // alone.
  if (wanted > static_cast<u32>(children.capacity())) children.reserve(static_cast<int>(std::bit_ceil(wanted)));
}

btCompoundShape* NewHitCompound(const CollisionObject* record) {
  btCompoundShape* compound = new btCompoundShape(true, 1);
  // Bullet rescales children by the ratio of new to old compound scaling, so the compound must
  // carry the record's scale from the start. Setting it while empty touches no child.
  compound->setLocalScaling(ToBt(record->m_scale));
  return compound;
}

}  // namespace

// Fills one output entry per description, null where no shape could be made, so the caller's
// indices stay matched.
void CollisionObject::AddShapes(const ShapeDesc* descs, u32 count, btCollisionShape** outShapes) {
  if (IsDestroyed()) {
    for (u32 i = 0; i < count; ++i) outShapes[i] = nullptr;
    return;
  }
  bool changed = false;
  btCollisionShape* own = m_object.getCollisionShape();
  btCompoundShape* compound = nullptr;
  if (own && own->isCompound()) {
    compound = static_cast<btCompoundShape*>(own);
  } else {
    compound = NewHitCompound(this);
    // The existing shape becomes a child at the object's offset. This has to precede
    // ReplaceHitShape, which resets that offset to identity.
    if (own) compound->addChildShape(ToBullet(Pose{m_offsetPosition, m_offsetRotation}), own);
    ReplaceHitShape(this, compound);
    changed = true;
  }
  KeepRoomForChildren(compound, count);
  const btVector3 scale = ToBt(m_scale);
  for (u32 i = 0; i < count; ++i) {
    btCollisionShape* shape = Physics::CreateShape(descs[i]);
    outShapes[i] = shape;
    if (!shape) continue;
    // Adding a child does not apply the compound's scaling to it, so size and position are scaled
    // by hand: a position of 1.5 at scale 2 is placed at 3.0.
    shape->setLocalScaling(shape->getLocalScaling() * scale);
    const btVector3 at = ToBt(descs[i].m_position) * scale;
    const Quat& q = descs[i].m_rotation;
    compound->addChildShape(btTransform(btQuaternion(q.x, q.y, q.z, q.w), at), shape);
    changed = true;
  }
  if (changed) RefreshObject(m_world ? m_world->m_world : nullptr, &m_object);
}

void CollisionObject::RemoveShapes(btCollisionShape* const* shapes, u32 count) {
  if (IsDestroyed()) return;
  bool changed = false;
  for (u32 i = 0; i < count; ++i) {
    btCollisionShape* shape = shapes[i];
    // Read again for each shape, since an earlier pass may have put a new compound in place.
    btCollisionShape* own = m_object.getCollisionShape();
    if (!shape || !own) continue;
    if (own->isCompound()) {
      btCompoundShape* compound = static_cast<btCompoundShape*>(own);
      bool removed = false;
      // Bullet fills a removed child's place with the last one. Going backwards, that one has
      // already been examined, so repeated entries of the shape are all found.
      for (int c = compound->getNumChildShapes() - 1; c >= 0; --c) {
        if (compound->getChildShape(c) != shape) continue;
        compound->removeChildShapeByIndex(c);
        removed = true;
      }
      // A shape that is not among the children is not released.
      if (!removed) continue;
      // Removal by index leaves the compound's bounds as they were, so they are shrunk here.
      compound->recalculateLocalAabb();
      Physics::ReleaseShape(shape);
      changed = true;
    } else if (own == shape) {
      // An empty compound takes over so that the object keeps a shape, and it does so before the
      // release so that the object never points at a released one.
      ReplaceHitShape(this, NewHitCompound(this));
      Physics::ReleaseShape(shape);
      changed = true;
    }
  }
  if (changed) RefreshObject(m_world ? m_world->m_world : nullptr, &m_object);
}
