// What follows the car's transform besides its running-gear mounts: the parts told that their mounts
// moved, and the physics bodies (the vehicle's or the body component's, and the editor's). Main thread.
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"

namespace cartransform {
bool Usable(const RigidObject* object) { return object && object->body && !object->IsDestroyed(); }
}  // namespace cartransform

using namespace cartransform;

void Car::NotifyRunningGearParts() {
  auto notify = [](EntityHandle handle) {
    if (CarPart* p = AsCarPart(EntityIdTable::Get(handle))) p->OnMountChanged();
  };
  for (const CarWheelRecord& r : m_wheels) notify(r.part);
  for (const CarLegRecord& r : m_legs) notify(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
  for (const CarVerticalLegRecord& r : m_verticalLegs) notify(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
}

void Car::PushTransformToBody() {
  if (m_vehicle && Usable(m_vehicle->body)) {
    // The vehicle's body takes the place and keeps its motion.
    const Transform& t = GetTransform();
    m_vehicle->body->SetPose(::Pose{t.position, t.rotation});
    return;
  }
  AnimatedEntity::OnTransformMoved();
}

void Car::PushTransformToEditorBody() {
  if (Usable(m_editorBody)) {
    const Transform& t = GetTransform();
    m_editorBody->SetPose(::Pose{t.position, t.rotation});
    return;
  }
  AnimatedEntity::OnTransformSet();
}
