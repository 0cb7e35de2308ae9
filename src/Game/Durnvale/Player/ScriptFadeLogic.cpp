/*
 * Steps each slot's fade through its states: Start arms an idle slot, and Update compares the time
 * with endTime, which stays the end of the fade in throughout.
 */
#include "Game/Durnvale/Player/ScriptFadeLogic.h"

#include "Core/Base/Assert.h"

u32 ScriptFadeLogic::Start(u32 slot, u32 colour, f32 fadeTime, f32 hideTime, f64 now, Listener* listener) {
  CORE_CHECK(slot < kSlots);
  Player& p = m_players[slot];
  if (p.state != kIdle) return 0;
  p.colour = colour;
  p.fadeTime = fadeTime;
  p.hideTime = hideTime;
  p.endTime = now + fadeTime;
  p.state = kFadingIn;
  // Wraps to 1, because 0 tells the caller that the start was refused.
  p.sequence = p.sequence == 0xFFFFFFFFu ? 1 : p.sequence + 1;
  m_dirty = true;
  if (listener) listener->OnFade(slot, colour, fadeTime);
  return p.sequence;
}

// Shown from the end of the fade in for the hide time; the fade out takes the fade time again.
void ScriptFadeLogic::Update(f64 now, Listener* listener) {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    Player& p = m_players[slot];
    // Separate ifs let one late call pass several states: started at 10 with fade 1 and hide 2, an
    // update at 14 shows, fades out and ends.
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
}

void ScriptFadeLogic::ResetSlot(u32 slot) {
  if (slot >= kSlots) return;
  m_players[slot] = Player();
  m_dirty = true;
}
