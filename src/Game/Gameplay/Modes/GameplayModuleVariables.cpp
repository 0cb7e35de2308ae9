// The gameplay modules' own console variables whose readers are the map objectives: the spawn spots'
// size display and the mob fight areas' chance of an enemy spot. 0x2000 marks a server setting.
#include "Core/Console/CVar.h"

CVar brasq_showSpawnSize("brasq_showSpawnSize", "0", 0, 1, CVAR_SETA);
CVar sv_mobFightAreaEnemyChance("sv_mobFightAreaEnemyChance", "0.3", 0.0f, 1.0f, 0x2000);
