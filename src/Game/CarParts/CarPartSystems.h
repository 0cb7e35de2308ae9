// The car parts' systems that live while the world systems exist: the detach-velocity settings (how
// fast a part flies off when it is shot away, read from "gamedata/detach_velocity_settings.xml") and
// the cracking model asset manager (the broken-part models kept loaded).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Types/SharedString.h"

class DetachVelocitySettings : public GlobalSystem<DetachVelocitySettings> {
 public:
  static constexpr const char* kPath = "gamedata/detach_velocity_settings.xml";
  // Reads the file's root element; false (logged with the path) when it is missing or unreadable, and
  // the defaults stay.
  bool Load();
  bool Loaded() const { return m_loaded; }

 private:
  bool m_loaded = false;
};

class CrackingModelAssetManager : public GlobalSystem<CrackingModelAssetManager> {
 public:
  Vector<SharedString>& Models() { return m_models; }

 private:
  Vector<SharedString> m_models;
};
