// The combined sound list: a positional one-shot cue plays at once unless an identical cue (same
// name, same channel mask) started within `s_combineTime` seconds lies closer to the new spot than
// `s_combineDistCoef` times the new spot's hearing distance; so a burst of identical blasts far from
// the listener is heard once. A started cue gets its "obstruction" and "occlusion" parameters when it
// has them. At most 64 records are held: with that many recent cues further ones are dropped until
// the oldest expire (`Purge`, once per frame).
//
// Hearing distances scale world positions by `Sound.HackDistanceScale`: |s p - L|^2 / s^2 from the
// listener L. Made with the world systems. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"

#include "Engine/Sound/SoundSystem.h"

struct PhysicsQueryWorld;

// The start record of a one-shot cue at a spot (the impact sounds' and the combined sounds'): the
// channel mask as its category, full volume, at rest, facing -z with y up.
inline CuePlayParams OneShotCueParams(i32 channelMask, const Vec3& position) {
  CuePlayParams params;
  params.category = channelMask;
  params.position = position;
  params.forward = Vec3(0.0f, 0.0f, -1.0f);
  return params;
}

class CombinedSoundList : public GlobalSystem<CombinedSoundList> {
 public:
  static constexpr u32 kCapacity = 64;
  struct Record {
    Vec3 position;
    i32 channelMask = 0;
    u32 name = 0;  // interned cue name
    f64 startTime = 0.0;  // game time
  };

  // Plays or suppresses the cue; true when it was started (or refused by the sound service) and
  // recorded. `queries` measures obstruction and occlusion (null: the parameters are left alone).
  bool Play(PhysicsQueryWorld* queries, u32 cueName, i32 channelMask, const Vec3& position, f64 now);
  // Drops the records older than `s_combineTime`.
  void Purge(f64 now);
  u32 Count() const { return m_records.Size(); }
  const Record& At(u32 i) const { return m_records[i]; }
  void Clear() { m_records.Clear(); }

  // The squared hearing distance of a world position from the sound service's listener.
  static f32 HearingDistanceSq(const Vec3& position);

 private:
  InlineVector<Record, kCapacity> m_records;
};
