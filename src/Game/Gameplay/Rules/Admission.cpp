// Whether a running battle takes more players from the matchmaker: by its state and layout, the
// private-game list, the records' match windows, the free slots and the team loads of parties.
#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"

using namespace Rules;

CVar sv_pveAcceptingPlayersTime("sv_pveAcceptingPlayersTime", "60", 0.0f, 1000000.0f, 0);

namespace admission {
// A reserved slot counts as taken, so that a seat held for a player still on his way is not
// offered again.
bool Human(u32 slot) {
  const PlayerTable::Record& r = PlayerTable::At(slot);
  return !r.bot && (r.state == PlayerTable::PLAYER_RESERVED || r.state == PlayerTable::PLAYER_ACTIVE);
}
bool Finalizing(i32 state) { return state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED; }
// a - b, never below 0: an unsigned difference would wrap and admit.
u32 SaturatingLeft(i64 a, i64 b) { return a > b ? static_cast<u32>(std::min<i64>(a - b, UINT32_MAX)) : 0u; }
}  // namespace admission

bool GameplayRules_Kep::DS_IsPrivateGame() const { return GameplayParams().GetBool("privateGame", false); }

void GameplayRules_Kep::DS_ClearPrivateGameStatus() {
  CORE_LOG(LOG_INFO, "call DS_ClearPrivateGameStatus");
  MutableMapParams().SetInt("privateGame", 0);
}

// An empty tag means the full 32 slots. An unknown tag falls back to the queue named default, and
// if that or the lookup is missing, to the initial value in QueueDefInfo.
i32 GameplayRules_Kep::GetMaxPlayers() const {
  const char* tag = GetQueueTag();
  if (tag[0] == '\0') return 32;
  QueueDefInfo queue;
  if (RulesExternal().findQueueDef && RulesExternal().findQueueDef(tag, &queue)) return queue.maxPlayers;
  QueueDefInfo fallback;
  if (RulesExternal().findQueueDef && RulesExternal().findQueueDef("default", &fallback)) return fallback.maxPlayers;
  return fallback.maxPlayers;
}

// The first rule that applies decides: private game, free play, the definition's own flag, then
// the team layout. Later rules are not consulted, so a definition that accepts players while
// active is not held to the PvE time limit.
bool GameplayRules_Kep::DS_CanAcceptPlayers() const {
  using namespace admission;
  if (DS_IsPrivateGame()) return false;
  const i32 state = BattleStateId();
  if (gameplayType == MODE_FREE_PLAY) return !Finalizing(state);
  const ScriptTable& def = GameplayDefTable();
  bool inActive = false;
  if (def.IsValid() && def.GetBool("ds_accept_players_in_active_state", inActive) && inActive) {
    if (Finalizing(state)) return false;
    f32 timeout = 0.0f;
    def.GetFloat("ds_accept_players_in_active_state_timeout", timeout);
    // A timeout of 0, or none in the definition, means no limit. With 120 the active state takes
    // players at 119 s and refuses them at 120 s, while the states before it are not affected.
    return !(timeout > 0.0f && state == BATTLE_ACTIVE && GetBattleDuration() >= timeout);
  }
  const i32 layout = GetTeamLayout();
  if (layout == LAYOUT_PVE || layout > LAYOUT_FREE_FOR_ALL)
    return !Finalizing(state) && GetBattleDuration() <= sv_pveAcceptingPlayersTime.Float();
  // What remains are the PvP layouts, which take players only before the battle turns active.
  return state == BATTLE_READYCHECK || state == BATTLE_PICK_CAR || state == BATTLE_INITIAL_SPAWN ||
         state == BATTLE_COUNTDOWN;
}

// The result is the smaller of the seats left overall and the seats left for the type. Two teams
// of 8 with 2 per type, holding 14 humans of whom 3 have the type, leave min(16 - 14, 4 - 3) = 1.
u32 GameplayRules_Kep::GetFreeSlotsForBlueprintType(u32 type) const {
  using namespace admission;
  CORE_CHECK(GetTeamLayout() == LAYOUT_TEAMS);
  const i32 maxPlayers = GetMaxPlayers();
  i32 limits[3] = {};
  i32 perTeam = 0;
  // Without usable single slot settings the type sets no limit of its own. The humans present are
  // not subtracted here, so the caller still has to compare the total with the maximum.
  if (singleSlotSettings == 0 || !RulesExternal().singleSlotLimits ||
      !RulesExternal().singleSlotLimits(singleSlotSettings, &limits) || !RulesExternal().singleSlotRealPlayers ||
      !RulesExternal().singleSlotRealPlayers(singleSlotSettings, &perTeam))
    return static_cast<u32>(std::max(maxPlayers, 0));
  i64 humans = 0, ofType = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!Human(slot)) continue;
    ++humans;
    if (PlayerTable::At(slot).blueprintType == type) ++ofType;
  }
  const i64 teams = GetGameplayTeamCount();
  // A type of 3 or above has no entry in limits and gets no seats.
  const i64 typeLimit = type < 3 ? limits[type] : 0;
  return std::min(SaturatingLeft(teams * perTeam, humans), SaturatingLeft(teams * typeLimit, ofType));
}

// Answers for the records as a whole: one that does not fit refuses them all. Nothing is reserved,
// so the answer holds only until the slots change.
bool GameplayRules_Kep::DS_CanMatchPlayers(const std::vector<MatchRecord>& records) const {
  using namespace admission;
  // DS_CanAcceptPlayers refuses every private game, so here the player list takes its place. A
  // single player who is not on it refuses the request.
  if (DS_IsPrivateGame()) {
    DictArray* listed = nullptr;
    if (!GameplayParams().GetArray("privateGamePlayers", listed) || !listed) return false;
    for (const MatchRecord& record : records)
      for (const MatchPlayer& p : record.players) {
        bool found = false;
        for (const DictValue& v : *listed)
          if (v.IsInt() && static_cast<u64>(v.AsInt()) == p.uid) found = true;
        if (!found) return false;
      }
  } else if (!DS_CanAcceptPlayers()) {
    return false;
  }
  const i64 maxPlayers = GetMaxPlayers();
  i64 humans = 0, mmrSum = 0;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (Human(slot)) {
      ++humans;
      mmrSum += PlayerTable::At(slot).mmr;
    }
  // An empty battle has no average to compare, and the test also keeps the division below from
  // dividing by zero.
  if (humans > 0) {
    const i32 fixed = RulesExternal().fixedMatchValue ? RulesExternal().fixedMatchValue() : 0;
    // Players rated 1000 and 1401 average 1200 in whole numbers. A record of 1500 with radius 200
    // accepts 1300 to 1700 and is refused.
    const i64 value = fixed > 0 ? fixed : mmrSum / humans;
    for (const MatchRecord& r : records)
      if (value < static_cast<i64>(r.mmr) - r.mmrRadius || value > static_cast<i64>(r.mmr) + r.mmrRadius) return false;
  }
  i64 total = 0;
  bool anyParty = false;
  for (const MatchRecord& r : records) {
    total += static_cast<i64>(r.players.size());
    anyParty |= r.players.size() > 1;
  }
  if (GetTeamLayout() != LAYOUT_TEAMS) {
    if (gameplayType == MODE_EXPLORATION) {
      CORE_LOG(LOG_INFO, "DS_CanMatchPlayers(): decided to match %u mm records with total players number %d",
               static_cast<u32>(records.size()), static_cast<i32>(total));
      CORE_LOG(LOG_INFO,
               "DS_CanMatchPlayers(): \tfor game with queueTag '%s' that currently have %d clients (with max players "
               "number %d)",
               GetQueueTag(), static_cast<i32>(humans), static_cast<i32>(maxPlayers));
    }
    return humans + total <= maxPlayers;
  }
  for (u32 type = 0; type < 3; ++type) {
    i64 wanted = 0;
    for (const MatchRecord& r : records)
      for (const MatchPlayer& p : r.players) wanted += p.blueprintType == type;
    if (wanted > GetFreeSlotsForBlueprintType(type)) return false;
  }
  // With humans already in, the team loads are not worked out, so parties are refused and single
  // players need only fit the total.
  if (humans > 0) {
    if (anyParty) {
      CORE_LOG(LOG_WARNING, "DS_CanMatchPlayers::Party tried to join in active game");
      return false;
    }
    return humans + total <= maxPlayers;
  }
  const i64 teams = std::max<i64>(1, GetGameplayTeamCount());
  // The remainder is added whole, so 9 players in 2 teams allow 4 + 1 = 5 per team.
  const i64 perTeam = maxPlayers / teams + maxPlayers % teams;
  i64 load[kTeams] = {};
  i64 singles = 0, placed = 0;
  for (const MatchRecord& r : records) {
    if (r.players.size() <= 1) {
      singles += static_cast<i64>(r.players.size());
      continue;
    }
    // Teams are numbered from 1, and the lower number wins a tie. With 4 per team, parties of 3, 3
    // and 2 load team 1, team 2, then team 1 again to 5, which refuses them although the total of
    // 8 would fit.
    i64 best = 1;
    for (i64 t = 2; t <= teams && t <= kMaxTeam; ++t)
      if (load[t] < load[best]) best = t;
    load[best] += static_cast<i64>(r.players.size());
    placed += static_cast<i64>(r.players.size());
    if (load[best] > perTeam) return false;
  }
  // Single players can fill gaps in either team, so for them the total is enough.
  return singles + placed <= maxPlayers;
}
