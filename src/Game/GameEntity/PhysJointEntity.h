// Joint entities of the scene and their creation once the scene has loaded: each names its two
// entities by GUID ("entity0", "entity1", zero for none) and the body within each ("body0",
// "body1"); `PhysJointManager::CreateJoints` resolves them and asks every joint for its constraint.
// The spherical joint is a cone-twist constraint with a twist and two swing limits (degrees).
#pragma once
#include "Core/Guid.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/PhysJoints.h"

struct ActionEventSpawner;
class DebugDrawView;
class EntityContainer;

class PhysJointEntity_Base : public BaseEntity, public PhysJointListed {
 public:
  static ClassDescriptor s_class;

  PhysJointEntity_Base();
  ~PhysJointEntity_Base() override;

  // The "Break" action and the "OnBreak" event, then the base entity's actions.
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }

  // "entity0", "entity1" (GUID text), "body0", "body1" (integers); others are the base entity's.
  bool SetAttribute(StringView name, StringView text) override;
  void ReleasePhysics() override;
  // The connected entities stop telling this joint of their removal; then the joint goes.
  void Remove() override;

  // Every concrete joint class makes its own constraint; the base has none to make.
  virtual bool CreateJoint(RigidObject* body0, RigidObject* body1);
  // The "Break" action: the constraint goes, "OnBreak" fires, and the joint entity is removed.
  void Break();
  // A connected entity was removed: "OnBreak" fires and the joint entity is removed (which takes the
  // constraint).
  void OnConnectedEntityRemoved();

  // The engine entity's debug output, then the joint's own drawing.
  void DebugInfo(void* view) override;
  virtual void DebugDraw(DebugDrawView&) const {}

  Guid m_entity0;
  Guid m_entity1;
  i32 m_body0 = 0;
  i32 m_body1 = 0;
  Joint* m_joint = nullptr;
  ActionEventSpawner* m_breakEvent = nullptr;  // "OnBreak", fired with the joint as sender
  // What the program hears of a break besides the level's "OnBreak" (null: nothing).
  void (*onBreak)(PhysJointEntity_Base* joint) = nullptr;

 private:
  void FireBreak();
};

class PhysSphericalJointEntity : public PhysJointEntity_Base {
 public:
  static ClassDescriptor s_class;

  // "twist", "swing1", "swing2" (degrees).
  bool SetAttribute(StringView name, StringView text) override;
  bool CreateJoint(RigidObject* body0, RigidObject* body1) override;
  // The joint's frame and three limit arcs around it: the twist over min(twist, 360) degrees, each
  // swing over min(2 swing, 360); an arc whose limit exceeds 360 is red.
  void DebugDraw(DebugDrawView& view) const override;
  static constexpr u32 kArcColour = 0x7fffffffu;
  static constexpr u32 kOverLimitColour = 0xffff0000u;

  SphericalJointLimits m_limits;
};

namespace PhysJointManager {
// Once per level after the scene entities exist: true unless a joint fails (each failure is logged
// with the joint's name and the others go on).
bool CreateJoints(EntityContainer& container);
}  // namespace PhysJointManager
