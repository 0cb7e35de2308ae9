// What the vehicle physics puts in a physics world's vehicle list: each vehicle's work before every
// sub-step steps the library's world (after the listener's pre-step, with or without a listener), its
// work after every sub-step (when the world has a step listener), its own interpolation after the
// step, and the moment
// in the frame's maintenance when objects are about to be freed and it must drop what it holds of them.
// The vehicle physics adds and removes its own entries. Main thread (the world's step).
#pragma once
#include "Core/Base/Types.h"

class VehicleWorldEntry {
 public:
  // Before the library steps: the solver will ask for rows next, so contacts with objects being
  // destroyed must be gone by now.
  virtual void PreStep(u32 subStepCounter) = 0;
  virtual void PostStep(u32 subStepCounter) = 0;
  virtual void Interpolate(f32 factor) = 0;
  // Objects queued for freeing are freed right after this.
  virtual void DropDestroyedReferences() = 0;

 protected:
  ~VehicleWorldEntry() = default;
};
