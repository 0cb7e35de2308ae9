/*
 * Keeps the results of players who leave a battle, so that the debriefing can still list them.
 * RecordDepartedPlayer copies the slot's table record and statistics into the left-player infos
 * and then into a result list, so it must run while the slot still holds that player. Install
 * hands the list to the rules, whose debriefing table turns each entry into a row; Clear empties
 * both stores.
 */
#include "Game/Gameplay/Rules/DepartedPlayers.h"

#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Weapons/PlayerInfoRecord.h"

namespace DepartedPlayers {
namespace {
// Created at first use and shared by all functions here; entries stay in leaving order.
std::vector<Rules::LeftPlayerRecord>& ResultList() {
  static std::vector<Rules::LeftPlayerRecord> s_results;
  return s_results;
}
const std::vector<Rules::LeftPlayerRecord>* LeftPlayers() { return &ResultList(); }
}  // namespace

bool RecordDepartedPlayer(u32 slot, u32 reason) {
  if (slot >= PlayerTable::kSlots) return false;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (p.bot || !rules) return false;
  if (rules->gameplayType == Rules::MODE_FREE_PLAY || rules->gameplayType == Rules::MODE_EXPLORATION) return false;
  const Rules::PlayerStats& stats = rules->m_playerStats[slot];
  // Mob kills are included: 3 kills and 5 mob kills are stored as 8 in both records.
  const i32 kills = stats.kills + stats.mobKills;
  PlayerInfo r;
  r.leaveCode = reason;
  r.userId = p.uid;
  r.partyId = p.partyId;
  r.clanId = p.clanId;
  r.team = static_cast<u32>(p.relationshipGroup);
  r.platform = static_cast<EClientPlatform>(p.platform);
  r.name = String(p.name.View());
  r.secondName.Assign(p.name.View());
  r.names[0] = SharedString(p.avatar.View());
  r.counters[0] = static_cast<u32>(stats.score);
  r.counters[1] = static_cast<u32>(kills);
  r.counters[2] = static_cast<u32>(stats.assists);
  r.counters[3] = static_cast<u32>(p.designUr);
  for (i32 k = 0; k < 7; ++k) r.ruleCounters[0][k] = static_cast<u32>(rules->GetPlayerModeValue(slot, k));
  // A refused record ends here, before the result list is touched.
  if (!SV_RecordLeftPlayer(r)) return false;

  Rules::LeftPlayerRecord result;
  // Back() is the record just added, so this must directly follow the successful call.
  result.sequence = LeftPlayerInfos().Records().Back().recordNumber;
  result.uid = p.uid;
  result.clanId = p.clanId;
  result.partyId = p.partyId;
  result.name = String(p.name.View());
  result.team = p.relationshipGroup;
  result.ur = p.designUr;
  const SharedString* look[4] = {&p.appearance.avatar, &p.appearance.banner, &p.appearance.bannerEffect,
                                 &p.appearance.stamp};
  for (u32 k = 0; k < 4; ++k) result.look[k] = look[k]->c_str();
  result.lookLevel = p.appearance.stampLevel;
  result.platform = p.platform;
  result.kills = kills;
  result.assists = stats.assists;
  result.score = stats.score;
  // Makes the debriefing table copy the captures, deaths and finish place set below.
  result.hasDetail = true;
  result.captures = stats.capturesCompleted;
  result.deaths = stats.deaths;
  result.finishPlace = stats.finishPlace;
  for (i32 k = 0; k < 7; ++k) result.modeValues[k] = rules->GetPlayerModeValue(slot, k);
  result.mmr = p.mmr;
  ResultList().push_back(std::move(result));
  return true;
}

const std::vector<Rules::LeftPlayerRecord>& Results() { return ResultList(); }

void Clear() {
  LeftPlayerInfos().Clear();
  ResultList().clear();
}

void Install() { Rules::RulesExternal().leftPlayers = &LeftPlayers; }
}  // namespace DepartedPlayers
