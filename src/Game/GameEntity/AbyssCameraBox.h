// Invisible oriented boxes over abysses: while the car camera's target is inside one, the camera holds
// its fixed view of the falling vehicle, and a vehicle dying inside one counts as lost in the abyss.
// The box is the entity's local bounds under its transform. A box whose scale has a zero or
// non-finite component cannot answer (the query divides by the scale): it is reported when it spawns
// and never contains a point.
#pragma once
#include "Game/Entity/BaseEntity.h"

class DebugDrawView;

class AbyssCameraBox : public BaseEntity {
 public:
  static ClassDescriptor s_class;

  AbyssCameraBox();
  ~AbyssCameraBox() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;

  // True when the point lies in at least one live box (faces included).
  static bool ContainsPoint(const Vec3& point);
  bool Contains(const Vec3& point) const;
  static u32 Count();

  // The box under the entity's transform, in faint white.
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
  static constexpr u32 kDebugColour = 0x20FFFFFFu;

 private:
  i32 m_listIndex = -1;

 public:
  static constexpr i32 AbyssCameraBox::*kListIndex = &AbyssCameraBox::m_listIndex;
};
