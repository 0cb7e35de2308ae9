/*
 * Builds Bullet bodies from primitive sizes, shape lists and character descriptions, and carries
 * poses between an entity and its main body. Primitive and shape bodies are made outside the
 * world, get their flags, and then enter through AddObject, because the world files a body by
 * kind. Later the entity's transform goes to the body through SyncEntityBodies or
 * TeleportEntityBodies and comes back through SyncEntityFromBody; the motion state's frame is what
 * both directions share. A creation that fails gives null.
 */
#include "Game/Entity/WorldBodyMaker.h"

#include <BulletDynamics/Dynamics/btDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

#include "Core/Base/Log.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"

RigidObject* WorldBodyMaker::MakeMainBody(const PhysicsPlan&, const SolidDesc&) {
  CORE_LOG(LOG_ERROR, "WorldBodyMaker: collision-model bodies are not available");
  return nullptr;
}

RigidObject* WorldBodyMaker::MakeBoneBody(const PlannedBoneBody& group, const SolidDesc&) {
  CORE_LOG(LOG_ERROR, "WorldBodyMaker: no body for bone %d: collision-model bodies are not available", group.bone);
  return nullptr;
}

RigidObject* WorldBodyMaker::MakePrimitiveBody(SolidKind kind, const SolidSize& size, const SolidDesc& desc,
                                               u32 physicsFlags, i32 collisionGroup) {
  // Dynamic wins when both flags are set, but it needs a mass: with both flags, mass 10 gives a
  // dynamic body and mass 0 a kinematic one. With the dynamic flag alone, mass 0 gives a static
  // body.
  const bool dynamic = (physicsFlags & ENTITY_PHYSICS_DYNAMIC) != 0 && desc.mass > 0.0f;
  const bool kinematic = (physicsFlags & ENTITY_PHYSICS_KINEMATIC) != 0 && !dynamic;
  // Made out of the world: a kinematic body enters it as one.
  const Pose local{size.center, Quat::Identity()};
  // A negative group asks for the default: m_group for a body that moves, kStaticGroup otherwise.
  const i32 group = collisionGroup >= 0 ? collisionGroup : static_cast<i32>(dynamic || kinematic ? m_group : kStaticGroup);
  const i32 layers = static_cast<i32>(m_layerMask);
  RigidObject* body = nullptr;
  switch (kind) {
    case SolidKind::Box:
      body = Physics::CreateBoxObject(nullptr, size.halfExtents, Pose{}, Vec3::One(), !dynamic, &desc, group, layers,
                                      local);
      break;
    case SolidKind::Sphere:
      body =
          Physics::CreateSphereObject(nullptr, size.radius, Pose{}, Vec3::One(), !dynamic, &desc, group, layers, local);
      break;
    case SolidKind::Capsule: {
      // The bounds give the whole height; the capsule's own height leaves the two caps out, and bounds
      // no taller than they are wide leave only the caps: a sphere.
      const f32 height = size.height - 2.0f * size.radius;
      // Height 2 and radius 0.5 leave 1 between the caps; height 1 with the same radius leaves 0,
      // so a sphere of radius 0.5 is made.
      body = height > 0.0f ? Physics::CreateCapsuleObject(nullptr, size.radius, height, Pose{}, Vec3::One(), !dynamic,
                                                          &desc, group, layers, local)
                           : Physics::CreateSphereObject(nullptr, size.radius, Pose{}, Vec3::One(), !dynamic, &desc,
                                                         group, layers, local);
      break;
    }
    default:
      CORE_LOG(LOG_ERROR, "WorldBodyMaker: no primitive body of kind %u", static_cast<u32>(kind));
      return nullptr;
  }
  if (!body) return nullptr;
  if (kinematic) {
    // Driven by the entity's frame through the motion state, never by the solver.
    body->body->setCollisionFlags(body->body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet skips sleeping bodies when it reads kinematic poses from motion states, so a body
    // allowed to sleep would stop following its entity.
    body->body->setActivationState(DISABLE_DEACTIVATION);
    body->flags |= kObjectMoving | kObjectKinematic;
  }
  if (dynamic && (physicsFlags & ENTITY_PHYSICS_NEED_CCD)) {
    // The smallest half extent keeps the swept sphere inside the box: half extents 0.5, 0.2 and 1
    // give r = 0.2, hence a sphere of 0.08, swept once a step moves the body more than 0.04.
    const f32 r = kind == SolidKind::Box
                      ? std::min(size.halfExtents.x, std::min(size.halfExtents.y, size.halfExtents.z))
                      : size.radius;
    body->body->setCcdMotionThreshold(r * 0.2f);
    body->body->setCcdSweptSphereRadius(r * 0.4f);
  }
  if (physicsFlags & kBodyTouchOnly) MakeBodyTouchOnly(body);
  m_world->AddObject(body);
  return body;
}

// Of the flags, this path reads kBodyTouchOnly alone, so a dynamic or kinematic flag has no effect
// here, and a negative group falls back to kStaticGroup.
RigidObject* WorldBodyMaker::MakeShapeBody(const ShapeDesc* shapes, u32 count, const Pose& frame, const Vec3& scale,
                                           i32 collisionGroup, u32 physicsFlags) {
  const u32 group = collisionGroup >= 0 ? static_cast<u32>(collisionGroup) : kStaticGroup;
  RigidObject* body =
      Physics::CreateRigidObjectFromDescs(nullptr, frame, scale, shapes, count, group, m_layerMask, 0.0f, 0.0f, 0.0f);
  if (!body) return nullptr;
  if (physicsFlags & kBodyTouchOnly) MakeBodyTouchOnly(body);
  m_world->AddObject(body);
  return body;
}

void WorldBodyMaker::DestroyBody(RigidObject* body) { body->Destroy(); }

RigidObject* WorldBodyMaker::MakeCharacterBody(const CharacterBodyDesc& desc) {
  // Raises the shape by centerHeight along y from desc.position. The world goes in with the call
  // below, so there is no AddObject here as for the other bodies.
  const Pose offset{Vec3(0.0f, desc.centerHeight, 0.0f), Quat::Identity()};
  CharacterControllerInterface* controller = Physics::CreateCharacter(
      m_world, Pose{desc.position, desc.rotation}, offset, desc.height, desc.radius, desc.dontAffectOtherBodies,
      m_layerMask, desc.sweepMask, desc.material ? desc.material : Physics::DefaultMaterial());
  return controller ? static_cast<CharacterController*>(controller)->Owner() : nullptr;
}

// Contacts are still found but push nothing. The sensor flag also guards against doing the work
// twice.
void MakeBodyTouchOnly(RigidObject* object) {
  btRigidBody* body = object->body;
  if (!body || (object->flags & kObjectSensor)) return;
  object->flags |= kObjectSensor;
  body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  PhysicsObjectInterface::SetCollisionFlag0x800(object, true);
}

void SetBodyCollisionEnabled(RigidObject* object, bool enabled) {
  const bool off = (object->flags & kObjectCollidesWithNothing) != 0;
  if (off == !enabled) return;
  if (enabled)
    object->flags &= ~kObjectCollidesWithNothing;
  else
    object->flags |= kObjectCollidesWithNothing;
  // The world's pair filter reads the switch when pairs are made: drop the body's pairs and let the
  // broadphase find them again.
  btCollisionObject* co = object->CollisionObject();
  // Outside the world, or without a broadphase proxy, the flag alone is enough: there are no pairs
  // to drop yet.
  if (!object->world || !co || !co->getBroadphaseHandle()) return;
  btDynamicsWorld* dynamics = object->world->Dynamics();
  dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(co->getBroadphaseHandle(),
                                                                            dynamics->getDispatcher());
  dynamics->refreshBroadphaseProxy(co);
}

namespace {
// Gives null for a missing component, an empty slot or a destroyed body, so the callers need a
// single check.
RigidObject* MainBody(EngineEntity* entity) {
  if (!entity->HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* body = entity->GetRigidObject()->mainBody;
  return body && body->body && !body->IsDestroyed() ? body : nullptr;
}
}  // namespace

void TeleportEntityBodies(EngineEntity* entity) {
  RigidObject* object = MainBody(entity);
  if (!object) return;
  const Transform& t = entity->GetTransform();
  object->motionState.world = ToBullet(Pose{t.position, t.rotation});
  btRigidBody* body = object->body;
  btTransform placed;
  // Read back through the motion state, so the body gets the very transform Bullet would take from
  // it.
  object->motionState.getWorldTransform(placed);
  body->setWorldTransform(placed);
  // Bullet interpolates from this second transform; left alone, it would still show the old place.
  body->setInterpolationWorldTransform(placed);
  // A body that can move must not carry its old speed to the new place, and is woken so that it
  // reacts to what is there.
  if (!body->isStaticObject()) {
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->setInterpolationLinearVelocity(btVector3(0, 0, 0));
    body->setInterpolationAngularVelocity(btVector3(0, 0, 0));
    body->activate(true);
  }
  object->renderPosition = t.position;
  object->renderRotation = t.rotation;
  // Refreshes the bounds now, so queries made before the next step find the body where it was put.
  if (object->world && body->getBroadphaseHandle()) object->world->Dynamics()->updateSingleAabb(body);
}

bool SyncEntityFromBody(EngineEntity* entity) {
  RigidObject* object = MainBody(entity);
  if (!object) return false;
  const Pose frame = FromBullet(object->motionState.world);
  // Starts from the entity's own transform so that whatever the body does not hold, such as scale,
  // survives.
  Transform t = entity->GetTransform();
  t.position = frame.position;
  t.rotation = frame.rotation;
  return entity->SetTransform(t);
}

void SyncEntityBodies(EngineEntity* entity) {
  RigidObject* object = MainBody(entity);
  if (!object) return;
  if (!(object->flags & kObjectKinematic)) {
    TeleportEntityBodies(entity);
    return;
  }
  const Transform& t = entity->GetTransform();
  // Bullet picks this pose up in its next step and derives the body's velocity from the distance
  // moved, which lets it push others. A teleport would lose that motion.
  object->motionState.world = ToBullet(Pose{t.position, t.rotation});
}

bool SetBodyKinematic(RigidObject* object, bool kinematic) {
  btRigidBody* body = object->body;
  if (!body || body->getInvMass() == 0.0f) {
    CORE_LOG(LOG_ERROR, "SetBodyKinematic: only a dynamic body can change between kinematic and simulated");
    return false;
  }
  if (((object->flags & kObjectKinematic) != 0) == kinematic) return true;
  // Held in a local because the object must go back into the same world after RemoveObject. With
  // no world, just the body's state changes.
  PhysicsWorld* world = object->world;
  // The world files bodies by kind (pair filters, islands, interpolation): it hears of the change by
  // taking the body out and back in.
  if (world) world->RemoveObject(object);
  if (kinematic) {
    object->flags |= kObjectKinematic;
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet's own values for an object in no simulation island, and a hit fraction of 1, meaning
    // no earlier sweep hit shortens its motion.
    body->setIslandTag(-1);
    body->setCompanionId(-2);
    body->setHitFraction(1.0f);
  } else {
    object->flags &= ~kObjectKinematic;
    body->setCollisionFlags(body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
  }
  const int state = body->getActivationState();
  // Wakes a sleeping body for its new role, but leaves alone the two states that switch sleeping
  // or simulation off on purpose.
  if (state != DISABLE_DEACTIVATION && state != DISABLE_SIMULATION) body->setActivationState(ACTIVE_TAG);
  body->setDeactivationTime(0.0f);
  if (world) world->AddObject(object);
  return true;
}
