/*
 * Keeps collision objects in step with the component entries that describe them, in two halves. In
 * the compound half, parts share one body, and the user index stored on each object leads from a
 * hit back to the part's entry. In the hit half, a model's collision records are filtered, tied to
 * a bone, given an offset and a material, and made into objects of the hit world. Building needs
 * an empty component, so a rebuild goes through Destroy first; after a pose change
 * UpdateDirtyBones moves the objects of the changed bones.
 */
#include "Game/Entity/CollisionComponents.h"

#include <algorithm>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Entity/EntityHitCollision.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/AnimationPose.h"

namespace CompoundCollision {

// Entries are appended, so a part's shapes need not stay adjacent once other parts have been
// removed. The body must exist beforehand.
void AddShapes(CompoundCollisionComponent& c, EntityHandle owner, const CompoundShape* shapes, u32 count, u32 model) {
  CORE_CHECK(c.body);
  for (u32 i = 0; i < count; ++i) {
    CollisionObject* object = c.body->AddShape(shapes[i].shape);
    if (!object) continue;
    i32 flags = 0;
    if (shapes[i].shapeFlags & 1u) flags |= CompoundCollisionComponent::kFlagShapeBit0;
    if (shapes[i].shapeFlags & 2u) flags |= CompoundCollisionComponent::kFlagShapeBit1;
    c.entries.PushBack({object, owner, flags, model});
    // The index is taken after the push, so a refused shape leaves no gap: if the second of three
    // shapes fails on an empty component, the others get 0 and 1.
    c.body->SetUserIndex(object, static_cast<i32>(c.entries.Size() - 1));
  }
}

void RemoveShapes(CompoundCollisionComponent& c, EntityHandle owner) {
  CORE_CHECK(c.body);
  Vector<CollisionObject*> removed;
  removed.Reserve(32);
  // The index advances only past entries that stay. After a removal the former last entry sits at
  // i and still has to be tested, as it may belong to the same owner.
  for (u32 i = 0; i < c.entries.Size();) {
    if (c.entries[i].owner != owner) {
      ++i;
      continue;
    }
    removed.PushBack(c.entries[i].object);
    const u32 last = c.entries.Size() - 1;
    if (i != last) {
      c.entries[i] = c.entries[last];
      // The moved entry's object must learn its new position, or GetOwnerEntity would find another
      // object at the old index and return null.
      c.body->SetUserIndex(c.entries[i].object, static_cast<i32>(i));
    }
    c.entries.PopBack();
  }
  // Objects are destroyed only after the loop, because a moved entry of the same owner still has
  // its user index written before its own turn comes.
  c.body->DestroyObjects(removed.Data(), removed.Size());
}

EngineEntity* GetOwnerEntity(const CompoundCollisionComponent& c, const CollisionObject* object) {
  if (!object || !c.body) return nullptr;
  const i32 index = c.body->UserIndex(object);
  // The range test alone is not enough: an object that is not in this component can carry an index
  // that fits, so the entry must also name this very object.
  if (index < 0 || static_cast<u32>(index) >= c.entries.Size() || c.entries[static_cast<u32>(index)].object != object)
    return nullptr;
  return EntityIdTable::Get(c.entries[static_cast<u32>(index)].owner);
}

}  // namespace CompoundCollision

namespace HitCollision {
namespace {
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : nullptr;
  return t ? t : "";
}

// The entry's model-space pose carried into its bone's space through the bone's inverse bind matrix.
Pose EntryOffset(const EngineEntity* e, const CollisionShapeRecord& r, i32 bone) {
  // Bone 0, a missing model and a bone without an inverse bind matrix keep the record's pose as it
  // stands.
  const RenderModel* model = e->m_renderModel;
  if (bone <= 0 || !model || static_cast<u32>(bone) >= model->inverseBind.Size())
    return Pose{r.m_position, r.m_rotation};
  const Matrix4 local =
      Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), r.m_rotation, r.m_position) * model->inverseBind[static_cast<u32>(bone)];
  // The rotation is read from an orthonormalized copy, since scale or shear in the bind matrix
  // would spoil the quaternion; the translation comes from the untouched matrix. A quaternion of
  // nearly zero length cannot be normalized and becomes the identity.
  Matrix4 axes = local;
  axes.Orthonormalize();
  const Quat q = Quat::FromRows(axes.Axis(0), axes.Axis(1), axes.Axis(2));
  return Pose{local.Translation(), q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity()};
}

bool Selected(const CollisionShapeRecord& r, i32 selector) {
  switch (selector) {
    case kSelectHitGroup: return r.m_usage == kCollisionUsageHitCollision;
    case kSelectShapeAndHit: return r.m_usage == kCollisionUsageShape || r.m_usage == kCollisionUsageHitCollision;
    case kSelectBoneEntries: return r.m_boneName != nullptr;
    default: return true;
  }
}

// An explicit material wins over the record's name. Without a material table the result stays -1,
// and a missing name is looked up as empty text.
i32 EntryMaterial(const EngineEntity* e, const CollisionShapeRecord& r, i32 material) {
  if (material != -1) return material;
  const GameMaterialTable* table = Physics::GameMaterials();
  if (!table) return -1;
  const char* name = r.m_materialName ? r.m_materialName : "";
  const i32 found = table->FindMaterial(NameTable::Intern(StringView(name)));
  if (found >= 0) return found;
  CORE_LOG(LOG_ERROR, "BaseEntity::CreateHitCollision: model '%s' has unknown material '%s'",
           NameText(e->m_renderModel ? e->m_renderModel->name : 0), name);
  return table->DefaultMaterialIndex();
}

}  // namespace

void AddObject(EngineEntity* entity, CollisionObject* object, i32 bone, const Vec3& scale) {
  HitCollisionComponent* c = entity->GetOrCreateHitCollision();
  CORE_CHECK(c && object);
  HitObjects::SetOwner(object, entity);
  c->entries.PushBack({object, bone, scale});
}

// Each record passes the selector, the bone lookup and the shape type test before an object is
// made. A record that fails is skipped and the rest go on, so the result can be lower than the
// number selected.
u32 Create(EngineEntity* entity, HitCollisionWorld* world, const CollisionShapeRecord* entries, u32 count, i32 selector,
           i32 material) {
  HitCollisionComponent* c = entity->GetOrCreateHitCollision();
  if (!c) return 0;
  CORE_CHECK(c->entries.Empty());
  // Room for the records the selector takes, not the whole model's: most fit the record's own room.
  u32 selected = 0;
  for (u32 i = 0; i < count; ++i) selected += Selected(entries[i], selector) ? 1u : 0u;
  c->entries.Reserve(selected);
  const RenderModel* model = entity->m_renderModel;
  u32 made = 0;
  for (u32 i = 0; i < count; ++i) {
    const CollisionShapeRecord& r = entries[i];
    if (!Selected(r, selector)) continue;
    i32 bone = 0;
    if (r.m_boneName) {
      // A record without a bone name stays on bone 0. A named bone cannot be resolved without a
      // model or on one with tree data, so -1 sends it to the error below.
      bone = model && !model->hasTreeData ? model->FindBone(NameTable::Intern(StringView(r.m_boneName))) : -1;
      // The bone must also lie inside the entity's current pose, which is checked apart from the
      // model's own bone list.
      if (bone < 0 || bone >= entity->PoseBoneCount()) {
        CORE_LOG(LOG_ERROR, "HitCollision in model '%s' attached to invalid bone '%s'.",
                 NameText(model ? model->name : 0), r.m_boneName);
        continue;
      }
    }
    if (r.m_type != kCollisionSphere && r.m_type != kCollisionBox) {
      CORE_LOG(LOG_ERROR, "HitCollision in model '%s': shape type %u makes no hit object",
               NameText(model ? model->name : 0), r.m_type);
      continue;
    }
    BonePlacement at;
    // When the bone gives no placement, the object starts at the entity's own position and
    // rotation.
    if (!PlaceOnBone(entity, bone, at))
      at = BonePlacement{Pose{entity->GetTransform().position, entity->GetTransform().rotation}};
    const Pose local = EntryOffset(entity, r, bone);
    const Material* surface = Physics::GameMaterialPhysics(EntryMaterial(entity, r, material));
    const i32 layers = static_cast<i32>(entity->m_layerMask);
    CollisionObject* o =
        r.m_type == kCollisionSphere
            ? Physics::CreateHitSphere(world, r.m_params.m_floats[0], at.pose, at.scale, local, layers, surface)
            : Physics::CreateHitBox(world, Vec3(r.m_params.m_floats[0], r.m_params.m_floats[1], r.m_params.m_floats[2]),
                                    at.pose, at.scale, local, layers, surface);
    if (!o) continue;
    // A filter mask of 3 sets both flags, 0x1040; higher mask bits are ignored.
    HitObjects::AddFlags(
        o, ((r.m_filterMask & 1u) ? kObjectFlagShapeBit0 : 0u) | ((r.m_filterMask & 2u) ? kObjectFlagShapeBit1 : 0u));
    AddObject(entity, o, bone, at.scale);
    ++made;
  }
  return made;
}

bool ModelHasCollision(const EngineEntity* entity) {
  return entity && entity->m_renderModel && entity->m_renderModel->collision;
}

u32 CreateFromModel(EngineEntity* entity, HitCollisionWorld* world, i32 selector, i32 material) {
  if (!world || !ModelHasCollision(entity)) return 0;
  // Returning early here keeps a repeated call from reaching the empty-component check in Create.
  if (const HitCollisionComponent* held = entity->GetHitCollision(); held && !held->entries.Empty()) return 0;
  const CollisionModel& collision = *entity->m_renderModel->collision;
  return Create(entity, world, collision.Shapes(), collision.ShapeCount(), selector, material);
}

// Clearing the entries drops the pointers to the destroyed objects and lets Create run again.
void Destroy(EngineEntity* entity) {
  HitCollisionComponent* c = entity->GetHitCollision();
  if (!c) return;
  for (const HitCollisionComponent::Entry& e : c->entries)
    if (e.object) HitObjects::Destroy(e.object);
  c->entries.Clear();
}

// Entries with a negative bone follow no bone, and the sign test comes first because the cast
// would turn -1 into a huge bit index.
void UpdateDirtyBones(EngineEntity* entity, const BoneSet& mask) {
  if (const HitCollisionComponent* c = entity->GetHitCollision())
    for (const HitCollisionComponent::Entry& e : c->entries)
      if (e.bone >= 0 && mask.Test(static_cast<u32>(e.bone))) MoveEntry(entity, e);
}

}  // namespace HitCollision
