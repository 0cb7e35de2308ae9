#include "Game/Durnvale/Character/ReplicaBodyCorrection.h"

#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Projectile/PhysicMine.h"

namespace replicabodycorrection {
f32 CVarValue(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Float() : fallback;
}

// A mine replica's record in the advanced mode: the rate follows the error's size, with the precise
// boost while its timer runs.
ClientPhysicsCorrection* MineRecord(EngineEntity& mine) {
  if (!mine.IsReplica()) return nullptr;
  ClientPhysicsCorrection* c = GetClientPhysicsCorrection(&mine);
  if (c) return c;
  c = AddClientPhysicsCorrection(&mine);
  if (!c) return nullptr;
  c->adaptiveRate = true;
  c->angleWeight = CVarValue("Client.Correction.Advanced.RotCoef", 6.0f);
  c->distanceWeight = CVarValue("Client.Correction.Advanced.PosCoef", 0.6f);
  c->baseRate = CVarValue("Client.Correction.Advanced.ConstCoef", 0.6f);
  c->extraRate = CVarValue("Client.Correction.Advanced.PreciseCoef", 3.0f);
  return c;
}

void MineBlend(EngineEntity& mine, const Vec3& positionError, const Quat& rotationError, const Vec3& linearError,
               const Vec3& angularError, f32 time) {
  ClientPhysicsCorrection* c = MineRecord(mine);
  if (!c) return;
  c->positionError = positionError;
  c->rotationError = rotationError;
  c->velocityError = linearError;
  c->angularVelocityError = angularError;
  c->remainingTime = time > 0.0f ? time : Client_Correction_InterpolationTime.Float();
}

// Only a mine that already blends turns precise.
void MinePrecise(EngineEntity& mine, f32 seconds) {
  if (ClientPhysicsCorrection* c = GetClientPhysicsCorrection(&mine)) c->extraTimeLeft = seconds;
}
}  // namespace replicabodycorrection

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
  // Mine replicas blend toward the server's body instead of snapping.
  PhysicMineServices& mines = GetPhysicMineServices();
  mines.blendCorrection = &replicabodycorrection::MineBlend;
  mines.preciseCorrection = &replicabodycorrection::MinePrecise;
}
