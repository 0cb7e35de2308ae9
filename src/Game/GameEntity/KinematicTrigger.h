// The trigger box a mover's platform carries: a child of its parent entity whose touch-only kinematic
// body follows the parent and keeps the list of entities that currently touch it (filled by the
// engine's overlap events; the movers read it to carry riders).
//
// The box is the parent's local bounds scaled by "volume_scale" and moved by "volume_offset" (both in
// units of the parent's size), in the parent's frame. A trigger without a parent has no body. Game
// thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

class alignas(16) KinematicTrigger : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // The smallest scale component "volume_scale" keeps.
  static constexpr f32 kMinVolumeScale = 0.00001f;

  KinematicTrigger();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The body of the box around the parent (none without a parent).
  void InitPhysics() override;
  void OnTriggerEnter(EngineEntity* other) override;
  void OnTriggerLeave(EngineEntity* other) override;

  // False (ERROR) when the body maker refuses the box.
  bool CreatePhysics(EngineEntity* parent);
  // The handles of the entities touching the trigger now, in no order (a null entity is the invalid handle).
  const Vector<EntityHandle>& Touching() const { return m_touching; }

  Vec3 m_volumeOffset{0.0f, 0.0f, 0.0f};
  Vec3 m_volumeScale{1.0f, 1.0f, 1.0f};

 private:
  Vector<EntityHandle> m_touching;
};
