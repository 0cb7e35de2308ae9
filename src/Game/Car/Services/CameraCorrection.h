// The camera corrections a car's parts ask for. A car's component keeps a record array: record 0 is the
// head record (the result the camera applies), then one record per correcting part. The car parts build
// and update the component; until they install their lookup, no entity has one and every query gives the
// shared default (a zero correction). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;

struct CameraCorrectionRecord {
  Vec3 offset;
  f32 yaw = 0.0f;
  f32 pitch = 0.0f;
  i32 mode = 0;  // of the part that gave the last winning value; 0: none applies
};

// A view of one car's component: `count` records from `records`, the head first.
struct CameraCorrectionComponent {
  const CameraCorrectionRecord* records = nullptr;
  u32 count = 0;
};

struct CameraCorrectionLookup {
  // The entity's component, or none.
  const CameraCorrectionComponent* (*find)(const EngineEntity& entity) = nullptr;
};
inline CameraCorrectionLookup& CameraCorrections() {
  static CameraCorrectionLookup lookup;
  return lookup;
}
