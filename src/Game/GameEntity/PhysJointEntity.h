// Joint entities of the scene and their creation once the scene has loaded: each names its two
// entities by GUID ("entity0", "entity1", zero for none) and the body within each ("body0",
// "body1"); `PhysJointManager::CreateJoints` resolves them and asks every joint for its constraint.
// The spherical joint is a cone-twist constraint with a twist and two swing limits (degrees).
#pragma once
#include "Core/Guid.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/PhysJoints.h"

class EntityContainer;

class PhysJointEntity_Base : public BaseEntity, public PhysJointListed {
 public:
  static ClassDescriptor s_class;

  PhysJointEntity_Base();
  ~PhysJointEntity_Base() override;

  // "entity0", "entity1" (GUID text), "body0", "body1" (integers); others are the base entity's.
  bool SetAttribute(StringView name, StringView text) override;
  void ReleasePhysics() override;
  // The connected entities stop telling this joint of their removal; then the joint goes.
  void Remove() override;

  // Every concrete joint class makes its own constraint; the base has none to make.
  virtual bool CreateJoint(RigidObject* body0, RigidObject* body1);
  // The "Break" action: the constraint goes, `onBreak` hears it, and the joint entity is removed.
  void Break();
  // A connected entity was removed: `onBreak` hears it and the joint entity is removed (which takes
  // the constraint).
  void OnConnectedEntityRemoved();

  Guid m_entity0;
  Guid m_entity1;
  i32 m_body0 = 0;
  i32 m_body1 = 0;
  Joint* m_joint = nullptr;
  // Stands for the "OnBreak" event until entity events reach this layer.
  void (*onBreak)(PhysJointEntity_Base* joint) = nullptr;
};

class PhysSphericalJointEntity : public PhysJointEntity_Base {
 public:
  static ClassDescriptor s_class;

  // "twist", "swing1", "swing2" (degrees).
  bool SetAttribute(StringView name, StringView text) override;
  bool CreateJoint(RigidObject* body0, RigidObject* body1) override;

  SphericalJointLimits m_limits;
};

namespace PhysJointManager {
// Once per level after the scene entities exist: true unless a joint fails (each failure is logged
// with the joint's name and the others go on).
bool CreateJoints(EntityContainer& container);
}  // namespace PhysJointManager
