// The base rules' mob step over the map's fight areas: while the gameplay definition sets
// "mob_fight_area_logic", every server frame updates the areas, keeps the world within "max_mob_cars"
// mobs and lets each area that can spawn place one mob. Installed at start-up as the rules' mob
// service.
#pragma once
#include "Core/Base/Types.h"

namespace MobFightAreaLink {
void Install();
void Remove();
// The main world's living cars that belong to no player slot.
u32 LivingMobCount();
// One frame of the step (nothing on a client or without the fight-area logic).
void UpdateMobs();
}  // namespace MobFightAreaLink
