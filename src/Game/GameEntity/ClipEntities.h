// The clip entities: `Clip`, one box, sphere or cylinder sized by the entity's scale, and
// `AreaClipVolume`, an area outline extruded upwards by a height into one convex hull per convex
// piece. Both describe the bodies they need (a plan or hull points, the collision group of their clip
// type and their game material) for the physics layer, and change them when a shaping property does.
#pragma once
#include "Core/Text/String.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/ClipVolumes.h"
#include "Game/GameEntity/PathObject.h"

class Clip : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  Clip();

  // "EnableClip" and "DisableClip", then the base entity's actions.
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // "mat_name", "clip_geometry", "clip_type", "camera_ignore"; others are the base entity's.
  bool SetAttribute(StringView name, StringView text) override;
  // Reports a clip type or geometry outside the tables (the clip then has no body).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // One static box, sphere or cylinder at the entity's frame, scaled by its scale, in its clip type's
  // group with its game material; none without collision, for a type without group or a material
  // the game does not know (ERROR).
  void InitPhysics() override;
  // Every body of the clip collides (or not), in its clip type's group.
  void SetClipEnabled(bool enabled);

  // The clip's shape (box, sphere or cylinder of its local box) at its transform with its scale, in
  // its clip type's debug colour; nothing for a geometry outside the table.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

  // The body the clip needs; false without collision or when it has none.
  bool Plan(ClipBodyPlan& out) const;
  const char* MaterialName() const { return ClipMaterialLookupName(m_matName); }

  String m_matName;
  i32 m_clipGeometry = kClipBox;
  i32 m_clipType = 3;
  bool m_isIgnoredByCamera = false;
  u32 m_physicsRebuilds = 0;  // how often a property change rebuilt the bodies

 private:
  void Rebuild();
};

class AreaClipVolume : public PathObject {
 public:
  static ClassDescriptor s_class;

  // "height", "clipType", "mat_name", "camera_ignore"; others are the path's.
  bool SetAttribute(StringView name, StringView text) override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The top outline and the bounds of both outlines, after the path's own update.
  void UpdatePoints(bool recreatePhysics) override;
  // One body of the convex hulls (a compound when there are several) at the entity's frame, in the
  // clip type's group with the game material; with the definition's "default_disable_collision" it
  // collides with nothing. Once asked for, the bodies are rebuilt when the volume moves.
  void InitPhysics() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;
  // For every pair of consecutive points (closing back to the first) at least 0.001 apart on an axis:
  // the bottom edge, both upright edges and the top edge, in the clip type's colour.
  void Draw(DebugDrawView& view) const override;

  // One hull per convex piece; false without collision, for a type without group, a height below 0.001
  // or an invalid area, and (ERROR) when the partition yields nothing.
  bool BuildHulls(Vector<Vector<Vec3>>& out) const;
  i32 Group() const { return ClipTypeToGroup(m_clipType); }
  const char* MaterialName() const { return ClipMaterialLookupName(m_matName); }
  const Vector<PathPoint>& TopOutline() const { return m_top; }

  String m_matName;
  i32 m_clipType = 3;
  f32 m_height = 0.0f;
  bool m_isIgnoredByCamera = false;
  bool m_physicsMade = false;

 private:
  Vector<PathPoint> m_top;
};
