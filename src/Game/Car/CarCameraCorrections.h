// The camera corrections a car's parts ask for (registered as the component kind
// "CameraCorrectionComponent"; the camera reads it through the view of Services/CameraCorrection.h).
// A part's definition states its wish with "car_camera_correction_x", "_y", "_z", "_yaw" and "_pitch";
// the car keeps one entry per part with a non-zero wish (rebuilt by its parameter recalculation, the
// component removed when no part has one). Every frame, for the local player's car only, each of the
// two correction slots takes, value by value, the largest magnitude among the live parts whose
// `CarPart::GetCameraCorrectionMode` answers non-zero for the slot (ties keep the earlier value), and
// the mode of the last part that gave one. Other cars keep their last results. Records never move
// (the view points into them). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/Entity/ComponentStorages.h"

struct CameraCorrectionEntry {
  EntityHandle part = kNoEntityHandle;
  // Per slot: offset (x, y, z), yaw and pitch; both slots hold the definition's values.
  Vec3 offset[2];
  f32 yaw[2] = {};
  f32 pitch[2] = {};
};

struct CarCameraCorrections {
  static constexpr u32 kSlots = 2;

  EngineEntity* entity = nullptr;  // the car
  Vector<CameraCorrectionEntry> entries;
  // The view's records: a head record (left zero), then the results of slots 0 and 1.
  CameraCorrectionRecord records[1 + kSlots];
  CameraCorrectionComponent view;

  void Attached() { view = CameraCorrectionComponent{records, 1 + kSlots}; }
  // Appends the part's entry when any of its five values is non-zero; false when it added none.
  bool AddPartCorrection(EngineEntity& part);
  void Update(f32 dt);
  const CameraCorrectionRecord& Result(u32 slot) const { return records[1 + slot]; }

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using CarCameraCorrectionsType = ComponentType<CarCameraCorrections, ComponentStorageKind::Pooled, 16, true>;

// Installs the camera's lookup of the cars' components (RemoveCameraCorrections takes back only its own).
void InstallCameraCorrections();
void RemoveCameraCorrections();
