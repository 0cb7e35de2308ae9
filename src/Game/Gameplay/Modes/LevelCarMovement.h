// The level's car movement records and their playbacks: the records are the files "*.bin" under
// "movementrecords" of the level's folder (the record's name is the file's name without ".bin"); a
// playback places its entity at each frame of the record as the battle's game time reaches the
// frame's time stamp (scaled by the play speed) and ends after the last frame.
//
// A record file, little-endian: "DVMR", a u32 version (1), a u32 frame count, then per frame seven
// f32: the time stamp (s, from 0, never decreasing), the position and the direction. A file that does
// not read whole, or whose values are not finite, is refused with a WARNING and gives no record.
//
// The script rules install it for their battle (the server steps it every frame). Main thread only.
#pragma once
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Cinematics/CarMovementManager.h"

class LevelCarMovement : public CarMovementManager {
 public:
  struct Frame {
    f32 time = 0.0f;
    Vec3 position;
    Vec3 direction;
  };
  static constexpr u32 kVersion = 1;
  static constexpr u32 kMaxFrames = 1u << 16;

  // Reads every record of the level folder (the old ones go); the number of records read.
  u32 LoadLevel(StringView levelFolder);
  // One record from a file's bytes; false (nothing added) when they are not a record.
  bool AddRecord(StringView name, const u8* data, u64 size);
  u32 RecordCount() const { return static_cast<u32>(m_records.size()); }

  i32 FindRecord(StringView name) const override;
  i32 GetFrameCount(i32 record) const override;
  f32 GetFrameTime(i32 record, i32 frame) const override;
  bool GetFramePosDir(i32 record, i32 frame, Vec3& position, Vec3& direction) const override;
  // A playback already driving the entity is replaced; the entity takes the first frame at once.
  bool StartPlay(EngineEntity* entity, StringView recordName, f32 playSpeed) override;
  i32 FindPlayback(const EngineEntity* entity) const override;
  const Playback& PlaybackAt(i32 playback) const override;

  // Every playback on to `now` (the game time): the entity goes to the newest frame reached; one whose
  // entity is gone or dead, or that passed its last frame, ends. The number of playbacks that ended.
  u32 Step(f64 now);
  // Frames placed and playbacks ended since the level's records were read.
  u64 FramesPlaced() const { return m_framesPlaced; }
  u64 PlaybacksEnded() const { return m_playbacksEnded; }

 private:
  struct Record {
    String name;
    std::vector<Frame> frames;
  };
  struct Drive {
    EntityHandle entity = kNoEntityHandle;
    Playback playback;
  };
  void Place(EngineEntity& entity, const Frame& frame);

  std::vector<Record> m_records;
  std::vector<Drive> m_drives;
  u64 m_framesPlaced = 0;
  u64 m_playbacksEnded = 0;
};
