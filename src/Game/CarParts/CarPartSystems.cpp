/*
 * Loads the detach-velocity settings file; a missing file is logged as a warning, an unparsable
 * one as an error, and both leave the loaded flag false.
 */
#include "Game/CarParts/CarPartSystems.h"

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Xml/XmlDocument.h"

bool DetachVelocitySettings::Load() {
  m_loaded = false;
  const StringView path(kPath);
  if (!FileSystem::Exists(path)) {
    CORE_LOG(LOG_WARNING, "DetachVelocitySettings: no '%s'; the defaults stay", kPath);
    return false;
  }
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    CORE_LOG(LOG_ERROR, "DetachVelocitySettings: '%s' does not parse; the defaults stay", kPath);
    return false;
  }
  m_loaded = true;
  return true;
}
