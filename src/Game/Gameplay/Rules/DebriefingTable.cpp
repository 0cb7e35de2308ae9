// The result table of the debriefing: one row per slot from the player table and the slot's
// statistics, one row per player who left (from the player manager's records), and the designs of the
// best players. Built once when the results are final; the debriefing of every client carries it.
//
// Values the player table does not hold yet (the account value, the platform text, the flags and the
// further slot values) keep the row's defaults.
#include <algorithm>

#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/ClientPlatform.h"

using namespace Rules;

namespace debriefing_table {
struct MvpCandidate {
  bool isLeft = false;
  i32 index = -1;
};
}  // namespace debriefing_table

void GameplayRules_Kep::BuildDebriefingTable(BattleStatisticsBlock& block) const {
  using namespace debriefing_table;
  const RulesServices& services = RulesExternal();
  // The rows flag the players who lost items in a module that keeps them.
  const bool lostItemsKept = services.gameplayGameModule &&
                             services.gameplayGameModule(GameplayName().c_str()) == kClassicGameModule;
  // 1. One row per slot; an empty slot is not present but still carries what the slot holds.
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& p = PlayerTable::At(slot);
    const PlayerStats& st = m_playerStats[slot];
    DebriefingRow& row = block.rows[slot];
    row = DebriefingRow();
    row.present = p.state != PlayerTable::PLAYER_EMPTY;
    row.uid = p.uid;
    row.name = p.name.c_str();
    row.clanId = p.clanId;
    row.partyId = p.partyId;
    row.team = static_cast<u32>(p.relationshipGroup);
    // The slot's look: avatar, banner, banner effect and stamp, then the stamp's level (-1: none).
    const SharedString* look[4] = {&p.appearance.avatar, &p.appearance.banner, &p.appearance.bannerEffect,
                                   &p.appearance.stamp};
    for (u32 k = 0; k < 4; ++k) row.profileNames[k] = look[k]->c_str();
    row.profileValue = static_cast<u32>(p.appearance.stampLevel);
    row.ur = static_cast<u32>(p.designUr);
    row.designName = playerCarDesign[slot].GetString(SharedStringKey("name"), "");
    row.isBot = p.bot;
    row.hasExtractionItems = lostItemsKept && !playerItems[slot].empty();
    row.kills = static_cast<u32>(st.kills);
    row.assists = static_cast<u32>(st.assists);
    row.captures = static_cast<u32>(st.capturesCompleted);
    row.score = static_cast<u32>(st.score);
    row.deaths = static_cast<u32>(st.deaths);
    row.ratingDelta = st.ratingDelta;
    row.rankedEventRating[0] = static_cast<u32>(p.rankedRating);
    row.rankedEventRating[1] = static_cast<u32>(p.rankedCumulative);
    row.finishPlace = static_cast<u32>(st.finishPlace);
    row.hasExpBonus = st.hasExpBonus;
    row.expBonusFaction = static_cast<u32>(st.expBonusFaction);
    for (i32 k = 0; k < 7; ++k) row.modeValues[k] = static_cast<u32>(GetPlayerModeValue(slot, k));
    if (const char* platform = GetClientPlatformName(p.platform)) row.slotValue2 = platform;
  }
  // 2. The players who left, in leaving order: a left player's kills count his mob kills.
  block.leftRows.clear();
  const std::vector<LeftPlayerRecord>* left = services.leftPlayers ? services.leftPlayers() : nullptr;
  if (left)
    for (const LeftPlayerRecord& l : *left) {
      DebriefingRow row;
      row.present = true;
      row.uid = l.uid;
      row.name = l.name;
      row.clanId = l.clanId;
      row.partyId = l.partyId;
      row.team = static_cast<u32>(l.team);
      row.ur = static_cast<u32>(l.ur);
      row.designName = l.designName;
      row.isBot = l.isBot;
      for (u32 k = 0; k < 4; ++k) row.profileNames[k] = l.look[k];
      row.profileValue = static_cast<u32>(l.lookLevel);
      if (const char* platform = GetClientPlatformName(l.platform)) row.slotValue2 = platform;
      row.kills = static_cast<u32>(l.kills);
      row.assists = static_cast<u32>(l.assists);
      row.score = static_cast<u32>(l.score);
      if (l.hasDetail) {
        row.accountValue = l.accountValue;
        row.captures = static_cast<u32>(l.captures);
        row.deaths = static_cast<u32>(l.deaths);
        row.finishPlace = static_cast<u32>(l.finishPlace);
      }
      for (u32 k = 0; k < 7; ++k) row.modeValues[k] = static_cast<u32>(l.modeValues[k]);
      block.leftRows.push_back(std::move(row));
    }
  // 3. The best players' designs.
  block.mvpDesigns.clear();
  if (mvpPlayersNum == 0) return;
  std::vector<MvpCandidate> candidates;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (block.rows[slot].present) candidates.push_back({false, static_cast<i32>(slot)});
  for (size_t i = 0; i < block.leftRows.size(); ++i)
    if (block.leftRows[i].team != 0) candidates.push_back({true, static_cast<i32>(i)});
  auto rowOf = [&block](const MvpCandidate& c) -> const DebriefingRow& {
    return c.isLeft ? block.leftRows[static_cast<size_t>(c.index)] : block.rows[c.index];
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](const MvpCandidate& a, const MvpCandidate& b) {
    bool aFirst = false;
    if (MvpOrder(a.isLeft, a.index, b.isLeft, b.index, aFirst)) return aFirst;
    return rowOf(a).ratingDelta > rowOf(b).ratingDelta;
  });
  const size_t take = std::min<size_t>(mvpPlayersNum, candidates.size());
  for (size_t i = 0; i < take; ++i) {
    const MvpCandidate& c = candidates[i];
    MvpDesign mvp;
    mvp.isLeft = c.isLeft;
    mvp.index = static_cast<u32>(c.index);
    if (!c.isLeft) {
      mvp.design = playerCarDesign[c.index];
    } else {
      // The left player's detail record carries his design; without one there is no entry.
      const LeftPlayerRecord& l = (*left)[static_cast<size_t>(c.index)];
      if (!l.hasDetail) continue;
      mvp.design = l.design;
    }
    block.mvpDesigns.push_back(std::move(mvp));
  }
}
