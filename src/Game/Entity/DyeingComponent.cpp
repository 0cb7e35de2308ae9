/*
 * Keeps an entity's dye as an index into the entity definition table plus the text read from that
 * definition. SetDye writes both together, and CopyDye goes back through the table and SetDye, so
 * the copy's text is read afresh from the definition.
 */
#include "Game/Entity/DyeingComponent.h"

#include "Core/Script/ScriptTable.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PrecacheHandlers.h"

u32 DyeingComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DyeingComponent::s_kind = DyeingComponentType::Describe("DyeingComponent");

StringView DyeingComponent::GetDyeName() const {
  const EntityDefTable* defs = EntityDefTable::Get();
  // The bounds test also covers kNoDefinition, the largest u32, which is below no count.
  const EntityDef* def = defs && definition < defs->Count() ? defs->At(definition) : nullptr;
  return def ? def->Name() : StringView();
}

void DyeingComponent::SetDye(const EntityDef* def) {
  definition = def ? def->index : kNoDefinition;
  // Cleared first, so a definition without a "dye" text does not keep the previous one.
  dye = String();
  const char* text = nullptr;
  if (def && def->scriptTable && def->scriptTable->IsValid() && def->scriptTable->GetString("dye", text) && text)
    dye = String(StringView(text));
}

void CopyDye(const EngineEntity& from, EngineEntity& to) {
  const DyeingComponent* own = GetDyeingComponent(&from);
  // StorageOf is asked before GetOrAdd, so a target that cannot carry a dye is left alone.
  if (!own || own->definition == DyeingComponent::kNoDefinition || !DyeingComponentType::StorageOf(&to)) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  DyeingComponent* dye = DyeingComponentType::GetOrAdd(&to);
  if (dye) dye->SetDye(defs && own->definition < defs->Count() ? defs->At(own->definition) : nullptr);
}

void DyeDef::Precache(PreservedAssetSet& collector, StringView definitionName) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && definitionName.len ? defs->Find(NameTable::Intern(definitionName)) : nullptr;
  if (def) PrecacheHandlerTable::Precache(collector, *def, nullptr);
}
