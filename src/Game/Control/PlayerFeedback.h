// What the player control keeps for the player's senses while the world systems exist: the sound
// channel list, the two sound cue lists, and the gamepad
// feedback system with its active rumbles and the pads it drives.
//
// The pads are reached through the input layer's `GamepadPads` (Engine/Input), the program's own layer
// in place of the platform's pad interfaces; without an installed layer nothing vibrates. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Engine/Input/GamepadPads.h"

class SoundChannelList : public GlobalSystem<SoundChannelList> {
 public:
  void Start() { m_running = true; }
  void Stop() { m_running = false; }
  bool Running() const { return m_running; }

 private:
  bool m_running = false;
};

class SoundSystem;

// Drops the cue handles whose instance has ended (no longer live, free or stopped); the others keep
// their order. Without a sound service every handle is dropped.
void DropEndedCues(Vector<i32>& cues, const SoundSystem* sound);

// Cue handles waiting for their sounds: the first and the second list.
class SoundCueLists : public GlobalSystem<SoundCueLists> {
 public:
  Vector<i32>& List(u32 index) { return m_lists[index]; }
  // Once a frame: both lists let their ended cues go.
  void Update(const SoundSystem* sound) {
    DropEndedCues(m_lists[0], sound);
    DropEndedCues(m_lists[1], sound);
  }
  void EmptyAll() {
    m_lists[0].Clear();
    m_lists[1].Clear();
  }

 private:
  Vector<i32> m_lists[2];
};

class GamepadFeedback : public GlobalSystem<GamepadFeedback> {
 public:
  static constexpr u32 kXInputPads = 4;
  struct Rumble {
    u32 id = 0;
    f32 strength = 0.0f;
    bool persistent = false;  // kept through a level reset
  };

  bool Active() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  Vector<Rumble>& Rumbles() { return m_rumbles; }
  // Drops every rumble but the persistent ones; when none remains the pads are stopped.
  void RemoveTransientRumbles();
  // A zero vibration to the active PlayStation pad (when it has a handle and is connected, unless its
  // state is 1 with output mode 2), then to the poll's active XInput pad when it is connected. An index of 4
  // or more is a broken invariant.
  static void StopPads();
  // Feedback events (a hit, a weapon's recoil) waiting for the next frame.
  Vector<u32>& PendingEvents() { return m_events; }
  // Back to the state between levels: no pending event. The active rumbles are the level reset's
  // own step (RemoveTransientRumbles), so a persistent one outlives it.
  void Reset() { m_events.Clear(); }

 private:
  bool m_active = false;
  Vector<Rumble> m_rumbles;
  Vector<u32> m_events;
};
