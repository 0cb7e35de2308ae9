// What loading the definition of a world entity that blows up precaches (its blow effect is
// PlayEntityBlowEffect's). Main thread only.
#pragma once
#include "Game/Entity/BlowEffectMessage.h"  // PlayEntityBlowEffect
#include "Game/Entity/PrecacheHandlers.h"

// The routine of `base` (or its nearest ancestor with one; the game entity's keys: children and
// effects) unless it is `self`, then the blow tables' keys (death, suicide and dust effects, broken and
// suicide parts).
void PrecacheWithDeathEffects(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element,
                              const ClassDescriptor& base, PrecacheHandler self);
