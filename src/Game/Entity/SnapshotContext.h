// What an entity's snapshot writer and reader know of the snapshot they work on: whether the reader
// follows a continuous run of snapshots (placements glide) or jumps to a new one, the server's game
// time of the snapshot, the player slot of the client it is written for, and how the receiving world
// finds its entities by network id.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

// Finds an entity of the receiving world by network id (null when none).
struct NetworkEntityLookup {
  EngineEntity* (*find)(void* context, u32 networkId) = nullptr;
  void* context = nullptr;
};

struct SnapshotContext {
  bool continuousUpdate = false;  // reader: the snapshot follows the last one applied
  f64 serverTime = 0.0;           // the server's game time of the snapshot
  i32 clientSlot = -1;            // writer: the receiving client's player slot (outside 0..31: none)
  NetworkEntityLookup lookup;     // reader: the receiving world's entities
  i32 channel = 0;                // the replication channel the record belongs to
  bool created = false;           // reader: this record created the entity
};
