// The platform match of a battle: its result (the layout, the winner, the team values and every
// player's place and score) to the match leader's client, or through a user's server object when no
// leader is connected; a battle that ended without its clients cancels the match instead.
#include <cinttypes>

#include "Core/Base/Log.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/NetworkSystem.h"

using namespace Rules;

void GameplayRules_Kep::ReportPsnMatch() {
  const RulesServices& services = RulesExternal();
  PsnMatchState match;
  if (!services.psnMatchState || !services.psnMatchState(&match)) return;
  // 1.
  if (finishReason == FINISH_NO_CLIENTS || finishReason == FINISH_DSFARM_DISCONNECT) {
    if (services.psnMatchDisband) services.psnMatchDisband();
    return;
  }
  // 2-4.
  PsnMatchResult result;
  const i32 layout = GetTeamLayout();
  result.layout = layout == LAYOUT_PVE ? 2 : layout == LAYOUT_FREE_FOR_ALL ? 1 : 0;
  result.winnerTeam = winnerTeam;
  result.team1Value = GetTeamProgressValue(1);
  result.team2Value = GetTeamProgressValue(2);
  constexpr u32 kCapacity = sizeof(result.players) / sizeof(result.players[0]);
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    if (p.state == PlayerTable::PLAYER_EMPTY || (!p.bot && p.uid == 0)) continue;
    PsnMatchPlayerResult& r = result.players[result.playerCount++];
    r.playerIndex = static_cast<i32>(slot);
    r.isBot = p.bot;
    r.uid = p.uid;
    // The slot holds the player's PlayStation account id as his reservation brought it.
    r.platformId = services.platformAccountId ? services.platformAccountId(slot) : p.sceId;
    r.team = p.relationshipGroup;
    r.score = m_playerStats[slot].score;
    r.finishPlace = m_playerStats[slot].finishPlace;
  }
  if (const std::vector<LeftPlayerRecord>* left = services.leftPlayers ? services.leftPlayers() : nullptr)
    for (const LeftPlayerRecord& l : *left) {
      if (l.isBot || l.uid == 0 || result.playerCount >= kCapacity) continue;
      PsnMatchPlayerResult& r = result.players[result.playerCount++];
      r.playerIndex = -1;
      r.uid = l.uid;
      r.team = l.team;
      r.score = l.score;
      r.platformId = l.platformId;
      if (l.hasDetail) r.finishPlace = l.finishPlace;
    }
  // 5.
  if (services.psnMatchLeaderUpkeep) {
    services.psnMatchLeaderUpkeep();
    services.psnMatchState(&match);
  }
  // 6. A leader in a slot gets it.
  if (match.leaderUid != 0)
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (PlayerTable::At(slot).state != PlayerTable::PLAYER_EMPTY && PlayerTable::At(slot).uid == match.leaderUid) {
        if (GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer() && services.psnMatchSendToLeader)
          services.psnMatchSendToLeader(slot, result);
        return;
      }
  // 7-8. Else the delayed-notification user reports or cancels it.
  if (match.delayedNotificationUid == 0 || match.matchId.Empty()) return;
  const unsigned long long uid = match.delayedNotificationUid;
  if (match.state == 2 || match.state == 4) {
    CORE_LOG(LOG_INFO, "PsnMatch: Report match result. matchId '%s'. Delayed notification through user %llu",
             match.matchId.c_str(), uid);
    if (services.psnReportResult) services.psnReportResult(match.delayedNotificationUid, match.matchId.c_str(), result);
  } else {
    CORE_LOG(LOG_INFO, "PsnMatch: Cancel match. matchId '%s'. Delayed notification through user %llu",
             match.matchId.c_str(), uid);
    if (services.psnReportDisband) services.psnReportDisband(match.delayedNotificationUid, match.matchId.c_str());
  }
}
