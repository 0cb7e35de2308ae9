// A spare car's worth of the records a design's build takes from the shared pools (line blocks by size,
// convex hull records with room for their points), kept per design.
//
// Where the rules keep wrecks, a dead car holds its records as long as its wreck lies, so the next car
// of its design finds the pools without them and takes them from the heap. The spare is made at the
// design's first build, from what that build was measured to take; once a car of the design has
// become a wreck, the next build of the design hands the spare to the pools first and takes it back
// from there. One spare per design: a design whose cars die faster than their wrecks go takes the
// rest from the heap, as before.
//
// Main thread (car builds and deaths run there).
#pragma once
#include "Core/Base/Types.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"

class Car;
struct CarDesignLayout;

namespace VehicleInternal {
class LineDrawTally;
}

namespace CarDesignSpares {
// The same for layouts that build the same car (the server's and its clients' alike): chassis, parts, their placements and sockets.
u64 KeyOf(const CarDesignLayout& design);

// Before a build of the design: an armed spare goes to the pools for this build (once).
void BeforeBuild(u64 key);
// After a build of the design: its first build makes the spare from the line blocks `tally` counted and
// the car's hull records.
void AfterBuild(u64 key, const VehicleInternal::LineDrawTally& tally, const Car& car);
// A car of the design became a wreck: the next build of the design may take the spare.
void OnWreck(u64 key);
// The design `car` was built from, and the car's turn to a wreck (a car built from no listed design is
// ignored).
void NoteCar(const Car& car, u64 key);
void OnWreck(const Car& car);

// A client's replica of a car built from the design: its spare, if armed, goes to the pools for the
// builds its parts' arrival brings. A design with no spare yet has its first replica measured: each
// build step adds `tally`'s and `hulls`' counts, and the spare is made once all its parts have arrived.
void NoteReplica(const Car& car, u64 key);
// The replica's part list grew (as the snapshots name its parts): its blocks count toward the spare.
void AddReplicaLists(const Car& car, const VehicleInternal::LineDrawTally& tally);
void AfterReplicaBuild(const Car& car, const VehicleInternal::LineDrawTally& tally, const ConvexHullData::Tally& hulls,
                       bool allPartsArrived);

// Room ahead for the cars of the battle's players, made at a design's first build (on a client, once
// its first replica's parts have all arrived): the car's part classes get `players` times this car's
// count of each in their class allocators (Rtti::KeepRoom), the car's class `players` blocks, and its scene that many spare poses of each
// size its car and parts hold. The room counts beyond the car just built and never shrinks; the most of
// a class (or a pose size) one car of any design holds is what is multiplied. Wrecks lie beside the
// respawned cars where the rules keep them and nothing bounds how many: they are not counted.
void KeepRoomFor(const Car& car, u32 players);
// The player slots in use in the battle (bots included), from the rules' hooks (0 without rules).
u32 BattlePlayers();

struct Held {
  bool made = false;
  bool armed = false;
  bool spent = false;
  u32 lineBlocks = 0;
  u32 hulls = 0;
};
Held HeldFor(u64 key);
// Frees every spare and forgets the designs (tests).
void Reset();
}  // namespace CarDesignSpares
