// `RoadEntity`: a path a level designer draws along a road, with a default width, a road type and the
// name of the road's spawn settings. The two values of each point are the road's extent to either
// side there; a value not greater than 0 keeps the previous point's (the first point falls back to
// the default width). It has no physics and no behaviour beyond its data and its debug drawing.
#pragma once
#include "Core/Types/SharedString.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/GameEntity/PathObject.h"

class alignas(16) RoadEntity : public PathObject {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kDefaultWidth = 10.0f;
  static constexpr u32 kRoadLineColour = 0xff000000u;

  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // The path, then the definition's "road_spawn_settings" ("default" when absent).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The path as a path object draws it, then the road's edges: at every point a line across the
  // road (horizontal, square to the direction toward the next point), joined to the previous point's
  // ends. Nothing for a path of fewer than two points, which has no direction.
  void Draw(DebugDrawView& view) const override;

  f32 m_width = kDefaultWidth;  // "width"
  i32 m_type = 0;               // "type"
  SharedString m_roadSpawnSettings;
};
