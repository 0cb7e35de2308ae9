// A client's request for its car (game message 186, MP_CAR_DESIGN_SPAWN_REQUEST): id 8, u8 slot, the
// car design in its network form, a transform; a zero position asks the server for the team's spawn
// spot. The server spawns the car through the car spawning service, which announces it (177).
//
// Nothing in the request is trusted: a slot other than the sender's is refused (CheatDetected), as is a
// transform that does not read as a valid one, a request for a slot that is not active, and one for a
// slot whose car still lives (each request would otherwise put another car where the client says).
//
// The design's network form belongs to the car designs: until they install their reader every request
// is refused with an ERROR. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class BitStream;

namespace CarSpawnMessages {
constexpr u8 kSpawnRequestId = 186;

// The car designs' reader: the design's id in the player table's terms and its leviathan flag.
using DesignReader = bool (*)(BitStream& stream, u32& design, bool& leviathan);
void SetDesignReader(DesignReader reader);
// The level's spawn spot for the slot's team (false: none; the zero position stays).
using SpawnSpot = bool (*)(u32 slot, Transform& out);
void SetSpawnSpot(SpawnSpot spot);

void SV_OnCarDesignSpawnRequest(u32 clientNum, BitStream& stream);
// Registers the server's handler of 186.
void Install();
}  // namespace CarSpawnMessages
