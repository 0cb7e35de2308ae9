/*
 * Turns clip settings into collision data without touching the physics layer: a checked body plan
 * for a single clip, and point lists for an extruded area. PlanClipBody tests type, geometry,
 * group and scale in that order and stops at the first failure, so a call logs at most one error.
 * Results go to out parameters and nothing is kept between calls. The colour functions serve debug
 * drawing only.
 */
#include "Game/GameEntity/ClipVolumes.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Text/String.h"
#include "Engine/Renderer/DebugDrawView.h"

i32 ClipTypeToGroup(i32 clipType) {
  switch (clipType) {
    case 0: return 11;
    case 2: return 10;
    case 3: return 1;
    case 4: return 12;
    case 6: return 13;
    default: return -1;
  }
}

bool IsKnownClipType(i32 clipType, bool areaVolume) { return clipType >= 0 && clipType <= (areaVolume ? 7 : 6); }

Aabb ClipLocalBounds(i32 geometry) {
  if (geometry == kClipCylinder) return Aabb{Vec3(-0.5f, -1.0f, -0.5f), Vec3(0.5f, 1.0f, 0.5f)};
  return Aabb{Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f)};
}

bool PlanClipBody(StringView name, i32 geometry, i32 clipType, const Vec3& scale, bool uniformScale,
                  ClipBodyPlan& out) {
  if (!IsKnownClipType(clipType, false)) {
    CORE_LOG(LOG_ERROR, "Clip '%.*s': clip_type %d is not one of 0..6; no collision", name.size(), name.data(),
             clipType);
    return false;
  }
  if (geometry < kClipBox || geometry > kClipCylinder) {
    CORE_LOG(LOG_ERROR, "Clip '%.*s': clip_geometry %d is not one of 0..2; no collision", name.size(), name.data(),
             geometry);
    return false;
  }
  const i32 group = ClipTypeToGroup(clipType);
  // Types 1 and 5 end here before the scale is looked at, so a zero scale on them is not reported.
  if (group < 0) return false;
  auto usable = [](f32 v) { return std::isfinite(v) && v != 0.0f; };
  if (!usable(scale.x) || !usable(scale.y) || !usable(scale.z)) {
    CORE_LOG(LOG_ERROR, "Clip '%.*s': scale (%g, %g, %g) has a zero or non-finite component; no collision", name.size(),
             name.data(), static_cast<f64>(scale.x), static_cast<f64>(scale.y), static_cast<f64>(scale.z));
    return false;
  }
  // Reached only after every check, so a caller's plan is untouched when the result is false.
  out = ClipBodyPlan();
  out.geometry = geometry;
  out.group = group;
  if (uniformScale) {
    // Signs are dropped here: (-3, 1, 2) becomes (3, 3, 3), while the branch below would keep the
    // -3.
    const f32 m = std::fmax(std::fabs(scale.x), std::fmax(std::fabs(scale.y), std::fabs(scale.z)));
    out.scale = Vec3(m, m, m);
  } else {
    out.scale = Vec3(scale.x, scale.y, scale.z);
  }
  out.offset = ClipLocalBounds(geometry).Centre();
  return true;
}

void StoreClipMaterialName(StringView value, String& out) {
  if (value.size() == 7 && value.sv() == "Default")
    out.Clear();
  else
    out.Assign(value);
}

const char* ClipMaterialLookupName(const String& stored) { return stored.Empty() ? "Default" : stored.Data(); }

bool BuildAreaClipHulls(const Vector<Vector<Vec4>>& pieces, f32 height, Vector<Vector<Vec3>>& out) {
  out.Clear();
  // The negated comparison makes a NaN height fail too. The output is already empty at this point.
  if (!(height >= 0.001f) || !std::isfinite(height) || pieces.Empty()) return false;
  f32 yMin = INFINITY, yMax = -INFINITY;
  for (const Vector<Vec4>& piece : pieces)
    for (const Vec4& p : piece) {
      yMin = std::fmin(yMin, p.y);
      yMax = std::fmax(yMax, p.y);
    }
  // One floor and one top for all pieces keep neighbouring hulls flush: points with y from 2 to 5
  // and a height of 3 give hulls from 2 to 8.
  const f32 top = yMax + height;
  for (const Vector<Vec4>& piece : pieces) {
    Vector<Vec3>& hull = out.EmplaceBack();
    for (const Vec4& p : piece) {
      hull.PushBack(Vec3(p.x, yMin, p.z));
      hull.PushBack(Vec3(p.x, top, p.z));
    }
  }
  return true;
}

u32 AreaClipDebugColour(i32 clipType) {
  switch (clipType) {
    case 0: return 0xffc00078u;
    case 1: return 0xff8820c8u;
    case 2: return 0xfff8fc00u;
    case 4: return 0xff99d9eau;
    default: return 0xffc85620u;
  }
}

u32 ClipDebugColour(i32 clipType) {
  static constexpr u32 kEntries[7] = {4, 5, 8, 3, 9, 10, 15};
  const bool known = clipType >= 0 && clipType < 7;
  return DebugDrawView::PaletteColour(known ? kEntries[clipType] : 14);
}
