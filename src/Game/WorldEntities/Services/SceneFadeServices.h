// What world entities ask of the scene renderer: the squared distance at which an entity's scene item
// fades, and the console variable that relates an important group's size to that distance. The
// renderer fills it; until then items keep their own distances. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

class SceneFadeServices {
 public:
  virtual void SetItemFadeDistanceSq(EngineEntity* entity, f32 distanceSq) = 0;
  // "Engine.Scene.ImportantFadeGroupPercentage".
  virtual f32 ImportantFadeGroupPercentage() const { return 0.016f; }

  static SceneFadeServices* Get() { return s_instance; }
  static void Install(SceneFadeServices* services) { s_instance = services; }

 protected:
  ~SceneFadeServices() = default;

 private:
  static inline SceneFadeServices* s_instance = nullptr;
};
