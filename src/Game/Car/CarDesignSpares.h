// Room made ahead for the records a car's build takes from the shared pools, for the cars of the
// battle's players and the wrecks they leave.
//
// Where the rules keep wrecks, a dead car holds its records as long as its wreck lies, so each respawn
// builds a new set. Once a design's first car is built and has had its first think (on a client, once
// its first replica's parts have all arrived) the pools get room for CarsBound(players) cars: by class (the car's and its parts', in their
// class allocators), by scene pose size, by line block size (the vehicle line allocator's kept
// blocks), and in convex hull records, their shapes and the body's compound; each as the most one car
// of any design built so far holds, times the cars. The room is shared by all designs and never
// shrinks; past it, the heap as before.
//
// Main thread (car builds run there).
#pragma once
#include "Core/Base/Types.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"

class Car;
struct CarDesignLayout;

namespace VehicleInternal {
class LineDrawTally;
}

namespace CarDesignSpares {
// Wrecks a battle keeps per player alive at once. A wreck fades once it has lost every part, so in the
// battles measured the wrecks lying at once stay near the players' count, about one per player, with
// a second one per player of margin for a run of deaths near each other. Past it, the heap as before.
constexpr u32 kWrecksKeptPerPlayer = 2;
// The cars whose records lie at once in a battle of `players`: their own, and their wrecks.
constexpr u32 CarsBound(u32 players) { return players * (1 + kWrecksKeptPerPlayer); }

// The same for layouts that build the same car (the server's and its clients' alike): chassis, parts, their placements and sockets.
u64 KeyOf(const CarDesignLayout& design);

// After a build of the design: its first build is measured, from the line blocks `tally` counted and
// the car's hull records, together with its first think (AfterBuildStep).
void AfterBuild(u64 key, const VehicleInternal::LineDrawTally& tally, const Car& car);
// A car became a wreck: the battle's first wave of cars is over (its cars are measured, not later ones).
void OnWreck();
// A client's replica of a car built from the design. A design seen for the first time has its first
// replica measured over the thinks its parts' arrival brings.
void NoteReplica(const Car& car, u64 key);
// The replica's part list grew (as the snapshots name its parts): its blocks count toward the room.
void AddReplicaLists(const Car& car, const VehicleInternal::LineDrawTally& tally);
// A think of a car being measured that built parts: its `tally` and `hulls` counts add to what the car
// held, and the room is made once all its parts are there (a server's car: at its first think).
bool Measuring(const Car& car);
void AfterBuildStep(const Car& car, const VehicleInternal::LineDrawTally& tally, const ConvexHullData::Tally& hulls,
                    bool allPartsArrived);

// Room for CarsBound(players) cars like `car` beyond it: its classes (Rtti::KeepRoom), its scene's poses
// of each size it holds (shotroom::KeepPoses), its hull records and their shapes, and its body's
// compound. The most of each that one car of any design holds is what is multiplied.
void KeepRoomFor(const Car& car, u32 players);
// The player slots in use in the battle (bots included), from the rules' hooks (0 without rules).
u32 BattlePlayers();

// Whether the design's first build made its room.
bool RoomMadeFor(u64 key);
// Forgets the designs and what one car of each held (tests; the room made stays in the pools).
void Reset();
}  // namespace CarDesignSpares
