// The rumble system, which the player control plays on the pads, as the car's presentation feeds it:
// numbered rumble events (a landing, a start, hard braking), 14 continuous rumble channels that a
// source refreshes every frame it wants them and that fall silent when it stops asking, and one-shot
// feedback requests by kind (the "OneShotDualsenseFeedback" numbers). What a request makes a pad do is
// the pad layer's; this keeps the requests of the frame where the pad layer (and tests) read them.
//
// Made with the world systems. Fixed-size storage: nothing allocates per frame. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Entity/EntityIdTable.h"

enum RumbleEvent : u32 {
  RUMBLE_UNIVERSAL = 0,
  RUMBLE_ON_GAME_MATCH = 1,
  RUMBLE_LANDING = 2,
  RUMBLE_COLLISION = 3,
  RUMBLE_MOVEMENT = 4,
  RUMBLE_DAMAGE = 5,
  RUMBLE_DEATH = 6,
  RUMBLE_ON_ACCELERATION = 7,
  RUMBLE_ON_BRAKING = 8,
  RUMBLE_ON_BREAKABLE_HIT = 9,
  RUMBLE_ON_GEYSER_HIT = 10,
};

// The continuous kinds of "ContinuousDualsenseFeedback" that cars use.
enum ContinuousRumble : u32 {
  CONTINUOUS_CROSSING_WATER = 0,
  CONTINUOUS_SCRATCHING = 2,
  CONTINUOUS_WHEELS_MOVING = 5,
  CONTINUOUS_TRACKS_MOVING = 6,
  CONTINUOUS_HOVERS_MOVING = 7,
  CONTINUOUS_WHEELS_BRAKING = 8,
  CONTINUOUS_TRACKS_BRAKING = 9,
};

class RumbleSystem : public GlobalSystem<RumbleSystem> {
 public:
  static constexpr u32 kContinuousChannels = 14;
  static constexpr u32 kMaxEvents = 16;
  // Feedback requests are kept as events numbered from here.
  static constexpr u32 kFeedbackBase = 100;
  struct Request {
    f32 strength = 0.0f;
    Vec3 position;
    EntityHandle entity = kNoEntityHandle;
    u32 layer = 0;
    u32 name = 0;  // the interned name of the source's own haptic pattern (0 none)
  };
  struct Event {
    u32 number = 0;
    f32 strength = 0.0f;
  };
  struct Channel {
    Request request;
    bool active = false;
    u32 frame = 0;  // the frame of the last refresh
  };

  // A rumble event of the frame; past 16 in one frame the further ones are dropped.
  void PostEvent(u32 number, f32 strength);
  // A one-shot feedback request of that kind (kept with the events, numbered 100 + kind).
  void PostFeedback(u32 kind, const Request& request);
  // Refreshes continuous channel `kind` for this frame; a kind of 14 or more is refused.
  void UpdateContinuous(u32 kind, const Request& request);
  void StopContinuous(u32 kind);
  void StopAllContinuous();
  // Once a frame after the game's update: channels not refreshed in the frame stop, the frame's events
  // are handed on (forgotten here).
  void EndFrame();

  const Channel& ContinuousChannel(u32 kind) const { return m_channels[kind < kContinuousChannels ? kind : 0]; }
  // Whether the channel was refreshed in this frame, and the channels stopped by a caller in it (bit
  // per kind).
  bool RefreshedThisFrame(u32 kind) const {
    return kind < kContinuousChannels && m_channels[kind].active && m_channels[kind].frame == m_frame;
  }
  u32 StoppedThisFrame() const { return m_stopped; }
  u32 EventCount() const { return m_eventCount; }
  const Event& EventAt(u32 index) const { return m_events[index < kMaxEvents ? index : 0]; }
  const Request& FeedbackAt(u32 index) const { return m_feedback[index < kMaxEvents ? index : 0]; }

 private:
  Channel m_channels[kContinuousChannels];
  Event m_events[kMaxEvents];
  Request m_feedback[kMaxEvents];
  u32 m_eventCount = 0;
  u32 m_frame = 1;
  u32 m_stopped = 0;
};
