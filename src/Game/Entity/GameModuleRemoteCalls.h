// The game module's named remote calls: their handler cells, which start empty and are filled by
// the classes and systems that own each call (shields, weapons, deployers, players and parties, console
// matches, the HUD, car parts, decor, drones, the car editor).
#pragma once
#include "Game/Entity/GameRpc.h"

namespace GameModuleRemoteCalls {
// The cell of a call by name; null when the module has no such call.
RpcHandlerCell* Cell(StringView name);
}  // namespace GameModuleRemoteCalls
