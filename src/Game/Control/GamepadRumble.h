// The gamepad rumble queue: requests of motor strengths that run at full strength for a time, then
// fade linearly to zero. Simultaneous requests mix by taking, per motor, the strongest current value;
// only requests whose channel mask shares a bit with the playback channel count. The mix drives the
// active XInput pad each frame (`Update`); without an installed pad layer nothing vibrates.
//
// Made with the world systems. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Memory/GlobalSystem.h"

class GamepadRumble : public GlobalSystem<GamepadRumble> {
 public:
  static constexpr u32 kMaxEntries = 16;
  struct Record {
    f32 time = 0.0f;            // seconds at full strength
    f32 decreasingTime = 0.0f;  // seconds of the fade that follows
    f32 leftEngine = 0.0f, rightEngine = 0.0f, leftTrigger = 0.0f, rightTrigger = 0.0f;  // each in [0, 1]
  };
  struct Entry {
    Record record;
    u32 channelMask = 0;
    i32 mergeId = 0;
    bool persistent = false;  // kept through a level reset
    f32 elapsed = 0.0f;
  };
  struct Mix {
    f32 leftEngine = 0.0f, rightEngine = 0.0f, leftTrigger = 0.0f, rightTrigger = 0.0f;
  };

  // Queues a request while rumble is on (`cl_rumble`); a strength outside [0, 1] is a broken
  // invariant. A running entry of the same merge id and channel mask is replaced unless its current
  // summed strength is larger; with 16 entries running a further one is dropped.
  void Add(const Record& record, u32 channelMask, i32 mergeId, bool persistent);
  // Ages every entry by `dt` seconds, drops the ended ones and drives the pad with the mix.
  void Update(f32 dt);
  // The per-motor strongest current strengths of the entries on `playbackChannel`, scaled by the
  // force level (`cl_rumbleForce`).
  Mix Current(u32 playbackChannel) const;
  u32 Count() const { return m_count; }
  const Entry& At(u32 index) const { return m_entries[index]; }
  // Drops every entry but the persistent ones.
  void RemoveTransient();
  // The playback channel: 1 for normal play, bit 2 while a cinematic plays.
  void SetPlaybackChannel(u32 channel) { m_playbackChannel = channel; }
  // Requests queued (new or replacing a weaker one) and frames whose mix moved a motor, since made.
  u32 QueuedTotal() const { return m_queued; }
  u32 DrivenFrames() const { return m_drivenFrames; }

 private:
  Entry m_entries[kMaxEntries];
  u32 m_count = 0;
  u32 m_playbackChannel = 1;
  bool m_driving = false;  // the pad was last given a non-zero strength
  u32 m_queued = 0, m_drivenFrames = 0;
};
