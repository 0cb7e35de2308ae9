// What world entities ask of the scene renderer: the squared distance at which an entity's scene item
// fades, and the console variable that relates an important group's size to that distance. The
// game's start-up installs the entities' own (`InstallSceneFadeServices`: the squared distance becomes
// the entity's view distance, the share is the renderer's console variable); without it items keep
// their own distances. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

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

// The entities' scene fade, installed unless one is already (a tool's, a test's); the removal takes
// out only that one.
void InstallSceneFadeServices();
void RemoveSceneFadeServices();

// The fade distance of an important group whose box spans `min`..`max` (metres): half its diagonal
// over the scene's important-group share, at least 32 m (a share that is not positive gives 32).
inline f32 ImportantGroupFadeDistance(const Vec3& min, const Vec3& max) {
  constexpr f32 kMinFadeDistance = 32.0f;
  const SceneFadeServices* scene = SceneFadeServices::Get();
  const f32 share = scene ? scene->ImportantFadeGroupPercentage() : 0.016f;
  const f32 d = 0.5f * (max - min).Length() / share;
  return d > kMinFadeDistance ? d : kMinFadeDistance;
}
