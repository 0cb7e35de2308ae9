// The game's side of the battle network system: the level the server announces and the level a
// client is told to load go through the level road; the build and game-data identity come from the
// application. `StartGameNetwork` (the game stage) makes the process's network system with this link
// and `StopGameNetwork` closes and destroys it.
//
// A client whose connection ends (`CL_OnBattleDisconnected`) tells the UI, drops its pending UI calls,
// empties the player table and, started with "--close-client-app-on-disconnect", quits. The game
// messages (152 on) go to the game message handlers; a ready client's initial state and player belong
// to the player manager, which logs the client until it exists.
//
// Main thread only.
#pragma once
#include "Game/Network/BattleNetworkSystem.h"

class ReplayManager;
class ReplayDownloadLink;
class BitStream;

constexpr u8 kStartupEntityCheckId = 175;
constexpr u8 kStartupEntitiesRemovedId = 176;

class GameNetworkLink : public NetworkGameLink {
 public:
  u32 LevelSerial() const override;
  const char* BuildText() const override;
  u64 GameDataHash() const override;
  void WriteLevel(BitStream& stream) override;
  // The application's replay being recorded keeps what the server broadcasts.
  void OnBroadcast(const BitStream& stream, u32 reliability, bool replay) override;
  bool IsPlayerSlotFree(u32 slot) const override;
  void OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) override;
  void OnClientRemoved(u32 clientNum, u32 reason) override;
  void OnDedicatedClientLeft(u32 clientNum, u32 reason) override;
  void EndTestDrive() override;
  // The process's voice chat follows the network game.
  void ResetVoiceChat(u32 mode, bool hostVoice) override;
  void StartVoiceChat(u32 clientNum) override;
  void OnVoiceState(u32 clientNum, BitStream& body) override;
  void OnServerMessage(u32 clientNum, BitStream& stream) override;
  void OnAssignedNumber(u32 clientNum) override;
  bool LoadLevel(BitStream& stream, u32 levelId) override;
  void OnClientMessage(BitStream& stream) override;
  void OnClosed(bool server, u32 reason) override;
  // A LAN server's description at each query: the level's gameplay and the active players.
  void CompleteLanInfo(Dict& info) const override;
  // A LAN client's profile (design and look) into its ready message.
  void FillReadyInfo(ClientReadyInfo& info) const override;
  void CL_OnBattleDisconnected(u32 reason);
  // Server: the initial state a ready client gets ahead of its first snapshot: the level entities'
  // hash (175), the level entities removed since the level started (176) and every slot's player
  // record (152). The rules' list records (178) come with the rules' lists. A target of 32 or more is
  // a replay being recorded (`replays`, or the application's): it gets the player records only.
  void SendInitialState(u32 clientNum, ReplayManager* replays = nullptr);

  // Game messages that no handler took.
  u32 UnhandledMessages() const { return m_unhandled; }
  u32 AssignedNumber() const { return m_assigned; }

 private:
  u32 m_unhandled = 0;
  u32 m_assigned = 32;
};

// The client's handlers of the initial state (175, 176), of the player messages (152-155) and of the
// replay download (195, both sides); the game stage installs them.
void InstallInitialStateHandlers();
// A client's request for a replay chunk (195): only in a custom game or brawl, and only from a user
// the rules list as an allowed replay receiver (found by his observer record or his slot). A running
// recording stops first. `replays` null: the application's.
void SV_OnReplayChunkRequest(u32 clientNum, BitStream& stream, ReplayManager* replays);
// A chunk of the replay this client downloads, read by the replay manager; without one it is dropped.
// The stream is positioned after the id.
void CL_OnReplayChunk(BitStream& stream, ReplayManager* replays);
// How the replay manager reaches the battle connection.
ReplayDownloadLink* BattleReplayLink();
// What the player manager asks of the game: the rules' team layout, the script's "SV_OnAddPlayer",
// the partner publisher's bot names. The game stage installs them.
void InstallPlayerManagerServices();

// Once per game stage; a second call keeps the system it made.
void StartGameNetwork();
void StopGameNetwork();
BattleNetworkSystem* GameNetwork();
