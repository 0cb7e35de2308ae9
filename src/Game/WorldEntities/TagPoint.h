// `TagPoint`: a named, oriented point that level designers place for scripts and other entities to
// find by name (spawn spots, camera targets, aim points). Its placement and name are all it has; it
// only draws itself for debugging so that designers see where it points.
#pragma once
#include "Game/Entity/BaseEntity.h"

class DebugDrawView;

class TagPoint : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kMarkerScale = 0.3f;
  static constexpr u32 kMarkerColour = 0x900000FFu;

  // Puts the class (and its bases) in the class registry so that levels create it by name; a
  // second call changes nothing.
  static void Register();

  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;
};
