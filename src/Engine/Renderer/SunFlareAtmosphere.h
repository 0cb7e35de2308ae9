// The scene's sun-flare and atmosphere object: made by the scene when it is created and gone with it.
// The water, fog and GI renderer keeps its per-scene state here; the scene only owns it.
#pragma once
#include "Core/Base/Types.h"

class Scene;

class SunFlareAtmosphere {
 public:
  explicit SunFlareAtmosphere(Scene& scene);
  ~SunFlareAtmosphere();
  SunFlareAtmosphere(const SunFlareAtmosphere&) = delete;
  SunFlareAtmosphere& operator=(const SunFlareAtmosphere&) = delete;

  Scene& GetScene() const { return *m_scene; }
  // Objects alive in the process.
  static u32 LiveCount();

 private:
  Scene* m_scene;
};
