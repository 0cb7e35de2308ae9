// On a client, replicated physical entities simulate between snapshots; when a snapshot brings the
// server's state a small error is not snapped into place but kept here and blended into the local body
// over a short time, while a large error snaps at once. One record per replica (never on the
// authoritative side); main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

class EngineEntity;

extern CVar Client_Correction_Enabled;
extern CVar Client_Correction_SnapDistance;
extern CVar Client_Correction_SnapRotation;
extern CVar Client_Correction_InterpolationTime;

// The size of a rotation error in radians, in [0, pi].
f32 CorrectionErrorAngle(const Quat& error);

struct ClientPhysicsCorrection {
  EngineEntity* owner = nullptr;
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

 private:
  bool Setup(const Vec3& current, const Vec3& target, const Quat& currentRotation, const Quat& targetRotation,
             f32 snapDistance, f32 snapRotationLimit, f32 duration);
};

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
