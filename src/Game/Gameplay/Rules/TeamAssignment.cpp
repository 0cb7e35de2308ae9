// Teams of the players who enter a battle: fixed teams first (custom games, preset bot teams, parties,
// a team manager's list), then balancing by humans, blueprint type, team size and design rating, then
// chance. Too many participants cost one bot. The console commands reshuffle, swap or change teams by
// restarting the level with a team manager list that the joining players then follow.
#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/TeamManagerLists.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

// A participant count that replaces every other (below 0: none).
CVar sv_forceNumBots("sv_forceNumBots", "-1", -1, 32, 0);

using namespace Rules;

namespace {
constexpr u32 kKickExcessiveBot = 30;

// Looked up by name on each call; while no such variable is registered, debugging is off.
bool DebugTeams() {
  const CVar* v = CVar::Find("sv_debugTeambuilding");
  return v && v->Int() != 0;
}

const PlayerTable::Record& Slot(u32 i) { return PlayerTable::At(i); }
// Every state but empty counts, so a slot that is not active yet already weighs in the balancing.
bool Occupied(u32 i) { return Slot(i).state != PlayerTable::PLAYER_EMPTY; }

// The team of a counted slot: a team the battle cannot have is a broken invariant.
u32 CountedTeam(u32 slot) {
  const i32 team = Slot(slot).relationshipGroup;
  // Callers use the result as an index into arrays of kTeams entries, so the range is checked
  // before the cast hides a negative value.
  CORE_CHECK(team >= 0 && team <= kMaxTeam);
  return static_cast<u32>(team);
}

// One party as seen while walking the slots: its highest design rating, the members met so far,
// and the first nonzero team found among them. The joining player is not included.
struct Party {
  u64 id = 0;
  i32 ur = 0;
  i32 members = 0;
  i32 team = 0;
};

// A lobby's team: one the battle cannot have is no team.
i32 LobbyTeam(i64 team) {
  if (team >= 0 && team <= kMaxTeam) return static_cast<i32>(team);
  CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetTeamForPlayer: custom team %lld is not a team (0..%d); no team taken",
           static_cast<long long>(team), kMaxTeam);
  return 0;
}

// The service takes precedence when installed; either way the same reason code is passed on.
void Kick(u32 slot) {
  if (RulesExternal().kickPlayer)
    RulesExternal().kickPlayer(slot, kKickExcessiveBot);
  else
    PlayerManager::LeaveGame(slot, kKickExcessiveBot, false);
}
}  // namespace

// 0 means the mode has no numbered teams to balance. Callers loop from 1 to the result, so 0 makes
// those loops do nothing.
u32 GameplayRules_Kep::GetGameplayTeamCount() const {
  if (gameplayTypeFlag) return 0;
  switch (gameplayType) {
    case MODE_MEXICAN_STANDOFF:
    case MODE_MEXICAN_STANDOFF_SANDSTORM:
      return 3;
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
    case MODE_TEAM_PVP:
    case MODE_FIELD_BATTLE:
    case MODE_DRONEPOCALYPSE:
    case MODE_BOMBER_ASSAULT:
    case MODE_TEAM_DEATHMATCH:
    case MODE_BOMB_PLANTING:
    case MODE_PVP_ARENA:
      return 2;
    default:
      return 0;
  }
}

// Despite the name, the kick methods compare the result with all participants, humans included.
// The sources are read from weakest to strongest, each replacing the one before: definition table,
// queue, local default, brawl sizes, forced table value, console variable.
u32 GameplayRules_Kep::GetDesiredBotCount() const {
  i32 n = 0;
  const ScriptTable& def = GameplayDefTable();
  if (def.IsValid()) def.GetInt("num_bots", n);
  // Zero from the queue is a real value and replaces the table's number; only a negative one means
  // unset.
  if (queueNumBots >= 0) n = queueNumBots;
  // Only a local game that still has no count gets a default: 16 for team and coop layouts, 8 for
  // free-for-all, 4 otherwise.
  if (IsLocalGame() && n == 0) {
    if (def.IsValid()) def.GetInt("num_bots_for_auto_test", n);
    if (n == 0) {
      const i32 layout = GetTeamLayout();
      n = layout == LAYOUT_TEAMS || layout == LAYOUT_COOP ? 16 : layout == LAYOUT_FREE_FOR_ALL ? 8 : 4;
    }
  }
  if (customGameKind == 2)
    n = customGameParams.brawl.firstTeamPlayersNum + customGameParams.brawl.secondTeamPlayersNum;
  // A forced 0 empties the battle of its quota, while a negative value leaves the count alone.
  // With 10 in the table, 12 from the queue and a forced 0, the result is 0 unless the console
  // variable is set.
  i32 forced = -1;
  if (def.IsValid() && def.GetInt("force_num_bots", forced) && forced >= 0) n = forced;
  if (sv_forceNumBots.Int() >= 0) n = sv_forceNumBots.Int();
  // The table's number may be negative, and the cast would turn that into a huge count.
  return static_cast<u32>(std::max(n, 0));
}

// Computes a team and stores nothing; SV_SetupJoiningPlayer writes it to the player record. Team 0
// means still undecided between the steps. A custom game of kind 1 returns early, so the manager
// list in step 6 does not touch it.
u32 GameplayRules_Kep::GetTeamForPlayer(u32 player) {
  CORE_CHECK(player < kSlots);
  const PlayerTable::Record& p = Slot(player);
  const bool debug = DebugTeams();

  // 1. A custom game's own list decides alone.
  if (customGameKind == 1) {
    if (p.bot) {
      for (const DictValue& v : customGameParams.bots)
        if (const Dict* e = v.AsDict(); e && e->GetInt("botId", -1) == p.botId) {
          const i32 team = LobbyTeam(e->GetInt64("team"));
          if (debug)
            CORE_LOG(LOG_INFO, "GameplayRules_Kep::GetTeamForPlayer: custom team '%i' for bot with index '%d'", team,
                     p.botId);
          return static_cast<u32>(team);
        }
      // A bot missing from the list keeps the group it already has, brought into the valid range;
      // a missing human gets team 0 further down.
      return static_cast<u32>(std::clamp(p.relationshipGroup, 0, kMaxTeam));
    }
    for (const DictValue& v : customGameParams.players)
      if (const Dict* e = v.AsDict(); e && e->GetUInt64("uid") == p.uid) {
        const i32 team = LobbyTeam(e->GetInt64("team"));
        if (debug)
          CORE_LOG(LOG_INFO, "GameplayRules_Kep::GetTeamForPlayer: custom team '%i' for player '%s'", team,
                   p.name.c_str());
        return static_cast<u32>(team);
      }
    if (debug)
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetTeamForPlayer: cant find player '%s'( uid=%llu ) in custom game params",
               p.name.c_str(), static_cast<unsigned long long>(p.uid));
    return 0;
  }

  // 2. What the other occupied slots hold.
  i32 count[kTeams] = {}, human[kTeams] = {}, sameType[kTeams] = {};
  i64 urSum[kTeams] = {};
  i32 maxSize[kTeams];
  // A limit of kSlots can never be reached by the other players, so a team is full by size only
  // where a brawl sets a smaller number below.
  for (i32& m : maxSize) m = static_cast<i32>(kSlots);
  Party parties[kSlots];
  u32 partyCount = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (slot == player || !Occupied(slot)) continue;
    const PlayerTable::Record& o = Slot(slot);
    const u32 team = CountedTeam(slot);
    ++count[team];
    if (!o.bot) {
      ++human[team];
      if (o.blueprintType == p.blueprintType) ++sameType[team];
    }
    // Party members are rated together after the loop, once the highest rating is known; only
    // single players are added at once.
    if (o.partyId == 0) {
      urSum[team] += o.designUr;
      continue;
    }
    Party* party = nullptr;
    for (u32 i = 0; i < partyCount; ++i)
      if (parties[i].id == o.partyId) party = &parties[i];
    if (!party) {
      // A new party uses up at least one slot, so the array of kSlots entries is enough.
      parties[partyCount++] = Party{o.partyId, o.designUr, 1, static_cast<i32>(team)};
      continue;
    }
    party->ur = std::max(party->ur, o.designUr);
    ++party->members;
    if (party->team != static_cast<i32>(team)) {
      CORE_LOG(LOG_WARNING, "GameplayRules_Kep::SV_OnAddPlayer. Team balance. party %llu members has differend teams %d and %d",
               static_cast<unsigned long long>(o.partyId), party->team, static_cast<i32>(team));
      // A member without a team does not fix the party to 0: the first real team found replaces
      // it.
      if (party->team == 0) party->team = static_cast<i32>(team);
    }
  }
  // Each member weighs as much as the strongest one. Ratings of 1000, 1500 and 1200 add 3 * 1500 =
  // 4500 rather than 3700.
  for (u32 i = 0; i < partyCount; ++i) urSum[parties[i].team] += static_cast<i64>(parties[i].members) * parties[i].ur;
  if (customGameKind == 2) {
    // These sizes are compared with the humans of a team, so bots do not make it full; they can be
    // kicked later.
    maxSize[1] = customGameParams.brawl.firstTeamPlayersNum;
    maxSize[2] = customGameParams.brawl.secondTeamPlayersNum;
  }

  // 3. By the layout.
  const u32 n = GetGameplayTeamCount();
  u32 team = 0;
  const char* reason = "none";
  i32 layout = GetTeamLayout();
  if (layout > LAYOUT_FREE_FOR_ALL) {
    CORE_LOG(LOG_ERROR, "GameplayRules_Kep::GetTeamForPlayer: unknown team building.");
    layout = LAYOUT_TEAMS;
  }
  if (layout == LAYOUT_FREE_FOR_ALL) {
    // The slot number plus one gives each player a team of his own and keeps clear of 0.
    team = player + 1;
    reason = "FreeForAll";
  } else if (layout == LAYOUT_PVE) {
    team = 1;
    reason = "pve";
  } else if (layout == LAYOUT_COOP) {
    // Humans stay in team 1. A bot moves only to a strictly smaller team: counts of 5 and 4 send
    // it to team 2, while 4 and 4 keep it in team 1.
    team = 1;
    if (p.bot)
      for (u32 t = 2; t <= n; ++t)
        if (count[t] < count[team]) team = t;
    reason = "coop";
  } else {
    // 4. Fixed teams.
    if (presetTeam[player] != 0) {
      // Preset values are clamped because the result is stored as the player's group and later
      // used as an index.
      team = static_cast<u32>(std::clamp(presetTeam[player], 0, kMaxTeam));
      reason = "preshuffled";
    } else if (p.partyId != 0) {
      // Follows the members already present. The first member to arrive finds none, leaves the
      // team at 0 and is balanced like a single player.
      for (u32 i = 0; i < partyCount; ++i)
        if (parties[i].id == p.partyId) {
          team = static_cast<u32>(parties[i].team);
          reason = "party";
        }
    }
    // 5. Balancing, while still open.
    if (team == 0) {
      // Per blueprint type (car, leviathan, helicopter) the most players of that type in one team.
      i32 limits[3] = {};
      // The limits hold only when the service filled them and the type is one of the three that
      // the array covers.
      const bool hasLimits = singleSlotSettings != 0 && RulesExternal().singleSlotLimits &&
                             RulesExternal().singleSlotLimits(singleSlotSettings, &limits) && p.blueprintType < 3;
      // A full team is passed over by the stages below even when it has the lowest value.
      const auto full = [&](u32 t) {
        if (hasLimits && sameType[t] >= limits[p.blueprintType]) return true;
        return human[t] >= maxSize[t];
      };
      // One balancing step over a given measure. It returns 0, leaving the choice to the next
      // step, when there are fewer than two teams, when all values are equal, or when each team is
      // full. Values of 3 and 2 pick team 2, but if team 2 is full, team 1 gets the player. Ties
      // among the lowest go to the lower number.
      const auto stage = [&](auto value) -> u32 {
        if (n < 2) return 0;
        bool equal = true;
        for (u32 t = 2; t <= n; ++t)
          if (value(t) != value(1)) equal = false;
        if (equal) return 0;
        u32 best = 0;
        for (u32 t = 1; t <= n; ++t)
          if (!full(t) && (best == 0 || value(t) < value(best))) best = t;
        return best;
      };
      // The assignment inside each condition is intended: a stage that returns 0 leaves the team
      // open and the next measure is tried. Bots skip the two human measures and start at team
      // size.
      if (!p.bot && (team = stage([&](u32 t) { return static_cast<i64>(human[t]); })) != 0) {
        reason = "clients";
      } else if (!p.bot && (team = stage([&](u32 t) { return static_cast<i64>(sameType[t]); })) != 0) {
        reason = "blueprintType";
      } else if ((team = stage([&](u32 t) { return static_cast<i64>(count[t]); })) != 0) {
        reason = "teamSize";
      } else if ((team = stage([&](u32 t) { return urSum[t]; })) != 0) {
        reason = "teamUr";
      } else {
        // Without teams chance has nothing to choose from: team 1.
        team = n > 0 ? SharedRandom::NextIndex(n) + 1 : 1;
        reason = "random";
      }
    }
  }

  // 6. A team manager's list (the same user under the same name).
  for (const TeamManagerPlayer& e : teamManagerPlayers)
    if (e.uid == p.uid && std::strcmp(e.nickName.c_str(), p.name.c_str()) == 0) {
      // The list comes last and so overrides the layout, preset, party and balancing choices
      // alike.
      team = static_cast<u32>(e.team);
      break;
    }
  // The reason names the step that decided before the manager list was read, so the printed team
  // can differ from what that step chose.
  if (debug)
    CORE_LOG(LOG_INFO, "GetTeamForPlayer: select team for player %d (%s). ur %d. team %d. reason '%s'", player,
             p.name.c_str(), p.designUr, team, reason);
  return team;
}

// The order matters: the team must be in the player record before the excess bots are counted,
// because slots of group 0 are left out of that count.
void GameplayRules_Kep::SV_SetupJoiningPlayer(u32 slot) {
  CORE_CHECK(slot < kSlots);
  PlayerTable::At(slot).relationshipGroup = static_cast<i32>(GetTeamForPlayer(slot));
  const i32 state = BattleStateId();
  if (state != BATTLE_NONE) LogPlayerStatuses();
  // Only a human's arrival can cost a bot. Once the battle is finishing the line-up is left alone.
  if (!Slot(slot).bot && state != BATTLE_FINISH && state != BATTLE_FINALIZATION && state != BATTLE_FINALIZED)
    TryKickExcessiveBots(slot);
  ResetPlayerSlot(slot);
  // Set after the slot is reset, so that the reset cannot undo the new start time.
  m_playerStats[slot].startTime = g_FrameTimer.realTime;
  // The back end times the player's exploration session from here (not awaited).
  const RulesServices& services = RulesExternal();
  const u64 uid = PlayerTable::At(slot).uid;
  // Skipped without a user id or outside a numbered game session, as there would be nothing to
  // attach the time to.
  if (uid != 0 && services.gameSessionId && services.gameSessionId() != 0 && services.callUserObject)
    services.callUserObject(uid, "SetExplorationSessionStartTime", Dict());
}

// Removes at most one bot per call, which matches one call per joining human. Brawls with unequal
// team sizes go to their own method, since taking from the larger team would be wrong there.
void GameplayRules_Kep::TryKickExcessiveBots(u32 added) {
  CORE_CHECK(added < kSlots);
  if (DebugTeams()) CORE_LOG(LOG_INFO, "Try kick excessive bots");
  if (customGameKind == 1) return;
  if (customGameKind == 2 && customGameParams.brawl.firstTeamPlayersNum != customGameParams.brawl.secondTeamPlayersNum) {
    TryKickCustomBrawlExcessiveBots();
    return;
  }
  const PlayerTable::Record& h = Slot(added);
  i32 count[kTeams] = {};
  i32 candidate[kTeams];
  for (i32& c : candidate) c = -1;
  u32 total = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!Occupied(slot) || Slot(slot).relationshipGroup == 0) continue;
    const u32 team = CountedTeam(slot);
    ++count[team];
    ++total;
    if (!Slot(slot).bot) continue;
    const i32 current = candidate[team];
    // The first bot of a team is the default candidate. A later one replaces it only if it has the
    // newcomer's blueprint type and a closer rating: for a newcomer of 1000, a bot of 1100
    // replaces one of 1300, since 100 < 300. The difference is taken in 64 bits so it cannot
    // overflow.
    if (current < 0) {
      candidate[team] = static_cast<i32>(slot);
    } else if (Slot(slot).blueprintType == h.blueprintType) {
      const i64 mine = std::abs(static_cast<i64>(Slot(slot).designUr) - h.designUr);
      const i64 theirs = std::abs(static_cast<i64>(Slot(static_cast<u32>(current)).designUr) - h.designUr);
      if (mine < theirs) candidate[team] = static_cast<i32>(slot);
    }
  }
  // The newcomer is already in the total: with 16 wanted, the sixteenth participant costs nothing
  // and the seventeenth costs a bot.
  if (total <= GetDesiredBotCount()) return;
  const i32 layout = GetTeamLayout();
  if (layout == LAYOUT_TEAMS || layout == LAYOUT_COOP) {
    const u32 n = GetGameplayTeamCount();
    u32 best = 0;
    // Takes the bot from the most crowded team that has one; between equal teams the lower number
    // loses it.
    for (u32 t = 1; t <= n; ++t)
      if (candidate[t] >= 0 && (best == 0 || count[t] > count[best])) best = t;
    if (best != 0) Kick(static_cast<u32>(candidate[best]));
    return;
  }
  // Other layouts have no balance to keep, so the first active bot goes and the candidates are not
  // used.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (Slot(slot).bot && Slot(slot).state == PlayerTable::PLAYER_ACTIVE) {
      Kick(slot);
      return;
    }
}

// Measures each team against its own configured size instead of against the other team. The bot in
// the highest slot of a team is the one to go.
void GameplayRules_Kep::TryKickCustomBrawlExcessiveBots() {
  i32 bots[kTeams] = {}, humans[kTeams] = {}, lastBot[kTeams];
  for (i32& b : lastBot) b = -1;
  u32 total = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!Occupied(slot) || Slot(slot).relationshipGroup == 0) continue;
    const u32 team = CountedTeam(slot);
    ++total;
    if (Slot(slot).bot) {
      ++bots[team];
      lastBot[team] = static_cast<i32>(slot);
    } else {
      ++humans[team];
    }
  }
  if (total <= GetDesiredBotCount()) return;
  const i32 layout = GetTeamLayout();
  if (layout == LAYOUT_TEAMS || layout == LAYOUT_COOP) {
    // At most one branch runs, so if both teams are over their size only the first loses a bot in
    // this call.
    if (lastBot[1] >= 0 && humans[1] + bots[1] > customGameParams.brawl.firstTeamPlayersNum) {
      Kick(static_cast<u32>(lastBot[1]));
    } else if (lastBot[2] >= 0 && humans[2] + bots[2] > customGameParams.brawl.secondTeamPlayersNum) {
      Kick(static_cast<u32>(lastBot[2]));
    } else if (lastBot[1] >= 0 || lastBot[2] >= 0) {
      // Reached when the total is too high but no overfull team has a bot to give. With sizes 2
      // and 4, three humans in team 1 and four bots in team 2 make 7 > 6: team 1 has no bot and
      // team 2 is just full, so team 2 still loses one.
      CORE_LOG(LOG_ERROR, "GameplayRules_Kep.TryKickCustomBrawlExcessiveBots. Incorrect custom brawl team building.");
      Kick(static_cast<u32>(lastBot[1] >= 0 ? lastBot[1] : lastBot[2]));
    }
    return;
  }
  for (u32 team = 0; team < kSlots; ++team)
    if (lastBot[team] >= 0) {
      Kick(static_cast<u32>(lastBot[team]));
      return;
    }
}

// Only fills the array; nobody changes team until it is handed to ApplyTeamManagerConfig. Empty
// slots keep 0.
void GameplayRules_Kep::ReshuffleTeams(i32 (&teams)[kSlots]) const {
  for (i32& t : teams) t = 0;
  i32 size[3] = {}, clients[3] = {};
  const i32 layout = GetTeamLayout();
  if (layout == LAYOUT_PVE) {
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (Occupied(slot)) {
        teams[slot] = 1;
        ++size[1];
        ++clients[1];
      }
  } else if (layout == LAYOUT_COOP) {
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (!Occupied(slot)) continue;
      // The added one sends ties to team 2: sizes 1 and 1 give 2 > 1, so team 2, while 1 and 2
      // give 2 > 2, which is false, so team 1. Slots are taken in order, so a bot is weighed only
      // against those before it.
      const i32 team = !Slot(slot).bot ? 1 : size[1] + 1 > size[2] ? 2 : 1;
      teams[slot] = team;
      ++size[team];
      ++clients[team];
    }
  } else if (layout == LAYOUT_FREE_FOR_ALL) {
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (Occupied(slot)) teams[slot] = static_cast<i32>(slot + 1);
    return;
  } else {
    u32 order[kSlots];
    u32 count = 0;
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (Occupied(slot)) order[count++] = slot;
    const u32 n = GetGameplayTeamCount();
    // A lone participant, or a mode without numbered teams, leaves all entries at 0.
    if (count > 1 && n > 0) {
      for (u32 i = 1; i < count; ++i) std::swap(order[i], order[SharedRandom::NextIndex(i + 1)]);
      // Deals the shuffled slots out in turn: five players and two teams give 1, 2, 1, 2, 1, so
      // team sizes differ by at most one.
      for (u32 k = 0; k < count; ++k) teams[order[k]] = static_cast<i32>(k % n + 1);
    }
    return;
  }
  CORE_LOG(LOG_INFO,
           "ReshuffleTeams: total team1Size = %d, team2Size = %d, team1Clients = %d, team2Clients = %d, team1ur = %i, "
           "team2ur = %i",
           size[1], size[2], clients[1], clients[2], 0, 0);
}

// Moves no one directly: it writes the wanted teams into a load request and reloads the level.
// Humans are stored by user id and name, the pair GetTeamForPlayer matches, and bots by their bot
// id. Entries for empty slots are ignored.
void GameplayRules_Kep::ApplyTeamManagerConfig(const i32 (&teams)[kSlots]) {
  CORE_CHECK(!IsClientSide());
  Dict config;
  std::vector<TeamManagerPlayer> players;
  DictArray& bots = config.GetOrAddArray("bots");
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!Occupied(slot)) continue;
    const PlayerTable::Record& r = Slot(slot);
    if (!r.bot) {
      players.push_back(TeamManagerPlayer{r.uid, String(r.name.c_str()), teams[slot]});
      continue;
    }
    Dict& e = bots.Append().MakeDict();
    e.SetInt("botId", r.botId);
    e.SetInt("team", teams[slot]);
  }
  WriteTeamManagerPlayers(players, config);
  LevelLoadRequest request;
  // Starting from a copy of the current request keeps its other settings; only the team list, the
  // reload flag and the kind are replaced.
  CopyLevelLoadRequest(request, GameLogic::CurrentRequest());
  request.extra.SetObject("team_manager_config", config);
  request.reload = true;
  // The kind must match the present network role, so that a hosted game restarts as hosted and a
  // game without a network as single.
  const bool running = GNetworkSystem && GNetworkSystem->IsActive();
  request.kind = !running ? LevelLoadRequest::KIND_SINGLE
                 : GNetworkSystem->IsServer() ? LevelLoadRequest::KIND_HOST
                                              : LevelLoadRequest::KIND_CLIENT;
  if (RulesExternal().postLevelLoad)
    RulesExternal().postLevelLoad(request);
  else
    PostLevelLoadEvent(request);
}

// Needs the exact name and returns the first slot that has it; -1, after a warning, means not
// found.
i32 GameplayRules_Kep::FindPlayerByName(StringView name) {
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (Slot(slot).name.View() == name) return static_cast<i32>(slot);
  CORE_LOG(LOG_WARNING, "Player not found: %.*s", static_cast<int>(name.len), name.ptr);
  return -1;
}

void GameplayRules_Kep::SwapPlayersTeams(StringView first, StringView second) {
  CORE_CHECK(!IsClientSide());
  if (GetTeamLayout() != LAYOUT_TEAMS) {
    CORE_LOG(LOG_WARNING, "Cannot swap players teams for current gameplay");
    return;
  }
  const i32 a = FindPlayerByName(first);
  const i32 b = FindPlayerByName(second);
  // Both names are looked up before this test, so each unknown one gets its own warning.
  if (a < 0 || b < 0) return;
  i32 teams[kSlots];
  for (u32 slot = 0; slot < kSlots; ++slot) teams[slot] = Slot(slot).relationshipGroup;
  // Naming the same player twice leaves the teams as they were, yet the level is still reloaded.
  std::swap(teams[a], teams[b]);
  ApplyTeamManagerConfig(teams);
}

void GameplayRules_Kep::ChangePlayerTeam(StringView name) {
  CORE_CHECK(!IsClientSide());
  if (GetTeamLayout() != LAYOUT_TEAMS) {
    CORE_LOG(LOG_WARNING, "Cannot change player team in current gameplay");
    return;
  }
  const i32 player = FindPlayerByName(name);
  if (player < 0) return;
  const i32 team = Slot(static_cast<u32>(player)).relationshipGroup;
  // Only teams 1 and 2 have an opposite; the check also keeps 3 - team below within 1 and 2.
  if (team != 1 && team != 2) {
    CORE_LOG(LOG_WARNING, "Cannot change team for %.*s, invalid team: %d", static_cast<int>(name.len), name.ptr, team);
    return;
  }
  i32 teams[kSlots];
  for (u32 slot = 0; slot < kSlots; ++slot) teams[slot] = Slot(slot).relationshipGroup;
  teams[player] = 3 - team;
  ApplyTeamManagerConfig(teams);
}

// Answers for the whole team of the given player, whose own slot is part of the search. Outside
// free-for-all it can be true only in modes with three teams.
bool GameplayRules_Kep::IsTeamWithoutCars(u32 player) const {
  CORE_CHECK(player < kSlots);
  const PlayerTable::Record& p = Slot(player);
  const GameplayHooks& hooks = Gameplay();
  const auto isCar = [&](const PlayerTable::Record& r) {
    EngineEntity* e = EntityIdTable::Get(r.entity);
    return e && hooks.isCar && hooks.isCar(e);
  };
  // In free-for-all the player is his whole team, so a missing entity settles it at once.
  if (EntityIdTable::Get(p.entity) == nullptr && GetTeamLayout() == LAYOUT_FREE_FOR_ALL) return true;
  if (GetGameplayTeamCount() != 3) return false;
  // While players can still come back by hand in a running PvE-layout battle, an active player
  // without a car is enough to keep the team going.
  const bool anyActiveCounts = !forbidRespawn && BattleStateId() == BATTLE_ACTIVE && !IsAutoRespawnEnabled() &&
                               GetTeamLayout() == LAYOUT_PVE;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& o = Slot(slot);
    if (o.state != PlayerTable::PLAYER_ACTIVE || o.relationshipGroup != p.relationshipGroup) continue;
    if (anyActiveCounts || isCar(o)) return false;
  }
  return true;
}

// The custom kind and the disabled flag are parameters, so a caller can ask about values other
// than the current ones. A custom respawn table with a nonzero time decides alone; with a time of
// 0 the mode decides, and modes not listed give false.
bool GameplayRules_Kep::IsAutoRespawnEnabledWith(u8 customKind, bool respawnDisabled) const {
  if ((customKind == 1 || customKind == 2) && customGameParams.brawl.respawn.GetInt("time", 0) != 0)
    return customGameParams.brawl.respawn.GetBool("isAvailable");
  switch (gameplayType) {
    case MODE_FREE_PLAY:
    case MODE_RACE:
    case MODE_HANGAR_VISIT:
    case MODE_FIELD_BATTLE:
    case MODE_DRONEPOCALYPSE:
    case MODE_DEATHMATCH_RANDOM_DESIGN:
    case MODE_TEAM_DEATHMATCH:
      return true;
    case MODE_ASSAULT:
    case MODE_CONQUER:
    case MODE_DOMINATION:
    case MODE_PVE:
    case MODE_TEAM_PVP:
    case MODE_FREE_FOR_ALL:
    case MODE_EXPLORATION:
    case MODE_TEAM_CHANGE:
    case MODE_MEXICAN_STANDOFF:
    case MODE_MEXICAN_STANDOFF_SANDSTORM:
      return !respawnDisabled;
    default:
      return false;
  }
}

// ---- console ----

namespace {
// The server's current battle rules; null (with the message) on a client, null without rules.
GameplayRules_Kep* ServerRules() {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules) return nullptr;
  if (rules->IsClientSide()) {
    CORE_LOG(LOG_WARNING, "Only server can do that");
    return nullptr;
  }
  return rules;
}

void ReshuffleCommand(const CmdArgs&) {
  GameplayRules_Kep* rules = ServerRules();
  if (!rules) return;
  i32 teams[GameplayRules_Kep::kSlots];
  rules->ReshuffleTeams(teams);
  rules->ApplyTeamManagerConfig(teams);
}

void SwapCommand(const CmdArgs& args) {
  // The count includes the command's own name, so 3 means two players; the message subtracts it
  // again.
  if (args.Count() != 3) {
    CORE_LOG(LOG_WARNING, "Expected exactly two parameters, got %d", static_cast<i32>(args.Count()) - 1);
    CORE_LOG(LOG_WARNING, "Usage: GameplayRules.SwapTeams FIRST_PLAYER_NAME SECOND_PLAYER_NAME");
    return;
  }
  if (GameplayRules_Kep* rules = ServerRules()) rules->SwapPlayersTeams(args.Arg(1), args.Arg(2));
}

void ChangeCommand(const CmdArgs& args) {
  if (args.Count() != 2) {
    CORE_LOG(LOG_WARNING, "Expected exactly one parameter, got %d", static_cast<i32>(args.Count()) - 1);
    CORE_LOG(LOG_WARNING, "Usage: GameplayRules.ChangeTeam PLAYER_NAME");
    return;
  }
  if (GameplayRules_Kep* rules = ServerRules()) rules->ChangePlayerTeam(args.Arg(1));
}

// The commands look up the current rules each time they run, so these objects can exist while no
// battle does.
ConsoleCommand s_reshuffleTeams("GameplayRules.ReshuffleTeams", ReshuffleCommand);
ConsoleCommand s_swapTeams("GameplayRules.SwapTeams", SwapCommand);
ConsoleCommand s_changeTeam("GameplayRules.ChangeTeam", ChangeCommand);
}  // namespace
