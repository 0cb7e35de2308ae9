// The contact averages of one physics object: a 16-step mean of a scalar sample, a 4-step mean of a
// unit direction and a decaying accumulator. Writers add to the current samples during a step;
// Advance, once per step, folds them in and clears them. One thread at a time (the world's step).
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Base/Types.h"

struct ContactHistory {
  f32 ring[16] = {};
  f32 sum = 0.0f;  // the mean of the last 16 samples
  u32 index = 0;
  f32 sample = 0.0f;
  btVector3 vectorRing[4] = {btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0)};
  btVector3 vectorSum{0, 0, 0};  // the mean of the last 4 unit directions
  u32 vectorIndex = 0;
  btVector3 vectorSample{0, 0, 0};
  f32 accumulator = 0.0f;
  f32 input = 0.0f;

  void Advance();
};
