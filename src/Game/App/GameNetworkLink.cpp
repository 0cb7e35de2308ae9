#include "Game/App/GameNetworkLink.h"

#include "Core/Base/Log.h"
#include "Game/App/EntityDefs.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Window/MainWindowHost.h"

namespace {

BattleNetworkSystem* s_network = nullptr;
GameNetworkLink* s_link = nullptr;

}  // namespace

u32 GameNetworkLink::LevelSerial() const {
  const GameAppBase* app = GameAppBase::Get();
  return app ? app->LevelCounter() : 0;
}

const char* GameNetworkLink::BuildText() const { return MainWindowHost::kVersionText; }

u64 GameNetworkLink::GameDataHash() const { return GameLogic::EntityDefsHash(); }

void GameNetworkLink::WriteLevel(BitStream& stream) { WriteLevelLoadRequest(GameLogic::CurrentRequest(), stream); }

bool GameNetworkLink::IsPlayerSlotFree(u32) const { return true; }

void GameNetworkLink::OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) {
  CORE_LOG(LOG_INFO, "server: client %u ready as '%s'%s", clientNum, info.name, observer ? " (observer)" : "");
}

void GameNetworkLink::OnClientRemoved(u32 clientNum, u32 reason) {
  CORE_LOG(LOG_INFO, "server: client %u removed (%s)", clientNum, DisconnectReasonName(reason));
}

void GameNetworkLink::OnServerMessage(u32 clientNum, BitStream& stream) {
  ++m_unhandled;
  CORE_LOG(LOG_DEBUG, "server: game message %u from client %u has no handler yet", stream.data[0], clientNum);
  stream.readOffset = stream.bitsUsed;
}

void GameNetworkLink::OnAssignedNumber(u32 clientNum) { m_assigned = clientNum; }

bool GameNetworkLink::LoadLevel(BitStream& stream, u32 levelId) {
  LevelLoadRequest request;
  if (!ReadLevelLoadRequest(request, stream) || request.mapPath.Empty()) return false;
  request.kind = LevelLoadRequest::KIND_CLIENT;
  CORE_LOG(LOG_INFO, "client: got level load message '%s', levelId: %u", request.mapPath.c_str(), levelId);
  // The level road runs from the event queue, outside the network step that received the message.
  PostLevelLoadEvent(request);
  return true;
}

void GameNetworkLink::OnClientMessage(BitStream& stream) {
  ++m_unhandled;
  CORE_LOG(LOG_DEBUG, "client: game message %u has no handler yet", stream.data[0]);
  stream.readOffset = stream.bitsUsed;
}

void GameNetworkLink::OnClosed(bool server, u32 reason) {
  if (!server) m_assigned = 32;
  CORE_LOG(LOG_INFO, "%s: network game closed (%s)", server ? "server" : "client", DisconnectReasonName(reason));
}

void StartGameNetwork() {
  if (s_network) return;
  s_link = new GameNetworkLink();
  s_network = new BattleNetworkSystem();
  s_network->SetGameLink(s_link);
  BattleNetworkSystem::Install(s_network);
}

void StopGameNetwork() {
  if (!s_network) return;
  s_network->Disconnect();
  delete s_network;
  s_network = nullptr;
  delete s_link;
  s_link = nullptr;
}

BattleNetworkSystem* GameNetwork() { return s_network; }
