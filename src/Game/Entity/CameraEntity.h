// `CameraEntity`: a placed camera of the level, as far as its field of view goes. It keeps the field
// of view in radians; its property "fov" is set and read in degrees. Scripts reach the radians through
// the methods "GetFov" and "SetFov" (see Game/Weapons/CameraFovMethods.cpp). What else a camera does
// (cinematic cuts, blending, the view it drives) is the cinematics system's and lands with it.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/BaseEntity.h"

class CameraEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kDefaultFov = 1.30899704f;  // 75 degrees
  static constexpr f32 kDegToRad = 0.017453292f;
  static constexpr f32 kRadToDeg = 57.295776f;

  CameraEntity() { SetClass(&s_class); }

  // "fov" in degrees; every other name is the base entity's. A text that is no number is refused.
  bool SetAttribute(StringView name, StringView text) override;
  bool GetAttribute(StringView name, PropertyValue& value) override;

  f32 m_fov = kDefaultFov;  // radians
};
