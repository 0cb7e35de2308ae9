// On a client, replicated physical entities simulate between snapshots; when a snapshot brings the
// server's state a small error is not snapped into place but kept here and blended into the local body
// over a short time, while a large error snaps at once. One record per replica (never on the
// authoritative side), in a pooled component storage of its own; `ClientPhysicsCorrectionSystem` blends
// every record each frame through its owner's `BaseEntity::ApplyPhysicsCorrection` (stage 1, order 2).
// Main thread only.
//
// Start-up: `RegisterClientPhysicsCorrection` (before the worlds are made) registers the component
// kind and the system's class, adds the system to the game's worlds and gives BaseEntity its
// body correction.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

class BaseEntity;
class EngineEntity;

extern CVar Client_Correction_Enabled;
// Characters that leave the scene are marked in the debug view for 5 s.
extern CVar Entity_Debug_SceneBounds;
extern CVar Client_Correction_SnapDistance;
extern CVar Client_Correction_SnapRotation;
extern CVar Client_Correction_InterpolationTime;

// The size of a rotation error in radians, in [0, pi].
f32 CorrectionErrorAngle(const Quat& error);

struct ClientPhysicsCorrection {
  EngineEntity* entity = nullptr;  // the owner
  Vec3 positionError;
  Quat rotationError = Quat::Identity();
  Vec3 velocityError;
  Vec3 angularVelocityError;
  f32 remainingTime = 0.0f;   // <= 0: idle
  f32 extraTimeLeft = 0.0f;   // while > 0 the rate gains extraRate
  bool snapRotation = true;   // the definition's "snap_rotation": large rotation errors snap
  bool adaptiveRate = false;  // the rate follows the error size instead of 1
  f32 angleWeight = 0.0f;
  f32 distanceWeight = 0.0f;
  f32 baseRate = 1.0f;
  f32 extraRate = 0.0f;

  bool IsActive() const { return remainingTime > 0.0f; }

  // Starts blending from the current pose to the target; true when the caller must snap instead
  // (the correction is then idle). Duration 0 takes Client.Correction.InterpolationTime, a negative
  // snap distance Client.Correction.SnapDistance. A non-finite pose is refused with an ERROR: no
  // correction, no snap, so that nothing of it reaches the body.
  bool SetupPose(const Vec3& current, const Vec3& target, const Quat& currentRotation, const Quat& targetRotation,
                 f32 snapDistance, f32 duration);
  // The same with the caller's snap rotation, and the velocity errors blended too.
  bool SetupMotion(const Vec3& current, const Vec3& target, const Quat& currentRotation, const Quat& targetRotation,
                   const Vec3& currentVelocity, const Vec3& targetVelocity, const Vec3& currentAngular,
                   const Vec3& targetAngular, f32 snapDistance, f32 snapRotationLimit, f32 duration);

  // Moves the body's state by this step's share of the error and takes that share off the error;
  // false while idle. A step longer than the time left applies all that is left.
  bool Step(Vec3& position, Quat& rotation, Vec3& velocity, Vec3& angularVelocity, f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  bool Setup(const Vec3& current, const Vec3& target, const Quat& currentRotation, const Quat& targetRotation,
             f32 snapDistance, f32 snapRotationLimit, f32 duration);
};

using ClientPhysicsCorrectionType = ComponentType<ClientPhysicsCorrection, ComponentStorageKind::Pooled, 128>;

// The replica's record, made on first call with the definition's "snap_rotation" (default true).
// Only replicas blend corrections: an authoritative owner is a broken invariant.
ClientPhysicsCorrection* AddClientPhysicsCorrection(EngineEntity* entity);
// The entity's record, or null (null entity: null).
ClientPhysicsCorrection* GetClientPhysicsCorrection(const EngineEntity* entity);
void RemoveClientPhysicsCorrection(EngineEntity* entity);

// The plain entity's correction, BaseEntity's own ApplyPhysicsCorrection: with a main body and a
// record, the body's pose and velocities take this step's share; the entity follows the body, and a
// sleeping body stays asleep. False when nothing changed.
bool ApplyBodyPhysicsCorrection(BaseEntity& entity, f32 dt);

// What the character's correction reads and writes, implemented by the character: its body, its
// controller and its own transform.
class CorrectedCharacterBody {
 public:
  virtual ~CorrectedCharacterBody() = default;
  // The body's position and normalised rotation; false without a body.
  virtual bool ReadBodyPose(Vec3& position, Quat& rotation) const = 0;
  // The controller's linear velocity plus its walk velocity, and its angular velocity.
  virtual void ReadControllerVelocity(Vec3& linear, Vec3& angular) const = 0;
  virtual void WriteBodyPose(const Vec3& position, const Quat& rotation) = 0;
  virtual void WriteControllerVelocity(const Vec3& linear, const Vec3& angular) = 0;
  // Moves the character's own transform (through its transform update, so attached children follow).
  virtual void MoveOwnTransform(const Vec3& position, const Quat& rotation) = 0;
  // The body's activation state before the correction (2 sleeping, 5 disabled deactivation), and
  // waking it again.
  virtual i32 BodyActivationState() const = 0;
  virtual void ActivateBody() = 0;
};

// The character's ApplyPhysicsCorrection: nothing without a record or a body; after a step that
// changed something the body, the controller and the character's transform take the corrected
// state, and a body that slept (state 2 or 5) is woken. False when nothing changed.
bool ApplyCharacterPhysicsCorrection(ClientPhysicsCorrection* correction, CorrectedCharacterBody& character, f32 dt);

// Blends every correction of its world each frame; nothing while Client.Correction.Enabled is off.
class ClientPhysicsCorrectionSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  ClientPhysicsCorrectionSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext& context) override { Update(context.dt); }
  // A stage 1 system: the blend goes into the bodies before each physics step, a step's time at a time.
  void PrePhysics(f32 dt, u32 step, u32 threads) override { Update(dt); }
  void Update(f32 dt);

 private:
  EntityWorld* m_world = nullptr;
  Vector<EntityHandle> m_owners;  // this frame's owners: a correction may remove records
};

// The start-up registration above; a second call changes nothing.
void RegisterClientPhysicsCorrection();

// The character's own correction settings (its `client_correction_*` keys).
struct CharacterCorrectionSettings {
  bool enabled = true;
  f32 snapDistance = 2.0f;
  f32 snapRotation = 0.8f;
  f32 movingInterpolation = 1.0f;
};

// A character's request when its physics state arrives: `rotationToUse` is the current body rotation
// while its controls move or aim, else the received yaw rotation. True when the character must snap
// (always without its settings' switch, without a record or with Client.Correction.Enabled off).
bool RequestCharacterCorrection(ClientPhysicsCorrection* correction, const CharacterCorrectionSettings& settings,
                                const Vec3& bodyPosition, const Vec3& receivedPosition, const Quat& bodyRotation,
                                const Quat& rotationToUse, const Vec3& controllerVelocity,
                                const Vec3& receivedVelocity);
