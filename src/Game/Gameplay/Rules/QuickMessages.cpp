// The battle rules' side of quick messages: the relay counts into the sender's statistics, and the
// local player of this instance gets its friends' messages without the network.
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/CarParts/Messages/QuickMessages.h"

void GameplayRules_Kep::SV_OnQuickMsg(u32 slot, u32 type, u32 flag) {
  QuickMsg::Relay(slot, type, flag, g_FrameTimer.gameTime);
}

void GameplayRules_Kep::CountQuickMsg(u32 slot, u32 type, u32 flag) {
  if (slot >= kSlots || type >= QuickMsg::kTypeCount) return;
  Rules::PlayerStats::QuickMsgUse& use = m_playerStats[slot].quickMsgUse[type];
  ++(flag ? use.hotkey : use.wheel);
}

void GameplayRules_Kep::InstallQuickMsgRelay() {
  QuickMsg::Hooks& hooks = QuickMsg::QuickMsgHooks();
  hooks.count = [](u32 slot, u32 type, u32 flag) {
    if (GameplayRules_Kep* rules = Current()) rules->CountQuickMsg(slot, type, flag);
  };
  hooks.localSlot = [] { return GameLogic::LocalPlayerSlot(); };
  QuickMsg::Install();
}
