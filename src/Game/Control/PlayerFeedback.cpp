/*
 * Trims the player's rumble and cue lists, and silences the pads once no rumble is left.
 */
#include "Game/Control/PlayerFeedback.h"

#include "Engine/Input/Gamepads.h"
#include "Engine/Sound/SoundSystem.h"
#include "Core/Containers/VectorFilter.h"

void GamepadFeedback::RemoveTransientRumbles() {
  u32 kept = 0;
  // Compacts in place: `kept` never passes `i`, so an entry only lands on a slot already read and
  // the order holds.
  for (u32 i = 0; i < m_rumbles.Size(); ++i)
    if (m_rumbles[i].persistent) m_rumbles[kept++] = m_rumbles[i];
  m_rumbles.Truncate(kept);
  if (m_rumbles.Empty()) StopPads();
}

void GamepadFeedback::StopPads() {
  GamepadPads* pads = GamepadPads::Get();
  if (!pads) return;
  const GamepadPads::PlayStationPad ps = pads->ActivePlayStationPad();
  if (ps.hasHandle && ps.connected && !(ps.state == 1 && ps.outputMode == 2)) pads->SendPlayStationVibration(0, 0);
  const Gamepads& input = Gamepads::Get();
  const u32 index = input.ActiveXInputIndex();
  CORE_CHECK(index < kXInputPads);
  if (input.XInputConnected(index)) pads->XInputSetVibration(index, 0, 0);
}

void DropEndedCues(Vector<i32>& cues, const SoundSystem* sound) {
  KeepIf(cues, [sound](i32 cue) {
    // The null test comes first, so a missing sound system drops every cue without being called.
    return sound && sound->IsLive(cue) && sound->State(cue) != CUE_INSTANCE_FREE &&
           sound->State(cue) != CUE_INSTANCE_STOPPED;
  });
}
