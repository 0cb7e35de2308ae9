/*
 * Spreads the gap between a local physics pose and a received one over several steps. A setup call
 * stores the errors and a duration or tells the caller to snap; Step then moves a share of the
 * errors into the state it is given and keeps the rest. The plain body and the character each have
 * an apply function that reads the state, calls Step and writes the result back. The world system
 * reaches these through each owner's ApplyPhysicsCorrection, and the registration at the end
 * connects the plain version and the car hooks.
 */
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Car.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Core/Math/Finite.h"

CVar Client_Correction_Enabled("Client.Correction.Enabled", "1", 0, 1);
CVar Client_Correction_SnapDistance("Client.Correction.SnapDistance", "6", 0.0f, 1.0e6f);
CVar Client_Correction_SnapRotation("Client.Correction.SnapRotation", "0.8", 0.0f, 10.0f);
CVar Client_Correction_InterpolationTime("Client.Correction.InterpolationTime", "0.3", 0.0f, 60.0f);

DURN_RTTI_CLASS(ClientPhysicsCorrectionSystem, EntityWorldSystem);

u32 ClientPhysicsCorrection::s_typeId = ComponentKind::kUnregistered;
ComponentKind ClientPhysicsCorrection::s_kind = ClientPhysicsCorrectionType::Describe("ClientPhysicsCorrection");

namespace {

// A duration of 0 and a negative snap distance stand for the console's settings.
void ApplyConsoleDefaults(f32& snapDistance, f32& duration) {
  if (duration == 0.0f) duration = Client_Correction_InterpolationTime.Float();
  if (snapDistance < 0.0f) snapDistance = Client_Correction_SnapDistance.Float();
}

f32 LengthSq(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
Vec3 Scaled(const Vec3& v, f32 k) { return Vec3(v.x * k, v.y * k, v.z * k); }

}  // namespace

// The clamp is needed because rounding can push w just past 1, where the arc cosine has no value.
// For w = -0.5 the angle comes to 240 degrees, wraps to -120 and returns as 2.09 radians, the same
// as for w = 0.5.
f32 CorrectionErrorAngle(const Quat& error) {
  // Twice the half angle, in degrees wrapped to [-180, 180], so that q and -q are the same error.
  f32 degrees = std::acos(std::clamp(error.w, -1.0f, 1.0f)) * 114.59155f;
  if (degrees > 180.0f) degrees -= 360.0f;
  return std::fabs(degrees) * 0.017453294f;
}

// False covers both a blend that started and a pose that was refused, so a caller that must tell
// them apart asks IsActive afterwards. True means snap, with the record idle.
bool ClientPhysicsCorrection::Setup(const Vec3& current, const Vec3& target, const Quat& currentRotation,
                                    const Quat& targetRotation, f32 snapDistance, f32 snapRotationLimit, f32 duration) {
  // Goes idle first, so that each early return below also stops a blend that was still running.
  // The old errors may stay in the record, but Step ignores them while no time is left.
  remainingTime = 0.0f;
  if (!IsFinite(current) || !IsFinite(target) || !currentRotation.IsFinite() || !targetRotation.IsFinite()) {
    CORE_LOG(LOG_ERROR, "client physics correction: non-finite pose refused (target %f %f %f)", target.x, target.y,
             target.z);
    return false;
  }
  if (Client_Correction_Enabled.Int() == 0) return true;
  const Vec3 error = target - current;
  // Compares squares and so needs no root. With a limit of 6, an error of (3, 4, 0) gives 25
  // against 36 and blends, while one of 7 units gives 49 and snaps.
  if (LengthSq(error) > snapDistance * snapDistance) return true;
  // The error is applied from the left: error * current = target. Step multiplies in the same
  // order, and the two must stay alike.
  const Quat rotation = (targetRotation * currentRotation.Conjugate()).Normalized();
  if (snapRotation && CorrectionErrorAngle(rotation) > snapRotationLimit) return true;
  positionError = error;
  rotationError = rotation;
  // A pose-only setup must not go on blending velocity errors left by an earlier motion setup;
  // SetupMotion fills them in after this call.
  velocityError = Vec3();
  angularVelocityError = Vec3();
  // A time of zero would count as idle. The smallest normal float keeps the record active, and the
  // next step with a positive rate and dt then applies the whole error.
  remainingTime = std::max(duration, FLT_MIN);
  return false;
}

// The rotation limit comes from the console here, and the velocity errors stay zero, so only the
// pose is blended.
bool ClientPhysicsCorrection::SetupPose(const Vec3& current, const Vec3& target, const Quat& currentRotation,
                                        const Quat& targetRotation, f32 snapDistance, f32 duration) {
  ApplyConsoleDefaults(snapDistance, duration);
  return Setup(current, target, currentRotation, targetRotation, snapDistance, Client_Correction_SnapRotation.Float(),
               duration);
}

bool ClientPhysicsCorrection::SetupMotion(const Vec3& current, const Vec3& target, const Quat& currentRotation,
                                          const Quat& targetRotation, const Vec3& currentVelocity,
                                          const Vec3& targetVelocity, const Vec3& currentAngular,
                                          const Vec3& targetAngular, f32 snapDistance, f32 snapRotationLimit,
                                          f32 duration) {
  ApplyConsoleDefaults(snapDistance, duration);
  // Velocities are checked before the pose is set up, so a bad one ends any running blend and
  // starts no new one. The result is false, because a snap would carry the refused state to the
  // body.
  if (!IsFinite(currentVelocity) || !IsFinite(targetVelocity) || !IsFinite(currentAngular) ||
      !IsFinite(targetAngular)) {
    remainingTime = 0.0f;
    CORE_LOG(LOG_ERROR, "client physics correction: non-finite velocity refused");
    return false;
  }
  const bool snap = Setup(current, target, currentRotation, targetRotation, snapDistance, snapRotationLimit, duration);
  // False alone does not prove that a blend started; the velocity errors are stored only when the
  // record is really active.
  if (!snap && IsActive()) {
    velocityError = targetVelocity - currentVelocity;
    angularVelocityError = targetAngular - currentAngular;
  }
  return snap;
}

// Only shares of the error are added to the state passed in, so whatever the simulation did to the
// body between two steps is kept.
bool ClientPhysicsCorrection::Step(Vec3& position, Quat& rotation, Vec3& velocity, Vec3& angularVelocity, f32 dt) {
  if (remainingTime <= 0.0f) return false;
  f32 rate = 1.0f;
  if (adaptiveRate) {
    // Larger errors use up the time faster. An error of 0.5 radians with weight 2 and one of 1
    // unit with weight 1, on a base rate of 1, give a rate of 3 for this step.
    rate = CorrectionErrorAngle(rotationError) * angleWeight + std::sqrt(LengthSq(positionError)) * distanceWeight +
           baseRate;
    if (extraTimeLeft > 0.0f) {
      rate += extraRate;
      // Counts plain dt, not dt times the rate, so the extra rate lasts for the time that was
      // asked for.
      extraTimeLeft -= dt;
    }
  }
  // The share is taken of what is left, which makes the blend even at a constant rate. With 0.3 s
  // left and steps of 0.1 s the shares are 1/3, 1/2 and 1, so an error of 3 units moves about 1
  // unit each time. The upper bound stops a long step from overshooting.
  const f32 k = std::clamp(rate * dt / remainingTime, 0.0f, 1.0f);
  position += Scaled(positionError, k);
  rotation = Quat::Slerp(rotation, rotationError * rotation, k);
  velocity += Scaled(velocityError, k);
  angularVelocity += Scaled(angularVelocityError, k);
  // The errors shrink by the same k that the state just moved by. If the two differed, the body
  // would stop short of the target or pass it.
  positionError -= Scaled(positionError, k);
  rotationError = Quat::Slerp(rotationError, Quat::Identity(), k);
  velocityError = Scaled(velocityError, 1.0f - k);
  angularVelocityError = Scaled(angularVelocityError, 1.0f - k);
  // May fall below zero on the last step, which reads as idle just as zero does.
  remainingTime -= rate * dt;
  return true;
}

bool RequestCharacterCorrection(ClientPhysicsCorrection* correction, const CharacterCorrectionSettings& settings,
                                const Vec3& bodyPosition, const Vec3& receivedPosition, const Quat& bodyRotation,
                                const Quat& rotationToUse, const Vec3& controllerVelocity,
                                const Vec3& receivedVelocity) {
  // Without a record or with the setting off nothing can blend, so the caller is told to snap.
  if (!settings.enabled || !correction) return true;
  // Both angular velocities are passed as zero, so their error is zero and the blend leaves the
  // controller's turning alone. A negative snap distance or a zero interpolation time in the
  // settings still falls back to the console's values.
  return correction->SetupMotion(bodyPosition, receivedPosition, bodyRotation, rotationToUse, controllerVelocity,
                                 receivedVelocity, Vec3(), Vec3(), settings.snapDistance, settings.snapRotation,
                                 settings.movingInterpolation);
}

// ---- the component ----

ClientPhysicsCorrection* AddClientPhysicsCorrection(EngineEntity* entity) {
  CORE_CHECK(entity && entity->IsReplica());
  // A record already there is returned as it is, so a second call does not disturb a blend under
  // way or read the definition again.
  if (ClientPhysicsCorrection* held = GetClientPhysicsCorrection(entity)) return held;
  ClientPhysicsCorrection* correction = ClientPhysicsCorrectionType::GetOrAdd(entity);
  const EntityDef* def = entity->Def();
  bool snap = true;
  if (def && def->scriptTable && def->scriptTable->IsValid() && def->scriptTable->GetBool("snap_rotation", snap))
    correction->snapRotation = snap;
  return correction;
}

ClientPhysicsCorrection* GetClientPhysicsCorrection(const EngineEntity* entity) {
  return ClientPhysicsCorrectionType::Get(entity);
}

void RemoveClientPhysicsCorrection(EngineEntity* entity) { ClientPhysicsCorrectionType::Remove(entity); }

namespace {
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
}  // namespace

// Reads pose and velocities, lets Step change the copies and writes them back only when it did.
// Without a Bullet body the velocities are zero and only the pose is corrected.
bool ApplyBodyPhysicsCorrection(BaseEntity& entity, f32 dt) {
  ClientPhysicsCorrection* correction = GetClientPhysicsCorrection(&entity);
  if (!correction || !correction->IsActive() || !entity.HasComponent(RigidObjectComponent::s_typeId)) return false;
  RigidObject* main = entity.GetRigidObject()->mainBody;
  if (!main || main->IsDestroyed()) return false;
  Pose pose = FromBullet(main->motionState.world);
  pose.rotation = pose.rotation.Normalized();
  btRigidBody* body = main->body;
  Vec3 velocity = body ? FromBt(body->getLinearVelocity()) : Vec3();
  Vec3 angular = body ? FromBt(body->getAngularVelocity()) : Vec3();
  // Must be read before SetPose, which changes the activation state.
  const int before = body ? body->getActivationState() : 0;
  if (!correction->Step(pose.position, pose.rotation, velocity, angular, dt)) return false;
  main->SetPose(pose);
  if (body) {
    body->setLinearVelocity(ToBt(velocity));
    body->setAngularVelocity(ToBt(angular));
    // Placing the body wakes it; a body that slept stays asleep unless it may never sleep.
    const int now = body->getActivationState();
    if (before == ISLAND_SLEEPING && now != DISABLE_DEACTIVATION && now != DISABLE_SIMULATION)
      body->forceActivationState(ISLAND_SLEEPING);
  }
  // Starts from the entity's present transform, so that only position and rotation change and the
  // scale stays.
  Transform t = entity.GetTransform();
  t.position = pose.position;
  t.rotation = pose.rotation;
  entity.SetTransform(t);
  return true;
}

bool ApplyCharacterPhysicsCorrection(ClientPhysicsCorrection* correction, CorrectedCharacterBody& character, f32 dt) {
  if (!correction) return false;
  Vec3 position, velocity, angular;
  Quat rotation;
  if (!character.ReadBodyPose(position, rotation)) return false;
  rotation = rotation.Normalized();
  character.ReadControllerVelocity(velocity, angular);
  const i32 before = character.BodyActivationState();
  if (!correction->Step(position, rotation, velocity, angular, dt)) return false;
  character.WriteBodyPose(position, rotation);
  character.WriteControllerVelocity(velocity, angular);
  character.MoveOwnTransform(position, rotation);
  // Unlike the plain body above, which is put back to sleep, a corrected character body is made
  // active.
  if (before == ISLAND_SLEEPING || before == DISABLE_SIMULATION) character.ActivateBody();
  return true;
}

// ---- the system ----

ClientPhysicsCorrectionSystem::ClientPhysicsCorrectionSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{1, 0, 2});
}

void ClientPhysicsCorrectionSystem::Update(f32 dt) {
  if (!m_world || Client_Correction_Enabled.Int() == 0) return;
  if (ClientPhysicsCorrection::s_typeId == ComponentKind::kUnregistered) return;
  auto* storage =
      static_cast<ClientPhysicsCorrectionType::Storage*>(m_world->Storage(ClientPhysicsCorrection::s_typeId));
  if (!storage || storage->Count() == 0) return;
  m_owners.Clear();
  // Room for the id table's live entities (an owner is a live one): replica cars and their wrecks, which
  // keep their bodies, take no block as they pile up, until the world grows by a page of live entities.
  const u32 room = EntityIdTable::LiveRoom();
  // Reserves only while the capacity is below the room asked for, so most updates reuse the block
  // they have.
  if (m_owners.Capacity() < room) m_owners.Reserve(room);
  // Handles are copied out first, because correcting one owner may remove records from the storage
  // being walked. Each handle is resolved again below, so an owner that has gone by then is
  // skipped.
  for (const ClientPhysicsCorrection* c : storage->Records()) m_owners.PushBack(c->entity->Handle());
  for (EntityHandle handle : m_owners) {
    EngineEntity* owner = EntityIdTable::Get(handle);
    if (owner && !owner->IsRemoved() && owner->IsA(BaseEntity::s_class))
      static_cast<BaseEntity*>(owner)->ApplyPhysicsCorrection(dt);
  }
}

void RegisterClientPhysicsCorrection() {
  ClientPhysicsCorrectionType::Register();
  AddGameWorldSystemClass(&ClientPhysicsCorrectionSystem::s_class, GameWorldSystemPlace::Content);
  BaseEntity::SetPhysicsCorrection(&ApplyBodyPhysicsCorrection);
  // A replica car's body is registered when its vehicle is made and leaves with it.
  CarCorrection().add = [](EngineEntity* car) { AddClientPhysicsCorrection(car); };
  CarCorrection().remove = &RemoveClientPhysicsCorrection;
  // Sets how fast a blend runs, not its errors or time left, so it can be called during one. A car
  // without a record is passed over.
  CarCorrection().configure = [](EngineEntity* car, bool advanced, f32 rot, f32 pos, f32 constant, f32 precise) {
    ClientPhysicsCorrection* c = GetClientPhysicsCorrection(car);
    if (!c) return;
    c->adaptiveRate = advanced;
    c->angleWeight = rot;
    c->distanceWeight = pos;
    c->baseRate = constant;
    c->extraRate = precise;
  };
  CarCorrection().precise = [](EngineEntity* car, f32 seconds) {
    // Replaces the time left instead of adding to it: asking for 2 s with 1 s still to go gives 2
    // s, not 3.
    if (ClientPhysicsCorrection* c = GetClientPhysicsCorrection(car)) c->extraTimeLeft = seconds;
  };
}
