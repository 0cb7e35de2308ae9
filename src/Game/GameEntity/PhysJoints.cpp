/*
 * Picks the bodies a joint connects, checks a spherical joint's limits and anchor, and keeps the
 * process-wide list of joints. `ResolveJointBodies` turns two described ends into body pointers,
 * with a null pointer standing for the world. `CreateSphericalJoint` then checks the limits, then
 * the anchor against each known owner, and only after that asks the physics for the constraint. A
 * failed check logs its error and ends the attempt before a constraint exists.
 */
#include "Game/GameEntity/PhysJoints.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/GameEntity/UnorderedObjectList.h"

namespace {

using JointList = UnorderedObjectList<PhysJointListed, &PhysJointListed::listIndex, 64>;

// Tells whether a scale component can be divided by; NaN and infinity fail as well as zero.
bool FiniteNonZero(f32 v) { return std::isfinite(v) && v != 0.0f; }

}  // namespace

void PhysJointList::Add(PhysJointListed* joint) { JointList::Add(joint); }
void PhysJointList::Remove(PhysJointListed* joint) { JointList::Remove(joint); }
u32 PhysJointList::Count() { return JointList::Count(); }
PhysJointListed* PhysJointList::At(u32 index) { return JointList::At(index); }
void PhysJointList::Reset() { JointList::Reset(); }

// Null extras take no number. With main body M and extras A, null, B, index 0 is M, 1 is A, 2 is B
// and 3 gives null. With extras M, A the main body is not counted apart, so 0 is M and 1 is A.
void* JointBodyAt(void* mainBody, void* const* extraBodies, u32 extraCount, i32 index) {
  if (index < 0) return nullptr;
  i32 n = 0;
  if (mainBody && !(extraCount > 0 && extraBodies[0] == mainBody)) {
    if (index == 0) return mainBody;
    ++n;
  }
  for (u32 i = 0; i < extraCount; ++i) {
    if (!extraBodies[i]) continue;
    if (n == index) return extraBodies[i];
    ++n;
  }
  return nullptr;
}

namespace {

// Body `index` of a found end, or null with its error.
void* BodyOfEnd(StringView jointName, const JointEnd& end, i32 index, const char* key) {
  // Extras that are all null pass this test and are reported below as an invalid index.
  if (!end.hasPhysics || (!end.mainBody && end.extraCount == 0)) {
    CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'! Entity '%s' without physics!", jointName.size(),
             jointName.data(), end.guidText);
    return nullptr;
  }
  void* body = JointBodyAt(end.mainBody, end.extraBodies, end.extraCount, index);
  if (!body)
    CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'! Invalid index '%s'!", jointName.size(),
             jointName.data(), key);
  return body;
}

}  // namespace

bool ResolveJointBodies(StringView jointName, const JointEnd& end0, i32 body0, const JointEnd& end1, i32 body1,
                        void*& outBody0, void*& outBody1) {
  // Both outputs start null, but a failure at the second end leaves `outBody0` set, so they count
  // only when the result is true.
  outBody0 = outBody1 = nullptr;
  // Both ends are checked for a missing entity before any body is chosen. A GUID that is set but
  // finds nothing is an error and does not fall back to the world.
  for (const JointEnd* end : {&end0, &end1}) {
    if (end->guidSet && !end->found) {
      CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'! Entity '%s' not found!", jointName.size(),
               jointName.data(), end->guidText);
      return false;
    }
  }
  if (end0.found) {
    outBody0 = BodyOfEnd(jointName, end0, body0, "body0");
    if (!outBody0) return false;
  }
  // Reached only with both GUIDs unset, as a set one without its entity has returned above. One
  // unset end is allowed and leaves its body null.
  if (!end0.found && !end1.found) {
    CORE_LOG(LOG_ERROR, "PhysJointManager: Failed create joint '%.*s'! No entities attached!", jointName.size(),
             jointName.data());
    return false;
  }
  if (end1.found) {
    outBody1 = BodyOfEnd(jointName, end1, body1, "body1");
    if (!outBody1) return false;
  }
  return true;
}

bool CheckSphericalJointLimits(StringView jointName, const SphericalJointLimits& limits) {
  struct Limit {
    const char* what;
    f32 value, lo, hi;
  };
  const Limit checks[] = {{"twist", limits.twist, 10.0f, 360.0f},
                          {"swing1", limits.swing1, 5.0f, 180.0f},
                          {"swing2", limits.swing2, 5.0f, 180.0f}};
  for (const Limit& l : checks) {
    // Written as a negated range test so that NaN fails too. The bounds themselves pass: a twist
    // of 360 is accepted, a swing of 4.9 is not.
    if (!(l.value >= l.lo && l.value <= l.hi)) {
      CORE_LOG(LOG_ERROR, "PhysSphericalJointEntity: Failed create joint '%.*s'! Invalid %s limit value '%.3f' value!",
               jointName.size(), jointName.data(), l.what, static_cast<f64>(l.value));
      return false;
    }
  }
  return true;
}

bool CheckJointAnchor(StringView jointName, StringView ownerName, const Vec3& jointPosition, const Transform& owner,
                      const Aabb& ownerBounds) {
  const Vec3& s = owner.scale;
  // Has to come before the divisions by the scale below.
  if (!FiniteNonZero(s.x) || !FiniteNonZero(s.y) || !FiniteNonZero(s.z)) {
    CORE_LOG(LOG_ERROR, "PhysSphericalJointEntity: Failed create joint '%.*s'! Entity '%.*s' has scale (%g, %g, %g)!",
             jointName.size(), jointName.data(), ownerName.size(), ownerName.data(), static_cast<f64>(s.x),
             static_cast<f64>(s.y), static_cast<f64>(s.z));
    return false;
  }
  // Undoes the owner's transform: position first, then rotation, then scale. For an unrotated
  // owner at (10, 0, 0) with scale 2, a joint at (12, 0, 0) gives (2, 0, 0) and then (1, 0, 0) in
  // the owner's space.
  const Vec3 r = owner.rotation.InverseRotate(jointPosition - owner.position);
  const Vec3 local(r.x / s.x, r.y / s.y, r.z / s.z);
  // The margin is in the owner's unscaled units, so at scale 2 it allows 0.1 in the world.
  const Vec3 grow(0.05f, 0.05f, 0.05f);
  const Aabb box{ownerBounds.min - grow, ownerBounds.max + grow};
  if (!box.Contains(local)) {
    CORE_LOG(LOG_ERROR, "PhysSphericalJointEntity: Failed create joint '%.*s'! Anchor outside entity '%.*s' volume!",
             jointName.size(), jointName.data(), ownerName.size(), ownerName.data());
    return false;
  }
  return true;
}

Joint* CreateSphericalJoint(StringView jointName, const Transform& jointTransform, const SphericalJointLimits& limits,
                            RigidObject* body0, RigidObject* body1, const JointOwner* owner0,
                            const JointOwner* owner1) {
  CORE_CHECK(body0 || body1);
  // Limits come first, so a joint with a bad limit reports that alone, whatever its anchor.
  if (!CheckSphericalJointLimits(jointName, limits)) return nullptr;
  for (const JointOwner* owner : {owner0, owner1})
    if (owner && !CheckJointAnchor(jointName, owner->name, jointTransform.position, owner->transform, owner->bounds))
      return nullptr;
  // Only position and rotation are passed on; the joint entity's scale has no effect on the
  // constraint.
  const Pose frame{jointTransform.position, jointTransform.rotation};
  // The second swing is passed before the first. All three angles are plain floats in radians, so
  // the compiler would not notice a mix-up.
  return Physics::CreateConeTwistAtFrame(body0, body1, frame, JointDegreesToRadians(limits.twist),
                                         JointDegreesToRadians(limits.swing2), JointDegreesToRadians(limits.swing1));
}
