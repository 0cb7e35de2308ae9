// The body maker over a real physics world: an entity's box, sphere or capsule becomes one body of the
// world, placed at the entity's frame by `TeleportEntityBodies`, and the entity follows its simulated
// body through `SyncEntityFromBody`. Main thread, outside a world step.
#pragma once
#include "Game/Entity/PhysicsCreation.h"

class PhysicsWorld;

class WorldBodyMaker final : public PhysicsBodyMaker {
 public:
  // Where a body is not given a group of its own: a static one stands with the level's fixed
  // geometry, where the ground and navigation probes look (kStaticGroup); a moving one (dynamic or
  // kinematic) enters `movingGroup`. All on the layers of `layerMask`.
  static constexpr u32 kStaticGroup = 1;
  WorldBodyMaker(PhysicsWorld* world, u32 movingGroup, u32 layerMask)
      : m_world(world), m_group(movingGroup), m_layerMask(layerMask) {}

  // Collision models do not reach entities yet: both refuse with an ERROR.
  RigidObject* MakeMainBody(const PhysicsPlan& plan, const SolidDesc& desc) override;
  RigidObject* MakeBoneBody(const PlannedBoneBody& group, const SolidDesc& desc) override;
  // Through the physics module's primitive creators: the description's game material, mass and
  // damping. Static (mass 0) unless the flags ask for a dynamic body (the description's mass) or a
  // kinematic one.
  RigidObject* MakePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& desc, u32 physicsFlags,
                                 i32 group = kMakerCollisionGroup) override;
  // Through the physics module's shape factory: a static body, entered into the world.
  RigidObject* MakeShapeBody(const ShapeDesc* shapes, u32 count, const Pose& frame, const Vec3& scale, i32 group,
                             u32 physicsFlags) override;
  void DestroyBody(RigidObject* body) override;
  // Through the physics module's character creation, on the maker's layers.
  RigidObject* MakeCharacterBody(const CharacterBodyDesc& desc) override;

  PhysicsWorld* World() const override { return m_world; }

 private:
  PhysicsWorld* m_world;
  u32 m_group;
  u32 m_layerMask;
};

class EngineEntity;

// Moves the entity's main body to the entity's frame at once, with its velocities stopped.
void TeleportEntityBodies(EngineEntity* entity);
// The entity's frame becomes its main body's object frame (scale kept); false without a body.
bool SyncEntityFromBody(EngineEntity* entity);
// After the entity's frame changed: a kinematic main body is driven there (the world moves it in its
// next step, with the velocity that takes), any other is placed at once as by TeleportEntityBodies.
void SyncEntityBodies(EngineEntity* entity);
// The body reports touches and pushes nothing back (once; nothing for a body without a rigid body).
void MakeBodyTouchOnly(RigidObject* object);
// Switches every pair of the body off (it collides with nothing) or on again; the world's pairs follow
// at once.
void SetBodyCollisionEnabled(RigidObject* object, bool enabled);
// Turns a dynamic body kinematic (driven by its motion state, mass kept) or back to simulated, and wakes
// it; nothing when it already is. False (ERROR) for a static body: it has no mass to go back to.
bool SetBodyKinematic(RigidObject* object, bool kinematic);
