// Characters on foot. A character is a RigidObject that holds a pair-caching ghost with a convex shape
// (a capsule about +Y) and a CharacterController: a kinematic mover that keeps its own velocity,
// gravity and damping, moves the ghost by shape sweeps (swept movement) or by a downward ground probe
// (probe movement, the default), pushes other characters aside and resolves penetrations.
//
// The controller is an action of its world (PhysicsAction): once per sub-step the world runs the
// character phase for all characters together (PhysicsDynamicsWorld):
//   1. UpdateAction of every character (a parallel loop), then ApplyTransform of every character;
//   2. while any character NeedsRecovery: RefreshBroadphase of each (serial: it touches the broadphase
//      and the dispatcher), RecoverStep of each that needs it, then ApplyTransform (parallel loops).
// UpdateAction and RecoverStep write only their own controller: the ghost's transform is written by
// ApplyTransform, so every character of a sub-step sees the others where they stood at its start, on
// one thread or many alike.
//
// Game code drives a character through CharacterControllerInterface, on the main thread outside the
// step. Units: metres, seconds, radians; the world's up axis is +Y.
#pragma once
#include <BulletDynamics/Dynamics/btActionInterface.h>
#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>

#include "Core/Base/Types.h"

class btCollisionObject;
class btCollisionWorld;
class btConvexShape;
class btCylinderShape;
class btPairCachingGhostObject;
class btPersistentManifold;
class PhysicsWorld;
struct Material;
struct RigidObject;
struct Pose;

// The world-facing side of an action: the character phase's operations besides Bullet's own.
class PhysicsAction : public btActionInterface {
 public:
  virtual bool NeedsRecovery() const = 0;
  virtual void RecoverStep(btCollisionWorld* world) = 0;
  virtual void ApplyTransform(btCollisionWorld* world) = 0;
  // `deferred`: the broadphase collides the moved proxy later (only the serial form is built here).
  virtual void RefreshBroadphase(btCollisionWorld* world, bool deferred) = 0;
};

// What game code calls on a character.
class CharacterControllerInterface {
 public:
  virtual ~CharacterControllerInterface() = default;
  // A displacement added every sub-step (not a speed); a non-zero one wakes the ghost.
  virtual void SetWalkDirection(const btVector3& displacement) = 0;
  virtual void SetOrientation(const btQuaternion& rotation) = 0;
  virtual void SetPosition(const btVector3& position) = 0;
  virtual void Jump(const btVector3& velocity) = 0;
  virtual bool CanJump() const = 0;
  virtual void AddVelocity(const btVector3& velocity) = 0;
  virtual bool OnGround() const = 0;
  virtual void SetUp(const btVector3& up) = 0;
  virtual btVector3 GetUp() const = 0;
  virtual void SetAngularVelocity(const btVector3& velocity) = 0;
  virtual btVector3 GetAngularVelocity() const = 0;
  virtual void SetAngularDamping(f32 damping) = 0;  // clamped to [0, 1]
  virtual f32 GetAngularDamping() const = 0;
  virtual btVector3 GetWalkDirection() const = 0;
  virtual void SetLinearVelocity(const btVector3& velocity) = 0;
  // Velocity plus the walk displacement.
  virtual btVector3 GetLinearVelocity() const = 0;
  virtual void SetLinearDamping(f32 damping) = 0;  // clamped to [0, 1]
  virtual f32 GetLinearDamping() const = 0;
  virtual void SetFallSpeed(f32 speed) = 0;
  virtual void SetGroundFriction(f32 friction) = 0;
  // Magnitude = length; a zero vector keeps the direction.
  virtual void SetGravity(const btVector3& gravity) = 0;
  virtual btVector3 GetGravity() const = 0;
  virtual void SetMaxPenetrationDepth(f32 depth) = 0;
  virtual f32 GetMaxPenetrationDepth() const = 0;
  virtual const Material* GetGroundMaterial() const = 0;
  virtual void SetIgnoredObject(RigidObject* object) = 0;
  virtual void ClearIgnoredObject() = 0;
  virtual RigidObject* GetIgnoredObject() const = 0;
  virtual void SetSweepMask(u32 mask) = 0;
  virtual void Reset() = 0;
  virtual void SetProbeExtension(f32 extension) = 0;
  virtual btVector3 GetGroundPoint() const = 0;
  virtual void SetGroundHold(bool hold) = 0;
  virtual void SetSweptMovement(bool swept) = 0;
  virtual void SetMaxRecoveryPasses(u32 passes) = 0;
  virtual void SetStepHeight(f32 height) = 0;
  virtual void SetStepTangentMag(f32 magnitude) = 0;
  virtual void SetStepNormalMag(f32 magnitude) = 0;
  virtual void SetMaxSlope(f32 radians) = 0;  // keeps the angle and its cosine
  // The capsule's half height becomes h / 2; traps without a shape.
  virtual void SetHeight(f32 h) = 0;
  virtual void SetShape(btConvexShape* shape) = 0;
};

class CharacterController final : public PhysicsAction, public CharacterControllerInterface {
 public:
  CharacterController(PhysicsWorld* world, btPairCachingGhostObject* ghost);
  ~CharacterController() override;
  CharacterController(const CharacterController&) = delete;
  CharacterController& operator=(const CharacterController&) = delete;

  // ---- action ----
  void updateAction(btCollisionWorld* world, btScalar dt) override;
  void debugDraw(btIDebugDraw*) override {}
  bool NeedsRecovery() const override { return m_recoveryPending; }
  void RecoverStep(btCollisionWorld* world) override;
  void ApplyTransform(btCollisionWorld* world) override;
  void RefreshBroadphase(btCollisionWorld* world, bool deferred) override;

  // ---- game side ----
  void SetWalkDirection(const btVector3& displacement) override;
  void SetOrientation(const btQuaternion& rotation) override;
  void SetPosition(const btVector3& position) override;
  void Jump(const btVector3& velocity) override;
  bool CanJump() const override { return OnGround(); }
  void AddVelocity(const btVector3& velocity) override;
  bool OnGround() const override;
  void SetUp(const btVector3& up) override;
  btVector3 GetUp() const override { return m_up; }
  void SetAngularVelocity(const btVector3& velocity) override { m_angularVelocity = velocity; }
  btVector3 GetAngularVelocity() const override { return m_angularVelocity; }
  void SetAngularDamping(f32 damping) override;
  f32 GetAngularDamping() const override { return m_angularDamping; }
  btVector3 GetWalkDirection() const override { return m_walk; }
  void SetLinearVelocity(const btVector3& velocity) override { m_velocity = velocity; }
  btVector3 GetLinearVelocity() const override { return m_velocity + m_walk; }
  void SetLinearDamping(f32 damping) override;
  f32 GetLinearDamping() const override { return m_linearDamping; }
  void SetFallSpeed(f32 speed) override { m_fallSpeed = speed; }
  void SetGroundFriction(f32 friction) override { m_groundFriction = friction; }
  void SetGravity(const btVector3& gravity) override;
  btVector3 GetGravity() const override { return m_gravityDirection * m_gravity; }
  void SetMaxPenetrationDepth(f32 depth) override { m_maxPenetration = depth; }
  f32 GetMaxPenetrationDepth() const override { return m_maxPenetration; }
  const Material* GetGroundMaterial() const override { return m_groundMaterial; }
  void SetIgnoredObject(RigidObject* object) override;
  void ClearIgnoredObject() override { m_ignored = nullptr; }
  RigidObject* GetIgnoredObject() const override;
  void SetSweepMask(u32 mask) override { m_sweepMask = mask; }
  void Reset() override;
  void SetProbeExtension(f32 extension) override { m_probeExtension = extension; }
  btVector3 GetGroundPoint() const override { return m_groundPoint; }
  void SetGroundHold(bool hold) override { m_groundHold = hold; }
  void SetSweptMovement(bool swept) override { m_swept = swept; }
  void SetMaxRecoveryPasses(u32 passes) override { m_maxRecoveryPasses = passes; }
  void SetStepHeight(f32 height) override { m_stepHeight = height; }
  void SetStepTangentMag(f32 magnitude) override { m_stepTangent = magnitude; }
  void SetStepNormalMag(f32 magnitude) override { m_stepNormal = magnitude; }
  void SetMaxSlope(f32 radians) override;
  void SetHeight(f32 h) override;
  void SetShape(btConvexShape* shape) override;

  // ---- module side ----
  void SetOwner(RigidObject* owner) { m_owner = owner; }
  RigidObject* Owner() const { return m_owner; }
  btPairCachingGhostObject* Ghost() const { return m_ghost; }
  const btCollisionObject* GroundObject() const { return m_groundObject; }
  f32 Radius() const { return m_radius; }
  f32 HalfHeight() const { return m_halfHeight; }
  // Before the frame frees destroyed objects: the ground and the ignored object let go of them.
  void DropDestroyedReferences();

 private:
  void PlayerStep(btCollisionWorld* world, f32 dt);
  void Sleeping(f32 dt);
  void StepUp(btCollisionWorld* world, f32 dt);
  void StepForward(btCollisionWorld* world, f32 dt);
  void WallResponse(const btVector3& normal, btVector3& target);
  void StepDown(btCollisionWorld* world, f32 dt);
  void GroundSnap(btCollisionWorld* world, f32 dt);
  void GroundProbe(btCollisionWorld* world, const btVector3& towards);
  bool PushCharacters(btVector3& correction) const;
  bool ResolvePenetrations(btVector3& correction) const;
  void ReadShape();
  void WriteGhostTransform();

  RigidObject* m_owner = nullptr;
  btPairCachingGhostObject* m_ghost = nullptr;
  btConvexShape* m_shape = nullptr;
  btCylinderShape* m_stepShape = nullptr;  // the shape of the forward sweep, made from m_shape
  f32 m_radius = 0.0f;
  f32 m_halfHeight = 0.0f;
  btVector3 m_walk{0, 0, 0};           // displacement per sub-step
  btVector3 m_walkDirection{0, 0, 0};  // m_walk made unit length, or zero
  btVector3 m_velocity{0, 0, 0};
  btVector3 m_angularVelocity{0, 0, 0};
  btVector3 m_position{0, 0, 0};
  btVector3 m_groundPoint{0, 0, 0};
  btVector3 m_up{0, 1, 0};
  btVector3 m_groundNormal{0, 0, 0};
  btQuaternion m_orientation = btQuaternion::getIdentity();
  f32 m_linearDamping = 0.0f;
  f32 m_angularDamping = 0.0f;
  f32 m_groundFriction = 0.9f;
  f32 m_maxPenetration = 0.2f;
  f32 m_gravity = 9.8f;
  btVector3 m_gravityDirection{0, -1, 0};
  f32 m_fallSpeed = 55.0f;
  f32 m_stepOffset = 0.0f;
  f32 m_stepHeight = 0.4f;
  f32 m_stepTangent = 0.25f;
  f32 m_stepNormal = 0.5f;
  f32 m_maxSlope = 0.7853982f;
  f32 m_maxSlopeCos = 0.70710677f;
  const btCollisionObject* m_groundObject = nullptr;
  const Material* m_groundMaterial = nullptr;
  PhysicsWorld* m_world = nullptr;
  f32 m_probeTimer = 0.2f;  // seconds since the last ground probe, in 0.2 s periods
  f32 m_standHeight = 0.0f;
  f32 m_probeExtension = 0.0f;
  u32 m_sweepMask = 0;
  u32 m_recoveryPasses = 0;
  bool m_recoveryPending = false;
  bool m_probeHit = false;
  bool m_onGround = true;
  bool m_groundHold = false;
  bool m_swept = false;
  const btCollisionObject* m_ignored = nullptr;
  u32 m_maxRecoveryPasses = 1;
};

namespace Physics {
// The object of a character: collision group 18, a ghost whose flags are the character flag (16) plus
// the no-contact-response flag (4) when asked, and its controller. The caller gives the ghost its shape
// and adds the object to a world. Never null.
RigidObject* CreateCharacterObject(PhysicsWorld* world, const Pose& transform, const Pose& offset,
                                   bool noContactResponse, u32 layerMask, u32 sweepMask);
// A character with a capsule about +Y (radius, cylinder height), whose material is `material`, added
// to `world` when one is given.
CharacterControllerInterface* CreateCharacter(PhysicsWorld* world, const Pose& transform, const Pose& offset,
                                              f32 height, f32 radius, bool noContactResponse, u32 layerMask,
                                              u32 sweepMask, const Material* material);
}  // namespace Physics
