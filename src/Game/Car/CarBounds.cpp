// The two boxes that describe an assembled car in its own frame: the local bounds of every model, and
// the camera bounds of the hit shapes of the parts that lift the camera (cached until the scale or the
// hit collision changes).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/GameEntity/NavigationComponents.h"

namespace carbounds {
Vec3 AbsScale(const Vec3& v) { return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
void Widen(Vec3& lo, Vec3& hi, const Vec3& p) {
  lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

// The eight corners of a box (centre, half extent, rotation) widen the bounds.
void WidenByBox(Vec3& lo, Vec3& hi, const Vec3& centre, const Vec3& half, const Quat& rotation) {
  for (u32 k = 0; k < 8; ++k) {
    const Vec3 corner((k & 1) ? half.x : -half.x, (k & 2) ? half.y : -half.y, (k & 4) ? half.z : -half.z);
    Widen(lo, hi, centre + rotation.Rotate(corner));
  }
}

// "lifts_camera" (default true) of the entity's definition.
bool LiftsCamera(const EngineEntity& e) {
  bool lifts = true;
  if (e.Def() && e.Def()->scriptTable) e.Def()->scriptTable->GetBool("lifts_camera", lifts);
  return lifts;
}

void WidenByShapes(Vec3& lo, Vec3& hi, const Vector<CarHitShape>& shapes) {
  for (const CarHitShape& s : shapes) {
    const Vec3 half = s.kind == kCollisionSphere ? Vec3(s.radius, s.radius, s.radius) : s.halfExtents;
    WidenByBox(lo, hi, s.position, half, s.rotation);
  }
}
}  // namespace carbounds

using namespace carbounds;

void Car::UpdateLocalBounds() {
  Vec3 lo, hi;
  if (m_renderModel) {
    lo = m_renderModel->boundsMin;
    hi = m_renderModel->boundsMax;
  }
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || !p->m_renderModel) continue;
    const Transform& local = p->GetLocalTransform();
    const Vec3 mn = p->m_renderModel->boundsMin, mx = p->m_renderModel->boundsMax;
    const Vec3 centre = local.position + local.rotation.Rotate((mn + mx) * 0.5f * local.scale);
    const Vec3 half = (mx - mn) * 0.5f * AbsScale(local.scale);
    WidenByBox(lo, hi, centre, half, local.rotation);
  }
  // The sub-parts of multi-parts: each sub-part's model box placed with its part's transform relative
  // to the car.
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    const MultiPartComponent* multi = p ? MultiPartComponentType::Get(p) : nullptr;
    if (!multi) continue;
    const Transform relative = Transform::MultiplyInverse(p->GetTransform(), GetTransform());
    for (u32 k = 0; k < multi->subPartCount; ++k) {
      const EngineEntity* sub = multi->SubPartEntity(k);
      if (!sub || !sub->m_renderModel) continue;
      const Vec3 mn = sub->m_renderModel->boundsMin, mx = sub->m_renderModel->boundsMax;
      for (u32 c = 0; c < 8; ++c)
        Widen(lo, hi, relative.TransformPoint(Vec3((c & 1) ? mx.x : mn.x, (c & 2) ? mx.y : mn.y, (c & 4) ? mx.z : mn.z)));
    }
  }
  m_localBoundsMin = lo;
  m_localBoundsMax = hi;
  // Bots steer round the car's bounds with a margin of 0.25 m.
  if (DynamicObstacleComponentType::StorageOf(this)) {
    DynamicObstacleComponent* obstacle = DynamicObstacleComponentType::GetOrAdd(this);
    obstacle->boxMin = lo - Vec3(0.25f, 0.25f, 0.25f);
    obstacle->boxMax = hi + Vec3(0.25f, 0.25f, 0.25f);
  }
}

void Car::GetCameraBounds(Vec3& minimum, Vec3& maximum) {
  if (!m_cameraBoundsValid) {
    Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    Vector<CarHitShape> shapes;
    // The hit shapes of the car and of every camera-lifting part, in the car's frame; boxes and
    // spheres of the models and the parts' hit boxes, as the hit collision holds them.
    if (LiftsCamera(*this)) AddPartCollisionShapes(*this, m_renderModel ? m_renderModel->collision : nullptr, -1, shapes, 0);
    for (u32 i = 0; i < PartCount(); ++i) {
      CarPart* p = PartAt(i);
      if (!p || p->IsRemoved() || !LiftsCamera(*p)) continue;
      AddPartCollisionShapes(*p, p->m_renderModel ? p->m_renderModel->collision : nullptr, -1, shapes, 0);
      AddPartHitboxes(*p, -1, shapes);
    }
    WidenByShapes(lo, hi, shapes);
    m_cameraBoundsMin = lo;
    m_cameraBoundsMax = hi;
    m_cameraBoundsValid = true;
  }
  if (m_cameraBoundsMax.x >= m_cameraBoundsMin.x && m_cameraBoundsMax.y >= m_cameraBoundsMin.y &&
      m_cameraBoundsMax.z >= m_cameraBoundsMin.z) {
    minimum = m_cameraBoundsMin;
    maximum = m_cameraBoundsMax;
  } else {
    minimum = m_localBoundsMin;
    maximum = m_localBoundsMax;
  }
}
