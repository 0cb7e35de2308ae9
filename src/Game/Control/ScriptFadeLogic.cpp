/*
 * Steps each slot's fade by game time and passes the state on through snapshots. `Start` and the
 * resets change slots directly, `Update` moves them on when their times are due, and all of them
 * go through `Changed` to mark the object for sending. On the receiving side `Read` compares the
 * state with the last one read and tells the client listener only on a turn.
 */
#include "Game/Control/ScriptFadeLogic.h"

#include "Core/Base/Assert.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/SnapshotContext.h"

u32 ScriptFadeLogic::Start(u32 slot, u32 colour, f32 fadeTime, f32 hideTime, f64 now, Listener* listener) {
  CORE_CHECK(slot < kSlots);
  Player& p = m_players[slot];
  if (p.state != kIdle) return 0;
  p.colour = colour;
  p.fadeTime = fadeTime;
  p.hideTime = hideTime;
  p.endTime = now + fadeTime;
  p.state = kFadingIn;
  // Wraps to 1, because a return of 0 means the start was refused.
  p.sequence = p.sequence == 0xFFFFFFFFu ? 1 : p.sequence + 1;
  Changed();
  if (listener) listener->OnFade(slot, colour, fadeTime);
  return p.sequence;
}

// Shown from the end of the fade in for the hide time; the fade out takes the fade time again.
void ScriptFadeLogic::Update(f64 now, Listener* listener) {
  // The flag is borrowed to detect this call's transitions; `before` restores a mark still waiting
  // from earlier.
  const bool before = m_dirty;
  m_dirty = false;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // `endTime` stays fixed: started at 10 with fade 2 and hide 3, it is 12, the fade out begins
    // at 15 and idle comes at 17. The tests are not exclusive, so a late call runs through several
    // stages at once.
    Player& p = m_players[slot];
    if (p.state == kFadingIn && now >= p.endTime) {
      p.state = kShown;
      m_dirty = true;
      if (listener) listener->OnShown(slot, p.sequence);
    }
    if (p.state == kShown && now >= p.endTime + p.hideTime) {
      p.state = kFadingOut;
      m_dirty = true;
      if (listener) listener->OnFade(slot, 0, p.fadeTime);
    }
    if (p.state == kFadingOut && now >= p.endTime + p.hideTime + p.fadeTime) {
      p.state = kIdle;
      m_dirty = true;
    }
  }
  // One mark for the frame, however many slots moved.
  if (m_dirty) Changed();
  m_dirty = m_dirty || before;
}

void ScriptFadeLogic::Changed() {
  m_dirty = true;
  SnapshotStaticObjects* table = SnapshotStaticObjects::Get();
  if (table && table->IdOf(this) != SnapshotStaticObjects::kNone) table->MarkDirty(this);
}

void ScriptFadeLogic::WriteSlot(const Player& p, BitStreamDelta& d) {
  d.WriteU8(p.state);
  d.WriteFloat(p.fadeTime);
  d.WriteUInt32(p.colour);
}

void ScriptFadeLogic::Write(BitStreamDelta& d) { WriteSlot(Player(), d); }

void ScriptFadeLogic::WriteFor(const SnapshotContext& context, BitStreamDelta& d) {
  const i32 slot = context.clientSlot;
  WriteSlot(slot >= 0 && slot < i32(kSlots) ? m_players[slot] : Player(), d);
}

bool ScriptFadeLogic::Read(const SnapshotContext&, BitStreamDelta& d) {
  const u8 state = d.ReadU8();
  f32 fadeTime = d.ReadFloat();
  const u32 colour = d.ReadUInt32();
  // Leaves before `m_readState` changes, so a failed read cannot swallow a turn.
  if (d.failed) return false;
  // A server's time that is not finite or below zero would never end the overlay's fade.
  if (!(fadeTime >= 0.0f) || fadeTime > 1e6f) fadeTime = 0.0f;
  const bool turned = state != m_readState;
  // Stored even when nobody is told, so a listener set later does not get an old turn.
  m_readState = state;
  const i32 slot = s_localSlot ? s_localSlot() : -1;
  if (!turned || !s_clientListener || slot < 0) return true;
  if (state == kFadingIn) s_clientListener->OnFade(u32(slot), colour, fadeTime);
  if (state == kFadingOut) s_clientListener->OnFade(u32(slot), 0, fadeTime);
  return true;
}

void ScriptFadeLogic::ResetSlot(u32 slot) {
  if (slot >= kSlots) return;
  m_players[slot] = Player();
  Changed();
}

void ScriptFadeLogic::ResetAll(Listener* overlay) {
  for (Player& p : m_players) p = Player();
  // Must be taken before `m_readState` is cleared.
  const bool showing = m_readState != kIdle;
  m_readState = kIdle;
  Changed();
  const i32 slot = s_localSlot ? s_localSlot() : -1;
  if (overlay && showing && slot >= 0) overlay->OnFade(u32(slot), 0, 0.0f);
}
