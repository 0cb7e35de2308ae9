// The map's mob fight areas as the base rules' mob population reads them: while the gameplay
// definition sets "mob_fight_area_logic", the rules update the areas, ask which can spawn, queue one
// request an area and have the area spawn it, count the mobs held by areas still spawning apart from
// the cap, and take mobs of areas no player is near when the world holds too many. Installed at
// start-up into the rules' services; areas are named by their entity handles.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;

namespace MobFightAreaLink {
void Install();
void Remove();
}  // namespace MobFightAreaLink
