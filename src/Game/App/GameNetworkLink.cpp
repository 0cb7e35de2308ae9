/*
 * Connects the battle network to the game. BattleNetworkSystem calls the link object on connection
 * events, and the link turns them into changes to the player table, the observers, the snapshots,
 * the control transport, voice chat and the replay. On the server a joining client goes from
 * OnClientReady through SendInitialState to a player slot or an observer record, and
 * OnClientRemoved undoes this. On the client OnAssignedNumber prepares the local state, LoadLevel
 * queues the level, and the startup handlers check the world against the server's.
 * StartGameNetwork builds and wires all of it, and StopGameNetwork must run while those objects
 * still exist.
 */
#include "Game/App/GameNetworkLink.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Game/Cinematics/CinematicMessages.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Gameplay/Rules/PlayerViews.h"

#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Events/EventDispatcher.h"
#include "Game/App/BattleRun.h"
#include "Game/Gameplay/Script/CarSpawnMessages.h"
#include "Game/App/EntityDefs.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Core/Time/Clock.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Players/DSServices.h"
#include "Game/Editor/Designs/PlayerNetStats.h"
#include "Game/Durnvale/VoiceChat.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Players/PlayerSyncCalls.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"
#include "Game/App/MapLoaderSteps.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/Publisher.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Control/CarControlFrame.h"
#include "Game/Control/ScriptFadeLogic.h"
#include "Game/Network/ControlTransport.h"
#include "Game/App/ReplayManager.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/ClientPlatform.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Core/Script/ScriptSystem.h"
#include "Net/StatsdClient.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Network/EntityNotifications.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/Observers.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Network/UiGameRpc.h"
#include "Game/UI/GameUi.h"
#include "Game/Window/MainWindowHost.h"
#include "Game/Weapons/PlayerInfoRecord.h"

namespace {

// All three are created by StartGameNetwork and deleted by StopGameNetwork, and are null outside
// that span. s_network also serves as the "started" flag: both functions test it to make a
// repeated call harmless.
BattleNetworkSystem* s_network = nullptr;
GameNetworkLink* s_link = nullptr;
ControlTransport* s_controls = nullptr;

}  // namespace

u32 GameNetworkLink::LevelSerial() const {
  const GameAppBase* app = GameAppBase::Get();
  return app ? app->LevelCounter() : 0;
}

const char* GameNetworkLink::BuildText() const { return MainWindowHost::kVersionText; }

u64 GameNetworkLink::GameDataHash() const { return GameLogic::EntityDefsHash(); }

// An empty gameplay name is passed as a null pointer, so the writer can tell "none given" from a
// real name.
void GameNetworkLink::CompleteLanInfo(Dict& info) const {
  const LevelLoadRequest& request = GameLogic::CurrentRequest();
  PlayerSyncCalls::WriteBattleInfo(info, request.mapPath.c_str(),
                                   request.gameplay.Empty() ? nullptr : request.gameplay.c_str());
}

// The counterpart of LoadLevel, which reads the same request on the client; a change to the
// written fields has to be made in the reader as well.
void GameNetworkLink::WriteLevel(BitStream& stream) { WriteLevelLoadRequest(GameLogic::CurrentRequest(), stream); }

bool GameNetworkLink::IsPlayerSlotFree(u32 slot) const { return PlayerTable::IsEmpty(slot); }

// Without an application or a replay manager the broadcast is simply not recorded.
void GameNetworkLink::OnBroadcast(const BitStream& stream, u32 reliability, bool replay) {
  const GameAppBase* app = GameAppBase::Get();
  if (ReplayManager* replays = app ? app->Replays() : nullptr) replays->RecordBroadcast(stream, reliability, replay);
}

namespace game_network_link {
// Our own battle system answers for itself only while it is also the installed global one.
// Otherwise the session type of the global system decides, and with no system at all the result is
// LAN_LOCATOR, so callers take the LAN paths by default.
NetworkMode Mode() {
  const BattleNetworkSystem* battle = GameNetwork();
  if (battle && static_cast<const NetworkSystem*>(battle) == GNetworkSystem) return battle->GetMode();
  return GNetworkSystem && GNetworkSystem->SessionType() == kNetSessionBattleServer ? DEDICATED_SERVER : LAN_LOCATOR;
}
i32 RulesTeamLayout() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->GetTeamLayout() : 3;
}
// Does nothing until both the event object and the script system exist, so a player added before
// the scripts are up raises no SV_OnAddPlayer. The script receives the zero-based slot as a number
// in playerIdx.
void ScriptAddPlayer(u32 slot) {
  GameEvents* events = GameEvents::Get();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  const ScriptTable params = ScriptTable::CreateTable(scripts->State());
  params.SetNumber("playerIdx", static_cast<double>(slot));
  events->CallEvent("SV_OnAddPlayer", params);
}
bool PartnerPublisher() { return GetPublisherId() == PUBLISHER_QUORRIN; }
}  // namespace game_network_link

// Only LAN joins carry the profile and user fields, because OnClientReady reads them back only
// outside dedicated mode; on a dedicated server the slot's reservation supplies the name and user
// id instead. Without a service or a user the record passed on is null.
void GameNetworkLink::FillReadyInfo(ClientReadyInfo& info) const {
  if (game_network_link::Mode() != LAN_LOCATOR) return;
  PlayerManager::WriteLocalProfile(info.players);
  DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
  const KepUserObject* user = service ? service->GetKepUser() : nullptr;
  WriteJoinUserFields(info.players, GetClientPlatform(), user ? user->UserRecord() : nullptr);
}

// Fills the hooks through which PlayerManager and the rules reach the rest of the game without
// depending on it. The unary plus turns each captureless lambda into a plain function pointer. The
// hooks look up their services at call time, so they may be installed before a user is signed in.
void InstallPlayerManagerServices() {
  PlayerManager::Services& s = PlayerManager::Hooks();
  s.teamLayout = &game_network_link::RulesTeamLayout;
  s.scriptAddPlayer = &game_network_link::ScriptAddPlayer;
  s.partnerPublisher = &game_network_link::PartnerPublisher;
  s.clientPlatform = +[] { return static_cast<i32>(GetClientPlatform()); };
  s.slotCleared = +[](u32 slot) {
    if (ScriptFadeLogic* fades = ScriptFadeLogic::Get()) fades->ResetSlot(slot);
    // The stripe list has its own slot count, so the slot is checked against that one and not
    // against the player table's.
    if (slot < StripeList::kSlots) StripeList::ResetPlayer(slot);
  };
  // The rules have no reconnect allowance yet: a leaving player's slot is released.
  s.allowsReconnect = nullptr;
  // This hook and the three Dict, appearance and adventure hooks below return false when the
  // service, the user or the wanted data is absent; the output is then not to be relied on.
  s.localDesign = +[](CarDesign& out) {
    DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
    const UserBlueprintsObject* blueprints = service ? service->GetUserBlueprints() : nullptr;
    return blueprints && blueprints->GetActiveCarDesign(out);
  };
  s.localAppearance = +[](PlayerAppearance& out) {
    DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
    const KepUserObject* user = service ? service->GetKepUser() : nullptr;
    return user && user->GetAppearance(out);
  };
  s.localQuests = +[](Dict& out) {
    DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
    const KepUserObject* user = service ? service->GetKepUser() : nullptr;
    return user && user->GetQuestLists(out);
  };
  s.localAdventure = +[](AdventureProgress& out) {
    DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
    const KepUserObject* user = service ? service->GetKepUser() : nullptr;
    const Dict* record = user ? user->UserRecord() : nullptr;
    const DictValue* adventure = record ? record->Find(SharedStringKey("adventure")) : nullptr;
    return adventure && ReadAdventureProgress(*adventure, out);
  };
  // Unlike its neighbours this hook reports nothing: with no user record the slot keeps the reward
  // state it had. The current time is handed over so the record is read relative to now.
  s.localRewardState = +[](PlayerTable::Record& slot) {
    DurnvaleVesnorService* service = DurnvaleVesnorService::Get();
    const KepUserObject* user = service ? service->GetKepUser() : nullptr;
    const Dict* record = user ? user->UserRecord() : nullptr;
    if (record) ReadUserRewardState(*record, GetUnixTimeMs(), slot);
  };
  // The rules read a player's mission, premium and reward-limit use from his slot.
  if (!Rules::RulesExternal().playerRewardInfo)
    Rules::RulesExternal().playerRewardInfo = +[](u32 slot, Rules::PlayerRewardInfo* out) {
      // A slot outside the table yields false and leaves the output untouched.
      if (slot >= PlayerTable::kSlots) return false;
      const PlayerTable::Record& r = PlayerTable::At(slot);
      out->premium = r.premium;
      out->mission = r.mission;
      // The two limits are separate constants of two modules; stopping at the smaller keeps both
      // arrays in bounds if one of them grows. With 3 kinds on one side and 5 on the other,
      // indices 0 to 2 would be copied.
      for (u32 k = 0; k < PlayerTable::kRewardKinds && k < Rules::kResourceKinds; ++k) out->earned[k] = r.rewarded[k];
      return true;
    };
  // Set on every install, whereas playerRewardInfo above keeps a function that was put there
  // earlier.
  Rules::RulesExternal().isObserver = +[](u32 slot) { return Observers::Find(slot) != nullptr; };
  // A spectator's HUD timer is the viewed player's.
  Rules::RulesExternal().observedPlayer = +[] { return static_cast<i32>(GameLogic::GetViewedPlayerSlot()); };
}

// Decides what a client that finished loading becomes. The initial state and snapshots start
// first, then the slot's state is examined: a slot held for another user ends in a disconnect, an
// untaken slot with an observer flag or reservation gives an observer, an active slot is refused,
// and the rest enter the game as players. A client number outside the table is ignored.
void GameNetworkLink::OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) {
  CORE_LOG(LOG_INFO, "server: client %u ready as '%s'%s", clientNum, info.name, observer ? " (observer)" : "");
  if (clientNum >= PlayerTable::kSlots) return;
  SendInitialState(clientNum);
  // From here the client is served snapshots; its first one carries the whole replicated state.
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->StartClient(clientNum);
  NetworkSystem* net = GNetworkSystem;
  PlayerTable::Record& r = PlayerTable::At(clientNum);
  // Read before anything is written to the slot, since the owner check and the observer choice
  // both depend on how the slot stood on arrival.
  const bool taken = r.state != PlayerTable::PLAYER_EMPTY;
  if (taken && r.uid != info.userId) {
    // Admission gives a reserved slot only to its own user: another one cannot play it.
    CORE_LOG(LOG_ERROR, "server: client %u (uid %llu) is not the user of slot %u (uid %llu); disconnected", clientNum,
             static_cast<unsigned long long>(info.userId), clientNum, static_cast<unsigned long long>(r.uid));
    if (net) net->DisconnectClient(clientNum, NETWORK_FAIL);
    return;
  }
  const i32 ping = net ? net->GetPing(clientNum) : 0;
  const i32 mtu = net ? net->GetMtu(clientNum) : 0;
  const Observers::Reservation* watching = Observers::FindReservation(info.userId);
  // A held slot wins over the observer flag: a user with a player reservation plays even when he
  // arrived flagged as an observer. A watching reservation, in turn, makes an observer of a client
  // that did not ask to be one.
  if (!taken && (observer || watching)) {
    // Observers keep no player slot.
    Observers::Record record;
    record.clientNum = i32(clientNum);
    if (watching) {
      record.value = watching->value;
      record.reference = watching->reference;
    }
    record.name = info.name;
    record.uid = info.userId;
    record.platform = info.platform;
    if (!Observers::Add(record)) {
      CORE_LOG(LOG_ERROR, "server: client %u is an observer already; disconnected", clientNum);
      if (net) net->DisconnectClient(clientNum, NETWORK_FAIL);
      return;
    }
    CORE_LOG(LOG_INFO, "Client %d (%s, %llu) joined the game as observer. ping %d, MTU %d", int(clientNum), info.name,
             static_cast<unsigned long long>(info.userId), ping, mtu);
    // The rules get the index of the newest record, which relies on Observers::Add appending at
    // the end: with two observers before, the new one is index 2.
    if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->SV_OnObserverJoined(Observers::Count() - 1);
    return;
  }
  // Reached when the user id matches but the slot is already playing, that is, a second join by
  // the same user. The check stands before the writes below, so the running player's record is not
  // altered.
  if (r.state == PlayerTable::PLAYER_ACTIVE) {
    CORE_LOG(LOG_ERROR, "server: client %u joins slot %u, which is in the game already; disconnected", clientNum,
             clientNum);
    if (net) net->DisconnectClient(clientNum, NETWORK_FAIL);
    return;
  }
  r.bot = false;
  r.platform = info.platform;
  if (game_network_link::Mode() == DEDICATED_SERVER) {
    // On a dedicated server the reservation has already put the name into the slot, so an empty
    // name means nobody reserved it.
    if (r.name.Empty()) {
      CORE_LOG(LOG_ERROR, "server: client %u joins a slot with no reservation; disconnected", clientNum);
      if (net) net->DisconnectClient(clientNum, NETWORK_FAIL);
      return;
    }
  } else {
    String name;
    // The unique name is made first and cut to kNameChars afterwards; the cut counts characters,
    // not bytes, so a multi-byte character is not split.
    PlayerManager::MakeUniquePlayerName(name, clientNum, info.name);
    r.uid = info.userId;
    r.name = PlayerManager::CutToCharacters(StringView(name.c_str(), name.Length()), PlayerManager::kNameChars);
    // A LAN client brings its design, look, platform and clan name along.
    PlayerManager::ReadProfile(clientNum, info.players);
    ReadJoinUserFields(clientNum, info.players);
  }
  // The slot's identity and profile must be complete by now. The log line after this call reads
  // the team from the same record, and the activation is dispatched only once the player has
  // entered.
  PlayerManager::SV_PlayerEnterGame(clientNum, true);
  CORE_LOG(LOG_INFO, "Client %d (%s, %llu) joined the game as player. team %d. ping %d, MTU %d", int(clientNum),
           r.name.c_str(), static_cast<unsigned long long>(r.uid), r.relationshipGroup, ping, mtu);
  PlayerManager::DispatchPlayerActivated(clientNum);
}

// Has two uses, told apart by the client number. A number inside the player table sends the
// startup messages to that client. A number outside it writes the player records into a replay,
// taken from the argument or else from the application, and only while that replay is recording.
void GameNetworkLink::SendInitialState(u32 clientNum, ReplayManager* replays) {
  if (clientNum >= PlayerTable::kSlots) {
    // A replay started on the server: the player records go into it; the level's own entity checks
    // belong to a live client only.
    const GameAppBase* app = GameAppBase::Get();
    if (!replays) replays = app ? app->Replays() : nullptr;
    if (!replays || replays->GetState() != ReplayManager::STATE_RECORDING) return;
    u32 total = 0, largest = 0;
    BitStream player;
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
      PlayerManager::WritePlayerMessage(slot, player);
      replays->RecordPersistentMessage(player);
      total += player.BytesUsed();
      if (player.BytesUsed() > largest) largest = player.BytesUsed();
    }
    CORE_LOG(LOG_INFO, "server: send init message to client %d (total size %d bytes, maxChunck %d bytes)",
             int(clientNum), int(total), int(largest));
    return;
  }
  NetworkSystem* net = GNetworkSystem;
  if (!net) return;
  u32 total = 0, largest = 0;
  // Sends reliably and in order, and keeps the total and the largest message for the closing log
  // line. Messages of 10, 40 and 25 bytes would be logged as total 75, largest 40.
  const auto send = [&](const BitStream& m) {
    net->SendToClient(clientNum, m, 0, kNetReliableOrdered);
    total += m.BytesUsed();
    if (m.BytesUsed() > largest) largest = m.BytesUsed();
  };
  // The hash goes out ahead of the removals, and delivery is ordered, so the client compares its
  // level entities before it takes any of them away.
  BitStream check;
  check.WriteU8(kStartupEntityCheckId);
  check.Write64(GameLogic::LevelEntityHash());
  send(check);
  BitStream removed;
  const Vector<u32>& ids = EntityList::RemovedLevelIds();
  // The layout is id byte, 32-bit count, then one compact index per entity;
  // OnStartupEntitiesRemoved reads exactly this order. An empty list is still sent, with a count
  // of 0.
  removed.WriteU8(kStartupEntitiesRemovedId);
  removed.WriteUInt32(ids.Size());
  for (u32 id : ids) removed.WriteCompactIndex(i32(id));
  send(removed);
  // Every slot's record, used or not: the client's table starts from the server's.
  BitStream player;
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    PlayerManager::WritePlayerMessage(slot, player);
    send(player);
  }
  // The players who left before this client came, one message 178 each.
  const PlayerInfoList& left = LeftPlayerInfos();
  for (u32 i = 0; i < left.Records().Size(); ++i) {
    BitStream record;
    left.WriteMessage(i, record);
    send(record);
  }
  CORE_LOG(LOG_INFO, "server: send init message to client %d (total size %d bytes, maxChunck %d bytes)",
           int(clientNum), int(total), int(largest));
}

namespace {
// The id byte has been consumed by the dispatcher, so only the 64-bit hash is left to read. A
// truncated message is ignored, while a differing hash is logged as fatal, because the two sides
// then disagree about the level's own entities.
void OnStartupEntityCheck(BitStream& stream) {
  const u64 expected = stream.Read64Value();
  if (!stream.m_lastReadOK) return;
  const u64 actual = GameLogic::LevelEntityHash();
  if (expected != actual) {
    // A 64-bit value needs at most 16 hexadecimal digits plus the terminator, which fits in 24
    // bytes.
    char a[24], b[24];
    std::snprintf(a, sizeof(a), "%llx", static_cast<unsigned long long>(expected));
    std::snprintf(b, sizeof(b), "%llx", static_cast<unsigned long long>(actual));
    CORE_LOG(LOG_FATAL, "client: StartupNetEntity mismatch. expect hash %s, actual %s", a, b);
  }
}

void OnStartupEntitiesRemoved(BitStream& stream) {
  // The product below is formed in 64 bits on purpose. In 32 bits a count of 252645136 times 17
  // would wrap to 16 and pass the test. As it stands, 3 ids need 51 bits, so a message with 50
  // bits left is refused.
  const u32 count = stream.ReadUInt32Value();
  // Each id takes at least 17 bits: a count the message cannot hold is refused before anything goes.
  if (!stream.m_lastReadOK || u64(count) * 17 > stream.BitsLeftToRead()) {
    CORE_LOG(LOG_ERROR, "client: startup entities removed: %u ids do not fit the message; refused", count);
    // Moves the read position to the end, so the refused remainder counts as consumed.
    stream.readOffset = stream.bitsUsed;
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 id = u32(stream.ReadCompactIndex());
    if (!stream.m_lastReadOK) return;
    // kNoNetworkId is filtered out before the lookup. An id that is unknown or already removed is
    // logged and skipped, and the ids after it are still handled.
    EngineEntity* e = id == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(id);
    if (!e || e->IsRemoved()) {
      CORE_LOG(LOG_ERROR, "client: trying to remove startup network entity %d but it doesn't exist", int(id));
      continue;
    }
    EntityNotification::RemoveOnServerOrder(*e);
  }
}
}  // namespace

namespace {
// The replay download's messages go over the battle connection, reliable and ordered.
struct ReplayLink final : ReplayDownloadLink {
  // With no active network the message is dropped without notice to the caller; the same holds for
  // SendToClient.
  void SendToServer(const BitStream& message) override {
    if (GNetworkSystem && GNetworkSystem->IsActive()) GNetworkSystem->SendToServer(message, 0, kNetReliableOrdered);
  }
  void SendToClient(u32 clientSlot, const BitStream& message) override {
    if (GNetworkSystem && GNetworkSystem->IsActive())
      GNetworkSystem->SendToClient(clientSlot, message, 0, kNetReliableOrdered);
  }
};
ReplayLink s_replayLink;

// May return null, so callers have to check it.
ReplayManager* AppReplays() {
  GameAppBase* app = GameAppBase::Get();
  return app ? app->Replays() : nullptr;
}

}  // namespace

// The optional manager lets a caller supply its own; the registered handler passes null and gets
// the application's.
void CL_OnReplayChunk(BitStream& stream, ReplayManager* replays) {
  if (!replays) replays = AppReplays();
  if (replays) {
    // The manager reads the message from its id.
    stream.readOffset -= 8;
    replays->DownloadChunkReceive(stream);
  }
  // The message is marked as fully read whether or not a manager took it, so no leftover bits
  // remain.
  stream.readOffset = stream.bitsUsed;
}

ReplayDownloadLink* BattleReplayLink() { return &s_replayLink; }

// Serves one chunk of the replay. The request must be readable, the rules must be of custom game
// kind 1 or 2, and the sender's user id must be listed as an allowed receiver; otherwise nothing
// is sent.
void SV_OnReplayChunkRequest(u32 clientNum, BitStream& stream, ReplayManager* replays) {
  const u32 chunk = stream.ReadUInt32Value();
  if (!stream.m_lastReadOK) return;
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || (rules->customGameKind != 1 && rules->customGameKind != 2)) return;
  u64 uid = 0;
  // Observers are looked up first because they keep no player slot: the table entry under their
  // client number does not describe them.
  if (const Observers::Record* observer = Observers::Find(clientNum))
    uid = observer->uid;
  else if (clientNum < PlayerTable::kSlots)
    uid = PlayerTable::At(clientNum).uid;
  const GameplayRules_Kep::ReplayReceiver* receiver = rules->FindReplayReceiver(uid);
  if (!receiver || !receiver->allowed) {
    CORE_LOG(LOG_WARNING, "server: client %u may not download the replay; chunk %u refused", clientNum, chunk);
    return;
  }
  if (!replays) replays = AppReplays();
  if (!replays) return;
  // A replay still being recorded is closed before chunks are handed out. This comes after the
  // permission check, so a refused request leaves the recording running.
  if (replays->GetState() == ReplayManager::STATE_RECORDING) replays->StopRecording(true);
  replays->SendReplayChunk(clientNum, chunk);
}

// The replay message id is registered in both directions: on the server it is a request for a
// chunk, on the client it is the chunk itself.
void InstallInitialStateHandlers() {
  GameMessages::SetClientHandler(kStartupEntityCheckId, OnStartupEntityCheck);
  GameMessages::SetClientHandler(kStartupEntitiesRemovedId, OnStartupEntitiesRemoved);
  GameMessages::SetClientHandler(kReplayChunkMessageId, [](BitStream& s) { CL_OnReplayChunk(s, nullptr); });
  GameMessages::SetServerHandler(kReplayChunkMessageId,
                                 [](u32 clientNum, BitStream& s) { SV_OnReplayChunkRequest(clientNum, s, nullptr); });
  PlayerManager::InstallClientHandlers();
}

// Clears what is kept per client number before the number can be reused, then deals with the role
// the client had. The resets before the observer test apply to observers and players alike.
void GameNetworkLink::OnClientRemoved(u32 clientNum, u32 reason) {
  CORE_LOG(LOG_INFO, "server: client %u removed (%s)", clientNum, DisconnectReasonName(reason));
  if (clientNum >= PlayerTable::kSlots) return;
  CORE_LOG(LOG_INFO, "Client %d left the game.", int(clientNum));
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->ResetClient(clientNum);
  // The control histories go with the snapshot record: the next client of this number counts from 1.
  if (ControlTransport* controls = ControlTransport::Current()) controls->ResetClient(clientNum);
  PlayerNetStats::ResetSlot(clientNum);
  UiGameRpc::SV_ForgetClient(clientNum);
  // An observer has no slot to release, so the player table is left alone once a record was
  // removed.
  if (Observers::Remove(clientNum)) return;
  const PlayerTable::Record& r = PlayerTable::At(clientNum);
  const NetworkMode mode = game_network_link::Mode();
  if (r.state == PlayerTable::PLAYER_RESERVED) {
    // A client that leaves before entering the game loses its reservation on a LAN only; on a
    // dedicated server the reservation stays, so the same user can still come back to it.
    if (mode == LAN_LOCATOR) PlayerManager::SV_ResetPlayerReservation(clientNum);
  } else if (r.state == PlayerTable::PLAYER_ACTIVE) {
    const PlayerManager::Services& hooks = PlayerManager::Hooks();
    // A slot is kept for a return only off the LAN, with rules present, for a human player, and
    // when the hook exists and agrees. With the hook null the result is false.
    const bool canReconnect = mode != LAN_LOCATOR && GameplayRules_Kep::Current() && !r.bot &&
                              hooks.allowsReconnect && hooks.allowsReconnect(clientNum, reason);
    PlayerManager::PlayerLeaveGame(clientNum, reason, canReconnect);
  }
}

void GameNetworkLink::OnDedicatedClientLeft(u32 clientNum, u32 reason) {
  if (DSServices* services = DSServices::Get()) services->OnClientLeft(clientNum, reason);
}

void GameNetworkLink::EndTestDrive() {
  if (CarEditor* editor = CarEditor::Active(); editor && editor->Mode() == EDITOR_TEST_DRIVE) editor->EndTestDrive();
}

// Shuts voice down in every case, so a change of mode starts from nothing; only the server mode
// sets it up again. A host who speaks himself takes channel 0.
void GameNetworkLink::ResetVoiceChat(u32 mode, bool hostVoice) {
  VoiceChat& voice = VoiceChat::Get();
  voice.Shutdown();
  if (mode != kVoiceServer) return;
  voice.BecomeVoiceServer();
  if (hostVoice) voice.SetLocalChannel(0);
}

void GameNetworkLink::StartVoiceChat(u32 clientNum) {
  VoiceChat& voice = VoiceChat::Get();
  // -1 means no channel yet. A channel chosen earlier, such as the host's 0, is kept.
  if (voice.LocalChannel() == -1) voice.SetLocalChannel(i32(clientNum));
}

void GameNetworkLink::OnVoiceState(u32 clientNum, BitStream& body) { VoiceChat::Get().OnEnabledMessage(body, i32(clientNum)); }

void GameNetworkLink::OnServerMessage(u32 clientNum, BitStream& stream) {
  // Messages no handler accepts are counted and not treated as an error; OnClientMessage adds to
  // the same counter.
  if (!GameMessages::SV_OnMsg(clientNum, stream)) ++m_unhandled;
}

// Runs when the server has given this client its number, ahead of the initial state. Everything
// left from an earlier connection is reset here, so it must not run after the server's player
// records were read.
void GameNetworkLink::OnAssignedNumber(u32 clientNum) {
  m_assigned = clientNum;
  // The client plays the slot of its number: its input commands steer that slot's controllers.
  if (clientNum < PlayerTable::kSlots) GameLogic::SetClientLocalPlayerSlot(i32(clientNum));
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->CL_StartClient(clientNum);
  // A new server knows none of the control states an earlier connection based on.
  if (ControlTransport* controls = ControlTransport::Current()) controls->CL_Reset();
  // The server's table arrives with its initial state.
  PlayerTable::Clear();
}

// Returns false for an unreadable request or one without a map path, and nothing is queued then.
bool GameNetworkLink::LoadLevel(BitStream& stream, u32 levelId) {
  LevelLoadRequest request;
  if (!ReadLevelLoadRequest(request, stream) || !stream.m_allReadOk || request.mapPath.Empty()) return false;
  // Overrides whatever kind the message carried: on this side the level is loaded as a client.
  request.kind = LevelLoadRequest::KIND_CLIENT;
  CORE_LOG(LOG_INFO, "client: got level load message '%s', levelId: %u", request.mapPath.c_str(), levelId);
  // The level road runs from the event queue, outside the network step that received the message.
  PostLevelLoadEvent(request);
  return true;
}

void GameNetworkLink::OnClientMessage(BitStream& stream) {
  if (!GameMessages::CL_OnMsg(stream)) ++m_unhandled;
}

// A closing server empties its tables here; a client takes the longer way through
// CL_OnBattleDisconnected.
void GameNetworkLink::OnClosed(bool server, u32 reason) {
  if (server) {
    for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) PlayerManager::ClearPlayer(slot);
    // The players' markers end with the game that placed them.
    if (CustomHudMarkers* markers = CustomHudMarkers::Get()) markers->Reset();
    Observers::Clear();
    PlayerNetStats::ResetAll();
    if (ControlTransport* controls = ControlTransport::Current()) controls->ResetAll();
    return;
  }
  CL_OnBattleDisconnected(reason);
}

// Returns the client to its unconnected state, then reports the loss. The figures for a battle run
// are taken first because the resets further down would erase them.
void GameNetworkLink::CL_OnBattleDisconnected(u32 reason) {
  // A battle-run client's figures, before the snapshot record is emptied.
  BattleRun::OnClientDisconnected(reason);
  m_assigned = 32;
  // The disconnect can be reported while the game logic is not initialised, so the local slot is
  // withdrawn only when it is.
  if (GameLogic::IsInitialised()) GameLogic::SetClientLocalPlayerSlot(-1);
  if (GameUi* ui = GameUi::Get()) ui->OnBattleDisconnected(reason);
  UiGameRpc::OnConnectionLost();
  if (SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->CL_Reset();
  if (ControlTransport* controls = ControlTransport::Current()) controls->CL_Reset();
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) PlayerManager::ClearPlayer(slot);
  StringView close;
  // The switch may come with or without a value, so both forms are looked up. Alone, or with a
  // value such as "1", it quits the application; "0" and "false" turn it off.
  const bool present = CommandLine::GetArgValue("--close-client-app-on-disconnect", &close) ||
                       CommandLine::HasArg("--close-client-app-on-disconnect");
  if (present && !(close == StringView("0") || close == StringView("false"))) {
    CORE_LOG(LOG_INFO, "AutoTest: quit (started with RunAndClose).");
    PostQuitEvent(0);
  }
  // A refused connection to a farm's server is the back end's analytics event; the user's rich
  // presence is the services' own once they carry its object.
  DurnvaleVesnorService* services = DurnvaleVesnorService::Get();
  if (services && game_network_link::Mode() == DEDICATED_SERVER && reason == CLIENT_COULD_NOT_CONNECT) {
    const BattleNetworkSystem* battle = GameNetwork();
    Dict event;
    event.SetInt64(SharedStringKey("gsid"), battle ? i64(battle->GetGameServerId()) : 0);
    event.SetString(SharedStringKey("dcReason"), DisconnectReasonName(reason));
    services->SendAnalyticsEvent("player_battle_connect_error", event);
  }
  // Counted for every client disconnect with its reason as the label, unlike the analytics event
  // above, which needs a failed connection in dedicated mode.
  StatsdClient::NamedCounter(1u, "net.disconnects_total,reason={}", DisconnectReasonName(reason), 1);
}

// The link is attached before the network is installed globally, so the system is not visible to
// others without its callbacks. A second call while running returns at once and registers nothing
// twice.
void StartGameNetwork() {
  if (s_network) return;
  s_link = new GameNetworkLink();
  s_network = new BattleNetworkSystem();
  s_network->SetGameLink(s_link);
  BattleNetworkSystem::Install(s_network);
  InstallInitialStateHandlers();
  InstallPlayerManagerServices();
  PlayerSyncCalls::Install();
  CarSpawnMessages::Install();
  CinematicMessages::Install();
  // The clients' control states and commands reach the players' car controllers.
  s_controls = new ControlTransport();
  ControlTransport::SetCurrent(s_controls);
  ControlTransport::InstallHandlers();
  CarControlFrame::InstallPayload();
  // Hands out the address of the slot's own control state, so a writer changes the character
  // directly and not a copy.
  CarControlFrame::SetCharacterControls([](u32 slot) { return &DvCharacterController::ForSlot(slot).controlState; });
  GameScript::InstallSoundEffectMessages();
  // A player command goes to the slot's character when it walks, else to its car.
  GameMessages::SetPlayerCommandHandler(&PlayerCommandHandler);
  GameMessages::SetClientNameSource(
      [](u32 clientNum) { return clientNum < PlayerTable::kSlots ? PlayerTable::At(clientNum).name.c_str() : ""; });
}

// Disconnects while the link and the control transport are still alive, since link callbacks such
// as OnClosed use both. The transport's handlers and its current pointer are withdrawn before it
// is deleted, so nothing can reach it afterwards.
void StopGameNetwork() {
  if (!s_network) return;
  s_network->Disconnect();
  delete s_network;
  s_network = nullptr;
  delete s_link;
  s_link = nullptr;
  ControlTransport::RemoveHandlers();
  ControlTransport::SetCurrent(nullptr);
  delete s_controls;
  s_controls = nullptr;
}

// Null before StartGameNetwork and after StopGameNetwork; callers do not own the result.
BattleNetworkSystem* GameNetwork() { return s_network; }
