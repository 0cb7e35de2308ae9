// The probe settings of the vehicle solver that the game logic sets at start-up: the masks of the
// running gear's ground and water probes, the car's hit mask and layer word, and the steepest face a
// wheel stands on. Written once on the main thread before any car exists; read by every pre-update.
#pragma once
#include "Core/Base/Types.h"

struct VehicleSolverSettings {
  u32 hitMask = 0x20008007u;     // what a car's own traces meet (terrain, objects, car hit boxes)
  u32 supportMask = 0x1050Fu;    // what the running gear stands on
  u32 layerWord = 7u;            // the layers a car's probes see
  u32 waterMask = 0x8000u;       // water surfaces
  f32 minSupportNormalY = 0.5f;  // a face steeper than 60 degrees carries no wheel

  static VehicleSolverSettings& Global();
};
