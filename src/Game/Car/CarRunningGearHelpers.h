// Small lookups the running-gear set-up of every kind shares: definition values, bones of a part's
// model, points brought into the car frame and the ground materials of contacts. Main thread only.
#pragma once
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"

class Car;
class CarPart;
class EngineEntity;
class ScriptTable;
struct GameMaterial;
struct RenderModel;
struct Transform;

namespace cargear {
const char* DefName(const EngineEntity* e);
// The entity's definition table when it is a table, else null.
const ScriptTable* DefTable(const EngineEntity* e);
f32 DefFloat(const EngineEntity* e, const char* key, f32 fallback);
// -1 when the entity has no model with bones or the bone is missing.
i32 FindBone(const EngineEntity& e, const char* name);
Vec3 BoneModelPosition(const RenderModel& model, i32 bone);
Transform RelativeToCar(const Car& car, const EngineEntity& e);
Vec3 ModelPointInCarFrame(const Car& car, const EngineEntity& part, const Vec3& modelPoint);
// A bone of the entity's model in the car frame (its model origin for a bone it lacks).
Vec3 BoneInCarFrame(const Car& car, const EngineEntity& e, i32 bone);
// The bone as the entity's current pose holds it, in the car frame; as above without a pose.
Vec3 PosedBoneInCarFrame(const Car& car, const EngineEntity& e, i32 bone);
// The same bone in the world.
Vec3 PosedBoneWorld(const EngineEntity& e, i32 bone);
// The game material of a contact record's index in the car's world; null for -1, an index past the
// table or a world without materials.
const GameMaterial* MaterialAt(const Car& car, i32 index);
}  // namespace cargear
