// `PathObject`: the level entity that carries an `EntityPath` (waypoints for AI, cables, roads) or,
// with the definition key "path_type" = "area" (any case), the outline of a horizontal area. The
// points follow the entity's transform; subclasses decide for themselves whether they are areas.
#pragma once
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/EntityPath.h"

class DebugDrawView;

class PathObject : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  // Replicated on channel 0.
  PathObject() { SetReplicationChannel(0, 1); }

  // Reads the points of the level element and, for a plain path object whose definition says so,
  // builds the area. Always leaves at least one point.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Spawn also reads the path ("PointsCount", "Points").
  bool SpawnReadsAttribute(StringView name) const override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  void DebugInfo(void* view) override;

  static constexpr u32 kPointColour = 0x7fffffffu;
  static constexpr f32 kPointRadius = 0.5f;
  // A marker at every world point, the line through them (closed back to the first for an area, in
  // the point colour) and the area.
  virtual void Draw(DebugDrawView& view) const;

  // After the points changed: bounds (into the entity's local bounds), lengths, world points, area.
  virtual void UpdatePoints(bool recreatePhysics);

  void CreateArea();
  EntityPath& Path() { return m_path; }
  const EntityPath& Path() const { return m_path; }

 protected:
  EntityPath m_path;
};
