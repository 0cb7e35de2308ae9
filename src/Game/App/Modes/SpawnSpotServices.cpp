/*
 * Answers the rules' requests for spawn spots from the main world, so that the rules need not know
 * the entity classes. A search request is translated into the world's own search, and its result
 * and optional history are translated back into the rules' types; a listing walks the spots of the
 * class directly. Both functions are reached through pointers in the rules' external table, which
 * Install fills and Remove empties.
 */
#include "Game/App/Modes/SpawnSpotServices.h"

#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/App/Rules/Services/RulesServices.h"
#include "Game/Durnvale/Gameplay/PlayerTable.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/WorldEntities/SpawnSpotSearch.h"

namespace spawn_spot_services {
u64 PartyOf(i32 slot) {
  // The sign is tested before the cast, since -1 as a u32 would be a huge index. A slot outside
  // the table has party 0.
  return slot >= 0 && slot < static_cast<i32>(PlayerTable::kSlots) ? PlayerTable::At(static_cast<u32>(slot)).partyId
                                                                     : 0;
}

const char* NameOf(const SpawnSpot* spot) {
  // Entity names are interned texts, so the pointer outlives the search.
  return spot ? spot->GetName().ptr : "";
}

bool Find(const Rules::SpawnSpotQuery& query, Rules::SpawnSpotFound* out, std::vector<Rules::SpawnSearchRecord>* history) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world) return false;
  SpotSearchHistory records;
  SpawnSpotSearch search;
  search.group = query.team;
  search.filter = query.filter;
  search.type = query.tag;
  // Points into the caller's query, so the search must not outlive this call.
  search.position = query.hasReference ? &query.reference : nullptr;
  search.respectBusy = query.checkBusy;
  search.partyId = query.partyId;
  search.history = history ? &records : nullptr;
  search.partyOf = &PartyOf;
  SpawnSpot* spot = FindSpawnSpot(*world, search);
  // The history is copied before the test for a found spot, so a failed search still reports what
  // it tried.
  if (history)
    for (const SpotSearchRecord& r : records) history->push_back(Rules::SpawnSearchRecord{NameOf(r.spot), r.searchCase});
  if (!spot) return false;
  out->transform = spot->GetSpawnTransform();
  out->name = NameOf(spot);
  return true;
}

void List(i32 team, i32 tag, std::vector<u32>* ids) {
  EntityWorld* world = GameLogic::MainWorld();
  const Vector<EngineEntity*>* spots =
      world && world->HasContainer() ? world->Container().GetEntitiesOfClass(SpawnSpot::s_class) : nullptr;
  if (!spots) return;
  for (EngineEntity* e : *spots) {
    const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
    // Matches are appended; whatever the caller already had in the list stays.
    if (spot->Type() == tag && spot->RelationshipGroup() == team) ids->push_back(spot->Handle());
  }
}
}  // namespace spawn_spot_services

namespace SpawnSpotServices {
void Install() {
  Rules::RulesExternal().findSpawnSpot = &spawn_spot_services::Find;
  Rules::RulesExternal().listSpawnSpots = &spawn_spot_services::List;
}
void Remove() {
  // Each pointer is cleared only while it is still this file's function, so a provider installed
  // later keeps its place.
  if (Rules::RulesExternal().findSpawnSpot == &spawn_spot_services::Find) Rules::RulesExternal().findSpawnSpot = nullptr;
  if (Rules::RulesExternal().listSpawnSpots == &spawn_spot_services::List) Rules::RulesExternal().listSpawnSpots = nullptr;
}
}  // namespace SpawnSpotServices
