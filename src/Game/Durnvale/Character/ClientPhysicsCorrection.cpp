#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"

CVar Client_Correction_Enabled("Client.Correction.Enabled", "1", 0, 1);
CVar Client_Correction_SnapDistance("Client.Correction.SnapDistance", "6", 0.0f, 1.0e6f);
CVar Client_Correction_SnapRotation("Client.Correction.SnapRotation", "0.8", 0.0f, 10.0f);
CVar Client_Correction_InterpolationTime("Client.Correction.InterpolationTime", "0.3", 0.0f, 60.0f);

namespace {

// A duration of 0 and a negative snap distance stand for the console's settings.
void ApplyConsoleDefaults(f32& snapDistance, f32& duration) {
  if (duration == 0.0f) duration = Client_Correction_InterpolationTime.Float();
  if (snapDistance < 0.0f) snapDistance = Client_Correction_SnapDistance.Float();
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
f32 LengthSq(const Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
Vec3 Scaled(const Vec3& v, f32 k) { return Vec3(v.x * k, v.y * k, v.z * k); }

}  // namespace

f32 CorrectionErrorAngle(const Quat& error) {
  // Twice the half angle, in degrees wrapped to [-180, 180], so that q and -q are the same error.
  f32 degrees = std::acos(std::clamp(error.w, -1.0f, 1.0f)) * 114.59155f;
  if (degrees > 180.0f) degrees -= 360.0f;
  return std::fabs(degrees) * 0.017453294f;
}

bool ClientPhysicsCorrection::Setup(const Vec3& current, const Vec3& target, const Quat& currentRotation,
                                    const Quat& targetRotation, f32 snapDistance, f32 snapRotationLimit, f32 duration) {
  remainingTime = 0.0f;
  if (!Finite(current) || !Finite(target) || !currentRotation.IsFinite() || !targetRotation.IsFinite()) {
    CORE_LOG(LOG_ERROR, "client physics correction: non-finite pose refused (target %f %f %f)", target.x, target.y,
             target.z);
    return false;
  }
  if (Client_Correction_Enabled.Int() == 0) return true;
  const Vec3 error = target - current;
  if (LengthSq(error) > snapDistance * snapDistance) return true;
  const Quat rotation = (targetRotation * currentRotation.Conjugate()).Normalized();
  if (snapRotation && CorrectionErrorAngle(rotation) > snapRotationLimit) return true;
  positionError = error;
  rotationError = rotation;
  velocityError = Vec3();
  angularVelocityError = Vec3();
  remainingTime = std::max(duration, FLT_MIN);
  return false;
}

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
  if (!Finite(currentVelocity) || !Finite(targetVelocity) || !Finite(currentAngular) || !Finite(targetAngular)) {
    remainingTime = 0.0f;
    CORE_LOG(LOG_ERROR, "client physics correction: non-finite velocity refused");
    return false;
  }
  const bool snap = Setup(current, target, currentRotation, targetRotation, snapDistance, snapRotationLimit, duration);
  if (!snap && IsActive()) {
    velocityError = targetVelocity - currentVelocity;
    angularVelocityError = targetAngular - currentAngular;
  }
  return snap;
}

bool ClientPhysicsCorrection::Step(Vec3& position, Quat& rotation, Vec3& velocity, Vec3& angularVelocity, f32 dt) {
  if (remainingTime <= 0.0f) return false;
  f32 rate = 1.0f;
  if (adaptiveRate) {
    rate = CorrectionErrorAngle(rotationError) * angleWeight + std::sqrt(LengthSq(positionError)) * distanceWeight +
           baseRate;
    if (extraTimeLeft > 0.0f) {
      rate += extraRate;
      extraTimeLeft -= dt;
    }
  }
  const f32 k = std::clamp(rate * dt / remainingTime, 0.0f, 1.0f);
  position += Scaled(positionError, k);
  rotation = Quat::Slerp(rotation, rotationError * rotation, k);
  velocity += Scaled(velocityError, k);
  angularVelocity += Scaled(angularVelocityError, k);
  positionError -= Scaled(positionError, k);
  rotationError = Quat::Slerp(rotationError, Quat::Identity(), k);
  velocityError = Scaled(velocityError, 1.0f - k);
  angularVelocityError = Scaled(angularVelocityError, 1.0f - k);
  remainingTime -= rate * dt;
  return true;
}

bool RequestCharacterCorrection(ClientPhysicsCorrection* correction, const CharacterCorrectionSettings& settings,
                                const Vec3& bodyPosition, const Vec3& receivedPosition, const Quat& bodyRotation,
                                const Quat& rotationToUse, const Vec3& controllerVelocity,
                                const Vec3& receivedVelocity) {
  if (!settings.enabled || !correction) return true;
  return correction->SetupMotion(bodyPosition, receivedPosition, bodyRotation, rotationToUse, controllerVelocity,
                                 receivedVelocity, Vec3(), Vec3(), settings.snapDistance, settings.snapRotation,
                                 settings.movingInterpolation);
}
