/*
 * Runs the precache routine found for a base class, then precaches the blow effects of the
 * definition's script table.
 */
#include "Game/WorldEntities/HazardEffects.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/BlowEffects.h"

void PrecacheWithDeathEffects(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element,
                              const ClassDescriptor& base, PrecacheHandler self) {
  // Skipping `self` keeps a routine that calls this function from being started again by it.
  if (PrecacheHandler handler = PrecacheHandlerTable::Find(&base); handler && handler != self)
    handler(set, def, element);
  if (def.scriptTable && def.scriptTable->IsValid()) BlowEffects::Precache(set, *def.scriptTable);
}
