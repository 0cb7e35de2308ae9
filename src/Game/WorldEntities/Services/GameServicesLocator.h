// The table through which game code reaches the services of the game services layer: 3 contexts of 16
// service ids. Services register themselves from static initialisers; a taken place keeps its first
// service (WARNING), an id of 16 or more registers nothing (ERROR, once per run). Main thread only,
// after static initialisation.
#pragma once
#include "Core/Base/Types.h"

class BlueprintService;
class HangarService;

namespace GameServicesLocator {
constexpr u32 kContexts = 3;
constexpr u32 kMaxServices = 16;
// The ids of the services this table knows by type.
constexpr u32 kBlueprintServiceId = 3;
constexpr u32 kHangarServiceId = 4;

// False when the place is taken or out of range (the service is not registered).
bool Register(u32 context, u32 id, void* service);
void* Get(u32 context, u32 id);
// The user blueprint service of context 0 (null until registered).
BlueprintService* GetBlueprintService();
// The hangar service of `context` (null until registered).
HangarService* GetHangarService(u32 context = 0);
// Empties the table and lets the overflow error be logged again (tests).
void ResetForTest();
}  // namespace GameServicesLocator
