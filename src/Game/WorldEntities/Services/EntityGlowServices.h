// What hazards ask of the presentation: a glow that fades over a time after an entity appears (the
// glow animation component of the effects road, with the model's glow shader slot) and the per-entity
// render value of its scene item. The owners fill it; until then nothing glows. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

class EntityGlowServices {
 public:
  // A glow of `intensity` fading over `seconds` from now.
  virtual void AttachGlow(EngineEntity* entity, f32 seconds, f32 intensity) = 0;
  virtual void SetRenderValue(EngineEntity* entity, u32 value) = 0;

  static EntityGlowServices* Get() { return s_instance; }
  static void Install(EntityGlowServices* services) { s_instance = services; }

 protected:
  ~EntityGlowServices() = default;

 private:
  static inline EntityGlowServices* s_instance = nullptr;
};
