// Where a player's car appears: a search over the level's spawn spots with a filter chosen from the
// mode, the team's respawn anchor and the player's party; teams 1 and 2 change sides every round.
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"

// Read at every spawn; while it is 0 the search gets a null history pointer and no history is
// logged.
CVar Gameplay_SpawnSpot_LogSearchHistory("Gameplay.SpawnSpot.LogSearchHistory", "0", 0, 1, 0);

using namespace Rules;

namespace Rules {
// The table is indexed by the filter value, so its order has to match the SPOT_ constants, and a
// new entry also needs the bound of 10 raised.
const char* SpawnSpotFilterName(i32 filter) {
  constexpr const char* kNames[] = {"ANY",
                                    "ONLY_ALLY",
                                    "NOT_ENEMY",
                                    "PREFFER_ALLY",
                                    "CLOSE_TO_PARTY",
                                    "CLOSE_TO_ALL_NOT_ENEMY",
                                    "RANDOM_NOT_ENEMY",
                                    "NEAREST_NOT_ENEMY",
                                    "ANY_NOT_VISIBLE",
                                    "ANY_NOT_VISIBLE_DISTANT"};
  // The unsigned cast folds both range checks into one: -1 becomes 4294967295 and yields the empty
  // string.
  return static_cast<u32>(filter) < 10 ? kNames[filter] : "";
}

const char* SpawnSearchCaseName(i32 searchCase) {
  constexpr const char* kNames[] = {"IncorrectTag",          "Visible",        "IncorrectRelation",
                                    "IsBusyTimer",           "IsBusy",         "AddedToAcceptedList",
                                    "BestLengthFound",       "BestNeturalLengthFound", "BestSpotFound",
                                    "BestNeutralSpotFound",  "RandomSpotFound", "AnySpotFound"};
  // 12 is the size of the table above; a case outside it is logged with an empty name.
  return static_cast<u32>(searchCase) < 12 ? kNames[searchCase] : "";
}
}  // namespace Rules

Transform GameplayRules_Kep::GetSpawnTransform(u32 slot, bool respawn) {
  CORE_CHECK(slot < kSlots);
  const PlayerTable::Record& p = PlayerTable::At(slot);
  // The player's own team picks the anchor and appears in the error log, while query.team may be
  // swapped: in round 1, team 1 searches as 3 - 1 = 2.
  const i32 team = p.relationshipGroup;
  SpawnSpotQuery query;
  query.tag = TAG_PLAYER;
  query.checkBusy = true;
  // The team's respawn anchor decides the filter in every mode.
  const EngineEntity* anchor =
      team >= 0 && team < static_cast<i32>(kTeams) && teamRespawnAnchor[team] >= 0
          ? EntityIdTable::Get(static_cast<EntityHandle>(static_cast<u32>(teamRespawnAnchor[team])))
          : nullptr;
  bool closeToParty = true;
  if (GameplayDefTable().IsValid()) GameplayDefTable().GetBool("spawn_close_to_party", closeToParty);
  // A party of one counts as no party: id 0 keeps the chain below from choosing
  // SPOT_CLOSE_TO_PARTY.
  query.partyId = closeToParty && p.partyMembers > 1 ? p.partyId : 0;
  // The order of these tests is the priority. With a negative anchor handle, or one that resolves
  // to no entity, the pointer is null and the mode decides instead. The party matters to the
  // choice of filter just when the anchor, both free-for-all tests and team deathmatch have all
  // been ruled out.
  if (anchor) {
    query.filter = SPOT_NEAREST_NOT_ENEMY;
    query.hasReference = true;
    query.reference = anchor->GetTransform().position;
  } else if (gameplayType == MODE_FREE_FOR_ALL) {
    query.filter = SPOT_ANY_NOT_VISIBLE_DISTANT;
  } else if (GetTeamLayout() == LAYOUT_FREE_FOR_ALL) {
    query.filter = SPOT_RANDOM_NOT_ENEMY;
  } else if (gameplayType == MODE_TEAM_DEATHMATCH) {
    query.filter = SPOT_ANY_NOT_VISIBLE_DISTANT;
  } else if (query.partyId != 0) {
    query.filter = SPOT_CLOSE_TO_PARTY;
  } else {
    query.filter = SPOT_PREFFER_ALLY;
  }
  // Odd rounds: teams 1 and 2 take each other's side.
  query.team = (roundNumber & 1) && (team == 1 || team == 2) ? 3 - team : team;
  const bool logHistory = Gameplay_SpawnSpot_LogSearchHistory.Int() != 0;
  std::vector<SpawnSearchRecord> history;
  SpawnSpotFound found;
  const RulesServices& services = RulesExternal();
  if (services.findSpawnSpot && services.findSpawnSpot(query, &found, logHistory ? &history : nullptr)) {
    if (logHistory) LogSpawnSearchHistory(slot, history, found.name, query.filter);
    // Uses the spot's own position, before the car is raised by 1 below.
    if (services.clearWrecksAt) services.clearWrecksAt(found.transform.position);
    Transform at = found.transform;
    at.position.y += 1.0f;
    // A scaled spot must not pass its scale on to the car.
    at.scale = Vec3(1.0f, 1.0f, 1.0f);
    return at;
  }
  CORE_LOG(LOG_ERROR, "Cannot find free SpawnSpot for spawn player in team %d", team);
  (void)respawn;
  // Reached when no finder is installed as well as when no spot fits; the caller gets the world
  // origin, and the failure shows in the log.
  return Transform::Identity();
}

void GameplayRules_Kep::LogSpawnSearchHistory(u32 slot, const std::vector<SpawnSearchRecord>& history,
                                              const char* spot, i32 filter) const {
  if (history.empty() || !spot || slot >= kSlots) return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  CORE_LOG(LOG_INFO, "\nSpawn player %2d. %llu.%-16s, team %d, spot %s.", slot, static_cast<unsigned long long>(p.uid),
           p.name.c_str(), p.relationshipGroup, spot);
  CORE_LOG(LOG_INFO, "Filter: %s.", SpawnSpotFilterName(filter));
  CORE_LOG(LOG_INFO, "Log spot search history:");
  // Records without a spot name are skipped, since %s needs a string.
  for (const SpawnSearchRecord& r : history)
    if (r.spot) CORE_LOG(LOG_INFO, "'%s', case: '%s'", r.spot, SpawnSearchCaseName(r.searchCase));
}
