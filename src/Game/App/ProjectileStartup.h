// The projectiles' services as the game logic installs them at start-up and takes them back at
// shutdown: the heat road behind the world entities' calcination service, the cars' replicated
// heat blocks, the level ray by which replica projectiles meet walls, the blasts of every explosion
// (death blasts of cars and parts included) and the shot road between the weapons and the
// projectiles. Main thread only.
#pragma once

void InstallProjectileServices();
void RemoveProjectileServices();

struct EntityDef;
struct PreservedAssetSet;
class XmlNode;
// What a level loads for a sticky bomb definition: what a projectile of it loads, the two spells it
// casts, its death effects, its work effect and its timer's cast effect. Registered for the class at
// start-up.
void CollectStickyBombResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
