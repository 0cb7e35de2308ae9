// The car movement manager as scripts reach it: named movement records (frames of a time stamp, a
// position and a direction, made with the car movement recorder) and their playbacks, each driving one
// entity from a record at a play speed. The cinematics module installs it with its records (none until
// then: no record exists and nothing plays).
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;

class CarMovementManager {
 public:
  virtual ~CarMovementManager() = default;
  struct Playback {
    i32 record = -1;
    i32 frame = 0;         // the current frame
    f32 playSpeed = 1.0f;
    f64 startTime = 0.0;   // the entity world's game time (s) at the start
  };

  // The record of that name, -1 for none.
  virtual i32 FindRecord(StringView name) const = 0;
  // Frames of a record, -1 for no record.
  virtual i32 GetFrameCount(i32 record) const = 0;
  // The time stamp (s) of a frame; 0 outside the record.
  virtual f32 GetFrameTime(i32 record, i32 frame) const = 0;
  virtual bool GetFramePosDir(i32 record, i32 frame, Vec3& position, Vec3& direction) const = 0;
  // Starts the record on the entity (null: none); false when the record does not exist.
  virtual bool StartPlay(EngineEntity* entity, StringView recordName, f32 playSpeed) = 0;
  // The playback driving the entity, -1 for none.
  virtual i32 FindPlayback(const EngineEntity* entity) const = 0;
  virtual const Playback& PlaybackAt(i32 playback) const = 0;

  static CarMovementManager* Get() { return s_instance; }
  static void Install(CarMovementManager* manager) { s_instance = manager; }

 private:
  static inline CarMovementManager* s_instance = nullptr;
};
