// The callbacks of the game's script functions, one group per file, for the registration tables
// (GameScriptFunctions.cpp). Each checks its own arguments by the tables' conventions.
#pragma once
#include "Core/Base/Types.h"

struct ScriptArgs;

namespace GameScript {
// Player cars (PlayerCarScriptFunctions.cpp).
i32 CL_GetPlayerCar(ScriptArgs& args);
i32 GetAllPlayersCar(ScriptArgs& args);
i32 SV_SpawnPlayerCarDesign(ScriptArgs& args);
i32 SV_SpawnPlayerDvCharacter(ScriptArgs& args);
i32 SV_SpawnPlayerCarWithSockets(ScriptArgs& args);
}  // namespace GameScript
