/*
 * Moves hit objects to the bones they follow. UpdateTransforms hands each entry of the entity's
 * component to MoveEntry, which gets position, rotation and scale from PlaceOnBone and passes them
 * to HitObjects::Place. When PlaceOnBone refuses a bone, Place is not called.
 */
#include "Engine/Entity/EntityHitCollision.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/HitObjects.h"
#include "Engine/Renderer/RenderModel.h"

namespace HitCollision {
namespace {

bool UniformScale(const EngineEntity* e) { return e->m_renderModel && e->m_renderModel->hasTreeData; }

Vec3 Uniform(const Vec3& s) {
  const f32 m = std::max(s.x, std::max(s.y, s.z));
  return Vec3(m, m, m);
}

// Remembers models by address, so a second bad bone of the same model is not logged.
void ReportBadBone(const EngineEntity* e, i32 bone) {
  static Vector<const void*> s_reported;
  const void* model = e->m_renderModel;
  for (const void* r : s_reported)
    if (r == model) return;
  s_reported.PushBack(model);
  StaticString512_t text;
  CORE_LOG(LOG_ERROR, "HitCollision: bone %d of %s is mirrored or degenerate; its hit objects stay where they are",
           bone, e->Describe(text));
}

}  // namespace

bool PlaceOnBone(const EngineEntity* e, i32 bone, BonePlacement& out) {
  const bool uniform = UniformScale(e);
  if (bone <= 0 || bone >= e->PoseBoneCount()) {
    const Transform& t = e->GetTransform();
    out.pose = Pose{t.position, t.rotation};
    out.scale = uniform ? Uniform(t.scale) : t.scale;
    return true;
  }
  const Matrix4 m = e->BoneWorldMatrix(bone);
  const Vec3 scale = m.GetScale();
  // The scale was read from the untouched matrix, since orthonormalizing a copy removes the axis
  // lengths.
  Matrix4 axes = m;
  axes.Orthonormalize();
  const Vec3 x = axes.Axis(0), y = axes.Axis(1), z = axes.Axis(2);
  // The squared length is tested, so lengths from about 0.995 to 1.005 pass.
  for (const Vec3& a : {x, y, z})
    if (std::abs(a.LengthSq() - 1.0f) > 0.01f) {
      ReportBadBone(e, bone);
      return false;
    }
  // The triple product is near 1 for a proper rotation and near -1 for a mirrored one, for example
  // with z = (0, 0, -1) beside the usual x and y. A quaternion cannot express a reflection.
  if (Dot(Cross(x, y), z) <= 0.0f) {
    ReportBadBone(e, bone);
    return false;
  }
  const Quat q = Quat::FromRows(x, y, z);
  out.pose = Pose{m.Translation(), q.LengthSq() > 1e-12f ? q.Normalized() : Quat::Identity()};
  out.scale = uniform ? Uniform(scale) : scale;
  return true;
}

void MoveEntry(const EngineEntity* e, const HitCollisionComponent::Entry& entry) {
  BonePlacement p;
  if (!entry.object || !PlaceOnBone(e, entry.bone, p)) return;
  HitObjects::Place(entry.object, p.pose.position, p.pose.rotation, p.scale);
}

void UpdateTransforms(EngineEntity* entity) {
  if (const HitCollisionComponent* c = entity->GetHitCollision())
    for (const HitCollisionComponent::Entry& e : c->entries) MoveEntry(entity, e);
}

}  // namespace HitCollision
