/*
 * Keeps an EntityPath in step with the entity that carries it. Spawn gives the path the entity's
 * transform, creates the area if asked for, reads the points and then refreshes what is derived
 * from them. Later transform changes are passed on to the path, and saving writes the points after
 * the base entity's data.
 */
#include "Game/GameEntity/PathObject.h"

#include "Core/Script/ScriptTable.h"
#include "Core/Text/TextUtil.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/DebugDrawView.h"

DURN_RTTI_CLASS(PathObject, BaseEntity);

void PathObject::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  m_path.SetTransform(GetTransform());
  // The exact class is compared, so a subclass is not turned into an area by this key.
  if (GetClass() == &PathObject::s_class && defTable && defTable->IsValid()) {
    const char* type = nullptr;
    if (defTable->GetString("path_type", type) && type && TextEqualsNoCase(StringView(type), StringView("area")))
      CreateArea();
  }
  if (xmlNode && !xmlNode->IsNull()) m_path.ReadFromXml(*xmlNode, GetName());
  UpdatePoints(false);
  // This may add a point, so the derived data is refreshed again afterwards.
  m_path.EnsurePoint(GetName());
  UpdatePoints(false);
}

bool PathObject::SpawnReadsAttribute(StringView name) const {
  return name == StringView("PointsCount") || name == StringView("Points") || BaseEntity::SpawnReadsAttribute(name);
}

void PathObject::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  if (xmlNode) m_path.SaveToXml(*xmlNode);
}

void PathObject::OnTransformChanged(bool moved, const Transform& transform) {
  BaseEntity::OnTransformChanged(moved, transform);
  m_path.SetTransform(GetTransform());
}

void PathObject::UpdatePoints(bool recreatePhysics) {
  m_path.UpdatePoints();
  m_localBoundsMin = m_path.LocalBounds().min;
  m_localBoundsMax = m_path.LocalBounds().max;
  if (recreatePhysics) {
    // The old physics goes before the new is made, by which time the local bounds are already
    // updated.
    ReleasePhysics();
    InitPhysics();
  }
}

void PathObject::CreateArea() { m_path.CreateArea(GetName()); }

void PathObject::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) Draw(*draw);
}

void PathObject::Draw(DebugDrawView& view) const {
  const Vector<PathPoint>& points = m_path.Points();
  const u32 n = points.Size();
  for (const PathPoint& p : points) view.AddMarker(p.world, kPointRadius, kPointColour);
  // Written as i + 1 < n because n - 1 would wrap round for an empty path.
  for (u32 i = 0; i + 1 < n; ++i) view.AddLine(points[i].world, points[i + 1].world, kPointColour);
  const AreaShape* area = m_path.Area();
  if (!area) return;
  // With two points the closing line would only repeat the one already drawn.
  if (n > 2) view.AddLine(points[n - 1].world, points[0].world, kPointColour);
  area->DebugDraw(view);
}
