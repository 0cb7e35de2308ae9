// The search that picks one spawn spot of a world for a side: the first acceptable spot, the nearest,
// or a random one, by the filter. It can record why each spot was taken or passed over (the rules
// print that history when their spawn log is on). No state between calls: the chosen spot's busy time
// (when the occupancy test could not run), the shared random generator and the history change.
//
// Main thread (the battle server's game thread). Working lists are fixed at 32 entries, no heap.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

class EntityWorld;
class SpawnSpot;

// How the side's relation to a spot, the players' cars and their sight count.
enum SpawnSpotFilter : i32 {
  SPOT_ANY = 0,                     // all; random
  SPOT_ONLY_ALLY = 1,               // friends; first
  SPOT_NOT_ENEMY = 2,               // friends or neutral; first
  SPOT_PREFFER_ALLY = 3,            // first friend, else the last neutral
  SPOT_CLOSE_TO_PARTY = 4,          // closest to the party's cars (friend before neutral)
  SPOT_CLOSE_TO_ALL_NOT_ENEMY = 5,  // closest to every player's car (friend before neutral)
  SPOT_RANDOM_NOT_ENEMY = 6,
  SPOT_NEAREST_NOT_ENEMY = 7,       // nearest to the position; random without one
  SPOT_ANY_NOT_VISIBLE = 8,         // not seen by a player's car; random, else any spot
  SPOT_ANY_NOT_VISIBLE_DISTANT = 9, // not seen by and not within 50 of an enemy's car
};

// Why a spot was recorded in the history.
enum SpotSearchCase : i32 {
  SEARCH_INCORRECT_TAG = 0,
  SEARCH_VISIBLE = 1,
  SEARCH_INCORRECT_RELATION = 2,
  SEARCH_IS_BUSY_TIMER = 3,
  SEARCH_IS_BUSY = 4,
  SEARCH_ADDED_TO_ACCEPTED_LIST = 5,
  SEARCH_BEST_LENGTH_FOUND = 6,
  SEARCH_BEST_NEUTRAL_LENGTH_FOUND = 7,
  SEARCH_BEST_SPOT_FOUND = 8,
  SEARCH_BEST_NEUTRAL_SPOT_FOUND = 9,
  SEARCH_RANDOM_SPOT_FOUND = 10,
  SEARCH_ANY_SPOT_FOUND = 11,
};

struct SpotSearchRecord {
  const SpawnSpot* spot = nullptr;
  i32 searchCase = SEARCH_INCORRECT_TAG;
};
using SpotSearchHistory = Vector<SpotSearchRecord>;

struct SpawnSpotSearch {
  static constexpr u32 kMaxList = 32;
  static constexpr f32 kDistantSquared = 2500.0f;  // 50 units from an enemy's car
  static constexpr f64 kBusySeconds = 0.1;         // a chosen spot's busy time without the occupancy test

  i32 group = 0;                   // the caller's relationship group, 0..64
  i32 filter = SPOT_ANY;
  i32 type = 0;                    // SpawnSpotType wanted
  const Vec3* position = nullptr;  // filter 7 only
  bool respectBusy = false;        // skip busy spots (busy time, occupancy test)
  u64 partyId = 0;                 // filter 4 only; 0 none
  SpotSearchHistory* history = nullptr;
  // The party id of a player slot (filter 4); null: nobody is in a party.
  u64 (*partyOf)(i32 slot) = nullptr;
};

// The chosen spot of the world's spawn spots, or null.
SpawnSpot* FindSpawnSpot(EntityWorld& world, const SpawnSpotSearch& search);
