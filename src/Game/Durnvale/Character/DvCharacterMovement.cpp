// The character's physics: its capsule controller, the step callbacks that turn the frame's input into
// a walk displacement, turning, contacts and the out-of-scene check.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Landscape/LandscapeExtent.h"
#include "Engine/Physics/CharacterController.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Core/Math/Finite.h"

// Drives a Bullet-based capsule controller from a character's input and copies the result back to
// the entity. Before a step, the input, flocking, pushes and dodge become one walk displacement
// and a yaw; after it, the distance covered becomes the measured velocity, which edge falls and
// car hits then use. The transform stands at the feet while the controller stands at the capsule's
// centre, so m_shapeOffset links the two wherever a position crosses over. InitCharacterPhysics
// has to succeed before the step callbacks do anything, and ReleasePhysics undoes it. Contacts and
// the scene bounds check feed back in as velocity changes, damage or Suicide.
CVar Entity_Debug_SceneBounds("Entity.Debug.SceneBounds", "0", 0, 1);

namespace {
constexpr f32 kEpsilon23 = 1.1920929e-7f;  // 2^-23
constexpr f32 kDegrees = 57.29578f;
const Vec3 kUp(0.0f, 1.0f, 0.0f);

Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// Inverse of YawRotation, in degrees, with -Z as zero: forward (0, 0, -1) gives 0 and (-1, 0, 0)
// gives 90.
f32 YawOf(const Vec3& forward) { return std::atan2(-forward.x, -forward.z) * kDegrees; }
Quat YawRotation(f32 yawDeg) { return Quat::FromAxisAngle(kUp, yawDeg / kDegrees); }

Vec3 ClampLength(const Vec3& v, f32 limit) {
  const f32 sq = v.LengthSq();
  // The negated test also catches NaN, so a bad vector comes out as zero instead of reaching the
  // division.
  if (!(sq > 1e-12f)) return Vec3(0.0f, 0.0f, 0.0f);
  const f32 length = std::sqrt(sq);
  return length > limit ? v * (limit / length) : v;
}

// Wrapped to -180..180 through 0..360.
f32 WrapDegrees(f32 d) {
  // A difference of 370 becomes 10, 190 becomes -170 and -190 becomes 170, so a turn built on it
  // takes the short way round.
  d = std::fmod(d, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  return d;
}

}  // namespace

// ---- queries ----

Vec3 DvCharacter::BodyPosition() const {
  // Falls back to the entity's transform until a body exists. With a body, the ghost's origin is
  // the capsule's centre, and taking m_shapeOffset off it gives the feet.
  if (!m_body || !m_body->ghost) return GetTransform().position;
  return FromBt(m_body->ghost->getWorldTransform().getOrigin()) - kUp * m_shapeOffset;
}

Quat DvCharacter::BodyRotation() const {
  if (!m_body || !m_body->ghost) return GetTransform().rotation;
  const btQuaternion q = m_body->ghost->getWorldTransform().getRotation();
  return Quat(q.x(), q.y(), q.z(), q.w());
}

f32 DvCharacter::BodyYaw() const { return YawOf(BodyRotation().Rotate(Vec3(0.0f, 0.0f, -1.0f))); }

// The ceiling that UpdateMovement puts on walking. Outside kActionFree it is 0, so the jetpack
// case that IsAiming accepts never yields an aiming speed here. Characters without a player ignore
// crouch and sprint and use m_walkSpeedLimit when not aiming.
f32 DvCharacter::GetCurrentMaxSpeed() const {
  // Only a negative m_warming slows the character: -0.3 leaves 70 percent of the limit, and zero
  // or more leaves it whole.
  const f32 frost = m_warming >= 0.0f ? 1.0f : 1.0f + m_warming;
  const bool crouch = m_control.crouch;
  f32 limit = 0.0f;
  if (!IsPlayerControlled()) {
    if (m_actionState != kActionFree)
      limit = 0.0f;
    else
      limit = IsAiming() ? m_params.aimWalkMaxSpeed : m_walkSpeedLimit;
  } else if (IsDead() || m_actionState != kActionFree) {
    limit = 0.0f;
  } else if (IsAiming()) {
    limit = crouch ? m_params.aimCrouchingMaxSpeed : m_params.aimWalkMaxSpeed;
  } else {
    limit = crouch ? m_params.crouchingMaxSpeed : (m_sprinting ? m_params.sprintMaxSpeed : m_params.runMaxSpeed);
  }
  return limit * frost;
}

bool DvCharacter::IsAiming() const {
  return m_activeWeapon >= 0 && m_control.aim && (m_actionState == kActionFree || m_actionState == kActionJetpack);
}

bool DvCharacter::CanJump() const {
  return m_params.canJump && m_controller && m_controller->CanJump() && m_actionState == kActionFree;
}

// ---- controller life ----

void DvCharacter::InitPhysics() { InitCharacterPhysics(); }

// Builds the body and controller once; a second call returns true without touching them. On
// failure no member has been set yet, so the character stays without physics and a later call can
// try again.
bool DvCharacter::InitCharacterPhysics() {
  if (m_controller) return true;
  // A world without physics (tools) makes no bodies for anyone: nothing to report.
  PhysicsBodyMaker* maker = BodyMaker();
  if (!maker) return false;
  const EntityDef* def = Def();
  const StringView defName = def ? def->Name() : StringView();
  SolidDesc solid;
  if (def && def->scriptTable) {
    Physics::ParseSolidFromDefTable(solid, *def->scriptTable, defName.ptr);
  } else {
    solid.material = -1;
  }
  if (solid.material < 0) {
    CORE_LOG(LOG_ERROR, "%.*s: invalid material! used 'Default'!", static_cast<int>(defName.len), defName.ptr);
  }
  const Vec3& scale = GetTransform().scale;
  const f32 h = m_params.capsuleHeight * scale.y;
  const f32 r = m_params.capsuleRadius * scale.x;
  CharacterBodyDesc desc;
  desc.position = GetTransform().position;
  desc.height = h;
  desc.radius = r;
  // The capsule is a cylinder of height h with a cap of radius r at each end, so its centre lies h
  // / 2 + r above the feet: h 1.0 and r 0.4 give 0.9 for a total height of 1.8.
  desc.centerHeight = h * 0.5f + r;
  desc.dontAffectOtherBodies = m_params.dontAffectOtherBodies;
  desc.material = Physics::GameMaterialPhysics(solid.material);
  // A position that is not finite never reaches the physics world; it takes the same failure path
  // as a body that could not be made.
  RigidObject* body = IsFinite(desc.position) ? maker->MakeCharacterBody(desc) : nullptr;
  if (!body || !body->controller) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: Failed to initialize physics for entity def '%.*s'", static_cast<int>(name.len),
             name.ptr, static_cast<int>(defName.len), defName.ptr);
    // A body that came without a controller is of no use here and is handed back, since no member
    // refers to it yet.
    if (body) maker->DestroyBody(body);
    return false;
  }
  RigidObjectComponent* rigid = GetRigidObject();
  rigid->mainBody = body;
  body->owner = this;
  m_body = body;
  m_controller = body->controller;
  m_shapeOffset = desc.centerHeight;
  // The scale the capsule was built with. PlaceController compares against it to decide on a
  // rebuild, and UpdateCapsule sizes the capsule from m_stepScale.
  m_controllerScale = scale;
  m_stepScale = scale;
  m_surfaceMaterial = solid.material < 0 ? 0 : solid.material;
  // Facing where the entity faces.
  m_facingYaw = YawOf(GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  // Only the yaw is passed on, so pitch or roll in the entity's rotation does not tilt the
  // capsule.
  m_controller->SetOrientation(ToBullet(Pose{Vec3(), YawRotation(m_facingYaw)}).getRotation());
  // Has to come after m_controller is set, because ApplyGravity returns at once without one.
  ApplyGravity();
  if (IsPlayerControlled()) {
    m_controller->SetMaxSlope(m_params.maxSlope);
    m_controller->SetStepTangentMag(m_params.stepTangentMag);
    m_controller->SetStepNormalMag(m_params.stepNormalMag);
  }
  // A replica blends the server's corrections into its body.
  if (IsReplica()) AddClientPhysicsCorrection(this);
  m_lastBodyPosition = BodyPosition();
  m_publishedPosition = m_lastBodyPosition;
  // Tells the next post step that the last position is a placement and not a step's result, so no
  // velocity is measured from it.
  m_physicsJustPlaced = true;
  ++m_placements;
  if (DvCharacterUpdateSystem* system = DvCharacterUpdateSystem::Of(World())) {
    system->Add(this);
    system->FlockStateChanged();
  }
  return true;
}

// Leaves the correction list and the update system before the body is destroyed, so neither still
// holds the character when its controller goes. Walk, push and dodge are cleared as well, which
// means a rebuild through PlaceController starts from rest.
void DvCharacter::ReleasePhysics() {
  RemoveClientPhysicsCorrection(this);
  if (DvCharacterUpdateSystem* system = DvCharacterUpdateSystem::Of(World())) system->Remove(this);
  if (m_body) {
    RigidObjectComponent* rigid = GetRigidObject();
    // The component may already point at another body, and that one must stay.
    if (rigid->mainBody == m_body) rigid->mainBody = nullptr;
    if (PhysicsBodyMaker* maker = BodyMaker())
      maker->DestroyBody(m_body);
    else
      m_body->Destroy();
  }
  m_body = nullptr;
  m_controller = nullptr;
  BaseEntity::ReleasePhysics();
  m_horizontalSpeed = m_speedLimit = 0.0f;
  m_wantedVelocity = Vec3();
  m_collisionPush = m_dodge = Vec3();
  m_collisionPushParam = m_dodgeTime = 0.0f;
}

// The direction comes from the physics world and the strength from m_params.gravity: a world
// gravity of (0, -9.8, 0) with a parameter of 20 gives (0, -20, 0). With the jetpack on the vector
// stays zero. Call it again whenever m_jetpackActive changes.
void DvCharacter::ApplyGravity() {
  if (!m_controller) return;
  PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  Vec3 gravity;
  if (world && !m_jetpackActive) {
    const Vec3 g = FromBt(world->Gravity());
    if (g.LengthSq() > 0.0f) gravity = g.Normalized() * m_params.gravity;
  }
  // The controller keeps its direction for a zero vector: its magnitude is what stops the fall.
  m_controller->SetGravity(ToBt(gravity));
}

// ---- the step callbacks ----

void DvCharacter::UpdateCapsule() {
  // Crouching halves the cylinder but keeps the caps. With h 1.0 and r 0.4 the height goes from
  // 1.0 to 0.5 and the centre from 0.9 to 0.65. An unchanged offset means an unchanged stance, so
  // most of the work is skipped.
  const Vec3& scale = m_stepScale;
  const f32 h = m_params.capsuleHeight * scale.y;
  const f32 r = m_params.capsuleRadius * scale.x;
  const bool crouch = m_control.crouch;
  const f32 height = crouch ? h * 0.5f : h;
  const f32 offset = crouch ? h * 0.25f + r : h * 0.5f + r;
  if (offset == m_shapeOffset) return;
  // The feet stay where they are; the capsule's centre moves with its height.
  const Vec3 feet = BodyPosition();
  // The feet must have been read by now: BodyPosition subtracts m_shapeOffset, and with the new
  // offset against the old centre it would give a shifted point.
  m_controller->SetHeight(height);
  m_shapeOffset = offset;
  m_body->motionState.offset.setOrigin(btVector3(0.0f, offset, 0.0f));
  m_controller->SetPosition(ToBt(feet + kUp * offset));
}

// The order matters. The capsule gets its size first, flocking refreshes the steering that
// UpdateMovement adds to the input, and Turn needs the finished displacement to know where the
// character is heading. SetWalkDirection receives a distance for this step, not a speed, hence the
// factor dt.
void DvCharacter::OnPhysicsPreStep(f32 dt) {
  if (!m_controller) return;
  UpdateCapsule();
  UpdateFlocking(g_FrameTimer.gameTime);
  UpdateMovement(dt);
  const Vec3 displacement = Finite(m_wantedVelocity * dt + ApplyExternalVelocities(dt), "walk displacement");
  m_controller->SetWalkDirection(ToBt(displacement));
  Turn(dt, displacement);
  m_controller->SetLinearDamping(IsDead() ? 0.7f : m_params.linearDamping);
}

// Chooses m_wantedVelocity from the first case that applies: in the air, unable to walk, carried
// by a parent, or walking. A replica without a player skips all of it and keeps the velocity that
// the snapshot wrote.
void DvCharacter::UpdateMovement(f32 dt) {
  const bool player = IsPlayerControlled();
  if (IsReplica() && !player) return;
  const Vec3 direction = m_control.GetMoveDirection();
  if (player && m_jetpackActive) {
    const Vec3 thrust = direction * m_params.sprintMaxSpeed;
    // Scaled by dt, so the thrust acts as an acceleration that builds up over the steps.
    m_controller->AddVelocity(ToBt(Finite(thrust * dt, "jetpack thrust")));
    m_wantedVelocity = thrust;
  }
  auto stop = [this] {
    m_wantedVelocity = Vec3();
    m_speedLimit = m_horizontalSpeed = 0.0f;
  };
  if (m_params.airMovementEnable && !m_controller->OnGround()) {
    if (IsDead()) {
      stop();
      return;
    }
    // The controller's reading includes the walk displacement; taking it off leaves the velocity
    // of the flight itself. The vertical part is set aside so that air control cannot change the
    // fall.
    const Vec3 velocity = FromBt(m_controller->GetLinearVelocity() - m_controller->GetWalkDirection());
    const Vec3 vertical = kUp * Dot(velocity, kUp);
    Vec3 h = velocity - vertical;
    f32 speed = h.Length();
    // With braking only, input counts just when it points against the flight. Otherwise the speed
    // is kept as it was and maxJumpXzSpeed is not applied.
    if (!m_params.airMovementBrakingOnly || Dot(direction, h) < 0.0f) {
      h += direction * (m_params.airMovementAccel * dt);
      speed = std::clamp(h.Length(), 0.0f, m_params.maxJumpXzSpeed);
    }
    const Vec3 along = h.LengthSq() > 1e-12f ? h.Normalized() * speed : Vec3();
    m_controller->SetLinearVelocity(ToBt(Finite(along + vertical, "air velocity")));
    // The flight now lives in the controller's linear velocity. A walk velocity left standing
    // would be added on top of it in the same step.
    stop();
    return;
  }
  if (IsDead() || m_actionState != kActionFree) {
    stop();
    return;
  }
  if (m_parent && m_parent->IsA(BaseEntity::s_class)) {
    // On a carrier the character moves with the parent's velocity, and its own input and flocking
    // are left out.
    m_wantedVelocity = Finite(m_parent->GetLinearVelocity(), "carrier velocity");
    m_horizontalSpeed = m_wantedVelocity.Length();
    return;
  }
  const f32 limit = GetCurrentMaxSpeed();
  const Vec3 d = direction * limit;
  Vec3 target = m_flockingSteering + d;
  const f32 along = Dot(target, d);
  if (along < 0.0f) target -= d * along;
  target = ClampLength(target, limit);
  m_rawWantedVelocity = target;
  Vec3 change = target - m_wantedVelocity;
  const f32 length = change.Length();
  // Moves towards the target by at most acceleration x dt. With acceleration 20 and dt 0.02 a
  // change of 3 is cut to 0.4, and the min keeps a small change from overshooting. Changes up to
  // 0.01 are taken whole.
  if (length > 0.01f) change = change * (std::min(dt * m_params.acceleration, length) / length);
  m_wantedVelocity += change;
  m_speedLimit = limit;
  m_horizontalSpeed = m_wantedVelocity.Length();
}

// Returns the distance that pushes and dodges add in this step and ages both, so it may run only
// once per step.
Vec3 DvCharacter::ApplyExternalVelocities(f32 dt) {
  Vec3 displacement;
  if (m_collisionPush.LengthSq() > 0.0f) {
    displacement += m_collisionPush * dt;
    // Leaves a tenth of the push after one second whatever the step length: two steps of 0.5 s
    // each keep about 0.316, together 0.1. The cut-off below ends a tail that would otherwise
    // never reach zero.
    m_collisionPush = m_collisionPush * std::pow(0.1f, dt);
    if (m_collisionPush.LengthSq() < kEpsilon23) m_collisionPush = Vec3();
  }
  if (m_dodge.LengthSq() > 0.0f && m_dodgeTime > 0.0f) {
    displacement += m_dodge * dt;
    // A dodge keeps its full velocity until its time runs out, unlike the push, which fades.
    m_dodgeTime -= dt;
    if (m_dodgeTime <= 0.0f) {
      m_dodge = Vec3();
      m_dodgeTime = 0.0f;
    }
  } else {
    m_dodge = Vec3();
    m_dodgeTime = 0.0f;
  }
  return displacement;
}

f32 DvCharacter::UpdateFacingYaw(const Vec3& displacement) const {
  // Characters without a player, and sprinting ones, look where they are moving. The displacement
  // includes pushes and dodges, so these turn the character too. When it is nearly zero, or during
  // a jump, the body keeps its yaw, as a tiny vector gives no usable direction.
  if (!IsPlayerControlled() || m_sprinting) {
    const Vec3 flat(displacement.x, 0.0f, displacement.z);
    if (flat.LengthSq() > kEpsilon23 && m_actionState != kActionJump) return YawOf(flat);
    return BodyYaw();
  }
  // A walking player faces the camera, unless holdFacing freezes the last facing.
  return m_control.holdFacing ? m_facingYaw : m_control.cameraYaw;
}

void DvCharacter::Turn(f32 dt, const Vec3& displacement) {
  m_facingYaw = UpdateFacingYaw(displacement);
  const f32 bodyYaw = BodyYaw();
  // From body yaw 170 to facing -170 the raw difference is -340, which wraps to 20, so the body
  // crosses 180 instead of going all the way back.
  f32 delta = WrapDegrees(m_facingYaw - bodyYaw);
  if (m_params.turnAroundTime > kEpsilon23) {
    // turnAroundTime is the time for half a turn: 0.5 s allows 360 degrees a second, or 7.2 in a
    // step of 0.02 s. At or below the epsilon, the whole turn happens in one step.
    const f32 limit = 180.0f / m_params.turnAroundTime * dt;
    delta = std::clamp(delta, -limit, limit);
    if (m_warming < 0.0f) delta *= 1.0f + m_warming;
  }
  m_turnStep = delta;
  m_controller->SetOrientation(ToBullet(Pose{Vec3(), YawRotation(bodyYaw + delta)}).getRotation());
}

// Recomputes m_flockingSteering at random intervals; between them the last value stays in force. A
// character without a player that is not thinking gets zero.
void DvCharacter::UpdateFlocking(f64 now) {
  if (IsReplica()) return;
  if (!IsPlayerControlled() && !(m_stateFlags & kEntityStateAiThink)) {
    m_flockingSteering = Vec3();
    return;
  }
  if (!m_flockingEnabled || now < m_nextFlockingTime) return;
  // Lehmer: state x 279470273 mod 4294967291, value (state - 1) x 2^-32.
  m_flockRandom = static_cast<u32>((static_cast<u64>(m_flockRandom) * 279470273u) % 4294967291u);
  const f64 r = static_cast<f64>(m_flockRandom - 1u) * (1.0 / 4294967296.0);
  m_nextFlockingTime = now + m_flockPeriodMin + r * (m_flockPeriodMax - m_flockPeriodMin);
  // Uses the published position, the same figure PublishStepState hands to others, and not the
  // live body.
  const Vec3 own = m_publishedPosition;
  const Quat rotation = BodyRotation();
  const f32 top = m_params.fullHeight * m_stepScale.y;
  const RelationshipTable* relations = RelationshipTable::Get();
  Vec3 separation, alignment, cohesion;
  u32 n = 0;
  if (m_neighbours) {
    // Keys and states are parallel arrays; the shorter one sets the bound, so index i is valid in
    // both.
    const u32 count = std::min(m_neighbours->keys.Size(), m_neighbours->states.Size());
    for (u32 i = 0; i < count; ++i) {
      // Takes the first ten that pass, in list order, not the ten nearest.
      if (n >= 10) break;
      const DvFlockKey& key = m_neighbours->keys[i];
      if (key.character == this) continue;
      const DvFlockState& other = m_neighbours->states[i];
      // The cheap tests first: most of a crowd is out of reach, and the rotation into the character's
      // frame was most of the step. Every test only rejects, so their order changes nothing.
      const Vec3 away = own - other.position;
      const f32 sq = away.LengthSq();
      // 49.7025 is 7.05 squared. The second test drops a neighbour at exactly the same spot, whose
      // distance would make 1 / sq below infinite.
      if (sq > 49.7025f || !(sq > 0.0f)) continue;
      if ((m_layerMask & key.layerMask) == 0) continue;
      const u8 relation = relations ? relations->GetRelationship(m_relationshipGroup, key.relationshipGroup)
                                    : static_cast<u8>(Game::ERelationshipKind::Neutral);
      if (relation != static_cast<u8>(Game::ERelationshipKind::Friend)) continue;
      if (key.character->IsStealthed()) continue;  // hidden from the others: not flocked with
      const Vec3 local = rotation.InverseRotate(other.position - own);
      // In the character's own frame the neighbour must be within 5 to each side, front and back,
      // and between the feet and the top of the body.
      if (std::fabs(local.x) > 5.0f || std::fabs(local.z) > 5.0f || local.y < 0.0f || local.y > top) continue;
      // Dividing by the squared distance gives a vector of length 1 / distance, so a neighbour at
      // 2 counts 0.5 and one at 4 counts 0.25.
      separation += away * (1.0f / sq);
      alignment += other.velocity;
      cohesion += other.position;
      ++n;
    }
  }
  if (n == 0) {
    m_flockingSteering = Vec3();
    return;
  }
  const f32 inv = 1.0f / static_cast<f32>(n);
  const Vec3 steering = (cohesion * inv - own) * m_flockCohesion + separation * (m_flockSeparation * inv) +
                        alignment * (m_flockAlignment * inv);
  // UpdateMovement runs after this in the pre-step, so the limit used here is the one left by an
  // earlier step.
  m_flockingSteering = ClampLength(steering, m_speedLimit);
}

void DvCharacter::OnPhysicsPostStep(f32 dt) {
  if (!m_controller) return;
  const Vec3 position = BodyPosition();
  // Across a placement the difference is a jump, not motion: 10 units in 0.02 s would read as a
  // speed of 500. The test on dt guards the division.
  if (!m_physicsJustPlaced && dt > 0.0f) {
    m_prevMeasuredVelocity = m_measuredVelocity;
    m_measuredVelocity = Finite((position - m_lastBodyPosition) * (1.0f / dt), "measured velocity");
  }
  m_lastBodyPosition = position;
  m_physicsJustPlaced = false;
  if (m_controller->OnGround()) {
    m_leftGround = false;
    m_onGroundLastStep = true;
  } else if (m_onGroundLastStep && !m_leftGround) {
    // Walking off an edge keeps the walking momentum.
    const btVector3 own = m_controller->GetLinearVelocity() - m_controller->GetWalkDirection();
    m_controller->SetLinearVelocity(ToBt(Finite(m_measuredVelocity + FromBt(own), "edge velocity")));
    // Cleared so the momentum is added once per fall; the next step on the ground arms it again.
    m_onGroundLastStep = false;
  }
}

// Publishes the wanted velocity, not the measured one, so neighbours align with where the
// character intends to go.
void DvCharacter::PublishStepState(DvFlockState& state) {
  m_publishedPosition = BodyPosition();
  m_publishedVelocity = m_wantedVelocity;
  state.position = m_publishedPosition;
  state.velocity = m_publishedVelocity;
  state.rotation = BodyRotation();
}

void DvCharacter::SyncBodyRecord() {
  if (!m_controller) return;
  // Takes the centre offset back out of the ghost's transform, so the motion state holds the pose
  // at the feet.
  m_body->motionState.world = m_body->ghost->getWorldTransform() * m_body->motionState.offset.inverse();
}

void DvCharacter::TakeBodyPose(const Vec3& position, const Quat& rotation) {
  if (!m_controller) return;
  Transform t = GetTransform();
  t.position = position;
  t.rotation = rotation;
  // While this is set PlaceController returns at once; without it, copying the body's pose to the
  // entity could place and reset the controller again.
  m_syncingFromBody = true;
  SetTransform(t);
  m_syncingFromBody = false;
}

void DvCharacter::SyncFromController() {
  if (!m_controller) return;
  SyncBodyRecord();
  TakeBodyPose(BodyPosition(), BodyRotation());
}

// The opposite direction of TakeBodyPose: the entity was moved, and the controller follows. A
// position that is not finite is ignored and the controller stays where it is.
void DvCharacter::PlaceController() {
  if (!m_controller || m_syncingFromBody) return;
  const Transform& t = GetTransform();
  if (!IsFinite(t.position)) return;
  // Compared with the scale at build time, not the last one seen, so slow growth counts too: three
  // changes of 0.004 add up to 0.012 and cause a rebuild.
  const Vec3 d = t.scale - m_controllerScale;
  if (std::fabs(d.x) >= 0.01f || std::fabs(d.y) >= 0.01f || std::fabs(d.z) >= 0.01f) {
    // A new size needs a new capsule: the controller is made again at the new place.
    ++m_placements;
    ReleasePhysics();
    InitCharacterPhysics();
    return;
  }
  m_facingYaw = YawOf(t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  m_controller->SetPosition(ToBt(t.position + kUp * m_shapeOffset));
  m_controller->SetOrientation(ToBullet(Pose{Vec3(), YawRotation(m_facingYaw)}).getRotation());
  m_controller->Reset();
  // Both remembered positions move along, so neither flocking nor the next measurement starts from
  // the old place.
  m_lastBodyPosition = m_publishedPosition = t.position;
  m_physicsJustPlaced = true;
  ++m_placements;
  if (DvCharacterUpdateSystem* system = DvCharacterUpdateSystem::Of(World())) system->FlockStateChanged();
}

// ---- the client's correction ----

namespace {
// The character's body as the correction reads and writes it.
class CorrectedCharacter final : public CorrectedCharacterBody {
 public:
  explicit CorrectedCharacter(DvCharacter& c) : m_c(c) {}
  bool ReadBodyPose(Vec3& position, Quat& rotation) const override {
    // Checked here because BodyPosition would quietly fall back to the entity's transform, which
    // is not a body pose.
    if (!m_c.m_body || !m_c.m_body->ghost) return false;
    position = m_c.BodyPosition();
    rotation = m_c.BodyRotation().Normalized();
    return true;
  }
  void ReadControllerVelocity(Vec3& linear, Vec3& angular) const override {
    linear = FromBt(m_c.Controller()->GetLinearVelocity());
    angular = FromBt(m_c.Controller()->GetAngularVelocity());
  }
  void WriteBodyPose(const Vec3& position, const Quat& rotation) override {
    m_c.Controller()->SetPosition(ToBt(position + kUp * m_c.m_shapeOffset));
    m_c.Controller()->SetOrientation(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w));
  }
  void WriteControllerVelocity(const Vec3& linear, const Vec3& angular) override {
    // The controller's reading includes its walk; its own velocity is the rest.
    m_c.Controller()->SetLinearVelocity(ToBt(linear) - m_c.Controller()->GetWalkDirection());
    m_c.Controller()->SetAngularVelocity(ToBt(angular));
  }
  // Ignores the pose passed in and reads it back from the controller, so entity and motion state
  // match what the body really holds.
  void MoveOwnTransform(const Vec3&, const Quat&) override { m_c.SyncFromController(); }
  i32 BodyActivationState() const override { return m_c.m_body->ghost->getActivationState(); }
  void ActivateBody() override { m_c.m_body->ghost->activate(true); }

 private:
  DvCharacter& m_c;
};
}  // namespace

void DvCharacter::ApplyPhysicsCorrection(f32 dt) {
  if (!m_controller) return;
  CorrectedCharacter body(*this);
  ApplyCharacterPhysicsCorrection(GetClientPhysicsCorrection(this), body, dt);
}

// ---- contacts ----

void DvCharacter::OnCollision(const ContactEvent& event, u32 side, u32 otherSide) {
  BaseEntity::OnCollision(event, side, otherSide);
  if (m_params.disableContactProcessing) return;
  // Kind 2: the contact ended.
  if (event.state == ContactRecord::END || side > 1) return;
  const f64 now = g_FrameTimer.gameTime;
  // A pending push-out kills on a contact in the last two seconds before its deadline, or later.
  // With a deadline of 100, a contact at 97 goes on to the normal handling and one at 98.5 ends
  // it. Replicas only clear the flag.
  if (m_pushOutPending && m_pushOutDeadline - now < 2.0) {
    m_pushOutPending = false;
    if (IsAuthoritative()) Suicide();
    return;
  }
  EngineEntity* other = EntityIdTable::Get(side == 0 ? event.second : event.first);
  CarHitInfo car;
  if (other && CharacterHooks().carHit && CharacterHooks().carHit(other, &car))
    OnCarHit(car, event.data.sides[side].normal, event.state == ContactRecord::BEGIN);
}

// Runs for continuing contacts too; kindZero marks the beginning one and limits the sound, the
// count, the impulse on the car and the lesser damage to once per contact.
void DvCharacter::OnCarHit(const CarHitInfo& car, const Vec3& normal, bool kindZero) {
  if (!IsFinite(car.velocity) || !IsFinite(normal)) return;
  // The car's speed along the contact normal. It decides whether the hit counts at all and whether
  // it kills.
  const f32 d = Dot(car.velocity, normal);
  if (kindZero) PlayPushSound(d, g_FrameTimer.gameTime);
  const DvCharacterSettings& settings = CharacterSettings();
  if (!(d > settings.minPushSpeed)) return;
  if (IsAuthoritative() && kindZero) ++CharacterFigures().carHits;
  const f32 carSpeed = car.velocity.Length();
  // Below 0.1 the velocity is too small to give a direction, so the car's forward is used; the
  // character's own direction is treated the same way.
  const Vec3 carDirection = carSpeed >= 0.1f ? car.velocity * (1.0f / carSpeed) : car.forward;
  const f32 ownSpeed = m_measuredVelocity.Length();
  const Vec3 ownDirection =
      ownSpeed >= 0.1f ? m_measuredVelocity * (1.0f / ownSpeed) : BodyRotation().Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // Both head the same way and the character is faster, so the car is not running it down: the
  // walk stops, with no knock and no damage.
  if (-Dot(ownDirection, carDirection) < 0.0f && ownSpeed > carSpeed) {
    m_wantedVelocity = Vec3();
    return;
  }
  // Flattened so the hit cannot throw the character up or press it down. A purely vertical normal
  // becomes zero, and the velocity is then left unchanged.
  Vec3 n(normal.x, 0.0f, normal.z);
  n = n.LengthSq() > 1e-12f ? n.Normalized() : Vec3();
  const f32 m = Def() ? Def()->mass : 10.0f;
  const f32 M = car.mass;
  const f32 v = Dot(m_measuredVelocity, n);
  const f32 u = Dot(car.velocity, n);
  // The speed after a one-dimensional elastic collision. A character of mass 80 at rest, hit by a
  // car of mass 1000 at 10, leaves at 20000 / 1080, about 18.5. Without any mass it keeps its own
  // speed.
  const f32 s = m + M > 0.0f ? ((m - M) * v + 2.0f * M * u) / (m + M) : v;
  m_wantedVelocity = Vec3();
  if (m_controller) {
    // The normal part of the velocity becomes the elastic answer to the car.
    const Vec3 velocity = FromBt(m_controller->GetLinearVelocity() - m_controller->GetWalkDirection());
    m_controller->SetLinearVelocity(ToBt(Finite(velocity + n * (s - Dot(velocity, n)), "car hit velocity")));
  }
  if (kindZero && car.body && car.body->body && car.body->body->getInvMass() > 0.0f) {
    btRigidBody* body = car.body->body;
    // Pushes the car back against the normal: masses 80 and 1000 with v -2 give 0.15 x 1840 = 276.
    // A character at rest gives no impulse.
    const Vec3 impulse = n * (-0.15f * std::fabs((m - M) * v));
    // A sleeping body has to be woken, or the impulse would not move it.
    body->activate(true);
    body->applyImpulse(ToBt(impulse), ToBt(BodyPosition()) - body->getCenterOfMassPosition());
  }
  // Damage needs its source: a contact without the car's entity only pushes.
  if (!IsAuthoritative() || !car.car) return;
  // Above maxPushSpeed the damage equals the current health and ignores the damage scale; below
  // it, the speed gained from the hit is the damage.
  if (d > settings.maxPushSpeed) {
    HealthComponent::ApplyDamageToEntity(
        this, DamageInfo(car.car, car.car, HealthComponent::GetHealth(this), DMG_COLLISION | DMG_IGNORE_DAMAGE_SCALE));
  } else if (kindZero) {
    HealthComponent::ApplyDamageToEntity(this, DamageInfo(car.car, car.car, std::fabs(s), DMG_COLLISION));
  }
}

// ---- ending ----

void DvCharacter::Suicide() {
  CORE_CHECK(!IsReplica());
  if (IsDead()) return;
  // The kill goes through the ordinary damage path, so the damageable flag is switched on first,
  // and it stays on afterwards.
  if (!(m_setupFlags & kEntityDamageable)) {
    CORE_LOG(LOG_ERROR, "Character suicides but undamageable. Damageable flag reseted to true.");
    m_setupFlags = static_cast<u8>(m_setupFlags | kEntityDamageable);
  }
  ++CharacterFigures().acts.suicides;
  HealthComponent::ApplyDamageToEntity(this,
                                       DamageInfo(this, this, HealthComponent::GetHealth(this), kDamageKillFlags));
}

void DvCharacter::CheckSceneBounds(f64 now) {
  // Looks only once in five seconds, so a character can be outside for that long before it ends.
  if (now < m_nextSceneBoundsCheck) return;
  m_nextSceneBoundsCheck = now + 5.0;
  // The landscape's box, or without one the fixed box; widened by 15 m, and 100 m more upwards.
  Vec3 lo(-4096.0f, -1024.0f, -4096.0f);
  Vec3 hi(4096.0f, 1024.0f, 4096.0f);
  LandscapeExtent landscape;
  if (LandscapeQueries::extent && LandscapeQueries::extent(&landscape)) {
    // The landscape is centred on the origin. With 64 sectors and a cell size of 2 the half width
    // is 64 x 16 x 2 / 2 = 1024, and 1039 after widening.
    const f32 halfX = static_cast<f32>(landscape.sectorsX) * 16.0f * landscape.cellSize * 0.5f;
    const f32 halfZ = static_cast<f32>(landscape.sectorsZ) * 16.0f * landscape.cellSize * 0.5f;
    lo = Vec3(-halfX, landscape.minHeight, -halfZ);
    hi = Vec3(halfX, landscape.maxHeight, halfZ);
  }
  lo = lo - Vec3(15.0f, 15.0f, 15.0f);
  hi = hi + Vec3(15.0f, 115.0f, 15.0f);
  const Vec3 p = BodyPosition();
  // The edges count as inside. A NaN coordinate fails these comparisons and so counts as outside.
  if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z) return;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "DvCharacter '%.*s' suicide because of scene out of bound", static_cast<int>(name.len), name.ptr);
  if (Entity_Debug_SceneBounds.Int()) {
    m_outOfSceneMarker = p;
    m_outOfSceneMarkerUntil = now + 5.0;
  }
  Suicide();
}

// Replaces a push still under way instead of adding to it. ApplyExternalVelocities fades the push
// itself, while m_collisionPushParam keeps the starting strength.
void DvCharacter::Push(const Vec3& push) {
  if (!push.IsValid()) return;
  m_collisionPush = push;
  m_collisionPushParam = push.Length();
}
