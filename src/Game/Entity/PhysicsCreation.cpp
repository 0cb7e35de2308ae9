/*
 * Turns a model's collision shapes into a plan of bodies, has a PhysicsBodyMaker build that plan
 * into the entity's RigidObjectComponent, and later moves the bone bodies along with the skeleton.
 * Planning writes only to the plan, so a rejected model leaves the entity untouched. Creation and
 * adoption both need a component that holds no bodies, and destruction empties it so that either
 * can run again. The teleport and sync functions share one conversion from bone matrix to pose,
 * and leave a body alone when it is unusable or its matrix gives no pose.
 */
#include "Game/Entity/PhysicsCreation.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Base/Assert.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Core/Math/Transform.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/Ragdoll.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace {
StringView Text(const char* s) { return s ? StringView(s, static_cast<u32>(std::strlen(s))) : StringView(); }

// A quaternion of almost no length has no direction to keep, and normalising it would divide by
// nearly zero. An all-zero rotation therefore becomes the identity.
Quat NormalizedOrIdentity(const Quat& q) { return q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity(); }
}  // namespace

bool PlanPhysicsBodies(const CollisionShapeRecord* shapes, u32 count, StringView modelName, const SolidDesc& desc,
                       const GameMaterialManager* materials, const ModelBones* bones, PhysicsPlan& plan) {
  plan.mainShapes.Clear();
  plan.boneBodies.Clear();
  const int nameLen = static_cast<int>(modelName.len);
  auto abort = [&plan]() {
    plan.mainShapes.Clear();
    plan.boneBodies.Clear();
    return false;
  };
  if (count == 0) {
    CORE_LOG(LOG_ERROR, "Incorrect collision model! Collision model should contains at least 1 collision shape!");
    return false;
  }
  for (u32 i = 0; i < count; ++i) {
    const CollisionShapeRecord& s = shapes[i];
    PlannedShape planned;
    planned.shape = i;
    planned.material = desc.material;
    // A material named by the description wins over the shapes' own: with 3 there, each shape gets
    // 3 and no name is looked up. Only -1 asks for the lookup.
    if (planned.material == -1 && materials) {
      planned.material = materials->FindByName(Text(s.m_materialName));
      if (planned.material < 0) {
        CORE_LOG(LOG_ERROR, "CreatePhysics: model '%.*s' has unknown material '%s'", nameLen, modelName.ptr,
                 s.m_materialName ? s.m_materialName : "");
        // An unknown material costs an ERROR but not the plan, unlike the shape errors below,
        // which abort it.
        planned.material = materials->DefaultIndex();
      }
    }
    if (s.m_boneName && *s.m_boneName) {
      if (s.m_type == kShapeTriangleMesh || s.m_type == kShapeHeightfield) {
        CORE_LOG(LOG_ERROR, "Incorrect collision type for dynamic object in model '%.*s'!", nameLen, modelName.ptr);
        return abort();
      }
      const i32 bone = bones ? bones->FindBone(Text(s.m_boneName)) : -1;
      if (bone < 0) {
        CORE_LOG(LOG_ERROR, "MultibodyPhysics is attached to bone '%s', but there is no such bone in model '%.*s'.",
                 s.m_boneName, nameLen, modelName.ptr);
        return abort();
      }
      PlannedBoneBody* group = nullptr;
      // Groups are matched by bone index and keep the order of first use: shapes on bones 7, 3, 7
      // give group 7 with shapes 0 and 2, then group 3 with shape 1. The pointer is good for this
      // iteration only, since a later EmplaceBack may move the groups.
      for (PlannedBoneBody& g : plan.boneBodies)
        if (g.bone == bone) group = &g;
      if (!group) {
        group = &plan.boneBodies.EmplaceBack();
        group->bone = bone;
        group->restRotation = NormalizedOrIdentity(bones->RestRotation(bone));
        group->restPosition = bones->RestPosition(bone);
      }
      // The shape's pose is relative to its bone, so the bone's rest pose is applied on top. With
      // an unrotated bone resting at (0, 0, 2), a shape at (1, 0, 0) is planned at (1, 0, 2).
      // `bones` cannot be null here, because a null one gave bone -1 and aborted.
      planned.rotation = group->restRotation * s.m_rotation;
      planned.position = group->restRotation.Rotate(s.m_position) + group->restPosition;
      group->shapes.PushBack(planned);
      continue;
    }
    // Only main shapes count for this test; a heightfield that follows nothing but bone shapes is
    // accepted.
    if (s.m_type == kShapeHeightfield && !plan.mainShapes.Empty()) {
      CORE_LOG(LOG_ERROR, "Incorrect collision type for compound static object in model '%.*s'!", nameLen,
               modelName.ptr);
      return abort();
    }
    planned.rotation = s.m_rotation;
    planned.position = s.m_position;
    plan.mainShapes.PushBack(planned);
  }
  return true;
}

void CreateEntityBodies(EngineEntity* entity, const PhysicsPlan& plan, const SolidDesc& desc, PhysicsBodyMaker& maker) {
  RigidObjectComponent* c = entity->GetRigidObject();
  CORE_CHECK(c && !c->HasBodies());
  if (!plan.mainShapes.Empty()) c->mainBody = maker.MakeMainBody(plan, desc);
  c->boneBodies.Reserve(plan.boneBodies.Size());
  // A refused body leaves no gap, so positions in the component may differ from those in the plan.
  // The bone index stored beside each body is what ties it to the skeleton.
  for (const PlannedBoneBody& group : plan.boneBodies)
    if (RigidObject* body = maker.MakeBoneBody(group, desc)) c->boneBodies.PushBack({body, group.bone});
}

void DestroyEntityBodies(EngineEntity* entity, PhysicsBodyMaker& maker) {
  if (!entity->HasComponent(RigidObjectComponent::s_typeId)) return;
  RigidObjectComponent* c = entity->GetRigidObject();
  for (const RigidObjectComponent::BoneBody& b : c->boneBodies) {
    // An adopted ragdoll's root is both the main body and a bone body. Forgetting it as the main
    // body here keeps the code after the loop from destroying it a second time.
    if (b.body == c->mainBody) c->mainBody = nullptr;
    maker.DestroyBody(b.body);
  }
  c->boneBodies.Clear();
  if (c->mainBody) maker.DestroyBody(c->mainBody);
  c->mainBody = nullptr;
}

namespace {
// The body pose of a bone: the bone's world matrix with its axes normalised. False (one ERROR per
// model) when the matrix is mirrored or an axis is degenerate: no rigid pose fits it.
bool BonePose(const EngineEntity* entity, i32 bone, Pose& pose) {
  const Matrix4 m = entity->BoneWorldMatrix(bone);
  const Vec3 x = m.Axis(0), y = m.Axis(1), z = m.Axis(2);
  // The triple product is positive for a proper set of axes, whatever their scale, and negative
  // for a mirrored one: axes doubled in length give 8, while the unit axes with x negated give -1.
  const f32 handedness = Dot(Cross(x, y), z);
  if (x.LengthSq() > 1e-12f && y.LengthSq() > 1e-12f && z.LengthSq() > 1e-12f && handedness > 0.0f) {
    const Transform t = Transform::Decompose(m);
    pose = Pose{t.position, NormalizedOrIdentity(t.rotation)};
    return true;
  }
  // Models are remembered by address for the rest of the run, and the addresses are only compared.
  // Entities without a pose share the null entry, so they get one message between them.
  static Vector<const void*> s_reported;
  const void* model = entity->m_pose ? static_cast<const void*>(entity->m_pose->model) : nullptr;
  for (const void* r : s_reported)
    if (r == model) return false;
  s_reported.PushBack(model);
  StaticString512_t text;
  CORE_LOG(LOG_ERROR, "SyncDirtyBones: bone %d of %s is not a rotation; its body stays where it is", bone,
           entity->Describe(text));
  return false;
}

RigidObject* Usable(RigidObject* body) { return body && body->body && !body->IsDestroyed() ? body : nullptr; }
}  // namespace

void TeleportBoneBodies(EngineEntity* entity) {
  if (!entity->HasComponent(RigidObjectComponent::s_typeId)) return;
  for (const RigidObjectComponent::BoneBody& b : entity->GetRigidObject()->boneBodies) {
    Pose pose;
    // Kinematic bodies are placed here as well, not driven as in SyncBoneBodies. Usable comes
    // first, so an entry without a live body never causes a bone matrix ERROR.
    if (Usable(b.body) && BonePose(entity, b.bone, pose)) b.body->SetPose(pose);
  }
}

void SyncBoneBodies(EngineEntity* entity) {
  if (!entity->HasComponent(RigidObjectComponent::s_typeId)) return;
  for (const RigidObjectComponent::BoneBody& b : entity->GetRigidObject()->boneBodies) {
    RigidObject* body = Usable(b.body);
    Pose pose;
    if (!body || !BonePose(entity, b.bone, pose)) continue;
    if (body->flags & kObjectKinematic)
      body->MoveKinematic(pose);
    else
      body->SetPose(pose);
  }
}

void SyncDirtyBones(EngineEntity* entity, const BoneSet& mask) {
  if (!entity->HasComponent(RigidObjectComponent::s_typeId)) return;
  if (mask.Test(0)) SyncEntityBodies(entity);
  for (const RigidObjectComponent::BoneBody& b : entity->GetRigidObject()->boneBodies) {
    RigidObject* body = Usable(b.body);
    // The sign is tested before the cast, since -1 would turn into bit 4294967295. Bodies that are
    // not kinematic are passed over, whereas SyncBoneBodies places them.
    if (!body || !(body->flags & kObjectKinematic) || b.bone < 0 || !mask.Test(static_cast<u32>(b.bone))) continue;
    Pose pose;
    if (BonePose(entity, b.bone, pose)) body->MoveKinematic(pose);
  }
}

void AdoptBodies(EngineEntity* entity, const RagdollPhysics& ragdoll) {
  RigidObjectComponent* c = entity->GetRigidObject();
  CORE_CHECK(c && !c->HasBodies() && ragdoll.count <= MaxRagdollBodies);
  if (ragdoll.count == 0) return;
  // The first root that has a body becomes the main body; a root with a null body is passed over
  // and the search goes on. If no root has one, the main body stays null.
  for (u32 i = 0; i < ragdoll.count && !c->mainBody; ++i)
    if (ragdoll.bodies[i].parentBody < 0) c->mainBody = ragdoll.bodies[i].body;
  c->boneBodies.Reserve(ragdoll.count);
  for (u32 i = 0; i < ragdoll.count; ++i) {
    RigidObject* body = ragdoll.bodies[i].body;
    if (!body) continue;
    body->owner = entity;
    // The root is listed here too, which DestroyEntityBodies allows for. The bone is read at `i`,
    // the ragdoll's own index, so skipped null bodies do not shift the pairs.
    c->boneBodies.PushBack({body, ragdoll.boneIndex[i]});
  }
}
