// The step offsets of spider-stepping legs: each leg's resting foot is moved along the leg's reach by
// its place among the car's legs, so that the legs of a walker do not all step in phase. The leg's x
// and z reach come from its model's "LegX" and "LegZ" pose ranges; a pose value moves the foot by that
// many metres along the leg model's own x and z axes.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"

using namespace cargear;

namespace carlegsteps {
constexpr f32 kTiny = 1.1920929e-7f;  // 2^-23

// The leg entity of a record: its sub-part when it has one, else its part; null when gone.
CarPart* LegEntity(const CarLegRecord& r) {
  return AsCarPart(EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part));
}

void PoseRange(const EngineEntity& e, const char* name, f32& lo, f32& hi) {
  lo = hi = 0.0f;
  if (e.m_renderModel) e.m_renderModel->FindPoseRange(NameTable::Intern(StringView(name)), lo, hi);
}

btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// A clamp that stays defined for a model or definition whose lower end lies above its upper one (the
// lower end wins), and for a value that is not a number (the lower end).
f32 Clamp(f32 v, f32 lo, f32 hi) {
  if (hi < lo || !(v > lo)) return lo;
  return v < hi ? v : hi;
}
}  // namespace carlegsteps

using namespace carlegsteps;

void Car::RefreshLegsZeroStepOffset() {
  Vec3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  bool any = false;
  for (const CarLegRecord& r : m_legs) {
    const CarPart* leg = LegEntity(r);
    if (!leg) continue;
    const Vec3 p = RelativeToCar(*this, *leg).position;
    lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    any = true;
  }
  if (!any) return;
  const f32 g = std::fabs(hi.x - lo.x) * 0.5f;
  const f32 h = std::fabs(hi.z - lo.z) * 0.5f;
  const Vec3 middle = (lo + hi) * 0.5f;
  for (const CarLegRecord& r : m_legs) {
    if (!r.spiderStepMode || !r.unit) continue;
    CarPart* leg = LegEntity(r);
    if (!leg) continue;
    const i32 foot = FindBone(*leg, "foot");
    if (foot < 0) {
      CORE_LOG(LOG_ERROR, "[Car::RefreshLegsZeroStepOffset] Missing bone 'foot' for entity def %s!", DefName(leg));
      continue;
    }
    f32 x0, x1, z0, z1;
    PoseRange(*leg, "LegX", x0, x1);
    PoseRange(*leg, "LegZ", z0, z1);
    const f32 mx = DefFloat(leg, "pos_offset_mul_x", 1.0f);
    const f32 mz = DefFloat(leg, "pos_offset_mul_z", 1.0f);
    const f32 lx = DefFloat(leg, "pos_offset_max_x", x1);
    const f32 lz = DefFloat(leg, "pos_offset_max_z", z1);
    const Transform rel = RelativeToCar(*this, *leg);
    const Vec3 p = rel.position - middle;
    const f32 pz = Clamp(p.z, -h, h);
    const f32 cx = g > kTiny ? x0 + (Clamp(p.x, -g, g) + g) * (x1 - x0) / (2.0f * g) : 0.0f;
    const f32 cz = h > kTiny ? z0 + (pz + h) * (z1 - z0) / (2.0f * h) : 0.0f;
    // A leg along the car takes its place along z; one turned across the car its place along x.
    const CarPart* part = AsCarPart(EntityIdTable::Get(r.owner.part));
    const Vec3 forward = RelativeToCar(*this, part ? *static_cast<const EngineEntity*>(part) : *leg).rotation.Rotate(Vec3(0, 0, -1));
    f32 v;
    if (std::fabs(Dot(forward, Vec3(0, 0, -1))) >= 0.001f) {
      v = part && part->placementAxisFlag ? -cz : cz;
    } else {
      v = pz >= 0.0f ? -cx : cx;
    }
    const f32 zOffset = Clamp(Clamp(mz * v, z0, z1), -lz, lz);
    const f32 xOffset = Clamp(Clamp((x1 - std::fabs(zOffset)) * mx, x0, x1), -lx, lx);
    const Vec3 rest = BoneModelPosition(*leg->m_renderModel, foot);
    const Vec3 stepped = rest + Vec3(xOffset, 0.0f, zOffset);
    r.unit->SetStepCentre(Bt(ModelPointInCarFrame(*this, *leg, stepped)));
    r.unit->SetFootPoint(Bt(ModelPointInCarFrame(*this, *leg, rest)));
  }
}
