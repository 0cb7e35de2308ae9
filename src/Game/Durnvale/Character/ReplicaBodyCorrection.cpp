#include "Game/Durnvale/Character/ReplicaBodyCorrection.h"

#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"

bool RequestReplicaBodyCorrection(BaseEntity& entity, const BodyMotion& current, const BodyMotion& received) {
  ClientPhysicsCorrection* correction = GetClientPhysicsCorrection(&entity);
  if (!correction) return true;
  // The settings' own snap distance and blend time; the rotation limit as the console sets it.
  return correction->SetupMotion(current.position, received.position, current.rotation, received.rotation,
                                 current.linearVelocity, received.linearVelocity, current.angularVelocity,
                                 received.angularVelocity, -1.0f, Client_Correction_SnapRotation.Float(), 0.0f);
}

void ResetReplicaBodyCorrection(BaseEntity& entity) {
  ClientPhysicsCorrection* correction = GetClientPhysicsCorrection(&entity);
  if (!correction) return;
  correction->positionError = Vec3();
  correction->rotationError = Quat::Identity();
  correction->velocityError = Vec3();
  correction->angularVelocityError = Vec3();
  correction->remainingTime = 0.0f;
  correction->extraTimeLeft = 0.0f;
}

void InstallReplicaBodyCorrection() {
  BaseEntity::s_bodyCorrection = {&RequestReplicaBodyCorrection, &ResetReplicaBodyCorrection};
}
