// Where an entity's hit objects stand: each follows its bone (bone 0 and bones the pose lacks: the
// entity's own transform). The entity's transform changes re-place them; the game's pose updates
// re-place those on the bones that moved. A bone matrix that is mirrored or has a degenerate axis is
// model data, not an invariant: the objects on it keep their place and the model is reported once.
#pragma once
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"

class EngineEntity;

namespace HitCollision {
struct BonePlacement {
  Pose pose;
  Vec3 scale{1.0f, 1.0f, 1.0f};
};
// The entity's transform on bone 0, else the bone's world matrix with its axes normalised (rotation)
// and their lengths (scale); models with tree data take the largest scale on every axis. False for a
// bone matrix that is mirrored or has an axis that is not unit length within 0.01 once normalised.
bool PlaceOnBone(const EngineEntity* entity, i32 bone, BonePlacement& out);
// One object to its bone (nothing for an empty entry or a bone that gives no placement).
void MoveEntry(const EngineEntity* entity, const HitCollisionComponent::Entry& entry);
// After the entity moved: every object to its bone.
void UpdateTransforms(EngineEntity* entity);
}  // namespace HitCollision
