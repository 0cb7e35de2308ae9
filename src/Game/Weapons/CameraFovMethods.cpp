// The camera entity's script methods "GetFov" and "SetFov": the field of view in radians, as it is
// stored (the property "fov" is the one in degrees). A value that is not finite is refused with the
// argument error, so a script cannot leave a camera without a usable view.
#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Game/Entity/CameraEntity.h"

namespace {
CameraEntity* Self(ScriptMethodArgs& a) { return static_cast<CameraEntity*>(a.GetObject(0, CameraEntity::s_class)); }

void GetFov(ScriptMethodArgs& a) {
  // An explicit nil self reads as no camera: nothing is returned.
  if (CameraEntity* self = Self(a)) a.PushFloat(self->m_fov);
}

void SetFov(ScriptMethodArgs& a) {
  CameraEntity* self = Self(a);
  const f32 value = a.GetFloat(1);
  if (!std::isfinite(value)) luaL_error(a.State(), "%s expected, got %s", "finite number", "nan or inf");
  if (self) self->m_fov = value;
}

const ScriptMethodDesc kCameraMethods[] = {{"GetFov", &GetFov}, {"SetFov", &SetFov}, {nullptr, nullptr}};
ScriptMethodRegistration s_cameraMethods(&CameraEntity::s_class, kCameraMethods);
}  // namespace
