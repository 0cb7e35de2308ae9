#include "Game/App/GameNetworkLink.h"

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Events/EventDispatcher.h"
#include "Game/App/EntityDefs.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelLoadRequest.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/UI/GameUi.h"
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

bool GameNetworkLink::IsPlayerSlotFree(u32 slot) const { return PlayerTable::IsEmpty(slot); }

void GameNetworkLink::OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) {
  CORE_LOG(LOG_INFO, "server: client %u ready as '%s'%s", clientNum, info.name, observer ? " (observer)" : "");
  // From here the client is served snapshots; its first one carries the whole replicated state.
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->StartClient(clientNum);
}

void GameNetworkLink::OnClientRemoved(u32 clientNum, u32 reason) {
  CORE_LOG(LOG_INFO, "server: client %u removed (%s)", clientNum, DisconnectReasonName(reason));
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->ResetClient(clientNum);
}

void GameNetworkLink::OnServerMessage(u32 clientNum, BitStream& stream) {
  if (!GameMessages::SV_OnMsg(clientNum, stream)) ++m_unhandled;
}

void GameNetworkLink::OnAssignedNumber(u32 clientNum) {
  m_assigned = clientNum;
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->CL_StartClient(clientNum);
  // The server's table arrives with its initial state.
  PlayerTable::Clear();
}

bool GameNetworkLink::LoadLevel(BitStream& stream, u32 levelId) {
  LevelLoadRequest request;
  if (!ReadLevelLoadRequest(request, stream) || !stream.m_allReadOk || request.mapPath.Empty()) return false;
  request.kind = LevelLoadRequest::KIND_CLIENT;
  CORE_LOG(LOG_INFO, "client: got level load message '%s', levelId: %u", request.mapPath.c_str(), levelId);
  // The level road runs from the event queue, outside the network step that received the message.
  PostLevelLoadEvent(request);
  return true;
}

void GameNetworkLink::OnClientMessage(BitStream& stream) {
  if (!GameMessages::CL_OnMsg(stream)) ++m_unhandled;
}

void GameNetworkLink::OnClosed(bool server, u32 reason) {
  if (server) {
    PlayerTable::Clear();
    return;
  }
  CL_OnBattleDisconnected(reason);
}

void GameNetworkLink::CL_OnBattleDisconnected(u32 reason) {
  m_assigned = 32;
  if (GameUi* ui = GameUi::Get()) ui->OnBattleDisconnected(reason);
  UiGameRpc::Reset();
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->CL_Reset();
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) PlayerManager::ClearPlayer(slot);
  StringView close;
  const bool present = CommandLine::GetArgValue("--close-client-app-on-disconnect", &close) ||
                       CommandLine::HasArg("--close-client-app-on-disconnect");
  if (present && !(close == StringView("0") || close == StringView("false"))) {
    CORE_LOG(LOG_INFO, "AutoTest: quit (started with RunAndClose).");
    PostQuitEvent(0);
  }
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
