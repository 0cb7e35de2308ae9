// How hard PvE enemies hit and how much they take, as the battle's rules decide it: the PvE scale by
// difficulty, active players and bot list, the turrets' and land mines' scales, and the damage scale
// between a mob and a player by the player's rating (or the mission's named scale set). The mob
// scaling of cars reads the first through the rules' mob-scale services. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Types/SharedString.h"

class EngineEntity;

// What the mission rules add for the scaling (their PvE scale key, mission definition and the switch of
// turret and mine scaling); defaults until the mission rules fill them.
struct PveBattleSettings {
  SharedString scaleKey;
  ScriptTable missionDef;  // invalid: none
  bool ignoresDeployableScale = false;
};
PveBattleSettings& PveBattle();

// Player slots whose status is active (2).
i32 CountActivePlayers();
// `damage` and `health` times the battle's PvE scale (the rules' "difficulty" and, with `byBotlist`,
// their "botlist"); unchanged without rules or scale data.
void ApplyBattlePveMobScale(f32& damage, f32& health, bool byBotlist);
// Turret and land-mine scales of a relationship group: (1, 1) outside a PvE battle or with deployable
// scaling off; an enemy of group 1 takes the PvE scale, then the mission's "turret_*_scale" or
// "landmine_*_scale" keys multiply.
void GetTurretScales(i32 relationshipGroup, f32& damage, f32& health);
void GetLandMineScales(i32 relationshipGroup, f32& damage, f32& health);
// The flying mines' scales, the same way with the "flyingmine_*_scale" keys; false (and (1, 1)) unless
// a PvE battle is running (battle state 5) that scales deployables.
bool GetFlyingMineScales(i32 relationshipGroup, f32& damage, f32& health);
// The multiplier of damage from `attacker` to `target` (1 without rules or in the hangar visit).
f32 GetPveDamageScale(const EngineEntity* attacker, const EngineEntity* target);
