/*
 * Builds a design's bounding box by merging the model boxes of its chassis and welded parts, all
 * moved into the chassis frame. Bounds starts from an inverted box and Grow widens it one
 * definition at a time, so a definition without a usable model simply adds nothing.
 */
#include "Game/CarParts/Designs/DesignPlaceholder.h"

#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Entity/BaseEntity.h"

namespace {
constexpr f32 kInf = 3.0e38f;

// The definition's model box, placed by `at`, into the bounds.
bool Grow(const EntityDef* def, const Matrix4& at, Vec3& min, Vec3& max) {
  ModelManager* models = ModelManager::Get();
  RenderModel* model = def && def->model && models ? models->GetModel(def->model, true) : nullptr;
  if (!model) return false;
  const Vec3 lo = model->boundsMin, hi = model->boundsMax;
  models->Release(model);
  // Written as a negated test so that an inverted box and one with NaN in it are both refused
  // before they touch the bounds.
  if (!(hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z)) return false;
  for (u32 corner = 0; corner < 8; ++corner) {
    const Vec3 p = at.TransformPoint(Vec3(corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z));
    min = Vec3(std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z));
    max = Vec3(std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z));
  }
  return true;
}

bool Welded(const CarDesignPartEntry& part) { return part.present && part.parentIndex == 255; }

}  // namespace

namespace DesignPlaceholder {
bool Bounds(const CarDesignLayout& layout, Vec3& min, Vec3& max) {
  const EntityDefTable* defs = EntityDefTable::Get();
  if (!defs) return false;
  min = Vec3(kInf, kInf, kInf);
  max = Vec3(-kInf, -kInf, -kInf);
  // Placements share a frame with the chassis, so its inverse takes them to chassis space; the
  // chassis itself then needs only the identity.
  const Matrix4 toCar = Matrix4::Inverse(layout.chassis.ToMatrix());
  bool any = Grow(defs->Find(layout.chassisName), Matrix4::Identity(), min, max);
  for (const CarDesignPartEntry& part : layout.parts)
    if (Welded(part)) any |= Grow(defs->Find(part.defName), toCar * part.placement.ToMatrix(), min, max);
  // On false after the table was found, min and max still hold the inverted start values and must
  // not be used.
  return any;
}

}  // namespace DesignPlaceholder
