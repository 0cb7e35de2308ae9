// A client's request for its car (game message 186, MP_CAR_DESIGN_SPAWN_REQUEST): id 8, u8 slot, the
// car design in its network form, a transform; a zero position asks the server for the team's spawn
// spot. The server spawns the car through the car spawning service, which announces it (177).
//
// Nothing in the request is trusted: a slot other than the sender's is refused (CheatDetected), as is a
// transform that does not read as a valid one, a request for a slot that is not active, and one for a
// slot whose car still lives (each request would otherwise put another car where the client says).
//
// The server's announcement of a player's car (177): u8 slot, CompactIndex network id, u16 entity
// definition index, transform, the item reference and the player's design in their network forms, two
// strings the car applies. A client creates the car with the server's network id and binds it to the
// slot; a slot past 31, an unknown definition, or bytes that do not read are refused with an ERROR and
// nothing is created.
//
// The design's and the item reference's network forms belong to the car designs: until they install
// their readers every request and every announcement is refused with an ERROR. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class BitStream;
class EngineEntity;

namespace CarSpawnMessages {
constexpr u8 kSpawnRequestId = 186;

// The car designs' reader: the design's id in the player table's terms and its leviathan flag.
using DesignReader = bool (*)(BitStream& stream, u32& design, bool& leviathan);
void SetDesignReader(DesignReader reader);
// The level's spawn spot for the slot's team (false: none; the zero position stays).
using SpawnSpot = bool (*)(u32 slot, Transform& out);
void SetSpawnSpot(SpawnSpot spot);

// The item reference's network form (its id; false: it does not read).
using ItemReferenceReader = bool (*)(BitStream& stream, u64& item);
void SetItemReferenceReader(ItemReferenceReader reader);
// What the car does with the announcement's item reference and its two strings (none until the car
// designs install it).
using CarExtras = void (*)(EngineEntity& car, u64 item, const char* one, const char* two);
void SetCarExtras(CarExtras extras);
// The game UI's event that the slot has a car (none until the UI installs it).
void SetCarSpawnedEvent(void (*event)(u32 slot));

void SV_OnCarDesignSpawnRequest(u32 clientNum, BitStream& stream);
constexpr u8 kCarSpawnedId = 177;
// Client: the announcement of the slot's car. The created car, null when nothing was created.
EngineEntity* CL_OnPlayerCarSpawned(BitStream& stream);
// Registers the server's handler of 186 and the client's of 177.
void Install();
}  // namespace CarSpawnMessages
