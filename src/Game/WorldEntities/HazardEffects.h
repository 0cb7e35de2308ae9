// The blow effect of a world entity that is blown up or killed: a networked entity's authority plays
// it and sends it to the clients, anywhere else it is played where the entity is; and what loading
// such an entity's definition precaches. Main thread only.
#pragma once
#include "Game/Entity/PrecacheHandlers.h"

class EngineEntity;
struct BlowEffectParams;

void PlayEntityBlowEffect(EngineEntity* entity, const BlowEffectParams& params);

// The routine of `base` (or its nearest ancestor with one; the game entity's keys: children and
// effects) unless it is `self`, then the blow tables' keys (death, suicide and dust effects, broken and
// suicide parts).
void PrecacheWithDeathEffects(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element,
                              const ClassDescriptor& base, PrecacheHandler self);
