// How a replica's awake body takes the server's motion: through its correction record, which blends a
// small error in and asks for a snap beyond Client.Correction.SnapDistance (or a rotation beyond
// Client.Correction.SnapRotation). The replicated placement record calls it through BaseEntity's
// body correction hooks, which `InstallReplicaBodyCorrection` fills. Main thread only.
#pragma once
#include "Game/Entity/BaseEntity.h"

// True when the caller must take the received motion at once: no record, a snap, or the correction
// switched off.
bool RequestReplicaBodyCorrection(BaseEntity& entity, const BodyMotion& current, const BodyMotion& received);
// Drops what is left of the entity's blend (nothing without a record).
void ResetReplicaBodyCorrection(BaseEntity& entity);
// Also fills the physic mine's blend and precise-correction slots.
void InstallReplicaBodyCorrection();
