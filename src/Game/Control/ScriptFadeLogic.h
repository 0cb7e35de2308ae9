// The screen fades that scripts start for one player each: per player slot a fade in to a colour over
// the fade time, the colour shown for the hide time, and a fade back out over the fade time again.
// Each start gets the player's next sequence number (never 0). The object is replicated with the
// static objects: a change marks it dirty for the snapshot.
//
// Each client's snapshot carries only that client's own slot (delta-coded: u8 state, f32 fade time,
// u32 colour; an all-zero slot for a client without one), so a fade reaches its player alone. The
// client starts its overlay fade when the state read turns to fading in (towards the colour) or to
// fading out (back to transparent); a repeated record starts nothing.
//
// One object a process, installed by the game logic while it runs; absent otherwise. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/SnapshotStaticObjects.h"

class ScriptFadeLogic : public SnapshotStaticObject {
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
  // A level reset: every slot back to none (sequence numbers too), the change marked for the
  // snapshots. `overlay`: this machine's fade window when it is not the server; a script fade it was
  // showing ends at once (transparent), since the reset server never turns it back.
  void ResetAll(Listener* overlay);
  // The transitions due at `now`, in slot order.
  void Update(f64 now, Listener* listener);
  const Player& At(u32 slot) const { return m_players[slot]; }
  bool Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = false; }

  static ScriptFadeLogic* Get() { return s_instance; }
  static void Install(ScriptFadeLogic* logic) { s_instance = logic; }

  // The snapshot's side: the receiving client's slot out, this machine's slot in.
  void Write(BitStreamDelta& stream) override;
  void WriteFor(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool Read(const SnapshotContext& context, BitStreamDelta& stream) override;
  // What a client's read tells (its overlay) and the slot it reads for (-1: none).
  static void SetClientListener(Listener* listener) { s_clientListener = listener; }
  static void SetLocalSlotQuery(i32 (*query)()) { s_localSlot = query; }
  // The state last read on this machine.
  u8 ReadState() const { return m_readState; }

 private:
  void Changed();
  static void WriteSlot(const Player& p, BitStreamDelta& stream);

  Player m_players[kSlots];
  bool m_dirty = false;
  u8 m_readState = kIdle;
  static inline ScriptFadeLogic* s_instance = nullptr;
  static inline Listener* s_clientListener = nullptr;
  static inline i32 (*s_localSlot)() = nullptr;
};
