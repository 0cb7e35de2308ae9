// The script precache functions a level's precache step calls: each adds what its name needs to the
// collector on top of the precache context stack and records the name in the entry's list. Outside a
// precache step they log and raise the name they were given.
//
// Definitions, dyes (their definitions) and particle effects are precached here; car designs, mobs and
// cinematics through the steps the game installs (ScriptPrecacheHooks).
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace {
constexpr u32 kMaxCinematicName = 260;

using PrecacheStep = void (*)(PreservedAssetSet& collector, StringView name);

// The steps every precache function shares: one string, a context, the precache, the record.
i32 RunPrecache(ScriptArgs& args, const char* function, const char* listKey, PrecacheStep step, u32 maxName = 0) {
  i32 status = 0;
  if (!args.CheckCount(1, &status) || !args.CheckArg(0, ScriptValueType::String, &status)) return status;
  const char* text = args.GetString(0);
  const PrecacheContextEntry* top = PrecacheContextStack::Top();
  if (!top || !top->collector) {
    CORE_LOG(LOG_ERROR, "%s() called in wrong context.", function);
    args.PushString(text);
    return -1;
  }
  u32 length = static_cast<u32>(std::strlen(text));
  if (maxName && length > maxName) length = maxName;
  const StringView name(text, length);
  step(*top->collector, name);
  if (top->list) top->list->GetOrAddArray(SharedStringKey(listKey)).Append().SetString(name);
  return 0;
}

void PrecacheDefinition(PreservedAssetSet& collector, StringView name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(name)) : nullptr;
  if (def) PrecacheHandlerTable::Precache(collector, *def, nullptr);
}
void PrecacheParticleEffect(PreservedAssetSet& collector, StringView name) {
  collector.AddEffect(NameTable::Intern(name));
}
void PrecacheCinematicStep(PreservedAssetSet& collector, StringView name) {
  if (ScriptPrecacheHooks().cinematic) ScriptPrecacheHooks().cinematic(collector, name);
}
void PrecacheDyeDefinition(PreservedAssetSet& collector, StringView name) { DyeDef::Precache(collector, name); }
void PrecacheDesignFile(PreservedAssetSet& collector, StringView file) {
  if (ScriptPrecacheHooks().carDesign) ScriptPrecacheHooks().carDesign(collector, file);
}
void PrecacheMobDesigns(PreservedAssetSet& collector, StringView mobDefName) {
  if (ScriptPrecacheHooks().mob) ScriptPrecacheHooks().mob(collector, mobDefName);
}

i32 PrecacheDefScript(ScriptArgs& a) { return RunPrecache(a, "PrecacheDef", "defs", &PrecacheDefinition); }
i32 PrecacheCinematicScript(ScriptArgs& a) {
  return RunPrecache(a, "PrecacheCinematic", "cinematics", &PrecacheCinematicStep, kMaxCinematicName);
}
i32 PrecacheDyeScript(ScriptArgs& a) { return RunPrecache(a, "PrecacheDye", "dyes", &PrecacheDyeDefinition); }
i32 PrecacheCarDesignScript(ScriptArgs& a) {
  return RunPrecache(a, "PrecacheCarDesign", "designs", &PrecacheDesignFile);
}
i32 PrecacheMobScript(ScriptArgs& a) { return RunPrecache(a, "PrecacheMob", "mobs", &PrecacheMobDesigns); }
i32 PrecacheEffectScript(ScriptArgs& a) { return RunPrecache(a, "PrecacheEffect", "effects", &PrecacheParticleEffect); }

const ScriptFunctionDesc kDescs[] = {
    {"PrecacheDef", "void PrecacheDef( string defName )", "Precache def by given name.", &PrecacheDefScript},
    {"PrecacheCinematic", "void PrecacheCinematic( string* sequenceName )",
     "Precache Cinematic sequence by given name.", &PrecacheCinematicScript},
    {"PrecacheDye", "void PrecacheDye( string defName )", "Precache dye by given name.", &PrecacheDyeScript},
    {"PrecacheCarDesign", "table PrecacheCarDesign( filename )", "Precache car design from specified file.",
     &PrecacheCarDesignScript},
    {"PrecacheMob", "table PrecacheMob( mobDefName )", "Precache all cardesigns of specified mobDef.",
     &PrecacheMobScript},
    {"PrecacheEffect", "void PrecacheEffect( effectName )", "Precache particle effect by given name.",
     &PrecacheEffectScript},
};
ScriptFunctionLink s_links[] = {ScriptFunctionLink(&kDescs[0]), ScriptFunctionLink(&kDescs[1]),
                                ScriptFunctionLink(&kDescs[2]), ScriptFunctionLink(&kDescs[3]),
                                ScriptFunctionLink(&kDescs[4]), ScriptFunctionLink(&kDescs[5])};
}  // namespace

ScriptPrecacheSteps& ScriptPrecacheHooks() {
  static ScriptPrecacheSteps steps;
  return steps;
}
