// A client's request for its car (game message 186, MP_CAR_DESIGN_SPAWN_REQUEST): id, u8 slot, the
// car design in its battle form, a transform; a zero position asks the server for the team's spawn
// spot. The server spawns the car through the car spawning service, which announces it (177).
//
// Nothing in the request is trusted: a slot other than the sender's is refused (CheatDetected), as is a
// design or a transform that does not read as a valid one, a request for a slot that is not active,
// and one for a slot whose car still lives (each request would otherwise put another car where the
// client says). The sent design is the slot's one received design: the next request replaces it, so
// requests cannot pile designs up on the server.
//
// The server's announcement of a player's car (177): u8 slot, CompactIndex network id, u16 entity
// definition index, transform, the car's item in its battle form, the car's two names, the slot's
// design in its battle form. A client creates the car with the server's network id (or takes the car
// the snapshots made under that id already) and binds it to the slot; a slot past 31, an unknown
// definition, an id held by something that is no car, or bytes that do not read are refused with an
// ERROR and nothing is created. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class BitStream;
class EngineEntity;
struct CarDesign;

namespace CarSpawnMessages {
constexpr u8 kSpawnRequestId = 186;
constexpr u8 kCarSpawnedId = 177;
constexpr u32 kNameBytes = 512;

// The level's spawn spot for the slot's team (false: none; the zero position stays). Install gives the
// main world's first player spot of the team unless another is set.
using SpawnSpot = bool (*)(u32 slot, Transform& out);
void SetSpawnSpot(SpawnSpot spot);
// What the car does with the announcement's two names (unset: the car keeps them as its own).
using CarNames = void (*)(EngineEntity& car, const char* uiName, const char* designName);
void SetCarNames(CarNames names);
// Told after the game UI's event that the slot has a car (tests and tools listen here).
void SetCarSpawnedEvent(void (*event)(u32 slot));

// Client: asks the server for a car of `design` for the client's own slot. False when nothing went
// (no connection, or the design cannot travel).
bool CL_SendCarDesignSpawnRequest(u32 slot, const CarDesign& design, const Transform& at);
void SV_OnCarDesignSpawnRequest(u32 clientNum, BitStream& stream);
// Server: the announcement of the slot's new car to every client in game, with the slot's design
// (null: an empty one). False when this is no active server or the message cannot be written.
bool SV_SendPlayerCarSpawned(u32 slot, EngineEntity& car, const CarDesign* design);
// The announcement's bytes after the id.
bool WritePlayerCarSpawned(u32 slot, EngineEntity& car, const CarDesign* design, BitStream& out);
// Client: the announcement of the slot's car. The car, null when none was bound.
EngineEntity* CL_OnPlayerCarSpawned(BitStream& stream);
// Registers the server's handler of 186 and the client's of 177 (start-up).
void Install();
}  // namespace CarSpawnMessages
