// The seams between the weapons and the projectiles, joined at start-up: the weapons' launch,
// barrel blast, stop, ballistics and merged-ball calls go to the projectiles; the projectiles' hit,
// miss and blast reports go back to the weapon that fired, and their shield tests to the shields.
// The application links both sides, so the join lives here. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
class GameplayRules;
class ScriptTable;
class Weapon;
struct EntityDef;
struct ProjectileParams;

void InstallShotRoad();
void RemoveShotRoad();

// A shot's hit on a level entity that asked for hit reports goes to the rules (none: nobody hears).
void ReportShotHitToRules(GameplayRules* rules, EngineEntity& target, EntityHandle owner, i32 playerIndex,
                          bool ropeAttached);

// The launcher block of a weapon definition's projectile description `index` (0 the definition's
// own keys, i >= 1 its "special_params" element i - 1), computed once per definition and kept for
// the process; null past the descriptions.
const ProjectileParams* WeaponProjectileBlock(const EntityDef& weaponDef, u32 index);
// The block a weapon's shots use: the one computed for the car it sits on (its item, its cabin and the
// car's other items, at each read of its parameters on a car), else its definition's.
const ProjectileParams* WeaponProjectileBlock(const Weapon& weapon, u32 index);
// The car blocks made so far, on weapons and spare (tests and the console).
u32 HeldWeaponProjectileBlocks();
// Drops every kept block; the definitions were replaced.
void ForgetWeaponProjectileBlocks();
