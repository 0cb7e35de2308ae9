#include "Game/WorldEntities/RoadEntity.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"

DURN_RTTI_CLASS(RoadEntity, PathObject);

namespace {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
const PropertyRow kRoadRows[] = {
    {"width", kLoaded, nullptr, "m_width", DURN_FIELD(RoadEntity, m_width), PropertyKind::Float},
    {"type", kLoaded, nullptr, "m_type", DURN_FIELD(RoadEntity, m_type), PropertyKind::Int},
};

// Square to `along` in the horizontal plane; `previous` when the road runs straight up or the points
// coincide, so that one odd point does not drop its cross line.
Vec3 Across(const Vec3& along, const Vec3& previous) {
  const Vec3 side(-along.z, 0.0f, along.x);
  const f32 length = std::sqrt(side.x * side.x + side.z * side.z);
  return length > 1e-6f ? side * (1.0f / length) : previous;
}
}  // namespace

// The path object has no rows of its own: the base entity's actions follow.
const PropertyTable RoadEntity::s_properties = {kRoadRows, sizeof(kRoadRows) / sizeof(kRoadRows[0]),
                                                &kBaseEntityActions};

void RoadEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  PathObject::Spawn(transform, defTable, xmlNode);
  const char* settings = nullptr;
  if (!defTable || !defTable->IsValid() || !defTable->GetString("road_spawn_settings", settings) || !settings)
    settings = "default";
  m_roadSpawnSettings = SharedString(settings);
}

void RoadEntity::Draw(DebugDrawView& view) const {
  PathObject::Draw(view);
  const Vector<PathPoint>& points = m_path.Points();
  if (points.Size() < 2) return;
  f32 back = m_width, forward = m_width;
  Vec3 side(1.0f, 0.0f, 0.0f), lastBack, lastForward;
  for (u32 i = 0; i < points.Size(); ++i) {
    const PathPoint& p = points[i];
    if (p.extentA > 0.0f) back = p.extentA;
    if (p.extentB > 0.0f) forward = p.extentB;
    side = Across(m_path.WayPointDir(i), side);
    const Vec3 b = p.world - side * back, f = p.world + side * forward;
    view.AddLine(b, f, kRoadLineColour);
    if (i > 0) {
      view.AddLine(lastBack, b, kRoadLineColour);
      view.AddLine(lastForward, f, kRoadLineColour);
    }
    lastBack = b;
    lastForward = f;
  }
}
