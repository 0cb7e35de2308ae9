#include "Game/Players/PlayerTable.h"

#include "Core/Base/Assert.h"

namespace {
PlayerTable::Record s_records[PlayerTable::kSlots];
PlayerManager::GamepadFlagListener s_gamepadListener = nullptr;
PlayerManager::PlayerEvents s_events;
}  // namespace

PlayerTable::Record& PlayerTable::At(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return s_records[slot];
}

bool PlayerTable::IsEmpty(u32 slot) { return At(slot).state == PLAYER_EMPTY; }

void PlayerTable::Clear() {
  for (Record& r : s_records) r = Record{};
}

void PlayerManager::EnterLocalPlayer(u32 slot) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  // A level started again over the same local game finds its player in the game already.
  if (r.state == PlayerTable::PLAYER_ACTIVE) return;
  r.bot = false;
  if (Hooks().clientPlatform) r.platform = Hooks().clientPlatform();
  // The local user's own quests: this process is the battle's authority and his client at once.
  r.quests = Dict();
  if (Hooks().localQuests) Hooks().localQuests(r.quests);
  r.adventure = AdventureProgress();
  if (Hooks().localAdventure) Hooks().localAdventure(r.adventure);
  if (Hooks().localRewardState) Hooks().localRewardState(r);
  SV_PlayerEnterGame(slot, false);
}

void PlayerManager::ClearPlayer(u32 slot) {
  if (Hooks().slotCleared) Hooks().slotCleared(slot);
  PlayerTable::At(slot) = PlayerTable::Record{};
}

PlayerManager::PlayerEvents& PlayerManager::Events() { return s_events; }

void PlayerManager::EnterGame(u32 slot) { SV_PlayerEnterGame(slot, true); }

void PlayerManager::ReleasePlayer(u32 slot) {
  if (PlayerTable::At(slot).state == PlayerTable::PLAYER_EMPTY) return;
  if (s_events.released) s_events.released(slot);
  ClearPlayer(slot);
}

void PlayerManager::SetGamepadFlagListener(GamepadFlagListener listener) { s_gamepadListener = listener; }

bool PlayerManager::SetUsesGamepad(u32 slot, bool usesGamepad) {
  PlayerTable::Record& r = PlayerTable::At(slot);
  if (r.usesGamepad == usesGamepad) return false;
  r.usesGamepad = usesGamepad;
  if (s_gamepadListener) s_gamepadListener(slot, usesGamepad);
  return true;
}
