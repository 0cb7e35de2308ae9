// What the projectile loop sounds ask of the sound system, the game data and the entity world: the
// listener in sound space, the blast definitions' loop keys, entity positions by handle and the cue
// instances. The sound system, the game data definitions and the game logic fill it; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityIdTable.h"

struct LoopSoundEntry {
  String sound;              // "loop_sound"; empty for none
  bool hasDuration = false;  // "loop_sound_duration" given
  f32 duration = 0.0f;
};

class LoopSoundServices {
 public:
  virtual f64 NowSeconds() = 0;
  // The listener position as the sound system keeps it (world position × the world-to-sound scale).
  virtual Vec3 ListenerPosition() = 0;
  virtual f32 WorldToSoundScale() = 0;
  // The loop keys of entry `name` of definition table `tableIndex`; false when there is no such entry.
  virtual bool FindLoopSound(i32 tableIndex, const char* name, LoopSoundEntry& out) = 0;
  // The entity's world position; false when the handle no longer resolves.
  virtual bool EntityPosition(u32 handle, Vec3& out) = 0;
  virtual bool SoundEnabled() = 0;
  // A cue instance at `position` (world) with `volume`, following `parent` (kNoEntityHandle for
  // none); -1 when refused.
  virtual i32 StartCue(const char* name, const Vec3& position, f32 volume, u32 parent) = 0;
  virtual bool IsCueValid(i32 cue) = 0;
  // `soundPosition` is in sound space.
  virtual void MoveCue(i32 cue, const Vec3& soundPosition) = 0;
  virtual void StopCue(i32 cue) = 0;

 protected:
  ~LoopSoundServices() = default;
};
