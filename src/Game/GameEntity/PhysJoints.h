// Joints between two physical level objects, or one object and the world, placed as entities in the
// scene and created once the scene has loaded: the process-wide list of joint entities, the choice of
// the bodies a joint connects, and the checks of a spherical (cone-twist) joint's limits and anchor.
// Every failure is logged with the joint's name and leaves the joint without a constraint.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Transform.h"

// What a joint entity keeps to be listed: its place in the list (-1 when not listed).
struct PhysJointListed {
  i32 listIndex = -1;
};

// Every live joint entity, in construction order until the first removal (a removal moves the last
// into the hole). Its storage is reserved on the first add, so no start-up order can leave it at zero
// capacity. Main thread only.
class PhysJointList {
 public:
  static void Add(PhysJointListed* joint);
  // The joint must be listed (a broken invariant otherwise).
  static void Remove(PhysJointListed* joint);
  static u32 Count();
  static PhysJointListed* At(u32 index);
  // Empties the list and frees its storage (level end).
  static void Reset();
};

// One end of a joint as the level resolved it: whether its GUID is set, whether an entity with that
// GUID exists, the GUID text for messages, and the entity's bodies (main body and extra bodies).
struct JointEnd {
  bool guidSet = false;
  bool found = false;
  const char* guidText = "";
  bool hasPhysics = false;
  void* mainBody = nullptr;
  void* const* extraBodies = nullptr;
  u32 extraCount = 0;
};

// The body numbered `index` of an entity: the main body (unless it is also the first extra body), then
// each non-null extra body. Null for an index outside them.
void* JointBodyAt(void* mainBody, void* const* extraBodies, u32 extraCount, i32 index);

// The bodies of both ends ("body0" and "body1" are the body indices), with the level errors of a
// missing entity, no entity at all, an entity without physics or an invalid index. False when the
// joint cannot be made; body1 null with body0 set joins body0 to the world.
bool ResolveJointBodies(StringView jointName, const JointEnd& end0, i32 body0, const JointEnd& end1, i32 body1,
                        void*& outBody0, void*& outBody1);

struct SphericalJointLimits {
  f32 twist = 10.0f;  // degrees, 10..360
  f32 swing1 = 5.0f;  // degrees, 5..180
  f32 swing2 = 5.0f;
};

// True when every limit is in its range; else the first failing one is logged.
bool CheckSphericalJointLimits(StringView jointName, const SphericalJointLimits& limits);

// The joint position in the owner's frame must lie in the owner's local box grown by 0.05. False
// (logged) outside it, and for an owner whose scale has a zero or non-finite component, in whose frame
// no point can be expressed.
bool CheckJointAnchor(StringView jointName, StringView ownerName, const Vec3& jointPosition, const Transform& owner,
                      const Aabb& ownerBounds);

constexpr f32 JointDegreesToRadians(f32 degrees) { return degrees * 0.017453294f; }

struct RigidObject;
struct Joint;

// The entity that owns a connected body, for the anchor check.
struct JointOwner {
  StringView name;
  Transform transform;
  Aabb bounds;
};

// The cone-twist constraint of a spherical joint at the joint entity's world frame, between body0 and
// body1 (either may be null: that side is the world; both null is a broken invariant). Null, logged
// with the joint's name, when a limit is out of range or the anchor lies outside an owner.
Joint* CreateSphericalJoint(StringView jointName, const Transform& jointTransform, const SphericalJointLimits& limits,
                            RigidObject* body0, RigidObject* body1, const JointOwner* owner0, const JointOwner* owner1);
