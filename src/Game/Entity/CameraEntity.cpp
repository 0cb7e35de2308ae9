/*
 * Converts the "fov" property between outside degrees and the radians kept in m_fov, passing other
 * names to BaseEntity.
 */
#include "Game/Entity/CameraEntity.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Renderer/PropertyValue.h"

DURN_RTTI_CLASS(CameraEntity, BaseEntity);

bool CameraEntity::SetAttribute(StringView name, StringView text) {
  if (!(name == StringView("fov"))) return BaseEntity::SetAttribute(name, text);
  char buf[64];
  // strtof needs a terminated string, so at most 63 characters are copied and closed with a zero.
  const u32 n = text.len < sizeof buf - 1 ? text.len : u32(sizeof buf - 1);
  for (u32 i = 0; i < n; ++i) buf[i] = text.ptr[i];
  buf[n] = '\0';
  char* end = nullptr;
  const f32 degrees = std::strtof(buf, &end);
  // Text without a leading number, and inf or nan, leave m_fov unchanged; "75abc" still reads as
  // 75.
  if (end == buf || !std::isfinite(degrees)) {
    CORE_LOG(LOG_ERROR, "CameraEntity '%.*s': 'fov' wants a number of degrees, got '%s'", int(GetName().len),
             GetName().ptr, buf);
    return false;
  }
  m_fov = degrees * kDegToRad;
  return true;
}

bool CameraEntity::GetAttribute(StringView name, PropertyValue& value) {
  if (!(name == StringView("fov"))) return BaseEntity::GetAttribute(name, value);
  value.SetFloat(m_fov * kRadToDeg);
  return true;
}
