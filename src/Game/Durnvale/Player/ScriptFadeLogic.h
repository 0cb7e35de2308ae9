// The screen fades that scripts start for one player each: per player slot a fade in to a colour over
// the fade time, the colour shown for the hide time, and a fade back out over the fade time again.
// Each start gets the player's next sequence number (never 0). The object is replicated with the
// static objects: a change marks it dirty for the snapshot.
//
// One object a process, installed by the game logic while it runs; absent otherwise. Main thread.
#pragma once
#include "Core/Base/Types.h"

class ScriptFadeLogic {
 public:
  static constexpr u32 kSlots = 32;
  enum State : u8 { kIdle = 0, kFadingIn = 1, kShown = 2, kFadingOut = 3 };
  struct Player {
    u8 state = kIdle;
    f64 endTime = 0.0;     // game time (s) at which the fade in ends
    f32 fadeTime = 0.0f;   // s
    f32 hideTime = 0.0f;   // s the colour stays
    u32 colour = 0;        // 0xAARRGGBB
    u32 sequence = 0;      // of the last start; 0 before the first
  };
  // What the steps tell: a fade begins (towards the colour) or turns back (towards transparent), and
  // the colour is fully shown.
  class Listener {
   public:
    virtual void OnFade(u32 slot, u32 targetColour, f32 seconds) = 0;
    virtual void OnShown(u32 slot, u32 sequence) = 0;

   protected:
    ~Listener() = default;
  };

  // The slot's next sequence number, the fade begun (the listener told); 0 when that slot's fade still
  // runs, which is left as it is. `slot` below kSlots.
  u32 Start(u32 slot, u32 colour, f32 fadeTime, f32 hideTime, f64 now, Listener* listener);
  // The slot's fade back to none (its player is gone); the change goes to the snapshots.
  void ResetSlot(u32 slot);
  // The transitions due at `now`, in slot order.
  void Update(f64 now, Listener* listener);
  const Player& At(u32 slot) const { return m_players[slot]; }
  bool Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = false; }

  static ScriptFadeLogic* Get() { return s_instance; }
  static void Install(ScriptFadeLogic* logic) { s_instance = logic; }

 private:
  Player m_players[kSlots];
  bool m_dirty = false;
  static inline ScriptFadeLogic* s_instance = nullptr;
};
