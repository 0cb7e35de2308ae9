/*
 * Connects the stripe credits to the running program through one static hooks object, which
 * StripeCredit holds by pointer. Install registers it and sets the handler of the named client
 * call; Uninstall withdraws the hooks only while they are still this object.
 */
#include "Game/Gameplay/Modes/StripeCalls.h"

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"

namespace {

class ProgramHooks final : public StripeCreditHooks {
 public:
  // A replay answers true as well, so playback is treated as a client and not as the authority.
  bool IsRemoteClient() const override { return GameLogic::IsClient() || GameLogic::IsReplay(); }
  bool IsDedicatedServer() const override {
    return GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer() && GNetworkSystem->IsDedicated();
  }
  i32 LocalSlot() const override { return GameLogic::LocalPlayerSlot(); }
  // The back end's session is not part of this program yet: no profile is reached until it is.
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override {
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    // Zero is the answer when no such rules are running or the module lookup is not installed.
    if (!rules || !Rules::RulesExternal().gameplayGameModule) return 0;
    return Rules::RulesExternal().gameplayGameModule(rules->GameplayName().c_str());
  }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32 slot) const override {
    // The slot is unsigned, so one bound is enough; outside the table the name is empty, not null.
    return slot < PlayerTable::kSlots ? PlayerTable::At(slot).name.c_str() : "";
  }
  void SendToClients(const BitStream& message) override { NamedCallSend::ToClients(message, kNetNoClient, false); }
  void CombatLine(const char* text) override { CombatLog::EmitLine(COMBAT_LINE_COMBAT, text); }
};

ProgramHooks g_hooks;

}  // namespace

namespace StripeCalls {
void Install() {
  StripeCredit::SetHooks(&g_hooks);
  // The cell is found by this exact text, so the spelling must match the registered name.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("OnStipeAdded")))
    cell->handler = &StripeCredit::OnStripeAdded;
}

void Uninstall() {
  if (StripeCredit::Hooks() == &g_hooks) StripeCredit::SetHooks(nullptr);
}
}  // namespace StripeCalls
