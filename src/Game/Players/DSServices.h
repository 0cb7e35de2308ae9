// The dedicated-server services as the level road reaches them: the first-level flag (cleared once the
// first level has loaded), the game session id, the public address the clients connect to, and the game
// parameters of the level being played. Only a dedicated server installs them. Main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

class DSServices {
 public:
  virtual ~DSServices() = default;

  bool FirstLevel() const { return m_firstLevel; }
  void ClearFirstLevel() { m_firstLevel = false; }
  // 0 when the farm gave none.
  u64 GameSessionId() const { return m_gameSessionId; }
  void SetGameSessionId(u64 id) { m_gameSessionId = id; }
  // The farm's id of this game server; 0 when it gave none.
  u64 GameServerId() const { return m_gameServerId; }
  void SetGameServerId(u64 id) { m_gameServerId = id; }
  void SetPublicAddress(StringView host, u16 port);
  // "host:port".
  const char* PublicAddress() const { return m_publicAddress.c_str(); }
  // The level's game parameters: its gameplay, beside the session id.
  virtual void SetGameParams(StringView gameplay);
  const char* GameParamsGameplay() const { return m_gameplay.c_str(); }

  // The battle's expected players by slot, as the farm listed them (none until it lists them).
  virtual bool IsExpectedSlot(u32 slot) const { return false; }
  virtual bool IsExpectedUser(u64 uid) const { return false; }
  // Told that the battle started, and that it was disbanded before it began.
  virtual void OnBattleStarted() {}
  virtual void OnGameDisbanded() {}
  // Told that the session of a client number ended, with its disconnect reason (the farm frees the
  // player's place in the battle).
  virtual void OnClientLeft(u32 clientNum, u32 reason) { (void)clientNum, (void)reason; }
  // Told that a player's item sets changed (a player's design names joined the battle's lists).
  virtual void NotifyItemSetsChanged() {}
  // Seconds until a coming shutdown of this server; false when none is known.
  virtual bool SecondsUntilShutdown(f64* seconds) const { return false; }

  // The installed services, or null (every program but a dedicated server).
  static DSServices* Get();
  static void Set(DSServices* services);

 private:
  bool m_firstLevel = true;
  u64 m_gameSessionId = 0;
  u64 m_gameServerId = 0;
  StaticString<128> m_publicAddress;
  StaticString<128> m_gameplay;
};
