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

class GameNetworkLink : public NetworkGameLink {
 public:
  u32 LevelSerial() const override;
  const char* BuildText() const override;
  u64 GameDataHash() const override;
  void WriteLevel(BitStream& stream) override;
  bool IsPlayerSlotFree(u32 slot) const override;
  void OnClientReady(u32 clientNum, const ClientReadyInfo& info, bool observer) override;
  void OnClientRemoved(u32 clientNum, u32 reason) override;
  void OnServerMessage(u32 clientNum, BitStream& stream) override;
  void OnAssignedNumber(u32 clientNum) override;
  bool LoadLevel(BitStream& stream, u32 levelId) override;
  void OnClientMessage(BitStream& stream) override;
  void OnClosed(bool server, u32 reason) override;
  void CL_OnBattleDisconnected(u32 reason);

  // Game messages that no handler took.
  u32 UnhandledMessages() const { return m_unhandled; }
  u32 AssignedNumber() const { return m_assigned; }

 private:
  u32 m_unhandled = 0;
  u32 m_assigned = 32;
};

// Once per game stage; a second call keeps the system it made.
void StartGameNetwork();
void StopGameNetwork();
BattleNetworkSystem* GameNetwork();
