// The operations of the compound collision component: the shapes parts put into their owner's
// compound body, removed together per part, and hit objects traced back to the part. Each collision
// object's user index is its entry's position, kept right when entries move.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityHitCollision.h"

struct CompoundShape {
  u32 shape = 0;       // what the compound body makes an object from
  u32 shapeFlags = 0;  // bit 0 and bit 1 become the entry flags 0x1000 and 0x40
};

namespace CompoundCollision {
// One entry per object the body makes, in order; a shape the body refuses adds nothing.
void AddShapes(CompoundCollisionComponent& c, EntityHandle owner, const CompoundShape* shapes, u32 count, u32 model);
// Removes every entry of the owner and destroys their objects in one call (also when there are none).
void RemoveShapes(CompoundCollisionComponent& c, EntityHandle owner);
// The part that put the object there; null when it is gone or the object is not one of the entries.
EngineEntity* GetOwnerEntity(const CompoundCollisionComponent& c, const CollisionObject* object);
}  // namespace CompoundCollision

struct BoneSet;
struct CollisionShapeRecord;
struct HitCollisionWorld;

// The operations of the hit collision component: hit boxes built from a model's collision entries,
// each following its bone. A bone matrix that is mirrored or has a degenerate axis is model data, not
// an invariant: the objects on it keep their place and the model is reported once.
namespace HitCollision {
// Which collision entries become hit objects.
enum Selector : i32 {
  kSelectHitGroup = 0,     // entries of the hit-collision group
  kSelectShapeAndHit = 1,  // entries of the shape or the hit-collision group
  kSelectBoneEntries = 2,  // entries that name a bone
  kSelectAll = 3,          // every entry (so does any other value)
};
// Bit 0 and bit 1 of an entry's filter mask become the object flags 0x1000 and 0x40.
constexpr u32 kObjectFlagShapeBit0 = 0x1000;
constexpr u32 kObjectFlagShapeBit1 = 0x40;

// Appends the object on that bone and makes the entity its owner.
void AddObject(EngineEntity* entity, CollisionObject* object, i32 bone, const Vec3& scale);
// Builds one hit object per selected entry in `world` and returns how many were made. The entity must
// hold none yet. `material` -1: each entry's own material name through the game materials (unknown
// names take the default with an ERROR); any other value is the material of every entry. Entries on a
// bone the entity's model lacks, and shapes other than spheres and boxes, are skipped with an ERROR.
u32 Create(EngineEntity* entity, HitCollisionWorld* world, const CollisionShapeRecord* entries, u32 count, i32 selector,
           i32 material);
// The hit objects of the entity's model's collision data (`RenderModel::collision`), as `Create` makes
// them; none (0) without collision data or a world, or while the entity holds hit objects already.
u32 CreateFromModel(EngineEntity* entity, HitCollisionWorld* world, i32 selector, i32 material);
// Whether the entity's model carries collision data.
bool ModelHasCollision(const EngineEntity* entity);
// Destroys every hit object; the component stays.
void Destroy(EngineEntity* entity);
// After a pose update: the objects whose bone is in the mask.
void UpdateDirtyBones(EngineEntity* entity, const BoneSet& mask);
}  // namespace HitCollision
